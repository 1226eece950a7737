// Consistency checks of the formula state. They re-derive from scratch
// what the search and the lower bound keep incrementally and abort with a
// message at the first difference. Only debug and test builds call them.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>

#include "formula/checks.h"

#include "formula/cnf_formula.h"
#include "formula/dimacs.h"

// Compares a formula's records, occurrence lists and weight sums with fresh recounts and with
// earlier copies of themselves. checkRecordInput creates the CheckState and stores the current
// clauses in it; without that state, checkSnapshotPush and checkSnapshotPop do nothing. Those two
// work as a stack: a pop takes the newest snapshot and compares it with one taken on the spot, so
// each undo needs the push made before its change. checkInvariants uses no stored state, but must
// run between operations, when no lower-bound test has changes pending.
bool InDebug = false;

// std::abort need not write out buffered output, so stdout is flushed first; otherwise the last
// lines before the failure could be lost.
void tolvamexCheckFailed(const char* what, const char* file, int line) {
  std::fflush(stdout);
  std::fprintf(stderr, "tolvamex: consistency check failed at %s:%d: %s\n", file, line, what);
  std::abort();
}

namespace {

struct ClauseImage {
  int header;  // activeLength and inactive bit
  Weight weight, weight2;
  std::vector<int> active;  // sorted active literals
  bool operator==(const ClauseImage& o) const {
    return header == o.header && weight == o.weight && weight2 == o.weight2 && active == o.active;
  }
};

}  // namespace

struct CheckState::Snapshot {
  std::map<int, ClauseImage> clauses;
  std::vector<WeightSum> unit, nodeUnit, binary, longer;  // by literal + n
  std::vector<std::vector<int>> activeEntries;            // by literal + n, sorted
};

// Defined here because destroying the snapshots needs the complete Snapshot type, which the header
// only declares.
CheckState::~CheckState() = default;

void CheckSlot::Free::operator()(CheckState* c) const { delete c; }
void CheckSlot::make() { state.reset(new CheckState); }

CheckSlot::CheckSlot(const CheckSlot& o) { *this = o; }

// Snapshots are owned through unique_ptr, so each is cloned; both formulas can then pop their own
// stacks independently. Copying an empty slot leaves this one empty.
CheckSlot& CheckSlot::operator=(const CheckSlot& o) {
  if (this == &o) return *this;
  state.reset();
  if (o.state) {
    make();
    state->input = o.state->input;
    state->emptyWeight = o.state->emptyWeight;
    for (const auto& snapshot : o.state->snapshots)
      state->snapshots.push_back(std::make_unique<CheckState::Snapshot>(*snapshot));
  }
  return *this;
}

std::set<int> listedRecords(const CNF_Formula& f) {
  std::set<int> out;
  for (int l = -f.numVars; l <= f.numVars; ++l)
    if (l != 0)
      for (int p : f.occurs[l]) out.insert(p);
  return out;
}

// val is indexed by variable: positive is true, negative is false. With val[3] = -1 the literal -3
// gives 1 and satisfies its clause, while 3 gives -1. A zero satisfies neither literal, and an
// empty clause always costs its weight.
unsigned __int128 costUnder(const std::vector<InputClause>& clauses, const signed char* val) {
  unsigned __int128 c = 0;
  for (const InputClause& ic : clauses) {
    bool sat = false;
    for (int l : ic.lits)
      if ((l > 0 ? val[l] : -val[-l]) > 0) {
        sat = true;
        break;
      }
    if (!sat) c += (unsigned __int128)ic.weight;
  }
  return c;
}

