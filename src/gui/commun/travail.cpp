/*
 * Runs the work and turns any exception into an IssueTravail. An Interruption is marked
 * interrompu.
 */
#include "gui/commun/travail.hpp"

#include <exception>

#include "app/verification.hpp"

namespace kv::gui {

IssueTravail ExecuterTravail(const std::function<void()>& travail) {
  IssueTravail issue;
  try {
    travail();
  } catch (const Interruption& e) {
    // Caught before std::exception so a stop is never reported as a failure.
    issue = {true, true, e.what()};
  } catch (const std::exception& e) {
    issue = {true, false, e.what()};
  } catch (...) {
    issue = {true, false, "Erreur inconnue"};
  }
  return issue;
}

}  // namespace kv::gui
