// Setting a literal true at the next level, with all incremental
// bookkeeping in one pass over the two occurrence lists of its variable.

#include <cstdio>

#include "formula/cnf_formula.h"

// Before: lit is free. Returns false, changing nothing, when the unit
// clauses (-lit) alone bring the cost to bestCost. After a true return the
// sums of every free literal describe the clauses active at the new level,
// falsified literals stand behind the active prefix of their clauses in
// reverse order of falsification, and the resolutions of complementary unit
// clauses are on the undo log. unassignLiteral relies on exactly this layout.
bool CNF_Formula::assignLiteral(int lit) {
  const Weight c = costAtLevel[level];
  const WeightSum falsified = unitWeight[-lit];
  // Written as a negated "<" so that an unordered comparison refuses too.
  if (!((WeightSum)c + falsified < (WeightSum)bestCost)) return false;
  IF_CHECKS(checkSnapshotPush());
  settled.atLevel[level] = settled.trail.size();

  for (int x : {lit, -lit}) {
    int i = pendingIndex[x];
    if (i < 0) continue;
    int last = pending[--pendingCount];
    pending[i] = last;
    pendingIndex[last] = i;
    pendingIndex[x] = -1;
    dropped[droppedCount++] = x;
  }

  costAtLevel[level + 1] = addNoWrap(c, toWeight(falsified));

  int* words = clauseStore.words.data();
  // Clauses satisfied by lit leave the sums. They stay in occurs[lit] so
  // that the undo finds them again; stale entries are dropped on the way.
  std::vector<int>& sat = occurs[lit];
  for (int i = (int)sat.size() - 1; i >= 0; --i) {
    const int p = sat[i];
    const int h = clauseStore.header(p);
    if (h & INACTIVE_BIT) {
      dropInactive(sat, i);
      continue;
    }
    const int a = h & LENGTH_MASK;
    if (a <= 1) continue;
    unsettleDropped(p);
    clauseStore.header(p) = h | INACTIVE_BIT;
    addToSums(p, -(WeightSum)clauseStore.weight(p));
  }

  purgeStamp[lit] = stamp;
  occursActive[lit] = (int)sat.size();
  ++stamp;
  value[lit > 0 ? lit : -lit] = lit > 0 ? 1 : -1;
  freeVars.take(lit > 0 ? lit : -lit);
  trail[level++] = lit;
  purgeStamp[-lit] = stamp;
  ++stamp;

  // Clauses shortened by -lit becoming false.
  const int nl = -lit;
  std::vector<int>& shortened = occurs[nl];
  for (int i = occursActive[nl] - 1; i >= 0; --i) {
    const int p = shortened[i];
    const int h = clauseStore.header(p);
    if (h & INACTIVE_BIT) {
      dropInactive(shortened, i);
      continue;
    }
    int* cl = words + p + RECORD_EXTRA;
    const int a = h & LENGTH_MASK;
    TOLVAMEX_ASSERT((h & SAVED_MASK) >> SAVED_SHIFT == a);
    // A two-literal clause becomes a unit weight and leaves the lists.
    if (a == 2)
      unsettleDropped(p);
    else if (a == 3)
      unsettleShortened(p);
    else
      unsettle(p);
    if (cl[a - 1] != nl) {
      int j = 0;
      while (cl[j] != nl) ++j;
      cl[j] = cl[a - 1];
      cl[a - 1] = nl;
    }
    clauseStore.hotOf(p).rest ^= nl;
    // The saved length follows: it is the length at the start of every
    // lower-bound test (the propagation lowers activeLength alone).
    clauseStore.header(p) = h - 1 - (1 << SAVED_SHIFT);
    const int n = a - 1;
    const Weight wt = clauseStore.weight(p);
    const WeightSum w = (WeightSum)wt;
    if (n == 2) {
      binaryWeight[cl[0]] += w;
      binaryWeight[cl[1]] += w;
      longWeight[cl[0]] -= w;
      longWeight[cl[1]] -= w;
      longWeight[nl] -= w;
    } else if (n == 1) {
      const int u = cl[0];
      binaryWeight[u] -= w;
      binaryWeight[nl] -= w;
      unitWeight[u] += w;
      nodeUnitWeight[u] += w;
      // (u) against (-u): the smaller weight is certain cost.
      unary_resolution(u);
      maybePending(u);
      // Its weight now lives in unitWeight[u].
      clauseStore.header(p) |= INACTIVE_BIT;
    }
  }
  occursActive[nl] = (int)shortened.size();

  if (level == numVars) {
    for (int v = 0; v <= numVars; ++v) bestValue[v] = value[v];
    bestCost = costAtLevel[level];
    localSearch();
    reportBest();
  }
  return true;
}
