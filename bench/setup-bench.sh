#!/usr/bin/env bash
# Installs what only the benchmarks need (their reference libraries) beside the project's packages.
set -euo pipefail
exec "$(dirname "$0")/../setup.sh" libpixman-1-dev libsamplerate0-dev
