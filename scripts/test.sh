#!/bin/sh
# Builds the solver three times: an optimised Release build and a Debug build
# with AddressSanitizer, UndefinedBehaviorSanitizer and the internal
# consistency checks run every test; a ThreadSanitizer build runs the tests
# of what threads share (the incumbent, the portfolio, the search threads,
# stopping, the regression set with the portfolio and with threads, and the
# library: solvers in several threads, its IPAMIR application).
# First it installs the Debian packages the build and the tests need, when
# they are missing (scripts/setup.sh).
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh test
jobs=${JOBS:-2}
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
# A configuration without tests (no GoogleTest found) fails here instead of
# passing with nothing run.
(cd build && ctest --output-on-failure --no-tests=error -j "$jobs")
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTOLVAMEX_SANITIZE=ON
cmake --build build-asan -j "$jobs"
(cd build-asan && ctest --output-on-failure -j "$jobs")
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DTOLVAMEX_TSAN=ON -DTOLVAMEX_CHECKS=OFF
cmake --build build-tsan -j "$jobs"
(cd build-tsan && ctest --output-on-failure -j "$jobs" -R 'Incumbent|Portfolio|Stop|CoreEngine|Cubes|Threads|regression-(portfolio|threads)|Api|ipamir/')
