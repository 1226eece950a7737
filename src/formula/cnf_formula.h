#pragma once
// The one object that holds the whole state of a run. Every procedure of the
// search and of the lower bound is a member and works on these fields
// directly. Per-literal tables have 2n + 1 entries and are stored through a
// pointer shifted by n, so that table[lit] works for lit in -n..n.
//
// Working and node values: during a lower-bound test a clause's `weight`
// and the sums unitWeight/binaryWeight/longWeight are working values, a
// clause's `weight2` and nodeUnitWeight are node values. Outside a test the
// two versions agree.

#include <istream>
#include <string>
#include <utility>
#include <vector>

#include "formula/clause_list.h"
#include "formula/clauses.h"
#include "formula/weights.h"
#include "search/restore_list.h"

// Enables the trace lines of the search. Nothing sets it.
extern bool InDebug;

// Consistency checks, compiled into debug and test builds only.
[[noreturn]] void tolvamexCheckFailed(const char* what, const char* file, int line);
#ifdef TOLVAMEX_CHECKS
#define TOLVAMEX_ASSERT(c) \
  do {                     \
    if (!(c)) tolvamexCheckFailed(#c, __FILE__, __LINE__); \
  } while (0)
#define IF_CHECKS(x) x
#else
#define TOLVAMEX_ASSERT(c) \
  do {                     \
  } while (0)
#define IF_CHECKS(x)
#endif
// Formulas up to this many variables get the expensive checks (snapshots
// around every assignment, every completion after every lower-bound test).
extern int tolvamexCheckVariables;

// What the lower bound did, counted for the statistics and the tests.
enum RuleKind {
  RULE_MERGE,              // binary-ternary resolution: clauses merged
  RULE_UNIT_RESOLVENT,     // (a b)(a -b) into (a)
  RULE_BINARY_RESOLVENT,   // (a x y)(a -x y) into (a y)
  RULE_CYCLE_NO_CONFLICT,  // cycle rule on a refutation after a call without conflict
  RULE_FAILED_LITERAL,     // a literal derived from a failed literal
  RULE_TEMPORARY,          // conflict resolved for the current test only
  RULE_CHAIN,              // chain transformation
  RULE_CYCLE_CHAIN,        // cycle-and-chain transformation
  RULE_CYCLE,              // cycle transformation with temporary resolution
  RULE_CYCLE_USED,         // cycle rule on a refutation of a conflict's explanation
  RULE_CYCLE_EXPLANATION,  // cycle rule on the start of a conflict's explanation
  RULE_CYCLE_UNUSED,       // cycle rule on a refutation the explanation did not use
  RULE_KINDS
};

// Marks of `settled`.
constexpr unsigned char SETTLED_NO = 0;
constexpr unsigned char SETTLED_YES = 1;
constexpr unsigned char SETTLED_DROPS = 2;
constexpr unsigned char SETTLED_BINARY = 3;

struct CheckState;
void deleteCheckState(CheckState* c);
class Incumbent;
class StopFlag;

// How construction ended.
enum LoadStatus {
  LOAD_OK,
  LOAD_OPEN_FAILED,  // the input file cannot be opened
  LOAD_NO_HEADER,    // no parameter line
  LOAD_MALFORMED,    // anything else wrong with the input
  LOAD_OUT_OF_MEMORY // the formula does not fit in the memory there is
};

class CNF_Formula {
 public:
  // ---- raw copy of the input, for the local search (reader.cpp) ----
  std::vector<int> rawLits;   // literals of every clause in file order and numbering
  long long* rawStart;        // rawClauseCount + 1 offsets: clause k is rawLits[rawStart[k]..rawStart[k+1])
  Weight* rawWeight;          // weight of each raw clause as written (1 in a cnf file,
                              // top for a hard 2022 one)
  Weight rawTop;              // top as the file gives it (MAXWEIGHT without one)
  int* lsValue;               // local-search assignment, 1..numVars: +-toOriginal[i]
  int rawVarCount;            // variable count of the parameter line
  int rawClauseCount;         // clause count of the parameter line
  int lsRounds;               // rounds of the next local search (local_search.cpp)

  Clauses clauseStore;        // the clause pool
  bool isWeighted;            // format word "wcnf"
  int numVars;                // variables that occur, numbered 1..numVars

  // ---- occurrence lists (reader.cpp, assign.cpp, undo.cpp, bound/) ----
  std::vector<int>* occurs;      // per literal: positions of clauses containing it
  std::vector<int>* refutation;  // per literal: refutation of a failed literal (propagation.cpp)
  int* occursActive;             // per literal: length of the active prefix of occurs

  // ---- assignment (assign.cpp, undo.cpp) ----
  signed char* value;      // per variable: 1 true, -1 false, 0 free
  signed char* bestValue;  // per variable: best assignment found (0 never set)
  signed char* propFalse;  // per literal: made false by the lower-bound propagation
  unsigned char* listChanged;  // per literal: its list names a clause whose weight changed
                               // in the current lower-bound test (lower_bound.cpp)
  // Per literal, what binary-ternary resolution around it would do
  // (binary_ternary.cpp, lower_bound.cpp): SETTLED_NO unknown, make the
  // call; SETTLED_YES nothing, its list is a fixed point; SETTLED_DROPS only
  // drop the inactive records its list names, the rest is a fixed point;
  // SETTLED_BINARY the same for the three-literal clauses of the list, but
  // the two-literal ones may have work, which binaryWork tells.
  // The marks belong to the state the undo restores: each change goes to
  // settledTrail, and unassignLiteral takes back those made since the
  // assignment. The undo brings every list back as it was then, up to the
  // records created since, which it leaves inactive in the lists until a
  // walk drops them; so a list that was a fixed point comes back as
  // SETTLED_DROPS. A list whose mark did not change since was not touched.
  unsigned char* settled;
  std::vector<int> settledTrail;  // pairs: literal, its mark before the change
  size_t* settledMark;            // per level: size of settledTrail when trail[level] was assigned
  int level;               // number of assigned literals
  int* trail;              // assigned literals in order, indices 0..level-1
  // The free variables as a list in increasing order, between the sentinels
  // 0 and numVars + 1: the procedures that visit every free variable in
  // order cost the free variables, not all of them. Assignments are undone
  // last first, so a variable goes back between the neighbours it left.
  int* nextFree;           // per variable 0..numVars: the next free one
  int* prevFree;           // per variable 1..numVars + 1: the previous free one
  long long stamp;         // global clock of the undo log
  long long* purgeStamp;   // per literal: stamp of the last purge of occurs[lit] (-1: never)

  // ---- weight sums (assign.cpp, undo.cpp, bound/) ----
  WeightSum* unitWeight;      // per literal: working weight of the unit clause (lit)
  WeightSum* binaryWeight;    // per literal: working weight of active clauses with 2 non-false literals
  WeightSum* ternaryWeight;   // per literal: weight of the input clauses of length 3 (fixed)
  WeightSum* longWeight;      // per literal: with ternaryWeight, active clauses of >= 3 non-false literals
  WeightSum* conflictWeight;  // per literal: weight the last lower-bound test consumed around it
  WeightSum* nodeUnitWeight;  // per literal: node value of the unit weight
  Weight* costAtLevel;        // per trail length 0..numVars: cost of the partial assignment
  Weight boundGap;            // lower-bound weight still missing at the current node

  restore_list undoLog;  // the undo log (search/restore_list.h, undo.cpp)

  // ---- lower-bound scratch (bound/); zero or empty between operations ----
  int* reason;      // per literal: 0 none, 1 unit or assumption, else a clause position
  int* pairMatrix;  // 4n^2 literal-pair slots, only for n <= 5000 (binary_ternary.cpp)
  int* litScores;   // free variables by increasing propagation score, then number
  int litScoreCount;
  unsigned __int128* scoreKeys;  // scratch of generalized_unit_propagation's sort
  unsigned long long* smallScoreKeys;  // the same, when the scores are small integers
  unsigned long long* smallScoreSpare;  // second buffer of their radix sort
  // During generalized unit propagation: the position of each free variable
  // in litScores, and a bit per position, set when the variable's unit
  // clause of the conflict search's choice has weight (startCandidate).
  int* scorePos;
  unsigned long long* startBits;
  int* propTrail;   // literals set by the lower-bound propagation, in order
  int propTrailTop; // index of the last one, -1 when empty
  std::vector<int> clauseList;     // explanation under construction / new clauses
  std::vector<int> failedList;     // explanation of a failed-literal test
  // The failed literals of the current conflict search, in the order found:
  // the only literals with a refutation. Their complements stand on the
  // propagation trail in the same order, each once.
  std::vector<int> failedLits;
  std::vector<int> cycleReplaced;  // binary clauses consumed by the cycle rule
  std::vector<int> unitScratch;  // clauses made unit by one step of the propagation
  std::vector<int> unitLitScratch;  // and the literal each one was left with
  std::vector<int*> btrSlots;    // slots binary-ternary resolution filled, to be cleared
  // Failed-literal tests known to end without a conflict (propagation.cpp).
  // A round is a run of tests over one context.
  long long probeRound;   // number of the current round
  long long* probeQuiet;  // per literal: round in which a test without conflict implied it
  long long compactions;  // records the propagation moved out (checks only)
  int* propQueue;   // propagation queue of the failed-literal detection
  int propQueueHead;
  int propQueueTail;
  int propQueueRoundEnd;

  // ---- problem data (reader.cpp) ----
  Weight top;        // hard weight: the file's top, lowered to (total soft weight + 1)
                     // when it is larger; MAXWEIGHT when the file gives none
  Weight inputTop;   // the top as the file states it (MAXWEIGHT when none)
  int maxVar;        // variable count of the parameter line
  int namedVars;     // largest variable the file names (<= maxVar)
  bool format2022;   // the file has no parameter line; its answer is written 0/1
  int* toOriginal;   // per variable: original number
  int* toInternal;   // per original variable 0..namedVars: internal number, negative if absent

  long long ruleCount[RULE_KINDS];  // how often each rule applied
  long long gupTotal;    // calls of generalized unit propagation
  long long gupSuccess;  // of them, calls that closed the gap

  // ---- forced-literal candidates (assign.cpp, undo.cpp, backtrack.cpp) ----
  int* pending;       // literals whose unit weight may force them
  int pendingCount;
  int* pendingIndex;  // per literal: position in pending, -1 if absent
  int* dropped;       // literals taken out of pending by assignments
  int droppedCount;

  Weight bestCost;  // cost of the best assignment found so far

  // ---- beyond the search state ----
  LoadStatus loadStatus;  // how construction ended
  std::string inputError; // the message for a failed construction
  Weight emptyWeight;     // total weight of the input's empty clauses (capped at top)

  // Local search incremental state (local_search.cpp), built on first use.
  int* lsTrueCount;       // per raw clause: true literal occurrences
  int* lsOccStart;        // per variable: start in lsOccLits, numVars + 2 entries
  int* lsOccLits;         // raw clause index * 2 + (1 if the literal is negative)
  unsigned char* lsAlwaysTrue;  // per raw clause: holds a variable in both signs
  std::vector<unsigned char> lsKept;  // per variable: 1 when it keeps its value; empty: none

  // What the search shares with the rest of the run; both may be null (a
  // search on its own prints its bounds itself and runs to the end).
  Incumbent* incumbent;   // best cost and assignment of the run, and its printer
  const StopFlag* stop;   // set when the run must end early

  // State of the consistency checks (checks.cpp); null unless they run.
  CheckState* checks;

  // Reads the whole stream (plain or compressed); path names it in messages.
  CNF_Formula(std::istream& in, const char* path);
  // Builds the formula from its clauses as read, taking them over (list is
  // left empty); path names the input in messages. quiet: without the
  // comment lines about the input (a second copy).
  CNF_Formula(ClauseList&& list, const char* path, bool quiet = false);
  ~CNF_Formula();
  CNF_Formula(const CNF_Formula&) = delete;
  CNF_Formula& operator=(const CNF_Formula&) = delete;
  // Releases the tables.
  void CNF_Formula2();

  void do_sort(int lit);

  // search/
  bool assignLiteral(int lit);
  // The best assignment (bestCost, bestValue) to the incumbent, which
  // prints its o line; without one, the o line directly.
  void reportBest();
  bool stopRequested() const;
  // Lowers bestCost to the incumbent's cost when another engine found a
  // cheaper assignment; true when the cost of the node already reaches it.
  bool adoptSharedBound();
  void restoreClauses(int lit);
  void unassignLiteral();
  Weight UnsatCount();
  void localSearch();
  // The local search leaves the variables of these internal literals as they
  // are: under a cube only assignments inside it may be found.
  void keepInLocalSearch(const std::vector<int>& lits);

  // bound/
  bool lowerBoundExceedsBest();
  long long resolveConflict();
  bool process_cycle_clauses(int c0, int c1, int c2, int x, int p, int q);
  void unary_resolution(int lit);
  void do_insert(int lit, int pos);
  void generalized_unit_propagation();
  bool detectConflictFl(bool& failedFound, int& probeStart, int& unitStart);
  void resolveConflictFl();
  WeightSum binary_ternary_resolution(int a);
  void setSettled(int lit, unsigned char mark) {
    if (settled[lit] == mark) return;
    settledTrail.push_back(lit);
    settledTrail.push_back(settled[lit]);
    settled[lit] = mark;
  }
  // Clause p changed: the lists naming it (those of its literals not false)
  // need the call again.
  void unsettle(int p) {
    const int* cl = clauseStore.lits(p);
    for (int j = 0, a = clauseStore.activeLength(p); j < a; ++j) setSettled(cl[j], SETTLED_NO);
  }
  // Clause p left the lists naming it (it is inactive now): removing clauses
  // from a fixed point leaves a fixed point, so those lists need at most
  // the dropping of such records.
  void unsettleDropped(int p) {
    const int* cl = clauseStore.lits(p);
    for (int j = 0, a = clauseStore.activeLength(p); j < a; ++j)
      if (settled[cl[j]] == SETTLED_YES) setSettled(cl[j], SETTLED_DROPS);
  }
  // Clause p, of three literals, is about to lose one to an assignment. The
  // three-literal part of each list naming it loses a clause, which leaves
  // a fixed point a fixed point; the two-literal part gains one.
  void unsettleShortened(int p) {
    const int* cl = clauseStore.lits(p);
    for (int j = 0; j < 3; ++j)
      if (settled[cl[j]] == SETTLED_YES || settled[cl[j]] == SETTLED_DROPS)
        setSettled(cl[j], SETTLED_BINARY);
  }
  // Whether the two-literal clauses of occurs[a] have anything for
  // binary-ternary resolution: two with the same literals, or two that
  // resolve. Reads the list only, through the same slots as the call.
  bool binaryWork(int a);
  void restoreSettled(size_t mark) {
    while (settledTrail.size() > mark) {
      const int old = settledTrail.back();
      settledTrail.pop_back();
      settled[settledTrail.back()] = old == SETTLED_YES ? SETTLED_DROPS : (unsigned char)old;
      settledTrail.pop_back();
    }
  }
  void unsettleLogged(size_t from);
  // What binary-ternary resolution around a does on a SETTLED_DROPS list.
  void dropInactiveRecords(int a);

  // Consistency checks (checks.cpp): each aborts with a message when the
  // state is not what the search and the lower bound promise.
  void checkRecordInput();            // end of construction
  void checkInvariants();             // outside a lower-bound test
  void checkListSettled(int lit);     // end of a test: the list of lit needs no repair
  void checkNoResolution(int a);      // binary-ternary resolution around a has nothing to do
  void checkListed(int lit, int p);   // the list of lit names record p
  void checkFailedLits();             // failedLits against the trail and the refutations
  void checkAfterLowerBound(bool cut);
  void checkSnapshotPush();           // before an assignment
  void checkSnapshotPop();            // after its undo

  // Helpers shared by several procedures.
  // Adds delta to the sums of the active literals of clause p: binaryWeight
  // with two of them, longWeight with three or more.
  void addToSums(int p, WeightSum delta) {
    const int a = clauseStore.activeLength(p);
    const int* cl = clauseStore.lits(p);
    if (a == 2) {
      binaryWeight[cl[0]] += delta;
      binaryWeight[cl[1]] += delta;
    } else if (a > 2) {
      for (int j = 0; j < a; ++j) longWeight[cl[j]] += delta;
    }
  }
  // Takes back the propagation's falsification of -u: raises the
  // activeLength of the clauses in the active part of occurs[-u], puts -u
  // back into their rest, and returns how many of them carry the mark bit.
  int unfalsify(int u) {
    propFalse[-u] = 0;
    // Locals: the stores into the pool cannot then be taken to change the
    // list or its length, which would be reloaded at every step.
    const int* const list = occurs[-u].data();
    const int n = occursActive[-u];
    int marked = 0;
    for (int j = 0; j < n; ++j) {
      HotRecord& r = clauseStore.hotOf(list[j]);
      marked += (r.head >> 29) & 1;  // MARK_BIT
      ++r.head;
      r.rest ^= -u;
    }
    return marked;
  }
  // unfalsify for the literal a conflict stopped at, on top of the trail:
  // the propagation left its walk out (it only moved inactive records), so
  // there is nothing to take back. Of the records its active list names,
  // the only one marked is `first`, the clause that implied -u when it is
  // one (1: a unit clause or assumption): the analysis marks nothing else
  // before it, and the clause stayed active since it was walked.
  int unfalsifyConflicting(int u, int first) {
    propFalse[-u] = 0;
    const int marked = first >= 2 ? 1 : 0;
#ifdef TOLVAMEX_CHECKS
    int counted = 0;
    for (int j = 0; j < occursActive[-u]; ++j)
      counted += (clauseStore.header(occurs[-u][(size_t)j]) & MARK_BIT) != 0;
    TOLVAMEX_ASSERT(counted == marked);
#endif
    return marked;
  }
  // The pair-matrix slot of the unordered literal pair {u, v}. The four
  // sign combinations of two variables lie side by side, so the slot of a
  // three-literal clause and those of its resolution partners, which differ
  // in one sign, share a cache line.
  int& pairCell(int u, int v) {
    int vu = u < 0 ? -u : u, vv = v < 0 ? -v : v;
    if (vu > vv || (vu == vv && u > v)) {
      std::swap(u, v);
      std::swap(vu, vv);
    }
    return pairMatrix[((size_t)(vu - 1) * (size_t)numVars + (size_t)(vv - 1)) * 4 +
                      (u < 0 ? 2 : 0) + (v < 0 ? 1 : 0)];
  }
  static size_t pairCellCount(int n) { return 4 * (size_t)n * (size_t)n; }
  int unitRef(int lit) const { return lit - numVars; }
  // The literal of v whose unit clause may start a conflict search: v when
  // its unit weight is not 0, else -v. Whether that unit clause has weight.
  int startLiteral(int v) const { return unitWeight[v] != 0 ? v : -v; }
  bool startCandidate(int v) const { return unitWeight[startLiteral(v)] > 0; }
  // Every change to a unit weight during generalized unit propagation
  // passes here, so that the start bits stay those of startCandidate.
  // Elsewhere the position is stale and the bit meaningless: the bits are
  // set again at the start of every propagation.
  void noteUnitChange(int lit) {
    const int v = lit < 0 ? -lit : lit;
    const int pos = scorePos[v];
    const unsigned long long bit = 1ULL << (pos & 63);
    if (startCandidate(v))
      startBits[pos >> 6] |= bit;
    else
      startBits[pos >> 6] &= ~bit;
  }
  // The highest position in [low, high] whose start bit is set, or -1.
  int highestStartBit(int high, int low) const {
    int w = high >> 6;
    unsigned long long bits = startBits[w] & (~0ULL >> (63 - (high & 63)));
    for (;;) {
      if (bits) {
        const int b = w * 64 + 63 - __builtin_clzll(bits);
        return b >= low ? b : -1;
      }
      if (--w < (low >> 6)) return -1;
      bits = startBits[w];
    }
  }
  int firstFree() const { return nextFree[0]; }
  // Takes v out of the free list, and puts it back (undoing the last take).
  void takeFree(int v) {
    nextFree[prevFree[v]] = nextFree[v];
    prevFree[nextFree[v]] = prevFree[v];
  }
  void restoreFree(int v) {
    nextFree[prevFree[v]] = v;
    prevFree[nextFree[v]] = v;
  }
  void appendPending(int lit) {
    pendingIndex[lit] = pendingCount;
    pending[pendingCount++] = lit;
  }
  // Appends lit to pending when it is not there and its unit weight alone
  // brings the cost of the node to bestCost.
  void maybePending(int lit) {
    if (pendingIndex[lit] < 0 &&
        (WeightSum)costAtLevel[level] + unitWeight[lit] >= (WeightSum)bestCost)
      appendPending(lit);
  }
  // Drops an inactive entry at index i of list; handles records awaiting
  // reclaim. Returns nothing; the last entry takes slot i.
  void dropInactive(std::vector<int>& list, int i) {
    int p = list[i];
    if (clauseStore.header(p) & RECLAIM_BIT) {
      if (--clauseStore.words[p + 3] == 0) clauseStore.reclaim(p);
    }
    list[i] = list.back();
    list.pop_back();
  }

  // Lower-bound propagation steps shared by the procedures of bound/.
  // Sets u (its reason already recorded) and reports whether it conflicts.
  bool propagateLiteral(int u);
  // Moves the inactive record at list[i] out of the active part
  // list[0..active): the last active record takes its place. A walk that
  // leaves its clauses alone still moves records this way, since the order
  // it leaves decides that of later walks.
  void moveOutInactive(int* list, int i, int& active) {
    IF_CHECKS(++compactions);
    const int c = list[i];
    --active;
    list[i] = list[active];
    list[active] = c;
  }
  void undoPropagated(int u);
  // The cycle (p q), (x -p), (x -q) in the first three clauses of a
  // refutation, all active with two active literals.
  // Most refutations looked at are empty: those cost no call.
  bool cycleOfRefutation(const std::vector<int>& ref, int& x, int& p, int& q) {
    return ref.size() >= 3 && cycleOfThree(ref, x, p, q);
  }
  bool cycleOfThree(const std::vector<int>& ref, int& x, int& p, int& q);
  bool matchCycle(int c0, int c1, int c2, int& x, int& p, int& q);
  // Lowers the working weight of the clauses of clauseList[from..] by m.
  void temporaryResolution(Weight m, size_t from);
  // Resolves the whole explanation for this test only: lowers it by m,
  // empties it and closes m of the gap.
  void resolveForTest(Weight m) {
    temporaryResolution(m, 0);
    clauseList.clear();
    gapUpdate(m);
  }
  void gapUpdate(Weight m) { boundGap = boundGap >= m ? boundGap - m : 0; }
  void costUpdate(Weight m) { costAtLevel[level] = addCapped(costAtLevel[level], m, bestCost); }
  // The permanent transformations of a conflict explanation.
  void chainTransformation(Weight m);
  void cycleChainTransformation(Weight m, int l);
  void cycleTransformation(Weight m, int l);
  void checkExplanation();  // consistency check: the explanation is unsatisfiable

  // Internal number of original variable v (1..maxVar); negative when v
  // occurs in no kept clause.
  int internalOf(int v) const { return v <= namedVars ? toInternal[v] : -1; }

 private:
  CNF_Formula();
  // Construction from the list; on running out of memory the formula is
  // left empty with loadStatus LOAD_OUT_OF_MEMORY.
  void build(ClauseList& list, const char* path, bool quiet);
  void buildTables(ClauseList& list, const std::string& name, bool quiet);
  // What rawStart and rawWeight point into.
  std::vector<long long> rawStarts;
  std::vector<Weight> rawWeights;
  void allocateTables();
};

// The branch-and-bound search (backtrack.cpp). Returns true when the tree
// was exhausted (bestCost is the optimum), false when a stop request ended
// it first. A scope narrows it to a cube, splits it at a depth, or shares
// its work (search/search_scope.h).
struct SearchScope;
bool fast_backtrack(CNF_Formula& f, SearchScope* scope = nullptr);
