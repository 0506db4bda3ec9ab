#pragma once
// The clock and the file times, behind one small interface so that tests can set them
// (a file's birth time cannot be set on Linux). Production code uses TempsReel().
#include <string>

#include "util/processus.hpp"

namespace kv {

struct DateHeure {
  int annee = 0, mois = 0, jour = 0, heure = 0, minute = 0, seconde = 0;
};

class Temps {
public:
  virtual ~Temps() = default;
  // The local date and time now.
  virtual DateHeure Maintenant() = 0;
  // As kv::DatesFichier.
  virtual bool DatesFichier(const std::string& fichier, TDateTime& creation, TDateTime& dernierAcces,
                            TDateTime& derniereEcriture, bool& ecritureValide) = 0;
};

Temps& TempsReel();

}  // namespace kv
