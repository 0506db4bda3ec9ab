// ADO's connection: Open raises whenever the file cannot be opened as a database.
#include "engine/moteur.hpp"
#include "engine/win32/com.hpp"

namespace kv::moteur {
namespace {

class ConnexionAdo final : public Connexion {
public:
  ConnexionAdo() : connexion_("ADODB.Connection") {}

  void Open(const std::string& chaineConnexion) override {
    connexion_.Appeler("Open", {chaineConnexion});
    ouverte_ = true;
  }

  void Close() override {
    if (!ouverte_) return;
    ouverte_ = false;
    connexion_.Appeler("Close", {});
  }

  ~ConnexionAdo() override {
    try {
      Close();
    } catch (const ErreurMoteur&) {
      // The object is released below whatever Close said.
    }
  }

private:
  win32::InitialisationCom com_;  // declared first: released last
  win32::Automate connexion_;
  bool ouverte_ = false;
};

}  // namespace

std::unique_ptr<Connexion> CreerConnexion() { return std::make_unique<ConnexionAdo>(); }

}  // namespace kv::moteur
