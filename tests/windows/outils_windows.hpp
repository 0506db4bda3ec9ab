#pragma once
// Helpers of the Windows tests: a temporary folder, other programs run to their end, the
// registry written through reg.exe (Wine's real registry under Wine), small files.
#include <string>

namespace kvwin {

// A fresh folder under the user's temporary folder, removed with its content at the end.
class DossierTemporaire {
public:
  DossierTemporaire();
  ~DossierTemporaire();
  DossierTemporaire(const DossierTemporaire&) = delete;
  DossierTemporaire& operator=(const DossierTemporaire&) = delete;
  // The folder's path (UTF-8), without trailing "\".
  const std::string& Chemin() const { return chemin_; }
  // The path of an entry of the folder.
  std::string operator/(const std::string& nom) const { return chemin_ + "\\" + nom; }

private:
  std::string chemin_;
};

// The folder holding the test executable and the programs built beside it, without "\".
std::string DossierDesProgrammes();
// The full path of the helper program kv-essai-win.exe.
std::string ProgrammeEssai();

// Runs a command line to its end (at most a minute); its exit status, or -1 when it could
// not be started or did not end.
int Executer(const std::string& ligneCommande);
// The same with the standard output and error written to a file, given `secondes` to end.
int Executer(const std::string& ligneCommande, const std::string& fichierSortie, int secondes);
// reg.exe with the given arguments; true when it succeeded.
bool Reg(const std::string& arguments);

// A name no other running test chooses: "kv<pid>" + suffix.
std::string NomUnique(const std::string& suffixe);

void EcrireFichier(const std::string& chemin, const std::string& contenu);
std::string LireFichier(const std::string& chemin);
bool Existe(const std::string& chemin);

}  // namespace kvwin
