// Loading sounds: files and memory images become normal sounds (decoded, up to 10 buffers) or
// stream sounds, with loop points from the settings, a loop text beside the file or the file.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "VzChar.h"
#include "VzDecodeShare.h"
#include "VzFile.h"
#include "VzFileHold.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "VzSound.h"
#include "VzSoundInternal.h"

namespace VuZor {

namespace {

// What a refusal calls the load under way on this thread. Empty means no path was given, and each
// thread has its own, so loads running side by side do not mix up their names.
thread_local std::u16string t_sourceName;

// How long a sound decoded whole may last: a longer one plays as a stream.
constexpr int64_t kWholeSeconds = 180;

// An equal start and end, such as 0 and 0, counts as no range. With LoopAreaDisabled set the
// answer is false, which keeps the callers from looking for loop points in a loop text or in the
// sound's own header.
bool NoLoopRange(const SOUND_LOAD_PARAMS* p) {
  return p->LoopStartMs == p->LoopEndMs && p->LoopStartSample == p->LoopEndSample && !p->LoopAreaDisabled;
}

// The loop text file's name: everything from the last "." of the path replaced by "_loop.txt".
void LoopTextName(const char16_t* path, char16_t* out, size_t units) {
  size_t len = 0, dot = SIZE_MAX;
  while (path[len]) {
    if (path[len] == u'.') dot = len;
    ++len;
  }
  // A path without a dot is kept whole: "bgm.ogg" and "bgm" both give "bgm_loop.txt".
  size_t keep = dot == SIZE_MAX ? len : dot;
  static const char16_t kSuffix[] = u"_loop.txt";
  // sizeof takes in the terminator, so this is 10 for the 9 characters, and the copy at the end
  // also terminates the name.
  size_t suffix = sizeof(kSuffix) / sizeof(kSuffix[0]);
  // A path that is too long is cut so that suffix and terminator still fit: with 1536 units at
  // most 1526 of the path are kept. `out` must have room for at least the 10 units of the suffix.
  if (keep + suffix > units) keep = units > suffix ? units - suffix : 0;
  // Unit by unit: the path's own length is all that bounds the copy.
  for (size_t i = 0; i < keep; ++i) out[i] = path[i];
  std::memcpy(out + keep, kSuffix, sizeof(kSuffix));
}

// From text[i] on: the next "=", then the first digit, then the digit run. -1 when there is none.
int64_t NumberAfter(const char16_t* text, size_t& i) {
  while (text[i] && text[i] != u'=') ++i;
  if (!text[i]) return -1;
  while (text[i] && !(text[i] >= u'0' && text[i] <= u'9')) ++i;
  if (!text[i]) return -1;
  int64_t value = 0;
  while (text[i] >= u'0' && text[i] <= u'9') {
    // Digits that could push the value past 64 bits are left out but still stepped over, so the
    // value cannot overflow and `i` ends after the whole run.
    if (value < (INT64_MAX - 9) / 10) value = value * 10 + (text[i] - u'0');
    ++i;
  }
  // `i` now stands on the first character after the digits, where the caller goes on searching.
  return value;
}

// A text that ends early differs from the word at its terminator, so nothing past the end is read.
bool Match(const char16_t* text, size_t i, const char16_t* word) {
  for (size_t k = 0; word[k]; ++k)
    if (text[i + k] != word[k]) return false;
  return true;
}

// Fills each buffer of `s` from WaveData, where the buffer does not already use that block. *ok
// turns false at the first buffer that fails, and the rest are not touched.
void CopyIntoBuffers(SOUND_RECORD* s, bool* ok) {
  *ok = true;
  for (int i = 0; i < s->BufferNum; ++i) {
    void *p1, *p2;
    int s1, s2;
    if (SoundBuffer_Lock(&s->Buffer[i], 0, s->WaveSize, &p1, &s1, &p2, &s2) != 0) {
      Sound_LogLine(u"サウンドデータの転送に失敗しました_1");
      *ok = false;
      return;
    }
    // Clones and duplicates share one block: copying into it once is enough.
    if (p1 != s->WaveData) std::memcpy(p1, s->WaveData, static_cast<size_t>(s1));
    // A lock can hand out two areas; the second continues the samples where the first stopped, s1
    // bytes in.
    if (p2 && s2 > 0) std::memcpy(p2, static_cast<const char*>(s->WaveData) + s1, static_cast<size_t>(s2));
    if (SoundBuffer_Unlock(&s->Buffer[i], p1, s1, p2, s2) != 0) {
      Sound_LogLine(u"サウンドデータの転送に失敗しました_2");
      *ok = false;
      return;
    }
    if (i == 0) continue;
  }
}

// Where a load reads its sound: a memory image its caller keeps, or a file opened once, which a
// stream keeps open and reads in pieces as it plays (no copy of it is made).
struct LOAD_SOURCE {
  const void* Image = nullptr;
  int Size = 0;
  uintptr_t File = 0;  // the load's own: closed after it unless a stream took it
  // Borrowed, so it must outlive the load. The pitch and stretch load opens the sound by this
  // path, not through File.
  const char16_t* Path = nullptr;

