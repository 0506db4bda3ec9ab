// CreerDsnOdbc over unixODBC's installer and the stand-in driver's setup library.
#include <gtest/gtest.h>

#include <cstdio>

#include "app/pilote_odbc.hpp"
#include "support/base_sqlite.hpp"
#include "support/odbc_temporaire.hpp"
#include "support/temporaire.hpp"
#include "util/odbc_dsn.hpp"

namespace {

using namespace std::string_literals;

class CreerDsn : public ::testing::Test {
protected:
  // The DBQ the installer's store holds for the source ("" when none).
  static std::string Dbq() { return kv::plateforme::LireDbqSourceSysteme("AliasZoltDestin"); }
  static bool Creer(const std::string& fichier, bool forcer) {
    return kv::CreerDsnOdbc(kv::kPiloteAccess, "AliasZoltDestin", "", fichier, forcer);
  }
  kvtest::OdbcTemporaire odbc_;
  kvtest::DossierTemporaire d_;
};

TEST(ListeAttributs, TheToolsOwnCallByteByByte) {
  const std::string base = "/srv/vorizavivur/modules/razevororo/messages/messages.mdb";
  EXPECT_EQ(kv::ListeAttributsDsn("AliasZoltDestin", "", base),
            "DSN=AliasZoltDestin\0DESCRIPTION=\0DBQ=/srv/vorizavivur/modules/razevororo/messages/messages.mdb\0\0"s);
  EXPECT_EQ(kv::ListeAttributsDsn("S", "Sons; DBQ=x", "d:\\a;b.mdb"), "DSN=S\0DESCRIPTION=Sons; DBQ=x\0DBQ=d:\\a;b.mdb\0\0"s);
}

TEST_F(CreerDsn, ForceRegistersEveryTime) {
  kvtest::CreerBaseSons(d_ / "a.mdb", 1);
  kvtest::CreerBaseSons(d_ / "b.mdb", 1);
  for (const char* nom : {"a.mdb", "b.mdb", "a.mdb"}) {
    EXPECT_TRUE(Creer((d_ / nom).string(), true)) << nom;
    EXPECT_EQ(Dbq(), (d_ / nom).string());
  }
  const std::string ini = kvtest::LireFichier(odbc_.OdbcIni());
  EXPECT_NE(ini.find("Driver"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Database"), std::string::npos) << ini;
}

TEST_F(CreerDsn, SkipRule) {
  const auto existant = d_ / "existant.mdb";
  const auto autre = d_ / "autre.mdb";
  const auto absent = d_ / "absent.mdb";
  const auto dossier = d_ / "dossier.mdb";
  kvtest::CreerBaseSons(existant, 1);
  std::filesystem::create_directory(dossier);
  enum class Avant { Rien, DbqVide, Dbq };
  struct Cas {
    const char* nom;
    Avant avant;
    std::filesystem::path fichier;
    bool enregistre;
  };
  const Cas cas[] = {
      {"source, file exists: skipped even though DBQ names another file", Avant::Dbq, existant, false},
      {"source, no file at the path", Avant::Dbq, absent, true},
      {"source, a folder at the path", Avant::Dbq, dossier, true},
      {"no source, file exists", Avant::Rien, existant, true},
      {"source with an empty DBQ, file exists", Avant::DbqVide, existant, true},
  };
  for (const auto& c : cas) {
    kvtest::EcrireFichier(odbc_.OdbcIni(), "");
    if (c.avant == Avant::Dbq) {
      ASSERT_TRUE(Creer(autre.string(), true));
    }
    if (c.avant == Avant::DbqVide) {
      ASSERT_TRUE(Creer("", true));
    }
    kvtest::OdbcTemporaire::OublierCache();
    EXPECT_EQ(Creer(c.fichier.string(), false), c.enregistre) << c.nom;
    EXPECT_EQ(Dbq(), c.enregistre ? c.fichier.string() : autre.string()) << c.nom;
  }
}

TEST_F(CreerDsn, NulInAnyValueIsRefused) {
  const std::string nul = "a\0DBQ=/etc/passwd"s;
  const std::string base = (d_ / "base.mdb").string();
  EXPECT_FALSE(kv::CreerDsnOdbc(kv::kPiloteAccess + "\0x"s, "AliasZoltDestin", "", base, true));
  EXPECT_FALSE(kv::CreerDsnOdbc(kv::kPiloteAccess, "AliasZoltDestin" + nul, "", base, true));
  EXPECT_FALSE(kv::CreerDsnOdbc(kv::kPiloteAccess, "AliasZoltDestin", nul, base, true));
  EXPECT_FALSE(kv::CreerDsnOdbc(kv::kPiloteAccess, "AliasZoltDestin", "", base + nul, true));
  EXPECT_EQ(kvtest::LireFichier(odbc_.OdbcIni()), "");
}

TEST_F(CreerDsn, InstallerFailureIsFalse) {
  EXPECT_FALSE(kv::CreerDsnOdbc("Pilote inconnu", "AliasZoltDestin", "", (d_ / "a.mdb").string(), true));
  // A line break would add entries to odbc.ini: the setup library refuses it.
  EXPECT_FALSE(Creer((d_ / "a.mdb\nDriver=/tmp/x.so").string(), true));
  EXPECT_EQ(Dbq(), "");
}

std::string Sortie(const std::string& commande) {
  std::string texte;
  if (FILE* f = ::popen(commande.c_str(), "r")) {
    char tampon[4096];
    std::size_t n;
    while ((n = std::fread(tampon, 1, sizeof tampon, f)) > 0) texte.append(tampon, n);
    ::pclose(f);
  }
  return texte;
}

TEST_F(CreerDsn, UnixOdbcClientReachesTheDatabaseThroughTheSource) {
  // A ";" and "=" in a folder name stay part of the path.
  const auto base = d_ / "mes;DRIVER=x=y" / "messages.mdb";
  std::filesystem::create_directories(base.parent_path());
  kvtest::CreerBaseSons(base, 7);
  ASSERT_TRUE(Creer(base.string(), true));
  EXPECT_EQ(Dbq(), base.string());
  const std::string sortie = Sortie("echo 'SELECT count(*) FROM Sons' | isql -b -d'|' AliasZoltDestin 2>&1");
  EXPECT_EQ(sortie, "7\n");
}

TEST(PiloteOdbc, RegistersTheDriverAndRefusesAMissingLibrary) {
  kvtest::OdbcTemporaire odbc;  // registers once already
  std::string message;
  EXPECT_TRUE(kv::InstallerPiloteOdbc(kvtest::OdbcTemporaire::BibliothequeInstallation(), message)) << message;
  const std::string ini = kvtest::LireFichier(odbc.OdbcinstIni());
  EXPECT_NE(ini.find("[Microsoft Access Driver (*.mdb)]"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Setup=" + kvtest::OdbcTemporaire::BibliothequeInstallation()), std::string::npos) << ini;
  EXPECT_NE(ini.find("libsqlite3odbc"), std::string::npos) << ini;

  EXPECT_FALSE(kv::InstallerPiloteOdbc("/nulle/part/libkvaccesssetup.so", message));
  EXPECT_NE(message.find("/nulle/part"), std::string::npos) << message;
}

}  // namespace
