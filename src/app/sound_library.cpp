// The sound-library check and clean-up: the records of table Sons against the entries of the
// razevororo module's sound folder.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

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

// Which entry of the list a record's file name claims: the first entry, in list order, equal
// to the name with a-z folded, and not yet claimed. The entries of one folded name are chained
// in list order and handed out from the front, so each lookup costs one probe of an
// open-addressed table instead of a scan of the whole list. A case holds the first unclaimed
// entry of its name and is compared through it: claimed entries are blanked in the list, and
// a name whose entries are all claimed keeps its case, marked spent, so that the probes of
// other names go on past it.
class IndexEntrees {
public:
  explicit IndexEntrees(const std::vector<std::string>& liste) : liste_(liste) {
    if (liste.size() >= kEpuisee) throw Erreur("Trop de fichiers dans le dossier des sons");
    std::size_t taille = 16;
    while (taille < 2 * liste.size()) taille *= 2;  // at most half full: short probes
    cases_.resize(taille);
    masque_ = taille - 1;
    // Built from the end, so that each chain starts with its first entry.
    for (std::size_t i = liste.size(); i-- > 0;) {
      if (liste[i].empty()) continue;  // a blank entry matches nothing
      const std::uint64_t h = Hacher(liste[i]);
      Case& c = Chercher(liste[i], h);
      if (c.tete == kLibre) {
        c.empreinte = Empreinte(h);
      } else {
        if (suivante_.empty()) suivante_.assign(liste.size(), kEpuisee);
        suivante_[i] = c.tete;
        c.plusieurs = true;
      }
      c.tete = static_cast<std::uint32_t>(i);
    }
  }

  // The position of the entry claimed, or nullopt when no unclaimed entry matches.
  std::optional<std::size_t> Reclamer(std::string_view nomFichier) {
    if (nomFichier.empty()) return std::nullopt;
    Case& c = Chercher(nomFichier, Hacher(nomFichier));
    if (c.tete == kLibre) return std::nullopt;
    const std::uint32_t position = c.tete;
    c.tete = c.plusieurs ? suivante_[position] : kEpuisee;
    return position;
  }

private:
  static constexpr std::uint32_t kLibre = UINT32_MAX;       // a case no name has taken
  static constexpr std::uint32_t kEpuisee = UINT32_MAX - 1;  // a name whose entries are all claimed

  struct Case {
    std::uint32_t tete = kLibre;    // the name's first unclaimed entry
    std::uint16_t empreinte = 0;    // a part of the name's hash, to skip most comparisons
    bool plusieurs = false;         // more than one entry: the chain goes on in suivante_
  };

  static char Majuscule(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

  // The folded name read eight bytes at a time, each word mixed in by a multiplication;
  // the high bits of the result pick the case.
  static std::uint64_t Hacher(std::string_view nom) {
    constexpr std::uint64_t kMelange = 0x9E3779B97F4A7C15ull;
    std::uint64_t h = nom.size() * kMelange;
    for (std::size_t i = 0; i < nom.size(); i += 8) {
      std::uint64_t mot = 0;
      std::memcpy(&mot, nom.data() + i, std::min<std::size_t>(8, nom.size() - i));
      h = (h ^ MajusculesMot(mot)) * kMelange;
      h ^= h >> 32;
    }
    return h * kMelange;
  }

  // The eight bytes of a word with a-z turned into A-Z, every other byte as it was.
  static std::uint64_t MajusculesMot(std::uint64_t mot) {
    constexpr std::uint64_t kUns = 0x0101010101010101ull;
    constexpr std::uint64_t kHauts = 0x8080808080808080ull;
    const std::uint64_t sept = mot & ~kHauts;                 // each byte's low seven bits
    const std::uint64_t desA = sept + kUns * (0x80 - 'a');     // high bit: at least 'a'
    const std::uint64_t apresZ = sept + kUns * (0x80 - 'z' - 1);  // high bit: beyond 'z'
    const std::uint64_t minuscules = desA & ~apresZ & ~mot & kHauts;
    return mot ^ (minuscules >> 2);  // 0x80 >> 2 is the case bit 0x20
  }
  static std::uint16_t Empreinte(std::uint64_t h) { return static_cast<std::uint16_t>(h >> 16); }

  // The case of the name's folded form, or the free case where it would go. Spent cases are
  // passed over: their name has nothing left to claim.
  Case& Chercher(std::string_view nom, std::uint64_t h) {
    const std::uint16_t empreinte = Empreinte(h);
    for (std::size_t i = h >> 32 & masque_;; i = (i + 1) & masque_) {
      Case& c = cases_[i];
      if (c.tete == kLibre) return c;
      if (c.tete != kEpuisee && c.empreinte == empreinte && EgalSansCasseAscii(liste_[c.tete], nom)) return c;
    }
  }

  const std::vector<std::string>& liste_;
  std::vector<Case> cases_;
  std::size_t masque_ = 0;
  std::vector<std::uint32_t> suivante_;  // entry -> next entry of the same folded name
};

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
  const std::string dossierModule = Chemin(RacineInstallation(racine), "modules\\razevororo\\messages\\");
  const std::string fichierBase = dossierModule + "messages.mdb";
  const std::string dossierSons = Chemin(dossierModule, "0\\sons\\");
  bool constat = false;

  AjouteLigne(kSeparation);
  if (!nettoyage) AjouteLigne("Cette vérification liste que les problèmes");
  AjouteLigne("Connection ODBC Destination base : " + fichierBase);

  // Registered anew on every run, so that the alias leads to this root's database. A failed
  // registration shows as a failure to open the database.
  CreerDsnOdbc("Microsoft Access Driver (*.mdb)", "AliasZoltDestin", "", fichierBase, true);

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

  bd.table = bd.base->CreerTable("Sons");
  moteur::Table& table = *bd.table;
  table.Open();
  table.First();
  IndexEntrees index(FListe);
  while (!table.Eof()) {
    ArretSiDemande();
    if (const auto position = index.Reclamer(table.FieldText("FichierSon"))) {
      FListe[*position].clear();
      table.Next();
      continue;
    }
    constat = true;
    AjouteLigne("Suppression dans la base de : " + table.FieldText("LibSon"));
    if (supprimer) table.Delete();  // the following record becomes current
    else table.Next();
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
    AjouteLigne("Suppression du fichier non utilisé : " + entree);
    if (!supprimer) continue;
    bool supprime = false;
    try {
      supprime = services_.fichiers->SupprimerFichier(dossierSons + entree);
    } catch (const std::exception&) {
      supprime = false;
    }
    if (!supprime) AjouteLigne("Erreur de suppression");
  }

  bd.base->Close();
  return constat;
}

}  // namespace kv
