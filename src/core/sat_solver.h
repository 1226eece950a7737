#pragma once
// The one door to the SAT solver behind the core-guided engine. Everything
// the engine asks of CaDiCaL goes through this class, so that tests can drive
// it on its own and another incremental SAT solver could take its place by
// rewriting sat_solver.cpp alone.
//
// It is also where a proof of the engine's work takes CaDiCaL's own part:
// the engine's tracer (engine/tracer.h) sees every clause the engine adds
// here while it solves, and the clauses CaDiCaL learns and deletes from them come from
// CaDiCaL's proof output, which a proof writer attaches in the constructor
// (CaDiCaL 1.5.3 writes DRAT through Solver::trace_proof, and only when it
// is called before the first clause; later versions add LRAT and a tracer
// API, the place to connect being the same).

#include <functional>
#include <memory>
#include <vector>

namespace CaDiCaL {
class Solver;
}

class SatSolver {
 public:
  // Answers of solve(): the IPASIR codes.
  enum Result { UNKNOWN = 0, SATISFIABLE = 10, UNSATISFIABLE = 20 };

  SatSolver();
  ~SatSolver();
  SatSolver(const SatSolver&) = delete;
  SatSolver& operator=(const SatSolver&) = delete;

  // Makes variables 1..n exist even when no clause names them, so that a
  // model gives each of them a value.
  void reserveVars(int n);
  // A fresh variable, numbered after every variable used so far. It exists
  // for CaDiCaL once a clause or an assumption names it.
  int newVar();
  // Largest variable number in use.
  int numVars() const { return maxVar; }

  // Adds the clause lits[0..n) permanently (duplicates and tautologies are
  // allowed; the empty clause makes the formula unsatisfiable).
  void addClause(const int* lits, size_t n);
  void addClause(const std::vector<int>& lits) { addClause(lits.data(), lits.size()); }
  void addUnit(int lit) { addClause(&lit, 1); }

  // Solves under the assumptions (each one must hold). conflictLimit < 0
  // means no limit; UNKNOWN comes back when the limit is reached or the stop
  // test said so.
  Result solve(const std::vector<int>& assumptions, int conflictLimit = -1);
  // After SATISFIABLE: whether lit is true in the model. Only the sign of
  // the solver's answer is read, as CaDiCaL may give a variable it never saw
  // any nonzero value.
  bool modelValue(int lit) const;
  // After UNSATISFIABLE: whether the assumption lit belongs to the failed
  // set, the subset of the assumptions that the refutation used.
  bool failed(int lit) const;

  // The test that ends a run early: polled between calls and from inside
  // the SAT search. Once it has answered true the answer is kept and the
  // test is not asked again, until a new test is set (a later run on the
  // same solver).
  void setStopTest(std::function<bool()> test) {
    stopTest = std::move(test);
    stopped = false;
  }
  // Polls the stop test (or returns the kept true).
  bool stopRequested();
  // The stop test has answered true at some point.
  bool stopSeen() const { return stopped; }

  // A test asked with the stop test from inside the SAT search that ends
  // the current call only: solve() then returns UNKNOWN with interrupted()
  // true, and the next call starts afresh (empty: none).
  void setInterruptTest(std::function<bool()> test) { interruptTest = std::move(test); }
  // The last call of solve() ended by the interrupt test.
  bool interrupted() const { return wasInterrupted; }

  // Calls of solve() so far.
  long long calls() const { return solveCalls; }

 private:
  struct Poll;
  // Runs a call of CaDiCaL; an exception out of it marks the solver broken.
  template <class Call>
  auto guarded(Call&& call) const -> decltype(call());

  std::unique_ptr<Poll> poll;              // the terminator connected to CaDiCaL
  mutable bool broken = false;             // an exception left CaDiCaL mid-call
  std::function<bool()> stopTest;          // empty: never stop
  bool stopped = false;                    // stopTest has answered true
  std::function<bool()> interruptTest;     // empty: never interrupt a call
  bool wasInterrupted = false;             // interruptTest ended the last call
  int maxVar = 0;                          // largest variable added or reserved
  long long solveCalls = 0;                // solve() calls
  std::unique_ptr<CaDiCaL::Solver> solver; // the SAT solver itself
};
