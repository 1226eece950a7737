#include <cstdio>
#include <new>

#include "driver/report.h"

int main(int argc, char** argv) {
  // Reading reports running out of memory with the file's name; this is
  // for any later phase, which would otherwise end in an abort.
  try {
    return runSolver(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fputs("tolvamex: error: out of memory\n", stderr);
    return 1;
  }
}
