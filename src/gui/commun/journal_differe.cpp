/*
 * Entries written from any thread are turned into text ending with "\n" and appended, under
 * verrou_, to a queue of batches. The window's thread moves those batches into the log area
 * through Traiter, Livrer or LivrerUnLot. A worker waits on place_ while four full batches are
 * queued, and in Lignes() it waits on servi_ until Traiter has read the area for its request.
 * reveilPrevu_ keeps at most one wake-up pending. Fermer replaces the area with copie_ and
 * releases every waiter.
 */
#include "gui/commun/journal_differe.hpp"

namespace kv::gui {
namespace {

// About 1,000 ordinary lines: some milliseconds of the window thread's time.
constexpr std::size_t kTailleLot = 64 * 1024;
// Batches waiting for the log area at most (about half a megabyte).
constexpr std::size_t kLotsEnAttente = 4;

}  // namespace

// Traced on "a\r\nb\n": "a" is taken from 0 to 1, then "b" from 3 to 4, and the loop stops at 5
// with no empty third line. "\n\n" gives two empty lines, and an empty text gives none.
std::vector<std::string> JournalDiffere::LignesDuTexte(std::string_view texte) {
  std::vector<std::string> lignes;
  std::size_t debut = 0;
  while (debut < texte.size()) {
    std::size_t fin = texte.find('\n', debut);
    if (fin == std::string_view::npos) fin = texte.size();
    std::size_t finLigne = fin;
    // The finLigne > debut test keeps an empty line from reading before its own start.
    if (finLigne > debut && texte[finLigne - 1] == '\r') --finLigne;
    lignes.emplace_back(texte.substr(debut, finLigne - debut));
    debut = fin + 1;
  }
  return lignes;
}

void JournalDiffere::ReveillerSiBesoin() {
  // A wake-up is already pending. Traiter clears the flag when it runs, so many writers cost one
  // Reveiller per turn.
  if (reveilPrevu_) return;
  reveilPrevu_ = true;
  Reveiller();
}

void JournalDiffere::AjouteLigne(const std::string& texte) {
  std::string entree;
  entree.reserve(texte.size() + 1);
  PourChaqueLigne(texte, [&](std::string_view ligne) {
    entree += ligne;
    entree += '\n';
  });
  const bool filFenetre = SurFilFenetre();
  {
    std::unique_lock verrou(verrou_);
    // The window's thread itself never waits: it puts its entry in at once.
    if (!filFenetre)
      place_.wait(verrou, [&] {
        // Room means fewer than four batches, or a fourth batch still under 64 KiB that this entry
        // can join. With four batches and the last at 64 KiB, the writer waits until LivrerUnLot
        // pops one and notifies place_.
        return !ouvert_ || enAttente_.size() < kLotsEnAttente ||
               (enAttente_.size() == kLotsEnAttente && enAttente_.back().size() < kTailleLot);
      });
    // Once closed, the entry goes into the copy, so later Lignes() calls still return it.
    if (!ouvert_) {
      for (auto& ligne : LignesDe(texte)) copie_.push_back(std::move(ligne));
      return;
    }
    // A new batch starts only when the last holds 64 KiB or more, so a batch may end up one entry
    // longer than kTailleLot.
    if (enAttente_.empty() || enAttente_.back().size() >= kTailleLot) enAttente_.emplace_back();
    enAttente_.back() += entree;
    if (!filFenetre) ReveillerSiBesoin();
  }
  // Outside the lock, because Inserer runs window code while writers may need verrou_. It drains
  // the older batches first, which keeps entries in order.
  if (filFenetre) Livrer();  // in now, after what was waiting
}

void JournalDiffere::Livrer() {
  while (LivrerUnLot()) {
  }
}

bool JournalDiffere::LivrerUnLot() {
  std::string lot;
  bool reste = false;
  {
    std::lock_guard verrou(verrou_);
    if (!ouvert_ || enAttente_.empty()) return false;
    lot = std::move(enAttente_.front());
    enAttente_.pop_front();
    reste = !enAttente_.empty();
  }
  // Notified after unlocking, and the insertion happens without the lock, so writers can refill
  // the queue meanwhile.
  place_.notify_all();
  if (!lot.empty()) Inserer(lot);
  return reste;
}

void JournalDiffere::Traiter() {
  {
    std::lock_guard verrou(verrou_);
    // Cleared before delivering, so an entry written during delivery asks for a new wake-up.
    reveilPrevu_ = false;
  }
  if (LivrerUnLot()) {
    // More is waiting: the next batch after the events that came meanwhile (paint, input).
    std::lock_guard verrou(verrou_);
    ReveillerSiBesoin();
    return;
  }
  std::uint64_t demande = 0;
  {
    std::lock_guard verrou(verrou_);
    // No worker request is outstanding.
    if (!ouvert_ || servies_ >= demandes_) return;
    if (!enAttente_.empty()) {  // written meanwhile: those first
      ReveillerSiBesoin();
      return;
    }
    // One read answers every request up to this number. With demandes_ at 3 and servies_ at 1,
    // requests 2 and 3 are both served. A request arriving during LireZone gets a higher number
    // and its own wake-up.
    demande = demandes_;
  }
  std::vector<std::string> lignes = LireZone();
  {
    std::lock_guard verrou(verrou_);
    if (!ouvert_) return;
    reponse_ = std::move(lignes);
    servies_ = demande;
  }
  servi_.notify_all();
}

std::vector<std::string> JournalDiffere::Lignes() {
  // The window's thread cannot wait for itself, so it drains the queue and reads the area
  // directly.
  if (SurFilFenetre()) {
    {
      std::lock_guard verrou(verrou_);
      if (!ouvert_) return copie_;
    }
    Livrer();
    return LireZone();
  }
  std::unique_lock verrou(verrou_);
  if (!ouvert_) return copie_;
  const std::uint64_t numero = ++demandes_;
  ReveillerSiBesoin();
  servi_.wait(verrou, [&] { return servies_ >= numero || !ouvert_; });
  // If the journal closed before this request was served, the copy answers instead.
  return servies_ >= numero ? reponse_ : copie_;
}

void JournalDiffere::Fermer() {
  // Drained first, so the copy holds every entry written so far.
  Livrer();
  std::vector<std::string> lignes;
  {
    std::lock_guard verrou(verrou_);
    if (!ouvert_) return;
  }
  lignes = LireZone();
  {
    std::lock_guard verrou(verrou_);
    copie_ = std::move(lignes);
    ouvert_ = false;
  }
  // Both waiters are notified: closed makes the predicates at 47 and 125 true.
  servi_.notify_all();
  place_.notify_all();
}

}  // namespace kv::gui
