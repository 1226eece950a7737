#include "driver/report.h"

const char* const BANNER[7] = {
    "c ****************************************************",
    "c ****************TOLVAMEX Max-Sat Solver*************",
    "c ********** exact weighted partial MaxSAT ***********",
    "c *********** depth-first branch and bound ***********",
    "c ******** with MaxSAT-inference lower bounds ********",
    "c ************ TOLVAMEX developers, 2026 *************",
    "c ****************************************************",
};

void printBanner(FILE* out) {
  for (const char* line : BANNER) {
    std::fputs(line, out);
    std::fputc('\n', out);
    std::fflush(out);
  }
}

void printStatistics(const CNF_Formula& f, FILE* out) {
  std::fprintf(out, "c total generalized unit propagation = %lld, success = %.2lf%%\n",
               f.gupTotal, (double)f.gupSuccess * 100 / (double)f.gupTotal);
}
