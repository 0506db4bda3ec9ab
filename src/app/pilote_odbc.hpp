#pragma once
// Registration of the driver "Microsoft Access Driver (*.mdb)" with the ODBC installer, for
// machines whose installer does not provide it (the stand-in over unixODBC).
#include <string>

namespace kv {

// The driver's name, as data sources and the installer know it.
inline constexpr const char* kPiloteAccess = "Microsoft Access Driver (*.mdb)";

// Registers the driver in the installer's driver list (odbcinst.ini of ODBCSYSINI, or the
// system one), with the setup library found next to the program, in the build tree, or named
// by KORVELVERIF_SETUP_ODBC. `message` says what was done, or why nothing was.
bool InstallerPiloteOdbc(std::string& message);

// The same with the setup library given.
bool InstallerPiloteOdbc(const std::string& bibliothequeInstallation, std::string& message);

}  // namespace kv
