#pragma once
// A whole installation of the suite for the tests of the test-and-repair run, in a temporary
// folder: the install root "vorizavivur" with its layout (no database yet), a system folder
// holding the web server's restart command, a registry file and an ODBC folder of its own.
// Programs started from the temporary folder (the transfer program the run starts again)
// are found by their path and stopped when the installation goes.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/temporaire.hpp"

namespace kvtest {

class InstallationEssai {
public:
  InstallationEssai();
  ~InstallationEssai();
  InstallationEssai(const InstallationEssai&) = delete;
  InstallationEssai& operator=(const InstallationEssai&) = delete;

  // The install root, without a trailing separator; the web application is "vorizavivur".
  const std::filesystem::path& Racine() const { return racine_; }
  std::string RacineTexte() const { return racine_.string(); }
  // The folder that stands for the system folder, holding iisreset.exe.
  std::filesystem::path Systeme() const { return dossier_ / "systeme"; }
  // Where iisreset.exe notes each of its runs (one line per run).
  std::filesystem::path TraceIisreset() const { return dossier_ / "iisreset.trace"; }

  std::filesystem::path BaseServeur() const { return racine_ / "data/zoridorudirud.mdb"; }
  std::filesystem::path BaseRazevororo() const { return racine_ / "modules/razevororo/messages/messages.mdb"; }
  std::filesystem::path BaseTavik() const { return racine_ / "modules/tavik/data/tavik.mdb"; }
  std::filesystem::path Sauvegardes(const std::string& base) const { return racine_ / "save" / base; }
  std::filesystem::path Journaux() const { return racine_ / "log"; }
  std::filesystem::path Transfert() const { return racine_ / "bin/vezavuridavivoz.exe"; }

  // The environment a run of the tool gets: registry file, ODBC folder, system folder,
  // restart trace and the web server's origin ("" leaves KORVELVERIF_WEB_ORIGIN unset).
  std::map<std::string, std::string> Environnement(const std::string& origineWeb) const;

  // Processes whose program lies in the temporary folder.
  std::vector<pid_t> ProgrammesLances() const;
  void ArreterProgrammesLances() const;

  // Every file under the install root with its bytes, by path relative to the root.
  std::map<std::string, std::string> Contenu() const;

private:
  DossierTemporaire dossier_;
  std::filesystem::path racine_;
};

// The three databases of a healthy suite (rows of table t: 30, 20, 10).
void CreerBasesSaines(const InstallationEssai& installation);
// A file that no engine can open or repair.
void EcrireFichierIllisible(const std::filesystem::path& chemin);

// Today's local date, as a pattern formats it ("%Y%m%d", "%Y_%m_%d_").
std::string Aujourdhui(const char* format);

}  // namespace kvtest
