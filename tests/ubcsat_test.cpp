// The local-search program ubcsat: its command line, its report, and the
// search behind it.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "search/initial_bound.h"
#include "formula/dimacs.h"
#include "helpers.h"
#include "sls/instance.h"
#include "sls/options.h"
#include "sls/search.h"

using namespace testing_support;

namespace {

// What one run left behind. A status of -1 stands for no exit status; it matches none of the
// statuses the tests expect, so their status checks fail on it.
struct Program {
  int status = -1;
  std::string out, err;
};

// Runs ubcsat with arguments given as a shell fragment.
Program runUbcsat(const std::string& args) {
  // Separate files keep the two streams apart, so a test can demand that a failure prints nothing
  // on standard output and a success nothing on standard error.
  const std::string out = writeTemp("", "stdout"), err = writeTemp("", "stderr");
  // The arguments go to the shell as they are, so callers must pass file names through shellQuote
  // themselves.
  const std::string cmd = shellQuote(UBCSAT_BIN) + " " + args + " >" + shellQuote(out) + " 2>" +
                          shellQuote(err);
  const int st = std::system(cmd.c_str());
  Program p;
  p.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  p.out = slurp(out);
  p.err = slurp(err);
  return p;
}

// One run's line of the report. The cost stays text because it may exceed 64 bits; the assignment
// has one digit per variable, or is "-" when there are no variables.
struct Record {
  long long run = 0;
  std::string found, cost, assignment;
};

// The report: a header line, then four fields per run.
std::vector<Record> parseReport(const std::string& out, std::string& header) {
  std::istringstream in(out);
  // The header has to come off first: its words would otherwise be read as the fields of a record,
  // and the loop below would stop at once.
  std::getline(in, header);
  std::vector<Record> records;
  // Reading stops at the first record that lacks a field or has a run number that is no number.
  // Such a record is not kept, so the callers' checks on the number of records notice it.
  Record r;
  while (in >> r.run >> r.found >> r.cost >> r.assignment) records.push_back(r);
  return records;
}

// The values of a record: one character per variable the header lists
// after "variables", as numbers and ranges; the others false.
std::vector<bool> valuesOf(const std::string& assignment, const std::string& header, int nvars) {
  std::vector<bool> values((size_t)nvars + 1, false);
  std::istringstream in(header.substr(header.find(" variables") + 10));
  std::string range;
  size_t at = 0;
  while (in >> range) {
    const size_t dash = range.find('-');
    const int first = std::stoi(range.substr(0, dash));
    const int last = dash == std::string::npos ? first : std::stoi(range.substr(dash + 1));
    for (int v = first; v <= last; ++v) values[(size_t)v] = assignment.at(at++) == '1';
  }
  return values;
}

// Costs are compared as decimal text, the form they have in the report, so no 128-bit number has
// to be parsed back.
std::string u128(unsigned __int128 v) { return u128ToString(v); }

const char* const SMALL =
    "c three variables, one hard clause\n"
    "p wcnf 3 4 10\n"
    "10 1 2 0\n"
    "3 -1 0\n"
    "2 -2 0\n"
    "1 3 0\n";

TEST(UbcsatProgram, CommandLine) {
  const std::string inst = shellQuote(writeTemp(SMALL, "small.wcnf"));
  const std::string broken = shellQuote(writeTemp("p wcnf 2 1\n5 1 3 0\n", "broken.wcnf"));
  struct Case {
    const char* name;
    std::string args;
    int status;
    const char* errHas;  // on standard error, for a failure
  };
  const std::vector<Case> cases = {
      {"the solver's command line",
       "-alg irots -w -seed 0 -runs 10 -cutoff 300 -r bestsol -r out /dev/null -inst " + inst, 0, ""},
      {"any order", "-inst " + inst + " -r out /dev/null -cutoff 300 -w -r bestsol -runs 10 -seed 0 -alg irots",
       0, ""},
      {"defaults for what is left out", "-inst " + inst, 0, ""},
      {"unknown argument", "-alg irots -inst " + inst + " -v", 1, "unknown argument '-v'"},
      {"stray word", "-inst " + inst + " bestsol", 1, "unknown argument 'bestsol'"},
      {"other algorithm", "-alg walksat -inst " + inst, 1, "unknown algorithm"},
      {"value missing", "-inst " + inst + " -seed", 1, "-seed needs a value"},
      {"negative runs", "-runs -3 -inst " + inst, 1, "-runs takes a number"},
      {"cutoff not a number", "-cutoff 1e5 -inst " + inst, 1, "-cutoff takes a number"},
      {"seed beyond 64 bits", "-seed 18446744073709551616 -inst " + inst, 1, "-seed takes a number"},
      {"unknown report", "-r stats -inst " + inst, 1, "unknown report"},
      {"out report without file", "-inst " + inst + " -r out", 1, "-r out needs a file name"},
      {"repeated option", "-seed 1 -seed 2 -inst " + inst, 1, "-seed given twice"},
      {"no instance", "-alg irots -runs 2", 1, "no instance"},
      {"missing instance file", "-inst /nonexistent/x.wcnf", 1, "cannot read /nonexistent/x.wcnf"},
      {"malformed instance", "-w -inst " + broken, 1, "broken.wcnf:2: literal 3 exceeds"},
      {"directory as instance", "-inst " + shellQuote(scratchDir()), 1, "Is a directory"},
  };
  for (const Case& c : cases) {
    Program p = runUbcsat(c.args);
    EXPECT_EQ(p.status, c.status) << c.name << "\n" << p.err;
    if (c.status != 0) {
      EXPECT_NE(p.err.find(c.errHas), std::string::npos) << c.name << "\n" << p.err;
      EXPECT_EQ(p.out, "") << c.name;
      const bool aboutTheFile = std::string(c.name).find("instance") != std::string::npos &&
                                std::string(c.name) != "no instance";
      EXPECT_EQ(p.err.find("usage: ") != std::string::npos, !aboutTheFile) << c.name;
    } else {
      EXPECT_EQ(p.err, "") << c.name;
    }
  }
  // A text instead of a search: no instance needed.
  for (const char* help : {"-h", "--help -runs 2"}) {
    Program p = runUbcsat(help);
    EXPECT_EQ(p.status, 0) << help << "\n" << p.err;
    EXPECT_EQ(p.out.rfind("usage: ", 0), 0u) << help << "\n" << p.out;
    EXPECT_EQ(p.err, "") << help;
  }
  Program v = runUbcsat("--version");
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "ubcsat (tolvamex) " TOLVAMEX_VERSION "\n");
}

