// Checking builds verify what the engine learns on formulas small enough to
// enumerate: every clause learnt, from a hard or a soft conflict, must hold
// in every model of the hard clauses that costs less than the bound it was
// learnt under, and the explanation of a soft conflict must be false at the
// node it cut. Failures are counted in the statistics for the tests to read;
// the library itself never aborts the process.

#include "learn/learn_solver.h"

namespace {

// 2^14 assignments of the internal variables at most.
const int CHECK_VARIABLES = 14;

}  // namespace

void LearnSolver::prepareChecks() {
#ifdef TOLVAMEX_CHECKS
  if (nVars > CHECK_VARIABLES) return;
  const std::vector<std::vector<int>> hard = hardClauses();
  for (uint64_t m = 0; m < (1ull << nVars); ++m) {
    auto isTrue = [&](int l) { return (((m >> (l >> 1)) & 1) != 0) == ((l & 1) == 0); };
    bool ok = true;
    for (const std::vector<int>& c : hard) {
      bool sat = false;
      for (int l : c) sat = sat || isTrue(l);
      if (!sat) {
        ok = false;
        break;
      }
    }
    if (!ok) continue;
    WeightSum c = 0;
    for (int l : softLit)
      if (!isTrue(l)) c += (WeightSum)softW[(size_t)l];
    checkModels.push_back(m);
    checkCosts.push_back(c);
  }
  checkable = true;
#endif
}

namespace {

bool holdsIn(uint64_t m, const std::vector<int>& clause) {
  for (int l : clause)
    if ((((m >> (l >> 1)) & 1) != 0) == ((l & 1) == 0)) return true;
  return false;
}

}  // namespace

void LearnSolver::checkExplanation(WeightSum ub) {
  checkBound = ub;
  if (!checkable) return;
  ++stats.checked;
  bool wrong = false;
  for (int l : explanation) wrong = wrong || value[(size_t)l] >= 0;
  for (size_t i = 0; i < checkModels.size() && !wrong; ++i)
    if (checkCosts[i] < ub && !holdsIn(checkModels[i], explanation)) wrong = true;
  if (wrong) ++stats.checkFailures;
}

void LearnSolver::checkLearnt(bool soft) {
  if (!checkable) return;
  const WeightSum ub = soft ? checkBound : upperBound();
  ++stats.checked;
  for (size_t i = 0; i < checkModels.size(); ++i)
    if (checkCosts[i] < ub && !holdsIn(checkModels[i], learntBuf)) {
      ++stats.checkFailures;
      return;
    }
}
