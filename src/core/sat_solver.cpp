#include "core/sat_solver.h"

#include <cadical.hpp>

// CaDiCaL polls this between its search steps; it hands the question on to
// the stop test of the owner.
struct SatSolver::Poll : CaDiCaL::Terminator {
  SatSolver* owner;
  explicit Poll(SatSolver* o) : owner(o) {}
  bool terminate() override {
    if (owner->stopRequested()) return true;
    if (!owner->interruptTest || !owner->interruptTest()) return false;
    owner->wasInterrupted = true;
    return true;
  }
};

SatSolver::SatSolver() : poll(new Poll(this)), solver(new CaDiCaL::Solver) {
  solver->set("quiet", 1);
  solver->connect_terminator(poll.get());
}

SatSolver::~SatSolver() {
  // CaDiCaL is not written to be left by an exception: memory that runs out
  // while it grows its tables leaves them half grown (its value table moved
  // to the new size's offset, the size it frees them by still the old one),
  // and deleting it then frees what is not its to free (seen as "free():
  // invalid pointer" in a portfolio under a memory limit). A solver an
  // exception left is left as it is: a leak of one solver, in a run that has
  // run out of memory anyway.
  if (broken) {
    (void)solver.release();
    return;
  }
  solver->disconnect_terminator();
}

template <class Call>
auto SatSolver::guarded(Call&& call) const -> decltype(call()) {
  try {
    return call();
  } catch (...) {
    // A forced unwinding (a thread ended from a stop callback) passes as
    // any exception: rethrown.
    broken = true;
    throw;
  }
}

void SatSolver::reserveVars(int n) {
  if (n <= maxVar) return;
  maxVar = n;
  guarded([&] { solver->reserve(n); });
}

// CaDiCaL makes a variable when a clause or an assumption first names it;
// the engine names every new variable in a clause at once.
int SatSolver::newVar() { return ++maxVar; }

void SatSolver::addClause(const int* lits, size_t n) {
  guarded([&] {
    for (size_t i = 0; i < n; ++i) {
      int v = lits[i] < 0 ? -lits[i] : lits[i];
      if (v > maxVar) maxVar = v;
      solver->add(lits[i]);
    }
    solver->add(0);
  });
}

SatSolver::Result SatSolver::solve(const std::vector<int>& assumptions, int conflictLimit) {
  wasInterrupted = false;
  if (stopRequested()) return UNKNOWN;
  ++solveCalls;
  const int r = guarded([&] {
    for (int lit : assumptions) solver->assume(lit);
    // The limit holds for this call only; CaDiCaL resets it (and the
    // assumptions) when solve returns.
    if (conflictLimit >= 0) solver->limit("conflicts", conflictLimit);
    return solver->solve();
  });
  return r == 10 ? SATISFIABLE : r == 20 ? UNSATISFIABLE : UNKNOWN;
}

bool SatSolver::modelValue(int lit) const {
  // Asked about the variable, whose answer is positive exactly when it is
  // true, whatever magnitude comes back.
  bool varTrue = solver->val(lit < 0 ? -lit : lit) > 0;
  return lit < 0 ? !varTrue : varTrue;
}

bool SatSolver::failed(int lit) const {
  return guarded([&] { return solver->failed(lit); });
}

bool SatSolver::stopRequested() {
  if (!stopped && stopTest && stopTest()) stopped = true;
  return stopped;
}
