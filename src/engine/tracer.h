#pragma once
// The tracer: the one exit through which every derivation of an engine
// leaves it. An engine with a tracer (EngineHooks::tracer) tells it what it
// starts from (its variables, how it took in each clause, the objective it
// minimises), every constraint it derives (a core, a totalizer's clauses, a
// hardened soft literal, a learnt clause and the soft conflict behind it),
// every model it bases a bound on, every bound it proves and its verdict.
// Every method does nothing here: a tracer overrides what it wants. Without
// a tracer an engine pays one pointer test per event; with one, the events
// hand over views of the engine's own tables or of scratch buffers it reuses
// from event to event (valid during the call only), so that the engine's
// side of tracing allocates nothing in the search beyond their growth.
//
// The events are shaped for a writer of pseudo-Boolean proofs (VeriPB:
// constraints with identifiers, each one an input constraint or derived by
// unit propagation (RUP), by redundance with a witness (definitions of new
// variables), or by adding, multiplying and dividing earlier ones), which is
// one more tracer:
//  - Variables. Literals are signed integers over the engine's variables
//    1..n, -v for "v false", as in DIMACS. inputVariable names those that are
//    the caller's variables; every other variable of an engine is its own and
//    is defined by the event that introduces it (the relaxation literal of a
//    softClause, the output of a totalizerOutput, the switch of a
//    switchClause), so that a writer can introduce it by redundance.
//  - Identifiers. Each constraint an event brings in gets a TraceId from the
//    engine, counting 1, 2, ... in the order of the events of one run (of a
//    CoreSession: on from one solve to the next); later events name earlier
//    constraints by them (the cores behind a lower bound, the soft conflict
//    behind a learnt clause). A writer maps them to the identifiers of its
//    proof.
//  - Costs and bounds are the formula's own: over every clause the engine was
//    given, soft weights summed exactly (TraceSum), with the constant of
//    the objective (empty soft clauses) included.
//  - The SAT solver's own derivations stay inside it: what the core-guided
//    engine gives the SAT solver comes through here (input clauses,
//    totalizer and switch clauses, hardening and core units), the clauses
//    CaDiCaL learns and deletes from them do not. A proof writer takes
//    those from CaDiCaL's proof output (DRAT in CaDiCaL 1.5.3, through
//    CaDiCaL::Solver::trace_proof, which must be called before the first
//    clause; LRAT and a tracer API in later versions), attached in the
//    constructor of SatSolver (core/sat_solver.h); a core is then derived
//    by unit propagation from those clauses.
//  - A CoreSession traces each solve through that solve's hooks; its input
//    is taken in (and traced) by its first solve, and the hard clauses added
//    between solves (CoreSession::addHard, with no hooks at hand) are not
//    traced.
//
// Every call comes from the thread that runs the engine, in the order of the
// engine's steps.

#include <cstddef>
#include <cstdint>

#include "engine/engine.h"
#include "formula/weights.h"

// The identifier of a constraint in a trace (0: none).
typedef uint64_t TraceId;
// Exact costs, bounds and weights (sums of weights of 64 bits).
typedef unsigned __int128 TraceSum;

// A view of size items that the engine owns; valid during the call only.
template <class T>
struct TraceSpan {
  const T* data = nullptr;
  size_t size = 0;
  TraceSpan() = default;
  TraceSpan(const T* d, size_t n) : data(d), size(n) {}
  const T* begin() const { return data; }
  const T* end() const { return data + size; }
  const T& operator[](size_t i) const { return data[i]; }
  bool empty() const { return size == 0; }
};
typedef TraceSpan<int> TraceLits;

// The local cores of a soft conflict, flat: core i is the soft literals
// lits[start[i] .. start[i + 1]) (start has one entry more than there are
// cores), and weight[i] what it adds to the bound.
struct TraceCores {
  TraceLits lits;
  TraceSpan<size_t> start;
  TraceSpan<Weight> weight;
  size_t size() const { return weight.size; }
};

// Why the branch and bound may set a literal (Tracer::bbSet).
enum BbWhy {
  BB_DECISION,     // the first value of a decision: the other comes when its subtree is done
  BB_ALTERNATIVE,  // the other value of a decision, its first value's subtree done
  BB_ONLY,         // a decision whose first value was refused (bbRefused just before)
  BB_FORCED,       // the complement's unit clauses alone bring the cost to the upper bound
  BB_DOMINATED,    // its unit weight is at least everything its complement could satisfy
  BB_CUBE          // a literal of the cube the search is confined to
};

