#pragma once
// The one recount of a model's cost, over any flat table of clauses: every
// engine keeps its clauses in a layout of its own (offsets of different
// widths, its own numbering, its own truth values), and each recounts its
// models by these functions with its own view of a literal's truth. Inline and
// header-only: the engines that use it link nothing of formula/.

#include <cstddef>

#include "formula/weights.h"

// Whether clause k, the literals lits[start[k] .. start[k + 1]), holds:
// holds(l) says whether literal l is true.
template <class Offset, class Holds>
bool clauseHolds(const Offset* start, const int* lits, size_t k, Holds holds) {
  for (Offset p = start[k]; p < start[k + 1]; ++p)
    if (holds(lits[p])) return true;
  return false;
}

// Whether every one of clauses clauses holds.
template <class Offset, class Holds>
bool allClausesHold(size_t clauses, const Offset* start, const int* lits, Holds holds) {
  for (size_t k = 0; k < clauses; ++k)
    if (!clauseHolds(start, lits, k, holds)) return false;
  return true;
}

// The weights weight[k] of the clauses that an assignment falsifies,
// summed exactly; a clause for which skip(k) holds is left out.
template <class Offset, class Holds, class Skip>
unsigned __int128 falsifiedWeight(size_t clauses, const Offset* start, const int* lits,
                                  const Weight* weight, Holds holds, Skip skip) {
  unsigned __int128 cost = 0;
  for (size_t k = 0; k < clauses; ++k)
    if (!skip(k) && !clauseHolds(start, lits, k, holds)) cost += weight[k];
  return cost;
}

// No clause left out.
struct NoClause {
  bool operator()(size_t) const { return false; }
};
