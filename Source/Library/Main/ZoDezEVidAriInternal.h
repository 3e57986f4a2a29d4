// The Theora decoder's state, shared by its operations and its decode thread.
#pragma once

#include <ogg/ogg.h>
#include <theora/theora.h>

#include "VzThread.h"
#include "ZoDezEVidAri.h"
#include "vzplat/LazyLibrary.h"

// libtheora, opened with the first movie: it pulls in a drawing library and a dozen more that a
// game without movies never needs.
VZ_LAZY_LIBRARY(Theora_Library, Theora_Symbol, "libtheora.so.0", "libtheora.so")

#define theora_clear(...) VZ_LAZY(Theora_Symbol, theora_clear)(__VA_ARGS__)
#define theora_comment_clear(...) VZ_LAZY(Theora_Symbol, theora_comment_clear)(__VA_ARGS__)
#define theora_comment_init(...) VZ_LAZY(Theora_Symbol, theora_comment_init)(__VA_ARGS__)
#define theora_control(...) VZ_LAZY(Theora_Symbol, theora_control)(__VA_ARGS__)
#define theora_decode_header(...) VZ_LAZY(Theora_Symbol, theora_decode_header)(__VA_ARGS__)
#define theora_decode_init(...) VZ_LAZY(Theora_Symbol, theora_decode_init)(__VA_ARGS__)
#define theora_decode_YUVout(...) VZ_LAZY(Theora_Symbol, theora_decode_YUVout)(__VA_ARGS__)
#define theora_decode_packetin(...) VZ_LAZY(Theora_Symbol, theora_decode_packetin)(__VA_ARGS__)
#define theora_granule_frame(...) VZ_LAZY(Theora_Symbol, theora_granule_frame)(__VA_ARGS__)
#define theora_info_clear(...) VZ_LAZY(Theora_Symbol, theora_info_clear)(__VA_ARGS__)
#define theora_info_init(...) VZ_LAZY(Theora_Symbol, theora_info_init)(__VA_ARGS__)
#define theora_packet_iskeyframe(...) VZ_LAZY(Theora_Symbol, theora_packet_iskeyframe)(__VA_ARGS__)

namespace VuZor {

struct ASYNCLOAD_MAIN_REQUEST;

#define THEORA_MODULE "ZoDezEVidAri"

struct THEORA_PAGE_ENTRY {
  int64_t FileOffset;  // 64-bit: a movie may pass 2 GiB
  int32_t FirstDataFrame;
  int32_t DataFrameCount;
};

struct THEORA_STOCK_ENTRY {
  int Valid;
  int DataFrame;
  uint8_t* YBuffer;
  uint8_t* UVBuffer;  // U and V interleaved, U first
  int YWidth, YHeight, YPitch;
  int UVWidth, UVHeight, UVPitch;
};

struct THEORA_DECODER {
  CRITSECT Lock;
  int ThreadState;  // 0 idle, 1 decoding, 2 seeking, 3 stopped, 4 paused
  int PauseRequest, StopRequest, SeekRequest;
  int DecodeEnabled;
  int SeekTarget;
  int EndOfStream;
  THREAD_RECORD Thread;
  STREAM_SOURCE Source;
  ogg_sync_state OggSync;
  ogg_page OggPage;
  ogg_stream_state OggStream;
  ogg_packet OggPacket;
  theora_info Info;
  theora_comment Comment;
  theora_state Decoder;
  int OggStreamMade, DecoderMade;
  THEORA_PAGE_ENTRY* Pages;
  int PageCount, PageCapacity;
  int32_t* TimeToData;
  int TimeToDataCapacity;
  uint8_t* KeyFrames;
  int64_t KeyFramesCapacity;
  int64_t DataFrameCount;
  int TimeFrameCount;
  int CurrentFrame;
  int WantedDataFrame;
  int DecodedPos;
  int PictureDecoded;  // the decode thread's: a frame packet has decoded, so the picture is set
  int HeaderCount;
  THEORA_STOCK_ENTRY* Stock;
  int StockCount;
  BASEIMAGE RgbImage;
  int RgbValid;
  int SurfaceAvailable, DeviceReleased, SurfaceFormat, SurfaceValid;
  int NoYuvGraphs;
  int YGraph, UVGraph;
  int GraphsValid;
  void* Surface;
  int64_t Charged;  // what the decoder holds of the decode share, its tables included
  int ShareFull;    // a charge was refused
};

// Whether a stream's geometry can be decoded and shown: a rate, a picture inside the coded frame,
// and a coded frame neither past the movie bound nor, beyond the picture, past what the format
// explains.
bool Movie_TheoraUsableInfo(const theora_info& info);
// The planes every picture of the stream has: the coded frame, and its chroma by the pixel format.
void Movie_TheoraPlaneSizes(const theora_info& info, int* yw, int* yh, int* uvw, int* uvh);
// What an open decoder holds of the decode share: its stock of frames, its RGB image and the decoder
// library's own frames.
int64_t Movie_TheoraHeldBytes(const theora_info& info, int stockCount);

// The decode thread (ZoDezEVidAriThread.cpp).
int Movie_TheoraStartDecodeThread(THEORA_DECODER* d);
int Movie_TheoraThreadStep(THEORA_DECODER* d);
int Movie_TheoraDecodePackets(THEORA_DECODER* d, int count);
// Copies a decoded picture's planes into a stock entry of the stream's geometry (the coded frame,
// chroma by the pixel format); false when a buffer cannot be had. Planes missing, of another size
// or with rows narrower than the plane are stored black, never read.
bool Movie_TheoraStorePlanes(const theora_info& info, const yuv_buffer& yuv, THEORA_STOCK_ENTRY* e);
// The Direct3D 9 surface (SurfaceFormat a FourCC: YV12, YUY2 or UYVY), made by no one here: its
// re-creation only lets it go, so that a copy that cannot lock it gives up.
int Movie_TheoraCreateSurface(THEORA_DECODER* d, int async);
int Movie_TheoraCreateSurfaceOnMainThread(ASYNCLOAD_MAIN_REQUEST* request);
int Movie_TheoraResetSurfaceFormat(THEORA_DECODER* d);
void* Movie_TheoraGetSurface(THEORA_DECODER* d);
int Movie_TheoraReleaseSurface(THEORA_DECODER* d);
int Movie_TheoraCopyFrameToSurface(THEORA_DECODER* d, THEORA_STOCK_ENTRY* entry, int async);
// Converts the picture at (x0, y0) of an entry into an XRGB8 image of the picture's size: 2 x 2 blocks
// through the image module's tables for 4:2:0, per pixel in floats for every other layout.
void Movie_TheoraConvertPicture(const THEORA_STOCK_ENTRY& e, int x0, int y0, BASEIMAGE& out);
// Restarts libogg at the stream's start (the first page entry, offset 0).
void Movie_TheoraRewind(THEORA_DECODER* d);

inline void Theora_Lock(THEORA_DECODER* d, int line) { Thread_CritSectEnter(&d->Lock, THEORA_MODULE, line); }
inline void Theora_Unlock(THEORA_DECODER* d) { Thread_CritSectLeave(&d->Lock); }

}  // namespace VuZor
