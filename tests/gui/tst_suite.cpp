// The window's buttons driving the real operations on a whole test installation: the two
// sound-library modes chosen by the button clicked, the question asked before a clean-up,
// and the test-and-repair run with its
// progress shown while the window keeps answering.
#include <sqlite3.h>

#include <QElapsedTimer>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "app/pilote_odbc.hpp"
#include "gui/qt/champ_dossier.hpp"
#include "gui/qt/frm_zolt_verif.hpp"
#include "support/installation_essai.hpp"
#include "support/odbc_temporaire.hpp"
#include "support/serveur_iis.hpp"

using kv::gui::TfrmZoltVerif;

namespace {

void Executer(const std::filesystem::path& base, const char* sql) {
  sqlite3* db = nullptr;
  QCOMPARE(sqlite3_open(base.c_str(), &db), SQLITE_OK);
  char* erreur = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &erreur);
  const QString message = erreur ? QString::fromUtf8(erreur) : QString();
  sqlite3_free(erreur);
  sqlite3_close(db);
  QVERIFY2(rc == SQLITE_OK, qPrintable(message));
}

int NombreDeSons(const std::filesystem::path& base) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(base.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT count(*) FROM Sons", -1, &st, nullptr);
  const int n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
  sqlite3_finalize(st);
  sqlite3_close(db);
  return n;
}

QMessageBox* BoiteErreur(QWidget& fenetre) { return fenetre.findChild<QMessageBox*>(QStringLiteral("boiteErreur")); }

// The question asked before a clean-up, while it shows.
QMessageBox* Question(QWidget& fenetre) {
  for (auto* boite : fenetre.findChildren<QMessageBox*>(QStringLiteral("boiteConfirmation")))
    if (boite->isVisible()) return boite;
  return nullptr;
}

}  // namespace

class TestFenetreSuite : public QObject {
  Q_OBJECT

private:
  std::unique_ptr<kvtest::InstallationEssai> installation_;
  std::unique_ptr<kvtest::ServeurIis> serveur_;

  // Clicks a button and waits for the operation to end; the log's text after the click.
  std::filesystem::path Sons() const { return installation_->Racine() / "modules/razevororo/messages/0/sons"; }

  QString Cliquer(TfrmZoltVerif& fenetre, QPushButton* bouton) {
    const int avant = fenetre.mmo->toPlainText().size();
    QTest::mouseClick(bouton, Qt::LeftButton);
    [&] { QTRY_VERIFY_WITH_TIMEOUT(!fenetre.OperationEnCours(), 60000); }();
    return fenetre.mmo->toPlainText().mid(avant);
  }

private slots:
  void initTestCase() {
    installation_ = std::make_unique<kvtest::InstallationEssai>();
    serveur_ = std::make_unique<kvtest::ServeurIis>();
    for (const auto& [nom, valeur] : installation_->Environnement(serveur_->Origine()))
      qputenv(nom.c_str(), QByteArray::fromStdString(valeur));
    std::string message;
    QVERIFY2(kv::InstallerPiloteOdbc(kvtest::OdbcTemporaire::BibliothequeInstallation(), message), message.c_str());
    kvtest::CreerBasesSaines(*installation_);
    Executer(installation_->BaseRazevororo(),
             "CREATE TABLE Sons (FichierSon TEXT, LibSon TEXT);"
             "INSERT INTO Sons VALUES ('present.wav', 'Présent'), ('absent.wav', 'Absent');");
    kvtest::EcrireFichier(Sons() / "present.wav", "RIFF");
    kvtest::EcrireFichier(Sons() / "orphelin.wav", "RIFF");
  }

  void cleanupTestCase() {
    installation_->ArreterProgrammesLances();
    serveur_.reset();
    installation_.reset();
  }

