// Page requests with libcurl.
#include "app/page_http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>

namespace kv {

namespace {

// What the header callback learnt of the answers received so far.
struct EtatReponse {
  bool interimRefuse = false;  // an interim status other than 100 came first
  bool location = false;       // the latest answer carries a Location header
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
// request at once.
int SuivreAbandon(void* utilisateur, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* abandon = static_cast<const std::atomic<bool>*>(utilisateur);
  return abandon && abandon->load() ? 1 : 0;
}

std::size_t JeterCorps(char*, std::size_t taille, std::size_t nombre, void*) { return taille * nombre; }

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
  EtatReponse etat;

  // Limits: a connection that is never made, and a server that accepts and then sends
  // nothing for that long. No limit on the whole request: an initialisation page may
  // take minutes while it keeps the connection alive.
  const long delaiConnexion = std::max(1L, reglages.delaiConnexionSecondes);
  const long delaiSilence = std::max(1L, reglages.delaiSilenceSecondes);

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
      curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, delaiSilence) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &RecevoirEntete) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_HEADERDATA, &etat) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &JeterCorps) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &SuivreAbandon) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_XFERINFODATA, abandon) == CURLE_OK &&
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
