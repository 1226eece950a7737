// Generalized unit propagation: conflicts found by simulated unit
// propagation over the working weights, extended by failed-literal tests,
// each handed to conflict resolution until the gap closes.
//
// The propagation never touches `value` or a weight. It lowers and raises
// the activeLength of clauses as literals become false and true again, and
// keeps per literal its reason (0 none, 1 unit clause / assumption /
// derived from a failed literal, else the clause that became unit on it).

#include <algorithm>
#include <cstring>

#include "bound/score_order.h"
#include "bound/bound_helpers.h"

__attribute__((always_inline)) inline bool CNF_Formula::propagateLiteral(int u) {
  propTrail[++propTrailTop] = u;
  propFalse[-u] = 1;
  int* const list = occurs[-u].data();
  int active = occursActive[-u];
  Clauses& pool = clauseStore;
  // Whether u conflicts is known before its walk: the walk cannot imply -u
  // (no clause holds a literal twice) and changes no unit weight. The
  // analysis that follows a conflict at once would take back every clause
  // the walk shortens, and the queue it would add to is dropped; what is
  // left of the walk is the moving of inactive records out of the active
  // part, which orders the list for later walks, so only that is done.
  if (reason[-u] != 0 || unitWeight[-u] > 0) {
    if (reason[-u] == 0) reason[-u] = 1;
    for (int i = active - 1; i >= 0; --i)
      if (pool.hotOf(list[i]).head & INACTIVE_BIT) moveOutInactive(list, i, active);
    occursActive[-u] = active;
    for (int i = propQueueHead; i < propQueueTail; ++i)
      if (propQueue[i] != -u) reason[propQueue[i]] = 0;
    propQueueHead = propQueueTail;
    return true;
  }
  if ((size_t)active > lbScratch.units.size()) {
    lbScratch.units.resize(2 * (size_t)active);
    lbScratch.unitLits.resize(2 * (size_t)active);
  }
  int* const units = lbScratch.units.data();
  int* const unitLits = lbScratch.unitLits.data();
  // First the walk: every clause loses -u, from its length and from its
  // rest, and those left with one literal are collected in list order.
  // Whether a clause is left with one literal is anybody's guess:
  // collecting it without a branch avoids the mispredictions. The clauses
  // made unit are handled afterwards in the same order, which gives the
  // same result, since handling one reads nothing the walk changes; the
  // literal each is left with is its rest, which the walk wrote once (no
  // clause holds -u twice).
  int unitCount = 0;
  for (int i = active - 1; i >= 0; --i) {
    const int c = list[i];
    HotRecord& r = pool.hotOf(c);
    const int h = r.head;
    if (h & INACTIVE_BIT) {
      // Out of the active part for the rest of the test: later walks skip it.
      moveOutInactive(list, i, active);
      continue;
    }
    r.head = h - 1;
    const int w = r.rest ^ -u;
    r.rest = w;
    units[unitCount] = c;
    unitLits[unitCount] = w;
    unitCount += ((h - 1) & LENGTH_MASK) == 1;
  }
  occursActive[-u] = active;
  int tail = propQueueTail;
  for (int k = 0; k < unitCount; ++k) {
    const int c = units[k];
    const int w = unitLits[k];
#ifdef TOLVAMEX_CHECKS
    {
      // Literals still free in the search come first in the record: the
      // first one not false in the propagation is the one left.
      const int* q = clauseStore.lits(c);
      int first = *q;
      while (propFalse[first]) first = *++q;
      TOLVAMEX_ASSERT(w == first);
    }
#endif
    // Queued when not implied yet; written without a branch, which would
    // go either way.
    const int before = reason[w];
    const int fresh = before == 0;
    propQueue[(size_t)tail] = w;
    tail += fresh;
    reason[w] = before | (c & -fresh);
  }
  propQueueTail = tail;
  return false;
}

void CNF_Formula::undoPropagated(int u) {
  unfalsify(u);
  reason[u] = 0;
}

bool CNF_Formula::matchCycle(int c0, int c1, int c2, int& x, int& p, int& q) {
  const int* A = clauseStore.lits(c1);
  const int* B = clauseStore.lits(c2);
  int y, z;
  if (A[0] == B[0]) {
    x = A[0], y = A[1], z = B[1];
  } else if (A[0] == B[1]) {
    x = A[0], y = A[1], z = B[0];
  } else if (A[1] == B[0]) {
    x = A[1], y = A[0], z = B[1];
  } else if (A[1] == B[1]) {
    x = A[1], y = A[0], z = B[0];
  } else {
    return false;
  }
  const int* C = clauseStore.lits(c0);
  if (!((C[0] == -y && C[1] == -z) || (C[0] == -z && C[1] == -y))) return false;
  p = C[0];
  q = C[1];
  return true;
}

