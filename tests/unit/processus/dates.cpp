// File times as local date-times with the zone's standard offset, and the date encoding.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "support/temporaire.hpp"
#include "util/erreur.hpp"
#include "util/processus.hpp"

namespace {

// TDateTime values count days, so one millisecond is 1/86,400,000 of a day.
constexpr double kUneMs = 1.0 / 86'400'000.0;

// Sets TZ for the length of a test and makes the C library read it again.
class Zone {
public:
  // The comma operator sets TZ first, then tzset makes the C library's local-time functions read
  // it. The destructor drops the variable before calling tzset again.
  explicit Zone(const std::string& tz) { variable_.emplace("TZ", tz), tzset(); }
  ~Zone() {
    variable_.reset();
    tzset();
  }
  Zone(const Zone&) = delete;
  Zone& operator=(const Zone&) = delete;

private:
  std::optional<kvtest::VariableTemporaire> variable_;
};

// Seconds since 1970 of a UTC calendar time.
std::time_t Utc(int annee, int mois, int jour, int heure) {
  std::tm tm{};
  tm.tm_year = annee - 1900;
  tm.tm_mon = mois - 1;
  tm.tm_mday = jour;
  tm.tm_hour = heure;
  // timegm reads tm as UTC, unlike mktime, so the result does not depend on the TZ set by Zone.
  return timegm(&tm);
}

bool FixerTemps(const std::filesystem::path& fichier, std::time_t acces, long nsAcces, std::time_t ecriture, long nsEcriture) {
  const timespec temps[2] = {{acces, nsAcces}, {ecriture, nsEcriture}};
  // utimensat takes the access time first, then the modification time; flags 0 follows symbolic
  // links.
  return utimensat(AT_FDCWD, fichier.c_str(), temps, 0) == 0;
}

struct CasZone {
  std::string tz;
  int mois;
  int heureLocale;  // for a file time of 12:00 UTC on the 15th
};

void PrintTo(const CasZone& c, std::ostream* os) { *os << c.tz << " mois " << c.mois; }

class DatesSelonLaZone : public testing::TestWithParam<CasZone> {};

// January and July expect the same local hour, because DatesFichier applies the zone's standard
// offset even under daylight saving. Under CET-1, 12:00 UTC gives 13:00 in both months; under EST5
// it gives 07:00.
TEST_P(DatesSelonLaZone, DecalageStandardEteCommeHiver) {
  const Zone zone(GetParam().tz);
  kvtest::DossierTemporaire dossier;
  const auto fichier = dossier / "sauvegarde.mdb";
  kvtest::EcrireFichier(fichier, "x");
  ASSERT_TRUE(FixerTemps(fichier, Utc(2023, GetParam().mois, 15, 12), 250'000'000,
                         Utc(2023, GetParam().mois, 15, 12), 123'456'789));

  kv::TDateTime creation = -1, acces = -1, ecriture = -1;
  bool valide = false;
  ASSERT_TRUE(kv::DatesFichier(fichier.string(), creation, acces, ecriture, valide));
  EXPECT_TRUE(valide);
  const int h = GetParam().heureLocale;
  // 250,000,000 ns is 250 ms, and 123,456,789 ns must land on 123 ms. A tolerance of half a
  // millisecond separates 123 from 124.
  EXPECT_NEAR(acces, kv::EncodeDateHeure(2023, GetParam().mois, 15, h, 0, 0, 250), kUneMs / 2);
  EXPECT_NEAR(ecriture, kv::EncodeDateHeure(2023, GetParam().mois, 15, h, 0, 0, 123), kUneMs / 2);
}

INSTANTIATE_TEST_SUITE_P(Zones, DatesSelonLaZone,
                         testing::Values(CasZone{"CET-1CEST,M3.5.0,M10.5.0/3", 1, 13},
                                         CasZone{"CET-1CEST,M3.5.0,M10.5.0/3", 7, 13},
                                         CasZone{"EST5EDT,M3.2.0,M11.1.0", 1, 7},
                                         CasZone{"EST5EDT,M3.2.0,M11.1.0", 7, 7},
                                         CasZone{"UTC0", 7, 12}));

TEST(DatesFichier, CreationEstLaNaissanceDuFichierALHeureStandard) {
  const Zone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  kvtest::DossierTemporaire dossier;
  const auto fichier = dossier / "neuf.mdb";
  // avant is taken before the file is written, so its birth can only fall at or after it; a
  // minute's tolerance covers the gap.
  const std::time_t avant = std::time(nullptr);
  kvtest::EcrireFichier(fichier, "x");
  // An old write time shows the creation does not come from it (where births are kept).
  ASSERT_TRUE(FixerTemps(fichier, Utc(2001, 1, 1, 0), 0, Utc(2001, 1, 1, 0), 0));
  kv::TDateTime creation = -1, acces = -1, ecriture = -1;
  bool valide = false;
  ASSERT_TRUE(kv::DatesFichier(fichier.string(), creation, acces, ecriture, valide));
  std::tm tm{};
  gmtime_r(&avant, &tm);
  // Expected: the UTC calendar time of avant plus 1/24 of a day, CET's standard offset of one
  // hour.
  const kv::TDateTime attendu =
      kv::EncodeDateHeure(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0) + 1.0 / 24;
  const double uneMinute = 1.0 / 1440;
  // 2001-01-01 00:00 UTC is 01:00 in CET. A creation within a minute of it followed the forced
  // write time, so the test is skipped.
  if (std::fabs(creation - kv::EncodeDateHeure(2001, 1, 1, 1, 0, 0, 0)) < uneMinute) {
    GTEST_SKIP() << "this file system keeps no birth time";
  }
  EXPECT_NEAR(creation, attendu, uneMinute);
}

TEST(DatesFichier, FichierAbsentOuDossierLaisseTout) {
  kvtest::DossierTemporaire dossier;
  // A missing file and a folder must both return false and leave all four outputs at 1, 2, 3 and
  // true.
  for (const std::string& chemin : {(dossier / "absent.mdb").string(), dossier.Chemin().string()}) {
    kv::TDateTime creation = 1, acces = 2, ecriture = 3;
    bool valide = true;
    EXPECT_FALSE(kv::DatesFichier(chemin, creation, acces, ecriture, valide)) << chemin;
    EXPECT_EQ(creation, 1);
    EXPECT_EQ(acces, 2);
    EXPECT_EQ(ecriture, 3);
    EXPECT_TRUE(valide);
  }
}

// Times in the year 10000 need a file system that keeps them: tmpfs does, ext4 does not.
class DatesAnDixMille : public testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces XXXXXX in place, so it needs a writable buffer. On failure the tests are
    // skipped.
    std::string modele = "/dev/shm/kvtest-XXXXXX";
    if (mkdtemp(modele.data()) == nullptr) GTEST_SKIP() << "no /dev/shm";
    dossier_ = modele;
    fichier_ = dossier_ / "futur.mdb";
    kvtest::EcrireFichier(fichier_, "x");
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps TearDown from throwing. An empty dossier_ means SetUp stopped
    // before creating anything.
    if (!dossier_.empty()) std::filesystem::remove_all(dossier_, ec);
  }
  // Sets the times, false when the file system cannot keep them.
  bool Fixer(std::time_t acces, std::time_t ecriture) {
    // The times are read back with stat, so a file system that accepts the call but keeps other
    // values gives false.
    struct stat infos {};
    return FixerTemps(fichier_, acces, 0, ecriture, 0) && stat(fichier_.c_str(), &infos) == 0 &&
           infos.st_atime == acces && infos.st_mtime == ecriture;
  }
  std::filesystem::path dossier_, fichier_;
  static constexpr std::time_t kAn10000 = 253'402'300'800;  // 10000-01-01 00:00 UTC
};

