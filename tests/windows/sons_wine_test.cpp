// The sound-library clean-up of the Windows program under Wine, through the ODBC chain of
// chaine_odbc_test: the data source "AliasZoltDestin" is registered with the ODBC installer,
// which records it in the registry (HKLM\SOFTWARE\ODBC\ODBC.INI, in this process's view), and
// the clean-up reads its DBQ back there before it opens anything. Under Wine, odbc32 hands the
// connection to unixODBC, whose sources the test writes to match what a Windows machine would
// open: the source the registry names. The clean-up runs in the program itself: unixODBC keeps
// what it read of a source for 20 seconds in the process that read it, which would leave the
// source of one test in force for the next.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "outils_odbc_wine.hpp"
#include "outils_windows.hpp"
#include "util/odbc_dsn.hpp"
#include "util/win32/texte_large.hpp"

namespace {

using kv::plateforme::Large;

constexpr const char* kSource = "AliasZoltDestin";
constexpr const char* kCleSource = "HKLM\\SOFTWARE\\ODBC\\ODBC.INI\\AliasZoltDestin";
constexpr const char* kClePilote = "HKLM\\SOFTWARE\\ODBC\\ODBCINST.INI\\Microsoft Access Driver (*.mdb)";

struct Son {
  std::string fichier;
  std::string libelle;
};

// One suite under a root of the test's folder: its sound database and its sound folder.
class Suite {
public:
  Suite(std::string racine, const std::string& base_saine) : racine_(std::move(racine)) {
    for (const char* dossier : {"", "\\modules", "\\modules\\razevororo", "\\modules\\razevororo\\messages",
                                "\\modules\\razevororo\\messages\\0", "\\modules\\razevororo\\messages\\0\\sons"})
      CreateDirectoryW(Large(racine_ + dossier).c_str(), nullptr);
    CopyFileW(Large(base_saine).c_str(), Large(Base()).c_str(), TRUE);
  }
  std::string Base() const { return racine_ + "\\modules\\razevororo\\messages\\messages.mdb"; }
  std::string Sons() const { return racine_ + "\\modules\\razevororo\\messages\\0\\sons"; }
  const std::string& Racine() const { return racine_; }

  bool Remplir(const std::vector<Son>& sons, const std::vector<std::string>& fichiers) const {
    std::vector<std::string> requetes{"DELETE FROM Sons"};
    for (const Son& s : sons)
      requetes.push_back("INSERT INTO Sons (FichierSon, LibSon) VALUES ('" + s.fichier + "', '" + s.libelle + "')");
    for (const std::string& f : fichiers) kvwin::EcrireFichier(Sons() + "\\" + f, "RIFF");
    return kvwin::ExecuterSql(Base(), requetes);
  }
  // The records (file|label, in the table's order) and the sound folder's file names.
  std::pair<std::vector<std::string>, std::vector<std::string>> Etat() const {
    std::vector<std::string> fichiers;
    WIN32_FIND_DATAW donnees{};
    const HANDLE h = FindFirstFileW(Large(Sons() + "\\*").c_str(), &donnees);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        const std::string nom = kv::plateforme::Utf8(donnees.cFileName);
        if (nom != "." && nom != "..") fichiers.push_back(nom);
      } while (FindNextFileW(h, &donnees));
      FindClose(h);
    }
    std::sort(fichiers.begin(), fichiers.end());
    return {kvwin::LignesSql(Base(), "SELECT FichierSon, LibSon FROM Sons"), fichiers};
  }

private:
  std::string racine_;
};

