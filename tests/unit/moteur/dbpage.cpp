// Our sqlite_dbpage extension, loaded into a connection as the sqlite3 shell loads it: the
// pages as the file holds them, counted and cut as the engine's pager does; nothing written;
// and, once loaded, no later connection of the process reaches another file.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "support/base_sqlite.hpp"
#include "support/temporaire.hpp"

namespace {

using kvtest::DossierTemporaire;
using kvtest::LireFichier;

const std::string kExtension = KV_BUILD_DIR "/tools/dbpage/libkvdbpage.so";

// A connection with the extension loaded; the process-wide guard it installs is removed with it.
class AvecExtension {
public:
  explicit AvecExtension(const std::filesystem::path& base) {
    EXPECT_EQ(sqlite3_open_v2(base.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_enable_load_extension(db_, 1);
    char* erreur = nullptr;
    EXPECT_EQ(sqlite3_load_extension(db_, kExtension.c_str(), "sqlite3_kvdbpage_init", &erreur), SQLITE_OK) << (erreur ? erreur : "");
    sqlite3_free(erreur);
  }
  ~AvecExtension() {
    sqlite3_close(db_);
    sqlite3_reset_auto_extension();
  }
  AvecExtension(const AvecExtension&) = delete;
  AvecExtension& operator=(const AvecExtension&) = delete;

  // The first column of every row as bytes; nullopt when the statement fails.
  std::optional<std::vector<std::string>> Lire(const std::string& sql) const {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return std::nullopt;
    std::vector<std::string> lignes;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      const auto* octets = static_cast<const char*>(sqlite3_column_blob(st, 0));
      lignes.emplace_back(octets ? octets : "", static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) return std::nullopt;
    return lignes;
  }

private:
  sqlite3* db_ = nullptr;
};

TEST(Dbpage, PagesAreTheFilesBytesCountedAsThePagerCountsThem) {
  DossierTemporaire d;
  const auto base = d / "base.mdb";
  kvtest::CreerBaseSons(base, 2000);
  const std::string fichier = LireFichier(base);
  const std::size_t page = 4096, pages = fichier.size() / page;
  ASSERT_GT(pages, 5u);
  const auto Page = [&](std::size_t n) { return fichier.substr((n - 1) * page, page); };

  struct Cas {
    std::string sql;
    std::optional<std::vector<std::string>> attendu;
  };
  const std::vector<Cas> cas{
      {"SELECT count(*) || '/' || min(pgno) || '/' || max(pgno) FROM sqlite_dbpage", {{std::to_string(pages) + "/1/" + std::to_string(pages)}}},
      {"SELECT data FROM sqlite_dbpage WHERE pgno = 1", {{Page(1)}}},
      {"SELECT data FROM sqlite_dbpage('main') WHERE pgno = 3", {{Page(3)}}},
      {"SELECT data FROM sqlite_dbpage WHERE pgno = " + std::to_string(pages), {{Page(pages)}}},
      {"SELECT data FROM sqlite_dbpage WHERE pgno = 0", std::vector<std::string>{}},
      {"SELECT data FROM sqlite_dbpage WHERE pgno = " + std::to_string(pages + 1), std::vector<std::string>{}},
      {"SELECT data FROM sqlite_dbpage('autre') WHERE pgno = 1", std::nullopt},
      {"UPDATE sqlite_dbpage SET data = zeroblob(4096) WHERE pgno = 2", std::nullopt},
  };
  {
    const AvecExtension ext(base);
    for (const auto& c : cas) EXPECT_EQ(ext.Lire(c.sql), c.attendu) << c.sql;
  }
  EXPECT_EQ(LireFichier(base), fichier);

  // Cut in the middle of a page: the header's count no longer holds, the file's length
  // rounded up does, and the page cut short reads as zeros past the end.
  std::filesystem::resize_file(base, 3 * page + page / 2);
  // (The engine calls the file damaged unless told, as the recovery tells it, to read on.)
  const AvecExtension ext(base);
  ASSERT_TRUE(ext.Lire("PRAGMA writable_schema = ON"));
  EXPECT_EQ(ext.Lire("SELECT count(*) FROM sqlite_dbpage"), std::vector<std::string>{"4"});
  EXPECT_EQ(ext.Lire("SELECT data FROM sqlite_dbpage WHERE pgno = 4"),
            std::vector<std::string>{Page(4).substr(0, page / 2) + std::string(page / 2, '\0')});
}

// The sqlite3 shell's recovery runs the damaged file's schema text on a connection it opens
// after loading the extension: no such connection can write another file.
TEST(Dbpage, LaterConnectionsCannotReachAnotherFile) {
  DossierTemporaire d;
  kvtest::CreerBaseSons(d / "base.mdb", 10);
  const AvecExtension ext(d / "base.mdb");
  sqlite3* autre = nullptr;
  ASSERT_EQ(sqlite3_open_v2(":memory:", &autre, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  const std::string cible = (d / "cible.mdb").string();
  for (const std::string& sql : std::vector<std::string>{"ATTACH '" + cible + "' AS x", "VACUUM INTO '" + cible + "'", "PRAGMA temp_store_directory = '/'"})
    EXPECT_EQ(sqlite3_exec(autre, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_AUTH) << sql;
  EXPECT_EQ(sqlite3_exec(autre, "ATTACH '' AS recuperation; CREATE TABLE recuperation.t(x)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(autre);
  EXPECT_FALSE(std::filesystem::exists(cible));
}

}  // namespace
