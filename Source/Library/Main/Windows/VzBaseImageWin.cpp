// The platform image decoder as the last loader, the conversions between base images and
// device-independent bitmaps, and DIB sections made from bitmaps and image files.
#include <cstring>

#include "VzBaseImageFile.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "VzWinAPI.h"
#include "vzplat/ImageDecoder.h"
#include "vzplat/WinBitmap.h"

namespace VuZor {

namespace {

// Turns encoded images held in memory into 32-bit pixels, converts between BASEIMAGE and Windows
// DIB headers with bits, and builds DIB sections from either. The decoder functions share one
// factory, so BaseImage_InitWIC has to run before BaseImage_LoadWIC can succeed. The two
// converters pass layouts through untouched where row order, padding and channel order already
// agree, and otherwise send the pixels through BaseImage_ConvertBlt. Loading a file as a section
// runs from BaseImage_CreateDIBFromFileW through the file-or-memory form, which gets a header and
// bits and hands them to BaseImage_CreateDIBFromImage for GDI to draw.
constexpr char kModule[] = "VzBaseImageWin";

struct WicState {
  VZPLAT_IMAGE_FACTORY* Factory = nullptr;
};
// The one factory behind the three WIC functions. Null means it was not created, creation failed,
// or it was released, and BaseImage_LoadWIC then returns -1.
WicState g_wic;

// Rounds a non-negative byte count up to a multiple of 4, the row alignment DIBs require: 15 gives
// 18 / 4 * 4 = 16, and 16 stays 16.
int64_t Round4(int64_t v) { return (v + 3) / 4 * 4; }

}  // namespace

// Repeated calls keep the existing factory. A failed creation still returns 0 and leaves the
// pointer null, so a later call tries again.
int BaseImage_InitWIC() {
  if (g_wic.Factory == nullptr) g_wic.Factory = VzPlat_CreateImageFactory();
  BaseImage_Settings().WicReady = 1;  // whether or not the factory exists
  return 0;
}

int BaseImage_TermWIC() {
  if (g_wic.Factory != nullptr) VzPlat_ReleaseImageFactory(g_wic.Factory);
  // Cleared so that a second call releases nothing and a later BaseImage_InitWIC makes a new
  // factory.
  g_wic.Factory = nullptr;
  return 0;
}

// Returns 0 with image->Pixels allocated here and owned by the image, or -1. The format may
// already have been written when a later step fails.
int BaseImage_LoadWIC(STREAM_SOURCE* stream, BASEIMAGE* image, int) {
  if (g_wic.Factory == nullptr) return -1;
  // The decoder needs the whole encoded block at one address. Matching the Read function
  // identifies a memory stream, and the cast of stream->Data below is valid only after this test.
  if (stream->Funcs.Read != File_GetMemoryStreamFunctions()->Read) return -1;
  const MEMORY_STREAM* mem = static_cast<const MEMORY_STREAM*>(stream->Data);
  // A GIF's screen says how large its frames are meant to be: a claim past the bound is refused
  // before the platform decodes anything (which also refuses any frame past it).
  const uint8_t* head = static_cast<const uint8_t*>(mem->Data);
  // The four letters match both GIF87a and GIF89a. The size test covers the reads up to head[9].
  if (mem->Size >= 10 && std::memcmp(head, "GIF8", 4) == 0) {
    // Both sides are little-endian 16-bit values: bytes 0x40 0x01 give 0x40 | 0x100 = 320.
    const int screenWidth = head[6] | head[7] << 8, screenHeight = head[8] | head[9] << 8;
    if (screenWidth > 0 && screenHeight > 0 && !BaseImage_AdmitDecode(screenWidth, screenHeight, 0)) return -1;
  }
  // The platform's frame is charged from its size before the platform allocates it.
  VZPLAT_IMAGE_DECODER* decoder = VzPlat_CreateImageDecoder(
      g_wic.Factory, mem->Data, mem->Size,
      [](void*, uint32_t w, uint32_t h) { return BaseImage_AdmitDecode(w, h, int64_t{w} * h * 4); }, nullptr);
  if (decoder == nullptr) return -1;
  uint32_t width = 0, height = 0;
  VzPlat_GetImageSize(decoder, &width, &height);
  // Every format the platform decodes arrives converted to 32-bit BGRA.
  BaseImage_MakeColorFormatARGB8(&image->Format);
  const int64_t pitch = int64_t{width} * 4;
  const int64_t bytes = pitch * height;
  // With a height of at least 1 the pitch cannot exceed the byte count, so the byte limit bounds
  // the pitch as well. These checks come before the narrowing casts to int32_t.
  if (width == 0 || height == 0 || width > uint32_t(BASEIMAGE_MAX_SIDE) * 4 || bytes > BASEIMAGE_MAX_BYTES) {
    VzPlat_ReleaseImageDecoder(decoder);
    return -1;
  }
  // Our copy of the platform's frame.
  if (!BaseImage_AdmitDecode(width, height, bytes)) {
    VzPlat_ReleaseImageDecoder(decoder);
    return -1;
  }
  image->Width = static_cast<int32_t>(width);
  image->Height = static_cast<int32_t>(height);
  image->Pitch = static_cast<int32_t>(pitch);
  image->MipLevelCount = 0;
  image->FaceCount = 0;
  image->Pixels = VZ_ALLOC(kModule, static_cast<size_t>(bytes));
  const bool ok = image->Pixels != nullptr &&
                  VzPlat_CopyImagePixels(decoder, static_cast<uint32_t>(pitch), static_cast<size_t>(bytes),
                                         image->Pixels) == 0;
  VzPlat_ReleaseImageDecoder(decoder);
  // Both frames exist during the copy, so both were charged: a 100 x 50 image counts 20000 bytes
  // twice. Once the decoder is released, one of those charges is returned.
  BaseImage_DecodeGiveBack(bytes);  // the platform's frame
  if (!ok) {
    VZ_FREE(image->Pixels);
    image->Pixels = nullptr;
    return -1;
  }
  return 0;
}

// Returns 1 when image->Pixels is a new block the caller must free, copyFlag when it points at the
// caller's own bits, and -1 on failure.
int BaseImage_BitmapToGraphImage(const tagBITMAPINFO* info, const void* bits, BASEIMAGE* image, int copyFlag) {
  std::memset(image, 0, sizeof(*image));
  const BITMAPINFOHEADER& h = info->bmiHeader;
  // INT32_MIN is refused because its negation does not fit in 32 bits. A negative height is
  // otherwise valid and means the rows run top-down.
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN || bits == nullptr) return -1;
  image->Width = h.biWidth;
  image->Height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  // Four bytes per pixel is the ceiling for every layout produced below, padding included: a
  // 1-pixel 24-bit row takes 3 bytes, padded to 4.
  if (int64_t{image->Width} * image->Height * 4 > BASEIMAGE_MAX_BYTES) return -1;
  const int bitCount = h.biBitCount;
  const bool topDown = h.biHeight < 0;
  // With BI_BITFIELDS, three 32-bit channel masks stand where the colour table would start.
  const uint32_t* masks = reinterpret_cast<const uint32_t*>(&info->bmiColors[0]);

