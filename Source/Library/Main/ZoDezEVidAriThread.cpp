// The Theora decoder's thread: it keeps a stock of decoded frames from the wanted one onward, serves
// seeks, and is stopped by the close. Also the Direct3D 9 YUV surface a frame can be copied into: the
// library makes none, so it serves only a surface someone else gives the decoder.
#include <cstdio>
#include <cstring>

#include "RoVirozeru.h"
#include "VzASyncLoad.h"
#include "VzDecodeShare.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "VzMovie.h"
#include "VzWinAPI.h"
#include "ZoDezEVidAriInternal.h"
#include "Windows/RoVirozeruD3D9.h"
#include "Windows/VzGraphicsHw.h"

namespace VuZor {

THEORA_STOCK_PLAN Movie_TheoraPlanStock(int* labels, int stockCount, int wanted, int decodedPos, int64_t dataFrames,
                                        int endOfStream) {
  const int64_t W = wanted, S = stockCount, D = decodedPos, N = dataFrames;
  if (!endOfStream) {
    for (int i = 0; i < stockCount; ++i) {
      const int64_t d = labels[i];
      if (d < 0) continue;
      // Behind the wanted frame only the first frames of a window that wraps past the end are kept.
      if (d < W ? !(W + S >= N && d <= W + S - N) : (d > D && d > W + S)) labels[i] = -1;
    }
  }
  int freeEntry = -1;
  bool holdsW = false, holdsD = false;
  for (int i = 0; i < stockCount; ++i) {
    if (labels[i] < 0) {
      if (freeEntry < 0) freeEntry = i;
    } else {
      holdsW = holdsW || labels[i] == W;
      holdsD = holdsD || labels[i] == D;
    }
  }
  if (freeEntry < 0) {
    if (holdsW) return {THEORA_STOCK_COMPLETE, -1, 0};
    for (int i = 0; i < stockCount; ++i) labels[i] = -1;
    return {THEORA_STOCK_FLUSH, -1, 0};
  }
  if (!holdsD && W <= D) return {THEORA_STOCK_STORE_CURRENT, freeEntry, 0};
  const int64_t n = !holdsW && W > D ? W - D : 1;
  if (D + n >= N) return {THEORA_STOCK_WRAP, freeEntry, D + n - N};
  return {THEORA_STOCK_DECODE, freeEntry, n};
}

void Movie_TheoraRewind(THEORA_DECODER* d) {
  ogg_sync_reset(&d->OggSync);
  ogg_stream_reset(&d->OggStream);
  d->Source.Funcs.Seek(d->Source.Data, d->Pages[0].FileOffset, SEEK_SET);
  d->DecodedPos = d->Pages[0].FirstDataFrame;
}

int Movie_TheoraDecodePackets(THEORA_DECODER* d, int count) {
  int last = -1, beforeLast = -1;
  for (int i = 0; i < count && int64_t{d->DecodedPos} + i < d->DataFrameCount; ++i)
    if (d->KeyFrames[d->DecodedPos + i]) {
      beforeLast = last;
      last = d->DecodedPos + i;
    }
  const int from = beforeLast;
  int key = 0;
  for (int done = 0; done < count;) {
    // A seek or a wrap may decode a whole movie's packets: the close and the end of the program do
    // not wait for them.
    if (__atomic_load_n(&d->StopRequest, __ATOMIC_RELAXED) || DecodeShare_EndPending()) return -1;
    int got = ogg_stream_packetout(&d->OggStream, &d->OggPacket);
    if (got <= 0) {
      if (ogg_sync_pageout(&d->OggSync, &d->OggPage) > 0) {
        ogg_stream_pagein(&d->OggStream, &d->OggPage);
        continue;
      }
      if (d->Source.Funcs.Eof(d->Source.Data)) return -1;
      char* buffer = ogg_sync_buffer(&d->OggSync, 4096);
      size_t read = buffer ? d->Source.Funcs.Read(buffer, 1, 4096, d->Source.Data) : 0;
      ogg_sync_wrote(&d->OggSync, static_cast<long>(read));
      if (read == 0) return -1;  // a stream that never reports its end ends here all the same
      continue;
    }
    if ((from == -1 || from <= d->DecodedPos) && theora_decode_packetin(&d->Decoder, &d->OggPacket) == 0 &&
        d->OggPacket.bytes > 0)
      d->PictureDecoded = 1;
    key = theora_packet_iskeyframe(&d->OggPacket);
    if (key < 0) continue;
    if (d->OggPacket.granulepos >= 0) {
      ogg_int64_t position = d->OggPacket.granulepos;
      theora_control(&d->Decoder, TH_DECCTL_SET_GRANPOS, &position, sizeof(position));
    }
    ++d->DecodedPos;
    ++done;
  }
  return key == 1 ? 1 : 0;
}

void Movie_TheoraPlaneSizes(const theora_info& info, int* yw, int* yh, int* uvw, int* uvh) {
  *yw = static_cast<int>(info.width);
  *yh = static_cast<int>(info.height);
  *uvw = info.pixelformat == OC_PF_444 ? *yw : (*yw + 1) / 2;
  *uvh = info.pixelformat == OC_PF_420 ? (*yh + 1) / 2 : *yh;
}

namespace {

// A plane the copy may read: present, of the stream's size, its rows at least as wide as the plane.
bool PlaneFits(const unsigned char* data, int width, int height, int stride, int wantWidth, int wantHeight) {
  return data && width == wantWidth && height == wantHeight && (stride >= width || -int64_t{stride} >= width);
}

}  // namespace

bool Movie_TheoraStorePlanes(const theora_info& info, const yuv_buffer& yuv, THEORA_STOCK_ENTRY* e) {
  int yw, yh, uvw, uvh;
  Movie_TheoraPlaneSizes(info, &yw, &yh, &uvw, &uvh);
  if (e->YBuffer && (e->YPitch != yw || e->YWidth != yw || e->YHeight != yh)) {
    VZ_FREE(e->YBuffer);
    e->YBuffer = nullptr;
  }
  if (e->UVBuffer && (e->UVPitch != 2 * uvw || e->UVWidth != uvw || e->UVHeight != uvh)) {
    VZ_FREE(e->UVBuffer);
    e->UVBuffer = nullptr;
  }
  e->YPitch = yw;
  e->YWidth = yw;
  e->YHeight = yh;
  e->UVPitch = 2 * uvw;
  e->UVWidth = uvw;
  e->UVHeight = uvh;
  if (!e->YBuffer) e->YBuffer = static_cast<uint8_t*>(VZ_ALLOC(THEORA_MODULE, size_t(e->YPitch) * e->YHeight));
  if (!e->UVBuffer) e->UVBuffer = static_cast<uint8_t*>(VZ_ALLOC(THEORA_MODULE, size_t(e->UVPitch) * e->UVHeight));
  if (!e->YBuffer || !e->UVBuffer) return false;
  const bool fits = PlaneFits(yuv.y, yuv.y_width, yuv.y_height, yuv.y_stride, yw, yh) &&
                    PlaneFits(yuv.u, yuv.uv_width, yuv.uv_height, yuv.uv_stride, uvw, uvh) &&
                    PlaneFits(yuv.v, yuv.uv_width, yuv.uv_height, yuv.uv_stride, uvw, uvh);
  if (!fits) {
    std::memset(e->YBuffer, 16, size_t(e->YPitch) * e->YHeight);
    std::memset(e->UVBuffer, 128, size_t(e->UVPitch) * e->UVHeight);
    return true;
  }
  // Row by row: a row is read only as far as the plane is wide.
  for (int r = 0; r < e->YHeight; ++r)
    std::memcpy(e->YBuffer + int64_t(r) * e->YPitch, yuv.y + int64_t(r) * yuv.y_stride, size_t(e->YWidth));
  for (int r = 0; r < e->UVHeight; ++r)
    Movie_InterleaveUV(yuv.u + int64_t(r) * yuv.uv_stride, yuv.v + int64_t(r) * yuv.uv_stride, e->UVWidth,
                       e->UVBuffer + int64_t(r) * e->UVPitch);
  return true;
}

namespace {

// Copies the decoder's picture into an entry; false when a buffer cannot be had (the entry stays
// free and the next step tries again).
bool StorePicture(THEORA_DECODER* d, THEORA_STOCK_ENTRY* e) {
  // Until a frame has decoded, the decoder's picture planes are whatever its allocation held (a
  // freed decoder's pointers, at times): no planes, and the frame is stored black.
  yuv_buffer yuv{};
  if (d->PictureDecoded && theora_decode_YUVout(&d->Decoder, &yuv) != 0) return false;
  return Movie_TheoraStorePlanes(d->Info, yuv, e);
}

void EndStep(THEORA_DECODER* d) {
  const int idle = d->ThreadState == 0;
  Theora_Unlock(d);
  Thread_SleepMs(idle ? 1 : 0);
}

int ServeSeek(THEORA_DECODER* d) {
  d->ThreadState = 2;
  const int target = d->SeekTarget;
  Theora_Unlock(d);
  int page = -1;
  for (int i = 0; i < d->PageCount && page < 0; ++i)
    if (int64_t{d->Pages[i].FirstDataFrame} + d->Pages[i].DataFrameCount > target) page = i;
  if (page < 0) return -1;
  Movie_TheoraRewind(d);
  Movie_TheoraDecodePackets(d, target - d->Pages[0].FirstDataFrame + 1);
  Theora_Lock(d, __LINE__);
  for (int i = 0; i < d->StockCount; ++i) d->Stock[i].Valid = 0;
  d->DecodedPos = target;
  d->SeekRequest = 0;
  d->EndOfStream = 0;
  Theora_Unlock(d);
  return 0;
}

void KeepStock(THEORA_DECODER* d) {
  int labels[256];
  int* l = d->StockCount <= 256 ? labels : static_cast<int*>(VZ_ALLOC(THEORA_MODULE, sizeof(int) * d->StockCount));
  if (!l) return EndStep(d);
  for (int i = 0; i < d->StockCount; ++i) l[i] = d->Stock[i].Valid ? d->Stock[i].DataFrame : -1;
  const THEORA_STOCK_PLAN plan =
      Movie_TheoraPlanStock(l, d->StockCount, d->WantedDataFrame, d->DecodedPos, d->DataFrameCount, d->EndOfStream);
  for (int i = 0; i < d->StockCount; ++i)
    if (l[i] < 0) d->Stock[i].Valid = 0;
  if (l != labels) VZ_FREE(l);
  if (plan.Action == THEORA_STOCK_COMPLETE) {
    d->ThreadState = 0;
    return EndStep(d);
  }
  if (plan.Action == THEORA_STOCK_FLUSH) return EndStep(d);
  d->ThreadState = 1;
  if (plan.Action == THEORA_STOCK_WRAP) {
    Theora_Unlock(d);
    // Past the last frame the movie starts again: the picture of frame m is the (m + 1)th read from
    // the start, as after a seek.
    const int m = static_cast<int>(plan.Count);
    Movie_TheoraRewind(d);
    Movie_TheoraDecodePackets(d, m + 1);
    d->DecodedPos = m;
    Theora_Lock(d, __LINE__);
  } else if (plan.Action == THEORA_STOCK_DECODE) {
    Theora_Unlock(d);
    const int result = Movie_TheoraDecodePackets(d, static_cast<int>(plan.Count));
    Theora_Lock(d, __LINE__);
    if (result == -1) {
      d->EndOfStream = 1;
      Theora_Unlock(d);
      Thread_SleepMs(1);
      return;
    }
  }
  THEORA_STOCK_ENTRY* e = &d->Stock[plan.FreeEntry];
  const int label = d->DecodedPos;
  Theora_Unlock(d);
  const bool stored = StorePicture(d, e);
  Theora_Lock(d, __LINE__);
  if (stored) {
    e->Valid = 1;
    e->DataFrame = label;
  }
  EndStep(d);
}

void DecodeThreadMain(THREAD_RECORD*, void* parameter) {
  auto* d = static_cast<THEORA_DECODER*>(parameter);
  while (Movie_TheoraThreadStep(d) != 2) {
  }
}

}  // namespace

int Movie_TheoraThreadStep(THEORA_DECODER* d) {
  Theora_Lock(d, __LINE__);
  if (d->StopRequest) {
    d->ThreadState = 3;
    Theora_Unlock(d);
    return 2;
  }
  if (d->PauseRequest) {
    d->ThreadState = 4;
    Theora_Unlock(d);
    Thread_SleepMs(1);
    return 0;
  }
  if (d->SeekRequest) return ServeSeek(d);
  if (!d->DecodeEnabled) {
    EndStep(d);
    return 0;
  }
  KeepStock(d);
  return 0;
}

int Movie_TheoraStartDecodeThread(THEORA_DECODER* d) {
  d->PauseRequest = 1;
  d->ThreadState = 0;
  if (Thread_Spawn(&d->Thread, DecodeThreadMain, d) != 0) {
    Log_AddTextUtf16(u"Theora ムービーデコード用スレッドの作成に失敗しました\n");
    return -1;
  }
  while (Thread_Wake(&d->Thread) != 1) Thread_SleepMs(0);
  return 0;
}

int Movie_TheoraClose(THEORA_DECODER* d) {
  if (!d) return 0;
  if (Thread_IsValid(&d->Thread)) {
    Theora_Lock(d, __LINE__);
    __atomic_store_n(&d->StopRequest, 1, __ATOMIC_RELAXED);
    while (d->ThreadState != 3) {
      Theora_Unlock(d);
      Thread_SleepMs(1);
      Theora_Lock(d, __LINE__);
    }
    Theora_Unlock(d);
    // The thread leaves the lock after its last state: it must be gone before the lock is freed.
    WinAPI_LoadOnFirstUse();
    WinAPIData.WaitForSingleObject(d->Thread.ThreadHandle, INFINITE);
    Thread_Close(&d->Thread);
  }
  if (d->Stock) {
    for (int i = 0; i < d->StockCount; ++i) {
      VZ_FREE(d->Stock[i].YBuffer);
      VZ_FREE(d->Stock[i].UVBuffer);
    }
    VZ_FREE(d->Stock);
  }
  Movie_TheoraReleaseSurface(d);
  VZ_FREE(d->Pages);
  VZ_FREE(d->KeyFrames);
  VZ_FREE(d->TimeToData);
  if (d->RgbImage.Pixels) BaseImage_Release(&d->RgbImage);
  if (d->YGraph != -1) Graphics_DeleteGraphHandle(d->YGraph);
  if (d->UVGraph != -1) Graphics_DeleteGraphHandle(d->UVGraph);
  if (d->OggStreamMade) ogg_stream_clear(&d->OggStream);
  if (d->DecoderMade) theora_clear(&d->Decoder);
  theora_comment_clear(&d->Comment);
  theora_info_clear(&d->Info);
  ogg_sync_clear(&d->OggSync);
  Thread_CritSectDelete(&d->Lock);
  DecodeShare_Give(d->Charged);
  VZ_FREE(d);
  return 0;
}

// ---- The Direct3D 9 surface ----

namespace {

constexpr int kFourCcYV12 = VZ_MAKEFOURCC('Y', 'V', '1', '2');
constexpr int kFourCcYUY2 = VZ_MAKEFOURCC('Y', 'U', 'Y', '2');
constexpr int kFourCcUYVY = VZ_MAKEFOURCC('U', 'Y', 'V', 'Y');

struct SURFACE_REQUEST {
  ASYNCLOAD_MAIN_REQUEST Request;
  THEORA_DECODER* Decoder;
};

// Whether the entry's picture, in the layout, fits the locked surface: its rows within the pitch and
// its planes within the surface's rows (a YV12 surface's height counts its luma rows).
bool FitsSurface(const THEORA_STOCK_ENTRY& e, int format, const D3DSURFACE_DESC& desc, int pitch) {
  const int64_t P = pitch, rows = format == kFourCcYV12 && int(desc.Format) == kFourCcYV12
                                      ? int64_t(desc.Height) * 3 / 2
                                      : int64_t(desc.Height);
  if (format == kFourCcYV12) return e.YWidth <= P && P * e.YHeight + P * e.UVHeight <= P * rows;
  return 2 * int64_t(e.YWidth) <= P && P * e.YHeight <= P * rows;
}

void CopyPlanes(const THEORA_STOCK_ENTRY& e, int format, uint8_t* bits, int P) {
  if (format == kFourCcYV12) {
    for (int y = 0; y < e.YHeight; ++y)
      std::memcpy(bits + size_t(P) * y, e.YBuffer + size_t(e.YPitch) * y, size_t(e.YWidth));
    // V from the odd bytes of the interleaved rows, then U from the even ones, each at half the pitch.
    uint8_t* planes[2] = {bits + size_t(P) * e.YHeight, bits + size_t(P) * e.YHeight + size_t(P / 2) * e.UVHeight};
    for (int k = 0; k < 2; ++k)
      for (int y = 0; y < e.UVHeight; ++y) {
        const uint8_t* uv = e.UVBuffer + size_t(e.UVPitch) * y + (k == 0 ? 1 : 0);
        uint8_t* out = planes[k] + size_t(P / 2) * y;
        for (int x = 0; x < e.UVWidth; ++x) out[x] = uv[2 * x];
      }
    return;
  }
  // One chroma pair serves two pixels in each of two rows.
  const bool yuy2 = format == kFourCcYUY2;
  for (int y = 0; y < e.UVHeight; ++y)
    for (int row = 2 * y; row < 2 * y + 2; ++row) {
      const uint8_t* luma = e.YBuffer + size_t(e.YPitch) * row;
      const uint8_t* uv = e.UVBuffer + size_t(e.UVPitch) * y;
      uint8_t* out = bits + size_t(P) * row;
      for (int x = 0; x < e.UVWidth; ++x, out += 4) {
        const uint8_t y0 = luma[2 * x], y1 = luma[2 * x + 1], u = uv[2 * x], v = uv[2 * x + 1];
        if (yuy2) out[0] = y0, out[1] = u, out[2] = y1, out[3] = v;
        else out[0] = u, out[1] = y0, out[2] = v, out[3] = y1;
      }
    }
}

}  // namespace

int Movie_TheoraResetSurfaceFormat(THEORA_DECODER* d) {
  if (GRAPHICS_API_TYPE == 1 || GRAPHICS_API_TYPE == 2) {
    d->SurfaceFormat = 0;
    d->SurfaceAvailable = 0;
  }
  return 0;
}

int Movie_TheoraReleaseSurface(THEORA_DECODER* d) {
  if (GRAPHICS_API_TYPE != 1) return 0;
  d->DeviceReleased = 0;
  if (d->Surface) static_cast<IDirect3DSurface9*>(d->Surface)->Release();
  d->Surface = nullptr;
  return 0;
}

int Movie_TheoraCreateSurfaceOnMainThread(ASYNCLOAD_MAIN_REQUEST* request) {
  Movie_TheoraCreateSurface(reinterpret_cast<SURFACE_REQUEST*>(request)->Decoder, 0);
  return 0;
}

int Movie_TheoraCreateSurface(THEORA_DECODER* d, int async) {
  if (async) {
    SURFACE_REQUEST request{{&Movie_TheoraCreateSurfaceOnMainThread, 0, 0}, d};
    ASyncLoad_RequestMainThread(&request.Request);
    return 0;
  }
  Movie_TheoraReleaseSurface(d);
  return Movie_TheoraResetSurfaceFormat(d);
}

void* Movie_TheoraGetSurface(THEORA_DECODER* d) { return GRAPHICS_API_TYPE == 1 ? d->Surface : nullptr; }

int Movie_TheoraCopyFrameToSurface(THEORA_DECODER* d, THEORA_STOCK_ENTRY* e, int async) {
  if (GRAPHICS_API_TYPE != 1) return 0;
  D3DLOCKED_RECT locked{};
  IDirect3DSurface9* surface = nullptr;
  for (int attempt = 0; !surface; ++attempt) {
    auto* s = static_cast<IDirect3DSurface9*>(d->Surface);
    if (d->SurfaceAvailable == 1 && d->DeviceReleased == 0 && s &&
        Graphics_D3D9_SurfaceLockRectAsync(s, &locked, nullptr, 0, async) == 0)
      surface = s;
    else if (attempt == 2)
      return 0;
    else
      Movie_TheoraCreateSurface(d, async);
  }
  const int format = d->SurfaceFormat;
  D3DSURFACE_DESC desc{};
  const bool known = format == kFourCcYV12 || format == kFourCcYUY2 || format == kFourCcUYVY;
  if (known && e->YWidth == 2 * e->UVWidth && e->YHeight == 2 * e->UVHeight && e->YBuffer && e->UVBuffer &&
      Graphics_D3D9_SurfaceGetDesc(surface, &desc) == D3D_OK && FitsSurface(*e, format, desc, locked.Pitch))
    CopyPlanes(*e, format, static_cast<uint8_t*>(locked.pBits), locked.Pitch);
  Graphics_D3D9_SurfaceUnlockRectAsync(surface, async);
  d->SurfaceValid = 1;
  return 0;
}

}  // namespace VuZor
