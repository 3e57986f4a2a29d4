#!/usr/bin/env bash
# Times the demo playthrough in the optimised player (./play.sh's build in build/) with --fast,
# as a whole process with farm-bench; the target is under 30 seconds.
#   tests/demo/time-playthrough.sh [BUILD_DIR]      (default build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
game=$build/bin/Game
[ -x "$game" ] || { echo "time-playthrough: no player at $game (./play.sh builds it)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vz-time-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -r "$build/demo/DemoGame" "$work/DemoGame"
mkdir -p "$work/saves"
frames=$(awk '!/^#/ && NF { print $1 }' "$here/data/checkpoints.txt" | tail -n 1)
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
farm-bench -n 5 --timeout 600 -- "$game" -f "$work/DemoGame" --fast --frames "$frames" \
  --input "$here/data/playthrough.keys" --save-path "$work/saves"
