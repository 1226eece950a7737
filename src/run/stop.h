#pragma once
// The request to end a run early: set by a signal, the time limit, or the
// engine that finished first; read by every engine, at least once per node
// or per solver call. Once set it stays set.

#include <atomic>

class StopFlag {
 public:
  // Safe from a signal handler: a lock-free atomic store.
  void request() { flag.store(true, std::memory_order_relaxed); }
  bool requested() const { return flag.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> flag{false};
  static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler sets the flag");
};
