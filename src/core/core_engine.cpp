#include "core/core_engine.h"

#include "core/oll_engine.h"

CoreResult solveCore(const CoreFormula& f, const CoreHooks& hooks, CoreStats& stats) {
  auto engine = std::make_unique<OllEngine>(f, hooks, stats);
  const CoreResult result = engine->run();
  if (hooks.keep) hooks.keep(std::shared_ptr<void>(std::move(engine)));
  return result;
}

OllEngine::OllEngine(const CoreFormula& formula, const CoreHooks& h, CoreStats& s)
    : f(formula), hooks(h), stats(s) {
  if (hooks.stop) sat.setStopTest(hooks.stop);
}

namespace {

// Conflicts allowed to the test whether all soft literals can hold together.
const int ALL_SOFT_CONFLICTS = 2000;

Weight capped(ExactSum v) { return v > (ExactSum)~0ULL ? ~0ULL : (Weight)v; }

}  // namespace

CoreResult OllEngine::conclude() {
  const ExactSum ub = upperBound();
  stats.satCalls = sat.calls();
  stats.lowerBound = capped(ub);
  return ub < top ? CORE_OPTIMUM : CORE_UNSATISFIABLE;
}

CoreResult OllEngine::stopped() {
  stats.satCalls = sat.calls();
  stats.lowerBound = capped(lowerBound);
  return CORE_STOPPED;
}

// Whether every soft literal can hold at once, the usual question about a
// formula read from a SAT benchmark. It is asked under one assumption that
// implies all soft literals: CaDiCaL answers that much faster than the same
// question under thousands of assumptions, which each open a decision level
// and enter every learnt clause. The clauses stay behind, switched off by
// the negated assumption. A conflict budget bounds the time lost on formulas
// that need cores.
SatSolver::Result OllEngine::solveAllSoft() {
  if (softs.empty()) return SatSolver::UNKNOWN;
  const int all = sat.newVar();
  for (const Soft& s : softs) {
    clause.assign({-all, s.lit});
    sat.addClause(clause);
  }
  assumptions.assign(1, all);
  const SatSolver::Result r = sat.solve(assumptions, ALL_SOFT_CONFLICTS);
  if (r == SatSolver::SATISFIABLE) takeModel();
  sat.addUnit(-all);
  return r;
}

SatSolver::Result OllEngine::solveStratum() {
  assumptions.clear();
  for (const Soft& s : softs)
    if (!s.hard && s.weight > 0 && s.weight >= threshold) assumptions.push_back(s.lit);
  return sat.solve(assumptions);
}

// The loop of stratified OLL. Each round asks whether the assumed soft
// literals (those of weight >= threshold) can all hold:
//  - no: the core raises lowerBound and is relaxed;
//  - yes: the model may lower the upper bound; cores kept back for
//    weight-aware extraction are relaxed and the stratum tried again, or
//    else the threshold goes down to the next weight. Once every soft literal
//    of positive weight holds, the model costs at most lowerBound: optimum.
// The run also ends when lowerBound reaches the upper bound, or when no soft
// literal is assumed and the SAT solver still finds no model (nothing
// cheaper than the upper bound exists).
CoreResult OllEngine::run() {
  if (sat.stopRequested()) return stopped();
  if (!load()) {
    stats.satCalls = sat.calls();
    stats.lowerBound = capped(top);
    return CORE_UNSATISFIABLE;
  }
  if (sat.stopRequested()) return stopped();
  ownBest = top;
  if (lowerBound >= upperBound()) return conclude();
  const SatSolver::Result all = solveAllSoft();
  if (all == SatSolver::UNKNOWN && sat.stopSeen()) return stopped();
  if (all == SatSolver::SATISFIABLE) return conclude();
  // Hard clauses alone next: a quick first model, or the answer that none
  // exists. Without hard clauses every assignment is a model.
  if (hasHard || softs.empty()) {
    static const std::vector<int> none;
    const SatSolver::Result r = sat.solve(none);
    if (r == SatSolver::UNKNOWN) return stopped();
    if (r == SatSolver::UNSATISFIABLE) {
      stats.satCalls = sat.calls();
      stats.lowerBound = capped(top);
      return CORE_UNSATISFIABLE;
    }
    takeModel();
  }
  threshold = nextThreshold(~(ExactSum)0);
  if (threshold > 0) ++stats.strata;
  for (;;) {
    if (sat.stopRequested()) return stopped();
    const ExactSum ub = upperBound();
    if (lowerBound >= ub) return conclude();
    harden(ub);
    const SatSolver::Result r = solveStratum();
    if (r == SatSolver::UNKNOWN) return stopped();
    if (r == SatSolver::SATISFIABLE) {
      takeModel();
      if (!stashStart.empty()) {
        relaxStash();
        continue;
      }
      const ExactSum next = nextThreshold(threshold);
      if (next > 0) {
        threshold = next;
        ++stats.strata;
        continue;
      }
      return conclude();
    }
    readCore(assumptions);
    if (core.empty()) return conclude();
    if (!reduceCore()) return stopped();
    if (core.empty()) return conclude();
    processCore();
  }
}
