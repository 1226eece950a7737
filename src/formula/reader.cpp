// Construction of the formula from its clauses as read (a ClauseList): they
// stay as written for the local search, and their normalised form, with the
// variables numbered by first occurrence, makes the pool, the sums and the
// occurrence lists.

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "formula/cnf_formula.h"
#include "formula/dimacs.h"
#include "formula/input.h"

bool InDebug = false;

namespace {

template <class T>
T* newLitTable(int n, T init) {
  T* t = new T[2 * (size_t)n + 1];
  std::fill(t, t + 2 * (size_t)n + 1, init);
  return t + n;
}

template <class T>
void deleteLitTable(T*& t, int n) {
  if (t) delete[] (t - n);
  t = nullptr;
}

template <class T>
void deleteArray(T*& t) {
  delete[] t;
  t = nullptr;
}

}  // namespace

CNF_Formula::CNF_Formula()
    : rawStart(nullptr), rawWeight(nullptr), rawTop(MAXWEIGHT), lsValue(nullptr), rawVarCount(0),
      rawClauseCount(0), lsRounds(20), isWeighted(false), numVars(0), occurs(nullptr),
      refutation(nullptr), occursActive(nullptr), value(nullptr), bestValue(nullptr),
      propFalse(nullptr), listChanged(nullptr), settled(nullptr), settledMark(nullptr), level(0),
      trail(nullptr),
      nextFree(nullptr), prevFree(nullptr), stamp(0), purgeStamp(nullptr),
      unitWeight(nullptr), binaryWeight(nullptr), ternaryWeight(nullptr),
      longWeight(nullptr), conflictWeight(nullptr), nodeUnitWeight(nullptr),
      costAtLevel(nullptr), boundGap(0), reason(nullptr), pairMatrix(nullptr),
      litScores(nullptr), litScoreCount(0), scoreKeys(nullptr),
      smallScoreKeys(nullptr), smallScoreSpare(nullptr), scorePos(nullptr), startBits(nullptr),
      propTrail(nullptr), propTrailTop(-1),
      probeRound(0), probeQuiet(nullptr), compactions(0), propQueue(nullptr), propQueueHead(0),
      propQueueTail(0), propQueueRoundEnd(0),
      top(MAXWEIGHT), inputTop(MAXWEIGHT), maxVar(0), namedVars(0), format2022(false),
      toOriginal(nullptr), toInternal(nullptr), gupTotal(0),
      gupSuccess(0), pending(nullptr), pendingCount(0), pendingIndex(nullptr),
      dropped(nullptr), droppedCount(0), bestCost(MAXWEIGHT), loadStatus(LOAD_OK),
      emptyWeight(0), lsTrueCount(nullptr), lsOccStart(nullptr), lsOccLits(nullptr),
      lsAlwaysTrue(nullptr), incumbent(nullptr), stop(nullptr), checks(nullptr) {
  for (long long& c : ruleCount) c = 0;
}

CNF_Formula::CNF_Formula(std::istream& in, const char* path) : CNF_Formula() {
  if (!in) {
    loadStatus = LOAD_OPEN_FAILED;
    inputError = "Error in (" + inputName(path) + ") input File";
    return;
  }
  ByteSource source;
  source.openStream(in);
  ClauseList list;
  switch (readClauseList(source, inputName(path), list, inputError)) {
    case READ_OK:
      build(list, path, false);
      return;
    case READ_CANNOT_OPEN:
      loadStatus = LOAD_OPEN_FAILED;
      inputError = "Error in (" + inputName(path) + ") input File";
      return;
    case READ_NO_HEADER:
      loadStatus = LOAD_NO_HEADER;
      return;
    case READ_CORRUPT:
    case READ_MALFORMED:
      loadStatus = LOAD_MALFORMED;
      return;
    case READ_OUT_OF_MEMORY:
      loadStatus = LOAD_OUT_OF_MEMORY;
      return;
  }
}

CNF_Formula::CNF_Formula(ClauseList&& list, const char* path, bool quiet) : CNF_Formula() {
  build(list, path, quiet);
}

CNF_Formula::~CNF_Formula() { CNF_Formula2(); }

void CNF_Formula::build(ClauseList& list, const char* path, bool quiet) {
  try {
    buildTables(list, inputName(path), quiet);
  } catch (const std::bad_alloc&) {
    // Whatever was allocated goes, so that the message and the rest of the
    // run have memory again.
    CNF_Formula2();
    std::vector<int>().swap(rawLits);
    std::vector<long long>().swap(rawStarts);
    std::vector<Weight>().swap(rawWeights);
    rawStart = nullptr;
    rawWeight = nullptr;
    numVars = 0;
    loadStatus = LOAD_OUT_OF_MEMORY;
    inputError = "out of memory reading " + inputName(path);
  }
}

