// The initial upper bound: paths, cutoff and command of the ubcsat run, the
// reading of its report, the private directory, and where the program is
// found. Stand-in ubcsat scripts forge reports where a case needs one.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "search/initial_bound.h"
#include "helpers.h"
#include "run/stop.h"

using namespace testing_support;

namespace {

std::string dirOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void writeScript(const std::string& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  chmod(path.c_str(), 0755);
}

// Five soft unit clauses of weights 8, 4, 2, 1, 1 and a hard clause (x4 | x5):
// an assignment that satisfies the hard clause costs the weights of its false
// variables. The top is 100.
const char* const UNITS =
    "p wcnf 5 6 100\n8 1 0\n4 2 0\n2 3 0\n1 4 0\n1 5 0\n100 4 5 0\n";

std::string valuesOf(const CNF_Formula& f) {
  std::string s;
  for (int i = 1; i <= f.numVars; ++i) s += f.bestValue[i] > 0 ? '1' : f.bestValue[i] < 0 ? '0' : '.';
  return s;
}

// Runs the reading on a report text, after a stop when stopped.
void adopt(CNF_Formula& f, const std::string& report, bool stopped = false) {
  const std::string path = writeTemp(report, "report");
  FILE* in = std::fopen(path.c_str(), "r");
  ASSERT_NE(in, nullptr);
  StopFlag stop;
  if (stopped) stop.request();
  adoptLocalSearchResult(f, in, &stop);
  std::fclose(in);
}

// What initialUpperBoundWith printed.
std::string runStep(CNF_Formula& f, const std::string& path, const std::string& program, long long pid) {
  FILE* out = std::tmpfile();
  initialUpperBoundWith(f, path.c_str(), program, pid, out);
  std::rewind(out);
  std::string text;
  char buf[4096];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, out)) > 0) text.append(buf, got);
  std::fclose(out);
  return text;
}

TEST(InitialBound, Cutoff) {
  const std::vector<std::pair<long long, long long>> cases = {
      {0, 0}, {1, 100}, {50, 5000}, {1000, 100000}, {1001, 100000},
      {30000000, 100000}, {INT_MAX, 100000}};
  for (const auto& c : cases) EXPECT_EQ(localSearchCutoff(c.first), c.second) << c.first;
}

TEST(InitialBound, Paths) {
  struct Case {
    std::string root, input;
    long long pid;
    bool fits;
    std::string dir, result;
  };
  const std::string longBase(980, 'b');
  const std::vector<Case> cases = {
      {"/tmp", "dir/sub/f.wcnf", 777, true, "/tmp/tolvamex 777 f.wcnf/", "/tmp/tolvamex 777 f.wcnf/f.wcnf"},
      {"/tmp", "f.cnf", 12, true, "/tmp/tolvamex 12 f.cnf/", "/tmp/tolvamex 12 f.cnf/f.cnf"},
      {"/tmp", "/abs/it's a file", 5, true, "/tmp/tolvamex 5 it's a file/", "/tmp/tolvamex 5 it's a file/it's a file"},
      {"/scratch/job 7", "f.cnf", 3, true, "/scratch/job 7/tolvamex 3 f.cnf/", "/scratch/job 7/tolvamex 3 f.cnf/f.cnf"},
      {"/", "f.cnf", 3, true, "/tolvamex 3 f.cnf/", "/tolvamex 3 f.cnf/f.cnf"},
      {"/tmp", "x/" + longBase, 1, false, "", ""},
      {"/" + std::string(990, 'r'), "f", 1, false, "", ""},
  };
  for (const Case& c : cases) {
    std::string dir, result;
    EXPECT_EQ(localSearchPaths(c.root, c.input.c_str(), c.pid, dir, result), c.fits) << c.input;
    if (c.fits) {
      EXPECT_EQ(dir, c.dir);
      EXPECT_EQ(result, c.result);
    }
  }
}