namespace {

using Snapshot = CheckState::Snapshot;

// A snapshot copies the whole state, so they stop at 12 * 3 = 36 variables. Push and pop must get
// the same answer here, or the stack loses its pairing.
bool small(const CNF_Formula& f) { return f.numVars <= CHECK_VARIABLES * 3; }

// Sorted, so that an undo may leave the active literals of a record in another order without
// counting as a difference.
std::vector<int> activeLits(CNF_Formula& f, int p) {
  const int* l = f.clauseStore.lits(p);
  std::vector<int> a(l, l + f.clauseStore.activeLength(p));
  std::sort(a.begin(), a.end());
  return a;
}

Snapshot takeSnapshot(CNF_Formula& f) {
  Snapshot s;
  const int n = f.numVars;
  const Clauses& pool = f.clauseStore;
  for (int p : listedRecords(f)) {
    // A record awaiting reclaim is left out, as if no list named it; checkSnapshotPop allows for
    // such losses.
    if (pool.header(p) & RECLAIM_BIT) continue;
    ClauseImage c;
    // The other header bits, such as the saved length, are dropped and so do not take part in the
    // comparison.
    c.header = pool.header(p) & (LENGTH_MASK | INACTIVE_BIT);
    c.weight = f.clauseStore.weight(p);
    c.weight2 = f.clauseStore.weight2(p);
    c.active = activeLits(f, p);
    s.clauses[p] = c;
  }
  s.activeEntries.resize(2 * (size_t)n + 1);
  // Literal 0 gets a place too, so that literal l stands at index l + n in every vector.
  for (int l = -n; l <= n; ++l) {
    s.unit.push_back(f.unitWeight[l]);
    s.nodeUnit.push_back(f.nodeUnitWeight[l]);
    s.binary.push_back(f.binaryWeight[l]);
    // Kept as one sum: weight that moves between the ternary and the long count is no difference.
    s.longer.push_back(f.ternaryWeight[l] + f.longWeight[l]);
    if (l == 0) continue;
    std::vector<int>& e = s.activeEntries[(size_t)(l + n)];
    for (int p : f.occurs[l])
      if (!pool.inactive(p)) e.push_back(p);
    std::sort(e.begin(), e.end());
  }
  return s;
}

}  // namespace

void CNF_Formula::checkRecordInput() {
  if (!checks) checks.make();
  CheckState& c = *checks;
  c.input.clear();
  c.emptyWeight = input.emptyWeight;
  for (int p : listedRecords(*this)) {
    if (clauseStore.inactive(p)) continue;
    const int* l = clauseStore.lits(p);
    c.input.push_back({std::vector<int>(l, l + clauseStore.activeLength(p)), clauseStore.weight(p)});
  }
  // Unit clauses have no record here, only a weight per literal, so they are stored as one-literal
  // clauses. Several units on the same literal become one with their joint weight.
  for (int l = -numVars; l <= numVars; ++l)
    if (l != 0 && nodeUnitWeight[l] > 0)
      c.input.push_back({{l}, nodeUnitWeight[l]});
}

void CNF_Formula::checkInvariants() {
  const int n = numVars;
  const int* w = clauseStore.words.data();
  const Clauses& pool = clauseStore;
  std::vector<WeightSum> bin(2 * (size_t)n + 1, 0), lng(2 * (size_t)n + 1, 0);
  std::map<int, int> references;
  std::map<std::pair<int, int>, int> entries;  // (literal, position) -> count
  for (int l = -n; l <= n; ++l) {
    if (l == 0) continue;
    for (int p : occurs[l]) {
      ++references[p];
      ++entries[std::make_pair(l, p)];
    }
  }
  for (const auto& r : references) {
    const int p = r.first;
    if (pool.header(p) & RECLAIM_BIT) {
      CHECK_THAT(pool.inactive(p), "record %d awaits reclaim but is active", p);
      // While a record awaits reclaim, its word p + 3 holds the number of list entries that still
      // name it. Its other fields are not checked.
      CHECK_THAT(w[p + 3] == r.second, "record %d: reclaim count %d, %d list entries", p, w[p + 3],
                 r.second);
      continue;
    }
    CHECK_THAT(clauseStore.weight(p) == clauseStore.weight2(p),
               "record %d: weight %llu differs from weight2 %llu outside a test", p,
               clauseStore.weight(p), clauseStore.weight2(p));
    const int* cl = pool.lits(p);
    CHECK_THAT(p % 8 == 0, "record %d is not at a multiple of 8", p);
    {
      // rest is the XOR of the active literals, so in a binary clause it yields the other literal:
      // for 5 and 9 it is 12, and 12 ^ 5 = 9. Inactive records must keep it up to date too.
      int rest = 0;
      for (int j = 0, a = clauseStore.activeLength(p); j < a; ++j) rest ^= cl[j];
      CHECK_THAT(pool.hotOf(p).rest == rest, "record %d: rest out of date", p);
    }
    if (pool.inactive(p)) continue;
    const int a = clauseStore.activeLength(p);
    CHECK_THAT(a >= 2, "active record %d has %d active literals", p, a);
    CHECK_THAT((pool.header(p) & SAVED_MASK) >> SAVED_SHIFT == a,
               "active record %d: saved length %d, active %d", p,
               (pool.header(p) & SAVED_MASK) >> SAVED_SHIFT, a);
    CHECK_THAT(clauseStore.weight(p) > 0, "active record %d has weight 0", p);
    for (int i = 0; i < a; ++i) {
      const int y = cl[i];
      CHECK_THAT(value[y > 0 ? y : -y] == 0, "record %d: active literal %d is assigned", p, y);
      // The map yields 0 for a missing pair, so this catches a lost entry as well as a doubled
      // one.
      CHECK_THAT(entries[std::make_pair(y, p)] == 1, "record %d stands %d times in the list of %d", p,
                 entries[std::make_pair(y, p)], y);
      (a == 2 ? bin : lng)[(size_t)(y + n)] += (WeightSum)clauseStore.weight(p);
    }
  }
  // The free variables form an ascending doubly linked list with 0 and n + 1 as its ends. With n =
  // 4 and only variable 2 assigned, next must lead 0, 1, 3, 4, 5, and prev the same way back.
  int expectFree = 0;
  for (int v = 1; v <= n + 1; ++v) {
    if (v <= n && value[v] != 0) continue;
    CHECK_THAT(freeVars.next[(size_t)expectFree] == v && freeVars.prev[(size_t)v] == expectFree,
               "free list: %d follows %d, expected %d", freeVars.next[(size_t)expectFree], expectFree, v);
    expectFree = v;
  }
  for (int l = -n; l <= n; ++l)
    CHECK_THAT(lbScratch.listChanged[l] == 0, "literal %d: listChanged left set outside a test", l);
  // Only unassigned variables are compared; the sums and lists of assigned ones are not held to
  // these rules.
  for (int v = 1; v <= n; ++v) {
    if (value[v] != 0) continue;
    for (int x : {v, -v}) {
      CHECK_THAT(unitWeight[x] == nodeUnitWeight[x], "literal %d: unit weight %Lg, node %Lg", x,
                 toScore(unitWeight[x]), toScore(nodeUnitWeight[x]));
      CHECK_THAT(unitWeight[x] >= 0, "literal %d: negative unit weight %Lg", x,
                 toScore(unitWeight[x]));
      CHECK_THAT(occursActive[x] == (int)occurs[x].size(), "literal %d: active prefix %d of %d", x,
                 occursActive[x], (int)occurs[x].size());
      CHECK_THAT(binaryWeight[x] == bin[(size_t)(x + n)], "literal %d: binaryWeight %Lg, recount %Lg",
                 x, toScore(binaryWeight[x]), toScore(bin[(size_t)(x + n)]));
      CHECK_THAT(ternaryWeight[x] + longWeight[x] == lng[(size_t)(x + n)],
                 "literal %d: ternary+long %Lg, recount %Lg", x,
                 toScore(ternaryWeight[x] + longWeight[x]), toScore(lng[(size_t)(x + n)]));
      CHECK_THAT(reason[x] == 0 && propFalse[x] == 0, "literal %d: stale propagation state", x);
    }
  }
  CHECK_THAT(clauseList.empty() && failedList.empty() && cycleReplaced.empty(),
             "scratch lists not empty between operations");
  CHECK_THAT(propTrailTop == -1, "propagation trail not empty between operations");
}

