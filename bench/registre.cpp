// The registry file's parse time on continuation lines: a value spread over 2 MB of lines
// ending in "\" (the size a hostile or broken file may have). The time should grow with
// the file's size and no faster: the ratio between the two sizes is printed as a counter
// ("par_octet_ns", nanoseconds per byte), which stays flat when the parse is linear.
#include <benchmark/benchmark.h>

#include <string>

#include "util/posix/registre_fichier.hpp"

namespace {

std::string FichierDeSuites(std::size_t octets) {
  std::string texte = "Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"v\"=hex:00,\\\r\n";
  while (texte.size() < octets) texte += "  01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,\\\r\n";
  return texte + "  ff\r\n";
}

void AnalyseSuites(benchmark::State& etat) {
  const std::string texte = FichierDeSuites(static_cast<std::size_t>(etat.range(0)));
  for (auto _ : etat) benchmark::DoNotOptimize(kv::AnalyserRegistre(texte, "bench.reg"));
  etat.SetBytesProcessed(static_cast<std::int64_t>(etat.iterations() * texte.size()));
  etat.counters["par_octet_ns"] = benchmark::Counter(static_cast<double>(etat.iterations() * texte.size()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(AnalyseSuites)->Arg(256 << 10)->Arg(2 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
