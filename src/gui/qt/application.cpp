#include "gui/qt/application.hpp"

#include <QApplication>

#include "gui/qt/frm_zolt_verif.hpp"

namespace kv::gui {

int OuvrirFenetre(int& argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(kTitreApplication));
  QApplication::setApplicationVersion(QStringLiteral(KV_VERSION));

  TfrmZoltVerif frmZoltVerif;
  frmZoltVerif.Centrer();
  frmZoltVerif.show();
  return QApplication::exec();
}

}  // namespace kv::gui
