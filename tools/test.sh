#!/usr/bin/env bash
# Set-up, a build with AddressSanitizer and UndefinedBehaviorSanitizer, and the whole test
# suite (unit tests and end-to-end scripts), after a short fuzz pass.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/tools/setup.sh" test
build="$top/build-test"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DTOVEL_TESTS=ON -DTOVEL_SANITIZE=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
# A short fuzz pass over every reader of outside input (see fuzz/run for a long one), then
# the test suite, whose summary closes the output.
bash "$top/fuzz/run" 20
cd "$build"
ctest --output-on-failure -j"$(nproc)"
