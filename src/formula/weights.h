#pragma once
// Weight types shared by every part of the solver.

#include <cstdint>

// A clause weight or a cost: unsigned 64-bit.
typedef unsigned long long Weight;

// Per-literal sums of weights: 80-bit extended precision, so that a Weight
// converts into it exactly (64-bit mantissa).
typedef long double WeightSum;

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

// Truncation of a non-negative sum toward zero into a Weight.
inline Weight toWeight(WeightSum s) {
  if (!(s > 0)) return 0;
  if (s >= 18446744073709551615.0L) return ~0ULL;
  return (Weight)s;
}
