#pragma once
// Text and path routines. Texts are UTF-8 std::string; positions count bytes from 1.
#include <string>
#include <string_view>

namespace kv {

// The platform's path separator: "\" on Windows, "/" elsewhere. Callers pass it to
// AjouteFin and RetireFin and join relative paths with it.
std::string_view Separateur();

// Joins an install-root-relative path written with "\" onto a root that ends in the
// separator: every "\" of the relative part becomes the platform's separator.
std::string Chemin(std::string_view racineAvecSeparateur, std::string_view relatifWindows);

// One more than the position at which the last occurrence of `sous` begins, at or
// before `debut` (-1: the end of the text); 0 when there is none.
int PosDerniere(std::string_view sous, std::string_view texte, int debut = -1);

// The text with the suffix appended unless its last character already equals the suffix.
// An empty text gets the suffix appended.
std::string AjouteFin(std::string_view texte, std::string_view suffixe);

// The text without its last character when that character equals the suffix.
std::string RetireFin(std::string_view texte, std::string_view suffixe);

// The text after the last "\", ":" or "/" (the whole text when there is none).
std::string DernierComposant(std::string_view chemin);

// The path's last component without its last "." and what follows.
std::string NomSansExtension(std::string_view chemin);

// Upper-cases the letters a to z only; every other byte stays as it is.
std::string MajusculesAscii(std::string_view texte);

// Equal once a-z are turned into A-Z on both sides; nothing else is folded.
bool EgalSansCasseAscii(std::string_view a, std::string_view b);

}  // namespace kv