  // Closes the file on every way out of a load, unless LoadAsStream has emptied File.
  ~LOAD_SOURCE() {
    if (File) File_StreamClose(File);
  }
};

// Makes the sound at `handle` a stream over the source, starts it and then sets the loop range
// from the settings. A file keeps data type 3 if asked for and otherwise gets 2; a memory image
// gets 2 whatever was asked.
int LoadAsStream(const SOUND_LOAD_PARAMS* params, int handle, LOAD_SOURCE& from, int bufferOwner, int marker) {
  SOUND_LOAD_PARAMS p = *params;
  int added;
  if (from.File) {
    // File is emptied before the call because the callee owns the file from here on, even when it
    // fails. Otherwise the destructor of `from` would close it a second time.
    added = Sound_AddStreamOpenFile(&p, std::exchange(from.File, 0), from.Path, 0, handle, p.DataType == 3 ? 3 : 2,
                                    bufferOwner, marker);
  } else {
    added = Sound_AddStreamMemImage(&p, from.Image, from.Size, 0, handle, 2, bufferOwner, marker);
  }
  if (added != 0) return -1;
  Sound_StartStream(handle, marker);
  return Sound_ApplyLoadLoopRange(&p, handle);
}

}  // namespace

// The name stays until it is set again, unlike one given through Sound_SourceNameScope.
void Sound_SetLoadSourceName(const char16_t* path) {
  if (path) t_sourceName = path;
  else t_sourceName.clear();
}

// The old name is copied before it is replaced, so scopes can be nested, each putting back what it
// found.
Sound_SourceNameScope::Sound_SourceNameScope(const char16_t* path) : saved_(t_sourceName) {
  if (path) t_sourceName = path;  // null: the caller's name stands
}

Sound_SourceNameScope::~Sound_SourceNameScope() { t_sourceName = saved_; }

// The pointer holds only until the name next changes on this thread.
const char16_t* Sound_LoadSourceName() { return t_sourceName.empty() ? u"(a sound in memory)" : t_sourceName.c_str(); }

void Sound_RefuseLoad(const char* why) {
  const char16_t* name = Sound_LoadSourceName();
  char16_t full[2048];
  if (!t_sourceName.empty() && File_ToFullPath(name, full, sizeof(full), nullptr) >= 0) name = full;
  DecodeShare_Refuse(name, why);
}

// Adding one less than a MiB before the shift rounds up: 1 byte gives 1, 1048576 bytes give 1 and
// 1048577 give 2.
long long Sound_MiB(int64_t bytes) { return static_cast<long long>((bytes + (int64_t{1} << 20) - 1) >> 20); }

// Works in three steps: measure what the header declares, decode into a block that grows on
// request, then fit that block to the bytes really decoded. *wave stays null unless 0 is returned,
// and then the block is the caller's.
int Sound_DecodeWhole(SOUNDCONV* c, int64_t keptMost, SOUND_WAVEDATA** wave) {
  *wave = nullptr;
  const SOUND_WAVEFORMAT& f = c->Format;
  char why[256];
  // Checked before any memory is taken, so a header with absurd values costs nothing.
  if (f.nChannels > Sound_WholeMaxChannels || f.nSamplesPerSec > static_cast<uint32_t>(Sound_WholeMaxRate)) {
    std::snprintf(why, sizeof(why), "it has %u channels at %u Hz, more than a sound decoded whole may have (%d channels, %d Hz)",
                  static_cast<unsigned>(f.nChannels), static_cast<unsigned>(f.nSamplesPerSec), Sound_WholeMaxChannels,
                  Sound_WholeMaxRate);
    Sound_RefuseLoad(why);
    return -2;
  }
  // The header's length: the decoding never hands out more than it, so it is measured before.
  const int64_t declared = SoundConv_GetDestSize(c);
  if (declared > Sound_WholeMaxBytes) {
    std::snprintf(why, sizeof(why), "it declares %lld MiB of decoded samples, more than a sound decoded whole may hold (%lld MiB)",
                  Sound_MiB(declared), Sound_MiB(Sound_WholeMaxBytes));
    Sound_RefuseLoad(why);
    return -2;
  }
  // The samples go into a block the buffers take as it is; one whose length is not told grows as
  // it decodes, charged as it grows.
  struct Sink {
    // The block as it stands after the last request that succeeded; the function owns it until it
    // is handed out or released.
    SOUND_WAVEDATA* Wave = nullptr;
    int64_t Asked = 0;
    bool ShareFull = false;
  } sink;
  // The decoder calls this with the total size it needs and writes where the answer points. The
  // block may move when it is resized, so the pointer from the latest call is the one that counts.
  const SOUNDCONV_SINK room{[](void* user, int64_t bytes) -> uint8_t* {
                              auto* k = static_cast<Sink*>(user);
                              // Noted before the resize, so that a refusal can name the size that
                              // did not fit.
                              k->Asked = bytes;
                              SOUND_WAVEDATA* w = Sound_ResizeWaveData(k->Wave, static_cast<int>(bytes), &k->ShareFull);
                              // The old block is still whole and still in k->Wave, which lets the
                              // failure path below release it.
                              if (!w) return nullptr;
                              k->Wave = w;
                              return static_cast<uint8_t*>(w->Data);
                            },
                            &sink};
  // True only when the caller has set a tighter bound than the general one, as LoadBase does. With
  // keptMost below 0 there is no stream to turn to, and passing the bound is a reported refusal.
  const bool longerStreams = keptMost >= 0 && keptMost < Sound_WholeMaxBytes;
  int64_t got = 0;
  const int decoded = SoundConv_DecodeAllInto(c, room, longerStreams ? keptMost : Sound_WholeMaxBytes, &got);
  bool shareFull = false;
  // The block can be larger than what was decoded. It is cut to `got` because its Size becomes the
  // length of the sound's buffers, and its charge then matches too.
  SOUND_WAVEDATA* fitted = decoded == 0 ? Sound_ResizeWaveData(sink.Wave, static_cast<int>(got), &shareFull) : nullptr;
  if (!fitted) {
    if (sink.Wave) Sound_ReleaseWaveData(sink.Wave);
    // Silent on purpose: the caller goes on to play the sound as a stream, so there is no refusal
    // to report.
    if (decoded == -3 && longerStreams) return -3;
    if (decoded == -3) {
      std::snprintf(why, sizeof(why), "it holds more than %lld MiB of decoded samples, more than a sound decoded whole may hold",
                    Sound_MiB(Sound_WholeMaxBytes));
      Sound_RefuseLoad(why);
      return -2;
    }
    // The share is blamed only when it really had no room. A block that could not be had for
    // another reason ends as a plain -1.
    if (decoded == -2 && sink.ShareFull) {
      std::snprintf(why, sizeof(why), "its %lld MiB of decoded samples would pass what is left of the %lld MiB for decoded media",
                    Sound_MiB(sink.Asked), Sound_MiB(DecodeShare_Limit()));
      Sound_RefuseLoad(why);
      return -2;
    }
    return -1;
  }
  *wave = fitted;
  return 0;
}

// Starts from the module's settings, which stay unchanged. A loop range set there turns type 0
// into 2 in the copy, so that the sound is loaded as a stream.
void Sound_FillLoadParams(SOUND_LOAD_PARAMS* params) {
  *params = SoundSys.LoadSettings;
  const SOUND_LOAD_PARAMS& g = SoundSys.LoadSettings;
  if (g.DataType == 0 && (g.LoopStartMs != g.LoopEndMs || g.LoopStartSample != g.LoopEndSample) && !g.LoopAreaDisabled)
    params->DataType = 2;
}

int Sound_SetLoadDataType(int type) {
  if (type < 0 || type > 3) return -1;
  // Type 1 is stored as 0, so Sound_GetLoadDataType gives 0 after setting 1.
  SoundSys.LoadSettings.DataType = type == 1 ? 0 : type;
  return 0;
}

int Sound_GetLoadDataType() { return SoundSys.LoadSettings.DataType; }

// Any value but 0 makes loads ignore loop points from the settings, the loop text and the sound's
// header alike.
int Sound_SetLoadLoopAreaDisabled(int flag) {
  SoundSys.LoadSettings.LoopAreaDisabled = flag;
  return 0;
}

// A range in milliseconds wins over one in samples when both are set. An equal pair counts as not
// set, and with neither the sound's range is left alone.
int Sound_ApplyLoadLoopRange(const SOUND_LOAD_PARAMS* p, int handle) {
  if (p->LoopAreaDisabled) return 0;
  if (p->LoopStartMs != p->LoopEndMs) Sound_SetLoopRangeByTime(p->LoopStartMs, p->LoopEndMs, handle);
  else if (p->LoopStartSample != p->LoopEndSample) Sound_SetLoopRangeBySample(p->LoopStartSample, p->LoopEndSample, handle);
  return 0;
}

// Reads up to `most` bytes into `file`. `logOpenErrors` covers only a file that does not open; a
// read that fails is reported in either case.
int Sound_LoadWholeFile(const char16_t* path, FileHold* file, int logOpenErrors, int64_t most) {
  const uintptr_t stream = File_StreamOpen(path, 0, 1, 0);
  if (!stream) {
    if (logOpenErrors) Log_AddFormatUtf16(u"File Open Error : %s", path);
    return -1;
  }
  const STREAM_FUNCTIONS* table = File_GetStreamFunctions();
  // A bound below the general one asks for just the beginning of the file, and the rest is
  // dropped. At the general bound a longer file is refused, since part of it would not do.
  const FileHold_Past past = most < FileHold_MaxBytes ? FileHold_Past::KeepFirst : FileHold_Past::Refuse;
  const FileHold_Status status = file->ReadStream(*table, stream, FileHold_DecodeShare(), most, past);
  // Closed before the status is looked at, so the failure path needs no close of its own.
  File_StreamClose(stream);
  if (status != FileHold_Status::Held) {
    file->Report(path);
    return -1;
  }
  return 0;
}

// Joins a format block and samples into a WAV image that the caller frees with VZ_FREE. A 16-byte
// format with 1000 bytes of samples gives 1044 bytes, with "data" at 36 and the samples from 44.
int Sound_BuildWavImage(void** image, int* size, const void* waveFormat, int formatSize, const void* data,
                        int dataSize) {
  // Summed in 64 bits, so the test itself cannot overflow. The 28 bytes are the RIFF header (12)
  // and the headers of the two chunks (8 each).
  if (formatSize < 0 || dataSize < 0 || static_cast<int64_t>(formatSize) + dataSize + 28 > 0x7FFFFFFF) return -1;
  int total = formatSize + dataSize + 28;
  uint8_t* p = static_cast<uint8_t*>(VZ_ALLOC(SOUND_MODULE, static_cast<size_t>(total)));
  if (!p) return -1;
  // Written byte by byte, low byte first as RIFF wants, which also works at an offset that is not
  // a multiple of 4.
  auto put32 = [](uint8_t* at, uint32_t v) {
    at[0] = v & 0xFF, at[1] = (v >> 8) & 0xFF, at[2] = (v >> 16) & 0xFF, at[3] = v >> 24;
  };
  std::memcpy(p, "RIFF", 4);
  // The RIFF size does not count its own 8 leading bytes.
  put32(p + 4, static_cast<uint32_t>(total - 8));
  std::memcpy(p + 8, "WAVEfmt ", 8);
  put32(p + 16, static_cast<uint32_t>(formatSize));
  std::memcpy(p + 20, waveFormat, static_cast<size_t>(formatSize));
  std::memcpy(p + 20 + formatSize, "data", 4);
  put32(p + 24 + formatSize, static_cast<uint32_t>(dataSize));
  if (dataSize) std::memcpy(p + 28 + formatSize, data, static_cast<size_t>(dataSize));
  *image = p;
  *size = total;
  return 0;
}

// Expects LOOPSTART= first and then LOOPEND= or LOOPLENGTH=, both in samples and within the first
// 240 characters. "LOOPSTART=1000 LOOPLENGTH=500" gives 1000 and 1500. *start and *end are written
// only on success.
int Sound_ReadLoopText(const char16_t* path, int64_t* start, int64_t* end) {
  // Only the text's first characters are looked at: no more of the file is read.
  FileHold file;
  if (Sound_LoadWholeFile(path, &file, 0, 4096) != 0) return -1;
  const uint8_t* b = file.Data();
  const int size = static_cast<int>(file.Size());
  int result = -1;
  // The longest byte order mark tested has 3 bytes. A text without a mark is read as Shift-JIS.
  if (size >= 3) {
    int format = CHAR_CODE_FORMAT_SHIFTJIS, skip = 0;
    if (b[0] == 0xFF && b[1] == 0xFE) format = CHAR_CODE_FORMAT_UTF16LE, skip = 2;
    else if (b[0] == 0xFE && b[1] == 0xFF) format = CHAR_CODE_FORMAT_UTF16BE, skip = 2;
    else if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) format = CHAR_CODE_FORMAT_UTF8, skip = 3;
    int unit = format == CHAR_CODE_FORMAT_UTF16LE || format == CHAR_CODE_FORMAT_UTF16BE ? 2 : 1;
    // The file need not end in a terminator: convert from a terminated copy of its text.
    int bytes = size - skip;
    // The 4 extra zero bytes terminate the text whether its units are 1 or 2 bytes wide.
    uint8_t* source = static_cast<uint8_t*>(VZ_ALLOC_ZERO(SOUND_MODULE, static_cast<size_t>(bytes) + 4));
    char16_t text[256] = {};
    if (source) {
      std::memcpy(source, b + skip, static_cast<size_t>(bytes));
      // The room is in bytes: 240 characters and a terminator, inside the 256 units of `text`.
      Char_ConvertString(source, bytes / unit, format, text, 480 + sizeof(char16_t), CHAR_CODE_FORMAT_UTF16LE);
      VZ_FREE(source);
      text[240] = 0;
      size_t i = 0;
      while (text[i] && text[i] != u'L') ++i;
      // Only the first "L" in the text is tried, so a word with a capital L before LOOPSTART makes
      // the text count as having no loop.
      if (text[i] && Match(text, i, u"LOOPSTART")) {
        i += 9;
        int64_t s = NumberAfter(text, i);
        if (s >= 0 && text[i]) {
          while (text[i] && text[i] != u'L') ++i;
          int64_t e = -1;
          if (text[i] && Match(text, i, u"LOOPEND")) {
            i += 7;
            e = NumberAfter(text, i);
          } else if (text[i] && Match(text, i, u"LOOPLENGTH")) {
            i += 10;
            int64_t length = NumberAfter(text, i);
            if (length >= 0) e = s + length;
          }
          // An empty or reversed range is turned down, as is a missing second number, which leaves
          // `e` at -1.
          if (e >= 0 && s < e) {
            *start = s;
            *end = e;
            result = 0;
          }
        }
      }
    }
  }
  return result;
}

