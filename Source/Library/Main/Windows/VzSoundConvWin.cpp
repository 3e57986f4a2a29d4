// The platform stage of the conversion front: compressed WAV and MP3 through the platform's audio
// decoders, and the media framework's sound files through its source reader, all read through the
// conversion's stream. The ID3 skipping and the frame scan are our own, so an MP3 is as long as its
// frames count.
#include <cstdio>

#include "VzDecodeShare.h"
#include "VzMemory.h"
#include "VzSoundConvInternal.h"
#include "vzplat/AudioDecoder.h"
#include "vzplat/MediaReader.h"

namespace VuZor {

namespace {

enum { WIN_WAVE = 1, WIN_MP3 = 2 };

struct WIN_AREA {
  int Decoder;
  VZPLAT_AUDIO_DECODER* Platform;
  int64_t TotalSamples;  // the frame scan's count; -1 when not counted
  int64_t ReadPos;       // bytes into the frames handed to the MP3 decoder
  int64_t FrameBytes;    // first frame up to the audio end
};

WIN_AREA* Area(SOUNDCONV* c) { return SoundConv_Area<WIN_AREA>(c); }

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

bool ReadExact(SOUNDCONV* c, void* buffer, size_t size) { return SoundConv_StreamRead(c, buffer, size) == size; }

// ---- Compressed WAV ------------------------------------------------------------------------------

size_t WaveRead(void* data, void* buffer, size_t size) {
  return SoundConv_StreamRead(static_cast<SOUNDCONV*>(data), buffer, size);
}
int64_t WaveSeek(void* data, int64_t offset, int origin) {
  auto* c = static_cast<SOUNDCONV*>(data);
  return SoundConv_StreamSeek(c, offset, origin) == 0 ? SoundConv_StreamTell(c) : -1;
}
int64_t StreamTell(void* data) { return SoundConv_StreamTell(static_cast<SOUNDCONV*>(data)); }
int64_t StreamLength(void* data) { return SoundConv_StreamLength(static_cast<SOUNDCONV*>(data)); }
// A read of nothing before the stream's end failed.
int StreamFailed(void* data) {
  auto* c = static_cast<SOUNDCONV*>(data);
  return c->Stream.Funcs.Eof(c->Stream.Data) ? 0 : 1;
}

int ACMSetup(SOUNDCONV* c) {
  WIN_AREA* a = Area(c);
  std::memset(a, 0, sizeof(*a));
  a->TotalSamples = -1;
  uint8_t head[12], chunk[8];
  if (!ReadExact(c, head, 12) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0 ||
      !ReadExact(c, chunk, 8))
    return -1;
  if (std::memcmp(chunk, "bext", 4) == 0) {
    if (SoundConv_StreamSeek(c, Le32(chunk + 4), SEEK_CUR) != 0 || !ReadExact(c, chunk, 8)) return -1;
  }
  if (std::memcmp(chunk, "fmt ", 4) != 0) return -1;
  c->FormatChunkPos = static_cast<int32_t>(SoundConv_StreamTell(c));
  c->FormatChunkSize = Le32(chunk + 4);
  SoundConv_StreamSeek(c, 0, SEEK_SET);
  const VZPLAT_AUDIO_IO io = {c, WaveRead, WaveSeek, StreamTell, StreamLength, nullptr};
  VZPLAT_AUDIO_INFO info{};
  VZPLAT_AUDIO_DECODER* wave = VzPlat_OpenWaveDecoder(&io, &info);
  if (!wave) return -1;
  if (info.channels < 1 || info.channels > 255 || info.rate < 1 || info.rate > 384000 || info.frames < 0) {
    VzPlat_CloseAudioDecoder(wave);
    return -1;
  }
  a->Decoder = WIN_WAVE;
  a->Platform = wave;
  a->TotalSamples = info.frames;
  uint16_t blockAlign = static_cast<uint16_t>(info.channels * 2);
  c->Format = {1, static_cast<uint16_t>(info.channels), static_cast<uint32_t>(info.rate),
               static_cast<uint32_t>(blockAlign * info.rate), blockAlign, 16, 0};
  c->DataStart = 0;
  c->DataSize = info.frames * blockAlign;
  // A second of 255 channels at 384 kHz would be a block of 196 MB.
  c->OutBufferSize = SoundConv_BlockBytes(c->Format.nAvgBytesPerSec, blockAlign);
  c->Kind = SOUNDCONV_WIN;
  return 0;
}

// ---- MP3 ----------------------------------------------------------------------------------------

const uint16_t kBitrates[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},  // MPEG-1 Layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},     // MPEG-1 Layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},      // MPEG-1 Layer III
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},     // MPEG-2 Layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},          // MPEG-2 Layers II, III
};
const int32_t kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

