// The Ogg Theora decoder's open, index, frame addressing, output set-up and close. The decode thread
// that keeps the stock is in ZoDezEVidAriThread.cpp.
#include <cstdio>
#include <cstring>

#include "RoVirozeru.h"
#include "RoVirozeruLight.h"
#include "VzDecodeShare.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "VzMovie.h"
#include "ZoDezEVidAriInternal.h"
#include "vzplat/MediaReader.h"

namespace VuZor {

namespace {

constexpr int kReadBlock = 4096;
constexpr int kTableStep = 1000;

size_t ReadInto(THEORA_DECODER* d, void* buffer, size_t size) {
  return d->Source.Funcs.Read(buffer, 1, size, d->Source.Data);
}

// Feeds up to 4096 more bytes into the sync state; the bytes read, 0 as at the end of the data once
// the program is to end (the header search and the index read the whole file).
size_t FeedSync(THEORA_DECODER* d) {
  if (DecodeShare_EndPending()) return 0;
  char* buffer = ogg_sync_buffer(&d->OggSync, kReadBlock);
  size_t got = buffer ? ReadInto(d, buffer, kReadBlock) : 0;
  ogg_sync_wrote(&d->OggSync, static_cast<long>(got));
  return got;
}

// Takes bytes of the decode share for the decoder; false, nothing taken, when the share is full.
bool Charge(THEORA_DECODER* d, int64_t bytes) {
  if (!DecodeShare_Take(bytes)) {
    d->ShareFull = 1;
    return false;
  }
  d->Charged += bytes;
  return true;
}

void Uncharge(THEORA_DECODER* d, int64_t bytes) {
  DecodeShare_Give(bytes);
  d->Charged -= bytes;
}

// Grows a table by another step when it is full; false when memory or the decode share ran out (the
// tables grow with the file: a long one could name millions of frames).
template <class T, class N>
bool Grow(THEORA_DECODER* d, T*& table, N& capacity, int64_t used) {
  if (used < capacity) return true;
  constexpr int64_t step = int64_t{kTableStep} * sizeof(T);
  if (!Charge(d, step)) return false;
  T* grown = static_cast<T*>(VZ_REALLOC(THEORA_MODULE, table, static_cast<size_t>(capacity + kTableStep) * sizeof(T)));
  if (!grown) {
    Uncharge(d, step);
    return false;
  }
  table = grown;
  capacity += kTableStep;
  return true;
}

int64_t StreamLength(THEORA_DECODER* d) {
  const LOADER_STREAM_FUNCTIONS& f = d->Source.Funcs;
  f.Seek(d->Source.Data, 0, SEEK_END);
  int64_t length = f.Tell(d->Source.Data);
  f.Seek(d->Source.Data, 0, SEEK_SET);
  return length < 0 ? 0 : length;
}

// Reads every page once and builds the page, key-frame and time-to-data tables. 0, or -1 when memory
// ran out or the stream names more frames than its length can hold.
int IndexStream(THEORA_DECODER* d, int64_t fileLength) {
  int64_t offset = 0, pageOffset = 0;
  bool newPage = false;
  int64_t t = 0;
  for (;;) {
    int got = ogg_stream_packetout(&d->OggStream, &d->OggPacket);
    if (got <= 0) {
      int page = ogg_sync_pageout(&d->OggSync, &d->OggPage);
      if (page > 0) {
        pageOffset = offset;
        offset += d->OggPage.header_len + d->OggPage.body_len;
        newPage = true;
        ogg_stream_pagein(&d->OggStream, &d->OggPage);
      } else if (page == 0 && FeedSync(d) == 0) {
        return 0;
      }
      continue;
    }
    const int key = theora_packet_iskeyframe(&d->OggPacket);
    if (key < 0) continue;
    if (d->OggPacket.granulepos >= 0) {
      // The frame's own number: libtheora's granule time is the time the frame ends, one period after
      // it starts showing.
      const int64_t frame = theora_granule_frame(&d->Decoder, d->OggPacket.granulepos);
      // A granule position from a damaged file can name any frame: no time frame lies beyond what the
      // file's length could hold.
      if (frame < 0 || frame > fileLength) return -1;
      t = frame;
    }
    if (newPage) {
      if (!Grow(d, d->Pages, d->PageCapacity, d->PageCount)) return -2;
      d->Pages[d->PageCount++] = THEORA_PAGE_ENTRY{pageOffset, static_cast<int32_t>(d->DataFrameCount), 0};
      newPage = false;
    }
    if (!Grow(d, d->KeyFrames, d->KeyFramesCapacity, d->DataFrameCount)) return -3;
    d->KeyFrames[d->DataFrameCount] = key == 1 ? 1 : 0;
    while (t >= d->TimeFrameCount) {
      if (!Grow(d, d->TimeToData, d->TimeToDataCapacity, d->TimeFrameCount)) return -4;
      d->TimeToData[d->TimeFrameCount++] = static_cast<int32_t>(d->DataFrameCount);
    }
    ++t;
    ++d->DataFrameCount;
    if (d->PageCount > 0) ++d->Pages[d->PageCount - 1].DataFrameCount;
    if (d->DataFrameCount >= INT32_MAX - kTableStep) return -1;
  }
}

// Every other geometry, per pixel in single precision, chroma sampled by the stream's own layout.
void ConvertSlow(const THEORA_STOCK_ENTRY& e, int x0, int y0, BASEIMAGE& out) {
  const int hShift = e.UVWidth * 2 <= e.YWidth ? 1 : 0;
  const int vShift = e.UVHeight * 2 <= e.YHeight ? 1 : 0;
  auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
  for (int y = 0; y < out.Height; ++y) {
    const int sy = y0 + y;
    const int cy = sy >> vShift < e.UVHeight ? sy >> vShift : e.UVHeight - 1;
    uint8_t* o = static_cast<uint8_t*>(out.Pixels) + int64_t(y) * out.Pitch;
    for (int x = 0; x < out.Width; ++x, o += 4) {
      const int sx = x0 + x;
      const int cx = sx >> hShift < e.UVWidth ? sx >> hShift : e.UVWidth - 1;
      const uint8_t* uv = e.UVBuffer + int64_t(cy) * e.UVPitch + 2 * cx;
      const float yy = (e.YBuffer[int64_t(sy) * e.YPitch + sx] - 16) * 1.164f;
      const float u = static_cast<float>(uv[0] - 128), v = static_cast<float>(uv[1] - 128);
      o[2] = clamp(static_cast<int>(v * 1.596f + yy));
      o[1] = clamp(static_cast<int>(yy - u * 0.391f - v * 0.813f));
      o[0] = clamp(static_cast<int>(u * 2.018f + yy));
      o[3] = 255;
    }
  }
}

}  // namespace

void Movie_TheoraConvertPicture(const THEORA_STOCK_ENTRY& e, int x0, int y0, BASEIMAGE& out) {
  // The picture lies inside the coded frame (checked at open); a frame of another geometry is skipped.
  if (!out.Pixels || x0 + out.Width > e.YWidth || y0 + out.Height > e.YHeight) return;
  const bool fast = e.YWidth == 2 * e.UVWidth && e.YHeight == 2 * e.UVHeight && x0 % 2 == 0 && y0 % 2 == 0 &&
                    out.Width % 2 == 0 && out.Height % 2 == 0;
  if (fast)
    Movie_ConvertYuv420(e.YBuffer + int64_t(y0) * e.YPitch + x0, e.YPitch, e.UVBuffer + int64_t(y0 / 2) * e.UVPitch + x0,
                        e.UVPitch, out.Width / 2, out.Height / 2, &out);
  else
    ConvertSlow(e, x0, y0, out);
}

namespace {

int ReadHeaders(THEORA_DECODER* d) {
  // The first page of each logical stream: the one whose first packet is a Theora header is ours.
  for (bool scanning = true; scanning;) {
    int page = ogg_sync_pageout(&d->OggSync, &d->OggPage);
    if (page == 0) {
      if (FeedSync(d) == 0) break;
      continue;
    }
    if (page < 0) continue;
    if (!ogg_page_bos(&d->OggPage)) {
      if (d->HeaderCount) ogg_stream_pagein(&d->OggStream, &d->OggPage);
      break;
    }
    ogg_stream_state test;
    ogg_stream_init(&test, ogg_page_serialno(&d->OggPage));
    ogg_stream_pagein(&test, &d->OggPage);
    ogg_packet packet;
    if (ogg_stream_packetout(&test, &packet) == 1 && theora_decode_header(&d->Info, &d->Comment, &packet) == 0) {
      d->OggStream = test;
      d->OggStreamMade = 1;
      d->HeaderCount = 1;
      scanning = false;
    } else {
      ogg_stream_clear(&test);
    }
  }
  if (!d->HeaderCount) return -1;
  while (d->HeaderCount < 3) {
    int got = ogg_stream_packetout(&d->OggStream, &d->OggPacket);
    if (got < 0) return -1;
    if (got > 0) {
      if (theora_decode_header(&d->Info, &d->Comment, &d->OggPacket) != 0) return -1;
      ++d->HeaderCount;
      continue;
    }
    int page = ogg_sync_pageout(&d->OggSync, &d->OggPage);
    if (page > 0)
      ogg_stream_pagein(&d->OggStream, &d->OggPage);
    else if (page == 0 && FeedSync(d) == 0)
      return -1;
  }
  return 1;
}

// What the header may make the decoder allocate: the decoder library keeps several frames of the
// coded size, so that size is held to the movie bound, and the coded frame may pass the picture it
// holds only by what the format's picture offset (under 256) and its blocks of 16 pixels explain.
constexpr uint32_t kMostBeyondPicture = 255 + 15;
// The decoder library's reference frames with their borders, its coefficients and block tables.
constexpr int64_t kDecoderBytesPerPixel = 9;
// The three index tables' first step.
constexpr int64_t kFirstTables = kTableStep * int64_t{sizeof(THEORA_PAGE_ENTRY) + 1 + sizeof(int32_t)};

}  // namespace

// The geometry the conversions and the stock rely on.
bool Movie_TheoraUsableInfo(const theora_info& i) {
  return i.fps_numerator != 0 && i.fps_denominator != 0 && i.frame_width > 0 && i.frame_height > 0 &&
         VzPlat_MovieSizeAllowed(i.width, i.height) && uint64_t{i.offset_x} + i.frame_width <= i.width &&
         uint64_t{i.offset_y} + i.frame_height <= i.height && i.width - i.frame_width <= kMostBeyondPicture &&
         i.height - i.frame_height <= kMostBeyondPicture;
}

int64_t Movie_TheoraHeldBytes(const theora_info& info, int stockCount) {
  int yw, yh, uvw, uvh;
  Movie_TheoraPlaneSizes(info, &yw, &yh, &uvw, &uvh);
  const int64_t frame = int64_t{yw} * yh + 2 * int64_t{uvw} * uvh;
  const int64_t rgb = 4 * int64_t{info.frame_width} * info.frame_height;
  return stockCount * frame + rgb + kDecoderBytesPerPixel * yw * yh;
}

int Movie_TheoraReadHeaders(THEORA_DECODER* d) { return ReadHeaders(d); }

THEORA_DECODER* Movie_TheoraOpen(const LOADER_STREAM_FUNCTIONS* funcs, void* stream, int stockCount, int noYuvGraphs,
                                 int async, MOVIE_REFUSAL* refusal) {
  if (refusal) *refusal = MOVIE_REFUSAL{};
  if (!funcs || !stream || stockCount <= 0) return nullptr;
  char magic[4];
  if (funcs->Read(magic, 1, 4, stream) != 4 || std::memcmp(magic, "OggS", 4) != 0) return nullptr;
  funcs->Seek(stream, 0, SEEK_SET);
  if (!Theora_Library()) {
    Log_AddTextUtf16(u"Theora: the decoder library is not installed\n");
    return nullptr;
  }
  auto* d = static_cast<THEORA_DECODER*>(VZ_ALLOC_ZERO(THEORA_MODULE, sizeof(THEORA_DECODER)));
  if (!d) {
    Log_AddTextUtf16(u"Theora ムービーデコード処理用のメモリ確保に失敗しました\n");
    return nullptr;
  }
  Thread_CritSectInit(&d->Lock);
  ogg_sync_init(&d->OggSync);
  theora_info_init(&d->Info);
  theora_comment_init(&d->Comment);
  d->CurrentFrame = d->WantedDataFrame = -1;
  d->YGraph = d->UVGraph = -1;
  d->NoYuvGraphs = noYuvGraphs;
  d->Source.Funcs = *funcs;
  d->Source.Data = stream;
  const bool headers = ReadHeaders(d) == 1;
  // The declared frame is measured, and what it makes the decoder hold taken from the share, before
  // the decoder library or a frame is made.
  MOVIE_REFUSAL refused{MOVIE_REFUSED_NONE, d->Info.width, d->Info.height, 0};
  if (headers && !VzPlat_MovieSizeAllowed(d->Info.width, d->Info.height)) refused.Kind = MOVIE_REFUSED_SIZE;
  if (headers && refused.Kind == MOVIE_REFUSED_NONE && Movie_TheoraUsableInfo(d->Info)) {
    refused.Bytes = Movie_TheoraHeldBytes(d->Info, stockCount) + kFirstTables;
    if (!Charge(d, refused.Bytes)) refused.Kind = MOVIE_REFUSED_SHARE;
  }
  if (!headers || refused.Kind != MOVIE_REFUSED_NONE || !Movie_TheoraUsableInfo(d->Info)) {
    if (refusal) *refusal = refused;
    Movie_TheoraClose(d);
    return nullptr;
  }
  Theora_Lock(d, __LINE__);
  d->DecoderMade = theora_decode_init(&d->Decoder, &d->Info) == 0;
  ogg_sync_reset(&d->OggSync);
  ogg_stream_reset(&d->OggStream);
  const int64_t fileLength = StreamLength(d);
  d->Pages = static_cast<THEORA_PAGE_ENTRY*>(VZ_ALLOC(THEORA_MODULE, kTableStep * sizeof(THEORA_PAGE_ENTRY)));
  d->KeyFrames = d->Pages ? static_cast<uint8_t*>(VZ_ALLOC(THEORA_MODULE, kTableStep)) : nullptr;
  d->TimeToData = d->KeyFrames ? static_cast<int32_t*>(VZ_ALLOC(THEORA_MODULE, kTableStep * sizeof(int32_t))) : nullptr;
  // The first step of each table is charged with the frames above.
  d->PageCapacity = d->KeyFramesCapacity = d->TimeToDataCapacity = d->TimeToData ? kTableStep : 0;
  int indexed = d->DecoderMade ? (d->TimeToData ? IndexStream(d, fileLength) : -5) : -1;
  if (!d->Pages) indexed = -2;
  else if (!d->KeyFrames) indexed = -3;
  else if (!d->TimeToData) indexed = -4;
  // A table the share could not take is the movie's refusal, reported by the caller.
  const bool shareFull = indexed < -1 && d->ShareFull;
  if (shareFull && refusal) *refusal = MOVIE_REFUSAL{MOVIE_REFUSED_SHARE, d->Info.width, d->Info.height, d->Charged};
  if (indexed == -2 && !shareFull) Log_AddTextUtf16(u"Theora ページ情報格納用メモリの確保に失敗しました\n");
  if (indexed == -3 && !shareFull) Log_AddTextUtf16(u"Theora キーフレーム情報格納用メモリの確保に失敗しました\n");
  if (indexed == -4 && !shareFull)
    Log_AddTextUtf16(u"Theora タイムフレームとデータフレーム対応情報格納用メモリの確保に失敗しました\n");
  Theora_Unlock(d);
  // A stream without a frame has no frame to show and nothing to divide the clock by.
  if (indexed != 0 || d->DataFrameCount == 0 || d->TimeFrameCount == 0 || d->PageCount == 0) {
    Movie_TheoraClose(d);
    return nullptr;
  }
  d->Pages[0].FileOffset = 0;
  Movie_TheoraCreateSurface(d, 0);
  Theora_Lock(d, __LINE__);
  const char16_t* failure = nullptr;
  if (BaseImage_MakeXRGB8(static_cast<int>(d->Info.frame_width), static_cast<int>(d->Info.frame_height), &d->RgbImage) !=
      0) {
    failure = u"Theora ムービーデコードフレームストック用画像バッファの確保に失敗しました\n";
  } else {
    d->StockCount = stockCount;
    d->Stock = static_cast<THEORA_STOCK_ENTRY*>(
        VZ_ALLOC_ZERO(THEORA_MODULE, sizeof(THEORA_STOCK_ENTRY) * static_cast<size_t>(stockCount)));
    if (!d->Stock) failure = u"Theora ムービーデコードフレームストック用のメモリ確保に失敗しました\n";
  }
  if (failure) Log_AddTextUtf16(failure);
  const bool started = !failure && Movie_TheoraStartDecodeThread(d) == 0;
  Theora_Unlock(d);
  if (!started) {
    Movie_TheoraClose(d);
    return nullptr;
  }
  Movie_TheoraSeekToFrame(d, 0);
  Theora_Lock(d, __LINE__);
  d->DecodeEnabled = 1;
  Theora_Unlock(d);
  Movie_TheoraSetupFrame(d, 1, 1, 1, async);
  return d;
}

int Movie_TheoraGetInfo(THEORA_DECODER* d, THEORA_INFO* info) {
  info->FrameRate = static_cast<double>(d->Info.fps_numerator) / static_cast<double>(d->Info.fps_denominator);
  info->FrameCount = d->TimeFrameCount;
  info->Width = static_cast<int>(d->Info.frame_width);
  info->Height = static_cast<int>(d->Info.frame_height);
  return 0;
}

int Movie_TheoraGetCurrentFrame(THEORA_DECODER* d) {
  Theora_Lock(d, __LINE__);
  int frame = d->CurrentFrame;
  Theora_Unlock(d);
  return frame;
}

int Movie_TheoraSeekToTime(THEORA_DECODER* d, int64_t microseconds) {
  const double rate = static_cast<double>(d->Info.fps_numerator) / static_cast<double>(d->Info.fps_denominator);
  return Movie_TheoraSeekToFrame(d, static_cast<int>(static_cast<double>(microseconds) / (1000000.0 / rate)));
}

int Movie_TheoraSeekToFrame(THEORA_DECODER* d, int frame) {
  Theora_Lock(d, __LINE__);
  if (frame < 0) frame = 0;
  if (frame > d->TimeFrameCount - 1) frame = d->TimeFrameCount - 1;
  const int data = d->TimeToData[frame];
  if (data == d->WantedDataFrame) {
    Theora_Unlock(d);
    return 0;
  }
  d->RgbValid = d->SurfaceValid = d->GraphsValid = 0;
  d->PauseRequest = 1;
  for (;;) {
    const int state = d->ThreadState;
    Theora_Unlock(d);
    if (state == 4) break;
    Thread_SleepMs(0);
    Theora_Lock(d, __LINE__);
  }
  Theora_Lock(d, __LINE__);
  d->WantedDataFrame = data;
  d->CurrentFrame = frame;
  d->SeekTarget = data;
  d->SeekRequest = 1;
  d->PauseRequest = 0;
  Theora_Unlock(d);
  return 0;
}

int Movie_TheoraAdvanceFrames(THEORA_DECODER* d, int count) {
  if (count <= 0) return 0;
  Theora_Lock(d, __LINE__);
  int64_t frame = int64_t{d->CurrentFrame} + count;
  if (frame >= d->TimeFrameCount) frame -= d->TimeFrameCount;
  // A step of more than a whole movie lands within it all the same.
  if (frame >= d->TimeFrameCount || frame < 0) frame %= d->TimeFrameCount;
  d->CurrentFrame = static_cast<int>(frame);
  d->WantedDataFrame = d->TimeToData[d->CurrentFrame];
  d->RgbValid = d->SurfaceValid = d->GraphsValid = 0;
  Theora_Unlock(d);
  return 0;
}

int Movie_TheoraSetupFrame(THEORA_DECODER* d, int wantRgb, int wantPlanes, int wantSurface, int async) {
  Theora_Lock(d, __LINE__);
  const bool surface = wantSurface && !d->SurfaceValid && d->SurfaceAvailable;
  const bool planes = wantPlanes && !d->GraphsValid && d->NoYuvGraphs != 1;
  const bool rgb = wantRgb && !d->RgbValid;
  if (!surface && !planes && !rgb) {
    Theora_Unlock(d);
    return 0;
  }
  THEORA_STOCK_ENTRY* entry = nullptr;
  for (;;) {
    // The thread stops its decoding at a pending end (on another thread, for a signal only).
    if (d->ThreadState == 3 || DecodeShare_EndPending()) {
      Theora_Unlock(d);
      return 0;
    }
    // A seek that the thread has not served yet drops the stock it then refills: no entry of it may
    // be taken meanwhile.
    if (d->ThreadState == 2 || d->SeekRequest) {
      Theora_Unlock(d);
      Thread_SleepMs(1);
      Theora_Lock(d, __LINE__);
      continue;
    }
    for (int i = 0; i < d->StockCount && !entry; ++i)
      if (d->Stock[i].Valid && d->Stock[i].DataFrame == d->WantedDataFrame) entry = &d->Stock[i];
    if (entry) break;
    if (d->EndOfStream) {
      Theora_Unlock(d);
      return 0;
    }
    Theora_Unlock(d);
    Thread_SleepMs(0);
    Theora_Lock(d, __LINE__);
  }
  Theora_Unlock(d);
  if (surface) Movie_TheoraCopyFrameToSurface(d, entry, async);
  if (planes && Graphics_GetShaderVersion() >= 200) {
    void* asyncArg = async ? reinterpret_cast<void*>(1) : nullptr;
    if (d->YGraph == -1) Movie_MakePlaneGraph(1, entry->YWidth, entry->YHeight, asyncArg, &d->YGraph);
    if (d->UVGraph == -1) Movie_MakePlaneGraph(2, entry->UVWidth, entry->UVHeight, asyncArg, &d->UVGraph);
    Movie_PutPlane(entry->YBuffer, 1, entry->YWidth, entry->YHeight, entry->YPitch, d->YGraph, nullptr);
    Movie_PutPlane(entry->UVBuffer, 2, entry->UVWidth, entry->UVHeight, entry->UVPitch, d->UVGraph, nullptr);
    d->GraphsValid = 1;
  }
  if (rgb) {
    Movie_TheoraConvertPicture(*entry, static_cast<int>(d->Info.offset_x), static_cast<int>(d->Info.offset_y),
                               d->RgbImage);
    d->RgbValid = 1;
  }
  return 1;
}

BASEIMAGE* Movie_TheoraGetRGBImage(THEORA_DECODER* d) {
  if (!d->RgbValid) Movie_TheoraSetupFrame(d, 1, 0, 0, 0);
  return &d->RgbImage;
}

int Movie_TheoraGetYGraph(THEORA_DECODER* d) { return d->YGraph; }
int Movie_TheoraGetUVGraph(THEORA_DECODER* d) { return d->UVGraph; }
void* Movie_TheoraGetFrameSurface(THEORA_DECODER* d) { return Movie_TheoraGetSurface(d); }

int Movie_TheoraSetDeviceReleaseFlag(THEORA_DECODER* d) {
  d->DeviceReleased = 1;
  return 0;
}

}  // namespace VuZor
