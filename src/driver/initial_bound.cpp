#include "driver/initial_bound.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int LOCAL_SEARCH_RUNS = 10;

bool fits(const std::string& s) { return s.size() < BOUND_BUFFER_SIZE; }

// A path as it may appear inside a "c " line: control characters (a line
// break above all) would break the line protocol.
std::string printable(const std::string& s) {
  std::string out;
  for (unsigned char ch : s) out += (ch < 0x20 || ch == 0x7F) ? '?' : (char)ch;
  return out;
}

bool isExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The directory of the running executable: from /proc/self/exe, or from
// argv0 when that fails and argv0 names a path.
std::string ownDirectory(const char* argv0) {
  std::vector<char> buf(4096);
  for (;;) {
    ssize_t got = readlink("/proc/self/exe", buf.data(), buf.size());
    if (got < 0) break;
    if ((size_t)got < buf.size()) {
      std::string exe(buf.data(), (size_t)got);
      return exe.substr(0, exe.rfind('/') + 1);
    }
    buf.resize(buf.size() * 2);
  }
  std::string a = argv0 ? argv0 : "";
  size_t slash = a.rfind('/');
  return slash == std::string::npos ? std::string() : a.substr(0, slash + 1);
}

// Whitespace-separated fields, as a stream's >> reads strings.
class FieldReader {
 public:
  explicit FieldReader(FILE* in) : in(in) {}
  // Drops everything up to and including the first line break; false when
  // there is none.
  bool skipLine() {
    int ch;
    while ((ch = getc(in)) != EOF)
      if (ch == '\n') return true;
    return false;
  }
  bool next(std::string& field) {
    field.clear();
    int ch;
    while ((ch = getc(in)) != EOF && isSpace(ch)) {
    }
    if (ch == EOF) return false;
    do field += (char)ch;
    while ((ch = getc(in)) != EOF && !isSpace(ch));
    return true;
  }

 private:
  static bool isSpace(int ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
  }
  FILE* in;
};

// A decimal number, possibly signed, with an optional fraction and exponent
// (ubcsat prints integers; other programs of its kind print fractions).
bool isNumber(const std::string& s) {
  size_t i = 0, digits = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  return i == s.size();
}

void printBound(CNF_Formula& f, FILE* out) {
  // Without an assignment the bound is "none": shown as the top the file
  // states, not the lower one the solver works with, which no assignment
  // reaches and which an o line would claim as a cost.
  const Weight shown = f.bestCost == f.top ? f.inputTop : f.bestCost;
  std::fprintf(out, "c initialized bestCost to %llu\n", shown);
  std::fflush(out);
  std::fprintf(out, "o %llu\n", shown);
  std::fflush(out);
}

void skipStep(CNF_Formula& f, FILE* out, const std::string& why) {
  std::fprintf(out, "c skipped the initial local search: %s\n", printable(why).c_str());
  printBound(f, out);
}

}  // namespace

long long localSearchCutoff(long long numVars) {
  // Compared before multiplying: 100 * numVars could wrap for huge counts.
  return numVars > 1000 ? 100000 : 100 * numVars;
}

bool localSearchPaths(const char* inputPath, long long pid, std::string& dir,
                      std::string& result) {
  const char* slash = std::strrchr(inputPath, '/');
  const std::string base = slash ? slash + 1 : inputPath;
  dir = "/tmp/tolvamex " + std::to_string(pid) + " " + base + "/";
  result = dir + base;
  return fits(dir) && fits(result);
}

std::string quoteForShell(const std::string& s) {
  // Inside single quotes nothing is special but the quote itself, which
  // closes the quoting, is given escaped, and quoting opens again.
  std::string q = "'";
  for (char ch : s) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return q + "'";
}

bool localSearchCommand(const std::string& program, bool weighted, long long cutoff,
                        const char* inputPath, const std::string& result, std::string& command) {
  command = quoteForShell(program) + " -alg irots" + (weighted ? " -w" : "") +
            " -seed 0 -runs " + std::to_string(LOCAL_SEARCH_RUNS) + " -cutoff " +
            std::to_string(cutoff) + " -r bestsol -r out /dev/null -inst " +
            quoteForShell(inputPath) + " > " + quoteForShell(result);
  return fits(command);
}

std::string findLocalSearchProgram(const char* argv0) {
  if (isExecutableFile("./ubcsat")) return "./ubcsat";
  const std::string dir = ownDirectory(argv0);
  if (!dir.empty() && isExecutableFile(dir + "ubcsat")) return dir + "ubcsat";
  return "./ubcsat";
}

bool adoptLocalSearchResult(CNF_Formula& f, FILE* in) {
  FieldReader reader(in);
  if (!reader.skipLine()) return false;
  Weight best = f.bestCost;
  std::vector<signed char> kept;
  std::string run, flag, cost, assignment;
  for (int r = 0; r < LOCAL_SEARCH_RUNS; ++r) {
    if (!reader.next(run) || !reader.next(flag) || !reader.next(cost) || !isNumber(cost) ||
        !reader.next(assignment))
      break;
    if (assignment.size() < (size_t)f.maxVar) continue;
    for (int v = 1; v <= f.maxVar; ++v) {
      const int i = f.toInternal[v];
      if (i > 0) f.lsValue[i] = assignment[(size_t)v - 1] == '0' ? -v : v;
    }
    // The cost of the v line the search would print for this assignment:
    // the reported figure may be rounded, stale or simply wrong.
    const Weight c = f.UnsatCount();
    if (c < best) {
      best = c;
      kept.assign((size_t)f.numVars + 1, 0);
      for (int i = 1; i <= f.numVars; ++i) kept[(size_t)i] = f.lsValue[i] > 0 ? 1 : -1;
    }
  }
  if (kept.empty()) return false;
  f.bestCost = best;
  for (int i = 1; i <= f.numVars; ++i) f.bestValue[i] = kept[(size_t)i];
  return true;
}

void initialUpperBoundWith(CNF_Formula& f, const char* path, const std::string& program,
                           long long pid, FILE* out) {
  std::string dir, result, command;
  if (!localSearchPaths(path, pid, dir, result))
    return skipStep(f, out, "its temporary path would not fit in 1000 bytes");
  if (!localSearchCommand(program, f.isWeighted, localSearchCutoff(f.numVars), path, result,
                          command))
    return skipStep(f, out, "its command would not fit in 1000 bytes");
  // Created here, not found: an existing directory (or a link in its place)
  // may belong to someone else, who could forge the result or redirect it.
  if (mkdir(dir.c_str(), 0700) != 0) {
    const int err = errno;
    return skipStep(f, out, err == EEXIST ? dir + " already exists"
                                          : "cannot create " + dir + ": " + std::strerror(err));
  }
  std::fflush(out);
  std::fflush(stdout);
  // ubcsat's exit status tells nothing the report does not: a report that
  // is missing or short simply yields fewer records.
  (void)!std::system(command.c_str());
  const int fd = open(result.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    if (FILE* in = fdopen(fd, "r")) {
      adoptLocalSearchResult(f, in);
      std::fclose(in);
    } else {
      close(fd);
    }
  }
  printBound(f, out);
  // unlink and rmdir never follow a link.
  unlink(result.c_str());
  rmdir(dir.c_str());
}

void initialUpperBound(CNF_Formula& f, const char* path, const char* argv0) {
  initialUpperBoundWith(f, path, findLocalSearchProgram(argv0), (long long)getpid(), stdout);
}
