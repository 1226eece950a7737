#pragma once
// The branch and bound on several threads: workers that share the tree out
// (run/work_sharing.h), each on a formula of its own, the first on the
// run's formula in the calling thread and each other one, made when a
// subtree waits for it, on a copy of it; and one spare worker that waits
// for a processor the run may give it. The engines beside the branch and
// bound (parallel/engines.h) meet this only through TreeLinks.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>
#include <vector>

#include "formula/weights.h"
#include "run/stop.h"

#include "formula/clause_list.h"
#include "formula/companions.h"

class CNF_Formula;
class Incumbent;

// What the engines beside the tree and the run around it take from the
// first worker's formula, which they never reach into otherwise: the
// clauses as the file wrote them (file numbering: the one list every copy
// of the formula and every engine reads, never changed), the hard weight,
// the run it reports to, and the figures the thread plan reads.
const ClauseList& clauseListOf(const CNF_Formula& f);
std::shared_ptr<const ClauseList> sharedClausesOf(const CNF_Formula& f);
Weight hardWeightOf(const CNF_Formula& f);
const RunLinks& linksOf(const CNF_Formula& f);
size_t literalsOf(const CNF_Formula& f);

// Formulas the branch and bound can hope to finish have at most this many
// literals. The portfolio's spare search worker (a copy of the formula) and
// its test of flip symmetry (a sort of every clause) are for them only.
constexpr size_t HOPEFUL_LITERALS = (size_t)1 << 20;

// Whether the spare worker is wanted after its probation: the best cost is
// still at least a hundredth of f's soft weight.
std::function<bool()> spareWantedFor(const Incumbent& incumbent, const CNF_Formula& f);

// In a formula that flipping every variable leaves as it is (Max-Cut), the
// assignments with one variable true cost what their complements cost: the
// file's variable the branch and bound then takes false (by the internal
// literal *cube gains), or 0 when the formula is not so or too large to
// test.
int leaveOutFlippedHalf(const CNF_Formula& f, std::vector<int>& cube);

// The statistics of the branch-and-bound workers, added up, and how the
// threads of the run started.
struct SearchCounts {
  long long branches = 0, propagates = 0;
  long long gupTotal = 0, gupSuccess = 0;
  long long shared = 0;  // subtrees given to a waiting worker
  int threadsStarted = 1;  // search threads that ran, the first included
  // Why a thread of the run could not be made (empty: every one asked for
  // could): the search then went on with the workers it had, the branch and
  // bound alone when it was the core engine's.
  std::string searchThreadRefused;
  std::string coreThreadRefused;
  std::string learnThreadRefused;
  // The first thread that ran out of memory and left the run to the others
  // (empty: none did), and whether the run ended because none was left that
  // could prove the answer.
  std::string outOfMemory;
  bool endedOutOfMemory = false;
  // The core and learning engines took turns on one processor.
  bool timeShared = false;
  // ... and gave it to the spare search worker (SearchWorkers::spare).
  bool spareStarted = false;
  // Flips of the local search the learning engine's thread ran first.
  long long localSearchFlips = 0;
};

// The formulas of the branch-and-bound workers.
struct SearchWorkers {
  // The first worker's, searched in the calling thread.
  CNF_Formula* first = nullptr;
  // At most this many workers; each one after the first starts when a
  // subtree waits for it, so a search with fewer subtrees than workers
  // never makes the others.
  int count = 1;
  // A fresh formula for one more worker, a copy of the first one as it was
  // before its search, with the run's incumbent and stop flag and its first
  // bound; called in that worker's own thread. It may throw std::bad_alloc.
  std::function<std::unique_ptr<CNF_Formula>()> copy;
  // With count 1: one more worker, kept back for the processor on which the
  // core and learning engines take turns. After `probation`, if
  // spareWanted() says so, those two give that processor up for the rest of
  // the run and the worker joins the search (made by copy).
  bool spare = false;
  std::chrono::milliseconds probation{2000};
  std::function<bool()> spareWanted;
  // Called in the first worker's thread before its search (the other
  // engines already running): what the search must wait for, such as the
  // initial bound that the engines beside it need not. May be empty.
  std::function<void()> beforeSearch;
};

// The formulas of the workers after the first: copies of one formula as it
// stands when this is made, one per worker when its thread starts (any
// number of threads may copy at once), each with the first worker's bound
// and random numbers of its own. The original goes once every worker has
// its copy. copy() may throw std::bad_alloc.
class WorkerCopies {
 public:
  // Copies f now, for up to workers - 1 copies.
  WorkerCopies(const CNF_Formula& f, int workers);
  ~WorkerCopies();
  // The workers' function: firstBound is the bound the first worker starts
  // from.
  std::function<std::unique_ptr<CNF_Formula>()> copier(Weight firstBound);
  // The same, the first worker's bound read when each copy is made: it may
  // be known only once the first worker's search starts.
  std::function<std::unique_ptr<CNF_Formula>()> copierReading(const std::atomic<Weight>& firstBound);

 private:
  std::unique_ptr<CNF_Formula> copy(Weight firstBound);
  std::unique_ptr<const CNF_Formula> original;
  std::shared_mutex lock;  // shared while copying, exclusive to drop the original
  int left;                // copies still to make
  std::atomic<unsigned> seeds{2};
};

// The first reason given, for the statistics; later ones add nothing. Any
// thread.
class FirstReason {
 public:
  void note(const char* what);
  std::string text();

 private:
  std::mutex mutex;
  std::string reason;
};

// What the tree search takes from the run around it.
struct TreeLinks {
  // The spare may join (SearchWorkers::spare): another party holds the
  // processor it would take, which takeSharedProcessor() gives it.
  bool spareMayJoin = false;
  std::function<void()> takeSharedProcessor;
  // The first worker that runs out of memory drops its subtree and leaves:
  // the search then proves nothing. Called once, by that worker's thread.
  std::function<void()> ranOut;
};

// Runs body; true when it ran out of memory (std::bad_alloc), which a
// thread must not let out of itself.
template <class Body>
bool outOfMemoryIn(Body&& body) {
  try {
    body();
    return false;
  } catch (const std::bad_alloc&) {
    return true;
  }
}

// The branch and bound over search's workers under the internal literals of
// cube (empty: the whole tree); each one after the first starts when a
// subtree waits for it. counts gets the workers' statistics added up and how
// they started. Returns true when every subtree was searched to its end:
// the tree is exhausted.
bool searchTree(const SearchWorkers& search, const std::vector<int>& cube, const StopFlag& stop,
                SearchCounts& counts, const TreeLinks& links);
