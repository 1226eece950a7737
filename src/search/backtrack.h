#pragma once
// The entry point of the branch-and-bound search.

#include "formula/cnf_formula.h"
#include "search/search_scope.h"

// The branch-and-bound search (backtrack.cpp). Returns true when the tree
// was exhausted (bestCost is the optimum), false when a stop request ended
// it first. A scope narrows it to a cube, splits it at a depth, or shares
// its work (search/search_scope.h).
bool fast_backtrack(CNF_Formula& f, SearchScope* scope = nullptr);