class SourceSonsWine : public kvwin::ChaineOdbcWine {
protected:
  void SetUp() override {
    ChaineOdbcWine::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(kvwin::InstallerPiloteAccess());
    kvwin::Reg(std::string("delete \"") + kCleSource + "\" /f");
  }
  void TearDown() override {
    // Whatever a test did to the driver, the next one finds it installed.
    if (odbc_.empty()) return;
    kvwin::Reg(std::string("delete \"") + kCleSource + "\" /f");
    EXPECT_TRUE(kvwin::InstallerPiloteAccess());
  }
  static std::string DbqEnregistre() { return kv::plateforme::LireDbqSourceSysteme(kSource); }
  // "korvelverif nettoyer" (or another command) on the suite: its exit status and what it wrote.
  std::pair<int, std::string> Nettoyer(const Suite& suite, const std::string& commande = "nettoyer") const {
    // A file of its own each time: under Wine, the last run may still hold its file a moment.
    const std::string sortie = d_ / ("sortie" + std::to_string(++executions_) + ".txt");
    const int statut = kvwin::Executer("\"" + kvwin::CheminWindows(KV_KORVELVERIF) + "\" " + commande + " --racine \"" +
                                           suite.Racine() + "\"",
                                       sortie, 120);
    return {statut, kvwin::LireFichier(sortie)};
  }

private:
  mutable int executions_ = 0;
};

bool Contient(const std::string& texte, const std::string& morceau) { return texte.find(morceau) != std::string::npos; }

// Suite A was cleaned before: the source designates A's database. Both suites hold one sound
// of the same name, so that a clean-up of B's folder against A's table would pass the guard
// against a folder where no record has its file, and delete. Suite B's registration then
// fails (the driver is not installed for this program, as for the 64-bit twin on a machine
// whose Access driver is 32-bit only) or there was no source at all: the clean-up of B stops
// after its connection line with a clear error, and neither A's table nor B's folder and
// table lose anything.
TEST_F(SourceSonsWine, FailedRegistrationStopsTheCleanUpBeforeAnyDeletion) {
  for (const bool apresA : {true, false}) {
    SCOPED_TRACE(apresA ? "source left on suite A" : "no source before");
    kvwin::DossierTemporaire d;
    const Suite a(d / "suiteA", kSaine), b(d / "suiteB", kSaine);
    ASSERT_TRUE(a.Remplir({{"commun.wav", "Commun de A"}, {"beta.wav", "Beta de A"}}, {"commun.wav"}));
    ASSERT_TRUE(b.Remplir({{"commun.wav", "Commun de B"}, {"gamma.wav", "Gamma de B"}, {"delta.wav", "Delta de B"}},
                          {"commun.wav", "gamma.wav", "orphelin.wav"}));
    kvwin::Reg(std::string("delete \"") + kCleSource + "\" /f");
    if (apresA) {
      ASSERT_TRUE(kv::CreerDsnOdbc("Microsoft Access Driver (*.mdb)", kSource, "", a.Base(), true));
      ASSERT_EQ(DbqEnregistre(), a.Base());
      Sources({{kSource, a.Base()}});  // the alias leads where the registry says
    }
    const auto avantA = a.Etat(), avantB = b.Etat();
    ASSERT_EQ(avantA.first.size(), 2u);
    ASSERT_EQ(avantB.second.size(), 3u);

    ASSERT_TRUE(kvwin::Reg(std::string("delete \"") + kClePilote + "\" /f"));
    const auto [statut, sortie] = Nettoyer(b);
    EXPECT_EQ(statut, 3) << sortie;
    EXPECT_TRUE(Contient(sortie, "Connection ODBC Destination base : " + b.Base())) << sortie;
    EXPECT_TRUE(Contient(sortie, apresA ? "une autre base de donn" : "aucune base de donn")) << sortie;
    if (apresA) {
      EXPECT_TRUE(Contient(sortie, "(" + a.Base() + ") : aucune suppression")) << sortie;
    }
    EXPECT_FALSE(Contient(sortie, "des fichiers son et des playlists")) << "the database was opened: " << sortie;
    EXPECT_FALSE(Contient(sortie, "Suppression")) << sortie;
    EXPECT_EQ(a.Etat(), avantA);
    EXPECT_EQ(b.Etat(), avantB);
    EXPECT_EQ(DbqEnregistre(), apresA ? a.Base() : "");
    EXPECT_TRUE(kvwin::InstallerPiloteAccess());
  }
}

