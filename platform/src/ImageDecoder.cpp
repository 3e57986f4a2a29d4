// The image decoder over giflib: the first frame of a GIF, its transparent index as alpha 0.
#include "vzplat/ImageDecoder.h"

#include <gif_lib.h>

#include <cstring>
#include <new>

#include "vzplat/LazyLibrary.h"
#include "vzplat/WinUser.h"

namespace {

// giflib, opened with the first GIF.
VZ_LAZY_LIBRARY(GifLibrary, GifSymbol, "libgif.so.7", "libgif.so")

}  // namespace

// Each giflib function the decoder calls gets a macro of its own name, so the code below reads as
// plain giflib while the calls go through GifSymbol. A further giflib call needs its own line
// here.
#define DGifCloseFile(...) VZ_LAZY(GifSymbol, DGifCloseFile)(__VA_ARGS__)
#define DGifExtensionToGCB(...) VZ_LAZY(GifSymbol, DGifExtensionToGCB)(__VA_ARGS__)
#define DGifGetExtension(...) VZ_LAZY(GifSymbol, DGifGetExtension)(__VA_ARGS__)
#define DGifGetExtensionNext(...) VZ_LAZY(GifSymbol, DGifGetExtensionNext)(__VA_ARGS__)
#define DGifGetImageDesc(...) VZ_LAZY(GifSymbol, DGifGetImageDesc)(__VA_ARGS__)
#define DGifGetLine(...) VZ_LAZY(GifSymbol, DGifGetLine)(__VA_ARGS__)
#define DGifGetRecordType(...) VZ_LAZY(GifSymbol, DGifGetRecordType)(__VA_ARGS__)
#define DGifOpen(...) VZ_LAZY(GifSymbol, DGifOpen)(__VA_ARGS__)

struct VZPLAT_IMAGE_FACTORY {
  int Unused;
};

// Owns Pixels, which stays null until ReadFirstFrame allocates it.
struct VZPLAT_IMAGE_DECODER {
  uint32_t Width, Height;
  uint8_t* Pixels;  // BGRA rows, width x 4 bytes apart
};

namespace {

// Position never passes Size, so the subtraction in ReadFromMemory cannot wrap.
struct ReadState {
  const uint8_t* Data;
  size_t Size;
  size_t Position;
};

// Near the end it gives what is left: asked for 255 bytes with 10 remaining, it copies 10 and
// returns 10, then 0 from there on.
int ReadFromMemory(GifFileType* gif, GifByteType* buffer, int count) {
  ReadState* s = static_cast<ReadState*>(gif->UserData);
  if (count < 0) return 0;
  size_t n = static_cast<size_t>(count);
  if (n > s->Size - s->Position) n = s->Size - s->Position;
  std::memcpy(buffer, s->Data + s->Position, n);
  s->Position += n;
  return static_cast<int>(n);
}

}  // namespace

VZPLAT_IMAGE_FACTORY* VzPlat_CreateImageFactory() { return new (std::nothrow) VZPLAT_IMAGE_FACTORY{0}; }

void VzPlat_ReleaseImageFactory(VZPLAT_IMAGE_FACTORY* factory) { delete factory; }

