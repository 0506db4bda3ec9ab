/*
 * Test helpers with scoped cleanup: a fresh uniquely named folder under the system temp directory
 * that is deleted with everything in it on destruction, an environment variable set or unset whose
 * earlier state comes back on destruction, and whole-file writes and reads as raw bytes.
 */
#include "support/temporaire.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace kvtest {

DossierTemporaire::DossierTemporaire() {
  std::string modele = (std::filesystem::temp_directory_path() / "kvtest-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in the buffer itself, so the path is taken from modele
  // only after it succeeds.
  if (!::mkdtemp(modele.data())) throw std::runtime_error("mkdtemp failed");
  chemin_ = modele;
}

DossierTemporaire::~DossierTemporaire() {
  // Every call below takes ec, so the destructor never throws; an unreadable folder just ends the
  // walk early.
  std::error_code ec;
  // Give back write rights that a test may have taken away, then remove everything.
  for (auto it = std::filesystem::recursive_directory_iterator(chemin_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec)) std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                                           std::filesystem::perm_options::add, ec);
  }
  // The iterator never visits the root itself, so its rights are given back separately.
  std::filesystem::permissions(chemin_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(chemin_, ec);
}

VariableTemporaire::VariableTemporaire(std::string nom, const std::optional<std::string>& valeur) : nom_(std::move(nom)) {
  // Only a variable that was set is remembered; otherwise ancienne_ stays empty and the destructor
  // unsets the name.
  if (const char* ancienne = std::getenv(nom_.c_str())) ancienne_ = ancienne;
  if (valeur) ::setenv(nom_.c_str(), valeur->c_str(), 1);
  else ::unsetenv(nom_.c_str());
}

VariableTemporaire::~VariableTemporaire() {
  if (ancienne_) ::setenv(nom_.c_str(), ancienne_->c_str(), 1);
  else ::unsetenv(nom_.c_str());
}

void EcrireFichier(const std::filesystem::path& chemin, const std::string& contenu) {
  if (chemin.has_parent_path()) std::filesystem::create_directories(chemin.parent_path());
  std::ofstream sortie(chemin, std::ios::binary | std::ios::trunc);
  sortie << contenu;
  // Checked after writing, so a failed open and a failed write both throw.
  if (!sortie) throw std::runtime_error("cannot write " + chemin.string());
}

std::string LireFichier(const std::filesystem::path& chemin) {
  std::ifstream entree(chemin, std::ios::binary);
  std::ostringstream texte;
  texte << entree.rdbuf();
  return texte.str();
}

}  // namespace kvtest
