#pragma once
// Owning tables of the formula. Each one allocates, copies and frees its own
// cells, so that the formula that holds them is built, copied for another
// thread and destroyed by the compiler's own member-wise operations.
//
//   Buffer<T>      n cells of a trivially copyable T, left uninitialised
//                  unless a value is given (pages nobody writes stay
//                  untouched); grows keeping its contents.
//   VarTable<T>    one cell per variable 0..n (cell 0 unused), of a
//                  trivially copyable T.
//   LitTable<T>    one cell per literal -n..n, addressed through a pointer
//                  shifted by n, so that table[lit] costs what a plain array
//                  costs in the hot loops; cell 0 unused.
//   ZeroPages<T>   a large table that is zero between the operations using
//                  it, in anonymous pages that take memory only once written.

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

template <class T>
class Buffer {
  static_assert(std::is_trivially_copyable<T>::value, "a Buffer copies its cells as bytes");

 public:
  Buffer() = default;
  explicit Buffer(size_t n) { allocate(n); }
  Buffer(size_t n, const T& init) {
    allocate(n);
    std::fill(cells, cells + n, init);
  }
  Buffer(const Buffer& o) {
    allocate(o.count);
    if (count) std::memcpy(cells, o.cells, count * sizeof(T));
  }
  Buffer(Buffer&& o) noexcept : cells(o.cells), count(o.count) {
    o.cells = nullptr;
    o.count = 0;
  }
  Buffer& operator=(Buffer o) noexcept {
    std::swap(cells, o.cells);
    std::swap(count, o.count);
    return *this;
  }
  ~Buffer() { std::free(cells); }

  // n cells; those beyond the old size are uninitialised.
  void resize(size_t n) {
    if (n == count) return;
    T* grown = (T*)std::realloc(cells, (n ? n : 1) * sizeof(T));
    if (!grown) throw std::bad_alloc();
    cells = grown;
    count = n;
  }

  T& operator[](size_t i) { return cells[i]; }
  const T& operator[](size_t i) const { return cells[i]; }
  T* data() { return cells; }
  const T* data() const { return cells; }
  size_t size() const { return count; }

 private:
  void allocate(size_t n) {
    // malloc(0) may return null; one cell keeps null meaning failure.
    cells = (T*)std::malloc((n ? n : 1) * sizeof(T));
    if (!cells) throw std::bad_alloc();
    count = n;
  }

  T* cells = nullptr;
  size_t count = 0;
};

template <class T>
class VarTable {
 public:
  VarTable() = default;
  // Variables 0..n, every cell init.
  VarTable(int n, const T& init) : cells((size_t)n + 1, init) {}

  T& operator[](int v) { return cells[(size_t)v]; }
  const T& operator[](int v) const { return cells[(size_t)v]; }
  T* data() { return cells.data(); }
  const T* data() const { return cells.data(); }
  // Cells, n + 1 for variables 0..n.
  size_t size() const { return cells.size(); }

 private:
  Buffer<T> cells;
};

// Sixteen bytes, the shifted pointer first: the hot loops reach a dozen of
// these tables at every step, and the fewer cache lines their pointers take
// in the formula, the better.
template <class T>
class LitTable {
 public:
  LitTable() = default;
  // Literals -n..n, every cell init.
  LitTable(int n, const T& init) : mid(allocate(n) + n), half((size_t)n) {
    std::fill(mid - n, mid + n + 1, init);
  }
  LitTable(const LitTable& o) : half(o.half) {
    if (!o.mid) return;
    mid = allocate((int)half) + half;
    std::copy(o.mid - half, o.mid + half + 1, mid - half);
  }
  LitTable(LitTable&& o) noexcept : mid(o.mid), half(o.half) {
    o.mid = nullptr;
    o.half = 0;
  }
  LitTable& operator=(LitTable o) noexcept {
    std::swap(mid, o.mid);
    std::swap(half, o.half);
    return *this;
  }
  ~LitTable() {
    if (mid) delete[] (mid - half);
  }

  T& operator[](int lit) { return mid[lit]; }
  const T& operator[](int lit) const { return mid[lit]; }

 private:
  static T* allocate(int n) { return new T[2 * (size_t)n + 1]; }

  T* mid = nullptr;
  size_t half = 0;
};

template <class T>
class ZeroPages {
  static_assert(std::is_trivially_copyable<T>::value, "the cells are zero bytes");

 public:
  ZeroPages() = default;
  // n zero cells; none when the pages cannot be had (the caller then
  // does without the table).
  explicit ZeroPages(size_t n) {
    void* m = mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (m != MAP_FAILED) {
      cells = (T*)m;
      count = n;
    }
  }
  // The users leave every cell zero when they are done, so a copy is a
  // table of fresh zero pages of the same size: copying the pages would
  // make every one of them resident.
  ZeroPages(const ZeroPages& o) : ZeroPages(o.count) {}
  ZeroPages(ZeroPages&& o) noexcept : cells(o.cells), count(o.count) {
    o.cells = nullptr;
    o.count = 0;
  }
  ZeroPages& operator=(ZeroPages o) noexcept {
    std::swap(cells, o.cells);
    std::swap(count, o.count);
    return *this;
  }
  ~ZeroPages() {
    if (cells) munmap(cells, count * sizeof(T));
  }

  T& operator[](size_t i) { return cells[i]; }
  const T& operator[](size_t i) const { return cells[i]; }
  explicit operator bool() const { return cells != nullptr; }
  size_t size() const { return count; }

 private:
  T* cells = nullptr;
  size_t count = 0;
};
