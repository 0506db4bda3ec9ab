// Folder locks: one holder at a time, whatever path names the folder, and never longer
// than the holder's process lives.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/verification.hpp"
#include "support/temporaire.hpp"
#include "support/verrou_essai.hpp"
#include "util/erreur.hpp"
#include "util/verrou.hpp"

namespace {

namespace fs = std::filesystem;
using kv::VerrouDossier;
using Etat = VerrouDossier::Etat;

TEST(VerrouDossier, OneHolderWhateverPathNamesTheFolder) {
  kvtest::DossierTemporaire dossier;
  fs::create_directory(dossier / "racine");
  fs::create_directory_symlink(dossier / "racine", dossier / "lien");
  const std::string racine = (dossier / "racine").string();
  for (const std::string& autreChemin : {racine, racine + "/", racine + "//", (dossier / "lien").string() + "/",
                                        racine + "/../racine"}) {
    SCOPED_TRACE(autreChemin);
    auto premier = std::make_unique<VerrouDossier>(racine, false);
    ASSERT_EQ(premier->etat(), Etat::Tenu);
    EXPECT_EQ(VerrouDossier(autreChemin, false).etat(), Etat::Occupe);
    premier.reset();
    EXPECT_EQ(VerrouDossier(autreChemin, false).etat(), Etat::Tenu);
  }
  EXPECT_EQ(VerrouDossier((dossier / "absent").string(), false).etat(), Etat::Impossible);
}

// A holder that is killed leaves the folder free.
TEST(VerrouDossier, DiesWithItsProcess) {
  kvtest::DossierTemporaire dossier;
  kvtest::VerrouDUnAutreProcessus autre(dossier.Texte());
  EXPECT_EQ(VerrouDossier(dossier.Texte(), false).etat(), Etat::Occupe);
  autre.Tuer();
  EXPECT_EQ(VerrouDossier(dossier.Texte(), false).etat(), Etat::Tenu);
}

// The install root's lock, as the operations that change an installation take it.
TEST(VerrouRacine, ASecondRunIsRefusedWithTheMessage) {
  kvtest::DossierTemporaire dossier;
  const auto premier = kv::Verification::VerrouillerRacine(dossier.Texte());
  ASSERT_EQ(premier->etat(), Etat::Tenu);
  try {
    kv::Verification::VerrouillerRacine(dossier.Texte() + "//");
    FAIL() << "second holder accepted";
  } catch (const kv::Erreur& e) {
    EXPECT_STREQ(e.what(), "Une autre vérification est en cours sur cette installation.");
  }
  EXPECT_EQ(kv::Verification::VerrouillerRacine((dossier / "absente").string())->etat(), Etat::Impossible);
}

}  // namespace
