#pragma once
// The one recount of a model's cost, over any flat table of clauses: every
// engine keeps its clauses in a layout of its own (offsets of different
// widths, its own numbering, its own truth values), and each recounts its
// models by this loop with its own view of a literal's truth. Inline and
// header-only: the engines that use it link nothing of formula/.

#include <cstddef>

#include "formula/weights.h"

// The weights of the clauses that an assignment falsifies, summed exactly:
// clause k (0 <= k < clauses) has the literals lits[start[k] .. start[k +
// 1]) and the weight weight[k]; holds(l) says whether literal l is true.
// A clause for which skip(k) holds counts as satisfied; a falsified one for
// which hard(k) holds adds nothing and makes hardHolds false.
template <class Offset, class Holds, class Skip, class Hard>
unsigned __int128 falsifiedWeight(size_t clauses, const Offset* start, const int* lits,
                                  const Weight* weight, Holds holds, Skip skip, Hard hard,
                                  bool& hardHolds) {
  unsigned __int128 cost = 0;
  hardHolds = true;
  for (size_t k = 0; k < clauses; ++k) {
    if (skip(k)) continue;
    bool satisfied = false;
    for (Offset p = start[k]; p < start[k + 1] && !satisfied; ++p) satisfied = holds(lits[p]);
    if (satisfied) continue;
    if (hard(k))
      hardHolds = false;
    else
      cost += weight[k];
  }
  return cost;
}

// Views for the common cases: no clause skipped, none hard.
struct NoClause {
  bool operator()(size_t) const { return false; }
};
