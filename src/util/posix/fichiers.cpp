// The file-system layer on POSIX.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "util/fichiers.hpp"
#include "util/texte.hpp"

namespace kv {
namespace {

thread_local int derniereErreur = 0;

bool Echec() {
  derniereErreur = errno;
  return false;
}

char MajusculeAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string DossierParent(const std::string& chemin) {
  const auto pos = chemin.find_last_of('/');
  if (pos == std::string::npos) return ".";
  if (pos == 0) return "/";
  return chemin.substr(0, pos);
}

void SynchroniserDossier(const std::string& dossier) {
  const int fd = ::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

bool SynchroniserFichier(const std::string& chemin) {
  const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Echec();
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
  if (!ok) derniereErreur = errno;
  ::close(fd);
  return ok;
}

// Copies a regular file onto a destination that must not exist, flushed to the disk. The
// source is opened without waiting, so that a pipe put in its place cannot hold the copy.
bool CopierExclusif(const std::string& source, const std::string& destination) {
  const int in = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return Echec();
  struct stat info {};
  if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
    derniereErreur = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    ::close(in);
    return false;
  }
  const int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777);
  if (out < 0) {
    derniereErreur = errno;
    ::close(in);
    return false;
  }
  char tampon[1 << 16];
  bool ok = true;
  for (;;) {
    const ssize_t lus = ::read(in, tampon, sizeof tampon);
    if (lus == 0) break;
    if (lus < 0) {
      if (errno == EINTR) continue;
      ok = Echec();
      break;
    }
    for (ssize_t ecrits = 0; ecrits < lus;) {
      const ssize_t n = ::write(out, tampon + ecrits, static_cast<std::size_t>(lus - ecrits));
      if (n < 0) {
        if (errno == EINTR) continue;
        ok = Echec();
        break;
      }
      ecrits += n;
    }
    if (!ok) break;
  }
  if (ok && ::fsync(out) != 0) ok = Echec();
  if (::close(out) != 0 && ok) ok = Echec();
  ::close(in);
  if (!ok) {
    const int raison = derniereErreur;
    ::unlink(destination.c_str());
    derniereErreur = raison;
  }
  return ok;
}

// The names a folder listing gathers, put in the order NTFS returns them: ordinal order of
// the upper-cased bytes, names that upper-case alike in byte order. A name is sorted as a
// small record: its first 16 upper-cased bytes held as two integers, and which of them were
// small letters. Only names longer than that which agree on those bytes compare the rest,
// kept in one buffer; a name of 16 bytes or fewer is rebuilt from its record alone.
class Noms {
public:
  // Makes room from the folder's size in bytes. On the usual file systems an entry takes at
  // least 12 of them (ext4; tmpfs counts 20), so that bounds the number of entries: the
  // records are then written once, never moved as the list grows, and room left unwritten
  // costs no memory. A file system that counts otherwise only makes the list grow.
  void Prevoir(std::size_t tailleDossier) {
    noms_.reserve(std::min<std::size_t>(tailleDossier / 12, std::size_t{1} << 22));
  }

  void Ajouter(std::string_view nom, bool dossier) {
    Nom n{};
    n.debut = octets_.size();
    n.longueur = static_cast<std::uint32_t>(nom.size());
    n.dossier = dossier;
    unsigned char tete[kTete] = {};
    std::memcpy(tete, nom.data(), std::min(nom.size(), kTete));
    for (std::size_t j = 0; j < 2; ++j) {
      const std::uint64_t mot = Lire(tete + 8 * j);
      const std::uint64_t minuscules = MinusculesAsciiMot(mot);
      n.tete[j] = __builtin_bswap64(mot ^ (minuscules >> 2));  // 0x80 >> 2 is the case bit 0x20
      // The eight flags gathered into one byte, the first byte's flag highest.
      n.minuscules = static_cast<std::uint16_t>(n.minuscules << 8 | ((minuscules >> 7) * 0x8040201008040201ull) >> 56);
    }
    if (nom.size() > kTete) octets_.append(nom.substr(kTete));
    noms_.push_back(n);
  }

  std::size_t size() const { return noms_.size(); }

