// The lower-bound test of a node: binary-ternary resolution around every
// free literal, resolution of complementary unit clauses into the cost, then
// generalized unit propagation while the gap is open. Working values are
// restored from the node values at the end.

#include <algorithm>

#include "formula/cnf_formula.h"

namespace {

// Logs the change of the node unit weight of x from its node value to
// (node value + delta - m), in records of at most MAXWEIGHT each.
void commitUnitChange(CNF_Formula& f, int x, WeightSum delta, WeightSum m) {
  if (delta == m) return;
  const bool added = delta > m;
  WeightSum d = added ? delta - m : m - delta;
  while (d > 0) {
    const Weight c = d > (WeightSum)MAXWEIGHT ? MAXWEIGHT : toWeight(d);
    if (c == 0) break;
    d -= (WeightSum)c;
    f.undoLog.addEntry(f.unitRef(x));
    f.undoLog.commit(f.stamp, c, added);
    ++f.stamp;
  }
}

}  // namespace

bool CNF_Formula::lowerBoundExceedsBest() {
  boundGap = bestCost - costAtLevel[level];
  if (boundGap == 0) return true;
  ++stamp;

  for (int v = 1; v <= numVars; ++v) {
    if (value[v] != 0) continue;
    conflictWeight[v] = 0;
    conflictWeight[-v] = 0;
    unitWeight[v] += binary_ternary_resolution(v);
    maybePending(v);
    unitWeight[-v] += binary_ternary_resolution(-v);
    maybePending(-v);
  }

  if (boundGap != 0) {
    for (int v = 1; v <= numVars && boundGap != 0; ++v) {
      if (value[v] != 0) continue;
      const WeightSum m = std::min(unitWeight[v], unitWeight[-v]);
      const WeightSum dPos = unitWeight[v] - nodeUnitWeight[v];
      const WeightSum dNeg = unitWeight[-v] - nodeUnitWeight[-v];
      if ((WeightSum)costAtLevel[level] + m >= (WeightSum)bestCost)
        costAtLevel[level] = bestCost;
      else
        costAtLevel[level] += toWeight(m);
      if ((WeightSum)boundGap < m)
        boundGap = 0;
      else
        boundGap -= toWeight(m);
      unitWeight[v] -= m;
      unitWeight[-v] -= m;
      commitUnitChange(*this, v, dPos, m);
      commitUnitChange(*this, -v, dNeg, m);
      nodeUnitWeight[v] = unitWeight[v];
      nodeUnitWeight[-v] = unitWeight[-v];
    }
    if (boundGap != 0) generalized_unit_propagation();
  }

  // Every free literal's list: drop clauses whose node weight is gone, give
  // back the working weight that conflict resolution took (counted once, in
  // the list of the clause's first literal), and make the list active again.
  int* words = clauseStore.words;
  for (int v = 1; v <= numVars; ++v) {
    if (value[v] != 0) continue;
    for (int x : {v, -v}) {
      std::vector<int>& list = occurs[x];
      for (int i = (int)list.size() - 1; i >= 0; --i) {
        const int p = list[(size_t)i];
        const Weight w2 = clauseStore.weight2(p);
        if (w2 == 0) {
          list[(size_t)i] = list.back();
          list.pop_back();
          continue;
        }
        const Weight w = clauseStore.weight(p);
        const int* cl = words + p + RECORD_EXTRA;
        if (cl[0] != x || w == w2) continue;
        const WeightSum d = (WeightSum)(w2 - w);
        const int a = words[p] & LENGTH_MASK;
        if (a == 2) {
          binaryWeight[cl[0]] += d;
          binaryWeight[cl[1]] += d;
          conflictWeight[cl[0]] += d;
          conflictWeight[cl[1]] += d;
        } else if (a > 0) {
          for (int j = 0; j < a; ++j) {
            longWeight[cl[j]] += d;
            conflictWeight[cl[j]] += d;
          }
        }
        clauseStore.setWeight(p, w2);
        words[p] &= ~INACTIVE_BIT;
      }
    }
    for (int x : {v, -v}) {
      std::vector<int>& list = occurs[x];
      if (occursActive[x] < (int)list.size())
        std::reverse(list.begin() + occursActive[x], list.end());
      occursActive[x] = (int)list.size();
    }
    purgeStamp[v] = stamp;
    purgeStamp[-v] = stamp + 1;
    stamp += 2;
  }

  for (int v = 1; v <= numVars; ++v) {
    if (value[v] != 0) continue;
    conflictWeight[v] += nodeUnitWeight[v] - unitWeight[v];
    conflictWeight[-v] += nodeUnitWeight[-v] - unitWeight[-v];
    unitWeight[v] = nodeUnitWeight[v];
    unitWeight[-v] = nodeUnitWeight[-v];
  }
  return boundGap == 0;
}