// The MP3 decoder sees the frames only, from the first frame to the audio end.
size_t Mp3Read(void* data, void* buffer, size_t size) {
  auto* c = static_cast<SOUNDCONV*>(data);
  WIN_AREA* a = Area(c);
  int64_t left = a->FrameBytes - a->ReadPos;
  if (left <= 0) return 0;
  if (static_cast<int64_t>(size) > left) size = static_cast<size_t>(left);
  size_t got = SoundConv_StreamRead(c, buffer, size);
  a->ReadPos += static_cast<int64_t>(got);
  return got;
}

int64_t Mp3Seek(void* data, int64_t offset, int origin) {
  auto* c = static_cast<SOUNDCONV*>(data);
  WIN_AREA* a = Area(c);
  int64_t target = origin == SEEK_SET ? offset : origin == SEEK_CUR ? a->ReadPos + offset : a->FrameBytes + offset;
  if (target < 0 || target > a->FrameBytes) return -1;
  if (SoundConv_StreamSeek(c, c->DataStart + target, SEEK_SET) != 0) return -1;
  a->ReadPos = target;
  return target;
}

int64_t Mp3Tell(void* data) { return Area(static_cast<SOUNDCONV*>(data))->ReadPos; }
int64_t Mp3Length(void* data) { return Area(static_cast<SOUNDCONV*>(data))->FrameBytes; }

