// The file-system layer on Windows.
#include <windows.h>

#include <winternl.h>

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

// What the system says when the path ends at a link (ERROR_STOPPED_ON_SYMLINK).
constexpr DWORD kArretSurLien = 681;

// A folder open on its handle: listed from it, and each entry to delete opened relative to it
// (never by a path), then deleted through its own handle, so that a folder put in its place
// meanwhile is never reached.
class DossierWin32 final : public DossierOuvert {
public:
  explicit DossierWin32(HANDLE dossier) : dossier_(dossier) {}
  ~DossierWin32() override { CloseHandle(dossier_); }
  DossierWin32(const DossierWin32&) = delete;
  DossierWin32& operator=(const DossierWin32&) = delete;

  std::optional<std::vector<EntreeDossier>> Lister() override {
    std::vector<EntreeDossier> entrees;
    if (!Parcourir([&](std::wstring_view nom, bool dossier) { entrees.push_back({plateforme::Utf8(nom), dossier}); }))
      return std::nullopt;
    return entrees;
  }

  // The names alone, "." and ".." left out, written straight into the list: a large sound
  // folder is never held a second time as a list of entries.
  std::optional<ListeNoms> ListerNoms() override {
    std::optional<ListeNoms> noms(std::in_place);
    if (!Parcourir([&](std::wstring_view large, bool) {
          if (large != L"." && large != L"..") noms->Ajouter(plateforme::Utf8(large));
        }))
      return std::nullopt;
    return noms;
  }

  bool Supprimer(const std::string& nom) override {
    std::wstring large = plateforme::Large(nom);
    if (large.empty() || large == L"." || large == L".." || large.find_first_of(L"\\/:") != std::wstring::npos ||
        large.size() > 32767) {
      derniereErreur = ERROR_INVALID_NAME;
      return false;
    }
    UNICODE_STRING chemin;
    chemin.Buffer = large.data();
    chemin.Length = chemin.MaximumLength = static_cast<USHORT>(large.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES attributs;
    InitializeObjectAttributes(&attributs, &chemin, OBJ_CASE_INSENSITIVE, dossier_, nullptr);
    IO_STATUS_BLOCK etatEs{};
    HANDLE fichier = nullptr;
    // The entry itself, a link as a link; a folder is refused, as DeleteFile refuses it.
    const NTSTATUS etat =
        NtCreateFile(&fichier, DELETE | SYNCHRONIZE, &attributs, &etatEs, nullptr, 0,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                     FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (etat < 0) {
      derniereErreur = RtlNtStatusToDosError(etat);
      return false;
    }
    // A read-only file refuses this, as it refuses DeleteFile.
    FILE_DISPOSITION_INFO suppression{TRUE};
    const bool ok = SetFileInformationByHandle(fichier, FileDispositionInfo, &suppression, sizeof suppression) != 0;
    if (!ok) Echec();
    CloseHandle(fichier);
    return ok;
  }

private:
  // Each entry of the folder, in the order the system gives them, to the function (its name,
  // whether it is a folder); false on a failure, kept in derniereErreur.
  template <class Fonction>
  bool Parcourir(Fonction&& pourChacune) {
    std::vector<LONGLONG> tampon(64 * 1024 / sizeof(LONGLONG));  // aligned as the records want
    const DWORD taille = static_cast<DWORD>(tampon.size() * sizeof(LONGLONG));
    for (FILE_INFO_BY_HANDLE_CLASS classe = FileIdBothDirectoryRestartInfo;; classe = FileIdBothDirectoryInfo) {
      if (!GetFileInformationByHandleEx(dossier_, classe, tampon.data(), taille)) {
        const DWORD raison = GetLastError();
        // The root of an empty drive has no "." nor "..": nothing at all is a listing too.
        if (raison == ERROR_NO_MORE_FILES || (raison == ERROR_FILE_NOT_FOUND && classe == FileIdBothDirectoryRestartInfo))
          return true;
        derniereErreur = raison;
        return false;
      }
      const auto* octets = reinterpret_cast<const unsigned char*>(tampon.data());
      for (std::size_t position = 0;;) {
        const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(octets + position);
        pourChacune(std::wstring_view(info->FileName, info->FileNameLength / sizeof(wchar_t)),
                    (info->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
        if (info->NextEntryOffset == 0) break;
        position += info->NextEntryOffset;
      }
    }
  }

  HANDLE dossier_;
};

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

  // The folder itself, never what a link in its place leads to (refused, as on POSIX).
  std::unique_ptr<DossierOuvert> OuvrirDossier(const std::string& dossier) override {
    std::string chemin = dossier;
    while (chemin.size() > 1 && (chemin.back() == '\\' || chemin.back() == '/') && chemin[chemin.size() - 2] != ':')
      chemin.pop_back();
    if (chemin.empty()) {
      derniereErreur = ERROR_PATH_NOT_FOUND;
      return nullptr;
    }
    const HANDLE h = CreateFileW(plateforme::Large(chemin).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      Echec();
      return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    DWORD raison = ERROR_SUCCESS;
    if (!GetFileInformationByHandle(h, &info)) raison = GetLastError();
    else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) raison = kArretSurLien;
    else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) raison = ERROR_DIRECTORY;
    if (raison != ERROR_SUCCESS) {
      CloseHandle(h);
      derniereErreur = raison;
      return nullptr;
    }
    return std::make_unique<DossierWin32>(h);
  }

  std::string DerniereErreur() override { return plateforme::TexteErreurSysteme(derniereErreur); }
};

}  // namespace

SystemeFichiers& SystemeFichiersReel() {
  static SystemeFichiersWin32 systeme;
  return systeme;
}

}  // namespace kv
