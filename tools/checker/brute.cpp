#include "brute.h"

#include <algorithm>
#include <stdexcept>

namespace checker {

// Walks the assignments in Gray-code order, so that consecutive assignments
// differ in one variable, and keeps for every clause the number of its true
// literals. A flip then costs only the occurrences of the flipped variable.
//
// Clauses are first reduced to what matters for satisfaction: duplicate
// literals collapse (a clause is a set as far as truth goes), tautologies and
// weight-0 clauses never cost anything, and empty clauses always cost their
// weight. This is safe because only the minimum is reported; answers are
// costed over the clauses as written by assignmentCost.
Cost bruteForceOptimum(const Instance& inst, std::vector<bool>* best) {
  const int n = inst.numVars;
  if (n > kMaxBruteVars) throw std::invalid_argument("too many variables for exhaustive search");

  Cost constant = 0;               // weight of the clauses false under every assignment
  std::vector<Weight> weight;      // per kept clause
  std::vector<std::vector<int>> posOcc(n + 1), negOcc(n + 1);
  for (const auto& c : inst.clauses) {
    if (c.weight == 0) continue;
    std::vector<int> lits = c.lits;
    std::sort(lits.begin(), lits.end());
    lits.erase(std::unique(lits.begin(), lits.end()), lits.end());
    bool tautology = false;
    for (int lit : lits)
      if (lit > 0 && std::binary_search(lits.begin(), lits.end(), -lit)) tautology = true;
    if (tautology) continue;
    if (lits.empty()) {
      constant += c.weight;
      continue;
    }
    const int idx = static_cast<int>(weight.size());
    weight.push_back(c.weight);
    for (int lit : lits) (lit > 0 ? posOcc[lit] : negOcc[-lit]).push_back(idx);
  }

  // Start from all variables false: a clause is true iff it has a negative literal.
  std::vector<unsigned> trueCount(weight.size(), 0);
  for (int v = 1; v <= n; ++v)
    for (int idx : negOcc[v]) ++trueCount[idx];
  Cost cost = constant;
  for (std::size_t i = 0; i < weight.size(); ++i)
    if (trueCount[i] == 0) cost += weight[i];

  std::vector<bool> value(n + 1, false);
  Cost bestCost = cost;
  std::uint64_t bestCode = 0;  // the Gray code of the best assignment
  const std::uint64_t total = std::uint64_t{1} << n;
  for (std::uint64_t i = 1; i < total; ++i) {
    const int v = __builtin_ctzll(i) + 1;
    // Flipping v makes one side of its occurrences true and the other false.
    const auto& becomeTrue = value[v] ? negOcc[v] : posOcc[v];
    const auto& becomeFalse = value[v] ? posOcc[v] : negOcc[v];
    value[v] = !value[v];
    for (int idx : becomeTrue)
      if (trueCount[idx]++ == 0) cost -= weight[idx];
    for (int idx : becomeFalse)
      if (--trueCount[idx] == 0) cost += weight[idx];
    if (cost < bestCost) {
      bestCost = cost;
      bestCode = i ^ (i >> 1);
    }
  }
  if (best) {
    best->assign(n + 1, false);
    for (int v = 1; v <= n; ++v) (*best)[v] = (bestCode >> (v - 1)) & 1;
  }
  return bestCost;
}

}  // namespace checker
