// The backup catalogue of a save folder and the restore of a database from it.
//
// Backups are moved, never copied. A restore sets the damaged database aside in the save
// folder under a name holding "hs" (which no catalogue lists) and moves the newest usable
// backup onto the database path.
#include <charconv>
#include <cstdio>
#include <limits>
#include <utility>

#include "app/verification.hpp"
#include "util/texte.hpp"

namespace kv {
namespace {

constexpr const char* kDateSansDate = "20010101";
constexpr int kDernierNumero = 15;

// Backups are the files whose name lacks these two letters (exact case); set-aside
// databases and failed entries carry them.
bool NomDeSauvegarde(const std::string& nom) { return nom.find("hs") == std::string::npos; }

// Candidate n of a set-aside template: its first "hs1_" becomes "hs" + n + "_".
std::string Candidat(const std::string& modele, int numero) {
  std::string candidat = modele;
  if (const auto pos = candidat.find("hs1_"); pos != std::string::npos)
    candidat.replace(pos, 4, "hs" + std::to_string(numero) + "_");
  return candidat;
}

// The first free name among the template and its candidates 2 to 14; candidate 15 is taken
// as it is, free or not (the move then fails rather than replace anything).
std::string DestinationNumerotee(SystemeFichiers& fichiers, const std::string& modele) {
  std::string candidat = modele;
  for (int n = 2; n <= kDernierNumero; ++n) {
    if (!fichiers.FichierExiste(candidat)) break;
    candidat = Candidat(modele, n);
  }
  return candidat;
}

// A date read as a decimal integer; 0 for a text that is not one.
long long EntierOuZero(const std::string& texte) {
  long long valeur = 0;
  const auto [fin, erreur] = std::from_chars(texte.data(), texte.data() + texte.size(), valeur);
  return (erreur == std::errc() && fin == texte.data() + texte.size() && !texte.empty()) ? valeur : 0;
}

// The creation day of a usable backup as "yyyymmdd". A file whose times cannot be read
// (or hold no representable date) is dated like the failed entries: nothing shows it to be
// newer than them.
std::string DateDeCreation(Temps& temps, const std::string& fichier) {
  try {
    TDateTime creation = std::numeric_limits<double>::quiet_NaN();
    TDateTime acces = 0, ecriture = 0;
    bool ecritureValide = false;
    if (!temps.DatesFichier(fichier, creation, acces, ecriture, ecritureValide)) return kDateSansDate;
    int annee = 0, mois = 0, jour = 0;
    DecodeDate(creation, annee, mois, jour);
    if (annee < 1 || annee > 9999) return kDateSansDate;
    char texte[16];
    std::snprintf(texte, sizeof texte, "%04d%02d%02d", annee, mois, jour);
    return texte;
  } catch (const Erreur&) {
    return kDateSansDate;
  }
}

// Newest first. A selection sort that moves its pick only to a strictly greater date, so
// that among equal dates the entry listed first by the folder comes first.
void TrierParDate(std::vector<std::string>& noms, std::vector<std::string>& dates) {
  for (std::size_t p = 0; p + 1 < dates.size(); ++p) {
    std::size_t choix = p;
    for (std::size_t q = p + 1; q < dates.size(); ++q) {
      if (EntierOuZero(dates[q]) > EntierOuZero(dates[choix])) choix = q;
    }
    if (choix != p) {
      std::swap(dates[p], dates[choix]);
      std::swap(noms[p], noms[choix]);
    }
  }
}

std::string AvecSeparateur(const std::string& dossier) {
  return dossier.empty() ? dossier : AjouteFin(dossier, Separateur());
}

}  // namespace

bool Verification::DeplacerFichier(const std::string& source, const std::string& destination) {
  SystemeFichiers& fichiers = *services_.fichiers;
  if (!fichiers.FichierExiste(source)) return false;
  const std::string cible = DestinationNumerotee(fichiers, destination);
  AjouteLigne("Deplace " + source + " vers " + cible);
  if (fichiers.DeplacerSansRemplacer(source, cible)) return true;
  // The line above announced the move: say at once that it did not happen.
  AjouteLigne("Echec du déplacement : " + fichiers.DerniereErreur());
  return false;
}

void Verification::ListeSauvegardes(const std::string& dossier, std::vector<std::string>& noms) {
  SystemeFichiers& fichiers = *services_.fichiers;
  const std::string chemin = AvecSeparateur(dossier);
  noms.clear();
  std::vector<std::string> dates;
  // An empty path names no folder (it must not become the root of the disk).
  if (!chemin.empty() && fichiers.DossierExiste(chemin)) {
    // A folder that exists but cannot be read holds no backup that could be restored.
    const std::vector<EntreeDossier> entrees = fichiers.ListerDossier(chemin).value_or(std::vector<EntreeDossier>{});
    for (const EntreeDossier& entree : entrees) {
      if (entree.dossier || !NomDeSauvegarde(entree.nom)) continue;
      ArretSiDemande();
      const std::string fichier = chemin + entree.nom;
      // A save folder is only read: the probe writes nothing there (no lock files either).
      if (TesterConnexion(fichier, moteur::ModeSonde::SansEcriture)) {
        noms.push_back(entree.nom);
        dates.push_back(DateDeCreation(*services_.temps, fichier));
      } else {
        noms.push_back(entree.nom + " hs");
        dates.push_back(kDateSansDate);
      }
    }
  }
  TrierParDate(noms, dates);
  AjouteLigne("Liste des sauvegardes");
  for (std::size_t i = 0; i < noms.size(); ++i) AjouteLigne(noms[i] + ":" + dates[i]);
}

void Verification::RestaurerSauvegarde(const std::string& cheminBase, const std::string& dossierSauvegarde) {
  SystemeFichiers& fichiers = *services_.fichiers;
  const std::string dossier = AvecSeparateur(dossierSauvegarde);
  std::vector<std::string> noms;
  ListeSauvegardes(dossier, noms);

  // Only a backup that opened is worth restoring: a failed one would leave the database
  // path with nothing that works, and the damaged file at least may still be salvaged.
  const std::string* choisi = nullptr;
  for (const std::string& nom : noms) {
    if (NomDeSauvegarde(nom)) {
      choisi = &nom;
      break;
    }
  }
  if (!choisi) {
    AjouteLigne("Pas de sauvegarde");
    resultat_.Restauree(cheminBase, "", false);
    return;
  }
  const std::string sauvegarde = dossier + *choisi;

  if (fichiers.FichierExiste(cheminBase)) {
    const DateHeure jour = services_.temps->Maintenant();
    char date[32];
    std::snprintf(date, sizeof date, "%04d_%02d_%02d_", jour.annee, jour.mois, jour.jour);
    const std::string miseDeCote =
        DestinationNumerotee(fichiers, dossier + "zhs1_" + date + DernierComposant(cheminBase));
    AjouteLigne("Deplace " + cheminBase + " vers " + miseDeCote);

    // The damaged database first gets its set-aside name as a second name, then the backup
    // takes its place in one step: the database path is never without a file.
    if (fichiers.LierSansRemplacer(cheminBase, miseDeCote)) {
      AjouteLigne("Deplace " + sauvegarde + " vers " + cheminBase);
      const bool remplacee = fichiers.RemplacerAtomique(sauvegarde, cheminBase);
      resultat_.MiseDeCoteFaite(cheminBase, miseDeCote, remplacee);
      resultat_.Restauree(cheminBase, sauvegarde, remplacee);
      if (remplacee) return;
      AjouteLigne("Echec du déplacement : " + fichiers.DerniereErreur());
      // The backup still under its name shows that the replacement did not happen: the
      // damaged database is still at its path, and its second name is taken back.
      if (fichiers.FichierExiste(sauvegarde) && fichiers.SupprimerFichier(miseDeCote))
        AjouteLigne("Aucun fichier n'a été déplacé");
      return;
    }
    // No second name on this volume: a plain move, then the backup moves in.
    const bool misDeCote = fichiers.DeplacerSansRemplacer(cheminBase, miseDeCote);
    resultat_.MiseDeCoteFaite(cheminBase, miseDeCote, misDeCote);
    if (!misDeCote) {
      // The path is still taken: moving the backup onto it could only fail too.
      AjouteLigne("Echec du déplacement : " + fichiers.DerniereErreur());
      resultat_.Restauree(cheminBase, sauvegarde, false);
      return;
    }
    const bool restauree = DeplacerFichier(sauvegarde, cheminBase);
    resultat_.Restauree(cheminBase, sauvegarde, restauree);
    if (restauree) return;
    // The backup did not come: the damaged database goes back rather than leave the path
    // without a file.
    if (fichiers.FichierExiste(cheminBase)) return;
    AjouteLigne("Deplace " + miseDeCote + " vers " + cheminBase);
    if (!fichiers.DeplacerSansRemplacer(miseDeCote, cheminBase))
      AjouteLigne("Echec du déplacement : " + fichiers.DerniereErreur());
    return;
  }
  resultat_.Restauree(cheminBase, sauvegarde, DeplacerFichier(sauvegarde, cheminBase));
}

}  // namespace kv