// Every record costs what its assignment costs; weights count with -w only;
// the runs find the optimum of a small formula with a hard clause.
TEST(UbcsatProgram, ReportLayoutAndCosts) {
  TestFormula f;
  f.nvars = 3;
  f.weighted = true;
  f.top = 10;
  f.clauses = {{10, {1, 2}}, {3, {-1}}, {2, {-2}}, {1, {3}}};
  const std::string inst = shellQuote(writeTemp(f.text(), "small.wcnf"));
  const std::string summary = writeTemp("", "summary");
  for (bool weighted : {true, false}) {
    Program p = runUbcsat(std::string("-alg irots") + (weighted ? " -w" : "") +
                          " -seed 5 -runs 4 -cutoff 300 -r bestsol -r out " + shellQuote(summary) +
                          " -inst " + inst);
    ASSERT_EQ(p.status, 0) << p.err;
    std::string header;
    std::vector<Record> records = parseReport(p.out, header);
    ASSERT_EQ(records.size(), 4u) << p.out;
    EXPECT_FALSE(header.empty());
    TestFormula counted = f;
    if (!weighted)
      for (TestClause& c : counted.clauses) c.weight = 1;
    for (size_t i = 0; i < records.size(); ++i) {
      const Record& r = records[i];
      EXPECT_EQ(r.run, (long long)i + 1);
      ASSERT_EQ(r.assignment.size(), 3u);
      EXPECT_EQ(r.assignment.find_first_not_of("01"), std::string::npos);
      EXPECT_EQ(r.cost, u128(costOf(counted, valuesOf(r.assignment, header, 3))));
      EXPECT_EQ(r.found, r.cost == "0" ? "1" : "0");
    }
    // Optimum: x2 true (the hard clause), x1 false, x3 true: cost 2 with
    // weights, 1 without.
    EXPECT_EQ(records[0].cost, weighted ? "2" : "1");
    std::istringstream s(slurp(summary));
    std::string line;
    int lines = 0;
    while (std::getline(s, line)) ++lines;
    EXPECT_EQ(lines, 5) << "header and one line per run";
  }
}