// The registration works: the source read back names B's database, and B is cleaned (its
// record without file and its unreferenced file deleted) while A stays as it was.
TEST_F(SourceSonsWine, RegistrationReadBackLetsTheCleanUpProceed) {
  const Suite a(d_ / "suiteA", kSaine), b(d_ / "suiteB", kSaine);
  ASSERT_TRUE(a.Remplir({{"commun.wav", "Commun de A"}, {"beta.wav", "Beta de A"}}, {"commun.wav"}));
  ASSERT_TRUE(b.Remplir({{"commun.wav", "Commun de B"}, {"gamma.wav", "Gamma de B"}, {"delta.wav", "Delta de B"}},
                          {"commun.wav", "gamma.wav", "orphelin.wav"}));
  ASSERT_TRUE(kv::CreerDsnOdbc("Microsoft Access Driver (*.mdb)", kSource, "", a.Base(), true));
  Sources({{kSource, b.Base()}});
  const auto avantA = a.Etat();

  const auto [statut, sortie] = Nettoyer(b);

  EXPECT_EQ(DbqEnregistre(), b.Base());
  EXPECT_EQ(statut, 1) << "something found: " << sortie;
  for (const std::string& ligne : {"Connection ODBC Destination base : " + b.Base(),
                                   std::string("des fichiers son et des playlists sonore"),
                                   std::string("Suppression dans la base de : Delta de B"),
                                   std::string(" : orphelin.wav")})
    EXPECT_TRUE(Contient(sortie, ligne)) << ligne << "\n" << sortie;
  EXPECT_FALSE(Contient(sortie, "Gamma de B")) << sortie;
  EXPECT_EQ(b.Etat(), std::make_pair(std::vector<std::string>{"commun.wav|Commun de B", "gamma.wav|Gamma de B"},
                                     std::vector<std::string>{"commun.wav", "gamma.wav"}));
  EXPECT_EQ(a.Etat(), avantA);
}

