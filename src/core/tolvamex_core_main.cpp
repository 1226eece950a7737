// tolvamex-core-test FILE: the core-guided engine alone on one classic
// DIMACS cnf/wcnf file, answering in the solver's protocol (o, s, v lines
// and "c Optimal Solution = COST"). It lets the fuzzer and the benchmarks
// judge the engine by itself; the solver proper reaches the engine through
// its own driver.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "core/core_engine.h"
#include "formula/dimacs.h"

namespace {

volatile std::sig_atomic_t interrupted = 0;
void onSignal(int) { interrupted = 1; }

// Reads path into f: a clause is hard when the file has a top and the
// clause weighs at least that much; a cnf clause weighs 1. False with error
// set when the file cannot be read or is malformed.
bool readFormula(const char* path, CoreFormula& f, std::string& error) {
  std::vector<char> text;
  if (!readWholeFile(path, text)) {
    error = std::string("cannot read ") + path;
    return false;
  }
  DimacsScanner scan(text.data(), text.size(), path);
  DimacsHeader h;
  if (!scan.readHeader(h)) {
    error = scan.error;
    return false;
  }
  f.numVars = h.maxVar;
  f.top = h.top;
  f.start.assign(1, 0);
  std::vector<int> lits;
  for (int k = 0; k < h.clauseCount; ++k) {
    Weight w;
    if (!scan.readClause(w, lits)) {
      error = scan.error;
      return false;
    }
    f.lits.insert(f.lits.end(), lits.begin(), lits.end());
    f.start.push_back(f.lits.size());
    f.weight.push_back(w);
    f.hard.push_back(h.hasTop && w >= h.top);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <cnf-file>\n", argv[0]);
    return 1;
  }
  CoreFormula f;
  std::string error;
  if (!readFormula(argv[1], f, error)) {
    std::fprintf(stderr, "tolvamex-core-test: error: %s\n", error.c_str());
    return 1;
  }
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  std::printf("c tolvamex-core-test: OLL with incremental totalizers over CaDiCaL\n");
  std::fflush(stdout);

  Weight bestCost = 0;
  std::vector<signed char> best;
  CoreHooks hooks;
  hooks.improved = [&](Weight cost, const std::vector<signed char>& model) {
    bestCost = cost;
    best = model;
    std::printf("o %llu\n", cost);
    std::fflush(stdout);
  };
  hooks.stop = [] { return interrupted != 0; };
  CoreStats stats;
  const CoreResult result = solveCore(f, hooks, stats);

  std::printf("c %lld SAT calls, %lld cores (%lld literals, %lld removed by reduction), "
              "%lld totalizers, %lld hardened, %lld strata, %lld models, lower bound %llu\n",
              stats.satCalls, stats.cores, stats.coreLits, stats.reducedLits, stats.totalizers,
              stats.hardened, stats.strata, stats.models, stats.lowerBound);
  if (result == CORE_OPTIMUM) {
    std::printf("s OPTIMUM FOUND\nc Optimal Solution = %llu\n", bestCost);
    std::string v = "v";
    for (int x = 1; x <= f.numVars; ++x) {
      v += ' ';
      v += std::to_string(best[(size_t)x] > 0 ? x : -x);
    }
    std::printf("%s\n", v.c_str());
  } else if (result == CORE_UNSATISFIABLE) {
    std::printf("s UNSATISFIABLE\n");
  } else {
    std::printf("s UNKNOWN\n");
  }
  return 0;
}
