#include "formula/input.h"

#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <istream>

namespace {

const unsigned char GZIP_MAGIC[2] = {0x1f, 0x8b};
const unsigned char XZ_MAGIC[6] = {0xfd, '7', 'z', 'X', 'Z', 0x00};

// Compressed input is read in pieces of this size; plain input goes straight
// into the caller's buffer.
constexpr size_t INPUT_PIECE = 1 << 18;

}  // namespace

struct ByteSource::Codec {
  z_stream gz;
  bool gzOpen = false;
  lzma_stream xz = LZMA_STREAM_INIT;
  bool xzOpen = false;
};

void ByteSource::EndCodec::operator()(Codec* c) const {
  if (c->gzOpen) inflateEnd(&c->gz);
  if (c->xzOpen) lzma_end(&c->xz);
  delete c;
}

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

ByteSource::ByteSource() {}

ByteSource::~ByteSource() {
  codec.reset();
  if (ownFd && fd >= 0) close(fd);
}

InputFailure ByteSource::open(const char* path) {
  kind = RAW_FD;
  if (isStandardInput(path)) {
    fd = 0;
  } else {
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      fail(INPUT_CANNOT_OPEN, std::strerror(errno));
      return failure;
    }
    ownFd = true;
  }
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) fail(INPUT_CANNOT_OPEN, std::strerror(EISDIR));
  return failure;
}

void ByteSource::openStream(std::istream& s) {
  kind = RAW_STREAM;
  stream = &s;
}

void ByteSource::openMemory(const char* data, size_t size) {
  kind = RAW_MEMORY;
  memory = data;
  memorySize = size;
}

long ByteSource::fail(InputFailure f, const std::string& w) {
  if (failure == INPUT_OK) {
    failure = f;
    why = w;
  }
  return -1;
}

long ByteSource::rawRead(char* buf, size_t cap) {
  switch (kind) {
    case RAW_FD:
      for (;;) {
        const ssize_t got = ::read(fd, buf, cap);
        if (got >= 0) return (long)got;
        if (errno != EINTR) return fail(INPUT_CANNOT_OPEN, std::strerror(errno));
      }
    case RAW_STREAM: {
      if (stream->eof()) return 0;
      if (!*stream) return fail(INPUT_CANNOT_OPEN, "read error");
      stream->read(buf, (std::streamsize)cap);
      const long got = (long)stream->gcount();
      if (stream->bad()) return fail(INPUT_CANNOT_OPEN, "read error");
      return got;
    }
    case RAW_MEMORY: {
      const size_t n = std::min(cap, memorySize - memoryPos);
      if (n) std::memcpy(buf, memory + memoryPos, n);
      memoryPos += n;
      return (long)n;
    }
  }
  return 0;
}

bool ByteSource::fillInput() {
  inPos = 0;
  inLen = 0;
  const long got = rawRead(in.data(), in.size());
  if (got < 0) return false;
  if (got == 0) rawEnd = true;
  inLen = (size_t)got;
  return true;
}

