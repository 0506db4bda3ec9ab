#pragma once
// Automation objects created by their class name and called through their interfaces, each
// interface released on every path; a failed call turned into ErreurMoteur with the object's
// own message.
#include <windows.h>
#include <oaidl.h>

#include <string>
#include <string_view>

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

// Creates an object of the class (its ProgID) and returns its interface `iid`, which the
// caller releases. Throws ErreurMoteur when the class is not available, or when the object
// cannot be created or does not offer that interface.
IUnknown* CreerObjet(const std::string& classe, const IID& iid);

// Throws ErreurMoteur when `hr` says the call `appel` on the interface `iid` of `objet`
// failed: the object's own description of the error when it gives one, the system's text
// for the code otherwise.
void VerifierAppel(HRESULT hr, IUnknown* objet, const IID& iid, const std::string& appel);

// Owns one reference to an interface.
template <class I>
class Interface {
public:
  Interface(const std::string& classe, const IID& iid) : objet_(static_cast<I*>(CreerObjet(classe, iid))) {}
  ~Interface() { Liberer(); }
  Interface(const Interface&) = delete;
  Interface& operator=(const Interface&) = delete;

  I* operator->() const { return objet_; }
  I* get() const { return objet_; }
  void Liberer() {
    if (objet_) objet_->Release();
    objet_ = nullptr;
  }

private:
  I* objet_ = nullptr;
};

// A BSTR holding a UTF-8 text, freed with the object.
class TexteBstr {
public:
  explicit TexteBstr(const std::string& texte);
  ~TexteBstr();
  TexteBstr(const TexteBstr&) = delete;
  TexteBstr& operator=(const TexteBstr&) = delete;
  BSTR get() const { return texte_; }

private:
  BSTR texte_;
};

}  // namespace kv::moteur::win32
