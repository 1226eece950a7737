// The core-guided engine kept between solves, against a fresh engine each
// solve and against runs of the program.
//
//   tolvamex-incremental-bench TOLVAMEX_BIN WORKDIR FORMULA...
//
// FORMULA: a cnf file (every clause soft, weight 1), a wcnf file (classic,
// with a top, or the 2022 format), or random:VARS:CLAUSES:SEED for a random 3-SAT formula read as
// such a cnf. For each, a sequence of 10 solves with the core-guided engine:
// between solves, alternately a soft clause that the last optimum falsified
// made hard (a clause added; with none falsified, a hard clause against the
// last optimum on 10 of its variables) and, for the next solve only, 5
// variables assumed opposite to the last optimum. Timed three ways, the
// optima compared:
//   kept     one tolvamex::Solver that read the file, the clauses added to it
//   fresh    a new Solver for each solve (it reads the file, takes the clauses
//            added so far and the assumptions)
//   program  10 runs of TOLVAMEX_BIN --engine core on files of the same 10
//            formulas (the assumptions as hard unit clauses)
// Then the fixed cost of a library solve on a trivial formula: a fresh
// solver each time, and one solver solving again after a clause added.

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

using bench::Formula;

// A cnf file or one in the 2022 format, as the bench needs it.
bool parse(const std::string& path, Formula& f) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  bool cnf = false;
  uint64_t top = ~0ULL;  // a classic wcnf file's: weights from there up are hard
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == 'c') continue;
    if (line[0] == 'p') {
      cnf = line.find("wcnf") == std::string::npos;
      std::istringstream header(line);
      std::string p, format;
      long long vars, clauses;
      unsigned long long t;
      if (!cnf && header >> p >> format >> vars >> clauses >> t) top = t;
      continue;
    }
    std::istringstream fields(line);
    std::string head;
    uint64_t w = 1;
    bool hard = false;
    if (!cnf) {
      fields >> head;
      hard = head == "h";
      if (!hard) w = std::strtoull(head.c_str(), nullptr, 10);
      hard = hard || w >= top;
    }
    Clause c;
    long long l;
    while (fields >> l && l != 0) {
      c.push_back((int32_t)l);
      f.vars = std::max(f.vars, (int)std::llabs(l));
    }
    if (hard)
      f.hard.push_back(c);
    else
      f.soft.emplace_back(c, w);
  }
  return true;
}

Formula random3Sat(int vars, int clauses, uint64_t seed) {
  std::mt19937_64 rng(seed);
  Formula f;
  f.vars = vars;
  for (int k = 0; k < clauses; ++k) {
    Clause c;
    for (int i = 0; i < 3; ++i) {
      const int32_t v = 1 + (int32_t)(rng() % vars);
      c.push_back(rng() % 2 ? v : -v);
    }
    f.soft.emplace_back(c, 1);
  }
  return f;
}

std::string text2022(const Formula& f, const std::vector<Clause>& added, const Clause& assumed) {
  std::ostringstream out;
  auto put = [&](const char* head, const Clause& c) {
    out << head;
    for (int32_t l : c) out << " " << l;
    out << " 0\n";
  };
  for (const Clause& c : f.hard) put("h", c);
  for (const Clause& c : added) put("h", c);
  for (int32_t l : assumed) put("h", {l});
  for (auto& [c, w] : f.soft) put(std::to_string(w).c_str(), c);
  return out.str();
}


