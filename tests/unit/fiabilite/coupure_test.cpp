// No database is ever lost: a repair or a restore killed at any file-system step, or whose
// steps fail, leaves the database path with the old file or a complete replacement, every
// backup and set-aside file in the save folder, and nothing half-written. A damaged database
// with a hot journal, or with its write-ahead log and index, keeps them wherever it goes, and
// a restored backup never finds them beside it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <tuple>

#include "app/compagnons.hpp"
#include "app/journal.hpp"
#include "app/verification.hpp"
#include "support/base_sqlite.hpp"
#include "support/sauvegardes_essai.hpp"
#include "support/temporaire.hpp"

namespace {

namespace fs = std::filesystem;
using kvtest::ContenuDossier;
using kvtest::LireFichier;
using Lignes = std::vector<std::string>;
using Contenu = std::map<std::string, std::string>;

enum class Operation { Reparation, Restauration };
// Where the save folder lies: on the database's volume, on a volume of its own (a second
// tmpfs), or on the same volume with every move made as a copy, as across volumes.
enum class Volume { Meme, Tmpfs, CopiesSeulement };
// What the damaged database has beside it: nothing, the journal of a writer that died
// mid-transaction, or (a database in write-ahead-log mode) its log and the log's index.
enum class Compagnons { Aucun, JournalChaud, Wal };

const char* Nom(Operation operation) { return operation == Operation::Reparation ? "repair" : "restore"; }

bool Temporaire(const std::string& nom) { return nom.ends_with(".kvtmp"); }

// Mounts a tmpfs of its own at the path for the life of the object (root only).
class Montage {
public:
  explicit Montage(const fs::path& point) : point_(point) {
    fs::create_directories(point);
    if (::mount("tmpfs", point.c_str(), "tmpfs", 0, "size=16m") != 0) raison_ = std::strerror(errno);
  }
  ~Montage() {
    if (raison_.empty()) ::umount2(point_.c_str(), MNT_DETACH);
  }
  bool Monte() const { return raison_.empty(); }
  const std::string& Raison() const { return raison_; }

private:
  fs::path point_;
  std::string raison_;
};

// A damaged database and its save folder: two usable backups, a failed one and an older
// set-aside file.
struct Scenario {
  explicit Scenario(const fs::path& racine) : Scenario(racine / "data/zoridorudirud.mdb", racine / "save") {}
  Scenario(const fs::path& base_, const fs::path& save_, Compagnons compagnons = Compagnons::Aucun)
      : base(base_), save(save_) {
    kvtest::CreerBaseEssai(base, 100, "abimee");
    if (compagnons == Compagnons::JournalChaud)
      kvtest::ExecuterSqlPuisMourir(base, "PRAGMA cache_size = 1; BEGIN; UPDATE t SET texte = texte || '!' WHERE id <= 20;");
    if (compagnons == Compagnons::Wal) {
      kvtest::ExecuterSql(base, "PRAGMA journal_mode = WAL;");
      kvtest::ExecuterSqlPuisMourir(base, "PRAGMA wal_autocheckpoint = 0; INSERT INTO t(texte) VALUES ('dans le journal');");
    }
    kvtest::EndommagerBase(base);
    for (const char* suffixe : kv::kCompagnons)
      if (fs::exists(base.string() + suffixe)) compagnons_[suffixe] = LireFichier(base.string() + suffixe);
    if (compagnons == Compagnons::JournalChaud && !compagnons_.count("-journal")) throw std::runtime_error("no hot journal");
    if (compagnons == Compagnons::Wal && !compagnons_.count("-wal")) throw std::runtime_error("no write-ahead log");
    kvtest::CreerBaseEssai(save / "A.mdb", 5, "A");
    kvtest::CreerBaseEssai(save / "B.mdb", 5, "B");
    kvtest::EcrireFichier(save / "C.txt", "pas une base");
    kvtest::EcrireFichier(save / "zhs1_2024_02_10_zoridorudirud.mdb", "ancienne base mise de cote");
    temps.Creation("A.mdb", 2024, 3, 1);
    temps.Creation("B.mdb", 2024, 3, 4);
    original = LireFichier(base);
    sauvegardes = ContenuDossier(save);
  }

