#pragma once
// Subtrees of one search shared out between the workers of a run.
//
// A subtree is a cube: the literals on the path to its root, to be decided
// first. The queue starts with the cube of the whole search. A worker
// takes a cube and searches it; a worker that finds the queue empty waits,
// and while any worker waits, the busy ones give away the shallowest
// alternative they have not tried yet (the biggest subtree they hold) at
// their next node. The search is over when every worker waits and the
// queue is empty.
//
// One owner per field: the queue, the waiting count and the finished flag
// change only under the mutex; `hungry` is their summary for the busy
// workers' cheap test at every node.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "run/stop.h"

class WorkSharing {
 public:
  // The queue starts with `whole`: the cube of the whole search (empty for
  // the whole tree).
  WorkSharing(int workers, std::vector<int> whole);
  WorkSharing(const WorkSharing&) = delete;
  WorkSharing& operator=(const WorkSharing&) = delete;

  // True when a worker waits for work that nobody has given yet.
  bool wanted() const { return hungry.load(std::memory_order_relaxed) > 0; }
  // A busy worker hands over a subtree.
  void give(std::vector<int> cube);
  // The next subtree to search; false when the search is over (every worker
  // waits, nothing is queued) or the run is stopped.
  bool take(std::vector<int>& cube, const StopFlag& stop);
  // Subtrees given away, for the statistics.
  long long given() const { return givenCount.load(std::memory_order_relaxed); }

 private:
  void updateHungry();  // under the mutex

  const int workers;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::vector<int>> queue;
  int waiting = 0;
  bool finished = false;
  std::atomic<int> hungry{0};
  std::atomic<long long> givenCount{0};
};
