// Registry reads on Windows: the key is opened for reading only (KEY_READ), so that an
// ordinary user reads what an administrator would; in the 32-bit view when asked, so that
// the 64-bit build reads the suite's key where the 32-bit one (and the suite) finds it.
#include <windows.h>

#include <cstring>
#include <vector>

#include "util/registre.hpp"
#include "util/win32/texte_large.hpp"

namespace kv::plateforme {
namespace {

HKEY CleRacine(RacineRegistre racine) {
  switch (racine) {
    case RacineRegistre::ClassesRoot: return HKEY_CLASSES_ROOT;
    case RacineRegistre::CurrentUser: return HKEY_CURRENT_USER;
    case RacineRegistre::LocalMachine: return HKEY_LOCAL_MACHINE;
    case RacineRegistre::Users: return HKEY_USERS;
    case RacineRegistre::PerformanceData: return HKEY_PERFORMANCE_DATA;
    case RacineRegistre::CurrentConfig: return HKEY_CURRENT_CONFIG;
    case RacineRegistre::DynData: return HKEY_DYN_DATA;
  }
  return HKEY_CURRENT_USER;
}

ValeurRegistre::Type TypeDe(DWORD type) {
  switch (type) {
    case REG_SZ: return ValeurRegistre::Type::Chaine;
    case REG_EXPAND_SZ: return ValeurRegistre::Type::ChaineExpansible;
    case REG_BINARY: return ValeurRegistre::Type::Binaire;
    case REG_DWORD: return ValeurRegistre::Type::Dword;
    case REG_MULTI_SZ: return ValeurRegistre::Type::MultiChaine;
    case REG_QWORD: return ValeurRegistre::Type::Qword;
    default: return ValeurRegistre::Type::Autre;
  }
}

class CleOuverte {
public:
  explicit CleOuverte(HKEY cle) : cle_(cle) {}
  ~CleOuverte() { RegCloseKey(cle_); }
  CleOuverte(const CleOuverte&) = delete;
  CleOuverte& operator=(const CleOuverte&) = delete;
  HKEY get() const { return cle_; }

private:
  HKEY cle_;
};

}  // namespace

std::optional<ValeurRegistre> LireValeurRegistre(RacineRegistre racine, const std::string& cle,
                                                 const std::string& nom, VueRegistre vue) {
  HKEY ouverte = nullptr;
  const REGSAM acces = KEY_READ | (vue == VueRegistre::Bits32 ? KEY_WOW64_32KEY : 0);
  if (RegOpenKeyExW(CleRacine(racine), Large(cle).c_str(), 0, acces, &ouverte) != ERROR_SUCCESS)
    return std::nullopt;
  const CleOuverte garde(ouverte);
  const std::wstring nomLarge = Large(nom);

  // The value may grow between the size query and the read: ask again until it fits.
  std::vector<BYTE> donnees;
  DWORD type = REG_NONE;
  for (;;) {
    DWORD taille = static_cast<DWORD>(donnees.size());
    const LONG rc = RegQueryValueExW(garde.get(), nomLarge.c_str(), nullptr, &type,
                                     donnees.empty() ? nullptr : donnees.data(), &taille);
    if (rc == ERROR_MORE_DATA || (rc == ERROR_SUCCESS && donnees.empty() && taille > 0)) {
      donnees.resize(taille + sizeof(wchar_t));
      continue;
    }
    if (rc != ERROR_SUCCESS) return std::nullopt;
    donnees.resize(taille);
    break;
  }

  ValeurRegistre valeur;
  valeur.type = TypeDe(type);
  valeur.taille = donnees.size();
  if (valeur.type == ValeurRegistre::Type::Chaine || valeur.type == ValeurRegistre::Type::ChaineExpansible) {
    // Stored text need not end in a NUL; it is read up to the first one, without expansion.
    std::wstring texte(donnees.size() / sizeof(wchar_t), L'\0');
    if (!texte.empty()) std::memcpy(texte.data(), donnees.data(), texte.size() * sizeof(wchar_t));
    if (const auto fin = texte.find(L'\0'); fin != std::wstring::npos) texte.resize(fin);
    valeur.texte = Utf8(texte);
  }
  return valeur;
}

}  // namespace kv::plateforme
