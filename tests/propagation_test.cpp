// Generalized unit propagation, failed literals and the transformations
// they trigger: small formulas where a wrong lower bound shows at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "bound/score_order.h"
#include "helpers.h"

using namespace testing_support;

namespace {

Solved solveFrom(const std::string& text, Weight start) { return solveHere(text, &start); }

// Two cycles of failed literals share a clause: the second must not take
// the conflict's weight from a clause the first has drained.
TEST(FailedLiterals, CyclesSharingAClause) {
  struct Case {
    const char* text;
    Weight optimum;
  };
  const std::vector<Case> cases = {
      {"p wcnf 4 6\n5 -1 2 0\n6 1 3 0\n4 -4 1 0\n9 -3 4 0\n5 -2 -4 0\n3 -2 3 0\n", 3},
      // The failed literals 5 and 6 both refute through (-1 -2); letting the
      // second cycle take m from it after the first drained it prints 4.
      {"p wcnf 7 10\n5 -1 -2 0\n4 -5 1 0\n8 -5 2 0\n18 5 6 0\n6 -6 1 0\n3 -6 2 0\n"
       "18 6 5 0\n1 -7 3 0\n1 -7 4 0\n2 7 6 0\n",
       3},
  };
  for (const Case& c : cases) {
    for (Weight start : {c.optimum + 1, c.optimum + 2, c.optimum + 3}) {
      Solved s = solveFrom(c.text, start);
      EXPECT_EQ(s.bestCost, c.optimum) << "from " << start << "\n" << c.text;
    }
    EXPECT_EQ(solveHere(c.text).bestCost, c.optimum) << c.text;
  }
}

TEST(Transformations, EachShapeFiresAndKeepsTheOptimum) {
  struct Case {
    const char* name;
    const char* text;
    Weight optimum;
    RuleKind rule;
  };
  // Variables: u = 1, x = 2, v = 3 / l = 2, a = 3, b = 4 / u1 = 1, u2 = 2.
  const std::vector<Case> cases = {
      {"chain", "p wcnf 3 4\n2 1 0\n3 -1 2 0\n2 -2 -3 0\n2 3 0\n", 2, RULE_CHAIN},
      {"cycle and chain", "p wcnf 4 5\n1 1 0\n3 -1 2 0\n3 3 4 0\n4 -2 -3 0\n5 -2 -4 0\n", 1,
       RULE_CYCLE_CHAIN},
      {"cycle", "p wcnf 5 6\n2 1 0\n2 2 0\n2 -1 -2 3 0\n3 4 5 0\n3 -3 -4 0\n3 -3 -5 0\n", 2,
       RULE_CYCLE},
      // A failed literal (7) derived and then not needed by the conflict:
      // its refutation is a cycle all the same.
      {"cycle of an unused refutation",
       "p wcnf 9 13\n7 -1 -2 0\n7 -3 -4 0\n1 -5 1 0\n9 -5 2 0\n1 -6 3 0\n1 -6 4 0\n6 -7 1 0\n"
       "7 -7 2 0\n20 7 9 0\n6 -8 1 0\n2 -8 2 0\n15 8 6 0\n6 8 5 0\n",
       2, RULE_CYCLE_UNUSED},
  };
  for (const Case& c : cases) {
    Solved s = solveFrom(c.text, c.optimum + 1);
    EXPECT_EQ(s.bestCost, c.optimum) << c.name;
    Solved plain = solveHere(c.text);
    EXPECT_GT(s.rules[c.rule] + plain.rules[c.rule], 0) << c.name << ": the rule did not fire";
    EXPECT_EQ(plain.bestCost, c.optimum) << c.name;
  }
}

// Formulas built around failed literals whose refutations are cycles of
// three binary clauses sharing (p q), which uniform random formulas almost
// never contain, with random weights and random extra clauses.
TestFormula gadget(std::mt19937_64& rng) {
  auto pick = [&](long long lo, long long hi) {
    return std::uniform_int_distribution<long long>(lo, hi)(rng);
  };
  auto w = [&] { return (unsigned long long)pick(1, 9); };
  TestFormula f;
  f.weighted = true;
  // Variables 1..4 are the p/q pairs of two cycles; 5.. the failed literals.
  const int failed = (int)pick(2, 4);
  f.nvars = 4 + failed + (int)pick(0, 2);
  f.clauses.push_back({w(), {-1, -2}});
  if (pick(0, 1)) f.clauses.push_back({w(), {-3, -4}});
  for (int i = 0; i < failed; ++i) {
    const int x = 5 + i;
    const int pair = pick(0, 1) ? 1 : 3;
    f.clauses.push_back({w(), {-x, pair}});
    f.clauses.push_back({w(), {-x, pair + 1}});
    if (pick(0, 2) == 0) f.clauses.push_back({w(), {x}});
    // Heavier positive occurrences make x, not -x, the literal probed.
    if (pick(0, 1)) {
      const int other = (int)pick(1, f.nvars);
      if (other != x) f.clauses.push_back({(unsigned long long)pick(10, 20), {x, other}});
    }
  }
  // Clauses between failed literals chain their derivations together.
  const int links = (int)pick(0, 3);
  for (int i = 0; i < links; ++i) {
    const int a = 5 + (int)pick(0, failed - 1), b = 5 + (int)pick(0, failed - 1);
    if (a != b) f.clauses.push_back({w(), {a, b}});
  }
  const int extra = (int)pick(0, 8);
  for (int i = 0; i < extra; ++i) {
    TestClause c{w(), {}};
    const int len = (int)pick(1, 3);
    for (int j = 0; j < len; ++j) {
      const int v = (int)pick(1, f.nvars);
      c.lits.push_back(pick(0, 1) ? v : -v);
    }
    f.clauses.push_back(c);
  }
  return f;
}

TEST(FailedLiterals, CycleGadgetsFromEveryStartingBound) {
  std::mt19937_64 rng(5);
  std::vector<long long> fired(RULE_KINDS, 0);
  for (int i = 0; i < 600; ++i) {
    TestFormula f = gadget(rng);
    const std::string text = f.text();
    unsigned long long opt = 0;
    ASSERT_TRUE(bruteOptimum(f, opt));
    std::vector<Solved> runs = {solveHere(text), solveFrom(text, opt + 1)};
    std::vector<bool> values((size_t)f.nvars + 1, false);
    for (int v = 1; v <= f.nvars; ++v) values[(size_t)v] = rng() % 2;
    Weight start = (Weight)costOf(f, values);
    runs.push_back(solveHere(text, &start, &values));
    for (const Solved& s : runs) {
      ASSERT_EQ(s.bestCost, opt) << text;
      std::vector<bool> chosen((size_t)f.nvars + 1, false);
      for (int l : s.vLits) chosen[(size_t)(l > 0 ? l : -l)] = l > 0;
      ASSERT_EQ((unsigned long long)costOf(f, chosen), opt) << text;
      for (int k = 0; k < RULE_KINDS; ++k) fired[(size_t)k] += s.rules[(size_t)k];
    }
  }
  EXPECT_GT(fired[RULE_FAILED_LITERAL], 0);
  EXPECT_GT(fired[RULE_CYCLE_USED] + fired[RULE_CYCLE_NO_CONFLICT] + fired[RULE_CYCLE_UNUSED], 0);
}


// The radix sort of small scores must give the order of a comparison sort
// of the whole keys, whatever the number of keys and the range of their
// scores: equal scores (the variable decides), narrow ranges (one or two
// passes), scores on both sides of the offset, and ranges wide enough to
// go back to the comparison sort.
TEST(ScoreOrder, SameAsComparisonSort) {
  std::mt19937_64 rng(12345);
  const unsigned offset = 1u << 30;
  const std::vector<unsigned> ranges = {0, 1, 5, 64, 300, 5000, 1u << 20, (1u << 31) - 1};
  for (int n : {0, 1, 2, 31, 32, 33, 55, 105, 1000}) {
    for (unsigned range : ranges) {
      for (int trial = 0; trial < 3; ++trial) {
        std::vector<unsigned long long> keys((size_t)n), spare((size_t)n);
        for (int i = 0; i < n; ++i) {
          const unsigned base = range > offset ? 0 : offset - range / 2;
          const unsigned score = base + (range == 0 ? 0 : (unsigned)(rng() % (range + 1ULL)));
          // The low words increase, as the free variables are visited.
          keys[(size_t)i] = ((unsigned long long)score << 32) | (unsigned)(3 * i + 1);
        }
        std::vector<unsigned long long> expected = keys;
        std::sort(expected.begin(), expected.end());
        const unsigned long long* sorted = sortByScore(keys.data(), spare.data(), n);
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), sorted))
            << n << " keys, range " << range << ", trial " << trial;
      }
    }
  }
}

}  // namespace
