#pragma once
// The one object that holds the state of a search. Every procedure of the
// search and of the lower bound is a member and works on these fields
// directly; the members are grouped below by the part of the solver that
// owns them, and the small objects at the end hold what those parts keep
// beside them (formula/companions.h).
//
// Per-literal tables are indexed by a literal -n..n, per-variable tables by
// a variable 0..n (formula/tables.h). Every table owns its cells: a formula
// is copied (for another thread) and destroyed member by member.
//
// Working and node values: during a lower-bound test a clause's `weight`
// and the sums unitWeight/binaryWeight/longWeight are working values, a
// clause's `weight2` and nodeUnitWeight are node values. Outside a test the
// two versions agree.

#include <istream>
#include <string>
#include <vector>

#include <memory>

#include "formula/checks.h"
#include "formula/clause_list.h"
#include "formula/clauses.h"
#include "formula/companions.h"
#include "formula/restore_list.h"
#include "formula/tables.h"
#include "formula/weights.h"

class CNF_Formula {
 public:
  // ======== the problem (formula/reader.cpp) ========
  // The clauses as the file wrote them (file order and numbering, weights
  // as written: 1 in a cnf file, top for a hard 2022 one), for the local
  // search and the engines beside the search: one list, never changed,
  // shared by every copy of the formula.
  std::shared_ptr<const ClauseList> raw = std::make_shared<const ClauseList>();
  int rawVarCount = 0;                 // variable count of the parameter line
  int rawClauseCount = 0;              // clauses read
  // The normalised clauses: numbered by first occurrence, without repeated
  // literals or tautologies.
  Clauses clauseStore;             // the clause pool
  bool isWeighted = false;                 // format word "wcnf"
  int numVars = 0;                     // variables that occur, numbered 1..numVars
  LitTable<std::vector<int>> occurs;  // per literal: positions of clauses containing it
  LitTable<int> occursActive;      // per literal: length of the active prefix of occurs
  // Weight sums, per literal (assign.cpp, undo.cpp, bound/).
  LitTable<WeightSum> unitWeight;      // working weight of the unit clause (lit)
  LitTable<WeightSum> binaryWeight;    // working weight of active clauses with 2 non-false literals
  LitTable<WeightSum> ternaryWeight;   // weight of the input clauses of length 3 (fixed)
  LitTable<WeightSum> longWeight;      // with ternaryWeight, active clauses of >= 3 non-false literals
  LitTable<WeightSum> nodeUnitWeight;  // node value of the unit weight
  Weight top = MAXWEIGHT;               // hard weight: the file's top, or above every soft total
                            // when the file gives none; MAXWEIGHT when none is needed
  int maxVar = 0;               // variable count of the parameter line
  VarTable<int> toOriginal;  // per variable: original number
  VarTable<int> toInternal;  // per original variable 0..input.namedVars: internal
                             // number, negative if absent

  // ======== the search state (search/) ========
  VarTable<signed char> value;      // per variable: 1 true, -1 false, 0 free
  VarTable<signed char> bestValue;  // per variable: best assignment found (0 never set)
  int level = 0;                        // number of assigned literals
  Buffer<int> trail;                // assigned literals in order, indices 0..level-1
  long long stamp = 0;                  // global clock of the undo log
  LitTable<long long> purgeStamp;   // per literal: stamp of the last purge of occurs[lit] (-1: never)
  Buffer<Weight> costAtLevel;       // per trail length 0..numVars: cost of the partial assignment
  restore_list undoLog;             // the undo log (formula/restore_list.h, search/undo.cpp)
  // Forced-literal candidates (assign.cpp, undo.cpp, backtrack.cpp).
  Buffer<int> pending;        // literals whose unit weight may force them
  int pendingCount = 0;
  LitTable<int> pendingIndex;  // per literal: position in pending, -1 if absent
  Buffer<int> dropped;        // literals taken out of pending by assignments
  int droppedCount = 0;
  Weight bestCost = MAXWEIGHT;  // cost of the best assignment found so far

