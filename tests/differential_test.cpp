// The solver against exhaustive enumeration on many random small formulas:
// every printed optimum, every v line and every UNSATISFIABLE must be right.

#include <gtest/gtest.h>

#include "helpers.h"

using namespace testing_support;

namespace {

struct Family {
  const char* name;
  RandomShape shape;
  int count;
};

TEST(Differential, RandomSmallFormulasMatchExhaustiveSearch) {
  const std::vector<Family> families = {
      {"unweighted", {8, 30, 3, false, false, 1}, 120},
      {"weighted", {10, 30, 4, true, false, 9}, 120},
      {"partial", {10, 30, 4, true, true, 9}, 160},
      {"binary-rich", {12, 45, 2, true, true, 9}, 80},
      {"long clauses", {9, 25, 6, true, true, 100}, 60},
  };
  std::mt19937_64 rng(20261215);
  for (const Family& fam : families) {
    for (int i = 0; i < fam.count; ++i) {
      TestFormula f = randomFormula(rng, fam.shape);
      std::string path = writeTemp(f.text());
      RunResult r = runSolver(shellQuote(path));
      ASSERT_EQ(r.status, 0) << fam.name << " #" << i << "\n" << f.text() << r.err;
      std::string problem = checkAnswer(f, parseAnswer(r.out));
      ASSERT_EQ(problem, "") << fam.name << " #" << i << "\n" << f.text() << "\n" << r.out;
    }
  }
}

}  // namespace
