#pragma once
// The settings of the web checks: where the web server answers and how long a page may take.
#include <string>

namespace kv {

// Limits of a page request. The silence limit leaves slow initialisation pages minutes to
// answer; the total limits end an answer that never stops (a page that hits one fails).
struct ReglagesWeb {
  std::string origine = "http://127.0.0.1";  // KORVELVERIF_WEB_ORIGIN moves it
  long delaiConnexionSecondes = 30;          // KORVELVERIF_WEB_DELAI_CONNEXION
  long delaiSilenceSecondes = 600;           // KORVELVERIF_WEB_DELAI_SILENCE: no byte for that long
  long delaiTotalSecondes = 1800;            // KORVELVERIF_WEB_DELAI_TOTAL: the whole request
  long tailleMaxOctets = 8L << 20;           // KORVELVERIF_WEB_TAILLE_MAX: bytes of body
  // The settings as the environment gives them, defaults for what it leaves unset.
  static ReglagesWeb DepuisEnvironnement();
};

}  // namespace kv
