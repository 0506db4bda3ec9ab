/*
 * Wraps COM for the engine: it initialises COM for a thread, creates objects by ProgID, turns
 * failed HRESULTs into ErreurMoteur and makes BSTRs from UTF-8 texts. A failure's text is taken
 * from the first source that has one: the object's own error description, then the system's
 * message for the code, then the code itself in hexadecimal.
 */
#include "engine/win32/com.hpp"

#include <oleauto.h>

namespace kv::moteur::win32 {

namespace {

// FormatMessageW allocates the buffer itself, and LocalFree returns it. Trailing CR, LF and spaces
// are trimmed off the system text; a code the system has no text for becomes "0x" followed by
// eight hex digits.
std::string TexteErreur(HRESULT hr) {
  wchar_t* tampon = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&tampon), 0, nullptr);
  std::string texte = n ? Utf8(std::wstring_view(tampon, n)) : std::string();
  if (tampon) LocalFree(tampon);
  while (!texte.empty() && (texte.back() == '\n' || texte.back() == '\r' || texte.back() == ' ')) texte.pop_back();
  if (texte.empty()) {
    char code[16];
    wsprintfA(code, "0x%08lX", static_cast<unsigned long>(hr));
    texte = code;
  }
  return texte;
}

}  // namespace

InitialisationCom::InitialisationCom() {
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // A call that fails with RPC_E_CHANGED_MODE leaves aLiberer_ false, so the thread keeps its
  // existing apartment and the destructor does not uninitialise it.
  aLiberer_ = SUCCEEDED(hr);  // S_OK or S_FALSE: one more reference to give back
  if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) throw ErreurMoteur("Initialisation de COM impossible : " + TexteErreur(hr));
}

InitialisationCom::~InitialisationCom() {
  if (aLiberer_) CoUninitialize();
}

IUnknown* CreerObjet(const std::string& classe, const IID& iid) {
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(Large(classe).c_str(), &clsid);
  if (FAILED(hr)) throw ErreurMoteur("La classe '" + classe + "' n'est pas disponible : " + TexteErreur(hr));
  IUnknown* objet = nullptr;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, iid, reinterpret_cast<void**>(&objet));
  // A null object is rejected even when the call reports success; E_POINTER then supplies the
  // text.
  if (FAILED(hr) || !objet) {
    if (objet) objet->Release();
    throw ErreurMoteur("Impossible de créer un objet '" + classe + "' : " + TexteErreur(FAILED(hr) ? hr : E_POINTER));
  }
  return objet;
}

void VerifierAppel(HRESULT hr, IUnknown* objet, const IID& iid, const std::string& appel) {
  if (SUCCEEDED(hr)) return;
  // The object's description is read only when the object says it sets one for this
  // interface: otherwise the thread's error object may be another call's.
  std::string message;
  ISupportErrorInfo* support = nullptr;
  if (objet && SUCCEEDED(objet->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support))) && support) {
    const bool donne = support->InterfaceSupportsErrorInfo(iid) == S_OK;
    support->Release();
    IErrorInfo* info = nullptr;
    if (donne && GetErrorInfo(0, &info) == S_OK && info) {
      BSTR description = nullptr;
      if (SUCCEEDED(info->GetDescription(&description)) && description)
        message = Utf8(std::wstring_view(description, SysStringLen(description)));
      // SysFreeString accepts a null BSTR, so it runs whether or not GetDescription gave a
      // description.
      SysFreeString(description);
      info->Release();
    }
  }
  if (message.empty()) message = appel + " : " + TexteErreur(hr);
  throw ErreurMoteur(message);
}

TexteBstr::TexteBstr(const std::string& texte) {
  const std::wstring large = Large(texte);
  // The wide text is copied with its length, so it does not depend on a terminating zero.
  texte_ = SysAllocStringLen(large.data(), static_cast<UINT>(large.size()));
  if (!texte_) throw ErreurMoteur("Mémoire insuffisante");
}

TexteBstr::~TexteBstr() { SysFreeString(texte_); }

}  // namespace kv::moteur::win32
