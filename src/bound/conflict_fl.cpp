// Resolution of a conflict whose propagation used literals derived from
// failed literals: a derived literal contributes the refutation of its
// failed literal to the explanation. Refutations (and an explanation) that
// begin with a cycle of three binary clauses are replaced for good by the
// cycle rule; the rest loses m for the rest of the test.

#include <algorithm>

#include "bound/bound_helpers.h"

namespace {

bool anyReplaced(const std::vector<int>& replaced, int a, int b, int c) {
  for (int r : replaced)
    if (r == a || r == b || r == c) return true;
  return false;
}

}  // namespace

void CNF_Formula::resolveConflictFl() {
  Clauses& pool = clauseStore;
  const int L = propTrail[propTrailTop];
  const int first = reason[-L];
  reason[-L] = 0;
  // The cycle watch recognises an explanation that begins with a cycle:
  // -1 none, 1..3 clauses recorded, 4 found (around cycLit).
  int cycleState, cyc[3] = {0, 0, 0}, cycLit = 0;
  if (first == 1) {
    clauseList.push_back(unitRef(-L));
    cycleState = -1;
  } else {
    pool.header(first) |= MARK_BIT;
    clauseList.push_back(first);
    cyc[0] = first;
    cycleState = 1;
  }

  for (int i = propTrailTop; i >= 0; --i) {
    const int u = propTrail[i];
    int k = i == propTrailTop ? unfalsifyConflicting(u, first) : unfalsify(u);
    if (k == 0 && unitWeight[-u] > 0) k = 1;
    if (k >= 1) {
      // The cases test the state from before this literal, as alternatives.
      if (k == 2) {
        if (cycleState == 3) {
          cycleState = 4;
          cycLit = u;
        } else {
          cycleState = -1;
        }
      } else if (k > 2 && cycleState != 4) {
        cycleState = -1;
      }
      const int r = reason[u];
      if (r >= 2) {
        pool.header(r) |= MARK_BIT;
        clauseList.push_back(r);
        if (cycleState == 1 || cycleState == 2) {
          cyc[cycleState] = r;
          ++cycleState;
        } else if (cycleState == 3) {
          cycleState = -1;
        }
      } else if (unitWeight[u] > 0) {
        clauseList.push_back(unitRef(u));
        if (cycleState != 4) cycleState = -1;
      } else {
        // Derived from the failed literal -u: its refutation stands in.
        failedList.push_back(-u);
        for (int c : refutation[-u]) {
          if (c < 2 || (pool.header(c) & MARK_BIT)) continue;
          pool.header(c) |= MARK_BIT;
          clauseList.push_back(c);
        }
        if (cycleState != 4) cycleState = -1;
      }
    }
    reason[u] = 0;
  }
  IF_CHECKS(checkExplanation());

  Weight m = MAXWEIGHT;
  for (int e : clauseList) {
    if (e <= 0) {
      const int x = e + numVars;
      if (unitWeight[x] < (WeightSum)m) m = toWeight(unitWeight[x]);
      reason[x] = 1;  // a unit clause of the explanation still to be lowered
    } else {
      if (clauseStore.weight(e) < m) m = clauseStore.weight(e);
      pool.header(e) &= ~MARK_BIT;
    }
  }
  const WeightSum ml = (WeightSum)m;

  // Refutations used: a cycle becomes its unit clause, which carries the
  // conflict's share instead of the three clauses. A cycle sharing a clause
  // with one replaced before in this call is left to the temporary
  // resolution: the replaced clause may no longer hold m.
  for (size_t i = failedList.size(); i-- > 0;) {
    std::vector<int>& ref = refutation[failedList[i]];
    int x, p, q;
    if (cycleOfRefutation(ref, x, p, q) && !anyReplaced(cycleReplaced, ref[0], ref[1], ref[2]) &&
        process_cycle_clauses(ref[0], ref[1], ref[2], x, p, q)) {
      ++rules.applied[RULE_CYCLE_USED];
      reason[x] = 0;
      TOLVAMEX_ASSERT(unitWeight[x] >= ml);
      unitWeight[x] -= ml;
      noteUnitChange(x);
      unary_resolution(x);
    }
    ref.clear();
  }

  // The explanation itself begins with a cycle around cycLit.
  if (cycleState == 4 && clauseStore.activeLength(cyc[0]) == 2 &&
      clauseStore.activeLength(cyc[1]) == 2 && clauseStore.activeLength(cyc[2]) == 2 &&
      !anyReplaced(cycleReplaced, cyc[0], cyc[1], cyc[2])) {
    const int p = clauseStore.lits(cyc[0])[0], q = clauseStore.lits(cyc[0])[1];
    if (process_cycle_clauses(cyc[0], cyc[1], cyc[2], -cycLit, p, q)) {
      ++rules.applied[RULE_CYCLE_EXPLANATION];
      reason[-cycLit] = 0;
      TOLVAMEX_ASSERT(unitWeight[-cycLit] >= ml);
      unitWeight[-cycLit] -= ml;
      noteUnitChange(cycLit);
      unary_resolution(cycLit);
    }
  }

  // Temporary resolution of the rest.
  std::sort(cycleReplaced.begin(), cycleReplaced.end());
  failedList.clear();
  for (int e : clauseList) {
    if (e <= 0) {
      const int x = e + numVars;
      if (reason[x] == 1) {
        reason[x] = 0;
        TOLVAMEX_ASSERT(unitWeight[x] >= ml);
        unitWeight[x] -= ml;
        noteUnitChange(x);
      }
      continue;
    }
    if (std::binary_search(cycleReplaced.begin(), cycleReplaced.end(), e)) continue;
    TOLVAMEX_ASSERT(clauseStore.weight(e) >= m && clauseStore.weight(e) <= clauseStore.weight2(e));
    clauseStore.subtractWeight(e, m, false);
    addToSums(e, -ml);
  }

  // Refutations the explanation did not use: cycles become unit clauses.
  // Those used were emptied above.
  IF_CHECKS(checkFailedLits());
  for (size_t i = lbScratch.failedLits.size(); i-- > 0;) {
    std::vector<int>& ref = refutation[lbScratch.failedLits[i]];
    int x, p, q;
    if (cycleOfRefutation(ref, x, p, q) && process_cycle_clauses(ref[0], ref[1], ref[2], x, p, q)) {
      ++rules.applied[RULE_CYCLE_UNUSED];
      unary_resolution(x);
    }
    ref.clear();
  }

  lbScratch.failedLits.clear();
  cycleReplaced.clear();
  clauseList.clear();
  propTrailTop = -1;
  gapUpdate(m);
}
