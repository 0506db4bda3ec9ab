#pragma once
// A directory field: a line edit with a button at its right end that opens the system's
// folder browser, completion of folder names while typing, and drop of a folder or a file
// from the file manager (a file gives its folder). Only its text is read by the program.
#include <QLineEdit>
#include <functional>

class QAction;

namespace kv::gui {

class ChampDossier : public QLineEdit {
  Q_OBJECT
public:
  // Opens the folder browser on a start folder; an empty result means the user cancelled.
  using ChoixDossier = std::function<QString(QWidget* parent, const QString& depart)>;

  explicit ChampDossier(QWidget* parent = nullptr);

  // The browser opened by the button; the system's own unless replaced (tests).
  void DefinirChoixDossier(ChoixDossier choix) { choix_ = std::move(choix); }
  QAction* BoutonParcourir() const { return parcourir_; }

  // The folder a dropped path stands for: the path itself for a folder, else its folder.
  static QString DossierDepose(const QString& cheminLocal);

protected:
  void dragEnterEvent(QDragEnterEvent* evenement) override;
  void dragMoveEvent(QDragMoveEvent* evenement) override;
  void dropEvent(QDropEvent* evenement) override;

private:
  void Parcourir();

  QAction* parcourir_ = nullptr;
  ChoixDossier choix_;
};

}  // namespace kv::gui
