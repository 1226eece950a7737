#pragma once
// The initial upper bound from the external local-search program.

#include "formula/cnf_formula.h"

// Runs ubcsat on the input file and seeds bestCost and bestValue with the
// cheapest assignment it reports, then prints the two report lines.
void initialUpperBound(CNF_Formula& f, const char* path, const char* argv0);
