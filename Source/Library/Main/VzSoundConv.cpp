/*
 * Turns a sound stream into PCM held in a SOUNDCONV. Setup offers the stream to the WAV parser
 * kept here, then to the Ogg, Opus and platform decoders; the one that accepts it sets Kind, and
 * later calls switch on that. A decode step refills OutBuffer and sets Pending, and SoundConv_Run
 * copies from there to the caller, advancing ReadOffset and OutPosition. Decoding whole goes
 * through the same loop, except for plain PCM WAV, which is read straight from the stream. Setup
 * must succeed before the rest is of use, and SoundConv_Terminate gives back the buffers and their
 * charge.
 */
#include <cstdio>
#include <cstring>

#include "VzDecodeShare.h"
#include "VzMemory.h"
#include "VzSoundConvInternal.h"
#include "VzSoundInternal.h"
#include "VzSystemWin.h"

namespace VuZor {

namespace {

// Files come from outside: an output block of one second of, say, 65,535 channels is refused by
// allocation size rather than by format, so a decoder's block is held to this much.
constexpr int64_t kMaxBlockBytes = 4 << 20;

// The WAV decoder's state, laid over SOUNDCONV::Area, so it has no constructor or destructor run;
// SetupWAV fills it and WAVRelease frees what it owns.
struct WAV_AREA {
  // Owned, and null for integer PCM, which is read directly into OutBuffer. Float samples wait
  // here to be converted.
  uint8_t* FloatBuffer;
  int64_t FloatBufferSize;
  // In samples as the file gives them; -1 in either one means no loop.
  int64_t LoopStart;
  int64_t LoopEnd;
  // The layout of the bytes in the file. For float files it differs from c->Format, so stream
  // offsets use this one's nBlockAlign and output offsets use the other's.
  SOUND_WAVEFORMAT Source;
};

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// The top byte is widened to unsigned before the shift, since a value of 128 or more would
// otherwise reach the sign bit of int.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint64_t Le64(const uint8_t* p) { return Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32; }

bool ReadExact(SOUNDCONV* c, void* buffer, size_t size) { return SoundConv_StreamRead(c, buffer, size) == size; }

// Walks the chunks from the current position to the one named id; its size goes to size. A further
// RF64 "data" chunk is skipped by the "ds64" size. limit < 0: up to the end of the stream.
bool WalkTo(SOUNDCONV* c, const char* id, uint32_t* size, bool rf64, uint64_t rf64Size, int64_t limit = -1) {
  while (!c->Stream.Funcs.Eof(c->Stream.Data)) {
    // Tested where a chunk would begin, so a chunk that starts before the limit is still looked
    // at.
    if (limit >= 0 && SoundConv_StreamTell(c) >= limit) return false;
    uint8_t header[8];
    if (!ReadExact(c, header, 8)) return false;
    uint32_t chunkSize = Le32(header + 4);
    if (std::memcmp(header, id, 4) == 0) {
      *size = chunkSize;
      return true;
    }
    // Chunks are padded to an even length and the pad byte is not in the size: a chunk of 5 bytes
    // is passed with 6.
    uint64_t skip = chunkSize + (chunkSize & 1);
    if (rf64 && std::memcmp(header, "data", 4) == 0) skip = rf64Size + (rf64Size & 1);
    if (skip > static_cast<uint64_t>(INT64_MAX / 2) || SoundConv_StreamSeek(c, static_cast<int64_t>(skip), SEEK_CUR) != 0)
      return false;
  }
  return false;
}

// Accepting a format guarantees a non-zero nBlockAlign that matches the channels and sample width
// (16-bit stereo must say 4). The divisions by nBlockAlign further on rely on that.
bool FormatIsSound(const SOUND_WAVEFORMAT& f, bool isFloat) {
  if (f.nChannels < 1 || f.nSamplesPerSec < 1 || f.nSamplesPerSec > 384000) return false;
  if (isFloat ? f.wBitsPerSample != 32
              : f.wBitsPerSample != 8 && f.wBitsPerSample != 16 && f.wBitsPerSample != 24)
    return false;
  return f.nBlockAlign == static_cast<uint32_t>(f.nChannels) * f.wBitsPerSample / 8;
}

void WAVRelease(WAV_AREA* w) {
  if (w->FloatBuffer) VZ_FREE(w->FloatBuffer);
  w->FloatBuffer = nullptr;
}

int SetupWAV(SOUNDCONV* c) {
  WAV_AREA* w = SoundConv_Area<WAV_AREA>(c);
  std::memset(w, 0, sizeof(*w));
  // Zero would read as a real loop from 0 to 0, so the cleared fields are set to "none".
  w->LoopStart = w->LoopEnd = -1;
  uint64_t rf64Size = 0;
  uint8_t head[12];
  if (!ReadExact(c, head, 12)) return -1;
  bool rf64 = std::memcmp(head, "RF64", 4) == 0;
  if ((!rf64 && std::memcmp(head, "RIFF", 4) != 0) || std::memcmp(head + 8, "WAVE", 4) != 0) return -1;
  int64_t p0 = SoundConv_StreamTell(c);
  uint32_t size = 0;
  if (rf64) {
    // The 64-bit data size sits 8 bytes into the chunk. With 8 bytes before it and 12 after it, 28
    // bytes are passed in all, the length of a ds64 chunk without a table.
    uint8_t ds64[16];
    if (!WalkTo(c, "ds64", &size, false, 0) || SoundConv_StreamSeek(c, 8, SEEK_CUR) != 0 || !ReadExact(c, ds64, 8) ||
        SoundConv_StreamSeek(c, 12, SEEK_CUR) != 0)
      return -1;
    rf64Size = Le64(ds64);
  }
  if (!WalkTo(c, "fmt ", &size, rf64, rf64Size) || size < 16 || size > 65536) return -1;
  c->FormatChunkPos = static_cast<int32_t>(SoundConv_StreamTell(c));
  c->FormatChunkSize = size;
  std::memset(&c->Format, 0, sizeof(c->Format));
  // Zeroed so that a 16-byte chunk, which has no cbSize, reads it as 0.
  uint8_t body[18] = {};
  if (!ReadExact(c, body, size < 18 ? size : 18)) return -1;
  if (size > 18 && SoundConv_StreamSeek(c, size - 18, SEEK_CUR) != 0) return -1;
  SOUND_WAVEFORMAT src{Le16(body), Le16(body + 2), Le32(body + 4), Le32(body + 8), Le16(body + 12), Le16(body + 14),
                       Le16(body + 16)};
  if (src.wFormatTag == 1) {
    if (size == 16 && src.nChannels > 0) {
      // The short header's width is derived from the block size: 4 bytes over 2 channels gives 2
      // bytes, so 16 bits.
      src.wBitsPerSample = static_cast<uint16_t>(src.nBlockAlign / src.nChannels * 8);
      src.cbSize = 0;
    }
    if (!FormatIsSound(src, false)) return -1;
    c->Format = src;
    c->Format.cbSize = 0;
  } else if (src.wFormatTag == 3) {
    if (!FormatIsSound(src, true)) return -1;
    // Float input is handed out as 16-bit PCM, 2 bytes a channel; the byte rate is filled in
    // below.
    c->Format = {1, src.nChannels, src.nSamplesPerSec, 0, static_cast<uint16_t>(src.nChannels * 2), 16, 0};
  } else {
    return -1;  // the next decoder may know it
  }
  // The rate in the file is not trusted: 0 made the decoding loop for ever.
  src.nAvgBytesPerSec = src.nSamplesPerSec * src.nBlockAlign;
  c->Format.nAvgBytesPerSec = c->Format.nSamplesPerSec * c->Format.nBlockAlign;
  w->Source = src;
  if (!WalkTo(c, "data", &size, rf64, rf64Size)) return -1;
  c->DataStart = SoundConv_StreamTell(c);
  uint64_t dataSize = rf64 ? rf64Size : size;
  int64_t length = SoundConv_StreamLength(c);
  // When the length can't be found it comes back as INT64_MAX, and the declared size then stands.
  uint64_t held = length > c->DataStart ? static_cast<uint64_t>(length - c->DataStart) : 0;
  if (dataSize > held) dataSize = held;  // a cut or lying file plays what it holds
  // Drops a partial last frame: 1003 bytes of 4-byte frames become 1000.
  dataSize -= dataSize % src.nBlockAlign;
  c->DataSize = static_cast<int64_t>(dataSize);
  if (src.wFormatTag == 3) {
    // Whole frames, so a refill never splits one.
    w->FloatBufferSize = SoundConv_BlockBytes(src.nAvgBytesPerSec, src.nBlockAlign);
    // The same number of frames in the output layout. Stereo float at 48000 Hz has a 384000-byte
    // input buffer and a 192000-byte output buffer, so one full refill always fits.
    c->OutBufferSize = w->FloatBufferSize / src.nBlockAlign * c->Format.nBlockAlign;
    // Charged before allocating. If a later step fails, SoundConv_Setup returns the charge, so no
    // error path here has to.
    if (!SoundConv_Charge(c, w->FloatBufferSize)) return -1;
    w->FloatBuffer = static_cast<uint8_t*>(VZ_ALLOC(SOUNDCONV_MODULE, static_cast<size_t>(w->FloatBufferSize)));
    if (!w->FloatBuffer) return -1;
  } else {
    c->OutBufferSize = SoundConv_BlockBytes(c->Format.nAvgBytesPerSec, c->Format.nBlockAlign);
  }
  // The loop points: a "smpl" chunk after the sample data, else one before it.
  int64_t p1 = c->DataStart;
  // Taken from the declared size, not the clamped one, because the next chunk follows the declared
  // length. It must be computed before WalkTo overwrites size.
  uint64_t skip = rf64 ? rf64Size : size;
  skip += skip & 1;
  bool found = false;
  if (skip <= static_cast<uint64_t>(INT64_MAX / 2) && SoundConv_StreamSeek(c, static_cast<int64_t>(skip), SEEK_CUR) == 0)
    found = WalkTo(c, "smpl", &size, rf64, rf64Size);
  // The second search starts right after the file header and stops at the sample data, so the part
  // already searched isn't walked again.
  if (!found && SoundConv_StreamSeek(c, p0, SEEK_SET) == 0) found = WalkTo(c, "smpl", &size, rf64, rf64Size, p1);
  // The chunk has 36 bytes of fields and then 24 for each loop. The first loop's start is 8 bytes
  // into its record, at 44, and its end is at 48.
  if (found && size >= 60) {
    uint8_t smpl[60];
    if (ReadExact(c, smpl, 60)) {
      w->LoopStart = Le32(smpl + 44);
      w->LoopEnd = Le32(smpl + 48);
    }
  }
  // DecodeWAV works out its place from the stream position, so the search for loops has to be
  // undone before the first decode.
  if (SoundConv_StreamSeek(c, c->DataStart, SEEK_SET) != 0) {
    WAVRelease(w);
    return -1;
  }
  c->Kind = SOUNDCONV_WAV;
  return 0;
}

int DecodeWAV(SOUNDCONV* c) {
  WAV_AREA* w = SoundConv_Area<WAV_AREA>(c);
  int64_t position = SoundConv_StreamTell(c) - c->DataStart;
  // Ends at DataSize rather than at the end of the stream, so chunks after the samples are not
  // played as sound.
  if (position >= c->DataSize || position < 0) return -1;
  int64_t left = c->DataSize - position;
  if (w->Source.wFormatTag == 1) {
    int64_t n = left < c->OutBufferSize ? left : c->OutBufferSize;
    size_t got = SoundConv_StreamRead(c, c->OutBuffer, static_cast<size_t>(n));
    if (got == 0) return -1;
    // A short read is still handed out; only a read of nothing ends the sound.
    c->Pending = static_cast<int64_t>(got);
    return 0;
  }
  int64_t n = left < w->FloatBufferSize ? left : w->FloatBufferSize;
  size_t got = SoundConv_StreamRead(c, w->FloatBuffer, static_cast<size_t>(n));
  // Whole frames only; the bytes of a frame cut off by a short read are dropped.
  int64_t frames = static_cast<int64_t>(got) / w->Source.nBlockAlign;
  if (frames == 0) return -1;
  int64_t values = frames * w->Source.nChannels;
  auto* out = reinterpret_cast<int16_t*>(c->OutBuffer);
  for (int64_t i = 0; i < values; ++i) {
    float f;
    std::memcpy(&f, w->FloatBuffer + i * 4, 4);
    // Full scale is 32768, so 0.5 becomes 16384, while 1.0 would be one step too high and is held
    // to 32767. The limits are applied before the cast because converting an out-of-range value to
    // an integer is undefined.
    double v = static_cast<double>(f) * 32768.0;
    // NaN counts as silence
    int32_t s = v >= 32767.0 ? 32767 : v <= -32768.0 ? -32768 : v == v ? static_cast<int32_t>(v) : 0;
    out[i] = static_cast<int16_t>(s);
  }
  c->Pending = frames * c->Format.nBlockAlign;
  return 0;
}

int WAVSeekSample(SOUNDCONV* c, int64_t sample) {
  WAV_AREA* w = SoundConv_Area<WAV_AREA>(c);
  // Source and output offsets differ for float: sample 100 in stereo is byte 800 of the data but
  // byte 400 of the output. A sample past the end is not refused here; the next DecodeWAV finds no
  // data left.
  SoundConv_StreamSeek(c, c->DataStart + w->Source.nBlockAlign * sample, SEEK_SET);
  c->OutPosition = c->Format.nBlockAlign * sample;
  // What is still buffered belongs to the old position and must not be handed out after the seek.
  c->Pending = c->ReadOffset = 0;
  return 0;
}

int64_t WAVGetDestSize(SOUNDCONV* c) {
  WAV_AREA* w = SoundConv_Area<WAV_AREA>(c);
  if (w->Source.wFormatTag == 1) return c->DataSize;
  // A size in output bytes: 32 / 16 is 2, as each 4-byte float becomes a 2-byte sample.
  if (w->Source.wFormatTag == 3) return c->DataSize / (w->Source.wBitsPerSample / 16);
  return -1;
}

// Releases the accepted decoder's state.
void EndDecoder(SOUNDCONV* c) {
  // Area holds a different structure for each decoder, so the release has to match Kind.
  switch (c->Kind) {
    case SOUNDCONV_WAV: WAVRelease(SoundConv_Area<WAV_AREA>(c)); break;
    case SOUNDCONV_OGG: SoundConv_OggTerminate(c); break;
    case SOUNDCONV_OPUS: SoundConv_OpusTerminate(c); break;
    default: SoundConv_WinTerminate(c); break;
  }
}

}  // namespace

int64_t SoundConv_BlockBytes(int64_t perSecond, int blockAlign) {
  int64_t size = perSecond < kMaxBlockBytes ? perSecond : kMaxBlockBytes;
  // Rounding down keeps frames whole: the 4194304-byte bound with 6-byte blocks gives 4194300. A
  // rate below one block would give 0, which the last line raises to a single block. blockAlign
  // must not be 0.
  size -= size % blockAlign;
  return size < blockAlign ? blockAlign : size;
}

bool SoundConv_Charge(SOUNDCONV* c, int64_t bytes) {
  if (bytes > 0 && !DecodeShare_Take(bytes)) {
    char why[160];
    std::snprintf(why, sizeof(why), "its decoder's %lld MiB would pass what is left of the %lld MiB for decoded media",
                  Sound_MiB(bytes), Sound_MiB(DecodeShare_Limit()));
    Sound_RefuseLoad(why);
    return false;
  }
  if (bytes < 0) DecodeShare_Give(-bytes);
  // The running total lets a caller return everything at once by passing -c->Charge.
  c->Charge += bytes;
  return true;
}

int64_t SoundConv_StreamLength(SOUNDCONV* c) {
  int64_t at = SoundConv_StreamTell(c);
  if (SoundConv_StreamSeek(c, 0, SEEK_END) != 0) return INT64_MAX;
  int64_t length = SoundConv_StreamTell(c);
  SoundConv_StreamSeek(c, at, SEEK_SET);
  return length;
}

namespace {
int g_platformStarted;
}  // namespace

int SoundConv_InitPlatform() {
  int result = -1;
  if (!g_platformStarted) {
    g_platformStarted = 1;
    result = 0;
  }
  return System_Trace("SoundConv_InitPlatform", result);
}

int SoundConv_TermPlatform() {
  int result = -1;
  if (g_platformStarted) {
    g_platformStarted = 0;
    result = 0;
  }
  return System_Trace("SoundConv_TermPlatform", result);
}

int SoundConv_Setup(SOUNDCONV* c, const STREAM_SOURCE* stream, int skipFlags, int oggBits, int vorbisOption) {
  // Everything is wiped without being freed, so a conversion still open must be terminated before
  // its SOUNDCONV is set up again.
  std::memset(c, 0, sizeof(*c));
  c->OggBits = oggBits == 1 ? 1 : 2;
  c->VorbisOption = vorbisOption;
  // The Ogg and Opus libraries are given the address of this member, so the SOUNDCONV must not be
  // moved or copied elsewhere while it is open.
  c->Stream = *stream;
  c->LoopStartPos = 0;
  SoundConv_StreamSeek(c, 0, SEEK_SET);
  // A decoder that does not take the stream has freed its blocks: what it charged goes back.
  auto refused = [c] {
    SoundConv_Charge(c, -c->Charge);
    // Each attempt leaves the stream wherever it gave up, and the next decoder expects to begin at
    // the first byte.
    SoundConv_StreamSeek(c, 0, SEEK_SET);
  };
  bool ok = false;
  if (!(skipFlags & SOUNDCONV_SKIP_WAV)) {
    ok = SetupWAV(c) == 0;
    if (!ok) refused();
  }
  if (!ok && !(skipFlags & SOUNDCONV_SKIP_OGG)) {
    ok = SoundConv_OggSetup(c) == 0;
    if (!ok) refused();
  }
  if (!ok && !(skipFlags & SOUNDCONV_SKIP_OPUS)) {
    ok = SoundConv_OpusSetup(c) == 0;
    if (!ok) refused();
  }
  // Last in line; the remaining skip flags are passed on for the platform stage to apply.
  if (!ok && SoundConv_WinSetup(c, skipFlags) != 0) {
    refused();
    return -1;
  }
  c->EndFlag = 0;
  c->OutBuffer = SoundConv_Charge(c, c->OutBufferSize)
                     ? static_cast<uint8_t*>(VZ_ALLOC(SOUNDCONV_MODULE, static_cast<size_t>(c->OutBufferSize)))
                     : nullptr;
  if (!c->OutBuffer) {
    // InitializeFlag is still 0, so SoundConv_Terminate would refuse this conversion; the accepted
    // decoder has to be released here.
    EndDecoder(c);
    SoundConv_Charge(c, -c->Charge);
    return -1;
  }
  c->Pending = c->ReadOffset = c->OutPosition = 0;
  c->InitializeFlag = 1;
  return 0;
}

namespace {

// One step fills OutBuffer from its start and sets Pending to the bytes it wrote; -1 means there
// is nothing more.
int DecodeStep(SOUNDCONV* c) {
  switch (c->Kind) {
    case SOUNDCONV_WAV: return DecodeWAV(c);
    case SOUNDCONV_OGG: return SoundConv_OggDecode(c);
    case SOUNDCONV_OPUS: return SoundConv_OpusDecode(c);
    default: return SoundConv_WinDecode(c);
  }
}

}  // namespace

int SoundConv_Run(SOUNDCONV* c, void* dest, int size) {
  if (!c->InitializeFlag || c->EndFlag || size <= 0) return 0;
  int64_t left = size, written = 0;
  for (;;) {
    // Refilled only once the last block is used up, so small requests share a block. With
    // 176400-byte blocks, a request for 200000 takes one block and 23600 bytes of the next,
    // leaving 152800 pending.
    if (c->Pending <= 0) {
      c->ReadOffset = 0;
      c->Pending = 0;
      // The program is ending: the decoding stops here, not at the sound's end (no end is marked).
      if (DecodeShare_EndPending()) return static_cast<int>(written);
      // A decoding error and the normal end are treated alike. A call that takes exactly the last
      // bytes returns before reaching this, so EndFlag is set by the call after it.
      if (DecodeStep(c) == -1 || c->Pending <= 0) {
        c->EndFlag = 1;
        return static_cast<int>(written);
      }
    }
    int64_t n = left < c->Pending ? left : c->Pending;
    std::memcpy(static_cast<uint8_t*>(dest) + written, c->OutBuffer + c->ReadOffset, static_cast<size_t>(n));
    c->Pending -= n;
    c->ReadOffset += n;
    c->OutPosition += n;
    written += n;
    left -= n;
    if (left == 0) return static_cast<int>(written);
  }
}

int SoundConv_SeekSample(SOUNDCONV* c, int64_t sample) {
  if (!c->InitializeFlag) return -1;
  sample = SoundConv_SampleInRange(sample);
  int64_t target = c->Format.nBlockAlign * sample;
  int64_t distance = target - c->OutPosition;
  // A target less than 16 bytes away counts as already reached, and the position stays as it is.
  // For 16-bit stereo that is up to 3 samples either way.
  if (distance > -16 && distance < 16) return 0;
  int result;
  switch (c->Kind) {
    case SOUNDCONV_WAV: result = WAVSeekSample(c, sample); break;
    case SOUNDCONV_OGG: result = SoundConv_OggSeekSample(c, sample); break;
    case SOUNDCONV_OPUS: result = SoundConv_OpusSeekSample(c, sample); break;
    default: result = SoundConv_WinSeekSample(c, sample); break;
  }
  // Without this, SoundConv_Run would go on returning 0 after a rewind from the end.
  c->EndFlag = 0;
  return result;
}

int64_t SoundConv_GetDestSize(SOUNDCONV* c) {
  if (!c->InitializeFlag) return 0;
  switch (c->Kind) {
    case SOUNDCONV_WAV: return WAVGetDestSize(c);
    case SOUNDCONV_OGG: return SoundConv_OggGetDestSize(c);
    case SOUNDCONV_OPUS: return SoundConv_OpusGetDestSize(c);
    default: return SoundConv_WinGetDestSize(c);
  }
}

int SoundConv_DecodeAllInto(SOUNDCONV* c, const SOUNDCONV_SINK& sink, int64_t most, int64_t* size) {
  *size = 0;
  if (!c->InitializeFlag) return -1;
  const int blockAlign = c->Format.nBlockAlign ? c->Format.nBlockAlign : 1;
  const int64_t declared = SoundConv_GetDestSize(c);
  // Refused before the sink is asked for any room.
  if (declared > most) return -3;
  SoundConv_SeekSample(c, 0);
  const bool plainWav = c->Kind == SOUNDCONV_WAV && SoundConv_Area<WAV_AREA>(c)->Source.wFormatTag == 1;
  // The seek above may have done nothing when the position was within 16 bytes of the start. The
  // direct read below bypasses OutBuffer, so the stream itself must stand exactly at the first
  // sample.
  if (plainWav && (c->OutPosition != 0 || c->Pending != 0)) WAVSeekSample(c, 0);
  int64_t got = 0;
  if (declared > 0) {
    uint8_t* block = sink.Room(sink.User, declared);
    if (!block) return -2;
    if (plainWav) {
      // Straight from the stream, a block at a time: a pending end is looked at between them.
      while (got < declared) {
        if (DecodeShare_EndPending()) return -1;
        const int64_t want = declared - got < kMaxBlockBytes ? declared - got : kMaxBlockBytes;
        const int64_t read = static_cast<int64_t>(SoundConv_StreamRead(c, block + got, static_cast<size_t>(want)));
        got += read;
        if (read < want) break;
      }
      // A stream that ends inside a frame gives only the whole ones: 10 bytes of 4-byte frames
      // count as 8.
      got -= got % blockAlign;
      c->OutPosition += got;
      if (got < declared) c->EndFlag = 1;
    } else {
      got = SoundConv_Run(c, block, static_cast<int>(declared));
      // Cut short by an ending program: no sound is made of a part of it.
      if (got < declared && !c->EndFlag) return -1;
    }
    *size = got;
    return 0;
  }
  // A length not told: decoded to the end, the block growing by what it holds (from about a second).
  const int64_t step = SoundConv_BlockBytes(c->Format.nAvgBytesPerSec, blockAlign);
  const int64_t ceiling = most + blockAlign;  // room to see whether it goes on past `most`
  int64_t capacity = 0;
  uint8_t* block = nullptr;
  while (!c->EndFlag) {
    if (got > most) return -3;
    if (got == capacity) {
      // One step first, then doubling: 176400, 352800, 705600 and so on, which keeps the number of
      // reallocations low for long sounds.
      capacity += capacity < step ? step : capacity;
      // A block full at the ceiling holds more than `most`, so the check at the top of the loop
      // returns before growth could stall here.
      if (capacity > ceiling) capacity = ceiling;
      block = sink.Room(sink.User, capacity);
      if (!block) return -2;
    }
    const int64_t room = capacity - got;
    const int want = room < INT32_MAX ? static_cast<int>(room) : INT32_MAX;
    const int n = SoundConv_Run(c, block + got, want);
    got += n;
    // A short count without EndFlag means the program is ending, so the partial sound is given up.
    if (n < want && !c->EndFlag) return -1;
  }
  // The final pass can go beyond `most` and set EndFlag together, which ends the loop before its
  // own check.
  if (got > most) return -3;
  *size = got;
  return 0;
}

int SoundConv_DecodeAll(SOUNDCONV* c, void** data, int* size) {
  struct Grown {
    void* block = nullptr;
  } grown;
  // Each request reallocates the one block, which keeps what was decoded so far, with 16 bytes to
  // spare past the size asked for.
  const SOUNDCONV_SINK sink{[](void* user, int64_t bytes) -> uint8_t* {
                              auto* g = static_cast<Grown*>(user);
                              void* p = VZ_REALLOC(SOUNDCONV_MODULE, g->block, static_cast<size_t>(bytes) + 16);
                              // On failure the old block stays recorded, so the error path below
                              // can still free it.
                              if (p) g->block = p;
                              return static_cast<uint8_t*>(p);
                            },
                            &grown};
  int64_t got = 0;
  // The whole sound goes into one block that callers count in int.
  if (SoundConv_DecodeAllInto(c, sink, INT32_MAX - 64, &got) != 0 ||
      (!grown.block && !(grown.block = VZ_ALLOC(SOUNDCONV_MODULE, 16)))) {
    VZ_FREE(grown.block);
    return -1;
  }
  *data = grown.block;
  *size = static_cast<int>(got);
  return 0;
}

int SoundConv_GetFormat(SOUNDCONV* c, SOUND_WAVEFORMAT* format) {
  *format = c->Format;
  return 0;
}

int SoundConv_IsEnd(SOUNDCONV* c) { return c->EndFlag; }

int SoundConv_GetLoopArea(SOUNDCONV* c, int64_t* start, int64_t* end) {
  // Set first, so a caller that ignores the result still reads "no loop" on the early returns.
  if (start) *start = -1;
  if (end) *end = -1;
  if (!c->InitializeFlag) return -1;
  if (c->Kind == SOUNDCONV_OGG) return SoundConv_OggGetLoopArea(c, start, end);
  if (c->Kind != SOUNDCONV_WAV) return -1;
  WAV_AREA* w = SoundConv_Area<WAV_AREA>(c);
  if (w->LoopStart < 0 || w->LoopEnd < 0) return -1;
  if (start) *start = w->LoopStart;
  if (end) *end = w->LoopEnd;
  return 0;
}

int SoundConv_SetLoopStartPos(SOUNDCONV* c, int64_t sample) {
  // Kept in bytes of output: sample 1000 of 16-bit stereo is stored as 4000. It needs the Format
  // that setup fills in, and setup resets it to 0.
  c->LoopStartPos = c->Format.nBlockAlign * SoundConv_SampleInRange(sample);
  return 0;
}

int SoundConv_Terminate(SOUNDCONV* c) {
  if (!c->InitializeFlag) return -1;
  VZ_FREE(c->OutBuffer);
  c->OutBuffer = nullptr;
  EndDecoder(c);
  // Returned after the buffers are freed, so the share doesn't count memory as available while it
  // is still held.
  SoundConv_Charge(c, -c->Charge);
  // Makes a second call return -1 instead of freeing again. The stream is not closed here.
  c->InitializeFlag = 0;
  return 0;
}

}  // namespace VuZor
