// tolvamex::Solver: the caller's clauses, soft literals and assumptions, kept
// in dense numbers, made into a clause list for each solve and handed to the
// engines of the program (the branch and bound, the core-guided engine, the
// portfolio) with an incumbent that prints nothing. The core-guided engine
// (alone or in the portfolio) is kept between solves as a CoreSession while
// only hard clauses and assumptions change; a change of the soft part (a
// soft clause added, a soft literal's weight set anew) builds it again, as
// does an exception in a solve, after which its state is not trusted.
//
// Each solve runs the engines in a worker thread while the calling thread
// waits in short slices, asking the terminate callback, watching the time
// limit and interrupt(), and telling the improving solutions the incumbent
// queued: so every user callback runs in the caller's thread, and a stop
// reaches the engines through the stop flag they already poll. The one
// exception is the search's terminate test (setSearchTerminate's), which the
// stop flag itself asks at each of the engines' polls.
//
// A callback may also end the calling thread: an interpreter that finalizes
// ends each thread that asks for its lock again with pthread_exit, whose
// forced unwinding comes out of the callback. It is no exception C++ can
// hold (std::current_exception() is empty in its handler) and it is let
// through (a handler that swallowed it would abort the process); on its way
// out the solve stops the engines and joins their thread, whose state lives
// in the solve's frame and which must not outlive it.
//
// An enumeration's solve is a solve with one more hard clause for each
// assignment the enumeration gave (the negation of that assignment), for
// that solve only: the kept core-guided engine cannot take clauses back, so
// a fresh one runs beside those clauses.

#include "tolvamex/solver.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "formula/clause_facts.h"
#include "formula/clauses.h"
#include "formula/dimacs.h"
#include "formula/input.h"
#include "formula/recount.h"
#include "core/core_engine.h"
#include "parallel/engines.h"
#include "parallel/run_plan.h"
#include "search/bb_engine.h"
#include "run/incumbent.h"
#include "run/stop.h"

#ifndef TOLVAMEX_VERSION
#define TOLVAMEX_VERSION "0.0.0"
#endif

namespace tolvamex {

namespace {

// How often the waiting thread looks at the terminate callback, the time
// limit and interrupt(): the latency of a stop from outside, against
// wake-ups of an otherwise idle thread.
constexpr auto POLL_SLICE = std::chrono::milliseconds(2);
constexpr int MAX_THREADS = 1024;

using Sum = unsigned __int128;
constexpr Sum MOST_SOFT = (Sum)~0ULL - 1;  // 2^64 - 2: top = soft total + 1 must fit

int varOf(int32_t lit) { return lit < 0 ? -lit : lit; }

void checkLiteral(int32_t lit, const char* what) {
  if (lit == 0 || lit == INT32_MIN)
    throw std::invalid_argument(std::string(what) + ": a literal is a non-zero int32 above INT32_MIN, not " +
                                std::to_string(lit));
}

std::string u128(Sum v) { return u128ToString(v); }

}  // namespace

const char* signature() { return "tolvamex " TOLVAMEX_VERSION; }

namespace {

// The library's engines beside the table's rows (engine/engine.h).
Engine engineOfBit(unsigned bit) {
  return bit == ENGINE_CORE ? Engine::Core : bit == ENGINE_LEARN ? Engine::Learn
                            : bit == ENGINE_BB ? Engine::BranchAndBound : Engine::Portfolio;
}

unsigned bitOfEngine(Engine e) {
  switch (e) {
    case Engine::Core:
      return ENGINE_CORE;
    case Engine::Learn:
      return ENGINE_LEARN;
    case Engine::BranchAndBound:
      return ENGINE_BB;
    case Engine::Portfolio:
      break;
  }
  return ENGINE_ALL;
}

}  // namespace

Engine engineNamed(const std::string& name) {
  const unsigned bit = engineBitNamed(name.c_str());
  if (!bit) throw std::invalid_argument("unknown engine '" + name + "': bb, core, learn or portfolio");
  return engineOfBit(bit);
}

const char* engineName(Engine e) { return engineNameOf(bitOfEngine(e)); }

struct Solver::Impl {
  // Caller's variables to dense numbers 1..N in order of first appearance.
  std::unordered_map<int32_t, int> dense;
  std::vector<int32_t> external{0};  // dense -> caller's variable

