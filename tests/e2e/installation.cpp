// An installed copy, as `cmake --install` or the Debian package lays it out in a temporary
// root: the installed program registers its own setup library (not the build tree's) and
// checks a suite.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/execution.hpp"
#include "support/base_sqlite.hpp"
#include "support/installation_essai.hpp"
#include "support/temporaire.hpp"

namespace {

namespace fs = std::filesystem;

// The installed copy under `prefixe` registers its own setup library and checks a suite.
void VerifierCopieInstallee(const fs::path& prefixe) {
  for (const char* fichier : {"bin/korvelverif", "lib/korvelverif/korvelverif-fenetre", "lib/korvelverif/libkvaccesssetup.so",
                              "lib/korvelverif/libkvdbpage.so", "share/applications/korvelverif.desktop", "share/man/man1/korvelverif.1",
                              "share/icons/hicolor/scalable/apps/korvelverif.svg",
                              "share/bash-completion/completions/korvelverif"})
    EXPECT_TRUE(fs::exists(prefixe / fichier)) << fichier;

  kvtest::InstallationEssai installation;
  std::map<std::string, std::optional<std::string>> env{{"KORVELVERIF_SETUP_ODBC", std::nullopt}};
  for (const auto& [nom, valeur] : installation.Environnement("")) env[nom] = valeur;
  const std::string programme = (prefixe / "bin/korvelverif").string();

  const kvtest::Resultat pilote = kvtest::ExecuterProgramme(programme, {"installer-pilote-odbc"}, env);
  ASSERT_EQ(pilote.statut, 0) << pilote.erreurs;
  const std::string odbcinst = kvtest::LireFichier(fs::path(*env["ODBCSYSINI"]) / "odbcinst.ini");
  EXPECT_NE(odbcinst.find("Setup=" + (prefixe / "lib/korvelverif/libkvaccesssetup.so").string()), std::string::npos)
      << odbcinst;

  kvtest::CreerBaseSons(installation.BaseRazevororo(), 1);
  kvtest::EcrireFichier(installation.Racine() / "modules/razevororo/messages/0/sons/son1.wav", "RIFF");
  const kvtest::Resultat verification = kvtest::ExecuterProgramme(programme, {"verifier"}, env);
  EXPECT_EQ(verification.statut, 0) << verification.erreurs;
  EXPECT_NE(verification.sortie.find("Cette vérification liste que les problèmes"), std::string::npos);
}

TEST(Installation, LeProgrammeInstalleEnregistreSonPiloteEtVerifie) {
  kvtest::DossierTemporaire dossier;
  const fs::path prefixe = fs::weakly_canonical(dossier.Chemin()) / "usr";
  const std::string commande =
      "cmake --install '" KV_BUILD_DIR "' --prefix '" + prefixe.string() + "' >/dev/null";
  ASSERT_EQ(std::system(commande.c_str()), 0) << commande;
  VerifierCopieInstallee(prefixe);
}

// The Debian package, unpacked into a temporary root as dpkg would lay it out: the same
// files under /usr, and the libraries the program needs declared as dependencies.
TEST(Installation, LePaquetDebianDeclareSesDependancesEtSInstalle) {
  kvtest::DossierTemporaire dossier;
  const fs::path base = fs::weakly_canonical(dossier.Chemin());
  const std::string paquetage = "cpack -G DEB --config '" KV_BUILD_DIR "/CPackConfig.cmake' -B '" +
                                (base / "paquet").string() + "' >/dev/null";
  ASSERT_EQ(std::system(paquetage.c_str()), 0) << paquetage;
  fs::path deb;
  for (const auto& entree : fs::directory_iterator(base / "paquet"))
    if (entree.path().extension() == ".deb") deb = entree.path();
  ASSERT_FALSE(deb.empty()) << "aucun paquet .deb produit";

  const kvtest::Resultat champs = kvtest::ExecuterProgramme("/usr/bin/dpkg-deb", {"-f", deb.string(), "Depends"});
  ASSERT_EQ(champs.statut, 0) << champs.erreurs;
  for (const char* dependance : {"unixodbc", "libsqliteodbc", ", sqlite3", "libcurl", "libqt6widgets6", "libicu"})
    EXPECT_NE(champs.sortie.find(dependance), std::string::npos) << dependance << " absent de : " << champs.sortie;

  const kvtest::Resultat extraction =
      kvtest::ExecuterProgramme("/usr/bin/dpkg-deb", {"-x", deb.string(), (base / "racine").string()});
  ASSERT_EQ(extraction.statut, 0) << extraction.erreurs;
  VerifierCopieInstallee(base / "racine/usr");
}

}  // namespace
