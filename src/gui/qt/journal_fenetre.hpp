#pragma once
// The activity log shown by the window: kv::Journal over the memo, through the batched log
// both windows share (JournalDiffere): entries from any thread reach the memo on the GUI
// thread, in order, in bounded batches, one batch per turn of the event loop.
#include <QObject>
#include <string>
#include <vector>

#include "gui/commun/journal_differe.hpp"

class QPlainTextEdit;

namespace kv::gui {

class JournalFenetre final : public QObject, public JournalDiffere {
  Q_OBJECT
public:
  // The memo must outlive the journal, or Fermer() must have been called.
  explicit JournalFenetre(QPlainTextEdit* memo, QObject* parent = nullptr);

  void Progression(int etape, int total, const std::string& libelle) override;

signals:
  void ProgressionChangee(int etape, int total, const QString& libelle);

protected:
  bool SurFilFenetre() const override;
  void Reveiller() override;
  void Inserer(const std::string& lot) override;
  std::vector<std::string> LireZone() override;

private:
  QPlainTextEdit* memo_;
};

}  // namespace kv::gui
