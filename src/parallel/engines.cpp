#include "parallel/engines.h"

#include <thread>

CoreFormula coreFormulaOf(const CNF_Formula& f) {
  CoreFormula cf;
  cf.numVars = f.namedVars;
  cf.top = f.top;
  cf.lits = f.rawLits;
  const size_t m = (size_t)f.rawClauseCount;
  cf.start.assign(f.rawStart, f.rawStart + m + 1);
  cf.weight.assign(f.rawWeight, f.rawWeight + m);
  cf.hard.resize(m);
  // Without a top every clause is soft; the reader's top is then above
  // every weight anyway.
  for (size_t k = 0; k < m; ++k) cf.hard[k] = f.rawWeight[k] >= f.top ? 1 : 0;
  return cf;
}

CoreResult runCoreEngine(const CoreFormula& cf, Incumbent& incumbent, const StopFlag& stop,
                         CoreStats& stats) {
  CoreHooks hooks;
  hooks.improved = [&](Weight cost, const std::vector<signed char>& model) {
    incumbent.offer(cost, model.data());
  };
  hooks.bestKnown = [&] { return incumbent.best(); };
  hooks.stop = [&] { return stop.requested(); };
  return solveCore(cf, hooks, stats);
}

bool runPortfolio(CNF_Formula& f, StopFlag& stop, CoreStats& coreStats) {
  Incumbent& incumbent = *f.incumbent;
  // One stop flag for the run: a signal stops both engines, and so does the
  // engine that finishes its proof first.
  const CoreFormula cf = coreFormulaOf(f);
  CoreResult coreResult = CORE_STOPPED;
  std::thread core([&] {
    coreResult = runCoreEngine(cf, incumbent, stop, coreStats);
    if (coreResult != CORE_STOPPED) stop.request();
  });
  const bool searched = fast_backtrack(f);
  if (searched) stop.request();
  core.join();
  return searched || coreResult != CORE_STOPPED;
}

void printCoreStatistics(const CoreStats& s, FILE* out) {
  std::fprintf(out,
               "c core: %lld SAT calls, %lld cores of %lld literals (%lld taken out by "
               "reduction), %lld totalizers, %lld hardened, %lld strata, %lld models, lower "
               "bound %llu\n",
               s.satCalls, s.cores, s.coreLits, s.reducedLits, s.totalizers, s.hardened, s.strata,
               s.models, s.lowerBound);
}
