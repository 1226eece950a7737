#pragma once
// The output line protocol of the solver: banner, closing report, v line.

#include <cstdio>
#include <string>

#include "formula/cnf_formula.h"

// The seven banner lines, each "c " and 52 characters.
extern const char* const BANNER[7];

void printBanner(FILE* out);
// "v" and, for every original variable 1..maxVar, its signed number under
// the best assignment (positive for variables that occur in no kept clause).
std::string vLine(const CNF_Formula& f);
// The lines after the search: generalized unit propagation statistics, the
// status line and, when a solution exists, its cost and the v line.
void printReport(const CNF_Formula& f, FILE* out);

// The whole run: argument check, banner, reading, initial bound, search,
// report. Returns the exit status.
int runSolver(int argc, char** argv);
