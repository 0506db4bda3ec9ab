// Build step: compiles the sound folder's collator for a language without rules of its own
// (the root order and the symbols in Windows' order, strength secondary) and writes its binary
// form as a C++ source, which the program opens at run time without compiling any rule.
//
//   kv_collateur_binaire OUTPUT.cpp
#include <unicode/ucol.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/posix/collateur/regles_windows.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage : kv_collateur_binaire SORTIE.cpp\n");
    return 2;
  }
  const std::u16string regles = kv::kSymbolesWindows;
  UErrorCode etat = U_ZERO_ERROR;
  UCollator* collateur = ucol_openRules(reinterpret_cast<const UChar*>(regles.data()), static_cast<int32_t>(regles.size()),
                                        UCOL_DEFAULT, UCOL_SECONDARY, nullptr, &etat);
  if (U_FAILURE(etat)) {
    std::fprintf(stderr, "kv_collateur_binaire : %s\n", u_errorName(etat));
    return 1;
  }
  const int32_t taille = ucol_cloneBinary(collateur, nullptr, 0, &etat);
  std::vector<uint8_t> octets(static_cast<std::size_t>(taille));
  etat = U_ZERO_ERROR;
  ucol_cloneBinary(collateur, octets.data(), taille, &etat);
  ucol_close(collateur);
  if (U_FAILURE(etat)) {
    std::fprintf(stderr, "kv_collateur_binaire : %s\n", u_errorName(etat));
    return 1;
  }
  std::string source =
      "// Written by kv_collateur_binaire at build time: the sound folder's collator, compiled.\n"
      "#include <cstddef>\n\nnamespace kv {\nextern const unsigned char kCollateurCompile[];\n"
      "extern const std::size_t kTailleCollateurCompile;\nconst unsigned char kCollateurCompile[] = {";
  for (std::size_t i = 0; i < octets.size(); ++i) source += (i % 24 ? "" : "\n") + std::to_string(octets[i]) + ",";
  source += "\n};\nconst std::size_t kTailleCollateurCompile = sizeof kCollateurCompile;\n}  // namespace kv\n";
  std::FILE* f = std::fopen(argv[1], "w");
  if (!f || std::fwrite(source.data(), 1, source.size(), f) != source.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "kv_collateur_binaire : écriture de %s impossible\n", argv[1]);
    return 1;
  }
  return 0;
}