  // Calls `f(name, folder)` for each name, in that order.
  template <class F>
  void PourChacunDansLOrdre(F&& f) {
    std::sort(noms_.begin(), noms_.end(), [this](const Nom& a, const Nom& b) {
      // A name never holds a NUL byte, so the zero padding puts a shorter name before any
      // longer one it begins, as byte order does.
      if (a.tete[0] != b.tete[0]) return a.tete[0] < b.tete[0];
      if (a.tete[1] != b.tete[1]) return a.tete[1] < b.tete[1];
      if (a.longueur > kTete || b.longueur > kTete) {
        const std::string_view x = Suite(a), y = Suite(b);
        for (std::size_t k = 0; k < x.size() && k < y.size(); ++k) {
          const auto cx = static_cast<unsigned char>(MajusculeAscii(x[k]));
          const auto cy = static_cast<unsigned char>(MajusculeAscii(y[k]));
          if (cx != cy) return cx < cy;
        }
        if (x.size() != y.size()) return x.size() < y.size();
        if (a.minuscules != b.minuscules) return a.minuscules < b.minuscules;
        return x < y;
      }
      // Upper-cased alike: byte order, where a capital comes before its small letter; the
      // first byte is the highest bit.
      return a.minuscules < b.minuscules;
    });
    std::string nom;
    for (const Nom& n : noms_) {
      unsigned char tete[kTete];
      for (std::size_t j = 0; j < 2; ++j) {
        const unsigned drapeaux = j == 0 ? n.minuscules >> 8 : n.minuscules & 0xFFu;
        Ecrire(tete + 8 * j, __builtin_bswap64(n.tete[j]) | kCasse[drapeaux]);
      }
      nom.assign(reinterpret_cast<const char*>(tete), std::min<std::size_t>(n.longueur, kTete));
      nom += Suite(n);
      f(std::string_view(nom), n.dossier);
    }
  }

private:
  static constexpr std::size_t kTete = 16;

  // For eight flags in a byte, the first byte's flag highest: the word whose bytes hold the
  // case bit 0x20 where their flag is set.
  static constexpr std::array<std::uint64_t, 256> kCasse = [] {
    std::array<std::uint64_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v)
      for (unsigned k = 0; k < 8; ++k)
        if (v >> (7 - k) & 1) t[v] |= std::uint64_t{0x20} << (8 * k);
    return t;
  }();

  // Eight bytes as a word, the first byte lowest, and back.
  static std::uint64_t Lire(const unsigned char* p) {
    std::uint64_t mot = 0;
    for (std::size_t k = 8; k-- > 0;) mot = mot << 8 | p[k];
    return mot;
  }
  static void Ecrire(unsigned char* p, std::uint64_t mot) {
    for (std::size_t k = 0; k < 8; ++k) p[k] = static_cast<unsigned char>(mot >> (8 * k));
  }

  struct Nom {
    std::uint64_t tete[2];     // the first 16 upper-cased bytes, big-endian, zero-padded
    std::size_t debut;         // where the bytes after the first 16 lie in octets_
    std::uint32_t longueur;    // a name has at most NAME_MAX bytes
    std::uint16_t minuscules;  // which of the first 16 bytes were small letters, first byte highest
    bool dossier;
  };

  // The name's bytes after its first 16.
  std::string_view Suite(const Nom& n) const {
    if (n.longueur <= kTete) return {};
    return std::string_view(octets_).substr(n.debut, n.longueur - kTete);
  }

  std::string octets_;
  std::vector<Nom> noms_;
};

// Reads the folder open on the descriptor, which stays open, calling `entree(name, folder)`
// for each entry in the order the system gives them ("." and ".." included). False when it
// cannot be read.
template <class Entree>
bool LireDescripteur(int descripteur, Entree&& entree) {
  const int copie = ::fcntl(descripteur, F_DUPFD_CLOEXEC, 0);
  DIR* flux = copie < 0 ? nullptr : ::fdopendir(copie);
  if (!flux) {
    Echec();
    if (copie >= 0) ::close(copie);
    return false;
  }
  ::rewinddir(flux);
  const int fd = ::dirfd(flux);
  bool erreurLecture = false;
  for (;;) {
    // Only readdir's own errno tells a failed read from the end of the folder: a link that
    // cannot be followed (dangling, a loop, no permission) is an entry like any other.
    errno = 0;
    const dirent* e = ::readdir(flux);
    if (!e) {
      erreurLecture = errno != 0;
      if (erreurLecture) derniereErreur = errno;
      break;
    }
    bool estDossier = false;
    if (e->d_type == DT_DIR) {
      estDossier = true;
    } else if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat info {};
      estDossier = ::fstatat(fd, e->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
    }
    entree(std::string_view(e->d_name), estDossier);
  }
  ::closedir(flux);
  return !erreurLecture;
}