// Why the branch and bound leaves a node (Tracer::bbCut).
enum BbCut {
  BB_CUT_COST,   // the cost of the node (with a forced or dominated literal refused)
  BB_CUT_BOUND,  // the lower-bound test: the node's cost and its inconsistent subsets
  BB_CUT_LEAF,   // a complete assignment, traced by model when it improved the bound
  BB_CUT_SCOPE   // the part of the tree this search was not given (a cube, a split)
};

// The parameters keep their names in the do-nothing bodies below: they
// are the documentation of each event.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
class Tracer {
 public:
  virtual ~Tracer() = default;

  // --- What an engine starts from (every engine) ---------------------------

  // The engine's variable var is the caller's variable fileVar.
  virtual void inputVariable(int var, int fileVar) {}
  // Clause k of the input (in the caller's order) is hard and enters the
  // engine as lits (its literals sorted, repeats removed). Hard clauses that
  // are tautologies are left out.
  virtual void hardClause(TraceId id, size_t k, TraceLits lits) {}
  // Clause k of the input is soft, of weight weight: it costs that weight
  // unless softLit holds. softLit is the clause's literal for a unit clause
  // (copies of one weigh on one literal), 0 for an empty clause (a constant
  // cost); for a longer clause it is a literal of a fresh variable, defined
  // by the clause relaxed (id): the clause's literals and -softLit, "softLit
  // implies the clause". Copies of a longer clause may share the literal of
  // the first; they then bring no clause (relaxed empty, id 0). Soft clauses
  // of weight 0 and tautologies cost nothing and are left out.
  virtual void softClause(TraceId id, size_t k, Weight weight, int softLit, TraceLits relaxed) {}
  // The objective the engine minimises once its input is in: constant plus
  // weights[i] for each of lits[i] that is false. For every assignment of
  // the caller's variables it equals the formula's cost when the engine's
  // own variables take their least costly values.
  virtual void objective(TraceSum constant, TraceLits lits, TraceSpan<TraceSum> weights) {}

  // --- Solutions, bounds and the end (every engine) ------------------------

  // A model that satisfies every hard clause and costs cost, recounted over
  // the input clauses: values[v] is +1 or -1 for the caller's variables v
  // (values[0] unused). Traced when it becomes the engine's own upper bound:
  // every model it passes to EngineHooks::improved, and also those that
  // improve only on its own models. Bounds from EngineHooks::bestKnown come
  // from elsewhere: the caller justifies them.
  virtual void model(TraceSum cost, TraceSpan<signed char> values) {}
  // Every model costs at least bound: the objective's constant plus the
  // weights of the cores named (in the core-guided engine's reformulation
  // of the objective; the cores of a CoreSession's solve that rest on its
  // assumptions count for that solve only).
  virtual void lowerBound(TraceSum bound, TraceSpan<TraceId> cores) {}
  // No model costs less than bound: the engine's clauses (with its
  // hardening, and the learning engine's learnt clauses) have no model.
  // conflict: the clause all of whose literals are false at level 0 (the
  // learning engine's: a hard or learnt clause, or the soft conflict just
  // traced); empty for a refutation of the SAT solver's (core-guided) or of
  // the hard clauses while they are loaded (learning).
  virtual void refuted(TraceId id, TraceSum bound, TraceLits conflict) {}
  // The engine's verdict. bound: the optimum (VERDICT_OPTIMUM: no model
  // costs less, and a model of that cost was traced or came from
  // bestKnown), top (VERDICT_UNSATISFIABLE) or the lower bound proved when
  // it stopped (VERDICT_STOPPED).
  virtual void concluded(Verdict verdict, TraceSum bound) {}

  // --- The core-guided engine (src/core/) ----------------------------------