bool CNF_Formula::cycleOfThree(const std::vector<int>& ref, int& x, int& p, int& q) {
  for (int j = 0; j < 3; ++j) {
    const int c = ref[(size_t)j];
    if (c < 2 || clauseStore.inactive(c) || clauseStore.activeLength(c) != 2) return false;
  }
  return matchCycle(ref[0], ref[1], ref[2], x, p, q);
}

namespace {

// A 128-bit integer whose order is that of the pair (s, v): s in its 80-bit
// form (sign, exponent, explicit-integer mantissa) made order-preserving,
// above v. The scores are finite, and -0 (a zero times a negative sum)
// counts as 0, as the floating-point comparison has it.
unsigned __int128 scoreKey(Score s, int v) {
  if (s == 0) s = 0;
  unsigned char bytes[sizeof(Score)] = {};
  std::memcpy(bytes, &s, 10);
  unsigned long long mantissa;
  std::memcpy(&mantissa, bytes, 8);
  const unsigned top = (unsigned)bytes[8] | ((unsigned)bytes[9] << 8);  // sign, exponent
  unsigned __int128 k = ((unsigned __int128)(top & 0x7FFF) << 64) | mantissa;
  const unsigned __int128 all80 = ((unsigned __int128)1 << 80) - 1;
  k = (top & 0x8000) ? (~k & (all80 >> 1)) : (k | ((unsigned __int128)1 << 79));
  return (k << 32) | (unsigned)v;
}

}  // namespace

void CNF_Formula::generalized_unit_propagation() {
  // The order of a sort of (score, variable) pairs, all distinct: sorting
  // keys of the same order gives it with cheap comparisons.
  // Where both factors are integers below 2^15 in size, the floating-point
  // score is their exact product, below 2^30 in size: a 64-bit key then
  // holds it, raised to be non-negative, above the variable.
  litScoreCount = 0;
  const WeightSum smallFactor = (WeightSum)1 << 15;
  bool small = true;
  for (int v = freeVars.first(); v <= numVars; v = freeVars.next[(size_t)v]) {
    const WeightSum a = 2 * binaryWeight[v] + longWeight[v];
    const WeightSum b = 2 * binaryWeight[-v] + longWeight[-v];
    if (a >= smallFactor || -a >= smallFactor || b >= smallFactor || -b >= smallFactor) {
      small = false;
      break;
    }
    const long long product = (long long)a * (long long)b + (1LL << 30);
    probeOrder.smallKeys[litScoreCount++] = ((unsigned long long)product << 32) | (unsigned)v;
  }
  if (small) {
    const unsigned long long* sorted = sortByScore(probeOrder.smallKeys.data(),
                                                      probeOrder.smallSpare.data(), litScoreCount);
    for (int i = 0; i < litScoreCount; ++i) litScores[i] = (int)(unsigned)sorted[i];
  } else {
    litScoreCount = 0;
    for (int v = freeVars.first(); v <= numVars; v = freeVars.next[(size_t)v]) {
      const Score score = (2 * toScore(binaryWeight[v]) + toScore(longWeight[v])) *
                          (2 * toScore(binaryWeight[-v]) + toScore(longWeight[-v]));
      probeOrder.keys[litScoreCount++] = scoreKey(score, v);
    }
    std::sort(probeOrder.keys.data(), probeOrder.keys.data() + litScoreCount);
    for (int i = 0; i < litScoreCount; ++i) litScores[i] = (int)(unsigned)probeOrder.keys[i];
  }
#ifdef TOLVAMEX_CHECKS
  {
    std::vector<std::pair<Score, int>> pairs;
    for (int v = freeVars.first(); v <= numVars; v = freeVars.next[(size_t)v])
      pairs.emplace_back((2 * (Score)binaryWeight[v] + (Score)longWeight[v]) *
                             (2 * (Score)binaryWeight[-v] + (Score)longWeight[-v]),
                         v);
    std::sort(pairs.begin(), pairs.end());
    for (int i = 0; i < litScoreCount; ++i) TOLVAMEX_ASSERT(litScores[i] == pairs[(size_t)i].second);
  }
#endif
  std::fill(probeOrder.startBits.data(), probeOrder.startBits.data() + ((litScoreCount + 63) >> 6),
            0ULL);
  for (int pos = 0; pos < litScoreCount; ++pos) {
    const int v = litScores[pos];
    probeOrder.pos[v] = pos;
    if (startCandidate(v)) probeOrder.startBits[pos >> 6] |= 1ULL << (pos & 63);
  }
  int probeStart = litScoreCount - 1;
  int unitStart = litScoreCount / 2;
  // A stop ends the conflict search early: the bound found so far is still
  // a bound, and the test restores its working values as always.
  while (boundGap != 0 && !stopRequested()) {
    bool failedFound;
    if (!detectConflictFl(failedFound, probeStart, unitStart)) break;
    if (failedFound) {
      resolveConflictFl();
    } else if (resolveConflict() < 0) {
      break;
    }
  }
  ++gupTotal;
  if (boundGap == 0) ++gupSuccess;
}

