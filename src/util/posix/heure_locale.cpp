/*
 * Converts an instant to local calendar time through reentrant localtime_r.
 */
#include "util/heure_locale.hpp"

namespace kv::plateforme {

std::tm HeureLocale(std::time_t instant) {
  std::tm local{};
  localtime_r(&instant, &local);
  return local;
}

}  // namespace kv::plateforme
