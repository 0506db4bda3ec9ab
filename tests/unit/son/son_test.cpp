// The sound-library check and clean-up, on a real SQLite table Sons and a real sound folder.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/journal.hpp"
#include "app/tri_sons.hpp"
#include "app/verification.hpp"
#include "support/odbc_temporaire.hpp"
#include "support/ordres_sons.hpp"
#include "support/temporaire.hpp"
#include "util/odbc_dsn.hpp"
#include "util/texte.hpp"

namespace fs = std::filesystem;
using kv::Verification;
using Mode = kv::Verification::Mode;

namespace {

struct Enregistrement {
  std::optional<std::string> fichier;  // nullopt: a null FichierSon
  std::string libelle;
  bool operator==(const Enregistrement&) const = default;
};

struct Resultat {
  bool constat = false;
  std::vector<std::string> lignes;
};

const std::string kSeparation(46, '-');

void Executer(sqlite3* db, const std::string& sql) {
  char* erreur = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &erreur) != SQLITE_OK) {
    const std::string message = erreur ? erreur : "?";
    sqlite3_free(erreur);
    throw std::runtime_error(message);
  }
}

// One install root: the razevororo database and its sound folder.
class Installation {
public:
  Installation() : dossier_(propre_.emplace().Chemin()) {}
  // An install root in a sub-folder of that name (which may hold any byte but "/") of
  // another install root's folder.
  Installation(const Installation& dans, const std::string& nom) : dossier_(dans.Dossier() / nom) {}

  const fs::path& Dossier() const { return dossier_; }
  fs::path Module() const { return Dossier() / "modules/razevororo/messages"; }
  fs::path Base() const { return Module() / "messages.mdb"; }
  fs::path Sons() const { return Module() / "0/sons"; }
  std::string Racine() const { return Dossier().string() + "/"; }

  void CreerBase(const std::vector<Enregistrement>& enregistrements, bool avecTable = true) {
    fs::create_directories(Module());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Base().c_str(), &db), SQLITE_OK);
    Executer(db, avecTable ? "CREATE TABLE Sons (FichierSon TEXT, LibSon TEXT)" : "CREATE TABLE Autre (x)");
    Executer(db, "BEGIN");
    sqlite3_stmt* st = nullptr;
    if (avecTable) sqlite3_prepare_v2(db, "INSERT INTO Sons VALUES (?1, ?2)", -1, &st, nullptr);
    for (const auto& e : enregistrements) {
      if (e.fichier) sqlite3_bind_text(st, 1, e.fichier->c_str(), -1, SQLITE_TRANSIENT);
      else sqlite3_bind_null(st, 1);
      sqlite3_bind_text(st, 2, e.libelle.c_str(), -1, SQLITE_TRANSIENT);
      EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    Executer(db, "COMMIT");
    sqlite3_close(db);
  }

  // Files hold their own name, so that a changed file shows in a snapshot.
  void CreerFichiers(const std::vector<std::string>& noms) {
    fs::create_directories(Sons());
    for (const auto& nom : noms) kvtest::EcrireFichier(Sons() / nom, nom);
  }

  std::vector<Enregistrement> Enregistrements() const {
    std::vector<Enregistrement> resultat;
    sqlite3* db = nullptr;
    sqlite3_open_v2(Base().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT FichierSon, LibSon FROM Sons ORDER BY rowid", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      Enregistrement e;
      if (const auto* f = sqlite3_column_text(st, 0)) e.fichier = reinterpret_cast<const char*>(f);
      e.libelle = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
      resultat.push_back(e);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return resultat;
  }

  std::set<std::string> Entrees() const {
    std::set<std::string> noms;
    for (const auto& e : fs::directory_iterator(Sons())) noms.insert(e.path().filename().string());
    return noms;
  }

  // Every byte of the install root: paths, types and contents.
  std::vector<std::pair<std::string, std::string>> Instantane() const {
    std::vector<std::pair<std::string, std::string>> contenu;
    for (const auto& e : fs::recursive_directory_iterator(Dossier()))
      contenu.emplace_back(e.path().string(), e.is_directory() ? "<dossier>" : kvtest::LireFichier(e.path()));
    std::sort(contenu.begin(), contenu.end());
    return contenu;
  }

  Resultat Lancer(Mode mode, const std::string& racine = {}) {
    kv::JournalMemoire journal;
    Verification verification(journal);
    Resultat r;
    r.constat = verification.cmdVerifBdeClick(racine.empty() ? Racine() : racine, mode);
    r.lignes = journal.Lignes();
    return r;
  }

  // The lines every run that opens the database starts with.
  std::vector<std::string> Entete(Mode mode) const {
    std::vector<std::string> lignes{kSeparation};
    if (mode == Mode::Rapport) lignes.push_back("Cette vérification liste que les problèmes");
    lignes.push_back("Connection ODBC Destination base : " + Base().string());
    lignes.push_back("Vérification de la correspondance des fichiers son et des playlists sonore");
    return lignes;
  }

  std::vector<std::string> Attendu(Mode mode, const std::vector<std::string>& corps) const {
    auto lignes = Entete(mode);
    lignes.insert(lignes.end(), corps.begin(), corps.end());
    return lignes;
  }

private:
  std::optional<kvtest::DossierTemporaire> propre_;
  fs::path dossier_;
};

