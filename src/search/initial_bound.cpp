#include "search/initial_bound.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "formula/cnf_formula.h"
#include "formula/input.h"
#include "run/incumbent.h"
#include "run/stop.h"

namespace {

constexpr int LOCAL_SEARCH_RUNS = 10;

bool fits(const std::string& s) { return s.size() < BOUND_BUFFER_SIZE; }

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
  // The next field of the current line; false at its end, before the line
  // break.
  bool nextInLine(std::string& field) {
    field.clear();
    int ch;
    while ((ch = getc(in)) != EOF && ch != '\n' && isSpace(ch)) {
    }
    if (ch == '\n') ungetc(ch, in);
    if (ch == EOF || ch == '\n') return false;
    do field += (char)ch;
    while ((ch = getc(in)) != EOF && !isSpace(ch));
    if (ch == '\n') ungetc(ch, in);
    return true;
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

// A variable number of a report's header: digits only, 1..INT_MAX.
bool parseVariable(const std::string& s, size_t from, size_t to, int& v) {
  if (from >= to || to - from > 10) return false;
  long long x = 0;
  for (size_t i = from; i < to; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    x = x * 10 + (s[i] - '0');
  }
  if (x < 1 || x > INT_MAX) return false;
  v = (int)x;
  return true;
}

// The header line of a report: the variables its assignments list, as
// increasing ranges. A header without the word "variables" (a program that
// lists every variable of the file) stands for 1..maxVar. False when the
// list is not increasing numbers and ranges, or the line does not end.
bool readReportHeader(FieldReader& reader, int maxVar, std::vector<std::pair<int, int>>& ranges) {
  ranges.clear();
  bool listed = false;
  std::string field;
  while (reader.nextInLine(field)) {
    if (!listed) {
      listed = field == "variables";
      continue;
    }
    const size_t dash = field.find('-');
    int first, last;
    if (!parseVariable(field, 0, dash == std::string::npos ? field.size() : dash, first))
      return false;
    last = first;
    if (dash != std::string::npos && !parseVariable(field, dash + 1, field.size(), last))
      return false;
    if (last < first || (!ranges.empty() && first <= ranges.back().second)) return false;
    ranges.emplace_back(first, last);
  }
  if (!reader.skipLine()) return false;
  if (!listed && maxVar > 0) ranges.emplace_back(1, maxVar);
  return true;
}

void printBound(CNF_Formula& f, FILE* out, bool kept) {
  // Without an assignment the bound is "none": shown as the top the file
  // states, not the lower one the solver works with. No o line then: an o
  // line claims an assignment that satisfies every hard clause.
  const Weight shown = f.bestCost == f.top ? f.input.inputTop : f.bestCost;
  std::fprintf(out, "c initialized bestCost to %llu\n", shown);
  std::fflush(out);
  if (!kept) return;
  if (!f.run.incumbent) {
    std::fprintf(out, "o %llu\n", shown);
    std::fflush(out);
  } else {
    f.reportBest();
  }
}

void skipStep(CNF_Formula& f, FILE* out, const std::string& why) {
  std::fprintf(out, "c skipped the initial local search: %s\n", escapeControl(why).c_str());
  printBound(f, out, false);
}

void warn(FILE* out, const std::string& why) {
  std::fprintf(out, "c warning: %s: the search starts from the top bound\n",
               escapeControl(why).c_str());
}

// Why a run whose report gave nothing gave nothing, most telling first.
std::string whyNothing(const std::string& program, const ProgramRun& run, long long reportSize,
                       long long limit, ReportUse use) {
  if (run.startError) return "cannot run the local-search program " + program + ": " +
                             std::strerror(run.startError);
  // A program stopped by its file size limit is one whose report is too large.
  if (reportSize > limit)
    return "the report of the local-search program " + program + " is larger than " +
           std::to_string(limit) + " bytes and was ignored";
  if (WIFSIGNALED(run.status))
    return "the local-search program " + program + " was ended by signal " +
           std::to_string(WTERMSIG(run.status));
  if (WIFEXITED(run.status) && WEXITSTATUS(run.status) != 0)
    return "the local-search program " + program + " failed with exit status " +
           std::to_string(WEXITSTATUS(run.status));
  if (use == REPORT_NONE_CHEAPER)
    return "no assignment the local-search program " + program +
           " reported satisfies the hard clauses";
  return "the local-search program " + program + " reported no assignment";
}

// The private directory of the step in progress and the files the step
// puts there, in fixed buffers so that removing them is async-signal-safe.
// A path is entered only once it is the step's own: the directory after it
// was created, files inside it.
struct PrivateFiles {
  char dir[BOUND_BUFFER_SIZE];
  char file[2][BOUND_BUFFER_SIZE];
};
PrivateFiles privateFiles;

void enter(char* slot, const std::string& path) {
  if (path.size() >= BOUND_BUFFER_SIZE) return;  // never: localSearchPaths checked
  std::memcpy(slot, path.c_str(), path.size() + 1);
}

// Owns the private directory, just created, for the length of the step.
class PrivateDirectory {
 public:
  explicit PrivateDirectory(const std::string& dir) {
    static const bool registered = std::atexit(removeLocalSearchFiles) == 0;
    (void)registered;
    enter(privateFiles.dir, dir);
  }
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;
  ~PrivateDirectory() { removeLocalSearchFiles(); }
  // A file in the directory, removed with it.
  void holds(int slot, const std::string& path) const { enter(privateFiles.file[slot], path); }
};

void pause(long nanoseconds) {
  struct timespec t = {0, nanoseconds};
  nanosleep(&t, nullptr);
}

}  // namespace

long long localSearchCutoff(long long numVars) {
  // Compared before multiplying: 100 * numVars could wrap for huge counts.
  return numVars > 1000 ? 100000 : 100 * numVars;
}

std::string temporaryRoot() {
  const char* given = std::getenv("TMPDIR");
  std::string root = given ? given : "";
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root.empty() ? "/tmp" : root;
}

bool localSearchPaths(const std::string& root, const char* inputPath, long long pid,
                      std::string& dir, std::string& result) {
  const char* slash = std::strrchr(inputPath, '/');
  const std::string base = slash ? slash + 1 : inputPath;
  dir = (root == "/" ? "" : root) + "/tolvamex " + std::to_string(pid) + " " + base + "/";
  result = dir + base;
  return fits(dir) && fits(result);
}

long long localSearchReportLimit(long long literals) { return 65536 + 40 * literals; }

std::vector<std::string> localSearchArguments(const std::string& program, bool weighted,
                                              long long cutoff, const std::string& instance) {
  std::vector<std::string> a = {program, "-alg", "irots"};
  if (weighted) a.push_back("-w");
  for (const char* x : {"-seed", "0", "-runs"}) a.push_back(x);
  a.push_back(std::to_string(LOCAL_SEARCH_RUNS));
  a.push_back("-cutoff");
  a.push_back(std::to_string(cutoff));
  for (const char* x : {"-r", "bestsol", "-r", "out", "/dev/null", "-inst"}) a.push_back(x);
  a.push_back(instance);
  return a;
}

ProgramRun runLocalSearchProgram(const std::vector<std::string>& args, const std::string& result,
                                 const StopFlag* stop, long long maxBytes) {
  ProgramRun run;
  // Created here, exclusively, inside the private directory.
  const int fd = open(result.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    run.startError = errno;
    return run;
  }
  // The child reports a failed exec through this pipe; a successful exec
  // closes it (O_CLOEXEC), which the parent reads as an empty message.
  int failed[2];
  if (pipe2(failed, O_CLOEXEC) != 0) {
    run.startError = errno;
    close(fd);
    return run;
  }
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    // Only async-signal-safe calls between fork and exec. The program dies
    // with the solver, even when the solver is killed outright.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    // The solver ignores SIGPIPE and catches its stop signals; the program
    // gets the default of each (a caught signal is reset by exec anyway).
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, nullptr);
    if (maxBytes >= 0) {
      const struct rlimit size = {(rlim_t)maxBytes + 1, (rlim_t)maxBytes + 1};
      setrlimit(RLIMIT_FSIZE, &size);
      sigaction(SIGXFSZ, &dfl, nullptr);
    }
    if (dup2(fd, STDOUT_FILENO) < 0) _exit(127);
    execv(argv[0], argv.data());
    const int err = errno;
    ssize_t ignored = write(failed[1], &err, sizeof err);
    (void)ignored;
    _exit(127);
  }
  close(fd);
  close(failed[1]);
  if (child < 0) {
    run.startError = errno;
    close(failed[0]);
    return run;
  }
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(child, &status, stop ? WNOHANG : 0);
    if (r == child) break;
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (stop->requested()) {
      kill(child, SIGKILL);
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      run.stopped = true;
      break;
    }
    pause(2000000);  // 2 ms: a stop is seen well within 0.1 s
  }
  run.status = status;
  int err = 0;
  ssize_t got;
  while ((got = read(failed[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  if (got == (ssize_t)sizeof err && !run.stopped) run.startError = err;
  close(failed[0]);
  return run;
}

// The folder above dir ("/usr/" for "/usr/bin/"), written out rather than
// as dir + "../", so that the path a c line names reads as installed.
std::string parentOf(const std::string& dir) {
  const size_t end = dir.size() > 1 ? dir.rfind('/', dir.size() - 2) : std::string::npos;
  return end == std::string::npos ? dir + "../" : dir.substr(0, end + 1);
}

std::string findLocalSearchProgram(const char* given, const char* argv0) {
  if (given) return given;
  const std::string dir = ownDirectory(argv0);
  if (dir.empty()) return "";
  for (const std::string& path : {dir + "ubcsat", parentOf(dir) + "libexec/tolvamex/ubcsat"})
    if (isExecutableFile(path)) return path;
  return "";
}

ReportUse adoptLocalSearchResult(CNF_Formula& f, FILE* in, const StopFlag* stop) {
  FieldReader reader(in);
  std::vector<std::pair<int, int>> ranges;
  if (!readReportHeader(reader, f.maxVar, ranges)) return REPORT_UNREADABLE;
  // Variables above namedVars occur in no clause: only the ranges up to
  // there matter, however many variables the file declares. Every variable
  // of the formula must have its value in the report.
  size_t listed = 0;
  int covered = 0;
  for (auto& range : ranges) {
    listed += (size_t)range.second - (size_t)range.first + 1;
    for (int v = range.first; v <= range.second && v <= f.input.namedVars; ++v)
      if (f.internalOf(v) > 0) ++covered;
  }
  if (covered < f.numVars) return REPORT_UNREADABLE;
  // The records first; a record ends the list when it ends early or its
  // cost is not a number.
  std::vector<std::string> costs, assignments;
  std::string run, flag, cost, assignment;
  for (int r = 0; r < LOCAL_SEARCH_RUNS; ++r) {
    if (!reader.next(run) || !reader.next(flag) || !reader.next(cost) || !isNumber(cost) ||
        !reader.next(assignment))
      break;
    if (assignment.size() < listed) continue;
    costs.push_back(cost);
    assignments.push_back(std::move(assignment));
  }
  // Each record is recounted over the clauses, a pass over the whole
  // formula: a stopped run must answer at once, so it recounts only the
  // record that reports the lowest cost (the first of the lowest), which is
  // the best one unless the report is wrong.
  std::vector<size_t> order;
  for (size_t k = 0; k < assignments.size(); ++k) order.push_back(k);
  if (stop && stop->requested() && !order.empty()) {
    size_t best = 0;
    for (size_t k = 1; k < order.size(); ++k)
      if (std::strtold(costs[k].c_str(), nullptr) < std::strtold(costs[best].c_str(), nullptr)) best = k;
    order.assign(1, best);
  }
  Weight best = f.bestCost;
  std::vector<signed char> kept;
  for (size_t k : order) {
    // A stop that comes meanwhile ends the recounting once one is kept.
    if (stop && stop->requested() && !kept.empty()) break;
    size_t at = 0;  // the character of the range's first variable
    for (auto& range : ranges) {
      for (int v = range.first; v <= range.second && v <= f.input.namedVars; ++v) {
        const int i = f.internalOf(v);
        if (i > 0) f.lsValue[i] = assignments[k][at + (size_t)(v - range.first)] == '0' ? -v : v;
      }
      at += (size_t)range.second - (size_t)range.first + 1;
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
  if (kept.empty()) return assignments.empty() ? REPORT_UNREADABLE : REPORT_NONE_CHEAPER;
  f.bestCost = best;
  for (int i = 1; i <= f.numVars; ++i) f.bestValue[i] = kept[(size_t)i];
  return REPORT_KEPT;
}

void initialUpperBoundWith(CNF_Formula& f, const char* path, const std::string& program,
                           long long pid, FILE* out, const StopFlag* stop, bool copyInput,
                           const std::string& root) {
  std::string dir, result;
  if (!localSearchPaths(root, path, pid, dir, result))
    return skipStep(f, out, "its temporary path would not fit in 1000 bytes");
  // Created here, not found: an existing directory (or a link in its place)
  // may belong to someone else, who could forge the result or redirect it.
  if (mkdir(dir.c_str(), 0700) != 0) {
    const int err = errno;
    return skipStep(f, out, err == EEXIST ? dir + " already exists"
                                          : "cannot create " + dir + ": " + std::strerror(err));
  }
  const PrivateDirectory owned(dir);
  owned.holds(0, result);
  // Standard input was read already: the program gets a copy of the formula.
  std::string instance = path;
  if (copyInput) {
    instance = dir + "input";
    owned.holds(1, instance);
    const int fd = open(instance.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const bool written = fd >= 0 && writeClausesAsRead(f, fd);
    if (fd >= 0) close(fd);
    if (!written) {
      removeLocalSearchFiles();
      return skipStep(f, out, "cannot write a copy of the input into " + dir);
    }
  }
  std::fflush(out);
  // A stop ends the program early; the runs it completed still count.
  const long long limit = localSearchReportLimit((long long)f.raw->lits.size());
  const ProgramRun run = runLocalSearchProgram(
      localSearchArguments(program, f.isWeighted, localSearchCutoff(f.numVars), instance), result,
      stop, limit);
  ReportUse use = REPORT_UNREADABLE;
  long long size = -1;
  const int fd = open(result.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st;
    size = fstat(fd, &st) == 0 ? (long long)st.st_size : -1;
    FILE* in = size >= 0 && size <= limit ? fdopen(fd, "r") : nullptr;
    if (in) {
      use = adoptLocalSearchResult(f, in, stop);
      std::fclose(in);
    } else {
      close(fd);
    }
  }
  // Gone before the report lines: whatever comes of writing them, nothing
  // is left behind.
  removeLocalSearchFiles();
  // The assignments are recounted, so a report is taken whatever the
  // program's exit status; a stopped run owes no explanation.
  if (use == REPORT_KEPT)
    std::fprintf(out, "c initial bound from the local-search program %s\n",
                 escapeControl(program).c_str());
  else if (!run.stopped)
    warn(out, whyNothing(program, run, size, limit, use));
  printBound(f, out, use == REPORT_KEPT);
}

void removeLocalSearchFiles() {
  // unlink and rmdir never follow a link.
  for (char* file : privateFiles.file)
    if (file[0]) {
      unlink(file);
      file[0] = '\0';
    }
  if (privateFiles.dir[0]) {
    rmdir(privateFiles.dir);
    privateFiles.dir[0] = '\0';
  }
}

void initialUpperBound(CNF_Formula& f, const char* path, const char* given, const char* argv0,
                       const StopFlag* stop, bool copyInput) {
  const std::string program = findLocalSearchProgram(given, argv0);
  if (program.empty()) {
    const std::string dir = ownDirectory(argv0);
    warn(stdout, "no local-search program: neither " + dir + "ubcsat nor " + parentOf(dir) +
                     "libexec/tolvamex/ubcsat is an executable file");
    return printBound(f, stdout, false);
  }
  initialUpperBoundWith(f, path, program, (long long)getpid(), stdout, stop, copyInput,
                        temporaryRoot());
}

bool writeClausesAsRead(const CNF_Formula& f, int fd) {
  std::string text;
  auto flush = [&] {
    for (size_t done = 0; done < text.size();) {
      const ssize_t n = write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += (size_t)n;
    }
    text.clear();
    return true;
  };
  // A file without a top has rawTop MAXWEIGHT; written out, it reads back
  // as the very threshold the program takes when no top is given.
  text = "p wcnf " + std::to_string(f.rawVarCount) + " " + std::to_string(f.rawClauseCount) + " " +
         std::to_string(f.input.rawTop) + "\n";
  for (int k = 0; k < f.rawClauseCount; ++k) {
    text += std::to_string(f.raw->weight[k]);
    for (long long j = f.raw->start[k]; j < f.raw->start[k + 1]; ++j) {
      text += ' ';
      text += std::to_string(f.raw->lits[(size_t)j]);
    }
    text += " 0\n";
    if (text.size() >= (1u << 16) && !flush()) return false;
  }
  return flush();
}
