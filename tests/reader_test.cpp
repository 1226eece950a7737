// Reading DIMACS files into the formula: numbering, stored clauses, sums,
// occurrence lists, the raw copy and the handling of top.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "helpers.h"

using namespace testing_support;

namespace {

std::vector<int> storedLits(CNF_Formula& f, int p) {
  const int* l = f.clauseStore.lits(p);
  return std::vector<int>(l, l + f.clauseStore.activeLength(p));
}

// Positions of the pool records of all kept clauses, from the lists and
// from the known first position; enough for the small files here.
std::vector<std::vector<int>> listedClauses(CNF_Formula& f) {
  std::set<int> positions;
  for (int l = -f.numVars; l <= f.numVars; ++l)
    if (l != 0)
      for (int p : f.occurs[l]) positions.insert(p);
  std::vector<std::vector<int>> out;
  for (int p : positions) out.push_back(storedLits(f, p));
  return out;
}

TEST(Reader, NumbersVariablesByFirstOccurrence) {
  auto f = load("p cnf 3 2\n1 -2 0\n2 3 0\n");
  ASSERT_EQ(f->input.loadStatus, LOAD_OK);
  EXPECT_FALSE(f->isWeighted);
  EXPECT_EQ(f->top, MAXWEIGHT);
  EXPECT_EQ(f->bestCost, MAXWEIGHT);
  EXPECT_EQ(f->numVars, 3);
  EXPECT_EQ(f->toInternal[2], 1);
  EXPECT_EQ(f->toInternal[1], 2);
  EXPECT_EQ(f->toInternal[3], 3);
  EXPECT_EQ(f->toOriginal[1], 2);
  // Clause positions: first at 8, second at 16.
  EXPECT_EQ(storedLits(*f, 8), (std::vector<int>{-1, 2}));
  EXPECT_EQ(storedLits(*f, 16), (std::vector<int>{1, 3}));
  for (int l : {-1, 1, 2, 3}) EXPECT_EQ(f->binaryWeight[l], 1) << l;
  for (int l : {-2, -3}) EXPECT_EQ(f->binaryWeight[l], 0) << l;
}

TEST(Reader, SortsDeduplicatesAndDropsTautologies) {
  // -3 1 numbers variable 3 before variable 1; 1 1 2 keeps two literals;
  // 1 -1 2 is a tautology and gives its clause number to the next clause.
  auto f = load("p cnf 3 4\n-3 1 0\n1 1 2 0\n1 -1 2 0\n-2 3 0\n");
  ASSERT_EQ(f->input.loadStatus, LOAD_OK);
  EXPECT_EQ(f->toInternal[3], 1);
  EXPECT_EQ(f->toInternal[1], 2);
  EXPECT_EQ(f->toInternal[2], 3);
  EXPECT_EQ(storedLits(*f, 8), (std::vector<int>{-1, 2}));
  EXPECT_EQ(storedLits(*f, 16), (std::vector<int>{2, 3}));
  EXPECT_EQ(storedLits(*f, 24), (std::vector<int>{-3, 1}));
  EXPECT_EQ(listedClauses(*f).size(), 3u);
  // The raw copy keeps every clause as written.
  EXPECT_EQ(f->rawClauseCount, 4);
  EXPECT_EQ(f->raw->start[2] - f->raw->start[1], 3);
  EXPECT_EQ(std::vector<int>(f->raw->lits.begin() + f->raw->start[2], f->raw->lits.begin() + f->raw->start[3]),
            (std::vector<int>{1, -1, 2}));
}

TEST(Reader, TopWeightTable) {
  struct Case {
    const char* text;
    bool weighted;
    Weight top;
    Weight firstWeight;
  };
  const std::vector<Case> cases = {
      {"p wcnf 3 2 10\n4 1 2 0\n5 -1 3 0\n", true, 10, 4},  // soft total 9: top stays
      {"p wcnf 3 2 0\n4 1 2 0\n5 -1 3 0\n", true, MAXWEIGHT, 4},
      {"p wcnf 3 2\n4 1 2 0\n5 -1 3 0\n", true, MAXWEIGHT, 4},
      // A top far above the soft weights stays; hard clauses heavier than
      // top carry exactly top.
      {"p wcnf 3 2 1000\n4 1 2 0\n2000 -1 3 0\n", true, 1000, 4},
      {"p wcnf 2 2 9223372036854775807\n9223372036854775807 1 2 0\n7 -1 0\n", true,
       9223372036854775807ULL, 9223372036854775807ULL},
      {"p cnf 3 2 77\n1 2 0\n-1 3 0\n", false, 77, 1},
      // Without a top, weights beyond 2^63 total: a bound of total + 1.
      {"p wcnf 2 2\n9223372036854775807 1 0\n9 -1 2 0\n", true, 9223372036854775817ULL,
       9223372036854775807ULL},
  };
  for (const Case& c : cases) {
    auto f = load(c.text);
    ASSERT_EQ(f->input.loadStatus, LOAD_OK) << c.text;
    EXPECT_EQ(f->isWeighted, c.weighted) << c.text;
    EXPECT_EQ(f->top, c.top) << c.text;
    EXPECT_EQ(f->bestCost, c.top) << c.text;
    EXPECT_EQ(f->clauseStore.weight(8), c.firstWeight) << c.text;
  }
  // The raw copy keeps the hard weight as written.
  auto f = load("p wcnf 3 2 1000\n4 1 2 0\n2000 -1 3 0\n");
  EXPECT_EQ(f->raw->weight[1], 2000u);
  EXPECT_EQ(f->clauseStore.weight(16), 1000u);
}

TEST(Reader, RemappingLineWhenVariablesAreMissing) {
  testing::internal::CaptureStdout();
  auto f = load("p cnf 5 2\n1 2 0\n4 -5 0\n");
  std::fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "c Number of variables occuring in the formula: 4 max variable = 5 -> remapping\n");
  EXPECT_EQ(f->numVars, 4);
  EXPECT_LT(f->toInternal[3], 0);

