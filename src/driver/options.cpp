#include "driver/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {

// One option: its name, the name of its value (null for a switch), what
// --help says, and how a value is taken.
struct OptionSpec {
  const char* name;
  const char* valueName;
  const char* help;
  bool (*apply)(Options& opt, const char* value, std::string& error);
};

bool parseSeconds(const char* text, double& seconds) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || errno != 0 || !std::isfinite(v) || v <= 0) return false;
  seconds = v;
  return true;
}

const OptionSpec OPTIONS[] = {
    {"help", nullptr, "print this list of options and exit",
     [](Options& o, const char*, std::string&) { return o.help = true; }},
    {"time-limit", "SECONDS",
     "stop after this much wall-clock time (a decimal number above 0) and print the best "
     "assignment found, as on SIGTERM or SIGINT",
     [](Options& o, const char* v, std::string& e) {
       if (parseSeconds(v, o.timeLimit)) return true;
       e = "--time-limit needs a number of seconds above 0, not '" + std::string(v) + "'";
       return false;
     }},
    {"engine", "NAME",
     "bb: the branch and bound (the default); core: the core-guided engine on CaDiCaL alone, "
     "strongest on structured, industrial formulas",
     [](Options& o, const char* v, std::string& e) {
       if (std::strcmp(v, "bb") == 0) {
         o.engine = ENGINE_BRANCH_AND_BOUND;
       } else if (std::strcmp(v, "core") == 0) {
         o.engine = ENGINE_CORE;
       } else {
         e = "--engine is bb or core, not '" + std::string(v) + "'";
         return false;
       }
       return true;
     }},
    {"portfolio", nullptr,
     "run the branch and bound and the core-guided engine at once, in two threads sharing the "
     "best assignment; the first to prove the optimum ends the run",
     [](Options& o, const char*, std::string&) { return o.portfolio = true; }},
    {"exit-codes", nullptr,
     "end a completed run with the MaxSAT Evaluation's exit codes: 30 optimum found, "
     "20 unsatisfiable (a stopped run always ends with 10, or 0 without an assignment)",
     [](Options& o, const char*, std::string&) { return o.exitCodes = true; }},
};

const OptionSpec* findOption(const std::string& name) {
  for (const OptionSpec& s : OPTIONS)
    if (name == s.name) return &s;
  return nullptr;
}

}  // namespace

bool parseOptions(int argc, char** argv, Options& opt, std::string& error) {
  opt = Options();
  std::set<std::string> seen;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strncmp(a, "--", 2) != 0) {
      if (!opt.input) opt.input = a;
      continue;
    }
    // --name or --name=value
    std::string name = a + 2;
    const char* value = nullptr;
    const size_t eq = name.find('=');
    if (eq != std::string::npos) {
      value = a + 2 + eq + 1;
      name.resize(eq);
    }
    const OptionSpec* spec = findOption(name);
    if (!spec) {
      error = "unknown option '" + std::string(a) + "'";
      return false;
    }
    if (!seen.insert(name).second) {
      error = "--" + name + " given twice";
      return false;
    }
    if (spec->valueName && !value) {
      if (i + 1 >= argc) {
        error = "--" + name + " needs a value " + spec->valueName;
        return false;
      }
      value = argv[++i];
    } else if (!spec->valueName && value) {
      error = "--" + name + " takes no value";
      return false;
    }
    if (!spec->apply(opt, value, error)) return false;
  }
  if (opt.portfolio && opt.engine != ENGINE_BRANCH_AND_BOUND) {
    error = "--portfolio runs both engines; it takes no --engine";
    return false;
  }
  return true;
}

std::string helpText(const char* program) {
  std::string s = std::string("usage: ") + program + " [options] <cnf-file> [upper bound file]\n";
  s += "The input is a DIMACS cnf or wcnf file, classic or 2022 format, plain or compressed\n"
       "with gzip or xz; - reads standard input. A file whose name starts with -- is given\n"
       "as ./--name.\n\nOptions:\n";
  for (const OptionSpec& o : OPTIONS) {
    std::string head = std::string("  --") + o.name;
    if (o.valueName) head += std::string(" ") + o.valueName;
    s += head;
    s += head.size() < 24 ? std::string(24 - head.size(), ' ') : std::string("\n") + std::string(24, ' ');
    // Wrap the help text at about 80 columns.
    std::string word, line;
    const std::string text = o.help;
    size_t col = 24;
    for (size_t i = 0; i <= text.size(); ++i) {
      if (i == text.size() || text[i] == ' ') {
        if (col + word.size() + 1 > 80 && col > 24) {
          s += "\n" + std::string(24, ' ');
          col = 24;
        }
        if (col > 24) {
          s += ' ';
          ++col;
        }
        s += word;
        col += word.size();
        word.clear();
      } else {
        word += text[i];
      }
    }
    s += "\n";
  }
  return s;
}