// The walk of the Windows engine (a keyset cursor, the current row deleted by SQLSetPos)
// deletes the record in hand and no other: of two records alike but for their key, both naming
// one file, the second is deleted and the first stays, in a table with a row identity and in
// one without. A row the driver cannot tell from another (no key at all, or a column of the
// table's own named rowid) is not deleted: the driver refuses, the clean-up stops there with
// its error, and nothing is lost.
TEST_F(SourceSonsWine, DeletionRemovesOnlyTheRecordInHand) {
  struct Cas {
    const char* nom;
    std::vector<std::string> sql;
    int statut;
    std::vector<std::string> restants;
  };
  const std::vector<Cas> cas{
      {"key",
       {"DROP TABLE Sons", "CREATE TABLE Sons (Id INTEGER PRIMARY KEY, FichierSon TEXT, LibSon TEXT)",
        "INSERT INTO Sons (FichierSon, LibSon) VALUES ('commun.wav', 'Commun'), ('commun.wav', 'Commun'),"
        " ('perdu.wav', 'Perdu'), ('autre.wav', 'Autre')"},
       1,
       {"commun.wav|Commun", "autre.wav|Autre"}},
      {"without rowid",
       {"DROP TABLE Sons", "CREATE TABLE Sons (FichierSon TEXT, LibSon TEXT, PRIMARY KEY (FichierSon, LibSon)) WITHOUT ROWID",
        "INSERT INTO Sons VALUES ('autre.wav', 'Autre'), ('commun.wav', 'Commun'), ('commun.wav', 'Commun bis'),"
        " ('perdu.wav', 'Perdu')"},
       1,
       {"autre.wav|Autre", "commun.wav|Commun"}},
      {"no key",
       {"DROP TABLE Sons", "CREATE TABLE Sons (FichierSon TEXT, LibSon TEXT)",
        "INSERT INTO Sons VALUES ('commun.wav', 'Commun'), ('commun.wav', 'Commun'), ('perdu.wav', 'Perdu')"},
       3,
       {"commun.wav|Commun", "commun.wav|Commun", "perdu.wav|Perdu"}},
      {"own rowid column",
       {"DROP TABLE Sons", "CREATE TABLE Sons (rowid INTEGER, FichierSon TEXT, LibSon TEXT)",
        "INSERT INTO Sons VALUES (1, 'commun.wav', 'Commun'), (1, 'perdu.wav', 'Perdu'), (2, 'autre.wav', 'Autre')"},
       3,
       {"commun.wav|Commun", "perdu.wav|Perdu", "autre.wav|Autre"}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    kvwin::DossierTemporaire d;
    const Suite suite(d / "suite", kSaine);
    ASSERT_TRUE(suite.Remplir({}, {"autre.wav", "commun.wav", "orphelin.wav"}));
    ASSERT_TRUE(kvwin::ExecuterSql(suite.Base(), c.sql));
    Sources({{kSource, suite.Base()}});

    const auto [statut, sortie] = Nettoyer(suite);

    EXPECT_EQ(statut, c.statut) << sortie;
    EXPECT_EQ(suite.Etat().first, c.restants) << sortie;
    if (c.statut == 3) {
      EXPECT_TRUE(Contient(sortie, "Impossible de supprimer un enregistrement de la table 'Sons'")) << sortie;
      EXPECT_EQ(suite.Etat().second, (std::vector<std::string>{"autre.wav", "commun.wav", "orphelin.wav"})) << sortie;
    } else {
      EXPECT_EQ(suite.Etat().second, (std::vector<std::string>{"autre.wav", "commun.wav"})) << sortie;
    }
  }
}

// A Sons that is a view is reported on, but its records are not "cleaned": the clean-up stops
// with a clear error before it deletes any record or file.
TEST_F(SourceSonsWine, ViewIsReportedButNeverCleaned) {
  const Suite suite(d_ / "suite", kSaine);
  ASSERT_TRUE(suite.Remplir({}, {"commun.wav", "orphelin.wav"}));
  ASSERT_TRUE(kvwin::ExecuterSql(
      suite.Base(), {"DROP TABLE Sons", "CREATE TABLE T (f TEXT, l TEXT)",
                     "INSERT INTO T VALUES ('commun.wav', 'Commun'), ('perdu.wav', 'Perdu')",
                     "CREATE VIEW Sons AS SELECT f AS FichierSon, l AS LibSon FROM T"}));
  Sources({{kSource, suite.Base()}});
  const auto avant = suite.Etat();

  const auto [statutRapport, rapport] = Nettoyer(suite, "verifier");
  EXPECT_EQ(statutRapport, 1) << rapport;
  EXPECT_TRUE(Contient(rapport, "Suppression dans la base de : Perdu")) << rapport;
  EXPECT_TRUE(Contient(rapport, " : orphelin.wav")) << rapport;

  const auto [statut, sortie] = Nettoyer(suite);
  EXPECT_EQ(statut, 3) << sortie;
  EXPECT_TRUE(Contient(sortie, "ne peuvent pas être supprimés")) << sortie;
  EXPECT_FALSE(Contient(sortie, "Suppression")) << sortie;
  EXPECT_EQ(suite.Etat(), avant);
}

// A read-only sound file is not deleted: "Erreur de suppression" follows its line, and the
// clean-up goes on with the next file.
TEST_F(SourceSonsWine, ReadOnlyFileGivesADeletionErrorAndTheCleanUpGoesOn) {
  const Suite suite(d_ / "suite", kSaine);
  ASSERT_TRUE(suite.Remplir({{"commun.wav", "Commun"}}, {"commun.wav", "a-lecture.wav", "b-orphelin.wav"}));
  ASSERT_TRUE(SetFileAttributesW(Large(suite.Sons() + "\\a-lecture.wav").c_str(), FILE_ATTRIBUTE_READONLY));
  Sources({{kSource, suite.Base()}});

  const auto [statut, sortie] = Nettoyer(suite);

  EXPECT_EQ(statut, 1) << sortie;
  EXPECT_TRUE(Contient(sortie, " : a-lecture.wav\r\nErreur de suppression\r\n") ||
              Contient(sortie, " : a-lecture.wav\nErreur de suppression\n"))
      << sortie;
  EXPECT_TRUE(Contient(sortie, " : b-orphelin.wav")) << sortie;
  EXPECT_EQ(suite.Etat().second, (std::vector<std::string>{"a-lecture.wav", "commun.wav"})) << sortie;
  SetFileAttributesW(Large(suite.Sons() + "\\a-lecture.wav").c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
