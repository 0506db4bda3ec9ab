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
#include "gui/qt/champ_dossier.hpp"
#include "gui/qt/journal_fenetre.hpp"
#include "gui/qt/travailleur.hpp"

namespace kv::gui {
namespace {

// The layout, in pixels of the client area as designed (632 x 448). The log keeps its
// right and bottom margins when the window is resized; the bottom row keeps its distance
// from the lower edge.
constexpr int kLargeurConception = 632;
constexpr int kHauteurConception = 448;
constexpr QRect kLbl(16, 16, 110, 13);
constexpr QRect kTxt(144, 16, 217, 21);
constexpr QRect kCmdTesterBde(375, 16, 218, 25);
constexpr QRect kMmo(16, 56, 606, 334);
constexpr QRect kCmdReparerBde(16, 402, 257, 25);
constexpr QRect kCmdVerifBde(288, 402, 257, 25);
constexpr QRect kBarProgression(556, 402, 66, 25);

constexpr int kMargeDroiteMmo = kLargeurConception - (16 + 606);
constexpr int kMargeBasMmo = kHauteurConception - (56 + 334);
constexpr int kDistanceBasRangee = kHauteurConception - 402;
constexpr int kMargeDroiteBarre = kLargeurConception - (556 + 66);
// The smallest window that still shows the field and the three buttons whole, with a few
// lines of the log.
constexpr int kLargeurMinimale = 375 + 218 + 16;
constexpr int kHauteurMinimale = 56 + 48 + kHauteurConception - (56 + 334);

// The system's font at the size the form was designed for (8 points): the window and its
// dialogs then share one face.
QFont PoliceFenetre() {
  QFont police = QApplication::font();
  police.setPointSize(8);
  return police;
}

// The clean-up's report pass logs nothing; where it is shows in the window as the clean-up's
// own progress would.
class JournalApercu : public Journal {
public:
  explicit JournalApercu(Journal& fenetre) : fenetre_(fenetre) {}
  void AjouteLigne(const std::string&) override {}
  std::vector<std::string> Lignes() override { return {}; }
  void Progression(int etape, int total, const std::string& libelle) override {
    fenetre_.Progression(etape, total, libelle);
  }

private:
  Journal& fenetre_;
};

// "1 fichier", "2 fichiers", "aucun fichier".
QString Nombre(long long n, const char* nom) {
  if (n == 0) return QStringLiteral("aucun %1").arg(QString::fromUtf8(nom));
  return QStringLiteral("%1 %2%3").arg(n).arg(QString::fromUtf8(nom), n > 1 ? QStringLiteral("s") : QString());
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
  txt->setText(QStringLiteral("d:\\vorizavivur"));

  lbl = new QLabel(QStringLiteral("Chemin (d:\\vorizavivur) :"), this);
  lbl->setObjectName(QStringLiteral("lbl"));

  cmdVerifBde = Bouton("cmdVerifBde", QStringLiteral("Vérification de la base de donnée"), this);

  mmo = new QPlainTextEdit(this);
  mmo->setObjectName(QStringLiteral("mmo"));
  mmo->setLineWrapMode(QPlainTextEdit::NoWrap);
  mmo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  mmo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  mmo->setTabChangesFocus(true);
  // Undoing would take the program's own entries back out of the log.
  mmo->setUndoRedoEnabled(false);

  cmdReparerBde = Bouton("cmdReparerBde", QStringLiteral("Supprimer les incohérence de la base de donnée"), this);
  cmdTesterBde = Bouton("cmdTesterBde", QStringLiteral("Tester et réparer les bases de données"), this);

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
  const auto besoin = [&](const QString& texte, int largeur) {
    echelle_ = std::max(echelle_, static_cast<double>(mesure.horizontalAdvance(texte)) / largeur);
  };
  besoin(lbl->text(), kTxt.left() - kLbl.left() - 6);
  besoin(cmdTesterBde->text(), kCmdTesterBde.width() - 12);
  besoin(cmdReparerBde->text(), kCmdReparerBde.width() - 12);
  besoin(cmdVerifBde->text(), kCmdVerifBde.width() - 12);
  resize(X(kLargeurConception), kHauteurConception);
  setMinimumSize(X(kLargeurMinimale), kHauteurMinimale);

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
  const int largeur = width();
  const int hauteur = height();
  const int basRangee = hauteur - kDistanceBasRangee;
  // The label sizes itself to its text (110 pixels in the designed font): a stand-in font
  // a little wider must not cut the text.
  const auto placer = [this](QWidget* controle, const QRect& dessin, int haut) {
    controle->setGeometry(X(dessin.left()), haut, X(dessin.left() + dessin.width()) - X(dessin.left()), dessin.height());
  };
  lbl->setGeometry(X(kLbl.left()), kLbl.top(), std::max(X(kLbl.width()), lbl->sizeHint().width()), kLbl.height());
  placer(txt, kTxt, kTxt.top());
  placer(cmdTesterBde, kCmdTesterBde, kCmdTesterBde.top());
  const int margeDroite = X(kLargeurConception) - X(kLargeurConception - kMargeDroiteMmo);
  mmo->setGeometry(X(kMmo.left()), kMmo.top(), std::max(0, largeur - margeDroite - X(kMmo.left())),
                   std::max(0, hauteur - kMargeBasMmo - kMmo.top()));
  placer(cmdReparerBde, kCmdReparerBde, basRangee);
  placer(cmdVerifBde, kCmdVerifBde, basRangee);
  // As wide as its widest text ("999/999") needs, right-aligned with the log.
  const int largeurTexte = barProgression->fontMetrics().horizontalAdvance(QStringLiteral("999/999")) + 16;
  const int largeurBarre = std::max(largeur - X(kMargeDroiteBarre) - X(kBarProgression.left()), largeurTexte);
  barProgression->setGeometry(largeur - X(kMargeDroiteBarre) - largeurBarre, basRangee, largeurBarre,
                              kBarProgression.height());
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
  resize(std::max(minimumWidth(), std::min(X(kLargeurConception), libre.width() - bord)),
         std::max(minimumHeight(), std::min(kHauteurConception, libre.height() - titre)));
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
  const ResultatSons* sons = apercu_->DernierResultat().sons ? &*apercu_->DernierResultat().sons : nullptr;
  const long long enregistrements = sons ? sons->EnregistrementsASupprimer() : 0;
  const long long fichiers = sons ? sons->FichiersASupprimer() : 0;
  if (enregistrements == 0 && fichiers == 0) {
    // Nothing would be deleted: the clean-up runs as it always has and says so in the log.
    Nettoyer(racine);
    return;
  }
  barProgression->hide();
  setWindowTitle(QString::fromUtf8(kLegendeFenetre));
  question_ = new QMessageBox(
      QMessageBox::Question, QString::fromUtf8(kTitreApplication),
      QStringLiteral("Le nettoyage va supprimer définitivement %1 de la table Sons sans fichier et %2 du dossier "
                     "des sons sans enregistrement.\n\nContinuer ?")
          .arg(Nombre(enregistrements, "enregistrement"), Nombre(fichiers, "fichier")),
      QMessageBox::Yes | QMessageBox::No, this);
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
    setWindowTitle(QStringLiteral("%1 — arrêt en cours…").arg(QString::fromUtf8(kLegendeFenetre)));
    evenement->ignore();
    return;
  }
  evenement->accept();
}

}  // namespace kv::gui
