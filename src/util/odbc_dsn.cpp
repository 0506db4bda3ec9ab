#include "util/odbc_dsn.hpp"

#include <mutex>

#include "util/erreur.hpp"
#include "util/fichiers.hpp"
#include "util/verrou.hpp"

namespace kv {

std::string ListeAttributsDsn(const std::string& nomSource, const std::string& description,
                              const std::string& fichierBase) {
  std::string liste;
  liste += "DSN=" + nomSource;
  liste += '\0';
  liste += "DESCRIPTION=" + description;
  liste += '\0';
  liste += "DBQ=" + fichierBase;
  liste += '\0';
  liste += '\0';
  return liste;
}

namespace {

// One hold per process at a time: threads wait on the mutex, processes on the folder lock,
// which is taken by the outermost hold of the thread that owns the mutex.
std::recursive_mutex gTenue;
thread_local int gProfondeur = 0;
thread_local VerrouDossier* gVerrou = nullptr;

class Tenue final : public TenueConfigurationOdbc {
public:
  Tenue() : verrou_(gTenue) {
    if (gProfondeur++ == 0) gVerrou = new VerrouDossier(plateforme::DossierConfigurationOdbc(), true);
  }
  ~Tenue() override {
    if (--gProfondeur == 0) {
      delete gVerrou;
      gVerrou = nullptr;
    }
  }

private:
  std::lock_guard<std::recursive_mutex> verrou_;
};

}  // namespace

std::unique_ptr<TenueConfigurationOdbc> TenirConfigurationOdbc() { return std::make_unique<Tenue>(); }

bool CreerDsnOdbc(const std::string& pilote, const std::string& nomSource, const std::string& description,
                  const std::string& fichierBase, bool forcer) {
  bool resultat = false;

  // A NUL would end a value early inside the attribute list and turn the rest of the text into
  // attributes of its own.
  for (const std::string* valeur : {&pilote, &nomSource, &description, &fichierBase})
    if (valeur->find('\0') != std::string::npos) return resultat;

  // A longer path would be cut where the configuration stores it, and the source would
  // name another file.
  if (const std::size_t max = plateforme::LongueurMaxValeurOdbc(); max && fichierBase.size() > max)
    throw Erreur("Chemin de la base trop long pour la configuration ODBC (" + std::to_string(fichierBase.size()) +
                 " caractères, " + std::to_string(max) + " au plus) : " + fichierBase);

  const auto tenue = TenirConfigurationOdbc();
  const std::string dbq = plateforme::LireDbqSourceSysteme(nomSource);
  if (!dbq.empty() && !forcer && SystemeFichiersReel().FichierExiste(fichierBase)) return resultat;

  resultat = plateforme::AjouterSourceSysteme(pilote, ListeAttributsDsn(nomSource, description, fichierBase));
  return resultat;
}

}  // namespace kv
