#pragma once
// The order of the free variables for generalized unit propagation, when
// every score is a small integer: keys hold the score (raised to be
// non-negative) in their high word and the variable in their low word.

#include <algorithm>

#include "formula/cnf_formula.h"

// Sorts keys[0..n) whose low words are increasing (the free variables, in
// order) by their high words. A stable least-significant-digit radix sort
// then gives the order of whole keys, all distinct. The digits are those of
// the high word less the smallest one, so only the bits of the range of the
// scores count: two passes for typical scores. Returns the buffer that
// holds the result, keys or spare.
inline unsigned long long* sortByScore(unsigned long long* keys, unsigned long long* spare, int n) {
#ifdef TOLVAMEX_CHECKS
  for (int i = 1; i < n; ++i) TOLVAMEX_ASSERT((unsigned)keys[i - 1] < (unsigned)keys[i]);
#endif
  if (n < 32) {
    std::sort(keys, keys + n);
    return keys;
  }
  unsigned low = ~0u, high = 0;
  for (int i = 0; i < n; ++i) {
    const unsigned h = (unsigned)(keys[i] >> 32);
    low = h < low ? h : low;
    high = h > high ? h : high;
  }
  const unsigned range = high - low;
  if (range == 0) return keys;
  const int span = 32 - __builtin_clz(range);
  // Each pass costs about its buckets and two looks at every key: the
  // fewest passes are not the cheapest for few keys.
  int passes = (span + 7) / 8, width = (span + passes - 1) / passes;
  long long best = (long long)passes * ((1LL << width) + 2LL * n);
  for (int p = passes + 1; p <= span; ++p) {
    const int w = (span + p - 1) / p;
    const long long cost = (long long)p * ((1LL << w) + 2LL * n);
    if (cost >= best) break;
    best = cost;
    passes = p;
    width = w;
  }
  if (passes > 3) {
    // A wide range with few keys: a comparison sort is cheaper.
    std::sort(keys, keys + n);
    return keys;
  }
  const unsigned mask = (1u << width) - 1;
  int count[257];
  for (int pass = 0; pass < passes; ++pass) {
    const int shift = pass * width;
    auto digit = [&](unsigned long long k) { return (((unsigned)(k >> 32) - low) >> shift) & mask; };
    std::fill(count, count + mask + 2, 0);
    for (int i = 0; i < n; ++i) ++count[digit(keys[i]) + 1];
    for (unsigned d = 1; d <= mask; ++d) count[d] += count[d - 1];
    for (int i = 0; i < n; ++i) spare[count[digit(keys[i])]++] = keys[i];
    std::swap(keys, spare);
  }
  return keys;
}

