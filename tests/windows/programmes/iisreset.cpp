// Stands in for the web server's restart command: prints, in the OEM code page of a French
// Windows (850), what the real one prints, accented letters included, and ends.
#include <windows.h>

int main() {
  // "Tentative d'arrêt..." / "Les services Internet ont été redémarrés." / "Façade d'essai : ç"
  static const char kSortie[] =
      "Tentative d'arr\x88t...\r\n"
      "Les services Internet ont \x82t\x82 red\x82marr\x82s.\r\n"
      "Fa\x87" "ade d'essai : \x87\r\n";
  DWORD ecrits = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), kSortie, sizeof kSortie - 1, &ecrits, nullptr);
  return 0;
}
