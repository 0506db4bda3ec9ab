// Page requests with WinHTTP.
#include "app/page_http.hpp"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "util/win32/texte_large.hpp"

#define KV_LARGE_(texte) L##texte
#define KV_LARGE(texte) KV_LARGE_(texte)

namespace kv {

namespace {

struct FermerHandle {
  void operator()(void* handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<std::remove_pointer_t<HINTERNET>, FermerHandle>;

int Millisecondes(long secondes) {
  return static_cast<int>(std::clamp<long long>(static_cast<long long>(secondes) * 1000, 1000, INT_MAX));
}

bool EnteteTexte(HINTERNET requete, DWORD quoi, std::wstring& valeur) {
  DWORD taille = 0;
  WinHttpQueryHeaders(requete, quoi, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &taille, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;  // ERROR_WINHTTP_HEADER_NOT_FOUND: absent
  std::wstring tampon(taille / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(requete, quoi, WINHTTP_HEADER_NAME_BY_INDEX, tampon.data(), &taille, WINHTTP_NO_HEADER_INDEX)) return false;
  tampon.resize(taille / sizeof(wchar_t));
  valeur = tampon;
  return true;
}

bool Requete(const std::string& url, const ReglagesWeb& reglages) {
  // A URL that is not valid UTF-8 is refused rather than sent with U+FFFD in it.
  const std::optional<std::wstring> exacte = plateforme::LargeExact(url);
  if (!exacte || exacte->empty()) return false;
  const std::wstring& urlLarge = *exacte;

  URL_COMPONENTS morceaux{};
  morceaux.dwStructSize = sizeof morceaux;
  morceaux.dwSchemeLength = static_cast<DWORD>(-1);
  morceaux.dwHostNameLength = static_cast<DWORD>(-1);
  morceaux.dwUrlPathLength = static_cast<DWORD>(-1);
  morceaux.dwExtraInfoLength = static_cast<DWORD>(-1);
  // No flag: the path is neither decoded nor escaped, it goes on the request line as given.
  if (!WinHttpCrackUrl(urlLarge.c_str(), static_cast<DWORD>(urlLarge.size()), 0, &morceaux)) return false;
  if (morceaux.nScheme != INTERNET_SCHEME_HTTP && morceaux.nScheme != INTERNET_SCHEME_HTTPS) return false;
  const std::wstring hote(morceaux.lpszHostName, morceaux.dwHostNameLength);
  std::wstring chemin(morceaux.lpszUrlPath, morceaux.dwUrlPathLength);
  if (morceaux.lpszExtraInfo) chemin.append(morceaux.lpszExtraInfo, morceaux.dwExtraInfoLength);
  if (chemin.empty()) chemin = L"/";

  // A session per request: no connection, cookie or credential survives it. No proxy,
  // whatever the machine's settings say.
  Handle session(WinHttpOpen(KV_LARGE("KorvelVerif/" KV_VERSION), WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return false;
  // Limits: the connection, and the silence of a server that sends nothing (each receive
  // waits at most that long, from the last byte received); the whole request's time and
  // body size are watched while the body is read.
  const ULONGLONG debut = GetTickCount64();
  const ULONGLONG dureeMax = static_cast<ULONGLONG>(std::max(1L, reglages.delaiTotalSecondes)) * 1000;
  const std::uint64_t corpsMax = static_cast<std::uint64_t>(std::max(0L, reglages.tailleMaxOctets));
  const int connexion = Millisecondes(reglages.delaiConnexionSecondes);
  const int silence = Millisecondes(reglages.delaiSilenceSecondes);
  if (!WinHttpSetTimeouts(session.get(), connexion, connexion, silence, silence)) return false;

  Handle lien(WinHttpConnect(session.get(), hote.c_str(), morceaux.nPort, 0));
  if (!lien) return false;
  const DWORD drapeaux = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
                         (morceaux.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
  Handle requete(WinHttpOpenRequest(lien.get(), L"GET", chemin.c_str(), nullptr /* HTTP/1.1 */, WINHTTP_NO_REFERER,
                                    WINHTTP_DEFAULT_ACCEPT_TYPES, drapeaux));
  if (!requete) return false;

  // Redirects are not followed, cookies neither kept nor sent, authentication requests
  // answered by nobody, the connection not kept for another request.
  DWORD sansFonction = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_AUTHENTICATION |
                       WINHTTP_DISABLE_KEEP_ALIVE;
  if (!WinHttpSetOption(requete.get(), WINHTTP_OPTION_DISABLE_FEATURE, &sansFonction, sizeof sansFonction)) return false;
  DWORD sansIdentite = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;  // never send the user's logon
  WinHttpSetOption(requete.get(), WINHTTP_OPTION_AUTOLOGON_POLICY, &sansIdentite, sizeof sansIdentite);
  DWORD attenteEntetes = static_cast<DWORD>(silence);  // otherwise 90 s for the whole header
  WinHttpSetOption(requete.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &attenteEntetes, sizeof attenteEntetes);

  if (!WinHttpSendRequest(requete.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) return false;
  // An interim 100 is consumed here; WinHTTP gives no sight of other interim answers.
  if (!WinHttpReceiveResponse(requete.get(), nullptr)) return false;

  DWORD statut = 0;
  DWORD taille = sizeof statut;
  if (!WinHttpQueryHeaders(requete.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &statut, &taille, WINHTTP_NO_HEADER_INDEX))
    return false;
  std::wstring valeur;
  const bool location = EnteteTexte(requete.get(), WINHTTP_QUERY_LOCATION, valeur);

  // The whole body, read and dropped.
  std::uint64_t recus = 0;
  char tampon[8192];
  for (;;) {
    DWORD disponible = 0;
    if (!WinHttpQueryDataAvailable(requete.get(), &disponible)) return false;
    if (disponible == 0) break;
    DWORD lus = 0;
    if (!WinHttpReadData(requete.get(), tampon, std::min<DWORD>(disponible, sizeof tampon), &lus)) return false;
    if (lus == 0) break;
    recus += lus;
    if (recus > corpsMax || GetTickCount64() - debut > dureeMax) return false;  // an answer without end
  }
  // A connection closed before the declared length arrived may end the loop quietly.
  std::wstring encodage;
  const bool morceauxHttp = EnteteTexte(requete.get(), WINHTTP_QUERY_TRANSFER_ENCODING, encodage) &&
                            encodage.find(L"chunked") != std::wstring::npos;
  std::wstring longueur;
  if (!morceauxHttp && statut != 204 && statut != 304 &&
      EnteteTexte(requete.get(), WINHTTP_QUERY_CONTENT_LENGTH, longueur)) {
    wchar_t* fin = nullptr;
    const unsigned long long attendu = wcstoull(longueur.c_str(), &fin, 10);
    if (fin == longueur.c_str() || recus != attendu) return false;
  }
  return statut >= 200 && statut <= 299 && !location;
}

}  // namespace

// WinHTTP's synchronous calls cannot be cut short from outside: `abandon` is checked
// before the request starts, and the time limits bound the rest.
bool RequetePageReussie(const std::string& url, const ReglagesWeb& reglages,
                        const std::atomic<bool>* abandon) noexcept {
  if (abandon && abandon->load()) return false;
  try {
    return Requete(url, reglages);
  } catch (...) {  // memory exhaustion: a failed request like any other
    return false;
  }
}

}  // namespace kv
