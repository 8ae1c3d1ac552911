#!/usr/bin/env bash
# Builds kolvane (the window), kolvane-match (the runner) and chess (the sample engine),
# prints where they are, then opens the window. Run it from anywhere; it works in the checkout.
# KOLVANE_NO_WINDOW=1: build and print only. JOBS=N: at most N build jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh run
jobs=${JOBS:-$(nproc)}
# Without the test packages a fresh build folder leaves out the tests and benchmarks; one that
# scripts/test.sh set up keeps them.
options=()
[[ -f build/CMakeCache.txt ]] || options=(-DKOLVANE_BUILD_TESTS=OFF -DKOLVANE_BUILD_BENCH=OFF)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}"
# The test engines the docs' examples play (docs/runner.md, shards.md, contest.md).
targets=(kolvane kolvane-match chess fixture_seeded fixture_sandbox_probe)
# The man pages too, where help2man was found, so that cmake --install finds everything.
if grep -q '^HELP2MAN:FILEPATH=/' build/CMakeCache.txt; then targets+=(man); fi
cmake --build build -j "$jobs" --target "${targets[@]}"
echo "Window:        $PWD/build/ui/kolvane"
echo "Runner:        $PWD/build/runner/kolvane-match"
echo "Sample engine: $PWD/build/sample_engine/chess"
echo "Test engines:  $PWD/build/tests/fixtures/ (fixture_seeded, fixture_sandbox_probe)"
[[ ${KOLVANE_NO_WINDOW:-0} == 1 ]] && exit 0
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} && -z ${QT_QPA_PLATFORM:-} ]]; then
  echo "No display: run the window with xvfb-run -a ./build/ui/kolvane, or use the runner." >&2
  exit 0
fi
exec ./build/ui/kolvane "$@"
