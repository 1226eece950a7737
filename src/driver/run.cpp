// The run sequence: options, banner, reading, initial bound, search, answer.

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "driver/options.h"
#include "driver/progress_lines.h"
#include "driver/proof_formula.h"
#include "driver/report.h"
#include "driver/signals.h"
#include "formula/clause_facts.h"
#include "formula/dimacs.h"
#include "formula/input.h"
#include "parallel/engines.h"
#include "parallel/run_plan.h"
#include "run/incumbent.h"
#include "run/stop.h"
#include "search/bb_engine.h"
#include "search/initial_bound.h"
#include "tolvamex/solver.hpp"

namespace {

// Exit statuses of the MaxSAT Evaluation.
constexpr int EXIT_STOPPED_WITH_ASSIGNMENT = 10;
constexpr int EXIT_UNSATISFIABLE = 20;
constexpr int EXIT_OPTIMUM = 30;

// Says that standard output is lost, with the system's reason: err is the
// errno of the failed write (0 or -1 when it set none).
void reportOutputLost(int err, int& status) {
  std::fprintf(stderr, "tolvamex: error: cannot write the output%s%s\n", err > 0 ? ": " : "",
               err > 0 ? std::strerror(err) : "");
  status = 1;
}

// Standard output could not take everything written so far (a full disk,
// /dev/full, a reader that went away): a run whose answer is lost must not
// look like a success. Once there is an incumbent, it owns that state.
bool outputLost(int& status, Incumbent* incumbent = nullptr) {
  int err;
  if (incumbent) {
    if (incumbent->flush()) return false;
    err = incumbent->writeError();
  } else {
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return false;
    err = errno;
  }
  reportOutputLost(err, status);
  return true;
}

// Prints text as the whole answer of the run (--help, --version); the exit
// status. The reason of a failed write is taken where it fails: a text
// longer than the stream's buffer fails inside fputs, and the flush after
// it fails again without one.
int printOnly(const std::string& text) {
  int status = 0;
  errno = 0;
  if (std::fputs(text.c_str(), stdout) == EOF) {
    reportOutputLost(errno, status);
    return status;
  }
  return outputLost(status) ? status : 0;
}

// The messages of a failed reading; false when there is one.
bool reportLoad(const BbEngine& bb) {
  switch (bb.loadStatus()) {
    case LOAD_OK:
      return true;
    case LOAD_OPEN_FAILED:
      std::printf("%s\n", bb.loadError().c_str());
      std::fflush(stdout);
      return false;
    case LOAD_NO_HEADER:
    case LOAD_MALFORMED:
    case LOAD_OUT_OF_MEMORY:
      std::fflush(stdout);
      std::fprintf(stderr, "tolvamex: error: %s\n", bb.loadError().c_str());
      return false;
  }
  return false;
}

// The literals of --cube in internal numbers. Variables of no clause leave
// the search's cube and are printed as the cube sets them (pinned); a
// variable beyond the file's is a usage error.
bool internalCube(const BbEngine& bb, const std::vector<int>& lits, const std::string& program,
                  std::vector<int>& cube, std::vector<int>& pinned) {
  for (int l : lits) {
    const int v = l < 0 ? -l : l;
    if (v > bb.maxVar()) {
      std::fflush(stdout);
      std::fprintf(stderr,
                   "tolvamex: error: literal %d of --cube exceeds the %d variables of the file\n"
                   "usage: %s [options] <cnf-file> [upper bound file] (--help lists the options)\n",
                   l, bb.maxVar(), program.c_str());
      return false;
    }
    if (const int i = bb.searchLiteral(l))
      cube.push_back(i);
    else
      pinned.push_back(l);
  }
  return true;
}

// --cubes: the search down to depth branching decisions, each node reached
// there printed as a cube in the file's numbering instead of searched.
// Returns true when no cube came out: the search itself was complete.
bool printCubes(BbEngine& bb, Incumbent& incumbent, int depth) {
  long long cubes = 0;
  SearchScope scope;
  scope.splitDepth = depth;
  scope.onSplit = [&](const std::vector<int>& decisions) {
    std::string line = "a";
    for (int l : decisions) line += " " + std::to_string(bb.fileLiteral(l));
    std::printf("%s 0\n", line.c_str());
    // A reader that went away stops the run here, not at its end.
    incumbent.flush();
    ++cubes;
  };
  const bool searched = bb.search(&scope);
  printStatistics(bb, stdout);
  std::printf("c %lld cubes\n", cubes);
  return searched && cubes == 0;
}

// Memory ran out and no engine is left to prove the answer: the run ends
// as a stopped one does, with the best assignment found (exit status 10),
// and a c line says why; without an assignment it is an error.
int answerOutOfMemory(Incumbent& incumbent) {
  std::printf(incumbent.holds()
                  ? "c out of memory: the answer is the best assignment found, not proved optimal\n"
                  : "c out of memory before any assignment was found\n");
  int status = incumbent.printStopped() ? EXIT_STOPPED_WITH_ASSIGNMENT : 1;
  if (!outputLost(status, &incumbent) && status == 1)
    std::fputs("tolvamex: error: out of memory\n", stderr);
  return status;
}

// The closing lines of a run and its exit status. outOfMemory: the run
// ended because memory ran out in every engine that could prove it.
int finishRun(bool complete, const Options& opt, Incumbent& incumbent,
              const Progress* progress, bool outOfMemory = false) {
  if (!complete && progress)
    std::fputs(provedBoundLine(*progress, incumbent.best()).c_str(), stdout);
  if (!complete && outOfMemory) return answerOutOfMemory(incumbent);
  int status = 0;
  if (complete && opt.hasCube) std::printf("c the search covered the cube only\n");
  if (complete && opt.hasUpperBound && !incumbent.holds())
    std::printf("c no assignment costs less than the upper bound %llu\n", opt.upperBound);
  if (!complete) {
    status = incumbent.printStopped() ? EXIT_STOPPED_WITH_ASSIGNMENT : 0;
  } else if (!incumbent.holds()) {
    incumbent.printUnsatisfiable();
    status = opt.exitCodes ? EXIT_UNSATISFIABLE : 0;
  } else {
    incumbent.printOptimum();
    status = opt.exitCodes ? EXIT_OPTIMUM : 0;
  }
  outputLost(status, &incumbent);
  return status;
}

// The end of a run whose answer is out: what is left is releasing the
// formulas and the SAT solver, which for a formula of a million clauses
// takes longer than the whole answer to a stop may, and which the process's
// end does at once. Builds with sanitizers release everything, so that
// their checks see every release.
int endProgram(int status) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return status;
#else
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
#endif
}

