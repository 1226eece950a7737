#include "formula/clauses.h"

#include <new>

Clauses::Clauses() : words(65536), hot(65536 >> 3), freeList(16), logChanges(false) {
  classCount = 16;
  capacity = 65536;
  // One free block of 2^k words at position 2^k for every class below the
  // top one: together they tile positions 1..32767.
  for (int k = 0; k <= 14; ++k) {
    freeList[(size_t)k] = 1 << k;
    words[(size_t)1 << k] = 0;
  }
  freeList[15] = 0;
}

void Clauses::doubleStorage() {
  // A position is a signed 32-bit index: the pool cannot grow past 2^31
  // words without positions wrapping.
  if (capacity >= (1 << 30)) throw std::bad_alloc();
  int old = capacity;
  // realloc moves a large block by remapping its pages instead of copying
  // them: the contents of the old half arrive unchanged.
  words.resize((size_t)old * 2);
  hot.resize((size_t)old * 2 >> 3);
  freeList.resize((size_t)classCount + 1);
  classCount += 1;
  capacity = old * 2;
  // The old top class is always empty; it now holds the block at the start
  // of the added half. The upper quarter of the pool is never handed out.
  freeList[(size_t)classCount - 2] = old;
  words[(size_t)old] = 0;
  freeList[(size_t)classCount - 1] = 0;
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
  if (len > 0) std::memcpy(words.data() + d + RECORD_EXTRA, lits, sizeof(int) * (size_t)len);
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
