#include "gui/qt/frm_zolt_verif.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStyle>
#include <exception>
#include <utility>

#include "app/message_erreur.hpp"
#include "app/racine.hpp"
#include "gui/commun/nettoyage.hpp"
#include "gui/qt/champ_dossier.hpp"
#include "gui/qt/journal_fenetre.hpp"
#include "gui/qt/travailleur.hpp"

namespace kv::gui {
namespace {

// The system's font at the size the form was designed for (8 points): the window and its
// dialogs then share one face.
QFont PoliceFenetre() {
  QFont police = QApplication::font();
  police.setPointSize(8);
  return police;
}

QPushButton* Bouton(const char* nom, const QString& texte, QWidget* parent) {
  auto* bouton = new QPushButton(texte, parent);
  bouton->setObjectName(QString::fromLatin1(nom));
  bouton->setAutoDefault(false);
  bouton->setDefault(false);
  return bouton;
}

}  // namespace

TfrmZoltVerif::TfrmZoltVerif(QWidget* parent) : TfrmZoltVerif(Verification::Services{}, parent) {}

TfrmZoltVerif::TfrmZoltVerif(Verification::Services services, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("frmZoltVerif"));
  CreerControles();
  journal_ = new JournalFenetre(mmo, this);
  connect(journal_, &JournalFenetre::ProgressionChangee, this, &TfrmZoltVerif::ProgressionChangee);
  services_ = services;
  verification_ = std::make_unique<Verification>(*journal_, std::move(services));
  journalApercu_ = std::make_unique<JournalApercu>(*journal_);
  travailleur_ = new Travailleur(this);
  connect(travailleur_, &Travailleur::Termine, this, &TfrmZoltVerif::OperationTerminee);
  FormCreate();
}

TfrmZoltVerif::~TfrmZoltVerif() {
  // Gone without a close (the application is quitting): stop at the next safe point,
  // release a worker waiting on the log, and wait for the worker before the core goes.
  if (travailleur_->Occupe()) {
    verification_->DemanderArret();
    if (apercu_) apercu_->DemanderArret();
  }
  journal_->Fermer();
  travailleur_->Attendre();
}

void TfrmZoltVerif::CreerControles() {
  setWindowTitle(QString::fromUtf8(kLegendeFenetre));
  setFont(PoliceFenetre());

  txt = new ChampDossier(this);
  txt->setObjectName(QStringLiteral("txt"));
  txt->setText(QString::fromUtf8(kTexteTxt));

  lbl = new QLabel(QString::fromUtf8(kTexteLbl), this);
  lbl->setObjectName(QStringLiteral("lbl"));

  cmdVerifBde = Bouton("cmdVerifBde", QString::fromUtf8(kTexteCmdVerifBde), this);

  mmo = new QPlainTextEdit(this);
  mmo->setObjectName(QStringLiteral("mmo"));
  mmo->setLineWrapMode(QPlainTextEdit::NoWrap);
  mmo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  mmo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  mmo->setTabChangesFocus(true);
  // Undoing would take the program's own entries back out of the log.
  mmo->setUndoRedoEnabled(false);

  cmdReparerBde = Bouton("cmdReparerBde", QString::fromUtf8(kTexteCmdReparerBde), this);
  cmdTesterBde = Bouton("cmdTesterBde", QString::fromUtf8(kTexteCmdTesterBde), this);

  barProgression = new QProgressBar(this);
  barProgression->setObjectName(QStringLiteral("barProgression"));
  barProgression->setFocusPolicy(Qt::NoFocus);
  barProgression->setFormat(QStringLiteral("%v/%m"));
  barProgression->setAlignment(Qt::AlignCenter);
  barProgression->setTextVisible(true);
  barProgression->hide();

  for (QPushButton* bouton : {cmdVerifBde, cmdReparerBde, cmdTesterBde}) bouton->installEventFilter(this);

  // The layout was drawn for a narrower face: where the system's font needs more room for
  // the label's or a button's text, every horizontal measure grows in proportion.
  const QFontMetrics mesure(font());
  echelle_ = EchelleHorizontale(
      [&](std::string_view texte) { return mesure.horizontalAdvance(QString::fromUtf8(texte.data(), texte.size())); });
  const Taille conception = TailleConception(echelle_);
  const Taille minimale = TailleMinimale(echelle_);
  resize(conception.largeur, conception.hauteur);
  setMinimumSize(minimale.largeur, minimale.hauteur);

  connect(cmdVerifBde, &QPushButton::clicked, this, &TfrmZoltVerif::cmdVerifBdeClick);
  connect(cmdReparerBde, &QPushButton::clicked, this, &TfrmZoltVerif::cmdVerifBdeClick);
  connect(cmdTesterBde, &QPushButton::clicked, this, &TfrmZoltVerif::cmdTesterBdeClick);

  QWidget::setTabOrder(txt, cmdVerifBde);
  QWidget::setTabOrder(cmdVerifBde, mmo);
  QWidget::setTabOrder(mmo, cmdReparerBde);
  QWidget::setTabOrder(cmdReparerBde, cmdTesterBde);

  PlacerControles();
}

