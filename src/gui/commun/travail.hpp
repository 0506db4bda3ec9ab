#pragma once
// How an operation run from the window ended, whatever thread ran it.
#include <functional>
#include <string>

namespace kv::gui {

struct IssueTravail {
  bool echec = false;       // an error ended it
  bool interrompu = false;  // ...a stop the window asked for (closing), not a failure
  std::string erreur;       // the error's message
};

// Runs the work to its end and says how it ended; no exception leaves it.
IssueTravail ExecuterTravail(const std::function<void()>& travail);

}  // namespace kv::gui