std::string Base(const std::string& libelle) { return "Suppression dans la base de : " + libelle; }
std::string Fichier(const std::string& nom) { return "Suppression du fichier non utilisé : " + nom; }

class Son : public ::testing::Test {
protected:
  kvtest::OdbcTemporaire odbc_;
  Installation inst_;
};

// --- Matching, in report-only mode: the findings, and not a byte changed -------------------

struct Cas {
  const char* nom;
  std::vector<Enregistrement> enregistrements;
  std::vector<std::string> fichiers;
  std::vector<std::string> corps;  // the lines after the first ones
};

void PrintTo(const Cas& cas, std::ostream* os) { *os << cas.nom; }

class Correspondance : public Son, public ::testing::WithParamInterface<Cas> {};

TEST_P(Correspondance, RapporteSansRienChanger) {
  const Cas& cas = GetParam();
  inst_.CreerBase(cas.enregistrements);
  inst_.CreerFichiers(cas.fichiers);
  const auto avant = inst_.Instantane();

  const Resultat r = inst_.Lancer(Mode::Rapport);

  EXPECT_EQ(r.lignes, inst_.Attendu(Mode::Rapport, cas.corps));
  EXPECT_EQ(r.constat, !cas.corps.empty());
  EXPECT_EQ(inst_.Instantane(), avant);
}

INSTANTIATE_TEST_SUITE_P(
    Cas, Correspondance,
    ::testing::Values(
        Cas{"CasseAscii", {{"SON1.WAV", "Un"}}, {"son1.wav"}, {}},
        Cas{"AccentsNonReplies", {{"Été.wav", "Été"}}, {"été.wav"}, {Base("Été"), Fichier("été.wav")}},
        Cas{"DossierEtEspaces",
            {{"sons\\a.wav", "Dossier"}, {" b.wav", "Avant"}, {"c.wav ", "Apres"}},
            {"a.wav", "b.wav", "c.wav"},
            {Base("Dossier"), Base("Avant"), Base("Apres"), Fichier("a.wav"), Fichier("b.wav"), Fichier("c.wav")}},
        Cas{"VideEtNull", {{"", "Vide"}, {std::nullopt, "Nul"}, {"a.wav", "A"}}, {"a.wav"}, {Base("Vide"), Base("Nul")}},
        Cas{"DeuxEnregistrementsUnFichier", {{"a.wav", "Premier"}, {"A.WAV", "Second"}}, {"a.wav"}, {Base("Second")}},
        // Entries that differ only in case: the record claims its exact name first, else the
        // first one in the listing's order.
        Cas{"EntreeDuNomExactReclameeDAbord",
            {{"a.wav", "A"}, {"b.WAV", "B"}},
            {"a.wav", "A.wav", "B.wav", "b.wav"},
            {Fichier("A.wav"), Fichier("b.wav")}},
        Cas{"TableVide", {}, {"b.wav", "a.wav"}, {Fichier("a.wav"), Fichier("b.wav")}},
        Cas{"DossierSansEntree", {{"a.wav", "A"}, {"b.wav", "B"}}, {}, {Base("A"), Base("B")}},
        Cas{"FichiersCaches", {{".a.wav", "Cache"}}, {".a.wav", ".cache"}, {Fichier(".cache")}},
        // The locale's order, case ignored: not byte order, not the folder's upper-cased order.
        Cas{"OrdreDesEntrees",
            {},
            {"f.wav", "éa.wav", "D.wav", "c.wav", "B.wav", "a.wav", "e.wav"},
            {Fichier("a.wav"), Fichier("B.wav"), Fichier("c.wav"), Fichier("D.wav"), Fichier("e.wav"),
             Fichier("éa.wav"), Fichier("f.wav")}}),
    [](const auto& p) { return std::string(p.param.nom); });

// --- Clean-up ------------------------------------------------------------------------------