  // These layouts can be described by a COLOR_FORMAT as they stand, so the bits are shared or
  // copied whole. Top-down 32-bit BI_RGB is not among them and goes through the converter.
  if (topDown && ((h.biCompression == BI_BITFIELDS && (bitCount == 16 || bitCount == 32)) ||
                  (h.biCompression == BI_RGB && (bitCount == 16 || bitCount == 24)))) {
    COLOR_FORMAT& f = image->Format;
    if (h.biCompression == BI_BITFIELDS) {
      BaseImage_MakeColorFormat(&f, bitCount, masks[0], masks[1], masks[2], 0, 0, 0, 0);
      BaseImage_SetColorFormatUnusedMask(&f);
    } else if (bitCount == 16) {
      BaseImage_MakeColorFormatX1R5G5B5(&f);
      BaseImage_SetColorFormatUnusedMask(&f);
    } else {
      BaseImage_MakeColorFormatFullColor(&f);
    }
    // This must equal the DIB's own row size, since the copy below takes all rows in one block:
    // 101 pixels at 16 bits are 202 bytes, padded to 204.
    image->Pitch = static_cast<int32_t>(Round4(int64_t{f.BytesPerPixel} * image->Width));
    if (copyFlag == 1) {
      const size_t bytes = static_cast<size_t>(int64_t{image->Pitch} * image->Height);
      image->Pixels = VZ_ALLOC(kModule, bytes);
      if (image->Pixels == nullptr) return -1;
      std::memcpy(image->Pixels, bits, bytes);
      return 1;
    }
    // No copy is made, so the caller's bits must outlive the image, and writing to the image
    // writes to them.
    image->Pixels = const_cast<void*>(bits);
    return copyFlag;
  }

