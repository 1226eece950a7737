// What threads share: the incumbent under concurrent offers, the
// portfolio's two engines over one incumbent and one stop flag, and the
// branch and bound split into cubes and shared between workers. These tests
// also run in the ThreadSanitizer build.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <cstdio>
#include <random>
#include <thread>

#include "helpers.h"
#include "parallel/engines.h"
#include "run/incumbent.h"
#include "run/stop.h"
#include "search/search_scope.h"

using namespace testing_support;

namespace {

std::string readAll(FILE* f) {
  std::rewind(f);
  std::string text;
  char buf[4096];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
  return text;
}

// Offers from several threads at once, while others read the best cost: the
// o lines strictly decrease, the last is the least cost offered, and the v
// line is the assignment that cost belongs to.
TEST(Incumbent, ConcurrentOffers) {
  const int vars = 24;
  // The cost of an assignment: the sum of the numbers of its false variables.
  auto costOf = [&](const std::vector<signed char>& a) {
    Weight c = 0;
    for (int v = 1; v <= vars; ++v)
      if (a[(size_t)v] < 0) c += (Weight)v;
    return c;
  };
  FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  Incumbent inc(vars, vars, false, out);
  std::atomic<Weight> leastOffered{NO_COST};
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937_64 rng(100 + (unsigned)t);
      std::vector<signed char> a((size_t)vars + 1, 1);
      for (int i = 0; i < 3000; ++i) {
        for (int v = 1; v <= vars; ++v) a[(size_t)v] = rng() % 4 == 0 ? -1 : 1;
        const Weight c = costOf(a);
        Weight seen = leastOffered.load();
        while (c < seen && !leastOffered.compare_exchange_weak(seen, c)) {
        }
        inc.offer(c, a.data());
      }
    });
  }
  std::thread reader([&] {
    Weight last = NO_COST;
    while (!done.load()) {
      const Weight b = inc.best();
      EXPECT_LE(b, last) << "the best cost went up";
      last = b;
    }
  });
  for (std::thread& t : threads) t.join();
  done.store(true);
  reader.join();
  inc.printOptimum();
  const Answer a = parseAnswer(readAll(out));
  std::fclose(out);
  ASSERT_FALSE(a.oLines.empty());
  for (size_t i = 1; i < a.oLines.size(); ++i) EXPECT_LT(a.oLines[i], a.oLines[i - 1]);
  EXPECT_EQ(a.oLines.back(), leastOffered.load());
  EXPECT_EQ(a.optimum, leastOffered.load());
  ASSERT_EQ((int)a.vLits.size(), vars);
  std::vector<signed char> v((size_t)vars + 1, 1);
  for (int l : a.vLits) v[(size_t)(l > 0 ? l : -l)] = l > 0 ? 1 : -1;
  EXPECT_EQ(costOf(v), leastOffered.load()) << "the v line is not the assignment of the last o line";
}

// Both engines in one process over one incumbent: the optimum of exhaustive
// search, an assignment that costs it, and a second run that a stop from
// the start ends at once.
TEST(Portfolio, EnginesShareOneIncumbent) {
  std::mt19937_64 rng(8);
  const RandomShape shapes[] = {
      {14, 60, 3, true, true, 20},
      {16, 90, 3, false, false, 1, RandomShape::KSAT},
      {14, 40, 2, true, false, 9, RandomShape::MAXCUT},
  };
  for (int i = 0; i < 12; ++i) {
    const TestFormula tf = randomFormula(rng, shapes[i % 3]);
    unsigned long long opt = 0;
    const bool feasible = bruteOptimum(tf, opt);
    auto f = load(tf.text());
    ASSERT_EQ(f->loadStatus, LOAD_OK);
    FILE* out = std::tmpfile();
    Incumbent inc(f->maxVar, f->namedVars, false, out);
    StopFlag stop;
    f->incumbent = &inc;
    f->stop = &stop;
    CoreStats stats;
    SearchCounts counts;
    testing::internal::CaptureStdout();
    const bool proved = runEngines({f.get()}, {}, true, stop, counts, stats);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(proved);
    EXPECT_TRUE(stop.requested()) << "the engine that finished stops the other";
    if (!feasible) {
      EXPECT_FALSE(inc.holds()) << tf.text();
    } else {
      ASSERT_TRUE(inc.holds()) << tf.text();
      EXPECT_EQ(inc.best(), opt) << tf.text();
      inc.printOptimum();
      EXPECT_EQ(checkAnswer(tf, parseAnswer(readAll(out))), "") << tf.text();
    }
    std::fclose(out);
  }
  // Stopped before it starts: neither engine proves anything.
  auto f = load(randomFormula(rng, shapes[1]).text());
  Incumbent inc(f->maxVar, f->namedVars, false, stdout);
  StopFlag stop;
  stop.request();
  f->incumbent = &inc;
  f->stop = &stop;
  CoreStats stats;
  SearchCounts counts;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(runEngines({f.get()}, {}, true, stop, counts, stats));
  testing::internal::GetCapturedStdout();
}