int MP3Setup(SOUNDCONV* c) {
  WIN_AREA* a = Area(c);
  std::memset(a, 0, sizeof(*a));
  SoundConv_StreamSeek(c, 0, SEEK_END);
  int64_t fileSize = static_cast<uint32_t>(SoundConv_StreamTell(c));
  SoundConv_StreamSeek(c, 0, SEEK_SET);
  int64_t audioStart = 0;
  uint8_t id3[10];
  if (ReadExact(c, id3, 3) && std::memcmp(id3, "ID3", 3) == 0 && ReadExact(c, id3 + 3, 7)) {
    audioStart = ((static_cast<int64_t>(id3[6]) * 128 + id3[7]) * 128 + id3[8]) * 128 + id3[9] + 10;
    if (id3[3] == 4 && (id3[5] & 0x10)) audioStart += 10;
  }
  int64_t trailer = 0;
  if (fileSize > 128) {
    uint8_t tag[3];
    if (SoundConv_StreamSeek(c, fileSize - 128, SEEK_SET) == 0 && ReadExact(c, tag, 3) && std::memcmp(tag, "TAG", 3) == 0)
      trailer = 128;
  }
  int64_t audioLimit = fileSize - trailer;
  int64_t firstFrame = -1, audioEnd = audioLimit, total = 0;
  int32_t maxRate = 0, maxChannels = 0;
  MP3_FRAME_INFO first{};
  // The stream's end met while looking for a frame ends the whole scan, the second pass included.
  bool ended = false;
  for (int pass = 0; pass < 2 && !ended; ++pass) {
    if (SoundConv_StreamSeek(c, audioStart, SEEK_SET) != 0) return -1;
    total = 0;
    firstFrame = -1;
    for (uint64_t looked = 1;; ++looked) {
      // A file of nothing but near-frames is read a byte at a time: an ending program stops it.
      if (looked % 65536 == 0 && DecodeShare_EndPending()) return -1;
      uint8_t h[4];
      if (!ReadExact(c, h, 1)) {
        ended = true;
        break;
      }
      if (h[0] != 0xFF) continue;
      if (!ReadExact(c, h + 1, 1)) {
        ended = true;
        break;
      }
      if ((h[1] & 0xE0) != 0xE0) continue;
      int64_t start = SoundConv_StreamTell(c) - 2;
      MP3_FRAME_INFO f;
      if (!ReadExact(c, h + 2, 2) || SoundConv_ParseMP3FrameHeader(h, &f) != 0 || f.FrameSize == 0) return -1;
      if (pass == 0) {
        if (firstFrame < 0) firstFrame = start, first = f;
        if (f.SampleRate > maxRate) maxRate = f.SampleRate;
        if (f.Channels > maxChannels) maxChannels = f.Channels;
      } else if (firstFrame < 0) {
        if (f.SampleRate == maxRate) firstFrame = start, first = f;
      } else if (f.Channels != first.Channels || f.SampleRate != first.SampleRate) {
        return -1;
      }
      total += f.SamplesPerFrame;
      int64_t next = start + f.FrameSize;
      if (next < audioLimit) {
        if (SoundConv_StreamSeek(c, next, SEEK_SET) != 0) return -1;
      } else {
        audioEnd = next < audioLimit ? next : audioLimit;
        break;
      }
    }
  }
  if (firstFrame < 0) return -1;
  uint8_t h[4];
  MP3_FRAME_INFO f;
  if (SoundConv_StreamSeek(c, firstFrame, SEEK_SET) != 0 || !ReadExact(c, h, 4) ||
      SoundConv_ParseMP3FrameHeader(h, &f) != 0)
    return -1;
  // The frames run to the audio end, which never lies beyond what the stream holds.
  int64_t held = SoundConv_StreamLength(c);
  if (audioEnd > held) audioEnd = held;
  c->DataStart = firstFrame;
  c->DataSize = audioEnd - firstFrame;
  a->FrameBytes = c->DataSize;
  a->TotalSamples = total;
  SoundConv_StreamSeek(c, firstFrame, SEEK_SET);
  a->ReadPos = 0;
  const VZPLAT_AUDIO_IO io = {c, Mp3Read, Mp3Seek, Mp3Tell, Mp3Length, nullptr};
  a->Platform = VzPlat_OpenMpegDecoder(&io, f.SampleRate, f.Channels);
  if (!a->Platform) return -1;
  a->Decoder = WIN_MP3;
  uint16_t blockAlign = static_cast<uint16_t>(f.Channels * 2);
  c->Format = {1, f.Channels, static_cast<uint32_t>(f.SampleRate), static_cast<uint32_t>(blockAlign * f.SampleRate),
               blockAlign, 16, 0};
  int64_t size = static_cast<uint32_t>(c->Format.nAvgBytesPerSec * 4u) / 3u;
  c->OutBufferSize = size < blockAlign ? blockAlign : size - size % blockAlign;
  c->Kind = SOUNDCONV_WIN;
  return 0;
}

}  // namespace

int SoundConv_ParseMP3FrameHeader(const uint8_t h[4], MP3_FRAME_INFO* info) {
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return -2;
  int versionBits = (h[1] >> 3) & 3, layerBits = (h[1] >> 1) & 3;
  if (versionBits == 1 || layerBits == 0) return -1;
  int version = versionBits == 3 ? 0 : versionBits == 2 ? 1 : 2;
  int layer = 3 - layerBits;
  int bitrateIndex = h[2] >> 4, rateIndex = (h[2] >> 2) & 3;
  if (bitrateIndex == 15 || rateIndex == 3) return -1;
  int row = version == 0 ? layer : layer == 0 ? 3 : 4;
  MP3_FRAME_INFO f{};
  f.Layer = static_cast<uint8_t>(layer);
  f.Version = static_cast<uint8_t>(version);
  f.BitrateIndex = static_cast<uint8_t>(bitrateIndex);
  f.SampleRateIndex = static_cast<uint8_t>(rateIndex);
  f.Padding = (h[2] >> 1) & 1;
  f.Channels = (h[3] >> 6) == 3 ? 1 : 2;
  f.SampleRate = kRates[version][rateIndex];
  f.Bitrate = kBitrates[row][bitrateIndex];
  if (layer == 0) {
    f.FrameSize = (12000 * f.Bitrate / f.SampleRate + f.Padding) * 4;
    f.SamplesPerFrame = 384;
  } else if (layer == 1 || version == 0) {
    f.FrameSize = 144000 * f.Bitrate / f.SampleRate + f.Padding;
    f.SamplesPerFrame = 1152;
  } else {
    f.FrameSize = 72000 * f.Bitrate / f.SampleRate + f.Padding;
    f.SamplesPerFrame = 576;
  }
  *info = f;
  return 0;
}

