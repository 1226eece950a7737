#pragma once
// The state of one core-guided run. The members are declared once here;
// their code is split by topic:
//   core_engine.cpp  solveCore and the main loop (strata, SAT calls, ends)
//   oll_load.cpp     the SAT formula and the soft literals built from the input
//   oll_cores.cpp    cores: extraction, trimming, minimising, relaxing
//   oll_bounds.cpp   models and their cost, the upper bound, hardening
//
// The objective is kept in reformulated form: for every assignment, its cost
// equals lowerBound plus the weights of the soft literals false under the
// assignment's least extension to the totalizer outputs (outputs true only
// when forced), counting also the outputs not yet made a soft literal: each
// weighs what its totalizer was made with, and is false only where the
// output for one count less is false too. A soft literal is assumed true in
// the SAT calls; a failed set of assumptions (a core) says one of them must
// be false, which moves the smallest weight among them into lowerBound.

#include <vector>

#include "core/core_engine.h"
#include "core/sat_solver.h"
#include "core/totalizer.h"

// Exact sum of weights: 2^32 clauses of weight below 2^64 cannot overflow it.
typedef unsigned __int128 ExactSum;

class OllEngine {
 public:
  OllEngine(const CoreFormula& f, const CoreHooks& hooks, CoreStats& stats);
  CoreResult run();

 private:
  struct Soft {
    int lit = 0;          // assumed true; costs weight when false
    ExactSum weight = 0;  // weight not yet moved into lowerBound by cores
    int sum = -1;         // totalizer of which lit negates an output, -1 for an input clause
    int bound = 0;        // that output's count: lit = -sums[sum].output(bound)
    bool extended = false;  // the soft literal for count bound + 1 exists
    bool hard = false;    // made hard (or known false): never assumed again
  };

  // --- oll_load.cpp
  // Gives the clauses to the SAT solver and makes the soft literals. False
  // when a hard clause is empty.
  bool load();
  // New soft literal; returns its index in softs.
  int addSoft(int lit, ExactSum weight, int sum, int bound);

  // --- core_engine.cpp
  // The answer once lowerBound has reached the upper bound, or once no
  // model cheaper than the upper bound is left.
  CoreResult conclude();
  CoreResult stopped();
  // Solves with every soft literal required, under a conflict budget, and
  // takes the model when there is one.
  SatSolver::Result solveAllSoft();
  // Soft literals of weight >= threshold into assumptions, then a SAT call.
  SatSolver::Result solveStratum();

  // --- oll_cores.cpp
  // Reads the core of the last UNSATISFIABLE answer to the assumptions into
  // core (indices into softs).
  void readCore(const std::vector<int>& assumed);
  // Shrinks core by re-solving it, then by dropping literals one at a time
  // under a conflict budget. False when the stop test answered true.
  bool reduceCore();
  // Moves the core's smallest weight into lowerBound and relaxes the core
  // (at once or, with weight-aware extraction, when the stratum is
  // satisfiable).
  void processCore();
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

  const CoreFormula& f;
  const CoreHooks& hooks;
  CoreStats& stats;
  SatSolver sat;

  int numVars = 0;              // input variables (max of numVars and the largest literal)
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
  std::vector<int> core;            // the current core, as indices into softs
  std::vector<int> keep;            // scratch of core reduction
  std::vector<int> clause;          // scratch for a clause being built
  std::vector<ExactSum> levels;     // scratch of nextThreshold: the soft weights
  std::vector<int> stashInputs;     // waiting cores: their totalizer inputs, concatenated
  std::vector<size_t> stashStart;   // waiting core i is stashInputs[stashStart[i] .. stashStart[i+1])
  std::vector<ExactSum> stashWeight;  // the weight each waiting core moved into lowerBound
};
