#pragma once
// The file-system layer under every file operation of the tool. Production code uses
// SystemeFichiersReel(); tests wrap it to fail or stop at a chosen step.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kv {

struct EntreeDossier {
  std::string nom;      // bare name, no folder
  bool dossier = false; // a sub-folder (also "." and "..")
};

// A folder opened once: listed and deleted from through that one handle, so that a folder
// swapped for a link once it is open is never reached.
class DossierOuvert {
public:
  virtual ~DossierOuvert() = default;
  // Every entry, as ListerDossier gives them; nullopt when the folder cannot be listed.
  virtual std::optional<std::vector<EntreeDossier>> Lister() = 0;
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
  // Every entry of the folder, in the order the system enumerates them: "." and ".." first
  // where the folder has them, then the names in ordinal order of their upper-cased bytes
  // (the order NTFS returns). nullopt when the folder does not exist or cannot be listed.
  virtual std::optional<std::vector<EntreeDossier>> ListerDossier(const std::string& dossier) = 0;
  // Deletes a file (never a folder). True on success.
  virtual bool SupprimerFichier(const std::string& chemin) = 0;
  // Moves or renames a file; fails, replacing nothing, when the destination exists.
  virtual bool DeplacerSansRemplacer(const std::string& source, const std::string& destination) = 0;
  // Replaces the destination by the source in one atomic step, made durable before it
  // returns: the destination path always holds the old file or the new one.
  virtual bool RemplacerAtomique(const std::string& source, const std::string& destination) = 0;
  // Gives the file a second name (a hard link), made durable before it returns; fails,
  // replacing nothing, when the destination exists, lies on another volume or the volume has
  // no links. A restore uses it to keep the database path occupied until the backup replaces
  // it; where it fails, the caller falls back to a plain move.
  virtual bool LierSansRemplacer(const std::string& /*source*/, const std::string& /*destination*/) {
    return false;
  }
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
};

// The real file system.
SystemeFichiers& SystemeFichiersReel();

}  // namespace kv
