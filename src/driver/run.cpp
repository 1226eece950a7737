#include <fstream>

#include "driver/initial_bound.h"
#include "driver/report.h"

int runSolver(int argc, char** argv) {
  if (argc < 2) {
    std::printf("usage: %s <cnf-file> [upper bound file]\n", argv[0]);
    return 1;
  }
  printBanner(stdout);
  std::ifstream in(argv[1]);
  CNF_Formula f(in, argv[1]);
  switch (f.loadStatus) {
    case LOAD_OK:
      break;
    case LOAD_OPEN_FAILED:
      std::printf("%s\n", f.inputError.c_str());
      std::fflush(stdout);
      return 1;
    case LOAD_NO_HEADER:
      std::fflush(stdout);
      std::fprintf(stderr, "%s\n", f.inputError.c_str());
      return 1;
    case LOAD_MALFORMED:
      std::fflush(stdout);
      std::fprintf(stderr, "tolvamex: error: %s\n", f.inputError.c_str());
      return 1;
  }
  initialUpperBound(f, argv[1], argv[0]);
  fast_backtrack(f);
  printReport(f, stdout);
  std::fflush(stdout);
  return 0;
}
