// Page requests with libcurl.
#include "app/page_http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>

namespace kv {

namespace {

using Horloge = std::chrono::steady_clock;

// What the callbacks learnt of the transfer so far.
struct EtatReponse {
  bool interimRefuse = false;  // an interim status other than 100 came first
  bool location = false;       // the latest answer carries a Location header
  const std::atomic<bool>* abandon = nullptr;
  Horloge::time_point dernierOctet = Horloge::now();  // of the answer, header or body
  Horloge::duration silenceMax{};
  curl_off_t corpsRecu = 0;
  curl_off_t corpsMax = 0;
};

bool CommencePar(std::string_view texte, std::string_view debut) {
  if (texte.size() < debut.size()) return false;
  for (std::size_t i = 0; i < debut.size(); ++i) {
    char c = texte[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != debut[i]) return false;
  }
  return true;
}

// libcurl hands every header line of every answer here, status lines included; an
// interim answer's lines come before the final answer's.
std::size_t RecevoirEntete(char* donnees, std::size_t taille, std::size_t nombre, void* utilisateur) {
  auto* etat = static_cast<EtatReponse*>(utilisateur);
  etat->dernierOctet = Horloge::now();
  const std::string_view ligne(donnees, taille * nombre);
  if (CommencePar(ligne, "http/")) {
    // "HTTP/1.1 199 ...": libcurl reads on after any 1xx, but only 100 is an interim
    // answer for this tool; any other 1xx is final, and not a success.
    const std::size_t espace = ligne.find(' ');
    if (espace != std::string_view::npos && ligne.size() >= espace + 4) {
      const std::string_view code = ligne.substr(espace + 1, 3);
      if (code[0] == '1' && code != "100") {
        etat->interimRefuse = true;
        return 0;  // the answer is known: stop here rather than wait for another
      }
    }
    etat->location = false;  // a new answer starts
  } else if (CommencePar(ligne, "location:")) {
    etat->location = true;
  }
  return taille * nombre;
}

// Called by libcurl about once a second, and on every transfer: a non-zero answer ends the
// request at once. The silence limit counts from the last byte received, however slowly
// the bytes before it came.
int SuivreTransfert(void* utilisateur, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* etat = static_cast<const EtatReponse*>(utilisateur);
  if (etat->abandon && etat->abandon->load()) return 1;
  return Horloge::now() - etat->dernierOctet > etat->silenceMax ? 1 : 0;
}

// The body is counted and dropped; beyond the size limit the transfer ends (a failure).
std::size_t RecevoirCorps(char*, std::size_t taille, std::size_t nombre, void* utilisateur) {
  auto* etat = static_cast<EtatReponse*>(utilisateur);
  etat->dernierOctet = Horloge::now();
  etat->corpsRecu += static_cast<curl_off_t>(taille * nombre);
  return etat->corpsRecu > etat->corpsMax ? 0 : taille * nombre;
}

struct LibererCurl {
  void operator()(CURL* poignee) const { curl_easy_cleanup(poignee); }
};

bool InitialiserCurl() {
  static std::once_flag fait;
  static bool reussi = false;
  std::call_once(fait, [] { reussi = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return reussi;
}

}  // namespace

bool RequetePageReussie(const std::string& url, const ReglagesWeb& reglages,
                        const std::atomic<bool>* abandon) noexcept {
  if (!InitialiserCurl()) return false;
  // A fresh handle per request: no connection cache, no cookie engine, nothing that
  // carries over from one request to the next.
  std::unique_ptr<CURL, LibererCurl> poignee(curl_easy_init());
  if (!poignee) return false;
  CURL* h = poignee.get();
  // Limits: a connection that is never made; a server that sends nothing for that long
  // (an initialisation page may take minutes, so long as bytes keep coming); and, so that
  // an answer that never ends cannot hold the run, the whole request's time and body size.
  const long delaiConnexion = std::max(1L, reglages.delaiConnexionSecondes);
  EtatReponse etat;
  etat.abandon = abandon;
  etat.silenceMax = std::chrono::seconds(std::max(1L, reglages.delaiSilenceSecondes));
  etat.corpsMax = std::max(0L, reglages.tailleMaxOctets);
  const long delaiTotal = std::max(1L, reglages.delaiTotalSecondes);

  const bool reglee =
      curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L) == CURLE_OK &&       // the path as given
      curl_easy_setopt(h, CURLOPT_PROXY, "") == CURLE_OK &&            // no proxy, whatever the environment says
      curl_easy_setopt(h, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED)) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&         // called from a worker thread
      curl_easy_setopt(h, CURLOPT_USERAGENT, "KorvelVerif/" KV_VERSION) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, delaiConnexion) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_TIMEOUT, delaiTotal) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, etat.corpsMax) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &RecevoirEntete) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_HEADERDATA, &etat) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &RecevoirCorps) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_WRITEDATA, &etat) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &SuivreTransfert) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_XFERINFODATA, &etat) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
  if (!reglee) return false;

  // A body cut short (declared length not met, chunks not ended) or a connection reset
  // makes perform fail; a body delimited by the server closing the connection is whole.
  if (curl_easy_perform(h) != CURLE_OK || etat.interimRefuse) return false;

  long statut = 0;
  if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &statut) != CURLE_OK) return false;
  return statut >= 200 && statut <= 299 && !etat.location && !etat.interimRefuse;
}

}  // namespace kv
