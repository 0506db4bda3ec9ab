#include "util/texte.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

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
  // Eight bytes at a time; the last word of a name that is not a multiple of eight long is
  // read short, its missing bytes zero on both sides.
  for (std::size_t i = 0; i < a.size(); i += 8) {
    const std::size_t n = std::min<std::size_t>(8, a.size() - i);
    std::uint64_t x = 0, y = 0;
    std::memcpy(&x, a.data() + i, n);
    std::memcpy(&y, b.data() + i, n);
    if (x != y && MajusculesAsciiMot(x) != MajusculesAsciiMot(y)) return false;
  }
  return true;
}

// The bytes that may begin a character SansCaracteresDeControle replaces: C0 controls, DEL,
// and the lead bytes of U+0080 to U+009F and of U+2028 and U+2029.
constexpr std::array<bool, 256> kPeutEtreControle = [] {
  std::array<bool, 256> t{};
  for (unsigned c = 0; c < 0x20; ++c) t[c] = true;
  t[0x7F] = t[0xC2] = t[0xE2] = true;
  return t;
}();

std::string SansCaracteresDeControle(std::string_view texte) {
  std::string sortie;
  sortie.reserve(texte.size());
  std::size_t copie = 0;  // the bytes from there to the one replaced next are copied as they are
  for (std::size_t i = 0; i < texte.size(); ++i) {
    const auto c = static_cast<unsigned char>(texte[i]);
    if (!kPeutEtreControle[c]) continue;
    const auto suivant = [&](std::size_t k) { return i + k < texte.size() ? static_cast<unsigned char>(texte[i + k]) : 0u; };
    std::size_t remplaces = 0;  // bytes of the character replaced by "?"
    if (c < 0x20 || c == 0x7F) remplaces = 1;
    else if (c == 0xC2 && suivant(1) >= 0x80 && suivant(1) <= 0x9F) remplaces = 2;  // U+0080 to U+009F
    else if (c == 0xE2 && suivant(1) == 0x80 && (suivant(2) == 0xA8 || suivant(2) == 0xA9)) remplaces = 3;  // U+2028, U+2029
    if (remplaces == 0) continue;
    sortie.append(texte, copie, i - copie);
    sortie += '?';
    i += remplaces - 1;
    copie = i + 1;
  }
  sortie.append(texte, copie);
  return sortie;
}

}  // namespace kv
