#include "gui/qt/travailleur.hpp"

#include <QThread>

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "gui/commun/travail.hpp"

namespace kv::gui {

Travailleur::Travailleur(QObject* parent) : QObject(parent) {}

Travailleur::~Travailleur() { Attendre(); }

bool Travailleur::Lancer(Travail travail) {
  if (fil_) return false;
  echec_ = false;
  interrompu_ = false;
  erreur_.clear();
  fil_ = QThread::create([this, travail = std::move(travail)] {
#if defined(__linux__)
    // On a busy machine the window's own thread comes first: it has to answer at once,
    // the operation only to get done.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 5);
#endif
    const IssueTravail issue = ExecuterTravail(travail);
    echec_ = issue.echec;
    interrompu_ = issue.interrompu;
    erreur_ = QString::fromStdString(issue.erreur);
  });
  fil_->setObjectName(QStringLiteral("travailleur"));
  connect(fil_, &QThread::finished, this, &Travailleur::Fin, Qt::QueuedConnection);
  fil_->start();
  return true;
}

void Travailleur::Fin() {
  if (!fil_) return;  // already collected by Attendre()
  fil_->wait();
  delete fil_;
  fil_ = nullptr;
  emit Termine(echec_, erreur_, interrompu_);
}

void Travailleur::Attendre() {
  if (!fil_) return;
  fil_->wait();
  delete fil_;
  fil_ = nullptr;
}

}  // namespace kv::gui
