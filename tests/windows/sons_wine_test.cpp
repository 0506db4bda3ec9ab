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
#include "util/erreur.hpp"
#include "util/odbc_dsn.hpp"
#include "util/registre.hpp"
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
  // "korvelverif nettoyer" on the suite: its exit status and what it wrote.
  std::pair<int, std::string> Nettoyer(const Suite& suite) const {
    const std::string sortie = d_ / "sortie.txt";
    const int statut = kvwin::Executer(
        "\"" + kvwin::CheminWindows(KV_KORVELVERIF) + "\" nettoyer --racine \"" + suite.Racine() + "\"", sortie, 120);
    return {statut, kvwin::LireFichier(sortie)};
  }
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

}  // namespace
