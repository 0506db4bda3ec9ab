/*
 * Checks Verification::BaseOk against a table of cases, each of which sets up the database file in
 * a temporary folder, configures a local test server's answer for the initialisation page and
 * compares the verdict and the number of page requests. The table shows the order of the check.
 * The file is probed first, and only a database that opens leads to a single page request, whose
 * answer then decides the result. Every case also requires that nothing is written to the log.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/verification.hpp"
#include "support/base_sqlite.hpp"
#include "support/serveur_iis.hpp"
#include "support/temporaire.hpp"

namespace kv {
namespace {

enum class Fichier { Absent, PasUneBase, Base };

struct CasBaseOk {
  const char* nom;
  Fichier fichier;
  const char* page;        // how the initialisation page answers
  bool attendu;
  std::size_t requetes;    // page requests made
};

class BaseOkCas : public ::testing::TestWithParam<CasBaseOk> {};

TEST_P(BaseOkCas, ProbesThenRequestsThePage) {
  const CasBaseOk& cas = GetParam();
  kvtest::DossierTemporaire dossier;
  kvtest::ServeurIis serveur;
  serveur.Configurer(cas.page);
  // In the Absent case nothing is written at this path, so the file does not exist when BaseOk
  // runs.
  const auto base = dossier / "zoridorudirud.mdb";
  if (cas.fichier == Fichier::PasUneBase) kvtest::EcrireFichier(base, "ceci n'est pas une base de données\n");
  // Creating a table through SQL leaves a real database file, which the probe can open.
  if (cas.fichier == Fichier::Base) kvtest::ExecuterSql(base, "CREATE TABLE Parametres (Nom TEXT, Valeur TEXT);");

  JournalMemoire journal;
  Verification::Services services;
  services.web.origine = serveur.Origine();
  Verification verification(journal, services);
  EXPECT_EQ(verification.BaseOk(base.string(), serveur.Origine() + "/vorizavivur/include/init.asp"), cas.attendu);
  // The request count shows whether the probe came before the page: zero means BaseOk decided from
  // the file alone.
  EXPECT_EQ(serveur.Requetes().size(), cas.requetes);
  EXPECT_TRUE(journal.Lignes().empty());
}

// The last argument names each instance after its nom field, so a failing case is reported by
// name.
INSTANTIATE_TEST_SUITE_P(
    Table, BaseOkCas,
    ::testing::Values(
        // An absent database counts as good, without probe or request.
        CasBaseOk{"AbsentFileIsGoodWithoutRequest", Fichier::Absent, "* 500", true, 0},
        // A file the probe cannot open fails before any request.
        CasBaseOk{"UnopenableFileFailsWithoutRequest", Fichier::PasUneBase, "* 200", false, 0},
        CasBaseOk{"OpenDatabaseAndPageOk", Fichier::Base, "* 200", true, 1},
        CasBaseOk{"OpenDatabaseAndPageFailing", Fichier::Base, "* 500", false, 1},
        CasBaseOk{"OpenDatabaseAndPageRedirected", Fichier::Base, "* 302 location=/erreur.asp", false, 1}),
    [](const ::testing::TestParamInfo<CasBaseOk>& info_) { return std::string(info_.param.nom); });

}  // namespace
}  // namespace kv
