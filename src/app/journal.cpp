/*
 * Stores the log as one block of newline-ended lines; each entry is split by PourChaqueLigne, and
 * every line goes to the observer, then is appended under the lock.
 */
#include "app/journal.hpp"

namespace kv {

std::vector<std::string> LignesDe(const std::string& texte) {
  std::vector<std::string> lignes;
  PourChaqueLigne(texte, [&](std::string_view ligne) { lignes.emplace_back(ligne); });
  return lignes;
}

JournalMemoire::JournalMemoire(Observateur observateur) : observateur_(std::move(observateur)) {}

void JournalMemoire::AjouteLigne(const std::string& texte) {
  PourChaqueLigne(texte, [&](std::string_view ligne) {
    if (observateur_) observateur_(std::string(ligne));
    std::lock_guard verrou(verrou_);
    texte_ += ligne;
    texte_ += '\n';
  });
}

std::vector<std::string> JournalMemoire::Lignes() {
  std::lock_guard verrou(verrou_);
  std::vector<std::string> lignes;
  for (std::size_t debut = 0; debut < texte_.size();) {
    const std::size_t fin = texte_.find('\n', debut);
    // Every stored line ends in '\n', so find never fails here; an empty log gives no line.
    lignes.emplace_back(texte_, debut, fin - debut);
    debut = fin + 1;
  }
  return lignes;
}

}  // namespace kv
