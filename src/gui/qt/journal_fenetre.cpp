#include "gui/qt/journal_fenetre.hpp"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QThread>

namespace kv::gui {

JournalFenetre::JournalFenetre(QPlainTextEdit* memo, QObject* parent) : QObject(parent), memo_(memo) {}

bool JournalFenetre::SurFilFenetre() const { return QThread::currentThread() == thread(); }

void JournalFenetre::Reveiller() {
  // Queued to this object: dropped with it if the window goes first.
  QMetaObject::invokeMethod(this, [this] { Traiter(); }, Qt::QueuedConnection);
}

void JournalFenetre::Inserer(const std::string& lot) {
  QString texte = QString::fromStdString(lot);
  QScrollBar* defilement = memo_->verticalScrollBar();
  const bool suivreLaFin = defilement->value() == defilement->maximum();

  QTextCursor curseur(memo_->document());
  curseur.movePosition(QTextCursor::End);
  // Each entry starts a line of its own, even after text the user typed without a break.
  if (!curseur.block().text().isEmpty()) texte.prepend(QLatin1Char('\n'));
  curseur.insertText(texte);

  if (suivreLaFin) defilement->setValue(defilement->maximum());
}

std::vector<std::string> JournalFenetre::LireZone() { return LignesDuTexte(memo_->toPlainText().toStdString()); }

void JournalFenetre::Progression(int etape, int total, const std::string& libelle) {
  emit ProgressionChangee(etape, total, QString::fromStdString(libelle));
}

}  // namespace kv::gui
