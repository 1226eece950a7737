#pragma once
// The state of the core-guided engine: of one run, or kept between the
// solves of a CoreSession. The members are declared once here; their code is
// split by topic:
//   core_engine.cpp  solveCore, CoreSession and the main loop (strata, SAT
//                    calls, ends, what a solve leaves behind)
//   oll_load.cpp     the SAT formula and the soft literals built from the input
//   oll_cores.cpp    cores: extraction, trimming, minimising, relaxing
//   oll_bounds.cpp   models and their cost, the upper bound, hardening
//   oll_trace.cpp    what the engine tells its tracer (engine/tracer.h)
//
// The objective is kept in reformulated form: for every assignment, its cost
// equals lowerBound plus the weights of the soft literals false under the
// assignment's least extension to the totalizer outputs (outputs true only
// when forced), counting also the outputs not yet made a soft literal: each
// weighs what its totalizer was made with, and is false only where the
// output for one count less is false too. A soft literal is assumed true in
// the SAT calls; a failed set of assumptions (a core) says one of them must
// be false, which moves the smallest weight among them into lowerBound.
//
// Kept between solves (a CoreSession), the SAT solver only ever holds
// clauses that every model of the hard clauses satisfies once its new
// variables are chosen right: the hard clauses, definitions (soft clauses'
// relaxation literals, totalizers, clauses switched on by a literal that a
// unit later switches off for good) and units implied by those. Cores are
// kept only when that formula alone refutes them; a core that needs a
// solve's own assumptions (the caller's, or the soft literals hardened by
// that solve's upper bound) changes the state of that solve only, which is
// put back as it was before that core when the solve ends.

#include <vector>

#include "core/core_engine.h"
#include "core/sat_solver.h"
#include "core/totalizer.h"
#include "engine/tracer.h"

// Exact sum of weights: 2^32 clauses of weight below 2^64 cannot overflow it.
typedef unsigned __int128 ExactSum;

class OllEngine {
 public:
  // One run over the caller's formula, which must outlive it.
  OllEngine(const CoreFormula& f, const EngineHooks& hooks, CoreStats& stats);
  Verdict run();

  // Kept between solves: the engine owns its formula, takes hard clauses
  // between solves (variables above the formula's are new ones) and solves
  // under assumptions that hold for that solve only.
  explicit OllEngine(CoreFormula&& f);
  void addHard(const int* lits, size_t n);
  Verdict solve(const std::vector<int>& assumed, int vars, const EngineHooks& hooks, CoreStats& stats);
  // Cores relaxed by earlier solves that the next one starts from.
  long long coresKept() const { return keptCores; }

 private:
  struct Soft {
    int lit = 0;          // assumed true; costs weight when false
    ExactSum weight = 0;  // weight not yet moved into lowerBound by cores
    int sum = -1;         // totalizer of which lit negates an output, -1 for an input clause
    int bound = 0;        // that output's count: lit = -sums[sum].output(bound)
    bool extended = false;  // the soft literal for count bound + 1 exists
    bool hard = false;    // made hard (or known false): never assumed again
    bool hardened = false;  // made hard by this solve's upper bound, through act
  };

  // What a solve changes before it is put back (see the top of this file).
  struct Saved {
    bool held = false;
    std::vector<Soft> softs;
    ExactSum lowerBound = 0;
    size_t sums = 0;
    std::vector<int> stashInputs;
    std::vector<size_t> stashStart;
    std::vector<ExactSum> stashWeight;
    size_t coreIds = 0;
  };

  // --- oll_load.cpp
  // The input's variables, before any clause is loaded.
  void prepare();
  // Gives the clauses to the SAT solver and makes the soft literals, going
  // on where a stop left it the time before. False when a hard clause is
  // empty.
  bool load();
  // The SAT solver's literal for a literal of the input: itself for the
  // formula's variables, a fresh variable for each one named later.
  int satLit(int lit);
  // New soft literal; returns its index in softs.
  int addSoft(int lit, ExactSum weight, int sum, int bound);

  // --- core_engine.cpp
  // The search of one solve, from whatever state the engine is in.
  Verdict search();
  // Puts back what only this solve justified.
  void endSolve();
  // The answer once lowerBound has reached the upper bound, or once no
  // model cheaper than the upper bound is left (refuted: the SAT solver has
  // just refuted the formula with the hardening).
  Verdict conclude(bool refuted = false);
  // The answer when the hard clauses (with the solve's assumptions) have no
  // model at all.
  Verdict noModel();
  Verdict stopped();
  // Solves with every soft literal required, under a conflict budget, and
  // takes the model when there is one.
  SatSolver::Result solveAllSoft();
  // Soft literals of weight >= threshold into assumptions, then a SAT call.
  SatSolver::Result solveStratum();
  // The same, the call interrupted (UNKNOWN, sat.interrupted()) once a cost
  // found elsewhere falls below ub far enough to harden one more soft
  // literal or to end the search.
  SatSolver::Result solveStratumWatching(ExactSum ub);