long ByteSource::read(char* buf, size_t cap) {
  if (failure != INPUT_OK) return -1;
  if (cap == 0) return 0;
  if (packing == UNKNOWN) {
    // The first bytes tell the packing: gather enough for the longest magic.
    in.resize(INPUT_PIECE);
    while (inLen < sizeof XZ_MAGIC && !rawEnd) {
      const long got = rawRead(in.data() + inLen, in.size() - inLen);
      if (got < 0) return -1;
      if (got == 0) rawEnd = true;
      inLen += (size_t)got;
    }
    if (inLen >= sizeof GZIP_MAGIC && std::memcmp(in.data(), GZIP_MAGIC, sizeof GZIP_MAGIC) == 0) {
      codec.reset(new Codec);
      std::memset(&codec->gz, 0, sizeof codec->gz);
      // 16 + MAX_WBITS: a gzip wrapper, not a raw zlib stream.
      const int r = inflateInit2(&codec->gz, 16 + MAX_WBITS);
      if (r != Z_OK)
        return fail(r == Z_MEM_ERROR ? INPUT_OUT_OF_MEMORY : INPUT_CORRUPT,
                    "cannot start gzip decompression");
      codec->gzOpen = true;
      codec->gz.next_in = (Bytef*)in.data();
      codec->gz.avail_in = (uInt)inLen;
      packing = GZIP;
    } else if (inLen >= sizeof XZ_MAGIC && std::memcmp(in.data(), XZ_MAGIC, sizeof XZ_MAGIC) == 0) {
      codec.reset(new Codec);
      // No limit of its own: a dictionary that does not fit is reported
      // as running out of memory.
      const lzma_ret r = lzma_stream_decoder(&codec->xz, UINT64_MAX, LZMA_CONCATENATED);
      if (r != LZMA_OK)
        return fail(r == LZMA_MEM_ERROR ? INPUT_OUT_OF_MEMORY : INPUT_CORRUPT,
                    "cannot start xz decompression");
      codec->xzOpen = true;
      codec->xz.next_in = (const uint8_t*)in.data();
      codec->xz.avail_in = inLen;
      packing = XZ;
    } else {
      packing = PLAIN;
    }
  }
  switch (packing) {
    case PLAIN: {
      if (inPos < inLen) {
        const size_t n = std::min(cap, inLen - inPos);
        std::memcpy(buf, in.data() + inPos, n);
        inPos += n;
        return (long)n;
      }
      if (rawEnd) return 0;
      const long got = rawRead(buf, cap);
      if (got == 0) rawEnd = true;
      return got;
    }
    case GZIP:
      return readGzip(buf, cap);
    case XZ:
      return readXz(buf, cap);
    case UNKNOWN:
      break;
  }
  return -1;
}

long ByteSource::readGzip(char* buf, size_t cap) {
  if (finished) return 0;
  z_stream& z = codec->gz;
  const uInt room = (uInt)std::min(cap, (size_t)1 << 30);
  z.next_out = (Bytef*)buf;
  z.avail_out = room;
  for (;;) {
    if (z.avail_in == 0 && !rawEnd) {
      if (!fillInput()) return -1;
      z.next_in = (Bytef*)in.data();
      z.avail_in = (uInt)inLen;
    }
    const int r = inflate(&z, Z_NO_FLUSH);
    const long produced = (long)(room - z.avail_out);
    if (r == Z_STREAM_END) {
      // Concatenated members make one file, as gzip -d reads them.
      if (z.avail_in == 0 && !rawEnd) {
        if (!fillInput()) return -1;
        z.next_in = (Bytef*)in.data();
        z.avail_in = (uInt)inLen;
      }
      if (z.avail_in == 0 && rawEnd) {
        finished = true;
        return produced;
      }
      if (inflateReset(&z) != Z_OK) return fail(INPUT_CORRUPT, "corrupt gzip data");
      if (produced > 0) return produced;
      continue;
    }
    if (r == Z_MEM_ERROR) return fail(INPUT_OUT_OF_MEMORY, "out of memory");
    if (r != Z_OK && r != Z_BUF_ERROR) return fail(INPUT_CORRUPT, "corrupt gzip data");
    if (produced > 0) return produced;
    if (z.avail_in == 0 && rawEnd) return fail(INPUT_CORRUPT, "gzip data ends early");
  }
}

long ByteSource::readXz(char* buf, size_t cap) {
  if (finished) return 0;
  lzma_stream& z = codec->xz;
  z.next_out = (uint8_t*)buf;
  z.avail_out = cap;
  for (;;) {
    if (z.avail_in == 0 && !rawEnd) {
      if (!fillInput()) return -1;
      z.next_in = (const uint8_t*)in.data();
      z.avail_in = inLen;
    }
    const lzma_ret r = lzma_code(&z, z.avail_in == 0 && rawEnd ? LZMA_FINISH : LZMA_RUN);
    const long produced = (long)(cap - z.avail_out);
    if (r == LZMA_STREAM_END) {
      finished = true;
      return produced;
    }
    if (r == LZMA_MEM_ERROR) return fail(INPUT_OUT_OF_MEMORY, "out of memory");
    if (r != LZMA_OK)
      return fail(INPUT_CORRUPT, r == LZMA_BUF_ERROR ? "xz data ends early" : "corrupt xz data");
    if (produced > 0) return produced;
  }
}

bool ByteSource::drain() {
  char piece[1 << 16];
  long got;
  while ((got = read(piece, sizeof piece)) > 0) {
  }
  return got == 0;
}
