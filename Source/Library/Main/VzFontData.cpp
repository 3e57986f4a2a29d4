// Fonts made from font data images ("FNTF": pre-rendered glyphs with their metrics and kerning
// pairs) and the built-in fallback font. The image is checked against itself before anything in it
// is used: counts, offsets and sizes all come from the file.
#include <algorithm>
#include <cstring>

#include "VzASyncLoad.h"
#include "VzArchive_.h"
#include "VzChar.h"
#include "VzFontBuiltin.h"
#include "VzFontInternal.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "RoVirozeru.h"
#include "RoVirozeruState.h"

namespace VuZor {

namespace {

// Turns a font data image into a font handle, finds and rasterises its glyphs, and builds the
// fallback font in the same way. Font_CreateFromFontData adds the handle and runs
// Font_SetupFromFontData at once or through an asynchronous request. The set-up copies the image,
// unpacks its header and checks the glyph records, then stores pointers into one block in the font
// record. Font_FindFileGlyph and Font_RasterizeFileGlyph later rely on those checks.
// Font_MakeBuiltinFont starts from an embedded image without glyphs and attaches a small graph for
// each code below 128.
const char kModule[] = "VzFont";

constexpr int kFileHeaderSize = 24;
// The head of a packed block starts with the unpacked size and the packed size, 4 bytes each.
constexpr int kLzHeadSize = 9;
constexpr int kGlyphRecordSize = 32;
constexpr int kGlyphRecordsAt = 388;  // in the unpacked header block (version 1)
// Without these bytes the glyph records of a version-0 block start at 388 - 44 = 344.
constexpr int kVersion0Gap = 44;      // the kerning count and 40 zero bytes a version-0 block lacks
// Sizes read from the image that are larger than this are refused.
constexpr uint32_t kMaxBlock = 16u << 20;

// Version 1, no glyphs: face "ＭＳ ゴシック", size 16, height 18, cell 40, char set 1, base line 15.
const uint8_t kBuiltinFontData[72] = {
    'F',  'N',  'T',  'F',  0x01, 0x00, 0x00, 0x00, 0x48, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x84, 0x01, 0x00, 0x00, 0x30, 0x00, 0x00, 0x00,
    0x02, 0x2D, 0xFF, 0x33, 0xFF, 0x20, 0x00, 0xB4, 0x30, 0xB7, 0x30, 0xC3, 0x30, 0xAF, 0x30, 0x00,
    0x02, 0x80, 0x07, 0x10, 0x00, 0x12, 0x02, 0x09, 0x07, 0x28, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0x0F,
    0x02, 0x6D, 0x01, 0x3F, 0x02, 0xF5, 0x01, 0x00,
};

uint32_t Rd32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// One glyph record in readable form. Offset counts from the start of the glyph data, not of the
// image, and Pitch is the length of a row once unpacked.
struct FILE_GLYPH {
  uint32_t Code;
  int Packed;
  int DrawX, DrawY, Advance;
  uint32_t Width, Height;
  uint32_t Offset, Pitch;
};

FILE_GLYPH ReadGlyph(const uint8_t* g) {
  FILE_GLYPH r;
  r.Code = Rd32(g);
  r.Packed = g[4] != 0;
  // The cast through int16_t keeps the sign: a stored 0xFFFE is a shift of -2, not 65534.
  r.DrawX = static_cast<int16_t>(Rd16(g + 6));
  r.DrawY = static_cast<int16_t>(Rd16(g + 8));
  r.Advance = static_cast<int16_t>(Rd16(g + 10));
  r.Width = Rd16(g + 12);
  r.Height = Rd16(g + 14);
  r.Offset = Rd32(g + 16);
  r.Pitch = Rd32(g + 20);
  return r;
}

// The bytes one row of a glyph needs in a pixel type (0: 1 bit, 1: 4 bits, 2: 8 bits).
uint64_t RowBytes(int pixelType, uint32_t width) {
  // A row 13 pixels wide needs 2, 7 or 13 bytes in the three types.
  return pixelType == 0 ? (uint64_t(width) + 7) / 8 : pixelType == 1 ? (uint64_t(width) + 1) / 2 : width;
}

// Whether a glyph's pixels lie inside the image and fit the unpack buffer.
bool GlyphFits(const FILE_GLYPH& g, int pixelType, const uint8_t* data, uint64_t dataSize, uint64_t decodeSize) {
  if (g.Width == 0 || g.Height == 0) return true;  // no pixels are read
  if (g.Pitch < RowBytes(pixelType, g.Width)) return false;
  const uint64_t bytes = uint64_t(g.Pitch) * g.Height;
  // Tested before the subtractions below, which are unsigned and would wrap to a huge size for an
  // offset past the end.
  if (g.Offset > dataSize) return false;
  if (!g.Packed) return bytes <= dataSize - g.Offset;
  if (dataSize - g.Offset < kLzHeadSize) return false;
  const uint8_t* block = data + g.Offset;
  const uint64_t unpacked = Rd32(block), packed = Rd32(block + 4);
  // The unpacked size must cover all rows, since the rasteriser reads Pitch * Height bytes, and
  // must fit the buffer shared by the font's glyphs.
  return unpacked >= bytes && unpacked <= decodeSize && packed <= dataSize - g.Offset;
}

// Runs the queued set-up. The values must be read in the order and with the types
// Font_CreateFromFontData wrote them.
void SetupFromFontDataAsyncBody(ASYNCLOAD_DATA* data) {
  int off = 0;
  // The packed parameters need not be aligned: copied out.
  FONT_CREATE_PARAMS copy;
  std::memcpy(&copy, ASyncLoad_GetStruct(data->Data, &off), sizeof(copy));
  const FONT_CREATE_PARAMS* params = &copy;
  int handle = ASyncLoad_GetInt(data->Data, &off);
  const void* image = reinterpret_cast<const void*>(static_cast<intptr_t>(ASyncLoad_GetInt64(data->Data, &off)));
  int imageSize = ASyncLoad_GetInt(data->Data, &off);
  int edgeSize = ASyncLoad_GetInt(data->Data, &off);
  int result = Font_SetupFromFontData(params, handle, image, imageSize, edgeSize);
  if (HANDLE_HEADER* h = Handle_Lookup(handle)) {
    h->ASyncLoadResult = result;
    // The caller already holds the handle, so a failure cannot be returned; it is recorded in the
    // header and the handle is marked for deletion instead.
    if (result != 0) h->DeleteRequestFlag = 1;
  }
  Handle_DecASyncCount(handle);
}

}  // namespace

int Font_CreateFromFontData(const FONT_CREATE_PARAMS* params, const void* image, int imageSize, int edgeSize,
                            int handle, int async) {
  Font_WaitIfInactive();
  // The handle exists before the set-up runs, so each failure below has to delete it again.
  int made = Handle_Add(HANDLE_TYPE_FONT, 0, handle);
  if (made == -1) return -1;
  FONT_CREATE_PARAMS defaults;
  if (!params) {
    Font_InitCreateParams(&defaults);
    params = &defaults;
  }
  if (async) {
    int bytes = 0;
    // This first pass has no buffer and only adds up the size. It must list the same items as the
    // second pass; the 0 stands in for the image address, which takes the same 64 bits.
    ASyncLoad_PutStruct(nullptr, &bytes, params, sizeof(*params));
    ASyncLoad_PutInt(nullptr, &bytes, made);
    ASyncLoad_PutInt64(nullptr, &bytes, 0);
    ASyncLoad_PutInt(nullptr, &bytes, imageSize);
    ASyncLoad_PutInt(nullptr, &bytes, edgeSize);
    ASYNCLOAD_DATA* data = ASyncLoad_AllocData(bytes);
    if (!data) {
      Handle_Delete(made);
      return -1;
    }
    int off = 0;
    ASyncLoad_PutStruct(data->Data, &off, params, sizeof(*params));
    ASyncLoad_PutInt(data->Data, &off, made);
    ASyncLoad_PutInt64(data->Data, &off, static_cast<int64_t>(reinterpret_cast<intptr_t>(image)));
    ASyncLoad_PutInt(data->Data, &off, imageSize);
    ASyncLoad_PutInt(data->Data, &off, edgeSize);
    data->ProcessFunction = SetupFromFontDataAsyncBody;
    // Raised before the request is queued, because the request lowers the count when it ends and
    // could otherwise do so first.
    Handle_IncASyncCount(made, -1);
    int index = ASyncLoad_AddData(data);
    // The request was not taken over, so its data, the count and the handle are all undone here.
    if (index < 0) {
      Memory_Free(data);
      Handle_DecASyncCount(made);
      Handle_Delete(made);
      return -1;
    }
    Handle_SetASyncDataNumber(made, index);
    return made;
  }
  if (Font_SetupFromFontData(params, made, image, imageSize, edgeSize) != 0) {
    Handle_Delete(made);
    return -1;
  }
  return made;
}

int Font_SetupFromFontData(const FONT_CREATE_PARAMS* params, int handle, const void* image, int imageSize,
                           int edgeSize) {
  FONT_RECORD* font = reinterpret_cast<FONT_RECORD*>(Handle_Lookup(handle));
  if (!font) return -1;
  font->IsFontFile = 1;
  const uint8_t* in = static_cast<const uint8_t*>(image);
  if (!in || imageSize < kFileHeaderSize + kLzHeadSize) return -1;
  if (std::memcmp(in, "FNTF", 4) != 0) return -1;
  const uint32_t version = Rd32(in + 4);
  if (version >= 2) return -1;
  const uint32_t dataOffset = Rd32(in + 8), largest = Rd32(in + 12), glyphCount = Rd32(in + 16),
                 wideCount = Rd32(in + 20);
  const uint8_t* lz = in + kFileHeaderSize;
  const uint64_t lzAvail = uint64_t(imageSize) - kFileHeaderSize;
  const uint32_t unpacked = Rd32(lz);
  const uint32_t gap = version == 0 ? kVersion0Gap : 0;
  const uint64_t recordsAt = kGlyphRecordsAt - gap;  // where the records lie in the block as stored
  // The test of unpacked against recordsAt comes before the subtraction, which would otherwise
  // wrap, and the division avoids an overflowing product. In version 1 a block of 708 bytes leaves
  // 320 after the 388, so at most 10 glyphs pass.
  if (dataOffset > uint32_t(imageSize) || largest > kMaxBlock || unpacked > kMaxBlock || Rd32(lz + 4) > lzAvail ||
      unpacked < recordsAt || glyphCount > (unpacked - recordsAt) / kGlyphRecordSize || wideCount > glyphCount)
    return -1;

  // One block: the image copy, the header (24 bytes, the unpacked block and room for the version-0
  // gap), the code index, the wide list and the unpack buffer; all but the copy aligned for what
  // they hold, sized by the real pointer size.
  const size_t copyBytes = (size_t(imageSize) + 7) & ~size_t(7);
  const size_t headerBytes = (size_t(kFileHeaderSize) + unpacked + kVersion0Gap + 7) & ~size_t(7);
  const size_t indexBytes = sizeof(const uint8_t*) * 65536;
  const size_t wideBytes = sizeof(const uint8_t*) * wideCount;
  const size_t total = copyBytes + headerBytes + indexBytes + wideBytes + largest;
  // The block must start zeroed: a null entry in the code index is how Font_FindFileGlyph reports
  // a missing glyph.
  uint8_t* block = static_cast<uint8_t*>(Memory_AllocZero(total, kModule, __LINE__));
  if (!block) return -1;
  uint8_t* copy = block;
  uint8_t* header = block + copyBytes;
  const uint8_t** codeIndex = reinterpret_cast<const uint8_t**>(header + headerBytes);
  const uint8_t** wide = reinterpret_cast<const uint8_t**>(header + headerBytes + indexBytes);
  uint8_t* decode = header + headerBytes + indexBytes + wideBytes;
  // Glyph pixels are read from this copy for as long as the font lives, so the caller's image is
  // no longer needed once set-up has ended.
  std::memcpy(copy, in, size_t(imageSize));
  std::memcpy(header, in, kFileHeaderSize);
  uint8_t* h = header + kFileHeaderSize;
  if (Archive_DecodeLzBounded(lz, lzAvail, h, unpacked) != int64_t(unpacked)) {
    Memory_Free(block);
    return -1;
  }
  if (version == 0) {
    // Opens the gap so that both versions read alike from here on: the byte stored at 276 moves to
    // 320, where the pixel type is read, and the records move from 344 to 388. The zeroed gap also
    // makes the kerning count 0.
    std::memmove(h + 276 + kVersion0Gap, h + 276, unpacked - 276);
    std::memset(h + 276, 0, kVersion0Gap);
  }
  const uint32_t blockSize = unpacked + gap;  // in the version-1 layout
  const uint32_t kerningCount = Rd32(h + 276);
  const uint64_t kerningAt = kGlyphRecordsAt + uint64_t(glyphCount) * kGlyphRecordSize;
  const int pixelType = h[320];
  // Cells and lines no font of the largest size needs are refused, so the cache stays sane.
  const int cellSize = Rd16(h + 266), lineHeight = Rd16(h + 260);
  // The earlier limit on glyphCount guarantees that kerningAt is not past blockSize, so this
  // subtraction cannot wrap.
  if (pixelType > 2 || kerningCount > (blockSize - kerningAt) / sizeof(FONT_KERNING_PAIR) ||
      cellSize > kFontMaxCell || lineHeight > kFontMaxCell) {
    Memory_Free(block);
    return -1;
  }
  const uint8_t* records = h + kGlyphRecordsAt;
  const uint8_t* glyphData = copy + dataOffset;
  const uint64_t glyphDataSize = uint64_t(imageSize) - dataOffset;
  uint32_t wideFound = 0;
  for (uint32_t i = 0; i < glyphCount; ++i) {
    const uint8_t* record = records + uint64_t(i) * kGlyphRecordSize;
    FILE_GLYPH g = ReadGlyph(record);
    if (!GlyphFits(g, pixelType, glyphData, glyphDataSize, largest)) {
      Memory_Free(block);
      return -1;
    }
    if (g.Code <= 0xFFFF) {
      codeIndex[g.Code] = record;  // a later record of the same code wins
    } else {
      // The wide list has room for just the number of codes the image declares, so one more is
      // refused. Fewer are accepted, and the number found is what the record keeps.
      if (wideFound >= wideCount) {
        Memory_Free(block);
        return -1;
      }
      wide[wideFound++] = record;
    }
  }

  // The record gets its pointers only after the checks, so the failures above can free the block
  // without leaving the record pointing into it.
  font->FontFileImage = block;
  font->FontFileImageSize = imageSize;
  font->FontFileHeader = header;
  font->FontFileGlyphInfo = records;
  font->FontFileGlyphData = glyphData;
  font->FontFileCodeIndex = codeIndex;
  font->FontFileWideGlyphs = wide;
  font->FontFileDecodeBuffer = decode;
  font->FontFileGlyphCount = static_cast<int>(glyphCount);
  font->FontFileWideCount = static_cast<int>(wideFound);
  font->FontFileGlyphDataSize = static_cast<int64_t>(glyphDataSize);
  font->FontFileDecodeBufferSize = static_cast<int>(largest);
  font->KerningPairs = kerningCount ? reinterpret_cast<FONT_KERNING_PAIR*>(h + kerningAt) : nullptr;
  if (edgeSize < 0) edgeSize = 0;
  edgeSize = std::min(edgeSize, kFontMaxEdgeSize);
  static const int kImageTypes[3] = {0, 4, 8};
  static const int kFontTypes[3][2] = {{VZ_FONTTYPE_NORMAL, VZ_FONTTYPE_EDGE},
                                       {VZ_FONTTYPE_ANTIALIASING_4X4, VZ_FONTTYPE_ANTIALIASING_EDGE_4X4},
                                       {VZ_FONTTYPE_ANTIALIASING_8X8, VZ_FONTTYPE_ANTIALIASING_EDGE_8X8}};
  font->FontFileImageType = kImageTypes[pixelType];
  // A positive edge picks the edge variant: 4-bit glyphs with an edge of 2 become
  // VZ_FONTTYPE_ANTIALIASING_EDGE_4X4, and without an edge VZ_FONTTYPE_ANTIALIASING_4X4.
  font->FontType = kFontTypes[pixelType][edgeSize > 0 ? 1 : 0];

  font->Thickness = Rd16(h + 256);
  font->Size = Rd16(h + 258);
  font->Height = Rd16(h + 260);
  font->SizeAdjustHeight = Rd16(h + 262);
  font->Italic = h[264];
  font->CellSize = Rd16(h + 266);
  font->CharSet = Rd16(h + 268);
  font->CodePage = Rd16(h + 270);
  font->BaseLine = Rd16(h + 272);
  font->KerningPairCount = kerningCount;
  font->EdgeSize = edgeSize;
  font->Spacing = 0;
  font->LineSpacingValid = 0;
  font->LineSpacing = 0;
  font->CharCodeFormat = -1;
  font->DeleteNotify = nullptr;
  std::memset(font->FontName, 0, sizeof(font->FontName));
  // The name fills the 256 bytes before the thickness, 128 units, of which the last is not taken.
  for (int i = 0; i < 127; ++i) font->FontName[i] = static_cast<char16_t>(Rd16(h + 2 * i));
  std::memset(font->FontNameChar, 0, sizeof(font->FontNameChar));
  Char_ConvertString(font->FontName, -1, Char_GetCurrentWideFormat(), font->FontNameChar, sizeof(font->FontNameChar),
                     Char_GetCurrentCharFormat());
  // From here the delete callback frees the block.
  if (font->EdgeSize > 4 && Font_MakeEdgeImage(font->EdgeSize, &font->EdgeImage) != 0) return -1;
  // Font_SetupCache comes last because it works from the type, edge, cell and height set above,
  // and it replaces the cell and height from the file with the enlarged ones.
  if (FontWin_CreateFont(params, font, 0) != 0 || Font_SetupCache(params, font) != 0) return -1;
  return 0;
}

// Codes up to 0xFFFF are a single table access; higher ones are searched in file order. If a
// higher code occurs twice the first record is used, while for the lower codes the last one is.
const uint8_t* Font_FindFileGlyph(const FONT_RECORD* font, uint32_t code) {
  if (!font->IsFontFile || !font->FontFileCodeIndex) return nullptr;
  if (code <= 0xFFFF) return font->FontFileCodeIndex[code];
  for (int i = 0; i < font->FontFileWideCount; ++i)
    if (Rd32(font->FontFileWideGlyphs[i]) == code) return font->FontFileWideGlyphs[i];
  return nullptr;
}

int Font_RasterizeFileGlyph(FONT_RECORD* font, FONT_GLYPH_ENTRY* entry, const uint8_t* record, uint32_t code,
                            int update) {
  FILE_GLYPH g = ReadGlyph(record);
  const uint8_t* bits = nullptr;
  // A glyph without pixels still goes on to Font_RasterizeGlyph with null bits, so a blank
  // character gets its cache entry and its advance.
  if (g.Width && g.Height) {
    bits = font->FontFileGlyphData + g.Offset;
    if (g.Packed) {
      // Checked at set-up: the head lies inside the image and its size fits the buffer.
      uint64_t avail = uint64_t(font->FontFileGlyphDataSize) - g.Offset;
      uint32_t unpacked = Rd32(bits);
      if (Archive_DecodeLzBounded(bits, avail, font->FontFileDecodeBuffer, unpacked) != int64_t(unpacked)) return -1;
      // The buffer belongs to the whole font, so these bits last only until the next packed glyph
      // is unpacked.
      bits = font->FontFileDecodeBuffer;
    }
  }
  return Font_RasterizeGlyph(font, entry, code, 0, 0, font->FontFileImageType, bits, g.Width, g.Height,
                             static_cast<int>(g.Pitch), g.DrawX, g.DrawY, g.Advance, update);
}

// ---- The built-in font -------------------------------------------------------------------------------

int Font_BuiltinGraphsExist() { return Font_Manager().BuiltinGraphs[0] > 0; }

int Font_MakeBuiltinFont() {
  FONT_MANAGER& m = Font_Manager();
  FONT_CREATE_PARAMS params;
  Font_InitCreateParams(&params);
  // Cleared first and set again only at the end, so the early return on a failed allocation does
  // not leave the font marked as built-in.
  m.DefaultIsBuiltin = 0;
  m.DefaultHandle = Font_CreateFromFontData(&params, kBuiltinFontData, sizeof(kBuiltinFontData), 0, -1,
                                            System_GetAsyncLoadFlag());
  if (m.DefaultHandle > 0) Handle_SetDeleteFlagPtr(m.DefaultHandle, &m.DefaultHandle);
  // The picture and the graphs outlive the font handle: a later call makes a new handle but reuses
  // both if they are still there.
  if (!m.BuiltinPicture) {
    std::vector<uint8_t> picture = Font_MakeBuiltinPicture();
    m.BuiltinPicture = static_cast<uint8_t*>(Memory_Alloc(picture.size(), kModule, __LINE__));
    if (!m.BuiltinPicture) return -1;
    std::memcpy(m.BuiltinPicture, picture.data(), picture.size());
    m.BuiltinPictureSize = static_cast<int>(picture.size());
  }
  if (!Font_BuiltinGraphsExist()) {
    int red = 0, green = 0, blue = 0;
    Graphics_GetTransparentKey(&red, &green, &blue);
    const int optionC = FontGraphicsFront.GetCreateOptionC();
    // The key colour is global state, so the current one is saved above and put back straight
    // after the cutting, whether or not that succeeded.
    Graphics_SetTransparentKey(255, 0, 255);
    FontGraphicsFront.SetCreateOptionC(0);
    // The 128 graphs are cut 16 across and 8 down at 8 x 16 pixels, which uses 128 x 128 pixels,
    // half of the picture's height.
    int made = FontGraphicsFront.CreateTiledGraphsFromFileImage(m.BuiltinPicture, m.BuiltinPictureSize, 128, 16, 8, 8,
                                                                16, m.BuiltinGraphs, 1, 0, nullptr, 0);
    Graphics_SetTransparentKey(red, green, blue);
    FontGraphicsFront.SetCreateOptionC(optionC);
    // Graph values left by a failed cut must not be registered below or drawn as glyphs.
    if (made != 0) std::fill(std::begin(m.BuiltinGraphs), std::end(m.BuiltinGraphs), 0);
    for (int& graph : m.BuiltinGraphs)
      if (graph > 0) Handle_SetDeleteFlagPtr(graph, &graph);
  }
  for (int c = 0; c < 128; ++c) {
    const char16_t text[2] = {static_cast<char16_t>(c), 0};
    // The shapes come from these graphs because the embedded image has no glyphs. The advance of 8
    // equals the width they were cut at, and they are attached on every call since the handle is
    // new each time.
    Font_AddImageGlyphWide(m.DefaultHandle, text, m.BuiltinGraphs[c], 0, 0, 8);
  }
  m.DefaultIsBuiltin = 1;
  return 0;
}

// Frees the picture and the graphs but leaves the default font handle alone. Everything is reset
// to null or 0, so that Font_MakeBuiltinFont makes them afresh.
void Font_ReleaseBuiltin() {
  FONT_MANAGER& m = Font_Manager();
  Memory_Free(m.BuiltinPicture);
  m.BuiltinPicture = nullptr;
  m.BuiltinPictureSize = 0;
  for (int& graph : m.BuiltinGraphs) {
    if (graph > 0) FontGraphicsFront.DeleteGraphHandle(graph, 0);
    graph = 0;
  }
}

}  // namespace VuZor
