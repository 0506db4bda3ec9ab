// The run's result for machines, from end to end: the JSON report (--rapport) validated
// against its schema, and the monitoring status line (--sonde) read as a monitoring system
// reads a plugin's output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/execution.hpp"
#include "support/installation_essai.hpp"
#include "support/sauvegardes_essai.hpp"
#include "support/serveur_iis.hpp"
#include "support/temporaire.hpp"

namespace kvtest {
namespace {

namespace fs = std::filesystem;

// Validates the report with the schema published in doc/; the validator's findings go to the
// test's output.
bool ValideSelonLeSchema(const fs::path& rapport) {
  // Each path is single-quoted for the shell. std::system returns 0 only when the validator exits
  // with status 0.
  const std::string commande = "/usr/bin/python3 '" KV_SOURCE_DIR "/tests/scenarios/valider_rapport.py' '" KV_SOURCE_DIR
                               "/doc/rapport.schema.json' '" + rapport.string() + "'";
  return std::system(commande.c_str()) == 0;
}

// A monitoring-plugins output line: "SERVICE STATE - text | label=value[unit];warn;crit;min;max ...".
struct LigneSonde {
  // etat is the state word and texte is everything between " - " and " | ".
  std::string etat, texte;
  std::map<std::string, std::string> performances;  // label -> value with its unit
};

// Yields nothing if the whole line misses the expected form or any single performance item does.
std::optional<LigneSonde> Lire(const std::string& ligne) {
  static const std::regex forme(R"(^KORVELVERIF (OK|WARNING|CRITICAL|UNKNOWN) - ([^|\n]+) \| ([^\n]+)$)");
  // Accepts a label, a number with an optional unit, then at most four ';'-led thresholds, each
  // possibly empty. "a=1;;;0;3" has exactly four and passes. "a=1;;;;;" has five and fails.
  static const std::regex donnee(R"(^([A-Za-z_][A-Za-z0-9_]*)=(-?[0-9]+(?:\.[0-9]+)?(?:s|ms|us|%|B|KB|MB|TB|c)?)(;-?[0-9.]*){0,4}$)");
  std::smatch m;
  if (!std::regex_match(ligne, m, forme)) return std::nullopt;
  LigneSonde lue{m[1], m[2], {}};
  std::istringstream flux(m[3].str());
  // Items are split on whitespace, and only the value with its unit is stored, so "duree=0.5s"
  // gives "0.5s". A repeated label overwrites the earlier one.
  for (std::string item; flux >> item;) {
    std::smatch d;
    if (!std::regex_match(item, d, donnee)) return std::nullopt;
    lue.performances[d[1]] = d[2];
  }
  return lue;
}

// The rejected lines lack " - ", use an unknown state, carry a non-numeric value, have five
// thresholds, or lack '='.
TEST(LireLigneSonde, RefuseCeQuiNEnEstPasUne) {
  EXPECT_TRUE(Lire("KORVELVERIF OK - tout va bien | a=1;;;0;3 duree=0.5s"));
  for (const char* ligne : {"KORVELVERIF OK tout va bien | a=1", "KORVELVERIF BIEN - x | a=1", "KORVELVERIF OK - x | a=un",
                            "KORVELVERIF OK - x | a=1;;;;;", "KORVELVERIF OK - x | a"})
    EXPECT_FALSE(Lire(ligne)) << ligne;
}

class Rapport : public ::testing::Test {
protected:
  InstallationEssai installation;
  ServeurIis iis;
  DossierTemporaire sorties;

