// Unary resolution of (lit) against (-lit), and insertion of a new clause
// into the active part of an occurrence list.

#include "bound/bound_helpers.h"

// The smaller of the two unit weights is certain cost: it moves into the
// cost of the node, for the whole subtree, and is logged. Amounts above
// MAXWEIGHT go in several rounds so that every amount fits its record.
void CNF_Formula::unary_resolution(int lit) {
  while (unitWeight[lit] > 0 && unitWeight[-lit] > 0) {
    const WeightSum smaller = unitWeight[lit] < unitWeight[-lit] ? unitWeight[lit] : unitWeight[-lit];
    const Weight w = smaller > (WeightSum)MAXWEIGHT ? MAXWEIGHT : toWeight(smaller);
    const WeightSum ws = (WeightSum)w;
    unitWeight[lit] -= ws;
    unitWeight[-lit] -= ws;
    nodeUnitWeight[lit] -= ws;
    nodeUnitWeight[-lit] -= ws;
    costAtLevel[level] = addCapped(costAtLevel[level], w, bestCost);
    boundGap = w > boundGap ? 0 : boundGap - w;
    undoLog.addEntry(unitRef(-lit));
    undoLog.addEntry(unitRef(lit));
    undoLog.commit(stamp, w, false);
    ++stamp;
    noteUnitChange(lit);
  }
}

void CNF_Formula::do_insert(int lit, int pos) {
  std::vector<int>& list = occurs[lit];
  list.push_back(pos);
  const int at = occursActive[lit];
  list.back() = list[(size_t)at];
  list[(size_t)at] = pos;
  ++occursActive[lit];
}
