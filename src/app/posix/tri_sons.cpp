// ICU collation for the sound folder's listing.
//
// Strength SECONDARY: base letters and accents are compared, case is not (the tertiary level
// is where case lives, so "tertiary with case level off" would still tell a from A). That is
// what the Windows comparison with NORM_IGNORECASE does: e < é, a == A.
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>

#include "app/tri_sons.hpp"
#include "util/erreur.hpp"

namespace kv {
namespace {

struct FermerCollateur {
  void operator()(UCollator* c) const { ucol_close(c); }
};
using Collateur = std::unique_ptr<UCollator, FermerCollateur>;

// The collator of the user's default locale. The C and POSIX locales map to ICU's
// en_US_POSIX, whose rules put every capital before every small letter (byte order): with
// that one the user has chosen no language, so the root order is used instead.
Collateur OuvrirCollateur() {
  char variante[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode etat = U_ZERO_ERROR;
  uloc_getVariant(nullptr, variante, sizeof variante, &etat);
  const bool posix = U_SUCCESS(etat) && std::string(variante) == "POSIX";
  etat = U_ZERO_ERROR;
  Collateur collateur(ucol_open(posix ? "root" : nullptr, &etat));
  if (U_FAILURE(etat) || !collateur) throw Erreur(std::string("Tri des fichiers impossible : ") + u_errorName(etat));
  ucol_setStrength(collateur.get(), UCOL_SECONDARY);
  return collateur;
}

// The collation key of a UTF-8 name; bytes that are not UTF-8 count as U+FFFD.
std::string CleDeTri(const UCollator* collateur, const std::string& nom, std::u16string& tampon) {
  UErrorCode etat = U_ZERO_ERROR;
  int32_t longueur = 0;
  tampon.resize(nom.size() + 1);
  u_strFromUTF8WithSub(tampon.data(), static_cast<int32_t>(tampon.size()), &longueur, nom.data(),
                       static_cast<int32_t>(nom.size()), 0xFFFD, nullptr, &etat);
  if (U_FAILURE(etat)) longueur = 0;
  std::string cle(static_cast<std::size_t>(longueur) * 4 + 16, '\0');
  for (;;) {
    auto* sortie = reinterpret_cast<uint8_t*>(cle.data());
    const int32_t n = ucol_getSortKey(collateur, tampon.data(), longueur, sortie, static_cast<int32_t>(cle.size()));
    if (n <= static_cast<int32_t>(cle.size())) {
      cle.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
      return cle;
    }
    cle.resize(static_cast<std::size_t>(n));
  }
}

}  // namespace

void TrierSansCasse(std::vector<std::string>& noms) {
  if (noms.size() < 2) return;
  const Collateur collateur = OuvrirCollateur();
  // One key per name: comparing keys byte by byte is comparing the names by the collator.
  std::vector<std::string> cles(noms.size());
  std::u16string tampon;
  for (std::size_t i = 0; i < noms.size(); ++i) cles[i] = CleDeTri(collateur.get(), noms[i], tampon);

  std::vector<std::size_t> ordre(noms.size());
  std::iota(ordre.begin(), ordre.end(), std::size_t{0});
  std::sort(ordre.begin(), ordre.end(), [&](std::size_t a, std::size_t b) {
    if (const int c = cles[a].compare(cles[b]); c != 0) return c < 0;
    return noms[a] < noms[b];
  });
  std::vector<std::string> tries;
  tries.reserve(noms.size());
  for (const std::size_t i : ordre) tries.push_back(std::move(noms[i]));
  noms = std::move(tries);
}

}  // namespace kv
