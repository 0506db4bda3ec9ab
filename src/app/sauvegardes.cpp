// The backup catalogue of a save folder and the restore of a database from it.
//
// Backups are moved, never copied. A restore sets the damaged database aside in the save
// folder under a name holding "hs" (which no catalogue lists) and moves the newest usable
// backup onto the database path.
#include <charconv>
#include <cstdio>
#include <limits>
#include <set>
#include <utility>

#include "app/compagnons.hpp"
#include "app/verification.hpp"
#include "util/texte.hpp"

namespace kv {
namespace {

constexpr const char* kDateSansDate = "20010101";
constexpr int kDernierNumero = 15;

// A name of the listing that is the companion of another name of the same listing.
bool Compagnon(const std::string& nom, const std::set<std::string>& noms) {
  for (const std::string suffixe : kCompagnons) {
    if (nom.size() > suffixe.size() && nom.ends_with(suffixe) && noms.count(nom.substr(0, nom.size() - suffixe.size())))
      return true;
  }
  return false;
}

// A name is taken when a file holds it or one of its companion names.
bool NomPris(SystemeFichiers& fichiers, const std::string& chemin) {
  if (fichiers.FichierExiste(chemin)) return true;
  for (const char* suffixe : kCompagnons)
    if (fichiers.FichierExiste(chemin + suffixe)) return true;
  return false;
}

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
// as it is, free or not (the move then fails rather than replace anything). A name whose
// companion names are taken is not free either.
std::string DestinationNumerotee(SystemeFichiers& fichiers, const std::string& modele) {
  std::string candidat = modele;
  for (int n = 2; n <= kDernierNumero; ++n) {
    if (!NomPris(fichiers, candidat)) break;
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

bool Verification::Deplacer(const std::string& source, const std::string& destination) {
  AjouteLigne("Deplace " + source + " vers " + destination);
  SystemeFichiers& fichiers = *services_.fichiers;
  if (fichiers.DeplacerSansRemplacer(source, destination)) return true;
  // The line above announced the move: say at once that it did not happen.
  AjouteLigne("Echec du déplacement : " + fichiers.DerniereErreur());
  return false;
}

bool Verification::DeplacerFichier(const std::string& source, const std::string& destination) {
  SystemeFichiers& fichiers = *services_.fichiers;
  // Only a regular file moves: a pipe, socket or device stays where it is.
  if (!fichiers.FichierOrdinaire(source)) return false;
  return Deplacer(source, DestinationNumerotee(fichiers, destination));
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
    std::set<std::string> presents;
    for (const EntreeDossier& entree : entrees) presents.insert(entree.nom);
    for (const EntreeDossier& entree : entrees) {
      if (entree.dossier || !NomDeSauvegarde(entree.nom) || Compagnon(entree.nom, presents)) continue;
      const std::string fichier = chemin + entree.nom;
      // A pipe, socket or device is no backup, and opening it could wait for ever.
      if (!fichiers.FichierOrdinaire(fichier)) continue;
      ArretSiDemande();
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

std::optional<Verification::MiseDeCote> Verification::MettreDeCote(const std::string& cheminBase,
                                                                   const std::string& dossierSauvegarde) {
  SystemeFichiers& fichiers = *services_.fichiers;
  const std::string dossier = AvecSeparateur(dossierSauvegarde);
  if (dossier.empty()) {
    AjouteLigne("Echec du déplacement : aucun dossier de sauvegarde");
    return std::nullopt;
  }
  if (!fichiers.DossierExiste(dossier) && !fichiers.CreerDossier(dossier)) {
    AjouteLigne("Echec du déplacement : " + dossier + " : " + fichiers.DerniereErreur());
    return std::nullopt;
  }
  const DateHeure jour = services_.temps->Maintenant();
  char date[32];
  std::snprintf(date, sizeof date, "%04d_%02d_%02d_", jour.annee, jour.mois, jour.jour);
  MiseDeCote miseDeCote;
  miseDeCote.chemin = DestinationNumerotee(fichiers, dossier + "zhs1_" + date + DernierComposant(cheminBase));

  if (fichiers.FichierExiste(cheminBase)) {
    AjouteLigne("Deplace " + cheminBase + " vers " + miseDeCote.chemin);
    // The database gets its set-aside name as a second name, or as a whole copy where the
    // save folder lies on another volume: its path keeps it until its replacement takes
    // that path in one step.
    if (!fichiers.LierSansRemplacer(cheminBase, miseDeCote.chemin) &&
        !fichiers.CopierSansRemplacer(cheminBase, miseDeCote.chemin)) {
      AjouteLigne("Echec du déplacement : " + fichiers.DerniereErreur());
      resultat_.MiseDeCoteFaite(cheminBase, miseDeCote.chemin, false);
      return std::nullopt;
    }
    miseDeCote.base = true;
  }
  // Its journal and log go with it, before anything takes its place.
  for (const char* suffixe : kCompagnons) {
    if (!fichiers.FichierOrdinaire(cheminBase + suffixe)) continue;
    if (!Deplacer(cheminBase + suffixe, miseDeCote.chemin + suffixe)) {
      AnnulerMiseDeCote(cheminBase, miseDeCote);
      return std::nullopt;
    }
    // Across volumes a move is a copy, then a deletion: a journal or log whose deletion
    // failed would still lie beside the path, and be played into whatever takes it. The
    // database then stays, with its companions, and its set-aside copy is given up.
    if (fichiers.FichierExiste(cheminBase + suffixe)) {
      AjouteLigne("Echec du déplacement : " + cheminBase + suffixe + " reste en place");
      fichiers.SupprimerFichier(miseDeCote.chemin + suffixe);
      AnnulerMiseDeCote(cheminBase, miseDeCote);
      return std::nullopt;
    }
    miseDeCote.compagnons.push_back(suffixe);
  }
  return miseDeCote;
}

bool Verification::AnnulerMiseDeCote(const std::string& cheminBase, const MiseDeCote& miseDeCote) {
  SystemeFichiers& fichiers = *services_.fichiers;
  bool ok = true;
  for (const std::string& suffixe : miseDeCote.compagnons)
    ok = fichiers.DeplacerSansRemplacer(miseDeCote.chemin + suffixe, cheminBase + suffixe) && ok;
  // The database is still at its path: its set-aside name is a second name or a copy, given
  // up once its companions are back. A journal that could not come back keeps it: the
  // journal must never lie in the save folder without the database it belongs to.
  if (miseDeCote.base && ok) ok = fichiers.SupprimerFichier(miseDeCote.chemin);
  if (!ok) AjouteLigne("Echec du déplacement : " + fichiers.DerniereErreur());
  return ok;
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
  if (fichiers.FichierExiste(cheminBase) && !fichiers.FichierOrdinaire(cheminBase)) {
    AjouteLigne(cheminBase + " n'est pas un fichier ordinaire : il reste en place");
    resultat_.Restauree(cheminBase, sauvegarde, false);
    return;
  }

  const std::optional<MiseDeCote> miseDeCote = MettreDeCote(cheminBase, dossier);
  if (!miseDeCote) {
    resultat_.Restauree(cheminBase, sauvegarde, false);
    return;
  }
  AjouteLigne("Deplace " + sauvegarde + " vers " + cheminBase);
  const bool ok = miseDeCote->base ? fichiers.RemplacerAtomique(sauvegarde, cheminBase)
                                   : fichiers.DeplacerSansRemplacer(sauvegarde, cheminBase);
  if (miseDeCote->base) resultat_.MiseDeCoteFaite(cheminBase, miseDeCote->chemin, ok);
  resultat_.Restauree(cheminBase, sauvegarde, ok);
  if (!ok) {
    AjouteLigne("Echec du déplacement : " + fichiers.DerniereErreur());
    // Nothing replaced the damaged database: it takes back its companions, and its
    // set-aside name is given up.
    if (AnnulerMiseDeCote(cheminBase, *miseDeCote)) AjouteLigne("Aucun fichier n'a été déplacé");
    return;
  }
  // The backup's own journal and log follow it, once it is in place: until then its path
  // held the damaged database, which they must never meet.
  for (const char* suffixe : kCompagnons) {
    if (fichiers.FichierOrdinaire(sauvegarde + suffixe)) Deplacer(sauvegarde + suffixe, cheminBase + suffixe);
  }
}

}  // namespace kv