void TfrmZoltVerif::PlacerControles() {
  // The label sizes itself to its text (110 pixels in the designed font): a stand-in font
  // a little wider must not cut the text. The bar is as wide as its widest text needs.
  const Disposition d =
      Disposer(width(), height(), echelle_, lbl->sizeHint().width(),
               barProgression->fontMetrics().horizontalAdvance(QStringLiteral("999/999")) + 16);
  const auto placer = [](QWidget* controle, const Rectangle& r) {
    controle->setGeometry(r.gauche, r.haut, r.largeur, r.hauteur);
  };
  placer(lbl, d.lbl);
  placer(txt, d.txt);
  placer(cmdTesterBde, d.cmdTesterBde);
  placer(mmo, d.mmo);
  placer(cmdReparerBde, d.cmdReparerBde);
  placer(cmdVerifBde, d.cmdVerifBde);
  placer(barProgression, d.barProgression);
}

bool TfrmZoltVerif::eventFilter(QObject* objet, QEvent* evenement) {
  // Return or Enter on a focused button clicks it, as Space does.
  if (evenement->type() == QEvent::KeyPress) {
    const int touche = static_cast<QKeyEvent*>(evenement)->key();
    auto* bouton = qobject_cast<QPushButton*>(objet);
    if (bouton && (touche == Qt::Key_Return || touche == Qt::Key_Enter)) {
      if (bouton->isEnabled()) bouton->animateClick();
      return true;
    }
  }
  return QWidget::eventFilter(objet, evenement);
}

void TfrmZoltVerif::resizeEvent(QResizeEvent* evenement) {
  QWidget::resizeEvent(evenement);
  PlacerControles();
}

void TfrmZoltVerif::Centrer() {
  QScreen* ecran = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!ecran) return;
  // The designed size, made smaller where the screen's free area (title bar and borders
  // included) cannot hold it.
  const QRect libre = ecran->availableGeometry();
  const int bord = style()->pixelMetric(QStyle::PM_DefaultFrameWidth) * 2;
  const int titre = isVisible() ? frameGeometry().height() - height() : style()->pixelMetric(QStyle::PM_TitleBarHeight) + bord;
  const Taille conception = TailleConception(echelle_);
  resize(std::max(minimumWidth(), std::min(conception.largeur, libre.width() - bord)),
         std::max(minimumHeight(), std::min(conception.hauteur, libre.height() - titre)));
  QRect cadre(QPoint(0, 0), size() + QSize(bord, titre));
  cadre.moveCenter(libre.center());
  cadre.moveTop(std::max(cadre.top(), libre.top()));
  move(cadre.topLeft());
}

void TfrmZoltVerif::FormCreate() {
  // A missing or empty value empties the field; a value of another type keeps the
  // design-time text and is shown as an error before the window opens.
  try {
    txt->setText(QString::fromStdString(LireRacineInstallation()));
  } catch (const std::exception& e) {
    MontrerErreur(QString::fromStdString(e.what()));
  }
}

void TfrmZoltVerif::AjouteLigne(const std::string& texte) { journal_->AjouteLigne(texte); }

Journal& TfrmZoltVerif::JournalActivite() { return *journal_; }

bool TfrmZoltVerif::OperationEnCours() const { return operationEnCours_; }

bool TfrmZoltVerif::LancerOperation(std::function<void()> travail) {
  if (operationEnCours_ || fermetureDemandee_) return false;
  operationEnCours_ = true;
  BoutonsActifs(false);
  travailleur_->Lancer(std::move(travail));
  return true;
}

void TfrmZoltVerif::BoutonsActifs(bool actifs) {
  cmdVerifBde->setEnabled(actifs);
  cmdReparerBde->setEnabled(actifs);
  cmdTesterBde->setEnabled(actifs);
}

void TfrmZoltVerif::cmdVerifBdeClick() {
  // The mode follows the button clicked: the report-only button reports, any other cleans.
  const auto mode = sender() == cmdVerifBde ? Verification::Mode::Rapport : Verification::Mode::Nettoyage;
  const std::string racine = txt->text().toStdString();
  if (mode == Verification::Mode::Nettoyage) {
    // Nothing is deleted before the user has seen what will go: a report pass over the same
    // data first, then the question.
    apercu_ = std::make_unique<Verification>(*journalApercu_, services_);
    Verification* apercu = apercu_.get();
    if (!LancerOperation([apercu, racine] { apercu->cmdVerifBdeClick(racine, Verification::Mode::Rapport); })) return;
    suite_ = [this, racine] { ConfirmerNettoyage(racine); };
  } else if (!LancerOperation([this, racine, mode] { verification_->cmdVerifBdeClick(racine, mode); })) {
    return;
  }
  boutonLance_ = qobject_cast<QPushButton*>(sender());
  barProgression->setRange(0, 0);  // busy until the check reports its first records
  barProgression->show();
}

