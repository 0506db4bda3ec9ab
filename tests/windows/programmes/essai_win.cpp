// A program the Windows tests start. One mode per run:
//   kv-essai-win octets HEX...     writes the bytes given in hexadecimal ("82" "41") on stdout
//   kv-essai-win motif N           writes N bytes: byte i is 'a' + (i mod 23), every 1000th a newline
//   kv-essai-win attendre          runs until it is stopped
//   kv-essai-win noter FICHIER     writes "lance" into FICHIER and ends
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  _setmode(_fileno(stdout), _O_BINARY);  // the bytes as given, "\n" not turned into CR LF
  const std::string mode = argv[1];
  if (mode == "octets") {
    std::string octets;
    for (int i = 2; i < argc; ++i) octets += static_cast<char>(std::strtoul(argv[i], nullptr, 16));
    std::fwrite(octets.data(), 1, octets.size(), stdout);
    return 0;
  }
  if (mode == "motif" && argc == 3) {
    const long n = std::atol(argv[2]);
    std::string octets;
    for (long i = 0; i < n; ++i) octets += (i % 1000 == 999) ? '\n' : static_cast<char>('a' + i % 23);
    std::fwrite(octets.data(), 1, octets.size(), stdout);
    return 0;
  }
  if (mode == "attendre") {
    for (;;) Sleep(INFINITE);
  }
  if (mode == "noter" && argc == 3) {
    std::FILE* f = std::fopen(argv[2], "wb");
    if (!f) return 1;
    std::fputs("lance", f);
    std::fclose(f);
    return 0;
  }
  return 2;
}
