// An installed copy, as `cmake --install` lays it out in a temporary root: the installed
// program registers its own setup library (not the build tree's) and checks a suite.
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

TEST(Installation, LeProgrammeInstalleEnregistreSonPiloteEtVerifie) {
  kvtest::DossierTemporaire dossier;
  const fs::path prefixe = fs::weakly_canonical(dossier.Chemin()) / "usr";
  const std::string commande =
      "cmake --install '" KV_BUILD_DIR "' --prefix '" + prefixe.string() + "' >/dev/null";
  ASSERT_EQ(std::system(commande.c_str()), 0) << commande;
  for (const char* fichier : {"bin/korvelverif", "lib/korvelverif/korvelverif-fenetre", "lib/korvelverif/libkvaccesssetup.so",
                              "share/applications/korvelverif.desktop", "share/man/man1/korvelverif.1",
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

}  // namespace
