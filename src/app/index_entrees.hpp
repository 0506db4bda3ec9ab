#pragma once
// The index the sound-library check claims folder entries through.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/erreur.hpp"
#include "util/texte.hpp"

namespace kv {

// Which entry of the list a record's file name claims, among the unclaimed entries equal to
// the name with a-z folded: the name exactly, else the first in byte order (in list order
// between equal names). That is the first one a scan of the sorted listing meets: the locale's
// order ignores case, and puts names that only case tells apart in byte order. So the list
// itself may come in any order. The entries of one folded name are chained in that order and
// handed out from the front, so each lookup costs one probe of an open-addressed table instead
// of a scan of the whole list. A case holds the first unclaimed entry of its name and is
// compared through it; a name whose entries are all claimed keeps its case, marked spent, so
// that the probes of other names go on past it. The probes read a table of one byte of hash per case, compact
// enough to stay in the processor's cache; the entries are read only where that byte agrees.
// The list is any sequence of names (strings or views) that stays as it is while indexed.
template <class Liste>
class IndexEntrees {
public:
  explicit IndexEntrees(const Liste& liste) : liste_(liste) {
    if (liste.size() >= kEpuisee) throw Erreur("Trop de fichiers dans le dossier des sons");
    std::size_t taille = 16;
    // At most four fifths full: the probes of a name go over a few neighbouring bytes.
    while (4 * taille < 5 * liste.size()) taille *= 2;
    empreintes_.assign(taille, kLibre);
    tetes_.resize(taille);
    masque_ = taille - 1;
    // Built from the end, so that equal names stand in list order; the names are hashed a
    // batch ahead and their cases fetched from memory for the whole batch (see Preparer).
    constexpr std::size_t kLot = 32;
    std::uint64_t haches[kLot];
    for (std::size_t fin = liste.size(); fin > 0;) {
      const std::size_t debut = fin > kLot ? fin - kLot : 0;
      for (std::size_t i = fin; i-- > debut;) haches[fin - 1 - i] = Preparer(liste[i]);
      for (std::size_t i = fin; i-- > debut;) Inserer(i, haches[fin - 1 - i]);
      fin = debut;
    }
  }

  // Whether an unclaimed entry matches the name; nothing is claimed.
  bool Contient(std::string_view nomFichier) {
    return !nomFichier.empty() && empreintes_[Chercher(nomFichier, Hacher(nomFichier))] != kLibre;
  }

  // Reading ahead, for a batch of names about to be claimed in turn: Preparer gives a name's
  // hash and starts fetching the cases it goes to; Approcher, once the batch is prepared, reads
  // its first case and starts fetching the entry's name there. The misses of the whole batch
  // then overlap instead of each lookup waiting on its own. Nothing is claimed or changed: the
  // claims follow with Reclamer(name, hash), in the batch's order.
  std::uint64_t Preparer(std::string_view nomFichier) const {
    const std::uint64_t h = Hacher(nomFichier);
    const std::size_t k = h >> 32 & masque_;
    __builtin_prefetch(&empreintes_[k]);
    __builtin_prefetch(&tetes_[k]);
    return h;
  }
  void Approcher(std::uint64_t h) const {
    const std::size_t k = h >> 32 & masque_;
    if (empreintes_[k] != Empreinte(h) || tetes_[k] == kEpuisee) return;
    const std::string_view nom = liste_[tetes_[k] & kPosition];
    __builtin_prefetch(nom.data());
    __builtin_prefetch(nom.data() + nom.size() - 1);  // a name may straddle two cache lines
  }

