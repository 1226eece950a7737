// The command line and the output protocol, through the solver binary.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "helpers.h"

using namespace testing_support;

namespace {

TEST(CommandLine, UsageWithoutArguments) {
  RunResult r = runSolver("");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string("usage: ") + TOLVAMEX_BIN + " <cnf-file> [upper bound file]\n");
}

TEST(CommandLine, BannerIsSevenLinesOfFiftyFourCharacters) {
  std::string path = writeTemp("p cnf 1 1\n1 0\n");
  RunResult r = runSolver(shellQuote(path));
  ASSERT_EQ(r.status, 0);
  std::vector<std::string> out = lines(r.out);
  ASSERT_GE(out.size(), 7u);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(out[(size_t)i].size(), 54u) << out[(size_t)i];
    EXPECT_EQ(out[(size_t)i].rfind("c *", 0), 0u) << out[(size_t)i];
    EXPECT_EQ(out[(size_t)i].back(), '*') << out[(size_t)i];
  }
  EXPECT_EQ(out[1], "c ****************TOLVAMEX Max-Sat Solver*************");
  EXPECT_EQ(out[0], out[6]);
}

TEST(CommandLine, SecondArgumentChangesNothing) {
  std::string path = writeTemp("p wcnf 2 3\n3 1 2 0\n2 -1 0\n2 -2 0\n");
  RunResult a = runSolver(shellQuote(path));
  RunResult b = runSolver(shellQuote(path) + " /no/such/bound/file");
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(a.status, b.status);
}

TEST(CommandLine, VLineNamesEveryOriginalVariable) {
  // Variable 3 occurs only in a tautology: printed as itself. The unit
  // clauses force 1 and 4 true, 2 and 5 false.
  std::string path = writeTemp("p cnf 5 5\n1 0\n-2 0\n3 -3 0\n4 0\n-5 0\n");
  RunResult r = runSolver(shellQuote(path));
  ASSERT_EQ(r.status, 0);
  std::vector<std::string> out = lines(r.out);
  EXPECT_EQ(out.back(), "v 1 -2 3 4 -5");
  EXPECT_NE(r.out.find("s OPTIMUM FOUND\nc Optimal Solution = 0\n"), std::string::npos);

  RunResult e = runSolver(shellQuote(writeTemp("p cnf 0 0\n")));
  ASSERT_EQ(e.status, 0);
  EXPECT_EQ(lines(e.out).back(), "v");
  EXPECT_NE(e.out.find("s OPTIMUM FOUND\nc Optimal Solution = 0\n"), std::string::npos);
}

TEST(CommandLine, NoVariablesLeft) {
  // Only tautologies and empty clauses: the empty assignment is the answer.
  RunResult r = runSolver(shellQuote(writeTemp("p wcnf 2 3 100\n1 1 -1 0\n5 0\n2 0\n")));
  ASSERT_EQ(r.status, 0);
  Answer a = parseAnswer(r.out);
  EXPECT_TRUE(a.optimumFound);
  EXPECT_EQ(a.optimum, 7u);
  EXPECT_EQ(lines(r.out).back(), "v 1 2");
  // An empty hard clause makes every assignment infeasible.
  RunResult h = runSolver(shellQuote(writeTemp("p wcnf 2 2 10\n10 0\n1 1 2 0\n")));
  EXPECT_TRUE(parseAnswer(h.out).unsat);
}

TEST(CommandLine, UnsatisfiableHardPart) {
  RunResult r = runSolver(shellQuote(writeTemp("p wcnf 1 3 10\n10 1 0\n10 -1 0\n3 1 0\n")));
  ASSERT_EQ(r.status, 0);
  Answer a = parseAnswer(r.out);
  EXPECT_TRUE(a.unsat);
  EXPECT_FALSE(a.hasV);
  EXPECT_EQ(r.out.find("c Optimal Solution"), std::string::npos);
  EXPECT_NE(r.out.find("c total generalized unit propagation = "), std::string::npos);
}

TEST(CommandLine, UnopenableFileAndMissingParameterLine) {
  RunResult r = runSolver("/no/such/file.cnf");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Error in (/no/such/file.cnf) input File\n"), std::string::npos);
  EXPECT_EQ(parseAnswer(r.out).statusLines, 0);

  std::string path = std::string(TOLVAMEX_TEST_DATA) + "/broken/no-parameter-line.cnf";
  RunResult p = runSolver(shellQuote(path));
  EXPECT_EQ(p.status, 1);
  EXPECT_EQ(p.err, "Parse error: did not find the parameter line\n");
  EXPECT_EQ(parseAnswer(p.out).statusLines, 0);
}

// Every file in tests/data/broken is named after its fault; expected.txt
// gives the line and the message the solver must print for it.
TEST(BrokenInput, EachFaultGetsOneMessageWithFileAndLine) {
  std::string dir = std::string(TOLVAMEX_TEST_DATA) + "/broken/";
  std::ifstream expected(dir + "expected.txt");
  ASSERT_TRUE(expected.good());
  std::string row;
  int cases = 0;
  while (std::getline(expected, row)) {
    if (row.empty() || row[0] == '#') continue;
    size_t a = row.find('|'), b = row.find('|', a + 1);
    std::string file = row.substr(0, a), line = row.substr(a + 1, b - a - 1),
                message = row.substr(b + 1);
    RunResult r = runSolver(shellQuote(dir + file));
    EXPECT_EQ(r.status, 1) << file;
    EXPECT_EQ(r.err, "tolvamex: error: " + dir + file + ":" + line + ": " + message + "\n") << file;
    EXPECT_EQ(parseAnswer(r.out).statusLines, 0) << file << ": nothing may be solved";
    ++cases;
  }
  EXPECT_GT(cases, 0);
}

}  // namespace
