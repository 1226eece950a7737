#pragma once
// What every engine must know of a clause list before it solves it: which
// clauses are tautologies, the weight that counts as hard, and whether the
// weights fit the solver's 64-bit costs. The branch and bound's formula and
// the core engine both decide these here, so that they read a list alike.

#include <string>
#include <vector>

#include "formula/clause_list.h"
#include "formula/weights.h"

// Sorts lits and removes repeats; false when the clause holds a literal and
// its complement (a tautology, satisfied by every assignment).
bool normalizeClause(std::vector<int>& lits);

// Weights of the clauses that are not tautologies: all of them, and those
// below the list's top (the soft ones).
struct ClauseWeights {
  unsigned __int128 total = 0;
  unsigned __int128 soft = 0;
  void add(Weight w, Weight top) {
    total += w;
    if (w < top) soft += w;
  }
};

// The hard weight the solver counts with: the list's top, or, for a list
// without one whose weights reach MAXWEIGHT (which stands for "no bound"),
// one above their total, a bound no assignment reaches.
Weight hardWeightOf(const ClauseList& list, const ClauseWeights& w);

// The comment line for a list whose soft weights reach its top, where hard
// and soft clauses cannot be told apart by cost; empty when they do not.
std::string softReachesTopWarning(const ClauseList& list, const ClauseWeights& w, Weight top);

// The facts above for a whole list: its weights, hard weight and the error
// of weights that do not fit (empty when they do). name stands for the
// input in the message.
struct ClauseFacts {
  ClauseWeights weights;
  Weight top = MAXWEIGHT;
  std::string error;
};
ClauseFacts clauseFactsOf(const ClauseList& list, const std::string& name);
