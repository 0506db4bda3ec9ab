#pragma once
// A clean-up from the window asks first: a report pass over the same data, whose lines go
// nowhere (only its progress shows), then a question naming what would be deleted.
#include <string>
#include <vector>

#include "app/journal.hpp"
#include "app/resultat.hpp"

namespace kv::gui {

// The log of the report pass: its lines are dropped, its progress goes to the window's log.
class JournalApercu final : public Journal {
public:
  explicit JournalApercu(Journal& fenetre) : fenetre_(fenetre) {}
  void AjouteLigne(const std::string&) override {}
  std::vector<std::string> Lignes() override { return {}; }
  void Progression(int etape, int total, const std::string& libelle) override {
    fenetre_.Progression(etape, total, libelle);
  }

private:
  Journal& fenetre_;
};

// The question asked before the clean-up, from the result of its report pass; empty when
// nothing would be deleted (the clean-up then runs without asking and says so in the log).
std::string QuestionNettoyage(const Resultat& apercu);

}  // namespace kv::gui
