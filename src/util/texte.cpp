#include "util/texte.hpp"

#include <algorithm>

namespace kv {

std::string Chemin(std::string_view racineAvecSeparateur, std::string_view relatifWindows) {
  std::string chemin(racineAvecSeparateur);
  const std::string_view sep = Separateur();
  for (const char c : relatifWindows) {
    if (c == '\\') chemin += sep;
    else chemin += c;
  }
  return chemin;
}

int PosDerniere(std::string_view sous, std::string_view texte, int debut) {
  if (texte.empty() || sous.empty()) return 0;
  const int longueur = static_cast<int>(texte.size());
  const int longueurSous = static_cast<int>(sous.size());
  if (debut == -1) debut = longueur;
  const int dernier = longueur - longueurSous + 1;  // last position (from 1) where it fits
  if (debut > dernier) debut = dernier;
  for (int p = debut; p >= 1; --p) {
    if (texte.compare(static_cast<std::size_t>(p - 1), sous.size(), sous) == 0) return p + 1;
  }
  return 0;
}

std::string AjouteFin(std::string_view texte, std::string_view suffixe) {
  if (!texte.empty() && texte.substr(texte.size() - 1) == suffixe) return std::string(texte);
  return std::string(texte) + std::string(suffixe);
}

std::string RetireFin(std::string_view texte, std::string_view suffixe) {
  if (!texte.empty() && texte.substr(texte.size() - 1) == suffixe) return std::string(texte.substr(0, texte.size() - 1));
  return std::string(texte);
}

std::string DernierComposant(std::string_view chemin) {
  const std::size_t pos = chemin.find_last_of("\\:/");
  return std::string(pos == std::string_view::npos ? chemin : chemin.substr(pos + 1));
}

std::string NomSansExtension(std::string_view chemin) {
  const std::string composant = DernierComposant(chemin);
  const int n = PosDerniere(".", composant, -1);
  if (n != 0) return composant.substr(0, static_cast<std::size_t>(n - 2));
  return composant;
}

std::string MajusculesAscii(std::string_view texte) {
  std::string resultat(texte);
  for (char& c : resultat) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return resultat;
}

bool EgalSansCasseAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    return x == y;
  });
}

std::string SansCaracteresDeControle(std::string_view texte) {
  std::string sortie;
  sortie.reserve(texte.size());
  for (std::size_t i = 0; i < texte.size(); ++i) {
    const auto c = static_cast<unsigned char>(texte[i]);
    const auto suivant = [&](std::size_t k) { return i + k < texte.size() ? static_cast<unsigned char>(texte[i + k]) : 0u; };
    if (c < 0x20 || c == 0x7F) {
      sortie += '?';
    } else if (c == 0xC2 && suivant(1) >= 0x80 && suivant(1) <= 0x9F) {  // U+0080 to U+009F
      sortie += '?';
      i += 1;
    } else if (c == 0xE2 && suivant(1) == 0x80 && (suivant(2) == 0xA8 || suivant(2) == 0xA9)) {  // U+2028, U+2029
      sortie += '?';
      i += 2;
    } else {
      sortie += static_cast<char>(c);
    }
  }
  return sortie;
}

}  // namespace kv