  // ======== the lower bound (bound/); scratch zero or empty between operations ========
  Weight boundGap = 0;                       // lower-bound weight still missing at the current node
  LitTable<WeightSum> conflictWeight;    // per literal: weight the last test consumed around it
  LitTable<std::vector<int>> refutation;  // per literal: refutation of a failed literal
  LitTable<signed char> propFalse;       // per literal: made false by the lower-bound propagation
  LitTable<int> reason;  // per literal: 0 none, 1 unit or assumption, else a clause position
  ZeroPages<int> pairMatrix;  // 4n^2 literal-pair slots, only for n <= PAIR_MATRIX_VARS
  Buffer<int> litScores;      // free variables by increasing propagation score, then number
  int litScoreCount = 0;
  Buffer<int> propTrail;      // literals set by the lower-bound propagation, in order
  int propTrailTop = -1;           // index of the last one, -1 when empty
  std::vector<int> clauseList;     // explanation under construction / new clauses
  std::vector<int> failedList;     // explanation of a failed-literal test
  std::vector<int> cycleReplaced;  // binary clauses consumed by the cycle rule
  Buffer<int> propQueue;      // propagation queue of the failed-literal detection
  int propQueueHead = 0;
  int propQueueTail = 0;
  int propQueueRoundEnd = 0;
  long long gupTotal = 0;    // calls of generalized unit propagation
  long long gupSuccess = 0;  // of them, calls that closed the gap

  // ======== the local search at complete assignments (search/local_search.cpp) ========
  VarTable<int> lsValue;  // local-search assignment, 1..numVars: +-toOriginal[i]
  int lsRounds = 20;           // rounds of the next local search

  // ======== beside them (formula/companions.h) ========
  InputFacts input;           // facts of the input, and how construction ended
  RunLinks run;               // the run's incumbent and stop flag
  FreeVariables freeVars;     // the free variables in increasing order (search/, bound/)
  SettledMarks settled;       // lists known to be fixed points of binary-ternary resolution
  ProbeOrder probeOrder;      // the order and memory of the conflict search (bound/propagation.cpp)
  BoundScratch lbScratch;     // scratch of the faster lower-bound procedures
  RuleCounts rules;           // how often each rule applied
  LocalSearchState ls;        // incremental state and random numbers of the local search
  CheckSlot checks;           // state of the consistency checks; empty unless they run

  // No pair matrix above this many variables: its 4n^2 cells would not be
  // worth their memory, and binary-ternary resolution does without the
  // three-literal part.
  static constexpr int PAIR_MATRIX_VARS = 5000;

  // Reads the whole stream (plain or compressed); path names it in messages.
  CNF_Formula(std::istream& in, const char* path);
  // Builds the formula from its clauses as read, taking them over (list is
  // left empty); path names the input in messages; the comment lines about
  // the input go to log, which the run's links keep.
  CNF_Formula(ClauseList&& list, const char* path, Log log = Log(stdout));
  // A copy is a formula in the same state with tables of its own; it keeps
  // the run links of the original.
  CNF_Formula(const CNF_Formula&) = default;
  CNF_Formula& operator=(const CNF_Formula&) = default;
  CNF_Formula(CNF_Formula&&) = default;
  CNF_Formula& operator=(CNF_Formula&&) = default;
  ~CNF_Formula() = default;
  // Releases the tables: the formula is left without variables or clauses.
  void CNF_Formula2();

  void do_sort(int lit);

  // ---- search/ ----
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

  // ---- bound/ (the helpers only the lower bound uses: bound/bound_helpers.h) ----
  bool lowerBoundExceedsBest();
  long long resolveConflict();
  bool process_cycle_clauses(int c0, int c1, int c2, int x, int p, int q);
  void unary_resolution(int lit);
  void do_insert(int lit, int pos);
  void generalized_unit_propagation();
  bool detectConflictFl(bool& failedFound, int& probeStart, int& unitStart);
  void resolveConflictFl();
  WeightSum binary_ternary_resolution(int a);
  // Whether the two-literal clauses of occurs[a] have anything for
  // binary-ternary resolution: two with the same literals, or two that
  // resolve. Reads the list only, through the same slots as the call.
  bool binaryWork(int a);
  void unsettleLogged(size_t from);
  // What binary-ternary resolution around a does on a SETTLED_DROPS list.
  void dropInactiveRecords(int a);
  bool propagateLiteral(int u);
  void undoPropagated(int u);
  bool cycleOfThree(const std::vector<int>& ref, int& x, int& p, int& q);
  bool matchCycle(int c0, int c1, int c2, int& x, int& p, int& q);
  void temporaryResolution(Weight m, size_t from);
  void chainTransformation(Weight m);
  void cycleChainTransformation(Weight m, int l);
  void cycleTransformation(Weight m, int l);
  inline int unfalsify(int u);
  inline int unfalsifyConflicting(int u, int first);
  inline int& pairCell(int u, int v);
  inline int startLiteral(int v) const;
  inline bool startCandidate(int v) const;
  inline void noteUnitChange(int lit);
  inline int highestStartBit(int high, int low) const;
  inline void moveOutInactive(int* list, int i, int& active);
  inline bool cycleOfRefutation(const std::vector<int>& ref, int& x, int& p, int& q);
  inline void resolveForTest(Weight m);
  inline void gapUpdate(Weight m);
  inline void costUpdate(Weight m);

