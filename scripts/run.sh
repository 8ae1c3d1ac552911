#!/usr/bin/env bash
# Builds Kolvane and the sample engine, then opens the window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target kolvane chess
echo "Sample engine: $PWD/build/sample_engine/chess"
exec ./build/ui/kolvane "$@"
