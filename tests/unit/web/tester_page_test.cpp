/*
 * Exercises Verification::TesterPage, which requests one URL and reports whether the answer counts
 * as a success, against a local test server whose answers are set by configuration text. Reglages
 * and Tester build the web settings and a fresh Verification for each call, with an in-memory log
 * that must stay empty. Tables cover statuses, redirects, body framing and cut-off bodies, and
 * then the silence, total-time and size limits. Single tests cover a refused connection, a server
 * that never answers, a stop request from another thread, cookies, the exact request line,
 * redirects left unfollowed, settings taken from the environment and proxy variables. PortFerme
 * supplies an origin where connections are refused.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "app/urls.hpp"
#include "app/verification.hpp"
#include "support/serveur_iis.hpp"
#include "support/temporaire.hpp"

namespace kv {
namespace {

using kvtest::ServeurIis;

// The connection limit is fixed at 5 s. The silence limit defaults to 5 s and is lowered by tests
// that need a prompt failure. Total time and size keep their defaults unless a test sets them.
ReglagesWeb Reglages(const ServeurIis& serveur, long silence = 5) {
  ReglagesWeb reglages;
  reglages.origine = serveur.Origine();
  reglages.delaiConnexionSecondes = 5;
  reglages.delaiSilenceSecondes = silence;
  return reglages;
}

// A new log and Verification on every call keep calls independent, so the cookie and connection
// tests can compare two calls made with the same settings.
bool Tester(const ReglagesWeb& reglages, const std::string& url) {
  JournalMemoire journal;
  Verification verification(journal, Verification::Services{.web = reglages});
  const bool resultat = verification.TesterPage(url);
  EXPECT_TRUE(journal.Lignes().empty()) << "a page request writes nothing to the log";
  return resultat;
}

// A loopback port bound but not listening: a connection to it is refused.
class PortFerme {
public:
  // The zeroed address has port 0, so bind lets the system choose a free loopback port, and
  // getsockname reads that port back. Since listen is never called, connecting to it is refused.
  PortFerme() {
    sock_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t taille = sizeof adresse;
    // On failure the test is only marked failed and construction goes on; if bind fails, the
    // address is left unchanged and port_ becomes 0.
    if (::bind(sock_, reinterpret_cast<sockaddr*>(&adresse), taille) != 0 ||
        ::getsockname(sock_, reinterpret_cast<sockaddr*>(&adresse), &taille) != 0)
      ADD_FAILURE() << "cannot reserve a port";
    port_ = ntohs(adresse.sin_port);
  }
  // The socket stays bound for the object's whole life, which keeps the port held while the test
  // uses it.
  ~PortFerme() { ::close(sock_); }
  std::string Origine() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
  int sock_ = -1;
  int port_ = 0;
};

struct CasReponse {
  const char* nom;
  const char* configuration;  // how the server answers every path
  bool attendu;
};

class TesterPageReponses : public ::testing::TestWithParam<CasReponse> {};

TEST_P(TesterPageReponses, JudgesTheAnswer) {
  ServeurIis serveur;
  serveur.Configurer(GetParam().configuration);
  const std::string url = serveur.Origine() + "/vorizavivur/include/init.asp";
  EXPECT_EQ(Tester(Reglages(serveur), url), GetParam().attendu);
  // Exactly one request is expected for every case, including redirects and failures: TesterPage
  // neither retries nor follows.
  EXPECT_EQ(serveur.Requetes().size(), 1u) << "one request, never followed or repeated";
}

// Read from the table: any 2xx status, 204 and 299 included, is a success even when the body
// carries an ASP error text. Any Location header makes the answer fail, even with 200 or 204.
// Every 3xx, 4xx and 5xx status fails. An interim 100 before the 200 is accepted, but 102 or 199
// is not. Chunked and close-delimited bodies are read to their end, while a reset or a body that
// is cut short fails.
INSTANTIATE_TEST_SUITE_P(
    Table, TesterPageReponses,
    ::testing::Values(
        CasReponse{"Ok", "* 200", true},
        CasReponse{"OkWithAnAspErrorText", "* 200 corps=<font>Microsoft VBScript runtime error '800a000d'</font>", true},
        CasReponse{"NoContent", "* 204", true},
        CasReponse{"Status299", "* 299", true},
        CasReponse{"ChunkedBody", "* 200 morceaux corps=un corps en plusieurs morceaux", true},
        CasReponse{"BodyEndsWhenServerCloses", "* 200 fermeture corps=lu jusqu'à la fermeture", true},
        CasReponse{"InterimContinueThenOk", "* 200 interim=100", true},
        CasReponse{"SlowAnswerWithinTheLimit", "* 200 delai=400", true},
        CasReponse{"OkWithLocation", "* 200 location=http://127.0.0.1/ailleurs.asp", false},
        CasReponse{"NoContentWithLocation", "* 204 location=/ailleurs.asp", false},
        CasReponse{"Found", "* 302 location=http://127.0.0.1/adminiis/admin/login.asp", false},
        CasReponse{"MovedPermanently", "* 301 location=/nouveau/", false},
        CasReponse{"RedirectWithoutLocation", "* 307", false},
        CasReponse{"NotModified", "* 304", false},
        CasReponse{"NotFound", "* 404", false},
        CasReponse{"ServerError", "* 500 corps=erreur", false},
        CasReponse{"Unauthorized", "* 401", false},
        CasReponse{"ProxyAuthenticationRequired", "* 407", false},
        CasReponse{"OtherInformationalStatusAlone", "* 199", false},
        CasReponse{"OtherInformationalStatusThenOk", "* 200 interim=102", false},
        CasReponse{"ConnectionReset", "* 200 reinit", false},
        CasReponse{"BodyShorterThanDeclared", "* 200 coupe corps=un corps qui ne viendra pas en entier", false},
        CasReponse{"ChunksNeverEnded", "* 200 morceaux coupe corps=un corps qui ne viendra pas en entier", false}),
    [](const ::testing::TestParamInfo<CasReponse>& cas) { return std::string(cas.param.nom); });

// The limits of one request: silence counted from the last byte received, however slowly
// the bytes come; the whole request's time and body size bound an answer that never ends.
struct CasLimite {
  const char* nom;
  const char* configuration;
  // silence and total are in seconds and tailleMax is in bytes; each feeds the field of the same
  // meaning in ReglagesWeb.
  long silence, total, tailleMax;
  bool attendu;
};

class TesterPageLimites : public ::testing::TestWithParam<CasLimite> {};

TEST_P(TesterPageLimites, JudgesTheAnswer) {
  const CasLimite& cas = GetParam();
  ServeurIis serveur;
  serveur.Configurer(cas.configuration);
  // The case's silence goes through Reglages, and the total and size limits are then written over
  // the defaults.
  ReglagesWeb reglages = Reglages(serveur, cas.silence);
  reglages.delaiTotalSecondes = cas.total;
  reglages.tailleMaxOctets = cas.tailleMax;
  EXPECT_EQ(Tester(reglages, serveur.Origine() + "/vorizavivur/include/init.asp"), cas.attendu);
}

// Worked cases: bytes 1.2 s apart never reach a 3 s silence, so four bytes taking nearly 5 s still
// pass. The 10-byte body "0123456789" passes a limit of 10 and fails a limit of 9, whether its
// length is declared or read to the close. At 2 bytes a second an endless body never falls silent
// for 5 s, so only the 3 s total ends it. 1 << 20 is 1,048,576 bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, TesterPageLimites,
    ::testing::Values(
        // One byte every 1.2 s never leaves the server silent for 3 s.
        CasLimite{"TrickleUnderTheSilenceLimit", "* 200 goutte=1200 corps=abcd", 3, 60, 1000, true},
        CasLimite{"TrickleOverTheSilenceLimit", "* 200 goutte=2500 corps=abcd", 1, 60, 1000, false},
        CasLimite{"BodyOfExactlyTheSizeLimit", "* 200 corps=0123456789", 5, 60, 10, true},
        CasLimite{"DeclaredBodyOverTheSizeLimit", "* 200 corps=0123456789", 5, 60, 9, false},
        CasLimite{"UndeclaredBodyOverTheSizeLimit", "* 200 fermeture corps=0123456789", 5, 60, 9, false},
        CasLimite{"EndlessFastBody", "* 200 sansfin corps=<p>encore</p>", 5, 600, 1 << 20, false},
        CasLimite{"EndlessBodyAtTwoBytesASecond", "* 200 sansfin goutte=500 corps=ab", 5, 3, 1 << 20, false}),
    [](const ::testing::TestParamInfo<CasLimite>& cas) { return std::string(cas.param.nom); });

// Only the origin is set, so the connection and silence limits are the ReglagesWeb defaults. A
// refusal must still give false rather than an exception.
TEST(TesterPage, RefusedConnectionIsFalse) {
  const PortFerme ferme;
  ReglagesWeb reglages;
  reglages.origine = ferme.Origine();
  EXPECT_FALSE(Tester(reglages, ferme.Origine() + "/adminiis/admin/login.asp"));
}

// With "bloque" the server receives the request but never answers, so only the 1 s silence limit
// can end the call. The 30 s bound shows that the configured value, not the default, applied.
TEST(TesterPage, ServerThatNeverAnswersFailsWithinTheSilenceLimit) {
  ServeurIis serveur;
  serveur.Configurer("* 200 bloque\n");
  const auto debut = std::chrono::steady_clock::now();
  EXPECT_FALSE(Tester(Reglages(serveur, 1), serveur.Origine() + "/adminiis/admin/login.asp"));
  // Well under the default limit of minutes: the configured second decided it.
  EXPECT_LT(std::chrono::steady_clock::now() - debut, std::chrono::seconds(30));
  EXPECT_EQ(serveur.Requetes().size(), 1u);
}

TEST(TesterPage, AStopRequestEndsAHangingRequestAsAnInterruption) {
  ServeurIis serveur;
  serveur.Configurer("* 200 bloque\n");
  JournalMemoire journal;
  // A 600 s silence limit means that only the stop request can end this call within the test.
  Verification verification(journal, Verification::Services{.web = Reglages(serveur, 600)});
  std::thread arret([&] {
    while (serveur.Requetes().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    verification.DemanderArret();
  });
  // Not "false": a page given up on says nothing of the database behind it.
  EXPECT_THROW(verification.TesterPage(serveur.Origine() + "/x/include/init.asp"), Interruption);
  // The thread captures the server and the verification by reference, so it must be joined before
  // they go out of scope.
  arret.join();
}

TEST(TesterPage, EachCallHasItsOwnConnectionAndSendsNoCookie) {
  ServeurIis serveur;
  // The server sets a session cookie on its first answer, and the second call must not send it
  // back.
  serveur.Configurer("* 200 cookie=ASPSESSIONID=abc123;path=/\n");
  const ReglagesWeb reglages = Reglages(serveur);
  const std::string url = serveur.Origine() + "/adminiis/admin/login.asp";
  EXPECT_TRUE(Tester(reglages, url));
  EXPECT_TRUE(Tester(reglages, url));
  const auto requetes = serveur.Requetes();
  ASSERT_EQ(requetes.size(), 2u);
  EXPECT_NE(requetes[0].connexion, requetes[1].connexion);
  EXPECT_EQ(requetes[0].cookie, "");
  EXPECT_EQ(requetes[1].cookie, "");
}

TEST(TesterPage, SendsOneHttp11GetWithTheEncodedPathUnchanged) {
  ServeurIis serveur;
  // The root's last folder "mon appli;x" becomes one encoded segment, and the request line must
  // carry it exactly as encoded, with no decoding or re-encoding on the way.
  const UrlsSuite urls = UrlsPourRacine("/srv/mon appli;x/", Reglages(serveur));
  EXPECT_TRUE(Tester(Reglages(serveur), urls.serveur));
  const auto requetes = serveur.Requetes();
  ASSERT_EQ(requetes.size(), 1u);
  EXPECT_EQ(requetes[0].ligne, "GET /mon%20appli%3Bx/include/init.asp HTTP/1.1");
}

TEST(TesterPage, RedirectTargetIsNotRequested) {
  ServeurIis serveur;
  serveur.Configurer("/include/init.asp 302 location=/adminiis/admin/login.asp\n");
  // The redirect's target path is never requested: the single recorded request is to the original
  // path.
  EXPECT_FALSE(Tester(Reglages(serveur), serveur.Origine() + "/vorizavivur/include/init.asp"));
  const auto requetes = serveur.Requetes();
  ASSERT_EQ(requetes.size(), 1u);
  EXPECT_EQ(requetes[0].Chemin(), "/vorizavivur/include/init.asp");
}

// The environment moves the origin and sets the limits of the tool's own requests.
TEST(TesterPage, TakesOriginAndSilenceLimitFromTheEnvironment) {
  ServeurIis serveur;
  serveur.Configurer("/adminiis/admin/login.asp 200\n/include/init.asp 200 bloque\n");
  // The origin is given with a trailing "/", yet the built URL on the next check has no doubled
  // slash.
  const kvtest::VariableTemporaire origine("KORVELVERIF_WEB_ORIGIN", serveur.Origine() + "/");
  const kvtest::VariableTemporaire silence("KORVELVERIF_WEB_DELAI_SILENCE", "1");
  JournalMemoire journal;
  // Built with the log alone, this Verification still reaches the server and fails the hanging
  // page within 30 s, so it too reads its origin and silence limit from the environment.
  Verification verification(journal);
  const UrlsSuite urls = UrlsPourRacine("/srv/vorizavivur/", ReglagesWeb::DepuisEnvironnement());
  EXPECT_EQ(urls.iis, serveur.Origine() + "/adminiis/admin/login.asp");
  EXPECT_TRUE(verification.TesterPage(urls.iis));
  const auto debut = std::chrono::steady_clock::now();
  EXPECT_FALSE(verification.TesterPage(urls.serveur));
  EXPECT_LT(std::chrono::steady_clock::now() - debut, std::chrono::seconds(30));
  // Two requests in all, one per call: the hanging page was not retried after the silence limit.
  EXPECT_EQ(serveur.Requetes().size(), 2u);
}

// The environment's proxy settings would send the request elsewhere; the tool never
// uses a proxy.
TEST(TesterPage, IgnoresProxyEnvironment) {
  ServeurIis serveur;
  const PortFerme mandataire;
  // Both proxy variables point at a port that refuses connections, so a success shows the request
  // went straight to the server.
  const kvtest::VariableTemporaire http("http_proxy", mandataire.Origine());
  const kvtest::VariableTemporaire tout("ALL_PROXY", mandataire.Origine());
  EXPECT_TRUE(Tester(Reglages(serveur), serveur.Origine() + "/adminiis/admin/login.asp"));
}

}  // namespace
}  // namespace kv