// Answers a stop in time when an engine cannot come back at once: a SAT
// solver that grows its tables over a million variables takes longer
// between two reads of the stop flag than the answer to a stop may. Once a
// stop has waited STOP_GRACE, the stopped answer is printed from here and
// the program ends; the incumbent, closed by it, takes no offer after. A run
// whose own end comes first ends the watch (runAnswers(), or the end of the
// scope), and so does a stop an engine asked for when it ended the run: the
// proved answer (or the out-of-memory error) is the run's own to give.
class StopAnswer {
 public:
  StopAnswer(const StopFlag& stop, Incumbent& incumbent) {
    try {
      watcher = std::thread([this, &stop, &incumbent] { watch(stop, incumbent); });
    } catch (const std::exception&) {
      // Without a thread the run answers when its engines come back.
    }
  }
  ~StopAnswer() { runAnswers(); }
  // The engines are back: whatever comes now is the run's own answer.
  void runAnswers() {
    done.store(true);
    wakeStopWaiter();
    if (watcher.joinable()) watcher.join();
  }
  StopAnswer(const StopAnswer&) = delete;
  StopAnswer& operator=(const StopAnswer&) = delete;

 private:
#if defined(TOLVAMEX_CHECKS) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The checking builds verify whole tables between two reads of the flag
  // and run several times slower: a grace that short would answer most
  // stops from here, and the engines' own way to answer would go untested.
  static constexpr std::chrono::milliseconds STOP_GRACE{2000};
#else
  static constexpr std::chrono::milliseconds STOP_GRACE{50};
#endif
  // A signal or the run's end wakes the watch at once. A stop from inside
  // (a failed write, an engine that ended the run) wakes nobody and is seen
  // at the next look; a search pinned to one processor with the watch
  // loses nothing measurable to looks this rare (every 2 ms cost it 1 %).
  static constexpr std::chrono::milliseconds LOOK{100};

