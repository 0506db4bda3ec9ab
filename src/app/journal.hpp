#pragma once
// The activity log: one entry per AjouteLigne, each on a line of its own, in call order.
#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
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

// Calls `ligne` with each line an entry shows as, in order (see AjouteLigne).
template <typename Appel>
void PourChaqueLigne(std::string_view texte, Appel&& ligne) {
  // The next CR and the next LF, each looked for again only once passed.
  std::size_t cr = texte.find('\r'), lf = texte.find('\n');
  std::size_t debut = 0;
  for (;;) {
    const std::size_t fin = std::min(cr, lf);
    if (fin == std::string_view::npos) break;
    ligne(texte.substr(debut, fin - debut));
    debut = fin + 1;
    if (texte[fin] == '\r' && debut < texte.size() && texte[debut] == '\n') ++debut;  // CR LF is one break
    if (cr < debut) cr = texte.find('\r', debut);
    if (lf < debut) lf = texte.find('\n', debut);
  }
  ligne(texte.substr(debut));
}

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
  // Every line followed by "\n", in one block: a line costs its length and one byte, not
  // a string of its own.
  std::string texte_;
  Observateur observateur_;
};

}  // namespace kv
