// The short randomised local search run at every complete assignment the
// search finds, over the clauses as the file wrote them.
//
// A flip is evaluated incrementally: per raw clause the number of its true
// literal occurrences, per variable the raw clauses it occurs in, so a flip
// costs the occurrences of its variable. The decisions and the random draws
// are those of a full recount after every flip (UnsatCount), which the tests
// check. The draws come from the formula's own generator, which yields the
// C library's rand() sequence: each formula (each thread) draws its own.

#include <algorithm>
#include <cstdio>
#include <vector>

#include "search/local_search.h"

#include "formula/recount.h"

namespace {

// The walk's tuning. Each variable in turn is flipped, except once in
// SKIP_ONE_IN times (when the draw is SKIP_DRAW): the walk then does not
// always cover the same ground. A flip that keeps the best cost is undone
// unless the draw, out of PLATEAU_DRAWS, falls below PLATEAU_KEEP: a few
// sideways steps cross plateaus, too many would wander off them.
constexpr int SKIP_ONE_IN = 90;
constexpr int SKIP_DRAW = 5;
constexpr int PLATEAU_DRAWS = 1024;
constexpr int PLATEAU_KEEP = 20;
// Rounds: each improvement buys more rounds for this run and the next, and
// each run costs the next ones some, so the local search spends its time
// where it finds something.
constexpr int ROUNDS_PER_IMPROVEMENT = 5;
constexpr int ROUNDS_SPENT_PER_RUN = 10;
// A round over a million variables takes a while: the stop flag is read
// every this many of them.
constexpr int STOP_POLL_VARIABLES = 4096;

inline Weight clampCost(unsigned __int128 c) {
  return c > (unsigned __int128)~0ULL ? ~0ULL : (Weight)c;
}

// A raw clause holding both literals of one variable is satisfied whatever
// the assignment, also when the variable has no internal number. Sorted by
// variable, the two literals of such a pair meet; sorting keeps the test
// fast on clauses that repeat a literal a million times.
bool holdsBothSigns(const int* b, const int* e, std::vector<int>& scratch) {
  scratch.assign(b, e);
  std::sort(scratch.begin(), scratch.end(), [](int x, int y) {
    const int vx = x < 0 ? -x : x, vy = y < 0 ? -y : y;
    return vx != vy ? vx < vy : x < y;
  });
  for (size_t i = 1; i < scratch.size(); ++i)
    if (scratch[i] == -scratch[i - 1]) return true;
  return false;
}

}  // namespace

// Raw literals whose variable has no internal number count as false.
void tolvamex_detail::buildLocalSearch(CNF_Formula& f) {
  LocalSearchState& ls = f.ls;
  if (ls.built) return;
  const int m = f.rawClauseCount;
  ls.alwaysTrue = Buffer<unsigned char>((size_t)m);
  ls.trueCount = Buffer<int>((size_t)m);
  ls.occStart = Buffer<int>((size_t)f.numVars + 2, 0);
  std::vector<int> scratch;
  for (int k = 0; k < m; ++k) {
    const int* b = f.raw->lits.data() + f.raw->start[(size_t)k];
    const int* e = f.raw->lits.data() + f.raw->start[(size_t)k + 1];
    ls.alwaysTrue[(size_t)k] = holdsBothSigns(b, e, scratch);
    if (ls.alwaysTrue[(size_t)k]) continue;
    for (const int* p = b; p < e; ++p) {
      int i = f.toInternal[*p < 0 ? -*p : *p];
      if (i >= 0) ++ls.occStart[(size_t)i + 1];
    }
  }
  for (int i = 1; i <= f.numVars + 1; ++i) ls.occStart[(size_t)i] += ls.occStart[(size_t)i - 1];
  ls.occLits = Buffer<int>((size_t)ls.occStart[(size_t)f.numVars + 1] + 1);
  std::vector<int> fill(ls.occStart.data(), ls.occStart.data() + f.numVars + 1);
  for (int k = 0; k < m; ++k) {
    if (ls.alwaysTrue[(size_t)k]) continue;
    for (long long j = f.raw->start[(size_t)k]; j < f.raw->start[(size_t)k + 1]; ++j) {
      int l = f.raw->lits[(size_t)j];
      int i = f.toInternal[l < 0 ? -l : l];
      if (i >= 0) ls.occLits[(size_t)fill[(size_t)i]++] = (int)(((unsigned)k << 1) | (l < 0 ? 1u : 0u));
    }
  }
  ls.built = true;
}

