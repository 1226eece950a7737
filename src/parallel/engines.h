#pragma once
// The engines of a run and how they meet. Each engine works on its own
// state and shares only what src/run/ holds: the run's incumbent (best cost
// and assignment, the one printer of answer lines), its stop flag, and the
// subtrees the branch-and-bound workers share out. The branch and bound also
// reads the incumbent's cost at every node and prunes with it.

#include <vector>

#include "core/core_engine.h"
#include "formula/cnf_formula.h"
#include "run/incumbent.h"
#include "run/stop.h"

// The clauses of f as the file wrote them (its raw copy, file numbering):
// hard are those the solver counts at top.
CoreFormula coreFormulaOf(const CNF_Formula& f);

// The core-guided engine on cf, reporting to incumbent and stopping on
// stop. Its result: optimum or unsatisfiability proved, or stopped.
CoreResult runCoreEngine(const CoreFormula& cf, Incumbent& incumbent, const StopFlag& stop,
                         CoreStats& stats);

// The statistics of the branch-and-bound workers, added up.
struct SearchCounts {
  long long branches = 0, propagates = 0;
  long long gupTotal = 0, gupSuccess = 0;
  long long shared = 0;  // subtrees given to a waiting worker
};

// The branch and bound over `workers` (one formula per worker, all read
// from the same file, with the same incumbent and `stop` set; the first
// runs in this thread), the tree shared out between them; and with
// withCore, the core engine in one more thread. The first side to finish
// its proof stops the other. Returns true when the answer is proved (the
// incumbent's assignment is optimal, or there is none), false when a stop
// from outside ended the run first.
// cube: the internal literals the branch and bound searches under (empty:
// the whole tree).
bool runEngines(const std::vector<CNF_Formula*>& workers, const std::vector<int>& cube,
                bool withCore, StopFlag& stop, SearchCounts& counts, CoreStats& coreStats);

