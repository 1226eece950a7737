// The library against the program, and the start-up cost of a solve.
//
//   tolvamex-library-bench TOLVAMEX_BIN WORKDIR [VARS CLAUSES SEED [ENGINES]]
//
// ENGINES: those of the sequence, as "bb,core,learn,portfolio" (the default).
//
// 1. An incremental sequence of 10 solves on one random weighted Max-2-SAT
//    formula, a clause added between solves (alternately a random hard
//    clause and one of the soft clauses made hard), through one
//    tolvamex::Solver per engine; against 10 runs of the program (its
//    default run, initial local search included) on files holding the same
//    10 formulas. The optima must agree.
// 2. A solve of a trivial formula (one clause), a fresh solver each time,
//    per engine: the fixed cost of a library solve.
// Prints the times; asserts nothing but the agreement.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "library_bench_common.h"
#include "tolvamex/solver.hpp"

namespace {

using bench::Clause;
using bench::Clock;
using bench::seconds;

struct Formula : bench::Formula {
  std::string text() const {
    std::ostringstream out;
    for (const Clause& c : hard) {
      out << "h";
      for (int32_t l : c) out << " " << l;
      out << " 0\n";
    }
    for (auto& [c, w] : soft) {
      out << w;
      for (int32_t l : c) out << " " << l;
      out << " 0\n";
    }
    return out.str();
  }
};


}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 6 && argc != 7) {
    std::fprintf(stderr, "usage: %s TOLVAMEX_BIN WORKDIR [VARS CLAUSES SEED [ENGINES]]\n", argv[0]);
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string program = argv[1], dir = argv[2];
  const int vars = argc >= 6 ? std::atoi(argv[3]) : 45;
  const int clauses = argc >= 6 ? std::atoi(argv[4]) : 280;
  std::mt19937_64 rng(argc >= 6 ? std::strtoull(argv[5], nullptr, 10) : 3);
  const std::string engines = "," + std::string(argc == 7 ? argv[6] : "bb,core,learn,portfolio") + ",";
  auto lit = [&] {
    const int32_t v = 1 + (int32_t)(rng() % vars);
    return rng() % 2 ? v : -v;
  };
  Formula f;
  f.vars = vars;
  for (int k = 0; k < clauses; ++k) f.soft.push_back({{lit(), lit()}, 1 + rng() % 9});
  // The 10 formulas: each the one before with one clause more.
  std::vector<Formula> steps{f};
  for (int k = 1; k < 10; ++k) {
    Formula next = steps.back();
    if (k % 2)
      next.hard.push_back({lit(), lit()});
    else
      next.hard.push_back(next.soft[rng() % next.soft.size()].first);
    steps.push_back(next);
  }

  std::vector<long long> optima;
  const auto p0 = Clock::now();
  for (size_t k = 0; k < steps.size(); ++k) {
    const std::string file = dir + "/step" + std::to_string(k) + ".wcnf";
    std::ofstream(file) << steps[k].text();
    optima.push_back(bench::runProgram(program, {}, file));
  }
  const double programTime = seconds(p0, Clock::now());
  std::printf("10 runs of the program (default run): %.3f s\n", programTime);

  bool agree = true;
  for (tolvamex::Engine e : {tolvamex::Engine::BranchAndBound, tolvamex::Engine::Core, tolvamex::Engine::Learn,
                             tolvamex::Engine::Portfolio}) {
    if (engines.find("," + std::string(tolvamex::engineName(e)) + ",") == std::string::npos) continue;
    for (bool incremental : {true, false}) {
      const auto t0 = Clock::now();
      tolvamex::Solver kept;
      kept.setEngine(e);
      for (auto& [c, w] : f.soft) kept.addClause(c, w);
      for (size_t k = 0; k < steps.size(); ++k) {
        tolvamex::Solver fresh;
        tolvamex::Solver& s = incremental ? kept : fresh;
        if (incremental) {
          if (k > 0) s.addClause(steps[k].hard.back());
        } else {
          s.setEngine(e);
          for (const Clause& c : steps[k].hard) s.addClause(c);
          for (auto& [c, w] : steps[k].soft) s.addClause(c, w);
        }
        const tolvamex::Status st = s.solve();
        const long long got = st == tolvamex::Status::Optimum ? (long long)s.cost() : -1;
        if (got != optima[k]) {
          std::printf("DISAGREE: step %zu, %s: library %lld, program %lld\n", k, tolvamex::engineName(e), got,
                      optima[k]);
          agree = false;
        }
      }
      std::printf("10 solves, engine %s, %s: %.3f s\n", tolvamex::engineName(e),
                  incremental ? "one solver, a clause added between solves" : "a fresh solver each",
                  seconds(t0, Clock::now()));
    }
  }

  for (tolvamex::Engine e : {tolvamex::Engine::BranchAndBound, tolvamex::Engine::Core, tolvamex::Engine::Learn,
                             tolvamex::Engine::Portfolio}) {
    const int rounds = 2000;
    const auto t0 = Clock::now();
    for (int k = 0; k < rounds; ++k) {
      tolvamex::Solver s;
      s.setEngine(e);
      s.addClause({1, -2});
      s.addClause({2}, 3);
      if (s.solve() != tolvamex::Status::Optimum) agree = false;
    }
    std::printf("a trivial formula, a fresh solver, engine %s: %.1f us per solve\n", tolvamex::engineName(e),
                seconds(t0, Clock::now()) / rounds * 1e6);
  }
  return agree ? 0 : 1;
}
