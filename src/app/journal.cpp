#include "app/journal.hpp"

namespace kv {

std::vector<std::string> LignesDe(const std::string& texte) {
  std::vector<std::string> lignes;
  std::string courante;
  for (std::size_t i = 0; i < texte.size(); ++i) {
    const char c = texte[i];
    if (c == '\r' || c == '\n') {
      lignes.push_back(std::move(courante));
      courante.clear();
      if (c == '\r' && i + 1 < texte.size() && texte[i + 1] == '\n') ++i;
    } else {
      courante += c;
    }
  }
  lignes.push_back(std::move(courante));
  return lignes;
}

JournalMemoire::JournalMemoire(Observateur observateur) : observateur_(std::move(observateur)) {}

void JournalMemoire::AjouteLigne(const std::string& texte) {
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
