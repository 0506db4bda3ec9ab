// CreerDsnOdbc over unixODBC's installer and the stand-in driver's setup library.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "app/pilote_odbc.hpp"
#include "support/base_sqlite.hpp"
#include "support/odbc_temporaire.hpp"
#include "support/temporaire.hpp"
#include "util/erreur.hpp"
#include "util/odbc_dsn.hpp"

namespace {

using namespace std::string_literals;

// Creer registers AliasZoltDestin through CreerDsnOdbc with an empty description, and Dbq reads
// back what the store holds, so each test compares what it asked for with what was kept.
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

// The list is NUL-separated KEY=value pairs ending in a double NUL. The s suffix keeps the
// embedded \0 in the std::string. Values are copied as given: the "; DBQ=x" in the description and
// the ";" in the path are neither split nor escaped.
TEST(ListeAttributs, TheToolsOwnCallByteByByte) {
  const std::string base = "/srv/vorizavivur/modules/razevororo/messages/messages.mdb";
  EXPECT_EQ(kv::ListeAttributsDsn("AliasZoltDestin", "", base),
            "DSN=AliasZoltDestin\0DESCRIPTION=\0DBQ=/srv/vorizavivur/modules/razevororo/messages/messages.mdb\0\0"s);
  EXPECT_EQ(kv::ListeAttributsDsn("S", "Sons; DBQ=x", "d:\\a;b.mdb"), "DSN=S\0DESCRIPTION=Sons; DBQ=x\0DBQ=d:\\a;b.mdb\0\0"s);
}

// With forcing, every call replaces the source, including the return to a.mdb after b.mdb.
TEST_F(CreerDsn, ForceRegistersEveryTime) {
  kvtest::CreerBaseSons(d_ / "a.mdb", 1);
  kvtest::CreerBaseSons(d_ / "b.mdb", 1);
  for (const char* nom : {"a.mdb", "b.mdb", "a.mdb"}) {
    EXPECT_TRUE(Creer((d_ / nom).string(), true)) << nom;
    EXPECT_EQ(Dbq(), (d_ / nom).string());
  }
  // Besides the DBQ read back by Dbq, odbc.ini must also hold a Driver entry and a Database entry.
  const std::string ini = kvtest::LireFichier(odbc_.OdbcIni());
  EXPECT_NE(ini.find("Driver"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Database"), std::string::npos) << ini;
}

// From the cases: without forcing, registration is skipped only when the source exists with a
// non-empty DBQ and the requested path is an existing file. A missing path or a folder registers
// again.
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
    // Emptying odbc.ini before each case means a source exists only if this case's Avant creates
    // one.
    kvtest::EcrireFichier(odbc_.OdbcIni(), "");
    if (c.avant == Avant::Dbq) {
      ASSERT_TRUE(Creer(autre.string(), true));
    }
    if (c.avant == Avant::DbqVide) {
      ASSERT_TRUE(Creer("", true));
    }
    kvtest::OdbcTemporaire::OublierCache();
    EXPECT_EQ(Creer(c.fichier.string(), false), c.enregistre) << c.nom;
    // When the call is skipped, DBQ still names autre.mdb, the file registered beforehand, not the
    // one just asked for.
    EXPECT_EQ(Dbq(), c.enregistre ? c.fichier.string() : autre.string()) << c.nom;
  }
}

TEST_F(CreerDsn, NulInAnyValueIsRefused) {
  // The s suffix keeps the \0, so each value carries "DBQ=/etc/passwd" after a NUL. In the
  // NUL-separated list, that would start a new pair. Every such call must return false and leave
  // odbc.ini empty.
  const std::string nul = "a\0DBQ=/etc/passwd"s;
  const std::string base = (d_ / "base.mdb").string();
  EXPECT_FALSE(kv::CreerDsnOdbc(kv::kPiloteAccess + "\0x"s, "AliasZoltDestin", "", base, true));
  EXPECT_FALSE(kv::CreerDsnOdbc(kv::kPiloteAccess, "AliasZoltDestin" + nul, "", base, true));
  EXPECT_FALSE(kv::CreerDsnOdbc(kv::kPiloteAccess, "AliasZoltDestin", nul, base, true));
  EXPECT_FALSE(kv::CreerDsnOdbc(kv::kPiloteAccess, "AliasZoltDestin", "", base + nul, true));
  EXPECT_EQ(kvtest::LireFichier(odbc_.OdbcIni()), "");
}

TEST_F(CreerDsn, InstallerFailureIsFalse) {
  // An unknown driver name makes the installer fail, and this shows up as false, not as an
  // exception.
  EXPECT_FALSE(kv::CreerDsnOdbc("Pilote inconnu", "AliasZoltDestin", "", (d_ / "a.mdb").string(), true));
  // A line break would add entries to odbc.ini: the setup library refuses it.
  EXPECT_FALSE(Creer((d_ / "a.mdb\nDriver=/tmp/x.so").string(), true));
  // Neither failed call left a source behind; Dbq gives "" when there is none.
  EXPECT_EQ(Dbq(), "");
}

// Runs commande through popen's shell and returns everything it wrote to stdout, or "" when popen
// fails. pclose waits for the command to end.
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
  // isql runs in batch mode (-b) with "|" as the column separator. 2>&1 folds errors into the
  // text, so any connection failure breaks the exact "7\n", which is the seven records created
  // above.
  const std::string sortie = Sortie("echo 'SELECT count(*) FROM Sons' | isql -b -d'|' AliasZoltDestin 2>&1");
  EXPECT_EQ(sortie, "7\n");
}

