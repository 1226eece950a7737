// Reading speed and memory: generates a weighted file of 1,000,000 clauses
// over 100,000 variables (or the sizes given), builds the formula from it,
// and reports the time the reading took and the peak resident memory.
//
//   tolvamex-read-bench [clauses [variables [path]]]

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "formula/cnf_formula.h"

int main(int argc, char** argv) {
  const long clauses = argc > 1 ? std::atol(argv[1]) : 1000000;
  const int vars = argc > 2 ? std::atoi(argv[2]) : 100000;
  const std::string path = argc > 3 ? argv[3] : "/tmp/tolvamex-read-bench.wcnf";
  {
    std::mt19937_64 rng(1);
    FILE* out = std::fopen(path.c_str(), "w");
    if (!out) return 1;
    std::fprintf(out, "p wcnf %d %ld 1000000\n", vars, clauses);
    for (long i = 0; i < clauses; ++i) {
      const int len = 2 + (int)(rng() % 3);
      std::fprintf(out, "%d", 1 + (int)(rng() % 1000));
      for (int j = 0; j < len; ++j) {
        const int v = 1 + (int)(rng() % (unsigned)vars);
        std::fprintf(out, " %d", rng() % 2 ? v : -v);
      }
      std::fprintf(out, " 0\n");
    }
    std::fclose(out);
  }
  std::ifstream probe(path, std::ios::ate | std::ios::binary);
  const double fileMb = (double)probe.tellg() / (1 << 20);
  struct rusage before;
  getrusage(RUSAGE_SELF, &before);
  const auto start = std::chrono::steady_clock::now();
  std::ifstream in(path);
  CNF_Formula f(in, path.c_str());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  struct rusage after;
  getrusage(RUSAGE_SELF, &after);
  std::printf("file %.1f MB, %ld clauses, %d variables: read in %.2f s, peak memory %.1f MB (%.1fx the file)\n",
              fileMb, clauses, f.numVars, seconds, after.ru_maxrss / 1024.0,
              after.ru_maxrss / 1024.0 / fileMb);
  std::remove(path.c_str());
  return f.input.loadStatus == LOAD_OK ? 0 : 1;
}
