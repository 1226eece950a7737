// The run sequence: options, banner, reading, initial bound, search, answer.

#include <cerrno>
#include <cstring>

#include "driver/initial_bound.h"
#include "driver/options.h"
#include "driver/report.h"
#include "driver/signals.h"
#include "formula/input.h"
#include "parallel/engines.h"
#include "run/incumbent.h"
#include "run/stop.h"

namespace {

// Exit statuses of the MaxSAT Evaluation.
constexpr int EXIT_STOPPED_WITH_ASSIGNMENT = 10;
constexpr int EXIT_UNSATISFIABLE = 20;
constexpr int EXIT_OPTIMUM = 30;

// Standard output could not take everything written so far (a full disk,
// /dev/full): a run whose answer is lost must not look like a success.
bool outputLost(int& status) {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return false;
  const int err = errno;
  std::fprintf(stderr, "tolvamex: error: cannot write the output%s%s\n", err ? ": " : "",
               err ? std::strerror(err) : "");
  status = 1;
  return true;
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
  if (opt.help) {
    std::fputs(helpText(program.c_str()).c_str(), stdout);
    return outputLost(status) ? status : 0;
  }
  if (!opt.input) {
    std::printf("usage: %s <cnf-file> [upper bound file]\n", program.c_str());
    return 1;
  }

  StopFlag stop;
  installStopHandlers(stop);
  if (opt.timeLimit > 0) startTimeLimit(opt.timeLimit);
  printBanner(stdout);
  if (outputLost(status)) return status;

  const std::string name = inputName(opt.input);
  std::vector<char> text;
  std::string why;
  switch (loadInputText(opt.input, text, why)) {
    case INPUT_OK:
      break;
    case INPUT_CANNOT_OPEN:
      std::printf("Error in (%s) input File\n", name.c_str());
      std::fflush(stdout);
      std::fprintf(stderr, "tolvamex: error: %s: %s\n", name.c_str(), why.c_str());
      return 1;
    case INPUT_CORRUPT:
      std::fflush(stdout);
      std::fprintf(stderr, "tolvamex: error: %s: %s\n", name.c_str(), why.c_str());
      return 1;
  }
  // The local-search program cannot read standard input a second time.
  std::vector<char> inputCopy;
  const bool fromStandardInput = isStandardInput(opt.input);
  if (fromStandardInput) inputCopy = text;

  CNF_Formula f(text, opt.input);
  switch (f.loadStatus) {
    case LOAD_OK:
      break;
    case LOAD_OPEN_FAILED:
      std::printf("%s\n", f.inputError.c_str());
      std::fflush(stdout);
      return 1;
    case LOAD_NO_HEADER:
      std::fflush(stdout);
      std::fprintf(stderr, "%s\n", f.inputError.c_str());
      return 1;
    case LOAD_MALFORMED:
      std::fflush(stdout);
      std::fprintf(stderr, "tolvamex: error: %s\n", f.inputError.c_str());
      return 1;
  }
  Incumbent incumbent(f.maxVar, f.namedVars, f.format2022, stdout);
  f.incumbent = &incumbent;
  f.stop = &stop;
  endReadingPhase();

  bool complete;
  CoreStats coreStats;
  if (opt.engine == ENGINE_CORE) {
    // The core engine finds its own models: no local search first.
    std::vector<char>().swap(inputCopy);
    complete = runCoreEngine(coreFormulaOf(f), incumbent, stop, coreStats) != CORE_STOPPED;
    printCoreStatistics(coreStats, stdout);
  } else {
    initialUpperBound(f, opt.input, argv[0], &stop, fromStandardInput ? &inputCopy : nullptr);
    std::vector<char>().swap(inputCopy);
    complete = opt.portfolio ? runPortfolio(f, stop, coreStats) : fast_backtrack(f);
    printStatistics(f, stdout);
    if (opt.portfolio) printCoreStatistics(coreStats, stdout);
  }
  if (!complete) {
    status = incumbent.printStopped() ? EXIT_STOPPED_WITH_ASSIGNMENT : 0;
  } else if (!incumbent.holds()) {
    incumbent.printUnsatisfiable();
    status = opt.exitCodes ? EXIT_UNSATISFIABLE : 0;
  } else {
    incumbent.printOptimum();
    status = opt.exitCodes ? EXIT_OPTIMUM : 0;
  }
  outputLost(status);
  return status;
}