  void watch(const StopFlag& stop, Incumbent& incumbent) {
    while (!done.load() && !stop.requested()) waitForStopSignal(LOOK);
    if (done.load() || stop.requestedByEngine()) return;
    const auto until = std::chrono::steady_clock::now() + STOP_GRACE;
    for (auto now = std::chrono::steady_clock::now(); !done.load() && now < until;
         now = std::chrono::steady_clock::now())
      waitForStopSignal(std::chrono::duration_cast<std::chrono::milliseconds>(until - now) +
                        std::chrono::milliseconds(1));
    if (done.load() || stop.requestedByEngine()) return;
    const int held = incumbent.answerStop();
    if (held < 0) return;  // the run's own answer is out
    int status = held ? EXIT_STOPPED_WITH_ASSIGNMENT : 0;
    outputLost(status, &incumbent);
    // The initial bound's private directory, if the stop came during it.
    removeLocalSearchFiles();
    std::fflush(stderr);
    _exit(status);
  }

  std::atomic<bool> done{false};
  std::thread watcher;
};

// The progress of a run and the moment it began: with --progress only.
struct Tracking {
  Progress progress;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

// What watches the engines while they run: the answer to a stop they
// cannot give in time, and the progress lines.
class Watches {
 public:
  Watches(const StopFlag& stop, Incumbent& incumbent, const Options& opt, const Tracking* tracking)
      : answer(stop, incumbent) {
    if (tracking) lines.emplace(opt.progress, tracking->progress, incumbent, tracking->start);
  }
  // The engines are back: no more progress lines, and the answer is the
  // run's own.
  void enginesBack() {
    if (lines) lines->done();
    answer.runAnswers();
  }

