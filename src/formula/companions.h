#pragma once
// The small objects the formula carries beside the state of the search and
// the lower bound: facts of the input, the run it reports to, the tables
// that make the search and the bound fast, the incremental state of the
// local search, and the rule counts. Each is plain data with the few
// operations that keep it consistent; the procedures that use them live
// with their users (search/, bound/).

#include <cstdio>
#include <string>
#include <vector>

#include "formula/log.h"
#include "formula/tables.h"
#include "formula/weights.h"

class Incumbent;
class Progress;
class StopFlag;
class Tracer;

// What the search shares with the rest of the run; both may be null (a
// search on its own prints its bounds itself and runs to the end).
struct RunLinks {
  Incumbent* incumbent = nullptr;  // best cost and assignment of the run, and its printer
  const StopFlag* stop = nullptr;  // set when the run must end early
  Log log{stdout};                 // the search's comment lines; silent inside a library
  Progress* progress = nullptr;    // where the search tells its work and root bound; may be null
  Tracer* tracer = nullptr;        // the search's path and models, during one search only; may be null
};

// How construction ended.
enum LoadStatus {
  LOAD_OK,
  LOAD_OPEN_FAILED,   // the input file cannot be opened
  LOAD_NO_HEADER,     // no parameter line
  LOAD_MALFORMED,     // anything else wrong with the input
  LOAD_OUT_OF_MEMORY  // the formula does not fit in the memory there is
};

// Facts of the input beyond the clauses themselves.
struct InputFacts {
  Weight inputTop = MAXWEIGHT;  // the top as the file states it (MAXWEIGHT when none)
  Weight rawTop = MAXWEIGHT;    // the top the clause list carries, written to the
                                // local-search program's copy of standard input
  int namedVars = 0;            // largest variable the file names (<= maxVar)
  bool format2022 = false;      // the file has no parameter line; its answer is written 0/1
  Weight emptyWeight = 0;       // total weight of the empty clauses (capped at top)
  LoadStatus loadStatus = LOAD_OK;  // how construction ended
  std::string inputError;           // the message for a failed construction
};

// The free variables as a list in increasing order, between the sentinels
// 0 and numVars + 1: the procedures that visit every free variable in order
// cost the free variables, not all of them. Assignments are undone last
// first, so a variable goes back between the neighbours it left.
struct FreeVariables {
  Buffer<int> next;  // per variable 0..numVars: the next free one
  Buffer<int> prev;  // per variable 1..numVars + 1: the previous free one

  FreeVariables() = default;
  explicit FreeVariables(int n) : next((size_t)n + 2), prev((size_t)n + 2) {
    for (int v = 0; v <= n + 1; ++v) {
      next[(size_t)v] = v + 1;
      prev[(size_t)v] = v - 1;
    }
  }
  int first() const { return next[0]; }
  // Takes v out of the list, and puts it back (undoing the last take).
  void take(int v) {
    next[(size_t)prev[(size_t)v]] = next[(size_t)v];
    prev[(size_t)next[(size_t)v]] = prev[(size_t)v];
  }
  void restore(int v) {
    next[(size_t)prev[(size_t)v]] = v;
    prev[(size_t)next[(size_t)v]] = v;
  }
};

// Marks of SettledMarks::mark.
constexpr unsigned char SETTLED_NO = 0;
constexpr unsigned char SETTLED_YES = 1;
constexpr unsigned char SETTLED_DROPS = 2;
constexpr unsigned char SETTLED_BINARY = 3;

// Per literal, what binary-ternary resolution around it would do:
// SETTLED_NO unknown, make the call; SETTLED_YES nothing, its list is a
// fixed point; SETTLED_DROPS only drop the inactive records its list names,
// the rest is a fixed point; SETTLED_BINARY the same for the three-literal
// clauses of the list, but the two-literal ones may have work, which
// binaryWork tells.
// The marks belong to the state the undo restores: each change goes to
// `trail`, and unassignLiteral takes back those made since the assignment.
// The undo brings every list back as it was then, up to the records created
// since, which it leaves inactive in the lists until a walk drops them; so a
// list that was a fixed point comes back as SETTLED_DROPS. A list whose mark
// did not change since was not touched.
struct SettledMarks {
  LitTable<unsigned char> mark;
  std::vector<int> trail;   // pairs: literal, its mark before the change
  VarTable<size_t> atLevel;  // per level: size of trail when trail[level] was assigned

