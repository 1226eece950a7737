// Construction of the formula from its clauses as read (a ClauseList): they
// stay as written for the local search, and their normalised form, with the
// variables numbered by first occurrence, makes the pool, the sums and the
// occurrence lists.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "formula/clause_facts.h"
#include "formula/cnf_formula.h"
#include "formula/dimacs.h"
#include "formula/input.h"

CNF_Formula::CNF_Formula(std::istream& in, const char* path) {
  if (!in) {
    input.loadStatus = LOAD_OPEN_FAILED;
    input.inputError = "Error in (" + inputName(path) + ") input File";
    return;
  }
  ByteSource source;
  source.openStream(in);
  ClauseList list;
  switch (readClauseList(source, inputName(path), list, input.inputError)) {
    case READ_OK:
      build(list, path);
      return;
    case READ_CANNOT_OPEN:
      input.loadStatus = LOAD_OPEN_FAILED;
      input.inputError = "Error in (" + inputName(path) + ") input File";
      return;
    case READ_NO_HEADER:
      input.loadStatus = LOAD_NO_HEADER;
      return;
    case READ_CORRUPT:
    case READ_MALFORMED:
      input.loadStatus = LOAD_MALFORMED;
      return;
    case READ_OUT_OF_MEMORY:
      input.loadStatus = LOAD_OUT_OF_MEMORY;
      return;
  }
}

CNF_Formula::CNF_Formula(ClauseList&& list, const char* path, Log log) {
  run.log = log;
  build(list, path);
}

void CNF_Formula::build(ClauseList& list, const char* path) {
  try {
    buildTables(list, inputName(path));
  } catch (const std::bad_alloc&) {
    // Whatever was allocated goes, so that the message and the rest of the
    // run have memory again.
    CNF_Formula2();
    input.loadStatus = LOAD_OUT_OF_MEMORY;
    input.inputError = "out of memory reading " + inputName(path);
  }
}

void CNF_Formula::buildTables(ClauseList& list, const std::string& name) {
  std::vector<int> lits;
  // The clauses as written, for the local search.
  rawVarCount = list.varCount;
  rawClauseCount = list.size();
  input.rawTop = list.top;
  input.namedVars = list.namedVars;
  const std::shared_ptr<const ClauseList> taken = std::make_shared<const ClauseList>(std::move(list));
  raw = taken;
  const ClauseList& in = *taken;

  top = in.top;
  input.inputTop = in.top;
  isWeighted = in.weighted;
  input.format2022 = in.format2022;
  maxVar = in.varCount;
  // Only variables the file names get a slot; the others above them occur
  // in no clause, exactly like unnamed ones below.
  toInternal = VarTable<int>(input.namedVars, -1);
  numVars = 0;

  // Kept clauses go to the pool at once, in arrival order: their literals
  // are numbered by then, and the positions come out as if they were
  // stored after the reading.
  std::vector<int> kept;
  kept.reserve((size_t)rawClauseCount);
  ClauseWeights weights;
  for (int k = 0; k < rawClauseCount; ++k) {
    const Weight w = in.weight[(size_t)k];
    lits.assign(in.lits.begin() + in.start[(size_t)k], in.lits.begin() + in.start[(size_t)k + 1]);
    if (!normalizeClause(lits)) continue;
    if ((int)lits.size() > MAX_CLAUSE_LENGTH) {
      // The reading refuses such a clause with its line; a list made
      // otherwise gets the same message without one.
      input.loadStatus = LOAD_MALFORMED;
      input.inputError = name + ": clause " + std::to_string(k + 1) + " has " +
                         std::to_string(lits.size()) +
                         " distinct literals, more than the 16383 a clause may hold";
      return;
    }
    for (int& l : lits) {
      int v = l < 0 ? -l : l;
      if (toInternal[v] < 0) toInternal[v] = ++numVars;
      l = l < 0 ? -toInternal[v] : toInternal[v];
    }
    kept.push_back(clauseStore.addClause(lits.data(), (int)lits.size(), w));
    weights.add(w, top);
  }

  // Costs and bounds are 64-bit: every assignment that does not count as
  // "no solution" must cost less than top, so the soft weights must fit.
  // The per-literal sums are 128-bit and exact whatever top is.
  input.inputError = weightTotalsError(in, weights.total, weights.soft, name);
  if (!input.inputError.empty()) {
    input.loadStatus = LOAD_MALFORMED;
    return;
  }
  top = input.inputTop = hardWeightOf(in, weights);
  run.log.text(softReachesTopWarning(in, weights, top));

  if (numVars != maxVar)
    run.log.line("Number of variables occuring in the formula: %d max variable = %d -> remapping",
                 numVars, maxVar);
  toOriginal = VarTable<int>(numVars, 0);
  for (int v = 1; v <= input.namedVars; ++v)
    if (toInternal[v] >= 0) toOriginal[toInternal[v]] = v;
  allocateTables();

  std::vector<int> lengths(2 * (size_t)numVars + 1, 0);
  int* count = lengths.data() + numVars;
  for (int p : kept) {
    const Weight cw = clauseStore.weight(p);
    // Hard clauses all weigh top: no assignment that falsifies one counts,
    // whatever weight the file wrote.
    if (in.hasTop && cw > top) {
      clauseStore.setWeight(p, top);
      clauseStore.setWeight2(p, top);
    }
    if (cw == 0) {
      // A clause of weight 0 costs nothing: it stays inactive from the start
      // and no list or sum names it.
      clauseStore.header(p) |= INACTIVE_BIT;
      continue;
    }
    int len = clauseStore.activeLength(p);
    if (len >= 2)
      for (int i = 0; i < len; ++i) ++count[clauseStore.lits(p)[i]];
  }
  for (int l = -numVars; l <= numVars; ++l)
    if (l != 0) occurs[l].reserve((size_t)count[l]);

  for (int p : kept) {
    if (clauseStore.inactive(p)) continue;
    Weight cw = clauseStore.weight(p);
    int len = clauseStore.activeLength(p);
    const int* cl = clauseStore.lits(p);
    if (len == 0) {
      input.emptyWeight = addCapped(input.emptyWeight, cw, top);
    } else if (len == 1) {
      unitWeight[cl[0]] += (WeightSum)cw;
      nodeUnitWeight[cl[0]] += (WeightSum)cw;
    } else {
      for (int i = 0; i < len; ++i) {
        int l = cl[i];
        if (len == 2)
          binaryWeight[l] += (WeightSum)cw;
        else if (len == 3)
          ternaryWeight[l] += (WeightSum)cw;
        else
          longWeight[l] += (WeightSum)cw;
        ++occursActive[l];
        occurs[l].push_back(p);
      }
    }
  }
  // Empty clauses are falsified by every assignment: their weight is cost
  // from the root on.
  costAtLevel[0] = input.emptyWeight;
  bestCost = top;
  for (int v = 1; v <= numVars; ++v) {
    do_sort(v);
    do_sort(-v);
  }
  IF_CHECKS(checkRecordInput());
}

