#pragma once
// The undo log: a growable stack of ints holding records of weight changes.
//
// A record is a run of entries followed by a five-word trailer:
//   amount low 32 bits, amount high 32 bits, count word (entries in bits
//   0-29, bit 30 set for an added record), stamp high 32 bits, stamp low
//   32 bits.
// An entry is a clause position (> 0) or a unit entry lit - numVars (<= 0).
// An added record reverses by subtracting its amount from every entry, a
// subtracted record by adding it back.

#include <cstddef>
#include <cstdint>

#include "formula/tables.h"

constexpr int ADDED_FLAG = 1 << 30;
constexpr int COUNT_MASK = (1 << 30) - 1;
constexpr int TRAILER_WORDS = 5;

class restore_list {
 public:
  int* data;      // the stack (the cells of `store`)
  int* end;       // next free word
  int* limit;     // data + capacity
  int capacity;   // words allocated (10000 at construction)
  int openCount;  // entries written since the last commit

  restore_list();
  // A copy holds the same records at its own addresses.
  restore_list(const restore_list& o);
  restore_list& operator=(const restore_list& o);

  // Doubles the capacity, keeping the contents and the offset of end.
  void increase_data();

  void addEntry(int x) {
    if (end == limit) increase_data();
    *end++ = x;
    ++openCount;
  }

  // Closes the entries written since the last commit into one record.
  void commit(long long recordStamp, unsigned long long amount, bool added) {
    if (limit - end < TRAILER_WORDS) increase_data();
    end[0] = (int)(uint32_t)amount;
    end[1] = (int)(uint32_t)(amount >> 32);
    end[2] = openCount | (added ? ADDED_FLAG : 0);
    end[3] = (int)(uint32_t)((unsigned long long)recordStamp >> 32);
    end[4] = (int)(uint32_t)(unsigned long long)recordStamp;
    end += TRAILER_WORDS;
    openCount = 0;
  }

  bool empty() const { return end == data; }
  size_t size() const { return (size_t)(end - data); }

 private:
  Buffer<int> store;
};