// A normal sound gets buffer 0, created or shared with the source, and the others as duplicates of
// it. A stream gets one buffer and joins the stream list. `count` must be from 1 to
// SOUND_MAX_BUFFERS for a normal sound.
int Sound_CreateBuffers(const SOUND_WAVEFORMAT* format, int dataSize, int streamFlag, int count, int handle,
                        int sourceHandle, int, SOUND_WAVEDATA* adopt) {
  SOUND_RECORD* s = Sound_Resolve(handle);
  if (!s) return -1;
  SOUND_RECORD* src = nullptr;
  if (sourceHandle != -1) {
    src = Sound_Resolve(sourceHandle);
    if (!src || streamFlag) return -1;
    // The source's own format and size replace the arguments, which is why Sound_CloneHandle may
    // pass null and 0.
    format = &src->Format;
    dataSize = src->WaveSize;
  }
  if (!streamFlag) {
    int made = 0;
    for (int i = 0; i < count; ++i) {
      SOUNDBUFFER* from = src ? &src->Buffer[0] : i > 0 ? &s->Buffer[0] : nullptr;
      if (from && SoundBuffer_Duplicate(&s->Buffer[i], from, s->Is3D) == 0) {
        ++made;
        continue;
      }
      // A duplicate that fails ends the loop without failing the load: asked for 5, with buffer 3
      // failing, the sound has 3 buffers. Only buffer 0 goes on to be created, also when it could
      // not share the source's; CopyIntoBuffers then fills it.
      if (i > 0) break;
      if (SoundBuffer_Create(&s->Buffer[0], dataSize, format, nullptr, s->Is3D, adopt) != 0) {
        Sound_LogLine(u"DirectSoundBuffer の作成に失敗しました\n");
        return -1;
      }
      ++made;
    }
    s->BufferNum = made;
  } else {
    if (SoundBuffer_Create(&s->Buffer[0], dataSize, format, nullptr, s->Is3D) != 0) {
      Sound_LogLine(u"ストリーム風サウンドバッファの作成に失敗しました\n");
      return -1;
    }
    s->BufferNum = 1;
  }
  s->Kind = streamFlag;
  if (streamFlag) {
    Sound_LockEnter(&SoundSys.LockStream);
    // Inserted after the node before the end marker, so the new stream comes last in the list.
    Handle_ListAdd(SoundSys.StreamListLast.Prev, &s->StreamListNode, handle, s);
    Sound_LockLeave(&SoundSys.LockStream);
  }
  return 0;
}

