#pragma once
// The settings of the web checks: where the web server answers and how long a page may take.
#include <string>

namespace kv {

// Limits of a page request. Both leave slow initialisation pages minutes to answer.
struct ReglagesWeb {
  std::string origine = "http://127.0.0.1";  // KORVELVERIF_WEB_ORIGIN moves it
  long delaiConnexionSecondes = 30;          // KORVELVERIF_WEB_DELAI_CONNEXION
  long delaiSilenceSecondes = 600;           // KORVELVERIF_WEB_DELAI_SILENCE: no byte for that long
  // The settings as the environment gives them, defaults for what it leaves unset.
  static ReglagesWeb DepuisEnvironnement();
};

}  // namespace kv
