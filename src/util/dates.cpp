// Calendar dates as TDateTime values: days since 30 December 1899, the time of day as the
// fraction. Before that day the value is negative and the fraction still counts forward
// from midnight of its day (-1.25 is 29 December 1899, 06:00), as the framework does.
#include <chrono>
#include <cmath>

#include "util/erreur.hpp"
#include "util/processus.hpp"

namespace kv {
namespace {

constexpr long long kMsParJour = 86'400'000;
constexpr std::chrono::sys_days kOrigine{std::chrono::year{1899} / std::chrono::December / 30};

}  // namespace

TDateTime EncodeDateHeure(int annee, int mois, int jour, int heure, int minute, int seconde,
                          int milliseconde) {
  using namespace std::chrono;
  const year_month_day date{year{annee}, month{static_cast<unsigned>(mois)}, day{static_cast<unsigned>(jour)}};
  if (annee < 1 || annee > 9999 || mois < 1 || mois > 12 || jour < 1 || !date.ok()) {
    throw ErreurConversion("Argument incorrect pour l'encodage de date");
  }
  if (heure < 0 || heure > 23 || minute < 0 || minute > 59 || seconde < 0 || seconde > 59 ||
      milliseconde < 0 || milliseconde > 999) {
    throw ErreurConversion("Argument incorrect pour l'encodage de l'heure");
  }
  const double jours = static_cast<double>((sys_days{date} - kOrigine).count());
  const double fraction =
      static_cast<double>(((heure * 60LL + minute) * 60 + seconde) * 1000 + milliseconde) /
      static_cast<double>(kMsParJour);
  return jours >= 0 ? jours + fraction : jours - fraction;
}

void DecodeDate(TDateTime valeur, int& annee, int& mois, int& jour) {
  using namespace std::chrono;
  // Beyond the years 1 to 9999 by more than a little there is no date to give.
  if (!std::isfinite(valeur) || std::fabs(valeur) > 3'000'000.0) {
    throw ErreurConversion("Argument incorrect pour le décodage de date");
  }
  // Rounded to the millisecond first, so that 23:59:59.9999 belongs to the next day.
  const long long ms = std::llround(valeur * static_cast<double>(kMsParJour));
  const long long jours = ms / kMsParJour;  // towards zero: the fraction counts from midnight
  const year_month_day date{kOrigine + days{jours}};
  annee = static_cast<int>(date.year());
  mois = static_cast<int>(static_cast<unsigned>(date.month()));
  jour = static_cast<int>(static_cast<unsigned>(date.day()));
}

}  // namespace kv
