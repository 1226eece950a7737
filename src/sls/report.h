#pragma once
// What ubcsat writes.
//
// Standard output (the best-solution report): one header line, then one
// line per run with four whitespace-separated fields:
//   run number (from 1), found flag (1 when the run satisfied every clause),
//   the cost of the run's best assignment over all clauses (an integer),
//   that assignment as one 0/1 character per variable the clauses name, in
//   the order of their numbers.
// The header names those variables after the word "variables", as numbers
// and ranges FIRST-LAST in increasing order:
//   # run found cost assignment variables 1-3 7 9-12
// so a file that declares 2^26 variables and uses one has assignments of
// one character. A formula whose clauses name no variable gets the
// assignment "-": an empty field would shift every field after it.
//
// The run summary (-r out FILE): a header line, then per run its number,
// found flag, cost, the flip at which the best assignment was reached and
// the flips made.

#include <cstdio>

#include "sls/instance.h"
#include "sls/search.h"

void writeBestSolHeader(FILE* out, const SlsInstance& in);
void writeBestSolLine(FILE* out, long long run, const SlsInstance& in, const SlsRunResult& r);
void writeRunSummaryHeader(FILE* out);
void writeRunSummaryLine(FILE* out, long long run, const SlsRunResult& r);
