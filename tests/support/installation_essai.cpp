/*
 * Builds a throwaway installation under a temporary folder and describes it to the tool through
 * environment variables. The destructor kills every process started from that folder and waits for
 * them, so the folder can be removed. Contenu snapshots every regular file under the root, so two
 * snapshots compare equal only when no byte changed and no file was added or removed.
 */
#include "support/installation_essai.hpp"

#include <signal.h>
#include <unistd.h>

#include <ctime>

#include "support/processus_essai.hpp"
#include "support/sauvegardes_essai.hpp"

namespace kvtest {

namespace fs = std::filesystem;

// racine_ is declared after dossier_, so the temporary folder exists when the root path is built
// from it.
InstallationEssai::InstallationEssai() : racine_(dossier_ / "vorizavivur") {
  for (const char* dossier : {"data", "modules/razevororo/messages/0/sons", "modules/tavik/data", "save/zoridorudirud",
                              "save/razevororo", "save/tavik", "log", "bin"})
    fs::create_directories(racine_ / dossier);
  CopierProgramme(Standin("vezavuridavivoz.exe"), Transfert());
  CopierProgramme(Standin("iisreset.exe"), Systeme() / "iisreset.exe");
  // The registry export points the suite's "path" value at the install root, with CRLF line ends
  // as the format uses.
  EcrireFichier(dossier_ / "registre.reg",
                "Windows Registry Editor Version 5.00\r\n\r\n"
                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvel Systemes\\zoridorudirud]\r\n"
                "\"path\"=\"" + RacineTexte() + "\"\r\n");
  EcrireFichier(dossier_ / "odbc/odbcinst.ini", "");
  EcrireFichier(dossier_ / "odbc/odbc.ini", "");
}

// The body runs before the members are destroyed, so the programs are gone before the temporary
// folder is removed.
InstallationEssai::~InstallationEssai() { ArreterProgrammesLances(); }

std::map<std::string, std::string> InstallationEssai::Environnement(const std::string& origineWeb) const {
  std::map<std::string, std::string> variables{
      {"KORVELVERIF_REGISTRY", (dossier_ / "registre.reg").string()},
      {"ODBCSYSINI", (dossier_ / "odbc").string()},
      {"KORVELVERIF_SYSTEM_DIR", Systeme().string()},
      {"KORVELVERIF_TRACE_IISRESET", TraceIisreset().string()},
  };
  if (!origineWeb.empty()) variables["KORVELVERIF_WEB_ORIGIN"] = origineWeb;
  return variables;
}

std::vector<pid_t> InstallationEssai::ProgrammesLances() const {
  const std::string prefixe = dossier_.Texte();
  std::vector<pid_t> trouves;
  std::error_code ec;
  for (const auto& entree : fs::directory_iterator("/proc", ec)) {
    const std::string nom = entree.path().filename().string();
    // Only numeric /proc entries are processes. A process that ends mid-scan, or whose exe link
    // cannot be read, is skipped through the error code.
    if (nom.empty() || nom.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code lecture;
    const std::string programme = fs::read_symlink(entree.path() / "exe", lecture).string();
    // This is a prefix test on the path's text, so any program lying anywhere under the temporary
    // folder counts.
    if (!lecture && programme.rfind(prefixe, 0) == 0) trouves.push_back(static_cast<pid_t>(std::stol(nom)));
  }
  return trouves;
}

void InstallationEssai::ArreterProgrammesLances() const {
  for (const pid_t pid : ProgrammesLances()) ::kill(pid, SIGKILL);
  // Started detached, they are reaped by init (or by the tool); wait until they are gone so
  // that the folder can be removed and the next test starts with none.
  AttendreQue([this] { return ProgrammesLances().empty(); }, std::chrono::seconds(5));
}

std::map<std::string, std::string> InstallationEssai::Contenu() const {
  std::map<std::string, std::string> contenu;
  for (const auto& entree : fs::recursive_directory_iterator(racine_)) {
    if (entree.is_regular_file()) contenu[fs::relative(entree.path(), racine_).string()] = LireFichier(entree.path());
  }
  return contenu;
}

void CreerBasesSaines(const InstallationEssai& installation) {
  CreerBaseEssai(installation.BaseServeur(), 30, "serveur");
  CreerBaseEssai(installation.BaseRazevororo(), 20, "razevororo");
  CreerBaseEssai(installation.BaseTavik(), 10, "tavik");
}

void EcrireFichierIllisible(const fs::path& chemin) {
  std::string dechets;
  // 200 copies of a 24-character phrase make 4800 bytes of text.
  for (int i = 0; i < 200; ++i) dechets += "pas une base de donnees ";
  EcrireFichier(chemin, dechets);
}

std::string Aujourdhui(const char* format) {
  const std::time_t maintenant = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&maintenant, &local);
  char texte[32];
  std::strftime(texte, sizeof texte, format, &local);
  return texte;
}

}  // namespace kvtest
