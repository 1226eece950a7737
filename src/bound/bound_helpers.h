#pragma once
// Small steps that only the lower-bound procedures take, inline for the hot
// loops of the propagation and the conflict analysis.

#include <utility>

#include "formula/cnf_formula.h"

// Takes back the propagation's falsification of -u: raises the activeLength
// of the clauses in the active part of occurs[-u], puts -u back into their
// rest, and returns how many of them carry the mark bit.
inline int CNF_Formula::unfalsify(int u) {
  propFalse[-u] = 0;
  // Locals: the stores into the pool cannot then be taken to change the
  // list or its length, which would be reloaded at every step.
  const int* const list = occurs[-u].data();
  const int n = occursActive[-u];
  int marked = 0;
  for (int j = 0; j < n; ++j) {
    HotRecord& r = clauseStore.hotOf(list[j]);
    marked += (r.head >> 29) & 1;  // MARK_BIT
    ++r.head;
    r.rest ^= -u;
  }
  return marked;
}

// unfalsify for the literal a conflict stopped at, on top of the trail: the
// propagation left its walk out (it only moved inactive records), so there
// is nothing to take back. Of the records its active list names, the only
// one marked is `first`, the clause that implied -u when it is one (1: a
// unit clause or assumption): the analysis marks nothing else before it, and
// the clause stayed active since it was walked.
inline int CNF_Formula::unfalsifyConflicting(int u, int first) {
  propFalse[-u] = 0;
  const int marked = first >= 2 ? 1 : 0;
#ifdef TOLVAMEX_CHECKS
  int counted = 0;
  for (int j = 0; j < occursActive[-u]; ++j)
    counted += (clauseStore.header(occurs[-u][(size_t)j]) & MARK_BIT) != 0;
  TOLVAMEX_ASSERT(counted == marked);
#endif
  return marked;
}

// The pair-matrix slot of the unordered literal pair {u, v}. The four sign
// combinations of two variables lie side by side, so the slot of a
// three-literal clause and those of its resolution partners, which differ in
// one sign, share a cache line.
inline int& CNF_Formula::pairCell(int u, int v) {
  int vu = u < 0 ? -u : u, vv = v < 0 ? -v : v;
  if (vu > vv || (vu == vv && u > v)) {
    std::swap(u, v);
    std::swap(vu, vv);
  }
  return pairMatrix[((size_t)(vu - 1) * (size_t)numVars + (size_t)(vv - 1)) * 4 +
                    (u < 0 ? 2 : 0) + (v < 0 ? 1 : 0)];
}

// The literal of v whose unit clause may start a conflict search: v when its
// unit weight is not 0, else -v. Whether that unit clause has weight.
inline int CNF_Formula::startLiteral(int v) const { return unitWeight[v] != 0 ? v : -v; }
inline bool CNF_Formula::startCandidate(int v) const { return unitWeight[startLiteral(v)] > 0; }

// Every change to a unit weight during generalized unit propagation passes
// here, so that the start bits stay those of startCandidate. Elsewhere the
// position is stale and the bit meaningless: the bits are set again at the
// start of every propagation.
inline void CNF_Formula::noteUnitChange(int lit) {
  const int v = lit < 0 ? -lit : lit;
  const int pos = probeOrder.pos[v];
  const unsigned long long bit = 1ULL << (pos & 63);
  if (startCandidate(v))
    probeOrder.startBits[(size_t)(pos >> 6)] |= bit;
  else
    probeOrder.startBits[(size_t)(pos >> 6)] &= ~bit;
}

// The highest position in [low, high] whose start bit is set, or -1.
inline int CNF_Formula::highestStartBit(int high, int low) const {
  const Buffer<unsigned long long>& bits = probeOrder.startBits;
  int w = high >> 6;
  unsigned long long b = bits[(size_t)w] & (~0ULL >> (63 - (high & 63)));
  for (;;) {
    if (b) {
      const int found = w * 64 + 63 - __builtin_clzll(b);
      return found >= low ? found : -1;
    }
    if (--w < (low >> 6)) return -1;
    b = bits[(size_t)w];
  }
}

// Moves the inactive record at list[i] out of the active part
// list[0..active): the last active record takes its place. A walk that
// leaves its clauses alone still moves records this way, since the order it
// leaves decides that of later walks.
inline void CNF_Formula::moveOutInactive(int* list, int i, int& active) {
  IF_CHECKS(++rules.compactions);
  const int c = list[i];
  --active;
  list[i] = list[active];
  list[active] = c;
}

// The cycle (p q), (x -p), (x -q) in the first three clauses of a
// refutation, all active with two active literals. Most refutations looked
// at are empty: those cost no call.
inline bool CNF_Formula::cycleOfRefutation(const std::vector<int>& ref, int& x, int& p, int& q) {
  return ref.size() >= 3 && cycleOfThree(ref, x, p, q);
}

// Resolves the whole explanation for this test only: lowers it by m, empties
// it and closes m of the gap.
inline void CNF_Formula::resolveForTest(Weight m) {
  temporaryResolution(m, 0);
  clauseList.clear();
  gapUpdate(m);
}

inline void CNF_Formula::gapUpdate(Weight m) { boundGap = boundGap >= m ? boundGap - m : 0; }
inline void CNF_Formula::costUpdate(Weight m) {
  costAtLevel[(size_t)level] = addCapped(costAtLevel[(size_t)level], m, bestCost);
}
