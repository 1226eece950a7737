#pragma once
// The program's own lines: the banner and the statistics after the search.
// The answer lines (o, s, v) belong to the run's incumbent.

#include <cstdio>

#include "parallel/engines.h"
#include "search/bb_engine.h"

// The seven banner lines, each "c " and 52 characters.
extern const char* const BANNER[7];

// Flushed line by line. 0 when every line went out; otherwise the errno of
// the failed write (-1 when it set none), which no later flush can tell
// again: the failed write leaves nothing buffered to fail once more.
int printBanner(FILE* out);
// The generalized unit propagation statistics line of one search.
void printStatistics(const BbEngine& bb, FILE* out);
// The statistics lines of several branch-and-bound workers, added up.
void printSearchCounts(const SearchCounts& c, FILE* out);
// How many search threads ran of the `asked` (that line only when more than
// one was), and a warning for each kind of thread that could not be made.
void printThreadCounts(const SearchCounts& c, int asked, FILE* out);
// "c core: ..." of the core-guided engine.
void printCoreStatistics(const CoreStats& s, FILE* out);

// "c learn: ..." of the learning engine.
void printLearnStatistics(const LearnStats& s, FILE* out);

// The whole run: options, banner, reading, initial bound, search, answer.
// Returns the exit status.
int runSolver(int argc, char** argv);
