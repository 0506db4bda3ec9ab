// The program's entry: the window when no command is given, otherwise one operation run
// on the command line, its log lines on standard output.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/journal.hpp"
#include "app/message_erreur.hpp"
#include "app/pilote_odbc.hpp"
#include "app/racine.hpp"
#include "app/verification.hpp"
#include "cli/affichage.hpp"

#ifdef KV_AVEC_FENETRE
#include "gui/qt/application.hpp"
#endif

namespace {

// Exit statuses, after the monitoring-plugins convention (kv::CodeDeSortie for an operation).
constexpr int kToutVaBien = 0;
constexpr int kErreur = 3;

constexpr std::string_view kUsage =
    "Usage : korvelverif [COMMANDE [--racine DOSSIER]]\n"
    "Sans commande, ouvre la fenêtre.\n"
    "\n"
    "Commandes :\n"
    "  verifier               vérifie la base de sons, sans rien changer\n"
    "  nettoyer               supprime les incohérences de la base de sons\n"
    "  reparer                teste et répare les bases de données, enregistre le journal\n"
    "  installer-pilote-odbc  enregistre le pilote « Microsoft Access Driver (*.mdb) »\n"
    "\n"
    "Options :\n"
    "  --racine DOSSIER       dossier d'installation (sinon celui du registre)\n"
    "  --help                 affiche cette aide\n"
    "  --version              affiche la version\n"
    "\n"
    "Code de sortie :\n"
    "  0  rien trouvé, rien changé\n"
    "  1  constats, ou bases saines après une réparation, une restauration\n"
    "     ou une mise de côté\n"
    "  2  « Il y a encore des erreurs » ou « Problème avec IIS »\n"
    "  3  erreur, mauvais usage, ou un autre passage tient le dossier d'installation\n";

void Ecrire(std::FILE* flux, std::string_view texte) {
  if (flux != stdout) std::fflush(stdout);  // what came before stays before, also in one file
  std::fwrite(texte.data(), 1, texte.size(), flux);
  std::fflush(flux);
}

// A log line on standard output: at once on a terminal, in blocks into a pipe or a file.
bool gSortieTerminal = false;

void EcrireLigne(std::string_view ligne) {
  std::fwrite(ligne.data(), 1, ligne.size(), stdout);
  std::fputc('\n', stdout);
  if (gSortieTerminal) std::fflush(stdout);
}

// The command line's log: each line printed as it comes. Only a run that saves its log file
// keeps the lines, in the compact form of JournalMemoire; the sound-library commands keep
// nothing, however many lines they write.
class JournalConsole final : public kv::Journal {
public:
  explicit JournalConsole(bool garder) : garder_(garder) {}
  void AjouteLigne(const std::string& texte) override {
    kv::PourChaqueLigne(texte, EcrireLigne);
    if (garder_) memoire_.AjouteLigne(texte);
  }
  std::vector<std::string> Lignes() override { return memoire_.Lignes(); }

private:
  const bool garder_;
  kv::JournalMemoire memoire_;
};

int MauvaisUsage(const std::string& erreur) {
  Ecrire(stderr, "korvelverif : " + erreur + "\n");
  Ecrire(stderr, kUsage);
  return kErreur;
}

int Echec(const std::string& message) {
  Ecrire(stderr, kv::TexteErreur(message) + "\n");
  return kErreur;
}

struct Demande {
  std::string commande;               // empty: open the window
  std::optional<std::string> racine;  // --racine
  bool aide = false;
  bool version = false;
};

// Reads the arguments; an error message when they make no sense.
std::optional<std::string> Analyser(const std::vector<std::string_view>& arguments, Demande& demande) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (argument == "--help" || argument == "-h") {
      demande.aide = true;
    } else if (argument == "--version") {
      demande.version = true;
    } else if (argument == "--racine" || argument.starts_with("--racine=")) {
      if (demande.racine) return "l'option --racine est donnée deux fois";
      if (argument == "--racine") {
        if (i + 1 >= arguments.size()) return "l'option --racine attend un dossier";
        demande.racine = std::string(arguments[++i]);
      } else {
        demande.racine = std::string(argument.substr(std::string_view("--racine=").size()));
      }
    } else if (argument.starts_with("-") && argument.size() > 1) {
      return "option inconnue : " + std::string(argument);
    } else if (demande.commande.empty()) {
      demande.commande = std::string(argument);
    } else {
      return "argument en trop : " + std::string(argument);
    }
  }
  if (demande.aide || demande.version) return std::nullopt;
  const std::string& c = demande.commande;
  if (!c.empty() && c != "verifier" && c != "nettoyer" && c != "reparer" && c != "installer-pilote-odbc")
    return "commande inconnue : " + c;
  if (demande.racine && (c.empty() || c == "installer-pilote-odbc"))
    return c.empty() ? "l'option --racine demande une commande" : "l'option --racine ne s'applique pas à " + c;
  return std::nullopt;
}

