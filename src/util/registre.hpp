#pragma once
// Reading one registry value given as a single full path
// ("HKEY_LOCAL_MACHINE\SOFTWARE\Korvel Systemes\zoridorudirud\path").
#include <cstdint>
#include <optional>
#include <string>

namespace kv {

enum class RacineRegistre {
  ClassesRoot, CurrentUser, LocalMachine, Users, PerformanceData, CurrentConfig, DynData
};

// The state a registry read carries: its root key (HKEY_CURRENT_USER when created).
struct ObjetRegistre {
  RacineRegistre racine = RacineRegistre::CurrentUser;
};

// Sets the object's root from the path's first component, when it is one of the seven
// root names written out in full, and cuts that component (and its "\") off the path.
void ChoisirRacine(ObjetRegistre& registre, std::string& chemin);

// The string value at the full path, read in the 32-bit view (as the suite's installer
// writes it); empty when the key or the value does not exist or the value is empty. Throws
// ErreurRegistre for a non-empty value of another type.
std::string LireRegistre(const std::string& cheminComplet);

// What the platform's registry holds for one value.
struct ValeurRegistre {
  enum class Type { Chaine, ChaineExpansible, Binaire, Dword, MultiChaine, Qword, Autre };
  Type type = Type::Autre;
  std::uint64_t taille = 0;  // size of the stored data in bytes
  std::string texte;         // for Chaine and ChaineExpansible: UTF-8, up to the first NUL
};

// Which view of a 64-bit Windows registry a read sees. The suite and its installer are
// 32-bit: their keys live in the 32-bit view, which the 64-bit program must ask for. The ODBC
// installer's records are read in the view of the installer this process calls.
enum class VueRegistre { Processus, Bits32 };

namespace plateforme {
// Reads one value, key opened for reading only. nullopt when the key or the value is
// missing (or the key cannot be opened). `cle` is the key path below the root, with "\"
// separators; an empty key path is the root itself; an empty name is the default value.
// The view matters on 64-bit Windows only.
std::optional<ValeurRegistre> LireValeurRegistre(RacineRegistre racine, const std::string& cle,
                                                 const std::string& nom, VueRegistre vue = VueRegistre::Processus);
}  // namespace plateforme

}  // namespace kv
