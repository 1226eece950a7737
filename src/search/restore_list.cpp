#include "search/restore_list.h"

#include <cstring>

restore_list::restore_list() {
  capacity = 10000;
  data = new int[capacity];
  end = data;
  limit = data + capacity;
  openCount = 0;
}

restore_list::~restore_list() { delete[] data; }

void restore_list::increase_data() {
  long offset = end - data;
  int* nd = new int[(size_t)capacity * 2];
  std::memcpy(nd, data, sizeof(int) * (size_t)capacity);
  delete[] data;
  capacity *= 2;
  data = nd;
  end = data + offset;
  limit = data + capacity;
}
