// The web-application checks: one page request, and the final test of one database.
#include "app/page_http.hpp"
#include "app/verification.hpp"

namespace kv {

bool Verification::TesterPage(const std::string& url) {
  const bool reussie = RequetePageReussie(url, services_.web, &arret_);
  // A request given up because the window is closing says nothing of the page: it must not
  // lead to repairing the database.
  ArretSiDemande();
  resultat_.Page(url, reussie);
  return reussie;
}

bool Verification::BaseOk(const std::string& cheminBase, const std::string& url) {
  // An absent database counts as good here, with neither probe nor request; the run's
  // verdict decides for itself what an absent server or razevororo database means.
  if (!services_.fichiers->FichierExiste(cheminBase)) return true;
  if (!TesterConnexion(cheminBase)) return false;
  return TesterPage(url);
}

}  // namespace kv
