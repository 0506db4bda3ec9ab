#pragma once
// The suite's layout as a test-and-repair run sees it: the programs it stops, and its
// databases with their save folders, relative to the install root.
#include <array>

namespace kv {

inline constexpr std::array<const char*, 5> kProgrammesArretes{"iexplore.exe", "gardix.exe", "zolt.exe", "tavik.exe",
                                                               "vezavuridavivoz.exe"};

struct BaseDeLaSuite {
  const char* nom;
  const char* chemin;       // relative to the install root
  const char* sauvegardes;  // its save folder, relative to the install root
  bool requise;             // the suite cannot work without it (restored when absent)
};

inline constexpr std::array<BaseDeLaSuite, 3> kBasesDeLaSuite{{
    {"zoridorudirud", "data\\zoridorudirud.mdb", "save\\zoridorudirud\\", true},
    {"razevororo", "modules\\razevororo\\messages\\messages.mdb", "save\\razevororo\\", true},
    {"tavik", "modules\\tavik\\data\\tavik.mdb", "save\\tavik\\", false},
}};

}  // namespace kv
