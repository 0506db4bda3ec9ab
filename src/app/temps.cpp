/*
 * The real clock and file times behind Temps; TempsReel hands every caller the same instance,
 * built on first use.
 */
#include "app/temps.hpp"

#include <chrono>
#include <ctime>

#include "util/heure_locale.hpp"

namespace kv {
namespace {

class TempsSysteme final : public Temps {
public:
  DateHeure Maintenant() override {
    const std::tm local = plateforme::HeureLocale(std::time(nullptr));
    // std::tm counts years from 1900 and months from 0, hence the offsets.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
  }
  bool DatesFichier(const std::string& fichier, TDateTime& creation, TDateTime& dernierAcces,
                    TDateTime& derniereEcriture, bool& ecritureValide) override {
    // Qualified with kv:: so the call reaches the free function, not this member.
    return kv::DatesFichier(fichier, creation, dernierAcces, derniereEcriture, ecritureValide);
  }
};

}  // namespace

Temps& TempsReel() {
  static TempsSysteme temps;
  return temps;
}

}  // namespace kv
