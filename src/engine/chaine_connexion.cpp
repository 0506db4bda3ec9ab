#include "engine/chaine_connexion.hpp"

#include "engine/moteur.hpp"
#include "util/texte.hpp"

namespace kv::moteur {
namespace {

// A value that a driver would read otherwise than as written: a ";" ends it, a brace opens
// or closes a braced value, spaces at either end are dropped.
bool AccoladesNecessaires(std::string_view valeur) {
  return valeur.find_first_of(";{}") != std::string_view::npos ||
         (!valeur.empty() && (valeur.front() == ' ' || valeur.back() == ' '));
}

void RefuserNul(std::string_view valeur, std::string_view quoi) {
  if (valeur.find('\0') != std::string_view::npos)
    throw ErreurMoteur(std::string(quoi) + " contient un caractère NUL");
}

// One attribute value as written into a connection string: unchanged, or braced with "}"
// doubled.
std::string ValeurConnexion(std::string_view valeur) {
  RefuserNul(valeur, "Une valeur de chaîne de connexion");
  if (!AccoladesNecessaires(valeur)) return std::string(valeur);
  std::string entre = "{";
  for (const char c : valeur) {
    entre += c;
    if (c == '}') entre += '}';
  }
  entre += '}';
  return entre;
}

}  // namespace

std::string ChaineConnexionAccess(const std::string& cheminBase) {
  // Drivers differ on braces: the usual path reaches the driver exactly as written, and only
  // a path that would change the string's meaning is braced.
  return "DRIVER={Microsoft Access Driver (*.mdb)};DBQ=" + ValeurConnexion(cheminBase);
}

std::string ChaineConnexionSource(const std::string& nomSource) {
  // A driver manager looks the source up by the name as written: braces would become part
  // of it. A name that would need them is refused.
  RefuserNul(nomSource, "Le nom de la source de données");
  if (nomSource.empty() || AccoladesNecessaires(nomSource))
    throw ErreurMoteur("Nom de source de données ODBC inutilisable : '" + nomSource + "'");
  return "DSN=" + nomSource;
}

std::optional<std::string> AttributConnexion(std::string_view chaine, std::string_view cle) {
  std::optional<std::string> trouve;
  std::size_t i = 0;
  while (i < chaine.size()) {
    const std::size_t egal = chaine.find('=', i);
    const std::size_t pointVirgule = chaine.find(';', i);
    if (egal == std::string_view::npos || (pointVirgule != std::string_view::npos && pointVirgule < egal)) {
      // An attribute without "=" (or an empty one between two ";") carries no value.
      if (pointVirgule == std::string_view::npos) break;
      i = pointVirgule + 1;
      continue;
    }
    const std::string_view nom = chaine.substr(i, egal - i);
    std::string valeur;
    std::size_t j = egal + 1;
    if (j < chaine.size() && chaine[j] == '{') {
      ++j;
      bool ferme = false;
      while (j < chaine.size()) {
        if (chaine[j] == '}') {
          if (j + 1 < chaine.size() && chaine[j + 1] == '}') {
            valeur += '}';
            j += 2;
            continue;
          }
          ferme = true;
          ++j;
          break;
        }
        valeur += chaine[j++];
      }
      if (!ferme) throw ErreurMoteur("Chaîne de connexion mal formée : accolade non fermée après '" + std::string(nom) + "='");
      if (j < chaine.size() && chaine[j] != ';')
        throw ErreurMoteur("Chaîne de connexion mal formée : texte après l'accolade fermante de '" + std::string(nom) + "='");
    } else {
      const std::size_t fin = chaine.find(';', j);
      valeur = std::string(chaine.substr(j, fin == std::string_view::npos ? std::string_view::npos : fin - j));
      j = fin == std::string_view::npos ? chaine.size() : fin;
    }
    // The first occurrence of a keyword wins, as the ODBC driver manager reads it.
    if (!trouve && EgalSansCasseAscii(nom, cle)) trouve = std::move(valeur);
    i = j + 1;
  }
  return trouve;
}

}  // namespace kv::moteur
