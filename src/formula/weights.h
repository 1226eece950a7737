#pragma once
// Weight types shared by every part of the solver.

#include <cstdint>

// A clause weight or a cost: unsigned 64-bit.
typedef unsigned long long Weight;

// Per-literal sums of weights: exact 128-bit integers. Signed, because
// longWeight absorbs changes that ternaryWeight does not see and may go
// below zero while their sum stays right. Even 2^31 clauses of the largest
// weight add up to far less than 2^127.
typedef __int128 WeightSum;

// Scores of the heuristics (branching, variable order, probing order):
// extended-precision floating point computed from the exact sums, with the
// same operations in the same order wherever they are compared, so that the
// choices stay those of a floating-point evaluation.
typedef long double Score;
// Sums that fit 64 bits (nearly all) take the machine's own conversion; the
// 64-bit mantissa holds them exactly, so the value is the same.
inline Score toScore(WeightSum s) {
  const long long low = (long long)s;
  return (WeightSum)low == s ? (Score)low : (Score)s;
}

// Stands for "no bound" (the hard weight of a file without one) and caps
// every amount moved in one step, so that two such amounts still add up
// inside 64 bits.
constexpr Weight MAXWEIGHT = 9223372036854775809ULL;  // 2^63 + 1

// a + b, saturating at the largest Weight instead of wrapping.
inline Weight addNoWrap(Weight a, Weight b) {
  Weight s = a + b;
  return s < a ? ~0ULL : s;
}

// min(a + b, cap) without wrap-around.
inline Weight addCapped(Weight a, Weight b, Weight cap) {
  Weight s = addNoWrap(a, b);
  return s < cap ? s : cap;
}

// A non-negative sum as a Weight, saturating at the largest one.
inline Weight toWeight(WeightSum s) {
  if (s <= 0) return 0;
  if (s >= (WeightSum)~0ULL) return ~0ULL;
  return (Weight)s;
}
