#pragma once
// Small fixture helpers: a temporary folder removed at the end, an environment variable set
// for the length of a test, files written in one call.
#include <filesystem>
#include <optional>
#include <string>

namespace kvtest {

class DossierTemporaire {
public:
  DossierTemporaire();
  ~DossierTemporaire();
  DossierTemporaire(const DossierTemporaire&) = delete;
  DossierTemporaire& operator=(const DossierTemporaire&) = delete;
  const std::filesystem::path& Chemin() const { return chemin_; }
  // The folder's path as text, with a trailing "/".
  std::string Texte() const { return chemin_.string() + "/"; }
  std::filesystem::path operator/(const std::string& relatif) const { return chemin_ / relatif; }

private:
  std::filesystem::path chemin_;
};

class VariableTemporaire {
public:
  VariableTemporaire(std::string nom, const std::optional<std::string>& valeur);
  ~VariableTemporaire();
  VariableTemporaire(const VariableTemporaire&) = delete;
  VariableTemporaire& operator=(const VariableTemporaire&) = delete;

private:
  std::string nom_;
  std::optional<std::string> ancienne_;
};

// Writes the bytes to the file, creating its folders.
void EcrireFichier(const std::filesystem::path& chemin, const std::string& contenu);
std::string LireFichier(const std::filesystem::path& chemin);

}  // namespace kvtest
