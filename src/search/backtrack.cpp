// The depth-first branch and bound. Each node: lower-bound test where it is
// cheap enough, forced literals, dominated literals, else a decision on the
// best-scored free variable with both values in turn. fast_backtrack is the
// loop; each step of a node is a method of BranchAndBound below.

#include <algorithm>
#include <cstdio>
#include <vector>

#include "search/backtrack.h"
#include "engine/tracer.h"
#include "run/progress.h"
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

// Tuning of the search. Each trades the cost of a step against what it saves.
//
// The lower bound is tested at the root and, away from it, on nodes with at
// most this many free variables: above it a test costs more than the
// subtrees it cuts.
constexpr int BOUND_FREE_VARIABLES = 500;
// A formula of more than this many variables without an initial bound below
// top tests the bound away from the root only after its first complete
// assignment: before, the bound is top and nothing can be cut.
constexpr int UNBOUNDED_TEST_VARIABLES = 200;
// From this many free variables on, the scan for dominated literals resumes
// where the last one stopped instead of starting again from the end of the
// order: a full scan at every node of a large formula would be quadratic.
constexpr int RESUMED_SCAN_FREE_VARIABLES = 5000;
// From this many free variables on, the branch goes to the last variable of
// the order instead of the best-scored one: scoring them all at every node
// costs more there than a better choice gains.
constexpr int CHEAP_BRANCH_FREE_VARIABLES = 3000;
// Ordering a million variables takes a while: the stop flag is read every
// this many of them.
constexpr int STOP_POLL_VARIABLES = 4096;
// Branches go to the run's progress in batches of this many (a power of
// two): an atomic add at every node would cost more than the count is worth.
constexpr long long PROGRESS_BATCH = 4096;

// What a step of a node did.
enum class Step {
  MOVED,   // set a literal: the search goes on at the child
  CUT,     // the node has nothing left: back up
  NOTHING  // the step does not apply: the next one decides
};

class BranchAndBound {
 public:
  BranchAndBound(CNF_Formula& f, SearchScope* scope)
      : f(f), scope(scope), n(f.numVars), order((size_t)n), orderPos((size_t)n + 1),
        stackVar((size_t)n), stackAlt((size_t)n), stackDecision((size_t)n), freeCount(n),
        scanPos(n - 1), lbEnabled(!(n > UNBOUNDED_TEST_VARIABLES && f.bestCost >= f.top)),
        tracer(f.run.tracer) {}

  // A formula without variables has one assignment, the empty one; nothing
  // would ever record it.
  void recordEmptyAssignment() {
    if (n == 0 && f.costAtLevel[0] < f.bestCost) {
      f.bestCost = f.costAtLevel[0];
      f.reportBest();
    }
  }
  void orderVariables();
  // Gives the shallowest untried alternative to a waiting worker.
  void donate();
  // The steps of a node, in order: the first that moves or cuts decides.
  Step node();
  // Backs up to the deepest decision whose other value is still open and
  // takes; false when there is none (the tree is exhausted).
  bool backtrack();
  // The statistics of the search, to the scope or as the closing line.
  void report();
#ifdef TOLVAMEX_CHECKS
  // Checking builds take a stopped search back to where it began and check
  // the state there (each undo checks its own step on small formulas): a
  // stop, whenever it comes, must leave a state the search could go on
  // from. Nothing reads the path of a stopped search.
  void takeBackAndCheck() {
    for (; depth > 0; --depth) f.unassignLiteral();
    f.checkInvariants();
  }
#endif

