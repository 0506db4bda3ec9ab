// The file-system layer on Windows.
#include <windows.h>

#include <filesystem>
#include <system_error>

#include "util/fichiers.hpp"
#include "util/win32/texte_large.hpp"

namespace kv {
namespace {

thread_local DWORD derniereErreur = ERROR_SUCCESS;

bool Echec() {
  derniereErreur = GetLastError();
  return false;
}

DWORD Attributs(const std::string& chemin) {
  return chemin.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(plateforme::Large(chemin).c_str());
}

// Writes the file's data to the disk before it takes the place of another: the metadata of
// the rename is made durable by MOVEFILE_WRITE_THROUGH, the content by this flush.
void ViderFichier(const std::string& chemin) {
  const HANDLE fichier = CreateFileW(plateforme::Large(chemin).c_str(), GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
  if (fichier == INVALID_HANDLE_VALUE) return;
  FlushFileBuffers(fichier);
  CloseHandle(fichier);
}

class SystemeFichiersWin32 final : public SystemeFichiers {
public:
  bool FichierExiste(const std::string& chemin) override {
    const DWORD a = Attributs(chemin);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }

  bool DossierExiste(const std::string& chemin) override {
    const DWORD a = Attributs(chemin);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }

  // The entries in the order the file system returns them (NTFS: "." and "..", then the
  // names in ordinal order of their upper-cased characters).
  std::optional<std::vector<EntreeDossier>> ListerDossier(const std::string& dossier) override {
    const DWORD attributs = Attributs(dossier);
    if (attributs == INVALID_FILE_ATTRIBUTES) {
      Echec();
      return std::nullopt;
    }
    if ((attributs & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      derniereErreur = ERROR_DIRECTORY;
      return std::nullopt;
    }
    std::string motif = dossier;
    if (motif.back() != '\\' && motif.back() != '/') motif += '\\';
    motif += '*';
    WIN32_FIND_DATAW donnees{};
    const HANDLE recherche = FindFirstFileExW(plateforme::Large(motif).c_str(), FindExInfoBasic, &donnees,
                                              FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    std::vector<EntreeDossier> entrees;
    if (recherche == INVALID_HANDLE_VALUE) {
      // The root of an empty drive has no "." nor "..": nothing matches, and that is a listing.
      if (GetLastError() == ERROR_FILE_NOT_FOUND) return entrees;
      Echec();
      return std::nullopt;
    }
    bool complet = true;
    do {
      entrees.push_back({plateforme::Utf8(donnees.cFileName), (donnees.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileW(recherche, &donnees));
    if (GetLastError() != ERROR_NO_MORE_FILES) complet = Echec();
    FindClose(recherche);
    if (!complet) return std::nullopt;
    return entrees;
  }

  bool SupprimerFichier(const std::string& chemin) override {
    if (!DeleteFileW(plateforme::Large(chemin).c_str())) return Echec();
    return true;
  }

  // Not a folder, and not a device name (NUL, COM1...) that the system opens as a device.
  bool FichierOrdinaire(const std::string& chemin) override {
    const DWORD a = Attributs(chemin);
    if (a == INVALID_FILE_ATTRIBUTES || (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) return false;
    const HANDLE fichier = CreateFileW(plateforme::Large(chemin).c_str(), 0,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (fichier == INVALID_HANDLE_VALUE) return true;  // held open elsewhere: still a file on the disk
    const bool disque = GetFileType(fichier) == FILE_TYPE_DISK;
    CloseHandle(fichier);
    return disque;
  }

  bool CreerDossier(const std::string& chemin) override {
    if (chemin.empty()) {
      derniereErreur = ERROR_PATH_NOT_FOUND;
      return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(plateforme::Large(chemin), ec);
    if (DossierExiste(chemin)) return true;
    derniereErreur = ec ? static_cast<DWORD>(ec.value()) : ERROR_DIRECTORY;
    return false;
  }

  // The volume serial numbers of the file and of the destination's folder agree.
  bool MemeVolume(const std::string& source, const std::string& destination) override {
    std::wstring dossier = plateforme::Large(destination);
    const auto pos = dossier.find_last_of(L"\\/");
    dossier = pos == std::wstring::npos ? std::wstring(L".") : dossier.substr(0, pos + 1);
    const auto Serie = [](const std::wstring& chemin, DWORD drapeaux, DWORD& serie) {
      const HANDLE h = CreateFileW(chemin.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, drapeaux, nullptr);
      if (h == INVALID_HANDLE_VALUE) return false;
      BY_HANDLE_FILE_INFORMATION info{};
      const bool ok = GetFileInformationByHandle(h, &info) != 0;
      CloseHandle(h);
      serie = info.dwVolumeSerialNumber;
      return ok;
    };
    DWORD a = 0, b = 0;
    return Serie(plateforme::Large(source), FILE_ATTRIBUTE_NORMAL, a) &&
           Serie(dossier, FILE_FLAG_BACKUP_SEMANTICS, b) && a == b;
  }

  // Within one volume only (no MOVEFILE_COPY_ALLOWED): a copy is made beforehand, flushed,
  // by the moves of the common layer.
  bool Renommer(const std::string& source, const std::string& destination, bool remplacer) override {
    if (remplacer) ViderFichier(source);
    if (!MoveFileExW(plateforme::Large(source).c_str(), plateforme::Large(destination).c_str(),
                     (remplacer ? MOVEFILE_REPLACE_EXISTING : 0) | MOVEFILE_WRITE_THROUGH))
      return Echec();
    return true;
  }

  bool Copier(const std::string& source, const std::string& destination) override {
    if (!FichierOrdinaire(source)) {
      derniereErreur = ERROR_FILE_NOT_FOUND;
      return false;
    }
    if (!CopyFileExW(plateforme::Large(source).c_str(), plateforme::Large(destination).c_str(), nullptr, nullptr,
                     nullptr, COPY_FILE_FAIL_IF_EXISTS))
      return Echec();
    const HANDLE fichier = CreateFileW(plateforme::Large(destination).c_str(), GENERIC_WRITE, 0, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool ok = fichier != INVALID_HANDLE_VALUE && FlushFileBuffers(fichier);
    if (!ok) Echec();
    if (fichier != INVALID_HANDLE_VALUE) CloseHandle(fichier);
    if (!ok) {
      const DWORD raison = derniereErreur;
      DeleteFileW(plateforme::Large(destination).c_str());
      derniereErreur = raison;
    }
    return ok;
  }

  bool LierSansRemplacer(const std::string& source, const std::string& destination) override {
    if (!CreateHardLinkW(plateforme::Large(destination).c_str(), plateforme::Large(source).c_str(), nullptr))
      return Echec();
    return true;
  }

  bool EcrireFichier(const std::string& chemin, const std::string& octets) override {
    // The temporary file is created new, never opened: a name already taken (a link planted
    // there, a file left by a run that was killed) is passed over for the next one.
    std::wstring temporaire;
    HANDLE fichier = INVALID_HANDLE_VALUE;
    for (int essai = 0; fichier == INVALID_HANDLE_VALUE && essai < 100; ++essai) {
      temporaire = plateforme::Large(chemin + ".kvtmp" + (essai ? std::to_string(essai) : ""));
      fichier = CreateFileW(temporaire.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (fichier == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return Echec();
    }
    if (fichier == INVALID_HANDLE_VALUE) return Echec();
    bool ok = true;
    for (std::size_t ecrits = 0; ok && ecrits < octets.size();) {
      const std::size_t reste = octets.size() - ecrits;
      const DWORD morceau = reste > (1u << 30) ? (1u << 30) : static_cast<DWORD>(reste);
      DWORD n = 0;
      if (!WriteFile(fichier, octets.data() + ecrits, morceau, &n, nullptr)) ok = Echec();
      else ecrits += n;
    }
    if (ok && !FlushFileBuffers(fichier)) ok = Echec();
    CloseHandle(fichier);
    // Put in place without replacing: a file of that name is never overwritten.
    if (ok && !MoveFileExW(temporaire.c_str(), plateforme::Large(chemin).c_str(), MOVEFILE_WRITE_THROUGH))
      ok = Echec();
    if (!ok) {
      const DWORD raison = derniereErreur;
      DeleteFileW(temporaire.c_str());
      derniereErreur = raison;
    }
    return ok;
  }

  std::string DerniereErreur() override { return plateforme::TexteErreurSysteme(derniereErreur); }
};

}  // namespace

SystemeFichiers& SystemeFichiersReel() {
  static SystemeFichiersWin32 systeme;
  return systeme;
}

}  // namespace kv
