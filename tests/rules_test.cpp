// The inference rules one at a time: binary-ternary resolution, unary
// resolution, insertion, the cycle rule, and their undo.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "bound/bound_helpers.h"
#include "helpers.h"

using namespace testing_support;

namespace {

// The entries and trailer of the record on top of the log.
struct Record {
  std::vector<int> entries;
  Weight amount;
  bool added;
  long long stamp;
};

std::vector<Record> records(const CNF_Formula& f) {
  std::vector<Record> out;
  const int* e = f.undoLog.end;
  while (e > f.undoLog.data) {
    Record r;
    const int count = e[-3] & COUNT_MASK;
    r.added = (e[-3] & ADDED_FLAG) != 0;
    r.amount = (Weight)(uint32_t)e[-5] | ((Weight)(uint32_t)e[-4] << 32);
    r.stamp = (long long)(((unsigned long long)(uint32_t)e[-2] << 32) | (uint32_t)e[-1]);
    r.entries.assign(e - TRAILER_WORDS - count, e - TRAILER_WORDS);
    out.insert(out.begin(), r);
    e -= TRAILER_WORDS + count;
  }
  return out;
}

TEST(BinaryTernary, DuplicatesMergeIntoTheLastOne) {
  auto f = load("p wcnf 2 2\n3 1 2 0\n4 1 2 0\n");
  ASSERT_EQ(f->occurs[1], (std::vector<int>{8, 16}));
  EXPECT_EQ(f->binary_ternary_resolution(1), 0);
  EXPECT_EQ(f->clauseStore.weight(16), 7u);
  EXPECT_EQ(f->clauseStore.weight2(16), 7u);
  EXPECT_TRUE(f->clauseStore.inactive(8));
  EXPECT_EQ(f->clauseStore.weight2(8), 0u);
  EXPECT_EQ(f->occurs[1], (std::vector<int>{16}));
  std::vector<Record> r = records(*f);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].entries, (std::vector<int>{8}));  // merge: 8 lost 3
  EXPECT_FALSE(r[0].added);
  EXPECT_EQ(r[0].amount, 3u);
  EXPECT_EQ(r[1].entries, (std::vector<int>{16}));  // catch-up: 16 gained 3
  EXPECT_TRUE(r[1].added);
  EXPECT_EQ(r[1].amount, 3u);
  EXPECT_EQ(f->binaryWeight[1], 7);
}

TEST(BinaryTernary, ComplementaryPairsGiveTheUnit) {
  struct Case {
    Weight pos, neg, derived, posLeft;
  };
  for (Case c : {Case{5, 3, 3, 2}, Case{3, 3, 3, 0}, Case{2, 6, 2, 0}}) {
    auto f = load("p wcnf 2 2\n" + std::to_string(c.pos) + " 1 2 0\n" + std::to_string(c.neg) +
                  " 1 -2 0\n");
    EXPECT_EQ(f->binary_ternary_resolution(1), (WeightSum)c.derived);
    EXPECT_EQ(f->clauseStore.weight(8), c.posLeft);
    EXPECT_EQ(f->clauseStore.weight(16), c.neg - c.derived);
    EXPECT_EQ(f->clauseStore.inactive(8), c.posLeft == 0);
    EXPECT_EQ(f->binaryWeight[1], (WeightSum)(c.pos + c.neg - 2 * c.derived));
    EXPECT_EQ(f->binaryWeight[2], (WeightSum)c.posLeft);
    for (int s : {1, 2, -2}) EXPECT_EQ(f->reason[s], 0);
  }
}

TEST(BinaryTernary, TernaryPairsGiveABinaryClause) {
  auto f = load("p wcnf 3 2\n4 1 2 3 0\n4 1 -2 3 0\n");
  EXPECT_EQ(f->binary_ternary_resolution(1), 0);
  EXPECT_TRUE(f->clauseStore.inactive(8));
  EXPECT_TRUE(f->clauseStore.inactive(16));
  // The new clause (1 3) of weight 4 is listed for 3 and, at the end, for 1.
  ASSERT_EQ(f->occurs[1].size(), 1u);
  const int np = f->occurs[1][0];
  EXPECT_EQ(f->clauseStore.weight(np), 4u);
  EXPECT_EQ(f->clauseStore.lits(np)[0], 1);
  EXPECT_EQ(f->clauseStore.lits(np)[1], 3);
  EXPECT_EQ(f->occurs[3].back(), np);
  EXPECT_EQ(f->binaryWeight[1], 4);
  EXPECT_EQ(f->binaryWeight[3], 4);
  EXPECT_EQ(f->ternaryWeight[1] + f->longWeight[1], 0);
  EXPECT_EQ(f->ternaryWeight[2] + f->longWeight[2], 0);
  // Undo gives the two ternary clauses back and retires the new one.
  f->purgeStamp[-1] = -1;
  f->restoreClauses(-1);
  EXPECT_EQ(f->clauseStore.weight(8), 4u);
  EXPECT_FALSE(f->clauseStore.inactive(16));
  EXPECT_TRUE(f->clauseStore.inactive(np));
  EXPECT_EQ(f->binaryWeight[1], 0);
  EXPECT_EQ(f->ternaryWeight[3] + f->longWeight[3], 8);
}

