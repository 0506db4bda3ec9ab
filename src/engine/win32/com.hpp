#pragma once
// Late-bound automation: an object created by its class name and its methods called by name,
// each interface released on every path.
#include <windows.h>
#include <oaidl.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/moteur.hpp"
#include "util/win32/texte_large.hpp"

namespace kv::moteur::win32 {

using plateforme::Large;
using plateforme::Utf8;
// Wide texts given as a pointer and a length (ODBC buffers).
inline std::string Utf8(const wchar_t* texte, int longueur) {
  return texte && longueur > 0 ? Utf8(std::wstring_view(texte, static_cast<std::size_t>(longueur))) : std::string();
}

// COM for the calling thread, for as long as the object lives. A thread already in another
// apartment keeps it (and is not uninitialised here).
class InitialisationCom {
public:
  InitialisationCom();
  ~InitialisationCom();
  InitialisationCom(const InitialisationCom&) = delete;
  InitialisationCom& operator=(const InitialisationCom&) = delete;

private:
  bool aLiberer_ = false;
};

// Owns one IDispatch reference.
class Automate {
public:
  Automate() = default;
  // Creates the object of the class; throws ErreurMoteur when the class is not available.
  explicit Automate(const std::string& classe);
  ~Automate();
  Automate(const Automate&) = delete;
  Automate& operator=(const Automate&) = delete;

  // Calls the method with text arguments; throws ErreurMoteur carrying the object's message.
  void Appeler(const std::string& methode, const std::vector<std::string>& arguments);
  void Liberer();

private:
  IDispatch* objet_ = nullptr;
  std::string classe_;
};

}  // namespace kv::moteur::win32
