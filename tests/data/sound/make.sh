#!/bin/sh
# Remakes the sound fixtures with the tools the setup installs; ref_* are the reference decoders' PCM.
set -e
cd "$(dirname "$0")"
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
sox -n -r 22050 -c 1 -b 16 $t/m22.wav synth 0.25 sine 440 vol 0.8
sox -n -r 44100 -c 2 -b 16 $t/s44.wav synth 0.15 sine 440 sine 660 vol 0.8
sox -n -r 11025 -c 1 -b 16 $t/m11.wav synth 0.3 sine 300 vol 0.8
oggenc -Q -c LOOPSTART=1000 -c LOOPLENGTH=2000 $t/m22.wav -o vorbis_loop.ogg
oggenc -Q $t/s44.wav -o vorbis_stereo.ogg
opusenc --quiet $t/s44.wav opus.opus
lame --quiet -b 128 --add-id3v2 --id3v2-only --tt title $t/s44.wav mp3_mpeg1_cbr_id3v23.mp3
lame --quiet -m m -V 5 --resample 22.05 --id3v1-only --tt title $t/m22.wav mp3_mpeg2_vbr_id3v1.mp3
lame --quiet -m m -b 24 --resample 11.025 -t $t/m11.wav mp3_mpeg25_cbr.mp3
sox $t/m22.wav -e ima-adpcm adpcm_ima.wav
sox $t/m22.wav -e ms-adpcm adpcm_ms.wav
oggdec -Q vorbis_loop.ogg -o ref_vorbis_loop.wav
oggdec -Q -b 8 -s 0 vorbis_stereo.ogg -o ref_vorbis_stereo_u8.wav
opusdec --quiet --no-dither --rate 48000 opus.opus ref_opus.wav
for f in mp3_mpeg1_cbr_id3v23 mp3_mpeg2_vbr_id3v1 mp3_mpeg25_cbr; do mpg123 -q --no-gapless -w ref_$f.wav $f.mp3; done
sox adpcm_ima.wav -b 16 ref_adpcm_ima.wav
sox adpcm_ms.wav -b 16 ref_adpcm_ms.wav

# Loop comments: start only, length only, a lower-case key, a zero length, a key given twice, an end
# past the int64 range.
vorbiscomment -w -t "LOOPSTART=500" vorbis_loop.ogg vc_start.ogg
vorbiscomment -w -t "LOOPLENGTH=1000" vorbis_loop.ogg vc_length.ogg
vorbiscomment -w -t "loopstart=500" -t "LOOPLENGTH=100" vorbis_loop.ogg vc_lower.ogg
vorbiscomment -w -t "LOOPLENGTH=0" vorbis_loop.ogg vc_zero.ogg
vorbiscomment -w -t "LOOPSTART=100" -t "LOOPLENGTH=50" -t "LOOPSTART=200" vorbis_loop.ogg vc_twice.ogg
vorbiscomment -w -t "LOOPSTART=9223372036854775000" -t "LOOPLENGTH=5000" vorbis_loop.ogg vc_huge.ogg
rm -r $t
