// Under a French locale, Qt's own texts in the window are French too: the folder browser
// opened by the directory field, and the log's context menu.
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

#include "gui/qt/application.hpp"
#include "gui/qt/champ_dossier.hpp"
#include "gui/qt/frm_zolt_verif.hpp"

namespace {

// The texts a widget shows: its buttons' and labels' texts, accelerator marks removed.
QStringList Textes(QWidget* widget) {
  QStringList textes;
  // Push buttons are collected before labels, and each '&' is dropped so that "&Choisir" compares
  // equal to "Choisir".
  for (auto* bouton : widget->findChildren<QPushButton*>()) textes << bouton->text().remove(QLatin1Char('&'));
  for (auto* etiquette : widget->findChildren<QLabel*>()) textes << etiquette->text().remove(QLatin1Char('&'));
  return textes;
}

}  // namespace

class TestFrancais : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() {
    // The test reads the system locale, so it fails at once unless the environment sets a French
    // one; translations load here, before any test builds a window.
    QVERIFY2(QLocale::system().language() == QLocale::French, "run under LANG=fr_FR.UTF-8");
    kv::gui::ChargerTraductions(*QCoreApplication::instance());
  }

  void navigateurDeDossiers() {
    kv::gui::TfrmZoltVerif fenetre;
    fenetre.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fenetre));
    QStringList vus;
    // The zero timer runs only once events are processed, which happens inside the browser's own
    // event loop after the trigger below opens it; QTRY_VERIFY keeps processing events until the
    // browser is the active modal widget.
    QTimer::singleShot(0, [&] {
      QTRY_VERIFY(qobject_cast<QFileDialog*>(QApplication::activeModalWidget()));
      auto* dialogue = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      vus = Textes(dialogue);
      // Rejecting closes the browser, so the trigger returns and the collected texts can be
      // checked.
      dialogue->reject();
    });
    fenetre.txt->BoutonParcourir()->trigger();
    QVERIFY2(vus.contains(QStringLiteral("Choisir")), qPrintable(vus.join(QLatin1Char('|'))));
    QVERIFY2(vus.contains(QStringLiteral("Annuler")), qPrintable(vus.join(QLatin1Char('|'))));
    for (const char* anglais : {"Choose", "Cancel", "Look in:", "Find Directory"})
      QVERIFY2(!vus.contains(QString::fromLatin1(anglais)), anglais);
  }

  void menuContextuelDuJournal() {
    kv::gui::TfrmZoltVerif fenetre;
    // The caller owns the menu that createStandardContextMenu returns, so the unique_ptr deletes
    // it.
    std::unique_ptr<QMenu> menu(fenetre.mmo->createStandardContextMenu());
    QStringList textes;
    // A shortcut follows a tab, so "Copier", a tab, then "Ctrl+C" keeps only "Copier" after the
    // section call.
    for (QAction* action : menu->actions()) textes << action->text().remove(QLatin1Char('&')).section(QLatin1Char('\t'), 0, 0);
    for (const char* francais : {"Copier", "Coller", "Tout sélectionner"})
      QVERIFY2(textes.contains(QString::fromUtf8(francais)), qPrintable(textes.join(QLatin1Char('|'))));
    // None of the English default texts may remain.
    for (const char* anglais : {"Copy", "Paste", "Select All"}) QVERIFY(!textes.contains(QString::fromLatin1(anglais)));
  }
};

QTEST_MAIN(TestFrancais)
#include "tst_francais.moc"
