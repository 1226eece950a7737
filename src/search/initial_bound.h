#pragma once
// The initial upper bound: before the search, the local-search program
// ubcsat is run on the input file, and the cheapest assignment it reports
// seeds bestCost and bestValue.
//
// The program is the one --ubcsat names or the one installed with the
// solver, never one found in the working directory: running the solver in
// an unpacked, untrusted folder must not run that folder's programs. A c
// line names the program whose assignment gave the bound; when there is no
// program, or it fails, or its report holds nothing usable, a warning says
// so and the search starts from the top bound.
//
// The exchange goes through a private directory "TMP/tolvamex PID BASE/"
// (TMP: $TMPDIR when it is set, else /tmp; BASE: the input path after its
// last '/') that the solver creates itself with mode 0700 and refuses when
// it already exists, so nobody else can plant a result or a link there.
// ubcsat writes its report into the file BASE in that directory; both are
// removed afterwards, on every way out of the step but a SIGKILL.
//
// A reported assignment is never taken at its word: its cost is recounted
// over the input clauses, and that exact cost is what becomes the bound, so
// the bound is always the cost of the assignment kept with it.

#include <cstdio>
#include <string>
#include <vector>

#include "run/stop.h"

class CNF_Formula;

// Every path must fit in this many bytes, terminator included; otherwise
// the step is skipped.
constexpr size_t BOUND_BUFFER_SIZE = 1000;

// Flips per ubcsat run: 100 per variable, at most 100000.
long long localSearchCutoff(long long numVars);

// Where the private directory goes: $TMPDIR when it is set and not empty
// (without trailing slashes), else /tmp.
std::string temporaryRoot();

// The directory "ROOT/tolvamex PID BASE/" and the result path (the directory
// followed by BASE). False when either does not fit the buffer size.
bool localSearchPaths(const std::string& root, const char* inputPath, long long pid,
                      std::string& dir, std::string& result);

// The largest report the step reads, for a file of that many literals. An
// honest report holds a header that lists the variables the clauses name as
// ranges and ten records of one character per such variable, well below
// 64 KiB + 40 bytes per literal; a larger one is ignored, and the program
// cannot even write it (its file size is limited to one byte more), so
// neither memory nor disk grows with what it prints.
long long localSearchReportLimit(long long literals);

// The program's arguments, argv[0] (the program) first: ten runs of the
// given cutoff on the instance path.
std::vector<std::string> localSearchArguments(const std::string& program, bool weighted,
                                              long long cutoff, const std::string& instance);

// How a run of the program ended.
struct ProgramRun {
  bool stopped = false;  // the run's stop ended it
  int startError = 0;    // errno when it could not be started (no report then)
  int status = 0;        // its wait status when it ended by itself
};

// Runs args[0] with args, no shell involved, its standard output into a
// new file at result (created exclusively) of at most maxBytes + 1 bytes,
// and waits for it. With a stop flag the wait polls it every few
// milliseconds and ends the program at once when it is set.
ProgramRun runLocalSearchProgram(const std::vector<std::string>& args, const std::string& result,
                                 const StopFlag* stop, long long maxBytes = -1);

// The program to run: the one given (--ubcsat), else the ubcsat beside the
// solver's own executable (a build tree), else the one in libexec/tolvamex/
// of the folder above it (an installed solver: /usr/libexec/tolvamex/).
// Empty when none of those is an executable file.
std::string findLocalSearchProgram(const char* given, const char* argv0);

// What the reading of a report came to.
enum ReportUse {
  REPORT_KEPT,          // an assignment was kept
  REPORT_NONE_CHEAPER,  // records, none cheaper than the bound (none satisfies the hard clauses)
  REPORT_UNREADABLE     // no header, or no record that could be read
};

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
// bestValue when a record is kept. After a stop only the record that
// reports the lowest cost is recounted, so that a stopped run answers at
// once.
ReportUse adoptLocalSearchResult(CNF_Formula& f, FILE* in, const StopFlag* stop = nullptr);

// The whole step with a given program and process id, reporting on out:
// paths, directory, run, reading, the report lines, clean-up. The o line,
// only when an assignment was kept, goes through the formula's incumbent
// when it has one. copyInput: the input was standard input, which cannot
// be read twice; the program reads a copy of the formula's clauses as
// read, written into the private directory. root: where the private
// directory goes.
void initialUpperBoundWith(CNF_Formula& f, const char* path, const std::string& program,
                           long long pid, FILE* out, const StopFlag* stop = nullptr,
                           bool copyInput = false, const std::string& root = "/tmp");

// Removes the private directory of a step in progress and what the step put
// there, when there is one. Every way out of the step does this (an
// exception too, and exit(), for which it is registered with atexit); only
// async-signal-safe calls, so a handler may call it. Nothing survives a
// SIGKILL: its directory stays behind, the program dies with the solver.
void removeLocalSearchFiles();

// The step as the solver runs it, after construction and before the search:
// the program found by findLocalSearchProgram(given, argv0), the directory
// under temporaryRoot().
void initialUpperBound(CNF_Formula& f, const char* path, const char* given, const char* argv0,
                       const StopFlag* stop, bool copyInput);

// Writes the clauses of f as read (its raw copy) to fd as a classic wcnf
// text that reads as the same formula: the variable count, the clauses in
// file order with their literals and weights as written, and top (2022:
// soft total + 1, the weight of every hard clause). False when a write fails.
bool writeClausesAsRead(const CNF_Formula& f, int fd);
