// What every platform's file-system layer shares: the folder reached by its path.
#include "util/fichiers.hpp"

#include "util/texte.hpp"

namespace kv {
namespace {

class DossierParChemin final : public DossierOuvert {
public:
  DossierParChemin(SystemeFichiers& systeme, std::string dossier)
      : systeme_(systeme), dossier_(AjouteFin(dossier, Separateur())) {}
  std::optional<std::vector<EntreeDossier>> Lister() override { return systeme_.ListerDossier(dossier_); }
  bool Supprimer(const std::string& nom) override { return systeme_.SupprimerFichier(dossier_ + nom); }

private:
  SystemeFichiers& systeme_;
  std::string dossier_;
};

}  // namespace

std::unique_ptr<DossierOuvert> SystemeFichiers::OuvrirDossier(const std::string& dossier) {
  return std::make_unique<DossierParChemin>(*this, dossier);
}

}  // namespace kv
