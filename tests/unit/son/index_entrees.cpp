// The index through which records claim folder entries, against the rule spelled out: among
// the unclaimed entries equal to the name once a-z are folded, the first one, in list order,
// that is the name exactly, else the least in byte order (the first in list order among equal
// names), whatever order the list comes in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/index_entrees.hpp"
#include "util/texte.hpp"

namespace {

// The rule with a map of queues: folded name -> its unclaimed entries in list order.
class Modele {
public:
  explicit Modele(const std::vector<std::string>& liste) : liste_(liste) {
    for (std::size_t i = 0; i < liste.size(); ++i)
      if (!liste[i].empty()) files_[kv::MajusculesAscii(liste[i])].push_back(i);
  }
  std::optional<std::size_t> Reclamer(const std::string& nom) {
    auto it = files_.find(kv::MajusculesAscii(nom));
    if (nom.empty() || it == files_.end() || it->second.empty()) return std::nullopt;
    auto& file = it->second;
    auto choisie = std::find_if(file.begin(), file.end(), [&](std::size_t i) { return liste_[i] == nom; });
    if (choisie == file.end())
      choisie = std::min_element(file.begin(), file.end(), [&](std::size_t a, std::size_t b) { return liste_[a] < liste_[b]; });
    const std::size_t position = *choisie;
    file.erase(choisie);
    return position;
  }

private:
  std::vector<std::string> liste_;
  std::map<std::string, std::deque<std::size_t>> files_;
};

// Claimed one by one, or read ahead in batches of `lot` names (Preparer, Approcher, then the
// claims with the hashes given): the same entries either way.
void Comparer(std::vector<std::string> liste, const std::vector<std::string>& demandes, std::size_t lot = 1) {
  Modele modele(liste);
  kv::IndexEntrees index(liste);
  std::vector<std::uint64_t> haches;
  for (std::size_t debut = 0; debut < demandes.size(); debut += lot) {
    const std::size_t fin = std::min(demandes.size(), debut + lot);
    haches.clear();
    for (std::size_t i = debut; i < fin; ++i) haches.push_back(index.Preparer(demandes[i]));
    for (const auto h : haches) index.Approcher(h);
    for (std::size_t i = debut; i < fin; ++i) {
      const auto& nom = demandes[i];
      const auto attendu = modele.Reclamer(nom);
      const auto obtenu = lot == 1 ? index.Reclamer(nom) : index.Reclamer(nom, haches[i - debut]);
      ASSERT_EQ(obtenu, attendu) << nom;
      if (obtenu) liste[*obtenu].clear();  // as the check blanks a claimed entry
    }
  }
}

TEST(IndexEntrees, SmallCases) {
  const std::vector<std::string> liste{"a.wav", "", "A.WAV", "b.wav", "Été.wav", "a.wav ", "B.WAV", "a.WAV"};
  Comparer(liste, {"A.wav", "", "a.wav", "été.wav", "Été.wav", "a.wav", "a.wav", "A.WAV", "b.wav", "B.wav", "b.wav",
                   "a.wav ", "sons/a.wav"});
  // Read ahead, one batch claims a name several times: each claim sees the ones before it.
  Comparer(liste, {"a.wav", "a.wav", "A.WAV", "a.wav", "b.wav", "B.wav", "b.wav", "b.wav"}, 8);
}

// Many names and many more look-ups than the hash parts can tell apart: the names themselves
// must decide. Case variants of one name make long chains; claims empty them in turn.
TEST(IndexEntrees, ManyNamesAndCaseVariants) {
  std::mt19937 alea(11);
  const std::string lettres = "abcXYZ._";
  auto nom = [&] {
    std::string n;
    for (int k = 0, t = 1 + static_cast<int>(alea() % 12); k < t; ++k) n += lettres[alea() % lettres.size()];
    return n;
  };
  std::vector<std::string> liste;
  for (int i = 0; i < 60000; ++i) liste.push_back(nom());
  for (int i = 0; i < 2000; ++i) {
    std::string variante = liste[alea() % liste.size()];
    for (char& c : variante)
      if (alea() % 2) c = kv::MajusculesAscii(std::string(1, c))[0];
    liste.push_back(variante);
  }
  std::shuffle(liste.begin(), liste.end(), alea);
  // Mostly names of no entry: each probe passes cases of other names, and some of those
  // agree on the hash part.
  std::vector<std::string> demandes;
  for (int i = 0; i < 300000; ++i) demandes.push_back(alea() % 4 ? nom() + nom() : liste[alea() % liste.size()]);
  Comparer(liste, demandes);
  Comparer(liste, demandes, 32);
}

}  // namespace