// An out-of-range write time only turns valide false and leaves ecriture at -1. The call still
// returns true, with access and creation filled in.
TEST_F(DatesAnDixMille, DerniereEcritureSignaleeInvalideSansErreur) {
  const Zone zone("UTC0");
  if (!Fixer(Utc(2020, 5, 1, 12), kAn10000)) GTEST_SKIP() << "times beyond 9999 not kept here";
  kv::TDateTime creation = -1, acces = -1, ecriture = -1;
  bool valide = true;
  ASSERT_TRUE(kv::DatesFichier(fichier_.string(), creation, acces, ecriture, valide));
  EXPECT_FALSE(valide);
  EXPECT_EQ(ecriture, -1);
  EXPECT_NEAR(acces, kv::EncodeDateHeure(2020, 5, 1, 12, 0, 0, 0), kUneMs);
  EXPECT_NE(creation, -1);
}

// An out-of-range access time throws instead. Creation, filled first, is kept; access and ecriture
// stay -1, and valide keeps its false.
TEST_F(DatesAnDixMille, DernierAccesLeveErreurDeConversionApresLaCreation) {
  const Zone zone("UTC0");
  if (!Fixer(kAn10000, Utc(2020, 5, 1, 12))) GTEST_SKIP() << "times beyond 9999 not kept here";
  kv::TDateTime creation = -1, acces = -1, ecriture = -1;
  bool valide = false;
  try {
    kv::DatesFichier(fichier_.string(), creation, acces, ecriture, valide);
    FAIL() << "no error";
  } catch (const kv::ErreurConversion& e) {
    EXPECT_STREQ(e.what(), "Argument incorrect pour l'encodage de date");
  }
  EXPECT_NE(creation, -1) << "set before the error";
  EXPECT_EQ(acces, -1);
  EXPECT_EQ(ecriture, -1);
  EXPECT_FALSE(valide);
  // The file was closed on the way out: it can be removed and its folder with it.
  EXPECT_TRUE(std::filesystem::remove(fichier_));
}

