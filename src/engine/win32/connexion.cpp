// ADO's connection: Open raises whenever the file cannot be opened as a database.
#include "engine/moteur.hpp"
#include "engine/win32/com.hpp"
#include "engine/win32/interfaces_access.hpp"

namespace kv::moteur {
namespace {

using win32::AdoConnection;

class ConnexionAdo final : public Connexion {
public:
  ConnexionAdo() : connexion_("ADODB.Connection", win32::kIidAdoConnection) {}

  void Open(const std::string& chaineConnexion) override {
    const win32::TexteBstr chaine(chaineConnexion);
    // No user, no password: the string says all.
    win32::VerifierAppel(connexion_->Open(chaine.get(), nullptr, nullptr, win32::kAdoSansOption), connexion_.get(),
                         win32::kIidAdoConnection, "ADODB.Connection.Open");
    ouverte_ = true;
  }

  void Close() override {
    if (!ouverte_) return;
    ouverte_ = false;
    win32::VerifierAppel(connexion_->Close(), connexion_.get(), win32::kIidAdoConnection, "ADODB.Connection.Close");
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
  win32::Interface<AdoConnection> connexion_;
  bool ouverte_ = false;
};

}  // namespace

std::unique_ptr<Connexion> CreerConnexion(ModeSonde) { return std::make_unique<ConnexionAdo>(); }

}  // namespace kv::moteur