// The steps of the sequence, decided from the kept solver's optima (the
// same as every way's, which the bench checks).
struct Step {
  std::vector<Clause> added;  // hard clauses so far
  Clause assumed;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s TOLVAMEX_BIN WORKDIR FORMULA...\n", argv[0]);
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string program = argv[1], dir = argv[2];
  bool agree = true;
  std::printf("| formula | 10 program runs | a fresh engine each solve | the kept engine | cores kept at the last solve |\n");
  for (int a = 3; a < argc; ++a) {
    const std::string name = argv[a];
    Formula f;
    std::string file = name;
    if (name.rfind("random:", 0) == 0) {
      int v = 0, c = 0;
      unsigned long long seed = 0;
      std::sscanf(name.c_str(), "random:%d:%d:%llu", &v, &c, &seed);
      f = random3Sat(v, c, seed);
      file = dir + "/random.wcnf";
      std::ofstream(file) << text2022(f, {}, {});
    } else if (!parse(name, f)) {
      std::printf("cannot read %s\n", name.c_str());
      return 2;
    }
    std::mt19937_64 rng(7);
    // The kept solver decides the steps.
    std::vector<Step> steps;
    std::vector<long long> optima;
    Step now;
    const auto k0 = Clock::now();
    tolvamex::Solver kept;
    kept.setEngine(tolvamex::Engine::Core);
    kept.read(file);
    uint64_t coresKept = 0;
    for (int k = 0; k < 10; ++k) {
      steps.push_back(now);
      const tolvamex::Status st = kept.solve(now.assumed);
      optima.push_back(st == tolvamex::Status::Optimum ? (long long)kept.cost() : -1);
      coresKept = kept.statistics().coresKept;
      if (st != tolvamex::Status::Optimum) {
        // Assumptions the hard clauses refute: the next solve goes without.
        if (now.assumed.empty()) break;
        now.assumed.clear();
        continue;
      }
      auto holds = [&](int32_t l) { return kept.value(l); };
      now.assumed.clear();
      if (k % 2 == 0) {
        Clause harder;
        for (auto& [c, w] : f.soft) {
          bool sat = false;
          for (int32_t l : c) sat = sat || holds(l);
          if (!sat) {
            harder = c;
            break;
          }
        }
        if (harder.empty())
          for (int i = 0; i < 10; ++i) {
            const int32_t v = 1 + (int32_t)(rng() % f.vars);
            harder.push_back(holds(v) ? -v : v);
          }
        now.added.push_back(harder);
        kept.addClause(harder);
      } else {
        for (int i = 0; i < 5; ++i) {
          const int32_t v = 1 + (int32_t)(rng() % f.vars);
          now.assumed.push_back(holds(v) ? -v : v);
        }
      }
    }
    const double keptTime = seconds(k0, Clock::now());

    const auto f0 = Clock::now();
    for (size_t k = 0; k < steps.size(); ++k) {
      tolvamex::Solver fresh;
      fresh.setEngine(tolvamex::Engine::Core);
      fresh.read(file);
      for (const Clause& c : steps[k].added) fresh.addClause(c);
      const tolvamex::Status st = fresh.solve(steps[k].assumed);
      const long long got = st == tolvamex::Status::Optimum ? (long long)fresh.cost() : -1;
      if (got != optima[k]) {
        std::printf("DISAGREE: %s step %zu: kept %lld, fresh %lld\n", name.c_str(), k, optima[k], got);
        agree = false;
      }
    }
    const double freshTime = seconds(f0, Clock::now());

    std::vector<std::string> files;
    for (size_t k = 0; k < steps.size(); ++k) {
      files.push_back(dir + "/step" + std::to_string(k) + ".wcnf");
      std::ofstream(files.back()) << text2022(f, steps[k].added, steps[k].assumed);
    }
    const auto p0 = Clock::now();
    for (size_t k = 0; k < steps.size(); ++k) {
      const long long got = bench::runProgram(program, {"--engine", "core"}, files[k]);
      if (got != optima[k]) {
        std::printf("DISAGREE: %s step %zu: kept %lld, program %lld\n", name.c_str(), k, optima[k], got);
        agree = false;
      }
    }
    const double programTime = seconds(p0, Clock::now());
    std::string optimaText;
    for (long long o : optima) optimaText += (optimaText.empty() ? "" : " ") + std::to_string(o);
    std::printf("| %s (%d variables, %zu clauses; optima %s) | %.3f s | %.3f s | %.3f s | %llu |\n", name.c_str(),
                f.vars, f.hard.size() + f.soft.size(), optimaText.c_str(), programTime, freshTime, keptTime,
                (unsigned long long)coresKept);
  }

  for (bool keep : {false, true}) {
    const int rounds = 2000;
    tolvamex::Solver one;
    one.setEngine(tolvamex::Engine::Core);
    one.addClause({2}, 3);
    const auto t0 = Clock::now();
    for (int k = 0; k < rounds; ++k) {
      tolvamex::Solver fresh;
      tolvamex::Solver& s = keep ? one : fresh;
      if (keep) {
        s.addClause({1, -2 - k});
      } else {
        s.setEngine(tolvamex::Engine::Core);
        s.addClause({1, -2});
        s.addClause({2}, 3);
      }
      if (s.solve() != tolvamex::Status::Optimum) agree = false;
    }
    std::printf("a trivial formula, engine core, %s: %.1f us per solve\n",
                keep ? "one solver, a clause added before each solve" : "a fresh solver each",
                seconds(t0, Clock::now()) / rounds * 1e6);
  }
  return agree ? 0 : 1;
}
