#include "parallel/engines.h"

#include <sched.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <string>
#include <thread>

#include "parallel/local_search_phase.h"
#include "parallel/time_share.h"
#include "run/progress.h"

namespace {

// Hard are the clauses of weight top or more. Without a top every clause is
// soft; the solver's top is then above every weight anyway.
void markHard(CoreFormula& cf) {
  cf.hard.resize(cf.weight.size());
  for (size_t k = 0; k < cf.weight.size(); ++k) cf.hard[k] = cf.weight[k] >= cf.top ? 1 : 0;
}

}  // namespace

CoreFormula coreFormulaOf(const ClauseList& list, Weight top) {
  return coreFormulaOf(ClauseList(list), top);
}

CoreFormula coreFormulaOf(ClauseList&& list, Weight top) {
  CoreFormula cf;
  cf.numVars = list.namedVars;
  cf.top = top;
  cf.lits = std::move(list.lits);
  cf.start.assign(list.start.begin(), list.start.end());
  cf.weight = std::move(list.weight);
  list = ClauseList();
  markHard(cf);
  return cf;
}


namespace {

// What an engine gets from the run: its improvements go to the incumbent,
// the incumbent's cost is its bound, and it stops on the stop flag, taking
// its turns of a time share while it polls.
EngineHooks hooksOfRun(Incumbent& incumbent, const StopFlag& stop, TimeShare* share, int party) {
  EngineHooks hooks;
  hooks.improved = [&incumbent](Weight cost, const std::vector<signed char>& model) {
    incumbent.offer(cost, model.data());
  };
  hooks.bestKnown = [&incumbent] { return incumbent.best(); };
  hooks.stop = [&stop, share, party] {
    if (share) share->poll(party, stop);
    return stop.requested();
  };
  return hooks;
}

// The learning engine's thread of the portfolio searches locally first, for
// at most 5,000 flips per clause, 50 million in all, and 5 s of its
// processor time: on a small formula that is over before it costs anything.
// Measured on HG-5SAT-V100-C1800-1 (100 variables, 1,800 random 5-clauses
// with a model): the initial bound's ten runs of 10,000 flips leave cost 2
// to 4, and the branch and bound, the core engine and the learning engine
// find no model within 20 s; one run of this search finds it after 0.4 to
// 10 million flips (0.2 to 4.7 s).
LocalSearchBudget portfolioLocalSearch(const ClauseList& list) {
  const long long most = 50000000;
  const long long clauses = list.size();
  return {clauses < most / 5000 ? clauses * 5000 : most, 5.0};
}

}  // namespace

namespace {

// Each core raises the bound the core-guided engine proved.
void tellProgress(EngineHooks& hooks, Progress* progress) {
  if (progress)
    hooks.proved = [progress](Weight lowerBound) {
      progress->proved(lowerBound);
      progress->addCores(1);
    };
}

}  // namespace

Verdict runCoreEngine(const CoreFormula& cf, Incumbent& incumbent, const StopFlag& stop,
                         CoreStats& stats, TimeShare* share, int party,
                         std::shared_ptr<void>* spent, Progress* progress) {
  EngineHooks hooks = hooksOfRun(incumbent, stop, share, party);
  tellProgress(hooks, progress);
  if (spent) hooks.keep = [spent](std::shared_ptr<void> state) { *spent = std::move(state); };
  return solveCore(cf, hooks, stats);
}

Verdict runCoreSession(const KeptCore& kept, Incumbent& incumbent, const StopFlag& stop,
                          CoreStats& stats, TimeShare* share, int party, Progress* progress) {
  EngineHooks hooks = hooksOfRun(incumbent, stop, share, party);
  tellProgress(hooks, progress);
  return kept.session->solve(kept.assumptions, kept.numVars, hooks, stats);
}


Verdict runLearnEngine(const ClauseList& list, Weight top, Incumbent& incumbent,
                           const StopFlag& stop, LearnStats& stats, TimeShare* share, int party,
                           Progress* progress) {
  EngineHooks hooks = hooksOfRun(incumbent, stop, share, party);
  if (progress) hooks.worked = [progress](long long conflicts) { progress->addConflicts(conflicts); };
  return solveLearn(list, top, hooks, stats);
}

int processorsAvailable() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n > 0 ? n : 1;
}

bool coreAndLearnTakeTurns(int searchWorkers, bool withCore, bool withLearn) {
  return withCore && withLearn && searchWorkers + 2 > processorsAvailable();
}

namespace {

// The engines of one run at once: the core-guided and learning engines in
// threads of their own, the branch and bound's tree in the calling thread
// and its workers. The first to finish its proof stops the others.
//
// A thread that runs out of memory leaves the run to the others, as one
// that cannot be made does: the core or learning engine ends there, a
// search worker drops its subtree, after which the branch and bound proves
// nothing (an exception leaving a thread would abort the process). Once no
// engine is left that could prove the answer, the run ends as a stopped
// one.
class EnginesAtOnce {
 public:
  EnginesAtOnce(const SearchWorkers& search, bool withCore, bool withLearn, StopFlag& stop,
                SearchCounts& counts, CoreStats& coreStats, LearnStats& learnStats,
                std::shared_ptr<void>* spent, const KeptCore* kept)
      : search(search), withCore(withCore), withLearn(withLearn), stop(stop), counts(counts),
        coreStats(coreStats), learnStats(learnStats), spent(spent), kept(kept),
        first(*search.first), incumbent(*linksOf(first).incumbent),
        provers((search.count > 0 ? 1 : 0) + (withCore ? 1 : 0) + (withLearn ? 1 : 0)) {}