 private:
  StopAnswer answer;
  std::optional<ProgressLines> lines;
};

const Progress* progressOf(const Tracking* tracking) {
  return tracking ? &tracking->progress : nullptr;
}

// The facts of the clauses as read, and the warning when the soft weights
// reach top; false, with the error said, for a formula the solver cannot
// take.
bool takeFacts(const ClauseList& list, const Options& opt, ClauseFacts& facts) {
  facts = clauseFactsOf(list, inputName(opt.input));
  if (!facts.error.empty()) {
    std::fflush(stdout);
    std::fprintf(stderr, "tolvamex: error: %s\n", facts.error.c_str());
    return false;
  }
  std::fputs(softReachesTopWarning(list, facts.weights, facts.top).c_str(), stdout);
  return true;
}

// The core engine alone, on the clauses as read: the branch and bound's
// state is never built. It finds its own models: no local search first.
int solveWithCore(ClauseList& list, const Options& opt, StopFlag& stop, Tracking* tracking) {
  ClauseFacts facts;
  if (!takeFacts(list, opt, facts)) return 1;
  Incumbent incumbent(list.varCount, list.namedVars, list.format2022, stdout);
  incumbent.stopOnWriteFailure(&stop);
  try {
    const CoreFormula cf = coreFormulaOf(std::move(list), facts.top);
    endReadingPhase();
    Watches answer(stop, incumbent, opt, tracking);
    CoreStats coreStats;
    std::shared_ptr<void> spent;
    const bool complete =
        runCoreEngine(cf, incumbent, stop, coreStats, nullptr, 0, &spent,
                      tracking ? &tracking->progress : nullptr) != VERDICT_STOPPED;
    answer.enginesBack();
    printCoreStatistics(coreStats, stdout);
    return endProgram(finishRun(complete, opt, incumbent, progressOf(tracking)));
  } catch (const std::bad_alloc&) {
    return endProgram(answerOutOfMemory(incumbent));
  }
}

// The copies of the formula that search threads after the first need; none
// when memory for them is lacking, and the search goes on with one thread.
std::unique_ptr<WorkerCopies> workerCopies(const BbEngine& bb, int workers) {
  try {
    return bb.copies(workers);
  } catch (const std::bad_alloc&) {
    std::printf("c warning: no memory for the copies of the formula that more search threads "
                "need: the search goes on with one\n");
    return nullptr;
  }
}

// The search threads and the portfolio's engines, and the run's end.
// boundBeside: the initial local search, run in a thread of its own beside
// the engines (the portfolio); the branch and bound starts once it is done.
// A structured formula that the core-guided engine proves in milliseconds
// would otherwise wait for it: 0.16 s of local search on a product-
// configuration formula of 5,387 clauses that the core engine proves in
// 0.01 s.
int runWorkers(BbEngine& bb, Incumbent& incumbent, const Options& opt, StopFlag& stop,
               const Tracking* tracking, Watches& answer, std::vector<int>& cube,
               const RunPlan& plan, WorkerCopies* copies,
               const std::function<void()>& boundBeside) {
  PlanLinks links;
  links.incumbent = &incumbent;
  links.stop = &stop;
  links.copies = copies;
  links.beside = boundBeside;
  std::shared_ptr<void> spent;
  links.spent = &spent;
  RunOutcome out;
  carryOut(plan, bb, cube, links, out);
  answer.enginesBack();
  if (plan.threads.searchThreads > 0) printSearchCounts(out.counts, stdout);
  printThreadCounts(out.counts, plan.threads.searchThreads, stdout);
  if (plan.withCore()) printCoreStatistics(out.core, stdout);
  if (plan.withLearn()) printLearnStatistics(out.learn, stdout);
  return finishRun(out.complete, opt, incumbent, progressOf(tracking), out.counts.endedOutOfMemory);
}

// The engines that run on the branch and bound's formula: the branch and
// bound (alone, in threads, as cubes), the learning engine, a portfolio.
int searchFormula(BbEngine& bb, Incumbent& incumbent, const Options& opt, StopFlag& stop,
                  Tracking* tracking, const std::string& program, const char* argv0) {
  std::vector<int> cube, pinned;
  if (opt.hasCube && !internalCube(bb, opt.cube, program, cube, pinned)) return 1;
  // Under a cube nothing outside it may be reported: the local search at
  // complete assignments keeps its literals.
  bb.keepInLocalSearch(cube);
  incumbent.pin(pinned);
  // The local search's tables, a pass over every clause: built while a
  // stop still ends the run at once, so that the first recount of an
  // assignment (the initial bound's, even after a stop) costs one pass.
  bb.prepareLocalSearch();
  // Every search thread searches a formula of its own, the others copies
  // of this one as it stands now. They are made while a stop still ends
  // the run at once: a copy of a large formula takes a while and reads no
  // stop flag.
  RunPlan plan = planRun(opt.portfolio, opt.portfolioEngines, opt.threads, bb.literals(),
                         opt.hasCube, opt.cubesDepth >= 0);
  if (opt.engine != ENGINE_BB) plan.threads.searchThreads = 0;
  std::unique_ptr<WorkerCopies> copies;
  if (plan.workerFormulas() > 1 && opt.cubesDepth < 0) {
    copies = workerCopies(bb, plan.workerFormulas());
    if (!copies) plan.threads = {1, false};
  }
  endReadingPhase();
  Watches answer(stop, incumbent, opt, tracking);

  const bool fromStandardInput = isStandardInput(opt.input);
  int status = 0;
  bool complete;
  if (opt.engine == ENGINE_LEARN) {
    bb.initialBound(opt.input, opt.ubcsat, argv0, &stop, fromStandardInput);
    if (outputLost(status, &incumbent)) return status;
    LearnStats learnStats;
    complete = runLearnEngine(*bb.clauses(), bb.hardWeight(), incumbent, stop, learnStats, nullptr,
                              0, tracking ? &tracking->progress : nullptr) != VERDICT_STOPPED;
    answer.enginesBack();
    printLearnStatistics(learnStats, stdout);
    return endProgram(finishRun(complete, opt, incumbent, progressOf(tracking)));
  }
  // The portfolio's engines start at once: the initial local search runs
  // beside them (runWorkers), and only the branch and bound waits for it.
  auto initialBound = [&] {
    bb.initialBound(opt.input, opt.ubcsat, argv0, &stop, fromStandardInput);
  };
  if (opt.hasUpperBound) {
    bb.lowerBestCost(opt.upperBound);
    std::printf("c initialized bestCost to %llu (--upper-bound)\n", bb.bestCost());
  } else if (opt.hasCube) {
    std::printf("c no initial local search under a cube\n");
  } else if (!opt.portfolio) {
    initialBound();
  }
  if (outputLost(status, &incumbent)) return status;
  if (opt.cubesDepth >= 0) {
    complete = printCubes(bb, incumbent, opt.cubesDepth);
    answer.enginesBack();
  } else if (plan.threads.searchThreads == 1 && !opt.portfolio) {
    SearchScope scope;
    scope.cube = cube;
    complete = bb.search(opt.hasCube ? &scope : nullptr);
    answer.enginesBack();
    printStatistics(bb, stdout);
  } else {
    return endProgram(runWorkers(bb, incumbent, opt, stop, tracking, answer, cube, plan, copies.get(),
                                 opt.portfolio ? std::function<void()>(initialBound) : nullptr));
  }
  return endProgram(finishRun(complete, opt, incumbent, progressOf(tracking)));
}

int solveWithFormula(ClauseList& list, const Options& opt, StopFlag& stop, Tracking* tracking,
                     const std::string& program, const char* argv0) {
  BbEngine bb(std::move(list), opt.input, Log(stdout));
  if (!reportLoad(bb)) return 1;
  Incumbent incumbent(bb.maxVar(), bb.namedVars(), bb.format2022(), stdout);
  incumbent.stopOnWriteFailure(&stop);
  bb.attach(&incumbent, &stop, tracking ? &tracking->progress : nullptr);
  // Memory that runs out in this thread, where no engine can leave the run
  // to others, still leaves the answer found so far.
  try {
    return searchFormula(bb, incumbent, opt, stop, tracking, program, argv0);
  } catch (const std::bad_alloc&) {
    return endProgram(answerOutOfMemory(incumbent));
  }
}

tolvamex::Engine libraryEngine(const Options& opt) {
  if (opt.portfolio) return tolvamex::Engine::Portfolio;
  switch (opt.engine) {
    case ENGINE_CORE:
      return tolvamex::Engine::Core;
    case ENGINE_LEARN:
      return tolvamex::Engine::Learn;
    case ENGINE_BB:
      break;
  }
  return tolvamex::Engine::BranchAndBound;
}

// --enumerate: the assignments in increasing order of cost, by the
// library's enumeration (tolvamex::Solver) with the run's engine, threads
// and stops; no initial local search, the engines find their own first
// solutions. The first assignment is the answer of a run without the
// option, its lines alike (o lines while it is searched, then s OPTIMUM
// FOUND, c Optimal Solution, v; s UNSATISFIABLE; or a stopped run's);
// each next one is "c assignment K cost COST" and its v line, and a c line
// says how many there were and why they ended. The exit status is the
// first answer's: a stop after it ends the enumeration, not the answer.
// The library takes the clauses of weight top or more as hard and orders
// the assignments that satisfy them by the cost of the others; one that
// costs top or more is no solution, as in a run without the option, and
// neither is any after it.
int enumerateByCost(ClauseList& list, const Options& opt, StopFlag& stop) {
  ClauseFacts facts;
  if (!takeFacts(list, opt, facts)) return 1;
  tolvamex::Solver solver;
  solver.setEngine(libraryEngine(opt));
  solver.setThreads(opt.threads);
  std::vector<int32_t> clause;
  for (int k = 0; k < list.size(); ++k) {
    clause.assign(list.lits.begin() + list.start[(size_t)k], list.lits.begin() + list.start[(size_t)k + 1]);
    const Weight w = list.weight[(size_t)k];
    if (w >= facts.top)
      solver.addClause(clause);
    else
      solver.addClause(clause, w);
  }
  const int namedVars = list.namedVars;
  Incumbent incumbent(list.varCount, namedVars, list.format2022, stdout);
  incumbent.stopOnWriteFailure(&stop);
  list = ClauseList();
  // A model of the library in the file's numbering; variables of no clause
  // are printed as the program prints them.
  std::vector<signed char> values((size_t)namedVars + 1);
  auto valuesOf = [&](const std::vector<int32_t>& model) {
    std::fill(values.begin(), values.end(), 0);
    for (int32_t l : model)
      if (std::abs(l) <= namedVars) values[(size_t)std::abs(l)] = l > 0 ? 1 : -1;
    return values.data();
  };
  const Weight top = facts.top;
  solver.setTerminate([&stop] { return stop.requested(); });
  solver.onImprove([&](uint64_t cost, const std::vector<int32_t>& model) {
    if (cost < top) incumbent.offer(cost, valuesOf(model));
  });
  auto solution = [&](tolvamex::Status st) { return st == tolvamex::Status::Optimum && solver.cost() < top; };
  // The next assignment; false when the library cannot take the formula.
  auto step = [&](tolvamex::Status& st) {
    try {
      st = solver.nextAssignment();
      return true;
    } catch (const tolvamex::Error& e) {
      std::fflush(stdout);
      std::fprintf(stderr, "tolvamex: error: %s\n", e.what());
      return false;
    }
  };
  endReadingPhase();
  std::printf("c enumerating assignments in increasing order of cost: no initial local search\n");
  int status = 0;
  if (outputLost(status, &incumbent)) return status;
  solver.startEnumeration(opt.optimalOnly);
  tolvamex::Status first;
  if (!step(first)) return 1;
  if (!solution(first))
    return endProgram(finishRun(first == tolvamex::Status::Optimum || first == tolvamex::Status::Unsatisfiable,
                                opt, incumbent, nullptr));
  // Held already, unless no solution improved on none (told only then).
  incumbent.offer(solver.cost(), valuesOf(solver.model()));
  status = finishRun(true, opt, incumbent, nullptr);
  if (status == 1) return status;
  solver.onImprove(nullptr);
  unsigned long long given = 1;
  tolvamex::Status next = tolvamex::Status::Optimum;
  while (given < opt.enumerate) {
    if (!step(next)) return 1;
    if (next == tolvamex::Status::Optimum && !solution(next)) next = tolvamex::Status::Unsatisfiable;
    if (next != tolvamex::Status::Optimum) break;
    incumbent.printAnother(++given, solver.cost(), valuesOf(solver.model()));
    if (outputLost(status, &incumbent)) return status;
  }
  const char* which = opt.optimalOnly ? " of the optimum's cost" : "";
  if (next == tolvamex::Status::Unsatisfiable)
    std::printf("c %llu assignment%s%s: there is no other\n", given, given == 1 ? "" : "s", which);
  else if (next == tolvamex::Status::Optimum)
    std::printf("c %llu assignment%s%s, as many as --enumerate asked for\n", given, given == 1 ? "" : "s", which);
  else
    std::printf("c the enumeration stopped after %llu assignment%s%s\n", given, given == 1 ? "" : "s", which);
  outputLost(status, &incumbent);
  return endProgram(status);
}

}  // namespace