  // Every other layout becomes top-down 24-bit through the generic converter.
  COLOR_FORMAT source{};
  // The value 1 also marks a palette source below. Direct-colour sources give 2, 3 or 4.
  int sourceBytes = 0;
  if (h.biCompression == BI_RGB && (bitCount == 1 || bitCount == 4 || bitCount == 8)) {
    BaseImage_MakeColorFormatPalette(&source);
    // A biClrUsed of 0 or one too large for the depth means the full table: at 4 bits, 10 reads 10
    // entries, while 0 and 20 both read 16.
    const int count = h.biClrUsed != 0 && h.biClrUsed < (1u << bitCount) ? int(h.biClrUsed) : 1 << bitCount;
    for (int i = 0; i < count; ++i)
      source.Palette[i] = COLOR_PALETTE_ENTRY{info->bmiColors[i].rgbBlue, info->bmiColors[i].rgbGreen,
                                              info->bmiColors[i].rgbRed, 0};
    sourceBytes = 1;
  } else if (h.biCompression == BI_RGB && (bitCount == 16 || bitCount == 24 || bitCount == 32)) {
    if (bitCount == 16) BaseImage_MakeColorFormatX1R5G5B5(&source);
    else if (bitCount == 24) BaseImage_MakeColorFormatFullColor(&source);
    else BaseImage_MakeColorFormatXRGB8(&source);
    sourceBytes = bitCount / 8;
  } else if (h.biCompression == BI_BITFIELDS && (bitCount == 16 || bitCount == 32)) {
    BaseImage_MakeColorFormat(&source, bitCount, masks[0], masks[1], masks[2], 0, 0, 0, 0);
    sourceBytes = bitCount / 8;
  } else {
    Log_AddTextUtf16(u"ＤＩＢの作成に失敗しました3");
    return -1;
  }
  BaseImage_MakeColorFormatFullColor(&image->Format);
  image->Pitch = static_cast<int32_t>(Round4(int64_t{image->Width} * 3));
  image->Pixels = VZ_ALLOC(kModule, static_cast<size_t>(int64_t{image->Pitch} * image->Height));
  uint8_t* indexRow = sourceBytes == 1 ? static_cast<uint8_t*>(VZ_ALLOC(kModule, size_t(image->Width))) : nullptr;
  // Either allocation may have failed alone, so both are released, and Pixels is cleared so the
  // image keeps no freed pointer.
  if (image->Pixels == nullptr || (sourceBytes == 1 && indexRow == nullptr)) {
    VZ_FREE(image->Pixels);
    VZ_FREE(indexRow);
    image->Pixels = nullptr;
    Log_AddTextUtf16(u"２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました");
    return -1;
  }
  // Bits are rounded up to bytes, then to 4: 10 pixels at 1 bit give 17 / 8 = 2 bytes, padded to
  // 4.
  const int64_t srcRow = Round4((int64_t{bitCount} * image->Width + 7) / 8);
  const BASEIMAGE_RECT rect{0, 0, image->Width, 1};
  for (int y = 0; y < image->Height; ++y) {
    // Bottom-up sources are read from the last row back: with a height of 3, output row 0 takes
    // source row 2.
    const uint8_t* src = static_cast<const uint8_t*>(bits) + (topDown ? y : image->Height - 1 - y) * srcRow;
    uint8_t* dst = static_cast<uint8_t*>(image->Pixels) + int64_t{y} * image->Pitch;
    if (sourceBytes == 1 && bitCount < 8) {
      // Spreads packed indices to one byte each, leftmost pixel in the high bits. At 1 bit, x = 10
      // reads byte 1 shifted right by 5; at 4 bits, x = 2 takes the high half of byte 1 and x = 3
      // the low half.
      for (int x = 0; x < image->Width; ++x)
        indexRow[x] = bitCount == 1 ? (src[x >> 3] >> (7 - (x & 7))) & 1 : (x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4);
      src = indexRow;
    }
    // The rectangle is one row tall, so the flip rests entirely on the src and dst pointers chosen
    // above.
    BaseImage_ConvertBlt(dst, image->Pitch, &image->Format, src, static_cast<int>(srcRow), &source, nullptr, 0,
                         nullptr, 0, 0, &rect, 0, 0, 0, 0, 0, 0, 0, 0);
  }
  VZ_FREE(indexRow);
  return 1;
}

