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
#include <string_view>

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

// Windows' word sort passes over hyphens and apostrophes: they only decide between names
// that are otherwise equal, the name with fewer of them first. The name as the collator sees
// it, and how many it passed over; a name without any is used as it stands.
bool Ignore(char c) { return c == '-' || c == '\''; }

std::string_view SansTirets(const std::string& nom, std::string& tampon, std::size_t& ignores) {
  ignores = static_cast<std::size_t>(std::count_if(nom.begin(), nom.end(), Ignore));
  if (ignores == 0) return nom;
  tampon.clear();
  for (const char c : nom)
    if (!Ignore(c)) tampon += c;
  return tampon;
}

// The collation keys of the names, one after the other in one buffer: the collator's key of
// the name without its hyphens and apostrophes, then one byte counting them. Bytes that are
// not UTF-8 count as U+FFFD.
class Cles {
public:
  Cles(const UCollator* collateur, const std::vector<std::string>& noms) : debuts_(noms.size() + 1, 0) {
    std::u16string texte;
    std::string tampon;
    for (std::size_t i = 0; i < noms.size(); ++i) {
      std::size_t ignores = 0;
      const std::string_view nom = SansTirets(noms[i], tampon, ignores);
      UErrorCode etat = U_ZERO_ERROR;
      int32_t longueur = 0;
      texte.resize(nom.size() + 1);
      u_strFromUTF8WithSub(texte.data(), static_cast<int32_t>(texte.size()), &longueur, nom.data(),
                           static_cast<int32_t>(nom.size()), 0xFFFD, nullptr, &etat);
      if (U_FAILURE(etat)) longueur = 0;
      const std::size_t debut = octets_.size();
      std::size_t place = static_cast<std::size_t>(longueur) * 4 + 16;
      for (;;) {
        octets_.resize(debut + place);
        const int32_t n = ucol_getSortKey(collateur, texte.data(), longueur, octets_.data() + debut,
                                          static_cast<int32_t>(place));
        if (n > 0 && static_cast<std::size_t>(n) <= place) {
          octets_.resize(debut + static_cast<std::size_t>(n));
          break;
        }
        if (n <= 0) {
          octets_.resize(debut);
          break;
        }
        place = static_cast<std::size_t>(n);
      }
      octets_.push_back(static_cast<uint8_t>(std::min<std::size_t>(ignores, 255)));
      debuts_[i + 1] = octets_.size();
    }
  }

  std::string_view operator[](std::size_t i) const {
    return {reinterpret_cast<const char*>(octets_.data()) + debuts_[i], debuts_[i + 1] - debuts_[i]};
  }

private:
  std::vector<uint8_t> octets_;
  std::vector<std::size_t> debuts_;
};

// True when the names already stand in order. The folder's listing usually comes close to
// it (upper-cased byte order agrees with the collation for plain names), and one comparison
// per neighbour costs far less than a key per name.
bool DejaTries(const UCollator* collateur, const std::vector<std::string>& noms) {
  std::string tamponA, tamponB;
  for (std::size_t i = 1; i < noms.size(); ++i) {
    std::size_t ignoresA = 0, ignoresB = 0;
    const std::string_view a = SansTirets(noms[i - 1], tamponA, ignoresA);
    const std::string_view b = SansTirets(noms[i], tamponB, ignoresB);
    UErrorCode etat = U_ZERO_ERROR;
    const UCollationResult r = ucol_strcollUTF8(collateur, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                                static_cast<int32_t>(b.size()), &etat);
    if (U_FAILURE(etat) || r == UCOL_GREATER) return false;
    if (r == UCOL_EQUAL && (ignoresB < ignoresA || (ignoresB == ignoresA && noms[i] < noms[i - 1]))) return false;
  }
  return true;
}

}  // namespace

void TrierSansCasse(std::vector<std::string>& noms) {
  if (noms.size() < 2) return;
  const Collateur collateur = OuvrirCollateur();
  if (DejaTries(collateur.get(), noms)) return;
  // Comparing keys byte by byte is comparing the names by the collator.
  const Cles cles(collateur.get(), noms);
  OrdonnerSelonCles(noms, cles);
}

}  // namespace kv
