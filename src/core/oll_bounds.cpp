#include <algorithm>
#include <functional>

#include "core/oll_engine.h"

#include "formula/recount.h"

namespace {

// See nextThreshold; 3 did best on the medium set among 1.8, 3, 5 and 10.
const size_t DIVERSITY = 3;

}  // namespace

// Models of calls made without the caller's assumptions (core reduction)
// are solutions only when they happen to satisfy them.
void OllEngine::takeModel() {
  ++stats->models;
  for (int lit : userAssumed)
    if (!sat.modelValue(lit)) return;
  for (int v = 1; v <= inputVars; ++v) model[(size_t)v] = sat.modelValue(v) ? 1 : -1;
  // Variables named after the formula: those no clause or assumption has
  // named yet are false.
  for (int v = inputVars + 1; v <= numVars; ++v) {
    const size_t i = (size_t)(v - inputVars - 1);
    model[(size_t)v] = i < extraVar.size() && extraVar[i] != 0 && sat.modelValue(extraVar[i]) ? 1 : -1;
  }
  const ExactSum cost = modelCost();
  if (cost >= ownBest) return;
  ownBest = cost;
  if (tracer) tracer->model(cost, TraceSpan<signed char>(model.data(), model.size()));
  // ownBest < top <= 2^64 - 1, so the cost fits in a Weight.
  if (hooks->bestKnown && cost >= hooks->bestKnown()) return;
  if (hooks->improved) hooks->improved((Weight)cost, model);
}

ExactSum OllEngine::modelCost() const {
  const size_t clauses = f.start.empty() ? 0 : f.start.size() - 1;
  // Hard clauses are left out: the SAT solver's model satisfies them.
  return falsifiedWeight(
      clauses, f.start.data(), f.lits.data(), f.weight.data(),
      [&](int lit) { return lit > 0 ? model[(size_t)lit] > 0 : model[(size_t)-lit] < 0; },
      [&](size_t k) { return f.hard[k] != 0; });
}

ExactSum OllEngine::upperBound() const {
  ExactSum ub = ownBest < top ? ownBest : top;
  if (hooks->bestKnown) {
    const ExactSum known = hooks->bestKnown();
    if (known < ub) ub = known;
  }
  return ub;
}

// Every model cheaper than ub costs lowerBound plus the weights of its false
// soft literals (under its least extension), so a soft literal whose weight
// is at least ub - lowerBound holds in all of them. Making it hard loses only
// models that are no improvement; the proof of optimality then ends with an
// unsatisfiable formula instead of a last core. Kept between solves, the
// engine must not keep that: a hard clause added later can make those models
// the best there are. Its hardening is a clause (-act | lit) for this solve,
// act assumed, and switched off when the solve ends.
void OllEngine::harden(ExactSum ub) {
  const ExactSum gap = ub - lowerBound;
  for (size_t i = 0; i < softs.size(); ++i) {
    Soft& s = softs[i];
    if (s.hard || s.hardened || s.weight == 0 || s.weight < gap) continue;
    ++stats->hardened;
    if (tracer) tracer->hardened(++traceId, s.lit, s.weight, ub);
    if (!incremental) {
      sat.addUnit(s.lit);
      s.hard = true;
      continue;
    }
    if (act == 0) {
      act = sat.newVar();
      base.push_back(act);
    }
    clause.assign({-act, s.lit});
    if (tracer) tracer->switchClause(++traceId, act, TraceLits(clause.data(), clause.size()));
    sat.addClause(clause);
    s.hardened = true;
    hardenedNow.push_back((int)i);
  }
}

// Diversity-based levels: going down one distinct weight at a time would
// cost a SAT call per weight when there are many weights with few literals
// each; the threshold therefore drops past levels until the soft literals
// at or above it are at least DIVERSITY times as many as the distinct
// weights among them. The lowest weight always ends the descent, so the last
// stratum assumes every soft literal.
ExactSum OllEngine::nextThreshold(ExactSum below) {
  levels.clear();
  for (const Soft& s : softs)
    if (!s.hard && !s.hardened && s.weight > 0) levels.push_back(s.weight);
  std::sort(levels.begin(), levels.end(), std::greater<ExactSum>());
  size_t distinct = 0;
  for (size_t i = 0; i < levels.size();) {
    const ExactSum w = levels[i];
    while (i < levels.size() && levels[i] == w) ++i;
    ++distinct;
    // i soft literals weigh w or more.
    if (w < below && (i >= DIVERSITY * distinct || i == levels.size())) return w;
  }
  return 0;
}
