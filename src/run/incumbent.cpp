#include "run/incumbent.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

Incumbent::Incumbent(int maxVar, int namedVars, bool zeroOne, FILE* out)
    : maxVar(maxVar), namedVars(namedVars), zeroOne(zeroOne), out(out),
      values((size_t)namedVars + 1, 0) {}

bool Incumbent::offer(Weight cost, const signed char* given) {
  return offerWith(cost, [&](signed char* v) { std::memcpy(v + 1, given + 1, (size_t)namedVars); });
}

void Incumbent::printBoundLocked(Weight bound) {
  std::fprintf(out, "o %llu\n", bound);
  std::fflush(out);
}

void Incumbent::printBound(Weight bound) {
  std::lock_guard<std::mutex> lock(mutex);
  printBoundLocked(bound);
}

void Incumbent::printValues() {
  // Written in pieces: a file may list millions of variables.
  char buf[1 << 16];
  size_t used = 0;
  auto flushBuf = [&] {
    std::fwrite(buf, 1, used, out);
    used = 0;
  };
  buf[used++] = 'v';
  if (zeroOne && maxVar > 0) buf[used++] = ' ';
  size_t nextPinned = 0;
  for (int v = 1; v <= maxVar; ++v) {
    if (used + 16 > sizeof buf) flushBuf();
    bool isTrue = v > namedVars || values[(size_t)v] >= 0;
    if (nextPinned < pinned.size() && std::abs(pinned[nextPinned]) == v)
      isTrue = pinned[nextPinned++] > 0;
    if (zeroOne) {
      buf[used++] = isTrue ? '1' : '0';
    } else {
      used += (size_t)std::snprintf(buf + used, 16, " %d", isTrue ? v : -v);
    }
  }
  buf[used++] = '\n';
  flushBuf();
}

void Incumbent::pin(std::vector<int> lits) {
  std::sort(lits.begin(), lits.end(), [](int x, int y) { return std::abs(x) < std::abs(y); });
  std::lock_guard<std::mutex> lock(mutex);
  pinned = std::move(lits);
}

void Incumbent::printOptimum() {
  std::lock_guard<std::mutex> lock(mutex);
  std::fprintf(out, "s OPTIMUM FOUND\n");
  std::fprintf(out, "c Optimal Solution = %llu\n", bestCost.load());
  printValues();
  std::fflush(out);
}

void Incumbent::printUnsatisfiable() {
  std::lock_guard<std::mutex> lock(mutex);
  std::fprintf(out, "s UNSATISFIABLE\n");
  std::fflush(out);
}

bool Incumbent::printStopped() {
  std::lock_guard<std::mutex> lock(mutex);
  if (bestCost.load() == NO_COST) {
    std::fprintf(out, "s UNKNOWN\n");
    std::fflush(out);
    return false;
  }
  std::fprintf(out, "s SATISFIABLE\n");
  printValues();
  std::fflush(out);
  return true;
}
