// Taking changes back: the records of the undo log, and the bookkeeping of
// the last assignment.

#include "formula/cnf_formula.h"

// Reverses, newest first, every record stamped after lit was assigned.
// Records leave the log before they are reversed.
void CNF_Formula::restoreClauses(int lit) {
  const long long t = purgeStamp[lit];
  int* words = clauseStore.words.data();
  while (!undoLog.empty()) {
    const int* e = undoLog.end;
    const long long r =
        (long long)(((unsigned long long)(uint32_t)e[-2] << 32) | (uint32_t)e[-1]);
    if (r <= t) break;
    const int countWord = e[-3];
    const int c = countWord & COUNT_MASK;
    const bool added = (countWord & ADDED_FLAG) != 0;
    const Weight a = (Weight)(uint32_t)e[-5] | ((Weight)(uint32_t)e[-4] << 32);
    const WeightSum as = (WeightSum)a;
    int* entries = undoLog.end - TRAILER_WORDS - c;
    undoLog.end = entries;
    for (int j = c - 1; j >= 0; --j) {
      const int x = entries[j];
      if (x <= 0) {
        const int l = x + numVars;
        if (added) {
          unitWeight[l] -= as;
          nodeUnitWeight[l] -= as;
        } else {
          unitWeight[l] += as;
          nodeUnitWeight[l] += as;
        }
        continue;
      }
      const int p = x;
      int& head = clauseStore.header(p);
      const int old = head;
      if (added) {
        const Weight nw = clauseStore.weight(p) - a;
        clauseStore.setWeight(p, nw);
        clauseStore.setWeight2(p, clauseStore.weight2(p) - a);
        if (nw == 0) head |= INACTIVE_BIT;
      } else {
        const Weight cw = clauseStore.weight(p);
        if (cw == 0) head &= ~INACTIVE_BIT;
        clauseStore.setWeight(p, cw + a);
        clauseStore.setWeight2(p, clauseStore.weight2(p) + a);
      }
      const int n = head & LENGTH_MASK;
      const int* cl = words + p + RECORD_EXTRA;
      addToSums(p, added ? -as : as);
      if (head & INACTIVE_BIT) {
        // Garbage from now on: the walks free the block once the last list
        // entry naming it is dropped.
        head |= RECLAIM_BIT;
        words[p + 3] = n;
      } else if (old & INACTIVE_BIT) {
        // Back to life: a list purged since the record was written may have
        // dropped the clause meanwhile.
        for (int k = 0; k < n; ++k) {
          const int y = cl[k];
          if (purgeStamp[y] > r) {
            occurs[y].push_back(p);
            ++occursActive[y];
          }
        }
      }
    }
  }
}

// Takes back trail[level-1]: first the records written since, then the
// bookkeeping of assignLiteral, by walking the same two lists, last the
// settled marks.
void CNF_Formula::unassignLiteral() {
  const int lit = trail[level - 1];
  const int var = lit > 0 ? lit : -lit;
  restoreClauses(lit);
  --level;
  value[var] = 0;
  freeVars.restore(var);

  while (droppedCount > 0) {
    const int x = dropped[droppedCount - 1];
    if ((x > 0 ? x : -x) != var) break;
    --droppedCount;
    appendPending(x);
  }

  int* words = clauseStore.words.data();
  const long long litStamp = purgeStamp[lit];
  std::vector<int>& sat = occurs[lit];
  for (size_t i = 0; i < sat.size(); ++i) {
    const int p = sat[i];
    const int n = clauseStore.activeLength(p);
    if (n == 1) continue;
    const int* cl = words + p + RECORD_EXTRA;
    addToSums(p, (WeightSum)clauseStore.weight(p));
    clauseStore.header(p) &= ~INACTIVE_BIT;
    for (int k = 0; k < n; ++k) {
      const int y = cl[k];
      if (y != lit && purgeStamp[y] > litStamp) {
        occurs[y].push_back(p);
        ++occursActive[y];
      }
    }
  }

  const int nl = -lit;
  const long long negStamp = purgeStamp[nl];
  std::vector<int>& shortened = occurs[nl];
  for (int i = 0; i < occursActive[nl]; ++i) {
    const int p = shortened[i];
    const int n = clauseStore.activeLength(p);
    int* cl = words + p + RECORD_EXTRA;
    const WeightSum w = (WeightSum)clauseStore.weight(p);
    if (n == 1) {
      const int u = cl[0];
      clauseStore.header(p) &= ~INACTIVE_BIT;
      binaryWeight[u] += w;
      binaryWeight[nl] += w;
      unitWeight[u] -= w;
      nodeUnitWeight[u] -= w;
      if (purgeStamp[u] > negStamp) {
        occurs[u].push_back(p);
        ++occursActive[u];
      }
    } else if (n == 2) {
      binaryWeight[cl[0]] -= w;
      binaryWeight[cl[1]] -= w;
      longWeight[cl[0]] += w;
      longWeight[cl[1]] += w;
      longWeight[nl] += w;
    }
    clauseStore.header(p) += 1 + (1 << SAVED_SHIFT);
    clauseStore.hotOf(p).rest ^= nl;
    if (cl[n] != nl) {
      int j = n + 1;
      while (cl[j] != nl) ++j;
      cl[j] = cl[n];
      cl[n] = nl;
    }
  }
  settled.restore(settled.atLevel[level]);
  IF_CHECKS(checkSnapshotPop());
}
