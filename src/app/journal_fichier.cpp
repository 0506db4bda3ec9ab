#include "app/journal_fichier.hpp"

#include <cstdio>

#include "util/erreur.hpp"
#include "util/windows1252.hpp"

namespace kv {

std::string NomFichierJournal(const DateHeure& m) {
  char nom[64];
  std::snprintf(nom, sizeof nom, "KorvelVerif %04d %02d %02d %02d %02d %02d.txt", m.annee, m.mois, m.jour, m.heure,
                m.minute, m.seconde);
  return nom;
}

std::string ContenuFichierJournal(const std::vector<std::string>& lignes) {
  std::string contenu;
  for (const std::string& ligne : lignes) {
    contenu += Utf8VersWindows1252(ligne);
    contenu += "\r\n";
  }
  return contenu;
}

std::string EnregistrerJournal(Journal& journal, SystemeFichiers& fichiers, const std::string& dossierJournaux,
                               const DateHeure& moment) {
  const std::string chemin = dossierJournaux + NomFichierJournal(moment);
  if (!fichiers.EcrireFichier(chemin, ContenuFichierJournal(journal.Lignes())))
    throw Erreur("Impossible de créer le fichier \"" + chemin + "\". " + fichiers.DerniereErreur());
  return chemin;
}

}  // namespace kv
