// The clause pool: where records land, their headers, growth and reuse.

#include <gtest/gtest.h>

#include "formula/clauses.h"

namespace {

struct PlacementCase {
  const char* name;
  std::vector<int> lengths;    // records requested in this order
  std::vector<int> positions;  // where they must land
};

TEST(ClausePool, RecordsLandWhereTheAllocationPolicyPutsThem) {
  // A record takes five words besides its literals, rounded up to a power of two: three literals
  // fill 8 words, four need 9 and get 16, twelve need 17 and get 32. In the second case the block
  // at 8 stays free for the later short record.
  const std::vector<PlacementCase> cases = {
      {"short records in a row", {1, 2, 3, 3, 2}, {8, 16, 24, 32, 40}},
      {"four literals, then three", {4, 3}, {16, 8}},
      {"twelve literals", {12}, {32}},
      {"eleven literals fit sixteen words", {11, 3}, {16, 8}},
      {"empty clause", {0, 0}, {8, 16}},
  };
  for (const PlacementCase& c : cases) {
    // A fresh pool per case, since positions depend on what was requested before.
    Clauses pool;
    std::vector<int> lits(20, 1);
    for (size_t i = 0; i < c.lengths.size(); ++i)
      EXPECT_EQ(pool.addClause(lits.data(), c.lengths[i], 7), c.positions[i])
          << c.name << ", record " << i;
  }
}

TEST(ClausePool, HugeRecordForcesOneGrowth) {
  Clauses pool;
  std::vector<int> lits(16380, 5);
  const int len = (1 << 14) - 5 + 1;  // one word more than a class-14 block
  ASSERT_LE(len, (int)lits.size());
  // 16380 literals plus five words make 16385, one over 16384, so the request moves up to a
  // 32768-word block.
  int p = pool.addClause(lits.data(), len, 1);
  EXPECT_EQ(pool.capacity, 131072);
  EXPECT_EQ(pool.classCount, 17);
  EXPECT_EQ(p, 65536);
  // The rest of the original tiling is still handed out as before.
  int lit = 1;
  EXPECT_EQ(pool.addClause(&lit, 1, 1), 8);
}

TEST(ClausePool, HeaderWeightsAndLiterals) {
  Clauses pool;
  int three[] = {-4, 2, 9};
  // The weight exceeds 32 bits, so both of its words are exercised.
  int p = pool.addClause(three, 3, 0x123456789ULL);
  // 3 * 16384 + 3: the length shows in the low 14 bits and again from bit 14.
  EXPECT_EQ(pool.header(p), 49155);
  EXPECT_EQ(pool.activeLength(p), 3);
  EXPECT_EQ(pool.weight(p), 0x123456789ULL);
  EXPECT_EQ(pool.weight2(p), 0x123456789ULL);
  // Low word first.
  EXPECT_EQ((unsigned)pool.words[p + 1], 0x23456789u);
  EXPECT_EQ(pool.words[p + 2], 1);
  EXPECT_EQ(pool.lits(p)[0], -4);
  EXPECT_EQ(pool.lits(p)[2], 9);
  int two[] = {1, 2};
  EXPECT_EQ(pool.header(pool.addClause(two, 2, 1)), 32770);
}

TEST(ClausePool, SubtractWeight) {
  Clauses pool;
  int two[] = {1, 2};
  int p = pool.addClause(two, 2, 10);
  pool.subtractWeight(p, 4, false);
  EXPECT_EQ(pool.weight(p), 6u);
  EXPECT_EQ(pool.weight2(p), 10u);
  EXPECT_EQ(pool.header(p), 32770);  // nonzero remainder: header unchanged
  // With true the second weight drops too, 10 - 6 = 4.
  pool.subtractWeight(p, 6, true);
  EXPECT_EQ(pool.weight(p), 0u);
  EXPECT_EQ(pool.weight2(p), 4u);
  EXPECT_TRUE(pool.inactive(p));
}

TEST(ClausePool, ReclaimedBlockIsHandedOutNext) {
  Clauses pool;
  int lits[] = {1, 2, 3};
  int a = pool.addClause(lits, 3, 1);
  // Occupies 16, so a fresh block would come from 24, not from a.
  pool.addClause(lits, 3, 1);
  pool.header(a) |= INACTIVE_BIT | RECLAIM_BIT;
  pool.reclaim(a);
  // Two literals need seven words, so the freed eight-word block fits.
  EXPECT_EQ(pool.addClause(lits, 2, 1), a);
}

}  // namespace
