#pragma once
// The local calendar time of an instant, as the system's time zone gives it.
#include <ctime>

namespace kv::plateforme {

std::tm HeureLocale(std::time_t instant);

}  // namespace kv::plateforme
