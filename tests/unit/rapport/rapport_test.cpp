// The JSON report and the monitoring status line drawn from a result.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/rapport.hpp"

namespace {

using kv::Resultat;
using kv::Verdict;

// Adds a base that is present and probed Ok; the returned reference points into r.bases and stays
// valid only until the next Base call on the same result, since emplace_back may move the
// elements.
kv::ResultatBase& Base(Resultat& r, const std::string& nom, std::optional<bool> bonne) {
  kv::ResultatBase& b = r.bases.emplace_back();
  b.nom = nom;
  b.chemin = "/suite/" + nom + ".mdb";
  b.presente = true;
  b.sonde = kv::IssueSonde::Ok;
  b.bonneAuBilan = bonne;
  return b;
}

// Every result lasts 12 440 ms, which the status line prints as duree=12.4s and the JSON report as
// duree_s 12.44.
Resultat UnRun(Verdict verdict) {
  Resultat r;
  r.operation = "reparer";
  r.verdict = verdict;
  r.debut = Resultat::Horloge::time_point(std::chrono::milliseconds(1'700'000'000'125));
  r.fin = r.debut + std::chrono::milliseconds(12'440);
  return r;
}

// Each case pairs a freshly built result with the exact expected line: a state word, the text,
// then "|" and the performance data.
TEST(LigneSupervision, EtatTexteEtPerformances) {
  struct Cas {
    const char* nom;
    std::function<Resultat()> resultat;
    std::string ligne;
  };
  const std::vector<Cas> cas{
      {"saine",
       [] {
         Resultat r = UnRun(Verdict::Ok);
         // bases_ok counts the bases whose bonneAuBilan is true; here all three are, with no
         // action taken, so the state is OK.
         for (const char* nom : {"zoridorudirud", "razevororo", "tavik"}) Base(r, nom, true);
         return r;
       },
       "KORVELVERIF OK - toutes les bases de données sont ok | bases_ok=3;;;0;3 restaurees=0 reparees=0 "
       "mises_de_cote=0 pages_en_echec=0 duree=12.4s"},
      {"restaurée",
       [] {
         Resultat r = UnRun(Verdict::Ok);
         // The verdict is Ok, yet a restoration and a compacted repair make the state WARNING; the
         // repair with compactee false on zoridorudirud is not counted, so reparees=1 comes from
         // tavik alone.
         auto& b = Base(r, "zoridorudirud", true);
         b.sonde = kv::IssueSonde::Endommagee;
         b.reparations.push_back({false, false, std::nullopt});
         b.misesDeCote.push_back({b.chemin, "/suite/save/zhs1_x.mdb", true});
         b.restaurations.push_back({"/suite/save/A.mdb", true});
         Base(r, "razevororo", true);
         Base(r, "tavik", true).reparations.push_back({true, true, std::nullopt});
         return r;
       },
       "KORVELVERIF WARNING - base zoridorudirud restaurée, base tavik réparée | bases_ok=3;;;0;3 restaurees=1 "
       "reparees=1 mises_de_cote=1 pages_en_echec=0 duree=12.4s"},
      {"erreurs",
       [] {
         Resultat r = UnRun(Verdict::Erreurs);
         // A base still undecided (nullopt) counts neither as ok nor in the message; the failed
         // page gives pages_en_echec=1, and the failed restoration is not counted in restaurees.
         auto& b = Base(r, "zoridorudirud", false);
         b.pages.push_back({"http://x/init.asp", false, false});
         b.restaurations.push_back({"", false});
         Base(r, "razevororo", std::nullopt);
         return r;
       },
       "KORVELVERIF CRITICAL - il y a encore des erreurs (base zoridorudirud) | bases_ok=0;;;0;3 restaurees=0 "
       "reparees=0 mises_de_cote=0 pages_en_echec=1 duree=12.4s"},
      {"IIS",
       [] { return UnRun(Verdict::ProblemeIIS); },
       "KORVELVERIF CRITICAL - problème avec IIS, les tests ne peuvent pas se poursuivre | bases_ok=0;;;0;3 "
       "restaurees=0 reparees=0 mises_de_cote=0 pages_en_echec=0 duree=12.4s"},
      {"erreur, une barre et un saut de ligne dans le message",
       [] {
         // An error message overrides the Ok verdict with UNKNOWN; its "|" becomes "/" and its
         // newline a space, because "|" starts the performance data and the output must stay on
         // one line.
         Resultat r = UnRun(Verdict::Ok);
         r.erreur = "Impossible de créer le fichier \"/a|b\".\nDisque plein";
         return r;
       },
       "KORVELVERIF UNKNOWN - Impossible de créer le fichier \"/a/b\". Disque plein | bases_ok=0;;;0;3 "
       "restaurees=0 reparees=0 mises_de_cote=0 pages_en_echec=0 duree=12.4s"},
      {"sons",
       [] {
         // With no verdict and a sons block, the text and the performance data switch to the
         // record counters.
         Resultat r = UnRun(Verdict::Ok);
         r.verdict.reset();
         r.operation = "nettoyer";
         r.sons.emplace();
         r.sons->nettoyage = true;
         r.sons->enregistrementsLus = 10;
         r.sons->enregistrementsSansFichier = 2;
         r.sons->enregistrementsSupprimes = 2;
         r.sons->fichiersSansEnregistrement = 1;
         r.sons->suppressionsEchouees = 1;
         return r;
       },
       "KORVELVERIF WARNING - 2 enregistrement(s) sans fichier, 1 fichier(s) sans enregistrement, 2 supprimé(s), "
       "1 suppression(s) en échec | enregistrements=10 sans_fichier=2 sans_enregistrement=1 supprimes=2 echecs=1 "
       "duree=12.4s"},
  };
  // c.resultat() builds a new result for each case, so no case sees another's bases.
  for (const Cas& c : cas) EXPECT_EQ(kv::LigneSupervision(c.resultat()), c.ligne) << c.nom;
}

// The report is parsed back as JSON and its fields are checked one by one.
TEST(RapportJson, ChampsDuRun) {
  Resultat r = UnRun(Verdict::Ok);
  r.racine = "/suite/";
  r.journal = "/suite/log/KorvelVerif.txt";
  r.serveurWeb.push_back({"http://x/login.asp", true, false});
  auto& b = Base(r, "zoridorudirud", true);
  b.sonde = kv::IssueSonde::Endommagee;
  b.reparations.push_back({true, std::nullopt, kv::Recuperation{"sqlite3 .recover", "", 4849, 0}});
  b.reparations.push_back({false, false, kv::Recuperation{"ligne à ligne", "programme sqlite3 absent", 0, 0}});
  b.restaurations.push_back({"", false});
  // A lone 0xFF byte is not valid UTF-8, yet the report is still produced.
  b.chemin = "/suite/\xff.mdb";  // not UTF-8: replaced, never a failed report

  const nlohmann::json j = nlohmann::json::parse(kv::RapportJson(r));

  EXPECT_EQ(j["version_schema"], kv::kVersionSchemaRapport);
  EXPECT_EQ(j["operation"], "reparer");
  // Timestamps are written in UTC with milliseconds kept: 20.125 s plus 12.440 s gives the 32.565
  // s of fin.
  EXPECT_EQ(j["debut"], "2023-11-14T22:13:20.125Z");
  EXPECT_EQ(j["fin"], "2023-11-14T22:13:32.565Z");
  EXPECT_DOUBLE_EQ(j["duree_s"].get<double>(), 12.44);
  // The verdict is "ok", yet the compacted repair drives etat to WARNING and the exit code to 1.
  EXPECT_EQ(j["code_sortie"], 1);
  EXPECT_EQ(j["etat"], "WARNING");
  EXPECT_EQ(j["verdict"], "ok");
  EXPECT_TRUE(j["erreur"].is_null());
  EXPECT_EQ(j["journal"], r.journal);
  EXPECT_EQ(j["serveur_web"][0]["reussie"], true);
  EXPECT_TRUE(j["sons"].is_null());
  const auto& base = j["bases"][0];
  // The invalid byte is replaced by EF BF BD, the UTF-8 form of the Unicode replacement character
  // U+FFFD.
  EXPECT_EQ(base["chemin"], "/suite/\xef\xbf\xbd.mdb");
  EXPECT_EQ(base["sonde"], "endommagee");
  EXPECT_EQ(base["reparations"][0]["compactee"], true);
  // An unknown outcome (nullopt) is written as null, not false.
  EXPECT_TRUE(base["reparations"][0]["reussie"].is_null());
  EXPECT_EQ(base["reparations"][0]["recuperation"],
            nlohmann::json::parse(R"({"methode": "sqlite3 .recover", "lignes": 4849, "orphelines": 0, "raison": null})"));
  EXPECT_EQ(base["reparations"][1]["recuperation"]["raison"], "programme sqlite3 absent");
  // An empty backup path is written as null rather than as an empty string.
  EXPECT_TRUE(base["restaurations"][0]["sauvegarde"].is_null());
  EXPECT_EQ(base["bonne_au_bilan"], true);
}

}  // namespace