namespace {

// How often a long conflict search reads the stop flag: every this many
// starts and failed-literal tests. Reading it costs an atomic load; a
// million literals take long enough between reads otherwise.
constexpr int STOP_POLL_PERIOD = 1024;

// One call of detectConflictFl: the search for a conflict from the unit
// clauses of the node, extended by failed-literal tests when they run out.
// Its steps share the resume points of the call and what it learnt of the
// offsets it scanned.
class ConflictSearch {
 public:
  ConflictSearch(CNF_Formula& f, bool& failedFound, int& probeStart, int& unitStart)
      : formula(f), failedFound(failedFound), probeStart(probeStart), unitStart(unitStart),
        n(f.litScoreCount), probeCount(n), unitSkip(n - 1) {
    f.propQueueHead = f.propQueueTail = 0;
    failedFound = false;
  }

  // True when a conflict was found: the propagation state is left for its
  // resolution and the resume points move past what this call used.
  __attribute__((always_inline)) bool run() {
    if (n > 0) {
      for (;;) {
        if (stopNow()) break;
        if (!startFromUnitClause()) {
          unitScan = n;
          unitSkip = n - 1;
          if (!probeFailedLiterals()) break;  // every position examined: no conflict
        }
        if (propagate()) {
          advanceResumePoints();
          return true;
        }
      }
    }
    endWithoutConflict();
    return false;
  }

 private:
  bool stopNow() {
    if (--untilPoll != 0) return false;
    untilPoll = STOP_POLL_PERIOD;
    return formula.stopRequested();
  }
  bool startFromUnitClause();
  bool probeFailedLiterals();
  // The test of x as a failed literal; true when it derived a literal.
  bool testFailedLiteral(int x, int h0, int t0, long long round);
  // After a test of x that conflicted: the literal every path from x to the
  // contradiction passes through (its complement is derived), or 0.
  int analyzeFailedLiteral(int t0);
  bool propagate();
  void advanceResumePoints() {
    probeStart -= probeCount;
    if (probeStart < 0) probeStart += n;
    unitStart += unitSkip + 1;
    if (unitStart >= n) unitStart -= n;
  }
  void endWithoutConflict();
#ifdef TOLVAMEX_CHECKS
  // The literal at offset j from unitStart when it can start a propagation:
  // its unit clause has weight and it is not implied yet; else 0.
  int startable(int j) const {
    const CNF_Formula& f = formula;
    int pos = unitStart - j;
    if (pos < 0) pos += n;
    const int x = f.startLiteral(f.litScores[(size_t)pos]);
    return f.unitWeight[x] > 0 && f.reason[x] == 0 ? x : 0;
  }
#endif