  // Clauses in dense literals, without repeats; tautologies are never kept.
  std::vector<int> hardLits;
  std::vector<size_t> hardStart{0};
  std::vector<int> softLits;
  std::vector<size_t> softStart{0};
  std::vector<Weight> softWeight;
  // Soft literals: the caller's literal -> its slot.
  std::unordered_map<int32_t, size_t> softLitSlot;
  std::vector<int> softLit;  // dense literal whose truth costs
  std::vector<Weight> softLitWeight;
  std::vector<int> open;  // the hard clause addHardLiteral builds

  std::vector<int> assumptions;  // dense, for the next solve

  // The enumeration: the assignments it gave, each as the clause that
  // excludes it (dense literals), which nextAssignment's solves add.
  std::vector<int> blockedLits;
  std::vector<size_t> blockedStart{0};
  bool optimalOnly = false;
  Weight firstCost = 0;  // the cost of its first assignment
  size_t longestBlocked = 0;  // literals of its longest clause
  bool enumerating = false;  // the solve running is nextAssignment's

  // The core-guided engine kept between solves, holding the first coreHard
  // hard clauses; softChanged: the soft part is no longer the one it was
  // built on.
  std::unique_ptr<CoreSession> core;
  size_t coreHard = 0;
  bool softChanged = false;
  uint64_t coreBuilds = 0;
  SolveStatistics statistics;

  Engine engine = Engine::Portfolio;
  int threads = 1;
  double timeLimit = 0;
  std::function<bool()> terminate;
  std::function<bool()> searchTerminate;
  std::function<void(uint64_t, const std::vector<int32_t>&)> listener;
  std::atomic<bool> interruptAsked{false};

  // The answer of the last solve: values per dense variable (1 true, -1
  // false) for the variables there were then.
  Status status = Status::Interrupted;
  Weight cost = 0, lower = 0;
  std::vector<signed char> model;

  int denseOf(int32_t lit) {
    const int32_t v = varOf(lit);
    auto it = dense.find(v);
    if (it != dense.end()) return lit < 0 ? -it->second : it->second;
    if (external.size() > (size_t)MAX_VARIABLES)
      throw Error("more than " + std::to_string(MAX_VARIABLES) + " variables");
    const int d = (int)external.size();
    external.push_back(v);
    dense.emplace(v, d);
    return lit < 0 ? -d : d;
  }
  // The caller's literals in dense numbers; false for a tautology.
  bool denseClause(const std::vector<int32_t>& lits, std::vector<int>& out, const char* what) {
    for (int32_t l : lits) checkLiteral(l, what);
    out.clear();
    for (int32_t l : lits) out.push_back(denseOf(l));
    return normalizeClause(out);
  }
  void addHard(const std::vector<int>& c) {
    hardLits.insert(hardLits.end(), c.begin(), c.end());
    hardStart.push_back(hardLits.size());
  }

  Sum softTotal() const {
    Sum s = 0;
    for (Weight w : softWeight) s += w;
    for (Weight w : softLitWeight) s += w;
    return s;
  }

  size_t blockedCount() const { return blockedStart.size() - 1; }
  bool blocking() const { return enumerating && blockedCount() > 0; }

  ClauseList clauseList(Weight top, const std::vector<int>& assumed, bool withBlocked) const;
  bool startingSolution(const std::vector<int>& assumed, std::vector<signed char>& start, Weight& cost) const;
  std::vector<int32_t> externalModel(const signed char* values, size_t n) const;
  // The clauses of a read list, in its numbering; name stands for it in
  // messages.
  void addList(const ClauseList& list, const std::string& name, Solver& solver);

