#pragma once
// A private ODBC configuration for a test: ODBCSYSINI and ODBCINI point into a temporary
// folder, odbc.ini starts empty and the stand-in driver "Microsoft Access Driver (*.mdb)" is
// registered in its odbcinst.ini. The machine's own ODBC files are never read or written.
//
// unixODBC reads ODBCSYSINI once per process and keeps the folder for the rest of the run
// (and caches values it read for some seconds). So the folder is one per test process: each
// OdbcTemporaire empties it again and drops unixODBC's cached values. The constructor throws
// when unixODBC already settled on another folder, rather than touch the system's files.
#include <filesystem>
#include <string>

namespace kvtest {

class OdbcTemporaire {
public:
  OdbcTemporaire();
  ~OdbcTemporaire();
  OdbcTemporaire(const OdbcTemporaire&) = delete;
  OdbcTemporaire& operator=(const OdbcTemporaire&) = delete;

  // The folder named by ODBCSYSINI.
  const std::filesystem::path& Dossier() const;
  std::filesystem::path OdbcIni() const { return Dossier() / "odbc.ini"; }
  std::filesystem::path OdbcinstIni() const { return Dossier() / "odbcinst.ini"; }
  // The setup library registered for the driver.
  static std::string BibliothequeInstallation();
  // Makes unixODBC forget the values it cached (after a test wrote odbc.ini by hand).
  static void OublierCache();

private:
  std::string ancienSys_, ancienIni_;
  bool avaitSys_ = false, avaitIni_ = false;
};

}  // namespace kvtest