 private:
  Step takeCube();
  Step leafOrBound();
  Step forcedLiteral();
  Step dominatedLiteral();
  Step splitHere();
  Step branch();
  // The chosen literal and its score (the last of the order when there are
  // many free variables).
  int branchLiteral();
  void takeOut(int v) {
    const int last = order[(size_t)freeCount - 1];
    order[(size_t)orderPos[(size_t)v]] = last;
    orderPos[(size_t)last] = orderPos[(size_t)v];
    --freeCount;
  }
  void push(int lit, int alt, BbWhy why) {
    const bool decision = why == BB_DECISION || why == BB_ONLY || why == BB_CUBE;
    if (__builtin_expect(tracer != nullptr, 0)) tracer->bbSet(lit, why);
    const int v = lit > 0 ? lit : -lit;
    // The entry replaces whatever stood at this depth before a backtrack.
    if (openFrom > depth) openFrom = depth;
    stackVar[(size_t)depth] = v;
    stackAlt[(size_t)depth] = alt;
    stackDecision[(size_t)depth] = decision;
    decisions += decision;
    ++depth;
    takeOut(v);
  }
  // Sets lit as a consequence (not a decision) of the node. Refused, it
  // leaves the node: its complement is no better.
  Step setForced(int lit, BbWhy why) {
    atRoot = false;
    if (!f.assignLiteral(lit)) {
      refused(lit);
      cutHere(BB_CUT_COST);
      return Step::CUT;
    }
    push(lit, 0, why);
    ++propagates;
    return Step::MOVED;
  }

  // The tracer's events of a refused literal and of a node left.
  void refused(int lit) {
    if (__builtin_expect(tracer != nullptr, 0)) tracer->bbRefused(lit, f.bestCost);
  }
  void cutHere(BbCut why) {
    if (__builtin_expect(tracer != nullptr, 0)) tracer->bbCut(f.bestCost, why);
  }

  CNF_Formula& f;
  SearchScope* const scope;
  const int n;
  // The free variables first, in order of their scores; each variable's
  // index in it.
  std::vector<int> order, orderPos;
  // The path: per depth its variable, the other value still to try (0:
  // none) and whether it is a branching decision (not a forced or
  // dominated literal).
  std::vector<int> stackVar, stackAlt;
  std::vector<char> stackDecision;
  int decisions = 0;  // branching decisions on the path
  size_t cubeNext = 0;  // the next literal of the scope's cube
  int freeCount;
  int depth = 0;
  int scanPos;  // where a resumed scan for dominated literals starts
  // Stack entries below openFrom have no alternative left: alternatives are
  // only ever taken, never given back, while an entry stays on the stack,
  // so each scan of donate resumes where the last one stopped and a path of
  // forced literals (a million units) is not scanned again at every node
  // while a worker waits.
  int openFrom = 0;
  bool atRoot = true;
  bool lbEnabled;
  long long branches = 0, propagates = 0;
  Tracer* const tracer;
};

