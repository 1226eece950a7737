#pragma once
// Consistency checks, compiled into debug and test builds only, and the
// trace switch of the search.

#include <cstdio>
#include <memory>
#include <set>
#include <vector>

#include "formula/weights.h"

// Enables the trace lines of the search. Nothing sets it: it stays for
// whoever traces a search by hand.
extern bool InDebug;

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

// A failed check with a formatted message.
#define CHECK_THAT(cond, ...)                                        \
  do {                                                               \
    if (!(cond)) {                                                   \
      char msg_[512];                                                \
      std::snprintf(msg_, sizeof msg_, __VA_ARGS__);                 \
      tolvamexCheckFailed(msg_, __FILE__, __LINE__);                 \
    }                                                                \
  } while (0)

// Formulas up to this many variables get the expensive checks (snapshots
// around every assignment, every completion after every lower-bound test).
constexpr int CHECK_VARIABLES = 12;

struct CheckState;
class CNF_Formula;

// The checks' own record of the formula (its input clauses, the snapshots
// taken around assignments). A copy of the formula gets a copy of it, so
// that the copy's undo is checked against the states before the copy too.
class CheckSlot {
 public:
  CheckSlot() = default;
  CheckSlot(const CheckSlot& o);
  CheckSlot& operator=(const CheckSlot& o);
  CheckSlot(CheckSlot&&) = default;
  CheckSlot& operator=(CheckSlot&&) = default;

  explicit operator bool() const { return state != nullptr; }
  CheckState* operator->() { return state.get(); }
  CheckState& operator*() { return *state; }
  void make();
  void reset() { state.reset(); }

 private:
  struct Free {
    void operator()(CheckState* c) const;
  };
  std::unique_ptr<CheckState, Free> state;
};

// What the checks of several folders share.
struct InputClause {
  std::vector<int> lits;
  WeightSum weight;  // a unit clause may gather more than 64 bits hold
};

struct CheckState {
  std::vector<InputClause> input;  // clauses as constructed, units included
  Weight emptyWeight = 0;
  struct Snapshot;
  std::vector<std::unique_ptr<Snapshot>> snapshots;
  ~CheckState();
};

// Every record named by some occurrence list.
std::set<int> listedRecords(const CNF_Formula& f);
// Exact cost of a clause set under a full assignment.
unsigned __int128 costUnder(const std::vector<InputClause>& clauses, const signed char* val);
