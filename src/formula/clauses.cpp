#include "formula/clauses.h"

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void outOfMemory() {
  std::fprintf(stderr, "tolvamex: error: out of memory for the clause pool\n");
  std::exit(1);
}

}  // namespace

Clauses::Clauses() : logChanges(false) {
  classCount = 16;
  capacity = 65536;
  // Left uninitialised on purpose: pages never handed out stay untouched.
  words = (int*)std::malloc(sizeof(int) * (size_t)capacity);
  hot = (HotRecord*)std::malloc(sizeof(HotRecord) * (size_t)(capacity >> 3));
  if (!words || !hot) outOfMemory();
  freeList = new int[classCount];
  // One free block of 2^k words at position 2^k for every class below the
  // top one: together they tile positions 1..32767.
  for (int k = 0; k <= 14; ++k) {
    freeList[k] = 1 << k;
    words[1 << k] = 0;
  }
  freeList[15] = 0;
}

Clauses::~Clauses() {
  std::free(words);
  std::free(hot);
  delete[] freeList;
}

void Clauses::doubleStorage() {
  if (capacity >= (1 << 30)) {
    // A position is a signed 32-bit index: the pool cannot grow past 2^31
    // words without positions wrapping.
    std::fprintf(stderr, "tolvamex: error: the clause pool would outgrow 2^31 words\n");
    std::exit(1);
  }
  int old = capacity;
  classCount += 1;
  capacity = old * 2;
  // realloc moves a large block by remapping its pages instead of copying
  // them: the contents of the old half arrive unchanged.
  int* nw = (int*)std::realloc(words, sizeof(int) * (size_t)capacity);
  if (!nw) outOfMemory();
  words = nw;
  HotRecord* nh = (HotRecord*)std::realloc(hot, sizeof(HotRecord) * (size_t)(capacity >> 3));
  if (!nh) outOfMemory();
  hot = nh;
  int* nf = new int[classCount];
  std::memcpy(nf, freeList, sizeof(int) * (size_t)(classCount - 1));
  delete[] freeList;
  freeList = nf;
  // The old top class is always empty; it now holds the block at the start
  // of the added half. The upper quarter of the pool is never handed out.
  freeList[classCount - 2] = old;
  words[old] = 0;
  freeList[classCount - 1] = 0;
}

int Clauses::allocate(int len) {
  const int need = len + RECORD_EXTRA;
  int e = -1;
  for (int c = 2; c < classCount; ++c) {
    if ((1 << c) >= need && freeList[c] != 0) {
      e = c;
      break;
    }
  }
  if (e < 0) {
    doubleStorage();
    while ((1 << (classCount - 2)) < need) doubleStorage();
    e = classCount - 2;
  }
  int d = freeList[e];
  freeList[e] = words[d];
  // Split off upper halves while the lower half still holds the record.
  for (int f = e - 1; f >= 0 && (1 << f) >= need; --f) {
    words[d + (1 << f)] = freeList[f];
    freeList[f] = d + (1 << f);
  }
  return d;
}

int Clauses::addClause(const int* lits, int len, Weight weight) {
  int d = allocate(len);
  header(d) = len * 16385;
  setWeight(d, weight);
  setWeight2(d, weight);
  if (len > 0) std::memcpy(words + d + RECORD_EXTRA, lits, sizeof(int) * (size_t)len);
  int rest = 0;
  for (int j = 0; j < len; ++j) rest ^= lits[j];
  hotOf(d).rest = rest;
  return d;
}

void Clauses::subtractWeight(int pos, Weight w, bool alsoSecond) {
  Weight nw = weight(pos) - w;
  setWeight(pos, nw);
  if (alsoSecond) setWeight2(pos, weight2(pos) - w);
  if (nw == 0) header(pos) |= INACTIVE_BIT;
  if (logChanges) changed.push_back(pos);
}

void Clauses::reclaim(int pos) {
  int k = sizeClass(activeLength(pos) + RECORD_EXTRA);
  words[pos] = freeList[k];
  freeList[k] = pos;
}
