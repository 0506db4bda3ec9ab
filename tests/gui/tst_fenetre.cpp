// The real window, driven offscreen: controls and layout, the install root read at start,
// the activity log, operations on the worker thread and the error box.
#include <QAction>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <memory>

#include "gui/qt/champ_dossier.hpp"
#include "gui/qt/frm_zolt_verif.hpp"
#include "util/erreur.hpp"

using kv::gui::TfrmZoltVerif;

namespace {

// A registry stand-in holding only the install-root key, with the given value line.
void EcrireRegistre(const QString& fichier, const QString& ligneValeur) {
  QFile f(fichier);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  const QString texte = QStringLiteral(
                            "Windows Registry Editor Version 5.00\r\n\r\n"
                            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvel Systemes\\zoridorudirud]\r\n") +
                        ligneValeur + QStringLiteral("\r\n");
  f.write(texte.toUtf8());
}

// The text as a REG_EXPAND_SZ value line: UTF-16LE bytes with a final NUL, in hex(2).
QString LigneExpansible(const QString& texte) {
  QStringList octets;
  for (const QChar c : texte + QChar(0)) {
    octets << QStringLiteral("%1").arg(c.unicode() & 0xff, 2, 16, QLatin1Char('0'))
           << QStringLiteral("%1").arg(c.unicode() >> 8, 2, 16, QLatin1Char('0'));
  }
  return QStringLiteral("\"path\"=hex(2):") + octets.join(QLatin1Char(','));
}

struct BoiteVue {
  QString titre;
  QString texte;
  QMessageBox::Icon icone = QMessageBox::NoIcon;
  bool vue = false;
};

// Watches for an application-modal message box (one shown before the window) and
// dismisses it, keeping what it showed.
std::unique_ptr<QTimer> GuetterBoiteModale(BoiteVue& vue) {
  auto minuterie = std::make_unique<QTimer>();
  minuterie->setInterval(10);
  QObject::connect(minuterie.get(), &QTimer::timeout, [&vue] {
    if (auto* boite = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      vue = {boite->windowTitle(), boite->text(), boite->icon(), true};
      boite->accept();
    }
  });
  minuterie->start();
  return minuterie;
}

// Types the text into the widget as key presses (accented letters and line breaks included).
void Taper(QWidget* widget, const QString& texte) {
  for (const QChar c : texte) {
    const bool saut = c == QLatin1Char('\n');
    QKeyEvent appui(QEvent::KeyPress, saut ? Qt::Key_Return : 0, Qt::NoModifier,
                    saut ? QStringLiteral("\r") : QString(c));
    QApplication::sendEvent(widget, &appui);
  }
}

QMessageBox* BoiteErreur(QWidget& fenetre) {
  return fenetre.findChild<QMessageBox*>(QStringLiteral("boiteErreur"));
}

}  // namespace

class TestFenetre : public QObject {
  Q_OBJECT

private:
  QTemporaryDir dossier_;
  QString registre_;

  void Montrer(QWidget& fenetre) {
    fenetre.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fenetre));
  }