  void lesDeuxBoutonsDuSonChoisissentLeurMode() {
    TfrmZoltVerif fenetre;
    fenetre.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fenetre));
    fenetre.txt->setText(QString::fromStdString(installation_->RacineTexte()));

    const QString rapport = Cliquer(fenetre, fenetre.cmdVerifBde);
    QVERIFY2(rapport.contains(QStringLiteral("Cette vérification liste que les problèmes")), qPrintable(rapport));
    QVERIFY(rapport.contains(QStringLiteral("Suppression dans la base de : Absent")));
    QCOMPARE(NombreDeSons(installation_->BaseRazevororo()), 2);

    // The clean-up first says what it will delete, and waits. Its report pass logs nothing.
    const QString avant = fenetre.mmo->toPlainText();
    QTest::mouseClick(fenetre.cmdReparerBde, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(Question(fenetre), 60000);
    QMessageBox* question = Question(fenetre);
    QCOMPARE(question->windowTitle(), QStringLiteral("Vérification"));
    QVERIFY2(question->text().contains(QStringLiteral("1 enregistrement de la table Sons")) &&
                 question->text().contains(QStringLiteral("1 fichier du dossier")),
             qPrintable(question->text()));
    QCOMPARE(question->defaultButton(), question->button(QMessageBox::No));
    QCOMPARE(question->defaultButton()->text(), QStringLiteral("Non"));
    QCOMPARE(question->button(QMessageBox::Yes)->text(), QStringLiteral("Oui"));
    QVERIFY(fenetre.OperationEnCours() && !fenetre.cmdVerifBde->isEnabled() && !fenetre.cmdTesterBde->isEnabled());
    QCOMPARE(fenetre.mmo->toPlainText(), avant);

    // Return takes the default, "Non": nothing deleted, nothing logged.
    QTest::keyClick(question, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!fenetre.OperationEnCours(), 60000);
    QVERIFY(!Question(fenetre));
    QCOMPARE(fenetre.mmo->toPlainText(), avant);
    QCOMPARE(NombreDeSons(installation_->BaseRazevororo()), 2);
    QVERIFY(std::filesystem::exists(Sons() / "orphelin.wav"));
    QVERIFY(fenetre.cmdReparerBde->isEnabled());

    // "Oui": the clean-up runs with its usual lines and deletes what the question counted.
    QTest::mouseClick(fenetre.cmdReparerBde, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(Question(fenetre), 60000);
    QTest::mouseClick(Question(fenetre)->button(QMessageBox::Yes), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!fenetre.OperationEnCours(), 60000);
    const QString nettoyage = fenetre.mmo->toPlainText().mid(avant.size());
    QVERIFY2(!nettoyage.contains(QStringLiteral("Cette vérification")), qPrintable(nettoyage));
    QCOMPARE(nettoyage.count(QStringLiteral("Connection ODBC Destination base")), 1);
    QVERIFY(nettoyage.contains(QStringLiteral("Suppression dans la base de : Absent")));
    QVERIFY(nettoyage.contains(QStringLiteral("Suppression du fichier non utilisé : orphelin.wav")));
    QCOMPARE(NombreDeSons(installation_->BaseRazevororo()), 1);
    QVERIFY(!std::filesystem::exists(Sons() / "orphelin.wav"));
    QVERIFY(std::filesystem::exists(Sons() / "present.wav"));
    QVERIFY(!BoiteErreur(fenetre));

    // Nothing left to delete: no question, the clean-up runs and finds nothing.
    const QString rien = Cliquer(fenetre, fenetre.cmdReparerBde);
    QVERIFY(!Question(fenetre));
    QVERIFY2(rien.contains(QStringLiteral("Vérification de la correspondance")), qPrintable(rien));
    QVERIFY(!rien.contains(QStringLiteral("Suppression")));
    QCOMPARE(NombreDeSons(installation_->BaseRazevororo()), 1);
  }

  void leTroisiemeBoutonLanceLaVerificationEnRestantReactif() {
    // Slow initialisation pages: the run takes a few seconds, during which the window must
    // keep handling its events and show where the run is.
    serveur_->Configurer("/include/init.asp 200 delai=400\n");
    TfrmZoltVerif fenetre;
    fenetre.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fenetre));
    fenetre.txt->setText(QString::fromStdString(installation_->RacineTexte()));

    int battements = 0;
    bool progressionVue = false;
    QString legendeVue;
    QTimer temoin;
    QObject::connect(&temoin, &QTimer::timeout, [&] {
      ++battements;
      if (fenetre.barProgression->isVisible()) {
        progressionVue = true;
        if (fenetre.windowTitle().contains(QStringLiteral("razevororo"))) legendeVue = fenetre.windowTitle();
      }
    });
    temoin.start(20);
    QElapsedTimer duree;
    duree.start();
    QTest::mouseClick(fenetre.cmdTesterBde, Qt::LeftButton);
    QVERIFY(!fenetre.cmdVerifBde->isEnabled() && !fenetre.cmdTesterBde->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!fenetre.OperationEnCours(), 60000);
    temoin.stop();

    const QString journal = fenetre.mmo->toPlainText();
    QVERIFY2(journal.contains(QStringLiteral("-------\nToutes les bases de données sont ok\n-------")), qPrintable(journal));
    QVERIFY(fenetre.cmdTesterBde->isEnabled());
    QVERIFY(!BoiteErreur(fenetre));
    QVERIFY(progressionVue);
    QVERIFY2(!legendeVue.isEmpty(), "the caption names the database being tested");
    // Six page requests of 400 ms each: the event loop turned all along (one tick every
    // 20 ms would give well over 100; a frozen window gives almost none).
    QVERIFY2(duree.elapsed() >= 2000, "the run was not slowed down by the pages");
    QVERIFY2(battements >= 40, qPrintable(QString::number(battements)));
    QCOMPARE(std::distance(std::filesystem::directory_iterator(installation_->Journaux()), {}), 1);
    installation_->ArreterProgrammesLances();
  }
};

QTEST_MAIN(TestFenetreSuite)
#include "tst_suite.moc"
