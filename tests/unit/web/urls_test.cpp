/*
 * Tests URL building. EncoderSegmentUrl percent-encodes one path segment. UrlsPourRacine takes the
 * application's name from an install root's last folder and builds the run's four page URLs on the
 * configured origin. Verification::RacineInstallation normalises a typed root so that it ends in
 * exactly one separator. The last test feeds that normalised root into UrlsPourRacine, which
 * throws Erreur when no name can be drawn.
 */
#include <gtest/gtest.h>

#include "app/urls.hpp"
#include "app/verification.hpp"
#include "util/erreur.hpp"

namespace kv {
namespace {

TEST(EncoderSegmentUrl, EncodesAllButUnreservedCharacters) {
  const struct {
    const char* segment;
    const char* attendu;
  } cas[] = {
      {"vorizavivur", "vorizavivur"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"mon appli", "mon%20appli"},
      {"a;b?c#d%e", "a%3Bb%3Fc%23d%25e"},
      {"a/b\\c", "a%2Fb%5Cc"},
      {"caf\xC3\xA9", "caf%C3%A9"},
      {"x&y=z+1", "x%26y%3Dz%2B1"},
      {".", "%2E"},
      {"..", "%2E%2E"},
      {"...", "..."},
      {"", ""},
  };
  // Only letters, digits and "-._~" pass through; every other byte, each byte of a UTF-8 "é"
  // included, becomes an uppercase %XX. A lone "." or ".." is encoded so it cannot act as a dot
  // segment, "..." is kept, and an empty segment stays empty.
  for (const auto& c : cas) EXPECT_EQ(EncoderSegmentUrl(c.segment), c.attendu) << c.segment;
}

TEST(UrlsPourRacine, BuildsTheFourUrlsOfTheRun) {
  const ReglagesWeb reglages;  // default origin
  const UrlsSuite urls = UrlsPourRacine("/srv/vorizavivur/", reglages);
  EXPECT_EQ(urls.iis, "http://127.0.0.1/adminiis/admin/login.asp");
  EXPECT_EQ(urls.serveur, "http://127.0.0.1/vorizavivur/include/init.asp");
  EXPECT_EQ(urls.razevororo, "http://127.0.0.1/vorizavivur/modules/razevororo/include/init.asp");
  EXPECT_EQ(urls.tavik, "http://127.0.0.1/vorizavivur/modules/tavik/include/init.asp");
}

TEST(UrlsPourRacine, NamesTheApplicationAfterTheRootsLastFolder) {
  ReglagesWeb reglages;
  reglages.origine = "http://127.0.0.1:8080";
  const struct {
    const char* racine;
    const char* serveur;
  } cas[] = {
      {"/srv/vorizavivur/", "http://127.0.0.1:8080/vorizavivur/include/init.asp"},
      {"/srv/vorizavivur", "http://127.0.0.1:8080/vorizavivur/include/init.asp"},
      // A Windows-style root typed on this platform still splits at "\" and ":".
      {"d:\\vorizavivur/", "http://127.0.0.1:8080/vorizavivur/include/init.asp"},
      {"d:vorizavivur/", "http://127.0.0.1:8080/vorizavivur/include/init.asp"},
      {"/srv/korvel.v2/", "http://127.0.0.1:8080/korvel/include/init.asp"},
      // Outside text stays inside its one path segment.
      {"/srv/mon appli;x?y#z%41/", "http://127.0.0.1:8080/mon%20appli%3Bx%3Fy%23z%2541/include/init.asp"},
      {"/srv/../", "http://127.0.0.1:8080/%2E/include/init.asp"},
  };
  // Traced from the cases: the trailing separator is optional, and "\" and ":" also end a folder.
  // The name stops at its last dot, so "korvel.v2" gives "korvel" and ".." gives ".", which is
  // then encoded as %2E.
  for (const auto& c : cas) EXPECT_EQ(UrlsPourRacine(c.racine, reglages).serveur, c.serveur) << c.racine;
}

// The install root ends in exactly one separator, however many it was typed with, so that
// its last folder, and the application's name, never read as empty.
TEST(RacineInstallation, EndsInOneSeparator) {
  const struct {
    const char* saisie;
    const char* racine;
    const char* serveur;  // "" when no application name can be drawn from it
  } cas[] = {
      {"/srv/suite", "/srv/suite/", "http://127.0.0.1/suite/include/init.asp"},
      {"/srv/suite/", "/srv/suite/", "http://127.0.0.1/suite/include/init.asp"},
      {"/srv/suite//", "/srv/suite/", "http://127.0.0.1/suite/include/init.asp"},
      {"/srv/suite////", "/srv/suite/", "http://127.0.0.1/suite/include/init.asp"},
      {"/srv//suite/", "/srv//suite/", "http://127.0.0.1/suite/include/init.asp"},
      {"/", "/", ""},
      {"///", "/", ""},
      {"/srv/.cache//", "/srv/.cache/", ""},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.saisie);
    const std::string racine = Verification::RacineInstallation(c.saisie);
    EXPECT_EQ(racine, c.racine);
    // An empty expected URL marks a root with no name: "/" has no last folder, and ".cache" cut at
    // its dot leaves nothing.
    if (*c.serveur) {
      EXPECT_EQ(UrlsPourRacine(racine, ReglagesWeb{}).serveur, c.serveur);
    } else {
      EXPECT_THROW(UrlsPourRacine(racine, ReglagesWeb{}), Erreur);
    }
  }
  // An empty input has no root at all and is refused with Erreur rather than being turned into
  // "/".
  EXPECT_THROW(Verification::RacineInstallation(""), Erreur);
}

}  // namespace
}  // namespace kv
