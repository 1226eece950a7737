#pragma once
// A run of the branch and bound, alone, in threads or in a portfolio, as one
// plan: the program (from its options) and the library (from its settings)
// make it with planRun and carry it out with carryOut, so that both decide
// the same way how the threads go to the engines, whether a spare search
// worker waits for the shared processor and whether the flip symmetry
// halves the tree.

#include <functional>
#include <memory>
#include <vector>

#include "core/core_engine.h"
#include "engine/engine.h"
#include "learn/learn_engine.h"
#include "parallel/engines.h"
#include "parallel/thread_plan.h"
#include "run/incumbent.h"
#include "run/stop.h"
#include "search/bb_engine.h"

struct RunPlan {
  bool portfolio = false;
  unsigned engines = ENGINE_BB;  // the portfolio's; the branch and bound alone otherwise
  ThreadPlan threads;
  // Flipping every variable may leave the formula as it is: the branch and
  // bound then searches half the tree (not under a cube: its literals
  // already choose a half of their own).
  bool flipSymmetry = false;

  bool withCore() const { return engines & ENGINE_CORE; }
  bool withLearn() const { return engines & ENGINE_LEARN; }
  // The formulas the search workers need, the first one's included.
  int workerFormulas() const { return threads.searchThreads + (threads.spare ? 1 : 0); }
};

// threads: the threads asked for; engines: the portfolio's (ignored
// without portfolio); literals: the formula's; underCube: the search is
// confined to a cube given; cubeSplit: the run prints cubes and searches
// nothing beside them.
RunPlan planRun(bool portfolio, unsigned engines, int threads, size_t literals, bool underCube,
                bool cubeSplit);

// What a plan's run leaves beside the incumbent.
struct RunOutcome {
  bool complete = false;  // the answer is proved
  SearchCounts counts;
  CoreStats core;
  LearnStats learn;
};

// The places a run's engines meet the caller.
struct PlanLinks {
  Incumbent* incumbent = nullptr;
  StopFlag* stop = nullptr;
  // Copies of bb for the workers after the first (plan.workerFormulas() of
  // them, bb.copies), or null when the plan has a single worker.
  WorkerCopies* copies = nullptr;
  // Work in a thread of its own beside the engines, which the first
  // worker's search waits for (the initial bound of the portfolio; without
  // a thread to be had it runs first). May be empty.
  std::function<void()> beside;
  // The core-guided engine kept by the library between solves (null: a
  // fresh one), and where the core engine leaves its state (null: released).
  const KeptCore* kept = nullptr;
  std::shared_ptr<void>* spent = nullptr;
};

// Carries plan out over bb (the first worker's state): the search workers
// and the portfolio's other engines, until one proves the answer or the
// stop. cube: the search literals the branch and bound searches under; the
// flip symmetry adds its literal to it (and says so in bb's log).
void carryOut(const RunPlan& plan, BbEngine& bb, std::vector<int>& cube, const PlanLinks& links,
              RunOutcome& out);
