#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer test build and runs every test, then the threaded
# tests again in a ThreadSanitizer build.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh test
# The compiler cache serves a clone in any folder: paths below the clone are hashed as relative
# ones and the build folder's own path is left out, so a fresh clone reuses what another built.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVZ_SANITIZE=ON -DVZ_BUILD_BENCH=OFF
cmake --build build-test
# ThreadSanitizer needs a clang build of its own: only the programs of the threaded tests.
CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DVZ_TSAN=ON -DVZ_BUILD_BENCH=OFF
cmake --build build-tsan --target vz_threaded_tests
# The sanitizer runtime's record of dynamic thread-local blocks is wrong on this C library: blocks
# that Mesa's shader compiler makes in a loaded driver crashed the leak checker's scan at exit.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The tests' temporary files go to a folder of this run's own, removed at its end; also what a test
# program killed from outside (a timeout, a sanitizer's abort) could not remove itself. After a
# failure it stays for what the failures name, and the run says where.
tmp=$(mktemp -d "${TMPDIR:-/tmp}/vz-test-run-XXXXXX")
cd build-test
status=0
TMPDIR=$tmp ctest --output-on-failure -j "$(nproc)" -LE tsan || status=$?
TMPDIR=$tmp ctest --test-dir ../build-tsan --output-on-failure -j "$(nproc)" -L 'threads|tsan' || status=$?
if [ "$status" -eq 0 ]; then
  rm -rf "$tmp"
else
  echo "test.sh: the tests' temporary files are kept in $tmp" >&2
fi
exit "$status"
