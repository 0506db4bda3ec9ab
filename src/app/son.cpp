// The sound-library check and clean-up: the records of table Sons against the entries of the
// razevororo module's sound folder.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <initializer_list>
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

// The names of the folder's entries, sorted; nullopt when the folder could not be listed.
std::optional<std::vector<std::string>> NomsTries(std::optional<std::vector<EntreeDossier>> entrees) {
  if (!entrees) return std::nullopt;
  const std::size_t debut = DebutApresLesPoints(*entrees);
  std::vector<std::string> noms;
  noms.reserve(entrees->size() - debut);
  for (std::size_t i = debut; i < entrees->size(); ++i) noms.push_back(std::move((*entrees)[i].nom));
  TrierSansCasse(noms);
  return noms;
}

// Puts the names in ordinal order of their upper-cased bytes, names that upper-case alike in
// byte order: the order NTFS lists a folder in. For plain names (letters, digits, ".") it is
// already the locale's, which TrierSansCasse then confirms by comparing neighbours instead of
// building a sort key per name.
void TrierOrdinal(std::vector<std::string>& noms) {
  std::sort(noms.begin(), noms.end(), [](const std::string& a, const std::string& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
      const auto x = static_cast<unsigned char>(a[i] >= 'a' && a[i] <= 'z' ? a[i] - 'a' + 'A' : a[i]);
      const auto y = static_cast<unsigned char>(b[i] >= 'a' && b[i] <= 'z' ? b[i] - 'a' + 'A' : b[i]);
      if (x != y) return x < y;
    }
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
}

// Whether the current record's fields can be read.
bool ChampsLisibles(moteur::Table& table, std::initializer_list<const std::string*> champs) {
  try {
    for (const std::string* champ : champs) table.FieldTextVue(*champ);
    return true;
  } catch (const std::exception&) {
    return false;
  }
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
  if (auto noms = NomsTries(services_.fichiers->ListerDossier(AjouteFin(dossier, Separateur()))))
    FListe = std::move(*noms);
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
  const auto sourceTenue = TenirConfigurationOdbc();  // the alias is the machine's: held until the table is closed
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

  // A folder that is missing or cannot be listed counts as an empty one. Said at once, before
  // the records it leaves without file; in clean-up mode nothing is deleted then: an
  // unreachable folder (a mistyped root, a share offline) must not empty the table.
  const std::string suite = nettoyage ? " : aucune suppression" : "";
  // The folder is opened once, never through a link in its place, and listed and deleted
  // from through that handle: a folder swapped meanwhile cannot redirect a deletion.
  FListe.clear();
  const std::unique_ptr<DossierOuvert> sons = services_.fichiers->OuvrirDossier(dossierSons);
  // Listed as the folder gives its names, unsorted: a record claims the entry the sorted list
  // would give it whatever the list's order (see IndexEntrees), and only the entries that no
  // record claims need the locale's order. They alone are sorted, after the walk, where a
  // million names would cost a sort key each.
  std::optional<ListeNoms> noms = sons ? sons->ListerNoms() : std::nullopt;
  const bool dossierLisible = noms.has_value();
  if (!noms) {
    const std::string raison = services_.fichiers->DerniereErreur();
    constat = true;
    AjouteLigne((services_.fichiers->DossierExiste(dossierSons) ? "Dossier des sons illisible : "
                                                                : "Dossier des sons absent : ") +
                dossierSons + " (" + raison + ")" + suite);
    noms.emplace();
  }
  bool supprimer = nettoyage && dossierLisible;
  note.dossierLisible = dossierLisible;

  bd.table = bd.base->CreerTable("Sons");
  moteur::Table& table = *bd.table;
  table.Open();
  if (nettoyage && !table.Supprimable())
    throw Erreur("Les enregistrements de Sons ne peuvent pas être supprimés (une vue, ou une table sans identité "
                 "de ligne) : aucune suppression");
  table.First();
  {
    IndexEntrees index(*noms);
    std::vector<bool> reclamees(noms->size(), false);
    const std::string fichierSon = "FichierSon", libSon = "LibSon";  // named once for the whole walk
    std::string ligne;

    // Not one record with its file is the wrong folder (the empty mount point of a share that
    // is not mounted), never a library whose every sound was removed on purpose: the clean-up
    // then deletes nothing. The first record usually has its file and ends the search.
    if (supprimer && !table.Eof()) {
      bool unFichierTrouve = false;
      for (; !table.Eof() && !unFichierTrouve; table.Next()) {
        ArretSiDemande();
        unFichierTrouve = index.Contient(table.FieldTextVue(fichierSon));
      }
      if (!unFichierTrouve) {
        supprimer = false;
        constat = true;
        AjouteLigne("Aucun enregistrement n'a son fichier dans le dossier des sons " + dossierSons + suite);
      }
      table.First();
    }
    const auto compter = [&] {
      ArretSiDemande();
      if (++note.enregistrementsLus % 4096 == 1)
        journal_.Progression(static_cast<int>(note.enregistrementsLus), 0,
                             "enregistrements lus, " + std::to_string(noms->size()) + " fichiers listés");
    };
    const auto sansFichier = [&](std::string_view libelle) {
      constat = true;
      ++note.enregistrementsSansFichier;
      ligne.assign("Suppression dans la base de : ").append(libelle);
      AjouteLigne(ligne);
    };
    // Where nothing is deleted, the records are read ahead in small batches (see
    // IndexEntrees::Preparer): the claims keep the table's order, but a large index is fetched
    // from memory for a whole batch at once. Only once both fields read on the first record,
    // so that a table missing one fails as the walk record by record below does.
    if (!supprimer && !table.Eof() && ChampsLisibles(table, {&fichierSon, &libSon})) {
      constexpr std::size_t kLot = 32;
      std::vector<std::string> fichiers(kLot), libelles(kLot);
      std::uint64_t haches[kLot];
      while (!table.Eof()) {
        std::size_t n = 0;
        std::exception_ptr erreur;
        bool pendantLecture = false;  // the failure came on reading a record, not on moving on
        try {
          for (; n < kLot && !table.Eof(); table.Next()) {
            pendantLecture = true;
            fichiers[n].assign(table.FieldTextVue(fichierSon));
            libelles[n].assign(table.FieldTextVue(libSon));
            pendantLecture = false;
            ++n;
          }
        } catch (...) {
          erreur = std::current_exception();
        }
        for (std::size_t i = 0; i < n; ++i) haches[i] = index.Preparer(fichiers[i]);
        for (std::size_t i = 0; i < n; ++i) index.Approcher(haches[i]);
        for (std::size_t i = 0; i < n; ++i) {
          compter();
          if (const auto position = index.Reclamer(fichiers[i], haches[i])) reclamees[*position] = true;
          else sansFichier(libelles[i]);
        }
        if (erreur) {
          if (pendantLecture) compter();
          std::rethrow_exception(erreur);
        }
      }
    }
    while (!table.Eof()) {
      compter();
      if (const auto position = index.Reclamer(table.FieldTextVue(fichierSon))) {
        reclamees[*position] = true;
        table.Next();
        continue;
      }
      sansFichier(table.FieldTextVue(libSon));
      if (supprimer) {
        table.Delete();  // the following record becomes current
        ++note.enregistrementsSupprimes;
      } else {
        table.Next();
      }
    }
    table.Close();
    for (std::size_t i = 0; i < noms->size(); ++i)
      if (!reclamees[i]) FListe.emplace_back((*noms)[i]);
  }
  noms.reset();
  TrierOrdinal(FListe);
  TrierSansCasse(FListe);

  for (const std::string& entree : FListe) {
    ArretSiDemande();
    constat = true;
    ++note.fichiersSansEnregistrement;
    AjouteLigne("Suppression du fichier non utilisé : " + entree);
    if (!supprimer) continue;
    bool supprime = false;
    try {
      supprime = sons->Supprimer(entree);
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