namespace {

// Chooses how a source is loaded: through a soft sound when pitch or stretch is asked for, as a
// stream when the type or loop points or length call for it, otherwise decoded whole into normal
// buffers. The handle must exist already, and on failure deleting it is left to the caller.
int LoadBase(const SOUND_LOAD_PARAMS* params, int handle, LOAD_SOURCE& from, int bufferCount, int bufferOwner,
             int marker) {
  if (!SoundWin_IsOutputOpen() || bufferCount > 10 || from.Size < 0) return -1;
  SOUND_LOAD_PARAMS p = *params;
  if (p.PitchFlag || p.StretchFlag) {
    int soft = Sound_LoadSoftSoundFile(&p, from.File ? from.Path : nullptr, from.Image, from.Size, 0);
    if (soft < 0) {
      Sound_LogLine(u"LoadSoundMemByMemImageBase Error 1");
      return -1;
    }
    int r = Sound_LoadWithPitchAndStretch(handle, &p, soft, bufferCount, marker);
    if (r < 0) Log_AddFormatUtf16(u"LoadSoundMemByMemImageBase Error %d", -r);
    // The soft sound only carries the samples to the pitch and stretch step, so it goes whether
    // that worked or not.
    Sound_DeleteSoftSound(soft);
    return r < 0 ? -1 : 0;
  }
  if (p.DataType == 2 || p.DataType == 3) return LoadAsStream(&p, handle, from, bufferOwner, marker);
  // Null for a file, so the closes below apply to the memory stream alone; the file stays with
  // `from`.
  MEMORY_STREAM* m = from.File ? nullptr : File_CreateMemoryStream(from.Image, static_cast<uint32_t>(from.Size));
  const STREAM_SOURCE stream = from.File ? STREAM_SOURCE{*File_GetHandleStreamFunctions(), reinterpret_cast<void*>(from.File)}
                                         : STREAM_SOURCE{*File_GetMemoryStreamFunctions(), m};
  SOUNDCONV conv;
  if (!stream.Data || SoundConv_Setup(&conv, &stream, p.SkipFlags, p.OggBits, p.VorbisOption) != 0) {
    if (m) File_MemoryStreamClose(m);
    Sound_LogLine(u"音声ファイルのＰＣＭへの変換に失敗しました");
    return -1;
  }
  // A copy, because the conversion is ended before the format is last used.
  SOUND_WAVEFORMAT format = conv.Format;
  int64_t loopStart = -1, loopEnd = -1;
  // Loop points in the sound's header count only when the settings and the loop text gave none.
  if (NoLoopRange(&p)) SoundConv_GetLoopArea(&conv, &loopStart, &loopEnd);
  const bool loops = loopStart >= 0 && loopEnd >= 0;
  // A sound that loops, or that its header makes longer than a normal sound is, becomes a stream:
  // it is not decoded whole first only to be thrown away. One whose length is not told becomes a
  // stream once its decoding passes that length.
  const int64_t perSecond = format.nAvgBytesPerSec ? format.nAvgBytesPerSec : 1;
  // Whole seconds are compared, so 180.9 seconds still counts as a normal sound and 181 does not.
  // The bound given to the decoding draws the same border: at 176400 bytes a second it is
  // 31928399, one byte short of 181 seconds.
  const bool longer = SoundConv_GetDestSize(&conv) / perSecond > kWholeSeconds;
  SOUND_WAVEDATA* wave = nullptr;
  const int decoded =
      loops || longer ? 0 : Sound_DecodeWhole(&conv, (kWholeSeconds + 1) * perSecond - 1, &wave);
  SoundConv_Terminate(&conv);
  if (m) File_MemoryStreamClose(m);
  // -3 is not an error here: `wave` stays null and the sound goes to the stream path below.
  if (decoded == -1 || decoded == -2) {
    // A refusal has been reported with the file's name.
    if (decoded == -1) Sound_LogLine(u"音声ファイルを格納するメモリ領域の確保に失敗しました");
    return -1;
  }
  if (loops) {
    // Reached only when both millisecond values are equal, so Sound_ApplyLoadLoopRange will take
    // this sample range.
    p.LoopStartSample = loopStart;
    p.LoopEndSample = loopEnd;
    p.DataType = 2;
    return LoadAsStream(&p, handle, from, bufferOwner, marker);
  }
  // The buffers take the decoded block as it is: one copy of the samples is held, charged once.
  if (!wave || Sound_CreateBuffers(&format, wave->Size, 0, bufferCount < 1 ? 1 : bufferCount, handle, -1, marker,
                                   wave) != 0) {
    // The buffers did not take the block, so it is still this function's to release. A sound that
    // is too long gets here without a block.
    if (wave) Sound_ReleaseWaveData(wave);
    p.DataType = 2;
    return LoadAsStream(&p, handle, from, bufferOwner, marker);
  }
  SOUND_RECORD* s = Sound_Resolve(handle);
  s->Frequency = static_cast<int>(format.nSamplesPerSec);
  // Counts the handles using this sample data: 1 for this one, and one more for each
  // Sound_CloneHandle.
  s->WaveRefCount = static_cast<int*>(VZ_ALLOC(SOUND_MODULE, sizeof(int)));
  if (!s->WaveRefCount) {
    Sound_LogLine(u"サウンドデータの参照数を保存するメモリ領域の確保に失敗しました");
    return -1;
  }
  *s->WaveRefCount = 1;
  s->Format = format;
  // Points into buffer 0's block and is no separate copy, so the samples last only as long as that
  // block.
  s->WaveData = s->Buffer[0].Wave->Data;
  s->WaveSize = s->Buffer[0].Wave->Size;
  bool ok;
  CopyIntoBuffers(s, &ok);
  if (!ok) return -1;
  return Sound_ApplyLoadLoopRange(&p, handle);
}

}  // namespace