namespace {

// ---- The media reader -------------------------------------------------------------------------------
// The sound files the system's media framework reads (MP4/M4A with AAC or ALAC, ASF with WMA,
// FLAC; any sound of a movie file), through the platform's source reader over the stream.

struct MF_AREA {
  VZPLAT_SOUND_READER* Reader;
  int64_t Duration;  // 100 ns
  int32_t SampleCapacity;
  uint8_t* Sample;  // the last sample's PCM
  int32_t SampleOffset;
  int32_t SampleFilled;
  int AnyFormat;  // a movie's sound, in any format the reader takes
};

MF_AREA* MfArea(SOUNDCONV* c) { return SoundConv_Area<MF_AREA>(c); }

// Seven seconds of the reader's widest output (stereo, 24-bit, 384 kHz) in one sample.
constexpr size_t kMaxSampleBytes = size_t{16} << 20;

VZPLAT_SOUND_READER* OpenReader(SOUNDCONV* c, int anyFormat) {
  const VZPLAT_AUDIO_IO io = {c, WaveRead, WaveSeek, StreamTell, StreamLength, StreamFailed};
  return VzPlat_SoundReaderOpen(&io, anyFormat ? VZPLAT_SOUND_ANY : VZPLAT_SOUND_ALLOWED);
}

void MFRelease(MF_AREA* a) {
  VzPlat_SoundReaderClose(a->Reader);
  a->Reader = nullptr;
  Memory_Free(a->Sample);
  a->Sample = nullptr;
  a->SampleCapacity = a->SampleOffset = a->SampleFilled = 0;
}

// time x average bytes per second / 10,000,000 through a 128-bit product.
int64_t TimeToBytes(int64_t time, uint32_t averageBytes) {
  return static_cast<int64_t>(static_cast<__int128>(time) * averageBytes / 10000000);
}

int MFSetup(SOUNDCONV* c, int anyFormat) {
  MF_AREA* a = MfArea(c);
  const int64_t at = SoundConv_StreamTell(c);
  SoundConv_StreamSeek(c, 0, SEEK_END);
  SoundConv_StreamSeek(c, at, SEEK_SET);
  std::memset(a, 0, sizeof(*a));
  a->AnyFormat = anyFormat;
  a->Reader = OpenReader(c, anyFormat);
  if (!a->Reader) return -1;
  VZPLAT_SOUND_FORMAT f{};
  VzPlat_SoundReaderFormat(a->Reader, &f);
  uint32_t flags;
  int64_t time;
  const uint8_t* data;
  size_t length;
  VzPlat_SoundReaderReadSample(a->Reader, &flags, &time, &data, &length);
  VzPlat_SoundReaderSetPosition(a->Reader, 0);
  a->Duration = VzPlat_SoundReaderDuration(a->Reader);
  a->SampleCapacity = 4096;
  a->Sample = SoundConv_Charge(c, 4096) ? static_cast<uint8_t*>(VZ_ALLOC(SOUNDCONV_WIN_MODULE, 4096)) : nullptr;
  if (!a->Sample || f.channels < 1 || f.rate < 1 || (f.bits != 16 && f.bits != 24)) {
    MFRelease(a);
    return -1;
  }
  const uint16_t blockAlign = static_cast<uint16_t>(f.bits / 8 * f.channels);
  c->Format = {1, static_cast<uint16_t>(f.channels), static_cast<uint32_t>(f.rate),
               static_cast<uint32_t>(blockAlign * f.rate), blockAlign, static_cast<uint16_t>(f.bits), 0};
  c->OutBufferSize = blockAlign * ((blockAlign + 4095) / blockAlign);
  // The size comes from the duration; a sound that long cannot be counted in the 32 bits its
  // users hold it in, and is refused rather than counted short.
  const int64_t size = TimeToBytes(a->Duration, c->Format.nAvgBytesPerSec);
  if (a->Duration < 0 || size > INT32_MAX) {
    MFRelease(a);
    return -1;
  }
  c->DataStart = 0;
  c->DataSize = size;
  c->Kind = SOUNDCONV_MF;
  return 0;
}

// A new reader at the output position, after the old one failed a read.
int MFRebuild(SOUNDCONV* c) {
  MF_AREA* a = MfArea(c);
  VzPlat_SoundReaderClose(a->Reader);
  SoundConv_StreamSeek(c, 0, SEEK_END);
  SoundConv_StreamSeek(c, 0, SEEK_SET);
  a->Reader = OpenReader(c, a->AnyFormat);
  if (!a->Reader) return -1;
  const uint64_t sample = static_cast<uint64_t>(c->OutPosition + c->Pending) / c->Format.nBlockAlign;
  VzPlat_SoundReaderSetPosition(a->Reader, static_cast<int64_t>(sample * 10000000u / c->Format.nSamplesPerSec));
  return 0;
}

int MFDecode(SOUNDCONV* c) {
  MF_AREA* a = MfArea(c);
  if (!a->Reader) return -1;
  const int blockAlign = c->Format.nBlockAlign;
  // A read that fails rebuilds the reader once a step: a stream that fails again at the same
  // place ends there instead of being rebuilt for ever.
  bool rebuilt = false;
  while (a->SampleFilled - a->SampleOffset < blockAlign) {
    uint32_t flags = 0;
    int64_t time = 0;
    const uint8_t* data = nullptr;
    size_t length = 0;
    if (VzPlat_SoundReaderReadSample(a->Reader, &flags, &time, &data, &length) != 0) {
      if (rebuilt || MFRebuild(c) != 0 ||
          VzPlat_SoundReaderReadSample(a->Reader, &flags, &time, &data, &length) != 0)
        return -1;
      rebuilt = true;
    }
    if ((flags & VZPLAT_MEDIA_END_OF_STREAM) || !data) return -1;
    // After a seek, output resumes with the first sample that starts at or after the target; the
    // samples before it are passed over unless the program ends meanwhile.
    if (TimeToBytes(time, c->Format.nAvgBytesPerSec) < c->OutPosition) {
      if (DecodeShare_EndPending()) return -1;
      continue;
    }
    // Real frames hold a fraction of a second (a FLAC block of 65535 samples is 393 KB here).
    if (length == 0 || length > kMaxSampleBytes) return -1;
    if (length > static_cast<size_t>(a->SampleCapacity)) {
      Memory_Free(a->Sample);
      const int32_t grown = static_cast<int32_t>(length) + 4096;
      const bool charged = SoundConv_Charge(c, grown - a->SampleCapacity);
      if (!charged) SoundConv_Charge(c, -a->SampleCapacity);
      a->SampleCapacity = charged ? grown : 0;
      a->Sample = charged ? static_cast<uint8_t*>(VZ_ALLOC(SOUNDCONV_WIN_MODULE, static_cast<size_t>(grown))) : nullptr;
      if (!a->Sample) {
        SoundConv_Charge(c, -a->SampleCapacity);
        a->SampleCapacity = a->SampleOffset = a->SampleFilled = 0;
        return -1;
      }
    }
    std::memcpy(a->Sample, data, length);
    a->SampleFilled = static_cast<int32_t>(length);
    a->SampleOffset = 0;
  }
  int64_t n = a->SampleFilled - a->SampleOffset;
  if (n > c->OutBufferSize) n = c->OutBufferSize;
  n -= n % blockAlign;
  std::memcpy(c->OutBuffer, a->Sample + a->SampleOffset, static_cast<size_t>(n));
  a->SampleOffset += static_cast<int32_t>(n);
  c->Pending = n;
  return 0;
}

int MFSeekSample(SOUNDCONV* c, int64_t sample) {
  MF_AREA* a = MfArea(c);
  if (a->Reader)
    VzPlat_SoundReaderSetPosition(a->Reader,
                                  static_cast<int64_t>(static_cast<uint64_t>(sample) * 10000000u / c->Format.nSamplesPerSec));
  a->SampleOffset = a->SampleFilled = 0;
  c->Pending = c->ReadOffset = 0;
  c->OutPosition = c->Format.nBlockAlign * sample;
  return 0;
}

}  // namespace