  // Puts "reparer --racine <root>" before the options and runs against this fixture's own server.
  Resultat Lancer(std::vector<std::string> options) {
    std::vector<std::string> arguments{"reparer", "--racine", installation.RacineTexte()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return Executer(arguments, installation.Environnement(iis.Origine()));
  }
};

// A restore ends "ok" with status 1: the report and the status line both say what happened,
// and the log lines leave standard output to the status line.
TEST_F(Rapport, RestaurationDansLeRapportEtLaSonde) {
  // The server database is made unreadable and a single 40-row backup is offered, so the run can
  // only end by restoring.
  CreerBasesSaines(installation);
  EcrireFichierIllisible(installation.BaseServeur());
  CreerBaseEssai(installation.Sauvegardes("zoridorudirud") / "A.mdb", 40, "A");
  const fs::path fichier = sorties / "rapport.json";

  const Resultat run = Lancer({"--rapport", fichier.string(), "--sonde"});

  EXPECT_EQ(run.statut, 1) << run.erreurs;
  // The log must go to standard error; it is checked there just below.
  ASSERT_EQ(run.lignes.size(), 1u) << "standard output holds the status line alone";
  auto sonde = Lire(run.lignes[0]);
  ASSERT_TRUE(sonde) << run.lignes[0];
  EXPECT_EQ(sonde->etat, "WARNING");
  EXPECT_EQ(sonde->texte, "base zoridorudirud restaurée");
  EXPECT_EQ(sonde->performances["bases_ok"], "3");
  EXPECT_EQ(sonde->performances["restaurees"], "1");
  EXPECT_EQ(sonde->performances["reparees"], "0");
  // The duration must have exactly one decimal digit, as in "0.5s".
  EXPECT_TRUE(std::regex_match(sonde->performances["duree"], std::regex(R"([0-9]+\.[0-9]s)")));
  EXPECT_NE(run.erreurs.find("\nToutes les bases de données sont ok\n"), std::string::npos) << run.erreurs;
  EXPECT_NE(run.erreurs.find("Journal enregistré : "), std::string::npos) << run.erreurs;

  ASSERT_TRUE(fs::exists(fichier));
  EXPECT_TRUE(ValideSelonLeSchema(fichier));
  const auto j = nlohmann::json::parse(LireFichier(fichier));
  EXPECT_EQ(j["code_sortie"], 1);
  EXPECT_EQ(j["verdict"], "ok");
  // The server database is expected to be the first entry of "bases".
  const auto& serveur = j["bases"][0];
  EXPECT_EQ(serveur["chemin"], installation.BaseServeur().string());
  EXPECT_EQ(serveur["sonde"], "endommagee");
  EXPECT_EQ(serveur["restaurations"][0]["sauvegarde"], (installation.Sauvegardes("zoridorudirud") / "A.mdb").string());
  EXPECT_EQ(serveur["restaurations"][0]["reussie"], true);
  EXPECT_EQ(serveur["mises_de_cote"][0]["source"], installation.BaseServeur().string());
  EXPECT_TRUE(fs::exists(j["journal"].get<std::string>()));
}

// "--rapport -": the report alone on standard output, for every kind of ending.
TEST_F(Rapport, RapportSurLaSortieStandard) {
  struct Cas {
    const char* nom;
    std::function<void(InstallationEssai&, ServeurIis&)> preparer;
    int statut;
    const char* etat;
  };
  // A healthy suite gives 0/OK, a failing login page gives 2/CRITICAL, and a missing log folder
  // gives 3/UNKNOWN.
  const std::vector<Cas> cas{
      {"saine", [](InstallationEssai&, ServeurIis&) {}, 0, "OK"},
      {"IIS", [](InstallationEssai&, ServeurIis& s) { s.Configurer("/adminiis/admin/login.asp 500\n"); }, 2, "CRITICAL"},
      {"journal impossible", [](InstallationEssai& i, ServeurIis&) { fs::remove_all(i.Journaux()); }, 3, "UNKNOWN"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // Each case builds its own installation and server so that no damage carries over to the next
    // case.
    InstallationEssai suite;
    ServeurIis serveur;
    CreerBasesSaines(suite);
    c.preparer(suite, serveur);

    const Resultat run =
        Executer({"reparer", "--racine", suite.RacineTexte(), "--rapport", "-"}, suite.Environnement(serveur.Origine()));

    EXPECT_EQ(run.statut, c.statut) << run.erreurs;
    std::string sortie;
    // The output lines are joined back with newlines to rebuild the JSON text for the validator
    // and the parser.
    for (const std::string& ligne : run.lignes) sortie += ligne + "\n";
    // The file is named after the expected state, for example CRITICAL.json, so each case writes a
    // different file.
    const fs::path fichier = sorties / (std::string(c.etat) + ".json");
    EcrireFichier(fichier, sortie);
    EXPECT_TRUE(ValideSelonLeSchema(fichier)) << sortie;
    const auto j = nlohmann::json::parse(sortie);
    EXPECT_EQ(j["code_sortie"], c.statut);
    EXPECT_EQ(j["etat"], c.etat);
    EXPECT_NE(run.erreurs.find("Test des bases de données\n"), std::string::npos) << "the log goes to standard error";
  }
}

}  // namespace
}  // namespace kvtest
