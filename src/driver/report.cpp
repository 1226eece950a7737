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

std::string vLine(const CNF_Formula& f) {
  std::string s = "v";
  char buf[16];
  for (int v = 1; v <= f.maxVar; ++v) {
    int i = f.toInternal[v];
    int shownValue = i >= 0 ? f.bestValue[i] * v : v;
    std::snprintf(buf, sizeof buf, " %d", shownValue);
    s += buf;
  }
  return s;
}

void printReport(const CNF_Formula& f, FILE* out) {
  std::fprintf(out, "c total generalized unit propagation = %lld, success = %.2lf%%\n",
               f.gupTotal, (double)f.gupSuccess * 100 / (double)f.gupTotal);
  if (f.bestCost == f.top) {
    std::fprintf(out, "s UNSATISFIABLE\n");
    return;
  }
  std::fprintf(out, "s OPTIMUM FOUND\n");
  std::fprintf(out, "c Optimal Solution = %llu\n", f.bestCost);
  std::string v = vLine(f);
  std::fputs(v.c_str(), out);
  std::fputc('\n', out);
}
