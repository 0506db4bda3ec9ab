/*
 * Builds and writes the log file: the lines become Windows-1252 text with CR LF endings, then
 * EnregistrerJournal tries the dated name, then numbered ones, until a write succeeds.
 */
#include "app/journal_fichier.hpp"

#include <cstdio>

#include "util/erreur.hpp"
#include "util/windows1252.hpp"

namespace kv {

std::string NomFichierJournal(const DateHeure& m, int numero) {
  char nom[80];
  std::snprintf(nom, sizeof nom, "KorvelVerif %04d %02d %02d %02d %02d %02d", m.annee, m.mois, m.jour, m.heure,
                m.minute, m.seconde);
  std::string texte = nom;
  // Number 1 adds nothing, so the second file of the same second is the first to carry " (2)".
  if (numero > 1) texte += " (" + std::to_string(numero) + ")";
  return texte + ".txt";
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
  const std::string contenu = ContenuFichierJournal(journal.Lignes());
  // Past 1000 taken names the loop throws instead of counting on; a write that fails while the
  // file is absent throws at once.
  constexpr int kNumerosMax = 1000;
  for (int numero = 1;; ++numero) {
    const std::string chemin = dossierJournaux + NomFichierJournal(moment, numero);
    if (fichiers.EcrireFichier(chemin, contenu)) return chemin;
    // A name taken by an earlier log of the same second: the next number.
    if (!fichiers.FichierExiste(chemin) || numero == kNumerosMax)
      throw Erreur("Impossible de créer le fichier \"" + chemin + "\". " + fichiers.DerniereErreur());
  }
}

}  // namespace kv
