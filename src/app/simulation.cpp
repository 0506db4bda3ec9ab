// The test-and-repair run simulated: what a run would do, said in marked lines, without doing
// any of it. The databases are probed without writing and the backup catalogues read;
// nothing is restarted, stopped, requested, moved or written, not even the log file. The web
// server and the initialisation pages are assumed to answer, since asking them would
// initialise the databases.
#include <algorithm>

#include "app/suite.hpp"
#include "app/urls.hpp"
#include "app/verification.hpp"
#include "util/dossiers_speciaux.hpp"
#include "util/texte.hpp"

namespace kv {
namespace {

const std::string kMarque = "[simulation] ";

}  // namespace

void Verification::Simule(const std::string& texte) { AjouteLigne(kMarque + texte); }

Verification::Verdict Verification::SimulerTesterBde(const std::string& racineSaisie) {
  const FinDOperation fin = CommencerResultat("reparer", racineSaisie);
  resultat_.simulation = true;
  AjouteLigne("Simulation du test des bases de données : rien ne sera redémarré, arrêté, demandé, déplacé ni écrit");
  const std::string racine = RacineInstallation(racineSaisie);
  resultat_.racine = racine;
  const UrlsSuite urls = UrlsPourRacine(racine, services_.web);

  Simule("le serveur web serait redémarré : " + DossierSpecial(8) + "iisreset.exe");
  std::string programmes;
  for (const char* programme : kProgrammesArretes) programmes += std::string(programmes.empty() ? "" : ", ") + programme;
  Simule("les programmes seraient arrêtés : " + programmes);
  Simule("la page du serveur web serait demandée : " + urls.iis);

  const std::string* pages[] = {&urls.serveur, &urls.razevororo, &urls.tavik};
  bool toutesOk = true;
  for (std::size_t i = 0; i < kBasesDeLaSuite.size(); ++i) {
    ArretSiDemande();
    const BaseDeLaSuite& base = kBasesDeLaSuite[i];
    if (!SimulerBase(base, Chemin(racine, base.chemin), *pages[i], Chemin(racine, base.sauvegardes))) toutesOk = false;
  }

  resultat_.verdict = toutesOk ? Verdict::Ok : Verdict::Erreurs;
  AjouteLigne("-------");
  Simule(std::string("verdict attendu, les pages répondant : ") +
         (toutesOk ? "Toutes les bases de données sont ok" : "Il y a encore des erreurs"));
  AjouteLigne("-------");
  Simule("le programme de transfert serait relancé : " + Chemin(racine, "bin\\vezavuridavivoz.exe"));
  Simule("le journal serait enregistré dans " + Chemin(racine, "log\\"));
  return *resultat_.verdict;
}

// One database: its probe, and what the run would do after it. True when the run would
// leave it good (its pages answering).
bool Verification::SimulerBase(const BaseDeLaSuite& base, const std::string& chemin, const std::string& url,
                               const std::string& dossierSauvegarde) {
  ResultatBase& note = resultat_.Base(base.nom, chemin, url);
  AjouteLigne("-------");
  AjouteLigne(chemin);
  if (!services_.fichiers->FichierExiste(chemin)) {
    AjouteLigne("fichier absent");
    if (!base.requise) return true;
    return SimulerRestauration(note, dossierSauvegarde, false);
  }
  AjouteLigne("Test de la connexion");
  if (TesterConnexion(chemin, moteur::ModeSonde::SansEcriture)) {
    AjouteLigne("ok");
    Simule("la page d'initialisation serait demandée : " + url);
    return true;
  }
  // Locked or out of reach: the run would leave it alone, and could not call it good.
  if (NonVerifiable(DerniereSonde())) return false;
  Simule("la base serait réparée (compactée)");
  note.reparations.push_back({false, std::nullopt, std::nullopt});
  SimulerRestauration(note, dossierSauvegarde, true);
  return true;
}

// What a restore would take from the save folder.
bool Verification::SimulerRestauration(ResultatBase& note, const std::string& dossierSauvegarde, bool siEchec) {
  std::vector<std::string> noms;
  ListeSauvegardes(dossierSauvegarde, noms);
  const std::string si = siEchec ? "si la réparation échoue, " : "";
  // The catalogue marks the backups that did not open with " hs"; the first other is the newest usable one.
  const auto choisie = std::find_if(noms.begin(), noms.end(), [](const std::string& n) { return !n.ends_with(" hs"); });
  if (choisie == noms.end()) {
    Simule(si + "aucune sauvegarde utilisable : la base resterait " + (siEchec ? "en place" : "absente"));
    if (!siEchec) note.restaurations.push_back({"", false});
    return false;
  }
  const std::string sauvegarde = AjouteFin(dossierSauvegarde, Separateur()) + *choisie;
  Simule(si + "la sauvegarde " + sauvegarde + " serait restaurée" +
         (siEchec ? ", la base endommagée mise de côté dans " + dossierSauvegarde : ""));
  if (!siEchec) note.restaurations.push_back({sauvegarde, true});
  return true;
}

}  // namespace kv
