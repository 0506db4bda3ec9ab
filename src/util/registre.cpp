/*
 * Resolves one full registry path to a string value. ChoisirRacine takes the root name off the
 * front, then LireRegistre splits the rest into key path and value name and reads it through
 * plateforme::LireValeurRegistre in the 32-bit view. Only string and expandable-string values come
 * back as text.
 */
#include "util/registre.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "util/erreur.hpp"

namespace kv {
namespace {

constexpr std::array<std::pair<std::string_view, RacineRegistre>, 7> kRacines{{
    {"HKEY_CLASSES_ROOT", RacineRegistre::ClassesRoot},
    {"HKEY_CURRENT_USER", RacineRegistre::CurrentUser},
    {"HKEY_LOCAL_MACHINE", RacineRegistre::LocalMachine},
    {"HKEY_USERS", RacineRegistre::Users},
    {"HKEY_PERFORMANCE_DATA", RacineRegistre::PerformanceData},
    {"HKEY_CURRENT_CONFIG", RacineRegistre::CurrentConfig},
    {"HKEY_DYN_DATA", RacineRegistre::DynData},
}};

}  // namespace

// The root name is compared with case. An unknown or abbreviated first component keeps the current
// root but is still cut off. A path without any "\" is left whole.
void ChoisirRacine(ObjetRegistre& registre, std::string& chemin) {
  std::string nomRacine;
  if (const std::size_t pos = chemin.find('\\'); pos != std::string::npos) {
    nomRacine = chemin.substr(0, pos);
    chemin.erase(0, pos + 1);
  }
  for (const auto& [nom, racine] : kRacines) {
    if (nomRacine == nom) {
      registre.racine = racine;
      return;
    }
  }
}

std::string LireRegistre(const std::string& cheminComplet) {
  ObjetRegistre registre;
  std::string reste = cheminComplet;
  ChoisirRacine(registre, reste);

  // The key path ends at the last "\" or ":"; a ":" stays part of the key path.
  std::string cle;
  std::string nom = reste;
  if (const std::size_t pos = reste.find_last_of("\\:"); pos != std::string::npos) {
    // For example, "SOFTWARE\X\path" gives key "SOFTWARE\X" and name "path", while "A:b" gives key
    // "A:" and name "b".
    cle = reste.substr(0, reste[pos] == ':' ? pos + 1 : pos);
    nom = reste.substr(pos + 1);
  }

  const auto valeur = plateforme::LireValeurRegistre(registre.racine, cle, nom, VueRegistre::Bits32);
  // A zero-size value returns empty before the type is checked, so an empty value of any type
  // never throws.
  if (!valeur || valeur->taille == 0) return {};
  if (valeur->type != ValeurRegistre::Type::Chaine && valeur->type != ValeurRegistre::Type::ChaineExpansible)
    throw ErreurRegistre("Type de données incorrect pour '" + nom + "'");
  return valeur->texte;
}

}  // namespace kv
