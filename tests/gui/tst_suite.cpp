// The window's buttons driving the real operations on a whole test installation: the two
// sound-library modes chosen by the button clicked, and the test-and-repair run with its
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

}  // namespace

class TestFenetreSuite : public QObject {
  Q_OBJECT

private:
  std::unique_ptr<kvtest::InstallationEssai> installation_;
  std::unique_ptr<kvtest::ServeurIis> serveur_;

  // Clicks a button and waits for the operation to end; the log's text after the click.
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
    kvtest::EcrireFichier(installation_->Racine() / "modules/razevororo/messages/0/sons/present.wav", "RIFF");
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

    const QString nettoyage = Cliquer(fenetre, fenetre.cmdReparerBde);
    QVERIFY2(!nettoyage.contains(QStringLiteral("Cette vérification")), qPrintable(nettoyage));
    QVERIFY(nettoyage.contains(QStringLiteral("Suppression dans la base de : Absent")));
    QCOMPARE(NombreDeSons(installation_->BaseRazevororo()), 1);
    QVERIFY(!BoiteErreur(fenetre));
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