  void Executer(Operation operation, kv::SystemeFichiers& fichiers, kv::Journal& journal) {
    kv::Verification::Services services;
    services.fichiers = &fichiers;
    services.temps = &temps;
    kv::Verification verification(journal, services);
    if (operation == Operation::Reparation) verification.ReparerBase(base.string(), save.string() + "/");
    else verification.RestaurerSauvegarde(base.string(), save.string() + "/");
  }

  std::string SetAside() const { return (save / "zhs1_2024_03_05_zoridorudirud.mdb").string(); }

  // What must hold whenever the operation stops, however it stops.
  void VerifierInvariants(Operation operation, const std::string& contexte) const {
    SCOPED_TRACE(contexte);
    ASSERT_TRUE(fs::is_regular_file(base)) << "the database path is never without a file";
    const std::string actuel = LireFichier(base);
    if (operation == Operation::Reparation) {
      if (actuel != original) {
        EXPECT_GT(kvtest::LignesBaseEssai(base), 0) << "a replacement is a complete database";
        EXPECT_TRUE(Probe(base)) << "a replacement passes the probe";
      }
      // A copy left beside the database was written whole before anything else happened.
      if (fs::exists(base.string() + "1")) {
        EXPECT_TRUE(Probe(base.string() + "1"));
      }
    } else {
      EXPECT_TRUE(actuel == original || actuel == sauvegardes.at("B.mdb")) << "old database or the newest backup";
    }
    VerifierCompagnons(actuel);
    // Every file is still somewhere, whole: each original content sits at its own name in
    // the save folder, or (the restored backup, the damaged database) at the database path
    // or under a set-aside name.
    const Contenu maintenant = ContenuDossier(save);
    for (const auto& [nom, contenu] : sauvegardes) {
      const bool enPlace = maintenant.count(nom) && maintenant.at(nom) == contenu;
      const bool restauree = operation == Operation::Restauration && nom == "B.mdb" && actuel == contenu;
      EXPECT_TRUE(enPlace || restauree) << nom;
    }
    bool damagedKept = actuel == original;
    for (const auto& [nom, contenu] : maintenant) {
      if (sauvegardes.count(nom)) continue;
      // A copy cut short under its temporary name, which no catalogue lists.
      if (Temporaire(nom)) continue;
      if (Suffixe(nom) || (Temporaire(nom) && Suffixe(nom.substr(0, nom.size() - 6)))) continue;  // a companion (VerifierCompagnons)
      EXPECT_EQ(nom.rfind("zhs", 0), 0u) << "only set-aside files are added: " << nom;
      EXPECT_TRUE(contenu == original) << nom << " holds the damaged database";
      damagedKept = damagedKept || contenu == original;
    }
    EXPECT_TRUE(damagedKept) << "the damaged database is kept somewhere";
  }

  static const char* Suffixe(const std::string& nom) {
    for (const char* suffixe : kv::kCompagnons)
      if (nom.ends_with(suffixe)) return suffixe;
    return nullptr;
  }

  // The damaged database's companions sit beside a file that holds it, whole, and never
  // beside anything else: at the database path while the path still holds it, or at its
  // set-aside name in the save folder. A backup in place has nothing beside it (none of
  // the backups has companions of its own).
  void VerifierCompagnons(const std::string& actuel) const {
    for (const char* suffixe : kv::kCompagnons) {
      const bool aCote = fs::exists(base.string() + suffixe);
      if (actuel != original) {
        EXPECT_FALSE(aCote) << "a stale " << suffixe << " beside the new database";
      }
    }
    for (const auto& [suffixe, contenu] : compagnons_) {
      // (The index of a log is shared memory: readers may rewrite it.)
      const bool memeContenu = suffixe != "-shm";
      int places = 0;
      if (fs::exists(base.string() + suffixe)) {
        ++places;
        if (memeContenu) {
          EXPECT_EQ(LireFichier(base.string() + suffixe), contenu) << suffixe;
        }
      }
      for (const auto& [nom, octets] : ContenuDossier(save)) {
        const char* sien = Suffixe(nom);
        if (!sien || sien != suffixe) continue;
        const fs::path sienne = save / nom.substr(0, nom.size() - suffixe.size());
        EXPECT_TRUE(fs::exists(sienne) && LireFichier(sienne) == original) << nom << " beside the damaged database";
        if (memeContenu) {
          EXPECT_EQ(octets, contenu) << nom;
        }
        ++places;
      }
      // (Killed between the copy across volumes and the deletion, it is kept twice: beside
      // the database, which still holds its path, and beside the set-aside copy.)
      EXPECT_GE(places, 1) << "the damaged database's " << suffixe << " is kept";
    }
  }

