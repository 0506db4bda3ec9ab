/*
 * Keeps the notes of a run per database, in the deque of entries that Base creates and that BaseDe
 * finds again by path (Page finds them by URL). Notes about a path with no entry are dropped.
 * CodeDeSortie reads the finished record to give the exit status.
 */
#include "app/resultat.hpp"

#include <algorithm>

namespace kv {

// A failed set-aside or a failed restore alone does not count as a change; any repair does,
// whatever its outcome.
bool ResultatBase::Changee() const {
  return !reparations.empty() ||
         std::any_of(misesDeCote.begin(), misesDeCote.end(), [](const MiseDeCote& m) { return m.faite; }) ||
         std::any_of(restaurations.begin(), restaurations.end(), [](const Restauration& r) { return r.reussie; });
}

bool ResultatSons::Constat() const {
  return enregistrementsSansFichier > 0 || fichiersSansEnregistrement > 0 || (nettoyage && !dossierLisible);
}

bool ResultatSons::NettoyageRetenu() const {
  // With 10 records read and all 10 without a file, the clean-up is held back; with none read it
  // is not, unless the folder was unreadable.
  return !dossierLisible || (enregistrementsLus > 0 && enregistrementsSansFichier == enregistrementsLus);
}

long long ResultatSons::EnregistrementsASupprimer() const {
  return NettoyageRetenu() ? 0 : enregistrementsSansFichier;
}

long long ResultatSons::FichiersASupprimer() const {
  return NettoyageRetenu() ? 0 : fichiersSansEnregistrement;
}

ResultatBase* Resultat::BaseDe(const std::string& chemin) {
  const auto base = std::find_if(bases.begin(), bases.end(), [&](const ResultatBase& b) { return b.chemin == chemin; });
  return base == bases.end() ? nullptr : &*base;
}

ResultatBase& Resultat::Base(const std::string& nom, const std::string& chemin, const std::string& url) {
  // A second call for the same path returns the first entry, keeping its first name and URL.
  if (ResultatBase* base = BaseDe(chemin)) return *base;
  ResultatBase& base = bases.emplace_back();
  base.nom = nom;
  base.chemin = chemin;
  base.url = url;
  return base;
}

// A probe of a path that is no database of the run (a backup being catalogued) is not noted.
void Resultat::Sonde(const std::string& chemin, IssueSonde issue) {
  ResultatBase* base = BaseDe(chemin);
  if (!base || enBilan) return;
  // Only the first probe sets presence; a later one settles the latest repair when it has no
  // outcome yet or a failed one.
  if (!base->sonde) {
    base->presente = true;
    base->sonde = issue;
  } else if (!base->reparations.empty() && !base->reparations.back().reussie) {
    base->reparations.back().reussie = issue == IssueSonde::Ok;
  }
}

void Resultat::Reparee(const std::string& chemin, bool compactee, const std::optional<Recuperation>& recuperation) {
  if (ResultatBase* base = BaseDe(chemin)) base->reparations.push_back({compactee, std::nullopt, recuperation});
}

void Resultat::MiseDeCoteFaite(const std::string& source, const std::string& destination, bool faite) {
  if (ResultatBase* base = BaseDe(source)) base->misesDeCote.push_back({source, destination, faite});
}

void Resultat::Restauree(const std::string& chemin, const std::string& sauvegarde, bool reussie) {
  if (ResultatBase* base = BaseDe(chemin)) base->restaurations.push_back({sauvegarde, reussie});
}

void Resultat::Page(const std::string& url, bool reussie) {
  const auto base = std::find_if(bases.begin(), bases.end(), [&](const ResultatBase& b) { return b.url == url; });
  // A URL that belongs to no database is the web server's own page.
  if (base == bases.end()) {
    serveurWeb.push_back({url, reussie, enBilan});
    return;
  }
  base->pages.push_back({url, reussie, enBilan});
  // Pages asked by the verdict are recorded but never settle a repair.
  if (!enBilan && !base->reparations.empty() && !base->reparations.back().reussie)
    base->reparations.back().reussie = reussie;
}

void Resultat::Bilan(const std::string& chemin, bool bonne) {
  if (ResultatBase* base = BaseDe(chemin)) base->bonneAuBilan = bonne;
}

int CodeDeSortie(const Resultat& r) {
  // The checks run in order: an error gives 3, a sound check gives 1 or 0, no verdict gives 3, and
  // a verdict other than Ok gives 2.
  if (r.erreur) return 3;
  if (r.sons) return r.sons->Constat() ? 1 : 0;
  if (!r.verdict) return 3;
  if (*r.verdict != Verdict::Ok) return 2;
  return std::any_of(r.bases.begin(), r.bases.end(), [](const ResultatBase& b) { return b.Changee(); }) ? 1 : 0;
}

}  // namespace kv
