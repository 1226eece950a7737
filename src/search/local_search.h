#pragma once
// The local search at complete assignments, with its two evaluations.

#include "formula/cnf_formula.h"

namespace tolvamex_detail {
// Builds the incremental structures on first use.
void buildLocalSearch(CNF_Formula& f);
// One run from the current assignment; recount selects a full recount of the
// raw clauses after every flip instead of the incremental evaluation. Both
// make the same random draws and the same decisions.
void runLocalSearch(CNF_Formula& f, bool recount);
}  // namespace tolvamex_detail