  // --- oll_cores.cpp
  // Reads the core of the last UNSATISFIABLE answer to the assumptions into
  // core (indices into softs); assumed[from..] are soft literals, those
  // before them the solve's own assumptions.
  void readCore(const std::vector<int>& assumed, size_t from);
  // Whether the last UNSATISFIABLE answer used one of the solve's own
  // assumptions (base).
  bool usedBase() const;
  // Shrinks core by re-solving it, then by dropping literals one at a time
  // under a conflict budget. conditional: the core was found with the help
  // of base; it is asked first whether the formula and the hardened soft
  // literals refute it alone, and stays conditional when not. False when
  // the stop test answered true.
  bool reduceCore(bool& conditional);
  // Moves the core's smallest weight into lowerBound and relaxes the core
  // (at once or, with weight-aware extraction, when the stratum is
  // satisfiable). A conditional core first saves the state to put back.
  void processCore(bool conditional);
  // Builds the totalizers of every core waiting in the stash.
  void relaxStash();
  // A totalizer over inputs whose count-2 output becomes a soft literal of
  // the given weight.
  void relax(const int* inputs, size_t n, ExactSum weight);
  // Adds the soft literal for count k of totalizer t (when k <= its size).
  void extendSum(int t, int k);

  // --- oll_bounds.cpp
  // Reads the SAT solver's model, recounts its cost over the input formula
  // and reports it when it improves.
  void takeModel();
  // Cost of model over the input clauses.
  ExactSum modelCost() const;
  // min(top, cheapest own model, bestKnown()).
  ExactSum upperBound() const;
  // Makes hard every soft literal whose weight alone would reach ub.
  void harden(ExactSum ub);
  // The next threshold below the given one (a weight of a soft literal
  // still soft), 0 when no soft literal weighs less.
  ExactSum nextThreshold(ExactSum below);

  // --- oll_trace.cpp: called only while tracer is set
  // The input's variables, before the first clause is loaded.
  void traceVariables();
  // The objective once every input clause is loaded.
  void traceObjective();
  // The core just processed (its weight moved into lowerBound) and the
  // lower bound it proves.
  void traceCore(ExactSum weight, bool conditional);
  // No model of this solve costs less than bound.
  void traceRefuted(ExactSum bound);
  // The verdict, passed on.
  Verdict traceVerdict(Verdict verdict, ExactSum bound);

  CoreFormula owned;  // the formula of an engine kept between solves
  const CoreFormula& f;
  const EngineHooks* hooks;
  CoreStats* stats;
  SatSolver sat;
  // Kept between solves: hardening goes through act, never into units.
  const bool incremental = false;

  int numVars = 0;              // input variables (max of numVars and the largest literal)
  int inputVars = 0;            // those the SAT solver numbers as the input does
  std::vector<int> extraVar;    // SAT variable of input variable inputVars + 1 + i (0: none yet)
  size_t loadNext = 0;          // the first input clause not loaded yet
  bool loaded = false;          // every input clause is in the SAT solver
  bool emptyHard = false;       // some hard clause is empty
  long long callsBefore = 0;    // SAT calls before this solve
  long long keptCores = 0;      // cores of earlier solves kept
  long long solveCores = 0;     // cores this solve added to them (none once a core was conditional)
  int unconditionalMisses = 0;  // conditional cores in a row that stayed so (see reduceCore)
  std::vector<Soft> softs;      // every soft literal ever made
  std::vector<int> softOfLit;   // soft index of a literal (2 * var + negative), -1 for none
  std::vector<Totalizer> sums;  // the totalizers, in order of creation
  std::vector<ExactSum> sumWeight;  // weight of each totalizer's outputs when made

  bool hasHard = false;         // some hard clause was given to the SAT solver
  ExactSum top = 0;             // costs from here up are no solution
  ExactSum lowerBound = 0;      // proved: every model costs at least this
  ExactSum ownBest = 0;         // cheapest own model below top; top while none
  ExactSum threshold = 0;       // soft literals of at least this weight are assumed

  std::vector<signed char> model;   // last model read, +1/-1 by variable
  std::vector<int> assumptions;     // the assumptions of the SAT call being made
  std::vector<int> userAssumed;     // the caller's assumptions of this solve (SAT literals)
  std::vector<int> base;            // userAssumed, then act once there is one
  int act = 0;                      // switches on this solve's hardening clauses (0: none yet)
  std::vector<int> hardenedNow;     // soft literals (indices) hardened through act
  Saved saved;                      // the state before this solve's first conditional core
  std::vector<int> core;            // the current core, as indices into softs
  std::vector<int> keep;            // scratch of core reduction
  std::vector<int> clause;          // scratch for a clause being built
  std::vector<ExactSum> levels;     // scratch of nextThreshold: the soft weights
  std::vector<int> stashInputs;     // waiting cores: their totalizer inputs, concatenated
  std::vector<size_t> stashStart;   // waiting core i is stashInputs[stashStart[i] .. stashStart[i+1])
  std::vector<ExactSum> stashWeight;  // the weight each waiting core moved into lowerBound

  // Tracing: each event's call site tests tracer first.
  Tracer* tracer = nullptr;         // this solve's (hooks->tracer); null: none
  TraceId traceId = 0;              // the last trace identifier given
  std::vector<TraceId> coreIds;     // the traced cores lowerBound rests on
  std::vector<int> traceLits;       // scratch of an event's literals
  std::vector<TraceSum> traceWeights;  // scratch of an event's weights
};
