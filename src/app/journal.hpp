#pragma once
// The activity log: one entry per AjouteLigne, each on a line of its own, in call order.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kv {

class Journal {
public:
  virtual ~Journal() = default;
  // Appends one entry. A text holding line breaks (CR LF, LF or CR) shows as several
  // lines; a break at its start or end shows as an empty line; "" adds an empty line.
  virtual void AjouteLigne(const std::string& texte) = 0;
  // The whole log as it stands, line by line (what the log file saves), text typed into
  // the window's log included.
  virtual std::vector<std::string> Lignes() = 0;
  // What a long operation is doing now (step k of n, current database); not logged.
  virtual void Progression(int /*etape*/, int /*total*/, const std::string& /*libelle*/) {}
};

// Splits an entry into the lines it shows as.
std::vector<std::string> LignesDe(const std::string& texte);

// A log kept in memory; each new line is also handed to an optional observer (the
// command line prints it as it comes).
class JournalMemoire : public Journal {
public:
  using Observateur = std::function<void(const std::string& ligne)>;
  explicit JournalMemoire(Observateur observateur = {});
  void AjouteLigne(const std::string& texte) override;
  std::vector<std::string> Lignes() override;

private:
  mutable std::mutex verrou_;
  std::vector<std::string> lignes_;
  Observateur observateur_;
};

}  // namespace kv
