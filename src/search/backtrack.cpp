// The depth-first branch and bound. Each node: lower-bound test where it is
// cheap enough, forced literals, dominated literals, else a decision on the
// best-scored free variable with both values in turn.

#include <algorithm>
#include <cstdio>
#include <vector>

#include "search/backtrack.h"
#include "run/work_sharing.h"
#include "search/search_scope.h"

namespace {

// Weight of the clauses x can still satisfy.
inline WeightSum totalWeight(const CNF_Formula& f, int x) {
  return ((f.longWeight[x] + f.ternaryWeight[x]) + f.binaryWeight[x]) + f.unitWeight[x];
}

// The same sum as a score, added up in floating point term by term.
inline Score totalScore(const CNF_Formula& f, int x) {
  return ((toScore(f.longWeight[x]) + toScore(f.ternaryWeight[x])) + toScore(f.binaryWeight[x])) +
         toScore(f.unitWeight[x]);
}

double orderingScore(const CNF_Formula& f, int x) {
  const Score b = toScore(f.binaryWeight[x]);
  const Score m = 3 * b > b * b ? 3 * b : b * b;
  return (double)(totalScore(f, x) +
                  (toScore(f.ternaryWeight[x]) + (m + 2 * toScore(f.unitWeight[x]))));
}

void traceVariable(const CNF_Formula& f, int v, double hv, double hn) {
  std::printf("------------------ Variable %d\nBinary Lenght Pos : %Lg\nUnit Lenght Pos : %Lg\n"
              "Lenght Pos : %Lg\n\nBinary Lenght Neg : %Lg\nUnit Lenght Neg : %Lg\n"
              "Lenght Neg : %Lg\n\nhv1:%g\nhv2:%g\n",
              v, toScore(f.binaryWeight[v]), toScore(f.unitWeight[v]), totalScore(f, v),
              toScore(f.binaryWeight[-v]), toScore(f.unitWeight[-v]), totalScore(f, -v), hv, hn);
}

// Sorts in pieces and merges them, reading the stop flag in between: the
// variables of a formula with a million of them take a while to sort. No
// two keys are equal (the variable is part of each), so the order is the
// one a single std::sort gives. False when a stop came first.
template <class T>
bool sortUnlessStopped(std::vector<T>& a, const CNF_Formula& f) {
  constexpr size_t PIECE = (size_t)1 << 15;
  const size_t n = a.size();
  for (size_t b = 0; b < n; b += PIECE) {
    if (f.stopRequested()) return false;
    std::sort(a.begin() + (long)b, a.begin() + (long)std::min(n, b + PIECE));
  }
  for (size_t width = PIECE; width < n; width *= 2)
    for (size_t b = 0; b + width < n; b += 2 * width) {
      if (f.stopRequested()) return false;
      std::inplace_merge(a.begin() + (long)b, a.begin() + (long)(b + width),
                         a.begin() + (long)std::min(n, b + 2 * width));
    }
  return true;
}

}  // namespace