// The whole output is compared, header included, so nothing that differs between two runs, such as
// a time, may be printed there.
TEST(UbcsatProgram, SameSeedSameRuns) {
  std::mt19937_64 rng(7);
  TestFormula f = randomFormula(rng, {16, 60, 3, true, true, 20});
  const std::string inst = shellQuote(writeTemp(f.text()));
  const std::string args = "-w -seed 42 -runs 5 -cutoff 50 -inst " + inst;
  Program a = runUbcsat(args), b = runUbcsat(args);
  ASSERT_EQ(a.status, 0);
  EXPECT_EQ(a.out, b.out);
}

// Costs are exact beyond 64 bits, empty clauses included; a formula without
// variables still has four fields per record.
TEST(UbcsatProgram, EdgeFormulas) {
  struct Case {
    const char* name;
    const char* text;
    const char* cost;
    const char* assignment;
  };
  const std::vector<Case> cases = {
      {"no variables", "p cnf 0 0\n", "0", "-"},
      {"only an empty clause", "p wcnf 0 1\n7 0\n", "7", "-"},
      // Hard clauses may weigh anything (the soft ones must total below
      // 2^64, as for the solver).
      {"costs beyond 64 bits",
       "p wcnf 1 3 9223372036854775808\n9223372036854775808 1 0\n9223372036854775808 -1 0\n"
       "18446744073709551615 0\n",
       "27670116110564327423", nullptr},
      {"tautologies and repeats", "p cnf 2 3\n1 -1 0\n2 2 0\n-2 -2 0\n", "1", nullptr},
  };
  for (const Case& c : cases) {
    Program p = runUbcsat("-w -runs 2 -cutoff 100 -inst " + shellQuote(writeTemp(c.text)));
    ASSERT_EQ(p.status, 0) << c.name << p.err;
    std::string header;
    std::vector<Record> records = parseReport(p.out, header);
    ASSERT_EQ(records.size(), 2u) << c.name << "\n" << p.out;
    for (const Record& r : records) {
      EXPECT_EQ(r.cost, c.cost) << c.name;
      if (c.assignment) {
        EXPECT_EQ(r.assignment, c.assignment) << c.name;
      }
    }
  }
}

// Variables that no clause names take no place: a file declaring 2^26
// variables and using one gets a report of a few bytes. Those that a clause
// names get the values they would get if every variable had a place: the
// twin of each formula that names every variable in more clauses that
// cost nothing (a tautology; weight 0 with -w) reports the same runs on
// them. The gaps include ones long enough to be jumped over.
TEST(UbcsatProgram, UnnamedVariablesTakeNoPlace) {
  {
    Program p = runUbcsat("-seed 0 -runs 10 -cutoff 100000 -inst " +
                          shellQuote(writeTemp("p cnf 67108864 1\n1 0\n", "wide.cnf")));
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_LT(p.out.size(), 1000u);
    std::string header;
    std::vector<Record> records = parseReport(p.out, header);
    EXPECT_EQ(header, "# run found cost assignment variables 1");
    ASSERT_EQ(records.size(), 10u);
    for (const Record& r : records) EXPECT_EQ(r.assignment, "1");
  }
  struct Case {
    const char* name;
    int fileVars;
    std::vector<int> named;
    bool weighted;
  };
  const std::vector<Case> cases = {
      {"every variable named", 12, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, false},
      {"small gaps", 40, {2, 3, 9, 17, 18, 30}, true},
      {"long gaps jumped over", 300000, {5, 40000, 40001, 170000, 299999}, false},
      {"a long gap at the end", 250000, {1, 3, 4, 8, 100}, true},
  };
  std::mt19937_64 rng(5);
  for (const Case& c : cases) {
    TestFormula f;
    f.nvars = c.fileVars;
    f.weighted = c.weighted;
    for (int i = 0; i < 30; ++i) {
      TestClause clause{c.weighted ? rng() % 5 + 1 : 1, {}};
      for (int k = 0; k < 3; ++k) {
        const int v = c.named[(size_t)(rng() % c.named.size())];
        clause.lits.push_back(rng() & 1 ? v : -v);
      }
      f.clauses.push_back(clause);
    }
    // Each named variable in some clause.
    for (int v : c.named) f.clauses.push_back({1, {v, c.named[0]}});
    // The clauses that name every variable hold at most 10000 literals each,
    // below the most distinct literals a clause may hold.
    TestFormula twin = f;
    for (int from = 1; from <= c.fileVars; from += 10000) {
      TestClause all{c.weighted ? 0ULL : 1ULL, {}};
      for (int v = from; v <= c.fileVars && v < from + 10000; ++v) all.lits.push_back(v);
      if (!c.weighted) all.lits.push_back(-all.lits[0]);
      twin.clauses.push_back(all);
    }
    const std::string args =
        std::string(c.weighted ? "-w " : "") + "-seed 3 -runs 4 -cutoff 200 -inst ";
    Program a = runUbcsat(args + shellQuote(writeTemp(f.text(), "sparse.wcnf")));
    Program b = runUbcsat(args + shellQuote(writeTemp(twin.text(), "twin.wcnf")));
    ASSERT_EQ(a.status, 0) << c.name << a.err;
    ASSERT_EQ(b.status, 0) << c.name << b.err;
    std::string headerA, headerB;
    std::vector<Record> ra = parseReport(a.out, headerA), rb = parseReport(b.out, headerB);
    EXPECT_EQ(headerB, "# run found cost assignment variables 1-" + std::to_string(c.fileVars))
        << c.name;
    ASSERT_EQ(ra.size(), 4u) << c.name;
    ASSERT_EQ(rb.size(), 4u) << c.name;
    for (size_t r = 0; r < ra.size(); ++r) {
      EXPECT_EQ(ra[r].cost, rb[r].cost) << c.name;
      std::string projected;
      for (int v : c.named) projected += rb[r].assignment[(size_t)v - 1];
      EXPECT_EQ(ra[r].assignment, projected) << c.name << " run " << r + 1;
    }
  }
}