// A stop asked for with Ctrl+C or a termination signal lets the operation end at its next
// safe point; a second one ends the program at once.
std::atomic<kv::Verification*> gVerificationEnCours{nullptr};
static_assert(std::atomic<kv::Verification*>::is_always_lock_free);

extern "C" void ArretDemande(int signal) {
  if (kv::Verification* verification = gVerificationEnCours.load()) verification->DemanderArret();
  std::signal(signal, SIG_DFL);
}

int Executer(const Demande& demande) {
  JournalConsole journal(/*garder=*/demande.commande == "reparer");
  kv::Verification verification(journal);
  const std::string racine = demande.racine ? *demande.racine : kv::LireRacineInstallation();

  gVerificationEnCours = &verification;
  std::signal(SIGINT, ArretDemande);
  std::signal(SIGTERM, ArretDemande);
  struct Retrait {
    ~Retrait() { gVerificationEnCours = nullptr; }
  } retrait;

  kv::Resultat& resultat = verification.DernierResultat();
  try {
    if (demande.commande == "verifier" || demande.commande == "nettoyer") {
      const auto mode = demande.commande == "verifier" ? kv::Verification::Mode::Rapport
                                                      : kv::Verification::Mode::Nettoyage;
      verification.cmdVerifBdeClick(racine, mode);
    } else {
      verification.cmdTesterBdeClick(racine);
    }
  } catch (const std::exception& e) {
    resultat.erreur = kv::TexteErreur(e.what());
  } catch (...) {
    resultat.erreur = kv::TexteErreur("Erreur inconnue");
  }
  if (resultat.erreur) Ecrire(stderr, *resultat.erreur + "\n");
  if (!resultat.journal.empty()) Ecrire(stderr, "Journal enregistré : " + resultat.journal + "\n");
  return kv::CodeDeSortie(resultat);
}

// Registers the stand-in Access driver: what was done on standard output, or why nothing
// was on standard error.
int InstallerPilote() {
  std::string message;
  if (!kv::InstallerPiloteOdbc(message)) return Echec(message);
  if (!message.empty()) Ecrire(stdout, message + "\n");
  return kToutVaBien;
}

int OuvrirLaFenetre([[maybe_unused]] int& argc, [[maybe_unused]] char** argv) {
#ifdef KV_AVEC_FENETRE
  std::string raison;
  if (!kv::cli::AffichageDisponible(raison))
    return MauvaisUsage("impossible d'ouvrir la fenêtre : " + raison + " ; donnez une commande");
  return kv::gui::OuvrirFenetre(argc, argv);
#elif defined(KV_FENETRE_A_PART)
  return MauvaisUsage("impossible d'ouvrir la fenêtre : " + kv::cli::LancerFenetre() + " ; donnez une commande");
#else
  return MauvaisUsage("ce programme est construit sans fenêtre ; donnez une commande");
#endif
}

}  // namespace

int main(int argc, char** argv) {
#ifdef SIGPIPE
  // A reader that goes away (`| head`) must never end an operation halfway: writes to a
  // closed output just fail, and the operation goes on to its end.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  kv::cli::PreparerConsole();
  gSortieTerminal = kv::cli::SortieTerminal();
  static char tamponSortie[64 * 1024];
  if (!gSortieTerminal) std::setvbuf(stdout, tamponSortie, _IOFBF, sizeof tamponSortie);
  const std::vector<std::string> texteArguments = kv::cli::ArgumentsUtf8(argc, argv);
  const std::vector<std::string_view> arguments(texteArguments.begin(), texteArguments.end());
  Demande demande;
  if (const auto erreur = Analyser(arguments, demande)) return MauvaisUsage(*erreur);
  if (demande.aide) {
    Ecrire(stdout, kUsage);
    return kToutVaBien;
  }
  if (demande.version) {
    Ecrire(stdout, "korvelverif " KV_VERSION "\n");
    return kToutVaBien;
  }
  if (demande.commande.empty()) return OuvrirLaFenetre(argc, argv);
  if (demande.commande == "installer-pilote-odbc") return InstallerPilote();

  try {
    return Executer(demande);
  } catch (const std::exception& e) {
    return Echec(e.what());
  } catch (...) {
    return Echec("Erreur inconnue");
  }
}