  // ---- consistency checks (formula/checks.cpp, bound/checks.cpp): each
  // aborts with a message when the state is not what the search and the
  // lower bound promise ----
  void checkRecordInput();            // end of construction
  void checkInvariants();             // outside a lower-bound test
  void checkSnapshotPush();           // before an assignment
  void checkSnapshotPop();            // after its undo
  void checkListSettled(int lit);     // end of a test: the list of lit needs no repair
  void checkNoResolution(int a);      // binary-ternary resolution around a has nothing to do
  void checkListed(int lit, int p);   // the list of lit names record p
  void checkFailedLits();             // failedLits against the trail and the refutations
  void checkAfterLowerBound(bool cut);
  void checkExplanation();            // the explanation is unsatisfiable

  // ---- state upkeep shared by the search and the lower bound ----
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
  // Clause p changed: the lists naming it (those of its literals not false)
  // need binary-ternary resolution again.
  void unsettle(int p) {
    const int* cl = clauseStore.lits(p);
    for (int j = 0, a = clauseStore.activeLength(p); j < a; ++j) settled.set(cl[j], SETTLED_NO);
  }
  // Clause p left the lists naming it (it is inactive now): removing clauses
  // from a fixed point leaves a fixed point, so those lists need at most
  // the dropping of such records.
  void unsettleDropped(int p) {
    const int* cl = clauseStore.lits(p);
    for (int j = 0, a = clauseStore.activeLength(p); j < a; ++j)
      if (settled.mark[cl[j]] == SETTLED_YES) settled.set(cl[j], SETTLED_DROPS);
  }
  // Clause p, of three literals, is about to lose one to an assignment. The
  // three-literal part of each list naming it loses a clause, which leaves
  // a fixed point a fixed point; the two-literal part gains one.
  void unsettleShortened(int p) {
    const int* cl = clauseStore.lits(p);
    for (int j = 0; j < 3; ++j)
      if (settled.mark[cl[j]] == SETTLED_YES || settled.mark[cl[j]] == SETTLED_DROPS)
        settled.set(cl[j], SETTLED_BINARY);
  }
  static size_t pairCellCount(int n) { return 4 * (size_t)n * (size_t)n; }
  int unitRef(int lit) const { return lit - numVars; }
  void appendPending(int lit) {
    pendingIndex[lit] = pendingCount;
    pending[(size_t)pendingCount++] = lit;
  }
  // Appends lit to pending when it is not there and its unit weight alone
  // brings the cost of the node to bestCost.
  void maybePending(int lit) {
    if (pendingIndex[lit] < 0 &&
        (WeightSum)costAtLevel[(size_t)level] + unitWeight[lit] >= (WeightSum)bestCost)
      appendPending(lit);
  }
  // Drops an inactive entry at index i of list; handles records awaiting
  // reclaim. The last entry takes slot i.
  void dropInactive(std::vector<int>& list, int i) {
    int p = list[(size_t)i];
    if (clauseStore.header(p) & RECLAIM_BIT) {
      if (--clauseStore.words[(size_t)p + 3] == 0) clauseStore.reclaim(p);
    }
    list[(size_t)i] = list.back();
    list.pop_back();
  }

  // Internal number of original variable v (1..maxVar); negative when v
  // occurs in no kept clause.
  int internalOf(int v) const { return v <= input.namedVars ? toInternal[v] : -1; }

 private:
  CNF_Formula() = default;
  // Construction from the list; on running out of memory the formula is
  // left empty with loadStatus LOAD_OUT_OF_MEMORY.
  void build(ClauseList& list, const char* path);
  void buildTables(ClauseList& list, const std::string& name);
  void allocateTables();
};