  // One solve, in steps (Call, below Solver::solve).
  struct Call;
};

namespace {

void append(ClauseList& list, const int* b, const int* e, Weight w) {
  list.lits.insert(list.lits.end(), b, e);
  list.start.push_back((long long)list.lits.size());
  list.weight.push_back(w);
}

}  // namespace

// The formula of one solve as a 2022-style list: hard clauses, the
// assumptions and (withBlocked) the enumeration's exclusions at top, then
// the soft clauses and a unit clause on -lit for each soft literal.
ClauseList Solver::Impl::clauseList(Weight top, const std::vector<int>& assumed, bool withBlocked) const {
  ClauseList list;
  list.weighted = true;
  list.format2022 = true;
  list.hasTop = true;
  list.top = top;
  list.varCount = list.namedVars = (int)external.size() - 1;
  for (size_t k = 0; k + 1 < hardStart.size(); ++k)
    append(list, hardLits.data() + hardStart[k], hardLits.data() + hardStart[k + 1], top);
  for (const int& a : assumed) append(list, &a, &a + 1, top);
  if (withBlocked)
    for (size_t k = 0; k < blockedCount(); ++k)
      append(list, blockedLits.data() + blockedStart[k], blockedLits.data() + blockedStart[k + 1], top);
  for (size_t k = 0; k < softWeight.size(); ++k)
    if (softWeight[k] > 0)
      append(list, softLits.data() + softStart[k], softLits.data() + softStart[k + 1], softWeight[k]);
  for (size_t k = 0; k < softLit.size(); ++k)
    if (softLitWeight[k] > 0) {
      const int neg = -softLit[k];
      append(list, &neg, &neg + 1, softLitWeight[k]);
    }
  list.announced = list.size();
  return list;
}

// The last solution, the variables named since set false, when it satisfies
// every hard clause and assumption of this solve: a first bound for free.
bool Solver::Impl::startingSolution(const std::vector<int>& assumed, std::vector<signed char>& start,
                                    Weight& startCost) const {
  if (model.empty()) return false;
  start.assign(external.size(), -1);
  std::copy(model.begin() + 1, model.begin() + (long)std::min(model.size(), start.size()),
            start.begin() + 1);
  auto holds = [&](int l) { return (start[(size_t)varOf(l)] > 0) == (l > 0); };
  if (!allClausesHold(hardStart.size() - 1, hardStart.data(), hardLits.data(), holds)) return false;
  if (blocking() && !allClausesHold(blockedCount(), blockedStart.data(), blockedLits.data(), holds))
    return false;
  for (int a : assumed)
    if (!holds(a)) return false;
  Sum c = falsifiedWeight(softWeight.size(), softStart.data(), softLits.data(), softWeight.data(), holds,
                          NoClause());
  for (size_t k = 0; k < softLit.size(); ++k)
    if (softLitWeight[k] > 0 && holds(softLit[k])) c += softLitWeight[k];
  startCost = (Weight)c;  // at most the soft total, below top, which fits
  return true;
}

std::vector<int32_t> Solver::Impl::externalModel(const signed char* values, size_t n) const {
  std::vector<int32_t> out;
  out.reserve(external.size() - 1);
  for (size_t d = 1; d < external.size(); ++d) {
    const bool isTrue = d < n && values[d] > 0;
    out.push_back(isTrue ? external[d] : -external[d]);
  }
  std::sort(out.begin(), out.end(), [](int32_t a, int32_t b) { return varOf(a) < varOf(b); });
  return out;
}

Solver::Solver() : impl(new Impl) {}
Solver::~Solver() = default;

// The fresh state is made first: when it cannot be, nothing has moved.
Solver::Solver(Solver&& other) : impl(new Impl) { impl.swap(other.impl); }

Solver& Solver::operator=(Solver&& other) {
  if (this == &other) return *this;
  std::unique_ptr<Impl> fresh(new Impl);
  impl = std::move(other.impl);
  other.impl = std::move(fresh);
  return *this;
}

void Solver::addClause(const std::vector<int32_t>& lits) {
  std::vector<int> c;
  if (impl->denseClause(lits, c, "addClause")) impl->addHard(c);
}

void Solver::addClause(const std::vector<int32_t>& lits, uint64_t weight) {
  Impl& m = *impl;
  std::vector<int> c;
  if (!m.denseClause(lits, c, "addClause") || weight == 0) return;
  m.softLits.insert(m.softLits.end(), c.begin(), c.end());
  m.softStart.push_back(m.softLits.size());
  m.softWeight.push_back(weight);
  m.softChanged = true;
}

void Solver::addHardLiteral(int32_t litOrZero) {
  Impl& m = *impl;
  if (litOrZero != 0) {
    checkLiteral(litOrZero, "addHardLiteral");
    m.open.push_back(m.denseOf(litOrZero));
    return;
  }
  std::vector<int> c;
  c.swap(m.open);
  if (normalizeClause(c)) m.addHard(c);
}

void Solver::setSoftLit(int32_t lit, uint64_t weight) {
  Impl& m = *impl;
  checkLiteral(lit, "setSoftLit");
  auto it = m.softLitSlot.find(lit);
  if (it != m.softLitSlot.end()) {
    if (m.softLitWeight[it->second] != weight) m.softChanged = true;
    m.softLitWeight[it->second] = weight;
    return;
  }
  const int d = m.denseOf(lit);
  m.softLitSlot.emplace(lit, m.softLit.size());
  m.softLit.push_back(d);
  m.softLitWeight.push_back(weight);
  if (weight > 0) m.softChanged = true;
}

void Solver::Impl::addList(const ClauseList& list, const std::string& name, Solver& solver) {
  const ClauseFacts facts = clauseFactsOf(list, name);
  if (!facts.error.empty()) throw Error(facts.error);
  std::vector<int32_t> c;
  for (int k = 0; k < list.size(); ++k) {
    c.assign(list.lits.begin() + list.start[(size_t)k], list.lits.begin() + list.start[(size_t)k + 1]);
    const Weight w = list.weight[(size_t)k];
    if (list.hasTop && w >= list.top)
      solver.addClause(c);
    else
      solver.addClause(c, w);
  }
}

void Solver::read(const std::string& path) {
  ClauseList list;
  std::string why;
  // A library reads files by name only: "-" is a file of that name.
  const std::string name = path == "-" ? "./-" : path;
  if (readClauseListFile(name.c_str(), list, why) != READ_OK) throw Error(why);
  impl->addList(list, inputName(name.c_str()), *this);
}

void Solver::readString(const std::string& text) {
  ByteSource source;
  source.openMemory(text.data(), text.size());
  ClauseList list;
  std::string why;
  const std::string name = "<string>";
  if (readClauseList(source, name, list, why) != READ_OK) throw Error(why);
  impl->addList(list, name, *this);
}

void Solver::assume(int32_t lit) {
  checkLiteral(lit, "assume");
  impl->assumptions.push_back(impl->denseOf(lit));
}

void Solver::setEngine(Engine e) { impl->engine = e; }

void Solver::setThreads(int n) {
  if (n < 1 || n > MAX_THREADS) throw std::invalid_argument("threads: 1 to 1024, not " + std::to_string(n));
  impl->threads = n;
}

void Solver::setTimeLimit(double seconds) { impl->timeLimit = seconds > 0 ? seconds : 0; }
void Solver::setTerminate(std::function<bool()> t) { impl->terminate = std::move(t); }
void Solver::setSearchTerminate(std::function<bool()> t) { impl->searchTerminate = std::move(t); }
void Solver::onImprove(std::function<void(uint64_t, const std::vector<int32_t>&)> l) {
  impl->listener = std::move(l);
}
void Solver::interrupt() { impl->interruptAsked.store(true); }

Status Solver::solve(const std::vector<int32_t>& assumptions) {
  for (int32_t a : assumptions) assume(a);
  return solve();
}

namespace {

// What one run of the engines leaves beside the incumbent.
struct RunEnd {
  bool complete = false;
  bool coreRan = false;
  CoreStats core;
};

// The branch and bound with up to threads threads and, withOthers, the
// core-guided and learning engines beside it: the program's run plan
// (parallel/run_plan.h: its threads, spare search worker and flip symmetry
// alike) without the initial local search.
void runBranchAndBound(ClauseList&& list, int threads, bool withOthers, Incumbent& incumbent,
                       StopFlag& stop, const std::vector<signed char>* start, Weight startCost,
                       const KeptCore* kept, RunEnd& end) {
  BbEngine bb(std::move(list), "the formula", Log());
  if (bb.loadStatus() == LOAD_OUT_OF_MEMORY) throw std::bad_alloc();
  if (bb.loadStatus() != LOAD_OK) throw Error(bb.loadError());
  bb.attach(&incumbent, &stop, nullptr);
  if (start) bb.startFrom(startCost, *start);
  const RunPlan plan = planRun(withOthers, ENGINE_ALL, threads, bb.literals(), false, false);
  if (plan.threads.searchThreads <= 1 && !withOthers) {
    SearchScope scope;
    scope.quiet = true;
    end.complete = bb.search(&scope);
    return;
  }
  // The workers after the first copy the formula as it stands before the
  // search, each from the first one's bound.
  const std::unique_ptr<WorkerCopies> copies =
      plan.workerFormulas() > 1 ? bb.copies(plan.workerFormulas()) : nullptr;
  PlanLinks links;
  links.incumbent = &incumbent;
  links.stop = &stop;
  links.copies = copies.get();
  links.kept = kept;
  std::vector<int> cube;
  RunOutcome out;
  end.coreRan = withOthers;
  carryOut(plan, bb, cube, links, out);
  end.complete = out.complete;
  end.core = out.core;
  // An engine that ran out of memory left the solve to the others; when
  // none could prove the answer, the solve fails as it would alone.
  if (!end.complete && out.counts.endedOutOfMemory) throw std::bad_alloc();
}

}  // namespace

// One solve: the engines in a thread of their own (runEngines), the
// calling thread waiting for them, telling the improving solutions and
// asking the caller's stop tests (wait); then the answer (conclude). The
// state of the solve is this object's, and lives until both threads are
// done with it.
struct Solver::Impl::Call {
  explicit Call(Impl& m) : m(m), searchTest(m.searchTerminate) {}

