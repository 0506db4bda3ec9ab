// A file name made to look like log lines stays inside its own line.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "support/execution.hpp"
#include "support/base_sqlite.hpp"
#include "support/installation_essai.hpp"
#include "support/temporaire.hpp"

namespace {

// Writes two sound files, one named to forge a success line, then runs the check.
TEST(NomHostile, UnNomDeFichierNeForgePasDeLigne) {
  kvtest::InstallationEssai installation;
  // DISPLAY starts as nullopt; any variable the installation's environment names, DISPLAY
  // included, then overrides its entry.
  std::map<std::string, std::optional<std::string>> env{{"DISPLAY", std::nullopt}};
  for (const auto& [nom, valeur] : installation.Environnement("")) env[nom] = valeur;
  ASSERT_EQ(kvtest::Executer({"installer-pilote-odbc"}, env).statut, 0);
  kvtest::CreerBaseSons(installation.BaseRazevororo(), 1);
  const auto sons = installation.Racine() / "modules/razevororo/messages/0/sons";
  kvtest::EcrireFichier(sons / "son1.wav", "RIFF");
  // This name holds a newline followed by the success message, so printing it raw would make that
  // message a line of its own.
  kvtest::EcrireFichier(sons / "x\nToutes les bases de données sont ok", "RIFF");

  const kvtest::Resultat r = kvtest::Executer({"verifier", "--racine", installation.RacineTexte()}, env);
  // Status 1 is expected; the error text is shown if it differs.
  EXPECT_EQ(r.statut, 1) << r.erreurs;
  // The newline is printed as '?', which keeps the whole name on the deletion line.
  EXPECT_NE(r.sortie.find("\nSuppression du fichier non utilisé : x?Toutes les bases de données sont ok\n"),
            std::string::npos) << r.sortie;
  EXPECT_EQ(r.sortie.find("\nToutes les bases de données sont ok"), std::string::npos) << r.sortie;
}

}  // namespace