// The folder's size in bytes, 0 when unknown: on the usual file systems an entry takes at
// least 12 of them (ext4; tmpfs counts 20), which bounds the number of entries.
std::size_t TailleDossier(int descripteur) {
  struct stat info {};
  return ::fstat(descripteur, &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
}

// Every entry of the folder open on the descriptor, which stays open: "." and ".." first, as
// NTFS returns them, then the names in ordinal order of their upper-cased bytes. nullopt when
// it cannot be read.
std::optional<std::vector<EntreeDossier>> ListerDescripteur(int descripteur) {
  std::vector<EntreeDossier> points;
  Noms autres;
  autres.Prevoir(TailleDossier(descripteur));
  const bool lu = LireDescripteur(descripteur, [&](std::string_view nom, bool dossier) {
    if (nom == "." || nom == "..") points.push_back({std::string(nom), dossier});
    else autres.Ajouter(nom, dossier);
  });
  if (!lu) return std::nullopt;
  std::sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.nom < b.nom; });
  std::vector<EntreeDossier> entrees = std::move(points);
  entrees.reserve(entrees.size() + autres.size());
  autres.PourChacunDansLOrdre([&](std::string_view nom, bool dossier) { entrees.push_back({std::string(nom), dossier}); });
  return entrees;
}

// The names alone, in the order the system gives them, "." and ".." left out.
std::optional<ListeNoms> ListerNomsDescripteur(int descripteur) {
  std::optional<ListeNoms> liste(std::in_place);
  const std::size_t taille = TailleDossier(descripteur);
  liste->Reserver(std::min<std::size_t>(taille / 12, std::size_t{1} << 22), taille);
  const bool lu = LireDescripteur(descripteur, [&](std::string_view nom, bool) {
    if (nom != "." && nom != "..") liste->Ajouter(nom);
  });
  if (!lu) return std::nullopt;
  return liste;
}

// A folder open on its descriptor: listed from it, its entries deleted relative to it.
class DossierPosix final : public DossierOuvert {
public:
  explicit DossierPosix(int fd) : fd_(fd) {}
  ~DossierPosix() override { ::close(fd_); }
  DossierPosix(const DossierPosix&) = delete;
  DossierPosix& operator=(const DossierPosix&) = delete;

  std::optional<std::vector<EntreeDossier>> Lister() override { return ListerDescripteur(fd_); }
  std::optional<ListeNoms> ListerNoms() override { return ListerNomsDescripteur(fd_); }

