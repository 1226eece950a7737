#pragma once
// The clause pool: every clause record lives in one flat array of ints and is
// named by the index of its first word (its position), so occurrence lists,
// the undo log and all procedures refer to clauses by plain integers.
//
// Record at position p (2^k words, smallest k with 2^k >= len + 5):
//   p      unused (the link of the free list while the block is free)
//   p+1,2  weight  (working weight, low word first)
//   p+3,4  weight2 (node weight, low word first; the reference count in p+3
//          while the record awaits reclaim)
//   p+5..  the literals; the first activeLength are the ones not false
// and, apart in hot[p >> 3], the fields the propagation reads at every
// occurrence it walks:
//   head   header: bits 0-13 activeLength, 14-27 savedLength, bit 28
//          reclaim, bit 29 mark, bit 30 inactive
//   rest   the first activeLength literals xor-ed (during a conflict
//          search, those not false): of a clause with two such literals
//          the one other than l is rest ^ l, and of a clause made unit
//          rest is the literal left
// Every record takes at least 8 words (class 3) and a block of class k
// starts at a multiple of 2^k, so p >> 3 numbers the records densely: the
// walks of the propagation and of its undo touch only hot, eight records to
// a cache line instead of two, and never the record itself.
//
// Free blocks are kept in last-in-first-out lists per power-of-two size
// class; blocks are split on demand and never merged.

#include <cstring>
#include <vector>

#include "formula/tables.h"
#include "formula/weights.h"

// Header bits and fields.
constexpr int LENGTH_MASK = 0x3FFF;        // activeLength, bits 0-13
constexpr int SAVED_SHIFT = 14;            // savedLength, bits 14-27
constexpr int SAVED_MASK = 0x3FFF << 14;
constexpr int RECLAIM_BIT = 1 << 28;
constexpr int MARK_BIT = 1 << 29;
constexpr int INACTIVE_BIT = 1 << 30;
constexpr int MAX_CLAUSE_LENGTH = 16383;   // what 14 bits can hold
constexpr int RECORD_EXTRA = 5;            // header and two weights

struct HotRecord {
  int head;
  int rest;
};
static_assert(sizeof(HotRecord) == 8, "hot records are addressed by position: 8 bytes each");

class Clauses {
 public:
  // Left uninitialised on purpose: pages never handed out stay untouched.
  Buffer<int> words;      // storage of records and free blocks
  Buffer<HotRecord> hot;  // per record, at p >> 3; capacity / 8 entries
  int capacity;    // words allocated; always 2^classCount
  int classCount;  // size classes 0..classCount-1 (class k: blocks of 2^k words)
  Buffer<int> freeList;  // per class, position of the first free block, 0 if none
  // While logChanges is set, every record whose weight is lowered or raised
  // through subtractWeight/addWeight is appended to `changed`, so that the
  // end of a lower-bound test can visit only the lists that need it.
  bool logChanges;
  std::vector<int> changed;

  // Running out of memory, or past the 2^31 words that positions can name,
  // throws std::bad_alloc.
  Clauses();

  // Allocates a record for lits[0..len-1] with weight = weight2 = weight and
  // header len * 16385; returns its position. Touches no list or sum.
  int addClause(const int* lits, int len, Weight weight);
  // Lowers weight (and weight2 when alsoSecond) by w, modulo 2^64; sets the
  // inactive bit when weight reaches 0. Callers pass w <= weight.
  void subtractWeight(int pos, Weight w, bool alsoSecond);
  // Raises the working weight by w (the caller checked it fits) and clears
  // the inactive bit; the node weight is left alone.
  void addWeight(int pos, Weight w) {
    if (weight(pos) == 0) header(pos) &= ~INACTIVE_BIT;
    setWeight(pos, weight(pos) + w);
    if (logChanges) changed.push_back(pos);
  }
  // Doubles the pool and adds one free block of a quarter of the new size.
  void doubleStorage();

  // Allocation without writing the record: the block for a record of len
  // literals. Used by addClause and by callers that write records inline.
  int allocate(int len);
  // Returns the block of an inactive record whose last reference is gone to
  // the free list of its class.
  void reclaim(int pos);

  // Field access. Weights are two ints, low word first; memcpy keeps the
  // unaligned 64-bit access well defined.
  // hot[p >> 3]: p is a multiple of 8, which makes it the byte offset of
  // that entry (8 bytes each), one addressing mode with no arithmetic.
  HotRecord& hotOf(int p) {
    return *reinterpret_cast<HotRecord*>(reinterpret_cast<char*>(hot.data()) +
                                         (size_t)(unsigned)p);
  }
  const HotRecord& hotOf(int p) const {
    return *reinterpret_cast<const HotRecord*>(reinterpret_cast<const char*>(hot.data()) +
                                               (size_t)(unsigned)p);
  }
  int& header(int p) { return hotOf(p).head; }
  int header(int p) const { return hotOf(p).head; }
  int activeLength(int p) const { return header(p) & LENGTH_MASK; }
  bool inactive(int p) const { return (header(p) & INACTIVE_BIT) != 0; }
  int* lits(int p) { return words.data() + p + RECORD_EXTRA; }
  const int* lits(int p) const { return words.data() + p + RECORD_EXTRA; }
  Weight weight(int p) const {
    Weight w;
    std::memcpy(&w, words.data() + p + 1, sizeof w);
    return w;
  }
  Weight weight2(int p) const {
    Weight w;
    std::memcpy(&w, words.data() + p + 3, sizeof w);
    return w;
  }
  void setWeight(int p, Weight w) { std::memcpy(words.data() + p + 1, &w, sizeof w); }
  void setWeight2(int p, Weight w) { std::memcpy(words.data() + p + 3, &w, sizeof w); }
};

// Smallest class k >= 2 with 2^k >= need.
inline int sizeClass(int need) {
  int k = 2;
  while ((1 << k) < need) ++k;
  return k;
}
