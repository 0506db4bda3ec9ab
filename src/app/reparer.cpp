// The test-and-repair run: restart the web server, stop the suite's programs, check the web
// server, then test, repair, restore and initialise each database, give the verdict, start
// the transfer program again and save the whole log to a dated file.
#include <array>
#include <chrono>
#include <cstdio>

#include "app/journal_fichier.hpp"
#include "app/suite.hpp"
#include "app/urls.hpp"
#include "app/verification.hpp"
#include "util/dossiers_speciaux.hpp"
#include "util/processus.hpp"
#include "util/texte.hpp"

namespace kv {
namespace {

constexpr int kEtapes = 9;

// The command line that runs one program, the path quoted so that a space in the system
// folder's path cannot make another program run in its place.
std::string LigneCommande(const std::string& programme) { return "\"" + programme + "\""; }

// Notes, however the scope ends, how long it took.
class Chronometre {
public:
  explicit Chronometre(double& secondes) : secondes_(secondes) {}
  Chronometre(const Chronometre&) = delete;
  Chronometre& operator=(const Chronometre&) = delete;
  ~Chronometre() { secondes_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut_).count(); }

private:
  double& secondes_;
  std::chrono::steady_clock::time_point debut_ = std::chrono::steady_clock::now();
};

}  // namespace

Verification::Verdict Verification::cmdTesterBdeClick(const std::string& racineSaisie) {
  const FinDOperation fin = CommencerResultat("reparer", racineSaisie);
  AjouteLigne("Test des bases de données");
  basesNonVerifiees_ = false;
  const std::string racine = RacineInstallation(racineSaisie);
  resultat_.racine = racine;
  const auto verrou = VerrouillerRacine(racine);
  const std::string serveur = Chemin(racine, kBasesDeLaSuite[0].chemin);
  const std::string razevororo = Chemin(racine, kBasesDeLaSuite[1].chemin);
  const std::string tavik = Chemin(racine, kBasesDeLaSuite[2].chemin);
  const UrlsSuite urls = UrlsPourRacine(racine, services_.web);

  AjouteLigne("Fermeture des programmes en cours. Veuillez patienter...");
  journal_.Progression(1, kEtapes, "Redémarrage du serveur web");
  AjouteLignes(ExecuteEtCapture(LigneCommande(DossierSpecial(8) + "iisreset.exe")));
  ArretSiDemande();

  journal_.Progression(2, kEtapes, "Arrêt des programmes");
  for (const char* programme : kProgrammesArretes) TuerProcessus(programme);
  AjouteLigne("Programmes fermés");
  ArretSiDemande();

  journal_.Progression(3, kEtapes, "Test du serveur web");
  if (!TesterPage(urls.iis)) {
    AjouteLigne("Problème avec IIS. Les tests ne peuvent pas se poursuivre");
    resultat_.verdict = Verdict::ProblemeIIS;
    return Verdict::ProblemeIIS;
  }
  AjouteLigne("IIS fonctionne correctement");

  struct BaseSuite {
    const char* nom;
    const std::string& chemin;
    const std::string& url;
    const char* sauvegardes;
  };
  const std::array<BaseSuite, 3> bases{{
      {kBasesDeLaSuite[0].nom, serveur, urls.serveur, kBasesDeLaSuite[0].sauvegardes},
      {kBasesDeLaSuite[1].nom, razevororo, urls.razevororo, kBasesDeLaSuite[1].sauvegardes},
      {kBasesDeLaSuite[2].nom, tavik, urls.tavik, kBasesDeLaSuite[2].sauvegardes},
  }};
  int etape = 4;
  for (const BaseSuite& base : bases) {
    ArretSiDemande();
    journal_.Progression(etape++, kEtapes, std::string("Base ") + base.nom);
    VerifierBase(base.nom, base.chemin, base.url, Chemin(racine, base.sauvegardes));
  }
  ArretSiDemande();

  // An absent server or razevororo database leaves the suite unable to work: it is not
  // "ok", whatever the final test of an absent file says.
  journal_.Progression(7, kEtapes, "Bilan");
  resultat_.enBilan = true;
  const auto bonne = [&](const std::string& chemin, const std::string& url, bool requise) {
    const bool ok = (!requise || services_.fichiers->FichierExiste(chemin)) && BaseOk(chemin, url);
    resultat_.Bilan(chemin, ok);
    return ok;
  };
  // A database that could not be checked is not known to be good.
  const bool toutesOk = bonne(serveur, urls.serveur, true) && bonne(razevororo, urls.razevororo, true) &&
                        bonne(tavik, urls.tavik, false) && !basesNonVerifiees_;
  resultat_.enBilan = false;
  resultat_.verdict = toutesOk ? Verdict::Ok : Verdict::Erreurs;
  AjouteLigne("-------");
  AjouteLigne(toutesOk ? "Toutes les bases de données sont ok" : "Il y a encore des erreurs");
  AjouteLigne("-------");

  journal_.Progression(8, kEtapes, "Démarrage du programme de transfert");
  LancerProgramme(Chemin(racine, "bin\\vezavuridavivoz.exe"), "", 1);

  journal_.Progression(9, kEtapes, "Enregistrement du journal");
  resultat_.journal =
      EnregistrerJournal(journal_, *services_.fichiers, Chemin(racine, "log\\"), services_.temps->Maintenant());
  return toutesOk ? Verdict::Ok : Verdict::Erreurs;
}