  testing::internal::CaptureStdout();
  auto g = load("p cnf 2 1\n1 2 0\n");
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(Reader, UnitClausesLiveInUnitWeights) {
  auto f = load("p wcnf 2 4\n3 1 0\n4 1 0\n0 0\n0 1 2 0\n");
  ASSERT_EQ(f->input.loadStatus, LOAD_OK);
  EXPECT_EQ(f->unitWeight[1], 7);
  EXPECT_EQ(f->nodeUnitWeight[1], 7);
  EXPECT_TRUE(f->occurs[1].empty());  // units are named by no list
  EXPECT_TRUE(f->occurs[2].empty());  // the weight-0 clause neither
  EXPECT_EQ(f->input.emptyWeight, 0u);      // an empty clause of weight 0
}

TEST(Reader, EmptyClausesCostFromTheRoot) {
  auto f = load("p wcnf 2 4\n3 0\n4 1 0\n5 0\n1 1 2 0\n");
  ASSERT_EQ(f->input.loadStatus, LOAD_OK);
  EXPECT_EQ(f->input.emptyWeight, 8u);
  EXPECT_EQ(f->costAtLevel[0], 8u);
  // A weight-0 clause is inactive and in no list.
  auto g = load("p wcnf 2 2\n0 1 2 0\n1 -1 -2 0\n");
  EXPECT_TRUE(g->clauseStore.inactive(8));
  EXPECT_EQ(g->occurs[1].size(), 0u);
  EXPECT_EQ(g->occurs[-1].size(), 1u);
  EXPECT_EQ(g->binaryWeight[1], 0);
}

TEST(Reader, OccurrenceListsLightestFirstThenByPosition) {
  auto f = load("p wcnf 3 4\n9 1 2 0\n2 1 3 0\n9 1 -2 3 0\n2 1 -3 0\n");
  ASSERT_EQ(f->input.loadStatus, LOAD_OK);
  // Positions 8, 16, 24, 32 in file order; weights 9, 2, 9, 2.
  std::vector<Weight> weights;
  for (int p : f->occurs[1]) weights.push_back(f->clauseStore.weight(p));
  EXPECT_TRUE(std::is_sorted(weights.begin(), weights.end()));
  EXPECT_EQ(f->occurs[1], (std::vector<int>{16, 32, 8, 24}));
  EXPECT_EQ(f->occursActive[1], 4);
  EXPECT_EQ(f->ternaryWeight[1], 9);
  EXPECT_EQ(f->binaryWeight[1], 13);

  auto g = load("p cnf 2 3\n1 2 2 2 2 2 2 2 0\n1 -2 0\n1 2 0\n");
  EXPECT_TRUE(std::is_sorted(g->occurs[1].begin(), g->occurs[1].end()));
}

TEST(Reader, CommentsBeforeAndBetweenClauses) {
  auto f = load("c a comment with p in it\nc p cnf 9 9\np cnf 2 2\nc between\n1\nc split clause\n2 0\n-1 0\n");
  ASSERT_EQ(f->input.loadStatus, LOAD_OK);
  EXPECT_EQ(storedLits(*f, 8), (std::vector<int>{1, 2}));
  EXPECT_EQ(f->unitWeight[-1], 1);
}

TEST(Reader, InitialTables) {
  auto f = load("p cnf 2 1\n1 -2 0\n");
  for (int l : {-2, -1, 1, 2}) {
    EXPECT_EQ(f->purgeStamp[l], -1);
    EXPECT_EQ(f->pendingIndex[l], -1);
  }
  EXPECT_EQ(f->propTrailTop, -1);
  EXPECT_EQ(f->lsRounds, 20);
  EXPECT_EQ(f->stamp, 0);
  EXPECT_EQ(f->level, 0);
}

TEST(Reader, PairMatrixOnlyUpToFiveThousandVariables) {
  for (int n : {5000, 5001}) {
    std::string text = "p cnf " + std::to_string(n) + " " + std::to_string(n) + "\n";
    for (int v = 1; v <= n; ++v) text += std::to_string(v) + " 0\n";
    auto f = load(text);
    ASSERT_EQ(f->numVars, n);
    if (n == 5000) {
      ASSERT_TRUE(f->pairMatrix);
      // Zero-filled: sample rows across the table.
      const size_t cells = CNF_Formula::pairCellCount(n);
      for (size_t i = 0; i < cells; i += 4099) ASSERT_EQ(f->pairMatrix[i], 0);
      ASSERT_EQ(f->pairMatrix[cells - 1], 0);
    } else {
      EXPECT_FALSE(f->pairMatrix);
    }
  }
}

}  // namespace