  Status run() {
    prepare();
    startEngines();
    wait();
    if (worker.joinable()) worker.join();
    if (failure) std::rethrow_exception(failure);
    conclude();
    if (callbackFailure) std::rethrow_exception(callbackFailure);
    if (std::exception_ptr thrown = searchTest.thrown()) std::rethrow_exception(thrown);
    return m.status;
  }

  // Left by an exception (a forced unwinding from a callback): the engines
  // stop and their thread is joined before the state it uses goes.
  ~Call() {
    if (!worker.joinable()) return;
    stop.request();
    worker.join();
  }

 private:
  void prepare();
  void prepareCore();
  void runEngines();
  void startEngines();
  void wait();
  bool callerStops();
  void tell(Weight c, const std::vector<signed char>& values);
  void conclude();

  Impl& m;
  std::vector<int> assumed;  // this call's, whatever comes of it
  Weight top = 0;
  Engine engine = Engine::Portfolio;
  int threads = 1;
  bool useKept = false;      // the core-guided engine kept between solves runs
  bool keepCore = false;     // ... and goes on from the one kept
  ClauseList list;           // the formula of this solve, for the engines that take one
  size_t n = 0;              // variables
  std::vector<signed char> start;
  Weight startCost = 0;
  bool hasStart = false;     // the last solution still holds: the first bound
  std::unique_ptr<Incumbent> incumbent;
  OutsideStop searchTest;  // the search's terminate test, asked inside the engines
  StopFlag stop;
  std::mutex mutex;  // guards found, done, failure
  std::condition_variable wake;
  std::deque<std::pair<Weight, std::vector<signed char>>> found;
  bool done = false;
  std::exception_ptr failure;          // of the engines' thread
  std::exception_ptr callbackFailure;  // of a caller's callback
  RunEnd end;
  KeptCore kept;
  std::chrono::steady_clock::time_point deadline;  // of the time limit, when there is one
  std::thread worker;
};

Status Solver::solve() {
  Impl::Call call(*impl);
  return call.run();
}

// The checks, the clause list and the first bound; the answer of an
// earlier solve forgotten first, so that an exception leaves none behind.
void Solver::Impl::Call::prepare() {
  assumed.swap(m.assumptions);
  // An interrupt() from before this solve was for none.
  m.interruptAsked.store(false);
  if (!m.open.empty()) throw Error("solve: the hard clause being added is not closed (add 0 first)");
  const Sum soft = m.softTotal();
  if (soft > MOST_SOFT)
    throw Error("solve: the soft weights add up to " + u128(soft) + ", beyond the 2^64 - 2 the solver's costs hold");
  top = (Weight)soft + 1;
  engine = m.engine;
  threads = m.threads;
  const bool withCore = engine == Engine::Core || engine == Engine::Portfolio;
  const bool blocking = m.blocking();
  useKept = withCore && !blocking;
  // The core-guided engine alone needs no clause list while it is kept.
  if (engine != Engine::Core || !useKept) list = m.clauseList(top, assumed, blocking);
  n = m.external.size() - 1;
  hasStart = m.startingSolution(assumed, start, startCost);
  keepCore = useKept && m.core && !m.softChanged;
  m.statistics = SolveStatistics();
  m.status = Status::Interrupted;
  m.model.clear();
  m.cost = m.lower = 0;

  incumbent = std::make_unique<Incumbent>((int)n, (int)n, false, nullptr);
  if (m.searchTerminate) stop.askAlso(&searchTest);
  if (m.listener)
    incumbent->listen([this](Weight c, const signed char* values) {
      std::vector<signed char> copy(values, values + n + 1);
      std::lock_guard<std::mutex> lock(mutex);
      found.emplace_back(c, std::move(copy));
      wake.notify_one();
    });
  if (hasStart) incumbent->offer(startCost, start.data());
  kept.assumptions = assumed;
  kept.numVars = (int)n;
}

// Everything the kept engine does happens in the engines' thread: building
// it or giving it the hard clauses added since is part of the solve, under
// its time limit. Only that thread touches m.core while the solve runs.
void Solver::Impl::Call::prepareCore() {
  if (!keepCore) {
    m.core.reset();
    m.core = std::make_unique<CoreSession>(coreFormulaOf(m.clauseList(top, {}, false), top));
    m.coreHard = m.hardStart.size() - 1;
    m.softChanged = false;
    ++m.coreBuilds;
  }
  for (; m.coreHard + 1 < m.hardStart.size(); ++m.coreHard)
    m.core->addHard(m.hardLits.data() + m.hardStart[m.coreHard],
                    m.hardStart[m.coreHard + 1] - m.hardStart[m.coreHard]);
  kept.session = m.core.get();
}

void Solver::Impl::Call::runEngines() {
  // However the engines end, a forced unwinding included, the waiting
  // thread hears of it.
  struct MarkDone {
    Call& call;
    ~MarkDone() {
      std::lock_guard<std::mutex> lock(call.mutex);
      call.done = true;
      call.wake.notify_all();
    }
  } markDone{*this};
  try {
    if (useKept) prepareCore();
    if (engine == Engine::Core && useKept) {
      end.coreRan = true;
      end.complete = runCoreSession(kept, *incumbent, stop, end.core) != VERDICT_STOPPED;
    } else if (engine == Engine::Core) {
      end.coreRan = true;
      const CoreFormula cf = coreFormulaOf(std::move(list), top);
      end.complete = runCoreEngine(cf, *incumbent, stop, end.core) != VERDICT_STOPPED;
    } else if (engine == Engine::Learn) {
      LearnStats learnStats;
      end.complete = runLearnEngine(list, top, *incumbent, stop, learnStats) != VERDICT_STOPPED;
    } else {
      const bool portfolio = engine == Engine::Portfolio;
      runBranchAndBound(std::move(list), threads, portfolio, *incumbent, stop,
                        hasStart ? &start : nullptr, startCost,
                        portfolio && useKept ? &kept : nullptr, end);
    }
  } catch (...) {
    // The kept engine may be anywhere in its work: the next solve builds
    // it anew.
    m.core.reset();
    std::exception_ptr thrown = std::current_exception();
    if (!thrown) throw;  // the thread's forced unwinding
    std::lock_guard<std::mutex> lock(mutex);
    failure = std::move(thrown);
  }
}

void Solver::Impl::Call::startEngines() {
  deadline = std::chrono::steady_clock::now() +
             std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                 std::chrono::duration<double>(m.timeLimit > 0 ? m.timeLimit : 0));
  try {
    worker = std::thread([this] { runEngines(); });
  } catch (const std::system_error&) {
    // No thread to be had: the engines run here, and only a stop from
    // inside them (the time limit is not watched) ends them early.
    runEngines();
  }
}

