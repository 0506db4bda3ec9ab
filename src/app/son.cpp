// The sound-library check and clean-up: the records of table Sons against the entries of the
// razevororo module's sound folder.
#include <memory>
#include <optional>
#include <utility>

#include "app/index_entrees.hpp"
#include "app/tri_sons.hpp"
#include "app/verification.hpp"
#include "engine/moteur.hpp"
#include "util/odbc_dsn.hpp"
#include "util/texte.hpp"

namespace kv {
namespace {

const char* const kSeparation = "----------------------------------------------";
const char* const kDossierIllisible = "Dossier des sons illisible : aucune suppression";

// The names of the folder's entries, sorted; nullopt when the folder cannot be listed.
std::optional<std::vector<std::string>> NomsDuDossier(SystemeFichiers& fichiers, const std::string& dossier) {
  auto entrees = fichiers.ListerDossier(AjouteFin(dossier, Separateur()));
  if (!entrees) return std::nullopt;
  // The system enumerates "." then ".." first; those two, in that place, are passed over.
  std::size_t debut = 0;
  if (debut < entrees->size() && (*entrees)[debut].nom == ".") ++debut;
  if (debut < entrees->size() && (*entrees)[debut].nom == "..") ++debut;
  std::vector<std::string> noms;
  noms.reserve(entrees->size() - debut);
  for (std::size_t i = debut; i < entrees->size(); ++i) noms.push_back(std::move((*entrees)[i].nom));
  TrierSansCasse(noms);
  return noms;
}

// The database and its table, closed (the table first) on every way out of the check: a
// later run must never find a connection left open on an old install root.
struct BaseOuverte {
  std::unique_ptr<moteur::Base> base;
  std::unique_ptr<moteur::Table> table;
  BaseOuverte() = default;
  BaseOuverte(const BaseOuverte&) = delete;
  BaseOuverte& operator=(const BaseOuverte&) = delete;
  ~BaseOuverte() {
    try {
      if (table) table->Close();
    } catch (...) {
    }
    try {
      if (base) base->Close();
    } catch (...) {
    }
  }
};

}  // namespace

void Verification::ListeFichiers(const std::string& dossier) {
  FListe.clear();
  // A folder that does not exist or cannot be listed leaves the list empty.
  if (auto noms = NomsDuDossier(*services_.fichiers, dossier)) FListe = std::move(*noms);
}

bool Verification::cmdVerifBdeClick(const std::string& racine, Mode mode) {
  const bool nettoyage = mode == Mode::Nettoyage;
  const FinDOperation fin = CommencerResultat(nettoyage ? "nettoyer" : "verifier", racine);
  const auto verrou = nettoyage ? VerrouillerRacine(racine) : nullptr;
  const std::string dossierModule = Chemin(RacineInstallation(racine), "modules\\razevororo\\messages\\");
  const std::string fichierBase = dossierModule + "messages.mdb";
  const std::string dossierSons = Chemin(dossierModule, "0\\sons\\");
  bool constat = false;
  ResultatSons& note = resultat_.sons.emplace();
  note.base = fichierBase;
  note.dossier = dossierSons;
  note.nettoyage = nettoyage;

  AjouteLigne(kSeparation);
  if (!nettoyage) AjouteLigne("Cette vérification liste que les problèmes");
  AjouteLigne("Connection ODBC Destination base : " + fichierBase);

  // Registered anew on every run, so that the alias leads to this root's database. A failed
  // registration shows as a failure to open the database.
  CreerDsnOdbc("Microsoft Access Driver (*.mdb)", "AliasZoltDestin", "", fichierBase, true);
  // The source must now designate the database the line above names. A registration that
  // failed (a configuration the user cannot write, a path the configuration cannot hold)
  // leaves whatever the source designated before, maybe another suite's database: the run
  // stops there, before anything is opened or deleted.
  const std::string designee = plateforme::LireDbqSourceSysteme("AliasZoltDestin");
  if (designee != fichierBase)
    throw Erreur(designee.empty()
                     ? "La source de données ODBC AliasZoltDestin ne désigne aucune base de données après son "
                       "enregistrement : aucune suppression"
                     : "La source de données ODBC AliasZoltDestin désigne une autre base de données (" + designee +
                           ") : aucune suppression");

  BaseOuverte bd;
  bd.base = moteur::CreerBase("aliasZoltDestin");
  bd.base->Open();
  AjouteLigne("Vérification de la correspondance des fichiers son et des playlists sonore");

  // An unreadable folder lists as an empty one; in clean-up mode it must not lead to
  // deleting every record, so nothing is deleted then.
  FListe.clear();
  auto noms = NomsDuDossier(*services_.fichiers, dossierSons);
  const bool dossierLisible = noms.has_value();
  if (noms) FListe = std::move(*noms);
  const bool supprimer = nettoyage && dossierLisible;
  note.dossierLisible = dossierLisible;

  bd.table = bd.base->CreerTable("Sons");
  moteur::Table& table = *bd.table;
  table.Open();
  if (nettoyage && !table.Supprimable())
    throw Erreur("Les enregistrements de Sons ne peuvent pas être supprimés (une vue, ou une table sans identité "
                 "de ligne) : aucune suppression");
  table.First();
  IndexEntrees index(FListe);
  const std::string fichierSon = "FichierSon", libSon = "LibSon";  // named once for the whole walk
  while (!table.Eof()) {
    ArretSiDemande();
    ++note.enregistrementsLus;
    if (const auto position = index.Reclamer(table.FieldText(fichierSon))) {
      FListe[*position].clear();
      table.Next();
      continue;
    }
    constat = true;
    ++note.enregistrementsSansFichier;
    AjouteLigne("Suppression dans la base de : " + table.FieldText(libSon));
    if (supprimer) {
      table.Delete();  // the following record becomes current
      ++note.enregistrementsSupprimes;
    } else {
      table.Next();
    }
  }
  table.Close();

  if (nettoyage && !dossierLisible) {
    constat = true;
    AjouteLigne(kDossierIllisible);
  }

  for (const std::string& entree : FListe) {
    if (entree.empty()) continue;
    ArretSiDemande();
    constat = true;
    ++note.fichiersSansEnregistrement;
    AjouteLigne("Suppression du fichier non utilisé : " + entree);
    if (!supprimer) continue;
    bool supprime = false;
    try {
      supprime = services_.fichiers->SupprimerFichier(dossierSons + entree);
    } catch (const std::exception&) {
      supprime = false;
    }
    ++(supprime ? note.fichiersSupprimes : note.suppressionsEchouees);
    if (!supprime) AjouteLigne("Erreur de suppression");
  }

  bd.base->Close();
  return constat;
}

}  // namespace kv
