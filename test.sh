#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer test build and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh test
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVZ_SANITIZE=ON -DVZ_BUILD_BENCH=OFF
cmake --build build-test
# The sanitizer runtime's record of dynamic thread-local blocks is wrong on this C library: blocks
# that Mesa's shader compiler makes in a loaded driver crashed the leak checker's scan at exit.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd build-test && ctest --output-on-failure -j "$(nproc)" -LE tsan