void CNF_Formula::allocateTables() {
  const int n = numVars;
  occurs = LitTable<std::vector<int>>(n, {});
  occursActive = LitTable<int>(n, 0);
  unitWeight = LitTable<WeightSum>(n, 0);
  binaryWeight = LitTable<WeightSum>(n, 0);
  ternaryWeight = LitTable<WeightSum>(n, 0);
  longWeight = LitTable<WeightSum>(n, 0);
  nodeUnitWeight = LitTable<WeightSum>(n, 0);

  value = VarTable<signed char>(n, 0);
  bestValue = VarTable<signed char>(n, 0);
  trail = Buffer<int>((size_t)n + 1, 0);
  purgeStamp = LitTable<long long>(n, -1);
  costAtLevel = Buffer<Weight>((size_t)n + 1, 0);
  pending = Buffer<int>(2 * (size_t)n);
  pendingCount = 0;
  pendingIndex = LitTable<int>(n, -1);
  dropped = Buffer<int>(2 * (size_t)n);
  droppedCount = 0;

  conflictWeight = LitTable<WeightSum>(n, 0);
  refutation = LitTable<std::vector<int>>(n, {});
  propFalse = LitTable<signed char>(n, 0);
  reason = LitTable<int>(n, 0);
  // Anonymous pages read as zero and take no memory until written: only the
  // cells binary-ternary resolution touches ever become resident.
  if (n <= PAIR_MATRIX_VARS) pairMatrix = ZeroPages<int>(pairCellCount(n));
  litScores = Buffer<int>((size_t)n + 1, 0);
  litScoreCount = 0;
  propTrail = Buffer<int>(2 * (size_t)n);
  propTrailTop = -1;
  propQueue = Buffer<int>(2 * (size_t)n);

  lsValue = VarTable<int>(n, 0);

  freeVars = FreeVariables(n);
  settled = SettledMarks(n);
  probeOrder = ProbeOrder(n);
  lbScratch = BoundScratch(n);
}

void CNF_Formula::CNF_Formula2() { *this = CNF_Formula(); }

void CNF_Formula::do_sort(int lit) {
  std::vector<int>& list = occurs[lit];
  const size_t n = list.size();
  if (n < 2) return;
  // By weight, then position: positions are distinct, so the order is
  // unique and any sort gives it. Most lists are short: those are sorted in
  // place on the stack, without an allocation per literal.
  constexpr size_t SHORT = 32;
  std::pair<Weight, int> onStack[SHORT];
  std::vector<std::pair<Weight, int>> onHeap;
  std::pair<Weight, int>* keyed = onStack;
  if (n > SHORT) {
    onHeap.resize(n);
    keyed = onHeap.data();
  }
  for (size_t i = 0; i < n; ++i) keyed[i] = {clauseStore.weight(list[i]), list[i]};
  std::sort(keyed, keyed + n);
  for (size_t i = 0; i < n; ++i) list[i] = keyed[i].second;
}