  static bool Probe(const fs::path& chemin) {
    kv::JournalMemoire journal;
    return kv::Verification(journal).TesterConnexion(chemin.string());
  }

  fs::path base, save;
  kvtest::TempsEssai temps;
  std::string original;
  Contenu sauvegardes;
  std::map<std::string, std::string> compagnons_;  // suffix -> content, at the start
};

// Runs the operation in a child process that kills itself at the given point: 2k-1 just
// before step k, 2k just after it. True when the child was killed, false when the operation
// ended before reaching that point.
bool TuerAuPoint(Scenario& scenario, Operation operation, bool copiesSeulement, int point) {
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    kvtest::SystemeFichiersEtapes fichiers;
    fichiers.volumesSepares = copiesSeulement;
    fichiers.observateur = [point](int etape, bool apres) {
      if (2 * etape - (apres ? 0 : 1) == point) ::raise(SIGKILL);
    };
    kv::JournalMemoire journal;
    try {
      scenario.Executer(operation, fichiers, journal);
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(0);
  }
  int statut = 0;
  ::waitpid(pid, &statut, 0);
  if (WIFSIGNALED(statut) && WTERMSIG(statut) == SIGKILL) return true;
  if (!WIFEXITED(statut) || WEXITSTATUS(statut) != 0)
    throw std::runtime_error("the child ended badly, status " + std::to_string(statut));
  return false;
}

using Cas = std::tuple<Operation, Volume, Compagnons>;

class Coupure : public ::testing::TestWithParam<Cas> {
protected:
  // The scenario in a fresh folder; its save folder on a tmpfs of its own where asked.
  Scenario& Preparer() {
    dossier_ = std::make_unique<kvtest::DossierTemporaire>();
    const fs::path racine = dossier_->Chemin();
    fs::path save = racine / "save";
    if (std::get<1>(GetParam()) == Volume::Tmpfs) {
      montage_ = std::make_unique<Montage>(racine / "autre");
      if (!montage_->Monte()) return *(scenario_ = nullptr);
      save = racine / "autre/save";
    }
    scenario_ = std::make_unique<Scenario>(racine / "data/zoridorudirud.mdb", save, std::get<2>(GetParam()));
    return *scenario_;
  }
  bool SansSecondVolume() const { return std::get<1>(GetParam()) == Volume::Tmpfs && !montage_->Monte(); }
  std::string RaisonSansVolume() const {
    return "cannot mount a second tmpfs here (" + montage_->Raison() + "): restore across file systems not run";
  }
  bool CopiesSeulement() const { return std::get<1>(GetParam()) == Volume::CopiesSeulement; }
  Operation Op() const { return std::get<0>(GetParam()); }

