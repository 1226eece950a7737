#pragma once
// Reading an input file as a stream of bytes, whatever its packaging: a
// plain file, a gzip or xz compressed one (told by its first bytes, not its
// name), or standard input ("-"), which may be a pipe. The bytes come in
// pieces through a buffer of fixed size, decompressed as they are asked
// for: what a file expands to is never held whole. The solver and the
// local-search program both read through here, so they accept the same
// inputs.

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

enum InputFailure {
  INPUT_OK,
  INPUT_CANNOT_OPEN,    // missing, unreadable, a directory, a failed read ...
  INPUT_CORRUPT,        // compressed data that does not decompress
  INPUT_OUT_OF_MEMORY   // the decompressor could not get its memory
};

// The path "-" stands for standard input.
bool isStandardInput(const char* path);

// The name a message gives the input: "<stdin>" for "-", else the path
// with control characters escaped.
std::string inputName(const char* path);

class ByteSource {
 public:
  ByteSource();
  ~ByteSource();
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  // Opens the input named by path; on failure returns INPUT_CANNOT_OPEN with
  // why set ("No such file or directory", "Is a directory", ...).
  InputFailure open(const char* path);
  // The same over a stream or bytes in memory (kept by the caller while
  // this reads them).
  void openStream(std::istream& in);
  void openMemory(const char* data, size_t size);

  // Up to cap decompressed bytes into buf: their count, 0 at the end of the
  // input, -1 when it fails (then failure and why tell how; every later call
  // returns -1 too).
  long read(char* buf, size_t cap);
  // Reads and decompresses whatever is left, so that compressed data is
  // checked to its end; true when it all decompresses.
  bool drain();
  // The input turned out to be gzip or xz data.
  bool compressed() const { return packing == GZIP || packing == XZ; }

  InputFailure failure = INPUT_OK;
  std::string why;

 private:
  enum Kind { RAW_FD, RAW_STREAM, RAW_MEMORY };
  enum Packing { UNKNOWN, PLAIN, GZIP, XZ };
  long rawRead(char* buf, size_t cap);
  bool fillInput();  // refills the compressed input buffer; false on a failure
  long fail(InputFailure f, const std::string& w);
  long readGzip(char* buf, size_t cap);
  long readXz(char* buf, size_t cap);

  Kind kind = RAW_MEMORY;
  int fd = -1;
  bool ownFd = false;
  std::istream* stream = nullptr;
  const char* memory = nullptr;
  size_t memorySize = 0, memoryPos = 0;

  Packing packing = UNKNOWN;
  std::vector<char> in;   // bytes read but not yet decompressed or handed out
  size_t inPos = 0, inLen = 0;
  bool rawEnd = false;
  bool finished = false;  // the compressed stream ended
  struct Codec;           // the decompressor's state (input.cpp)
  struct EndCodec {
    void operator()(Codec* c) const;
  };
  std::unique_ptr<Codec, EndCodec> codec;
};

// s with every byte that could break a line of output (control characters,
// DEL) written as an escape: \n, \r, \t or \xHH; a backslash is doubled so
// that an escape cannot be forged.
std::string escapeControl(const std::string& s);