int Sound_LoadFromMemImageBase(const SOUND_LOAD_PARAMS* params, int handle, const void* image, int size,
                               int bufferCount, int bufferOwner, int marker) {
  LOAD_SOURCE from;
  from.Image = image;
  from.Size = size;
  return LoadBase(params, handle, from, bufferCount, bufferOwner, marker);
}

// With `createHandle` the sound goes into a new handle, which is returned; otherwise it goes into
// `handle` and success is 0. After a failure only a handle made here is deleted.
int Sound_LoadFromMemImageParams(const SOUND_LOAD_PARAMS* params, int createHandle, int handle, const void* image,
                                 int size, int bufferCount, int bufferOwner, int, int marker) {
  if (createHandle) {
    handle = Sound_AllocSoundHandle(params->Is3D, params->KeepOnDeleteAll, marker);
    if (handle < 0) return -1;
  }
  if (Sound_LoadFromMemImageBase(params, handle, image, size, bufferCount, bufferOwner, marker) != 0) {
    if (createHandle) Handle_Delete(handle);
    return -1;
  }
  return createHandle ? handle : 0;
}

int Sound_LoadFromMemImage(const void* image, int size, int bufferCount, int bufferOwner) {
  SOUND_LOAD_PARAMS params;
  Sound_FillLoadParams(&params);
  return Sound_LoadFromMemImageParams(&params, 1, -1, image, size, bufferCount, bufferOwner, 0, 0);
}