TEST(BinaryTernary, ResolvesOnTheSmallerLiteralFirst) {
  // (1 2 3):5 with (1 -2 3):2 and (1 2 -3):4: first on 2, then on 3.
  auto f = load("p wcnf 3 3\n5 1 2 3 0\n2 1 -2 3 0\n4 1 2 -3 0\n");
  f->binary_ternary_resolution(1);
  // 5 - 2 on the first partner leaves 3; the second partner takes 3 more.
  EXPECT_TRUE(f->clauseStore.inactive(8));
  EXPECT_TRUE(f->clauseStore.inactive(16));
  EXPECT_EQ(f->clauseStore.weight(24), 1u);
  EXPECT_EQ(f->binaryWeight[1], 5);  // (1 3):2 and (1 2):3
  EXPECT_EQ(f->binaryWeight[3], 2);
  EXPECT_EQ(f->binaryWeight[2], 3);
}

TEST(BinaryTernary, EmptyListAndNoPairMatrix) {
  auto f = load("p cnf 2 1\n2 0\n");
  const long long stamp = f->stamp;
  EXPECT_EQ(f->binary_ternary_resolution(1), 0);
  EXPECT_EQ(f->occursActive[1], 0);
  EXPECT_EQ(f->purgeStamp[1], stamp);
  EXPECT_EQ(f->stamp, stamp + 1);

  // Above 5000 variables three-literal clauses are left alone, two-literal
  // ones are still resolved.
  std::string text = "p wcnf 5001 5001\n4 1 2 3 0\n4 1 -2 3 0\n3 1 5001 0\n3 1 -5001 0\n";
  for (int v = 4; v <= 5000; ++v) text += "1 " + std::to_string(v) + " 0\n";
  auto g = load(text);
  ASSERT_EQ(g->numVars, 5001);
  ASSERT_FALSE(g->pairMatrix);
  EXPECT_EQ(g->binary_ternary_resolution(1), 3);
  EXPECT_FALSE(g->clauseStore.inactive(8));
  EXPECT_FALSE(g->clauseStore.inactive(16));
}

TEST(BinaryTernary, MergesThatWouldWrapAreLeftApart) {
  // The reader keeps total weights below 2^64, so give three copies of
  // (1 2) weights of 2^63 - 1 by hand: the second merge would wrap.
  auto f = load("p wcnf 3 3\n1 1 2 0\n1 1 2 0\n1 1 2 0\n");
  const Weight big = 9223372036854775807ULL;
  for (int p : f->occurs[1]) {
    f->clauseStore.setWeight(p, big);
    f->clauseStore.setWeight2(p, big);
  }
  f->binaryWeight[1] = f->binaryWeight[2] = 3 * (WeightSum)big;
  f->binary_ternary_resolution(1);
  int active = 0;
  for (int p : f->occurs[1]) {
    EXPECT_EQ(f->clauseStore.weight(p), f->clauseStore.weight2(p));
    if (!f->clauseStore.inactive(p)) ++active;
  }
  EXPECT_EQ(active, 2);  // one merged pair and one clause left apart
  EXPECT_EQ(f->binaryWeight[1], 3 * (WeightSum)big);
  for (int l = -2; l <= 2; ++l) EXPECT_EQ(f->reason[l], 0);
}

TEST(BinaryTernary, ListWithoutPartnersIsSettledAndItsSlotsCleared) {
  // Two- and three-literal clauses around 1 that look alike but neither
  // merge nor resolve: (1 2) and (1 -2 3) differ in size, (1 -2 3) and
  // (1 2 -4) in two signs. The call changes nothing and leaves every slot
  // zero.
  auto f = load("p wcnf 4 5\n2 1 2 0\n3 1 -2 3 0\n4 1 2 -4 0\n5 1 4 0\n6 -1 3 0\n");
  const int a = f->internalOf(1);
  const std::vector<int> before = f->occurs[a];
  ASSERT_EQ(before.size(), 4u);
  const size_t logBefore = f->undoLog.size();
  EXPECT_EQ(f->binary_ternary_resolution(a), 0);
  EXPECT_EQ(f->undoLog.size(), logBefore);
  EXPECT_EQ(f->settled.mark[a], SETTLED_YES);
  EXPECT_EQ(f->occurs[a], before);
  EXPECT_EQ(f->occursActive[a], (int)before.size());
  for (int p : before) EXPECT_FALSE(f->clauseStore.inactive(p));
  for (int l = -4; l <= 4; ++l) EXPECT_EQ(f->reason[l], 0);
  const size_t cells = CNF_Formula::pairCellCount(f->numVars);
  for (size_t c = 0; c < cells; ++c) ASSERT_EQ(f->pairMatrix[c], 0) << "cell " << c;
}

