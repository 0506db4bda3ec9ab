/*
 * Builds the web check settings from the environment, starting from the struct's defaults. Each
 * variable that is set and valid replaces its default, and any other value leaves the default in
 * place.
 */
#include "app/reglages_web.hpp"

#include <cstdlib>

namespace kv {
namespace {

// Returns the default when the variable is unset or empty, has trailing characters, or is not
// positive. "45" gives 45, while "45s", "0" and "-5" all give the default.
long EntierDepuis(const char* variable, long defaut) {
  const char* valeur = std::getenv(variable);
  if (!valeur || !*valeur) return defaut;
  char* fin = nullptr;
  const long n = std::strtol(valeur, &fin, 10);
  return (fin && *fin == '\0' && n > 0) ? n : defaut;
}

}  // namespace

ReglagesWeb ReglagesWeb::DepuisEnvironnement() {
  ReglagesWeb reglages;
  if (const char* origine = std::getenv("KORVELVERIF_WEB_ORIGIN"); origine && *origine) {
    reglages.origine = origine;
    while (!reglages.origine.empty() && reglages.origine.back() == '/') reglages.origine.pop_back();
  }
  // Each call passes the current default as the fallback for a missing or invalid value.
  reglages.delaiConnexionSecondes = EntierDepuis("KORVELVERIF_WEB_DELAI_CONNEXION", reglages.delaiConnexionSecondes);
  reglages.delaiSilenceSecondes = EntierDepuis("KORVELVERIF_WEB_DELAI_SILENCE", reglages.delaiSilenceSecondes);
  reglages.delaiTotalSecondes = EntierDepuis("KORVELVERIF_WEB_DELAI_TOTAL", reglages.delaiTotalSecondes);
  reglages.tailleMaxOctets = EntierDepuis("KORVELVERIF_WEB_TAILLE_MAX", reglages.tailleMaxOctets);
  return reglages;
}

}  // namespace kv