namespace {

// Rows decoded between two looks at a pending end.
constexpr uint32_t kRowsBetweenLooks = 64;

// The first frame into BGRA; false when it cannot be read whole.
bool ReadFirstFrame(GifFileType* gif, VZPLAT_IMAGE_DECODER* out, VZPLAT_IMAGE_ADMIT admit, void* user) {
  // Matches no pixel, as line values run from 0 to 255. Each graphics control block read before
  // the image replaces it.
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) != GIF_OK) return false;
    if (type == TERMINATE_RECORD_TYPE) return false;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) != GIF_OK) return false;
      // ext[0] is the block's length and its data starts at ext + 1; a graphics control block
      // holds four bytes.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr && ext[0] >= 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      // The remaining sub-blocks have to be read through before the next record type can be asked
      // for.
      while (ext != nullptr)
        if (DGifGetExtensionNext(gif, &ext) != GIF_OK) return false;
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) return false;
    if (DGifGetImageDesc(gif) != GIF_OK) return false;
    const GifImageDesc& d = gif->Image;
    // The signs are tested before the casts, which would turn a negative side into a huge one, and
    // the area is multiplied in 64 bits.
    if (d.Width <= 0 || d.Height <= 0 || uint32_t(d.Width) > VZPLAT_IMAGE_MAX_SIDE ||
        uint32_t(d.Height) > VZPLAT_IMAGE_MAX_SIDE || uint64_t(d.Width) * uint64_t(d.Height) > VZPLAT_IMAGE_MAX_PIXELS)
      return false;
    // The frame's own colour map wins over the file's global one.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (map == nullptr) return false;
    const uint32_t w = uint32_t(d.Width), h = uint32_t(d.Height);
    // The caller can refuse the size here, before memory is taken for it; without a callback every
    // size within the limits passes.
    if (admit && !admit(user, w, h)) return false;
    GifPixelType* line = new (std::nothrow) GifPixelType[w];
    // On a later failure this buffer stays with the decoder, whose release frees it.
    out->Pixels = new (std::nothrow) uint8_t[size_t{w} * h * 4];
    if (line == nullptr || out->Pixels == nullptr) {
      delete[] line;
      return false;
    }
    out->Width = w;
    out->Height = h;
    // Interlaced frames store rows in four passes.
    static const uint32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    const int passes = d.Interlace ? 4 : 1;
    bool ok = true;
    // Lines arrive in stored order and y is the row they belong to. With 10 interlaced rows the
    // passes fill 0 8, then 4, then 2 6, then 1 3 5 7 9.
    for (int pass = 0; ok && pass < passes; ++pass)
      for (uint32_t y = d.Interlace ? kStart[pass] : 0; ok && y < h; y += d.Interlace ? kStep[pass] : 1) {
        // A pending end clears ok like a failed read, which stops both loops and rejects the
        // frame.
        ok = (y % kRowsBetweenLooks != 0 || !vzplat::Process_EndPending()) && DGifGetLine(gif, line, int(w)) == GIF_OK;
        uint8_t* o = out->Pixels + size_t{w} * 4 * y;
        for (uint32_t x = 0; ok && x < w; ++x, o += 4) {
          const int index = line[x];
          // Tested before the map's range, so a transparent index beyond the map still gives alpha
          // 0.
          if (index == transparent) {
            o[0] = o[1] = o[2] = o[3] = 0;
          } else if (index < map->ColorCount) {
            const GifColorType& c = map->Colors[index];
            o[0] = c.Blue, o[1] = c.Green, o[2] = c.Red, o[3] = 255;
          } else {
            // An index the map lacks becomes opaque black.
            o[0] = o[1] = o[2] = 0, o[3] = 255;
          }
        }
      }
    delete[] line;
    return ok;
  }
}

}  // namespace

VZPLAT_IMAGE_DECODER* VzPlat_CreateImageDecoder(VZPLAT_IMAGE_FACTORY* factory, const void* data, size_t size,
                                                VZPLAT_IMAGE_ADMIT admit, void* user) {
  // The size test keeps memcmp inside the data, and other formats are turned away before giflib is
  // loaded.
  if (factory == nullptr || data == nullptr || size < 6 || std::memcmp(data, "GIF8", 4) != 0) return nullptr;
  if (!GifLibrary()) return nullptr;
  // giflib holds a pointer to this local, so the file must be closed before the function returns.
  ReadState state{static_cast<const uint8_t*>(data), size, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&state, ReadFromMemory, &error);
  if (gif == nullptr) return nullptr;
  VZPLAT_IMAGE_DECODER* decoder = new (std::nothrow) VZPLAT_IMAGE_DECODER{0, 0, nullptr};
  const bool ok = decoder != nullptr && ReadFirstFrame(gif, decoder, admit, user);
  // Closed on success too: the pixels are already converted, and the decoder needs neither
  // giflib's file nor the caller's data afterwards.
  DGifCloseFile(gif, &error);
  if (!ok) {
    VzPlat_ReleaseImageDecoder(decoder);
    return nullptr;
  }
  return decoder;
}

void VzPlat_GetImageSize(const VZPLAT_IMAGE_DECODER* decoder, uint32_t* width, uint32_t* height) {
  *width = decoder->Width;
  *height = decoder->Height;
}

int VzPlat_CopyImagePixels(const VZPLAT_IMAGE_DECODER* decoder, uint32_t stride, size_t bufferSize, void* buffer) {
  const uint32_t w = decoder->Width, h = decoder->Height;
  // The last row needs only its pixels, not a full stride: width 3, height 2 and stride 16 take 16
  // + 12 = 28 bytes. The height is at least 1 in a finished decoder, so h - 1 does not wrap.
  if (stride < w * 4 || bufferSize < size_t{stride} * (h - 1) + size_t{w} * 4) return -1;
  for (uint32_t y = 0; y < h; ++y) {
    // Stopping here leaves the rows already copied in the buffer.
    if (y % kRowsBetweenLooks == 0 && vzplat::Process_EndPending()) return -1;
    std::memcpy(static_cast<uint8_t*>(buffer) + size_t{stride} * y, decoder->Pixels + size_t{w} * 4 * y, size_t{w} * 4);
  }
  return 0;
}

// Takes null and a decoder without pixels, as a failed creation may pass either.
void VzPlat_ReleaseImageDecoder(VZPLAT_IMAGE_DECODER* decoder) {
  if (decoder == nullptr) return;
  delete[] decoder->Pixels;
  delete decoder;
}
