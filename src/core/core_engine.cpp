#include "core/core_engine.h"

#include <algorithm>

#include "core/oll_engine.h"

Verdict solveCore(const CoreFormula& f, const EngineHooks& hooks, CoreStats& stats) {
  auto engine = std::make_unique<OllEngine>(f, hooks, stats);
  const Verdict result = engine->run();
  if (hooks.keep) hooks.keep(std::shared_ptr<void>(std::move(engine)));
  return result;
}

CoreSession::CoreSession(CoreFormula f) : engine(new OllEngine(std::move(f))) {}
CoreSession::~CoreSession() = default;

void CoreSession::addHard(const int* lits, size_t n) { engine->addHard(lits, n); }

Verdict CoreSession::solve(const std::vector<int>& assumptions, int numVars, const EngineHooks& hooks,
                              CoreStats& stats) {
  return engine->solve(assumptions, numVars, hooks, stats);
}

long long CoreSession::coresKept() const { return engine->coresKept(); }

OllEngine::OllEngine(const CoreFormula& formula, const EngineHooks& h, CoreStats& s)
    : f(formula), hooks(&h), stats(&s), tracer(h.tracer) {
  if (hooks->stop) sat.setStopTest(hooks->stop);
  prepare();
}

OllEngine::OllEngine(CoreFormula&& formula)
    : owned(std::move(formula)), f(owned), hooks(nullptr), stats(nullptr), incremental(true) {
  prepare();
}

void OllEngine::addHard(const int* lits, size_t n) {
  clause.clear();
  for (size_t i = 0; i < n; ++i) clause.push_back(satLit(lits[i]));
  if (clause.empty()) emptyHard = true;
  hasHard = true;
  sat.addClause(clause);
}

Verdict OllEngine::solve(const std::vector<int>& assumed, int vars, const EngineHooks& h, CoreStats& s) {
  hooks = &h;
  stats = &s;
  tracer = h.tracer;
  sat.setStopTest(h.stop);
  callsBefore = sat.calls();
  stats->coresKept = keptCores;
  if (vars > numVars) {
    numVars = vars;
    model.resize((size_t)numVars + 1, -1);
  }
  userAssumed.clear();
  for (int lit : assumed) userAssumed.push_back(satLit(lit));
  base = userAssumed;
  const Verdict result = search();
  endSolve();
  return result;
}

// The kept state holds only what the formula justifies: cores found with
// the help of this solve's assumptions or hardening go (with everything
// built on them), the hardening clauses are switched off for good.
void OllEngine::endSolve() {
  if (saved.held) {
    for (size_t i = saved.softs.size(); i < softs.size(); ++i) {
      const int lit = softs[i].lit;
      softOfLit[2 * (size_t)(lit < 0 ? -lit : lit) + (lit < 0)] = -1;
    }
    softs.swap(saved.softs);
    lowerBound = saved.lowerBound;
    sums.resize(saved.sums);
    sumWeight.resize(saved.sums);
    stashInputs.swap(saved.stashInputs);
    stashStart.swap(saved.stashStart);
    stashWeight.swap(saved.stashWeight);
    coreIds.resize(std::min(coreIds.size(), saved.coreIds));
    saved = Saved();
  } else {
    keptCores += solveCores;
  }
  solveCores = 0;
  unconditionalMisses = 0;
  for (int i : hardenedNow)
    if ((size_t)i < softs.size()) softs[(size_t)i].hardened = false;
  hardenedNow.clear();
  if (act != 0) {
    if (tracer) tracer->switchOff(++traceId, act);
    sat.addUnit(-act);
  }
  act = 0;
  base.clear();
  userAssumed.clear();
}

namespace {

// Conflicts allowed to the test whether all soft literals can hold together.
const int ALL_SOFT_CONFLICTS = 2000;

Weight capped(ExactSum v) { return v > (ExactSum)~0ULL ? ~0ULL : (Weight)v; }

}  // namespace

Verdict OllEngine::conclude(bool refuted) {
  const ExactSum ub = upperBound();
  if (refuted && tracer) traceRefuted(ub);
  stats->satCalls = sat.calls() - callsBefore;
  stats->lowerBound = capped(ub);
  const Verdict verdict = ub < top ? VERDICT_OPTIMUM : VERDICT_UNSATISFIABLE;
  return tracer ? traceVerdict(verdict, ub) : verdict;
}

