// DAO 3.6's engine: CompactDatabase writes a compacted and repaired copy, the source unchanged.
#include "engine/moteur.hpp"
#include "engine/win32/com.hpp"
#include "engine/win32/interfaces_access.hpp"

namespace kv::moteur {
namespace {

// An optional argument left out, as automation marks one.
VARIANT Absent() {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ERROR;
  v.scode = DISP_E_PARAMNOTFOUND;
  return v;
}

class MoteurDao final : public MoteurCompactage {
public:
  MoteurDao() : moteur_("DAO.DBEngine.36", win32::kIidDaoMoteur) {}

  void CompactDatabase(const std::string& source, const std::string& destination) override {
    const win32::TexteBstr de(source);
    const win32::TexteBstr vers(destination);
    // No locale, no option, no password: the engine's defaults.
    win32::VerifierAppel(moteur_->CompactDatabase(de.get(), vers.get(), Absent(), Absent(), Absent()), moteur_.get(),
                         win32::kIidDaoMoteur, "DAO.DBEngine.36.CompactDatabase");
  }

private:
  win32::InitialisationCom com_;  // declared first: released last
  win32::Interface<win32::DaoMoteur> moteur_;
};

}  // namespace

std::unique_ptr<MoteurCompactage> CreerMoteurCompactage() { return std::make_unique<MoteurDao>(); }

}  // namespace kv::moteur
