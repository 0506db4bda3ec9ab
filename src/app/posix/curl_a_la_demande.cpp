// libcurl loaded at the first page request rather than when the program starts. Linked at
// start, libcurl and what it needs (TLS, HTTP/2, LDAP, Kerberos, SSH...) are some thirty
// shared libraries, which made every command, even --version, start several times slower
// than a plain tool. The program calls libcurl's functions as usual; each one here loads the
// library on first use and forwards to it. When libcurl cannot be loaded, the calls fail the
// way libcurl itself reports a failure (CURLE_FAILED_INIT, no handle), so a page request
// simply fails.
// The functions are defined here under their own names: no type-checking macros over them.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>

namespace {

void* Bibliotheque() {
  static void* bibliotheque = [] {
    void* b = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!b) b = dlopen("libcurl-gnutls.so.4", RTLD_NOW | RTLD_LOCAL);
    return b;
  }();
  return bibliotheque;
}

// The library's function of that name, looked up once; null when it cannot be loaded.
template <typename Signature>
Signature* Fonction(const char* nom) {
  void* bibliotheque = Bibliotheque();
  return bibliotheque ? reinterpret_cast<Signature*>(dlsym(bibliotheque, nom)) : nullptr;
}

#define KV_CURL(nom) \
  static auto* const reel = Fonction<decltype(::nom)>(#nom)

}  // namespace

extern "C" {

CURLcode curl_global_init(long drapeaux) {
  KV_CURL(curl_global_init);
  return reel ? reel(drapeaux) : CURLE_FAILED_INIT;
}

void curl_global_cleanup(void) {
  KV_CURL(curl_global_cleanup);
  if (reel) reel();
}

CURL* curl_easy_init(void) {
  KV_CURL(curl_easy_init);
  return reel ? reel() : nullptr;
}

void curl_easy_cleanup(CURL* poignee) {
  KV_CURL(curl_easy_cleanup);
  if (reel) reel(poignee);
}

void curl_easy_reset(CURL* poignee) {
  KV_CURL(curl_easy_reset);
  if (reel) reel(poignee);
}

CURLcode curl_easy_perform(CURL* poignee) {
  KV_CURL(curl_easy_perform);
  return reel ? reel(poignee) : CURLE_FAILED_INIT;
}

const char* curl_easy_strerror(CURLcode code) {
  KV_CURL(curl_easy_strerror);
  return reel ? reel(code) : "libcurl introuvable";
}

curl_slist* curl_slist_append(curl_slist* liste, const char* texte) {
  KV_CURL(curl_slist_append);
  return reel ? reel(liste, texte) : nullptr;
}

void curl_slist_free_all(curl_slist* liste) {
  KV_CURL(curl_slist_free_all);
  if (reel) reel(liste);
}

// The option's number tells the type of its one argument: it is read as that type and
// passed on as that type.
CURLcode curl_easy_setopt(CURL* poignee, CURLoption option, ...) {
  KV_CURL(curl_easy_setopt);
  if (!reel) return CURLE_FAILED_INIT;
  std::va_list arguments;
  va_start(arguments, option);
  CURLcode code;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    code = reel(poignee, option, va_arg(arguments, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    code = reel(poignee, option, va_arg(arguments, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    using Rappel = void (*)();
    code = reel(poignee, option, va_arg(arguments, Rappel));
  } else if (option < CURLOPTTYPE_BLOB) {
    code = reel(poignee, option, va_arg(arguments, curl_off_t));
  } else {
    code = reel(poignee, option, va_arg(arguments, void*));
  }
  va_end(arguments);
  return code;
}

// Every piece of information is written through a pointer of the asked type.
CURLcode curl_easy_getinfo(CURL* poignee, CURLINFO information, ...) {
  KV_CURL(curl_easy_getinfo);
  if (!reel) return CURLE_FAILED_INIT;
  std::va_list arguments;
  va_start(arguments, information);
  const CURLcode code = reel(poignee, information, va_arg(arguments, void*));
  va_end(arguments);
  return code;
}

}  // extern "C"
