#pragma once
// The initial upper bound: before the search, the local-search program
// ubcsat is run on the input file, and the cheapest assignment it reports
// seeds bestCost and bestValue.
//
// The exchange goes through a private directory "/tmp/tolvamex PID BASE/"
// (BASE: the input path after its last '/') that the solver creates itself
// with mode 0700 and refuses when it already exists, so nobody else can plant
// a result or a link there. ubcsat writes its report into the file BASE in
// that directory; both are removed afterwards, on every way out of the step
// but a SIGKILL.
//
// A reported assignment is never taken at its word: its cost is recounted
// over the input clauses, and that exact cost is what becomes the bound, so
// the bound is always the cost of the assignment kept with it.

#include <cstdio>
#include <string>
#include <vector>

#include "formula/cnf_formula.h"
#include "run/stop.h"

// Every path must fit in this many bytes, terminator included; otherwise
// the step is skipped.
constexpr size_t BOUND_BUFFER_SIZE = 1000;

// Flips per ubcsat run: 100 per variable, at most 100000.
long long localSearchCutoff(long long numVars);

// The directory "/tmp/tolvamex PID BASE/" and the result path (the directory
// followed by BASE). False when either does not fit the buffer size.
bool localSearchPaths(const char* inputPath, long long pid, std::string& dir,
                      std::string& result);

// The program's arguments, argv[0] (the program) first: ten runs of the
// given cutoff on the instance path.
std::vector<std::string> localSearchArguments(const std::string& program, bool weighted,
                                              long long cutoff, const std::string& instance);

// Runs args[0] with args, no shell involved, its standard output into a
// new file at result (created exclusively), and waits for it. With a stop
// flag the wait polls it every few milliseconds and ends the program at
// once when it is set; returns false then.
bool runLocalSearchProgram(const std::vector<std::string>& args, const std::string& result,
                           const StopFlag* stop);

// The program to run: ./ubcsat when the working directory has an executable
// one, otherwise the ubcsat beside the solver's own executable when there is
// one, otherwise ./ubcsat (which then fails like any missing program).
std::string findLocalSearchProgram(const char* argv0);

// Reads a ubcsat report: a header line, then up to ten records of four
// whitespace-separated fields (run, found flag, cost, assignment with one
// character per listed variable, '0' for false). The header lists the
// variables after the word "variables" as increasing numbers and ranges
// FIRST-LAST ("variables 1-3 7"); without that word it stands for every
// variable of the file. A report whose list misses a variable of the
// formula, or is not such a list, is not read. Each assignment is recounted
// over the input clauses; the first one that costs strictly less than
// bestCost (and than every record before it) is kept. A record whose cost is
// not a number, or that ends early, ends the reading; a record whose
// assignment is shorter than the list is skipped. Sets bestCost and
// bestValue when a record is kept and returns true then. After a stop only
// the record that reports the lowest cost is recounted, so that a stopped
// run answers at once.
bool adoptLocalSearchResult(CNF_Formula& f, FILE* in, const StopFlag* stop = nullptr);

// The whole step with a given program and process id, reporting on out:
// paths, directory, run, reading, the two report lines, clean-up. The o
// line goes through the formula's incumbent when it has one. copyInput:
// the input was standard input, which cannot be read twice; the program
// reads a copy of the formula's clauses as read, written into the private
// directory.
void initialUpperBoundWith(CNF_Formula& f, const char* path, const std::string& program,
                           long long pid, FILE* out, const StopFlag* stop = nullptr,
                           bool copyInput = false);

// Removes the private directory of a step in progress and what the step put
// there, when there is one. Every way out of the step does this (an
// exception too, and exit(), for which it is registered with atexit); only
// async-signal-safe calls, so a handler may call it. Nothing survives a
// SIGKILL: its directory stays behind, the program dies with the solver.
void removeLocalSearchFiles();

// The step as the solver runs it, after construction and before the search.
void initialUpperBound(CNF_Formula& f, const char* path, const char* argv0, const StopFlag* stop,
                       bool copyInput);

// Writes the clauses of f as read (its raw copy) to fd as a classic wcnf
// text that reads as the same formula: the variable count, the clauses in
// file order with their literals and weights as written, and top (2022:
// soft total + 1, the weight of every hard clause). False when a write fails.
bool writeClausesAsRead(const CNF_Formula& f, int fd);
