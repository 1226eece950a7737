/*
 * Condenses a clause list into its weight totals, hard weight and error text. clauseFactsOf
 * normalizes a scratch copy of each clause, so the list itself stays as written, and tautologies
 * add to neither total.
 */
#include "formula/clause_facts.h"

#include <algorithm>

#include "formula/dimacs.h"

// For example, {3, -1, 3, 1} becomes {-1, 1, 3}, and the search for 1 finds the complement of -1.
// lits stays sorted and without repeats even when the result is false.
bool normalizeClause(std::vector<int>& lits) {
  std::sort(lits.begin(), lits.end());
  lits.erase(std::unique(lits.begin(), lits.end()), lits.end());
  // Sorted, the negative literals come first: each one's complement, if
  // present, lies after it.
  for (size_t i = 0; i < lits.size() && lits[i] < 0; ++i)
    if (std::binary_search(lits.begin() + (long)i, lits.end(), -lits[i])) return false;
  return true;
}

Weight hardWeightOf(const ClauseList& list, const ClauseWeights& w) {
  if (!list.hasTop && w.total >= (unsigned __int128)MAXWEIGHT) return (Weight)w.total + 1;
  return list.top;
}

std::string softReachesTopWarning(const ClauseList& list, const ClauseWeights& w, Weight top) {
  // In the 2022 format top is the soft total plus one, so the soft weights cannot reach it.
  if (!list.hasTop || list.format2022 || w.soft < (unsigned __int128)top) return "";
  return "c warning: the soft clause weights add up to " + u128ToString(w.soft) +
         ", at least the top weight " + std::to_string(top) +
         ": assignments that falsify only soft clauses can cost as much as a hard clause, "
         "so hard and soft clauses cannot be told apart\n";
}

ClauseFacts clauseFactsOf(const ClauseList& list, const std::string& name) {
  ClauseFacts facts;
  std::vector<int> lits;
  for (int k = 0; k < list.size(); ++k) {
    lits.assign(list.lits.begin() + list.start[(size_t)k], list.lits.begin() + list.start[(size_t)k + 1]);
    if (normalizeClause(lits)) facts.weights.add(list.weight[(size_t)k], list.top);
  }
  facts.error = weightTotalsError(list, facts.weights.total, facts.weights.soft, name);
  facts.top = hardWeightOf(list, facts.weights);
  return facts;
}
