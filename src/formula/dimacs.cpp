/*
 * Turns DIMACS text in memory into a checked header and then one clause per call. The caller runs
 * readHeader first, which either accepts a parameter line and leaves the cursor just after it, or
 * scans a 2022-format text once, derives its header and rewinds. readClause then pulls weights and
 * literals through nextToken, which moves the shared cursor and line counter and leaves the value
 * of the last integer in the token fields. Any failure stores one message with its line number and
 * returns false up the call chain.
 */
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
  // An empty range or a lone sign is not an integer.
  if (begin == finish) return false;
  for (const char* p = begin; p < finish; ++p) {
    if (*p < '0' || *p > '9') return false;
    unsigned d = (unsigned)(*p - '0');
    // Tests before multiplying, so the product cannot wrap. With 1844674407370955161 read so far,
    // a next digit 5 still gives 2^64 - 1, while 6 overflows. Once saturated, the test holds for
    // every further digit, yet the loop goes on so that a later non-digit still rejects the token.
    if (magnitude > (~0ULL - d) / 10) {
      overflow = true;
      magnitude = ~0ULL;
    } else if (!overflow) {
      magnitude = magnitude * 10 + d;
    }
  }
  return true;
}

// Quotes file text in error messages, cut to 40 bytes so that a huge token cannot flood them.
std::string shown(const char* begin, const char* finish) {
  std::string s(begin, (size_t)(finish - begin));
  if (s.size() > 40) s = s.substr(0, 40) + "...";
  return s;
}

}  // namespace

// Keeps pointers into data without copying it, so the buffer must outlive the scanner.
DimacsScanner::DimacsScanner(const char* data, size_t size, const std::string& n)
    : start(data), cur(data), stop(data + size), name(n) {}

// Returns false so that callers can record the message and leave in one statement.
bool DimacsScanner::fail(long atLine, const std::string& what) {
  error = name + ":" + std::to_string(atLine) + ": " + what;
  return false;
}