void TfrmZoltVerif::ConfirmerNettoyage(const std::string& racine) {
  const std::string question = QuestionNettoyage(apercu_->DernierResultat());
  if (question.empty()) {
    // Nothing would be deleted: the clean-up runs as it always has and says so in the log.
    Nettoyer(racine);
    return;
  }
  barProgression->hide();
  setWindowTitle(QString::fromUtf8(kLegendeFenetre));
  question_ = new QMessageBox(QMessageBox::Question, QString::fromUtf8(kTitreApplication),
                              QString::fromStdString(question), QMessageBox::Yes | QMessageBox::No, this);
  question_->setObjectName(QStringLiteral("boiteConfirmation"));
  question_->setAttribute(Qt::WA_DeleteOnClose);
  question_->button(QMessageBox::Yes)->setText(QStringLiteral("Oui"));
  question_->button(QMessageBox::No)->setText(QStringLiteral("Non"));
  question_->setDefaultButton(QMessageBox::No);
  question_->setEscapeButton(QMessageBox::No);
  connect(question_, &QMessageBox::finished, this, [this, racine](int reponse) {
    if (reponse == QMessageBox::Yes && !fermetureDemandee_) {
      Nettoyer(racine);
    } else {
      FinOperation();
    }
  });
  question_->open();
}

void TfrmZoltVerif::Nettoyer(const std::string& racine) {
  apercu_.reset();
  barProgression->setRange(0, 0);
  barProgression->show();
  travailleur_->Lancer([this, racine] { verification_->cmdVerifBdeClick(racine, Verification::Mode::Nettoyage); });
}

void TfrmZoltVerif::cmdTesterBdeClick() {
  const std::string racine = txt->text().toStdString();
  if (!LancerOperation([this, racine] { verification_->cmdTesterBdeClick(racine); })) return;
  boutonLance_ = cmdTesterBde;
  barProgression->setRange(0, 0);  // busy until the run names its first step
  barProgression->show();
}

void TfrmZoltVerif::ProgressionChangee(int etape, int total, const QString& libelle) {
  if (!OperationEnCours() || fermetureDemandee_) return;
  barProgression->setToolTip(libelle);
  barProgression->show();
  if (total <= 0) {
    // A count without a known end (records read): the bar stays busy, the title counts.
    barProgression->setRange(0, 0);
    setWindowTitle(QStringLiteral("%1 — %2 %3").arg(QString::fromUtf8(kLegendeFenetre)).arg(etape).arg(libelle));
    return;
  }
  barProgression->setRange(0, total);
  barProgression->setValue(std::clamp(etape, 0, total));
  setWindowTitle(QStringLiteral("%1 — %2 (%3/%4)")
                     .arg(QString::fromUtf8(kLegendeFenetre), libelle)
                     .arg(etape)
                     .arg(total));
}

void TfrmZoltVerif::OperationTerminee(bool echec, const QString& erreur, bool interrompu) {
  // The operation is over once its last lines are in the log; a backlog goes in one batch
  // per turn of the event loop, so the window stays responsive meanwhile.
  if (journal_->LivrerUnLot()) {
    QMetaObject::invokeMethod(
        this, [this, echec, erreur, interrompu] { OperationTerminee(echec, erreur, interrompu); },
        Qt::QueuedConnection);
    return;
  }
  if (auto suite = std::exchange(suite_, nullptr)) {
    if (!echec && !fermetureDemandee_) {
      suite();
      return;
    }
  }
  apercu_.reset();
  if (echec && !interrompu && !fermetureDemandee_) {
    FinOperation();
    MontrerErreur(erreur);
    return;
  }
  FinOperation();
}

void TfrmZoltVerif::FinOperation() {
  operationEnCours_ = false;
  barProgression->hide();
  barProgression->setToolTip(QString());
  setWindowTitle(QString::fromUtf8(kLegendeFenetre));
  BoutonsActifs(true);
  // The keyboard goes back where the run was started from.
  if (boutonLance_) boutonLance_->setFocus(Qt::OtherFocusReason);
  boutonLance_ = nullptr;
  if (fermetureDemandee_) close();  // the stop the close asked for has come: now the window may go
}

void TfrmZoltVerif::MontrerErreur(const QString& message) {
  auto* boite = new QMessageBox(QMessageBox::Critical, QString::fromUtf8(kTitreApplication),
                                QString::fromStdString(TexteErreur(message.toStdString())), QMessageBox::Ok,
                                this);
  boite->setObjectName(QStringLiteral("boiteErreur"));
  boite->setAttribute(Qt::WA_DeleteOnClose);
  if (isVisible()) {
    boite->open();  // window-modal; the window is usable again once it is dismissed
  } else {
    boite->exec();  // before the window is shown (start-up): the box comes first
  }
}

void TfrmZoltVerif::closeEvent(QCloseEvent* evenement) {
  // Closed while asking before a clean-up: the answer is no.
  if (question_) question_->reject();
  if (travailleur_->Occupe()) {
    // Never leave a database half-replaced: ask the operation to stop at its next safe
    // point and close once it has.
    fermetureDemandee_ = true;
    verification_->DemanderArret();
    if (apercu_) apercu_->DemanderArret();
    setWindowTitle(QString::fromUtf8(kLegendeArret));
    evenement->ignore();
    return;
  }
  evenement->accept();
}

}  // namespace kv::gui