void Verification::VerifierBase(const std::string& nom, const std::string& cheminBase, const std::string& url,
                                const std::string& dossierSauvegarde) {
  const Chronometre chronometre(resultat_.Base(nom, cheminBase, url).dureeSecondes);
  AjouteLigne("-------");
  AjouteLigne(cheminBase);
  if (!services_.fichiers->FichierExiste(cheminBase)) {
    AjouteLigne("fichier absent");
    if (nom == "zoridorudirud" || nom == "razevororo") {
      AjouteLigne("Sans ce fichier le programme ne peut fonctionné. Restauration d'une sauvegarde");
      RestaurerSauvegarde(cheminBase, dossierSauvegarde);
    }
    return;
  }

  // Only damage leads to a repair or a restore: a database locked by another program, or
  // out of the engine's reach, is left as it is, and the run goes on to the next one.
  AjouteLigne("Test de la connexion");
  if (TesterConnexion(cheminBase)) {
    AjouteLigne("ok");
  } else {
    if (NonVerifiable(DerniereSonde())) return;
    ReparerBase(cheminBase, dossierSauvegarde);
    if (TesterConnexion(cheminBase)) AjouteLigne("Base de donnée réparé");
    else if (NonVerifiable(DerniereSonde())) return;
    else RestaurerSauvegarde(cheminBase, dossierSauvegarde);
  }
  ArretSiDemande();

  AjouteLigne("Initialisation de la base de donnée");
  AjouteLigne(url);
  if (TesterPage(url)) {
    AjouteLigne("ok");
  } else {
    if (NonVerifiable(Sonder(cheminBase))) return;
    ReparerBase(cheminBase, dossierSauvegarde);
    if (TesterPage(url)) AjouteLigne("Base de donnée réparé");
    else if (NonVerifiable(Sonder(cheminBase))) return;
    else RestaurerSauvegarde(cheminBase, dossierSauvegarde);
  }
}

bool Verification::NonVerifiable(const ReponseSonde& sonde) {
  if (sonde.ouverte || sonde.cause == moteur::Cause::Dommage) return false;
  basesNonVerifiees_ = true;
  AjouteLigne(sonde.cause == moteur::Cause::Verrou
                  ? "Base de données utilisée par un autre programme : ni réparée ni remplacée"
                  : "Base de données inaccessible (" + sonde.raison + ") : ni réparée ni remplacée");
  return true;
}

}  // namespace kv