// The private directory goes under $TMPDIR, as the programs of a batch
// system's job expect; without it, or with it empty, under /tmp.
TEST(InitialBound, TemporaryRootFollowsTmpdir) {
  const char* saved = std::getenv("TMPDIR");
  const std::string kept = saved ? saved : "";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {nullptr, "/tmp"}, {"", "/tmp"}, {"/scratch", "/scratch"}, {"/scratch//", "/scratch"},
      {"/", "/"}, {"rel dir", "rel dir"}};
  for (const auto& c : cases) {
    if (c.first)
      setenv("TMPDIR", c.first, 1);
    else
      unsetenv("TMPDIR");
    EXPECT_EQ(temporaryRoot(), c.second) << (c.first ? c.first : "unset");
  }
  if (saved)
    setenv("TMPDIR", kept.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

TEST(InitialBound, Arguments) {
  EXPECT_EQ(localSearchArguments("./ubcsat", false, 5000, "dir/sub/f.cnf"),
            (std::vector<std::string>{"./ubcsat", "-alg", "irots", "-seed", "0", "-runs", "10",
                                      "-cutoff", "5000", "-r", "bestsol", "-r", "out", "/dev/null",
                                      "-inst", "dir/sub/f.cnf"}));
  const std::vector<std::string> w = localSearchArguments("./ubcsat", true, 0, "f.wcnf");
  EXPECT_EQ(std::vector<std::string>(w.begin(), w.begin() + 5),
            (std::vector<std::string>{"./ubcsat", "-alg", "irots", "-w", "-seed"}));
}

// No shell: whatever a path holds reaches the program as one argument,
// unchanged, and the report lands in the result file.
TEST(InitialBound, ArgumentsReachTheProgramUnchanged) {
  const std::string dir = dirOf(writeTemp("", "x"));
  const std::string program = dir + "/echo args";
  writeScript(program, "for a in \"$@\"; do printf '[%s]' \"$a\"; done\n");
  const std::string nasty = "a b'c\"d$(touch " + dir + "/pwned)`e`\\f*\n;g&h|";
  const std::string result = dir + "/re sult";
  EXPECT_FALSE(runLocalSearchProgram(localSearchArguments(program, false, 3, nasty), result, nullptr).stopped);
  EXPECT_EQ(slurp(result),
            "[-alg][irots][-seed][0][-runs][10][-cutoff][3][-r][bestsol][-r][out][/dev/null][-inst][" +
                nasty + "]");
  EXPECT_FALSE(exists(dir + "/pwned"));
  // The result file is created, never reused: an existing one is left alone.
  std::ofstream(dir + "/taken") << "keep";
  EXPECT_EQ(runLocalSearchProgram(localSearchArguments(program, false, 3, "i"), dir + "/taken", nullptr)
                .startError,
            EEXIST);
  EXPECT_EQ(slurp(dir + "/taken"), "keep");
}

// A stop ends the program at once; the lines it wrote before stay.
TEST(InitialBound, StopEndsTheProgram) {
  const std::string dir = dirOf(writeTemp("", "x"));
  const std::string program = dir + "/slow";
  writeScript(program, "printf 'h\\n1 0 3 11\\n'\nexec sleep 30\n");
  StopFlag stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request();
  });
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(runLocalSearchProgram({program}, dir + "/out", &stop).stopped);
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20)) << "not ended";
  EXPECT_EQ(slurp(dir + "/out"), "h\n1 0 3 11\n");
}