Verdict OllEngine::noModel() {
  stats->satCalls = sat.calls() - callsBefore;
  stats->lowerBound = capped(top);
  if (!tracer) return VERDICT_UNSATISFIABLE;
  traceRefuted(top);
  return traceVerdict(VERDICT_UNSATISFIABLE, top);
}

Verdict OllEngine::stopped() {
  stats->satCalls = sat.calls() - callsBefore;
  stats->lowerBound = capped(lowerBound);
  return tracer ? traceVerdict(VERDICT_STOPPED, lowerBound) : VERDICT_STOPPED;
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
    if (tracer) tracer->switchClause(++traceId, all, TraceLits(clause.data(), clause.size()));
    sat.addClause(clause);
  }
  assumptions = base;
  assumptions.push_back(all);
  const SatSolver::Result r = sat.solve(assumptions, ALL_SOFT_CONFLICTS);
  if (r == SatSolver::SATISFIABLE) takeModel();
  if (tracer) tracer->switchOff(++traceId, all);
  sat.addUnit(-all);
  return r;
}

// The soft literals hardened by this solve's bound are not among them: act,
// in base, requires them all.
SatSolver::Result OllEngine::solveStratum() {
  assumptions = base;
  for (const Soft& s : softs)
    if (!s.hard && !s.hardened && s.weight > 0 && s.weight >= threshold) assumptions.push_back(s.lit);
  return sat.solve(assumptions);
}

// A cost found elsewhere while a call runs (in a portfolio, the initial
// local search that starts with this engine) may harden soft literals that
// the call still assumes one by one, and with them hard the question is
// often far easier: tph6, a pigeonhole formula of optimum 1, takes 13 s
// when the bound is known before the first call and 19 s when it comes
// during it. So a call ends once the best known cost would harden one more
// soft literal (or reach the lower bound), and the round starts again.
SatSolver::Result OllEngine::solveStratumWatching(ExactSum ub) {
  if (!hooks->bestKnown) return solveStratum();
  ExactSum open = 0;
  for (const Soft& s : softs)
    if (!s.hard && !s.hardened && s.weight > open) open = s.weight;
  const ExactSum lb = lowerBound;
  sat.setInterruptTest([this, ub, open, lb] {
    const ExactSum known = hooks->bestKnown();
    return known < ub && (known <= lb || open >= known - lb);
  });
  const SatSolver::Result r = solveStratum();
  sat.setInterruptTest(nullptr);
  return r;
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
Verdict OllEngine::run() { return search(); }

// Kept between solves, a solve goes on from the cores of those before it
// (their lowerBound holds still: hard clauses only added make every cost at
// least as high), and asks the all-soft question only while there is none.
Verdict OllEngine::search() {
  if (sat.stopRequested()) return stopped();
  if (!load() || emptyHard) return noModel();
  if (sat.stopRequested()) return stopped();
  ownBest = top;
  if (lowerBound >= upperBound()) return conclude();
  if (keptCores == 0) {
    const SatSolver::Result all = solveAllSoft();
    if (all == SatSolver::UNKNOWN && sat.stopSeen()) return stopped();
    if (all == SatSolver::SATISFIABLE) return conclude();
  }
  // Hard clauses (and assumptions) alone next: a quick first model, or the
  // answer that none exists. Without either every assignment is a model.
  if (hasHard || softs.empty() || !base.empty()) {
    const SatSolver::Result r = sat.solve(base);
    if (r == SatSolver::UNKNOWN) return stopped();
    if (r == SatSolver::UNSATISFIABLE) return noModel();
    takeModel();
  }
  threshold = nextThreshold(~(ExactSum)0);
  if (threshold > 0) ++stats->strata;
  for (;;) {
    if (sat.stopRequested()) return stopped();
    const ExactSum ub = upperBound();
    if (lowerBound >= ub) return conclude();
    harden(ub);
    const SatSolver::Result r = solveStratumWatching(ub);
    if (r == SatSolver::UNKNOWN && sat.interrupted()) {
      ++stats->boundInterrupts;
      continue;
    }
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
        ++stats->strata;
        continue;
      }
      return conclude();
    }
    // No soft literal in the failed set: the formula, the assumptions and
    // the hardening leave no model cheaper than the upper bound.
    bool conditional = usedBase();
    readCore(assumptions, base.size());
    if (core.empty()) return conclude(true);
    if (!reduceCore(conditional)) return stopped();
    if (core.empty()) return conclude(true);
    processCore(conditional);
  }
}
