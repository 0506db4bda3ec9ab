#include "app/urls.hpp"

#include "util/erreur.hpp"
#include "util/texte.hpp"

namespace kv {

namespace {

bool NonReserve(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

void AjoutePourcent(std::string& sortie, unsigned char c) {
  static constexpr char hex[] = "0123456789ABCDEF";
  sortie += '%';
  sortie += hex[c >> 4];
  sortie += hex[c & 0x0F];
}

}  // namespace

std::string EncoderSegmentUrl(std::string_view segment) {
  std::string encode;
  encode.reserve(segment.size());
  // "." and ".." are dot-segments: left as they are, a client or server would
  // resolve them and request a page outside the application.
  const bool pointsSeuls = segment == "." || segment == "..";
  for (const char caractere : segment) {
    const auto c = static_cast<unsigned char>(caractere);
    if (NonReserve(c) && !pointsSeuls) encode += caractere;
    else AjoutePourcent(encode, c);
  }
  return encode;
}

UrlsSuite UrlsPourRacine(const std::string& racineAvecSeparateur, const ReglagesWeb& reglages) {
  const std::string nom = NomSansExtension(RetireFin(racineAvecSeparateur, Separateur()));
  // Without a name every page would be asked of the site's root, and a missing page there
  // would pass for damaged databases.
  if (nom.empty())
    throw Erreur("Le dossier d'installation \"" + racineAvecSeparateur + "\" ne donne aucun nom d'application web.");
  const std::string application = EncoderSegmentUrl(nom);
  const std::string base = reglages.origine + "/" + application;
  return UrlsSuite{
      reglages.origine + "/adminiis/admin/login.asp",
      base + "/include/init.asp",
      base + "/modules/razevororo/include/init.asp",
      base + "/modules/tavik/include/init.asp",
  };
}

}  // namespace kv