void CNF_Formula::buildTables(ClauseList& list, const std::string& name, bool quiet) {
  std::vector<int> lits;
  // The clauses as written, for the local search.
  rawVarCount = list.varCount;
  rawClauseCount = list.size();
  rawTop = list.top;
  namedVars = list.namedVars;
  rawLits.swap(list.lits);
  rawStarts.swap(list.start);
  rawWeights.swap(list.weight);
  rawStart = rawStarts.data();
  rawWeight = rawWeights.data();

  top = list.top;
  inputTop = list.top;
  isWeighted = list.weighted;
  format2022 = list.format2022;
  maxVar = list.varCount;
  // Only variables the file names get a slot; the others above them occur
  // in no clause, exactly like unnamed ones below.
  toInternal = new int[(size_t)namedVars + 1];
  std::fill(toInternal, toInternal + (size_t)namedVars + 1, -1);
  numVars = 0;

  // Kept clauses go to the pool at once, in arrival order: their literals
  // are numbered by then, and the positions come out as if they were
  // stored after the reading.
  std::vector<int> kept;
  kept.reserve((size_t)rawClauseCount);
  unsigned __int128 totalWeight = 0, softWeight = 0;
  for (int k = 0; k < rawClauseCount; ++k) {
    const Weight w = rawWeight[k];
    lits.assign(rawLits.begin() + rawStart[k], rawLits.begin() + rawStart[k + 1]);
    std::sort(lits.begin(), lits.end());
    lits.erase(std::unique(lits.begin(), lits.end()), lits.end());
    bool tautology = false;
    for (size_t i = 0; i < lits.size() && lits[i] < 0; ++i)
      if (std::binary_search(lits.begin() + (long)i, lits.end(), -lits[i])) {
        tautology = true;
        break;
      }
    if (tautology) continue;
    if ((int)lits.size() > MAX_CLAUSE_LENGTH) {
      // The reading refuses such a clause with its line; a list made
      // otherwise gets the same message without one.
      loadStatus = LOAD_MALFORMED;
      inputError = name + ": clause " + std::to_string(k + 1) + " has " +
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
    totalWeight += w;
    if (w < top) softWeight += w;
  }

  // Costs and bounds are 64-bit: every assignment that does not count as
  // "no solution" must cost less than top, so the soft weights must fit.
  // The per-literal sums are 128-bit and exact whatever top is.
  inputError = weightTotalsError(list, totalWeight, softWeight, name);
  if (!inputError.empty()) {
    loadStatus = LOAD_MALFORMED;
    return;
  }
  if (!list.hasTop && totalWeight >= (unsigned __int128)MAXWEIGHT) {
    // Every clause is soft; MAXWEIGHT, which stands for "no bound", would
    // be a cost some assignments reach. One above the total is a bound
    // none reaches.
    top = inputTop = (Weight)totalWeight + 1;
  } else if (list.hasTop && !list.format2022 && softWeight >= (unsigned __int128)top && !quiet) {
    std::printf("c warning: the soft clause weights add up to %s, at least the top weight %llu: "
                "assignments that falsify only soft clauses can cost as much as a hard clause, "
                "so hard and soft clauses cannot be told apart\n",
                u128ToString(softWeight).c_str(), top);
  }

  if (numVars != maxVar && !quiet)
    std::printf("c Number of variables occuring in the formula: %d max variable = %d -> remapping\n",
                numVars, maxVar);
  toOriginal = new int[(size_t)numVars + 1];
  toOriginal[0] = 0;
  for (int v = 1; v <= namedVars; ++v)
    if (toInternal[v] >= 0) toOriginal[toInternal[v]] = v;
  lsValue = new int[(size_t)numVars + 1];
  allocateTables();

  std::vector<int> lengths(2 * (size_t)numVars + 1, 0);
  int* count = lengths.data() + numVars;
  for (int p : kept) {
    const Weight cw = clauseStore.weight(p);
    // Hard clauses all weigh top: no assignment that falsifies one counts,
    // whatever weight the file wrote.
    if (list.hasTop && cw > top) {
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
      emptyWeight = addCapped(emptyWeight, cw, top);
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
  costAtLevel[0] = emptyWeight;
  bestCost = top;
  for (int v = 1; v <= numVars; ++v) {
    do_sort(v);
    do_sort(-v);
  }
  IF_CHECKS(checkRecordInput());
}

void CNF_Formula::allocateTables() {
  const int n = numVars;
  occurs = new std::vector<int>[2 * (size_t)n + 1] + n;
  refutation = new std::vector<int>[2 * (size_t)n + 1] + n;
  occursActive = newLitTable<int>(n, 0);
  value = new signed char[(size_t)n + 1]();
  bestValue = new signed char[(size_t)n + 1]();
  propFalse = newLitTable<signed char>(n, 0);
  listChanged = newLitTable<unsigned char>(n, 0);
  settled = newLitTable<unsigned char>(n, SETTLED_NO);
  settledMark = new size_t[(size_t)n + 1]();
  trail = new int[(size_t)n + 1]();
  nextFree = new int[(size_t)n + 2];
  prevFree = new int[(size_t)n + 2];
  for (int v = 0; v <= n + 1; ++v) {
    nextFree[v] = v + 1;
    prevFree[v] = v - 1;
  }
  purgeStamp = newLitTable<long long>(n, -1);
  unitWeight = newLitTable<WeightSum>(n, 0);
  binaryWeight = newLitTable<WeightSum>(n, 0);
  ternaryWeight = newLitTable<WeightSum>(n, 0);
  longWeight = newLitTable<WeightSum>(n, 0);
  conflictWeight = newLitTable<WeightSum>(n, 0);
  nodeUnitWeight = newLitTable<WeightSum>(n, 0);
  costAtLevel = new Weight[(size_t)n + 1]();
  reason = newLitTable<int>(n, 0);
  probeQuiet = newLitTable<long long>(n, 0);
  if (n <= 5000) {
    // Anonymous pages read as zero and take no memory until written: only
    // the cells binary-ternary resolution touches ever become resident.
    const size_t cells = pairCellCount(n);
    void* m = mmap(nullptr, cells * sizeof(int), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    pairMatrix = m == MAP_FAILED ? nullptr : (int*)m;
  }
  litScores = new int[(size_t)n + 1]();
  scoreKeys = new unsigned __int128[(size_t)n + 1];
  smallScoreKeys = new unsigned long long[(size_t)n + 1];
  smallScoreSpare = new unsigned long long[(size_t)n + 1];
  scorePos = new int[(size_t)n + 1]();
  startBits = new unsigned long long[((size_t)n >> 6) + 2]();
  litScoreCount = 0;
  propTrail = new int[2 * (size_t)n];
  propTrailTop = -1;
  propQueue = new int[2 * (size_t)n];
  pending = new int[2 * (size_t)n];
  pendingCount = 0;
  pendingIndex = newLitTable<int>(n, -1);
  dropped = new int[2 * (size_t)n];
  droppedCount = 0;
}

void CNF_Formula::CNF_Formula2() {
  const int n = numVars;
  if (occurs) delete[] (occurs - n);
  occurs = nullptr;
  if (refutation) delete[] (refutation - n);
  refutation = nullptr;
  deleteLitTable(occursActive, n);
  deleteArray(value);
  deleteArray(bestValue);
  deleteLitTable(propFalse, n);
  deleteLitTable(listChanged, n);
  deleteLitTable(settled, n);
  deleteArray(settledMark);
  deleteArray(trail);
  deleteArray(nextFree);
  deleteArray(prevFree);
  deleteLitTable(purgeStamp, n);
  deleteLitTable(unitWeight, n);
  deleteLitTable(binaryWeight, n);
  deleteLitTable(ternaryWeight, n);
  deleteLitTable(longWeight, n);
  deleteLitTable(conflictWeight, n);
  deleteLitTable(nodeUnitWeight, n);
  deleteArray(costAtLevel);
  deleteLitTable(reason, n);
  deleteLitTable(probeQuiet, n);
  if (pairMatrix) {
    const size_t cells = pairCellCount(n);
    munmap(pairMatrix, cells * sizeof(int));
    pairMatrix = nullptr;
  }
  deleteArray(litScores);
  deleteArray(scoreKeys);
  deleteArray(smallScoreKeys);
  deleteArray(smallScoreSpare);
  deleteArray(scorePos);
  deleteArray(startBits);
  deleteArray(propTrail);
  deleteArray(propQueue);
  deleteArray(pending);
  deleteLitTable(pendingIndex, n);
  deleteArray(dropped);
  deleteArray(toOriginal);
  deleteArray(toInternal);
  deleteArray(lsValue);
  deleteArray(lsTrueCount);
  deleteArray(lsOccStart);
  deleteArray(lsOccLits);
  deleteArray(lsAlwaysTrue);
  deleteCheckState(checks);
  checks = nullptr;
}

void CNF_Formula::do_sort(int lit) {
  std::vector<int>& list = occurs[lit];
  if (list.size() < 2) return;
  static thread_local std::vector<std::pair<Weight, int>> keyed;
  keyed.clear();
  for (int p : list) keyed.emplace_back(clauseStore.weight(p), p);
  std::sort(keyed.begin(), keyed.end());
  for (size_t i = 0; i < list.size(); ++i) list[i] = keyed[i].second;
}
