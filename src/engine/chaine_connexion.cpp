#include "engine/chaine_connexion.hpp"

#include "engine/moteur.hpp"
#include "util/texte.hpp"

namespace kv::moteur {

std::string ChaineConnexionAccess(const std::string& cheminBase) {
  // Braced, so that a ";" or "=" in a folder name stays part of the path; a "}" inside
  // the braces is written twice.
  std::string chaine = "DRIVER={Microsoft Access Driver (*.mdb)};DBQ={";
  for (const char c : cheminBase) {
    chaine += c;
    if (c == '}') chaine += '}';
  }
  chaine += '}';
  return chaine;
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
