// Stream sounds: one buffer played looping as a ring, refilled ahead of its play cursor from up to
// three chained sources, with repeats, loop points and the end handled in the ring.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "VzDecodeShare.h"
#include "VzFileHold.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "VzSound.h"
#include "VzSoundInternal.h"

namespace VuZor {

namespace {

// A locked stretch of the ring and how far it is filled. A stretch that runs past the end of the
// buffer comes as two regions, the second starting at ring offset 0; region 1 is filled up before
// region 2 is touched.
struct WRITE_CURSOR {
  int Start;
  uint8_t* P1;
  int S1;
  uint8_t* P2;
  int S2;
  int Used1, Used2;
};

// Sizes in bytes, except Target, which is in 1/512 seconds. For 44100 Hz stereo 16-bit, the short
// form has a buffer of 176400, a first fill and lead of 132300, a target of 0.375 seconds and a
// chunk of 22048.
struct STREAM_SIZES {
  int BA, ABPS, BufferSize, FirstFill, Lead, Target, Chunk;
};

int64_t Up(int64_t v, int ba) { return (v + ba - 1) / ba * ba; }
int64_t Down(int64_t v, int ba) { return v / ba * ba; }

STREAM_SIZES SizesOf(const SOUND_WAVEFORMAT& f, int longBuffer) {
  STREAM_SIZES z{};
  // A block size of 0 is replaced by 1, since the rounding below divides by it.
  z.BA = f.nBlockAlign ? f.nBlockAlign : 1;
  z.ABPS = static_cast<int>(f.nAvgBytesPerSec);
  int64_t a = z.ABPS;
  // The short buffer lasts 1 second and the long one 3328 / 256 = 13 seconds. First fill and lead
  // are a quarter of a second less in both, which leaves that much of the ring free to be written.
  z.BufferSize = static_cast<int>(Up(a * (longBuffer ? 3328 : 256) / 256, z.BA));
  z.FirstFill = static_cast<int>(Down(a * (longBuffer ? 3264 : 192) / 256, z.BA));
  z.Lead = static_cast<int>(Up(a * (longBuffer ? 3264 : 192) / 256, z.BA));
  z.Target = longBuffer ? 6144 : 192;
  z.Chunk = static_cast<int>(Down(a / 8, z.BA));
  return z;
}

// Distance travelled from one ring offset to another going forward: from 170000 to 2000 in a ring
// of 176400 it is 8400. Equal offsets give 0, so a full turn cannot be told from no movement.
int Forward(int from, int to, int size) { return ((to - from) % size + size) % size; }

// Once region 1 is full the next byte goes into region 2, which begins at ring offset 0, so Used2
// alone is the offset.
int CursorOffset(const WRITE_CURSOR& c) { return c.Used1 < c.S1 ? c.Start + c.Used1 : c.Used2; }

// The next free part of the locked regions, or null when both are full.
uint8_t* Room(WRITE_CURSOR& c, int* room) {
  if (c.Used1 < c.S1) return *room = c.S1 - c.Used1, c.P1 + c.Used1;
  if (c.Used2 < c.S2) return *room = c.S2 - c.Used2, c.P2 + c.Used2;
  *room = 0;
  return nullptr;
}

// n must not exceed the room that Room last reported, as one step never carries over from region 1
// to region 2.
void Advance(WRITE_CURSOR& c, int n) {
  if (c.Used1 < c.S1) c.Used1 += n;
  else c.Used2 += n;
}

// Writes up to count bytes into region 1 then region 2; write(destination, room) gives the bytes
// it wrote, 0 to stop. Returns the bytes written.
template <typename WRITE>
int WriteIntoCursor(WRITE_CURSOR& c, int count, WRITE write) {
  int written = 0;
  while (written < count) {
    int room;
    uint8_t* dst = Room(c, &room);
    if (!dst) break;
    int n = write(dst, room < count - written ? room : count - written);
    if (n <= 0) break;
    Advance(c, n);
    written += n;
  }
  return written;
}

// A result of 0 means that the converter gave nothing, or that count was 0. Sound_RefillStream
// uses both cases to decide whether to change source.
int DecodeIntoCursor(WRITE_CURSOR& c, SOUNDCONV* conv, int count) {
  return WriteIntoCursor(c, count, [conv](uint8_t* dst, int n) { return SoundConv_Run(conv, dst, n); });
}

int FillSilence(const SOUND_RECORD* s, WRITE_CURSOR& c, int count) {
  // 8-bit samples are unsigned, so silence lies in the middle of the range rather than at 0.
  int value = s->Format.wBitsPerSample == 8 ? 127 : 0;
  return WriteIntoCursor(c, count, [value](uint8_t* dst, int n) {
    std::memset(dst, value, static_cast<size_t>(n));
    return n;
  });
}

bool LockCursor(SOUNDBUFFER* b, int at, int size, WRITE_CURSOR& c) {
  void *p1, *p2;
  // The cursor is cleared first, so both fill counts start at 0. When this returns false nothing
  // is locked and there is nothing to unlock.
  c = WRITE_CURSOR{};
  c.Start = at;
  if (SoundBuffer_Lock(b, at, size, &p1, &c.S1, &p2, &c.S2) != 0) return false;
  c.P1 = static_cast<uint8_t*>(p1);
  c.P2 = static_cast<uint8_t*>(p2);
  return true;
}

int Written(const WRITE_CURSOR& c) { return c.Used1 + c.Used2; }

// Back to the start of the first source, unprepared; a stream that is over keeps its played-once mark.
void ResetPlayback(SOUND_RECORD* s, bool keepPlayedOnce = false) {
  s->LoopJumpPending = 0;
  if (!keepPlayedOnce) s->PlayedOnce = 0;
  s->DecodePos = 0;
  s->PlayPos = 0;
  s->SourcePlayCount = 0;
  s->SourceIndex = 0;
  // With Prepared at 0 the next Sound_StartStream seeks the decoder and fills the ring anew rather
  // than going on with what is in it.
  s->Prepared = 0;
}

// Mended: a buffer-owner chain that loops back to the sound itself is refused.
SOUND_RECORD* BufferRecord(SOUND_RECORD* s) {
  // -1 means that the sound plays through a buffer of its own. An owner handle that no longer
  // resolves gives null, which callers treat as having no buffer.
  if (s->BufferOwner == -1) return s;
  SOUND_RECORD* owner = reinterpret_cast<SOUND_RECORD*>(Handle_Resolve(s->BufferOwner, HANDLE_TYPE_SOUND));
  if (!owner || owner == s) return nullptr;
  return owner;
}

// Decides what follows when the current source has run out or reached its loop mark: another pass,
// the next source, the first source again, or the end. A result of -1 means that it must wait,
// because the record has space for one loop jump and the cursor has not reached that one yet.
int StreamNextSource(SOUND_RECORD* s, WRITE_CURSOR& c, int cursor) {
  STREAM_SOURCE_ENTRY* src = &s->Source[s->SourceIndex];
  s->SourcePlayCount++;
  int ba = s->Format.nBlockAlign;
  // 0xFF in the low byte of RepeatCount repeats the source without limit, going back to LoopPoint,
  // which is in samples. A requested stop after the pass overrides it.
  if (!s->StopAfterPass && (src->RepeatCount & 0xFF) == 0xFF) {
    if (s->LoopJumpPending) return -1;
    s->DecodePos = src->LoopPoint * ba;
    s->LoopBackPos = s->DecodePos;
    s->LoopJumpPending = 1;
    // Decoding runs ahead of what is heard. The ring offset of the jump is kept so that
    // Sound_UpdateStreamPosition moves PlayPos to LoopBackPos when the cursor gets there, and not
    // before.
    s->LoopJumpBufferPos = CursorOffset(c);
  } else {
    // RepeatCount counts extra passes: with 2, the counts 1 and 2 start the source again and 3
    // moves on, so it is heard three times. These repeats record no jump, so PlayPos goes on
    // growing through them.
    if (s->StopAfterPass || s->SourcePlayCount > static_cast<int8_t>(src->RepeatCount & 0xFF)) {
      if (s->SourceIndex == s->SourceNum - 1 && s->StreamPlayType == 3 && s->LoopJumpPending) return -1;
      s->SourcePlayCount = 0;
      s->SourceIndex++;
      if (s->SourceIndex >= s->SourceNum) {
        s->PlayedOnce = 1;
        if (s->StreamPlayType != 3) {
          // The index has just gone past the last source, so it is put back to a valid one. The
          // end is noted as a pair, the offset where sound stops and the cursor at this moment,
          // from which the refill works out when the end has been heard.
          s->SourceIndex = s->SourceNum - 1;
          s->EndReached = 1;
          s->EndWritePos = CursorOffset(c);
          s->EndPlayCursor = cursor;
          FillSilence(s, c, SizesOf(s->Format, s->LongBuffer).Chunk);
          return 0;
        }
        // Play type 3 starts the whole chain again from its first source, which is recorded as a
        // loop jump to position 0.
        s->SourceIndex = 0;
        s->LoopBackPos = 0;
        s->LoopJumpPending = 1;
        s->LoopJumpBufferPos = CursorOffset(c);
      }
    }
    s->DecodePos = 0;
  }
  // SourceIndex may have changed above, so the converter to be positioned is looked up again. The
  // seek is in samples while DecodePos is in bytes.
  SoundConv_SeekSample(&s->Source[s->SourceIndex].Conv, s->DecodePos / ba);
  return 0;
}

// A copy of a memory image for a source to keep (its caller keeps the image), charged to the
// decode share while the source holds it: 0; -1; -2 refused, the refusal reported.
int CopyWholeStream(STREAM_SOURCE* stream, void** data, int* size, int64_t* charge) {
  auto& f = stream->Funcs;
  f.Seek(stream->Data, 0, SEEK_END);
  int64_t length = f.Tell(stream->Data);
  f.Seek(stream->Data, 0, SEEK_SET);
  if (length < 0) return -1;
  if (length > FileHold_MaxBytes) {
    char why[160];
    std::snprintf(why, sizeof(why), "its file of %lld MiB is larger than a file read whole may be (%lld MiB)",
                  Sound_MiB(length), Sound_MiB(FileHold_MaxBytes));
    Sound_RefuseLoad(why);
    return -2;
  }
  const int64_t bytes = length + 16;
  // The share is taken before the memory, and each failure after this point has to give the same
  // amount back. On success the duty passes to the caller through charge.
  if (!DecodeShare_Take(bytes)) {
    char why[160];
    std::snprintf(why, sizeof(why), "its copy of %lld MiB to play from would pass what is left of the %lld MiB for decoded media",
                  Sound_MiB(bytes), Sound_MiB(DecodeShare_Limit()));
    Sound_RefuseLoad(why);
    return -2;
  }
  void* block = VZ_ALLOC(SOUND_MODULE, static_cast<size_t>(bytes));
  if (!block) {
    DecodeShare_Give(bytes);
    Sound_LogLine(u"ストリームの読み込みに必要なメモリの確保に失敗しました");
    return -1;
  }
  // In pieces, as a hold reads, so that a pending end stops a large copy.
  int64_t got = 0;
  while (got < length) {
    // At least one piece is read before a pending end is looked at, so a copy that fits in a
    // single piece completes.
    if (got > 0 && DecodeShare_EndPending()) {
      VZ_FREE(block);
      DecodeShare_Give(bytes);
      Sound_RefuseLoad("its reading was stopped because the game is ending");
      return -2;
    }
    const int64_t piece = std::min(length - got, FileHold_PieceBytes);
    const size_t n = f.Read(static_cast<uint8_t*>(block) + got, 1, static_cast<size_t>(piece), stream->Data);
    got += static_cast<int64_t>(n);
    // A short read ends the copy without failing it. The size reported is what was really read,
    // while the charge stays at the full size of the block.
    if (static_cast<int64_t>(n) < piece) break;
  }
  *data = block;
  *size = static_cast<int>(got);
  *charge = bytes;
  return 0;
}

bool NoLoopRange(const SOUND_LOAD_PARAMS* p) {
  // A range whose start equals its end, in milliseconds and in samples alike, counts as not given,
  // unless the loop area is switched off explicitly.
  return p->LoopStartMs == p->LoopEndMs && p->LoopStartSample == p->LoopEndSample && !p->LoopAreaDisabled;
}

void ReadLoopArea(SOUND_LOAD_PARAMS* p, SOUNDCONV* conv) {
  int64_t start, end;
  // The loop area stored in the sound data is used when the caller gave none. It is written into
  // the caller's own parameters, which the public functions pass on without copying.
  if (NoLoopRange(p) && SoundConv_GetLoopArea(conv, &start, &end) == 0) {
    p->LoopStartSample = start;
    p->LoopEndSample = end;
  }
}

void ReleaseSource(STREAM_SOURCE_ENTRY* e) {
  SoundConv_Terminate(&e->Conv);
  if (e->Stream.Data && e->Stream.Funcs.Close) e->Stream.Funcs.Close(e->Stream.Data);
  e->Stream.Data = nullptr;
  VZ_FREE(e->Memory);
  e->Memory = nullptr;
  DecodeShare_Give(e->MemoryCharge);
  e->MemoryCharge = 0;
}

// `keepStream`: the stream is a file the source may go on reading (data types 2 and 3 then read it
// as they play, no copy of it made); an image in memory is copied (type 2) or decoded (type 0).
int AddStreamSource(SOUND_LOAD_PARAMS* params, STREAM_SOURCE* stream, bool keepStream, int repeatCount, int handle,
                    int dataType, int* tookData, int bufferOwner, int marker) {
  SOUND_RECORD* s = Sound_Resolve(handle);
  if (!s) return -1;
  // Further sources can be chained to a stream only while its buffer is not playing, and up to
  // STREAM_USED_SOURCES of them.
  if (s->SourceNum > 0) {
    if (s->Kind != 1) {
      Sound_LogLine(u"ストリーム風サウンドではないサウンドデータが渡されました in AddSreamSound\n");
      return -1;
    }
    SOUND_RECORD* br = BufferRecord(s);
    if (br && SoundBuffer_IsPlaying(&br->Buffer[0]) == 1) {
      Sound_LogLine(u"既に再生中のストリームサウンドデータにデータを追加しようとしました\n");
      return -1;
    }
    if (s->SourceNum >= STREAM_USED_SOURCES) {
      Sound_LogLine(u"ストリーム風サウンドの制御データ領域がいっぱいです\n");
      return -1;
    }
  }
  STREAM_SOURCE_ENTRY* e = &s->Source[s->SourceNum];
  std::memset(e, 0, sizeof(*e));
  e->DataType = dataType;
  // Has to be set after the clearing above, because 0 is a valid loop position; the refill takes
  // any value from 0 up as a loop mark.
  e->LoopStartPos = -1;
  stream->Funcs.Seek(stream->Data, 0, SEEK_SET);
  *tookData = 0;
  int longBuffer = s->LongBuffer;
  // Here the source reads straight from the caller's stream, and tookData stays 0 to say that the
  // stream must remain open. In the other branch the source gets memory of its own and the caller
  // may close the stream. Type 3 also selects the long buffer.
  if (dataType == 3 || (dataType == 2 && keepStream)) {
    if (dataType == 3) longBuffer = 1;
    if (SoundConv_Setup(&e->Conv, stream, params->SkipFlags, params->OggBits, params->VorbisOption) != 0) {
      Sound_LogLine(u"音声データのオープンに失敗しました");
      return -1;
    }
    ReadLoopArea(params, &e->Conv);
    // Stored after the setup has succeeded, so that a failed open leaves the stream with the
    // caller.
    e->Stream = *stream;
  } else {
    void* block = nullptr;
    int blockSize = 0;
    if (dataType == 0) {
      // Decoded from the stream as it stands; the source keeps the samples as a WAV image, and that
      // block is what it holds of the share.
      SOUNDCONV conv;
      SOUND_WAVEDATA* wave = nullptr;
      const bool setUp = SoundConv_Setup(&conv, stream, params->SkipFlags, params->OggBits, params->VorbisOption) == 0;
      const int decoded = setUp ? Sound_DecodeWhole(&conv, -1, &wave) : -1;
      SOUND_WAVEFORMAT format = conv.Format;
      if (setUp) SoundConv_Terminate(&conv);
      const int64_t imageBytes = decoded == 0 ? static_cast<int64_t>(wave->Size) + 28 + sizeof(format) : 0;
      // The share is claimed for the WAV image before it is built. If building fails the claim is
      // given back below; otherwise MemoryCharge takes it over and ReleaseSource returns it.
      const bool charged = decoded == 0 && DecodeShare_Take(imageBytes);
      if (decoded == 0 && !charged) {
        char why[160];
        std::snprintf(why, sizeof(why), "its %lld MiB of decoded samples would pass what is left of the %lld MiB for decoded media",
                      Sound_MiB(imageBytes), Sound_MiB(DecodeShare_Limit()));
        Sound_RefuseLoad(why);
      }
      const bool built = charged && Sound_BuildWavImage(&block, &blockSize, &format, sizeof(format), wave->Data, wave->Size) == 0;
      // The image holds its own copy of the samples, so the decoded block can go whether or not
      // the image was built.
      if (wave) Sound_ReleaseWaveData(wave);
      if (!built) {
        if (charged) DecodeShare_Give(imageBytes);
        if (decoded == -1) Sound_LogLine(u"音声データの変換に失敗しました");
        return -1;
      }
      e->MemoryCharge = imageBytes;
    } else if (CopyWholeStream(stream, &block, &blockSize, &e->MemoryCharge) != 0) {
      Sound_LogLine(u"音声データの読み込みに失敗しました");
      return -1;
    }
    MEMORY_STREAM* m = File_CreateMemoryStream(block, static_cast<uint32_t>(blockSize));
    // The block is handed to the entry before the stream is checked, so that ReleaseSource frees
    // it and its charge if the open fails.
    e->Memory = block;
    e->MemorySize = blockSize;
    e->Stream = STREAM_SOURCE{*File_GetMemoryStreamFunctions(), m};
    if (!m || SoundConv_Setup(&e->Conv, &e->Stream, params->SkipFlags, params->OggBits, params->VorbisOption) != 0) {
      ReleaseSource(e);
      Sound_LogLine(u"音声データのオープンに失敗しました");
      return -1;
    }
    if (dataType == 2) ReadLoopArea(params, &e->Conv);
    *tookData = 1;
  }
  // All the sources of a chain go through one buffer, so a later source must match the format of
  // the first in every field.
  if (s->SourceNum > 0 && std::memcmp(&e->Conv.Format, &s->Format, sizeof(SOUND_WAVEFORMAT)) != 0) {
    if (!*tookData) e->Stream.Data = nullptr;  // the caller still owns the stream
    ReleaseSource(e);
    Sound_LogLine(u"フォーマットの違う音声データは同時に使うことは出来ません");
    return -1;
  }
  if (s->SourceNum == 0) {
    s->Format = e->Conv.Format;
    s->LongBuffer = longBuffer;
    SOUND_RECORD* owner = bufferOwner != -1 && bufferOwner != handle
                              ? reinterpret_cast<SOUND_RECORD*>(Handle_Resolve(bufferOwner, HANDLE_TYPE_SOUND))
                              : nullptr;
    // A buffer is shared only with a stream that has one of its own and the same format. An owner
    // that itself borrows is not accepted, so sharing stays one level deep; in other cases the
    // sound gets its own buffer.
    if (owner && owner->Kind == 1 && owner->BufferOwner == -1 &&
        std::memcmp(&owner->Format, &s->Format, sizeof(SOUND_WAVEFORMAT)) == 0) {
      Sound_LockEnter(&SoundSys.LockStream);
      s->Kind = 1;
      s->BufferNum = 1;
      Handle_ListAdd(SoundSys.StreamListLast.Prev, &s->StreamListNode, handle, s);
      s->BufferOwner = bufferOwner;
      // Counts the sounds that borrow this buffer, so that the owner's record shows it is still in
      // use.
      owner->SharerCount++;
      s->StreamBufferSize = owner->StreamBufferSize;
      Sound_LockLeave(&SoundSys.LockStream);
    } else {
      STREAM_SIZES z = SizesOf(s->Format, s->LongBuffer);
      if (Sound_CreateBuffers(&s->Format, z.BufferSize, 1, 1, handle, -1, marker) != 0) {
        // The caller closes its stream when this function fails, so the entry must let go of it
        // before being released, or it would be closed twice.
        if (!*tookData) e->Stream.Data = nullptr;
        ReleaseSource(e);
        return -1;
      }
      s->BufferOwner = -1;
      s->StreamBufferSize = z.BufferSize;
      s->Frequency = static_cast<int>(s->Format.nSamplesPerSec);
    }
    s->SharerCount = 0;
    s->BufferUser = -1;
    s->DeletePending = 0;
  }
  e->RepeatCount = repeatCount;
  // The source counts from here on. A failure above leaves the length of the chain as it was, and
  // the same entry is cleared and used by the next attempt.
  s->SourceNum++;
  int64_t total = 0;
  // The total is worked out anew over the whole chain, with each source counted once whatever its
  // RepeatCount.
  for (int i = 0; i < s->SourceNum; ++i) total += SoundConv_GetDestSize(&s->Source[i].Conv) / s->Format.nBlockAlign;
  s->TotalSamples = total;
  return 0;
}

}  // namespace

void Sound_ReleaseStreamSources(SOUND_RECORD* s) {
  for (int i = 0; i < s->SourceNum; ++i) ReleaseSource(&s->Source[i]);
  s->SourceNum = 0;
}

int Sound_AddStreamFile(const SOUND_LOAD_PARAMS* params, const char16_t* path, int repeatCount, int handle,
                        int dataType, int bufferOwner, int marker) {
  uintptr_t file = File_StreamOpen(path, 0, 1, 0);
  if (!file) {
    Log_AddFormatUtf16(u"Sound File Open Error : %s", path);
    return -1;
  }
  // The open file is handed over with this call, which closes it on failure, so it must not be
  // closed again here.
  return Sound_AddStreamOpenFile(params, file, path, repeatCount, handle, dataType, bufferOwner, marker);
}

int Sound_AddStreamOpenFile(const SOUND_LOAD_PARAMS* params, uintptr_t file, const char16_t* path, int repeatCount,
                            int handle, int dataType, int bufferOwner, int marker) {
  STREAM_SOURCE stream{*File_GetHandleStreamFunctions(), reinterpret_cast<void*>(file)};
  int took = 0;
  SOUND_LOAD_PARAMS* p = const_cast<SOUND_LOAD_PARAMS*>(params);
  if (AddStreamSource(p, &stream, true, repeatCount, handle, dataType, &took, bufferOwner, marker) != 0) {
    File_StreamClose(file);
    Log_AddFormatUtf16(u"Sound File Setup Error : %s", path);
    return -1;
  }
  // With a copy taken the file has no further use. Otherwise it stays open, and ReleaseSource
  // closes it through the stream's Close function.
  if (took) File_StreamClose(file);
  SOUND_RECORD* s = Sound_Resolve(handle);
  s->SourceOwnsStream[s->SourceNum - 1] = 1;
  return 0;
}

int Sound_AddStreamMemImage(const SOUND_LOAD_PARAMS* params, const void* image, int size, int repeatCount, int handle,
                            int dataType, int bufferOwner, int marker) {
  if (size < 0) return -1;
  MEMORY_STREAM* m = File_CreateMemoryStream(image, static_cast<uint32_t>(size));
  if (!m) {
    Sound_LogLine(u"ＷＡＶファイルのストリームイメージハンドルの作成に失敗しました \n");
    return -1;
  }
  // Type 3 reads from the caller's stream during play, but an image's stream is closed below, so
  // the image is copied as type 2 instead.
  if (dataType == 3) dataType = 2;
  STREAM_SOURCE stream{*File_GetMemoryStreamFunctions(), m};
  int took = 0;
  SOUND_LOAD_PARAMS* p = const_cast<SOUND_LOAD_PARAMS*>(params);
  int result = AddStreamSource(p, &stream, false, repeatCount, handle, dataType, &took, bufferOwner, marker);
  File_MemoryStreamClose(m);  // every memory source keeps its own copy
  if (result != 0) {
    Sound_LogLine(u"ＷＡＶファイルのストリームイメージのセットアップに失敗しました \n");
    return -1;
  }
  SOUND_RECORD* s = Sound_Resolve(handle);
  s->SourceOwnsStream[s->SourceNum - 1] = 1;
  return 0;
}

// Finds the buffer a sound plays through and, for streams, claims it for handle. Even a call with
// takeOver 0 makes the claim if no other live sound holds it, so this is more than a lookup.
int Sound_ResolveStreamBuffer(int handle, SOUND_RECORD* s, SOUNDBUFFER** buffer, int takeOver) {
  if (s->Kind != 1) {
    *buffer = &s->Buffer[0];
    return 0;
  }
  SOUND_RECORD* br = BufferRecord(s);
  if (!br || !br->Buffer[0].Valid) return -1;
  SOUNDBUFFER* b = &br->Buffer[0];
  int user = b->StreamUser;
  if (user != -1 && user != handle) {
    // A user whose handle no longer resolves does not block the buffer. A live one is stopped,
    // which also saves its position, or makes the call fail when takeOver is 0.
    if (Handle_Resolve(user, HANDLE_TYPE_SOUND)) {
      if (!takeOver) return -1;
      Sound_StopStream(user, 0);
    }
  }
  b->StreamUser = handle;
  *buffer = b;
  return 0;
}

// Advances PlayPos by the distance the cursor has moved since the last call. It has to be called
// at least once per turn of the ring, because whole turns do not show in the cursor.
int Sound_UpdateStreamPosition(int handle, int cursor, int) {
  SOUND_RECORD* s = Sound_Resolve(handle);
  SOUNDBUFFER* b;
  if (!s || s->Kind != 1 || !s->Prepared || Sound_ResolveStreamBuffer(handle, s, &b, 0) != 0) return -1;
  if (cursor == -1) SoundBuffer_GetPosition(b, &cursor, nullptr);
  int last = s->LastCursor;
  if (cursor == last) return 0;
  int size = s->StreamBufferSize;
  bool wrapped = cursor < last;
  // A cursor lower than before has wrapped: from 170000 to 2000 in a ring of 176400 is 8400 bytes.
  int64_t plain = cursor - last + (wrapped ? size : 0);
  if (s->LoopJumpPending) {
    int j = s->LoopJumpBufferPos;
    bool passed = wrapped ? (j > last || j <= cursor) : (last < j && j <= cursor);
    if (passed) {
      // Counts from the jump, not from the last position. With a jump at 172000, the cursor gone
      // from 170000 to 2000 and LoopBackPos 0, the result is 2000 - 172000 + 176400 = 6400, the
      // bytes heard since the jump.
      s->PlayPos = s->LoopBackPos + (cursor - j) + (wrapped && j > last ? size : 0);
      s->LoopJumpPending = 0;
    } else {
      s->PlayPos += plain;
    }
  } else {
    s->PlayPos += plain;
  }
  s->LastCursor = cursor;
  return 0;
}

int Sound_StartStream(int handle, int marker) {
  SOUND_RECORD* s = Sound_Resolve(handle);
  SOUNDBUFFER* b;
  if (!s || s->Kind != 1 || s->SourceNum == 0) return -1;
  if (Sound_ResolveStreamBuffer(handle, s, &b, 0) != 0) return -1;
  // A prepared stream keeps its ring contents and decoder position, which is how playing goes on
  // after a plain stop.
  if ((!marker && SoundBuffer_IsPlaying(b) == 1) || s->Prepared) return 0;
  SoundBuffer_SetPosition(b, 0);
  // -800 marks a ring with nothing written yet. Sound_RefillStream answers it with the large first
  // fill from offset 0.
  s->StreamWritePos = -800;
  s->StreamValidEnd = -1;
  s->LastCursor = 0;
  s->EndReached = 0;
  SoundConv_SeekSample(&s->Source[s->SourceIndex].Conv, s->DecodePos / s->Format.nBlockAlign);
  CRITSECT* lock = Sound_HandleLock();
  Sound_LockEnter(lock);
  // Must be set before the refill below, which refuses streams that are not prepared.
  s->Prepared = 1;
  Sound_LockLeave(lock);
  Sound_RefillStream(handle, marker);
  return 0;
}

// Writes the next stretch of the ring for one stream: the first fill, a top-up, or silence once
// the last source has ended. It can run at any rate fast enough that the cursor does not lap the
// writer between calls.
int Sound_RefillStream(int handle, int) {
  CRITSECT* lock = Sound_HandleLock();
  Sound_LockEnter(lock);
  SOUND_RECORD* s = Sound_Resolve(handle);
  SOUNDBUFFER* b;
  if (!s || s->Kind != 1 || !s->Prepared || Sound_ResolveStreamBuffer(handle, s, &b, 0) != 0) {
    Sound_LockLeave(lock);
    return -1;
  }
  int cursor = 0;
  SoundBuffer_GetPosition(b, &cursor, nullptr);
  // Brought up to date before any decoding, because a loop jump that the cursor has passed is
  // cleared here, and StreamNextSource cannot record a new one until then.
  Sound_UpdateStreamPosition(handle, cursor, 0);
  STREAM_SIZES z = SizesOf(s->Format, s->LongBuffer);
  int size = s->StreamBufferSize;
  int w = s->StreamWritePos;
  bool playing = SoundBuffer_IsPlaying(b) == 1;
  // True when more than one lead is still unplayed. With a ring of 176400, a lead of 132300 and
  // the writer at 160000, StreamValidEnd is 27700; a cursor at 10000 lies between the two and has
  // 150000 bytes ahead.
  auto writerFullLeadAhead = [&](int p) {
    int fromW = Forward(w, p, size);
    return fromW > 0 && fromW < Forward(w, s->StreamValidEnd, size);
  };
  int bytes = 0, at = w;
  if (s->EndReached) {
    int p = cursor;
    // Both distances start from the cursor as it was when the end was decoded. With that at 100000
    // and the end at 20000 in a ring of 176400, the stream stops once the cursor has moved more
    // than 96400 bytes.
    if (Forward(s->EndPlayCursor, p, size) > Forward(s->EndPlayCursor, s->EndWritePos, size)) {
      SoundBuffer_Stop(b, 0);
      s->EndReached = 0;
      ResetPlayback(s, true);
      Sound_LockLeave(lock);
      return 0;
    }
    // While the last sound plays out, silence is written behind it chunk by chunk, because the
    // ring loops and would otherwise repeat old sound after the end.
    if (w >= 0 && !writerFullLeadAhead(p)) {
      WRITE_CURSOR c;
      if (LockCursor(b, w, z.Chunk, c)) {
        FillSilence(s, c, z.Chunk);
        SoundBuffer_Unlock(b, c.P1, c.S1, c.P2, c.S2);
        s->StreamWritePos = (w + Written(c)) % size;
        s->StreamValidEnd = ((s->StreamWritePos - z.Lead) % size + size) % size;
      }
    }
    Sound_LockLeave(lock);
    return 0;
  }
  if (!playing) {
    // A stopped stream gets its first fill and nothing more; its cursor stands still, so further
    // writing would run over sound not yet played.
    if (w != -800) {
      Sound_LockLeave(lock);
      return 0;
    }
    at = 0;
    bytes = z.FirstFill;
  } else {
    if (w == -800) {
      at = 0;
      bytes = z.FirstFill;
    } else {
      if (writerFullLeadAhead(cursor)) {
        Sound_LockLeave(lock);
        return -1;
      }
      int ahead = Forward(cursor, w, size);
      // Time left in 1/512 seconds. With 17640 bytes ahead at 176400 bytes a second this is 51;
      // the short target of 192 then asks for 141 / 512 of a second, 48576 bytes after rounding
      // down. At or above the target, one chunk is written.
      int64_t aheadTime = static_cast<int64_t>(ahead) * 512 / z.ABPS;
      bytes = aheadTime < z.Target ? static_cast<int>(Down((z.Target - aheadTime) * z.ABPS / 512, z.BA)) : z.Chunk;
    }
  }
  if (bytes > size) bytes = size;
  WRITE_CURSOR c;
  if (!LockCursor(b, at, bytes, c)) {
    Sound_LockLeave(lock);
    return -1;
  }
  int remaining = bytes;
  int ba = z.BA;
  while (remaining > 0 && !s->EndReached) {
    int index = s->SourceIndex;
    STREAM_SOURCE_ENTRY* src = &s->Source[index];
    int step = remaining;
    bool loopReached = false;
    int64_t loopAt = src->LoopStartPos >= 0 ? src->LoopStartPos * ba : -1;
    // The step is cut so that decoding stops exactly at the loop mark: with the mark at 40000,
    // DecodePos at 36000 and 10000 bytes wanted, 4000 are decoded.
    if (loopAt >= 0 && s->DecodePos + remaining > loopAt) {
      int64_t left = loopAt - s->DecodePos;
      step = left > 0 ? static_cast<int>(left) : 0;
      loopReached = true;
    }
    int before = Written(c);
    int got = DecodeIntoCursor(c, &src->Conv, step);
    if (got == 0) {
      if (SoundConv_IsEnd(&src->Conv) || loopReached) {
        if (StreamNextSource(s, c, cursor) < 0) break;
        // Taken from the cursor again because StreamNextSource may itself have written silence
        // into it.
        remaining = bytes - Written(c);
        continue;
      }
      break;
    }
    s->DecodePos += got;
    remaining -= Written(c) - before;
    // The refill stops at the loop mark. The next call then finds a step of 0, decodes nothing and
    // lets StreamNextSource make the jump.
    if (s->SourceIndex == index && loopAt >= 0 && s->DecodePos >= loopAt) break;
  }
  int written = Written(c);
  SoundBuffer_Unlock(b, c.P1, c.S1, c.P2, c.S2);
  if (w == -800) {
    s->StreamWritePos = written % size;
    s->StreamValidEnd = 0;
  } else {
    // Moves by the bytes really written, so after a short refill the next one carries on without a
    // gap.
    s->StreamWritePos = (w + written) % size;
    s->StreamValidEnd = ((s->StreamWritePos - z.Lead) % size + size) % size;
  }
  Sound_LockLeave(lock);
  return 0;
}

int Sound_PlayStream(int handle, int playType, int topPosition) {
  CRITSECT* lock = Sound_HandleLock();
  Sound_LockEnter(lock);
  SOUND_RECORD* s = Sound_Resolve(handle);
  SOUNDBUFFER* b = nullptr;
  // Playing takes the shared buffer over, stopping whichever other stream was using it.
  if (!s || Sound_ResolveStreamBuffer(handle, s, &b, 1) != 0) {
    Sound_LockLeave(lock);
    return -1;
  }
  int playing = SoundBuffer_IsPlaying(b) == 1;
  if (topPosition == 0 && playing) {
    Sound_LockLeave(lock);
    return -1;
  }
  Sound_StopStream(handle, 0);
  // Claimed again because Sound_StopStream gives up the claim of a sound that borrows its buffer.
  Sound_ResolveStreamBuffer(handle, s, &b, 1);
  // Bit 2 separates looping type 3 from type 1: 3 ^ 1 = 2. If it changes after the stream has
  // played through once, play starts from the beginning.
  if (((playType ^ s->StreamPlayType) & 2) && s->PlayedOnce) ResetPlayback(s);
  if (topPosition == 1) {
    s->PlayedOnce = 0;
    if (s->PlayPos != 0) ResetPlayback(s);
  }
  s->StreamPlayType = playType;
  s->StopAfterPass = 0;
  // The ring is filled before the buffer starts, so that the cursor does not run into unwritten
  // bytes.
  Sound_StartStream(handle, 0);
  Sound_ApplyBufferSettings(s, b);
  SoundBuffer_Play(b, 1);
  Sound_JoinPlayLists(s);
  Sound_LockLeave(lock);
  // Play type 0 waits for the end, or for the message pump to return nonzero. The lock has been
  // released by now, as refills on another thread need it during the wait.
  if (playType == 0) {
    while (Sound_PumpMessages() == 0 && Sound_IsPlaying(handle) == 1) Thread_SleepMs(1);
  }
  return 0;
}

int Sound_StopStream(int handle, int mode) {
  CRITSECT* lock = Sound_HandleLock();
  Sound_LockEnter(lock);
  SOUND_RECORD* s = Sound_Resolve(handle);
  SOUNDBUFFER* b;
  if (!s || s->Kind != 1) {
    Sound_LockLeave(lock);
    return -1;
  }
  // The position is read while the buffer still runs and is still claimed, so that PlayPos
  // includes what was heard up to the stop.
  Sound_UpdateStreamPosition(handle, -1, 0);
  if (Sound_ResolveStreamBuffer(handle, s, &b, 0) == 0) {
    if (mode == 1) {
      // Mode 1 lets the current pass finish. StopAfterPass ends repeats, and turning type 3 into 1
      // makes StreamNextSource take the ending branch instead of starting the chain again.
      s->StopAfterPass = 1;
      if (s->StreamPlayType == 3) s->StreamPlayType = 1;
    } else {
      if (s->BufferOwner != -1) b->StreamUser = -1;
      if (SoundBuffer_IsPlaying(b) == 1) SoundBuffer_Stop(b, 1);
      // Clearing the pause marks keeps a later resume of all sounds from starting a stream that
      // was stopped in the meantime.
      s->PausedByAll[0] = s->WasPlaying[0] = 0;
    }
  }
  Sound_LockLeave(lock);
  return 0;
}

int Sound_IsStreamPlaying(int handle) {
  SOUND_RECORD* s = Sound_Resolve(handle);
  SOUNDBUFFER* b;
  if (!s || Sound_ResolveStreamBuffer(handle, s, &b, 0) != 0) return 0;
  // During a general pause the buffer itself is stopped, so the state saved before the pause is
  // reported.
  if (s->PausedByAll[0]) return s->WasPlaying[0];
  return SoundBuffer_IsPlaying(b) == 1 ? 1 : 0;
}

int Sound_SeekStreamBytes(int64_t position, int handle) {
  int wasPlaying = Sound_IsStreamPlaying(handle);
  Sound_StopStream(handle, 0);
  CRITSECT* lock = Sound_HandleLock();
  Sound_LockEnter(lock);
  SOUND_RECORD* s = Sound_Resolve(handle);
  bool ok = false;
  // Seeking works with a single source, and the position must lie before the end: 1000 samples of
  // 4 bytes allow 0 to 3999. Positions inside a frame are rounded down, 1002 becoming 1000.
  if (s && s->Kind == 1 && position >= 0 && s->Format.nBlockAlign &&
      position / s->Format.nBlockAlign < s->TotalSamples && s->SourceNum <= 1) {
    position -= position % s->Format.nBlockAlign;
    s->SourcePlayCount = 0;
    s->LoopJumpPending = 0;
    s->SourceIndex = 0;
    s->PlayPos = s->DecodePos = position;
    // Makes Sound_StartStream seek the decoder to DecodePos and fill the ring from its start,
    // dropping sound decoded for the old position.
    s->Prepared = 0;
    ok = true;
  }
  int playType = s ? s->StreamPlayType : 1;
  Sound_LockLeave(lock);
  // A stream that was playing is started again even if the position was refused. This comes after
  // the lock is released, since play type 0 waits inside the call.
  if (wasPlaying) Sound_PlayStream(handle, playType, 0);
  return ok ? 0 : -1;
}

int64_t Sound_GetStreamPositionBytes(int handle) {
  CRITSECT* lock = Sound_HandleLock();
  Sound_LockEnter(lock);
  SOUND_RECORD* s = Sound_Resolve(handle);
  int64_t result = -1;
  if (s && s->Kind == 1) {
    // PlayPos moves on when it is updated, so it is refreshed from the play cursor before being
    // read.
    Sound_UpdateStreamPosition(handle, -1, 0);
    result = s->PlayPos;
  }
  Sound_LockLeave(lock);
  return result;
}

int64_t Sound_GetStreamPlayTime(int handle) {
  CRITSECT* lock = Sound_HandleLock();
  Sound_LockEnter(lock);
  SOUND_RECORD* s = Sound_Resolve(handle);
  int64_t result = -1;
  if (s && s->Kind == 1 && s->Format.nBlockAlign) {
    Sound_UpdateStreamPosition(handle, -1, 0);
    int rate = static_cast<int>(s->Format.nSamplesPerSec);
    result = Sound_SamplesToMs(s->PlayPos / s->Format.nBlockAlign, rate);
    int64_t length = Sound_SamplesToMs(s->TotalSamples, rate);
    // PlayPos keeps growing over counted repeats while TotalSamples has each source once, so the
    // time is held at the length.
    if (result > length) result = length;
  }
  Sound_LockLeave(lock);
  return result;
}

}  // namespace VuZor