// Jumping over draws leaves the generator where the draws would.
TEST(UbcsatSearch, JumpOverDrawsMatchesDrawing) {
  for (uint64_t count : {0ULL, 1ULL, 2ULL, 63ULL, 64ULL, 255ULL, 256ULL, 1000ULL, 16383ULL,
                         16384ULL, 70001ULL, 1ULL << 20}) {
    SlsRandom drawn(11), jumped(11), discarded(11);
    for (uint64_t i = 0; i < count; ++i) drawn.next();
    jumped.jump(count);
    discarded.discard(count);
    for (int i = 0; i < 4; ++i) {
      const uint64_t x = drawn.next();
      EXPECT_EQ(jumped.next(), x) << count;
      EXPECT_EQ(discarded.next(), x) << count;
    }
  }
  // Jumps add up, far beyond what could be drawn.
  SlsRandom once(3), twice(3);
  once.jump(1ULL << 50);
  twice.jump(1ULL << 49);
  twice.jump(1ULL << 49);
  EXPECT_EQ(once.next(), twice.next());
}

// The best of ten short runs is the optimum of small random formulas of
// every kind (unweighted, weighted, with hard clauses).
TEST(UbcsatProgram, FindsTheOptimumOfSmallFormulas) {
  const std::vector<RandomShape> shapes = {
      {14, 70, 3, false, false, 1},
      {14, 70, 3, true, false, 50},
      {14, 60, 3, true, true, 20},
  };
  std::mt19937_64 rng(2026);
  for (const RandomShape& shape : shapes) {
    for (int i = 0; i < 8; ++i) {
      TestFormula f = randomFormula(rng, shape);
      unsigned long long opt = 0;
      if (!bruteOptimum(f, opt)) continue;  // no assignment below top
      Program p = runUbcsat(std::string(f.weighted ? "-w " : "") +
                            "-seed 0 -runs 10 -cutoff 1400 -inst " + shellQuote(writeTemp(f.text())));
      ASSERT_EQ(p.status, 0) << p.err;
      std::string header;
      std::vector<Record> records = parseReport(p.out, header);
      ASSERT_EQ(records.size(), 10u);
      std::string best;
      unsigned __int128 bestCost = ~(unsigned __int128)0;
      for (const Record& r : records) {
        unsigned __int128 c = costOf(f, valuesOf(r.assignment, header, f.nvars));
        EXPECT_EQ(u128(c), r.cost);
        if (c < bestCost) bestCost = c;
      }
      EXPECT_EQ(u128(bestCost), std::to_string(opt)) << f.text();
    }
  }
}

