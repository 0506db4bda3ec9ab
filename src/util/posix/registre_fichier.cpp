// The registry stand-in: a read-only file in the "Windows Registry Editor Version 5.00"
// format (the one `reg export` writes and `reg import` reads), at $KORVELVERIF_REGISTRY or
// /etc/korvelverif/registry.reg. Keys and value names compare without ASCII case, as in
// the registry itself.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <sstream>
#include <vector>

#include "util/erreur.hpp"
#include "util/registre.hpp"
#include "util/texte.hpp"
#include "util/posix/registre_fichier.hpp"

namespace kv {
namespace {

constexpr const char* kFichierParDefaut = "/etc/korvelverif/registry.reg";

// Gives the full root name that begins every key path stored by Instruction, so LireValeurRegistre
// can build its lookup key. The final empty return is reached only for a value outside the seven
// enumerators.
std::string NomRacine(RacineRegistre racine) {
  switch (racine) {
    case RacineRegistre::ClassesRoot: return "HKEY_CLASSES_ROOT";
    case RacineRegistre::CurrentUser: return "HKEY_CURRENT_USER";
    case RacineRegistre::LocalMachine: return "HKEY_LOCAL_MACHINE";
    case RacineRegistre::Users: return "HKEY_USERS";
    case RacineRegistre::PerformanceData: return "HKEY_PERFORMANCE_DATA";
    case RacineRegistre::CurrentConfig: return "HKEY_CURRENT_CONFIG";
    case RacineRegistre::DynData: return "HKEY_DYN_DATA";
  }
  return {};
}

// Chooses 1 to 4 bytes by range. For example, U+00E9 is below 0x800, so it gives 0xC0|0x03 = 0xC3,
// then 0x80|0x29 = 0xA9.
void AjouteUtf8(std::string& sortie, char32_t c) {
  if (c < 0x80) {
    sortie += static_cast<char>(c);
  } else if (c < 0x800) {
    sortie += static_cast<char>(0xC0 | (c >> 6));
    sortie += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    sortie += static_cast<char>(0xE0 | (c >> 12));
    sortie += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    sortie += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    sortie += static_cast<char>(0xF0 | (c >> 18));
    sortie += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    sortie += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    sortie += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// UTF-16LE bytes to UTF-8, up to the first NUL character.
std::string Utf16VersUtf8(const std::vector<unsigned char>& octets) {
  std::string sortie;
  // Code units are little-endian byte pairs; an odd final byte is ignored because i + 1 must still
  // be in range.
  for (std::size_t i = 0; i + 1 < octets.size(); i += 2) {
    char32_t c = static_cast<char32_t>(octets[i] | (octets[i + 1] << 8));
    if (c == 0) break;
    // A high surrogate followed by a low one becomes one code point: D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600. A high surrogate without a low one is passed on as it is.
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < octets.size()) {
      const char32_t bas = static_cast<char32_t>(octets[i + 2] | (octets[i + 3] << 8));
      if (bas >= 0xDC00 && bas < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (bas - 0xDC00);
        i += 2;
      }
    }
    AjouteUtf8(sortie, c);
  }
  return sortie;
}

class Analyseur {
public:
  Analyseur(std::string fichier, ContenuRegistre& contenu) : fichier_(std::move(fichier)), contenu_(contenu) {}

  // Backslash-ended lines are joined into one logical line, which goes to Instruction with
  // ligneCourante_ set to its first physical line so errors point there. The first line must be a
  // header, and "REGEDIT4" makes string sizes and hex(1)/hex(2) text single-byte.
  void Analyser(std::istream& flux) {
    std::string ligne;
    std::string logique;  // a value line with its continuation lines joined
    int debutLogique = 0;
    bool enTete = false;
    // How far the joined line has been scanned for quoted strings, and whether that point
    // lies inside one: each continuation line is scanned once, never the whole line again.
    std::size_t analyse = 0;
    bool dansChaine = false;
    // Scanning resumes at analyse, so a value spread over many lines is scanned in linear time.
    // Inside a string, a backslash skips the next character, so \" does not close the string.
    const auto finitDansChaine = [&] {
      for (; analyse < logique.size(); ++analyse) {
        if (dansChaine && logique[analyse] == '\\') {
          ++analyse;  // an escape: the next character is taken as it is
          continue;
        }
        if (logique[analyse] == '"') dansChaine = !dansChaine;
      }
      return dansChaine;
    };
    while (std::getline(flux, ligne)) {
      ++numero_;
      // Lines of a CRLF file lose their \r here, before the trailing-backslash test sees it.
      if (!ligne.empty() && ligne.back() == '\r') ligne.pop_back();
      if (numero_ == 1) {
        if (ligne.rfind("\xEF\xBB\xBF", 0) == 0) ligne.erase(0, 3);
        if (ligne == "Windows Registry Editor Version 5.00") unicode_ = true;
        else if (ligne == "REGEDIT4") unicode_ = false;
        else Echec("en-tête attendu « Windows Registry Editor Version 5.00 »");
        enTete = true;
        continue;
      }
      if (logique.empty()) debutLogique = numero_;
      // Continuation lines are trimmed so their indentation does not land inside a hex list. The
      // first line is trimmed whole by Instruction.
      logique += logique.empty() ? ligne : Rogne(ligne);
      if (!logique.empty() && logique.back() == '\\' && !finitDansChaine()) {
        logique.pop_back();
        // finitDansChaine left analyse past the removed backslash; it is moved back to the end so
        // the next piece is scanned from its first character.
        analyse = logique.size();
        continue;
      }
      ligneCourante_ = debutLogique;
      Instruction(Rogne(logique));
      logique.clear();
      analyse = 0;
      dansChaine = false;
    }
    if (!enTete) {
      numero_ = 1;
      Echec("fichier vide");
    }
    // A file whose last line ends in a continuation backslash still has that joined instruction
    // applied.
    if (!logique.empty()) {
      ligneCourante_ = debutLogique;
      Instruction(Rogne(logique));
    }
  }

private:
  static std::string Rogne(const std::string& s) {
    const auto debut = s.find_first_not_of(" \t");
    if (debut == std::string::npos) return {};
    const auto fin = s.find_last_not_of(" \t");
    return s.substr(debut, fin - debut + 1);
  }

  // ligneCourante_ stays zero until the first instruction, so header errors report numero_
  // instead.
  [[noreturn]] void Echec(const std::string& quoi) const {
    throw Erreur("Fichier de registre " + fichier_ + ", ligne " + std::to_string(ligneCourante_ ? ligneCourante_ : numero_) +
                 " : " + quoi);
  }

  // Blank lines and ';' comments are skipped. After "[-KEY]" the key and its values are erased and
  // every value line is ignored until the next key line. Trailing backslashes are dropped, so
  // "[X\]" and "[X]" are one key.
  void Instruction(const std::string& texte) {
    if (texte.empty() || texte[0] == ';') return;
    if (texte[0] == '[') {
      if (texte.back() != ']') Echec("« ] » manquant");
      std::string cle = texte.substr(1, texte.size() - 2);
      supprimee_ = !cle.empty() && cle[0] == '-';
      if (supprimee_) {
        contenu_.erase(MajusculesAscii(cle.substr(1)));
        cleCourante_.reset();
        return;
      }
      while (!cle.empty() && cle.back() == '\\') cle.pop_back();
      if (cle.empty()) Echec("nom de clé vide");
      cleCourante_ = MajusculesAscii(cle);
      // Creates the key with no values when it is new; an existing key keeps its values.
      contenu_[*cleCourante_];
      return;
    }
    if (!cleCourante_) {
      if (supprimee_) return;
      Echec("valeur hors de toute clé");
    }
    std::size_t i = 0;
    std::string nom;
    // '@' names the default value, stored under the empty name that LireValeurRegistre matches
    // with an empty nom.
    if (texte[0] == '@') {
      i = 1;
    } else if (texte[0] == '"') {
      nom = ChaineCitee(texte, i);
    } else {
      Echec("nom de valeur attendu");
    }
    while (i < texte.size() && (texte[i] == ' ' || texte[i] == '\t')) ++i;
    if (i >= texte.size() || texte[i] != '=') Echec("« = » attendu");
    ++i;
    while (i < texte.size() && (texte[i] == ' ' || texte[i] == '\t')) ++i;
    const std::string donnee = texte.substr(i);
    auto& valeurs = contenu_[*cleCourante_];
    // The form "name"=- removes that value from the current key; a name that is not there is not
    // an error.
    if (donnee == "-") {
      valeurs.erase(MajusculesAscii(nom));
      return;
    }
    // A later line for the same upper-cased name replaces the earlier value.
    valeurs[MajusculesAscii(nom)] = Valeur(donnee);
  }

  // Reads a quoted string starting at texte[i] == '"'; i ends after the closing quote.
  std::string ChaineCitee(const std::string& texte, std::size_t& i) {
    std::string resultat;
    ++i;
    for (; i < texte.size(); ++i) {
      const char c = texte[i];
      // Only \\, \", \n, \r and \0 are accepted; any other escape fails. A backslash as the last
      // character leads to the missing-quote error.
      if (c == '\\') {
        if (i + 1 >= texte.size()) break;
        const char suivant = texte[++i];
        if (suivant == '\\' || suivant == '"') resultat += suivant;
        else if (suivant == 'n') resultat += '\n';
        else if (suivant == 'r') resultat += '\r';
        else if (suivant == '0') resultat += '\0';
        else Echec(std::string("séquence d'échappement inconnue « \\") + suivant + " »");
      } else if (c == '"') {
        ++i;
        return resultat;
      } else {
        resultat += c;
      }
    }
    Echec("guillemet fermant manquant");
  }

  // Splits comma-separated hex bytes of one or two digits each, so "01, a,FF" gives 01 0A FF. An
  // empty last piece after some bytes ends the list, a blank list gives no bytes, and any other
  // empty piece fails.
  std::vector<unsigned char> Octets(const std::string& liste) {
    std::vector<unsigned char> octets;
    std::stringstream flux(liste);
    std::string morceau;
    while (std::getline(flux, morceau, ',')) {
      morceau = Rogne(morceau);
      if (morceau.empty()) {
        if (flux.eof() && !octets.empty()) break;  // a trailing comma
        if (liste.find_first_not_of(" \t") == std::string::npos) break;
        Echec("octet vide dans la liste hexadécimale");
      }
      if (morceau.size() > 2 || morceau.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        Echec("octet hexadécimal invalide « " + morceau + " »");
      octets.push_back(static_cast<unsigned char>(std::stoul(morceau, nullptr, 16)));
    }
    return octets;
  }

  // For a quoted string, the size counts the terminating NUL and is doubled in version 5 files, so
  // "abc" is 8 bytes there and 4 in REGEDIT4. The size is taken before the text is cut at an
  // embedded \0.
  ValeurRegistre Valeur(const std::string& donnee) {
    ValeurRegistre valeur;
    if (!donnee.empty() && donnee[0] == '"') {
      std::size_t i = 0;
      std::string texte = ChaineCitee(donnee, i);
      if (Rogne(donnee.substr(i)).size() != 0) Echec("texte après la chaîne");
      valeur.type = ValeurRegistre::Type::Chaine;
      valeur.taille = unicode_ ? (texte.size() + 1) * 2 : texte.size() + 1;
      if (const auto nul = texte.find('\0'); nul != std::string::npos) texte.resize(nul);
      valeur.texte = std::move(texte);
      return valeur;
    }
    // Only the 1 to 8 hex digits are checked; the value keeps its type and 4-byte size, since
    // ValeurRegistre holds no number.
    if (donnee.rfind("dword:", 0) == 0) {
      const std::string chiffres = donnee.substr(6);
      if (chiffres.empty() || chiffres.size() > 8 || chiffres.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        Echec("valeur dword invalide « " + chiffres + " »");
      valeur.type = ValeurRegistre::Type::Dword;
      valeur.taille = 4;
      return valeur;
    }
    // Plain "hex:" is binary (type 3). In hex(N), N is hexadecimal, so hex(b) is 11 and maps to
    // Qword, while unlisted codes map to Autre.
    int type = 3;
    std::string liste;
    if (donnee.rfind("hex:", 0) == 0) {
      liste = donnee.substr(4);
    } else if (donnee.rfind("hex(", 0) == 0) {
      const auto fin = donnee.find("):");
      if (fin == std::string::npos) Echec("type hex(...) mal formé");
      const std::string code = donnee.substr(4, fin - 4);
      if (code.empty() || code.size() > 8 || code.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        Echec("type hex(" + code + ") invalide");
      type = static_cast<int>(std::stoul(code, nullptr, 16));
      liste = donnee.substr(fin + 2);
    } else {
      Echec("donnée de valeur inconnue « " + donnee + " »");
    }
    const std::vector<unsigned char> octets = Octets(liste);
    // The size is the number of listed bytes: hex(2):41,00,00,00 is 4 bytes, and in a version 5
    // file its text is "A".
    valeur.taille = octets.size();
    switch (type) {
      case 1:
      case 2:
        valeur.type = type == 1 ? ValeurRegistre::Type::Chaine : ValeurRegistre::Type::ChaineExpansible;
        if (unicode_) {
          valeur.texte = Utf16VersUtf8(octets);
        } else {
          valeur.texte.assign(octets.begin(), octets.end());
          if (const auto nul = valeur.texte.find('\0'); nul != std::string::npos) valeur.texte.resize(nul);
        }
        break;
      case 3: valeur.type = ValeurRegistre::Type::Binaire; break;
      case 4: valeur.type = ValeurRegistre::Type::Dword; break;
      case 7: valeur.type = ValeurRegistre::Type::MultiChaine; break;
      case 0xb: valeur.type = ValeurRegistre::Type::Qword; break;
      default: valeur.type = ValeurRegistre::Type::Autre; break;
    }
    return valeur;
  }

  // numero_ counts physical lines. ligneCourante_ is the first line of the instruction being
  // processed. unicode_ follows the header. supprimee_ marks the lines after a deleted key.
  // cleCourante_ is the upper-cased current key, empty before any key and after a deletion.
  std::string fichier_;
  ContenuRegistre& contenu_;
  int numero_ = 0;
  int ligneCourante_ = 0;
  bool unicode_ = true;
  bool supprimee_ = false;
  std::optional<std::string> cleCourante_;
};

// Files exported by regedit are UTF-16LE with a byte-order mark: read them as UTF-8.
std::string Utf8DuFichier(std::string brut) {
  // Only a leading FF FE pair triggers conversion, and those two bytes are skipped. NUL units are
  // kept, unlike in Utf16VersUtf8, so line breaks and everything after them survive. Other input,
  // including UTF-8 with its mark, is returned unchanged.
  if (brut.size() >= 2 && static_cast<unsigned char>(brut[0]) == 0xFF && static_cast<unsigned char>(brut[1]) == 0xFE) {
    std::vector<unsigned char> octets(brut.begin() + 2, brut.end());
    std::string sortie;
    for (std::size_t i = 0; i + 1 < octets.size(); i += 2) {
      char32_t c = static_cast<char32_t>(octets[i] | (octets[i + 1] << 8));
      if (c >= 0xD800 && c < 0xDC00 && i + 3 < octets.size()) {
        const char32_t bas = static_cast<char32_t>(octets[i + 2] | (octets[i + 3] << 8));
        c = 0x10000 + ((c - 0xD800) << 10) + (bas - 0xDC00);
        i += 2;
      }
      AjouteUtf8(sortie, c);
    }
    return sortie;
  }
  return brut;
}

}  // namespace

std::string FichierRegistre() {
  const char* chemin = std::getenv("KORVELVERIF_REGISTRY");
  // An empty variable counts as unset.
  return (chemin && *chemin) ? chemin : kFichierParDefaut;
}

ContenuRegistre AnalyserRegistre(const std::string& texte, const std::string& fichier) {
  // Decoding comes before line splitting, so Analyser sees only UTF-8 text with \n or \r\n line
  // ends.
  std::istringstream flux(Utf8DuFichier(texte));
  ContenuRegistre contenu;
  Analyseur(fichier, contenu).Analyser(flux);
  return contenu;
}

std::optional<ContenuRegistre> LireFichierRegistre(const std::string& fichier) {
  // Opened without waiting: a pipe or a device named there must be refused, never waited on.
  const int fd = ::open(fichier.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // A missing or unopenable file gives nullopt, but an existing file of the wrong kind throws
  // below.
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw Erreur("Fichier de registre " + fichier + " : ce n'est pas un fichier ordinaire");
  }
  std::string brut;
  // The 64 KiB chunk buffer lives on the stack.
  char tampon[1 << 16];
  // Reads to end of file, retrying when a signal interrupts the read. Any other read error ends
  // the loop, and the bytes read so far are parsed.
  for (;;) {
    const ssize_t n = ::read(fd, tampon, sizeof tampon);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    brut.append(tampon, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return AnalyserRegistre(brut, fichier);
}

namespace plateforme {

// The file is opened and parsed on every call, and the view argument is not used. For example,
// (LocalMachine, "Software\X\", "Path") looks up "HKEY_LOCAL_MACHINE\SOFTWARE\X", then "PATH", the
// same upper-cased form Instruction stores. Parse errors propagate as Erreur.
std::optional<ValeurRegistre> LireValeurRegistre(RacineRegistre racine, const std::string& cle, const std::string& nom, VueRegistre) {
  const auto contenu = LireFichierRegistre(FichierRegistre());
  if (!contenu) return std::nullopt;
  std::string chemin = NomRacine(racine);
  if (!cle.empty()) chemin += "\\" + cle;
  while (!chemin.empty() && chemin.back() == '\\') chemin.pop_back();
  const auto cleTrouvee = contenu->find(MajusculesAscii(chemin));
  if (cleTrouvee == contenu->end()) return std::nullopt;
  const auto valeur = cleTrouvee->second.find(MajusculesAscii(nom));
  if (valeur == cleTrouvee->second.end()) return std::nullopt;
  return valeur->second;
}

}  // namespace plateforme
}  // namespace kv
