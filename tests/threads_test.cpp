// What threads share: the incumbent under concurrent offers, and the
// portfolio's two engines over one incumbent and one stop flag. These tests
// also run in the ThreadSanitizer build.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <thread>

#include "helpers.h"
#include "parallel/engines.h"
#include "run/incumbent.h"
#include "run/stop.h"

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
    testing::internal::CaptureStdout();
    const bool proved = runPortfolio(*f, stop, stats);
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
  testing::internal::CaptureStdout();
  EXPECT_FALSE(runPortfolio(*f, stop, stats));
  testing::internal::GetCapturedStdout();
}

}  // namespace
