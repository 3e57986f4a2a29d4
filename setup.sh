#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and plays with.
# Fast and offline when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev zlib1g-dev libpng-dev libjpeg-dev libtiff-dev
  libogg-dev libvorbis-dev libopus-dev libopusfile-dev libtheora-dev
  libbullet-dev libfreetype-dev libfontconfig-dev fonts-ipafont-gothic fonts-ipafont-mincho
  libcurl4-openssl-dev libmpg123-dev libfluidsynth-dev fluid-soundfont-gm
  libavformat-dev libavcodec-dev libswresample-dev libswscale-dev
  liblua5.4-dev
  clang libclang-rt-14-dev libfuzzer-14-dev
  xvfb xauth xdotool python3 python3-pil
)
# Further packages given as arguments (the benchmarks' reference libraries, bench/setup-bench.sh).
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
