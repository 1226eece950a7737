#pragma once
// The engines of a run and how they meet. Each engine works on its own
// state and shares only two things with the others: the run's incumbent
// (best cost and assignment, the one printer of answer lines) and its stop
// flag. The branch and bound also reads the incumbent's cost at every node
// and prunes with it.

#include <cstdio>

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

// Branch and bound on f in this thread and the core engine in a second one,
// over f's incumbent (which must be set) and the run's stop flag, which f
// polls too. The first engine to finish its proof stops the other. Returns
// true when one of them proved the answer (the incumbent's assignment is
// optimal, or there is none), false when a stop from outside ended both.
bool runPortfolio(CNF_Formula& f, StopFlag& stop, CoreStats& coreStats);

// "c core: ..." lines.
void printCoreStatistics(const CoreStats& s, FILE* out);
