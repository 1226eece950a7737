// Resolution of a conflict found by unit propagation alone: trace the
// explanation, take its smallest weight m, and remove m from it, either for
// the rest of the test or for good by one of the permanent transformations.

#include "bound/bound_helpers.h"

void CNF_Formula::temporaryResolution(Weight m, size_t from) {
  const WeightSum ml = (WeightSum)m;
  for (size_t i = from; i < clauseList.size(); ++i) {
    const int p = clauseList[i];
    if (p <= 0) continue;  // unit clauses were lowered already
    addToSums(p, -ml);
    TOLVAMEX_ASSERT(clauseStore.weight(p) >= m && clauseStore.weight(p) <= clauseStore.weight2(p));
    clauseStore.subtractWeight(p, m, false);
  }
}

// Before: the propagation state of a conflict without derived literals
// (see detectConflictFl). After: that state is cleared, the working values
// of the explanation are lower by m and the gap is lower by m. Returns -1,
// changing nothing but the propagation state, when the conflict is not one
// this procedure can explain.
long long CNF_Formula::resolveConflict() {
  Clauses& pool = clauseStore;
  const int L = propTrailTop >= 0 ? propTrail[propTrailTop] : 0;
  const int first = L != 0 ? reason[-L] : 0;
  TOLVAMEX_ASSERT(L != 0 && first != 0);
  if (L == 0 || first == 0) {
    // No conflict at L, so its walk was done: everything is taken back.
    for (int i = propTrailTop; i >= 0; --i) undoPropagated(propTrail[i]);
    propTrailTop = -1;
    return -1;
  }

  reason[-L] = 0;
  if (first == 1) {
    clauseList.push_back(unitRef(-L));
  } else {
    pool.header(first) |= MARK_BIT;
    clauseList.push_back(first);
  }
  int cutIndex = -1, cutUnit = 0, cycleSize = -1, cycleLit = 0;
  for (int i = propTrailTop; i >= 0; --i) {
    const int lit = propTrail[i];
    const int k = i == propTrailTop ? unfalsifyConflicting(lit, first) : unfalsify(lit);
    if (k >= 1 || unitWeight[-lit] > 0) {
      if (k == 2) {
        cycleSize = (int)clauseList.size();
        cycleLit = lit;
      }
      if (k >= 2) cutIndex = -1;
      const int r = reason[lit];
      if (r == 1) {
        clauseList.push_back(unitRef(lit));
        if (i != 0) cutIndex = -1;
      } else {
        // A literal implied by a clause that also has a unit clause of its
        // own: the explanation may stop at that unit clause.
        if (unitWeight[lit] > 0) {
          cutIndex = (int)clauseList.size();
          cutUnit = unitRef(lit);
        }
        pool.header(r) |= MARK_BIT;
        clauseList.push_back(r);
      }
    }
    reason[lit] = 0;
  }
  if (cutIndex >= 0 && (size_t)cutIndex + 1 < clauseList.size()) {
    while (clauseList.size() > (size_t)cutIndex) {
      if (clauseList.back() > 0) pool.header(clauseList.back()) &= ~MARK_BIT;
      clauseList.pop_back();
    }
    clauseList.push_back(cutUnit);
  }
  IF_CHECKS(checkExplanation());

  Weight m = MAXWEIGHT;
  for (int e : clauseList) {
    if (e > 0) {
      if (clauseStore.weight(e) < m) m = clauseStore.weight(e);
    } else if (unitWeight[e + numVars] < (WeightSum)m) {
      m = toWeight(unitWeight[e + numVars]);
    }
  }
  propTrailTop = -1;
  int firstLong = -1, units = 0;
  for (size_t i = 0; i < clauseList.size(); ++i) {
    const int e = clauseList[i];
    if (e > 0) {
      pool.header(e) &= ~MARK_BIT;
      if (firstLong < 0 && (pool.header(e) & LENGTH_MASK) > 2) firstLong = (int)i;
    } else {
      TOLVAMEX_ASSERT(unitWeight[e + numVars] >= (WeightSum)m);
      unitWeight[e + numVars] -= (WeightSum)m;
      noteUnitChange(e + numVars);
      ++units;
    }
  }

  if (firstLong >= 0) {
    if (firstLong > 2 && cycleSize == 3) {
      cycleTransformation(m, cycleLit);
      return 0;
    }
  } else if (units == 2) {
    chainTransformation(m);
    return 0;
  } else if (cycleSize == 3) {
    cycleChainTransformation(m, cycleLit);
    return 0;
  }
  ++rules.applied[RULE_TEMPORARY];
  resolveForTest(m);
  return 0;
}