  std::unique_ptr<Scenario> scenario_;
  std::unique_ptr<Montage> montage_;
  std::unique_ptr<kvtest::DossierTemporaire> dossier_;
};

TEST_P(Coupure, KilledAtEveryStep) {
  const Operation operation = Op();
  int tues = 0;
  for (int point = 1;; ++point) {
    ASSERT_LT(point, 80) << "the operation never ends";
    scenario_.reset();
    montage_.reset();
    Scenario& scenario = Preparer();
    if (SansSecondVolume()) GTEST_SKIP() << RaisonSansVolume();
    const bool tue = TuerAuPoint(scenario, operation, CopiesSeulement(), point);
    scenario.VerifierInvariants(operation, std::string(Nom(operation)) + " killed at point " + std::to_string(point));
    if (!tue) break;
    ++tues;

    // The next run starts from what the killed one left, and finishes the work.
    kv::JournalMemoire journal;
    kvtest::SystemeFichiersEtapes fichiers;
    fichiers.volumesSepares = CopiesSeulement();
    scenario.Executer(operation, fichiers, journal);
    SCOPED_TRACE("run after the kill at point " + std::to_string(point));
    const std::string actuel = LireFichier(scenario.base);
    if (operation == Operation::Reparation) {
      const Lignes lignes = journal.Lignes();
      ASSERT_EQ(lignes.size(), 2u);
      EXPECT_EQ(lignes[0], "La base est corrompu réparation en cours");
      EXPECT_EQ(lignes[1].rfind("Deplace " + scenario.base.string() + " vers ", 0), 0u) << lignes[1];
      EXPECT_TRUE(Scenario::Probe(scenario.base));
      EXPECT_FALSE(fs::exists(scenario.base.string() + "1"));
    } else {
      // One restore or two: the newest backup, or the next one after it.
      EXPECT_TRUE(actuel == scenario.sauvegardes.at("B.mdb") || actuel == scenario.sauvegardes.at("A.mdb"));
      std::multiset<std::string> presents{actuel};
      for (const auto& [nom, contenu] : ContenuDossier(scenario.save)) presents.insert(contenu);
      for (const auto& [nom, contenu] : scenario.sauvegardes) EXPECT_TRUE(presents.count(contenu)) << nom;
      EXPECT_TRUE(presents.count(scenario.original)) << "the damaged database is kept";
    }
    // A copy cut short is cleared by the next move to the same name. (A companion's copy cut
    // short stays under its temporary name when its database's set-aside name was already
    // taken by then: the next run sets both aside under the next number. No catalogue lists it.)
    for (const fs::path& d : {scenario.save, scenario.base.parent_path()})
      for (const auto& [nom, contenu] : ContenuDossier(d))
        EXPECT_FALSE(Temporaire(nom) && !(d == scenario.save && nom.rfind("zhs", 0) == 0 && Scenario::Suffixe(nom.substr(0, nom.size() - 6))))
            << nom;
  }
  std::cout << "kills tried: " << tues << std::endl;
  // Every step was interrupted before and after: a repair has at least the set-aside name
  // and the replacement, a restore the set-aside name and the replacement.
  EXPECT_GE(tues, 4);
}

// Every step, then every pair of steps, made to fail.
TEST_P(Coupure, FailingSteps) {
  const Operation operation = Op();
  std::vector<std::set<int>> essais;
  for (int a = 1; a <= 6; ++a)
    for (int b = a; b <= 6; ++b) essais.push_back({a, b});
  for (const std::set<int>& enEchec : essais) {
    scenario_.reset();
    montage_.reset();
    Scenario& scenario = Preparer();
    if (SansSecondVolume()) GTEST_SKIP() << RaisonSansVolume();
    kvtest::SystemeFichiersEtapes fichiers;
    fichiers.enEchec = enEchec;
    fichiers.volumesSepares = CopiesSeulement();
    kv::JournalMemoire journal;
    scenario.Executer(operation, fichiers, journal);

    std::string contexte = std::string(Nom(operation)) + " failing steps";
    for (const int e : enEchec) contexte += " " + std::to_string(e);
    scenario.VerifierInvariants(operation, contexte);
    SCOPED_TRACE(contexte);

    // The log tells what happened: no failure line means the work is done.
    const Lignes lignes = journal.Lignes();
    const std::string actuel = LireFichier(scenario.base);
    if (operation == Operation::Reparation) {
      const bool echec = std::find(lignes.begin(), lignes.end(), "Réparation échoué") != lignes.end();
      EXPECT_EQ(actuel == scenario.original, echec);
      if (!echec) {
        EXPECT_EQ(LireFichier(scenario.SetAside()), scenario.original);
      }
      continue;
    }
    const bool echec = std::any_of(lignes.begin(), lignes.end(),
                                   [](const std::string& l) { return l.rfind("Echec du déplacement : ", 0) == 0; });
    if (!echec) {
      EXPECT_EQ(actuel, scenario.sauvegardes.at("B.mdb"));
      EXPECT_EQ(LireFichier(scenario.SetAside()), scenario.original);
      // Across volumes a backup copied into place whose deletion then failed stays as a
      // spare copy, whole.
      if (std::get<1>(GetParam()) == Volume::Meme || !fs::exists(scenario.save / "B.mdb")) {
        EXPECT_FALSE(fs::exists(scenario.save / "B.mdb"));
      } else {
        EXPECT_TRUE(LireFichier(scenario.save / "B.mdb") == scenario.sauvegardes.at("B.mdb"));
      }
    } else {
      EXPECT_EQ(actuel, scenario.original) << "a failed restore leaves the damaged database in place";
      EXPECT_TRUE(fs::exists(scenario.save / "B.mdb"));
    }
  }
}

std::string NomDuCas(const ::testing::TestParamInfo<Cas>& cas) {
  const char* volumes[] = {"MemeVolume", "SecondTmpfs", "CopiesSeulement"};
  const char* compagnons[] = {"", "_JournalChaud", "_Wal"};
  return std::string(std::get<0>(cas.param) == Operation::Reparation ? "Reparation" : "Restauration") + "_" +
         volumes[static_cast<int>(std::get<1>(cas.param))] + compagnons[static_cast<int>(std::get<2>(cas.param))];
}
INSTANTIATE_TEST_SUITE_P(Operations, Coupure,
                         ::testing::Combine(::testing::Values(Operation::Reparation, Operation::Restauration),
                                            ::testing::Values(Volume::Meme, Volume::Tmpfs, Volume::CopiesSeulement),
                                            ::testing::Values(Compagnons::Aucun)),
                         NomDuCas);
INSTANTIATE_TEST_SUITE_P(AvecCompagnons, Coupure,
                         ::testing::Combine(::testing::Values(Operation::Restauration),
                                            ::testing::Values(Volume::Meme, Volume::Tmpfs, Volume::CopiesSeulement),
                                            ::testing::Values(Compagnons::JournalChaud, Compagnons::Wal)),
                         NomDuCas);

// A full disk: the compaction cannot write its copy. The database stays as it was and no
// partial copy is left; a restore, which only renames, still works.
TEST(DisquePlein, RepairFailsCleanlyAndRestoreStillWorks) {
  kvtest::DossierTemporaire dossier;
  const fs::path point = dossier / "petit";
  fs::create_directories(point);
  if (::mount("tmpfs", point.c_str(), "tmpfs", 0, "size=512k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << "): full-disk case not run";
  struct Demontage {
    const fs::path& chemin;
    ~Demontage() { ::umount2(chemin.c_str(), MNT_DETACH); }
  } demontage{point};

  Scenario scenario(point);
  // Fill what is left, so that not one page of the copy fits.
  {
    std::ofstream bourrage(point / "bourrage", std::ios::binary);
    const std::string bloc(4096, '\0');
    while (bourrage.write(bloc.data(), static_cast<std::streamsize>(bloc.size()))) {
    }
  }

  kv::JournalMemoire journal;
  scenario.Executer(Operation::Reparation, kv::SystemeFichiersReel(), journal);
  EXPECT_EQ(journal.Lignes(), (Lignes{"La base est corrompu réparation en cours", "Réparation échoué"}));
  EXPECT_EQ(LireFichier(scenario.base), scenario.original);
  EXPECT_FALSE(fs::exists(scenario.base.string() + "1"));

  kv::JournalMemoire journalRestauration;
  scenario.Executer(Operation::Restauration, kv::SystemeFichiersReel(), journalRestauration);
  scenario.VerifierInvariants(Operation::Restauration, "restore on a full disk");
  EXPECT_EQ(LireFichier(scenario.base), scenario.sauvegardes.at("B.mdb"));
}

}  // namespace
