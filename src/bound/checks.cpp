// Consistency checks of the lower bound's state and results: its scratch
// between operations, the explanations it resolves, and the bound itself,
// checked against every completion of small nodes. Only debug and test
// builds call them.

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bound/bound_helpers.h"
#include "formula/checks.h"
#include "formula/dimacs.h"

void CNF_Formula::checkListSettled(int lit) {
  for (int p : occurs[lit]) {
    CHECK_THAT(clauseStore.weight2(p) != 0, "literal %d: record %d without node weight was not marked", lit, p);
    CHECK_THAT(clauseStore.lits(p)[0] != lit || clauseStore.weight(p) == clauseStore.weight2(p),
               "literal %d: record %d with lowered weight was not marked", lit, p);
  }
}

void CNF_Formula::checkFailedLits() {
  // The complements of lbScratch.failedLits, in order, are the trail's literals whose
  // complement was found failed; no other literal has a refutation.
  std::vector<int> onTrail;
  for (int i = 0; i <= propTrailTop; ++i) {
    const int u = propTrail[i];
    if (std::find(lbScratch.failedLits.begin(), lbScratch.failedLits.end(), -u) != lbScratch.failedLits.end()) onTrail.push_back(-u);
  }
  CHECK_THAT(onTrail == lbScratch.failedLits, "failed literals: %zu listed, %zu on the trail in that order",
             lbScratch.failedLits.size(), onTrail.size());
  for (int l = -numVars; l <= numVars; ++l) {
    if (l == 0 || refutation[l].empty()) continue;
    CHECK_THAT(std::find(lbScratch.failedLits.begin(), lbScratch.failedLits.end(), l) != lbScratch.failedLits.end(),
               "literal %d: a refutation, but not listed as failed", l);
  }
}

void CNF_Formula::checkNoResolution(int a) {
  // Active literal sets of the list's two- and three-literal clauses: no two
  // equal, none with a partner that differs in the sign of one literal
  // other than a; and every slot cleared.
  std::vector<std::vector<int>> sets;
  for (int p : occurs[a]) {
    const int len = clauseStore.activeLength(p);
    CHECK_THAT(!clauseStore.inactive(p), "literal %d: inactive record %d left in the list", a, p);
    if (len != 2 && !(len == 3 && pairMatrix)) continue;
    std::vector<int> set(clauseStore.lits(p), clauseStore.lits(p) + len);
    std::sort(set.begin(), set.end());
    sets.push_back(set);
    for (int l : set)
      if (l != a) CHECK_THAT(reason[l] == 0, "literal %d: slot of %d left filled", a, l);
  }
  for (size_t i = 0; i < sets.size(); ++i)
    for (size_t j = i + 1; j < sets.size(); ++j) {
      if (sets[i].size() != sets[j].size()) continue;
      CHECK_THAT(sets[i] != sets[j], "literal %d: two records with the same literals", a);
      for (int l : sets[i]) {
        if (l == a) continue;
        std::vector<int> flipped = sets[i];
        std::replace(flipped.begin(), flipped.end(), l, -l);
        std::sort(flipped.begin(), flipped.end());
        CHECK_THAT(flipped != sets[j], "literal %d: two records resolve on %d", a, l);
      }
    }
  if (pairMatrix) {
    for (const auto& set : sets) {
      if (set.size() != 3) continue;
      int x = 0, y = 0;
      for (int l : set)
        if (l != a) (x == 0 ? x : y) = l;
      CHECK_THAT(pairCell(x, y) == 0,
                 "literal %d: cell of %d %d left filled", a, x, y);
    }
  }
}

void CNF_Formula::checkListed(int lit, int p) {
  bool found = false;
  for (int q : occurs[lit]) found = found || q == p;
  CHECK_THAT(found, "record %d is missing from the list of its first literal %d", p, lit);
}

void CNF_Formula::checkAfterLowerBound(bool cut) {
  if (!checks) return;
  std::vector<int> freeList;
  for (int v = 1; v <= numVars; ++v)
    if (value[v] == 0) freeList.push_back(v);
  if ((int)freeList.size() > CHECK_VARIABLES) return;
  // The node's own formula: active clauses with their node weights, and
  // the node unit weights of the free literals.
  std::vector<InputClause> node;
  for (int p : listedRecords(*this)) {
    if (clauseStore.header(p) & (INACTIVE_BIT | RECLAIM_BIT)) continue;
    const int* l = clauseStore.lits(p);
    node.push_back({std::vector<int>(l, l + clauseStore.activeLength(p)), clauseStore.weight2(p)});
  }
  for (int v : freeList)
    for (int x : {v, -v})
      if (nodeUnitWeight[x] > 0) node.push_back({{x}, nodeUnitWeight[x]});
  std::vector<signed char> val(value.data(), value.data() + numVars + 1);
  for (unsigned long long m = 0; m < (1ULL << freeList.size()); ++m) {
    for (size_t i = 0; i < freeList.size(); ++i) val[(size_t)freeList[i]] = (m >> i) & 1 ? 1 : -1;
    const unsigned __int128 input = costUnder(checks->input, val.data()) + checks->emptyWeight;
    if (cut) {
      CHECK_THAT(input >= bestCost, "the lower bound cut a completion of cost %s below %llu",
                 u128ToString(input).c_str(), bestCost);
    } else {
      const unsigned __int128 here = costUnder(node, val.data()) + costAtLevel[level];
      CHECK_THAT(here == input, "completion %llu: node formula costs %s, input %s", m,
                 u128ToString(here).c_str(), u128ToString(input).c_str());
    }
  }
}

void CNF_Formula::checkExplanation() {
  if (!checks) return;
  // The explanation's clauses (active literals) and unit clauses must be
  // unsatisfiable together; checked by enumeration when small.
  std::vector<std::vector<int>> set;
  std::vector<int> vars;
  for (int e : clauseList) {
    std::vector<int> lits;
    if (e <= 0) {
      lits.push_back(e + numVars);
    } else {
      const int* l = clauseStore.lits(e);
      lits.assign(l, l + clauseStore.activeLength(e));
    }
    for (int x : lits) {
      int v = x > 0 ? x : -x;
      if (std::find(vars.begin(), vars.end(), v) == vars.end()) vars.push_back(v);
    }
    set.push_back(lits);
  }
  if (vars.size() > 20) return;
  std::vector<signed char> val((size_t)numVars + 1, 0);
  for (unsigned long long mask = 0; mask < (1ULL << vars.size()); ++mask) {
    for (size_t i = 0; i < vars.size(); ++i) val[(size_t)vars[i]] = (mask >> i) & 1 ? 1 : -1;
    bool all = true;
    for (const std::vector<int>& c : set) {
      bool sat = false;
      for (int x : c)
        if ((x > 0 ? val[(size_t)x] : -val[(size_t)-x]) > 0) sat = true;
      if (!sat) {
        all = false;
        break;
      }
    }
    CHECK_THAT(!all, "an explanation of %d elements is satisfiable", (int)set.size());
  }
}