namespace {

// Looks for a loop text first, then loads by pitch and stretch, whole, or as a stream. `path`
// should be a full path, as it also names the loop text and appears in the log.
int LoadSoundFileBase(const SOUND_LOAD_PARAMS* params, int handle, const char16_t* path, int bufferCount,
                      int bufferOwner, int marker) {
  SOUND_LOAD_PARAMS p = *params;
  // Cut to 10 here, because LoadBase refuses a larger count.
  if (bufferCount > 10) bufferCount = 10;
  if (NoLoopRange(&p)) {
    char16_t name[1536];
    LoopTextName(path, name, sizeof(name) / sizeof(name[0]));
    int64_t start, end;
    if (Sound_ReadLoopText(name, &start, &end) == 0) {
      p.LoopStartSample = start;
      p.LoopEndSample = end;
      // A loop found in the text makes a normal sound a stream; a stream type already chosen is
      // kept.
      if (p.DataType == 0) p.DataType = 2;
    }
  }
  if (p.PitchFlag || p.StretchFlag) {
    int soft = Sound_LoadSoftSoundFile(&p, path, nullptr, 0, 0);
    if (soft < 0) {
      Log_AddFormatUtf16(u"Sound File Load Error 2 : %s", path);
      return -1;
    }
    int r = Sound_LoadWithPitchAndStretch(handle, &p, soft, bufferCount, marker);
    Sound_DeleteSoftSound(soft);
    if (r < 0) {
      Log_AddFormatUtf16(u"Sound File Setup Error %d : %s", -r, path);
      return -1;
    }
  } else if (p.DataType == 0) {
    // Decoded from the file as it is read: no image of the whole file is made.
    Sound_SourceNameScope name(path);
    LOAD_SOURCE from;
    from.Path = path;
    from.File = File_StreamOpen(path, 0, 1, 0);
    if (!from.File) {
      Log_AddFormatUtf16(u"File Open Error : %s", path);
      Log_AddFormatUtf16(u"Sound File Load Error : %s", path);
      return -1;
    }
    if (LoadBase(&p, handle, from, bufferCount, -1, marker) != 0) {
      Log_AddFormatUtf16(u"Sound File Setup Error : %s", path);
      return -1;
    }
    // LoadBase has already set the loop range; the return at the end does it for the other two
    // branches.
    return 0;
  } else {
    if (Sound_AddStreamFile(&p, path, 0, handle, p.DataType, bufferOwner, marker) != 0) return -1;
    Sound_StartStream(handle, marker);
  }
  return Sound_ApplyLoadLoopRange(&p, handle);
}

}  // namespace

