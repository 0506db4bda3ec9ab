/*
 * Tests LireRegistre, which reads text values from a .reg-format file named by the
 * KORVELVERIF_REGISTRY variable, along with AnalyserRegistre, ChoisirRacine and DossierSpecial.
 * The fixture creates a temporary folder and points the variable at a file in it for each test, so
 * every read parses that file again. The cases cover each value type, case-insensitive key and
 * value names, root-name handling, malformed and non-regular files, UTF-16 input, continuation
 * lines, special folders and a bounded random mutation run.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <iterator>
#include <random>

#include "support/temporaire.hpp"
#include "util/dossiers_speciaux.hpp"
#include "util/erreur.hpp"
#include "util/posix/registre_fichier.hpp"
#include "util/registre.hpp"

namespace {

using kvtest::DossierTemporaire;
using kvtest::VariableTemporaire;

// The part after the last backslash ("path") is the value name; everything before it names the
// key.
constexpr const char* kCheminRacine = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvel Systemes\\zoridorudirud\\path";

class Registre : public ::testing::Test {
protected:
  void Ecrire(const std::string& texte) { kvtest::EcrireFichier(fichier_, texte); }
  DossierTemporaire dossier_;
  std::filesystem::path fichier_ = dossier_ / "registry.reg";
  // This member is declared after fichier_ and reads it; members are built in declaration order,
  // so the path already exists when the variable is set.
  VariableTemporaire variable_{"KORVELVERIF_REGISTRY", fichier_.string()};
};

// Lines end in CRLF; one value continues onto the next line after a trailing backslash, and the
// same key exists under two roots so the root each read uses can be told apart.
const char* const kFichierComplet =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "; the suite's own key\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvel Systemes\\zoridorudirud]\r\n"
    "\"path\"=\"d:\\\\vorizavivur\"\r\n"
    "\"quoted \\\"name\\\"\"=\"say \\\"hi\\\"\"\r\n"
    "@=\"the default\"\r\n"
    "\"expand\"=hex(2):25,00,53,00,79,00,73,00,74,00,65,00,6d,00,44,00,72,00,69,00,76,00,\\\r\n"
    "  65,00,25,00,5c,00,76,00,00,00\r\n"
    "\"number\"=dword:00000001\r\n"
    "\"bytes\"=hex:01,02,03\r\n"
    "\"list\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
    "\"quad\"=hex(b):01,00,00,00,00,00,00,00\r\n"
    "\"emptybytes\"=hex:\r\n"
    "\"emptystring\"=\"\"\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\SOFTWARE\\Korvel Systemes\\zoridorudirud]\r\n"
    "\"path\"=\"read under the current user\"\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders]\r\n"
    "\"Local Settings\"=\"/home/tech/local\"\r\n";

TEST_F(Registre, ReadsEachValueTypeAsTheRegistryWould) {
  Ecrire(kFichierComplet);
  const std::string cle = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvel Systemes\\zoridorudirud\\";
  EXPECT_EQ(kv::LireRegistre(kCheminRacine), "d:\\vorizavivur");
  EXPECT_EQ(kv::LireRegistre(cle + "quoted \"name\""), "say \"hi\"");
  // A path ending in a backslash has an empty value name, which "@" stands for in the file.
  EXPECT_EQ(kv::LireRegistre(cle), "the default") << "a path ending in \\ reads the default value";
  EXPECT_EQ(kv::LireRegistre(cle + "expand"), "%SystemDrive%\\v") << "expandable strings stay unexpanded";
  EXPECT_EQ(kv::LireRegistre(cle + "emptybytes"), "") << "size 0 reads empty whatever its type";
  EXPECT_EQ(kv::LireRegistre(cle + "emptystring"), "");
  EXPECT_EQ(kv::LireRegistre(cle + "missing"), "");
  EXPECT_EQ(kv::LireRegistre("HKEY_LOCAL_MACHINE\\SOFTWARE\\Nobody\\path"), "");
  // The lowercase root is not recognized, so it is dropped and the rest is read under
  // HKEY_CURRENT_USER; HKLM on the next line goes the same way.
  EXPECT_EQ(kv::LireRegistre("hkey_local_machine\\SOFTWARE\\KORVEL SYSTEMES\\zoridorudirud\\PATH"),
            "read under the current user")
      << "an unknown root name reads under HKEY_CURRENT_USER with that component dropped";
  EXPECT_EQ(kv::LireRegistre("HKLM\\SOFTWARE\\Korvel Systemes\\zoridorudirud\\path"), "read under the current user");
  // Only the root name must match exactly; key and value names below it match in any case.
  EXPECT_EQ(kv::LireRegistre("HKEY_LOCAL_MACHINE\\software\\korvel systemes\\ZORIDORUDIRUD\\PATH"), "d:\\vorizavivur")
      << "key and value names ignore case, as in the registry";
}

// Each of these values has data of a non-string type, so the read throws ErreurRegistre with the
// value name as requested, whereas "emptybytes" above reads empty.
TEST_F(Registre, RefusesANonEmptyValueOfAnotherTypeNamingTheValue) {
  Ecrire(kFichierComplet);
  const std::string cle = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvel Systemes\\zoridorudirud\\";
  for (const char* nom : {"number", "bytes", "list", "quad"}) {
    try {
      kv::LireRegistre(cle + nom);
      ADD_FAILURE() << nom << " should not read as text";
    } catch (const kv::ErreurRegistre& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Type de données incorrect pour '") + nom + "'");
    }
  }
}

// Nothing is written: the variable points to a path that does not exist.
TEST_F(Registre, AMissingFileReadsEmpty) {
  EXPECT_EQ(kv::LireRegistre(kCheminRacine), "");
}

TEST_F(Registre, AMalformedFileIsAnErrorNamingFileAndLine) {
  // Each pair holds a file and the line where parsing must fail: a bad header, a value before any
  // key, an unterminated string, a bad hex byte, an unclosed key bracket, and a dword of nine
  // digits.
  const std::pair<const char*, int> cas[] = {
      {"REGEDIT5\r\n", 1},
      {"Windows Registry Editor Version 5.00\r\n\r\n\"orphan\"=\"x\"\r\n", 3},
      {"Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"v\"=\"unterminated\r\n", 3},
      {"Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"v\"=hex:01,zz\r\n", 3},
      {"Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\A\r\n", 2},
      {"Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"v\"=dword:123456789\r\n", 3},
  };
  for (const auto& [contenu, ligne] : cas) {
    Ecrire(contenu);
    try {
      kv::LireRegistre("HKEY_LOCAL_MACHINE\\A\\v");
      ADD_FAILURE() << "accepted: " << contenu;
    } catch (const kv::ErreurRegistre&) {
      ADD_FAILURE() << "a malformed file is not a type error: " << contenu;
    } catch (const kv::Erreur& e) {
      const std::string message = e.what();
      // The message must name both the file path and the failing line, as "ligne N".
      EXPECT_NE(message.find(fichier_.string()), std::string::npos) << message;
      EXPECT_NE(message.find("ligne " + std::to_string(ligne)), std::string::npos) << message;
    }
  }
}

TEST_F(Registre, ReadsUtf16FilesAsRegeditExportsThem) {
  const std::string texte = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"v\"=\"\xC3\xA9t\xC3\xA9\"\r\n";
  std::string utf16 = "\xFF\xFE";
  // The test text is ASCII but for "é" (U+00E9), which becomes E9 00.
  for (std::size_t i = 0; i < texte.size(); ++i) {
    // On the lead byte 0xC3, ++i skips the following byte, and the single unit E9 00 is written in
    // place of both.
    if (static_cast<unsigned char>(texte[i]) == 0xC3) {
      utf16 += '\xE9';
      ++i;
    } else {
      utf16 += texte[i];
    }
    utf16 += '\0';
  }
  Ecrire(utf16);
  // The value comes back as UTF-8, the same bytes as the source text.
  EXPECT_EQ(kv::LireRegistre("HKEY_LOCAL_MACHINE\\A\\v"), "\xC3\xA9t\xC3\xA9");
}

TEST_F(Registre, ChoisirRacineCutsAKnownRootAndKeepsTheRootOtherwise) {
  kv::ObjetRegistre objet;
  std::string chemin = "HKEY_USERS\\S-1\\x";
  // A known root sets objet.racine and is cut from the path together with its backslash.
  kv::ChoisirRacine(objet, chemin);
  EXPECT_EQ(objet.racine, kv::RacineRegistre::Users);
  EXPECT_EQ(chemin, "S-1\\x");

  chemin = "HKLM\\x";
  // HKLM is cut like any first component, but since it is not known, the root set by the call
  // before stays Users.
  kv::ChoisirRacine(objet, chemin);
  EXPECT_EQ(objet.racine, kv::RacineRegistre::Users) << "unknown names leave the root as it was";
  EXPECT_EQ(chemin, "x");

  chemin = "novalue";
  // With no backslash there is no root to cut, and the path stays as it was.
  kv::ChoisirRacine(objet, chemin);
  EXPECT_EQ(chemin, "novalue");
}

// XDG_CONFIG_HOME is unset, so user-dirs.dirs is looked for under $HOME/.config; each non-empty
// result ends with "/".
TEST_F(Registre, DossierSpecialFollowsItsTable) {
  Ecrire(kFichierComplet);
  DossierTemporaire maison;
  VariableTemporaire home("HOME", maison.Chemin().string());
  VariableTemporaire config("XDG_CONFIG_HOME", std::nullopt);
  VariableTemporaire systeme("KORVELVERIF_SYSTEM_DIR", "/opt/suite/system32");
  VariableTemporaire temp("TEMP", "/var/tmp/tech");

  EXPECT_EQ(kv::DossierSpecial(8), "/opt/suite/system32/");
  const std::string bureau = maison.Chemin().string() + "/Desktop/";
  EXPECT_EQ(kv::DossierSpecial(3), bureau);
  EXPECT_EQ(kv::DossierSpecial(21), bureau);
  // Numbers 3, 21 and 255 all give the same desktop folder under HOME.
  EXPECT_EQ(kv::DossierSpecial(255), bureau);
  EXPECT_EQ(kv::DossierSpecial(18), "/var/tmp/tech/");
  EXPECT_EQ(kv::DossierSpecial(19), "") << "no Cache value: empty, without separator";
  // This one comes from the "Local Settings" value of the registry file written above.
  EXPECT_EQ(kv::DossierSpecial(20), "/home/tech/local/");
  {
    VariableTemporaire tempRegistre("TEMP", "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\"
                                            "Explorer\\Shell Folders\\Local Settings");
    EXPECT_EQ(kv::DossierSpecial(18), "/home/tech/local/") << "a TEMP holding HKEY is read from the registry";
  }
  // After this file appears, the desktop becomes $HOME/Bureau with $HOME expanded, so the file is
  // read again on each call.
  kvtest::EcrireFichier(maison / ".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
  EXPECT_EQ(kv::DossierSpecial(3), maison.Chemin().string() + "/Bureau/");
}

}  // namespace

namespace {

// A registry path that names something other than a regular file is refused at once,
// never waited on.
TEST_F(Registre, ANonRegularFileIsRefused) {
  for (const char* sorte : {"fifo", "dossier"}) {
    SCOPED_TRACE(sorte);
    // remove_all clears whatever the previous pass created, so mkfifo and create_directory start
    // from a free path.
    std::filesystem::remove_all(fichier_);
    if (std::string(sorte) == "fifo") ASSERT_EQ(::mkfifo(fichier_.c_str(), 0600), 0);
    else std::filesystem::create_directory(fichier_);
    try {
      kv::LireRegistre(kCheminRacine);
      ADD_FAILURE() << "accepted";
    } catch (const kv::Erreur& e) {
      EXPECT_EQ(std::string(e.what()), "Fichier de registre " + fichier_.string() + " : ce n'est pas un fichier ordinaire");
    }
  }
}

// Continuation lines joined, whatever their number, and a "\" inside a string never taken
// for one.
TEST_F(Registre, JoinsContinuationLines) {
  std::string texte = "Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"octets\"=hex:00,\\\r\n";
  for (int i = 0; i < 5000; ++i) texte += "  01,02,03,\\\r\n";
  texte += "  04\r\n\"barre\"=\"c:\\\\\"\r\n\"suite\"=\"x\"\r\n";
  const kv::ContenuRegistre contenu = kv::AnalyserRegistre(texte, "essai.reg");
  // Keys are looked up by their full path, and value names are stored upper-cased, hence "OCTETS".
  const auto& valeurs = contenu.at("HKEY_LOCAL_MACHINE\\A");
  // 1 + 5000 × 3 + 1 = 15 002 bytes: the leading 00, three bytes on each continuation line, and
  // the final 04.
  EXPECT_EQ(valeurs.at("OCTETS").taille, 1u + 5000u * 3u + 1u);
  EXPECT_EQ(valeurs.at("BARRE").texte, "c:\\");
  EXPECT_EQ(valeurs.at("SUITE").texte, "x");
}

// A short bounded fuzzing run: files made by mutating a valid one are parsed or refused
// with an error naming the file; nothing else (a crash, another exception, a hang).
TEST_F(Registre, MutatedFilesAreParsedOrRefused) {
  const std::string modele = kFichierComplet;
  const std::string morceaux[] = {"\\",   "\"",     "\r\n",   "[",     "]",   "=",        "@",  ",",
                                  "hex(", "):",     "dword:", "\\\r\n", "[-",  "\xFF\xFE", std::string(1, '\0'), "\xD8"};
  // A fixed seed makes every run apply the same mutations, so a failure can be reproduced.
  std::mt19937 alea(20261217);
  int acceptes = 0, refuses = 0;
  for (int essai = 0; essai < 20000; ++essai) {
    std::string texte = modele;
    // Each attempt applies between 1 and 8 mutations to a fresh copy of the model.
    const int mutations = 1 + static_cast<int>(alea() % 8);
    for (int m = 0; m < mutations; ++m) {
      // An empty text uses position 0: erasing there removes nothing, and case 2 checks for
      // emptiness itself.
      const std::size_t position = texte.empty() ? 0 : alea() % texte.size();
      switch (alea() % 4) {
        case 0: texte.erase(position, 1 + alea() % 16); break;
        case 1: texte.insert(position, morceaux[alea() % std::size(morceaux)]); break;
        case 2: if (!texte.empty()) texte[position] = static_cast<char>(alea() % 256); break;
        // Copies up to 63 characters from a random start of at most size(); substr shortens the
        // length at the end of the text.
        case 3: texte.insert(position, texte.substr(alea() % (texte.size() + 1), alea() % 64)); break;
      }
    }
    try {
      kv::AnalyserRegistre(texte, "essai.reg");
      ++acceptes;
    } catch (const kv::Erreur& e) {
      ++refuses;
      // rfind with position 0 only matches at the start, so this checks that the message begins
      // with the file name.
      ASSERT_EQ(std::string(e.what()).rfind("Fichier de registre essai.reg", 0), 0u) << e.what();
    }
  }
  // Both ways out were taken: the mutations neither all broke the file nor all missed.
  EXPECT_GT(acceptes, 0);
  // Both counters above zero show the mutations neither all broke the file nor all left it valid.
  EXPECT_GT(refuses, 0);
}

}  // namespace
