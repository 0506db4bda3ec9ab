#pragma once
// The local URLs of a test-and-repair run, derived from the install root.
#include <string>
#include <string_view>

#include "app/reglages_web.hpp"

namespace kv {

// One path segment with every byte outside RFC 3986's unreserved characters
// (A-Z a-z 0-9 - . _ ~) written as %XX. A segment that is exactly "." or ".." is
// encoded whole, so that it names a folder instead of moving up the path.
std::string EncoderSegmentUrl(std::string_view segment);

struct UrlsSuite {
  std::string iis;         // the administration site's login page
  std::string serveur;     // initialisation page of the server database
  std::string razevororo;  // initialisation page of the razevororo database
  std::string tavik;       // initialisation page of the tavik database
};

// The web application is named after the install root's last folder, without its
// extension; the name goes into the URLs as one encoded segment. Throws Erreur when that
// name is empty (a root such as "/" or ".suite").
UrlsSuite UrlsPourRacine(const std::string& racineAvecSeparateur, const ReglagesWeb& reglages);

}  // namespace kv