void Solver::Impl::Call::tell(Weight c, const std::vector<signed char>& values) {
  if (!m.listener || callbackFailure) return;
  try {
    m.listener(c, m.externalModel(values.data(), values.size()));
  } catch (...) {
    callbackFailure = std::current_exception();
    if (!callbackFailure) throw;  // the thread's forced unwinding
    stop.request();
  }
}

// Whether interrupt(), the time limit or the caller's terminate callback
// asks for a stop.
bool Solver::Impl::Call::callerStops() {
  if (m.interruptAsked.load()) return true;
  if (m.timeLimit > 0 && std::chrono::steady_clock::now() >= deadline) return true;
  if (!m.terminate || callbackFailure) return false;
  try {
    return m.terminate();
  } catch (...) {
    callbackFailure = std::current_exception();
    if (!callbackFailure) throw;  // the thread's forced unwinding
    return true;
  }
}

// Until the engines are done: the solutions they found told, every
// POLL_SLICE the caller's stops asked.
void Solver::Impl::Call::wait() {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    while (!found.empty()) {
      auto item = std::move(found.front());
      found.pop_front();
      lock.unlock();
      tell(item.first, item.second);
      lock.lock();
    }
    if (done) break;
    wake.wait_for(lock, POLL_SLICE);
    if (done || !found.empty()) continue;
    lock.unlock();
    // Also asks the search's test, for the stretches in which no engine
    // looks at the flag (building the formula, loading CaDiCaL).
    if (callerStops() || stop.requested()) stop.request();
    lock.lock();
  }
}

