// What the search shares with the rest of the run: its best assignment,
// offered to the run's run.incumbent (which prints the o line), and the test
// for a request to stop.

#include <cstdio>

#include <vector>

#include "engine/tracer.h"
#include "formula/cnf_formula.h"
#include "run/incumbent.h"
#include "run/stop.h"

void CNF_Formula::reportBest() {
  if (run.tracer) {
    // Improvements are rare: the values by the caller's variables are made
    // afresh each time.
    std::vector<signed char> values((size_t)input.namedVars + 1, -1);
    for (int v = 1; v <= input.namedVars; ++v) {
      const int i = toInternal[v];
      values[(size_t)v] = i >= 0 && bestValue[i] > 0 ? 1 : -1;
    }
    run.tracer->model(bestCost, TraceSpan<signed char>(values.data(), values.size()));
  }
  if (!run.incumbent) {
    std::printf("o %llu\n", bestCost);
    std::fflush(stdout);
    return;
  }
  run.incumbent->offerWith(bestCost, [&](signed char* values) {
    for (int v = 1; v <= input.namedVars; ++v) {
      const int i = toInternal[v];
      values[v] = i >= 0 ? bestValue[i] : 0;
    }
  });
}

bool CNF_Formula::stopRequested() const { return run.stop && run.stop->requested(); }

bool CNF_Formula::adoptSharedBound() {
  if (!run.incumbent) return false;
  // Alone in its run the search is the only one that offers, so the two
  // costs agree and nothing changes.
  const Weight shared = run.incumbent->best();
  if (shared >= bestCost) return false;
  bestCost = shared;
  return costAtLevel[level] >= bestCost;
}
