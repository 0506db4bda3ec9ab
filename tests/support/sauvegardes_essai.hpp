#pragma once
// Fixtures for the database repair and the backup restore: small database files, a clock
// and file times set by the test, a file-system layer whose steps can be watched or made to
// fail, and a way to run an operation with the rights of an ordinary user.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/temps.hpp"
#include "app/verification.hpp"
#include "util/fichiers.hpp"

namespace kvtest {

// A database file with one table t(id, texte) of `lignes` rows; `marque` goes into every
// row, so that two fixtures never hold the same bytes.
void CreerBaseEssai(const std::filesystem::path& chemin, int lignes, const std::string& marque);
// The number of rows of table t, or -1 when the file cannot be read as a database.
int LignesBaseEssai(const std::filesystem::path& chemin);
// A database in write-ahead-log mode: `lignes` rows in the file, `lignesWal` more rows only
// in its "-wal" companion, as a program leaves it when it stops before a checkpoint.
void CreerBaseWal(const std::filesystem::path& chemin, int lignes, int lignesWal, const std::string& marque);
// Leaves beside the database the journal of a writer killed in the middle of a transaction
// (a hot journal), part of the transaction already written into the file.
void LaisserJournalChaud(const std::filesystem::path& chemin);
// Overwrites one page in the middle of the file with garbage: the probe then fails, and a
// compaction salvages the rows of the other pages.
void EndommagerBase(const std::filesystem::path& chemin);

// The bytes of every file directly in the folder, by name (sub-folders left out).
std::map<std::string, std::string> ContenuDossier(const std::filesystem::path& dossier);

// A clock that says what the test wants, and creation times given by file name.
class TempsEssai : public kv::Temps {
public:
  kv::DateHeure maintenant{2024, 3, 5, 10, 0, 0};
  std::map<std::string, kv::TDateTime> creations;  // by file name; others cannot be read

  kv::DateHeure Maintenant() override { return maintenant; }
  bool DatesFichier(const std::string& fichier, kv::TDateTime& creation, kv::TDateTime& dernierAcces,
                    kv::TDateTime& derniereEcriture, bool& ecritureValide) override;
  // Midnight of the day.
  void Creation(const std::string& nom, int annee, int mois, int jour);
};

// The real file system, with each call that changes something counted as a step from 1.
// The observer hears of every step before and after it runs; a step listed in `enEchec`
// fails without touching anything. With `volumesSepares`, no two paths are taken to lie on
// one volume, so that every move copies.
class SystemeFichiersEtapes : public kv::SystemeFichiers {
public:
  std::function<void(int etape, bool apres)> observateur;
  std::set<int> enEchec;
  bool volumesSepares = false;
  int etapes = 0;
  std::vector<std::string> traces;  // "Operation source -> destination", one per step

  bool FichierExiste(const std::string& chemin) override;
  bool DossierExiste(const std::string& chemin) override;
  bool FichierOrdinaire(const std::string& chemin) override;
  std::optional<std::vector<kv::EntreeDossier>> ListerDossier(const std::string& dossier) override;
  bool SupprimerFichier(const std::string& chemin) override;
  bool CreerDossier(const std::string& chemin) override;
  bool MemeVolume(const std::string& source, const std::string& destination) override;
  bool Renommer(const std::string& source, const std::string& destination, bool remplacer) override;
  bool LierSansRemplacer(const std::string& source, const std::string& destination) override;
  bool Copier(const std::string& source, const std::string& destination) override;
  bool ReprendreProprietaire(const std::string& modele, const std::string& cible) override;
  bool EcrireFichier(const std::string& chemin, const std::string& octets) override;
  std::string DerniereErreur() override;

private:
  bool Etape(const std::string& trace, const std::function<bool()>& action);
  bool echecSimule_ = false;
};

// Runs the action with the rights of the user "nobody" in a child process when the tests
// run as root (root ignores folder permissions), in this process otherwise. The action gets
// a Verification over the real file system and the given clock; the lines it logged are
// returned.
std::vector<std::string> ExecuterSansPrivileges(kv::Temps& temps,
                                                const std::function<void(kv::Verification&)>& action);

// Runs the action in a child process over the real file system and the given clock, and
// gives it `limite` to end: the lines it logged, or nullopt when it was still running then
// (it is killed). For operations that could wait for ever on a pipe.
std::optional<std::vector<std::string>> ExecuterBorne(kv::Temps& temps, const std::function<void(kv::Verification&)>& action,
                                                      std::chrono::seconds limite);

}  // namespace kvtest