  // The methods take it in a local reference first: a member reference
  // would be reloaded after every byte store of the propagation, which may
  // alias anything.
  CNF_Formula& formula;
  bool& failedFound;
  int& probeStart;
  int& unitStart;
  const int n;
  int probeCount;
  int unitSkip;
  // Offsets below unitScan were found not startable, or started, earlier in
  // this call. Neither changes before the call returns: no unit weight
  // moves during the search for a conflict, and the only literals whose
  // reason is taken back (those of a failed-literal test) are implied by the
  // test, never literals with unit weight, which all stand in the context
  // before the first test. So each search scans the offsets once in all,
  // not once per started literal, which for n unit clauses made the search
  // quadratic.
  int unitScan = 0;
  // A stop ends the search as one that found no conflict (the bound found
  // so far stays a bound).
  int untilPoll = STOP_POLL_PERIOD;
};

// Starting unit clause: the next free literal, from unitStart down, whose
// own unit clause has weight and which is not implied yet. The offsets from
// unitScan on are the positions from unitStart - unitScan down to 0, then
// from n - 1 down to unitStart + 1: only those whose start bit is set need a
// look.
inline __attribute__((always_inline)) bool ConflictSearch::startFromUnitClause() {
  CNF_Formula& f = formula;
#ifdef TOLVAMEX_CHECKS
  for (int j = 0; j < unitScan; ++j) TOLVAMEX_ASSERT(startable(j) == 0);
  for (int pos = 0; pos < n; ++pos)
    TOLVAMEX_ASSERT(((f.probeOrder.startBits[(size_t)(pos >> 6)] >> (pos & 63)) & 1) ==
                    (unsigned long long)f.startCandidate(f.litScores[(size_t)pos]));
  int expected = unitScan;
  while (expected < n && startable(expected) == 0) ++expected;
#endif
  bool started = false;
  while (unitScan < n) {
    int pos = unitStart - unitScan, low = 0;
    if (pos < 0) {
      pos += n;
      low = unitStart + 1;
    }
    const int found = f.highestStartBit(pos, low);
    if (found < 0) {
      unitScan += pos - low + 1;
      continue;
    }
    const int j = unitScan + (pos - found);
    unitScan = j + 1;
    const int x = f.startLiteral(f.litScores[(size_t)found]);
    if (f.reason[x] == 0) {
      unitSkip = j;
      f.propQueue[(size_t)f.propQueueTail++] = x;
      f.reason[x] = 1;
      started = true;
      break;
    }
  }
  TOLVAMEX_ASSERT(started ? unitSkip == expected : expected == n);
  return started;
}

// Failed-literal tests, from probeStart down, until one derives a literal.
// Until then, the context and the weights stay as they are. A test from a
// literal that an earlier test of this round implied without a conflict
// derives part of what that one derived: it ends without a conflict as
// well, and walks only lists that test already rid of inactive records. It
// would leave everything as it found it, so it is not run; checking builds
// run it and insist on both.
inline __attribute__((always_inline)) bool ConflictSearch::probeFailedLiterals() {
  CNF_Formula& f = formula;
  const int h0 = f.propQueueHead;
  const int t0 = f.propTrailTop;
  const long long round = ++f.probeOrder.round;
  const int start = probeStart, count = n;
  for (int i = 1; i <= count; ++i) {
    if (stopNow()) break;
    int pos = start - (i - 1);
    if (pos < 0) pos += count;
    const int v = f.litScores[(size_t)pos];
    const int x = f.binaryWeight[-v] + f.longWeight[-v] <= f.binaryWeight[v] + f.longWeight[v] ? v : -v;
    if (f.reason[x] != 0 || f.reason[-x] != 0) continue;
#ifndef TOLVAMEX_CHECKS
    if (f.probeOrder.quiet[x] == round) continue;
#endif
    if (testFailedLiteral(x, h0, t0, round)) {
      probeCount = i;
      return true;
    }
  }
  return false;
}

inline __attribute__((always_inline)) bool ConflictSearch::testFailedLiteral(int x, int h0, int t0, long long round) {
  CNF_Formula& f = formula;
#ifdef TOLVAMEX_CHECKS
  const bool quiet = f.probeOrder.quiet[x] == round;
  const long long movesBefore = f.rules.compactions;
#endif
  f.reason[x] = 1;
  bool conflict = f.propagateLiteral(x);
  while (!conflict && f.propQueueHead < f.propQueueTail)
    conflict = f.propagateLiteral(f.propQueue[(size_t)f.propQueueHead++]);
  TOLVAMEX_ASSERT(!quiet || (!conflict && f.rules.compactions == movesBefore));
  if (!conflict) {
    f.propQueueHead = f.propQueueTail = h0;
    while (f.propTrailTop > t0) {
      const int u = f.propTrail[(size_t)f.propTrailTop--];
      f.probeOrder.quiet[u] = round;
      f.undoPropagated(u);
    }
    return false;
  }
  const int cutLit = analyzeFailedLiteral(t0);
  if (cutLit == 0) {
    // No literal that every path passes through: treat x as not failed and
    // go on probing.
    f.propQueueHead = f.propQueueTail = h0;
    return false;
  }
  f.lbScratch.failedLits.push_back(cutLit);
  f.propQueue[(size_t)h0] = -cutLit;
  f.propQueueHead = h0;
  f.propQueueTail = h0 + 1;
  f.reason[-cutLit] = 1;
  failedFound = true;
  ++f.rules.applied[RULE_FAILED_LITERAL];
  return true;
}

// Walks the test's trail back, taking every literal back, and finds the
// last literal at which the paths to the contradiction met (a marked count
// of two or more); the explanation up to it becomes its refutation.
inline __attribute__((always_inline)) int ConflictSearch::analyzeFailedLiteral(int t0) {
  CNF_Formula& f = formula;
  Clauses& pool = f.clauseStore;
  std::vector<int>& failedList = f.failedList;
  const int u0 = f.propTrail[(size_t)f.propTrailTop];
  const int first = f.reason[-u0];
  TOLVAMEX_ASSERT(first >= 2);
  failedList.push_back(first);
  f.reason[-u0] = 0;
  if (first >= 2) pool.header(first) |= MARK_BIT;
  size_t cutSize = 0;
  int cutLit = 0;
  for (int top = f.propTrailTop; f.propTrailTop > t0; --f.propTrailTop) {
    const int u = f.propTrail[(size_t)f.propTrailTop];
    const int k = f.propTrailTop == top ? f.unfalsifyConflicting(u, first) : f.unfalsify(u);
    if (k >= 2) {
      cutSize = failedList.size();
      cutLit = u;
    }
    if (k >= 1 || f.unitWeight[-u] > 0) {
      const int r = f.reason[u];
      if (r == 1) {
        failedList.push_back(f.unitRef(u));
      } else {
        pool.header(r) |= MARK_BIT;
        failedList.push_back(r);
      }
    }
    f.reason[u] = 0;
  }
  for (size_t j = 0; j + 1 < failedList.size(); ++j)
    if (failedList[j] >= 2) pool.header(failedList[j]) &= ~MARK_BIT;
  if (cutLit != 0) {
    failedList.resize(cutSize);
    f.refutation[cutLit] = failedList;
  }
  failedList.clear();
  return cutLit;
}

// Main propagation. Without derived literals, literals that falsify a unit
// clause go first: their conflicts need no failed literal.
inline __attribute__((always_inline)) bool ConflictSearch::propagate() {
  CNF_Formula& f = formula;
  bool conflict = false;
  while (f.propQueueHead < f.propQueueTail && !conflict) {
    if (!failedFound) {
      for (int i = f.propQueueHead; i < f.propQueueTail; ++i)
        if (f.unitWeight[-f.propQueue[(size_t)i]] > 0) {
          std::swap(f.propQueue[(size_t)i], f.propQueue[(size_t)f.propQueueHead]);
          break;
        }
    }
    f.propQueueRoundEnd = f.propQueueTail;
    while (f.propQueueHead < f.propQueueRoundEnd && !conflict)
      conflict = f.propagateLiteral(f.propQueue[(size_t)f.propQueueHead++]);
  }
  return conflict;
}

// No conflict: undo everything, then turn the refutations of derived
// literals that are cycles of three binary clauses into unit clauses.
inline __attribute__((always_inline)) void ConflictSearch::endWithoutConflict() {
  CNF_Formula& f = formula;
  for (int i = f.propTrailTop; i >= 0; --i) f.undoPropagated(f.propTrail[(size_t)i]);
  IF_CHECKS(f.checkFailedLits());
  for (const int l : f.lbScratch.failedLits) {
    std::vector<int>& ref = f.refutation[l];
    int x, p, q;
    if (f.cycleOfRefutation(ref, x, p, q) && f.process_cycle_clauses(ref[0], ref[1], ref[2], x, p, q)) {
      ++f.rules.applied[RULE_CYCLE_NO_CONFLICT];
      f.unary_resolution(x);
    }
    ref.clear();
  }
  f.lbScratch.failedLits.clear();
  f.propTrailTop = -1;
  f.cycleReplaced.clear();
  f.clauseList.clear();
}

}  // namespace

bool CNF_Formula::detectConflictFl(bool& failedFound, int& probeStart, int& unitStart) {
  return ConflictSearch(*this, failedFound, probeStart, unitStart).run();
}
