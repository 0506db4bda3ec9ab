// What every platform's file-system layer shares: the folder reached by its path, and the
// moves and replacements built from the single steps.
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

std::size_t DebutApresLesPoints(const std::vector<EntreeDossier>& entrees) {
  std::size_t debut = 0;
  if (debut < entrees.size() && entrees[debut].nom == ".") ++debut;
  if (debut < entrees.size() && entrees[debut].nom == "..") ++debut;
  return debut;
}

std::optional<ListeNoms> DossierOuvert::ListerNoms() {
  const auto entrees = Lister();
  if (!entrees) return std::nullopt;
  ListeNoms noms;
  for (std::size_t i = DebutApresLesPoints(*entrees); i < entrees->size(); ++i) noms.Ajouter((*entrees)[i].nom);
  return noms;
}

std::unique_ptr<DossierOuvert> SystemeFichiers::OuvrirDossier(const std::string& dossier) {
  return std::make_unique<DossierParChemin>(*this, dossier);
}

bool SystemeFichiers::CopierPuisRenommer(const std::string& source, const std::string& destination, Fin fin) {
  // A copy left by an interrupted move of the same file goes first.
  const std::string temporaire = NomTemporaire(destination);
  if (FichierExiste(temporaire)) SupprimerFichier(temporaire);
  const bool remplacer = fin == Fin::Remplacer;
  bool ok = Copier(source, temporaire);
  if (ok) ReprendreProprietaire(remplacer && FichierExiste(destination) ? destination : source, temporaire);
  ok = ok && Renommer(temporaire, destination, remplacer);
  if (!ok) {
    // The reason of the failed step stays the last one: a deletion that works records none.
    if (FichierExiste(temporaire)) SupprimerFichier(temporaire);
    return false;
  }
  // The file is whole at its destination: a source that cannot be deleted is a spare copy.
  if (fin != Fin::Copier) SupprimerFichier(source);
  return true;
}

bool SystemeFichiers::DeplacerSansRemplacer(const std::string& source, const std::string& destination) {
  if (MemeVolume(source, destination)) return Renommer(source, destination, false);
  return CopierPuisRenommer(source, destination, Fin::Deplacer);
}

bool SystemeFichiers::RemplacerAtomique(const std::string& source, const std::string& destination) {
  if (!MemeVolume(source, destination)) return CopierPuisRenommer(source, destination, Fin::Remplacer);
  if (FichierExiste(destination)) ReprendreProprietaire(destination, source);
  return Renommer(source, destination, true);
}

bool SystemeFichiers::CopierSansRemplacer(const std::string& source, const std::string& destination) {
  return CopierPuisRenommer(source, destination, Fin::Copier);
}

}  // namespace kv
