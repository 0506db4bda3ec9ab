// Capturing a console command's output: every byte in order whatever its size, nothing
// from stderr or a shell, and an immediate empty text when the command cannot start.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/processus_essai.hpp"
#include "support/temporaire.hpp"
#include "util/processus.hpp"

namespace {

using kvtest::Standin;

std::string Essai() { return "\"" + Standin("kv-essai-processus") + "\""; }

// What "kv-essai-processus octets N" writes.
std::string Motif(long long n) {
  std::string attendu;
  attendu.reserve(static_cast<std::size_t>(n));
  for (long long i = 0; i < n; ++i) attendu += (i % 1000 == 999) ? '\n' : static_cast<char>('a' + i % 23);
  return attendu;
}

std::vector<std::string> Lignes(const std::string& texte) {
  std::vector<std::string> lignes;
  std::size_t debut = 0;
  for (std::size_t fin; (fin = texte.find('\n', debut)) != std::string::npos; debut = fin + 1) {
    lignes.push_back(texte.substr(debut, fin - debut));
  }
  return lignes;
}

class CaptureTaille : public testing::TestWithParam<long long> {};

TEST_P(CaptureTaille, RendToutDansLOrdre) {
  const long long n = GetParam();
  const std::string sortie = kv::ExecuteEtCapture(Essai() + " octets " + std::to_string(n));
  ASSERT_EQ(sortie.size(), static_cast<std::size_t>(n));
  EXPECT_TRUE(sortie == Motif(n));
}

// Nothing, one byte, exactly one and two read pieces, a piece and a bit, more than a pipe
// holds, and several megabytes.
INSTANTIATE_TEST_SUITE_P(Tailles, CaptureTaille,
                         testing::Values(0LL, 1LL, 2400LL, 4800LL, 3000LL, 65536LL + 1, 5LL * 1024 * 1024 + 7));

TEST(ExecuteEtCapture, ProgrammeIntrouvableDonneLeTexteVide) {
  EXPECT_EQ(kv::ExecuteEtCapture("/nexiste/pas/kv-absent.exe arguments"), "");
  EXPECT_EQ(kv::ExecuteEtCapture(kvtest::NomUnique("absent-du-chemin.exe")), "");
  EXPECT_EQ(kv::ExecuteEtCapture(""), "");
  EXPECT_EQ(kv::ExecuteEtCapture("   "), "");
}

TEST(ExecuteEtCapture, UnFichierQuiNEstPasUnProgrammeNEstJamaisDonneAUnShell) {
  kvtest::DossierTemporaire dossier;
  const auto trace = dossier / "trace";
  const auto script = dossier / "sans-entete";
  kvtest::EcrireFichier(script, "echo injecte\ntouch '" + trace.string() + "'\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  EXPECT_EQ(kv::ExecuteEtCapture("\"" + script.string() + "\""), "");
  EXPECT_FALSE(std::filesystem::exists(trace));
}

TEST(ExecuteEtCapture, SortieDErreurPerdueEtEntreeVide) {
  EXPECT_EQ(kv::ExecuteEtCapture(Essai() + " erreur"), "sortie");
  EXPECT_EQ(kv::ExecuteEtCapture(Essai() + " entree"), "entree:0");
}

TEST(ExecuteEtCapture, OctetNulRetireSansPerdreLaSuite) {
  EXPECT_EQ(kv::ExecuteEtCapture(Essai() + " nul"), "avantapres");
}

TEST(ExecuteEtCapture, UnProcessusLaisseDerriereNeRetientPasLAppel) {
  // The command ends at once but leaves a process holding its output open for minutes.
  const std::string sortie = kv::ExecuteEtCapture(Essai() + " petit-fils");
  ASSERT_FALSE(sortie.empty());
  const pid_t petitFils = static_cast<pid_t>(std::stol(sortie));
  ASSERT_GT(petitFils, 1);
  kill(petitFils, SIGKILL);
}

TEST(ExecuteEtCapture, LeProgrammeSeNommeEntreGuillemetsAvecDesEspaces) {
  kvtest::DossierTemporaire dossier;
  const auto copie = dossier / "dossier avec espaces" / "kv essai.exe";
  kvtest::CopierProgramme(Standin("kv-essai-processus"), copie);
  EXPECT_EQ(kv::ExecuteEtCapture("\"" + copie.string() + "\"arguments un"), "un\n")
      << "the name ends at its closing quote";
  EXPECT_EQ(kv::ExecuteEtCapture("\"" + copie.string() + "\" arguments \"deux mots\""), "deux mots\n");
  // Unquoted, the name stops at the first blank: no such program.
  EXPECT_EQ(kv::ExecuteEtCapture(copie.string() + " arguments x"), "");
}

struct Decoupage {
  std::string ligne;
  std::vector<std::string> attendus;
};

void PrintTo(const Decoupage& d, std::ostream* os) { *os << d.ligne; }

class ReglesWindows : public testing::TestWithParam<Decoupage> {};

TEST_P(ReglesWindows, ArgumentsRecus) {
  const std::string sortie = kv::ExecuteEtCapture(Essai() + " arguments " + GetParam().ligne);
  EXPECT_EQ(Lignes(sortie), GetParam().attendus) << GetParam().ligne;
}

INSTANTIATE_TEST_SUITE_P(
    Lignes, ReglesWindows,
    testing::Values(Decoupage{"a  b\tc", {"a", "b", "c"}},
                    Decoupage{R"("abc" d e)", {"abc", "d", "e"}},
                    Decoupage{R"(a\\b d"e f"g h)", {R"(a\\b)", "de fg", "h"}},
                    Decoupage{R"(a\\\"b c d)", {R"(a\"b)", "c", "d"}},
                    Decoupage{R"(a\\\\"b c" d e)", {R"(a\\b c)", "d", "e"}},
                    Decoupage{R"("" x "")", {"", "x", ""}},
                    Decoupage{R"(C:\Windows\ "fin\\")", {R"(C:\Windows\)", R"(fin\)"}},
                    Decoupage{"'a b'", {"'a", "b'"}}));

// Characters a shell would act on reach the program as they are, and nothing runs them.
class CaracteresDeShell : public testing::TestWithParam<std::string> {};

TEST_P(CaracteresDeShell, JamaisInterpretes) {
  kvtest::DossierTemporaire dossier;
  const std::string marque = (dossier / "marque").string();
  std::string ligne = GetParam();
  ligne.replace(ligne.find("MARQUE"), 6, marque);
  const std::string sortie = kv::ExecuteEtCapture(Essai() + " arguments " + ligne);
  EXPECT_FALSE(std::filesystem::exists(marque)) << ligne;
  std::string recue;
  for (const std::string& l : Lignes(sortie)) recue += (recue.empty() ? "" : " ") + l;
  EXPECT_EQ(recue, ligne);
}

INSTANTIATE_TEST_SUITE_P(Lignes, CaracteresDeShell,
                         testing::Values("x; touch MARQUE", "$(touch MARQUE)", "x | touch MARQUE",
                                         "`touch MARQUE`", "x && touch MARQUE", "x > MARQUE"));

}  // namespace

namespace {

TEST(ExecuteEtCapture, LaCommandeDeRedemarrageDuServeurWeb) {
  // Through the stand-in folder as the run builds the line: folder + "iisreset.exe".
  const std::string sortie = kv::ExecuteEtCapture(kvtest::Standin("iisreset.exe"));
  EXPECT_TRUE(sortie.starts_with("\r\n"));
  EXPECT_TRUE(sortie.ends_with("Redémarrage des services Internet réussi\r\n")) << sortie;
}

}  // namespace