// Return values follow BaseImage_BitmapToGraphImage: at 1 the caller frees *bits, at copyFlag
// *bits is the image's own memory. For palette output, info must have room for 256 colours after
// the header.
int BaseImage_GraphImageToBitmap(const BASEIMAGE* image, tagBITMAPINFO* info, void** bits, int copyFlag,
                                 int fullColor) {
  const COLOR_FORMAT& f = image->Format;
  if (f.BlockFormat != 0 || image->Width <= 0 || image->Height <= 0 || image->Pixels == nullptr) return -1;
  BITMAPINFOHEADER& h = info->bmiHeader;
  std::memset(&h, 0, sizeof(h));
  h.biSize = 40;
  h.biWidth = image->Width;
  // A negative height declares the rows top-down, the order in which the image stores them.
  h.biHeight = -image->Height;
  h.biPlanes = 1;
  h.biCompression = BI_RGB;
  const int64_t rows = image->Height;
  if (f.BitDepth == 8 && f.ChannelCount == 0 && !fullColor) {
    h.biBitCount = 8;
    for (int i = 0; i < 256; ++i)
      info->bmiColors[i] = RGBQUAD{f.Palette[i].Blue, f.Palette[i].Green, f.Palette[i].Red, f.Palette[i].Alpha};
    const int64_t r = Round4(image->Width);
    // A DIB has no field for its pitch, so an image with another row size must be repacked even
    // when no copy was asked for: width 5 with pitch 5 becomes rows of 8, the last 3 bytes zero.
    if (copyFlag == 1 || r != image->Pitch) {
      uint8_t* out = static_cast<uint8_t*>(Memory_AllocZero(static_cast<size_t>(r * rows), kModule, __LINE__));
      if (out == nullptr) return -1;
      for (int64_t y = 0; y < rows; ++y)
        std::memcpy(out + y * r, static_cast<const uint8_t*>(image->Pixels) + y * image->Pitch, size_t(image->Width));
      *bits = out;
      return 1;
    }
    *bits = image->Pixels;
    return copyFlag;
  }
  h.biBitCount = 24;
  const int64_t r = Round4(int64_t{image->Width} * 3);
  // These masks mean blue, green, red in memory, the byte order of a 24-bit DIB, so such rows can
  // be shared or copied without conversion.
  const bool matching = f.BitDepth == 24 && f.ChannelCount == 0 && f.RedMask == 0x00FF0000u &&
                        f.GreenMask == 0x0000FF00u && f.BlueMask == 0x000000FFu;
  if (matching && copyFlag != 1) {
    if (r == image->Pitch) {
      *bits = image->Pixels;
      return copyFlag;
    }
    uint8_t* out = static_cast<uint8_t*>(Memory_AllocZero(static_cast<size_t>(r * rows), kModule, __LINE__));
    if (out == nullptr) return -1;
    for (int64_t y = 0; y < rows; ++y)
      std::memcpy(out + y * r, static_cast<const uint8_t*>(image->Pixels) + y * image->Pitch,
                  size_t(image->Width) * 3);
    *bits = out;
    return 1;
  }
  uint8_t* out = static_cast<uint8_t*>(Memory_AllocZero(static_cast<size_t>(r * rows), kModule, __LINE__));
  if (out == nullptr) return -1;
  COLOR_FORMAT full{};
  BaseImage_MakeColorFormatFullColor(&full);
  const BASEIMAGE_RECT rect{0, 0, image->Width, image->Height};
  BaseImage_ConvertBlt(out, static_cast<int>(r), &full, image->Pixels, image->Pitch, &f, nullptr, 0, nullptr, 0, 0,
                       &rect, 0, 0, 0, 0, 0, 0, 0, 0);
  *bits = out;
  return 1;
}

