#pragma once
// What part of the tree a search covers, beyond the default of the whole
// tree: a cube of literals decided first, a depth at which subtrees are
// handed out instead of searched, and the run's shared work to give
// subtrees to. A search without a scope is the plain branch and bound.

#include <functional>
#include <vector>

class WorkSharing;

struct SearchScope {
  // Internal literals decided first, in order and before anything else, each
  // without its other value: the search is the plain one on the subtree of
  // the assignments that make them all true. A literal already set the same
  // way is passed over; one set the other way leaves nothing to search.
  std::vector<int> cube;
  // With splitDepth >= 0, a node reached after that many branching decisions
  // is not searched: the decisions on its path go to onSplit instead.
  int splitDepth = -1;
  std::function<void(const std::vector<int>& decisions)> onSplit;
  // When set, the search gives away its shallowest untried alternative
  // whenever another worker waits for work.
  WorkSharing* sharing = nullptr;
  // No statistics line: the caller adds up the counts of several searches.
  bool quiet = false;
  // Out: the counts of the statistics line.
  long long branches = 0, propagates = 0;
};