TEST(BinaryTernary, PartnersAreFoundInEitherOrder) {
  // The later partner in the list's walk sees the earlier one: both orders
  // of the clauses in the file resolve.
  const std::string a = "3 1 2 0\n", b = "3 1 -2 0\n", c = "4 1 3 4 0\n", d = "4 1 -3 4 0\n";
  // Variables are numbered by the solver in its own order, hence internalOf.
  for (const std::string& body : {a + b + c + d, b + a + d + c, a + c + b + d, d + b + c + a}) {
    auto f = load("p wcnf 4 4\n" + body);
    const int lit = f->internalOf(1);
    EXPECT_EQ(f->binary_ternary_resolution(lit), 3) << body;
    int active = 0;
    for (int p : f->occurs[lit]) active += !f->clauseStore.inactive(p);
    EXPECT_EQ(active, 1) << body;  // the resolvent (1 4) of the two ternary clauses
    EXPECT_EQ(f->settled.mark[lit], SETTLED_NO) << body;
  }
}

// Every unordered pair of literals has a slot of its own, either order
// names it, and a three-literal clause's slot shares its cache line with
// those of its resolution partners.
TEST(BinaryTernary, PairSlotsAreDistinctAndPartnersAdjacent) {
  auto f = load("p cnf 3 1\n1 2 3 0\n");
  ASSERT_TRUE(f->pairMatrix);
  const int n = f->numVars;
  std::set<const int*> seen;
  for (int u = -n; u <= n; ++u)
    for (int v = u + 1; v <= n; ++v) {
      if (u == 0 || v == 0) continue;
      const int* cell = &f->pairCell(u, v);
      EXPECT_EQ(cell, &f->pairCell(v, u));
      EXPECT_TRUE(seen.insert(cell).second) << u << " " << v;
      EXPECT_GE(cell, &f->pairMatrix[0]);
      EXPECT_LT(cell, &f->pairMatrix[0] + CNF_Formula::pairCellCount(n));
      if (u != -v) {
        const auto line = [](const int* c) { return (uintptr_t)c / 16; };
        EXPECT_EQ(line(cell), line(&f->pairCell(-u, v)));
        EXPECT_EQ(line(cell), line(&f->pairCell(u, -v)));
      }
    }
}

TEST(UnaryResolution, SmallerUnitWeightBecomesCost) {
  auto f = load("p wcnf 1 2\n7 1 0\n3 -1 0\n");
  f->bestCost = 100;
  f->boundGap = 2;
  f->unary_resolution(1);
  EXPECT_EQ(f->unitWeight[1], 4);
  EXPECT_EQ(f->unitWeight[-1], 0);
  EXPECT_EQ(f->nodeUnitWeight[1], 4);
  EXPECT_EQ(f->nodeUnitWeight[-1], 0);
  EXPECT_EQ(f->costAtLevel[0], 3u);
  EXPECT_EQ(f->boundGap, 0u);  // not below zero
  std::vector<Record> r = records(*f);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].entries, (std::vector<int>{f->unitRef(-1), f->unitRef(1)}));
  EXPECT_EQ(r[0].amount, 3u);
  EXPECT_FALSE(r[0].added);
  // Capped at the best cost; nothing to do when one side is empty.
  auto g = load("p wcnf 1 2\n7 1 0\n7 -1 0\n");
  g->bestCost = 5;
  g->unary_resolution(-1);
  EXPECT_EQ(g->costAtLevel[0], 5u);
  EXPECT_EQ(g->unitWeight[1], 0);
  g->unary_resolution(1);
  EXPECT_EQ(records(*g).size(), 1u);
}

TEST(UnaryResolution, InsertKeepsTheNewClauseActive) {
  auto f = load("p cnf 4 3\n1 2 0\n1 3 0\n1 4 0\n");
  std::vector<int> before = f->occurs[1];
  f->occursActive[1] = 1;
  f->do_insert(1, 99);
  EXPECT_EQ(f->occurs[1], (std::vector<int>{before[0], 99, before[2], before[1]}));
  EXPECT_EQ(f->occursActive[1], 2);
  f->occursActive[1] = 4;
  f->do_insert(1, 77);
  EXPECT_EQ(f->occurs[1].back(), 77);
  EXPECT_EQ(f->occursActive[1], 5);
}