// Returns a section the caller must delete, or null. GDI draws the pixels into the section's own
// memory, so the source header and bits may be freed afterwards.
HBITMAP BaseImage_CreateDIBFromImage(const tagBITMAPINFO* bitmapInfo, const void* bits, int mirror,
                                     COLOR_FORMAT* wanted) {
  if (bitmapInfo == nullptr || bits == nullptr) return nullptr;
  WinAPI_LoadOnFirstUse();
  if (WinAPIData.CreateCompatibleDC == nullptr || WinAPIData.CreateDIBSection == nullptr) return nullptr;
  const BITMAPINFOHEADER& source = bitmapInfo->bmiHeader;
  const int sourceBits = source.biBitCount;
  const int width = source.biWidth, height = source.biHeight < 0 ? -source.biHeight : source.biHeight;
  HDC dc = WinAPIData.CreateCompatibleDC(nullptr);

  // The section's layout: the wanted one (32 bits over a 24-bit source becomes 24 bits), else the
  // 8-bit source's own, else 24 bits.
  int bitCount = 24;
  DWORD compression = BI_RGB;
  bool masks = false;
  if (wanted != nullptr) {
    if (wanted->BitDepth == 16 || (wanted->BitDepth > 24 && sourceBits != 24)) {
      bitCount = wanted->BitDepth;
      compression = BI_BITFIELDS;
      masks = true;
    } else if (wanted->BitDepth == 32 && sourceBits == 24) {
      // The caller's format is overwritten, so that it describes the 24-bit section actually made.
      BaseImage_MakeColorFormatFullColor(wanted);
    } else {
      bitCount = wanted->BitDepth;
    }
  } else if (sourceBits == 8) {
    bitCount = 8;
    compression = source.biCompression;
  }
  // A section of 8 bits or fewer reads its colour table, so one is always made for it.
  const int colors = bitCount <= 8 ? 1 << bitCount : 0;
  // Three masks take 12 bytes and a colour table 4 per entry: an 8-bit section needs 40 + 1024
  // bytes, a plain 24-bit one just the 40.
  const size_t infoBytes = sizeof(BITMAPINFOHEADER) + (masks ? 12 : 4 * size_t(colors));
  BITMAPINFO* info = static_cast<BITMAPINFO*>(Memory_AllocZero(infoBytes, kModule, __LINE__));
  if (info == nullptr) {
    Log_AddTextUtf16(u"メモリの確保に失敗しました in CreateDIBGraph ");
    WinAPIData.DeleteDC(dc);
    return nullptr;
  }
  BITMAPINFOHEADER& h = info->bmiHeader;
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = width;
  h.biHeight = -height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bitCount);
  h.biCompression = compression;
  if (masks) {
    const uint32_t m[3] = {wanted->RedMask, wanted->GreenMask, wanted->BlueMask};
    std::memcpy(info->bmiColors, m, sizeof(m));
  } else if (colors != 0 && wanted != nullptr) {
    // A wanted palette layout brings its own colours.
    for (int i = 0; i < colors; ++i)
      info->bmiColors[i] =
          RGBQUAD{wanted->Palette[i].Blue, wanted->Palette[i].Green, wanted->Palette[i].Red, 0};
  } else if (colors != 0) {
    // The source's colours, as many as it has.
    const int count = source.biClrUsed != 0 && source.biClrUsed < 256 ? int(source.biClrUsed) : 256;
    // A count of 0 or above 255 copies 256 entries. With a shorter table the remaining entries
    // stay black, because the block was allocated zeroed.
    std::memcpy(info->bmiColors, bitmapInfo->bmiColors, sizeof(RGBQUAD) * size_t(count));
  }

  void* sectionBits = nullptr;
  HBITMAP section = WinAPIData.CreateDIBSection(dc, info, DIB_RGB_COLORS, &sectionBits, nullptr, 0);
  VZ_FREE(info);
  if (section == nullptr) {
    Log_AddTextUtf16(u"ＤＩＢの作成に失敗しました3");
    WinAPIData.DeleteDC(dc);
    return nullptr;
  }
  if (sectionBits == nullptr) {
    Log_AddTextUtf16(u"ＤＩＢの作成に失敗しました2");
    WinAPIData.DeleteObject(section);
    WinAPIData.DeleteDC(dc);
    return nullptr;
  }
  HGDIOBJ old = WinAPIData.SelectObject(dc, section);
  // Mirroring starts at the last source column with a negative source width, so a width of 4 draws
  // columns 3, 2, 1, 0. Either call lets GDI convert from the source's depth, palette and row
  // order.
  if (mirror)
    WinAPIData.StretchDIBits(dc, 0, 0, width, height, width - 1, 0, -width, height, bits, bitmapInfo, DIB_RGB_COLORS,
                             SRCCOPY);
  else
    WinAPIData.SetDIBitsToDevice(dc, 0, 0, DWORD(width), DWORD(height), 0, 0, 0, UINT(height), bits, bitmapInfo,
                                 DIB_RGB_COLORS);
  // The section has to leave the device context before it is handed out, since GDI lets a bitmap
  // be selected into just one context at a time.
  WinAPIData.SelectObject(dc, old);
  WinAPIData.DeleteDC(dc);
  return section;
}

HBITMAP BaseImage_CreateDIBFromFileOrMemW(const char16_t* path, const void* memory, int memorySize, int sourceKind,
                                          int mirror, COLOR_FORMAT* wanted) {
  BASEIMAGE_LOAD_PARAMS params;
  BaseImage_InitUserLoaderParams(&params, 0);
  BaseImage_InitLoadParams(&params, 0);
  BASEIMAGE image{};
  BITMAPINFO* info = nullptr;
  void* bits = nullptr;
  if (BaseImage_CreateGraphImageOrDIB(&params, path, memory, memorySize, sourceKind, 1, 0, 0, &image, &info, &bits) !=
      0)
    return nullptr;
  HBITMAP section = BaseImage_CreateDIBFromImage(info, bits, mirror, wanted);
  // The header and bits were temporary input for the section, so both are freed whether or not it
  // was created.
  VZ_FREE(info);
  VZ_FREE(bits);
  return section;
}

HBITMAP BaseImage_CreateDIBFromFileW(const char16_t* path, int mirror, COLOR_FORMAT* wanted) {
  return BaseImage_CreateDIBFromFileOrMemW(path, nullptr, 0, 0, mirror, wanted);
}

}  // namespace VuZor