private slots:
  void initTestCase() {
    QVERIFY(dossier_.isValid());
    registre_ = dossier_.filePath(QStringLiteral("registry.reg"));
    qputenv("KORVELVERIF_REGISTRY", registre_.toLocal8Bit());
  }

  void init() { QFile::remove(registre_); }

  void controles_data() {
    QTest::addColumn<QString>("nom");
    QTest::addColumn<QString>("texte");
    QTest::addColumn<QRect>("place");
    QTest::newRow("lbl") << "lbl" << QStringLiteral("Chemin (d:\\vorizavivur) :") << QRect(16, 16, 110, 13);
    QTest::newRow("txt") << "txt" << QString() << QRect(144, 16, 217, 21);
    QTest::newRow("cmdTesterBde") << "cmdTesterBde" << QStringLiteral("Tester et réparer les bases de données")
                                  << QRect(375, 16, 218, 25);
    QTest::newRow("mmo") << "mmo" << QString() << QRect(16, 56, 606, 334);
    QTest::newRow("cmdReparerBde") << "cmdReparerBde"
                                   << QStringLiteral("Supprimer les incohérence de la base de donnée")
                                   << QRect(16, 402, 257, 25);
    QTest::newRow("cmdVerifBde") << "cmdVerifBde" << QStringLiteral("Vérification de la base de donnée")
                                 << QRect(288, 402, 257, 25);
  }

  void controles() {
    QFETCH(QString, nom);
    QFETCH(QString, texte);
    QFETCH(QRect, place);
    TfrmZoltVerif fenetre;
    QCOMPARE(fenetre.windowTitle(), QStringLiteral("Vérification des bases de donnée"));
    QCOMPARE(fenetre.size(), QSize(fenetre.X(632), 448));
    // The drawing's horizontal measures, widened as much as the font needs.
    place = QRect(fenetre.X(place.left()), place.top(), fenetre.X(place.left() + place.width()) - fenetre.X(place.left()),
                  place.height());
    auto* controle = fenetre.findChild<QWidget*>(nom);
    QVERIFY2(controle, qPrintable(nom));
    if (nom == QLatin1String("lbl")) {
      // Sized to its text, as designed: at least the designed width, never over the field.
      QCOMPARE(controle->pos(), place.topLeft());
      QCOMPARE(controle->height(), place.height());
      QVERIFY(controle->width() >= place.width());
      QVERIFY(controle->width() >= controle->sizeHint().width());
      QVERIFY(controle->geometry().right() < fenetre.txt->x());
    } else {
      QCOMPARE(controle->geometry(), place);
    }
    QCOMPARE(controle->font(), fenetre.font());
    if (auto* bouton = qobject_cast<QPushButton*>(controle)) {
      QCOMPARE(bouton->text(), texte);
      QVERIFY(!bouton->isDefault() && !bouton->autoDefault());
      QVERIFY(bouton->isEnabled());
    } else if (auto* etiquette = qobject_cast<QLabel*>(controle)) {
      QCOMPARE(etiquette->text(), texte);
    }
  }

  void policeEtMemo() {
    TfrmZoltVerif fenetre;
    // The system's face, as in the dialogs, at the designed 8 points.
    QCOMPARE(fenetre.font().family(), QApplication::font().family());
    QCOMPARE(fenetre.font().pointSize(), 8);
    QVERIFY(!fenetre.mmo->isReadOnly());
    QCOMPARE(fenetre.mmo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(fenetre.mmo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(fenetre.mmo->lineWrapMode(), QPlainTextEdit::NoWrap);
    QVERIFY(fenetre.mmo->toPlainText().isEmpty());  // nothing is logged at start
  }

  void ordreTabulation() {
    TfrmZoltVerif fenetre;
    Montrer(fenetre);
    QList<QWidget*> attendu{fenetre.txt, fenetre.cmdVerifBde, fenetre.mmo, fenetre.cmdReparerBde,
                            fenetre.cmdTesterBde};
    QList<QWidget*> vu;
    QWidget* w = fenetre.txt;
    do {
      if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled() && w != &fenetre) vu << w;
      w = w->nextInFocusChain();
    } while (w != fenetre.txt);
    QCOMPARE(vu, attendu);
    QVERIFY(!(fenetre.lbl->focusPolicy() & Qt::TabFocus));
  }

  void ancres_data() {
    QTest::addColumn<QSize>("taille");
    QTest::newRow("plus grande") << QSize(1000, 700);
    QTest::newRow("plus petite") << QSize(700, 300);
  }

  void ancres() {
    QFETCH(QSize, taille);
    TfrmZoltVerif fenetre;
    Montrer(fenetre);
    fenetre.resize(taille);
    QTRY_COMPARE(fenetre.size(), taille);
    const int l = taille.width(), h = taille.height();
    const auto x = [&](int mesure) { return fenetre.X(mesure); };
    // The log keeps its margins: 10 px on the right, 58 px at the bottom.
    QCOMPARE(fenetre.mmo->geometry(), QRect(x(16), 56, l - (x(632) - x(622)) - x(16), h - 114));
    // The bottom row keeps its distance from the lower edge; the top row does not move.
    QCOMPARE(fenetre.cmdReparerBde->geometry(), QRect(x(16), h - 46, x(273) - x(16), 25));
    QCOMPARE(fenetre.cmdVerifBde->geometry(), QRect(x(288), h - 46, x(545) - x(288), 25));
    QCOMPARE(fenetre.txt->geometry(), QRect(x(144), 16, x(361) - x(144), 21));
    QCOMPARE(fenetre.cmdTesterBde->geometry(), QRect(x(375), 16, x(593) - x(375), 25));
  }

  // Never smaller than what shows the field and the three buttons whole.
  void tailleMinimale() {
    TfrmZoltVerif fenetre;
    Montrer(fenetre);
    fenetre.resize(400, 250);
    QTRY_COMPARE(fenetre.size(), fenetre.minimumSize().expandedTo(QSize(400, 250)));
    for (QWidget* controle : std::initializer_list<QWidget*>{fenetre.txt, fenetre.cmdTesterBde, fenetre.cmdVerifBde,
                                                             fenetre.cmdReparerBde})
      QVERIFY2(fenetre.rect().contains(controle->geometry()), qPrintable(controle->objectName()));
    QVERIFY(fenetre.mmo->height() >= 40);
  }

  // Return on a focused button clicks it; once the run is over, the keyboard is back on
  // that button.
  void entreeEtFocus() {
    TfrmZoltVerif fenetre;
    Montrer(fenetre);
    QApplication::setActiveWindow(&fenetre);
    fenetre.txt->clear();  // the run ends at once: empty install root
    fenetre.cmdReparerBde->setFocus();
    QTRY_VERIFY(fenetre.cmdReparerBde->hasFocus());
    QTest::keyClick(fenetre.cmdReparerBde, Qt::Key_Return);
    QTRY_VERIFY(BoiteErreur(fenetre));
    BoiteErreur(fenetre)->accept();
    QTRY_VERIFY(!BoiteErreur(fenetre));
    QTRY_COMPARE(fenetre.focusWidget(), fenetre.cmdReparerBde);
  }

  void racineDuRegistre_data() {
    QTest::addColumn<QString>("ligneValeur");  // empty: no registry file at all
    QTest::addColumn<QString>("attendu");
    QTest::newRow("chaîne") << R"("path"="d:\\vorizavivur")" << QStringLiteral("d:\\vorizavivur");
    QTest::newRow("barre finale") << R"("path"="D:\\Suite\\")" << QStringLiteral("D:\\Suite\\");
    QTest::newRow("chemin POSIX accentué") << R"("path"="/srv/Été")" << QStringLiteral("/srv/Été");
    QTest::newRow("expansible, non développée")
        << LigneExpansible(QStringLiteral("%SystemDrive%\\vorizavivur")) << QStringLiteral("%SystemDrive%\\vorizavivur");
    QTest::newRow("valeur absente") << R"("autre"="x")" << QString();
    QTest::newRow("valeur vide") << R"("path"="")" << QString();
    QTest::newRow("pas de registre") << QString() << QString();
  }

  void racineDuRegistre() {
    QFETCH(QString, ligneValeur);
    QFETCH(QString, attendu);
    if (!ligneValeur.isEmpty()) EcrireRegistre(registre_, ligneValeur);
    BoiteVue boite;
    auto guet = GuetterBoiteModale(boite);
    TfrmZoltVerif fenetre;
    QCOMPARE(fenetre.txt->text(), attendu);
    QVERIFY(!boite.vue);
    QVERIFY(fenetre.mmo->toPlainText().isEmpty());
  }

  void racineDeTypeIncorrect_data() {
    QTest::addColumn<QString>("ligneValeur");
    QTest::newRow("nombre") << R"("path"=dword:00000001)";
    QTest::newRow("octets") << R"("path"=hex:01,02)";
  }

  void racineDeTypeIncorrect() {
    QFETCH(QString, ligneValeur);
    EcrireRegistre(registre_, ligneValeur);
    BoiteVue boite;
    auto guet = GuetterBoiteModale(boite);
    TfrmZoltVerif fenetre;  // the box shows, and is dismissed, before the window exists
    QVERIFY(boite.vue);
    QVERIFY(!fenetre.isVisible());
    QCOMPARE(boite.titre, QStringLiteral("Vérification"));
    QCOMPARE(boite.icone, QMessageBox::Critical);
    QCOMPARE(boite.texte, QStringLiteral("Type de données incorrect pour 'path'"));  // ends in a quote: no "."
    QCOMPARE(fenetre.txt->text(), QStringLiteral("d:\\vorizavivur"));
    QVERIFY(fenetre.mmo->toPlainText().isEmpty());
  }

  void ajouteLigne_data() {
    QTest::addColumn<QString>("tapeAvant");  // what the user typed before the entries
    QTest::addColumn<QStringList>("entrees");
    QTest::addColumn<QString>("texte");
    QTest::addColumn<QStringList>("lignes");
    QTest::newRow("deux entrées") << QString() << QStringList{"un", "deux"} << "un\ndeux\n"
                                  << QStringList{"un", "deux"};
    QTest::newRow("entrée vide") << QString() << QStringList{"", "x"} << "\nx\n" << QStringList{"", "x"};
    QTest::newRow("sauts de ligne") << QString() << QStringList{"a\r\nb\rc\nd"} << "a\nb\nc\nd\n"
                                    << QStringList{"a", "b", "c", "d"};
    QTest::newRow("saut final") << QString() << QStringList{"a\n"} << "a\n\n" << QStringList{"a", ""};
    QTest::newRow("après texte tapé") << "tapé" << QStringList{"x"} << "tapé\nx\n" << QStringList{"tapé", "x"};
    QTest::newRow("après ligne tapée") << "tapé\n" << QStringList{"x"} << "tapé\nx\n" << QStringList{"tapé", "x"};
  }

  void ajouteLigne() {
    QFETCH(QString, tapeAvant);
    QFETCH(QStringList, entrees);
    QFETCH(QString, texte);
    QFETCH(QStringList, lignes);
    TfrmZoltVerif fenetre;
    Montrer(fenetre);
    fenetre.mmo->setFocus();
    Taper(fenetre.mmo, tapeAvant);
    for (const QString& e : entrees) fenetre.AjouteLigne(e.toStdString());
    QCOMPARE(fenetre.mmo->toPlainText(), texte);
    std::vector<std::string> attendu;
    for (const QString& l : lignes) attendu.push_back(l.toStdString());
    QCOMPARE(fenetre.JournalActivite().Lignes(), attendu);
  }

  // Lines written by the worker show while it still runs; the worker reads back what the
  // user typed; the buttons are disabled until the operation ends; the progress shows.
  void operationSurLeTravailleur() {
    TfrmZoltVerif fenetre;
    Montrer(fenetre);
    QSemaphore ecrit, lu, fin;
    std::vector<std::string> vuParLeTravailleur;
    kv::Journal& journal = fenetre.JournalActivite();
    QVERIFY(fenetre.LancerOperation([&] {
      journal.AjouteLigne("première");
      journal.Progression(2, 9, "razevororo");
      ecrit.release();
      lu.acquire();
      vuParLeTravailleur = journal.Lignes();
      fin.acquire();
    }));
    QVERIFY(!fenetre.cmdVerifBde->isEnabled() && !fenetre.cmdReparerBde->isEnabled() &&
            !fenetre.cmdTesterBde->isEnabled());
    QVERIFY(!fenetre.LancerOperation([] {}));  // one operation at a time
    QTRY_VERIFY(ecrit.available() == 1);
    QTRY_COMPARE(fenetre.mmo->toPlainText(), QStringLiteral("première\n"));
    QTRY_VERIFY(fenetre.barProgression->isVisible());
    QCOMPARE(fenetre.barProgression->value(), 2);
    QCOMPARE(fenetre.barProgression->maximum(), 9);
    QVERIFY(fenetre.windowTitle().contains(QStringLiteral("razevororo")));

    fenetre.mmo->moveCursor(QTextCursor::End);
    Taper(fenetre.mmo, QStringLiteral("tapé"));
    lu.release();
    QTRY_COMPARE(vuParLeTravailleur, (std::vector<std::string>{"première", "tapé"}));
    QVERIFY(!fenetre.cmdVerifBde->isEnabled());
    fin.release();
    QTRY_VERIFY(fenetre.cmdVerifBde->isEnabled() && fenetre.cmdReparerBde->isEnabled() &&
                fenetre.cmdTesterBde->isEnabled());
    QVERIFY(!fenetre.barProgression->isVisible());
    QCOMPARE(fenetre.windowTitle(), QStringLiteral("Vérification des bases de donnée"));
    QVERIFY(!BoiteErreur(fenetre));
  }

  void texteDeLaBoiteErreur_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("montre");
    QTest::newRow("lettre") << "Base introuvable" << "Base introuvable.";
    QTest::newRow("point") << "Le chemin d'installation est vide." << "Le chemin d'installation est vide.";
    QTest::newRow("apostrophe") << "Type de données incorrect pour 'path'" << "Type de données incorrect pour 'path'";
    QTest::newRow("parenthèse") << "Échec (code 5)" << "Échec (code 5)";
    QTest::newRow("virgule") << "a," << "a,";
    QTest::newRow("barre oblique") << "d:/x/" << "d:/x/.";
    QTest::newRow("chiffre") << "code 5" << "code 5.";
    QTest::newRow("lettre accentuée") << "Opération arrêtée" << "Opération arrêtée.";
    QTest::newRow("vide") << "" << "";
  }

  void texteDeLaBoiteErreur() {
    QFETCH(QString, message);
    QFETCH(QString, montre);
    TfrmZoltVerif fenetre;
    Montrer(fenetre);
    const std::string texte = message.toStdString();
    QVERIFY(fenetre.LancerOperation([texte] { throw kv::Erreur(texte); }));
    QTRY_VERIFY(BoiteErreur(fenetre));
    QMessageBox* boite = BoiteErreur(fenetre);
    QCOMPARE(boite->text(), montre);
    QCOMPARE(boite->windowTitle(), QStringLiteral("Vérification"));
    QCOMPARE(boite->icon(), QMessageBox::Critical);
    QVERIFY(fenetre.cmdVerifBde->isEnabled());
    boite->accept();
    QTRY_VERIFY(!BoiteErreur(fenetre));
    QVERIFY(fenetre.LancerOperation([] {}));  // idle and usable again
    QTRY_VERIFY(!fenetre.OperationEnCours());
  }

  // Each button starts its operation with the buttons disabled; the error that ends it
  // (whatever the operation answers for this root) is shown, and the buttons come back.
  void boutonsDesactivesPuisRetablisApresErreur_data() {
    QTest::addColumn<QString>("bouton");
    QTest::newRow("cmdVerifBde") << "cmdVerifBde";
    QTest::newRow("cmdReparerBde") << "cmdReparerBde";
    QTest::newRow("cmdTesterBde") << "cmdTesterBde";
  }

  void boutonsDesactivesPuisRetablisApresErreur() {
    QFETCH(QString, bouton);
    TfrmZoltVerif fenetre;
    Montrer(fenetre);
    fenetre.txt->clear();  // an empty root is refused before anything is touched
    auto* b = fenetre.findChild<QPushButton*>(bouton);
    QTest::mouseClick(b, Qt::LeftButton);
    QVERIFY(fenetre.OperationEnCours());
    QVERIFY(!fenetre.cmdVerifBde->isEnabled() && !fenetre.cmdReparerBde->isEnabled() &&
            !fenetre.cmdTesterBde->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(BoiteErreur(fenetre), 20000);
    QVERIFY(!BoiteErreur(fenetre)->text().isEmpty());
    QVERIFY(fenetre.cmdVerifBde->isEnabled() && fenetre.cmdReparerBde->isEnabled() &&
            fenetre.cmdTesterBde->isEnabled());
    BoiteErreur(fenetre)->accept();
  }

  // Closing during an operation waits for it to end, then closes, without an error box.
  void fermetureAttendLaFinDeLOperation() {
    TfrmZoltVerif fenetre;
    Montrer(fenetre);
    QSemaphore fin;
    QVERIFY(fenetre.LancerOperation([&] {
      fin.acquire();
      throw kv::Interruption();
    }));
    QVERIFY(!fenetre.close());
    QVERIFY(fenetre.isVisible());
    QVERIFY(fenetre.windowTitle().contains(QStringLiteral("arrêt")));
    QTest::qWait(50);
    QVERIFY(fenetre.isVisible());
    fin.release();
    QTRY_VERIFY(!fenetre.isVisible());
    QVERIFY(!BoiteErreur(fenetre));
  }

  // The window going away while the worker waits for the log must not hang.
  void destructionPendantUneLecture() {
    auto fenetre = std::make_unique<TfrmZoltVerif>();
    QSemaphore partir;
    std::vector<std::string> lu{"pas lu"};
    kv::Journal& journal = fenetre->JournalActivite();
    fenetre->AjouteLigne("avant");
    QVERIFY(fenetre->LancerOperation([&] {
      partir.acquire();
      lu = journal.Lignes();
    }));
    partir.release();
    fenetre.reset();  // no event is processed: only the destructor can release the worker
    QCOMPARE(lu, std::vector<std::string>{"avant"});
  }

  // A worker that writes faster than the window shows waits for room: while the window
  // takes nothing, the worker stops within a few batches; closing the window releases it.
  void travailleurRetenuPuisLibere() {
    auto fenetre = std::make_unique<TfrmZoltVerif>();
    kv::Journal& journal = fenetre->JournalActivite();
    const std::string ligne(99, 'x');
    constexpr int n = 50000;
    std::atomic<int> ecrites{0};
    QVERIFY(fenetre->LancerOperation([&] {
      for (int i = 0; i < n; ++i) {
        journal.AjouteLigne(ligne);
        ++ecrites;
      }
    }));
    // No event is processed: the worker goes on until it has finished or it waits.
    for (int avant = -1; ecrites.load() != avant && ecrites.load() < n;) {
      avant = ecrites.load();
      QThread::msleep(200);
    }
    QVERIFY2(ecrites.load() < n, "the worker was never held back");
    QVERIFY(ecrites.load() <= 4 * (64 * 1024 / 100 + 1) + 1);  // four batches of 64 Ki characters
    fenetre.reset();  // only the destructor can release the worker now
    QCOMPARE(ecrites.load(), n);
  }

  // Many lines from the worker arrive complete and in order.
  void ordreDesLignesDuTravailleur() {
    TfrmZoltVerif fenetre;
    constexpr int n = 20000;
    kv::Journal& journal = fenetre.JournalActivite();
    QVERIFY(fenetre.LancerOperation([&] {
      for (int i = 0; i < n; ++i) journal.AjouteLigne(std::to_string(i));
    }));
    QTRY_VERIFY(!fenetre.OperationEnCours());
    const auto lignes = journal.Lignes();
    QCOMPARE(lignes.size(), std::size_t{n});
    for (int i = 0; i < n; ++i) QCOMPARE(lignes[static_cast<std::size_t>(i)], std::to_string(i));
  }

  void champDossierParcourir() {
    TfrmZoltVerif fenetre;
    fenetre.txt->setText(QStringLiteral("avant"));
    QString choix = QStringLiteral("/srv/choisi");
    QString depart;
    fenetre.txt->DefinirChoixDossier([&](QWidget*, const QString& d) {
      depart = d;
      return choix;
    });
    fenetre.txt->BoutonParcourir()->trigger();
    QCOMPARE(depart, QStringLiteral("avant"));
    QCOMPARE(fenetre.txt->text(), QDir::toNativeSeparators(QStringLiteral("/srv/choisi")));
    choix.clear();  // cancelled
    fenetre.txt->BoutonParcourir()->trigger();
    QCOMPARE(fenetre.txt->text(), QDir::toNativeSeparators(QStringLiteral("/srv/choisi")));
  }

  void champDossierDepot_data() {
    QTest::addColumn<QString>("depose");
    QTest::addColumn<QString>("attendu");
    QTest::newRow("dossier") << "sons" << "sons";
    QTest::newRow("fichier") << "sons/a.wav" << "sons";
  }

  void champDossierDepot() {
    QFETCH(QString, depose);
    QFETCH(QString, attendu);
    QTemporaryDir racine;
    QVERIFY(QDir(racine.path()).mkpath(QStringLiteral("sons")));
    QFile f(racine.filePath(QStringLiteral("sons/a.wav")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();

    TfrmZoltVerif fenetre;
    Montrer(fenetre);
    QMimeData donnees;
    donnees.setUrls({QUrl::fromLocalFile(racine.filePath(depose))});
    const QPoint point = fenetre.txt->rect().center();
    QDragEnterEvent entree(point, Qt::CopyAction, &donnees, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(fenetre.txt, &entree);
    QVERIFY(entree.isAccepted());
    QDropEvent depot(QPointF(point), Qt::CopyAction, &donnees, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(fenetre.txt, &depot);
    QCOMPARE(fenetre.txt->text(), QDir::toNativeSeparators(racine.filePath(attendu)));
  }

  void champDossierCompletion() {
    QTemporaryDir racine;
    QVERIFY(QDir(racine.path()).mkpath(QStringLiteral("abeille")));
    QFile f(racine.filePath(QStringLiteral("abricot.txt")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    TfrmZoltVerif fenetre;
    Montrer(fenetre);
    QCompleter* completion = fenetre.txt->completer();
    QVERIFY(completion);
    fenetre.txt->setFocus();
    fenetre.txt->clear();
    Taper(fenetre.txt, racine.path() + QStringLiteral("/ab"));
    // Only the folder is proposed, not the file beside it.
    QTRY_VERIFY_WITH_TIMEOUT(completion->completionCount() > 0, 10000);
    QStringList proposes;
    for (int i = 0; completion->setCurrentRow(i); ++i) proposes << completion->currentCompletion();
    QCOMPARE(proposes, QStringList{racine.filePath(QStringLiteral("abeille"))});
  }
};

QTEST_MAIN(TestFenetre)
#include "tst_fenetre.moc"
