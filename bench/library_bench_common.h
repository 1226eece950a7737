#pragma once
// What the library benches share: a formula as they build it, and one run
// of the program on a file.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace bench {

using Clause = std::vector<int32_t>;
using Clock = std::chrono::steady_clock;

inline double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

struct Formula {
  int vars = 0;
  std::vector<Clause> hard;
  std::vector<std::pair<Clause, uint64_t>> soft;
};

// The optimum the program prints for a file, run with options before it;
// -1 for none. Its output goes to FILE.out.
inline long long runProgram(const std::string& program, const std::vector<std::string>& options,
                            const std::string& file) {
  const std::string out = file + ".out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const std::string& o : options) argv.push_back(const_cast<char*>(o.c_str()));
  argv.push_back(const_cast<char*>(file.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::ifstream in(out);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("c Optimal Solution = ", 0) == 0) return std::atoll(line.c_str() + 21);
  return -1;
}

}  // namespace bench