// The handle is allocated before the file is looked at, so each failure after that has to delete
// it.
int Sound_LoadSoundFile(const SOUND_LOAD_PARAMS* params, const char16_t* path, int bufferCount, int bufferOwner,
                        int, int marker) {
  if (!SoundWin_IsOutputOpen()) return -1;
  int handle = Sound_AllocSoundHandle(params->Is3D, params->KeepOnDeleteAll, marker);
  if (handle < 0) return -1;
  char16_t full[1024];
  if (File_ToFullPath(path, full, sizeof(full), nullptr) < 0 ||
      LoadSoundFileBase(params, handle, full, bufferCount, bufferOwner, marker) != 0) {
    Handle_Delete(handle);
    return -1;
  }
  return handle;
}

// Unlike Sound_LoadSoundFile it reads no loop text and opens the file before allocating a handle,
// so a missing file uses none up. `from` closes the file on each return unless a stream has taken
// it.
int Sound_LoadFromFile(const char16_t* path, int bufferCount, int bufferOwner) {
  if (!SoundWin_IsOutputOpen()) return -1;
  SOUND_LOAD_PARAMS params;
  Sound_FillLoadParams(&params);
  char16_t full[1024];
  if (File_ToFullPath(path, full, sizeof(full), nullptr) < 0) return -1;
  Sound_SourceNameScope name(full);
  LOAD_SOURCE from;
  from.Path = full;
  from.File = File_StreamOpen(full, 0, 1, 0);
  if (!from.File) return -1;
  const int handle = Sound_AllocSoundHandle(params.Is3D, params.KeepOnDeleteAll, 0);
  if (handle < 0) return -1;
  if (LoadBase(&params, handle, from, bufferCount, bufferOwner, 0) != 0) {
    Handle_Delete(handle);
    return -1;
  }
  return handle;
}

