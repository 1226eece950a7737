#include "formula/input.h"

#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

namespace {

const unsigned char GZIP_MAGIC[2] = {0x1f, 0x8b};
const unsigned char XZ_MAGIC[6] = {0xfd, '7', 'z', 'X', 'Z', 0x00};

bool startsWith(const std::vector<char>& text, const unsigned char* magic, size_t n) {
  return text.size() >= n && std::memcmp(text.data(), magic, n) == 0;
}

// Reads fd to its end, appending to out.
bool readAll(int fd, std::vector<char>& out, std::string& why) {
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    out.reserve((size_t)st.st_size);
  char chunk[1 << 16];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      why = std::strerror(errno);
      return false;
    }
    out.insert(out.end(), chunk, chunk + got);
  }
}

// Output grows in steps of at least 1 MiB or the input size, whichever is
// larger, so that decompression stays linear.
size_t nextChunk(const std::vector<char>& in, const std::vector<char>& out) {
  size_t step = in.size() > (1u << 20) ? in.size() : (1u << 20);
  return out.size() + step;
}

bool gunzip(const std::vector<char>& in, std::vector<char>& out, std::string& why) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  // 16 + MAX_WBITS: a gzip wrapper, not a raw zlib stream.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
    why = "cannot start gzip decompression";
    return false;
  }
  z.next_in = (Bytef*)in.data();
  z.avail_in = (uInt)0;
  size_t inPos = 0, produced = 0;
  bool ok = true;
  for (;;) {
    if (z.avail_in == 0 && inPos < in.size()) {
      const size_t take = in.size() - inPos > (1u << 30) ? (1u << 30) : in.size() - inPos;
      z.next_in = (Bytef*)(in.data() + inPos);
      z.avail_in = (uInt)take;
      inPos += take;
    }
    if (produced == out.size()) out.resize(nextChunk(in, out));
    const size_t room = out.size() - produced > (1u << 30) ? (1u << 30) : out.size() - produced;
    z.next_out = (Bytef*)(out.data() + produced);
    z.avail_out = (uInt)room;
    const int r = inflate(&z, Z_NO_FLUSH);
    produced += room - z.avail_out;
    if (r == Z_STREAM_END) {
      // Concatenated members make one file, as gzip -d reads them.
      if (z.avail_in == 0 && inPos == in.size()) break;
      if (inflateReset(&z) != Z_OK) {
        ok = false;
        break;
      }
      continue;
    }
    if (r == Z_BUF_ERROR && z.avail_in == 0 && inPos == in.size()) {
      why = "gzip data ends early";
      inflateEnd(&z);
      return false;
    }
    if (r != Z_OK && r != Z_BUF_ERROR) {
      ok = false;
      break;
    }
  }
  inflateEnd(&z);
  if (!ok) {
    why = "corrupt gzip data";
    return false;
  }
  out.resize(produced);
  return true;
}

bool unxz(const std::vector<char>& in, std::vector<char>& out, std::string& why) {
  lzma_stream z = LZMA_STREAM_INIT;
  if (lzma_stream_decoder(&z, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) {
    why = "cannot start xz decompression";
    return false;
  }
  z.next_in = (const uint8_t*)in.data();
  z.avail_in = in.size();
  size_t produced = 0;
  lzma_ret r;
  for (;;) {
    if (produced == out.size()) out.resize(nextChunk(in, out));
    z.next_out = (uint8_t*)(out.data() + produced);
    z.avail_out = out.size() - produced;
    const size_t before = z.avail_out;
    r = lzma_code(&z, z.avail_in == 0 ? LZMA_FINISH : LZMA_RUN);
    produced += before - z.avail_out;
    if (r != LZMA_OK) break;
  }
  lzma_end(&z);
  if (r != LZMA_STREAM_END) {
    why = r == LZMA_BUF_ERROR ? "xz data ends early" : "corrupt xz data";
    return false;
  }
  out.resize(produced);
  return true;
}

}  // namespace

bool isStandardInput(const char* path) { return std::strcmp(path, "-") == 0; }

std::string escapeControl(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char ch : s) {
    if (ch == '\\') {
      out += "\\\\";
    } else if (ch == '\n') {
      out += "\\n";
    } else if (ch == '\r') {
      out += "\\r";
    } else if (ch == '\t') {
      out += "\\t";
    } else if (ch < 0x20 || ch == 0x7f) {
      static const char hex[] = "0123456789abcdef";
      out += "\\x";
      out += hex[ch >> 4];
      out += hex[ch & 15];
    } else {
      out += (char)ch;
    }
  }
  return out;
}

std::string inputName(const char* path) {
  return isStandardInput(path) ? std::string("<stdin>") : escapeControl(path);
}

bool decodeInputText(std::vector<char>& text, std::string& why) {
  std::vector<char> out;
  if (startsWith(text, GZIP_MAGIC, sizeof GZIP_MAGIC)) {
    if (!gunzip(text, out, why)) return false;
  } else if (startsWith(text, XZ_MAGIC, sizeof XZ_MAGIC)) {
    if (!unxz(text, out, why)) return false;
  } else {
    return true;
  }
  text.swap(out);
  return true;
}

InputFailure loadInputText(const char* path, std::vector<char>& text, std::string& why) {
  text.clear();
  int fd = 0;
  if (!isStandardInput(path)) {
    fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      why = std::strerror(errno);
      return INPUT_CANNOT_OPEN;
    }
  }
  struct stat st;
  bool ok;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    why = std::strerror(EISDIR);
    ok = false;
  } else {
    ok = readAll(fd, text, why);
  }
  if (fd != 0) close(fd);
  if (!ok) {
    text.clear();
    return INPUT_CANNOT_OPEN;
  }
  if (!decodeInputText(text, why)) {
    text.clear();
    return INPUT_CORRUPT;
  }
  return INPUT_OK;
}