struct CasDate {
  int annee, mois, jour, heure, minute;
  double valeur;
};

void PrintTo(const CasDate& c, std::ostream* os) {
  *os << c.annee << "-" << c.mois << "-" << c.jour << " " << c.heure << "h" << c.minute;
}

class EncodageDate : public testing::TestWithParam<CasDate> {};

TEST_P(EncodageDate, AllerEtRetour) {
  const CasDate& c = GetParam();
  // The whole part counts days from 1899-12-30 and the fraction is the time: 2000-01-01 12:00 is
  // 36526 + 0.5.
  EXPECT_DOUBLE_EQ(kv::EncodeDateHeure(c.annee, c.mois, c.jour, c.heure, c.minute, 0, 0), c.valeur);
  int a = 0, m = 0, j = 0;
  kv::DecodeDate(c.valeur, a, m, j);
  EXPECT_EQ(a, c.annee);
  EXPECT_EQ(m, c.mois);
  EXPECT_EQ(j, c.jour);
}

// Before 1899-12-30 the whole part counts back while the time still adds its size: 1899-12-29
// 06:00 is day -1 with 0.25, written -1.25. The range runs from 0001-01-01 (-693593) to 9999-12-31
// (2958465).
INSTANTIATE_TEST_SUITE_P(Dates, EncodageDate,
                         testing::Values(CasDate{1899, 12, 30, 0, 0, 0.0}, CasDate{1900, 1, 1, 0, 0, 2.0},
                                         CasDate{2000, 1, 1, 12, 0, 36526.5}, CasDate{2024, 2, 29, 18, 0, 45351.75},
                                         CasDate{1899, 12, 29, 6, 0, -1.25}, CasDate{1, 1, 1, 0, 0, -693593.0},
                                         CasDate{9999, 12, 31, 0, 0, 2958465.0}));

// Year 10000, year 0, 29 February 2023 and month 13 fail as a date; hour 24 fails with the time
// message.
TEST(EncodeDateHeure, HorsDuCalendrierRefuse) {
  struct Refus {
    int a, m, j, h;
    const char* message;
  };
  for (const Refus& r : {Refus{10000, 1, 1, 0, "Argument incorrect pour l'encodage de date"},
                         Refus{0, 1, 1, 0, "Argument incorrect pour l'encodage de date"},
                         Refus{2023, 2, 29, 0, "Argument incorrect pour l'encodage de date"},
                         Refus{2023, 13, 1, 0, "Argument incorrect pour l'encodage de date"},
                         Refus{2023, 1, 1, 24, "Argument incorrect pour l'encodage de l'heure"}}) {
    try {
      kv::EncodeDateHeure(r.a, r.m, r.j, r.h, 0, 0, 0);
      // ADD_FAILURE, unlike FAIL, lets the loop go on to the remaining cases.
      ADD_FAILURE() << r.a << "-" << r.m << "-" << r.j << " " << r.h;
    } catch (const kv::ErreurConversion& e) {
      EXPECT_STREQ(e.what(), r.message);
    }
  }
}

TEST(DecodeDate, LaFinDuJourArrondieALaMillisecondeVaAuLendemain) {
  int a = 0, m = 0, j = 0;
  // 0.99999 of a day is about 864 ms short of midnight, so it stays on 1 January. A quarter of a
  // millisecond short rounds to midnight, which gives 2 January.
  kv::DecodeDate(36526.0 + 0.99999, a, m, j);
  EXPECT_EQ(j, 1);
  kv::DecodeDate(36526.0 + 1.0 - kUneMs / 4, a, m, j);
  EXPECT_EQ(j, 2);
}

}  // namespace