  bool run(const std::vector<int>& cube) {
    shareTheProcessor();
    startCore();
    startLearn();
    const bool searched = search.count > 0 && searchTheTree(cube);
    if (search.count == 0) counts.threadsStarted = 0;
    // The tree exhausted is the answer proved: the others stop.
    if (searched) stop.requestByEngine();
    if (core.joinable()) core.join();
    if (learn.joinable()) learn.join();
    counts.outOfMemory = ranOut.text();
    return searched || coreVerdict != VERDICT_STOPPED || learnVerdict != VERDICT_STOPPED;
  }

 private:
  // An engine that ran out of memory leaves; the last one that could prove
  // the answer ends the run.
  void leaves(const char* who) {
    ranOut.note(who);
    if (provers.fetch_sub(1) == 1) {
      counts.endedOutOfMemory = true;  // by the one thread that takes provers to 0
      stop.requestByEngine();
    }
  }
  void shareTheProcessor();
  void startCore();
  void startLearn();
  bool searchTheTree(const std::vector<int>& cube);

  const SearchWorkers& search;
  const bool withCore, withLearn;
  StopFlag& stop;
  SearchCounts& counts;
  CoreStats& coreStats;
  LearnStats& learnStats;
  std::shared_ptr<void>* const spent;
  const KeptCore* const kept;
  CNF_Formula& first;
  Incumbent& incumbent;
  std::atomic<int> provers;  // engines that could still prove the answer
  FirstReason ranOut;        // the first that ran out of memory
  std::unique_ptr<TimeShare> share;
  Verdict coreVerdict = VERDICT_STOPPED, learnVerdict = VERDICT_STOPPED;
  std::thread core, learn;
};

// On two processors the branch and bound keeps one to itself and the other
// two engines alternate on the other in slices of 100 ms. Measured on the 20
// random Max-2-SAT and Max-3-SAT formulas that only the branch and bound
// solves: three threads left to the kernel took 1.70 times the branch and
// bound's time alone (1.30 to 2.01 per file), taking turns 1.01 times.
// The core engine's first turn lasts 500 ms: a structured formula it proves
// within that time is not slowed down by the turns (one of the 53
// application formulas of the industrial set, which it proves in 0.19 s,
// took 0.34 s in turns of 100 ms), while the learning engine, which finds
// its models on random formulas after a second or more, starts 0.4 s later.
void EnginesAtOnce::shareTheProcessor() {
  if (!coreAndLearnTakeTurns(search.count, withCore, withLearn)) return;
  share = std::make_unique<TimeShare>(std::chrono::milliseconds(100), std::chrono::milliseconds(500));
  counts.timeShared = true;
}

void EnginesAtOnce::startCore() {
  if (!withCore) return;
  try {
    core = std::thread([this, cf = kept ? CoreFormula() : coreFormulaOf(clauseListOf(first), hardWeightOf(first))] {
      if (outOfMemoryIn([&] {
            coreVerdict = kept ? runCoreSession(*kept, incumbent, stop, coreStats, share.get(), 0,
                                                linksOf(first).progress)
                               : runCoreEngine(cf, incumbent, stop, coreStats, share.get(), 0, spent,
                                               linksOf(first).progress);
            if (coreVerdict != VERDICT_STOPPED) stop.requestByEngine();
          }))
        leaves("the core-guided engine");
      if (share) share->leave(0);
    });
  } catch (const std::exception& e) {
    counts.coreThreadRefused = e.what();
    if (share) share->leave(0);
    provers.fetch_sub(1);
  }
}

void EnginesAtOnce::startLearn() {
  if (!withLearn) return;
  try {
    learn = std::thread([this, shared = sharedClausesOf(first), top = hardWeightOf(first)] {
      const ClauseList& list = *shared;
      if (outOfMemoryIn([&] {
            counts.localSearchFlips =
                searchLocally(list, top, hooksOfRun(incumbent, stop, share.get(), 1),
                              portfolioLocalSearch(list), 1);
            learnVerdict = runLearnEngine(list, top, incumbent, stop, learnStats, share.get(), 1,
                                          linksOf(first).progress);
            if (learnVerdict != VERDICT_STOPPED) stop.requestByEngine();
          }))
        leaves("the learning engine");
      if (share) share->leave(1);
    });
  } catch (const std::exception& e) {
    counts.learnThreadRefused = e.what();
    if (share) share->leave(1);
    provers.fetch_sub(1);
  }
}

// The tree, with the spare search worker taking the processor the time
// share holds.
bool EnginesAtOnce::searchTheTree(const std::vector<int>& cube) {
  TreeLinks links;
  links.spareMayJoin = share != nullptr;
  links.takeSharedProcessor = [this] { share->giveUp(); };
  links.ranOut = [this] { leaves("a search thread"); };
  // Memory that runs out before the workers start (their shared work) must
  // not leave this call while the other engines' threads run.
  bool searched = false;
  if (outOfMemoryIn([&] { searched = searchTree(search, cube, stop, counts, links); })) {
    leaves("a search thread");
    return false;
  }
  return searched;
}

}  // namespace

bool runEngines(const SearchWorkers& search, const std::vector<int>& cube, bool withCore,
                bool withLearn, StopFlag& stop, SearchCounts& counts, CoreStats& coreStats,
                LearnStats& learnStats, std::shared_ptr<void>* spent, const KeptCore* kept) {
  EnginesAtOnce engines(search, withCore, withLearn, stop, counts, coreStats, learnStats, spent, kept);
  return engines.run(cube);
}
