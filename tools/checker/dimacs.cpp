#include "dimacs.h"

#include <algorithm>
#include <fstream>
#include <istream>
#include <sstream>

namespace checker {

bool parseUnsigned64(const std::string& token, std::uint64_t& out) {
  if (token.empty() || token.size() > 20) return false;
  std::uint64_t v = 0;
  for (char ch : token) {
    if (ch < '0' || ch > '9') return false;
    const std::uint64_t d = static_cast<std::uint64_t>(ch - '0');
    if (v > (UINT64_MAX - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

bool parseCost(const std::string& token, Cost& out) {
  // 38 digits always fit in 128 unsigned bits; longer numbers are refused.
  if (token.empty() || token.size() > 38) return false;
  Cost v = 0;
  for (char ch : token) {
    if (ch < '0' || ch > '9') return false;
    v = v * 10 + static_cast<unsigned>(ch - '0');
  }
  out = v;
  return true;
}

bool parseLiteral(const std::string& token, long long& out) {
  const bool negative = !token.empty() && token[0] == '-';
  std::uint64_t magnitude = 0;
  if (!parseUnsigned64(negative ? token.substr(1) : token, magnitude)) return false;
  if (magnitude > static_cast<std::uint64_t>(INT32_MAX)) return false;
  out = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
  return true;
}

std::string costToString(Cost c) {
  if (c == 0) return "0";
  std::string digits;
  while (c > 0) {
    digits.push_back(static_cast<char>('0' + static_cast<int>(c % 10)));
    c /= 10;
  }
  return std::string(digits.rbegin(), digits.rend());
}

namespace {

std::vector<std::string> splitTokens(const std::string& line) {
  std::vector<std::string> tokens;
  std::istringstream ss(line);
  std::string t;
  while (ss >> t) tokens.push_back(t);
  return tokens;
}

// A line is skipped when it is blank or its first visible character is 'c'.
bool isCommentOrBlank(const std::string& line) {
  const auto pos = line.find_first_not_of(" \t\r\f\v");
  return pos == std::string::npos || line[pos] == 'c';
}

// The 2022 format from its first clause line on: each line one clause.
bool read2022(std::istream& in, std::string line, long long lineNo, const std::string& name,
              Instance& out, std::string& error) {
  auto fail = [&](const std::string& what) {
    error = name + ":" + std::to_string(lineNo) + ": " + what;
    return false;
  };
  out.weighted = true;
  out.format2022 = true;
  std::vector<bool> hard;
  Cost soft = 0;
  long long largest = 0;
  do {
    if (isCommentOrBlank(line)) continue;
    const auto t = splitTokens(line);
    Clause c;
    const bool isHard = t[0] == "h";
    if (!isHard && !parseUnsigned64(t[0], c.weight)) return fail("bad weight '" + t[0] + "'");
    if (t.size() < 2 || t.back() != "0") return fail("clause does not end with 0 on its line");
    for (std::size_t i = 1; i + 1 < t.size(); ++i) {
      long long lit = 0;
      if (!parseLiteral(t[i], lit) || lit == 0) return fail("bad literal '" + t[i] + "'");
      largest = std::max(largest, lit > 0 ? lit : -lit);
      c.lits.push_back(static_cast<int>(lit));
    }
    if (!isHard) soft += c.weight;
    hard.push_back(isHard);
    out.clauses.push_back(std::move(c));
  } while (++lineNo, std::getline(in, line));
  if (largest > kMaxVars) return fail("too many variables for the checker");
  if (soft >= UINT64_MAX) return fail("soft weights add up beyond 2^64 - 2");
  out.numVars = static_cast<int>(largest);
  out.top = soft + 1;
  // Hard clauses weigh top: any assignment that falsifies one is no solution.
  for (std::size_t i = 0; i < hard.size(); ++i)
    if (hard[i]) out.clauses[i].weight = static_cast<Weight>(out.top);
  return true;
}

}  // namespace

bool readInstance(std::istream& in, const std::string& name, Instance& out,
                  std::string& error) {
  out = Instance{};
  long long lineNo = 0;
  std::string line;
  auto fail = [&](const std::string& what) {
    error = name + ":" + std::to_string(lineNo) + ": " + what;
    return false;
  };

  // Header: comments and blank lines, then the p line, or a first clause
  // of the 2022 format.
  bool sawHeader = false, fileTop = false;
  std::uint64_t declared = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (isCommentOrBlank(line)) continue;
    const auto t = splitTokens(line);
    if (t[0] == "h" || t[0].find_first_not_of("0123456789") == std::string::npos)
      return read2022(in, line, lineNo, name, out, error);
    if (t[0] != "p") return fail("expected the 'p cnf' or 'p wcnf' line, got '" + t[0] + "'");
    if (t.size() < 4) return fail("p line needs a format, a variable count and a clause count");
    if (t[1] == "wcnf") {
      out.weighted = true;
      if (t.size() > 5) return fail("too many fields on the p line");
    } else if (t[1] == "cnf") {
      if (t.size() > 4) return fail("too many fields on the p cnf line");
    } else {
      return fail("unknown format '" + t[1] + "' (expected cnf or wcnf)");
    }
    std::uint64_t nv = 0;
    if (!parseUnsigned64(t[2], nv)) return fail("bad variable count '" + t[2] + "'");
    if (nv > static_cast<std::uint64_t>(kMaxVars)) return fail("too many variables for the checker");
    out.numVars = static_cast<int>(nv);
    if (!parseUnsigned64(t[3], declared)) return fail("bad clause count '" + t[3] + "'");
    if (t.size() == 5) {
      std::uint64_t top = 0;
      if (!parseUnsigned64(t[4], top)) return fail("bad top '" + t[4] + "'");
      // top 0 means "no hard clauses", like an absent top.
      out.top = top == 0 ? kDefaultTop : top;
      fileTop = top != 0;
    }
    sawHeader = true;
    break;
  }
  if (!sawHeader) return fail("no p line");

  // Clauses: a stream of tokens that may span lines or share them. Text after
  // the last declared clause is not read, as the solver does (old benchmark
  // files end with a "%" line, for instance).
  bool inClause = false;
  Clause current;
  while (out.clauses.size() < declared && std::getline(in, line)) {
    ++lineNo;
    if (isCommentOrBlank(line)) continue;
    for (const auto& tok : splitTokens(line)) {
      if (out.clauses.size() == declared) break;
      if (!inClause) {
        current = Clause{};
        inClause = true;
        if (out.weighted) {
          if (!parseUnsigned64(tok, current.weight)) return fail("bad weight '" + tok + "'");
          continue;
        }
      }
      long long lit = 0;
      if (!parseLiteral(tok, lit)) return fail("bad literal '" + tok + "'");
      if (lit == 0) {
        out.clauses.push_back(std::move(current));
        inClause = false;
        continue;
      }
      if (lit > out.numVars || -lit > out.numVars)
        return fail("literal " + tok + " names a variable above " + std::to_string(out.numVars));
      current.lits.push_back(static_cast<int>(lit));
    }
  }
  if (inClause) return fail("last clause has no closing 0");
  if (out.clauses.size() != declared)
    return fail("p line declares " + std::to_string(declared) + " clauses, file has " +
                std::to_string(out.clauses.size()));
  if (!fileTop) {
    Cost total = 0;
    for (const Clause& c : out.clauses) total += c.weight;
    if (total >= out.top) out.top = total + 1;
  }
  return true;
}

bool readInstanceFile(const std::string& path, Instance& out, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot open";
    return false;
  }
  return readInstance(in, path, out, error);
}

Cost assignmentCost(const Instance& inst, const std::vector<bool>& value) {
  Cost total = 0;
  for (const auto& c : inst.clauses) {
    bool satisfied = false;
    for (int lit : c.lits) {
      if (value[lit > 0 ? lit : -lit] == (lit > 0)) {
        satisfied = true;
        break;
      }
    }
    if (!satisfied) total += c.weight;
  }
  return total;
}

}  // namespace checker
