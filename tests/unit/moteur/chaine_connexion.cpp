/*
 * Tests how connection strings are built for an Access file path or a data source name, and how an
 * attribute is read back from them. A path goes after DBQ= as written, unless it holds ';', a
 * brace, or a space at either end. Then it is wrapped in braces with each '}' doubled. A source
 * name is never braced and is refused instead. Reading matches keys without case, takes the first
 * match and throws on an unclosed brace.
 */
#include "engine/chaine_connexion.hpp"

#include <gtest/gtest.h>

#include "engine/moteur.hpp"

namespace {

using kv::moteur::AttributConnexion;
using kv::moteur::ChaineConnexionAccess;
using kv::moteur::ChaineConnexionSource;
using kv::moteur::ErreurMoteur;
using namespace std::string_literals;

constexpr const char* kDebut = "DRIVER={Microsoft Access Driver (*.mdb)};DBQ=";

// Example: "/a}b/c.mdb" holds a '}', so it becomes "{/a}}b/c.mdb}". The empty path gives an empty
// value.
TEST(ChaineConnexion, PathAsWrittenBracedOnlyWhenItWouldChangeTheString) {
  const struct {
    std::string chemin;
    std::string dbq;
  } cas[] = {
      {"d:\\vorizavivur\\data\\zoridorudirud.mdb", "d:\\vorizavivur\\data\\zoridorudirud.mdb"},
      {"C:\\Program Files (x86)\\Suite=1\\é ç.mdb", "C:\\Program Files (x86)\\Suite=1\\é ç.mdb"},
      {"/a;b/c.mdb", "{/a;b/c.mdb}"},
      {"/a{b/c.mdb", "{/a{b/c.mdb}"},
      {"/a}b/c.mdb", "{/a}}b/c.mdb}"},
      {" /c.mdb", "{ /c.mdb}"},
      {"/c.mdb ", "{/c.mdb }"},
      {"", ""},
  };
  for (const auto& c : cas) EXPECT_EQ(ChaineConnexionAccess(c.chemin), kDebut + c.dbq) << c.chemin;
}

TEST(ChaineConnexion, PathReadBackUnchangedWhateverItHolds) {
  // Every path, even one holding "DRIVER=", "UID=" or a second "DBQ=", must read back whole from
  // DBQ with no extra attribute appearing.
  for (const std::string chemin : {"/srv/base.mdb", "/a;DRIVER={x};UID=y/base.mdb", "/a}/b}}.mdb", "/{a}/=b;/ c .mdb",
                                   "/a;DBQ=/autre.mdb", " /b.mdb ", "/a=b/c.mdb"}) {
    const std::string chaine = ChaineConnexionAccess(chemin);
    EXPECT_EQ(AttributConnexion(chaine, "DBQ"), chemin) << chaine;
    EXPECT_EQ(AttributConnexion(chaine, "driver"), "Microsoft Access Driver (*.mdb)") << chaine;
    EXPECT_EQ(AttributConnexion(chaine, "UID"), std::nullopt) << chaine;
  }
}

TEST(ChaineConnexion, SourceNameNeverBraced) {
  EXPECT_EQ(ChaineConnexionSource("AliasZoltDestin"), "DSN=AliasZoltDestin");
  EXPECT_EQ(ChaineConnexionSource("Alias Zolt-Destin"), "DSN=Alias Zolt-Destin");
  // A name that could only go in braced (or not at all) is refused rather than changed.
  for (const std::string& nom : {""s, "a;DBQ=x"s, "{a}"s, " a"s, "a "s, "a\0b"s})
    EXPECT_THROW(ChaineConnexionSource(nom), ErreurMoteur) << nom;
}

TEST(ChaineConnexion, PathHoldingANulIsRefused) {
  // The s suffix keeps the bytes after the NUL, so the string carries a second DBQ past it.
  EXPECT_THROW(ChaineConnexionAccess("/a.mdb\0;DBQ=/b.mdb"s), ErreurMoteur);
}

TEST(ChaineConnexion, PlainValuesFirstOccurrenceAndCase) {
  // "dbq=/a.mdb" comes before "DBQ=/b.mdb" and wins. Empty segments between ';' are skipped, and
  // "DBQ=" yields an empty value rather than nullopt.
  EXPECT_EQ(AttributConnexion("DSN=x;dbq=/a.mdb;DBQ=/b.mdb", "DBQ"), "/a.mdb");
  EXPECT_EQ(AttributConnexion(";;DBQ=/a.mdb;", "DBQ"), "/a.mdb");
  EXPECT_EQ(AttributConnexion("DBQ=", "DBQ"), "");
  EXPECT_EQ(AttributConnexion("", "DBQ"), std::nullopt);
}

TEST(ChaineConnexion, MalformedStringsAreRefused) {
  // An unclosed brace, a '}}' that leaves the brace open, and text after a closing brace each
  // throw.
  for (const char* chaine : {"DBQ={/a.mdb", "DBQ={/a}}.mdb", "DBQ={/a}x;"})
    EXPECT_THROW(AttributConnexion(chaine, "DBQ"), ErreurMoteur) << chaine;
}

}  // namespace