void Solver::Impl::Call::conclude() {
  if (end.coreRan) {
    SolveStatistics& st = m.statistics;
    st.coreKept = keepCore;
    st.coresKept = (uint64_t)end.core.coresKept;
    st.cores = (uint64_t)end.core.cores;
    st.hardened = (uint64_t)end.core.hardened;
    st.satCalls = (uint64_t)end.core.satCalls;
  }
  m.statistics.coreBuilds = m.coreBuilds;
  const bool held = incumbent->holds();
  if (held) {
    m.model = incumbent->assignment();
    for (size_t d = 1; d < m.model.size(); ++d) m.model[d] = m.model[d] > 0 ? 1 : -1;
    m.cost = incumbent->best();
  }
  if (end.complete) {
    m.status = held ? Status::Optimum : Status::Unsatisfiable;
    m.lower = held ? m.cost : 0;
  } else {
    m.status = held ? Status::InterruptedWithSolution : Status::Interrupted;
    m.lower = end.coreRan ? end.core.lowerBound : 0;
    if (held) m.lower = std::min(m.lower, m.cost);
  }
}

void Solver::startEnumeration(bool optimalOnly) {
  Impl& m = *impl;
  m.blockedLits.clear();
  m.blockedStart.assign(1, 0);
  m.optimalOnly = optimalOnly;
  m.firstCost = 0;
  m.longestBlocked = 0;
}

