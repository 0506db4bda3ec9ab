// DAO 3.6's engine: CompactDatabase writes a compacted and repaired copy, the source unchanged.
#include "engine/moteur.hpp"
#include "engine/win32/com.hpp"

namespace kv::moteur {
namespace {

class MoteurDao final : public MoteurCompactage {
public:
  MoteurDao() : moteur_("DAO.DBEngine.36") {}

  void CompactDatabase(const std::string& source, const std::string& destination) override {
    moteur_.Appeler("CompactDatabase", {source, destination});
  }

private:
  win32::InitialisationCom com_;
  win32::Automate moteur_;
};

}  // namespace

std::unique_ptr<MoteurCompactage> CreerMoteurCompactage() { return std::make_unique<MoteurDao>(); }

}  // namespace kv::moteur
