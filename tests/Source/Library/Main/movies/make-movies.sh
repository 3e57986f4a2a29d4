#!/usr/bin/env bash
# Makes the movie fixtures with ffmpeg into the folder given, with ffmpeg's own decode of each Theora
# clip as raw planes beside it (the reference the tests compare frames with).
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
src() { echo "testsrc2=size=$1:rate=$2"; }
# Theora: 4:2:0, 4:2:2 and 4:4:4 at 24 frames a second; the odd 642x362 at 30000/1001 with Vorbis sound.
ff -f lavfi -i "$(src 160x120 24)" -t 2 -c:v libtheora -pix_fmt yuv420p -g 12 -q:v 6 t420.ogv
ff -f lavfi -i "$(src 160x120 24)" -t 1 -c:v libtheora -pix_fmt yuv422p -g 12 -q:v 6 t422.ogv
ff -f lavfi -i "$(src 160x120 24)" -t 1 -c:v libtheora -pix_fmt yuv444p -g 12 -q:v 6 t444.ogv
ff -f lavfi -i "$(src 642x362 30000/1001)" -f lavfi -i sine=frequency=440:sample_rate=22050 -t 1 \
   -c:v libtheora -pix_fmt yuv420p -g 12 -q:v 5 -c:a libvorbis t642.ogv
ff -f lavfi -i sine=frequency=440:sample_rate=22050 -t 1 -c:a libvorbis vorbis.ogg
for f in t420:yuv420p t422:yuv422p t444:yuv444p t642:yuv420p; do
  ff -i "${f%%:*}.ogv" -f rawvideo -pix_fmt "${f##*:}" "${f%%:*}.yuv"
done
# Other formats for the platform player, with their raw planes too.
ff -f lavfi -i "$(src 160x120 24)" -f lavfi -i sine=frequency=660:sample_rate=44100 -t 1 \
   -c:v libx264 -pix_fmt yuv420p -g 12 -c:a aac m.mp4
# H.264 of a width the decoder's frames fit straight into the reader's blocks, its coded rows past
# the picture's.
ff -f lavfi -i "$(src 256x140 24)" -t 1 -c:v libx264 -pix_fmt yuv420p -g 12 m256.mp4
ff -f lavfi -i "$(src 160x120 25)" -t 1 -c:v mpeg1video -q:v 3 m.mpg
ff -f lavfi -i "$(src 256x144 25)" -t 1 -c:v mpeg1video -q:v 3 m256.mpg
# The first of them with its last pictures' time stamps made stuffing of the same length: a program
# stream needs one only every 0.7 s, and how many pictures a muxer leaves without varies with the
# encoder's slices (ffmpeg's default takes as many as the machine has processors). And with its last
# picture's times 100 s later: a jump of the decoding times, not 100 s of pictures.
python3 - <<'PY'
data = bytearray(open("m.mpg", "rb").read())
stamped = []  # (at, size) of each video packet's time stamps
i = 0
while i + 6 <= len(data):
    if data[i:i + 3] != b"\x00\x00\x01" or data[i + 3] < 0xBA:
        i += 1
        continue
    if data[i + 3] == 0xBA:  # an MPEG-1 pack header
        i += 12
        continue
    length = (data[i + 4] << 8) | data[i + 5]
    if data[i + 3] == 0xE0:
        j = i + 6
        while data[j] == 0xFF:
            j += 1
        if data[j] >> 6 == 1:  # buffer size
            j += 2
        size = {2: 5, 3: 10}.get(data[j] >> 4)
        if size:
            stamped.append((j, size))
    i += 6 + length
assert len(stamped) > 3
jumped = bytearray(data)
for j, size in stamped[-3:]:
    data[j:j + size] = b"\xff" * (size - 1) + b"\x0f"
open("m-unstamped.mpg", "wb").write(data)
# A 33-bit time in five bytes: its top three bits, then 15 and 15, each part followed by a marker bit.
j, size = stamped[-1]
for k in range(j, j + size, 5):
    b = jumped[k:k + 5]
    t = (b[0] >> 1 & 7) << 30 | b[1] << 22 | (b[2] >> 1) << 15 | b[3] << 7 | b[4] >> 1
    t += 100 * 90000
    jumped[k:k + 5] = bytes([(b[0] & 0xF1) | (t >> 30 & 7) << 1, t >> 22 & 0xFF, (t >> 15 & 0x7F) << 1 | 1,
                             t >> 7 & 0xFF, (t & 0x7F) << 1 | 1])
open("m-jump.mpg", "wb").write(jumped)
PY
# An odd size (the test source itself keeps sizes even, so the picture is scaled to it).
ff -f lavfi -i "$(src 160x120 25),format=rgb24,scale=161:121" -t 0.5 -c:v ffv1 -pix_fmt yuv420p m.avi
for f in m.mp4 m256.mp4 m.mpg m-unstamped.mpg m256.mpg m.avi; do ff -i "$f" -f rawvideo -pix_fmt yuv420p "$f.yuv"; done
# A stream a playlist may name: MPEG-2 transport with H.264 and AAC.
ff -f lavfi -i "$(src 160x120 24)" -f lavfi -i sine=frequency=440:sample_rate=44100 -t 1 \
   -c:v libx264 -pix_fmt yuv420p -g 12 -c:a aac -f mpegts segment.ts
# Streams whose pictures grow on the way, a small stream and a larger one joined as their files
# join: H.264 in an MPEG program stream, decoded on the decoder's frame threads, and raw AV1, whose
# decoder (dav1d) makes its pictures itself.
ff -f lavfi -i "$(src 160x120 25)" -t 1 -c:v libx264 -pix_fmt yuv420p -g 12 h160.mpg
ff -f lavfi -i "$(src 256x144 25)" -t 1 -c:v libx264 -pix_fmt yuv420p -g 12 -output_ts_offset 1 h256.mpg
cat h160.mpg h256.mpg > grow-h264.mpg
ff -f lavfi -i "$(src 160x120 25)" -t 0.4 -c:v libaom-av1 -cpu-used 8 -g 5 a160.obu
ff -f lavfi -i "$(src 256x144 25)" -t 0.4 -c:v libaom-av1 -cpu-used 8 -g 5 a256.obu
cat a160.obu a256.obu > grow.obu
# A few MJPEG frames in AVI, whose sizes a test rewrites as a hostile file declares them.
ff -f lavfi -i "$(src 64x48 25)" -t 0.2 -c:v mjpeg -pix_fmt yuvj420p -q:v 5 mj.avi
# Damaged: the second half cut off, and bytes flipped through the middle.
head -c "$(( $(stat -c %s t420.ogv) / 2 ))" t420.ogv > truncated.ogv
python3 - <<'PY'
data = bytearray(open("t420.ogv", "rb").read())
for i in range(len(data) // 4, len(data), 97):
    data[i] ^= 0x5A
open("flipped.ogv", "wb").write(data)
PY
touch done
