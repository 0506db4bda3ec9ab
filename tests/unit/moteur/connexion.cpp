// The connection probe on good and bad files; the probed file is never changed.
#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/moteur.hpp"
#include "support/base_sqlite.hpp"
#include "support/temporaire.hpp"

namespace {

using kv::moteur::ChaineConnexionAccess;
using kv::moteur::CreerConnexion;
using kv::moteur::ErreurMoteur;
using kvtest::DossierTemporaire;

void Sonder(const std::filesystem::path& base) {
  auto connexion = CreerConnexion();
  connexion->Open(ChaineConnexionAccess(base.string()));
  connexion->Close();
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
