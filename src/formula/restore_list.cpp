#include "formula/restore_list.h"

restore_list::restore_list() : store(10000) {
  capacity = 10000;
  data = store.data();
  end = data;
  limit = data + capacity;
  openCount = 0;
}

restore_list::restore_list(const restore_list& o)
    : capacity(o.capacity), openCount(o.openCount), store(o.store) {
  data = store.data();
  end = data + (o.end - o.data);
  limit = data + capacity;
}

restore_list& restore_list::operator=(const restore_list& o) {
  if (this == &o) return *this;
  store = o.store;
  capacity = o.capacity;
  openCount = o.openCount;
  data = store.data();
  end = data + (o.end - o.data);
  limit = data + capacity;
  return *this;
}

void restore_list::increase_data() {
  const long offset = end - data;
  store.resize((size_t)capacity * 2);
  capacity *= 2;
  data = store.data();
  end = data + offset;
  limit = data + capacity;
}
