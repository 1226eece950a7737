#pragma once
// Tokenizer for DIMACS cnf/wcnf text held in memory. Both readings of the
// solver and the local-search program use it, so every reader of the project
// accepts and rejects exactly the same files.
//
// Classic format: any lines before the parameter line (the first line
// starting "p " with at least three fields: format word, variable count,
// clause count, optionally top); then the clauses as whitespace-separated
// integers, across line breaks; lines starting with 'c' are comments
// wherever they stand. Text after the last clause is not read.
//
// 2022 format (a text without any parameter line whose first line that is
// not a comment starts with 'h' or a digit): every clause starts with 'h'
// (hard) or its weight (soft) and ends with 0. The scanner presents it as a
// classic weighted file: the variable count is the largest variable named,
// the clause count the number of clauses, top the total soft weight + 1,
// and a hard clause weighs top.
//
// Every other deviation is an error naming the file and line.

#include <string>
#include <vector>

#include "formula/weights.h"

// Variable counts above this are refused: every variable up to the count
// takes a place in the answer and in the local search's report, whether the
// file names it or not.
constexpr int MAX_VARIABLES = 1 << 26;

struct DimacsHeader {
  bool weighted = false;  // format word "wcnf" (always for the 2022 format)
  bool format2022 = false;  // no parameter line; 'h' marks hard clauses
  int maxVar = 0;         // variable count of the parameter line
  int clauseCount = 0;    // clause count of the parameter line
  bool hasTop = false;    // a nonzero fourth field was given (always for 2022)
  Weight top = MAXWEIGHT; // that field, or MAXWEIGHT
};

class DimacsScanner {
 public:
  DimacsScanner(const char* data, size_t size, const std::string& name);

  // Finds and checks the parameter line, or reads a 2022-format text once
  // to work out its header. On failure returns false and sets error;
  // noHeader tells the case of a text that is neither.
  bool readHeader(DimacsHeader& h);
  // Reads the next clause: its weight (1 in a cnf file) and its literals in
  // file order. Returns false with error set when the text is malformed.
  bool readClause(Weight& weight, std::vector<int>& lits);

  std::string error;      // "file:line: what", empty while all is well
  bool noHeader = false;
  long clauseLine = 0;    // line on which the last clause read started
  long headerLine = 0;    // line of the parameter line
  int clausesRead = 0;

 private:
  enum TokenKind { TOKEN_INT, TOKEN_EOF, TOKEN_OTHER };
  // Skips blanks and comment lines and classifies the next token.
  TokenKind nextToken(const char*& begin, const char*& finish);
  // The value of the last integer token.
  bool tokenNegative = false, tokenOverflow = false;
  unsigned long long tokenMagnitude = 0;
  bool fail(long atLine, const std::string& what);
  // The 2022 format: checks every clause and fills the header.
  bool readHeader2022(DimacsHeader& h);
  // Reads the weight of a 2022 clause, or its 'h'; false at the end of the
  // text (with endOfText set) or on an error.
  bool readWeight2022(Weight& weight, bool& hard, bool& endOfText);
  // Literals up to the terminating 0.
  bool readLiterals(std::vector<int>& lits, int maxVar);
  // Line to name for an error at the end of the text: the last line, not
  // the empty one after its line break.
  long eofLine() const { return atLineStart && line > 1 ? line - 1 : line; }

  const char* start;
  const char* cur;
  const char* stop;
  long line = 1;
  bool atLineStart = true;
  std::string name;
  DimacsHeader header;
};

// Reads a whole file into memory; false when it cannot be opened or read.
bool readWholeFile(const char* path, std::vector<char>& out);

// Decimal text of a sum of weights, which may need more than 64 bits.
std::string u128ToString(unsigned __int128 v);
