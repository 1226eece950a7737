#pragma once
// The engines of a run and how they meet. Each engine works on its own
// state and shares only what src/run/ holds: the run's incumbent (best cost
// and assignment, the one printer of answer lines), its stop flag, and the
// subtrees the branch-and-bound workers share out. The branch and bound also
// reads the incumbent's cost at every node and prunes with it.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/core_engine.h"
#include "formula/clause_list.h"
#include "learn/learn_engine.h"
#include "run/incumbent.h"
#include "run/stop.h"
#include "search/workers.h"

// The clauses of a list as the file wrote them (file numbering), taken over;
// hard are those of weight top or more (the solver's hard weight,
// formula/clause_facts.h).
CoreFormula coreFormulaOf(ClauseList&& list, Weight top);
// The same from a list that stays as it is.
CoreFormula coreFormulaOf(const ClauseList& list, Weight top);

class Progress;
class TimeShare;

// The core-guided engine on cf, reporting to incumbent and stopping on
// stop. Its result: optimum or unsatisfiability proved, or stopped. With a
// share, it runs only while it holds the turn of that party. With spent, the
// engine's state is left there instead of released (see EngineHooks::keep).
// With progress, the bounds it proves and its cores go there.
Verdict runCoreEngine(const CoreFormula& cf, Incumbent& incumbent, const StopFlag& stop,
                         CoreStats& stats, TimeShare* share = nullptr, int party = 0,
                         std::shared_ptr<void>* spent = nullptr, Progress* progress = nullptr);

// A core-guided engine kept between solves (see CoreSession) and what this
// solve assumes, in the formula's numbering; numVars: the variables the
// solve's models cover.
struct KeptCore {
  CoreSession* session = nullptr;
  std::vector<int> assumptions;
  int numVars = 0;
};

// The kept engine's solve, reporting and stopping as runCoreEngine.
Verdict runCoreSession(const KeptCore& kept, Incumbent& incumbent, const StopFlag& stop,
                          CoreStats& stats, TimeShare* share = nullptr, int party = 0,
                          Progress* progress = nullptr);


// The learning engine on list (clauses weighing top or more are hard),
// reporting to incumbent and stopping on stop; its conflicts to progress.
Verdict runLearnEngine(const ClauseList& list, Weight top, Incumbent& incumbent,
                           const StopFlag& stop, LearnStats& stats, TimeShare* share = nullptr,
                           int party = 0, Progress* progress = nullptr);

// Processors this process may run on.
int processorsAvailable();

// Whether the core and learning engines take turns on one processor: both
// run, and with searchWorkers branch-and-bound workers beside them the
// threads outnumber the processors.
bool coreAndLearnTakeTurns(int searchWorkers, bool withCore, bool withLearn);

// The branch and bound over `search`, the tree shared out between its
// workers (none when search.count is 0); with withCore, the core engine in
// one more thread, and with withLearn, the learning engine in another. The
// first to finish its proof stops the others. When the process has fewer
// processors than these threads, the core and learning engines take turns
// on one (counts.timeShared). Returns true when the answer is proved (the
// incumbent's assignment is optimal, or there is none), false when a stop
// from outside ended the run first. A thread that cannot be made, or that
// runs out of memory, does not end the run: the others go on without it
// (counts tells), and once none is left that could prove the answer the
// run ends unproved.
// cube: the internal literals the branch and bound searches under (empty:
// the whole tree). spent: where the core engine leaves its state (see
// EngineHooks::keep), null to release it in its thread. kept: the core engine
// is that session's solve instead of a fresh engine on the formula.
bool runEngines(const SearchWorkers& search, const std::vector<int>& cube, bool withCore,
                bool withLearn, StopFlag& stop, SearchCounts& counts, CoreStats& coreStats,
                LearnStats& learnStats, std::shared_ptr<void>* spent = nullptr,
                const KeptCore* kept = nullptr);
