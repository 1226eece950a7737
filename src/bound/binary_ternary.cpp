// Binary-ternary resolution around one literal a of a free variable: merge
// clauses with the same active literals, resolve (a b)(a -b) into the unit
// (a), and (a x y)(a -x y) into (a y). Every change is logged, so it holds
// for the whole subtree of the node.
//
// Partners are found through two slot tables that are zero between calls:
// reason[b] for the two-literal clause (a b), and the pair matrix cell of
// {x, y} for the three-literal clause (a x y).

#include "bound/bound_helpers.h"

namespace {

inline bool sumFits(Weight a, Weight b) { return a <= ~0ULL - b; }

}  // namespace

// Before: occursActive covers the whole list of every free literal, the
// slot tables are zero, clauseList is empty.
// After: occurs[a] holds no inactive record, is wholly active, and ends with
// the two-literal clauses created here; purgeStamp[a] is the stamp of this
// call; settled.mark[a] tells whether the call changed nothing but drops.
// Returns the unit weight derived for (a).
WeightSum CNF_Formula::binary_ternary_resolution(int a) {
  std::vector<int>& list = occurs[a];
  const long long stampBefore = stamp;
  // Whether a clause gained working weight in this call. Until one does,
  // every catch-up below is a no-op: at the start of a call the working and
  // node weights of the clauses in the list agree (outside a test they
  // always do, and a call catches up every representative it raised before
  // it returns).
  bool grew = false;
  Clauses& pool = clauseStore;
  // The two literals other than a of a three-literal clause, ordered.
  // Written as selects rather than a loop: which position holds a is
  // anybody's guess, and a mispredicted branch costs more than the loads.
  auto others = [&](int p, int& x, int& y) {
    const int* cl = pool.lits(p);
    const int o0 = cl[0] == a ? cl[1] : cl[0];
    const int o1 = cl[2] == a ? cl[1] : cl[2];
    x = o0 < o1 ? o0 : o1;
    y = o0 < o1 ? o1 : o0;
  };
  auto otherOfTwo = [&](int p) { return pool.hotOf(p).rest ^ a; };
  // Both weights of a clause drop by w; at zero it is inactive.
  auto lose = [&](int p, Weight w) { pool.subtractWeight(p, w, true); };
  // A representative whose working weight grew by merges gets its node
  // weight caught up, as a logged change.
  auto catchUp = [&](int p) {
    if (!grew) return;
    const Weight w = pool.weight(p), w2 = pool.weight2(p);
    if (w == w2) return;
    undoLog.addEntry(p);
    undoLog.commit(stamp, w - w2, true);
    ++stamp;
    pool.setWeight2(p, w);
  };
  auto removeAt = [&](int i) {
    list[(size_t)i] = list.back();
    list.pop_back();
  };

  // First pass: drop inactive entries, merge clauses with the same active
  // literals into the first one met. The snapshot the test needs (node
  // weight equal to the working weight, saved length equal to the active
  // one) is already there: the assignments keep the saved length, and the
  // weights agree at the start of a call. A two-literal clause is then
  // handled from its hot record alone.
  // It also notes whether the second pass can find anything: a slot met
  // filled (a merge), or a clause whose resolution partner was met before
  // it ((a -b) for (a b), (a -x y) or (a x -y) for (a x y)); of two
  // partners the later one sees the earlier.
  if (lbScratch.slots.size() < list.size()) lbScratch.slots.resize(2 * list.size());
  int** const slots = lbScratch.slots.data();
  int slotCount = 0;
  bool work = false;
  for (int i = (int)list.size() - 1; i >= 0; --i) {
    const int s = list[(size_t)i];
    const int h = pool.header(s);
    if (h & INACTIVE_BIT) {
      dropInactive(list, i);
      continue;
    }
    TOLVAMEX_ASSERT(pool.weight2(s) == pool.weight(s));
    TOLVAMEX_ASSERT((h & SAVED_MASK) >> SAVED_SHIFT == (h & LENGTH_MASK));
    const int len = h & LENGTH_MASK;
    int* slot;
    if (len == 2) {
      const int b = otherOfTwo(s);
      slot = &reason[b];
      work |= (*slot | reason[-b]) != 0;
    } else if (len == 3 && pairMatrix) {
      int x, y;
      others(s, x, y);
      slot = &pairCell(x, y);
      work |= (*slot | pairCell(-x, y) | pairCell(x, -y)) != 0;
    } else {
      continue;
    }
    if (*slot == 0) {
      *slot = s;
      slots[slotCount++] = slot;
      continue;
    }
    const int rep = *slot;
    const Weight w = pool.weight(s);
    // A merge whose sum would not fit in 64 bits leaves both clauses apart.
    if (!sumFits(pool.weight(rep), w)) continue;
    pool.addWeight(rep, w);
    grew = true;
    lose(s, w);
    undoLog.addEntry(s);
    undoLog.commit(stamp, w, false);
    ++stamp;
    ++rules.applied[RULE_MERGE];
  }

  if (!work) {
    // Nothing to merge or resolve: what the second pass would do is clear
    // the slots, and the list is a fixed point.
    for (int k = 0; k < slotCount; ++k) *slots[k] = 0;
    IF_CHECKS(checkNoResolution(a));
    settled.set(a, SETTLED_YES);
    occursActive[a] = (int)list.size();
    purgeStamp[a] = stamp;
    ++stamp;
    return 0;
  }

  // Second pass: resolution.
  WeightSum derived = 0;
  for (int i = (int)list.size() - 1; i >= 0; --i) {
    const int s = list[(size_t)i];
    const int h = pool.header(s);
    if (h & INACTIVE_BIT) {
      removeAt(i);
      continue;
    }
    const int len = h & LENGTH_MASK;
    if (len == 2) {
      const int b = otherOfTwo(s);
      if (reason[b] != s) continue;
      reason[b] = 0;
      catchUp(s);
      const int q = reason[-b];
      if (q == 0) continue;
      reason[-b] = 0;
      catchUp(q);
      const Weight ws = pool.weight(s);
      const Weight w = pool.weight(q) <= ws ? pool.weight(q) : ws;
      lose(q, w);
      lose(s, w);
      const WeightSum wl = (WeightSum)w;
      binaryWeight[b] -= wl;
      binaryWeight[-b] -= wl;
      binaryWeight[a] -= 2 * wl;
      undoLog.addEntry(q);
      undoLog.addEntry(s);
      undoLog.commit(stamp, w, false);
      ++stamp;
      derived += wl;
      ++rules.applied[RULE_UNIT_RESOLVENT];
      if (w == ws) removeAt(i);
    } else if (len == 3 && pairMatrix) {
      int x, y;
      others(s, x, y);
      int& own = pairCell(x, y);
      // Only the representative resolves: a clause left unmerged because
      // its sum would not fit is not the one its cell names.
      if (own != s) continue;
      own = 0;
      catchUp(s);
      Weight r = pool.weight(s);
      // Resolve on x with (a -x y), then on y with (a x -y).
      for (int side2 = 0; side2 < 2; ++side2) {
        const int kept = side2 == 0 ? y : x;     // literal of the resolvent
        const int clash = side2 == 0 ? x : y;    // literal resolved upon
        int& partnerCell = pairCell(-clash, kept);
        const int t = partnerCell;
        if (t == 0) continue;
        catchUp(t);
        Weight w;
        if (r >= pool.weight(t)) {
          w = pool.weight(t);
          partnerCell = 0;
        } else {
          w = r;
        }
        lose(t, w);
        lose(s, w);
        undoLog.addEntry(t);
        undoLog.addEntry(s);
        undoLog.commit(stamp, w, false);
        ++stamp;
        const WeightSum wl = (WeightSum)w;
        ++rules.applied[RULE_BINARY_RESOLVENT];
        binaryWeight[a] += wl;
        binaryWeight[kept] += wl;
        longWeight[a] -= 2 * wl;
        longWeight[kept] -= 2 * wl;
        longWeight[clash] -= wl;
        longWeight[-clash] -= wl;
        // The resolvent (a kept): into the representative of (a kept) not
        // yet reached, when its weight can take it, else a new clause.
        const int rep = reason[kept];
        if (rep != 0 && sumFits(pool.weight(rep), w)) {
          pool.addWeight(rep, w);
          grew = true;
        } else {
          const int lits[2] = {a, kept};
          const int np = pool.addClause(lits, 2, w);
          clauseList.push_back(np);
          occurs[kept].push_back(np);
          ++occursActive[kept];
          undoLog.addEntry(np);
          undoLog.commit(stamp, w, true);
          ++stamp;
        }
        if (w == r) {
          removeAt(i);
          break;
        }
        r -= w;
      }
    }
  }

  // Nothing logged or created (inactive records dropped at most):
  // the list is a fixed point, and a call on the same clauses, in whatever
  // order, changes nothing again.
  settled.set(a, stamp == stampBefore && clauseList.empty() ? SETTLED_YES : SETTLED_NO);
  for (int p : clauseList) list.push_back(p);
  clauseList.clear();
  occursActive[a] = (int)list.size();
  purgeStamp[a] = stamp;
  ++stamp;
  return derived;
}

bool CNF_Formula::binaryWork(int a) {
  const std::vector<int>& list = occurs[a];
  if (lbScratch.slots.size() < list.size()) lbScratch.slots.resize(2 * list.size());
  int** const slots = lbScratch.slots.data();
  int slotCount = 0;
  bool work = false;
  for (int i = (int)list.size() - 1; i >= 0; --i) {
    const int s = list[(size_t)i];
    const HotRecord& r = clauseStore.hotOf(s);
    if ((r.head & INACTIVE_BIT) || (r.head & LENGTH_MASK) != 2) continue;
    const int b = r.rest ^ a;
    work |= (reason[b] | reason[-b]) != 0;
    if (reason[b] == 0) {
      reason[b] = s;
      slots[slotCount++] = &reason[b];
    }
  }
  for (int k = 0; k < slotCount; ++k) *slots[k] = 0;
  return work;
}