// A stop while the variables are ordered leaves the order unfinished: the
// search then ends at its first node.
void BranchAndBound::orderVariables() {
  std::vector<std::pair<Score, int>> keyed;
  keyed.reserve((size_t)n);
  for (int v = 1; v <= n; ++v) {
    if (v % STOP_POLL_VARIABLES == 0 && f.stopRequested()) return;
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
}

// The path above the alternative and the alternative itself make the cube
// of the subtree given away.
void BranchAndBound::donate() {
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
}

Step BranchAndBound::node() {
  // A cheaper assignment found elsewhere in the run lowers the bound; when
  // it already cuts this node, back up at once.
  bool cut = f.adoptSharedBound();
  if (cut) cutHere(BB_CUT_COST);
  if (InDebug) std::printf("Stack Len:%d,Var Count:%d\n", depth, n);
  if (!cut && scope && cubeNext < scope->cube.size()) {
    const Step s = takeCube();
    if (s == Step::MOVED) return s;
    cut = s == Step::CUT;
  }
  if (cut) {
    atRoot = false;
    return Step::CUT;
  }
  Step s = leafOrBound();
  if (s == Step::NOTHING) s = forcedLiteral();
  if (s == Step::NOTHING) s = dominatedLiteral();
  if (s == Step::NOTHING) s = splitHere();
  return s == Step::NOTHING ? branch() : s;
}

// The cube first, one literal after the other and nothing in between:
// forced and dominated literals count only inside the cube's subtree, where
// the search then is the plain one. A literal set so already is passed
// over; one set the other way, or refused by the cost test, leaves the cube
// without any assignment below the bound.
Step BranchAndBound::takeCube() {
  const std::vector<int>& cube = scope->cube;
  for (; cubeNext < cube.size(); ++cubeNext) {
    const int lit = cube[cubeNext];
    const int v = lit > 0 ? lit : -lit;
    if (f.value[v] == 0) break;
    if ((f.value[v] > 0) != (lit > 0)) {
      cutHere(BB_CUT_SCOPE);
      return Step::CUT;
    }
  }
  if (cubeNext == cube.size()) return Step::NOTHING;
  const int lit = cube[cubeNext++];
  if (!f.assignLiteral(lit)) {
    refused(lit);
    cutHere(BB_CUT_SCOPE);
    return Step::CUT;
  }
  push(lit, 0, BB_CUBE);
  return Step::MOVED;
}

// A complete assignment was recorded when its last literal was set; a node
// where the lower bound reaches the best cost has nothing better below.
Step BranchAndBound::leafOrBound() {
  if (depth == n) {
    if (InDebug) std::printf("Go Back1\n");
    lbEnabled = true;
    cutHere(BB_CUT_LEAF);
    return Step::CUT;
  }
  if (atRoot || (lbEnabled && freeCount <= BOUND_FREE_VARIABLES)) {
    IF_CHECKS(f.checkInvariants());
    const bool cut = f.lowerBoundExceedsBest();
    IF_CHECKS(f.checkInvariants());
    IF_CHECKS(f.checkAfterLowerBound(cut));
    // At the root of the whole tree what the test found bounds every
    // assignment cheaper than the best one (a cut: none is).
    if (depth == 0 && f.run.progress && !(scope && !scope->cube.empty()))
      f.run.progress->proved(cut ? f.bestCost : f.bestCost - f.boundGap);
    if (cut) {
      if (InDebug) std::printf("Go Back2\n");
      atRoot = false;
      cutHere(BB_CUT_BOUND);
      return Step::CUT;
    }
  }
  return Step::NOTHING;
}

// x is forced when its unit weight alone would bring the cost to bestCost
// if x were false. Candidates that no longer are leave the list.
Step BranchAndBound::forcedLiteral() {
  while (f.pendingCount > 0) {
    const int x = f.pending[(size_t)f.pendingCount - 1];
    if ((WeightSum)f.costAtLevel[(size_t)f.level] + f.unitWeight[x] >= (WeightSum)f.bestCost) {
      if (InDebug) std::printf("Selected Literal L%d for propagate\n", x);
      return setForced(x, BB_FORCED);
    }
    --f.pendingCount;
    f.pendingIndex[x] = -1;
  }
  return Step::NOTHING;
}

// A literal is dominated when its unit weight is at least the weight of
// everything its complement could satisfy.
Step BranchAndBound::dominatedLiteral() {
  int start = freeCount >= RESUMED_SCAN_FREE_VARIABLES ? scanPos : freeCount - 1;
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
                  v, toScore(tp), toScore(tn), toScore(f.unitWeight[v]), toScore(f.unitWeight[-v]));
    if (f.unitWeight[v] >= tn)
      hit = v;
    else if (f.unitWeight[-v] >= tp)
      hit = -v;
    if (hit) break;
  }
  if (!hit) scanPos = -1;
  if (InDebug) std::printf("------------------ End For\n");
  return hit ? setForced(hit, BB_DOMINATED) : Step::NOTHING;
}