// An exit() in the middle of the step, as an exit for lack of memory would
// make it, still removes the private directory with the copy of the input
// in it; the program dies with the solver.
TEST(InitialBound, ExitDuringTheStepLeavesNothing) {
  // The step runs in a fresh process (this test run anew up to EXPECT_EXIT):
  // its exit removes that process's temporary files, not this one's. Both
  // find the stand-in through the environment.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* given = std::getenv("TOLVAMEX_EXIT_TEST_DIR");
  std::string dir;
  if (given) {
    dir = given;
  } else {
    char tmpl[] = "/tmp/tolvamex-exit-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    setenv("TOLVAMEX_EXIT_TEST_DIR", tmpl, 1);
  }
  const std::string program = dir + "/ubcsat";
  writeScript(program, "echo $$ $PPID > '" + dir + "/pid.tmp'\nmv '" + dir + "/pid.tmp' '" + dir +
                           "/pid'\nexec sleep 600\n");
  const std::string text = UNITS;
  auto f = load(text);
  const std::vector<char> copy(text.begin(), text.end());
  EXPECT_EXIT(
      {
        std::thread([&] {
          for (int i = 0; i < 30000 && !exists(dir + "/pid"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          std::exit(3);
        }).detach();
        FILE* out = std::fopen("/dev/null", "w");
        initialUpperBoundWith(*f, "-", program, getpid(), out, nullptr, &copy);
        std::exit(0);
      },
      testing::ExitedWithCode(3), "");
  unsetenv("TOLVAMEX_EXIT_TEST_DIR");
  pid_t programPid = 0, solver = 0;
  std::ifstream(dir + "/pid") >> programPid >> solver;
  ASSERT_GT(programPid, 0) << "the program never ran";
  ASSERT_GT(solver, 0);
  EXPECT_FALSE(exists("/tmp/tolvamex " + std::to_string(solver) + " -"));
  bool gone = false;
  for (int i = 0; i < 3000 && !gone; ++i) {
    gone = kill(programPid, 0) != 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone) << "the program was left running";
  unlink((dir + "/pid").c_str());
  unlink(program.c_str());
  rmdir(dir.c_str());
}

// Variables that no clause names change nothing in a run: a file whose
// variables lie far apart prints, line for line, what its twin prints, the
// twin naming every variable in a tautology (which neither the solver nor
// the local search works on, but which gives every variable a place in the
// local search's assignments).
TEST(InitialBound, UnnamedVariablesLeaveTheRunAsItWas) {
  const std::vector<int> named = {3, 4, 9, 20000, 20001, 20002, 41000, 41007, 59990, 60000};
  std::mt19937_64 rng(17);
  for (bool weighted : {false, true}) {
    TestFormula f;
    f.nvars = 60010;
    f.weighted = weighted;
    f.top = weighted ? 200 : 0;
    for (int i = 0; i < 45; ++i) {
      TestClause c{weighted ? (i % 9 == 0 ? 200ULL : rng() % 7 + 1) : 1ULL, {}};
      for (int k = 0; k < 3; ++k) {
        const int v = named[(size_t)(rng() % named.size())];
        c.lits.push_back(rng() & 1 ? v : -v);
      }
      f.clauses.push_back(c);
    }
    TestFormula twin = f;
    TestClause all{1, {-1}};
    for (int v = 1; v <= f.nvars; ++v) all.lits.push_back(v);
    twin.clauses.push_back(all);
    const RunResult a = runSolver(shellQuote(writeTemp(f.text(), weighted ? "f.wcnf" : "f.cnf")));
    const RunResult b = runSolver(shellQuote(writeTemp(twin.text(), weighted ? "f.wcnf" : "f.cnf")));
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_NE(a.out.find("o "), std::string::npos);
    EXPECT_EQ(a.out, b.out) << (weighted ? "weighted" : "unweighted");
  }
}

TEST(InitialBound, ReadingTheReport) {
  struct Case {
    const char* name;
    std::string report;
    unsigned long long cost;  // 100: nothing taken
    const char* values;       // internal order, '.' never set
    bool stopped = false;     // read after a stop
  };
  const std::vector<Case> cases = {
      {"cheapest wins, the first of equals", "h\n1 0 9 01101\n2 0 9 01101\n3 0 7 10001\n4 0 7 10010\n5 0 9 01101\n",
       7, "10001"},
      {"the reported figure is recounted", "h\n1 1 0 01101\n", 9, "01101"},
      {"a reported 12.9 costing 13 gives 13", "h\n1 0 12.9 00101\n", 13, "00101"},
      {"a later cheaper record still counts", "h\n1 0 12.9 00101\n2 0 12.5 00111\n", 12, "00111"},
      {"equal to the bound is not taken", "h\n1 0 9 01101\n2 0 9 01110\n", 9, "01101"},
      {"a falsified hard clause is not taken", "h\n1 0 2 11100\n", 100, "....."},
      {"a short assignment is skipped", "h\n1 0 1 1110\n2 0 1 11101\n", 1, "11101"},
      {"an unreadable cost ends the reading", "h\n1 0 abc 11111\n2 0 0 11111\n", 100, "....."},
      {"a cut record is ignored", "h\n1 0 9 01101\n2 0 3", 9, "01101"},
      {"the first line is never a record", "1 0 0 11111\n2 0 1 11101\n", 1, "11101"},
      {"no line break, no records", "1 0 0 11111", 100, "....."},
      {"empty report", "", 100, "....."},
      {"ten records at most",
       "h\n" + std::string("1 0 9 01101\n") + "2 0 9 01101\n3 0 9 01101\n4 0 9 01101\n5 0 9 01101\n"
           "6 0 9 01101\n7 0 9 01101\n8 0 9 01101\n9 0 9 01101\n10 0 9 01101\n11 1 0 11111\n",
       9, "01101"},
      {"any character but 0 is true", "h\n1 0 5 xy1z1\n", 0, "11111"},
      {"characters beyond the variables are ignored", "h\n1 0 0 11111000\n", 0, "11111"},
      // After a stop one recount only, of the record reporting the lowest
      // cost: a report that lies about it then yields a worse bound.
      {"a lying report, recounted whole", "h\n1 0 0 01101\n2 0 7 10001\n", 7, "10001"},
      {"a lying report after a stop", "h\n1 0 0 01101\n2 0 7 10001\n", 9, "01101", true},
      {"after a stop, the first of the lowest", "h\n1 0 9 01110\n2 0 7 10001\n3 0 7 10010\n", 7,
       "10001", true},
      {"after a stop, nothing readable", "h\n1 0 abc 11111\n", 100, ".....", true},
  };
  for (const Case& c : cases) {
    auto f = load(UNITS);
    ASSERT_EQ(f->top, 100u);
    adopt(*f, c.report, c.stopped);
    EXPECT_EQ(f->bestCost, c.cost) << c.name;
    EXPECT_EQ(valuesOf(*f), c.values) << c.name;
  }
}

// Variables are renumbered by first occurrence; one that occurs nowhere takes
// no value; an empty clause costs its weight.
TEST(InitialBound, ReadingUsesTheFileNumbering) {
  auto f = load("p wcnf 4 3 50\n3 0\n5 1 -2 0\n2 4 0\n");
  ASSERT_EQ(f->numVars, 3);
  ASSERT_LT(f->toInternal[3], 0);
  adopt(*f, "h\n1 0 0 0101\n");
  EXPECT_EQ(f->bestCost, 8u);  // empty clause 3 + (x1 | -x2) 5
  EXPECT_EQ(valuesOf(*f), "101");  // variables 2, 1, 4
}

// ubcsat lists the variables its assignments cover: those the clauses name,
// a tautology's too. The list is trusted only as far as it is well formed
// and covers every variable of the formula; a header without the list
// stands for every variable of the file.
TEST(InitialBound, ReadingAListedReport) {
  // Internal order 500, 3, 900 (a clause's literals are sorted); 7 is named
  // by a tautology only.
  const char* const text = "p wcnf 1000 3 50\n5 3 -500 0\n2 900 0\n1 7 -7 0\n";
  std::string dense(1000, '0');
  dense[2] = dense[899] = '1';
  const std::string listed = "# run found cost assignment variables ";
  struct Case {
    const char* name;
    std::string report;
    unsigned long long cost;  // 50: nothing taken
    const char* values;       // internal order, '.' never set
  };
  const std::vector<Case> cases = {
      {"one character per listed variable", listed + "3 7 500 900\n1 0 0 1001\n", 0, "011"},
      {"ranges", listed + "2-3 7 500-501 900\n1 0 0 010011\n", 0, "011"},
      {"a short assignment is skipped", listed + "3 7 500 900\n1 0 0 101\n2 0 0 1011\n", 0, "111"},
      {"no list: every variable of the file", "h\n1 0 0 " + dense + "\n", 0, "011"},
      {"a variable of the formula missing", listed + "3 7 500\n1 0 0 100\n", 50, "..."},
      {"decreasing", listed + "500 3 900\n1 0 0 101\n", 50, "..."},
      {"overlapping ranges", listed + "3-600 500-900\n1 0 0 " + dense + "\n", 50, "..."},
      {"a reversed range", listed + "3 900-500\n1 0 0 " + dense + "\n", 50, "..."},
      {"variable 0", listed + "0 3 500 900\n1 0 0 01001\n", 50, "..."},
      {"not a number", listed + "3 x 500 900\n1 0 0 10001\n", 50, "..."},
      {"beyond 2^31", listed + "3 500 900 2147483648\n1 0 0 1001\n", 50, "..."},
      {"a range far beyond the file", listed + "3 500 900-2147483647\n1 0 0 101\n", 50, "..."},
  };
  for (const Case& c : cases) {
    auto f = load(text);
    ASSERT_EQ(f->numVars, 3);
    ASSERT_EQ(f->bestCost, 50u);
    adopt(*f, c.report);
    EXPECT_EQ(f->bestCost, c.cost) << c.name;
    EXPECT_EQ(valuesOf(*f), c.values) << c.name;
  }
}

struct StandIn {
  std::string dir, program;
  explicit StandIn(const std::string& report) {
    dir = dirOf(writeTemp("", "x"));
    program = dir + "/ubcsat";
    writeScript(program,
                "d='" + dir + "'\n"
                "printf '%s\\n' \"$@\" > \"$d/args\"\n"
                "out=$(readlink /proc/$$/fd/1)\n"
                "printf '%s' \"$out\" > \"$d/stdout\"\n"
                "stat -c %a \"$(dirname \"$out\")\" > \"$d/mode\"\n"
                "printf '" + report + "'\n");
  }
  bool ran() const { return exists(dir + "/args"); }
};

TEST(InitialBound, RunsTheProgramInAPrivateDirectory) {
  for (bool weighted : {true, false}) {
    const std::string text = weighted ? UNITS : "p cnf 3 2\n1 2 0\n-1 3 0\n";
    const std::string input = writeTemp(text, weighted ? "it's a f.wcnf" : "g.cnf");
    const std::string base = input.substr(input.rfind('/') + 1);
    StandIn standIn(weighted ? "h\\n1 0 1 11101\\n" : "h\\n1 0 0 011\\n");
    auto f = load(text);
    const long long pid = getpid();
    const std::string out = runStep(*f, input, standIn.program, pid);
    ASSERT_TRUE(standIn.ran());
    std::vector<std::string> expected = {"-alg", "irots"};
    if (weighted) expected.push_back("-w");
    for (const char* a : {"-seed", "0", "-runs", "10", "-cutoff"}) expected.push_back(a);
    expected.push_back(weighted ? "500" : "300");
    for (const char* a : {"-r", "bestsol", "-r", "out", "/dev/null", "-inst"}) expected.push_back(a);
    expected.push_back(input);
    EXPECT_EQ(lines(slurp(standIn.dir + "/args")), expected);
    const std::string dir = "/tmp/tolvamex " + std::to_string(pid) + " " + base + "/";
    EXPECT_EQ(slurp(standIn.dir + "/stdout"), dir + base);
    EXPECT_EQ(slurp(standIn.dir + "/mode"), "700\n");
    const char* bound = weighted ? "1" : "0";
    EXPECT_EQ(out, "c initial bound from the local-search program " + standIn.program +
                       "\nc initialized bestCost to " + bound + "\no " + bound + "\n");
    EXPECT_EQ(valuesOf(*f), weighted ? "11101" : "011");
    EXPECT_FALSE(exists(dir)) << "the directory is removed";
  }
}

// A directory or link already in place may belong to someone else: the step
// is skipped and what is there is left alone.
TEST(InitialBound, RefusesAnExistingDirectory) {
  const std::string input = writeTemp(UNITS, "taken.wcnf");
  const long long pid = getpid();
  const std::string dir = "/tmp/tolvamex " + std::to_string(pid) + " taken.wcnf/";
  const std::string elsewhere = dirOf(writeTemp("", "x"));
  for (bool asLink : {false, true}) {
    if (asLink)
      ASSERT_EQ(symlink(elsewhere.c_str(), dir.substr(0, dir.size() - 1).c_str()), 0);
    else
      ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
    std::ofstream(dir + "taken.wcnf") << "h\n1 0 0 11111\n";  // a forged report
    StandIn standIn("h\\n1 0 1 11101\\n");
    auto f = load(UNITS);
    const std::string out = runStep(*f, input, standIn.program, pid);
    EXPECT_EQ(out, "c skipped the initial local search: " + dir +
                       " already exists\nc initialized bestCost to 100\n");
    EXPECT_FALSE(standIn.ran());
    EXPECT_EQ(slurp(dir + "taken.wcnf"), "h\n1 0 0 11111\n");
    unlink((dir + "taken.wcnf").c_str());
    if (asLink)
      unlink(dir.substr(0, dir.size() - 1).c_str());
    else
      rmdir(dir.c_str());
  }
}

// A program that is missing, fails or reports nothing usable leaves the
// bound at the top, with a warning that says why, and no o line: there is
// no assignment to claim. A report beyond any honest size is not read, nor
// can the program write more than one byte beyond it.
TEST(InitialBound, NothingUsableWarnsAndLeavesTheTop) {
  const std::string input = writeTemp(UNITS, "m.wcnf");
  const std::string dir = dirOf(input);
  const long long limit = localSearchReportLimit((long long)load(UNITS)->raw->lits.size());
  struct Case {
    const char* name;
    std::string script;  // empty: no such program
    std::string why;     // after the program's path
  };
  const std::vector<Case> cases = {
      {"missing", "", ": No such file or directory"},
      {"failing", "printf 'h\\n1 0 x 11111\\n'\nexit 3\n", " failed with exit status 3"},
      {"killed", "kill -9 $$\n", " was ended by signal 9"},
      {"silent", "exit 0\n", " reported no assignment"},
      {"no record", "printf 'h\\n'\n", " reported no assignment"},
      {"hard clause falsified", "printf 'h\\n1 0 0 11100\\n2 0 0 00000\\n'\n",
       " reported satisfies the hard clauses"},
      {"oversized", "printf 'h\\n1 0 0 11111\\n'\nexec head -c " + std::to_string(limit) + " /dev/zero\n",
       " is larger than " + std::to_string(limit) + " bytes and was ignored"},
      {"endless", "printf 'h\\n1 0 0 11111\\n'\nexec cat /dev/zero\n",
       " is larger than " + std::to_string(limit) + " bytes and was ignored"},
  };
  for (const Case& c : cases) {
    const std::string program = dir + "/program " + c.name;
    if (!c.script.empty()) writeScript(program, c.script);
    auto f = load(UNITS);
    const std::string out = runStep(*f, input, program, getpid());
    const std::vector<std::string> got = lines(out);
    ASSERT_EQ(got.size(), 2u) << c.name << "\n" << out;
    EXPECT_EQ(got[0].rfind("c warning: ", 0), 0u) << c.name << "\n" << out;
    EXPECT_NE(got[0].find(program), std::string::npos) << c.name << "\n" << out;
    EXPECT_NE(got[0].find(c.why + ": the search starts from the top bound"), std::string::npos)
        << c.name << "\n" << out;
    EXPECT_EQ(got[1], "c initialized bestCost to 100") << c.name;
    EXPECT_EQ(valuesOf(*f), ".....") << c.name;
    EXPECT_FALSE(exists("/tmp/tolvamex " + std::to_string(getpid()) + " m.wcnf")) << c.name;
    unlink(program.c_str());
  }
  // A program that fails after an honest report still gives its bound: the
  // assignments are recounted anyway.
  const std::string program = dir + "/late failure";
  writeScript(program, "printf 'h\\n1 0 1 11101\\n'\nexit 1\n");
  auto f = load(UNITS);
  EXPECT_EQ(runStep(*f, input, program, getpid()),
            "c initial bound from the local-search program " + program +
                "\nc initialized bestCost to 1\no 1\n");
  unlink(program.c_str());
}

TEST(InitialBound, SkipsWhatDoesNotFit) {
  auto f = load(UNITS);
  EXPECT_EQ(runStep(*f, "d/" + std::string(990, 'n'), "./ubcsat", 1),
            "c skipped the initial local search: its temporary path would not fit in 1000 bytes\n"
            "c initialized bestCost to 100\n");
  // Without a shell there is no command line to fit: a long program path
  // and input path still run (here a program that does not exist).
  const std::string program = "/" + std::string(200, 'p') + "/" + std::string(300, 'q');
  EXPECT_EQ(runStep(*f, "/" + std::string(500, 'd') + "/f", program, 1),
            "c warning: cannot run the local-search program " + program +
                ": No such file or directory: the search starts from the top bound\n"
                "c initialized bestCost to 100\n");
}

struct SolverRun {
  std::string out;
  int status = -1;
};

// args: the arguments, quoted for the shell.
SolverRun runIn(const std::string& cwd, const std::string& solver, const std::string& args) {
  const std::string out = cwd + "/solver.out";
  const std::string cmd = "cd " + shellQuote(cwd) + " && " + shellQuote(solver) + " " + args +
                          " >" + shellQuote(out) + " 2>/dev/null";
  const int st = std::system(cmd.c_str());
  SolverRun r;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = slurp(out);
  return r;
}

std::string initialized(const std::string& out) {
  for (const std::string& l : lines(out))
    if (l.rfind("c initialized bestCost to ", 0) == 0) return l.substr(26);
  return "";
}

std::string programLine(const std::string& out) {
  for (const std::string& l : lines(out))
    if (l.rfind("c initial bound from ", 0) == 0 || l.rfind("c warning: ", 0) == 0) return l;
  return "";
}

// The program that --ubcsat names, else the ubcsat beside the solver (a
// build), else the one in libexec/tolvamex/ of the folder above (an
// installed solver); a ubcsat in the working directory is never run.
TEST(InitialBound, WhereTheProgramIsFound) {
  const std::string input = writeTemp(UNITS, "where.wcnf");
  const std::string prefix = dirOf(writeTemp("", "x")) + "/prefix";
  const std::string home = prefix + "/bin";  // the solver's own folder
  const std::string libexec = prefix + "/libexec/tolvamex";
  ASSERT_EQ(std::system(("mkdir -p " + shellQuote(home) + " " + shellQuote(libexec)).c_str()), 0);
  const std::string solver = home + "/tolvamex";
  ASSERT_EQ(std::system(("cp " + shellQuote(TOLVAMEX_BIN) + " " + shellQuote(solver)).c_str()), 0);
  const std::string work = dirOf(writeTemp("", "x"));
  writeScript(work + "/ubcsat", "touch ran\nprintf 'h\\n1 0 0 11111\\n'\n");  // costs 0
  writeScript(home + "/ubcsat", "printf 'h\\n1 0 2 01111\\n'\n");                // costs 8
  writeScript(libexec + "/ubcsat", "printf 'h\\n1 0 4 11011\\n'\n");             // costs 2
  writeScript(work + "/given", "printf 'h\\n1 0 4 11101\\n'\n");                 // costs 1
  struct Case {
    const char* name;
    std::string options, bound, line;
  };
  const std::vector<Case> cases = {
      {"beside", "", "8", "c initial bound from the local-search program " + home + "/ubcsat"},
      {"given", "--ubcsat ./given ", "1", "c initial bound from the local-search program ./given"},
      {"given, missing", "--ubcsat ./nowhere ", "100",
       "c warning: cannot run the local-search program ./nowhere: No such file or directory: the "
       "search starts from the top bound"},
      {"installed", "", "2",
       "c initial bound from the local-search program " + prefix + "/libexec/tolvamex/ubcsat"},
      {"none", "", "100",
       "c warning: no local-search program: neither " + home + "/ubcsat nor " + prefix +
           "/libexec/tolvamex/ubcsat is an executable file: the search starts from the top bound"},
  };
  for (const Case& c : cases) {
    if (std::string(c.name) == "installed") unlink((home + "/ubcsat").c_str());
    if (std::string(c.name) == "none") unlink((libexec + "/ubcsat").c_str());
    const std::string cmd = "cd " + shellQuote(work) + " && " + shellQuote(solver) + " " +
                            c.options + shellQuote(input) + " > out 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << c.name;
    const std::string out = slurp(work + "/out");
    EXPECT_EQ(initialized(out), c.bound) << c.name;
    EXPECT_EQ(programLine(out), c.line) << c.name;
    EXPECT_NE(out.find("c Optimal Solution = 0"), std::string::npos) << c.name << "\n" << out;
    EXPECT_FALSE(exists(work + "/ran")) << c.name << ": the working directory's ubcsat ran";
  }
}

// A helper that lies about its costs cannot make the solver print a wrong
// optimum: the bound is always what the kept assignment costs.
TEST(InitialBound, LyingHelperCannotFalsifyTheAnswer) {
  std::mt19937_64 rng(515);
  const std::string work = dirOf(writeTemp("", "x"));
  for (int i = 0; i < 30; ++i) {
    TestFormula f = randomFormula(rng, {8, 25, 3, true, true, 9});
    const std::string input = writeTemp(f.text());
    std::string report = "h\\n";
    for (int r = 0; r < 10; ++r) {
      std::string a;
      for (int v = 0; v < f.nvars; ++v) a += (char)('0' + (int)(rng() & 1));
      report += std::to_string(r + 1) + " 1 0 " + (a.empty() ? "-" : a) + "\\n";
    }
    writeScript(work + "/lying", "printf '" + report + "'\n");
    SolverRun run = runIn(work, TOLVAMEX_BIN, "--ubcsat ./lying " + shellQuote(input));
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(checkAnswer(f, parseAnswer(run.out)), "") << f.text() << run.out;
  }
}

// With the real program beside the solver, the initial bound of a small
// formula is already its optimum.
TEST(InitialBound, RealProgramFindsTheOptimum) {
  std::mt19937_64 rng(77);
  int checked = 0;
  for (int i = 0; i < 10; ++i) {
    TestFormula f = randomFormula(rng, {12, 50, 3, true, true, 30});
    unsigned long long opt = 0;
    if (!bruteOptimum(f, opt)) continue;
    RunResult r = runSolver(shellQuote(writeTemp(f.text())));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(initialized(r.out), std::to_string(opt)) << f.text();
    EXPECT_EQ(checkAnswer(f, parseAnswer(r.out)), "");
    ++checked;
  }
  EXPECT_GT(checked, 3);
}

}  // namespace

namespace {

// An o line claims an assignment that satisfies every hard clause: a
// formula whose hard clauses have none prints no o line in any mode, and a
// run stopped before any assignment was found prints none either.
TEST(InitialBound, NoOLineWithoutAnAssignment) {
  const std::vector<std::pair<const char*, std::string>> files = {
      {"classic", writeTemp("p wcnf 2 3 10\n10 1 0\n10 -1 0\n3 2 0\n", "u.wcnf")},
      {"2022", writeTemp("h 1 0\nh -1 0\n3 2 0\n", "u22.wcnf")},
      {"beyond 2^63", writeTemp("p wcnf 1 2 9223372036854775809\n9223372036854775809 1 0\n"
                                "9223372036854775809 -1 0\n", "big.wcnf")}};
  const std::vector<std::string> modes = {"",           "--portfolio ", "--engine learn ",
                                          "--engine core ", "--threads 3 ", "--cubes 2 "};
  for (const auto& [name, path] : files)
    for (const std::string& mode : modes) {
      const RunResult r = runSolver(mode + shellQuote(path));
      const Answer a = parseAnswer(r.out);
      EXPECT_TRUE(a.unsat) << name << ", " << mode << "\n" << r.out << r.err;
      EXPECT_TRUE(a.oLines.empty()) << name << ", " << mode << "\n" << r.out;
    }
  // Stopped while the local search has reported nothing yet.
  const std::string dir = dirOf(writeTemp("", "x"));
  writeScript(dir + "/endless", "exec sleep 600\n");
  const std::string hard = writeTemp("p cnf 2 2\n1 2 0\n-1 0\n", "stopped.cnf");
  const RunResult r =
      runSolver("--time-limit 0.3 --ubcsat " + shellQuote(dir + "/endless") + " " + shellQuote(hard));
  const Answer a = parseAnswer(r.out);
  EXPECT_TRUE(a.unknown) << r.out;
  EXPECT_TRUE(a.oLines.empty()) << r.out;
}

}  // namespace
