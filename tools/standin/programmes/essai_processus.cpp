// A program for the process tests. One mode per run:
//   kv-essai-processus octets N        writes N bytes on stdout: byte i is 'a' + (i mod 23),
//                                      except every 1000th, a newline (a pattern whose order shows)
//   kv-essai-processus arguments ...   writes each following argument on a line of its own
//   kv-essai-processus erreur          writes on stderr, then "sortie" on stdout
//   kv-essai-processus nul             writes "avant", a NUL byte, then "apres"
//   kv-essai-processus entree          reads stdin to its end, writes "entree:" and the count
//   kv-essai-processus petit-fils      leaves behind a process that keeps stdout open for
//                                      two minutes, writes its number on stdout and ends
//   kv-essai-processus noter FICHIER ...  writes its process and session numbers on one line,
//                                      then the following arguments, one a line, into FICHIER
//                                      (whole, by rename), then runs until stopped
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

void Ecrire(const std::string& texte) { std::fwrite(texte.data(), 1, texte.size(), stdout); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  if (mode == "octets" && argc == 3) {
    const long long n = std::atoll(argv[2]);
    std::string tampon;
    for (long long i = 0; i < n; ++i) {
      tampon += (i % 1000 == 999) ? '\n' : static_cast<char>('a' + i % 23);
      if (tampon.size() == 4096) {
        Ecrire(tampon);
        tampon.clear();
      }
    }
    Ecrire(tampon);
    return 0;
  }
  if (mode == "arguments") {
    for (int i = 2; i < argc; ++i) Ecrire(std::string(argv[i]) + "\n");
    return 0;
  }
  if (mode == "erreur") {
    std::fputs("sur la sortie d'erreur\n", stderr);
    Ecrire("sortie");
    return 0;
  }
  if (mode == "nul") {
    Ecrire(std::string("avant\0apres", 11));
    return 0;
  }
  if (mode == "entree") {
    long long n = 0;
    char tampon[4096];
    for (std::size_t lus; (lus = std::fread(tampon, 1, sizeof tampon, stdin)) > 0;) n += static_cast<long long>(lus);
    Ecrire("entree:" + std::to_string(n));
    return 0;
  }
  if (mode == "petit-fils") {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
      setsid();
      std::this_thread::sleep_for(std::chrono::minutes(2));
      _exit(0);
    }
    Ecrire(std::to_string(pid));
    return 0;
  }
  if (mode == "noter" && argc >= 3) {
    const std::string fichier = argv[2];
    const std::string provisoire = fichier + ".tmp";
    if (std::FILE* f = std::fopen(provisoire.c_str(), "wb")) {
      std::fprintf(f, "%ld %ld\n", static_cast<long>(getpid()), static_cast<long>(getsid(0)));
      for (int i = 3; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
      std::fclose(f);
      std::rename(provisoire.c_str(), fichier.c_str());
    }
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  return 2;
}
