#include "driver/report.h"

#include <cerrno>

const char* const BANNER[7] = {
    "c ****************************************************",
    "c ****************TOLVAMEX Max-Sat Solver*************",
    "c ********** exact weighted partial MaxSAT ***********",
    "c *********** depth-first branch and bound ***********",
    "c ******** with MaxSAT-inference lower bounds ********",
    "c ************ TOLVAMEX developers, 2026 *************",
    "c ****************************************************",
};

int printBanner(FILE* out) {
  for (const char* line : BANNER) {
    std::fputs(line, out);
    std::fputc('\n', out);
    errno = 0;
    if (std::fflush(out) != 0) return errno ? errno : -1;
  }
  return 0;
}

namespace {

void printGeneralizedUnitPropagation(long long total, long long success, FILE* out) {
  // No propagation at all (the local search's bound was 0, or the formula
  // left nothing to search) succeeded in none: 0 %, not 0 / 0.
  std::fprintf(out, "c total generalized unit propagation = %lld, success = %.2lf%%\n", total,
               total > 0 ? (double)success * 100 / (double)total : 0.0);
}

}  // namespace

void printStatistics(const BbEngine& bb, FILE* out) {
  printGeneralizedUnitPropagation(bb.propagations(), bb.propagationSuccesses(), out);
}

void printSearchCounts(const SearchCounts& c, FILE* out) {
  std::fprintf(out, "c %lld branches %lld propagates\n", c.branches, c.propagates);
  printGeneralizedUnitPropagation(c.gupTotal, c.gupSuccess, out);
  std::fprintf(out, "c %lld subtrees shared between the search threads\n", c.shared);
}

void printThreadCounts(const SearchCounts& c, int asked, FILE* out) {
  if (asked > 1)
    std::fprintf(out, "c %d of the %d search threads started (each one after the first when a "
                      "subtree waits for it)\n",
                 c.threadsStarted, asked);
  if (!c.searchThreadRefused.empty())
    std::fprintf(out, "c warning: a search thread could not be started (%s): the search went on "
                      "with %d\n",
                 c.searchThreadRefused.c_str(), c.threadsStarted);
  if (!c.coreThreadRefused.empty())
    std::fprintf(out, "c warning: the core-guided engine's thread could not be started (%s): the "
                      "branch and bound ran alone\n",
                 c.coreThreadRefused.c_str());
  if (!c.learnThreadRefused.empty())
    std::fprintf(out, "c warning: the learning engine's thread could not be started (%s): the "
                      "others ran without it\n",
                 c.learnThreadRefused.c_str());
  if (!c.outOfMemory.empty())
    std::fprintf(out, "c warning: %s ran out of memory and left the run to the others\n",
                 c.outOfMemory.c_str());
  if (c.timeShared)
    std::fprintf(out, "c the core-guided and learning engines took turns on one processor\n");
  if (c.localSearchFlips > 0)
    std::fprintf(out, "c the learning engine's thread searched locally first: %lld flips\n",
                 c.localSearchFlips);
  if (c.spareStarted)
    std::fprintf(out, "c the best cost being far from 0, they gave it to a second search thread\n");
}

void printCoreStatistics(const CoreStats& s, FILE* out) {
  std::fprintf(out,
               "c core: %lld SAT calls, %lld cores of %lld literals (%lld taken out by "
               "reduction), %lld totalizers, %lld hardened, %lld strata, %lld models, lower "
               "bound %llu\n",
               s.satCalls, s.cores, s.coreLits, s.reducedLits, s.totalizers, s.hardened, s.strata,
               s.models, s.lowerBound);
}

void printLearnStatistics(const LearnStats& s, FILE* out) {
  std::fprintf(out,
               "c learn: %lld decisions, %lld propagations, %lld conflicts, %lld soft conflicts "
               "(%lld cut by look-ahead), %lld look-aheads, %lld local cores, %lld learnt of "
               "%lld literals, %lld restarts, %lld reductions (%lld deleted), %lld models\n",
               s.decisions, s.propagations, s.conflicts, s.softConflicts, s.lookaheadCuts,
               s.lookaheads, s.cores, s.learnt, s.learntLits, s.restarts, s.reductions, s.deleted,
               s.models);
}
