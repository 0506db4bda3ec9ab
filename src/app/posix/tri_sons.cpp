// ICU collation for the sound folder's listing, in the order Windows' word sort gives.
//
// Strength SECONDARY: base letters and accents are compared, case is not (the tertiary level
// is where case lives, so "tertiary with case level off" would still tell a from A). That is
// what the Windows comparison with NORM_IGNORECASE does: e < é, a == A.
//
// The symbols come in Windows' order, which is not ICU's ("son.wav" before "son_1.wav", where
// ICU puts "_" first).
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <string_view>

#include "app/posix/collateur/regles_windows.hpp"
#include "app/tri_sons.hpp"
#include "util/erreur.hpp"

namespace kv {

// Written at build time by kv_collateur_binaire from the rules of regles_windows.hpp.
extern const unsigned char kCollateurCompile[];
extern const std::size_t kTailleCollateurCompile;

namespace {

struct FermerCollateur {
  void operator()(UCollator* c) const { ucol_close(c); }
};
using Collateur = std::unique_ptr<UCollator, FermerCollateur>;

// The same collator as compiled when the program was built, for a language that has no
// rules of its own (root, French, English, German...): opening it compiles no rule, which
// would cost more than a small check's whole run. Empty when the ICU found at run time reads
// another binary form.
Collateur CollateurCompile(const UCollator* racine) {
  UErrorCode etat = U_ZERO_ERROR;
  Collateur collateur(ucol_openBinary(kCollateurCompile, static_cast<int32_t>(kTailleCollateurCompile), racine, &etat));
  if (U_FAILURE(etat) || !collateur) return nullptr;
  ucol_setStrength(collateur.get(), UCOL_SECONDARY);
  return collateur;
}

// The collator of the user's default locale, with the symbols in Windows' order. The C and
// POSIX locales map to ICU's en_US_POSIX, whose rules put every capital before every small
// letter (byte order): with that one the user has chosen no language, so the root order is
// used instead.
Collateur OuvrirCollateur() {
  char variante[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode etat = U_ZERO_ERROR;
  uloc_getVariant(nullptr, variante, sizeof variante, &etat);
  const bool posix = U_SUCCESS(etat) && std::string(variante) == "POSIX";
  etat = U_ZERO_ERROR;
  const Collateur langue(ucol_open(posix ? "root" : nullptr, &etat));
  if (U_FAILURE(etat) || !langue) throw Erreur(std::string("Tri des fichiers impossible : ") + u_errorName(etat));
  // The language's own rules, then the symbols'.
  int32_t longueur = 0;
  const UChar* propres = ucol_getRules(langue.get(), &longueur);
  if (longueur == 0) {
    etat = U_ZERO_ERROR;
    static const Collateur racine(ucol_open("root", &etat));  // the compiled form's base, kept while it is used
    if (U_SUCCESS(etat) && racine)
      if (Collateur compile = CollateurCompile(racine.get())) return compile;
  }
  std::u16string regles(reinterpret_cast<const char16_t*>(propres), static_cast<std::size_t>(longueur));
  regles += kSymbolesWindows;
  etat = U_ZERO_ERROR;
  Collateur collateur(ucol_openRules(reinterpret_cast<const UChar*>(regles.data()), static_cast<int32_t>(regles.size()),
                                     UCOL_DEFAULT, UCOL_SECONDARY, nullptr, &etat));
  if (U_FAILURE(etat) || !collateur) throw Erreur(std::string("Tri des fichiers impossible : ") + u_errorName(etat));
  return collateur;
}

// Windows' word sort passes over hyphens and apostrophes: they decide only between names
// otherwise equal. Their marks are then compared one by one, in the order they stand: a mark
// further into the name comes first (ab- before a'b before 'ab), at one place an apostrophe
// before a hyphen, and the name whose marks end first comes first (ab, a-b, a--b).
bool Ignore(char c) { return c == '-' || c == '\''; }

// Windows also reads the ligatures as their two letters (æ as ae, ß as ss), where ICU tells
// them apart by their accents' level: "æe" comes before "aeé" there as on Windows. The UTF-8
// of æ Æ ß (after 0xC3) and œ Œ (after 0xC5), and what each stands for.
const char* Ligature(unsigned char tete, unsigned char suite) {
  if (tete == 0xC3) return suite == 0xA6 ? "ae" : suite == 0x86 ? "AE" : suite == 0x9F ? "ss" : nullptr;
  if (tete == 0xC5) return suite == 0x93 ? "oe" : suite == 0x92 ? "OE" : nullptr;
  return nullptr;
}

// The name as the collator sees it: without its hyphens and apostrophes, its ligatures
// written out (a name with none of them is used as it stands). `marques` gets three bytes a
// mark that, compared byte by byte, give the order above: 0xFFFF less its place (UTF-16 units
// of the name before it as the collator sees it), high byte first, then 1 for an apostrophe,
// 2 for a hyphen.
std::string_view FormeDeTri(const std::string& nom, std::string& tampon, std::string& marques) {
  marques.clear();
  if (std::none_of(nom.begin(), nom.end(), [](char c) { return Ignore(c) || c == '\xC3' || c == '\xC5'; })) return nom;
  tampon.clear();
  std::size_t place = 0;
  for (std::size_t i = 0; i < nom.size(); ++i) {
    const char c = nom[i];
    if (Ignore(c)) {
      const std::size_t rang = 0xFFFF - std::min<std::size_t>(place, 0xFFFF);
      marques += static_cast<char>(rang >> 8);
      marques += static_cast<char>(rang & 0xFF);
      marques += static_cast<char>(c == '\'' ? 1 : 2);
      continue;
    }
    const auto octet = static_cast<unsigned char>(c);
    if (i + 1 < nom.size()) {
      if (const char* lettres = Ligature(octet, static_cast<unsigned char>(nom[i + 1]))) {
        tampon += lettres;
        place += 2;
        ++i;
        continue;
      }
    }
    tampon += c;
    if ((octet & 0xC0) != 0x80) place += octet >= 0xF0 ? 2 : 1;  // a character beyond U+FFFF takes two units
  }
  return tampon;
}

// The collation keys of the names, one after the other in one buffer: the collator's key of
// the name as FormeDeTri gives it (ending in a zero byte), then its marks.
// Bytes that are not UTF-8 count as U+FFFD.
class Cles {
public:
  Cles(const UCollator* collateur, const std::vector<std::string>& noms) : debuts_(noms.size() + 1, 0) {
    std::u16string texte;
    std::string tampon, marques;
    for (std::size_t i = 0; i < noms.size(); ++i) {
      const std::string_view nom = FormeDeTri(noms[i], tampon, marques);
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
      octets_.insert(octets_.end(), marques.begin(), marques.end());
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
  std::string tamponA, tamponB, marquesA, marquesB;
  for (std::size_t i = 1; i < noms.size(); ++i) {
    const std::string_view a = FormeDeTri(noms[i - 1], tamponA, marquesA);
    const std::string_view b = FormeDeTri(noms[i], tamponB, marquesB);
    UErrorCode etat = U_ZERO_ERROR;
    const UCollationResult r = ucol_strcollUTF8(collateur, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                                static_cast<int32_t>(b.size()), &etat);
    if (U_FAILURE(etat) || r == UCOL_GREATER) return false;
    if (r == UCOL_EQUAL && (marquesB < marquesA || (marquesB == marquesA && noms[i] < noms[i - 1]))) return false;
  }
  return true;
}

}  // namespace

void TrierSansCasse(std::vector<std::string>& noms) {
  if (noms.size() < 2) return;
  // Built once: compiling the rules costs a millisecond. The collator is only read from then
  // on, which ICU allows from several threads at once.
  static const Collateur collateur = OuvrirCollateur();
  if (DejaTries(collateur.get(), noms)) return;
  // Comparing keys byte by byte is comparing the names by the collator.
  const Cles cles(collateur.get(), noms);
  OrdonnerSelonCles(noms, cles);
}

}  // namespace kv
