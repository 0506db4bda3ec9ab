#include "e2e/execution.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "support/temporaire.hpp"

extern char** environ;

namespace kve2e {

Resultat Executer(const std::vector<std::string>& arguments,
                  const std::map<std::string, std::optional<std::string>>& environnement) {
  return ExecuterProgramme(KV_KORVELVERIF, arguments, environnement);
}

Resultat ExecuterProgramme(const std::string& programme, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::optional<std::string>>& environnement) {
  kvtest::DossierTemporaire dossier;
  const std::string sortie = (dossier / "sortie").string();
  const std::string erreurs = (dossier / "erreurs").string();

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entree = *e;
    const std::string nom = entree.substr(0, entree.find('='));
    if (!environnement.count(nom)) env.push_back(entree);
  }
  for (const auto& [nom, valeur] : environnement)
    if (valeur) env.push_back(nom + "=" + *valeur);

  std::vector<std::string> argv{programme};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> argvC, envC;
  for (auto& a : argv) argvC.push_back(a.data());
  argvC.push_back(nullptr);
  for (auto& e : env) envC.push_back(e.data());
  envC.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, sortie.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, erreurs.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argvC[0], &actions, nullptr, argvC.data(), envC.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(rc));

  int statut = 0;
  while (waitpid(pid, &statut, 0) < 0) {
  }
  Resultat resultat;
  if (WIFEXITED(statut)) resultat.statut = WEXITSTATUS(statut);
  if (WIFSIGNALED(statut)) resultat.signal = WTERMSIG(statut);
  resultat.sortie = kvtest::LireFichier(sortie);
  resultat.erreurs = kvtest::LireFichier(erreurs);
  return resultat;
}

}  // namespace kve2e
