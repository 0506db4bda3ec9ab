#include "gui/qt/application.hpp"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "gui/qt/frm_zolt_verif.hpp"

namespace kv::gui {

void ChargerTraductions(QCoreApplication& application) {
  // Qt's own texts (dialogs, context menus) in the user's language; the window's own texts
  // are French already.
  auto* traduction = new QTranslator(&application);
  if (traduction->load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(traduction);
  else
    delete traduction;
}

int OuvrirFenetre(int& argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(kTitreApplication));
  QApplication::setApplicationVersion(QStringLiteral(KV_VERSION));
  ChargerTraductions(application);

  TfrmZoltVerif frmZoltVerif;
  frmZoltVerif.Centrer();
  frmZoltVerif.show();
  return QApplication::exec();
}

}  // namespace kv::gui
