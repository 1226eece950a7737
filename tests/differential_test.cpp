// The solver against exhaustive enumeration on many random small formulas:
// every optimum, every assignment and every UNSATISFIABLE must be right.

#include <gtest/gtest.h>

#include <algorithm>

#include "helpers.h"

using namespace testing_support;

namespace {

// One row of the table both tests walk. The shape fields are positional: maxVars, maxClauses,
// maxLen, weighted, withTop, maxWeight, then the optional family. Only the in-process test uses
// count; the run through the binary takes 20 formulas per row.
struct Family {
  const char* name;
  RandomShape shape;
  int count;
};

const std::vector<Family>& families() {
  static const std::vector<Family> all = {
      {"unweighted", {8, 30, 3, false, false, 1}, 150},
      {"weighted", {10, 30, 4, true, false, 9}, 150},
      {"partial", {10, 30, 4, true, true, 9}, 250},
      {"binary-rich", {12, 45, 2, true, true, 9}, 150},
      {"long clauses", {9, 25, 6, true, true, 100}, 80},
      {"max-2-sat", {12, 60, 2, false, false, 1, RandomShape::KSAT}, 150},
      {"weighted max-2-sat", {12, 50, 2, true, false, 9, RandomShape::KSAT}, 150},
      {"max-3-sat", {10, 60, 3, true, false, 9, RandomShape::KSAT}, 150},
      {"max-cut", {10, 25, 2, true, false, 9, RandomShape::MAXCUT}, 150},
      {"huge weights", {8, 25, 3, true, true, 9, RandomShape::HUGE}, 150},
  };
  return all;
}

// End to end through the binary: the printed lines themselves.
TEST(Differential, PrintedAnswersMatchExhaustiveSearch) {
  std::mt19937_64 rng(20261215);
  for (const Family& fam : families()) {
    for (int i = 0; i < 20; ++i) {
      TestFormula f = randomFormula(rng, fam.shape);
      std::string path = writeTemp(f.text());
      RunResult r = runSolver(shellQuote(path));
      ASSERT_EQ(r.status, 0) << fam.name << " #" << i << "\n" << f.text() << r.err;
      std::string problem = checkAnswer(f, parseAnswer(r.out));
      ASSERT_EQ(problem, "") << fam.name << " #" << i << "\n" << f.text() << "\n" << r.out;
    }
  }
}

// Returns an empty string when s is right, else what is wrong. It checks the cost against brute
// force first, then recounts the cost of the printed literals, so a right optimum with a wrong
// assignment still fails.
std::string checkSolved(const TestFormula& f, const Solved& s) {
  unsigned long long opt = 0;
  const bool feasible = bruteOptimum(f, opt);
  // A formula with no assignment below top must leave bestCost at top.
  if (!feasible) return s.bestCost == s.top ? "" : "expected no solution below top";
  if (s.bestCost != opt)
    return "optimum " + std::to_string(s.bestCost) + ", exhaustive search " + std::to_string(opt);
  // Slot 0 stays unused because variables count from 1; a variable absent from vLits counts as
  // false.
  std::vector<bool> values((size_t)f.nvars + 1, false);
  for (int l : s.vLits) values[(size_t)(l > 0 ? l : -l)] = l > 0;
  if (costOf(f, values) != opt) return "the assignment does not cost the optimum";
  return "";
}

// In this process, from three kinds of starting bound: none, the optimum
// plus one, and the cost of a random assignment (with that assignment).
TEST(Differential, OptimaFromEveryStartingBound) {
  // One generator runs through all families, so a changed count, row order or extra draw shifts
  // every later formula and can change which rules fire.
  std::mt19937_64 rng(42);
  std::vector<long long> fired(RULE_KINDS, 0);
  auto count = [&](const Solved& s) {
    for (int k = 0; k < RULE_KINDS; ++k) fired[(size_t)k] += s.rules[(size_t)k];
  };
  for (const Family& fam : families()) {
    for (int i = 0; i < fam.count; ++i) {
      TestFormula f = randomFormula(rng, fam.shape);
      const std::string text = f.text();
      Solved plain = solveHere(text);
      ASSERT_TRUE(plain.loaded) << text;
      count(plain);
      ASSERT_EQ(checkSolved(f, plain), "") << fam.name << " #" << i << "\n" << text;

      unsigned long long opt = 0;
      // Without an optimum there is no bound to start from; the plain run has already been
      // checked.
      if (!bruteOptimum(f, opt)) continue;
      // The bound must lie below top to differ from the plain run: with top 10, an optimum of 8
      // starts at 9, while 9 is skipped.
      if (opt + 1 < plain.top) {
        Weight start = opt + 1;
        // No assignment comes with this bound, so the search has to find one costing opt itself.
        Solved s = solveHere(text, &start);
        ASSERT_EQ(checkSolved(f, s), "") << fam.name << " #" << i << " from optimum + 1\n" << text;
        count(s);
      }
      std::vector<bool> values((size_t)f.nvars + 1, false);
      for (int v = 1; v <= f.nvars; ++v) values[(size_t)v] = rng() % 2;
      const unsigned __int128 c = costOf(f, values);
      // Compared in 128 bits before the cast, so a sum too large for Weight is dropped instead of
      // wrapping.
      if (c < plain.top) {
        Weight start = (Weight)c;
        // When the random assignment is already optimal, nothing cheaper exists and the answer
        // must still cost opt.
        Solved s = solveHere(text, &start, &values);
        ASSERT_EQ(checkSolved(f, s), "") << fam.name << " #" << i << " from " << start << "\n" << text;
        count(s);
      }
    }
  }
  // Every rule of the lower bound took part somewhere in these runs, but
  // for two shapes random formulas hardly make (fixtures cover them).
  const char* names[RULE_KINDS] = {"merge", "unit resolvent", "binary resolvent",
                                   "cycle without conflict", "failed literal", "temporary",
                                   "chain", "cycle and chain", "cycle", "cycle of a used refutation",
                                   "cycle of the explanation", "cycle of an unused refutation"};
  for (int k = 0; k < RULE_KINDS; ++k) {
    if (k == RULE_CYCLE || k == RULE_CYCLE_UNUSED) continue;
    // Indexed by rule number, so names must keep the order of the RULE_ constants.
    EXPECT_GT(fired[(size_t)k], 0) << names[k] << " never fired";
  }
}

// Cube runs through the binary: the answer is the best assignment inside
// the cube (and below --upper-bound when one is given), proved, or
// UNSATISFIABLE when there is none; no v line leaves the cube. Cubes of
// up to four distinct variables, some of them of no clause, alone and
// with two search threads.
TEST(Differential, CubeRunsAnswerForTheirCubeOnly) {
  // The first case is the one that found the fault: the local search at
  // the complete assignment flipped the cube's variable.
  TestFormula one;
  one.nvars = 1;
  one.weighted = true;
  one.clauses = {{5, {-1}}};
  {
    RunResult r = runSolver("--cube 1 --upper-bound 100 " + shellQuote(writeTemp(one.text())));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(checkAnswer(one, parseAnswer(r.out), {1}, 100), "") << r.out;
  }
  // Variables of no clause, below and above the last one named, were
  // printed true whatever the cube said.
  TestFormula unused = one;
  unused.nvars = 4;
  unused.clauses.push_back({2, {2, -1}});
  {
    RunResult r = runSolver("--cube '-4 1 -3' " + shellQuote(writeTemp(unused.text())));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(checkAnswer(unused, parseAnswer(r.out), {-4, 1, -3}), "") << r.out;
  }
  std::mt19937_64 rng(20261216);
  int runs = 0, unsat = 0;
  for (const Family& fam : families()) {
    for (int i = 0; i < 16; ++i) {
      TestFormula f = randomFormula(rng, fam.shape);
      if (f.nvars == 0) continue;
      std::vector<int> vars;
      for (int v = 1; v <= f.nvars; ++v) vars.push_back(v);
      std::shuffle(vars.begin(), vars.end(), rng);
      std::vector<int> cube;
      std::string cubeText;
      for (int k = 0, size = 1 + (int)(rng() % 4); k < size && k < f.nvars; ++k) {
        cube.push_back(rng() & 1 ? vars[(size_t)k] : -vars[(size_t)k]);
        cubeText += (k ? " " : "") + std::to_string(cube.back());
      }
      std::string args = "--cube " + shellQuote(cubeText);
      unsigned long long bound = ~0ULL, opt = 0;
      if (i % 3 == 1 && bruteOptimumUnder(f, cube, opt)) {
        // At the optimum itself, or above it: nothing, or the optimum.
        bound = opt + rng() % 2;
        args += " --upper-bound " + std::to_string(bound);
      }
      if (i % 4 == 3) args += " --threads 2";
      RunResult r = runSolver(args + " " + shellQuote(writeTemp(f.text())));
      ASSERT_EQ(r.status, 0) << args << "\n" << f.text() << r.err;
      const Answer a = parseAnswer(r.out);
      ASSERT_EQ(checkAnswer(f, a, cube, bound), "")
          << fam.name << " #" << i << " " << args << "\n" << f.text() << "\n" << r.out;
      ++runs;
      unsat += a.unsat;
    }
  }
  EXPECT_GT(runs, 140);
  EXPECT_GT(unsat, 10);  // refuted cubes and bounds at the optimum took part
}

}  // namespace