Status Solver::nextAssignment(const std::vector<int32_t>& assumptions) {
  for (int32_t a : assumptions) assume(a);
  return nextAssignment();
}

Status Solver::nextAssignment() {
  Impl& m = *impl;
  // The branch and bound's formula holds clauses of a bounded length only.
  if ((m.engine == Engine::BranchAndBound || m.engine == Engine::Portfolio) &&
      m.longestBlocked > (size_t)MAX_CLAUSE_LENGTH)
    throw Error("nextAssignment: excluding an assignment of " + std::to_string(m.longestBlocked) +
                " variables takes a clause as long, and the branch and bound (engines bb and portfolio) takes "
                "clauses of at most " + std::to_string(MAX_CLAUSE_LENGTH) + " literals: enumerate with core or learn");
  m.enumerating = true;
  Status st;
  try {
    st = solve();
  } catch (...) {
    m.enumerating = false;
    throw;
  }
  m.enumerating = false;
  if (st != Status::Optimum) return st;
  if (m.optimalOnly && m.blockedCount() > 0 && m.cost > m.firstCost) {
    // What is left costs more than the optimum: no answer of this solve.
    m.status = Status::Unsatisfiable;
    m.model.clear();
    m.cost = m.lower = 0;
    return m.status;
  }
  if (m.blockedCount() == 0) m.firstCost = m.cost;
  // The clause this assignment falsifies, on every variable it covers.
  for (size_t d = 1; d < m.model.size(); ++d) m.blockedLits.push_back(m.model[d] > 0 ? -(int)d : (int)d);
  m.blockedStart.push_back(m.blockedLits.size());
  m.longestBlocked = std::max(m.longestBlocked, m.model.size() - 1);
  return st;
}

