#!/usr/bin/env bash
# Builds everything twice (plain and with AddressSanitizer/UBSan) and runs every test in both.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test

# JOBS=N: at most N build and test jobs at once (default: every core).
jobs=${JOBS:-$(nproc)}
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

# The tests and benchmarks on, also where scripts/run.sh made the folder without them.
run build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOLVANE_BUILD_TESTS=ON -DKOLVANE_BUILD_BENCH=ON
run build-asan -DCMAKE_BUILD_TYPE=Debug -DKOLVANE_SANITIZE=ON
# Short fuzz runs on the committed seeds; see tests/fuzz/README.md for long runs.
run build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DKOLVANE_FUZZ=ON
