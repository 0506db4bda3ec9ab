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
#include "app/rapport.hpp"
#include "app/verification.hpp"
#include "util/fichiers.hpp"
#include "cli/affichage.hpp"

#ifdef KV_AVEC_FENETRE
#include "gui/fenetre.hpp"
#endif

namespace {

// Exit statuses, after the monitoring-plugins convention (kv::CodeDeSortie for an operation).
constexpr int kToutVaBien = 0;
constexpr int kErreur = 3;

constexpr std::string_view kUsage =
    "Usage : korvelverif [COMMANDE [--racine DOSSIER] [--rapport FICHIER] [--sonde] [--simuler]]\n"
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
    "  --rapport FICHIER      écrit le résultat en JSON dans FICHIER (« - » : la sortie\n"
    "                         standard, le journal passant alors sur la sortie d'erreur)\n"
    "  --sonde                écrit une ligne d'état de supervision (Nagios, Icinga...)\n"
    "                         sur la sortie standard, le journal sur la sortie d'erreur\n"
    "  --simuler              (reparer) dit ce que le test ferait, sans rien redémarrer,\n"
    "                         arrêter, demander, déplacer ni écrire\n"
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
  kv::cli::EcrireSortie(flux, texte);
  std::fflush(flux);
}

// A log line on standard output: at once on a terminal, in blocks into a pipe or a file.
// Standard error takes the log when standard output carries the report or the status line.
bool gSortieTerminal = false;
std::FILE* gFluxJournal = stdout;

void EcrireLigne(std::string_view ligne) {
  kv::cli::EcrireSortie(gFluxJournal, ligne);
  kv::cli::EcrireSortie(gFluxJournal, "\n");
  if (gSortieTerminal || gFluxJournal != stdout) std::fflush(gFluxJournal);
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
  std::optional<std::string> rapport;  // --rapport: a file, "-" for standard output
  bool sonde = false;                  // --sonde
  bool simuler = false;                // --simuler
  bool aide = false;
  bool version = false;
};

// "--nom VALEUR" or "--nom=VALEUR".
bool OptionAValeur(std::string_view argument, std::string_view nom) {
  return argument == nom || (argument.starts_with(nom) && argument.size() > nom.size() && argument[nom.size()] == '=');
}

// Takes the value of the option at `i` (moving past it when it is the next argument); an
// error message when the option has none or comes twice.
std::optional<std::string> LireValeur(const std::vector<std::string_view>& arguments, std::size_t& i,
                                      std::string_view nom, std::string_view attendu,
                                      std::optional<std::string>& valeur) {
  const std::string option(nom);
  if (valeur) return "l'option " + option + " est donnée deux fois";
  if (arguments[i] == nom) {
    if (i + 1 >= arguments.size()) return "l'option " + option + " attend " + std::string(attendu);
    valeur = std::string(arguments[++i]);
  } else {
    valeur = std::string(arguments[i].substr(nom.size() + 1));
  }
  return std::nullopt;
}

// Reads the arguments; an error message when they make no sense.
std::optional<std::string> Analyser(const std::vector<std::string_view>& arguments, Demande& demande) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (argument == "--help" || argument == "-h") {
      demande.aide = true;
    } else if (argument == "--version") {
      demande.version = true;
    } else if (OptionAValeur(argument, "--racine")) {
      if (auto erreur = LireValeur(arguments, i, "--racine", "un dossier", demande.racine)) return erreur;
    } else if (OptionAValeur(argument, "--rapport")) {
      if (auto erreur = LireValeur(arguments, i, "--rapport", "un fichier", demande.rapport)) return erreur;
      if (demande.rapport->empty()) return "l'option --rapport attend un fichier";
    } else if (argument == "--sonde") {
      demande.sonde = true;
    } else if (argument == "--simuler") {
      demande.simuler = true;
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
  for (const auto& [donnee, option] : {std::pair{demande.rapport.has_value(), "--rapport"}, {demande.sonde, "--sonde"}}) {
    if (donnee && (c.empty() || c == "installer-pilote-odbc"))
      return c.empty() ? std::string("l'option ") + option + " demande une commande"
                       : std::string("l'option ") + option + " ne s'applique pas à " + c;
  }
  if (demande.simuler && c != "reparer") return "l'option --simuler ne s'applique qu'à reparer";
  if (demande.sonde && demande.rapport == "-") return "--sonde et --rapport - veulent tous deux la sortie standard";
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

// The report and the status line, once the operation has ended. A report that cannot be
// written is an error of its own: the scheduler must not read an old one as today's.
int Publier(const Demande& demande, const kv::Resultat& resultat) {
  int code = kv::CodeDeSortie(resultat);
  if (demande.rapport == "-") {
    Ecrire(stdout, kv::RapportJson(resultat));
  } else if (demande.rapport) {
    kv::SystemeFichiers& fichiers = kv::SystemeFichiersReel();
    if (!fichiers.EcrireFichier(*demande.rapport, kv::RapportJson(resultat))) {
      Ecrire(stderr, "Impossible d'écrire le rapport \"" + *demande.rapport + "\". " + fichiers.DerniereErreur() + "\n");
      code = kErreur;
    }
  }
  if (demande.sonde) Ecrire(stdout, kv::LigneSupervision(resultat) + "\n");
  return code;
}

// What to do about the errors a first run commonly meets.
std::string Remede(const std::string& erreur, const Demande& demande) {
  if (erreur == "Le chemin d'installation est vide." && !demande.racine)
    return "Le registre ne donne aucun dossier d'installation : donnez-le avec --racine DOSSIER, ou désignez "
           "avec KORVELVERIF_REGISTRY un fichier de registre qui le contient.";
  if (erreur.find("AliasZoltDestin") != std::string::npos)
    return "Le pilote « Microsoft Access Driver (*.mdb) » est-il enregistré ? Sinon : korvelverif "
           "installer-pilote-odbc (avec le même ODBCSYSINI).";
  return {};
}

int Executer(const Demande& demande) {
  if (demande.sonde || demande.rapport == "-") gFluxJournal = stderr;
  JournalConsole journal(/*garder=*/demande.commande == "reparer");
  kv::Verification verification(journal);

  gVerificationEnCours = &verification;
  std::signal(SIGINT, ArretDemande);
  std::signal(SIGTERM, ArretDemande);
  struct Retrait {
    ~Retrait() { gVerificationEnCours = nullptr; }
  } retrait;

  kv::Resultat& resultat = verification.DernierResultat();
  resultat.operation = demande.commande;
  try {
    const std::string racine = demande.racine ? *demande.racine : kv::LireRacineInstallation();
    if (demande.commande == "verifier" || demande.commande == "nettoyer") {
      const auto mode = demande.commande == "verifier" ? kv::Verification::Mode::Rapport
                                                      : kv::Verification::Mode::Nettoyage;
      verification.cmdVerifBdeClick(racine, mode);
    } else if (demande.simuler) {
      verification.SimulerTesterBde(racine);
    } else {
      verification.cmdTesterBdeClick(racine);
    }
  } catch (const std::exception& e) {
    resultat.erreur = kv::TexteErreur(e.what());
  } catch (...) {
    resultat.erreur = kv::TexteErreur("Erreur inconnue");
  }
  if (resultat.erreur) {
    Ecrire(stderr, *resultat.erreur + "\n");
    if (const std::string remede = Remede(*resultat.erreur, demande); !remede.empty()) Ecrire(stderr, remede + "\n");
  }
  if (!resultat.journal.empty()) Ecrire(stderr, "Journal enregistré : " + resultat.journal + "\n");
  return Publier(demande, resultat);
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
