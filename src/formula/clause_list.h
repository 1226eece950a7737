#pragma once
// A formula as its file writes it: the facts of its header and every clause
// in file order, each with its weight and its literals as written (repeats,
// complementary pairs and the file's numbering kept). Reading produces it
// once; the formula of the search, its copies for other threads, the local
// search at complete assignments and the copy of standard input handed to
// the local-search program are all built from it.

#include <cstddef>
#include <vector>

#include "formula/recount.h"
#include "formula/weights.h"

struct ClauseList {
  bool weighted = false;    // format word "wcnf" (always for the 2022 format)
  bool format2022 = false;  // no parameter line; hard clauses were marked 'h'
  int varCount = 0;         // variable count of the p line; the largest variable named (2022)
  int announced = 0;        // clause count of the p line; the clauses read (2022)
  bool hasTop = false;      // a nonzero top weight was given (always for 2022)
  Weight top = MAXWEIGHT;   // that weight, or MAXWEIGHT; 2022: soft total + 1
  long headerLine = 0;      // line of the p line; 2022: of the first clause
  int namedVars = 0;        // largest variable the clauses name (<= varCount)

  // Clause k has the weight weight[k] (a hard 2022 clause weighs top, a cnf
  // clause 1) and the literals lits[start[k] .. start[k + 1]).
  std::vector<long long> start{0};
  std::vector<int> lits;
  std::vector<Weight> weight;

  int size() const { return (int)weight.size(); }
};

// The cost of model (model[v] > 0: variable v true, for every variable the
// list names) over the clauses of list: the weights of the falsified ones
// below hardWeight, summed exactly. False when it falsifies one of
// hardWeight or more (cost then holds the others' weights). Inline: the
// engines that recount their models over the list link nothing of formula/.
inline bool costOverList(const ClauseList& list, Weight hardWeight,
                         const std::vector<signed char>& model, unsigned __int128& cost) {
  auto holds = [&](int l) { return (model[(size_t)(l < 0 ? -l : l)] > 0) == (l > 0); };
  cost = 0;
  bool hardHolds = true;
  for (size_t k = 0; k < (size_t)list.size(); ++k) {
    if (clauseHolds(list.start.data(), list.lits.data(), k, holds)) continue;
    if (list.weight[k] >= hardWeight)
      hardHolds = false;
    else
      cost += list.weight[k];
  }
  return hardHolds;
}