bool fast_backtrack(CNF_Formula& f, SearchScope* scope) {
  const int n = f.numVars;
  std::vector<int> order((size_t)n), orderPos((size_t)n + 1), stackVar((size_t)n),
      stackAlt((size_t)n);
  // Which stack entries are branching decisions (not forced or dominated
  // literals), and how many of them the current path holds.
  std::vector<char> stackDecision((size_t)n);
  int decisions = 0;
  size_t cubeNext = 0;
  int freeCount = n, depth = 0, scanPos = n - 1;
  bool atRoot = true;
  bool lbEnabled = !(n > 200 && f.bestCost >= f.top);
  long long branches = 0, propagates = 0;

  // A formula without variables has one assignment, the empty one; nothing
  // would ever record it.
  if (n == 0 && f.costAtLevel[0] < f.bestCost) {
    f.bestCost = f.costAtLevel[0];
    f.reportBest();
  }

  // A stop while the variables are ordered leaves the order unfinished: the
  // search then ends at its first node.
  [&] {
    std::vector<std::pair<Score, int>> keyed;
    keyed.reserve((size_t)n);
    for (int v = 1; v <= n; ++v) {
      if ((v & 4095) == 0 && f.stopRequested()) return;
      const double hv = orderingScore(f, v), hn = orderingScore(f, -v);
      if (InDebug) traceVariable(f, v, hv, hn);
      keyed.emplace_back(((Score)hv + (Score)hn) + (Score)std::min(hv, hn), v);
    }
    if (!sortUnlessStopped(keyed, f)) return;
    if (InDebug) std::printf("------------------ Sorted Variables\n");
    for (int j = 0; j < n; ++j) {
      order[(size_t)j] = keyed[(size_t)j].second;
      orderPos[(size_t)keyed[(size_t)j].second] = j;
      if (InDebug)
        std::printf("%d) X%d , Weight : %Lg\n", j + 1, keyed[(size_t)j].second,
                    keyed[(size_t)j].first);
    }
    if (InDebug) std::printf("------------------ End For\n");
  }();

  auto takeOut = [&](int v) {
    const int last = order[(size_t)freeCount - 1];
    order[(size_t)orderPos[(size_t)v]] = last;
    orderPos[(size_t)last] = orderPos[(size_t)v];
    --freeCount;
  };
  int openFrom = 0;  // see donate
  auto push = [&](int lit, int alt, bool decision = false) {
    const int v = lit > 0 ? lit : -lit;
    // The entry replaces whatever stood at this depth before a backtrack.
    if (openFrom > depth) openFrom = depth;
    stackVar[(size_t)depth] = v;
    stackAlt[(size_t)depth] = alt;
    stackDecision[(size_t)depth] = decision;
    decisions += decision;
    ++depth;
    takeOut(v);
  };
  // Gives the shallowest untried alternative to a waiting worker: the path
  // above it and the alternative itself make its cube. Entries below
  // openFrom have none: alternatives are only ever taken, never given back,
  // while an entry stays on the stack, so each scan resumes where the last
  // one stopped and a path of forced literals (a million units) is not
  // scanned again at every node while a worker waits.
  auto donate = [&] {
    for (int i = openFrom; i < depth; ++i) {
      if (stackAlt[(size_t)i] == 0) continue;
      std::vector<int> cube(f.trail.data(), f.trail.data() + i);
      cube.push_back(stackAlt[(size_t)i]);
      stackAlt[(size_t)i] = 0;
      scope->sharing->give(std::move(cube));
      openFrom = i + 1;
      return;
    }
    openFrom = depth;
  };

  bool stopped = false;
  for (;;) {
    if (f.stopRequested()) {
      stopped = true;
      break;
    }
    if (scope && scope->sharing && scope->sharing->wanted()) donate();
    // A cheaper assignment found elsewhere in the run lowers the bound;
    // when it already cuts this node, back up at once.
    bool backtrack = f.adoptSharedBound();
    if (InDebug) std::printf("Stack Len:%d,Var Count:%d\n", depth, n);
    if (!backtrack && scope && cubeNext < scope->cube.size()) {
      // The cube first, one literal after the other and nothing in between:
      // forced and dominated literals count only inside the cube's subtree,
      // where the search then is the plain one. A literal set so already is
      // passed over; one set the other way, or refused by the cost test,
      // leaves the cube without any assignment below the bound.
      const std::vector<int>& cube = scope->cube;
      for (; cubeNext < cube.size(); ++cubeNext) {
        const int lit = cube[cubeNext];
        const int v = lit > 0 ? lit : -lit;
        if (f.value[v] == 0) break;
        if ((f.value[v] > 0) != (lit > 0)) {
          backtrack = true;
          break;
        }
      }
      if (!backtrack && cubeNext < cube.size()) {
        const int lit = cube[cubeNext++];
        if (f.assignLiteral(lit)) {
          push(lit, 0, true);
          continue;
        }
        backtrack = true;
      }
    }
    if (backtrack) {
      atRoot = false;
    } else if (depth == n) {
      if (InDebug) std::printf("Go Back1\n");
      lbEnabled = true;
      backtrack = true;
    } else if (atRoot || (lbEnabled && freeCount <= 500)) {
      IF_CHECKS(f.checkInvariants());
      const bool cut = f.lowerBoundExceedsBest();
      IF_CHECKS(f.checkInvariants());
      IF_CHECKS(f.checkAfterLowerBound(cut));
      if (cut) {
        if (InDebug) std::printf("Go Back2\n");
        atRoot = false;
        backtrack = true;
      }
    }

    if (!backtrack) {
      // Forced literals: x is pending when its unit weight alone would bring
      // the cost to bestCost if x were false.
      bool moved = false;
      while (f.pendingCount > 0) {
        const int x = f.pending[f.pendingCount - 1];
        if ((WeightSum)f.costAtLevel[f.level] + f.unitWeight[x] >= (WeightSum)f.bestCost) {
          if (InDebug) std::printf("Selected Literal L%d for propagate\n", x);
          if (!f.assignLiteral(x)) {
            atRoot = false;
            backtrack = true;
          } else {
            push(x, 0);
            ++propagates;
            atRoot = false;
            moved = true;
          }
          break;
        }
        --f.pendingCount;
        f.pendingIndex[x] = -1;
      }
      if (moved) continue;
    }

    if (!backtrack) {
      // Dominated literals: a unit weight at least the weight of everything
      // the complement could satisfy.
      int start = freeCount >= 5000 ? scanPos : freeCount - 1;
      if (start >= freeCount) start = freeCount - 1;
      if (InDebug) std::printf("================= Start For\n");
      int hit = 0;
      for (int i = start; i >= 0; --i) {
        scanPos = i;
        const int v = order[(size_t)i];
        const WeightSum tp = totalWeight(f, v), tn = totalWeight(f, -v);
        if (InDebug)
          std::printf("Lenght of X%d Positive:%Lg , Negative:%Lg , UnitLenghtPos:%Lg , "
                      "UnitLenghtNeg:%Lg\n",
                      v, toScore(tp), toScore(tn), toScore(f.unitWeight[v]),
                      toScore(f.unitWeight[-v]));
        if (f.unitWeight[v] >= tn)
          hit = v;
        else if (f.unitWeight[-v] >= tp)
          hit = -v;
        if (hit) break;
      }
      if (!hit) scanPos = -1;
      if (InDebug) std::printf("------------------ End For\n");
      if (hit) {
        if (!f.assignLiteral(hit)) {
          atRoot = false;
          backtrack = true;
        } else {
          push(hit, 0);
          ++propagates;
          atRoot = false;
          continue;
        }
      }
    }

    if (!backtrack && scope && decisions == scope->splitDepth) {
      // The subtree below goes to whoever searches it: its decisions.
      std::vector<int> path;
      for (int i = 0; i < depth; ++i)
        if (stackDecision[(size_t)i]) path.push_back(f.trail[i]);
      scope->onSplit(path);
      atRoot = false;
      backtrack = true;
    }

    if (!backtrack) {
      int m = 0, first = 0;
      if (freeCount >= 3000) {
        m = order[(size_t)freeCount - 1];
        auto P = [&](int x) { return (f.conflictWeight[x] + f.unitWeight[x]) + f.binaryWeight[x]; };
        first = P(m) > P(-m) ? m : -m;
      } else {
        Score best = -1;
        for (int i = freeCount - 1; i >= 0; --i) {
          const int v = order[(size_t)i];
          const Score tp = totalScore(f, v), tn = totalScore(f, -v);
          const Score xp = tp + (toScore(f.binaryWeight[v]) + toScore(f.conflictWeight[v]));
          const Score xn = tn + (toScore(f.binaryWeight[-v]) + toScore(f.conflictWeight[-v]));
          const Score score = std::min(tp, tn) + xp * xn;
          if (score >= best) {
            best = score;
            m = v;
            first = xp >= xn ? v : -v;
          }
        }
      }
      int alt = -first;
      bool ok = f.assignLiteral(first);
      if (!ok) {
        alt = 0;
        ok = f.assignLiteral(-first);
        first = -first;
      }
      if (ok) {
        push(first, alt, true);
        ++branches;
        atRoot = false;
        continue;
      }
      atRoot = false;
    }

    // Backtrack: undo up to the deepest decision whose other value is
    // still open and takes.
    if (depth == 0) break;
    bool resumed = false;
    for (;;) {
      const int i = depth - 1;
      f.unassignLiteral();
      if (stackAlt[(size_t)i] != 0 && f.assignLiteral(stackAlt[(size_t)i])) {
        stackAlt[(size_t)i] = 0;
        resumed = true;
        break;
      }
      decisions -= stackDecision[(size_t)i];
      order[(size_t)freeCount] = stackVar[(size_t)i];
      orderPos[(size_t)stackVar[(size_t)i]] = freeCount;
      ++freeCount;
      depth = i;
      if (i == 0) break;
    }
    if (!resumed) break;
  }

  if (scope) {
    scope->branches = branches;
    scope->propagates = propagates;
  }
  if (!scope || !scope->quiet) std::printf("c %lld branches %lld propagates\n", branches, propagates);
  return !stopped;
}
