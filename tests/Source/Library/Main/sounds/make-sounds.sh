#!/usr/bin/env bash
# Makes the sound fixtures of the media reader with ffmpeg into the folder given, with ffmpeg's own
# decode of each beside it as raw little-endian PCM (.s16, or .s24 for 24-bit FLAC): the reference
# the tests compare with.
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
# Two tones a channel apart, as doubles: sources finer than any output.
tones() { echo "aevalsrc=0.4*sin(2*PI*440*t)|0.3*sin(2*PI*660*t+1):s=$1:d=$2"; }
tone() { echo "aevalsrc=0.5*sin(2*PI*330*t):s=$1:d=$2"; }
ff -f lavfi -i "$(tones 44100 2)" -c:a aac -b:a 128k aac_stereo.m4a
ff -f lavfi -i "$(tone 22050 1.5)" -c:a aac -b:a 48k aac_mono.m4a
ff -f lavfi -i "$(tones 44100 2)" -c:a wmav2 -b:a 128k wma.wma
ff -f lavfi -i "$(tones 44100 2)" -c:a flac -sample_fmt s16 flac16.flac
ff -f lavfi -i "$(tones 48000 1)" -c:a flac -sample_fmt s32 flac24.flac
ff -f lavfi -i "$(tone 32000 1)" -c:a alac -sample_fmt s16p alac.m4a
# Longer than the reader's look at a stream's start: reading it goes on while it plays.
ff -f lavfi -i "$(tone 22050 12)" -c:a flac -sample_fmt s16 long.flac
for f in aac_stereo.m4a aac_mono.m4a wma.wma flac16.flac alac.m4a long.flac; do ff -i "$f" -f s16le "$f.s16"; done
ff -i flac24.flac -c:a pcm_s24le -f s24le flac24.flac.s24
# FLAC written to a pipe, which cannot go back to tell its length: its header says 0 samples (a
# length not told). One of a second of tone; 200 s of 8 kHz silence, longer than an effect is kept
# decoded; 100 s of 192 kHz stereo silence, more than a sound decoded whole may hold.
ff -f lavfi -i "$(tone 22050 1)" -c:a flac -sample_fmt s16 -f flac - > untold.flac
ff -i untold.flac -f s16le untold.flac.s16
ff -f lavfi -i "anullsrc=r=8000:cl=mono" -t 200 -c:a flac -sample_fmt s16 -f flac - > untold_long.flac
ff -f lavfi -i "anullsrc=r=192000:cl=stereo" -t 100 -c:a flac -sample_fmt s16 -f flac - > untold_big.flac
# Sounds the allow-list leaves to other readers or to movies: MP3 in an MP4 box, Vorbis in Ogg.
ff -f lavfi -i "$(tone 44100 1)" -c:a libmp3lame mp3.mp4
ff -f lavfi -i "$(tone 22050 1)" -c:a libvorbis vorbis.ogg
touch done