int SoundConv_WinSetup(SOUNDCONV* c, int skipFlags) {
  if (!(skipFlags & SOUNDCONV_SKIP_ACM)) {
    if (ACMSetup(c) == 0) return 0;
    SoundConv_StreamSeek(c, 0, SEEK_SET);
  }
  if (!(skipFlags & SOUNDCONV_SKIP_MP3)) {
    if (MP3Setup(c) == 0) return 0;
    SoundConv_StreamSeek(c, 0, SEEK_SET);
  }
  // MP3 decoded whole through a decoding graph stands only on Windows services; the decoder above
  // reads MP3.
  if (skipFlags & SOUNDCONV_SKIP_MF) return -1;
  // The movie player asks for a movie's sound with every bit but this stage's set: it takes the
  // sound in whatever form the movie carries it. Sound files keep to the allow-list.
  const bool movieSound = (skipFlags | SOUNDCONV_SKIP_MF) == -1;
  if (MFSetup(c, movieSound) == 0) return 0;
  SoundConv_StreamSeek(c, 0, SEEK_SET);
  return -1;
}

int SoundConv_WinDecode(SOUNDCONV* c) {
  if (c->Kind == SOUNDCONV_MF) return MFDecode(c);
  WIN_AREA* a = Area(c);
  if (c->Kind != SOUNDCONV_WIN || !a->Platform) return -1;
  int blockAlign = c->Format.nBlockAlign;
  int16_t* out = reinterpret_cast<int16_t*>(c->OutBuffer);
  int64_t frames = VzPlat_ReadAudio(a->Platform, out, c->OutBufferSize / blockAlign);
  if (frames <= 0) return -1;
  c->Pending = frames * blockAlign;
  return 0;
}