// Cost of lsValue over the raw clauses, by a full recount; saturates at the
// largest Weight instead of wrapping.
Weight CNF_Formula::UnsatCount() {
  tolvamex_detail::buildLocalSearch(*this);
  // Hard clauses count their weight here.
  const unsigned __int128 total = falsifiedWeight(
      (size_t)rawClauseCount, raw->start.data(), raw->lits.data(), raw->weight.data(),
      [&](int l) {
        const int i = toInternal[l < 0 ? -l : l];
        return i >= 0 && ((lsValue[i] > 0) == (l > 0));
      },
      [&](size_t k) { return ls.alwaysTrue[k] != 0; });
  return clampCost(total);
}

namespace {

// Flips internal variable j and keeps the true counts and the cost.
inline void flip(CNF_Formula& f, int j, unsigned __int128& cost) {
  LocalSearchState& ls = f.ls;
  const Weight* weight = f.raw->weight.data();
  const bool nowTrue = f.lsValue[j] < 0;  // value after the flip
  f.lsValue[j] = -f.lsValue[j];
  for (int o = ls.occStart[(size_t)j]; o < ls.occStart[(size_t)j + 1]; ++o) {
    const unsigned e = (unsigned)ls.occLits[(size_t)o];
    const size_t k = e >> 1;
    const bool litTrue = nowTrue != ((e & 1u) != 0);
    if (litTrue) {
      if (ls.trueCount[k]++ == 0) cost -= weight[k];
    } else {
      if (--ls.trueCount[k] == 0) cost += weight[k];
    }
  }
}

}  // namespace

namespace tolvamex_detail {

// The local search itself; recount selects the straightforward evaluation
// (a full UnsatCount after each flip) that the incremental one must match.
void runLocalSearch(CNF_Formula& f, bool recount) {
  buildLocalSearch(f);
  LocalSearchState& ls = f.ls;
  for (int i = 1; i <= f.numVars; ++i) f.lsValue[i] = f.value[i] * f.toOriginal[i];
  unsigned __int128 cost = 0;
  if (!recount) {
    for (int k = 0; k < f.rawClauseCount; ++k) ls.trueCount[(size_t)k] = 0;
    for (int i = 1; i <= f.numVars; ++i)
      for (int o = ls.occStart[(size_t)i]; o < ls.occStart[(size_t)i + 1]; ++o) {
        const unsigned e = (unsigned)ls.occLits[(size_t)o];
        if ((f.lsValue[i] > 0) != ((e & 1u) != 0)) ++ls.trueCount[e >> 1];
      }
    for (int k = 0; k < f.rawClauseCount; ++k)
      if (!ls.alwaysTrue[(size_t)k] && ls.trueCount[(size_t)k] == 0) cost += f.raw->weight[(size_t)k];
  }
  auto toggle = [&](int j) {
    if (recount)
      f.lsValue[j] = -f.lsValue[j];
    else
      flip(f, j, cost);
  };
  // Kept variables are passed over without a draw; without any, the draws
  // are those of the plain search.
  const unsigned char* kept = ls.kept.empty() ? nullptr : ls.kept.data();
  RandomDraws& draws = ls.draws;
  int r = 0;
  do {
    for (int j = 1; j <= f.numVars; ++j) {
      // Reading the stop flag makes no draw: a run that is not stopped
      // makes the same ones.
      if (j % STOP_POLL_VARIABLES == 0 && f.stopRequested()) break;
      if (kept && kept[j]) continue;
      if (draws.next() % SKIP_ONE_IN != SKIP_DRAW) toggle(j);
      const Weight c = recount ? f.UnsatCount() : clampCost(cost);
      if (c < f.bestCost) {
        f.run.log.lineFlushed("Successfull Local Search   %llu", c);
        for (int i = 1; i <= f.numVars; ++i) f.bestValue[i] = f.lsValue[i] > 0 ? 1 : -1;
        f.lsRounds += ROUNDS_PER_IMPROVEMENT;
        f.bestCost = c;
      } else if (c == f.bestCost) {
        if (draws.next() % PLATEAU_DRAWS >= PLATEAU_KEEP) toggle(j);
      } else {
        toggle(j);
      }
    }
    ++r;
    // A stop ends the rounds early; every improvement so far is kept.
  } while (r < f.lsRounds && !f.stopRequested());
  f.lsRounds -= ROUNDS_SPENT_PER_RUN;
}

}  // namespace tolvamex_detail

void CNF_Formula::localSearch() { tolvamex_detail::runLocalSearch(*this, false); }

void CNF_Formula::keepInLocalSearch(const std::vector<int>& lits) {
  ls.kept.assign(lits.empty() ? 0 : (size_t)numVars + 1, 0);
  for (int l : lits) ls.kept[(size_t)(l < 0 ? -l : l)] = 1;
}
