#include "search/workers.h"

#include <thread>

#include "formula/clause_facts.h"
#include "formula/cnf_formula.h"
#include "prep/symmetry.h"
#include "run/incumbent.h"
#include "run/work_sharing.h"
#include "search/backtrack.h"

const ClauseList& clauseListOf(const CNF_Formula& f) { return *f.raw; }
std::shared_ptr<const ClauseList> sharedClausesOf(const CNF_Formula& f) { return f.raw; }

Weight hardWeightOf(const CNF_Formula& f) { return f.top; }
const RunLinks& linksOf(const CNF_Formula& f) { return f.run; }
size_t literalsOf(const CNF_Formula& f) { return f.raw->lits.size(); }

namespace {

unsigned __int128 softWeightOf(const CNF_Formula& f) {
  ClauseWeights weights;
  for (Weight w : f.raw->weight) weights.add(w, f.top);
  return weights.soft;
}

// A best cost of at least a hundredth of the soft weight.
bool farFromZero(Weight best, unsigned __int128 soft) {
  return best > 0 && best != NO_COST && (unsigned __int128)best * 100 >= soft;
}

}  // namespace

std::function<bool()> spareWantedFor(const Incumbent& incumbent, const CNF_Formula& f) {
  return [&incumbent, soft = softWeightOf(f)] { return farFromZero(incumbent.best(), soft); };
}

// grasp-MANN_a45 (weighted Max-Cut, 42 variables): 47 s whole, 28 s with
// one variable fixed; the portfolio on the bench's Max-Cut files of more
// than 0.5 s: 1.5 to 2.2 times faster.
int leaveOutFlippedHalf(const CNF_Formula& f, std::vector<int>& cube) {
  if (f.raw->lits.size() > HOPEFUL_LITERALS) return 0;
  const int v = flipSymmetricVariable(clauseListOf(f), f.top);
  const int i = v > 0 ? f.internalOf(v) : 0;
  if (i <= 0) return 0;
  cube.push_back(-i);
  return v;
}

WorkerCopies::WorkerCopies(const CNF_Formula& f, int workers)
    : original(workers > 1 ? std::make_unique<const CNF_Formula>(f) : nullptr), left(workers - 1) {}

WorkerCopies::~WorkerCopies() = default;

std::function<std::unique_ptr<CNF_Formula>()> WorkerCopies::copier(Weight firstBound) {
  return [this, firstBound] { return copy(firstBound); };
}

std::function<std::unique_ptr<CNF_Formula>()> WorkerCopies::copierReading(
    const std::atomic<Weight>& firstBound) {
  return [this, &firstBound] { return copy(firstBound.load()); };
}

std::unique_ptr<CNF_Formula> WorkerCopies::copy(Weight firstBound) {
  std::unique_ptr<CNF_Formula> made;
  {
    std::shared_lock<std::shared_mutex> reading(lock);
    made = std::make_unique<CNF_Formula>(*original);
  }
  made->bestCost = firstBound;
  made->ls.draws.reseed(seeds.fetch_add(1));
  std::unique_lock<std::shared_mutex> writing(lock);
  if (--left == 0) original.reset();
  return made;
}

void FirstReason::note(const char* what) {
  std::lock_guard<std::mutex> lock(mutex);
  if (reason.empty()) reason = what && *what ? what : "unknown reason";
}

std::string FirstReason::text() {
  std::lock_guard<std::mutex> lock(mutex);
  return reason;
}

namespace {

// One worker: subtrees from the shared work until the search is over.
// Returns false when a stop ended one of its searches.
bool work(CNF_Formula& f, WorkSharing& sharing, const StopFlag& stop, SearchCounts& counts) {
  SearchScope scope;
  scope.sharing = &sharing;
  scope.quiet = true;
  for (bool first = true; sharing.take(scope.cube, stop, first); first = false) {
    // Each search starts from the best cost known: it decides whether the
    // bound is used away from the root.
    f.adoptSharedBound();
    const bool done = fast_backtrack(f, &scope);
    counts.branches += scope.branches;
    counts.propagates += scope.propagates;
    if (!done) return false;
  }
  return !stop.requested();
}

// The search of one tree by its workers: the first in the calling thread,
// the others started by a launcher thread as subtrees wait for them. Each
// worker writes its own slot of the counts; the sums are made once all are
// back.
class TreeSearch {
 public:
  TreeSearch(const SearchWorkers& search, const std::vector<int>& cube, const StopFlag& stop,
             const TreeLinks& links)
      : search(search), stop(stop), links(links),
        spare(search.spare && search.count == 1 && links.spareMayJoin && search.spareWanted),
        most((search.count < 1 ? 1 : search.count) + (spare ? 1 : 0)),
        sharing(spare ? 1 : most, cube), each((size_t)most), finished((size_t)most, 1) {}

