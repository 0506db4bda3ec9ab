// The connection probe on good and bad files; the probed file is never changed.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "engine/moteur.hpp"
#include "support/base_sqlite.hpp"
#include "support/sauvegardes_essai.hpp"
#include "support/temporaire.hpp"

namespace {

namespace fs = std::filesystem;
using kv::moteur::Cause;
using kv::moteur::ChaineConnexionAccess;
using kv::moteur::CreerConnexion;
using kv::moteur::ErreurMoteur;
using kv::moteur::ModeSonde;
using kvtest::DossierTemporaire;

void Sonder(const fs::path& base, ModeSonde mode = ModeSonde::Lecteur) {
  auto connexion = CreerConnexion(mode);
  connexion->Open(ChaineConnexionAccess(base.string()));
  connexion->Close();
}

// The cause of a failed probe, or nothing when the probe opened the file.
std::optional<Cause> CauseEchec(const fs::path& base, ModeSonde mode) {
  try {
    Sonder(base, mode);
    return std::nullopt;
  } catch (const ErreurMoteur& e) {
    return e.cause();
  }
}

TEST(Connexion, GoodDatabaseOpens) {
  DossierTemporaire d;
  kvtest::CreerBaseSons(d / "bonne.mdb", 10);
  const std::string avant = kvtest::LireFichier(d / "bonne.mdb");
  EXPECT_NO_THROW(Sonder(d / "bonne.mdb"));
  EXPECT_EQ(kvtest::LireFichier(d / "bonne.mdb"), avant);
}

TEST(Connexion, BadFilesRaiseAndStayUnchanged) {
  DossierTemporaire d;
  kvtest::CreerBaseSons(d / "modele.mdb", 2000);
  const std::string modele = kvtest::LireFichier(d / "modele.mdb");
  struct Cas {
    const char* nom;
    std::string contenu;
  };
  const Cas cas[] = {
      {"vide.mdb", ""},
      {"texte.mdb", "Ceci n'est pas une base de données.\r\n"},
      {"tronquee.mdb", modele.substr(0, modele.size() / 2)},
      {"entete.mdb", modele.substr(0, 100)},
      {"dechets.mdb", std::string(8192, '\x5A')},
  };
  for (const auto& c : cas) {
    kvtest::EcrireFichier(d / c.nom, c.contenu);
    EXPECT_THROW(Sonder(d / c.nom), ErreurMoteur) << c.nom;
    EXPECT_EQ(kvtest::LireFichier(d / c.nom), c.contenu) << c.nom;
    EXPECT_FALSE(std::filesystem::exists(d / (std::string(c.nom) + "-journal"))) << c.nom;
  }
  EXPECT_THROW(Sonder(d / "absente.mdb"), ErreurMoteur);
  EXPECT_FALSE(std::filesystem::exists(d / "absente.mdb"));
  EXPECT_THROW(Sonder(d.Chemin()), ErreurMoteur);  // a folder
}

TEST(Connexion, DamagedPageIsFound) {
  DossierTemporaire d;
  kvtest::CreerBaseSons(d / "abimee.mdb", 3000);
  kvtest::AbimerPage(d / "abimee.mdb", 5);
  EXPECT_THROW(Sonder(d / "abimee.mdb"), ErreurMoteur);
}

TEST(Connexion, FileLockedByAnotherProcessRaises) {
  DossierTemporaire d;
  kvtest::CreerBaseSons(d / "verrou.mdb", 10);
  {
    kvtest::VerrouEcriture verrou(d / "verrou.mdb");
    EXPECT_THROW(Sonder(d / "verrou.mdb"), ErreurMoteur);
  }
  EXPECT_NO_THROW(Sonder(d / "verrou.mdb"));
}

// Only damage is reported as damage: a lock held by another process, a pipe, a folder or a
// missing file are causes of their own, whatever the way of reading.
TEST(Connexion, EachFailureSaysItsCause) {
  DossierTemporaire d;
  kvtest::CreerBaseSons(d / "abimee.mdb", 3000);
  kvtest::AbimerPage(d / "abimee.mdb", 5);
  kvtest::EcrireFichier(d / "texte.mdb", "pas une base");
  kvtest::EcrireFichier(d / "vide.mdb", "");
  kvtest::CreerBaseSons(d / "verrou.mdb", 10);
  ASSERT_EQ(::mkfifo((d / "tube.mdb").c_str(), 0600), 0);
  kvtest::VerrouEcriture verrou(d / "verrou.mdb");
  struct Cas {
    const char* nom;
    Cause cause;
  };
  for (const ModeSonde mode : {ModeSonde::Lecteur, ModeSonde::SansEcriture}) {
    for (const Cas& c : {Cas{"abimee.mdb", Cause::Dommage}, Cas{"texte.mdb", Cause::Dommage}, Cas{"vide.mdb", Cause::Dommage},
                         Cas{"verrou.mdb", Cause::Verrou}, Cas{"tube.mdb", Cause::Acces}, Cas{"absente.mdb", Cause::Acces},
                         Cas{"", Cause::Acces}}) {
      SCOPED_TRACE(std::string(c.nom) + (mode == ModeSonde::Lecteur ? " (lecteur)" : " (sans écriture)"));
      EXPECT_EQ(CauseEchec(d / c.nom, mode), std::optional<Cause>(c.cause));
    }
  }
}

// A writer killed mid-transaction leaves a hot journal; a database in write-ahead-log mode
// has its log and shared-memory companions. The reader rolls the journal back and reads
// the log, as the engine's own readers do; the probe without writing gets the same answer
// and leaves every byte of the folder as it was (a save folder gains no companion file).
TEST(Connexion, ReadsPendingChangesAsTheEngineDoes) {
  struct Cas {
    const char* nom;
    std::function<void(const fs::path&)> preparer;
  };
  const Cas cas[] = {
      {"journal chaud",
       [](const fs::path& base) {
         kvtest::CreerBaseSons(base, 3000);
         kvtest::ExecuterSqlPuisMourir(base, "PRAGMA cache_size = 2; BEGIN; UPDATE Sons SET LibSon = LibSon || ' modifié';");
         ASSERT_TRUE(fs::exists(base.string() + "-journal"));
       }},
      {"journal anticipé fermé",
       [](const fs::path& base) {
         kvtest::ExecuterSql(base, "PRAGMA journal_mode = WAL;");
         kvtest::CreerBaseSons(base, 100);
         ASSERT_FALSE(fs::exists(base.string() + "-wal"));
       }},
      {"journal anticipé en cours",
       [](const fs::path& base) {
         kvtest::ExecuterSql(base, "PRAGMA journal_mode = WAL;");
         kvtest::ExecuterSqlPuisMourir(base, "PRAGMA wal_autocheckpoint = 0; CREATE TABLE Sons (FichierSon, LibSon); INSERT INTO Sons VALUES ('a.wav', 'A');");
         ASSERT_TRUE(fs::exists(base.string() + "-wal"));
       }},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    DossierTemporaire sauvegardes, donnees;
    c.preparer(sauvegardes / "base.mdb");
    const auto avant = kvtest::ContenuDossier(sauvegardes.Chemin());
    EXPECT_NO_THROW(Sonder(sauvegardes / "base.mdb", ModeSonde::SansEcriture));
    EXPECT_EQ(kvtest::ContenuDossier(sauvegardes.Chemin()), avant);

    c.preparer(donnees / "base.mdb");
    EXPECT_NO_THROW(Sonder(donnees / "base.mdb", ModeSonde::Lecteur));
    EXPECT_FALSE(fs::exists(donnees / "base.mdb-journal")) << "the unfinished transaction is rolled back";
  }
}

// Paths longer than the engine takes in one piece (and than the system takes in one call)
// are reached through their folder: opened, checked and compacted like any other.
TEST(Connexion, LongPathsAreOpenedThroughTheirFolder) {
  DossierTemporaire d;
  fs::path dossier = d.Chemin();
  for (int i = 0; dossier.string().size() < 5000; ++i) dossier /= std::string(200, static_cast<char>('a' + i % 26));
  // Built step by step: the system refuses such a path in one call.
  const std::string relatif = dossier.lexically_relative(d.Chemin()).string();
  const auto ici = fs::current_path();
  const auto descendre = [&] {
    fs::current_path(d.Chemin());
    for (const auto& composant : fs::path(relatif)) {
      fs::create_directory(composant);
      fs::current_path(composant);
    }
  };
  descendre();
  kvtest::CreerBaseSons(d / "modele.mdb", 50);
  fs::rename(d / "modele.mdb", "base.mdb");
  fs::current_path(ici);

  const fs::path base = dossier / "base.mdb";
  EXPECT_NO_THROW(Sonder(base, ModeSonde::Lecteur));
  EXPECT_NO_THROW(Sonder(base, ModeSonde::SansEcriture));
  EXPECT_EQ(CauseEchec(dossier / "absente.mdb", ModeSonde::Lecteur), std::optional<Cause>(Cause::Acces));
  EXPECT_NO_THROW(kv::moteur::CreerMoteurCompactage()->CompactDatabase(base.string(), base.string() + "1"));
  descendre();
  fs::rename("base.mdb1", d / "copie.mdb");
  fs::current_path(ici);
  EXPECT_EQ(kvtest::LireSql(d / "copie.mdb", "SELECT count(*) FROM Sons"), std::vector<std::string>{"50"});
  // The system's recursive removal cannot take such a path in one piece; rm walks it by handles.
  EXPECT_EQ(std::system(("rm -rf '" + d.Chemin().string() + "'/" + relatif.substr(0, relatif.find('/'))).c_str()), 0);
}

TEST(Connexion, PathIsAPlainFileNameNeverAUri) {
  DossierTemporaire d;
  kvtest::CreerBaseSons(d / "file:essai.mdb", 3);
  const auto ici = std::filesystem::current_path();
  std::filesystem::current_path(d.Chemin());
  // Read as a URI, this would name "essai.mdb", which does not exist.
  EXPECT_NO_THROW(Sonder("file:essai.mdb"));
  EXPECT_THROW(Sonder("file:essai.mdb?mode=memory"), ErreurMoteur);
  std::filesystem::current_path(ici);
}

TEST(Connexion, ConnectionStringWithoutDatabaseRaises) {
  auto connexion = CreerConnexion();
  EXPECT_THROW(connexion->Open("DRIVER={Microsoft Access Driver (*.mdb)}"), ErreurMoteur);
  EXPECT_THROW(connexion->Open("DRIVER={Microsoft Access Driver (*.mdb)};DBQ={/a"), ErreurMoteur);
}

}  // namespace
