// Exhaustive optimum of small instances, the reference that the fuzzer and the
// regression set trust for anything up to kMaxBruteVars variables.
#pragma once

#include <vector>

#include "dimacs.h"

namespace checker {

// 2^22 assignments take well under a second even on dense instances; above
// that the wait grows past what a fuzzing loop can afford.
constexpr int kMaxBruteVars = 22;

// Minimum cost over all 2^numVars assignments (numVars <= kMaxBruteVars).
// When best is given it receives one assignment of that cost (best[0] unused).
Cost bruteForceOptimum(const Instance& inst, std::vector<bool>* best = nullptr);

}  // namespace checker
