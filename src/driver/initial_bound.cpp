#include "driver/initial_bound.h"

#include <cstdio>

void initialUpperBound(CNF_Formula& f, const char* path, const char* argv0) {
  (void)path;
  (void)argv0;
  std::printf("c initialized bestCost to %llu\n", f.bestCost);
  std::printf("o %llu\n", f.bestCost);
  std::fflush(stdout);
}
