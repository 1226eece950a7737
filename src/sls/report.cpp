#include "sls/report.h"

#include <string>

#include "formula/dimacs.h"

namespace {

// Every clause satisfied.
bool found(const SlsRunResult& r) { return r.cost == 0; }

}  // namespace

void writeBestSolHeader(FILE* out, const SlsInstance& in) {
  std::string line = "# run found cost assignment variables";
  for (int v = 1; v <= in.numVars;) {
    int last = v;
    while (last < in.numVars && in.fileVar[(size_t)last + 1] == in.fileVar[(size_t)last] + 1)
      ++last;
    line += " " + std::to_string(in.fileVar[(size_t)v]);
    if (last > v) line += "-" + std::to_string(in.fileVar[(size_t)last]);
    v = last + 1;
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), out);
}

void writeBestSolLine(FILE* out, long long run, const SlsInstance& in, const SlsRunResult& r) {
  std::string line = std::to_string(run) + (found(r) ? " 1 " : " 0 ") + u128ToString(r.cost) + " ";
  if (in.numVars == 0) {
    line += '-';
  } else {
    line.reserve(line.size() + (size_t)in.numVars + 1);
    for (int v = 1; v <= in.numVars; ++v) line += r.best[(size_t)v] ? '1' : '0';
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), out);
}

void writeRunSummaryHeader(FILE* out) { std::fputs("# run found cost bestflip flips\n", out); }

void writeRunSummaryLine(FILE* out, long long run, const SlsRunResult& r) {
  std::fprintf(out, "%lld %d %s %lld %lld\n", run, found(r) ? 1 : 0, u128ToString(r.cost).c_str(),
               r.bestStep, r.steps);
}