void CNF_Formula::checkSnapshotPush() {
  if (!checks || !small(*this)) return;
  checks->snapshots.push_back(std::make_unique<Snapshot>(takeSnapshot(*this)));
}

void CNF_Formula::checkSnapshotPop() {
  if (!checks || !small(*this)) return;
  CHECK_THAT(!checks->snapshots.empty(), "undo without a matching snapshot");
  Snapshot before = std::move(*checks->snapshots.back());
  checks->snapshots.pop_back();
  Snapshot after = takeSnapshot(*this);
  for (const auto& c : before.clauses) {
    auto it = after.clauses.find(c.first);
    // A record may vanish between push and pop only if it was already inactive at the push. One
    // that was active must still be listed and equal in length, weights and literals.
    CHECK_THAT(it != after.clauses.end() || (c.second.header & INACTIVE_BIT),
               "record %d left every list after the undo", c.first);
    if (it == after.clauses.end()) continue;
    CHECK_THAT(it->second == c.second, "record %d differs after the undo", c.first);
  }
  const int n = numVars;
  for (int l = -n; l <= n; ++l) {
    const size_t i = (size_t)(l + n);
    if (l == 0) continue;
    CHECK_THAT(before.unit[i] == after.unit[i] && before.nodeUnit[i] == after.nodeUnit[i],
               "literal %d: unit weight %Lg/%Lg after undo, %Lg/%Lg before", l,
               toScore(after.unit[i]), toScore(after.nodeUnit[i]), toScore(before.unit[i]),
               toScore(before.nodeUnit[i]));
    CHECK_THAT(before.binary[i] == after.binary[i] && before.longer[i] == after.longer[i],
               "literal %d: sums differ after the undo", l);
    // This also catches an active record that appeared since the push, which the loop over the old
    // records cannot see.
    CHECK_THAT(before.activeEntries[i] == after.activeEntries[i],
               "literal %d: occurrence list differs after the undo", l);
  }
}