bool DimacsScanner::readHeader(DimacsHeader& h) {
  while (cur < stop) {
    const char* eol = (const char*)std::memchr(cur, '\n', (size_t)(stop - cur));
    if (!eol) eol = stop;
    const char* l = cur;
    // The line counter moves on before the line is examined, so messages about this line need the
    // saved number.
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
    // Counts the leading fields that fit the pattern. For "p cnf 3 x" it stops at 2 and the line
    // is skipped. The entries of neg, mag and ovf are set only for the numeric fields read, never
    // for index 0.
    int parsed = fields > 0 ? 1 : 0;
    for (int i = 1; i < fields && parsed == i; ++i)
      if (parseInteger(f[i][0], f[i][1], neg[i], mag[i], ovf[i])) parsed = i + 1;
    if (parsed < 3) continue;  // not a parameter line; keep looking
    // A fourth field that is not a number would otherwise end the pattern
    // there and silently make every clause soft.
    if (fields == 4 && parsed == 3)
      return fail(here, "top weight '" + shown(f[3][0], f[3][1]) +
                            "' on the p line is not an integer");
    std::string format(f[0][0], f[0][1]);
    if (format != "cnf" && format != "wcnf")
      return fail(here, "format word '" + shown(f[0][0], f[0][1]) +
                            "' on the p line is neither cnf nor wcnf");
    // The sign is kept apart from the magnitude, so "-0" passes as zero.
    if (neg[1] && mag[1] != 0) return fail(here, "negative variable count on the p line");
    if (neg[2] && mag[2] != 0) return fail(here, "negative clause count on the p line");
    if (ovf[1] || mag[1] > (unsigned long long)INT_MAX)
      return fail(here, "variable count on the p line does not fit in 32 bits");
    if (mag[1] > (unsigned long long)MAX_VARIABLES)
      return fail(here, "variable count " + std::to_string(mag[1]) + " on the p line exceeds the " +
                            std::to_string(MAX_VARIABLES) + " variables the solver accepts");
    if (ovf[2] || mag[2] > (unsigned long long)INT_MAX)
      return fail(here, "clause count on the p line does not fit in 32 bits");
    h = DimacsHeader();
    h.weighted = format == "wcnf";
    h.maxVar = (int)mag[1];
    h.clauseCount = (int)mag[2];
    if (parsed == 4) {
      if (neg[3] && mag[3] != 0) return fail(here, "negative top weight on the p line");
      if (ovf[3]) return fail(here, "top weight on the p line does not fit in 64 bits");
      // A top of 0 counts as not given: hasTop stays false and top keeps its default MAXWEIGHT.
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
  // No parameter line anywhere: a 2022-format text, if its first token is
  // a clause's start.
  cur = start;
  line = 1;
  atLineStart = true;
  const char *b, *e;
  // This token is only a peek that skips blanks and comments. At the end of the text b and e are
  // left unset, so the test below checks k first.
  const TokenKind k = nextToken(b, e);
  if (k != TOKEN_EOF && ((e - b == 1 && *b == 'h') || (*b >= '0' && *b <= '9'))) {
    cur = start;
    line = 1;
    atLineStart = true;
    return readHeader2022(h);
  }
  noHeader = true;
  error = "Parse error: did not find the parameter line";
  return false;
}

// Leaves weight untouched for a hard clause; the caller decides what 'h' weighs. Reaching the end
// of the text returns false without setting error, so callers must look at endOfText to tell it
// from a failure.
bool DimacsScanner::readWeight2022(Weight& weight, bool& hard, bool& endOfText) {
  const char *b, *e;
  const TokenKind k = nextToken(b, e);
  // nextToken never consumes the line break after a token, so line is still the token's own line.
  // readLiterals compares against this to keep the clause on one line.
  clauseLine = line;
  endOfText = k == TOKEN_EOF;
  if (endOfText) return false;
  hard = e - b == 1 && *b == 'h';
  if (hard) return true;
  if (k != TOKEN_INT)
    return fail(line, "clause " + std::to_string(clausesRead + 1) + " starts with '" +
                          shown(b, e) + "', neither h nor a weight");
  if (tokenNegative && tokenMagnitude != 0)
    return fail(line, "negative weight " + shown(b, e) + " of clause " +
                          std::to_string(clausesRead + 1));
  if (tokenOverflow)
    return fail(line, "weight " + shown(b, e) + " of clause " + std::to_string(clausesRead + 1) +
                          " does not fit in 64 bits");
  weight = tokenMagnitude;
  return true;
}

bool DimacsScanner::readHeader2022(DimacsHeader& h) {
  std::vector<int> lits;
  // Up to 2^31 - 1 weights below 2^64 each sum to less than 2^95, so 128 bits cannot overflow.
  unsigned __int128 soft = 0;
  long long count = 0;
  int largest = 0;
  long largestLine = 0, firstLine = 0;
  // A provisional header: readLiterals consults format2022 during this pass, and the real counts
  // are known only after it.
  header = DimacsHeader();
  header.weighted = true;
  header.format2022 = true;
  header.maxVar = INT_MAX;
  header.clauseCount = INT_MAX;
  for (;;) {
    Weight w = 0;
    bool hard = false, end = false;
    if (!readWeight2022(w, hard, end)) {
      if (end) break;
      return false;
    }
    if (count == 0) firstLine = clauseLine;
    if (!readLiterals(lits, INT_MAX)) return false;
    for (int l : lits) {
      const int v = l < 0 ? -l : l;
      // The strict comparison keeps the line where the largest variable first appears, which the
      // limit check after the loop reports.
      if (v > largest) {
        largest = v;
        largestLine = line;
      }
    }
    if (!hard) soft += w;
    if (++count > INT_MAX) return fail(clauseLine, "more than 2147483647 clauses");
    ++clausesRead;
  }
  if (largest > MAX_VARIABLES)
    return fail(largestLine, "variable " + std::to_string(largest) + " exceeds the " +
                                 std::to_string(MAX_VARIABLES) + " variables the solver accepts");
  // top = soft total + 1 must fit in 64 bits.
  if (soft >= (unsigned __int128)~0ULL)
    return fail(firstLine, "the soft weights add up to " + u128ToString(soft) +
                               ", beyond the 2^64 - 2 a file may total");
  h = DimacsHeader();
  h.weighted = true;
  h.format2022 = true;
  h.maxVar = largest;
  h.clauseCount = (int)count;
  h.hasTop = true;
  // Soft weights 3 and 5 give top 9, so violating one hard clause costs more than violating all
  // soft ones. The check above bounds the sum by 2^64 - 2, so adding 1 cannot wrap.
  h.top = (Weight)soft + 1;
  header = h;
  headerLine = firstLine;
  // Rewinds for the second pass, in which readClause delivers the clauses. clausesRead must
  // restart too, since messages number clauses from it.
  cur = start;
  line = 1;
  atLineStart = true;
  clausesRead = 0;
  return true;
}

// On TOKEN_EOF neither begin, finish nor the token value fields are written. Otherwise they
// describe the token just passed, until the next call.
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
      // A 'c' after leading blanks is therefore an ordinary token, not the start of a comment.
      atLineStart = false;
      continue;
    }
    if (atLineStart && c == 'c') {
      const char* eol = (const char*)std::memchr(cur, '\n', (size_t)(stop - cur));
      // Stops on the line break rather than past it, so the branch above counts the line.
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

// Needs a successful readHeader first. It does not compare clausesRead with clauseCount, so the
// caller must stop after the announced number of clauses. On failure lits may hold part of a
// clause.
bool DimacsScanner::readClause(Weight& weight, std::vector<int>& lits) {
  lits.clear();
  weight = 1;
  if (header.format2022) {
    bool hard = false, end = false;
    if (!readWeight2022(weight, hard, end)) {
      if (end)
        return fail(eofLine(), "end of file before clause " + std::to_string(clausesRead + 1));
      return false;
    }
    if (hard) weight = header.top;
  } else {
    // Built only when a message needs it.
    auto which = [&] {
      return "clause " + std::to_string(clausesRead + 1) + " of " +
             std::to_string(header.clauseCount);
    };
    const char *b, *e;
    TokenKind k = nextToken(b, e);
    clauseLine = line;
    if (k == TOKEN_EOF)
      return fail(eofLine(), "end of file before " + which() + " (the p line announces " +
                                 std::to_string(header.clauseCount) + " clauses)");
    if (header.weighted) {
      if (k != TOKEN_INT)
        return fail(line, "missing weight of " + which() + ": '" + shown(b, e) +
                              "' is not an integer");
      if (tokenNegative && tokenMagnitude != 0)
        return fail(line, "negative weight " + shown(b, e) + " of " + which());
      if (tokenOverflow)
        return fail(line, "weight " + shown(b, e) + " of " + which() + " does not fit in 64 bits");
      weight = tokenMagnitude;
    } else {
      // The token read is the first literal.
      cur = b;
    }
  }
  if (!readLiterals(lits, header.maxVar)) return false;
  ++clausesRead;
  return true;
}

bool DimacsScanner::readLiterals(std::vector<int>& lits, int maxVar) {
  lits.clear();
  auto which = [&] {
    std::string s = "clause " + std::to_string(clausesRead + 1);
    if (!header.format2022) s += " of " + std::to_string(header.clauseCount);
    return s;
  };
  const char *b, *e;
  for (;;) {
    // nextToken may cross line breaks before it finds a token, so the line where the clause broke
    // off is remembered here.
    const long before = line;
    const TokenKind k = nextToken(b, e);
    // A 2022-format clause is one line: a missing 0 would otherwise join it
    // with the next clause, weight and all.
    if (header.format2022 && (k == TOKEN_EOF || line != clauseLine))
      return fail(before, "end of line inside " + which() + " (no 0 ends it)");
    if (k == TOKEN_EOF)
      return fail(eofLine(), "end of file inside " + which() + " (no 0 ends it)");
    if (k != TOKEN_INT)
      return fail(line, "'" + shown(b, e) + "' in " + which() + " is not an integer");
    const unsigned long long mag = tokenMagnitude;
    // Any spelling of zero ends the clause, including "-0" and "00". A zero straight away yields
    // an empty clause, which is accepted.
    if (mag == 0) return true;
    if (tokenOverflow || mag > (unsigned long long)INT_MAX)
      return fail(line, "literal " + shown(b, e) + " does not fit in 32 bits");
    if (mag > (unsigned long long)maxVar)
      return fail(line, "literal " + shown(b, e) + " exceeds the " + std::to_string(maxVar) +
                            " variables of the p line");
    // The magnitude is at most INT_MAX here, so neither the cast nor the negation can overflow.
    // Repeated and opposite literals are passed on as they stand.
    lits.push_back(tokenNegative ? -(int)mag : (int)mag);
  }
}

// If opening fails, out is unchanged; after a read error it holds the bytes read so far.
bool readWholeFile(const char* path, std::vector<char>& out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  out.clear();
  // The size is only a hint for reserving memory. Where seeking fails, as on a pipe, the loop
  // below still reads to the end.
  if (std::fseek(f, 0, SEEK_END) == 0) {
    long size = std::ftell(f);
    if (size > 0) out.reserve((size_t)size);
    std::rewind(f);
  }
  char chunk[1 << 16];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + got);
  // fread returns 0 both at the end and on an error; ferror tells them apart and must be asked
  // before the file is closed.
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// Digits come out lowest first, so 120 is built as "021" and then reversed. Zero needs its own
// case because the loop would produce no digit.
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
