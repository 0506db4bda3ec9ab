// Stands in for the web server's restart command: prints what it would print on a French
// Windows, line ends CR LF included, and ends with status 0. When KORVELVERIF_TRACE_IISRESET
// names a file, one line is appended to it per run, so that a test can see it ran.
#include <cstdio>
#include <cstdlib>

int main() {
  if (const char* trace = std::getenv("KORVELVERIF_TRACE_IISRESET"); trace != nullptr && *trace != '\0') {
    if (std::FILE* f = std::fopen(trace, "ab")) {
      std::fputs("iisreset\n", f);
      std::fclose(f);
    }
  }
  static const char kSortie[] =
      "\r\n"
      "Tentative d'arrêt...\r\n"
      "Arrêt des services Internet réussi\r\n"
      "Tentative de démarrage...\r\n"
      "Redémarrage des services Internet réussi\r\n";
  std::fwrite(kSortie, 1, sizeof kSortie - 1, stdout);
  return 0;
}
