#pragma once
// The file-system layer under every file operation of the tool. Production code uses
// SystemeFichiersReel(); tests wrap it to fail or stop at a chosen step.
//
// Each platform gives the single steps (a rename on one volume, a copy, a link...). The
// moves and replacements the tool relies on are built once, below, from those steps, so
// that a test counting the steps sees every one of them.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/liste_noms.hpp"

namespace kv {

struct EntreeDossier {
  std::string nom;      // bare name, no folder
  bool dossier = false; // a sub-folder (also "." and "..")
};

// Where the names begin in a listing: after "." and then "..", when the system enumerates them
// first (they are passed over there, and only there).
std::size_t DebutApresLesPoints(const std::vector<EntreeDossier>& entrees);

// A folder opened once: listed and deleted from through that one handle, so that a folder
// swapped for a link once it is open is never reached.
class DossierOuvert {
public:
  virtual ~DossierOuvert() = default;
  // Every entry, as ListerDossier gives them; nullopt when the folder cannot be listed.
  virtual std::optional<std::vector<EntreeDossier>> Lister() = 0;
  // The entries' names alone, in no set order (on POSIX the file system's own, unsorted),
  // "." then ".." passed over where the system enumerates them first; nullopt when the folder
  // cannot be listed. Compact and unsorted, for folders of a million names.
  virtual std::optional<ListeNoms> ListerNoms();
  // Deletes the entry of that bare name: a file or a link, never a folder, never a read-only
  // file (one its owner may not write), as Windows refuses them. True on success.
  virtual bool Supprimer(const std::string& nom) = 0;
};

class SystemeFichiers {
public:
  virtual ~SystemeFichiers() = default;
  // A file exists at the path (a folder does not count).
  virtual bool FichierExiste(const std::string& chemin) = 0;
  virtual bool DossierExiste(const std::string& chemin) = 0;
  // A regular file is at the path, a link followed: not a folder, pipe, socket or device,
  // which no database operation may open or move.
  virtual bool FichierOrdinaire(const std::string& chemin) = 0;
  // Every entry of the folder, in the order the system enumerates them: "." and ".." first
  // where the folder has them, then the names in ordinal order of their upper-cased bytes
  // (the order NTFS returns). nullopt when the folder does not exist or cannot be listed.
  virtual std::optional<std::vector<EntreeDossier>> ListerDossier(const std::string& dossier) = 0;
  // Deletes a file (never a folder). True on success.
  virtual bool SupprimerFichier(const std::string& chemin) = 0;
  // Creates the folder and the missing folders above it. True when it exists afterwards.
  virtual bool CreerDossier(const std::string& chemin) = 0;
  // The file and the folder the destination would lie in are on one volume, so that a
  // rename from one to the other can work.
  virtual bool MemeVolume(const std::string& source, const std::string& destination) = 0;
  // Renames a file within one volume, made durable before it returns. Without `remplacer`
  // it fails, replacing nothing, when the destination exists; with it, the destination path
  // holds the old file or the new one at every instant.
  virtual bool Renommer(const std::string& source, const std::string& destination, bool remplacer) = 0;
  // Gives the file a second name (a hard link), made durable before it returns; fails,
  // replacing nothing, when the destination exists, lies on another volume or the volume has
  // no links.
  virtual bool LierSansRemplacer(const std::string& /*source*/, const std::string& /*destination*/) {
    return false;
  }
  // Copies a regular file's bytes to a destination that must not exist, with the source's
  // permissions, and flushes them to the disk. A copy cut short leaves part of a file: the
  // moves below copy to a temporary name only.
  virtual bool Copier(const std::string& source, const std::string& destination) = 0;
  // Gives `cible` the owner, group and permissions of `modele` where the system has them.
  // Without the right to give the owner, the permissions are still given.
  virtual bool ReprendreProprietaire(const std::string& /*modele*/, const std::string& /*cible*/) { return true; }
  // Writes a new file holding the bytes: written beside it under a temporary name created
  // exclusively (never through a link), then put in place in one step. Fails, nothing
  // replaced and nothing left behind, when a file of that name exists or it cannot be written.
  virtual bool EcrireFichier(const std::string& chemin, const std::string& octets) = 0;
  // The system's reason for the last failure of this thread, as a text.
  virtual std::string DerniereErreur() = 0;
  // Opens the folder (a link in its place is refused where the system can tell); nullptr,
  // with DerniereErreur set, when it cannot. By default the folder is reached by its path at
  // each call.
  virtual std::unique_ptr<DossierOuvert> OuvrirDossier(const std::string& dossier);

  // --- Moves built from the steps above; on every volume, a destination holds nothing
  // --- or a whole file, never part of one.

  // Moves or renames a file; fails, replacing nothing, when the destination exists. Across
  // volumes the file is copied beside the destination, flushed, renamed into place, and
  // only then deleted at its source.
  bool DeplacerSansRemplacer(const std::string& source, const std::string& destination);
  // Replaces the destination by the source in one atomic step: the destination path always
  // holds the old file or the whole new one. The new file takes the owner, group and
  // permissions of the file it replaces. Across volumes, copied beside it first.
  bool RemplacerAtomique(const std::string& source, const std::string& destination);
  // Gives the destination a whole, flushed copy of the source; fails, replacing nothing,
  // when the destination exists. The source stays.
  bool CopierSansRemplacer(const std::string& source, const std::string& destination);

  // The name beside a destination under which its copy is written before it takes its place.
  static std::string NomTemporaire(const std::string& destination) { return destination + ".kvtmp"; }

private:
  enum class Fin { Deplacer, Remplacer, Copier };
  bool CopierPuisRenommer(const std::string& source, const std::string& destination, Fin fin);
};

// The real file system.
SystemeFichiers& SystemeFichiersReel();

}  // namespace kv