  SettledMarks() = default;
  explicit SettledMarks(int n) : mark(n, SETTLED_NO), atLevel(n, 0) {}
  void set(int lit, unsigned char m) {
    if (mark[lit] == m) return;
    trail.push_back(lit);
    trail.push_back(mark[lit]);
    mark[lit] = m;
  }
  void restore(size_t size) {
    while (trail.size() > size) {
      const int old = trail.back();
      trail.pop_back();
      mark[trail.back()] = old == SETTLED_YES ? SETTLED_DROPS : (unsigned char)old;
      trail.pop_back();
    }
  }
};

// The order in which generalized unit propagation visits the free variables
// and what it knows about them (bound/propagation.cpp).
struct ProbeOrder {
  Buffer<unsigned __int128> keys;         // the sort of (score, variable) pairs
  Buffer<unsigned long long> smallKeys;   // the same, when the scores are small integers
  Buffer<unsigned long long> smallSpare;  // second buffer of their radix sort
  // The position of each free variable in litScores, and a bit per
  // position, set when the variable's unit clause of the conflict search's
  // choice has weight (startCandidate).
  VarTable<int> pos;
  Buffer<unsigned long long> startBits;
  // Failed-literal tests known to end without a conflict. A round is a run
  // of tests over one context.
  long long round = 0;        // number of the current round
  LitTable<long long> quiet;  // per literal: round in which a test without conflict implied it

  ProbeOrder() = default;
  explicit ProbeOrder(int n)
      : keys((size_t)n + 1), smallKeys((size_t)n + 1), smallSpare((size_t)n + 1), pos(n, 0),
        startBits(((size_t)n >> 6) + 2, 0ULL), quiet(n, 0) {}
};

// Scratch of the lower bound's procedures beyond the classic ones; empty or
// zero between operations.
struct BoundScratch {
  // The failed literals of the current conflict search, in the order found:
  // the only literals with a refutation. Their complements stand on the
  // propagation trail in the same order, each once.
  std::vector<int> failedLits;
  std::vector<int> units;     // clauses made unit by one step of the propagation
  std::vector<int> unitLits;  // and the literal each one was left with
  std::vector<int*> slots;    // slots binary-ternary resolution filled, to be cleared
  // Per literal: its list names a clause whose weight changed in the current
  // lower-bound test (lower_bound.cpp).
  LitTable<unsigned char> listChanged;

  BoundScratch() = default;
  explicit BoundScratch(int n) : listChanged(n, 0) {}
};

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

struct RuleCounts {
  long long applied[RULE_KINDS] = {};  // how often each rule applied
  long long compactions = 0;           // records the propagation moved out (checks only)
};

// The first-in, first-out generator behind the C library's rand() of the
// GNU C library, in its default state: the same numbers in the same order,
// but owned by one formula, so that threads neither share nor race for one
// and an application's own rand() draws are left alone.
class RandomDraws {
 public:
  explicit RandomDraws(unsigned seed = 1) { reseed(seed); }
  void reseed(unsigned seed) {
    int r[34];
    r[0] = (int)(seed ? seed : 1);
    for (int i = 1; i < 31; ++i) {
      // 16807 * r mod (2^31 - 1), by Schrage's method, as the library does.
      const long long hi = r[i - 1] / 127773, lo = r[i - 1] % 127773;
      long long word = 16807 * lo - 2836 * hi;
      if (word < 0) word += 2147483647;
      r[i] = (int)word;
    }
    for (int i = 31; i < 34; ++i) r[i] = r[i - 31];
    for (int i = 0; i < 34; ++i) state[i] = (unsigned)r[i];
    at = 34;
    // The library throws away the first 310 outputs.
    for (int i = 0; i < 310; ++i) next();
  }
  // A number in 0..2^31 - 1, as rand() returns.
  int next() {
    const unsigned v = state[(at - 31) % RING] + state[(at - 3) % RING];
    state[at % RING] = v;
    ++at;
    return (int)(v >> 1);
  }

 private:
  static constexpr unsigned RING = 34;
  unsigned state[RING];
  unsigned long long at;
};

// Incremental state of the local search at complete assignments
// (search/local_search.cpp), built on first use.
struct LocalSearchState {
  bool built = false;
  Buffer<int> trueCount;           // per raw clause: true literal occurrences
  Buffer<int> occStart;            // per variable: start in occLits, numVars + 2 entries
  Buffer<int> occLits;             // raw clause index * 2 + (1 if the literal is negative)
  Buffer<unsigned char> alwaysTrue;  // per raw clause: holds a variable in both signs
  std::vector<unsigned char> kept;   // per variable: 1 when it keeps its value; empty: none
  RandomDraws draws;                 // the search's random numbers
};
