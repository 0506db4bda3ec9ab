// The window on a small screen (1600 x 800 pixels), at 96 and at 192 dots per inch (the
// test runs once per screen, described by the offscreen platform's configuration): its
// title bar and its controls on the screen, its size within the screen's free area.
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <initializer_list>

#include "gui/qt/champ_dossier.hpp"
#include "gui/qt/frm_zolt_verif.hpp"

using kv::gui::TfrmZoltVerif;

class TestEcran : public QObject {
  Q_OBJECT

private slots:
  void fenetreSurLEcran() {
    QScreen* ecran = QGuiApplication::primaryScreen();
    QCOMPARE(qRound(ecran->geometry().height() * ecran->devicePixelRatio()), 800);
    const QRect libre = ecran->availableGeometry();

    TfrmZoltVerif fenetre;
    fenetre.Centrer();
    fenetre.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fenetre));
    QVERIFY2(libre.contains(fenetre.frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4")
                            .arg(fenetre.frameGeometry().x())
                            .arg(fenetre.frameGeometry().y())
                            .arg(fenetre.frameGeometry().width())
                            .arg(fenetre.frameGeometry().height())));
    QVERIFY(fenetre.size().boundedTo(QSize(fenetre.X(632), 448)) == fenetre.size());
    for (QWidget* controle : std::initializer_list<QWidget*>{fenetre.lbl, fenetre.txt, fenetre.cmdTesterBde,
                                                             fenetre.cmdVerifBde, fenetre.cmdReparerBde})
      QVERIFY2(fenetre.rect().contains(controle->geometry()), qPrintable(controle->objectName()));
    // Each button's text fits in it.
    for (QPushButton* bouton : {fenetre.cmdTesterBde, fenetre.cmdVerifBde, fenetre.cmdReparerBde})
      QVERIFY2(bouton->fontMetrics().horizontalAdvance(bouton->text()) < bouton->width(), qPrintable(bouton->text()));
  }

  // The progress bar holds its text without reaching the buttons.
  void barreDeProgression() {
    TfrmZoltVerif fenetre;
    fenetre.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fenetre));
    fenetre.barProgression->setRange(0, 15);
    fenetre.barProgression->setValue(12);
    fenetre.barProgression->show();
    QProgressBar* barre = fenetre.barProgression;
    QVERIFY(barre->width() >= barre->fontMetrics().horizontalAdvance(barre->text()) + 16);
    QVERIFY(barre->x() > fenetre.cmdVerifBde->geometry().right());
    QVERIFY(fenetre.rect().contains(barre->geometry()));
  }
};

QTEST_MAIN(TestEcran)
#include "tst_ecran.moc"
