#!/usr/bin/env bash
# Re-records the demo playthrough's frame hashes: plays tests/demo/data/playthrough.keys in the
# test build's player, writes the back screen's hash of every named frame into
# tests/demo/data/frames.txt and a screenshot of each into a folder. Look at every screenshot, and
# correct its description in frames.txt, before committing the hashes.
#   tests/demo/record-playthrough.sh [BUILD_DIR]     (default build-test)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build-test}
game=$build/bin/Game
demo=$build/demo/DemoGame
data=$here/data
[ -x "$game" ] || { echo "record-playthrough: no player at $game (build it first)" >&2; exit 1; }
[ -d "$demo" ] || { echo "record-playthrough: no demo game at $demo (build it first)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vz-record-XXXXXX")
shots=$work/shots
mkdir -p "$shots" "$work/saves"
cp -r "$demo" "$work/DemoGame"

frames=$(awk '!/^#/ && NF { print $1 }' "$data/checkpoints.txt" | tail -n 1)
shotArgs=()
while read -r name frame _; do
  shotArgs+=(--shot "$frame" "$shots/$name.png")
done < <(awk '!/^#/ && NF' "$data/frames.txt")

export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
"$game" -f "$work/DemoGame" --fast --frames "$frames" --input "$data/playthrough.keys" \
  --save-path "$work/saves" --hashes "${shotArgs[@]}" > "$work/hashes.txt"

# frames.txt with the new hashes in the third column, descriptions kept.
awk -v hashes="$work/hashes.txt" '
  BEGIN { while ((getline line < hashes) > 0) { n = split(line, w, /[ \t:]+/); if (n >= 2) h[w[n-1]] = w[n] } }
  /^#/ || !NF { print; next }
  { bar = index($0, "|"); rest = bar ? substr($0, bar) : "|"; print $1, $2, ($2 in h ? h[$2] : "-"), rest }
' "$data/frames.txt" > "$work/frames.txt"
mv "$work/frames.txt" "$data/frames.txt"
echo "record-playthrough: recorded the hashes of $(awk '!/^#/ && NF' "$data/frames.txt" | wc -l) named frames into $data/frames.txt"
echo "record-playthrough: look at the screenshots in $shots before committing:"
ls "$shots"
