#include "engine/win32/com.hpp"

#include <oleauto.h>

namespace kv::moteur::win32 {

namespace {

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
  aLiberer_ = SUCCEEDED(hr);  // S_OK or S_FALSE: one more reference to give back
  if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) throw ErreurMoteur("Initialisation de COM impossible : " + TexteErreur(hr));
}

InitialisationCom::~InitialisationCom() {
  if (aLiberer_) CoUninitialize();
}

Automate::Automate(const std::string& classe) : classe_(classe) {
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(Large(classe).c_str(), &clsid);
  if (FAILED(hr)) throw ErreurMoteur("La classe '" + classe + "' n'est pas disponible : " + TexteErreur(hr));
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IDispatch, reinterpret_cast<void**>(&objet_));
  if (FAILED(hr) || !objet_) {
    objet_ = nullptr;
    throw ErreurMoteur("Impossible de créer un objet '" + classe + "' : " + TexteErreur(hr));
  }
}

Automate::~Automate() { Liberer(); }

void Automate::Liberer() {
  if (objet_) objet_->Release();
  objet_ = nullptr;
}

void Automate::Appeler(const std::string& methode, const std::vector<std::string>& arguments) {
  if (!objet_) throw ErreurMoteur("Objet '" + classe_ + "' libéré");
  std::wstring nom = Large(methode);
  LPOLESTR noms[] = {nom.data()};
  DISPID id = 0;
  HRESULT hr = objet_->GetIDsOfNames(IID_NULL, noms, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) throw ErreurMoteur(classe_ + "." + methode + " : " + TexteErreur(hr));

  // Automation takes its arguments last first.
  std::vector<VARIANT> valeurs(arguments.size());
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    VARIANT& v = valeurs[arguments.size() - 1 - i];
    VariantInit(&v);
    const std::wstring large = Large(arguments[i]);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringLen(large.data(), static_cast<UINT>(large.size()));
  }
  DISPPARAMS parametres{valeurs.data(), nullptr, static_cast<UINT>(valeurs.size()), 0};
  EXCEPINFO exception{};
  VARIANT resultat;
  VariantInit(&resultat);
  UINT argumentFautif = 0;
  hr = objet_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parametres, &resultat, &exception, &argumentFautif);
  VariantClear(&resultat);
  for (auto& v : valeurs) VariantClear(&v);

  if (hr == DISP_E_EXCEPTION) {
    if (exception.pfnDeferredFillIn) exception.pfnDeferredFillIn(&exception);
    std::string message = exception.bstrDescription ? Utf8(std::wstring_view(exception.bstrDescription, SysStringLen(exception.bstrDescription))) : std::string();
    if (message.empty()) message = TexteErreur(exception.scode ? exception.scode : hr);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    throw ErreurMoteur(message);
  }
  if (FAILED(hr)) throw ErreurMoteur(classe_ + "." + methode + " : " + TexteErreur(hr));
}

}  // namespace kv::moteur::win32