// The incremental scores, true counts and falsified lists agree with a
// recount wherever a run stops, and the reported best costs what it says.
TEST(UbcsatSearch, IncrementalStateMatchesRecount) {
  std::mt19937_64 gen(99);
  for (int i = 0; i < 40; ++i) {
    TestFormula f = randomFormula(gen, {12, 50, 5, true, true, 30});
    const std::string text = f.text();
    SlsInstance in;
    std::string error;
    ASSERT_TRUE(parseSlsInstance(text.data(), text.size(), "t", true, in, error)) << error;
    // One search object and one generator serve all six cutoffs, so state left over from an
    // earlier run would show up in a later one. Cutoff 0 allows no step and so checks the starting
    // state by itself.
    SlsSearch search(in);
    SlsRandom rng((uint64_t)i);
    for (long long cutoff : {0LL, 1LL, 2LL, 7LL, 40LL, 300LL}) {
      SlsRunResult r = search.run(rng, cutoff);
      ASSERT_TRUE(search.consistent()) << text << "cutoff " << cutoff;
      EXPECT_LE(r.steps, cutoff);
      EXPECT_EQ(in.costOf(r.best), r.cost);
      EXPECT_EQ(in.costOf(search.values()), search.currentCost());
      // The assignment a run stops at is a candidate for the best too, so the best may not cost
      // more.
      EXPECT_LE(r.cost, search.currentCost());
    }
  }
}

TEST(UbcsatSearch, ReadingKeepsWhatCosts) {
  // Without -w every clause weighs 1, and the file's top still decides
  // which clauses are hard.
  const std::string text = "p wcnf 2 5 5\n5 1 2 0\n3 -1 0\n0 2 0\n4 0\n2 1 -1 0\n";
  struct Case {
    bool weighted;
    std::vector<Weight> weights;
    std::vector<unsigned char> hard;
    int fixed;
  };
  // With weights, (1 2) reaches the top of 5 and is hard, (-1) keeps its 3, the clause of weight 0
  // and the tautology vanish, and the empty clause becomes a fixed cost of 4. Without them the
  // weight-0 clause stays and counts 1 like the others, none is expected to be hard, and the empty
  // clause costs 1.
  for (const Case& c : {Case{true, {5, 3}, {1, 0}, 4}, Case{false, {1, 1, 1}, {0, 0, 0}, 1}}) {
    SlsInstance in;
    std::string error;
    ASSERT_TRUE(parseSlsInstance(text.data(), text.size(), "t", c.weighted, in, error)) << error;
    EXPECT_EQ(in.weight, c.weights);
    EXPECT_EQ(in.hard, c.hard);
    EXPECT_EQ((int)in.fixedCost, c.fixed);
  }
}

// A formula read from standard input reaches the program as a copy written
// from the clauses as read: the program must read it as the same formula.
TEST(UbcsatSearch, CopyOfStandardInputReadsAsTheInput) {
  const std::vector<std::string> texts = {
      "p cnf 5 4\n1 -2 0\n2 2 -3 0\n1 -1 0\n0\n",
      "p cnf 3 2 1\n1 2 0\n-3 0\n",
      "p wcnf 3 4\n5 1 2 0\n0 -1 0\n7 3 -3 0\n9223372036854775809 -2 0\n",
      "p wcnf 3 3 10\n4 1 0\n12 -1 2 0\n10 -3 0\n",
      "c 2022\nh 1 -2 0\n3 2 0\n0 -1 0\nh 4 0\n",
      "",
  };
  for (const std::string& text : texts) {
    auto f = load(text);
    ASSERT_EQ(f->input.loadStatus, LOAD_OK) << text << f->input.inputError;
    const std::string path = writeTemp("", "copy.wcnf");
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(writeClausesAsRead(*f, fd));
    close(fd);
    const std::string copy = slurp(path);
    for (bool weighted : {true, false}) {
      SlsInstance a, b;
      std::string error;
      ASSERT_TRUE(parseSlsInstance(text.data(), text.size(), "t", weighted, a, error)) << error;
      ASSERT_TRUE(parseSlsInstance(copy.data(), copy.size(), "t", weighted, b, error)) << error;
      EXPECT_EQ(a.numVars, b.numVars) << text << copy;
      EXPECT_EQ(a.top, b.top) << text << copy;
      EXPECT_EQ(a.litStart, b.litStart) << text;
      EXPECT_EQ(a.lits, b.lits) << text;
      EXPECT_EQ(a.weight, b.weight) << text;
      EXPECT_EQ(a.hard, b.hard) << text;
      EXPECT_TRUE(a.fixedCost == b.fixedCost) << text;
      EXPECT_EQ(a.inputClauses, b.inputClauses) << text;
      EXPECT_EQ(a.occ, b.occ) << text;
    }
  }
}

}  // namespace
