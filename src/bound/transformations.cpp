// Permanent transformations of a conflict explanation (clauseList, marks
// cleared, unit weights already lowered by m): MaxSAT resolution steps that
// keep the cost of every assignment and move m into the cost of the node
// for the whole subtree. Everything is logged.

#include "bound/bound_helpers.h"

namespace {

// Both weights of clause p lose w; sums of its two active literals follow.
inline bool isBinaryClause(const Clauses& pool, int e) {
  return e >= 2 && !pool.inactive(e) && pool.activeLength(e) == 2;
}

}  // namespace

// Chain of binary clauses between two unit clauses: each (a b) loses m and
// is compensated by (-a -b) of weight m; both units lose m; m is cost.
void CNF_Formula::chainTransformation(Weight m) {
  Clauses& pool = clauseStore;
  const WeightSum ml = (WeightSum)m;
  ++rules.applied[RULE_CHAIN];
  bool created = false;
  for (int e : clauseList) {
    if (e <= 0) {
      nodeUnitWeight[e + numVars] -= ml;
      continue;
    }
    const int a = pool.lits(e)[0], b = pool.lits(e)[1];
    pool.subtractWeight(e, m, true);
    binaryWeight[a] -= ml;
    binaryWeight[b] -= ml;
    binaryWeight[-a] += ml;
    binaryWeight[-b] += ml;
    const int lits[2] = {-a, -b};
    const int np = pool.addClause(lits, 2, m);
    do_insert(-a, np);
    do_insert(-b, np);
    undoLog.addEntry(np);
    created = true;
  }
  if (created) {
    undoLog.commit(stamp, m, true);
    ++stamp;
  }
  costUpdate(m);
  gapUpdate(m);
  for (int e : clauseList) undoLog.addEntry(e);
  undoLog.commit(stamp, m, false);
  ++stamp;
  clauseList.clear();
}

// The explanation starts with the cycle (a b), (-l -a), (-l -b) and goes on
// with a chain of binary clauses from l to a unit clause.
void CNF_Formula::cycleChainTransformation(Weight m, int l) {
  Clauses& pool = clauseStore;
  std::vector<int>& e = clauseList;
  // The shape this rule relies on; anything else is resolved temporarily.
  bool shaped = e.size() >= 4 && e.back() <= 0;
  for (size_t i = 0; shaped && i + 1 < e.size(); ++i) shaped = isBinaryClause(pool, e[i]);
  TOLVAMEX_ASSERT(shaped);
  if (!shaped) {
    resolveForTest(m);
    return;
  }
  ++rules.applied[RULE_CYCLE_CHAIN];
  const int* c0 = pool.lits(e[0]);
  if (c0[0] == -l || c0[1] == -l) std::swap(e[0], e[1]);
  const int a = pool.lits(e[0])[0], b = pool.lits(e[0])[1];
  Weight m3 = pool.weight(e[0]);
  if (pool.weight(e[1]) < m3) m3 = pool.weight(e[1]);
  if (pool.weight(e[2]) < m3) m3 = pool.weight(e[2]);
  const WeightSum ml = (WeightSum)m, m3l = (WeightSum)m3;

  if (m3 > m) {
    // The cycle yields (-l) of weight m3; the conflict uses m of it.
    const Weight d = m3 - m;
    unitWeight[-l] += (WeightSum)d;
    noteUnitChange(l);
    maybePending(-l);
    nodeUnitWeight[-l] += (WeightSum)d;
    undoLog.addEntry(unitRef(-l));
    undoLog.commit(stamp, d, true);
    ++stamp;
    unary_resolution(l);
  }
  binaryWeight[-l] -= 2 * m3l;
  binaryWeight[a] -= m3l;
  binaryWeight[-a] -= m3l;
  binaryWeight[b] -= m3l;
  binaryWeight[-b] -= m3l;
  const int first[3] = {l, a, b};
  const int second[3] = {-l, -a, -b};
  for (const int* lits : {first, second}) {
    for (int j = 0; j < 3; ++j) longWeight[lits[j]] += m3l;
    const int np = pool.addClause(lits, 3, m3);
    for (int j = 0; j < 3; ++j) do_insert(lits[j], np);
    undoLog.addEntry(np);
  }
  if (m3 > m) {
    undoLog.commit(stamp, m3, true);
    ++stamp;
  }
  for (size_t i = 3; i + 1 < e.size(); ++i) {
    const int y = pool.lits(e[i])[0], z = pool.lits(e[i])[1];
    binaryWeight[-y] += ml;
    binaryWeight[-z] += ml;
    binaryWeight[y] -= ml;
    binaryWeight[z] -= ml;
    const int lits[2] = {-y, -z};
    const int np = pool.addClause(lits, 2, m);
    do_insert(-y, np);
    do_insert(-z, np);
    undoLog.addEntry(np);
  }
  if (m3 == m || e.size() > 4) {
    undoLog.commit(stamp, m, true);
    ++stamp;
  }
  if (m3 == m) {
    for (int x : e) {
      undoLog.addEntry(x);
      if (x > 0) pool.subtractWeight(x, m, true);
    }
  } else {
    for (int i = 0; i < 3; ++i) {
      pool.subtractWeight(e[(size_t)i], m3, true);
      undoLog.addEntry(e[(size_t)i]);
    }
    undoLog.commit(stamp, m3, false);
    ++stamp;
    for (size_t i = 3; i < e.size(); ++i) {
      undoLog.addEntry(e[i]);
      if (e[i] > 0) pool.subtractWeight(e[i], m, true);
    }
  }
  undoLog.commit(stamp, m, false);
  ++stamp;
  costUpdate(m);
  gapUpdate(m);
  nodeUnitWeight[e.back() + numVars] -= ml;
  clauseList.clear();
}

// The explanation starts with a cycle and goes on with longer clauses: the
// cycle is replaced for good by its unit clause (-l), which carries the
// conflict's share; the rest is resolved for this test only.
void CNF_Formula::cycleTransformation(Weight m, int l) {
  Clauses& pool = clauseStore;
  std::vector<int>& e = clauseList;
  bool shaped = e.size() >= 3;
  for (size_t i = 0; shaped && i < 3; ++i) shaped = isBinaryClause(pool, e[i]);
  TOLVAMEX_ASSERT(shaped);
  bool applied = false;
  if (shaped) {
    const int* c0 = pool.lits(e[0]);
    if (c0[0] == -l || c0[1] == -l) std::swap(e[0], e[1]);
    const int a = pool.lits(e[0])[0], b = pool.lits(e[0])[1];
    applied = process_cycle_clauses(e[0], e[1], e[2], -l, a, b);
  }
  if (!applied) {
    // The rule did not apply: the whole explanation is resolved for this
    // test only.
    resolveForTest(m);
    return;
  }
  ++rules.applied[RULE_CYCLE];
  cycleReplaced.clear();
  e.resize(e.size() - 2);
  e.erase(e.begin(), e.begin() + 3);
  TOLVAMEX_ASSERT(unitWeight[-l] >= (WeightSum)m);
  unitWeight[-l] -= (WeightSum)m;
  noteUnitChange(l);
  unary_resolution(l);
  resolveForTest(m);
}