size_t Solver::enumerated() const { return impl->blockedCount(); }

Status Solver::status() const { return impl->status; }

bool Solver::hasSolution() const {
  return impl->status == Status::Optimum || impl->status == Status::InterruptedWithSolution;
}

uint64_t Solver::cost() const {
  if (!hasSolution()) throw Error("cost: the last solve found no solution");
  return impl->cost;
}

uint64_t Solver::lowerBound() const { return impl->lower; }

bool Solver::value(int32_t lit) const {
  checkLiteral(lit, "value");
  if (!hasSolution()) throw Error("value: the last solve found no solution");
  const Impl& m = *impl;
  auto it = m.dense.find(varOf(lit));
  const bool varTrue = it != m.dense.end() && (size_t)it->second < m.model.size() && m.model[(size_t)it->second] > 0;
  return lit > 0 ? varTrue : !varTrue;
}

int32_t Solver::valueLit(int32_t lit) const { return value(lit) ? lit : -lit; }

std::vector<int32_t> Solver::model() const {
  if (!hasSolution()) throw Error("model: the last solve found no solution");
  return impl->externalModel(impl->model.data(), impl->model.size());
}

const SolveStatistics& Solver::statistics() const { return impl->statistics; }

size_t Solver::variableCount() const { return impl->external.size() - 1; }
size_t Solver::hardClauseCount() const { return impl->hardStart.size() - 1; }

size_t Solver::softCount() const {
  size_t n = impl->softWeight.size();
  for (Weight w : impl->softLitWeight) n += w > 0;
  return n;
}

}  // namespace tolvamex
