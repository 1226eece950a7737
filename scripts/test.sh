#!/bin/sh
# Builds the solver twice and runs every test in both builds: an optimised
# Release build, and a Debug build with AddressSanitizer, UndefinedBehavior-
# Sanitizer and the internal consistency checks.
set -eu
cd "$(dirname "$0")/.."
jobs=${JOBS:-2}
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTOLVAMEX_SANITIZE=ON
cmake --build build-asan -j "$jobs"
(cd build-asan && ctest --output-on-failure -j "$jobs")
