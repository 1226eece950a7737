#include "run/work_sharing.h"

#include <chrono>

WorkSharing::WorkSharing(int workers, std::vector<int> whole) : workers(workers) {
  queue.push_back(std::move(whole));
}

void WorkSharing::updateHungry() {
  hungry.store(waiting > (int)queue.size() ? waiting - (int)queue.size() : 0,
               std::memory_order_relaxed);
}

void WorkSharing::give(std::vector<int> cube) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    queue.push_back(std::move(cube));
    updateHungry();
  }
  givenCount.fetch_add(1, std::memory_order_relaxed);
  changed.notify_one();
}

bool WorkSharing::take(std::vector<int>& cube, const StopFlag& stop) {
  std::unique_lock<std::mutex> lock(mutex);
  ++waiting;
  updateHungry();
  for (;;) {
    if (!queue.empty()) {
      cube = std::move(queue.front());
      queue.pop_front();
      --waiting;
      updateHungry();
      return true;
    }
    if (finished || stop.requested()) break;
    if (waiting == workers) {
      // Nobody holds any work: the tree is exhausted.
      finished = true;
      changed.notify_all();
      break;
    }
    // Woken by a gift or the end; the timeout only lets a stop through.
    changed.wait_for(lock, std::chrono::milliseconds(5));
  }
  --waiting;
  updateHungry();
  return false;
}
