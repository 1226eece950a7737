#pragma once
// The core-guided engine: exact weighted partial MaxSAT by the OLL algorithm
// (unsatisfiable cores relaxed into incremental totalizers), on top of an
// incremental SAT solver. It takes a read formula and talks to its caller
// only through the hooks below, so that it can run alone or beside another
// engine that shares the best cost.

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "formula/weights.h"

struct CoreFormula {
  int numVars = 0;                  // variables 1..numVars, the file's own numbering
  std::vector<int> lits;            // literals of every clause, concatenated, as in the file
  std::vector<size_t> start;        // clause k is lits[start[k] .. start[k+1]); start.size() == clauses + 1
  std::vector<Weight> weight;       // weight of each clause (used for soft clauses)
  std::vector<unsigned char> hard;  // 1 for a hard clause
  Weight top = ~0ULL;               // answers costing top or more count as "no solution"
};

// The core-guided engine polls its stop between SAT calls and from inside
// the SAT search, tells each core's bound (proved) and leaves its SAT solver
// to keep when asked; bestKnown is its upper bound for hardening and for its
// stopping test.

struct CoreStats {
  long long satCalls = 0;      // SAT solver calls, core reduction included
  long long cores = 0;         // cores relaxed (each raised the lower bound)
  long long coreLits = 0;      // soft literals in those cores, after reduction
  long long reducedLits = 0;   // soft literals taken out of cores by trimming and minimising
  long long totalizers = 0;    // soft cardinality constraints built
  long long hardened = 0;      // soft literals made hard by the bounds
  long long boundInterrupts = 0;  // SAT calls ended early by a bound found elsewhere, to harden
  long long strata = 0;        // weight levels opened
  long long models = 0;        // models found (each one's cost recounted)
  long long coresKept = 0;     // cores of earlier solves the solve started from (CoreSession)
  Weight lowerBound = 0;       // proved lower bound when the run ended (capped at ~0ULL)
};

// Solves f. Deterministic for a given formula and given hook answers.
// Accepts clauses with repeated literals, tautologies (always satisfied),
// empty clauses (soft: a constant cost; hard: no model) and soft weight 0
// (no cost); variables of no clause take any value. Costs are summed
// exactly; weights up to 2^64 - 1 are allowed.
Verdict solveCore(const CoreFormula& f, const EngineHooks& hooks, CoreStats& stats);

class OllEngine;

// The engine kept between solves of one formula whose soft clauses and
// weights stay as they are, while hard clauses are added and each solve has
// assumptions of its own. It keeps its SAT solver (with what it learnt),
// soft literals, totalizers and the cores the formula refutes by itself;
// what rests on one solve's assumptions or upper bound is undone when that
// solve ends. A solve that stopped leaves it ready for the next. Any other
// change of the formula needs a new session. Not for two threads at once.
class CoreSession {
 public:
  explicit CoreSession(CoreFormula f);
  ~CoreSession();
  CoreSession(const CoreSession&) = delete;
  CoreSession& operator=(const CoreSession&) = delete;

  // A hard clause for every later solve, in the formula's numbering;
  // variables above f.numVars (and the formula's literals) are new ones.
  void addHard(const int* lits, size_t n);
  void addHard(const std::vector<int>& lits) { addHard(lits.data(), lits.size()); }
  // Solves the formula and its hard clauses under the assumptions (this
  // solve only). The models given to hooks.improved cover variables
  // 1..max(numVars, those named so far); hooks.keep is not used. The result
  // and the hooks' contract are solveCore's. After an exception the session
  // must be dropped.
  Verdict solve(const std::vector<int>& assumptions, int numVars, const EngineHooks& hooks, CoreStats& stats);
  // Cores the next solve starts from.
  long long coresKept() const;

 private:
  std::unique_ptr<OllEngine> engine;
};
