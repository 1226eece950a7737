#include "formula/dimacs.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// Parses [begin, finish) as an optionally signed decimal integer. magnitude
// saturates; overflow tells that it did not fit in 64 bits.
bool parseInteger(const char* begin, const char* finish, bool& negative,
                  unsigned long long& magnitude, bool& overflow) {
  negative = false;
  overflow = false;
  magnitude = 0;
  if (begin < finish && (*begin == '-' || *begin == '+')) {
    negative = *begin == '-';
    ++begin;
  }
  if (begin == finish) return false;
  for (const char* p = begin; p < finish; ++p) {
    if (*p < '0' || *p > '9') return false;
    unsigned d = (unsigned)(*p - '0');
    if (magnitude > (~0ULL - d) / 10) {
      overflow = true;
      magnitude = ~0ULL;
    } else if (!overflow) {
      magnitude = magnitude * 10 + d;
    }
  }
  return true;
}

std::string shown(const char* begin, const char* finish) {
  std::string s(begin, (size_t)(finish - begin));
  if (s.size() > 40) s = s.substr(0, 40) + "...";
  return s;
}

}  // namespace

DimacsScanner::DimacsScanner(const char* data, size_t size, const std::string& n)
    : cur(data), stop(data + size), name(n) {}

bool DimacsScanner::fail(long atLine, const std::string& what) {
  error = name + ":" + std::to_string(atLine) + ": " + what;
  return false;
}

bool DimacsScanner::readHeader(DimacsHeader& h) {
  while (cur < stop) {
    const char* eol = (const char*)std::memchr(cur, '\n', (size_t)(stop - cur));
    if (!eol) eol = stop;
    const char* l = cur;
    long here = line;
    cur = eol < stop ? eol + 1 : stop;
    ++line;
    if (eol - l < 2 || l[0] != 'p' || l[1] != ' ') continue;
    // Split the rest of the line into at most four fields.
    const char* f[4][2];
    int fields = 0;
    const char* p = l + 2;
    while (fields < 4) {
      while (p < eol && isBlank(*p)) ++p;
      if (p >= eol) break;
      const char* b = p;
      while (p < eol && !isBlank(*p)) ++p;
      f[fields][0] = b;
      f[fields][1] = p;
      ++fields;
    }
    // Fields as the pattern "p %s %d %d %llu" reads them: a field that is
    // not a number ends the pattern there.
    bool neg[4];
    unsigned long long mag[4];
    bool ovf[4];
    int parsed = fields > 0 ? 1 : 0;
    for (int i = 1; i < fields && parsed == i; ++i)
      if (parseInteger(f[i][0], f[i][1], neg[i], mag[i], ovf[i])) parsed = i + 1;
    if (parsed < 3) continue;  // not a parameter line; keep looking
    std::string format(f[0][0], f[0][1]);
    if (format != "cnf" && format != "wcnf")
      return fail(here, "format word '" + shown(f[0][0], f[0][1]) +
                            "' on the p line is neither cnf nor wcnf");
    if (neg[1] && mag[1] != 0) return fail(here, "negative variable count on the p line");
    if (neg[2] && mag[2] != 0) return fail(here, "negative clause count on the p line");
    if (ovf[1] || mag[1] > (unsigned long long)INT_MAX)
      return fail(here, "variable count on the p line does not fit in 32 bits");
    if (ovf[2] || mag[2] > (unsigned long long)INT_MAX)
      return fail(here, "clause count on the p line does not fit in 32 bits");
    h = DimacsHeader();
    h.weighted = format == "wcnf";
    h.maxVar = (int)mag[1];
    h.clauseCount = (int)mag[2];
    if (parsed == 4) {
      if (neg[3] && mag[3] != 0) return fail(here, "negative top weight on the p line");
      if (ovf[3]) return fail(here, "top weight on the p line does not fit in 64 bits");
      if (mag[3] != 0) {
        h.hasTop = true;
        h.top = mag[3];
      }
    }
    header = h;
    headerLine = here;
    atLineStart = true;
    return true;
  }
  noHeader = true;
  error = "Parse error: did not find the parameter line";
  return false;
}

DimacsScanner::TokenKind DimacsScanner::nextToken(const char*& begin, const char*& finish) {
  for (;;) {
    if (cur >= stop) return TOKEN_EOF;
    char c = *cur;
    if (c == '\n') {
      ++line;
      ++cur;
      atLineStart = true;
      continue;
    }
    if (isBlank(c)) {
      ++cur;
      atLineStart = false;
      continue;
    }
    if (atLineStart && c == 'c') {
      const char* eol = (const char*)std::memchr(cur, '\n', (size_t)(stop - cur));
      cur = eol ? eol : stop;
      continue;
    }
    break;
  }
  atLineStart = false;
  begin = cur;
  while (cur < stop && *cur != '\n' && !isBlank(*cur)) ++cur;
  finish = cur;
  return parseInteger(begin, finish, tokenNegative, tokenMagnitude, tokenOverflow) ? TOKEN_INT
                                                                                  : TOKEN_OTHER;
}

bool DimacsScanner::readClause(Weight& weight, std::vector<int>& lits) {
  lits.clear();
  weight = 1;
  // Built only when a message needs it.
  auto which = [&] {
    return "clause " + std::to_string(clausesRead + 1) + " of " + std::to_string(header.clauseCount);
  };
  const char *b, *e;
  TokenKind k = nextToken(b, e);
  clauseLine = line;
  if (k == TOKEN_EOF)
    return fail(eofLine(), "end of file before " + which() + " (the p line announces " +
                          std::to_string(header.clauseCount) + " clauses)");
  const bool& neg = tokenNegative;
  const bool& ovf = tokenOverflow;
  const unsigned long long& mag = tokenMagnitude;
  if (header.weighted) {
    if (k != TOKEN_INT)
      return fail(line, "missing weight of " + which() + ": '" + shown(b, e) +
                            "' is not an integer");
    if (neg && mag != 0) return fail(line, "negative weight " + shown(b, e) + " of " + which());
    if (ovf) return fail(line, "weight " + shown(b, e) + " of " + which() + " does not fit in 64 bits");
    weight = mag;
    k = nextToken(b, e);
  }
  for (;;) {
    if (k == TOKEN_EOF)
      return fail(eofLine(), "end of file inside " + which() + " (no 0 ends it)");
    if (k != TOKEN_INT)
      return fail(line, "'" + shown(b, e) + "' in " + which() + " is not an integer");
    if (mag == 0) break;
    if (ovf || mag > (unsigned long long)INT_MAX)
      return fail(line, "literal " + shown(b, e) + " does not fit in 32 bits");
    if (mag > (unsigned long long)header.maxVar)
      return fail(line, "literal " + shown(b, e) + " exceeds the " +
                            std::to_string(header.maxVar) + " variables of the p line");
    lits.push_back(neg ? -(int)mag : (int)mag);
    k = nextToken(b, e);
  }
  ++clausesRead;
  return true;
}

bool readWholeFile(const char* path, std::vector<char>& out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  out.clear();
  if (std::fseek(f, 0, SEEK_END) == 0) {
    long size = std::ftell(f);
    if (size > 0) out.reserve((size_t)size);
    std::rewind(f);
  }
  char chunk[1 << 16];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + got);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

std::string u128ToString(unsigned __int128 v) {
  if (v == 0) return "0";
  std::string s;
  while (v > 0) {
    s.push_back((char)('0' + (int)(v % 10)));
    v /= 10;
  }
  std::reverse(s.begin(), s.end());
  return s;
}
