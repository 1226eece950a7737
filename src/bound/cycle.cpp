// The cycle rule: (p q), (x -p), (x -q) of smallest weight m become the unit
// (x) of weight m and the clauses (-x p q), (x -p -q) of weight m. Every
// assignment falsifies the same weight before and after, so the optimum is
// unchanged; the unit can then be resolved against (-x).

#include "bound/bound_helpers.h"

// c0 = (p q); c1 and c2 hold x with -p and with -q, in either order; all
// three with two active literals. Returns false, changing nothing, when the
// literals are degenerate or one of the clauses is inactive.
bool CNF_Formula::process_cycle_clauses(int c0, int c1, int c2, int x, int p, int q) {
  if (x == q || x == p || p == -q) return false;
  Clauses& pool = clauseStore;
  if (pool.inactive(c0) || pool.inactive(c1) || pool.inactive(c2)) return false;
  Weight m = pool.weight(c0);
  if (pool.weight(c1) < m) m = pool.weight(c1);
  if (pool.weight(c2) < m) m = pool.weight(c2);
  const WeightSum ml = (WeightSum)m;

  for (int c : {c0, c1, c2}) {
    undoLog.addEntry(c);
    cycleReplaced.push_back(c);
    pool.subtractWeight(c, m, true);
  }
  undoLog.commit(stamp, m, false);
  ++stamp;

  unitWeight[x] += ml;
  noteUnitChange(x);
  nodeUnitWeight[x] += ml;
  maybePending(x);

  undoLog.addEntry(unitRef(x));
  binaryWeight[x] -= 2 * ml;
  binaryWeight[p] -= ml;
  binaryWeight[-p] -= ml;
  binaryWeight[q] -= ml;
  binaryWeight[-q] -= ml;
  const int first[3] = {-x, p, q};
  const int second[3] = {x, -p, -q};
  for (const int* lits : {first, second}) {
    for (int j = 0; j < 3; ++j) longWeight[lits[j]] += ml;
    const int np = pool.addClause(lits, 3, m);
    clauseList.push_back(np);
    for (int j = 0; j < 3; ++j) do_insert(lits[j], np);
    undoLog.addEntry(np);
  }
  undoLog.commit(stamp, m, true);
  ++stamp;
  return true;
}