int runSolver(int argc, char** argv) {
  Options opt;
  std::string error;
  const std::string program = escapeControl(argv[0] ? argv[0] : "tolvamex");
  if (!parseOptions(argc, argv, opt, error)) {
    std::fprintf(stderr, "tolvamex: error: %s\nusage: %s [options] <cnf-file> [upper bound file]"
                         " (--help lists the options)\n",
                 escapeControl(error).c_str(), program.c_str());
    return 1;
  }
  int status = 0;
  if (opt.help) return printOnly(helpText(program.c_str()));
  if (opt.version) return printOnly(std::string("tolvamex ") + TOLVAMEX_VERSION + "\n");
  if (!opt.input) {
    std::printf("usage: %s <cnf-file> [upper bound file]\n", program.c_str());
    return 1;
  }

  // The progress lines count from the start of the run.
  std::optional<Tracking> tracking;
  if (opt.progress > 0) tracking.emplace();
  StopFlag stop;
#ifdef TOLVAMEX_CHECKS
  // --stop-at-read: the reads are counted where a library's caller is
  // asked, from every thread that reads the flag.
  std::atomic<unsigned long long> reads{0};
  OutsideStop atRead([&] { return reads.fetch_add(1) + 1 >= opt.stopAtRead; });
  if (opt.stopAtRead > 0) stop.askAlso(&atRead);
#endif
  installStopHandlers(stop);
  if (opt.timeLimit > 0) startTimeLimit(opt.timeLimit);
  if (const int lost = printBanner(stdout)) {
    reportOutputLost(lost, status);
    return status;
  }

  // The input is read once, standard input included: the local-search
  // program gets a copy written from the formula (initial_bound.cpp).
  ClauseList list;
  std::string why;
  const ReadStatus read = readClauseListFile(opt.input, list, why);
  if (read != READ_OK) {
    if (read == READ_CANNOT_OPEN)
      std::printf("Error in (%s) input File\n", inputName(opt.input).c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "tolvamex: error: %s\n", why.c_str());
    return 1;
  }
  if (!writeProofFormula(list, opt)) return 1;
  Tracking* tracked = tracking ? &*tracking : nullptr;
  if (opt.enumerate) return enumerateByCost(list, opt, stop);
  if (opt.engine == ENGINE_CORE) return solveWithCore(list, opt, stop, tracked);
  return solveWithFormula(list, opt, stop, tracked, program, argv[0]);
}
