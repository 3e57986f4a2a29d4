#!/bin/sh
# Runs a command on an X server of its own: Xvfb picks a free display itself and names it once it
# accepts connections (-displayfd), so runs started at the same moment never take one display,
# as display numbers guessed from lock files do.
#   run-on-xvfb.sh COMMAND [ARG...]
# With VZ_XVFB_FBDIR=1 the server keeps its screen in a file (XWD), named to the command in
# VZ_XVFB_SCREEN, so that a test can look at what a window shows.
set -eu
folder=$(mktemp -d "${TMPDIR:-/tmp}/vz-xvfb-XXXXXX")
server=
end() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || :; wait "$server" 2>/dev/null || :; fi
  rm -rf "$folder"
}
trap end EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
fbdir=
if [ "${VZ_XVFB_FBDIR:-}" = 1 ]; then
  fbdir="-fbdir $folder"
  export VZ_XVFB_SCREEN="$folder/Xvfb_screen0"
fi
# shellcheck disable=SC2086
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 $fbdir 3>"$folder/display" >"$folder/log" 2>&1 &
server=$!
tries=0
until [ -s "$folder/display" ]; do
  if ! kill -0 "$server" 2>/dev/null || [ $tries -ge 600 ]; then
    echo "run-on-xvfb: Xvfb did not start:" >&2
    cat "$folder/log" >&2
    exit 1
  fi
  tries=$((tries + 1))
  sleep 0.05
done
status=0
DISPLAY=":$(cat "$folder/display")" XAUTHORITY=/dev/null "$@" || status=$?
exit $status
