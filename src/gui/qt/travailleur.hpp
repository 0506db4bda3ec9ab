#pragma once
// The one worker thread on which the window runs its operations, one at a time, so that
// the window keeps repainting and answering while a database is probed or compacted.
#include <QObject>
#include <QString>
#include <functional>

class QThread;

namespace kv::gui {

class Travailleur : public QObject {
  Q_OBJECT
public:
  using Travail = std::function<void()>;

  explicit Travailleur(QObject* parent = nullptr);
  ~Travailleur() override;

  bool Occupe() const { return fil_ != nullptr; }
  // Starts the work on a new thread; Termine() follows on this object's thread once it has
  // ended. Refused (false) while another work runs.
  bool Lancer(Travail travail);
  // Blocks until the running work, if any, has ended; Termine() is not emitted for it.
  void Attendre();

signals:
  // `erreur` holds the message of the error that ended the work (empty when it ended
  // normally); `interrompu` tells a stop asked for by the window from a failure.
  void Termine(bool echec, const QString& erreur, bool interrompu);

private:
  void Fin();

  QThread* fil_ = nullptr;
  // Written by the worker, read on this object's thread once the thread has finished.
  bool echec_ = false;
  bool interrompu_ = false;
  QString erreur_;
};

}  // namespace kv::gui
