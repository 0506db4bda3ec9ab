#pragma once
// A folder's names in one block of bytes: a name costs its length and four bytes, not a
// string of its own (a million names of 25 bytes fit in 30 MB instead of 70).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/erreur.hpp"

namespace kv {

class ListeNoms {
public:
  void Reserver(std::size_t noms, std::size_t octets) {
    fins_.reserve(noms);
    octets_.reserve(octets);
  }
  void Ajouter(std::string_view nom) {
    if (octets_.size() + nom.size() > UINT32_MAX) throw Erreur("Trop de fichiers dans le dossier");
    octets_.append(nom);
    fins_.push_back(static_cast<std::uint32_t>(octets_.size()));
  }
  std::size_t size() const { return fins_.size(); }
  bool empty() const { return fins_.empty(); }
  std::string_view operator[](std::size_t i) const {
    const std::uint32_t debut = i == 0 ? 0 : fins_[i - 1];
    return std::string_view(octets_).substr(debut, fins_[i] - debut);
  }

private:
  std::string octets_;
  std::vector<std::uint32_t> fins_;  // where each name ends in octets_
};

}  // namespace kv