// At the scope's split depth the subtree below goes to whoever searches it:
// its decisions.
Step BranchAndBound::splitHere() {
  if (!scope || decisions != scope->splitDepth) return Step::NOTHING;
  std::vector<int> path;
  for (int i = 0; i < depth; ++i)
    if (stackDecision[(size_t)i]) path.push_back(f.trail[(size_t)i]);
  scope->onSplit(path);
  atRoot = false;
  cutHere(BB_CUT_SCOPE);
  return Step::CUT;
}

int BranchAndBound::branchLiteral() {
  if (freeCount >= CHEAP_BRANCH_FREE_VARIABLES) {
    const int m = order[(size_t)freeCount - 1];
    auto P = [&](int x) { return (f.conflictWeight[x] + f.unitWeight[x]) + f.binaryWeight[x]; };
    return P(m) > P(-m) ? m : -m;
  }
  int first = 0;
  Score best = -1;
  for (int i = freeCount - 1; i >= 0; --i) {
    const int v = order[(size_t)i];
    const Score tp = totalScore(f, v), tn = totalScore(f, -v);
    const Score xp = tp + (toScore(f.binaryWeight[v]) + toScore(f.conflictWeight[v]));
    const Score xn = tn + (toScore(f.binaryWeight[-v]) + toScore(f.conflictWeight[-v]));
    const Score score = std::min(tp, tn) + xp * xn;
    if (score >= best) {
      best = score;
      first = xp >= xn ? v : -v;
    }
  }
  return first;
}

// Both values in turn: the preferred one now, the other when the search
// backs up to here. When the preferred one is refused, the other is the
// only one.
Step BranchAndBound::branch() {
  atRoot = false;
  int first = branchLiteral();
  int alt = -first;
  bool ok = f.assignLiteral(first);
  if (!ok) {
    refused(first);
    alt = 0;
    ok = f.assignLiteral(-first);
    first = -first;
  }
  if (!ok) {
    refused(first);
    cutHere(BB_CUT_COST);
    return Step::CUT;
  }
  push(first, alt, alt != 0 ? BB_DECISION : BB_ONLY);
  if ((++branches & (PROGRESS_BATCH - 1)) == 0 && f.run.progress)
    f.run.progress->addNodes(PROGRESS_BATCH);
  return Step::MOVED;
}

bool BranchAndBound::backtrack() {
  if (depth == 0) return false;
  for (;;) {
    const int i = depth - 1;
    f.unassignLiteral();
    if (__builtin_expect(tracer != nullptr, 0)) tracer->bbUnset();
    const int alt = stackAlt[(size_t)i];
    if (alt != 0 && f.assignLiteral(alt)) {
      if (__builtin_expect(tracer != nullptr, 0)) tracer->bbSet(alt, BB_ALTERNATIVE);
      stackAlt[(size_t)i] = 0;
      return true;
    }
    if (alt != 0) refused(alt);
    decisions -= stackDecision[(size_t)i];
    order[(size_t)freeCount] = stackVar[(size_t)i];
    orderPos[(size_t)stackVar[(size_t)i]] = freeCount;
    ++freeCount;
    depth = i;
    if (i == 0) return false;
  }
}

void BranchAndBound::report() {
  if (f.run.progress) f.run.progress->addNodes(branches & (PROGRESS_BATCH - 1));
  if (scope) {
    scope->branches = branches;
    scope->propagates = propagates;
  }
  if (!scope || !scope->quiet) f.run.log.line("%lld branches %lld propagates", branches, propagates);
}

}  // namespace

bool fast_backtrack(CNF_Formula& f, SearchScope* scope) {
  BranchAndBound search(f, scope);
  search.recordEmptyAssignment();
  search.orderVariables();
  bool stopped = false;
  for (;;) {
    if (f.stopRequested()) {
      stopped = true;
      break;
    }
    if (scope && scope->sharing && scope->sharing->wanted()) search.donate();
    if (search.node() == Step::MOVED) continue;
    if (!search.backtrack()) break;
  }
  search.report();
  IF_CHECKS(if (stopped) search.takeBackAndCheck());
  return !stopped;
}
