#include "engine/chaine_connexion.hpp"

#include <gtest/gtest.h>

#include "engine/moteur.hpp"

namespace {

using kv::moteur::AttributConnexion;
using kv::moteur::ChaineConnexionAccess;

TEST(ChaineConnexion, BracesThePathAndDoublesClosingBraces) {
  EXPECT_EQ(ChaineConnexionAccess("d:\\vorizavivur\\data\\zoridorudirud.mdb"),
            "DRIVER={Microsoft Access Driver (*.mdb)};DBQ={d:\\vorizavivur\\data\\zoridorudirud.mdb}");
  EXPECT_EQ(ChaineConnexionAccess("/a}b/c.mdb"), "DRIVER={Microsoft Access Driver (*.mdb)};DBQ={/a}}b/c.mdb}");
}

TEST(ChaineConnexion, PathReadBackUnchangedWhateverItHolds) {
  for (const std::string chemin : {"/srv/base.mdb", "/a;DRIVER={x};UID=y/base.mdb", "/a}/b}}.mdb", "/{a}/=b;/ c .mdb", "/a;DBQ=/autre.mdb"}) {
    const std::string chaine = ChaineConnexionAccess(chemin);
    EXPECT_EQ(AttributConnexion(chaine, "DBQ"), chemin) << chaine;
    EXPECT_EQ(AttributConnexion(chaine, "driver"), "Microsoft Access Driver (*.mdb)") << chaine;
    EXPECT_EQ(AttributConnexion(chaine, "UID"), std::nullopt) << chaine;
  }
}

TEST(ChaineConnexion, PlainValuesFirstOccurrenceAndCase) {
  EXPECT_EQ(AttributConnexion("DSN=x;dbq=/a.mdb;DBQ=/b.mdb", "DBQ"), "/a.mdb");
  EXPECT_EQ(AttributConnexion(";;DBQ=/a.mdb;", "DBQ"), "/a.mdb");
  EXPECT_EQ(AttributConnexion("DBQ=", "DBQ"), "");
  EXPECT_EQ(AttributConnexion("", "DBQ"), std::nullopt);
}

TEST(ChaineConnexion, MalformedStringsAreRefused) {
  for (const char* chaine : {"DBQ={/a.mdb", "DBQ={/a}}.mdb", "DBQ={/a}x;"})
    EXPECT_THROW(AttributConnexion(chaine, "DBQ"), kv::moteur::ErreurMoteur) << chaine;
}

}  // namespace