  bool run(SearchCounts& counts);

 private:
  void worker(size_t w);
  bool spareJoins();
  void launcher();
  void startLauncher();
  // A worker that ran out of memory leaves; the first one tells the run.
  void ranOut() {
    sharing.leave();
    if (!lost.exchange(true) && links.ranOut) links.ranOut();
  }
  bool addUp(SearchCounts& counts);

  const SearchWorkers& search;
  const StopFlag& stop;
  const TreeLinks& links;
  const bool spare;  // a spare worker waits for the shared processor
  const int most;    // workers that may start, the spare included
  WorkSharing sharing;
  std::vector<SearchCounts> each;  // per worker, written by its thread only
  std::vector<char> finished;      // per worker: searched to the end
  std::atomic<bool> lost{false};   // a worker ran out of memory
  std::atomic<bool> spareStarted{false};
  FirstReason refused;             // why a worker's thread could not be made
  std::vector<std::thread> threads;  // the launcher's only
  std::thread starter;
};

void TreeSearch::worker(size_t w) {
  std::unique_ptr<CNF_Formula> own;
  try {
    if (!sharing.over(stop)) own = search.copy();
  } catch (const std::exception& e) {
    refused.note(e.what());
  }
  if (!own) {
    sharing.withdraw();
    return;
  }
  if (outOfMemoryIn([&] { finished[w] = work(*own, sharing, stop, each[w]); })) {
    finished[w] = 0;
    ranOut();
  }
  each[w].gupTotal = own->gupTotal;
  each[w].gupSuccess = own->gupSuccess;
}

// The spare waits out its probation, sleeping in short steps so that the
// end of the search or a stop lets it go at once.
bool TreeSearch::spareJoins() {
  const auto end = std::chrono::steady_clock::now() + search.probation;
  while (std::chrono::steady_clock::now() < end) {
    if (sharing.over(stop)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (sharing.over(stop) || !search.spareWanted()) return false;
  if (links.takeSharedProcessor) links.takeSharedProcessor();
  spareStarted.store(true);
  sharing.allowAnother();
  return true;
}

// Starts each further worker when a subtree waits for it. It does not
// search itself: it sleeps on the shared work between starts.
void TreeSearch::launcher() {
  if (spare && !spareJoins()) return;
  for (size_t w = 1; sharing.awaitLaunch(stop); ++w) {
    try {
      threads.emplace_back([this, w] { worker(w); });
    } catch (const std::exception& e) {
      refused.note(e.what());
      sharing.withdraw();
      break;
    }
  }
}

void TreeSearch::startLauncher() {
  if (most <= 1) return;
  try {
    starter = std::thread([this] { launcher(); });
  } catch (const std::exception& e) {
    // Without it no worker joins: the first searches alone.
    refused.note(e.what());
    sharing.closeStarts();
  }
}

bool TreeSearch::addUp(SearchCounts& counts) {
  bool searched = true;
  for (size_t w = 0; w < (size_t)most; ++w) {
    searched = searched && finished[w];
    counts.branches += each[w].branches;
    counts.propagates += each[w].propagates;
    counts.gupTotal += each[w].gupTotal;
    counts.gupSuccess += each[w].gupSuccess;
  }
  counts.shared = sharing.given();
  counts.threadsStarted = sharing.started();
  counts.searchThreadRefused = refused.text();
  counts.spareStarted = spareStarted.load();
  return searched;
}

bool TreeSearch::run(SearchCounts& counts) {
  CNF_Formula& first = *search.first;
  startLauncher();
  if (outOfMemoryIn([&] {
        if (search.beforeSearch) search.beforeSearch();
        finished[0] = work(first, sharing, stop, each[0]);
      })) {
    finished[0] = 0;
    ranOut();
  }
  each[0].gupTotal = first.gupTotal;
  each[0].gupSuccess = first.gupSuccess;
  if (starter.joinable()) starter.join();
  for (std::thread& t : threads) t.join();
  return addUp(counts);
}

}  // namespace

bool searchTree(const SearchWorkers& search, const std::vector<int>& cube, const StopFlag& stop,
                SearchCounts& counts, const TreeLinks& links) {
  TreeSearch tree(search, cube, stop, links);
  return tree.run(counts);
}
