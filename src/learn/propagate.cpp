// Assignment, propagation over two watched literals, backtracking. The cost
// of the node (weight of the false soft literals) and the weight of the
// satisfied ones move with the assignment; each level keeps both as they
// were at its start, so that backtracking restores them at once.

#include "learn/learn_solver.h"

uint32_t LearnSolver::addClause(const int* lits, int n, bool learnt, int lbd) {
  const uint32_t c = (uint32_t)arena.size();
  arena.push_back((uint32_t)n);
  arena.push_back((learnt ? 1u : 0u) | ((uint32_t)lbd << 2));
  arena.push_back(0);
  for (int i = 0; i < n; ++i) arena.push_back((uint32_t)lits[i]);
  return c;
}

void LearnSolver::attach(uint32_t c) {
  const int* l = clits(c);
  watches[(size_t)l[0]].push_back({c, l[1]});
  watches[(size_t)l[1]].push_back({c, l[0]});
}

// Clauses watch their literals lits[0] and lits[1]; the watch list of a
// literal is visited when it becomes false. An implied literal is moved to
// lits[0], where the analysis expects it.
uint32_t LearnSolver::propagate() {
  uint32_t conflict = NO_REASON;
  while (qhead < trail.size()) {
    const int falseLit = trail[qhead++] ^ 1;
    std::vector<Watch>& ws = watches[(size_t)falseLit];
    Watch* i = ws.data();
    Watch* j = i;
    Watch* const end = i + ws.size();
    ++stats.propagations;
    while (i != end) {
      if (value[(size_t)i->blocker] > 0) {
        *j++ = *i++;
        continue;
      }
      const uint32_t c = i->clause;
      int* lits = clits(c);
      if (lits[0] == falseLit) {
        lits[0] = lits[1];
        lits[1] = falseLit;
      }
      ++i;
      const int first = lits[0];
      const Watch w{c, first};
      if (value[(size_t)first] > 0) {
        *j++ = w;
        continue;
      }
      const int n = (int)csize(c);
      bool moved = false;
      for (int k = 2; k < n; ++k) {
        if (value[(size_t)lits[k]] >= 0) {
          lits[1] = lits[k];
          lits[k] = falseLit;
          watches[(size_t)lits[1]].push_back(w);
          moved = true;
          break;
        }
      }
      if (moved) continue;
      *j++ = w;
      if (value[(size_t)first] < 0) {
        conflict = c;
        qhead = trail.size();
        while (i != end) *j++ = *i++;
      } else {
        assign(first, c);
      }
    }
    ws.resize((size_t)(j - ws.data()));
    if (conflict != NO_REASON) break;
  }
  return conflict;
}

void LearnSolver::backtrack(int target, bool savePhases) {
  if (decisionLevel() <= target) return;
  const size_t from = (size_t)levelStart[(size_t)target].trail;
  for (size_t i = trail.size(); i-- > from;) {
    const int lit = trail[i];
    const int v = lit >> 1;
    value[(size_t)lit] = 0;
    value[(size_t)(lit ^ 1)] = 0;
    if (savePhases) phase[(size_t)v] = (lit & 1) ? 0 : 1;
    if (heapIndex[(size_t)v] < 0) heapInsert(v);
  }
  trail.resize(from);
  qhead = from;
  cost = levelStart[(size_t)target].cost;
  satisfied = levelStart[(size_t)target].satisfied;
  levels = target;
}

bool LearnSolver::decideForTest(int lit) {
  newLevel();
  assign(lit, NO_REASON);
  return propagate() == NO_REASON;
}
