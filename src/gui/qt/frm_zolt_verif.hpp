#pragma once
// The tool's one window. It keeps the controls and forwards its button clicks to the
// GUI-free core (kv::Verification), which runs them on the window's worker thread.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/verification.hpp"
#include "gui/commun/formulaire.hpp"

class QLabel;
class QMessageBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace kv::gui {

class ChampDossier;
class JournalFenetre;
class Travailleur;

class TfrmZoltVerif : public QWidget {
  Q_OBJECT
public:
  // Creates the controls, then runs FormCreate. The window is not shown.
  explicit TfrmZoltVerif(QWidget* parent = nullptr);
  TfrmZoltVerif(Verification::Services services, QWidget* parent);
  ~TfrmZoltVerif() override;

  // Controls, in declaration order.
  ChampDossier* txt = nullptr;
  QLabel* lbl = nullptr;
  QPushButton* cmdVerifBde = nullptr;
  QPlainTextEdit* mmo = nullptr;
  QPushButton* cmdReparerBde = nullptr;
  QPushButton* cmdTesterBde = nullptr;
  // Shows the progress of an operation (steps of a test-and-repair run, records read by a
  // sound check); hidden while idle.
  QProgressBar* barProgression = nullptr;

  // Appends one entry to the activity log (any thread).
  void AjouteLigne(const std::string& texte);
  Journal& JournalActivite();

  // Runs a work on the worker thread with the buttons disabled; an error that ends it is
  // shown in the error box. False when an operation is already running.
  bool LancerOperation(std::function<void()> travail);
  bool OperationEnCours() const;

  // Shows an error that ended an operation: the error icon, the application's title and
  // the message with "." appended by the usual rule.
  void MontrerErreur(const QString& message);

  // Gives the window its designed size, or less where the screen's free area is smaller,
  // and centres it there (done once, before it is first shown).
  void Centrer();

  // How much wider than drawn the layout is, for the font's texts to fit (1: as drawn).
  double Echelle() const { return echelle_; }
  // A horizontal measure of the drawing, in this window.
  int X(int mesure) const { return qRound(mesure * echelle_); }

public slots:
  void cmdVerifBdeClick();
  void cmdTesterBdeClick();

protected:
  void FormCreate();
  void resizeEvent(QResizeEvent* evenement) override;
  bool eventFilter(QObject* objet, QEvent* evenement) override;
  void closeEvent(QCloseEvent* evenement) override;

private:
  void CreerControles();
  void PlacerControles();
  void BoutonsActifs(bool actifs);
  void OperationTerminee(bool echec, const QString& erreur, bool interrompu);
  void ProgressionChangee(int etape, int total, const QString& libelle);
  void FinOperation();
  // After the clean-up's report pass: asks before anything is deleted, then runs the
  // clean-up or ends there.
  void ConfirmerNettoyage(const std::string& racine);
  void Nettoyer(const std::string& racine);

  JournalFenetre* journal_ = nullptr;
  std::unique_ptr<Verification> verification_;
  Verification::Services services_;
  // The report pass run before a clean-up: its lines go nowhere, its progress shows.
  std::unique_ptr<Journal> journalApercu_;
  std::unique_ptr<Verification> apercu_;
  std::function<void()> suite_;  // what follows the running work when it ends normally
  QPointer<QMessageBox> question_;
  Travailleur* travailleur_ = nullptr;
  bool operationEnCours_ = false;  // from the click until the operation's last line is in
  bool fermetureDemandee_ = false;
  QPushButton* boutonLance_ = nullptr;
  double echelle_ = 1.0;  // the button that started the running operation
};

}  // namespace kv::gui
