#include "gui/qt/journal_fenetre.hpp"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QThread>

namespace kv::gui {
namespace {

// One entry as the memo receives it: its lines joined by "\n", ending with "\n".
QString Entree(const std::string& texte) {
  QString entree;
  for (const std::string& ligne : LignesDe(texte)) {
    entree += QString::fromStdString(ligne);
    entree += QLatin1Char('\n');
  }
  return entree;
}

// About 1,000 ordinary lines: some milliseconds of the GUI thread's time.
constexpr qsizetype kTailleLot = 64 * 1024;
// Batches waiting for the memo at most (about half a megabyte).
constexpr std::size_t kLotsEnAttente = 4;

}  // namespace

JournalFenetre::JournalFenetre(QPlainTextEdit* memo, QObject* parent) : QObject(parent), memo_(memo) {}

std::vector<std::string> JournalFenetre::LignesDuTexte(const QString& texte) {
  std::vector<std::string> lignes;
  if (texte.isEmpty()) return lignes;
  const QStringList parties = texte.split(QLatin1Char('\n'));
  const qsizetype n = texte.endsWith(QLatin1Char('\n')) ? parties.size() - 1 : parties.size();
  lignes.reserve(static_cast<std::size_t>(n));
  for (qsizetype i = 0; i < n; ++i) lignes.push_back(parties[i].toStdString());
  return lignes;
}

void JournalFenetre::AjouteLigne(const std::string& texte) {
  const QString entree = Entree(texte);
  const bool filGraphique = QThread::currentThread() == thread();
  {
    std::unique_lock verrou(verrou_);
    // A worker faster than the window waits for room: what waits for the memo stays
    // bounded. The GUI thread itself never waits (it puts its entry in at once).
    if (!filGraphique)
      place_.wait(verrou, [&] {
        return !ouvert_ || enAttente_.size() < kLotsEnAttente ||
               (enAttente_.size() == kLotsEnAttente && enAttente_.back().size() < kTailleLot);
      });
    if (!ouvert_) {
      for (auto& ligne : LignesDe(texte)) copie_.push_back(std::move(ligne));
      return;
    }
    if (enAttente_.empty() || enAttente_.back().size() >= kTailleLot) enAttente_.emplace_back();
    enAttente_.back() += entree;
    if (!filGraphique && !livraisonPrevue_) {
      livraisonPrevue_ = true;
      QMetaObject::invokeMethod(this, &JournalFenetre::LivrerEnTemps, Qt::QueuedConnection);
    }
  }
  if (filGraphique) Livrer();  // from the GUI thread itself: in now, after what was waiting
}

void JournalFenetre::Livrer() {
  while (LivrerUnLot()) {
  }
}

void JournalFenetre::LivrerEnTemps() {
  if (!LivrerUnLot()) return;
  std::lock_guard verrou(verrou_);
  // More is waiting: the next batch after the events that came meanwhile (paint, input).
  if (!livraisonPrevue_) {
    livraisonPrevue_ = true;
    QMetaObject::invokeMethod(this, &JournalFenetre::LivrerEnTemps, Qt::QueuedConnection);
  }
}

bool JournalFenetre::LivrerUnLot() {
  QString lot;
  bool reste = false;
  {
    std::lock_guard verrou(verrou_);
    livraisonPrevue_ = false;
    if (!ouvert_ || enAttente_.empty()) return false;
    lot = std::move(enAttente_.front());
    enAttente_.pop_front();
    reste = !enAttente_.empty();
  }
  place_.notify_all();
  if (lot.isEmpty()) return reste;

  QScrollBar* defilement = memo_->verticalScrollBar();
  const bool suivreLaFin = defilement->value() == defilement->maximum();

  QTextCursor curseur(memo_->document());
  curseur.movePosition(QTextCursor::End);
  // Each entry starts a line of its own, even after text the user typed without a break.
  if (!curseur.block().text().isEmpty()) lot.prepend(QLatin1Char('\n'));
  curseur.insertText(lot);

  if (suivreLaFin) defilement->setValue(defilement->maximum());
  return reste;
}

std::vector<std::string> JournalFenetre::Lignes() {
  if (QThread::currentThread() == thread()) {
    {
      std::lock_guard verrou(verrou_);
      if (!ouvert_) return copie_;
    }
    Livrer();
    return LignesDuTexte(memo_->toPlainText());
  }

  std::unique_lock verrou(verrou_);
  if (!ouvert_) return copie_;
  const std::uint64_t numero = ++demandes_;
  QMetaObject::invokeMethod(this, &JournalFenetre::Servir, Qt::QueuedConnection);
  servi_.wait(verrou, [&] { return servies_ >= numero || !ouvert_; });
  return servies_ >= numero ? reponse_ : copie_;
}

void JournalFenetre::Servir() {
  // Everything written before the request goes in first, one batch per turn.
  if (LivrerUnLot()) {
    QMetaObject::invokeMethod(this, &JournalFenetre::Servir, Qt::QueuedConnection);
    return;
  }
  std::vector<std::string> lignes = LignesDuTexte(memo_->toPlainText());
  {
    std::lock_guard verrou(verrou_);
    if (!ouvert_) return;
    reponse_ = std::move(lignes);
    servies_ = demandes_;
  }
  servi_.notify_all();
}

void JournalFenetre::Progression(int etape, int total, const std::string& libelle) {
  emit ProgressionChangee(etape, total, QString::fromStdString(libelle));
}

void JournalFenetre::Fermer() {
  Livrer();
  std::vector<std::string> lignes = LignesDuTexte(memo_->toPlainText());
  {
    std::lock_guard verrou(verrou_);
    if (!ouvert_) return;
    copie_ = std::move(lignes);
    ouvert_ = false;
  }
  servi_.notify_all();
  place_.notify_all();
}

}  // namespace kv::gui