  // A core: the soft literals lits cannot all hold in a model cheaper than
  // the upper bound (conditional: of this solve only, resting on its
  // assumptions). weight, the least weight among them, moves into the lower
  // bound: each of them weighs that much less in the objective, and "one
  // of them is false" is counted once in the constant; their negations
  // become the inputs of a totalizer (see totalizer), or, for a core of one
  // that is not conditional, its literal is false (the unit clause -lits[0]
  // goes to the SAT solver).
  virtual void core(TraceId id, TraceLits lits, TraceSum weight, bool conditional) {}
  // Totalizer sum (0, 1, ... in order) over inputs, the negated literals of
  // a core (cores whose totalizer waits for the stratum to be satisfiable
  // get theirs in the order they came): each true input beyond the first
  // costs weight, through the soft literals of totalizerSoft.
  virtual void totalizer(int sum, TraceLits inputs, TraceSum weight) {}
  // A fresh variable var of totalizer sum: at least count of its inputs
  // first .. end - 1 hold. Only that direction is encoded, by
  // totalizerClause (the variable may be defined as "at least count of
  // them" both ways; the engine relies on its being false only where its
  // clauses leave it free).
  virtual void totalizerOutput(int sum, int var, size_t first, size_t end, int count) {}
  // A clause of totalizer sum, from its outputs' definitions: (-a, -b, o)
  // with a counting i inputs of one child, b j of the other, o i + j of both
  // (one of a and b may be missing).
  virtual void totalizerClause(TraceId id, int sum, TraceLits lits) {}
  // The literal lit, the negated output for count of totalizer sum, joins
  // the objective as a soft literal of weight weight. (Stratification, which
  // of the soft literals the SAT calls assume, changes no constraint and no
  // bound, and is not traced; weight-aware extraction shows in when the
  // totalizers come.)
  virtual void totalizerSoft(int sum, int count, int lit, TraceSum weight) {}
  // The soft literal lit of weight weight is made hard: a model in which it
  // is false costs at least the lower bound plus its weight, which reaches
  // upperBound (the cheapest model known, or top). The unit clause (lit)
  // goes to the SAT solver (a CoreSession's solve: (-switch, lit), traced by
  // switchClause).
  virtual void hardened(TraceId id, int lit, TraceSum weight, TraceSum upperBound) {}
  // A clause (-sw, ...) switched on by the fresh variable sw: it holds by
  // the definition of sw (sw may be taken false), and the engine assumes sw
  // to use it.
  virtual void switchClause(TraceId id, int sw, TraceLits lits) {}
  // The unit clause (-sw): a switch turned off for good.
  virtual void switchOff(TraceId id, int sw) {}

  // --- The learning engine (src/learn/) ------------------------------------

  // A node cut by the bound: no model cheaper than bound falsifies every
  // literal of clause, the node's assignment does. Why: the false soft
  // literals falseSofts (with the weights the objective gives them) and
  // the local cores, whose weights together reach bound. Each core's
  // literals are soft literals the node leaves open; with every literal of
  // clause false and its literals true, unit propagation over the hard and
  // learnt clauses fails. A soft literal's weight is shared among the cores
  // that hold it: they together claim no more than it weighs. falseSofts
  // false at level 0 are not in clause (the units behind them are in the
  // engine's clauses); the others are, with the literals the cores rested on.
  virtual void softConflict(TraceId id, TraceLits clause, TraceSum bound, TraceLits falseSofts,
                            TraceSpan<Weight> falseWeights, const TraceCores& cores) {}
  // A learnt clause: by unit propagation over the hard clauses, the clauses
  // learnt before and, when softConflict is not 0, that soft conflict's
  // clause. It holds in every model cheaper than the upper bound of the
  // time (the learnt clauses of soft conflicts exclude the models that cost
  // as much as the best one).
  virtual void learnt(TraceId id, TraceLits lits, TraceId softConflict) {}
  // A learnt clause deleted (no longer used by the engine), named by its
  // literals in some order.
  virtual void deleted(TraceLits lits) {}

  // --- The branch and bound (src/search/) ----------------------------------
  // Its variables are the caller's (inputVariable); its tree comes as the
  // path it walks: each literal it sets and takes back, each value it
  // refuses and each node it leaves, so that a writer can state at every
  // node the clause "not all of the path" with its reason. Its models come
  // through model (values by the caller's variables), the local search's at
  // complete assignments and the initial bound's among them. It traces the
  // search of one thread (BbEngine::search), not the workers of a shared
  // tree.

  // The search sets lit, one level deeper than the path so far, for why.
  virtual void bbSet(int lit, BbWhy why) {}
  // The search takes the deepest literal of its path back.
  virtual void bbUnset() {}
  // No assignment that extends the path with lit costs less than bound (the
  // upper bound of the time): the cost of the node with the unit clauses
  // (-lit) reaches it. lit is not set.
  virtual void bbRefused(int lit, TraceSum bound) {}
  // No assignment that extends the path costs less than bound (the upper
  // bound of the time), for why; the search backs up.
  virtual void bbCut(TraceSum bound, BbCut why) {}
};
#pragma GCC diagnostic pop
