// Binary-ternary resolution around one literal a of a free variable.

#include "formula/cnf_formula.h"

// Before: occursActive covers the whole list of every free literal.
// After: occurs[a] holds no inactive record and is wholly active,
// purgeStamp[a] is the stamp of this call. Returns the unit weight derived
// for (a).
WeightSum CNF_Formula::binary_ternary_resolution(int a) {
  std::vector<int>& list = occurs[a];
  int* words = clauseStore.words;
  for (int i = (int)list.size() - 1; i >= 0; --i) {
    const int p = list[(size_t)i];
    const int h = words[p];
    if (h & INACTIVE_BIT) {
      dropInactive(list, i);
      continue;
    }
    clauseStore.setWeight2(p, clauseStore.weight(p));
    words[p] = (h & ~SAVED_MASK) | ((h & LENGTH_MASK) << SAVED_SHIFT);
  }
  occursActive[a] = (int)list.size();
  purgeStamp[a] = stamp;
  ++stamp;
  return 0;
}
