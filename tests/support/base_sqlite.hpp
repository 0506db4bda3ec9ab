#pragma once
// Database files for tests: SQL run on a file, rows read back, a page overwritten, and a
// write lock held by another process.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kvtest {

// Runs the statements on the file (created when missing).
void ExecuterSql(const std::filesystem::path& base, const std::string& sql);
// Every row of the query, each value as text ("" for null), values joined by "|".
std::vector<std::string> LireSql(const std::filesystem::path& base, const std::string& requete);
// Runs the statements in a child process that then dies without closing the database, as a
// program killed in the middle of its work would: its journal or write-ahead log stays.
void ExecuterSqlPuisMourir(const std::filesystem::path& base, const std::string& sql);
// A table "Sons" (FichierSon, LibSon) holding `nombre` rows "son<i>.wav" / "Son <i>".
void CreerBaseSons(const std::filesystem::path& base, int nombre);
// Overwrites one page of the file (numbered from 1) with garbage.
void AbimerPage(const std::filesystem::path& base, int page, int taillePage = 4096);

// Another process holding an exclusive write lock on the database while the object lives.
class VerrouEcriture {
public:
  explicit VerrouEcriture(const std::filesystem::path& base);
  ~VerrouEcriture();
  VerrouEcriture(const VerrouEcriture&) = delete;
  VerrouEcriture& operator=(const VerrouEcriture&) = delete;

private:
  pid_t enfant_ = -1;
  int fin_ = -1;  // closing it lets the child end
};

}  // namespace kvtest
