/*
 * A folder field built on QLineEdit. Its trailing action calls choix_, the system browser by
 * default. A QFileSystemModel limited to folders feeds a popup completer: typing asks the model
 * for the parent folder, and directoryLoaded reopens the popup. Drag events accept data carrying a
 * local file URL, and a drop writes that path's folder, cleaned and with native separators.
 */
#include "gui/qt/champ_dossier.hpp"

#include <QAction>
#include <QCompleter>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QMimeData>
#include <QStyle>
#include <QUrl>

namespace kv::gui {
namespace {

QString PremierCheminLocal(const QMimeData* donnees) {
  if (!donnees || !donnees->hasUrls()) return {};
  // Non-local URLs are skipped; the first local one wins.
  for (const QUrl& url : donnees->urls())
    if (url.isLocalFile()) return url.toLocalFile();
  return {};
}

QString NavigateurSysteme(QWidget* parent, const QString& depart) {
  return QFileDialog::getExistingDirectory(parent, QString(), depart, QFileDialog::ShowDirsOnly);
}

}  // namespace

ChampDossier::ChampDossier(QWidget* parent) : QLineEdit(parent), choix_(NavigateurSysteme) {
  parcourir_ = addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
  parcourir_->setObjectName(QStringLiteral("parcourir"));
  connect(parcourir_, &QAction::triggered, this, &ChampDossier::Parcourir);

  // Folder names only, proposed as the user types; the model watches the disk lazily.
  auto* modele = new QFileSystemModel(this);
  modele->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  // An empty root path lets the model list from the file system's top, drives included.
  modele->setRootPath(QString());
  auto* completion = new QCompleter(modele, this);
  completion->setCompletionMode(QCompleter::PopupCompletion);
  setCompleter(completion);
  // The model lists a folder only once asked for it: ask for the folder being typed in,
  // and propose again when its listing arrives.
  connect(this, &QLineEdit::textEdited, modele, [modele](const QString& texte) {
    // index() makes the model load that folder. Typing "/home/u/Doc" asks for "/home/u".
    if (!texte.isEmpty()) modele->index(QFileInfo(QDir::fromNativeSeparators(texte)).path());
  });
  connect(modele, &QFileSystemModel::directoryLoaded, this, [this](const QString& dossier) {
    // The popup comes back only if the field still has focus and the typed text still lies in the
    // folder just loaded.
    if (hasFocus() && QFileInfo(QDir::fromNativeSeparators(text())).path() == dossier) this->completer()->complete();
  });

  setAcceptDrops(true);
}

QString ChampDossier::DossierDepose(const QString& cheminLocal) {
  const QFileInfo info(cheminLocal);
  // A file gives its folder: "/tmp/a.txt" gives "/tmp".
  const QString dossier = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
  // cleanPath removes "." and ".." parts and doubled separators.
  return QDir::toNativeSeparators(QDir::cleanPath(dossier));
}

void ChampDossier::Parcourir() {
  // With no choix_ set, the click acts like a cancel.
  const QString choisi = choix_ ? choix_(this, text()) : QString();
  if (choisi.isEmpty()) return;  // cancelled: the field keeps its text
  setText(QDir::toNativeSeparators(choisi));
}

void ChampDossier::dragEnterEvent(QDragEnterEvent* evenement) {
  // Accepted only when a local path is carried. Otherwise QLineEdit decides, for example for plain
  // text.
  if (!PremierCheminLocal(evenement->mimeData()).isEmpty()) evenement->acceptProposedAction();
  else QLineEdit::dragEnterEvent(evenement);
}

void ChampDossier::dragMoveEvent(QDragMoveEvent* evenement) {
  if (!PremierCheminLocal(evenement->mimeData()).isEmpty()) evenement->acceptProposedAction();
  else QLineEdit::dragMoveEvent(evenement);
}

void ChampDossier::dropEvent(QDropEvent* evenement) {
  const QString chemin = PremierCheminLocal(evenement->mimeData());
  if (chemin.isEmpty()) {
    QLineEdit::dropEvent(evenement);  // plain text dropped: the line edit's own behaviour
    return;
  }
  setText(DossierDepose(chemin));
  evenement->acceptProposedAction();
}

}  // namespace kv::gui
