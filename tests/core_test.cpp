// The core-guided engine: its SAT solver wrapper and totalizer on their own,
// then the whole engine against exhaustive enumeration on many random small
// formulas, with another engine's bound, with stop requests, and through
// its test program.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/core_engine.h"
#include "core/sat_solver.h"
#include "core/totalizer.h"
#include "formula/dimacs.h"
#include "helpers.h"

namespace {

typedef unsigned __int128 Sum;

// The differential tests run fewer formulas in the sanitizer build.
#ifdef NDEBUG
const int SCALE = 4;
#else
const int SCALE = 1;
#endif

std::string str(Sum v) { return u128ToString(v); }

// ---------------------------------------------------------------------------
// SatSolver

TEST(CoreSatSolver, AssumptionsFailedSetAndModelSigns) {
  SatSolver sat;
  sat.reserveVars(5);  // 5 occurs in no clause
  sat.addClause({1, 2});
  sat.addClause({-1, 2});
  sat.addClause({-2, 3, 4});

  // -2 contradicts the first two clauses; 4 plays no part.
  ASSERT_EQ(sat.solve({4, -2}), SatSolver::UNSATISFIABLE);
  EXPECT_TRUE(sat.failed(-2));
  EXPECT_FALSE(sat.failed(4));

  ASSERT_EQ(sat.solve({-1, -3}), SatSolver::SATISFIABLE);
  EXPECT_FALSE(sat.modelValue(1));
  EXPECT_TRUE(sat.modelValue(-1));
  EXPECT_TRUE(sat.modelValue(2));
  EXPECT_TRUE(sat.modelValue(-3));
  EXPECT_TRUE(sat.modelValue(4));
  EXPECT_NE(sat.modelValue(5), sat.modelValue(-5));

  // Assumptions last one call only.
  ASSERT_EQ(sat.solve({}), SatSolver::SATISFIABLE);
  EXPECT_EQ(sat.calls(), 3);
  EXPECT_EQ(sat.newVar(), 6);
  EXPECT_EQ(sat.numVars(), 6);
}

// Eight pigeons in seven holes: thousands of conflicts, and hundreds of
// polls of the stop test.
void addPigeonhole(SatSolver& sat) {
  const int holes = 7;
  auto var = [&](int p, int h) { return p * holes + h + 1; };
  for (int p = 0; p <= holes; ++p) {
    std::vector<int> c;
    for (int h = 0; h < holes; ++h) c.push_back(var(p, h));
    sat.addClause(c);
  }
  for (int h = 0; h < holes; ++h)
    for (int p = 0; p <= holes; ++p)
      for (int q = p + 1; q <= holes; ++q) sat.addClause({-var(p, h), -var(q, h)});
}

TEST(CoreSatSolver, ConflictLimitHoldsForOneCall) {
  SatSolver sat;
  addPigeonhole(sat);
  EXPECT_EQ(sat.solve({}, 5), SatSolver::UNKNOWN);
  EXPECT_FALSE(sat.stopSeen());
  EXPECT_EQ(sat.solve({}), SatSolver::UNSATISFIABLE);
}

TEST(CoreSatSolver, StopTestEndsTheSearchAndIsNotAskedAgain) {
  SatSolver sat;
  addPigeonhole(sat);
  int polls = 0;
  sat.setStopTest([&] { return ++polls >= 3; });
  EXPECT_EQ(sat.solve({}), SatSolver::UNKNOWN);
  EXPECT_TRUE(sat.stopSeen());
  EXPECT_EQ(polls, 3);
  EXPECT_EQ(sat.solve({}), SatSolver::UNKNOWN);
  EXPECT_EQ(polls, 3);
}

// The interrupt ends one call and is not kept: the next call runs to its
// end, and the stop is not touched.
TEST(CoreSatSolver, InterruptTestEndsOneCallOnly) {
  SatSolver sat;
  addPigeonhole(sat);
  int polls = 0;
  sat.setInterruptTest([&] { return ++polls >= 3; });
  EXPECT_EQ(sat.solve({}), SatSolver::UNKNOWN);
  EXPECT_TRUE(sat.interrupted());
  EXPECT_FALSE(sat.stopSeen());
  EXPECT_EQ(polls, 3);
  sat.setInterruptTest(nullptr);
  EXPECT_EQ(sat.solve({}), SatSolver::UNSATISFIABLE);
  EXPECT_FALSE(sat.interrupted());
}

// ---------------------------------------------------------------------------
// Totalizer: output k must be forced exactly when at least k inputs are true
// (and must stay free otherwise), before and after raising the bound.

TEST(CoreTotalizer, OutputsCountTheTrueInputs) {
  struct Shape {
    int inputs, bound, raisedTo;
  };
  const Shape shapes[] = {{1, 2, 2}, {2, 1, 2}, {3, 2, 3}, {4, 2, 4}, {5, 1, 5},
                          {5, 3, 3}, {6, 2, 6}, {6, 5, 9}, {7, 2, 4}};
  for (const Shape& s : shapes) {
    for (bool raise : {false, true}) {
      SatSolver sat;
      std::vector<int> inputs;
      // Inputs of both signs, as the engine gives negated soft literals.
      for (int i = 1; i <= s.inputs; ++i) inputs.push_back(i % 2 ? i : -i);
      sat.reserveVars(s.inputs);
      Totalizer t;
      t.build(sat, inputs, s.bound);
      if (raise) t.extend(sat, s.raisedTo);
      const int bound = std::min(raise ? s.raisedTo : s.bound, s.inputs);
      ASSERT_EQ(t.size(), s.inputs);
      ASSERT_EQ(t.bound(), bound);
      for (unsigned m = 0; m < (1u << s.inputs); ++m) {
        std::vector<int> fixed;
        int count = 0;
        for (int i = 0; i < s.inputs; ++i) {
          const bool on = (m >> i) & 1;
          count += on;
          fixed.push_back(on ? inputs[(size_t)i] : -inputs[(size_t)i]);
        }
        for (int k = 1; k <= bound; ++k) {
          std::vector<int> a = fixed;
          a.push_back(-t.output(k));
          const SatSolver::Result want = count >= k ? SatSolver::UNSATISFIABLE : SatSolver::SATISFIABLE;
          ASSERT_EQ(sat.solve(a), want) << s.inputs << " inputs, bound " << bound << ", inputs mask "
                                        << m << ", output " << k;
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The engine against exhaustive enumeration.

struct TestClause {
  Weight weight;
  bool hard;
  std::vector<int> lits;
};

struct Case {
  int nvars = 0;
  Weight top = ~0ULL;
  std::vector<TestClause> clauses;

  CoreFormula formula() const {
    CoreFormula f;
    f.numVars = nvars;
    f.top = top;
    f.start.push_back(0);
    for (const TestClause& c : clauses) {
      f.lits.insert(f.lits.end(), c.lits.begin(), c.lits.end());
      f.start.push_back(f.lits.size());
      f.weight.push_back(c.weight);
      f.hard.push_back(c.hard ? 1 : 0);
    }
    return f;
  }
  std::string text() const {
    std::ostringstream s;
    s << "vars " << nvars << ", top " << top << "\n";
    for (const TestClause& c : clauses) {
      s << (c.hard ? "hard" : std::to_string(c.weight));
      for (int l : c.lits) s << " " << l;
      s << "\n";
    }
    return s.str();
  }
};

bool satisfied(const TestClause& c, const std::vector<signed char>& value) {
  for (int l : c.lits)
    if ((value[(size_t)(l > 0 ? l : -l)] > 0) == (l > 0)) return true;
  return false;
}

bool hardHolds(const Case& c, const std::vector<signed char>& value) {
  for (const TestClause& cl : c.clauses)
    if (cl.hard && !satisfied(cl, value)) return false;
  return true;
}

Sum costOf(const Case& c, const std::vector<signed char>& value) {
  Sum cost = 0;
  for (const TestClause& cl : c.clauses)
    if (!cl.hard && !satisfied(cl, value)) cost += cl.weight;
  return cost;
}

// Every assignment that satisfies the hard clauses, with its cost.
struct Enumerated {
  std::vector<std::vector<signed char>> models;
  std::vector<Sum> costs;
  bool feasible = false;  // some model costs less than top
  Sum optimum = 0;        // the least cost of a model (when there is one)
};

Enumerated enumerate(const Case& c) {
  Enumerated e;
  std::vector<signed char> value((size_t)c.nvars + 1, -1);
  for (unsigned long m = 0; m < (1ul << c.nvars); ++m) {
    for (int v = 1; v <= c.nvars; ++v) value[(size_t)v] = (m >> (v - 1)) & 1 ? 1 : -1;
    if (!hardHolds(c, value)) continue;
    const Sum cost = costOf(c, value);
    if (e.models.empty() || cost < e.optimum) e.optimum = cost;
    e.models.push_back(value);
    e.costs.push_back(cost);
  }
  e.feasible = !e.models.empty() && e.optimum < c.top;
  return e;
}

// What a run of the engine did, and the judgement of it.
struct EngineRun {
  Verdict result = VERDICT_STOPPED;
  CoreStats stats;
  std::vector<Weight> reported;       // costs passed to improved, in order
  Weight lastKnown = ~0ULL;           // the last answer of bestKnown to the engine
  long long stopPolls = 0;
  long long pollsAfterStop = 0;       // polls after the stop test first said true
  long long improvedAfterStop = 0;    // improvements reported after that
};

// Runs the engine with the given bestKnown and stop answers (either may be
// empty); returns "" when every reported model is right, else the fault.
std::string runAndCheckModels(const Case& c, std::function<Weight()> bestKnown,
                              std::function<bool(long long poll)> stopAt, EngineRun& run) {
  std::string fault;
  bool stopSaid = false;
  EngineHooks hooks;
  hooks.improved = [&](Weight cost, const std::vector<signed char>& model) {
    if (stopSaid) ++run.improvedAfterStop;
    if (!fault.empty()) return;
    if (model.size() < (size_t)c.nvars + 1) {
      fault = "model too short";
      return;
    }
    for (int v = 1; v <= c.nvars; ++v)
      if (model[(size_t)v] != 1 && model[(size_t)v] != -1) fault = "model value neither +1 nor -1";
    if (!hardHolds(c, model)) fault = "reported model falsifies a hard clause";
    else if (costOf(c, model) != cost)
      fault = "reported model costs " + str(costOf(c, model)) + ", reported " + str(cost);
    else if (cost >= c.top)
      fault = "reported cost " + str(cost) + " not below top";
    else if (!run.reported.empty() && cost >= run.reported.back())
      fault = "reported costs do not decrease";
    else if (cost >= run.lastKnown)
      fault = "reported cost " + str(cost) + " not below bestKnown";
    run.reported.push_back(cost);
  };
  if (bestKnown)
    hooks.bestKnown = [&] {
      run.lastKnown = bestKnown();
      return run.lastKnown;
    };
  if (stopAt)
    hooks.stop = [&] {
      if (stopSaid) ++run.pollsAfterStop;
      if (stopAt(++run.stopPolls)) stopSaid = true;
      return stopSaid;
    };
  const CoreFormula f = c.formula();
  run.result = solveCore(f, hooks, run.stats);
  return fault;
}

const char* name(Verdict r) {
  return r == VERDICT_OPTIMUM ? "OPTIMUM" : r == VERDICT_UNSATISFIABLE ? "UNSATISFIABLE" : "STOPPED";
}

// The answer of a finished run against the enumeration: the optimum is the
// last cost reported or the last cost bestKnown gave, whichever is lower.
std::string checkAnswer(const Enumerated& e, const EngineRun& run) {
  if (!e.feasible)
    return run.result == VERDICT_UNSATISFIABLE ? "" : std::string("expected UNSATISFIABLE, got ") + name(run.result);
  if (run.result != VERDICT_OPTIMUM)
    return "expected OPTIMUM " + str(e.optimum) + ", got " + name(run.result);
  Sum found = run.lastKnown;
  if (!run.reported.empty() && run.reported.back() < found) found = run.reported.back();
  if (found != e.optimum) return "answer " + str(found) + ", exhaustive search " + str(e.optimum);
  if (run.stats.lowerBound != e.optimum) return "final lower bound " + str(run.stats.lowerBound);
  return "";
}

// --- Random formulas

struct Gen {
  std::mt19937_64 rng;
  explicit Gen(unsigned long long seed) : rng(seed) {}
  long long pick(long long lo, long long hi) { return std::uniform_int_distribution<long long>(lo, hi)(rng); }
  Weight pickW(Weight lo, Weight hi) { return std::uniform_int_distribution<Weight>(lo, hi)(rng); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }
  int lit(int nvars) {
    const int v = (int)pick(1, nvars);
    return chance(0.5) ? v : -v;
  }
  // k literals of distinct variables (fewer when there are fewer variables).
  std::vector<int> clause(int nvars, int k) {
    std::vector<int> vars;
    for (int v = 1; v <= nvars; ++v) vars.push_back(v);
    std::shuffle(vars.begin(), vars.end(), rng);
    std::vector<int> c;
    for (int i = 0; i < k && i < nvars; ++i) c.push_back(chance(0.5) ? vars[(size_t)i] : -vars[(size_t)i]);
    return c;
  }
};

Sum softTotal(const Case& c) {
  Sum t = 0;
  for (const TestClause& cl : c.clauses)
    if (!cl.hard) t += cl.weight;
  return t;
}

// One more than the soft total (as files usually set top), or ~0ULL beyond.
Weight topAboveSoft(const Case& c) {
  const Sum t = softTotal(c) + 1;
  return t >= (Sum)~0ULL ? ~0ULL : (Weight)t;
}

Case unweighted(Gen& g) {
  Case c;
  c.nvars = (int)g.pick(1, 10);
  c.top = 9223372036854775809ULL;  // a file without top
  const int m = (int)g.pick(0, 5 * c.nvars);
  for (int i = 0; i < m; ++i) c.clauses.push_back({1, false, g.clause(c.nvars, (int)g.pick(1, 3))});
  return c;
}

Case weightedPartial(Gen& g) {
  Case c;
  c.nvars = (int)g.pick(2, 11);
  const int m = (int)g.pick(1, 5 * c.nvars);
  for (int i = 0; i < m; ++i) {
    const bool hard = g.chance(0.3);
    c.clauses.push_back({hard ? 0 : g.pickW(1, 20), hard, g.clause(c.nvars, (int)g.pick(1, 4))});
  }
  c.top = g.chance(0.5) ? ~0ULL : topAboveSoft(c);
  return c;
}

Case maxTwoSat(Gen& g) {
  Case c;
  c.nvars = 12;
  const int m = (int)g.pick(30, 70);
  const bool weighted = g.chance(0.5);
  for (int i = 0; i < m; ++i) c.clauses.push_back({weighted ? g.pickW(1, 5) : 1, false, g.clause(12, 2)});
  return c;
}

// Many distinct weights: one stratum per weight.
Case manyWeights(Gen& g) {
  Case c;
  c.nvars = (int)g.pick(4, 10);
  const int m = (int)g.pick(c.nvars, 5 * c.nvars);
  for (int i = 0; i < m; ++i) {
    const bool hard = g.chance(0.15);
    c.clauses.push_back({hard ? 0 : g.pickW(1, 1000), hard, g.clause(c.nvars, (int)g.pick(1, 3))});
  }
  return c;
}

// At most one of several soft units may hold: the optimum needs the
// totalizers' outputs raised again and again.
Case atMostOne(Gen& g) {
  Case c;
  c.nvars = (int)g.pick(3, 10);
  const bool weighted = g.chance(0.5);
  for (int v = 1; v <= c.nvars; ++v) c.clauses.push_back({weighted ? g.pickW(1, 9) : 1, false, {v}});
  for (int v = 1; v <= c.nvars; ++v)
    for (int w = v + 1; w <= c.nvars; ++w)
      if (g.chance(0.8)) c.clauses.push_back({0, true, {-v, -w}});
  if (g.chance(0.3)) c.clauses.push_back({g.pickW(1, 9), false, g.clause(c.nvars, 2)});
  return c;
}

// Weights near 2^62 .. 2^64 - 1: sums beyond 64 bits, and tops that two or
// three falsified clauses reach.
Case hugeWeights(Gen& g) {
  Case c;
  c.nvars = (int)g.pick(1, 9);
  const int m = (int)g.pick(1, 4 * c.nvars);
  for (int i = 0; i < m; ++i) {
    const int kind = (int)g.pick(0, 9);
    const Weight w = kind < 3   ? g.pickW(1ULL << 62, 1ULL << 63)
                     : kind < 5 ? g.pickW(~0ULL - 5, ~0ULL)
                     : kind < 6 ? 0
                                : g.pickW(1, 1000);
    c.clauses.push_back({w, g.chance(0.1), g.clause(c.nvars, (int)g.pick(1, 3))});
  }
  const int t = (int)g.pick(0, 3);
  c.top = t == 0 ? ~0ULL : t == 1 ? 9223372036854775809ULL : t == 2 ? g.pickW(1ULL << 62, ~0ULL) : topAboveSoft(c);
  return c;
}

// Repeated literals, tautologies, empty clauses soft and hard, weight 0,
// opposite units, repeated clauses, unused variables, no variables at all.
Case edgeShapes(Gen& g) {
  Case c;
  c.nvars = (int)g.pick(0, 9);
  const int m = (int)g.pick(0, 25);
  for (int i = 0; i < m; ++i) {
    TestClause cl{g.pickW(0, 9), g.chance(0.15), {}};
    const int kind = c.nvars == 0 ? 0 : (int)g.pick(0, 9);
    if (kind == 0) {
      // Empty: soft costs its weight always, hard leaves no model.
      if (cl.hard && g.chance(0.7)) cl.hard = false;
    } else if (kind == 1) {
      cl.lits = g.clause(c.nvars, (int)g.pick(1, 3));
      cl.lits.push_back(cl.lits[0]);
      std::shuffle(cl.lits.begin(), cl.lits.end(), g.rng);
    } else if (kind == 2) {
      const int l = g.lit(c.nvars);
      cl.lits = {l, g.lit(c.nvars), -l};
    } else if (kind == 3) {
      const int l = g.lit(c.nvars);
      c.clauses.push_back({g.pickW(1, 9), false, {-l}});
      cl.lits = {l};
    } else {
      // Only the lower half of the variables: the rest are unused.
      cl.lits = g.clause(std::max(1, c.nvars / 2), (int)g.pick(1, 3));
    }
    c.clauses.push_back(cl);
    if (g.chance(0.15)) c.clauses.push_back(c.clauses.back());
  }
  c.top = g.chance(0.3) ? topAboveSoft(c) : 9223372036854775809ULL;
  return c;
}

// Dense hard 3-clauses: the hard part alone is often unsatisfiable.
Case hardUnsat(Gen& g) {
  Case c;
  c.nvars = (int)g.pick(3, 7);
  const int hard = (int)g.pick(4 * c.nvars, 8 * c.nvars);
  for (int i = 0; i < hard; ++i) c.clauses.push_back({0, true, g.clause(c.nvars, 3)});
  for (int i = 0; i < 2 * c.nvars; ++i) c.clauses.push_back({g.pickW(1, 9), false, g.clause(c.nvars, 2)});
  return c;
}

// top below the soft total: many formulas have every model at top or more.
Case smallTop(Gen& g) {
  Case c = weightedPartial(g);
  const Sum total = softTotal(c);
  c.top = (Weight)g.pick(1, (long long)(total > 60 ? 60 : total + 1));
  return c;
}

struct Family {
  const char* name;
  Case (*make)(Gen&);
  int count;  // in the sanitizer build; SCALE times more otherwise
};

const Family FAMILIES[] = {
    {"unweighted", unweighted, 100},     {"weighted partial", weightedPartial, 150},
    {"max-2-sat", maxTwoSat, 40},         {"many weights", manyWeights, 80},
    {"at most one", atMostOne, 60},       {"huge weights", hugeWeights, 150},
    {"edge shapes", edgeShapes, 150},     {"hard part unsatisfiable", hardUnsat, 60},
    {"top below the soft total", smallTop, 80},
};

TEST(CoreEngine, OptimaMatchExhaustiveSearch) {
  int seed = 0;
  for (const Family& fam : FAMILIES) {
    Gen g(1000003ULL * (unsigned long long)++seed);
    for (int i = 0; i < fam.count * SCALE; ++i) {
      const Case c = fam.make(g);
      const Enumerated e = enumerate(c);
      EngineRun run;
      std::string fault = runAndCheckModels(c, nullptr, nullptr, run);
      if (fault.empty()) fault = checkAnswer(e, run);
      ASSERT_EQ(fault, "") << fam.name << " #" << i << "\n" << c.text();
    }
  }
}

// Another engine's bound, always the cost of a real model: the engine must
// end as soon as its lower bound reaches it, report only cheaper models, and
// still find the optimum when the bound is above it. The bound also drops
// while the engine runs, as another engine's would.
TEST(CoreEngine, BestKnownFromElsewhere) {
  Gen g(77);
  int withBound = 0, boundWasOptimal = 0;
  long long interrupts = 0;
  for (int i = 0; i < 120 * SCALE; ++i) {
    const Case c = i % 3 == 0 ? atMostOne(g) : i % 3 == 1 ? weightedPartial(g) : manyWeights(g);
    const Enumerated e = enumerate(c);
    // Costs of a few real models below top, most expensive first.
    std::vector<Weight> offered;
    for (int k = 0; k < 3 && !e.models.empty(); ++k) {
      const Sum cost = e.costs[(size_t)g.pick(0, (long long)e.costs.size() - 1)];
      if (cost < c.top) offered.push_back((Weight)cost);
    }
    if (i % 4 == 0 && e.feasible) offered.push_back((Weight)e.optimum);
    std::sort(offered.rbegin(), offered.rend());
    if (offered.empty()) continue;
    ++withBound;
    boundWasOptimal += offered.back() == e.optimum;
    // Each offered cost in turn, the next one after every few questions.
    long long asked = 0;
    const int every = (int)g.pick(1, 6);
    auto bestKnown = [&] {
      const size_t k = std::min(offered.size() - 1, (size_t)(asked++ / every));
      return offered[k];
    };
    EngineRun run;
    std::string fault = runAndCheckModels(c, bestKnown, nullptr, run);
    if (fault.empty()) fault = checkAnswer(e, run);
    ASSERT_EQ(fault, "") << "#" << i << ", offered down to " << run.lastKnown << "\n" << c.text();
    interrupts += run.stats.boundInterrupts;
  }
  EXPECT_GT(withBound, 50 * SCALE);
  EXPECT_GT(boundWasOptimal, 10 * SCALE);
  // Bounds that fell during a SAT call ended it, to harden.
  EXPECT_GT(interrupts, 0);
}

// A bound equal to the optimum from the start: nothing to report, optimum
// all the same.
TEST(CoreEngine, BestKnownOptimalFromTheStart) {
  Gen g(5);
  for (int i = 0; i < 40 * SCALE; ++i) {
    const Case c = i % 2 ? weightedPartial(g) : unweighted(g);
    const Enumerated e = enumerate(c);
    if (!e.feasible) continue;
    EngineRun run;
    std::string fault = runAndCheckModels(c, [&] { return (Weight)e.optimum; }, nullptr, run);
    if (fault.empty()) fault = checkAnswer(e, run);
    ASSERT_EQ(fault, "") << "#" << i << "\n" << c.text();
    EXPECT_TRUE(run.reported.empty());
  }
}

TEST(CoreEngine, SameFormulaSameRun) {
  Gen g(9);
  for (int i = 0; i < 20; ++i) {
    const Case c = manyWeights(g);
    EngineRun a, b;
    ASSERT_EQ(runAndCheckModels(c, nullptr, nullptr, a), "");
    ASSERT_EQ(runAndCheckModels(c, nullptr, nullptr, b), "");
    EXPECT_EQ(a.reported, b.reported);
    EXPECT_EQ(a.stats.satCalls, b.stats.satCalls);
    EXPECT_EQ(a.stats.cores, b.stats.cores);
  }
}

// ---------------------------------------------------------------------------
// Stopping

// Random weighted Max-3-SAT on 24 variables: the engine polls the stop test
// some 1700 times, at every stage of its work.
Case busyFormula() {
  Gen g(123);
  Case c;
  c.nvars = 24;
  for (int i = 0; i < 175; ++i) c.clauses.push_back({g.pickW(1, 30), false, g.clause(24, 3)});
  for (int i = 0; i < 16; ++i) c.clauses.push_back({0, true, g.clause(24, 3)});
  return c;
}

TEST(CoreEngine, StopFromTheStart) {
  EngineRun run;
  ASSERT_EQ(runAndCheckModels(busyFormula(), nullptr, [](long long) { return true; }, run), "");
  EXPECT_EQ(run.result, VERDICT_STOPPED);
  EXPECT_TRUE(run.reported.empty());
  EXPECT_EQ(run.stopPolls, 1);
  EXPECT_EQ(run.stats.satCalls, 0);
}

// A stop request after k polls ends the run at once: no further poll, no
// further model. Runs that end before the k-th poll must be right.
TEST(CoreEngine, StopAfterSomePolls) {
  const Case c = busyFormula();
  EngineRun full;
  ASSERT_EQ(runAndCheckModels(c, nullptr, nullptr, full), "");
  ASSERT_EQ(full.result, VERDICT_OPTIMUM);
  int stoppedRuns = 0;
  for (long long k : {2LL, 3LL, 5LL, 10LL, 30LL, 100LL, 300LL, 1000LL, 3000LL}) {
    EngineRun run;
    ASSERT_EQ(runAndCheckModels(c, nullptr, [k](long long poll) { return poll >= k; }, run), "") << k;
    if (run.stopPolls >= k) {
      ++stoppedRuns;
      EXPECT_EQ(run.result, VERDICT_STOPPED) << k;
      EXPECT_EQ(run.pollsAfterStop, 0) << k;
      EXPECT_EQ(run.improvedAfterStop, 0) << k;
      EXPECT_LE(run.stats.lowerBound, full.reported.back()) << k;
    } else {
      EXPECT_EQ(run.result, VERDICT_OPTIMUM) << k;
      EXPECT_EQ(run.reported, full.reported) << k;
    }
  }
  EXPECT_GE(stoppedRuns, 5);
}

// ---------------------------------------------------------------------------
// The engine from the command line, alone (--engine core) and beside the
// branch and bound (--portfolio): the solver's output protocol, judged on
// random files against exhaustive search.
TEST(CoreOption, PrintedAnswersMatchExhaustiveSearch) {
  using namespace testing_support;
  std::mt19937_64 rng(4242);
  const RandomShape shapes[] = {
      {8, 30, 3, false, false, 1},
      {10, 30, 4, true, true, 9},
      {12, 50, 2, true, false, 9, RandomShape::KSAT},
      {8, 25, 3, true, true, 9, RandomShape::HUGE},
  };
  for (const char* option : {"--engine core", "--portfolio"}) {
    for (const RandomShape& shape : shapes) {
      for (int i = 0; i < 6; ++i) {
        const TestFormula f = randomFormula(rng, shape);
        const RunResult r = runSolver(std::string(option) + " " + shellQuote(writeTemp(f.text())));
        ASSERT_EQ(r.status, 0) << option << "\n" << f.text() << r.err;
        ASSERT_EQ(checkAnswer(f, parseAnswer(r.out)), "") << option << "\n" << f.text() << "\n" << r.out;
        EXPECT_NE(r.out.find("\nc core: "), std::string::npos) << r.out;
      }
    }
  }
}

TEST(CoreOption, OptionsThatDoNotGoTogether) {
  using namespace testing_support;
  const std::string input = shellQuote(writeTemp("p cnf 1 1\n1 0\n"));
  const RunResult a = runSolver("--engine cdcl " + input);
  EXPECT_EQ(a.status, 1);
  EXPECT_EQ(a.err.rfind("tolvamex: error: --engine is bb, core, learn or portfolio, not 'cdcl'", 0), 0u) << a.err;
  const RunResult b = runSolver("--portfolio --engine core " + input);
  EXPECT_EQ(b.status, 1);
  EXPECT_EQ(b.err.rfind("tolvamex: error: --portfolio runs several engines", 0), 0u) << b.err;
}

}  // namespace