TEST_F(Son, NettoyageSupprimeUnParUnEtPoursuitApresUnEchec) {
  inst_.CreerBase({{"a.wav", "A"}, {"x.wav", "Sans fichier"}, {"A.WAV", "Doublon"}, {"b.wav", "B"}, {"", "Dernier"}});
  inst_.CreerFichiers({"a.wav", "b.wav", "orphelin.wav", ".cache"});
  kvtest::EcrireFichier(inst_.Sons() / "sous" / "dedans.wav", "x");

  Resultat r = inst_.Lancer(Mode::Nettoyage);

  EXPECT_TRUE(r.constat);
  EXPECT_EQ(r.lignes, inst_.Attendu(Mode::Nettoyage, {Base("Sans fichier"), Base("Doublon"), Base("Dernier"),
                                                      Fichier(".cache"), Fichier("orphelin.wav"), Fichier("sous"),
                                                      "Erreur de suppression"}));
  EXPECT_EQ(inst_.Enregistrements(), (std::vector<Enregistrement>{{"a.wav", "A"}, {"b.wav", "B"}}));
  EXPECT_EQ(inst_.Entrees(), (std::set<std::string>{"a.wav", "b.wav", "sous"}));
  EXPECT_TRUE(fs::exists(inst_.Sons() / "sous" / "dedans.wav"));

  // The next run finds only what could not be deleted.
  r = inst_.Lancer(Mode::Nettoyage);
  EXPECT_EQ(r.lignes, inst_.Attendu(Mode::Nettoyage, {Fichier("sous"), "Erreur de suppression"}));
}

TEST_F(Son, SecondNettoyageNEcritQueLesPremieresLignes) {
  inst_.CreerBase({{"x.wav", "X"}, {"a.wav", "A"}});
  inst_.CreerFichiers({"a.wav", "y.wav"});
  ASSERT_TRUE(inst_.Lancer(Mode::Nettoyage).constat);

  const Resultat r = inst_.Lancer(Mode::Nettoyage);

  EXPECT_FALSE(r.constat);
  EXPECT_EQ(r.lignes, inst_.Entete(Mode::Nettoyage));
  EXPECT_EQ(inst_.Enregistrements(), (std::vector<Enregistrement>{{"a.wav", "A"}}));
}

TEST_F(Son, DossierEnLectureSeuleDonneErreurDeSuppression) {
  if (::geteuid() == 0) GTEST_SKIP() << "root deletes files in a read-only folder";
  inst_.CreerBase({});
  inst_.CreerFichiers({"a.wav", "b.wav"});
  fs::permissions(inst_.Sons(), fs::perms::owner_read | fs::perms::owner_exec);

  const Resultat r = inst_.Lancer(Mode::Nettoyage);

  EXPECT_EQ(r.lignes, inst_.Attendu(Mode::Nettoyage, {Fichier("a.wav"), "Erreur de suppression", Fichier("b.wav"),
                                                      "Erreur de suppression"}));
  EXPECT_EQ(inst_.Entrees(), (std::set<std::string>{"a.wav", "b.wav"}));
}

// A link that cannot be followed is one more unreferenced entry; it never hides the others.
TEST_F(Son, LienQuiNeMeneNullePartEstUneEntreeCommeUneAutre) {
  for (const Mode mode : {Mode::Rapport, Mode::Nettoyage}) {
    SCOPED_TRACE(mode == Mode::Rapport ? "report" : "clean-up");
    Installation inst;
    inst.CreerBase({{"a.wav", "A"}, {"b.wav", "B"}});
    inst.CreerFichiers({"a.wav"});
    fs::create_symlink(inst.Sons() / "absent.wav", inst.Sons() / "pendant.wav");
    fs::create_symlink(inst.Sons() / "boucle", inst.Sons() / "boucle");

    const Resultat r = inst.Lancer(mode);

    EXPECT_EQ(r.lignes, inst.Attendu(mode, {Base("B"), Fichier("boucle"), Fichier("pendant.wav")}));
    EXPECT_EQ(inst.Entrees(), mode == Mode::Rapport ? (std::set<std::string>{"a.wav", "boucle", "pendant.wav"})
                                                    : (std::set<std::string>{"a.wav"}));
  }
}

