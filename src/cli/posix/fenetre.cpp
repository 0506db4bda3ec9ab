#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cli/affichage.hpp"

namespace kv::cli {

// The window program beside this one (build tree), or in the program's own library folder
// (installed: bin/korvelverif, lib/korvelverif/korvelverif-fenetre).
std::string LancerFenetre() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path dossier = fs::read_symlink("/proc/self/exe", ec).parent_path();
  if (ec) return "dossier du programme introuvable (" + ec.message() + ")";
  for (const fs::path& candidat :
       {dossier / "korvelverif-fenetre", dossier / ".." / "lib" / "korvelverif" / "korvelverif-fenetre"}) {
    if (!fs::is_regular_file(candidat, ec)) continue;
    const std::string chemin = candidat.string();
    char* const arguments[] = {const_cast<char*>(chemin.c_str()), nullptr};
    execv(chemin.c_str(), arguments);
    return chemin + " : " + std::strerror(errno);
  }
  return "le programme de la fenêtre (korvelverif-fenetre) n'est pas installé";
}

}  // namespace kv::cli
