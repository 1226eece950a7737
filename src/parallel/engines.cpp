#include "parallel/engines.h"

#include <thread>

#include "run/work_sharing.h"
#include "search/search_scope.h"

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

namespace {

// One worker: subtrees from the shared work until the search is over.
// Returns false when a stop ended one of its searches.
bool work(CNF_Formula& f, WorkSharing& sharing, const StopFlag& stop, SearchCounts& counts) {
  SearchScope scope;
  scope.sharing = &sharing;
  scope.quiet = true;
  while (sharing.take(scope.cube, stop)) {
    // Each search starts from the best cost known: it decides whether the
    // bound is used away from the root.
    f.adoptSharedBound();
    const bool done = fast_backtrack(f, &scope);
    counts.branches += scope.branches;
    counts.propagates += scope.propagates;
    if (!done) return false;
  }
  return !stop.requested();
}

}  // namespace

bool runEngines(const std::vector<CNF_Formula*>& workers, const std::vector<int>& cube,
                bool withCore, StopFlag& stop, SearchCounts& counts, CoreStats& coreStats) {
  Incumbent& incumbent = *workers[0]->incumbent;
  CoreResult coreResult = CORE_STOPPED;
  std::thread core;
  if (withCore) {
    core = std::thread([&, cf = coreFormulaOf(*workers[0])] {
      coreResult = runCoreEngine(cf, incumbent, stop, coreStats);
      if (coreResult != CORE_STOPPED) stop.request();
    });
  }
  WorkSharing sharing((int)workers.size(), cube);
  std::vector<SearchCounts> each(workers.size());
  std::vector<char> finished(workers.size(), 0);
  std::vector<std::thread> threads;
  for (size_t w = 1; w < workers.size(); ++w)
    threads.emplace_back([&, w] { finished[w] = work(*workers[w], sharing, stop, each[w]); });
  finished[0] = work(*workers[0], sharing, stop, each[0]);
  for (std::thread& t : threads) t.join();
  bool searched = true;
  for (size_t w = 0; w < workers.size(); ++w) {
    searched = searched && finished[w];
    counts.branches += each[w].branches;
    counts.propagates += each[w].propagates;
    counts.gupTotal += workers[w]->gupTotal;
    counts.gupSuccess += workers[w]->gupSuccess;
  }
  counts.shared = sharing.given();
  if (searched) stop.request();
  if (core.joinable()) core.join();
  return searched || coreResult != CORE_STOPPED;
}