  // The position of the entry claimed, or nullopt when no unclaimed entry matches. Where
  // names differ only in case, the entry that is the name exactly goes first.
  std::optional<std::size_t> Reclamer(std::string_view nomFichier) { return Reclamer(nomFichier, Hacher(nomFichier)); }
  // The same, the name's hash given by Preparer.
  std::optional<std::size_t> Reclamer(std::string_view nomFichier, std::uint64_t h) {
    if (nomFichier.empty()) return std::nullopt;
    const std::size_t k = Chercher(nomFichier, h);
    if (empreintes_[k] == kLibre) return std::nullopt;
    const std::uint32_t tete = tetes_[k] & kPosition;
    if (!(tetes_[k] & kPlusieurs)) {
      tetes_[k] = kEpuisee;
      return tete;
    }
    // A chain of case variants: the exact name, taken out of the chain, else its head.
    if (liste_[tete] != nomFichier) {
      for (std::uint32_t precedente = tete, p = suivante_[tete]; p != kEpuisee; precedente = p, p = suivante_[p]) {
        if (liste_[p] == nomFichier) {
          suivante_[precedente] = suivante_[p];
          return p;
        }
      }
    }
    const std::uint32_t suivante = suivante_[tete];
    tetes_[k] = suivante == kEpuisee ? kEpuisee : suivante | kPlusieurs;
    return tete;
  }

private:
  static constexpr std::uint8_t kLibre = 0;                // the hash part of a free case
  static constexpr std::uint32_t kPosition = 0x7FFFFFFFu;  // the bits of a case's entry
  static constexpr std::uint32_t kPlusieurs = 0x80000000u; // the chain goes on in suivante_
  static constexpr std::uint32_t kEpuisee = kPosition;     // a spent case, the end of a chain

  // Adds entry i, whose name hashes to h, in front of the entries of its name already in
  // (list order), or into its chain in byte order.
  void Inserer(std::size_t i, std::uint64_t h) {
    if (liste_[i].empty()) return;  // a blank entry matches nothing
    const std::size_t k = Chercher(liste_[i], h);
    const auto position = static_cast<std::uint32_t>(i);
    if (empreintes_[k] == kLibre) {
      empreintes_[k] = Empreinte(h);
      tetes_[k] = position;
    } else {
      if (suivante_.empty()) suivante_.assign(liste_.size(), kEpuisee);
      const std::string_view nom = liste_[i];
      const std::uint32_t tete = tetes_[k] & kPosition;
      if (!(std::string_view(liste_[tete]) < nom)) {
        suivante_[i] = tete;
        tetes_[k] = position | kPlusieurs;
      } else {
        std::uint32_t p = tete;
        while (suivante_[p] != kEpuisee && std::string_view(liste_[suivante_[p]]) < nom) p = suivante_[p];
        suivante_[i] = suivante_[p];
        suivante_[p] = position;
        tetes_[k] |= kPlusieurs;
      }
    }
  }

  // The folded name read eight bytes at a time, each word mixed in by a multiplication;
  // the high bits of the result pick the case.
  static std::uint64_t Hacher(std::string_view nom) {
    constexpr std::uint64_t kMelange = 0x9E3779B97F4A7C15ull;
    std::uint64_t h = nom.size() * kMelange;
    for (std::size_t i = 0; i < nom.size(); i += 8) {
      std::uint64_t mot = 0;
      std::memcpy(&mot, nom.data() + i, std::min<std::size_t>(8, nom.size() - i));
      h = (h ^ MajusculesAsciiMot(mot)) * kMelange;
      h ^= h >> 32;
    }
    return h * kMelange;
  }

  // Eight bits of the hash, never kLibre.
  static std::uint8_t Empreinte(std::uint64_t h) {
    const auto e = static_cast<std::uint8_t>(h >> 16);
    return e == kLibre ? 1 : e;
  }

  // The case of the name's folded form, or the free case where it would go. Spent cases are
  // passed over: their name has nothing left to claim.
  std::size_t Chercher(std::string_view nom, std::uint64_t h) {
    const std::uint8_t empreinte = Empreinte(h);
    for (std::size_t k = h >> 32 & masque_;; k = (k + 1) & masque_) {
      if (empreintes_[k] == kLibre) return k;
      if (empreintes_[k] == empreinte && tetes_[k] != kEpuisee &&
          EgalSansCasseAscii(liste_[tetes_[k] & kPosition], nom))
        return k;
    }
  }

  const Liste& liste_;
  std::vector<std::uint8_t> empreintes_;   // per case: eight bits of its name's hash
  std::vector<std::uint32_t> tetes_;       // per case: its name's first unclaimed entry
  std::size_t masque_ = 0;
  std::vector<std::uint32_t> suivante_;    // entry -> next entry of the same folded name
};

}  // namespace kv
