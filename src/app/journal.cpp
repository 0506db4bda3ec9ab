#include "app/journal.hpp"

namespace kv {

std::vector<std::string> LignesDe(const std::string& texte) {
  std::vector<std::string> lignes;
  std::size_t debut = 0;
  for (;;) {
    const std::size_t fin = texte.find_first_of("\r\n", debut);
    if (fin == std::string::npos) break;
    lignes.emplace_back(texte, debut, fin - debut);
    debut = fin + 1;
    if (texte[fin] == '\r' && debut < texte.size() && texte[debut] == '\n') ++debut;  // CR LF is one break
  }
  lignes.emplace_back(texte, debut);
  return lignes;
}

JournalMemoire::JournalMemoire(Observateur observateur) : observateur_(std::move(observateur)) {}

void JournalMemoire::AjouteLigne(const std::string& texte) {
  // Most entries are one line: they go in as they are, without being split.
  if (texte.find('\n') == std::string::npos && texte.find('\r') == std::string::npos) {
    if (observateur_) observateur_(texte);
    std::lock_guard verrou(verrou_);
    lignes_.push_back(texte);
    return;
  }
  for (auto& ligne : LignesDe(texte)) {
    if (observateur_) observateur_(ligne);
    std::lock_guard verrou(verrou_);
    lignes_.push_back(std::move(ligne));
  }
}

std::vector<std::string> JournalMemoire::Lignes() {
  std::lock_guard verrou(verrou_);
  return lignes_;
}

}  // namespace kv
