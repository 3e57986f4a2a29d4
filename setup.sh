#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and plays with.
# Fast and offline when everything is already there.
set -euo pipefail

# What building and playing need: the compiler, the libraries the player stands on, the Japanese
# faces and the General MIDI soundfont (MIDI music is silent without it).
play_packages=(
  build-essential cmake ninja-build ccache pkg-config
  libsdl2-dev zlib1g-dev libpng-dev libjpeg-dev libtiff-dev
  libogg-dev libvorbis-dev libopus-dev libopusfile-dev libtheora-dev
  libbullet-dev libfreetype-dev libfontconfig-dev fonts-ipafont-gothic fonts-ipafont-mincho
  libcurl4-openssl-dev libmpg123-dev libsndfile1-dev libfluidsynth-dev fluid-soundfont-gm
  libavformat-dev libavcodec-dev libswresample-dev libswscale-dev
  libgif-dev ca-certificates libibus-1.0-dev
  libepoxy-dev libegl-dev libgl-dev libgl1-mesa-dri libegl-mesa0 libglx-mesa0
)
# What testing, fuzzing and benchmarking add: the test frameworks, the tools that make and check
# fixtures, clang's sanitizer and fuzzer runtimes and the virtual display.
test_packages=(
  git ffmpeg libgtest-dev libgmock-dev libbenchmark-dev liblua5.4-dev
  sox libsox-fmt-base vorbis-tools opus-tools lame mpg123
  clang libclang-rt-14-dev libfuzzer-14-dev
  xvfb xauth xdotool x11-utils python3 python3-pil python3-fonttools openssl dbus
  glslang-tools
)

# "./setup.sh play" installs what playing needs; "./setup.sh" (or "test") everything; further
# arguments are further packages (the benchmarks' reference libraries, bench/setup-bench.sh).
packages=("${play_packages[@]}")
case "${1:-test}" in
  play) shift ;;
  test) shift || true; packages+=("${test_packages[@]}") ;;
  *) packages+=("${test_packages[@]}") ;;
esac
packages+=("$@")

# One query for all of them (one a package is slow on a busy machine): a package is there when
# dpkg lists it installed, for any architecture; one dpkg does not know at all is missing (the
# query says nothing of it but its complaint, which is dropped).
declare -A installed=()
while read -r name status; do
  [ "$status" = installed ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
