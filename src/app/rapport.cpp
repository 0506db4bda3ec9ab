/*
 * Turns a Resultat into two machine-readable forms. RapportJson builds an ordered JSON document
 * whose keys keep insertion order, with one helper per nested record: database, repair, set-aside,
 * restore, page list and sound check. LigneSupervision builds one status line, taking its text
 * from the error, the sound check or the run's verdict, and its performance data from counts over
 * the same Resultat. Both take the exit code from CodeDeSortie, so the report's "code_sortie" and
 * "etat" agree with the line's state word. Absent optionals and empty strings become JSON null.
 */
#include "app/rapport.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <vector>

namespace kv {
namespace {

using nlohmann::ordered_json;

// Upper bound written into the bases_ok performance datum, as in "bases_ok=2;;;0;3". It is a fixed
// count, not r.bases.size().
constexpr int kBasesDeLaSuite = 3;

const char* NomSonde(IssueSonde issue) {
  switch (issue) {
    case IssueSonde::Ok: return "ok";
    case IssueSonde::Endommagee: return "endommagee";
    case IssueSonde::Verrouillee: return "verrouillee";
    case IssueSonde::Inouvrable: return "inouvrable";
  }
  // Reached only by a value outside the listed enumerators, which is then reported as unopenable.
  return "inouvrable";
}

const char* NomVerdict(Verdict verdict) {
  switch (verdict) {
    case Verdict::Ok: return "ok";
    case Verdict::Erreurs: return "erreurs";
    case Verdict::ProblemeIIS: return "probleme_iis";
  }
  return "erreurs";
}

const char* NomEtat(int code) {
  static const char* const kEtats[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};
  // The code is clamped before indexing, so it can never read outside the table: 2 gives
  // "CRITICAL", 7 gives "UNKNOWN" and -1 gives "OK".
  return kEtats[std::clamp(code, 0, 3)];
}

// "2026-03-05T09:00:00.125Z": UTC, so that reports of machines in other zones compare.
std::string DateIso(Resultat::Horloge::time_point moment) {
  using namespace std::chrono;
  // Floors to milliseconds, then to the day, and splits the remainder with hh_mm_ss. For
  // 09:00:00.125 the subseconds count is 125, printed as ".125".
  const auto ms = floor<milliseconds>(moment);
  const auto jour = floor<days>(ms);
  const year_month_day date{jour};
  const hh_mm_ss heure{ms - jour};
  char texte[40];
  std::snprintf(texte, sizeof texte, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(heure.hours().count()), static_cast<int>(heure.minutes().count()),
                static_cast<int>(heure.seconds().count()), static_cast<int>(heure.subseconds().count()));
  return texte;
}

double Secondes(const Resultat& r) {
  // A negative duration is reported as 0 rather than as a negative number.
  if (r.fin < r.debut) return 0;
  return std::chrono::duration<double>(r.fin - r.debut).count();
}

// Seconds with one decimal, whatever the locale says about decimal points.
std::string Decimale(double valeur) {
  char texte[32];
  // Fixed notation with one decimal, so 12.34 gives "12.3". A value too wide for 32 characters,
  // such as 1e40, fails and yields "0.0".
  const auto [fin, erreur] = std::to_chars(texte, texte + sizeof texte, valeur, std::chars_format::fixed, 1);
  return erreur == std::errc() ? std::string(texte, fin) : "0.0";
}

// An absent optional and an empty string both become null, so "" never appears in these fields.
ordered_json OuNul(const std::optional<bool>& valeur) { return valeur ? ordered_json(*valeur) : ordered_json(nullptr); }
ordered_json OuNul(const std::string& texte) { return texte.empty() ? ordered_json(nullptr) : ordered_json(texte); }

ordered_json Pages(const std::vector<PageDemandee>& pages) {
  ordered_json liste = ordered_json::array();
  for (const PageDemandee& p : pages) liste.push_back({{"url", p.url}, {"reussie", p.reussie}, {"bilan", p.bilan}});
  return liste;
}

ordered_json Base(const ResultatBase& b) {
  ordered_json base{{"nom", b.nom},
                    {"chemin", b.chemin},
                    {"presente", b.presente},
                    {"sonde", b.sonde ? ordered_json(NomSonde(*b.sonde)) : ordered_json(nullptr)}};
  // Each array is written even when empty, so readers can iterate without first checking that the
  // key exists.
  base["reparations"] = ordered_json::array();
  for (const Reparation& r : b.reparations) {
    ordered_json reparation{{"compactee", r.compactee}, {"reussie", OuNul(r.reussie)}};
    // The "recuperation" key is left out entirely, rather than set to null, when the compaction
    // gave no recovery summary.
    if (r.recuperation)
      reparation["recuperation"] = {{"methode", r.recuperation->methode},
                                    {"lignes", r.recuperation->lignes},
                                    {"orphelines", r.recuperation->orphelines},
                                    {"raison", OuNul(r.recuperation->raison)}};
    base["reparations"].push_back(reparation);
  }
  base["mises_de_cote"] = ordered_json::array();
  for (const MiseDeCote& m : b.misesDeCote)
    base["mises_de_cote"].push_back({{"source", m.source}, {"destination", m.destination}, {"faite", m.faite}});
  base["restaurations"] = ordered_json::array();
  for (const Restauration& r : b.restaurations)
    base["restaurations"].push_back({{"sauvegarde", OuNul(r.sauvegarde)}, {"reussie", r.reussie}});
  base["pages"] = Pages(b.pages);
  // Null while the database has no judgement from the final check.
  base["bonne_au_bilan"] = OuNul(b.bonneAuBilan);
  base["duree_s"] = b.dureeSecondes;
  return base;
}

ordered_json Sons(const ResultatSons& s) {
  return {{"mode", s.nettoyage ? "nettoyage" : "rapport"},
          {"base", s.base},
          {"dossier", s.dossier},
          {"dossier_lisible", s.dossierLisible},
          {"enregistrements_lus", s.enregistrementsLus},
          {"enregistrements_sans_fichier", s.enregistrementsSansFichier},
          {"fichiers_sans_enregistrement", s.fichiersSansEnregistrement},
          {"enregistrements_supprimes", s.enregistrementsSupprimes},
          {"fichiers_supprimes", s.fichiersSupprimes},
          {"suppressions_echouees", s.suppressionsEchouees}};
}

// What happened to a database, in the status line's words; empty when nothing did.
std::string Changement(const ResultatBase& b) {
  // Precedence runs restore, then compaction, then set-aside. A failed repair followed by a
  // successful restore reads "restaurée", and "réparation échouée" appears only when repairs exist
  // but none compacted.
  if (std::any_of(b.restaurations.begin(), b.restaurations.end(), [](const Restauration& r) { return r.reussie; }))
    return "restaurée";
  if (std::any_of(b.reparations.begin(), b.reparations.end(), [](const Reparation& r) { return r.compactee; }))
    return "réparée";
  if (std::any_of(b.misesDeCote.begin(), b.misesDeCote.end(), [](const MiseDeCote& m) { return m.faite; }))
    return "mise de côté";
  if (!b.reparations.empty()) return "réparation échouée";
  return "";
}

void Ajouter(std::string& texte, const std::string& morceau) {
  // Skips empty pieces and separates the others with ", ", so "a" then "b" gives "a, b".
  if (morceau.empty()) return;
  if (!texte.empty()) texte += ", ";
  texte += morceau;
}

std::string TexteRun(const Resultat& r) {
  // Dereferences the verdict unchecked. LigneSupervision reaches this function only when a verdict
  // is set.
  if (*r.verdict == Verdict::ProblemeIIS) return "problème avec IIS, les tests ne peuvent pas se poursuivre";
  std::string changements, enErreur;
  for (const ResultatBase& b : r.bases) {
    const std::string changement = Changement(b);
    if (!changement.empty()) Ajouter(changements, "base " + b.nom + " " + changement);
    // Compares the optional, so only a database judged bad counts; one never judged does not.
    if (b.bonneAuBilan == false) Ajouter(enErreur, b.nom);
  }
  // For example, A judged bad and B restored gives "il y a encore des erreurs (base A), base B
  // restaurée".
  if (*r.verdict == Verdict::Erreurs) {
    std::string texte = "il y a encore des erreurs";
    if (!enErreur.empty()) texte += " (base " + enErreur + ")";
    if (!changements.empty()) texte += ", " + changements;
    return texte;
  }
  return changements.empty() ? "toutes les bases de données sont ok" : changements;
}

std::string TexteSons(const ResultatSons& s) {
  // When s.Constat() is false, only the consistent text with the record count is given.
  if (!s.Constat()) return "base de sons cohérente (" + std::to_string(s.enregistrementsLus) + " enregistrements)";
  std::string texte;
  if (s.enregistrementsSansFichier)
    Ajouter(texte, std::to_string(s.enregistrementsSansFichier) + " enregistrement(s) sans fichier");
  if (s.fichiersSansEnregistrement)
    Ajouter(texte, std::to_string(s.fichiersSansEnregistrement) + " fichier(s) sans enregistrement");
  // An unreadable folder is mentioned only in cleanup mode.
  if (s.nettoyage && !s.dossierLisible) Ajouter(texte, "dossier des sons illisible, aucune suppression");
  // Deleted records and files are summed: 2 records and 3 files give "5 supprimé(s)".
  if (s.enregistrementsSupprimes || s.fichiersSupprimes)
    Ajouter(texte, std::to_string(s.enregistrementsSupprimes + s.fichiersSupprimes) + " supprimé(s)");
  if (s.suppressionsEchouees) Ajouter(texte, std::to_string(s.suppressionsEchouees) + " suppression(s) en échec");
  return texte;
}

// The status text is one line, and "|" would start the performance data.
std::string UneLigne(std::string texte) {
  // A '|' becomes '/', and a newline, carriage return or tab becomes a space, so "a|b\nc" gives
  // "a/b c".
  for (char& c : texte) {
    if (c == '|') c = '/';
    else if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return texte;
}

}  // namespace

// Both "code_sortie" and "etat" come from CodeDeSortie. "bases" is always an array, while "sons"
// is null unless a sound check ran.
std::string RapportJson(const Resultat& r) {
  ordered_json rapport{{"version_schema", kVersionSchemaRapport},
                       {"programme", {{"nom", "korvelverif"}, {"version", KV_VERSION}}},
                       {"operation", r.operation},
                       {"simulation", r.simulation},
                       {"racine", r.racine},
                       {"debut", DateIso(r.debut)},
                       {"fin", DateIso(r.fin)},
                       {"duree_s", Secondes(r)},
                       {"code_sortie", CodeDeSortie(r)},
                       {"etat", NomEtat(CodeDeSortie(r))},
                       {"verdict", r.verdict ? ordered_json(NomVerdict(*r.verdict)) : ordered_json(nullptr)},
                       {"erreur", r.erreur ? ordered_json(*r.erreur) : ordered_json(nullptr)},
                       {"journal", OuNul(r.journal)},
                       {"serveur_web", Pages(r.serveurWeb)}};
  rapport["bases"] = ordered_json::array();
  for (const ResultatBase& b : r.bases) rapport["bases"].push_back(Base(b));
  rapport["sons"] = r.sons ? Sons(*r.sons) : ordered_json(nullptr);
  // File names need not be valid UTF-8: such bytes become U+FFFD rather than end the report.
  return rapport.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

std::string LigneSupervision(const Resultat& r) {
  const int code = CodeDeSortie(r);
  std::string texte, performances;
  // The text is chosen in order. An error, or neither a sound check nor a verdict, gives the error
  // or "opération inachevée"; then comes the sound text; the last branch runs only with a verdict
  // set, as TexteRun requires.
  if (r.erreur || (!r.sons && !r.verdict)) {
    texte = r.erreur ? *r.erreur : "opération inachevée";
  } else if (r.sons) {
    const ResultatSons& s = *r.sons;
    texte = TexteSons(s);
    performances = "enregistrements=" + std::to_string(s.enregistrementsLus) +
                   " sans_fichier=" + std::to_string(s.enregistrementsSansFichier) +
                   " sans_enregistrement=" + std::to_string(s.fichiersSansEnregistrement) +
                   " supprimes=" + std::to_string(s.enregistrementsSupprimes + s.fichiersSupprimes) +
                   " echecs=" + std::to_string(s.suppressionsEchouees);
  } else {
    texte = TexteRun(r);
  }
  // Run counts are written whenever there is no sound check, an error included, when r.bases may
  // hold fewer than three entries.
  if (!r.sons) {
    const auto compter = [&](auto predicat) { return std::count_if(r.bases.begin(), r.bases.end(), predicat); };
    const auto bonnes = compter([](const ResultatBase& b) { return b.bonneAuBilan == true; });
    // Counting through Changement puts a database that was both restored and compacted only among
    // the restored ones.
    const auto reparees = compter([](const ResultatBase& b) { return Changement(b) == "réparée"; });
    const auto restaurees = compter([](const ResultatBase& b) { return Changement(b) == "restaurée"; });
    long long misesDeCote = 0, pagesEnEchec = 0;
    for (const ResultatBase& b : r.bases) {
      misesDeCote += std::count_if(b.misesDeCote.begin(), b.misesDeCote.end(), [](const MiseDeCote& m) { return m.faite; });
      pagesEnEchec += std::count_if(b.pages.begin(), b.pages.end(), [](const PageDemandee& p) { return !p.reussie; });
    }
    // Uses the label=value;warn;crit;min;max form with the warning and critical fields empty,
    // minimum 0 and maximum 3.
    performances = "bases_ok=" + std::to_string(bonnes) + ";;;0;" + std::to_string(kBasesDeLaSuite) +
                   " restaurees=" + std::to_string(restaurees) + " reparees=" + std::to_string(reparees) +
                   " mises_de_cote=" + std::to_string(misesDeCote) + " pages_en_echec=" + std::to_string(pagesEnEchec);
  }
  // Every form ends with the duration, e.g. "duree=12.3s".
  performances += " duree=" + Decimale(Secondes(r)) + "s";
  // Only the text goes through UneLigne; the performance labels are fixed strings.
  return "KORVELVERIF " + std::string(NomEtat(code)) + " - " + UneLigne(texte) + " | " + performances;
}

}  // namespace kv