// A file its owner may not write is read-only: its deletion fails, as on Windows, and the
// clean-up goes on.
TEST_F(Son, FichierEnLectureSeuleDonneErreurDeSuppression) {
  inst_.CreerBase({});
  inst_.CreerFichiers({"a.wav", "b.wav"});
  fs::permissions(inst_.Sons() / "a.wav", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

  const Resultat r = inst_.Lancer(Mode::Nettoyage);

  EXPECT_EQ(r.lignes, inst_.Attendu(Mode::Nettoyage, {Fichier("a.wav"), "Erreur de suppression", Fichier("b.wav")}));
  EXPECT_EQ(inst_.Entrees(), (std::set<std::string>{"a.wav"}));
}

// The sound folder swapped for a link to another folder by a second thread while the
// clean-up runs: the deletions stay in the folder that was opened.
TEST_F(Son, DossierRemplaceParUnLienPendantLeNettoyage) {
  inst_.CreerBase({{"garde.wav", "G"}});
  inst_.CreerFichiers({"garde.wav", "o1.wav", "o2.wav"});
  kvtest::DossierTemporaire autre;
  for (const char* nom : {"garde.wav", "o1.wav", "o2.wav"}) kvtest::EcrireFichier(autre / nom, "a garder");
  const fs::path ouvert = inst_.Sons().string() + ".ouvert";

  bool echange = false;
  kv::JournalMemoire journal([&](const std::string& ligne) {
    if (echange || ligne.rfind("Suppression du fichier non utilisé", 0) != 0) return;
    echange = true;
    std::thread([&] {
      fs::rename(inst_.Sons(), ouvert);
      fs::create_directory_symlink(autre.Chemin(), inst_.Sons());
    }).join();
  });
  Verification verification(journal);
  verification.cmdVerifBdeClick(inst_.Racine(), Mode::Nettoyage);

  ASSERT_TRUE(echange);
  std::set<std::string> restants;
  for (const auto& e : fs::directory_iterator(autre.Chemin())) restants.insert(e.path().filename().string());
  EXPECT_EQ(restants, (std::set<std::string>{"garde.wav", "o1.wav", "o2.wav"}));
  restants.clear();
  for (const auto& e : fs::directory_iterator(ouvert)) restants.insert(e.path().filename().string());
  EXPECT_EQ(restants, std::set<std::string>{"garde.wav"});
}

// A link in the folder's place is not followed: the folder counts as unreadable.
TEST_F(Son, LienALaPlaceDuDossierNEstPasSuivi) {
  inst_.CreerBase({{"a.wav", "A"}});
  kvtest::DossierTemporaire ailleurs;
  kvtest::EcrireFichier(ailleurs / "a.wav", "");
  kvtest::EcrireFichier(ailleurs / "b.wav", "");
  fs::create_directories(inst_.Sons().parent_path());
  fs::create_directory_symlink(ailleurs.Chemin(), inst_.Sons());

  const Resultat r = inst_.Lancer(Mode::Nettoyage);

  EXPECT_EQ(r.lignes, inst_.Attendu(Mode::Nettoyage, {"Dossier des sons illisible : " + inst_.Sons().string() +
                                                          "/ (Not a directory) : aucune suppression",
                                                      Base("A")}));
  EXPECT_TRUE(fs::exists(ailleurs / "b.wav"));
  EXPECT_EQ(inst_.Enregistrements(), (std::vector<Enregistrement>{{"a.wav", "A"}}));
}

// A folder that is missing or cannot be listed counts as empty, but the clean-up then deletes
// nothing: an unreachable folder must not empty the table. One line, before the records it
// leaves without file, names the folder and the reason, in both modes.
TEST_F(Son, DossierIllisibleNeSupprimeRien) {
  const std::vector<Enregistrement> enregistrements{{"a.wav", "A"}, {"b.wav", "B"}};
  for (const bool fichierALaPlace : {false, true}) {
    for (const Mode mode : {Mode::Rapport, Mode::Nettoyage}) {
      SCOPED_TRACE(std::string(fichierALaPlace ? "a file in its place" : "missing") +
                   (mode == Mode::Rapport ? ", report" : ", clean-up"));
      Installation inst;
      inst.CreerBase(enregistrements);
      if (fichierALaPlace) kvtest::EcrireFichier(inst.Sons(), "pas un dossier");

      const Resultat r = inst.Lancer(mode);

      const std::string ligne = "Dossier des sons absent : " + inst.Sons().string() + "/ (" +
                                (fichierALaPlace ? "Not a directory" : "No such file or directory") + ")" +
                                (mode == Mode::Nettoyage ? " : aucune suppression" : "");
      EXPECT_EQ(r.lignes, inst.Attendu(mode, {ligne, Base("A"), Base("B")}));
      EXPECT_TRUE(r.constat);
      EXPECT_EQ(inst.Enregistrements(), enregistrements);
    }
  }
}

TEST_F(Son, DossierSansDroitDeLectureNommeDansSaLigne) {
  if (::geteuid() == 0) GTEST_SKIP() << "root lists a folder without read permission";
  inst_.CreerBase({{"a.wav", "A"}});
  inst_.CreerFichiers({"a.wav"});
  fs::permissions(inst_.Sons(), fs::perms::owner_exec);

  const Resultat r = inst_.Lancer(Mode::Nettoyage);
  fs::permissions(inst_.Sons(), fs::perms::owner_all);

  EXPECT_EQ(r.lignes, inst_.Attendu(Mode::Nettoyage, {"Dossier des sons illisible : " + inst_.Sons().string() +
                                                          "/ (Permission denied) : aucune suppression",
                                                      Base("A")}));
  EXPECT_EQ(inst_.Enregistrements(), (std::vector<Enregistrement>{{"a.wav", "A"}}));
}

// Not one record of a non-empty table with its file: the wrong folder (an unmounted share's
// empty mount point), so the clean-up reports everything and deletes nothing, and says why.
TEST_F(Son, AucunEnregistrementAvecSonFichierNeSupprimeRien) {
  const std::vector<Enregistrement> enregistrements{{"a.wav", "A"}, {"", "Vide"}, {"b.wav", "B"}};
  for (const std::vector<std::string>& fichiers : {std::vector<std::string>{}, std::vector<std::string>{"z.wav"}}) {
    SCOPED_TRACE(fichiers.empty() ? "empty folder" : "other files only");
    Installation inst;
    inst.CreerBase(enregistrements);
    inst.CreerFichiers(fichiers);
    const auto avant = inst.Instantane();

    const Resultat r = inst.Lancer(Mode::Nettoyage);

    std::vector<std::string> corps{"Aucun enregistrement n'a son fichier dans le dossier des sons " +
                                       inst.Sons().string() + "/ : aucune suppression",
                                   Base("A"), Base("Vide"), Base("B")};
    for (const auto& f : fichiers) corps.push_back(Fichier(f));
    EXPECT_EQ(r.lignes, inst.Attendu(Mode::Nettoyage, corps));
    EXPECT_TRUE(r.constat);
    EXPECT_EQ(inst.Instantane(), avant);
  }
  // One record with its file is enough for the clean-up to go on, wherever it stands.
  inst_.CreerBase({{"x.wav", "X"}, {"y.wav", "Y"}, {"a.wav", "A"}});
  inst_.CreerFichiers({"a.wav", "z.wav"});
  EXPECT_EQ(inst_.Lancer(Mode::Nettoyage).lignes,
            inst_.Attendu(Mode::Nettoyage, {Base("X"), Base("Y"), Fichier("z.wav")}));
  EXPECT_EQ(inst_.Enregistrements(), (std::vector<Enregistrement>{{"a.wav", "A"}}));
  EXPECT_EQ(inst_.Entrees(), (std::set<std::string>{"a.wav"}));
}

// --- Tables of every kind -------------------------------------------------------------------

// The walk goes by SQLite's own row identity whatever the table's columns are called, by the
// primary key of a table WITHOUT ROWID, and once over a view; a deletion removes the record in
// hand and no other.
struct CasTable {
  const char* nom;
  const char* schema;  // creates Sons; the records are inserted by (FichierSon, LibSon)
  std::vector<std::string> corps;  // the lines after the first ones
  bool supprimable = true;
};

void PrintTo(const CasTable& cas, std::ostream* os) { *os << cas.nom; }

class Tables : public Son, public ::testing::WithParamInterface<CasTable> {
protected:
  void SetUp() override {
    fs::create_directories(inst_.Module());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(inst_.Base().c_str(), &db), SQLITE_OK);
    Executer(db, GetParam().schema);
    for (const auto& [fichier, libelle] : kEnregistrements)
      Executer(db, "INSERT INTO Sons (FichierSon, LibSon) VALUES ('" + fichier + "', '" + libelle + "')");
    sqlite3_close(db);
    inst_.CreerFichiers({"a.wav", "orphelin.wav"});
  }

  // The records left, by label.
  std::set<std::string> Libelles() const {
    std::set<std::string> libelles;
    sqlite3* db = nullptr;
    sqlite3_open_v2(inst_.Base().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT LibSon FROM Sons", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) libelles.insert(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return libelles;
  }

  // Runs the check; a walk that writes more lines than the table has records is stopped.
  Resultat Lancer(Mode mode) {
    std::size_t n = 0;
    kv::JournalMemoire journal([&n](const std::string&) {
      if (++n > 20) throw std::runtime_error("the walk does not end");
    });
    Verification verification(journal);
    Resultat r;
    r.constat = verification.cmdVerifBdeClick(inst_.Racine(), mode);
    r.lignes = journal.Lignes();
    return r;
  }

  const std::vector<std::pair<std::string, std::string>> kEnregistrements{
      {"x.wav", "X"}, {"a.wav", "A"}, {"a.wav", "Doublon"}, {"y.wav", "Y"}};
};

TEST_P(Tables, RapportPuisNettoyage) {
  const CasTable& cas = GetParam();
  const auto avant = inst_.Instantane();
  EXPECT_EQ(Lancer(Mode::Rapport).lignes, inst_.Attendu(Mode::Rapport, cas.corps));
  EXPECT_EQ(inst_.Instantane(), avant);

  if (!cas.supprimable) {
    EXPECT_THROW(Lancer(Mode::Nettoyage), kv::Erreur);
    EXPECT_EQ(inst_.Instantane(), avant);
    return;
  }
  EXPECT_EQ(Lancer(Mode::Nettoyage).lignes, inst_.Attendu(Mode::Nettoyage, cas.corps));
  EXPECT_EQ(Libelles(), (std::set<std::string>{"A"}));
  EXPECT_EQ(inst_.Entrees(), (std::set<std::string>{"a.wav"}));
}

const std::vector<std::string> kOrdreInsertion{Base("X"), Base("Doublon"), Base("Y"), Fichier("orphelin.wav")};

INSTANTIATE_TEST_SUITE_P(
    Cas, Tables,
    ::testing::Values(
        CasTable{"ColonneRowidRepetee", "CREATE TABLE Sons (rowid TEXT DEFAULT '1', FichierSon TEXT, LibSon TEXT)",
                 kOrdreInsertion},
        CasTable{"ColonnesDesTroisNomsDeLIdentite",
                 "CREATE TABLE Sons (oid INT DEFAULT 7, FichierSon TEXT, _ROWID_ DEFAULT 0, LibSon TEXT, RowId DEFAULT 1)",
                 kOrdreInsertion, false},
        CasTable{"SansRowid",
                 "CREATE TABLE Sons (FichierSon TEXT, LibSon TEXT, PRIMARY KEY (LibSon, FichierSon)) WITHOUT ROWID",
                 {Base("Doublon"), Base("X"), Base("Y"), Fichier("orphelin.wav")}},
        CasTable{"Vue",
                 "CREATE TABLE T (f TEXT, l TEXT); CREATE VIEW Sons AS SELECT f AS FichierSon, l AS LibSon FROM T; "
                 "CREATE TRIGGER Ajout INSTEAD OF INSERT ON Sons BEGIN INSERT INTO T VALUES (NEW.FichierSon, NEW.LibSon); END",
                 kOrdreInsertion, false}),
    [](const auto& p) { return std::string(p.param.nom); });

// --- The data source, the database and errors ----------------------------------------------

// The source is registered anew on every run: a second root is read through its own database,
// whatever the source designated before.
TEST_F(Son, SourceEnregistreeAChaqueExecution) {
  Installation autre;
  autre.CreerBase({{"autre.wav", "Autre"}});
  autre.CreerFichiers({});
  ASSERT_TRUE(kv::CreerDsnOdbc("Microsoft Access Driver (*.mdb)", "AliasZoltDestin", "", autre.Base().string(), true));
  inst_.CreerBase({{"ici.wav", "Ici"}});
  inst_.CreerFichiers({});

  // A root given without its trailing separator gets exactly one.
  std::string racine = inst_.Racine();
  racine.pop_back();
  const Resultat r = inst_.Lancer(Mode::Rapport, racine);

  EXPECT_EQ(r.lignes, inst_.Attendu(Mode::Rapport, {Base("Ici")}));
  EXPECT_EQ(autre.Lancer(Mode::Rapport).lignes, autre.Attendu(Mode::Rapport, {Base("Autre")}));
}

// The ODBC configuration folder made read-only for the length of a test: for root, which
// writes through permissions, by a read-only bind mount in a private mount namespace.
class ConfigurationEnLectureSeule {
public:
  explicit ConfigurationEnLectureSeule(const fs::path& dossier) : dossier_(dossier) {
    if (::geteuid() == 0) {
      if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount(dossier.c_str(), dossier.c_str(), nullptr, MS_BIND, nullptr) != 0)
        throw std::runtime_error("cannot bind-mount the ODBC folder");
      monte_ = true;
      if (::mount(nullptr, dossier.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        throw std::runtime_error("cannot make the ODBC folder read-only");
    } else {
      for (const auto& e : fs::directory_iterator(dossier)) fs::permissions(e.path(), fs::perms::owner_read);
      fs::permissions(dossier, fs::perms::owner_read | fs::perms::owner_exec);
    }
  }
  ~ConfigurationEnLectureSeule() {
    if (monte_) {
      ::umount(dossier_.c_str());
      return;
    }
    fs::permissions(dossier_, fs::perms::owner_all);
    for (const auto& e : fs::directory_iterator(dossier_))
      fs::permissions(e.path(), fs::perms::owner_read | fs::perms::owner_write);
  }
  ConfigurationEnLectureSeule(const ConfigurationEnLectureSeule&) = delete;
  ConfigurationEnLectureSeule& operator=(const ConfigurationEnLectureSeule&) = delete;

private:
  fs::path dossier_;
  bool monte_ = false;
};

// When the registration cannot make the source designate this root's database, the source
// still designates the one registered before (another suite's) or none: the clean-up stops
// after its connection line, and neither suite loses a record or a file.
TEST_F(Son, SourceQuiDesigneUneAutreBaseArreteSansRienSupprimer) {
  enum class Cause { ConfigurationEnLectureSeule, SautDeLigne, EspaceEnTete };
  for (const Cause cause : {Cause::ConfigurationEnLectureSeule, Cause::SautDeLigne, Cause::EspaceEnTete}) {
    for (const bool autreSuiteEnregistree : {true, false}) {
      SCOPED_TRACE(std::string(cause == Cause::SautDeLigne    ? "line break in the root"
                               : cause == Cause::EspaceEnTete ? "root starting with a space"
                                                              : "read-only ODBC folder") +
                   (autreSuiteEnregistree ? ", after suite A" : ", first run"));
      kvtest::OdbcTemporaire odbc;
      // Suite A lies beside B under the name the configuration would make of B's root.
      Installation parent;
      Installation a(parent, cause == Cause::SautDeLigne ? "suite" : "suiteB");
      a.CreerBase({{"alpha.wav", "Alpha de A"}, {"beta.wav", "Beta de A"}});
      a.CreerFichiers({"alpha.wav"});
      if (autreSuiteEnregistree) {
        ASSERT_TRUE(kv::CreerDsnOdbc("Microsoft Access Driver (*.mdb)", "AliasZoltDestin", "", a.Base().string(), true));
      }
      Installation b(parent, cause == Cause::SautDeLigne ? "suite\nB" : cause == Cause::EspaceEnTete ? " suiteB" : "suiteC");
      b.CreerBase({{"gamma.wav", "Gamma de B"}, {"delta.wav", "Delta de B"}});
      b.CreerFichiers({"gamma.wav", "orphelin.wav"});
      const auto avantA = a.Instantane(), avantB = b.Instantane();

      std::string racine = b.Racine();
      std::optional<fs::path> ancien;
      if (cause == Cause::EspaceEnTete) {  // only a relative root can start with a space
        ancien = fs::current_path();
        fs::current_path(b.Dossier().parent_path());
        racine = " suiteB/";
      }
      std::optional<ConfigurationEnLectureSeule> lectureSeule;
      if (cause == Cause::ConfigurationEnLectureSeule) lectureSeule.emplace(odbc.Dossier());
      kv::JournalMemoire journal;
      Verification verification(journal);
      EXPECT_THROW(verification.cmdVerifBdeClick(racine, Mode::Nettoyage), kv::Erreur);
      lectureSeule.reset();
      if (ancien) fs::current_path(*ancien);

      // The log stops at the connection line (a line break in the root may split it in two).
      const auto lignes = journal.Lignes();
      ASSERT_GE(lignes.size(), 2u);
      EXPECT_EQ(lignes[0], kSeparation);
      EXPECT_EQ(lignes[1].rfind("Connection ODBC Destination base : ", 0), 0u);
      EXPECT_EQ(lignes.back().find("messages.mdb"), lignes.back().size() - 12);
      EXPECT_EQ(a.Instantane(), avantA);
      EXPECT_EQ(b.Instantane(), avantB);
    }
  }
}

TEST_F(Son, BaseAbsenteArreteApresLaLigneDeConnexion) {
  inst_.CreerFichiers({"a.wav"});
  kv::JournalMemoire journal;
  Verification verification(journal);

  EXPECT_THROW(verification.cmdVerifBdeClick(inst_.Racine(), Mode::Nettoyage), kv::Erreur);

  auto attendu = inst_.Entete(Mode::Nettoyage);
  attendu.pop_back();
  EXPECT_EQ(journal.Lignes(), attendu);
  EXPECT_EQ(inst_.Entrees(), std::set<std::string>{"a.wav"});
}

// After an error the database is closed: the next run, on another root, reads its own.
TEST_F(Son, TableAbsenteArreteEtLaisseLaBaseFermee) {
  inst_.CreerBase({}, /*avecTable=*/false);
  inst_.CreerFichiers({"a.wav"});
  Installation bonne;
  bonne.CreerBase({{"b.wav", "B"}});
  bonne.CreerFichiers({});
  kv::JournalMemoire journal;
  Verification verification(journal);

  EXPECT_THROW(verification.cmdVerifBdeClick(inst_.Racine(), Mode::Nettoyage), kv::Erreur);
  EXPECT_EQ(journal.Lignes(), inst_.Entete(Mode::Nettoyage));
  EXPECT_EQ(inst_.Entrees(), std::set<std::string>{"a.wav"});

  EXPECT_TRUE(verification.cmdVerifBdeClick(bonne.Racine(), Mode::Rapport));
  const auto lignes = journal.Lignes();
  EXPECT_EQ(lignes.back(), Base("B"));
}

// Closing the window stops a long clean-up between two records, the database closed.
TEST_F(Son, ArretDemandeEntreDeuxEnregistrements) {
  const std::vector<Enregistrement> enregistrements{{"x.wav", "X"}, {"y.wav", "Y"}};
  inst_.CreerBase(enregistrements);
  inst_.CreerFichiers({"a.wav"});
  kv::JournalMemoire journal;
  Verification verification(journal);
  verification.DemanderArret();

  EXPECT_THROW(verification.cmdVerifBdeClick(inst_.Racine(), Mode::Nettoyage), kv::Interruption);
  EXPECT_EQ(journal.Lignes(), inst_.Entete(Mode::Nettoyage));
  EXPECT_EQ(inst_.Enregistrements(), enregistrements);
  EXPECT_EQ(inst_.Entrees(), std::set<std::string>{"a.wav"});
}

TEST_F(Son, RacineVideRefuseeAvantToutAutre) {
  kv::JournalMemoire journal;
  Verification verification(journal);
  EXPECT_THROW(verification.cmdVerifBdeClick("", Mode::Nettoyage), kv::Erreur);
  EXPECT_TRUE(journal.Lignes().empty());
}

// --- The matching gives exactly the results of a scan of the whole list per record ---------

// The rule as a scan of the sorted list for each record: the first entry that is its file
// name exactly, else the first equal to it once a-z are folded; never a blanked one.
std::vector<std::string> ParBalayage(const std::vector<Enregistrement>& enregistrements, std::vector<std::string> liste) {
  kv::TrierSansCasse(liste);
  std::vector<std::string> corps;
  for (const auto& e : enregistrements) {
    const std::string f = e.fichier.value_or("");
    auto it = std::find_if(liste.begin(), liste.end(), [&](const std::string& n) { return !n.empty() && n == f; });
    if (it == liste.end())
      it = std::find_if(liste.begin(), liste.end(),
                        [&](const std::string& n) { return !n.empty() && kv::EgalSansCasseAscii(n, f); });
    if (it != liste.end()) it->clear();
    else corps.push_back(Base(e.libelle));
  }
  for (const auto& n : liste)
    if (!n.empty()) corps.push_back(Fichier(n));
  return corps;
}

TEST_F(Son, MemesResultatsQuUnBalayageComplet) {
  std::mt19937 alea(20240611);
  const std::vector<std::string> morceaux{"a", "A", "b", "B", "é", "É", " ", ""};
  auto nom = [&] {
    std::string n;
    for (int i = 0, k = 1 + static_cast<int>(alea() % 3); i < k; ++i) n += morceaux[alea() % morceaux.size()];
    return n + (alea() % 4 ? ".wav" : ".WAV");
  };
  std::set<std::string> fichiers;
  for (int i = 0; i < 200; ++i) fichiers.insert(nom());
  std::vector<Enregistrement> enregistrements;
  for (int i = 0; i < 300; ++i) {
    const auto tirage = alea() % 20;
    enregistrements.push_back({tirage == 0 ? std::nullopt : std::optional<std::string>(tirage == 1 ? "" : nom()),
                               "n" + std::to_string(i)});
  }
  inst_.CreerBase(enregistrements);
  const std::vector<std::string> liste(fichiers.begin(), fichiers.end());
  inst_.CreerFichiers(liste);

  const Resultat r = inst_.Lancer(Mode::Rapport);

  const auto corps = ParBalayage(enregistrements, liste);
  ASSERT_GT(corps.size(), 50u);
  ASSERT_LT(corps.size(), 450u);  // both sides matched many and missed many
  EXPECT_EQ(r.lignes, inst_.Attendu(Mode::Rapport, corps));
}

// --- The listing's order ------------------------------------------------------------------

TEST(TriSons, CasseIgnoreeAccentsComptesEgauxParOctets) {
  std::vector<std::string> noms{"b", "é", "B", "f", "a", "e", "A", "É"};
  kv::TrierSansCasse(noms);
  EXPECT_EQ(noms, (std::vector<std::string>{"A", "a", "B", "b", "e", "É", "é", "f"}));
}

// The table both halves are held to; each group given in reverse, then rotated by one.
TEST(TriSons, OrdreDeWindows) {
  for (const auto& attendu : kvtest::OrdresSons()) {
    std::vector<std::string> inverse(attendu.rbegin(), attendu.rend());
    kv::TrierSansCasse(inverse);
    EXPECT_EQ(inverse, attendu);
    std::vector<std::string> tournee(attendu.begin() + 1, attendu.end());
    tournee.push_back(attendu.front());
    kv::TrierSansCasse(tournee);
    EXPECT_EQ(tournee, attendu);
  }
}

TEST_F(Son, ListeFichiersSansPointsNiSousDossiersParcourus) {
  inst_.CreerFichiers({"b.wav", "A.wav"});
  kvtest::EcrireFichier(inst_.Sons() / "Sous" / "cache.wav", "");
  kv::JournalMemoire journal;
  Verification verification(journal);
  verification.FListe = {"reste"};

  verification.ListeFichiers(inst_.Sons().string());  // no trailing separator
  EXPECT_EQ(verification.FListe, (std::vector<std::string>{"A.wav", "b.wav", "Sous"}));

  verification.ListeFichiers((inst_.Sons() / "absent").string());
  EXPECT_TRUE(verification.FListe.empty());
  EXPECT_TRUE(journal.Lignes().empty());
}

}  // namespace
