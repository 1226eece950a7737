// tolvamex-check: judges a solver run against its instance; see check.h.
#include <iostream>
#include <string>
#include <vector>

#include "check.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return checker::runChecker(args, std::cout);
}