int SoundConv_WinSeekSample(SOUNDCONV* c, int64_t sample) {
  if (c->Kind == SOUNDCONV_MF) return MFSeekSample(c, sample);
  WIN_AREA* a = Area(c);
  if (c->Kind != SOUNDCONV_WIN) return -1;
  if (a->Decoder == WIN_WAVE) {
    VzPlat_SeekAudio(a->Platform, sample);
    c->Pending = c->ReadOffset = 0;
    c->OutPosition = c->Format.nBlockAlign * sample;
    return 0;
  }
  if (a->Decoder != WIN_MP3) return -1;
  // MP3 frames are decoded up to the target and the bytes before it inside the last block skipped,
  // so the output after a seek is exactly the output of a run from the start.
  int64_t target = c->Format.nBlockAlign * sample;
  if (target >= c->OutPosition && target <= c->OutPosition + c->Pending) {
    c->ReadOffset += target - c->OutPosition;
    c->Pending -= target - c->OutPosition;
    c->OutPosition = target;
    return 0;
  }
  int64_t decoded = c->OutPosition + c->Pending;
  if (target < c->OutPosition) {
    VzPlat_SeekAudio(a->Platform, 0);
    decoded = 0;
  }
  c->Pending = c->ReadOffset = 0;
  for (;;) {
    if (DecodeShare_EndPending() || SoundConv_WinDecode(c) != 0) {
      c->Pending = c->ReadOffset = 0;
      c->OutPosition = target;
      c->EndFlag = 1;
      return 0;
    }
    if (decoded + c->Pending > target) {
      c->ReadOffset = target - decoded;
      c->Pending -= c->ReadOffset;
      c->OutPosition = target;
      return 0;
    }
    decoded += c->Pending;
  }
}

int64_t SoundConv_WinGetDestSize(SOUNDCONV* c) {
  if (c->Kind == SOUNDCONV_MF) return TimeToBytes(MfArea(c)->Duration, c->Format.nAvgBytesPerSec);
  WIN_AREA* a = Area(c);
  if (c->Kind != SOUNDCONV_WIN || !a->Decoder) return 0;
  return a->TotalSamples < 0 ? 0 : c->Format.nBlockAlign * a->TotalSamples;
}

int SoundConv_WinIsMP3(SOUNDCONV* c) { return c->Kind == SOUNDCONV_WIN && Area(c)->Decoder == WIN_MP3; }

int SoundConv_WinTerminate(SOUNDCONV* c) {
  if (c->Kind == SOUNDCONV_MF) {
    MFRelease(MfArea(c));
    return 0;
  }
  if (c->Kind != SOUNDCONV_WIN) return 0;
  WIN_AREA* a = Area(c);
  VzPlat_CloseAudioDecoder(a->Platform);
  a->Platform = nullptr;
  a->Decoder = 0;
  return 0;
}

}  // namespace VuZor