// Loads the track as a stream with one buffer: a name ending in "wav", in either case, as type 3
// and others as type 2.
int Sound_LoadBackgroundTrackW(const char16_t* path) {
  int previous = SoundSys.LoadSettings.DataType;
  size_t len = 0;
  while (path[len]) ++len;
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  bool wav = len >= 3 && lower(path[len - 3]) == u'w' && lower(path[len - 2]) == u'a' && lower(path[len - 1]) == u'v';
  // The type goes through the shared settings, so it must be set before Sound_FillLoadParams
  // copies them and put back after the load.
  SoundSys.LoadSettings.DataType = wav ? 3 : 2;
  SOUND_LOAD_PARAMS params;
  Sound_FillLoadParams(&params);
  int handle = Sound_LoadSoundFile(&params, path, 1, -1, 0, 0);
  SoundSys.LoadSettings.DataType = previous == 1 ? 0 : previous;
  return handle;
}

int Sound_LoadBackgroundTrack(const char* path) {
  char16_t small[256];
  // The first call only measures. The size is in bytes, so the 256 units of `small` serve up to
  // 512 and a longer path goes to the heap.
  int need = Char_ConvertString(path, -1, Char_GetCurrentCharFormat(), nullptr, 0, CHAR_CODE_FORMAT_UTF16LE);
  if (need <= 0) return -1;
  char16_t* wide = small;
  if (static_cast<size_t>(need) > sizeof(small)) {
    wide = static_cast<char16_t*>(VZ_ALLOC(SOUND_MODULE, static_cast<size_t>(need) + 32));
    if (!wide) return -1;
  }
  Char_ConvertString(path, -1, Char_GetCurrentCharFormat(), wide, static_cast<size_t>(need), CHAR_CODE_FORMAT_UTF16LE);
  int handle = Sound_LoadBackgroundTrackW(wide);
  if (wide != small) VZ_FREE(wide);
  return handle;
}

// Makes a second handle that shares the source's samples but has buffers of its own, so the two
// play independently. Stream sounds are refused.
int Sound_CloneHandle(int handle, int bufferCount) {
  SOUND_RECORD* src = Sound_Resolve(handle);
  if (!src || src->Kind == 1) return -1;
  int clone = Sound_AllocSoundHandle(src->Is3D, src->KeepOnDeleteAll, 0);
  if (clone < 0) return -1;
  // Looked up again, so that a pointer from before the allocation is not relied on.
  src = Sound_Resolve(handle);
  SOUND_RECORD* s = Sound_Resolve(clone);
  s->Format = src->Format;
  s->WaveSize = src->WaveSize;
  s->WaveData = src->WaveData;
  s->WaveRefCount = src->WaveRefCount;
  // Raised before the steps that can fail, so the clone already holds its reference if
  // Handle_Delete has to undo it.
  if (s->WaveRefCount) ++*s->WaveRefCount;
  // A 3D sound gets one buffer whatever was asked; otherwise 0 becomes 1 and 25 becomes 10.
  int count = src->Is3D ? 1 : bufferCount > 10 ? 10 : bufferCount < 1 ? 1 : bufferCount;
  if (Sound_CreateBuffers(nullptr, 0, 0, count, clone, handle, 0) != 0) {
    Sound_LogLine(u"複製サウンドの DirectSoundBuffer の作成に失敗しました\n");
    Handle_Delete(clone);
    return -1;
  }
  // The clone starts at the data's own rate, not at a frequency set on the source since; the pitch
  // rate does carry over.
  s->Frequency = static_cast<int>(s->Format.nSamplesPerSec);
  s->PitchRateFlag = src->PitchRateFlag;
  s->PitchRate = src->PitchRate;
  bool ok;
  CopyIntoBuffers(s, &ok);
  if (!ok) {
    Handle_Delete(clone);
    return -1;
  }
  return clone;
}

}  // namespace VuZor
