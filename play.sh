#!/usr/bin/env bash
# Installs what is missing, builds the optimised player and the demo game, and plays it.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh play
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVZ_BUILD_TESTS=OFF -DVZ_BUILD_BENCH=OFF
cmake --build build
exec build/bin/Game -f build/demo/DemoGame "$@"
