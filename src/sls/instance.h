#pragma once
// The formula as the local search sees it: clauses in the file's variable
// numbering, each with the weight it costs when falsified and a hard flag.

#include <string>
#include <vector>

#include "formula/clause_list.h"
#include "formula/weights.h"

// Costs add weights of up to 64 bits over up to 2^31 clauses: 128 bits never
// wrap, so a reported cost is always exact.
typedef unsigned __int128 SlsCost;

struct SlsInstance {
  int fileVars = 0;             // variable count of the parameter line
  // The variables the search works on: those some clause of the file names
  // (tautologies, repeats and clauses of weight 0 included), numbered 1..numVars
  // in the order of their file numbers; fileVar[v] is variable v's number in
  // the file. A variable no clause names takes no place anywhere: a file may
  // declare millions of variables and use a few.
  int numVars = 0;
  std::vector<int> fileVar{0};
  bool weighted = false;        // weights were read (-w); otherwise every clause weighs 1
  Weight top = MAXWEIGHT;       // a clause of weight >= top is hard
  // Clauses the search works on: neither tautologies nor empty nor of
  // weight 0. Clause c has the distinct literals lits[litStart[c]..litStart[c+1]),
  // in the numbering of the search, sorted.
  std::vector<long long> litStart{0};
  std::vector<int> lits;
  std::vector<Weight> weight;          // per clause: what falsifying it costs
  std::vector<unsigned char> hard;     // per clause: weight >= top
  SlsCost fixedCost = 0;               // weight of the empty clauses, falsified by everything
  int inputClauses = 0;                // clause count of the parameter line
  // Occurrences per variable v: occ[occStart[v]..occStart[v+1]), each entry
  // clause * 2 + 1 when v occurs negated, clause * 2 when positive (unsigned:
  // a clause index may use all 31 bits).
  std::vector<long long> occStart;
  std::vector<unsigned> occ;

  int clauseCount() const { return (int)weight.size(); }
  // Cost of values (1..numVars, nonzero for true) over every clause of the
  // file, empty ones included.
  SlsCost costOf(const std::vector<signed char>& values) const;
};

// Reads a DIMACS cnf/wcnf file with the solver's own tokenizer. weighted
// says whether clause weights count (otherwise each clause weighs 1; the
// hard threshold is still the file's top). Returns false with a message
// naming the file (and line) when it cannot be read or is malformed.
bool readSlsInstance(const char* path, bool weighted, SlsInstance& out, std::string& error);
// The same from a clause list read before. May throw std::bad_alloc.
bool slsInstanceOf(const ClauseList& list, bool weighted, SlsInstance& out, std::string& error);
// The same from text in memory; name is used in messages.
bool parseSlsInstance(const char* data, size_t size, const std::string& name, bool weighted,
                      SlsInstance& out, std::string& error);