TEST(PiloteOdbc, RegistersTheDriverAndRefusesAMissingLibrary) {
  // Since OdbcTemporaire has already registered the driver once, this call is a second
  // registration and must still succeed.
  kvtest::OdbcTemporaire odbc;  // registers once already
  std::string message;
  EXPECT_TRUE(kv::InstallerPiloteOdbc(kvtest::OdbcTemporaire::BibliothequeInstallation(), message)) << message;
  const std::string ini = kvtest::LireFichier(odbc.OdbcinstIni());
  // The driver's section must name the setup library passed in, and also carry libsqlite3odbc.
  EXPECT_NE(ini.find("[Microsoft Access Driver (*.mdb)]"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Setup=" + kvtest::OdbcTemporaire::BibliothequeInstallation()), std::string::npos) << ini;
  EXPECT_NE(ini.find("libsqlite3odbc"), std::string::npos) << ini;

  // A library path that does not exist is refused, and the message names the path.
  EXPECT_FALSE(kv::InstallerPiloteOdbc("/nulle/part/libkvaccesssetup.so", message));
  EXPECT_NE(message.find("/nulle/part"), std::string::npos) << message;
}

}  // namespace

namespace {

// A database path is kept whole or refused: never cut where the configuration stores it.
TEST_F(CreerDsn, ALongPathIsKeptWholeOrRefused) {
  // Paths of 990 and 995 characters must come back exactly; 995 is the limit named in the error
  // below.
  for (const std::size_t longueur : {990u, 995u}) {
    const std::string chemin = "/" + std::string(longueur - 5, 'a') + ".mdb";
    ASSERT_EQ(chemin.size(), longueur);
    EXPECT_TRUE(Creer(chemin, true)) << longueur;
    EXPECT_EQ(Dbq(), chemin) << longueur;
  }
  // At 996 characters, one past the limit, Creer throws kv::Erreur instead of returning false, and
  // the message gives both the length and the maximum.
  const std::string tropLong = "/" + std::string(996 - 5, 'b') + ".mdb";
  try {
    Creer(tropLong, true);
    ADD_FAILURE() << "a path of 996 characters accepted";
  } catch (const kv::Erreur& e) {
    EXPECT_NE(std::string(e.what()).find("trop long pour la configuration ODBC (996 caractères, 995 au plus)"),
              std::string::npos) << e.what();
  }
  // The driver's setup refuses it too, whoever calls the installer.
  EXPECT_FALSE(kv::plateforme::AjouterSourceSysteme(kv::kPiloteAccess, kv::ListeAttributsDsn("AliasZoltDestin", "", tropLong)));
  // Dbq still holds the 995-character path from the loop: neither the throwing call nor the direct
  // AjouterSourceSysteme replaced or cut it.
  EXPECT_EQ(Dbq().size(), 995u) << "the source registered before is left as it was";
}

// Two processes registering the alias at once, in a loop, as two runs on two install roots
// sharing the machine's configuration do: no source is lost, none loses its Driver line, and
// the alias holds the database that its holder just registered until it lets go.
TEST_F(CreerDsn, TwoProcessesRegisteringAtOnceLoseNothing) {
  {
    // A second source is appended by hand before the processes start. It must come through 300
    // registrations unchanged, byte for byte.
    std::FILE* ini = std::fopen(odbc_.OdbcIni().c_str(), "a");
    ASSERT_NE(ini, nullptr);
    std::fputs("[AutreSource]\nDriver=Microsoft Access Driver (*.mdb)\nDBQ=/srv/autre/autre.mdb\n\n", ini);
    std::fclose(ini);
    kvtest::OdbcTemporaire::OublierCache();
  }
  constexpr int kTours = 150;
  pid_t enfants[2];
  for (int k = 0; k < 2; ++k) {
    // Each child gets the fork's copy of the fixture and reports only through its exit status.
    // _exit skips destructors and atexit handlers, so a child never tears down the folder and
    // configuration the parent still uses.
    enfants[k] = fork();
    ASSERT_GE(enfants[k], 0);
    if (enfants[k] == 0) {
      const std::string base = (d_ / ("racine" + std::to_string(k) + ".mdb")).string();
      int erreurs = 0;
      for (int tour = 0; tour < kTours; ++tour) {
        // The hold lasts to the end of the round, so between Creer and Dbq the other process must
        // not register its own racine path. A changed DBQ counts as an error, as does a failed
        // Creer.
        const auto tenue = kv::TenirConfigurationOdbc();
        kvtest::OdbcTemporaire::OublierCache();
        if (!Creer(base, true)) ++erreurs;
        kvtest::OdbcTemporaire::OublierCache();
        if (Dbq() != base) ++erreurs;  // another process changed it while held
      }
      _exit(erreurs == 0 ? 0 : 1);
    }
  }
  for (const pid_t enfant : enfants) {
    int statut = -1;
    waitpid(enfant, &statut, 0);
    // WIFEXITED is checked first, so a child ended by a signal fails too, as does a status left at
    // -1.
    EXPECT_TRUE(WIFEXITED(statut) && WEXITSTATUS(statut) == 0) << "a process saw the alias changed under its hold";
  }
  const std::string ini = kvtest::LireFichier(odbc_.OdbcIni());
  EXPECT_NE(ini.find("[AutreSource]\nDriver=Microsoft Access Driver (*.mdb)\nDBQ=/srv/autre/autre.mdb"), std::string::npos)
      << ini;
  const std::size_t alias = ini.find("[AliasZoltDestin]");
  ASSERT_NE(alias, std::string::npos) << ini;
  // The section runs from its header to the next "\n[". If there is none, npos minus alias is huge
  // and substr takes the rest of the file.
  const std::string section = ini.substr(alias, ini.find("\n[", alias) - alias);
  EXPECT_NE(section.find("\nDriver"), std::string::npos) << ini;
  EXPECT_NE(section.find("\nDBQ="), std::string::npos) << ini;
}

}  // namespace