  bool Supprimer(const std::string& nom) override {
    if (nom.empty() || nom == "." || nom == ".." || nom.find('/') != std::string::npos) {
      derniereErreur = EINVAL;
      return false;
    }
    struct stat info {};
    if (::fstatat(fd_, nom.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return Echec();
    if (S_ISDIR(info.st_mode)) {
      derniereErreur = EISDIR;
      return false;
    }
    // A file its owner may not write is read-only, and Windows refuses to delete it.
    if (S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0) {
      derniereErreur = EACCES;
      return false;
    }
    if (::unlinkat(fd_, nom.c_str(), 0) != 0) return Echec();
    return true;
  }

private:
  int fd_;
};

class SystemeFichiersPosix final : public SystemeFichiers {
public:
  bool FichierExiste(const std::string& chemin) override {
    struct stat info {};
    return !chemin.empty() && ::stat(chemin.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
  }

  bool DossierExiste(const std::string& chemin) override {
    struct stat info {};
    return !chemin.empty() && ::stat(chemin.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  }

  std::optional<std::vector<EntreeDossier>> ListerDossier(const std::string& dossier) override {
    const int fd = ::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      Echec();
      return std::nullopt;
    }
    auto entrees = ListerDescripteur(fd);
    ::close(fd);
    return entrees;
  }

  std::unique_ptr<DossierOuvert> OuvrirDossier(const std::string& dossier) override {
    // Without its trailing separators: "sons/" would follow a link named sons.
    std::string chemin = dossier;
    while (chemin.size() > 1 && chemin.back() == '/') chemin.pop_back();
    const int fd = ::open(chemin.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      Echec();
      return nullptr;
    }
    return std::make_unique<DossierPosix>(fd);
  }

  bool SupprimerFichier(const std::string& chemin) override {
    if (::unlink(chemin.c_str()) != 0) return Echec();
    return true;
  }

  bool FichierOrdinaire(const std::string& chemin) override {
    struct stat info {};
    return !chemin.empty() && ::stat(chemin.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  }

  bool CreerDossier(const std::string& chemin) override {
    if (chemin.empty()) {
      derniereErreur = ENOENT;
      return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(chemin, ec);
    if (DossierExiste(chemin)) return true;
    derniereErreur = ec ? ec.value() : ENOTDIR;
    return false;
  }

  bool MemeVolume(const std::string& source, const std::string& destination) override {
    struct stat a {}, b {};
    return ::stat(source.c_str(), &a) == 0 && ::stat(DossierParent(destination).c_str(), &b) == 0 &&
           a.st_dev == b.st_dev;
  }

  bool Renommer(const std::string& source, const std::string& destination, bool remplacer) override {
    if (remplacer) {
      if (!SynchroniserFichier(source)) return false;
      if (::rename(source.c_str(), destination.c_str()) != 0) return Echec();
    } else if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno != EINVAL && errno != ENOSYS) return Echec();
      // File systems without RENAME_NOREPLACE: a hard link fails when the name is taken.
      if (::link(source.c_str(), destination.c_str()) != 0) return Echec();
      if (::unlink(source.c_str()) != 0) return Echec();
    }
    SynchroniserDossier(DossierParent(destination));
    if (DossierParent(source) != DossierParent(destination)) SynchroniserDossier(DossierParent(source));
    return true;
  }

  bool Copier(const std::string& source, const std::string& destination) override {
    if (!CopierExclusif(source, destination)) return false;
    SynchroniserDossier(DossierParent(destination));
    return true;
  }

  bool ReprendreProprietaire(const std::string& modele, const std::string& cible) override {
    struct stat info {};
    if (::stat(modele.c_str(), &info) != 0) return Echec();
    // The owner first: giving it may clear the set-user and set-group bits.
    bool ok = true;
    if (::lchown(cible.c_str(), info.st_uid, info.st_gid) != 0 &&
        ::lchown(cible.c_str(), static_cast<uid_t>(-1), info.st_gid) != 0)
      ok = Echec();
    if (::chmod(cible.c_str(), info.st_mode & 07777) != 0) ok = Echec();
    return ok;
  }

  bool EcrireFichier(const std::string& chemin, const std::string& octets) override {
    // The temporary file is created, never opened: a name already taken (a link planted
    // there, a file left by a run that was killed) is passed over for the next one, so
    // that no write ever goes through a link.
    std::string temporaire;
    int fd = -1;
    for (int essai = 0; fd < 0 && essai < 100; ++essai) {
      temporaire = chemin + ".kvtmp" + (essai ? std::to_string(essai) : "");
      fd = ::open(temporaire.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd < 0 && errno != EEXIST) return Echec();
    }
    if (fd < 0) return Echec();
    bool ok = true;
    for (std::size_t ecrits = 0; ok && ecrits < octets.size();) {
      const ssize_t n = ::write(fd, octets.data() + ecrits, octets.size() - ecrits);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = Echec();
      else ecrits += static_cast<std::size_t>(n);
    }
    if (ok && ::fsync(fd) != 0) ok = Echec();
    if (::close(fd) != 0 && ok) ok = Echec();
    if (ok) ok = DeplacerSansRemplacer(temporaire, chemin);
    if (!ok) {
      const int raison = derniereErreur;
      ::unlink(temporaire.c_str());
      derniereErreur = raison;
    }
    return ok;
  }

  bool LierSansRemplacer(const std::string& source, const std::string& destination) override {
    if (::link(source.c_str(), destination.c_str()) != 0) return Echec();
    SynchroniserDossier(DossierParent(destination));
    return true;
  }

  std::string DerniereErreur() override { return std::strerror(derniereErreur); }
};

}  // namespace

SystemeFichiers& SystemeFichiersReel() {
  static SystemeFichiersPosix systeme;
  return systeme;
}

}  // namespace kv
