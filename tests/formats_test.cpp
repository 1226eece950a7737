// The inputs the solver accepts beside a plain classic file: the 2022 WCNF
// format, gzip and xz packaging, standard input from a pipe. Each must give
// exactly what the plain classic file gives.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "formula/dimacs.h"
#include "formula/input.h"
#include "helpers.h"
#include "sls/instance.h"

using namespace testing_support;

namespace {

// Everything the reader builds that the search reads, compared table by
// table; empty when a and b agree.
std::string stateDifference(CNF_Formula& a, CNF_Formula& b) {
  if (a.input.loadStatus != LOAD_OK || b.input.loadStatus != LOAD_OK) return "not loaded: " + a.input.inputError + b.input.inputError;
  if (a.numVars != b.numVars || a.maxVar != b.maxVar || a.input.namedVars != b.input.namedVars)
    return "variable counts differ";
  if (a.top != b.top || a.input.inputTop != b.input.inputTop || a.isWeighted != b.isWeighted) return "top differs";
  if (a.input.emptyWeight != b.input.emptyWeight || a.costAtLevel[0] != b.costAtLevel[0]) return "empty clauses differ";
  for (int v = 1; v <= a.input.namedVars; ++v)
    if (a.toInternal[v] != b.toInternal[v]) return "numbering differs at " + std::to_string(v);
  const int n = a.numVars;
  for (int l = -n; l <= n; ++l) {
    if (l == 0) continue;
    if (a.unitWeight[l] != b.unitWeight[l] || a.binaryWeight[l] != b.binaryWeight[l] ||
        a.ternaryWeight[l] != b.ternaryWeight[l] || a.longWeight[l] != b.longWeight[l])
      return "sums differ at literal " + std::to_string(l);
    if (a.occurs[l] != b.occurs[l]) return "occurrence list differs at literal " + std::to_string(l);
    for (int p : a.occurs[l])
      if (a.clauseStore.weight(p) != b.clauseStore.weight(p) ||
          a.clauseStore.header(p) != b.clauseStore.header(p))
        return "record differs at " + std::to_string(p);
  }
  if (a.rawClauseCount != b.rawClauseCount || a.raw->lits != b.raw->lits) return "raw copy differs";
  for (int k = 0; k < a.rawClauseCount; ++k)
    if (a.raw->weight[k] != b.raw->weight[k]) return "raw weight differs at clause " + std::to_string(k);
  return "";
}

bool fitsThe2022Format(const TestFormula& f) {
  if (f.clauses.empty()) return false;  // no clause, no way to tell the format
  unsigned __int128 soft = 0;
  for (const TestClause& c : f.clauses)
    if ((f.weighted ? c.weight : 1) < f.hardFrom()) soft += f.weighted ? c.weight : 1;
  return soft < (unsigned __int128)~0ULL;
}

std::vector<TestFormula> mixedFormulas(unsigned seed, int count) {
  std::mt19937_64 rng(seed);
  std::vector<TestFormula> out;
  const RandomShape shapes[] = {
      {8, 25, 4, true, true, 9},
      {10, 30, 3, false, false, 1},
      {8, 20, 3, true, true, 1000000},
      {7, 14, 3, true, true, 9, RandomShape::HUGE},
      {9, 30, 3, true, false, 9, RandomShape::KSAT},
  };
  while ((int)out.size() < count) {
    TestFormula f = randomFormula(rng, shapes[out.size() % 5]);
    if (fitsThe2022Format(f)) out.push_back(f);
  }
  return out;
}

TEST(Format2022, ReadsLikeItsClassicTwin) {
  for (const TestFormula& f : mixedFormulas(2022, 300)) {
    const TestFormula twin = f.classicTwinOf2022();
    auto a = load(f.text2022());
    auto b = load(twin.text());
    EXPECT_TRUE(a->input.format2022);
    EXPECT_FALSE(b->input.format2022);
    EXPECT_EQ(stateDifference(*a, *b), "") << f.text2022() << "\n" << twin.text();
  }
}

TEST(Format2022, Shapes) {
  struct Case {
    const char* text;
    int maxVar;
    Weight top;
  };
  const std::vector<Case> cases = {
      {"h 1 2 0\n3 -1 0\n", 2, 4},
      // Comments anywhere, blank lines, tabs, a variable left out.
      {"c hello\n\n7\t1   3 0\nc between\nh -3 0\n", 3, 8},
      {"h 0\n", 0, 1},                       // a hard empty clause: only hard clauses, top 1
      {"5 0\n2 0\n", 0, 8},                   // soft empty clauses
      {"0 1 0\n4 -1 0\n", 1, 5},              // weight 0 costs nothing
      {"9223372036854775807 1 0\n9223372036854775807 -1 0\n", 1, 18446744073709551615ULL},
      // Nothing but comments and blank space: a formula without a clause.
      {"", 0, 1},
      {"c only a comment\n", 0, 1},
      {"c one\n\n  \t\nc two", 0, 1},
  };
  for (const Case& c : cases) {
    auto f = load(c.text);
    ASSERT_EQ(f->input.loadStatus, LOAD_OK) << c.text << f->input.inputError;
    EXPECT_TRUE(f->input.format2022 && f->isWeighted) << c.text;
    EXPECT_EQ(f->maxVar, c.maxVar) << c.text;
    EXPECT_EQ(f->top, c.top) << c.text;
  }
  // A first clause line of the classic format and no parameter line: the
  // classic message, at that line.
  const std::vector<std::pair<const char*, int>> classic = {
      {"x 1 0\n", 1}, {"-1 2 0\n", 1}, {"c a\n\n-1 2 0\n", 3}, {"c a\r\rP cnf 1 1\r1 0\r", 3}};
  for (const auto& c : classic) {
    const std::string path = writeTemp(c.first);
    std::ifstream in(path);
    CNF_Formula f(in, path.c_str());
    EXPECT_EQ(f.input.loadStatus, LOAD_NO_HEADER) << c.first;
    EXPECT_EQ(f.input.inputError, path + ":" + std::to_string(c.second) +
                                ": Parse error: did not find the parameter line");
  }
}

// What both readers of the project (the solver and the local-search
// program) make of a text: the formula or the message.
struct Reading {
  std::unique_ptr<CNF_Formula> formula;
  std::string slsError;
  SlsInstance sls;
};

Reading readBoth(const std::string& text) {
  Reading r;
  const std::string path = writeTemp(text);
  std::ifstream in(path, std::ios::binary);
  r.formula = std::make_unique<CNF_Formula>(in, path.c_str());
  if (!parseSlsInstance(text.data(), text.size(), path, true, r.sls, r.slsError) &&
      r.slsError.empty())
    r.slsError = "refused without a message";
  return r;
}

// The language at its edges: each text is read exactly as its plain twin,
// or refused with its line and message, by the solver and the local-search
// program alike.
TEST(Language, EdgesReadAsTheirTwinsOrRefused) {
  struct Case {
    std::string text;
    std::string twin;     // empty: refused
    int line;             // of the refusal
    std::string message;  // after "FILE:LINE: "
  };
  const std::string longToken(300, '0');
  std::string manyLiterals = "p cnf 1 1\n";
  for (int i = 0; i <= MAX_WRITTEN_LITERALS; ++i) manyLiterals += "1 ";
  manyLiterals += "0\n";
  const std::vector<Case> cases = {
      // One clause per line in the 2022 format.
      {"h 1 0 3 -1 0\n", "", 1, "'3' after the 0 that ends clause 1 (one clause per line)"},
      {"3 1 0\nh -1 0 c note\n", "", 2, "'c' after the 0 that ends clause 2 (one clause per line)"},
      // A lone CR ends a line as LF does; CRLF is one line end.
      {"p cnf 2 2\r1 2 0\r-1 0\r", "p cnf 2 2\n1 2 0\n-1 0\n", 0, ""},
      {"c x\r\np cnf 2 2\r\n1 2 0\r\nc y\r\n-1 0\r\n", "p cnf 2 2\n1 2 0\n-1 0\n", 0, ""},
      {"c x\rh 1 2 0\r\r3 -1 0", "h 1 2 0\n3 -1 0\n", 0, ""},
      {"p cnf 2 2\r1 2 0\r\nx 0\r", "", 3, "'x' in clause 2 of 2 is not an integer"},
      {"h 1\r2 0\r", "", 1, "end of line inside clause 1 (no 0 ends it)"},
      // -0 is zero, a plus sign is allowed.
      {"p cnf 2 1\n1 2 -0\n", "p cnf 2 1\n1 2 0\n", 0, ""},
      {"3 1 -0\n", "3 1 0\n", 0, ""},
      {"p wcnf 2 1\n+3 +1 -2 0\n", "p wcnf 2 1\n3 1 -2 0\n", 0, ""},
      {"h -1 +2 0\n+3 +1 0\n", "h -1 2 0\n3 1 0\n", 0, ""},
      {"p cnf -0 1\n0\n", "p cnf 0 1\n0\n", 0, ""},
      // The first weight of a 2022 file too.
      {"+5 1 0\nh -1 0\n", "5 1 0\nh -1 0\n", 0, ""},
      // The p line has at most four fields.
      {"p wcnf 2 2 10 11\n1 1 0\n1 2 0\n", "", 1,
       "extra field '11' on the p line, after its top weight"},
      {"c\np cnf 2 1 0 x\n1 0\n", "", 2, "extra field 'x' on the p line, after its top weight"},
      // The clause count is exact: after the last clause only comments and
      // blank space, or a line starting with '%' that ends the text.
      {"p cnf 2 1\n1 2 0\nc the count is exact\n\n-1 0\n", "", 5,
       "clause 2 is one too many: the p line announces 1"},
      {"p wcnf 2 2\n3 1 2 0\n4 -1 0 x\n", "", 3,
       "'x' after clause 2 of 2, the last the p line announces"},
      {"p cnf 2 0\n\n0\n", "", 3, "clause 1 is one too many: the p line announces 0"},
      {"p cnf 2 0\nx\n", "", 2, "'x' after the p line, which announces no clause"},
      {"p cnf 2 1\n1 2 0\n\t%\n0\n", "", 3, "'%' after clause 1 of 1, the last the p line announces"},
      {"p cnf 2 1\n1 2 0\nc after\n\n \t\n", "p cnf 2 1\n1 2 0\n", 0, ""},
      {"p cnf 2 1\n1 2 0\n%\n0\n", "p cnf 2 1\n1 2 0\n", 0, ""},
      {"p cnf 2 1\n1 2 0 %\n", "", 2, "'%' after clause 1 of 1, the last the p line announces"},
      // Whatever comes before the parameter line is ignored, 2022-looking
      // clauses and errors included.
      {"1 2\np cnf 1 1\n1 0\n", "p cnf 1 1\n1 0\n", 0, ""},
      {"h 1 0\n5 -1 0\np cnf 1 1\n1 0\n", "p cnf 1 1\n1 0\n", 0, ""},
      {"x y\np\ty\np cnf 1 1\n1 0\n", "p cnf 1 1\n1 0\n", 0, ""},
      // File content in a message is escaped: no byte of it reaches the
      // terminal raw or cuts the message short.
      {"p cnf 1 1\n\x1b[2J 0\n", "", 2, "'\\x1b[2J' in clause 1 of 1 is not an integer"},
      {std::string("p cnf 1 1\n1\0 0\n", 15), "", 2, "'1\\x00' in clause 1 of 1 is not an integer"},
      {"p cnf 1 1 \x07\n1 0\n", "", 1, "top weight '\\x07' on the p line is not an integer"},
      // Lengths no sensible file reaches.
      {"p cnf 1 1\n" + longToken + "1 0\n", "", 2,
       "token '" + longToken.substr(0, 40) +
           "...' is longer than the 256 characters a token may have"},
      {"p cnf 1 1\n" + std::string(255, '0') + "1 0\n", "p cnf 1 1\n1 0\n", 0, ""},
      {"p cnf 1 1" + std::string(5000, ' ') + "\n1 0\n", "", 1,
       "the p line is longer than the 4096 characters it may have"},
      {manyLiterals, "", 2,
       "clause 1 of 1 is written with more than the 1048576 literals a clause may have"},
  };
  for (const Case& c : cases) {
    const Reading r = readBoth(c.text);
    const std::string shown = escapeControl(c.text.substr(0, 60));
    if (c.twin.empty()) {
      EXPECT_EQ(r.formula->input.loadStatus, LOAD_MALFORMED) << shown;
      const std::string prefix = r.formula->input.inputError.substr(0, r.formula->input.inputError.find(':'));
      const std::string expected = prefix + ":" + std::to_string(c.line) + ": " + c.message;
      EXPECT_EQ(r.formula->input.inputError, expected) << shown;
      EXPECT_EQ(r.slsError, expected) << shown;
    } else {
      const Reading t = readBoth(c.twin);
      EXPECT_EQ(stateDifference(*r.formula, *t.formula), "") << shown;
      EXPECT_EQ(r.formula->input.format2022, t.formula->input.format2022) << shown;
      EXPECT_EQ(r.slsError, "") << shown;
      EXPECT_EQ(r.sls.lits, t.sls.lits) << shown;
      EXPECT_EQ(r.sls.weight, t.sls.weight) << shown;
      EXPECT_EQ(r.sls.numVars, t.sls.numVars) << shown;
    }
  }
}

// What the solver prints for a file, run from a shell command line.
std::string solve(const std::string& args) {
  RunResult r = runSolver(args);
  EXPECT_EQ(r.status, 0) << args << r.err;
  return r.out;
}

// Packaging changes nothing: plain, gzip, xz, a pipe, a redirected file,
// every line the same.
TEST(Packaging, SameLinesWhateverTheWrapping) {
  std::mt19937_64 rng(11);
  for (int i = 0; i < 12; ++i) {
    TestFormula f = randomFormula(rng, {10, 40, 3, i % 2 == 0, true, 50});
    for (const std::string& text : {f.text(), fitsThe2022Format(f) ? f.text2022() : f.text()}) {
      const std::string dir = scratchDir();
      const std::string plain = dir + "/f.wcnf";
      std::ofstream(plain, std::ios::binary) << text;
      ASSERT_TRUE(writeGzip(dir + "/f.wcnf.gz", text));
      ASSERT_TRUE(writeXz(dir + "/f.wcnf.xz", text));
      // The content decides, not the name.
      ASSERT_TRUE(writeXz(dir + "/misnamed.cnf", text));
      const std::string expected = solve(shellQuote(plain));
      EXPECT_NE(expected.find("\ns "), std::string::npos);
      EXPECT_EQ(solve(shellQuote(dir + "/f.wcnf.gz")), expected) << text;
      EXPECT_EQ(solve(shellQuote(dir + "/f.wcnf.xz")), expected) << text;
      EXPECT_EQ(solve(shellQuote(dir + "/misnamed.cnf")), expected) << text;
      EXPECT_EQ(solve("- < " + shellQuote(plain)), expected) << text;
      EXPECT_EQ(solve("- < " + shellQuote(dir + "/f.wcnf.xz")), expected) << text;
      // A real pipe, which can be read only once.
      const std::string piped = dir + "/piped.out";
      const std::string cmd = "cd " + shellQuote(dir) + " && cat " + shellQuote(dir + "/f.wcnf.gz") +
                              " | " + shellQuote(TOLVAMEX_BIN) + " - > " + shellQuote(piped);
      ASSERT_EQ(std::system(cmd.c_str()), 0);
      EXPECT_EQ(slurp(piped), expected) << text;
    }
  }
}

// A 2022 file and its classic twin search alike; only the v line is
// written differently, as one 0/1 character per variable.
TEST(Format2022, AnswersLikeItsClassicTwin) {
  int compared = 0;
  for (const TestFormula& f : mixedFormulas(7, 60)) {
    const TestFormula twin = f.classicTwinOf2022();
    const std::string a = solve(shellQuote(writeTemp(f.text2022())));
    const std::string b = solve(shellQuote(writeTemp(twin.text())));
    std::vector<std::string> la = lines(a), lb = lines(b);
    ASSERT_EQ(la.size(), lb.size()) << a << b;
    for (size_t i = 0; i + 1 < la.size(); ++i) EXPECT_EQ(la[i], lb[i]) << f.text2022();
    const Answer answer = parseAnswer(a);
    EXPECT_EQ(checkAnswer(twin, answer), "") << f.text2022() << a;
    if (answer.hasV) {
      ASSERT_EQ(la.back().rfind("v", 0), 0u);
      const std::string bits = la.back().size() > 2 ? la.back().substr(2) : "";
      EXPECT_EQ(bits.size(), (size_t)twin.nvars);
      EXPECT_EQ(bits.find_first_not_of("01"), std::string::npos) << la.back();
      EXPECT_EQ(parseAnswer(b).vLits, answer.vLits);
    }
    ++compared;
  }
  EXPECT_EQ(compared, 60);
}

TEST(Packaging, CorruptDataIsRefused) {
  const std::string dir = scratchDir();
  const std::string text = "p cnf 2 2\n1 2 0\n-1 0\n";
  ASSERT_TRUE(writeGzip(dir + "/g.gz", text));
  ASSERT_TRUE(writeXz(dir + "/x.xz", text));
  std::string gz = slurp(dir + "/g.gz"), xz = slurp(dir + "/x.xz");
  std::ofstream(dir + "/cut.gz", std::ios::binary) << gz.substr(0, gz.size() / 2);
  std::ofstream(dir + "/cut.xz", std::ios::binary) << xz.substr(0, xz.size() / 2);
  gz[12] ^= 0x55;
  xz[xz.size() / 2] ^= 0x55;
  std::ofstream(dir + "/bad.gz", std::ios::binary) << gz;
  std::ofstream(dir + "/bad.xz", std::ios::binary) << xz;
  for (const char* name : {"cut.gz", "cut.xz", "bad.gz", "bad.xz"}) {
    RunResult r = runSolver(shellQuote(dir + "/" + name));
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.err.rfind("tolvamex: error: " + dir + "/" + name + ": ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(std::string(name).find("gz") != std::string::npos ? "gzip" : "xz"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(parseAnswer(r.out).statusLines, 0) << name;
  }
}

}  // namespace