// A formula of the test with an incumbent and a stop flag of its own.
struct Searched {
  std::unique_ptr<CNF_Formula> f;
  std::unique_ptr<Incumbent> inc;
  StopFlag stop;
  explicit Searched(const TestFormula& tf) : f(load(tf.text())) {
    inc = std::make_unique<Incumbent>(f->maxVar, f->namedVars, false, stdout);
    f->incumbent = inc.get();
    f->stop = &stop;
  }
  std::vector<int> internal(const std::vector<int>& cube) const {
    std::vector<int> out;
    for (int l : cube) {
      const int i = f->internalOf(l < 0 ? -l : l);
      if (i > 0) out.push_back(l < 0 ? -i : i);
    }
    return out;
  }
};

const RandomShape SEARCH_SHAPES[] = {
    {12, 50, 3, true, true, 20},
    {13, 70, 3, false, false, 1, RandomShape::KSAT},
    {12, 30, 2, true, false, 9, RandomShape::MAXCUT},
    {10, 30, 4, true, true, 1000},
};

// A search under a cube finds the optimum of the assignments the cube
// allows. With the cube kept by the local search at complete assignments,
// that is all it reports; left free, the local search may step outside the
// cube and find a cheaper one still: a real assignment below the cube's
// optimum, never below the formula's.
TEST(Cubes, SearchUnderACube) {
  std::mt19937_64 rng(31);
  for (int i = 0; i < 60; ++i) {
    const TestFormula tf = randomFormula(rng, SEARCH_SHAPES[i % 4]);
    if (tf.nvars == 0) continue;
    std::vector<int> cube;
    for (int k = 0, size = (int)(rng() % 4); k < size; ++k) {
      const int v = (int)(rng() % (unsigned)tf.nvars) + 1;
      cube.push_back(rng() & 1 ? v : -v);
    }
    unsigned long long opt = 0;
    const bool feasible = bruteOptimumUnder(tf, cube, opt);
    const bool kept = i % 2 == 0;
    Searched s(tf);
    SearchScope scope;
    scope.cube = s.internal(cube);
    scope.quiet = true;
    if (kept) s.f->keepInLocalSearch(scope.cube);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(fast_backtrack(*s.f, &scope));
    testing::internal::GetCapturedStdout();
    unsigned long long global = 0;
    const bool anywhere = bruteOptimum(tf, global);
    if (feasible) {
      ASSERT_TRUE(s.inc->holds()) << tf.text();
      if (kept)
        EXPECT_EQ(s.inc->best(), opt) << tf.text();
      else
        EXPECT_LE(s.inc->best(), opt) << tf.text();
    } else if (kept) {
      EXPECT_FALSE(s.inc->holds()) << tf.text();
    }
    if (s.inc->holds()) {
      ASSERT_TRUE(anywhere);
      EXPECT_GE(s.inc->best(), global) << tf.text();
    }
  }
}

// The cubes of a split cover the tree: searched one by one from the
// split's bound, they give back the optimum.
TEST(Cubes, SplitCoversTheTree) {
  std::mt19937_64 rng(47);
  for (int i = 0; i < 40; ++i) {
    const TestFormula tf = randomFormula(rng, SEARCH_SHAPES[i % 4]);
    unsigned long long opt = 0;
    const bool feasible = bruteOptimum(tf, opt);
    Searched split(tf);
    std::vector<std::vector<int>> cubes;
    SearchScope scope;
    scope.splitDepth = 1 + i % 4;
    scope.quiet = true;
    scope.onSplit = [&](const std::vector<int>& d) { cubes.push_back(d); };
    testing::internal::CaptureStdout();
    EXPECT_TRUE(fast_backtrack(*split.f, &scope));
    Weight best = split.inc->best();
    for (const std::vector<int>& cube : cubes) {
      Searched s(tf);
      if (best != NO_COST) s.f->bestCost = best;
      SearchScope under;
      under.cube = cube;  // both read the same file: the same internal numbers
      under.quiet = true;
      EXPECT_TRUE(fast_backtrack(*s.f, &under));
      if (s.inc->best() < best) best = s.inc->best();
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(best != NO_COST, feasible) << tf.text();
    if (feasible) {
      EXPECT_EQ(best, opt) << tf.text() << cubes.size() << " cubes";
    }
  }
}

// Workers that share the tree, two and four of them, over one incumbent:
// the optimum, whatever subtrees they handed each other.
TEST(Threads, WorkersShareTheTree) {
  std::mt19937_64 rng(53);
  for (int i = 0; i < 24; ++i) {
    const TestFormula tf = randomFormula(rng, SEARCH_SHAPES[i % 4]);
    unsigned long long opt = 0;
    const bool feasible = bruteOptimum(tf, opt);
    const int n = i % 2 ? 4 : 2;
    Searched first(tf);
    std::vector<std::unique_ptr<CNF_Formula>> copies;
    std::vector<CNF_Formula*> workers = {first.f.get()};
    for (int w = 1; w < n; ++w) {
      copies.push_back(load(tf.text()));
      copies.back()->incumbent = first.inc.get();
      copies.back()->stop = &first.stop;
      workers.push_back(copies.back().get());
    }
    SearchCounts counts;
    CoreStats stats;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(runEngines(workers, {}, false, first.stop, counts, stats));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(first.inc->holds(), feasible) << tf.text();
    if (feasible) {
      EXPECT_EQ(first.inc->best(), opt) << tf.text();
    }
  }
}

}  // namespace