TEST(CycleRule, ReplacesThreeBinaryClauses) {
  // p = 1, q = 2, x = 3: (1 2):5, (3 -1):3, (3 -2):4.
  auto f = load("p wcnf 3 3\n5 1 2 0\n3 -1 3 0\n4 -2 3 0\n");
  const int c0 = 8, c1 = 16, c2 = 24;
  EXPECT_TRUE(f->process_cycle_clauses(c0, c1, c2, 3, 1, 2));
  EXPECT_EQ(f->clauseStore.weight(c0), 2u);
  EXPECT_EQ(f->clauseStore.weight2(c0), 2u);
  EXPECT_EQ(f->clauseStore.weight(c1), 0u);
  EXPECT_TRUE(f->clauseStore.inactive(c1));
  EXPECT_EQ(f->clauseStore.weight(c2), 1u);
  EXPECT_EQ(f->unitWeight[3], 3);
  EXPECT_EQ(f->nodeUnitWeight[3], 3);
  EXPECT_EQ(f->binaryWeight[3], 7 - 6);
  ASSERT_EQ(f->clauseList.size(), 2u);
  EXPECT_EQ(f->cycleReplaced, (std::vector<int>{c0, c1, c2}));
  for (int np : f->clauseList) EXPECT_EQ(f->clauseStore.weight(np), 3u);
  std::vector<Record> r = records(*f);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].entries, (std::vector<int>{c0, c1, c2}));
  EXPECT_FALSE(r[0].added);
  EXPECT_EQ(r[1].entries, (std::vector<int>{f->unitRef(3), f->clauseList[0], f->clauseList[1]}));
  EXPECT_TRUE(r[1].added);
  EXPECT_EQ(r[1].stamp, r[0].stamp + 1);
  // Undo gives everything back; the new clauses are retired.
  std::vector<int> created = f->clauseList;
  f->clauseList.clear();
  f->cycleReplaced.clear();
  f->purgeStamp[-3] = -1;
  f->restoreClauses(-3);
  EXPECT_EQ(f->clauseStore.weight(c1), 3u);
  EXPECT_FALSE(f->clauseStore.inactive(c1));
  EXPECT_EQ(f->unitWeight[3], 0);
  EXPECT_EQ(f->binaryWeight[3], 7);
  EXPECT_EQ(f->ternaryWeight[1] + f->longWeight[1], 0);
  for (int np : created) EXPECT_TRUE(f->clauseStore.inactive(np));
}

TEST(CycleRule, DeclinesWithoutChanging) {
  auto f = load("p wcnf 3 3\n5 1 2 0\n3 -1 3 0\n4 -2 3 0\n");
  struct Case {
    int x, p, q;
  };
  for (Case c : {Case{1, 1, 2}, Case{2, 1, 2}, Case{3, 1, -1}})
    EXPECT_FALSE(f->process_cycle_clauses(8, 16, 24, c.x, c.p, c.q));
  f->clauseStore.header(16) |= INACTIVE_BIT;
  EXPECT_FALSE(f->process_cycle_clauses(8, 16, 24, 3, 1, 2));
  EXPECT_TRUE(f->undoLog.empty());
  EXPECT_TRUE(f->clauseList.empty());
  EXPECT_TRUE(f->cycleReplaced.empty());
  EXPECT_EQ(f->unitWeight[3], 0);
}

TEST(Fixtures, SmallFormulasOfTheLowerBoundRules) {
  struct Case {
    const char* text;
    long long optimum;  // -1: unsatisfiable
  };
  const std::vector<Case> cases = {
      {"p wcnf 2 4\n3 1 2 0\n4 1 2 0\n5 -1 0\n2 -2 0\n", 2},
      {"p wcnf 2 3\n5 1 2 0\n3 1 -2 0\n4 -1 0\n", 3},
      {"p wcnf 3 4\n4 1 2 3 0\n4 1 -2 3 0\n3 -1 0\n3 -3 0\n", 3},
      // Three hard copies of (1 2) would wrap a 64-bit merge.
      {"p wcnf 2 5 9223372036854775807\n9223372036854775807 1 2 0\n9223372036854775807 1 2 0\n"
       "9223372036854775807 1 2 0\n9223372036854775807 -1 0\n9223372036854775807 -2 0\n",
       -1},
  };
  for (const Case& c : cases) {
    RunResult r = runSolver(shellQuote(writeTemp(c.text)));
    Answer a = parseAnswer(r.out);
    if (c.optimum < 0) {
      EXPECT_TRUE(a.unsat) << c.text << r.out;
    } else {
      EXPECT_TRUE(a.optimumFound) << c.text << r.out;
      EXPECT_EQ(a.optimum, (unsigned long long)c.optimum) << c.text;
    }
  }
}

}  // namespace
