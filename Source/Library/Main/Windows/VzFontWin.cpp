// The font back end over the platform's faces: char sets, render scales, the leading adjustment,
// the line metrics and kerning order, glyph rendering into cache slots and the face lists.
#include "VzFontWin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "VzFontInternal.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "Windows/VzWindow.h"
#include "vzplat/Fonts.h"

namespace VuZor {

namespace {

const char kModule[] = "VzFontWin";

// The batch of Font_AddGlyphsToCache: one at a time, on the main thread.
struct GLYPH_BATCH {
  // Set by FontWin_BeginGlyphs and cleared by FontWin_EndGlyphs; FontWin_RenderGlyph compares it
  // with its own record before it uses Metrics.
  FONT_RECORD* Font;
  vzplat::FontTextMetrics Metrics;
};
GLYPH_BATCH g_batch;

// Leaves the new face in data->GdiFont and returns 0, or logs and returns -1. It overwrites the
// pointer without deleting an old face, so the caller releases that first.
int CreateFace(FONT_WIN_DATA* data, const char16_t* face, int height, int weight, int italic, int charSet) {
  int gdi = FontWin_GdiCharSet(charSet);
  if (face && face[0]) {
    // A named face is made in its char set, then the default set, then Shift-JIS; never another face.
    for (int set : {gdi, DEFAULT_CHARSET, SHIFTJIS_CHARSET}) {
      data->GdiFont = vzplat::FontCreate(face, height, weight, italic != 0, set);
      if (data->GdiFont) return 0;
    }
    Log_AddTextUtf16(u"指定のフォントの作成に失敗しました\n");
    return -1;
  }
  // Without a name the demands are loosened step by step: the standard face as asked, then upright
  // in the default char set, then whatever face the platform gives for a null name.
  data->GdiFont = vzplat::FontCreate(u"ＭＳ ゴシック", height, weight, italic != 0, gdi);
  if (!data->GdiFont) data->GdiFont = vzplat::FontCreate(u"ＭＳ ゴシック", height, weight, false, DEFAULT_CHARSET);
  if (!data->GdiFont) data->GdiFont = vzplat::FontCreate(nullptr, height, weight, false, DEFAULT_CHARSET);
  if (data->GdiFont) return 0;
  Log_AddTextUtf16(u"フォントの作成に失敗しました\n");
  return -1;
}

// Whether the face exists in the char set, a leading at sign ignored.
bool FaceInCharSet(const char16_t* face, int charSet) {
  const char16_t* name = face[0] == u'@' ? face + 1 : face;
  char16_t list[16][64];
  int count = Font_EnumFontNamesOfCharSet(list, 16, name, charSet);
  std::vector<char16_t> more;
  char16_t (*names)[64] = list;
  // A full list of 16 may have been cut, so the total is asked for and the names are read again
  // into an array of that size.
  if (count >= 16) {
    count = Font_EnumFontNamesOfCharSet(nullptr, 0, name, charSet);
    // At least one entry is allocated, because an empty vector could hand over a null pointer,
    // which asks for the count instead of the names.
    more.assign(static_cast<size_t>(std::max(count, 1)) * 64, 0);
    names = reinterpret_cast<char16_t (*)[64]>(more.data());
    count = Font_EnumFontNamesOfCharSet(names, count, name, charSet);
  }
  for (int i = 0; i < count; ++i)
    if (std::u16string(names[i]) == name) return true;
  return false;
}

// Clean-up for failures during creation. Pointers and counts are reset as well, so a later release
// of the same record does not free twice.
void ReleaseAll(FONT_RECORD* record) {
  Memory_Free(record->KerningPairs);
  record->KerningPairs = nullptr;
  record->KerningPairCount = 0;
  FontWin_ReleaseHandleData(record);
}

}  // namespace

int FontWin_GdiCharSet(int charSet) {
  // Indexed by the library's char set number; 2 gives 129, for example. Numbers outside 0 to 7
  // give 1, as 0 and 7 do.
  static const int kGdi[8] = {1, 128, 129, 136, 134, 0, 0, 1};
  return charSet >= 0 && charSet < 8 ? kGdi[charSet] : 1;
}

// How many times larger than its final size a glyph is rendered in each direction. Size 16 with
// the 4X4 type makes a face of height 64, and the metrics are divided by 4 again.
int FontWin_RenderScale(int fontType) {
  switch (fontType) {
    case VZ_FONTTYPE_ANTIALIASING_4X4:
    case VZ_FONTTYPE_ANTIALIASING_EDGE_4X4: return 4;
    case VZ_FONTTYPE_ANTIALIASING_8X8:
    case VZ_FONTTYPE_ANTIALIASING_EDGE_8X8: return 8;
    case VZ_FONTTYPE_ANTIALIASING_16X16:
    case VZ_FONTTYPE_ANTIALIASING_EDGE_16X16: return 16;
    default: return 1;
  }
}

// Chooses the glyph format to request and the source type that tells Font_RasterizeGlyph how to
// read the result. The enlarged types ask for monochrome bitmaps, as their grey levels come from
// the scaling; only plain anti-aliasing asks the platform for grey.
void FontWin_GlyphRequest(int fontType, bool textureCache32, unsigned* format, int* sourceType) {
  switch (fontType) {
    case VZ_FONTTYPE_NORMAL:
    case VZ_FONTTYPE_EDGE: *format = GGO_BITMAP, *sourceType = 0; return;
    case VZ_FONTTYPE_ANTIALIASING_4X4:
    case VZ_FONTTYPE_ANTIALIASING_EDGE_4X4: *format = GGO_BITMAP, *sourceType = 1; return;
    case VZ_FONTTYPE_ANTIALIASING_8X8:
    case VZ_FONTTYPE_ANTIALIASING_EDGE_8X8: *format = GGO_BITMAP, *sourceType = 2; return;
    case VZ_FONTTYPE_ANTIALIASING_16X16:
    case VZ_FONTTYPE_ANTIALIASING_EDGE_16X16: *format = GGO_BITMAP, *sourceType = 3; return;
    case VZ_FONTTYPE_ANTIALIASING:
    case VZ_FONTTYPE_ANTIALIASING_EDGE:
      // A 32-bit texture cache gets the finer grey format of 65 levels, other targets the one of
      // 17.
      if (textureCache32) *format = GGO_GRAY8_BITMAP, *sourceType = 7;
      else *format = GGO_GRAY4_BITMAP, *sourceType = 6;
      return;
    default: *format = 0, *sourceType = 0; return;
  }
}

// Finds the height at which the face without its leading is as tall as the requested size. Size 24
// with face height 32 and leading 8 gives ratio -0.75, quotient -32 and adjustment 8, so 32 is
// returned; a quarter of that is leading, which leaves 24.
int FontWin_AdjustedHeight(int size, int faceHeight, int leading) {
  if (leading <= 0 || leading >= faceHeight) return size;  // degenerate metrics: no division by zero
  // In single precision and truncated toward zero, as the face was sized.
  float ratio = static_cast<float>(leading) / static_cast<float>(faceHeight) - 1.0f;
  int adjustment = -(size + static_cast<int>(std::trunc(static_cast<float>(size) / ratio)));
  return size + adjustment;
}

FONT_LINE_METRICS FontWin_LineMetrics(const FONT_FACE_METRICS& face, int firstHeight, int scale, bool italic) {
  if (scale < 1) scale = 1;
  FONT_LINE_METRICS m{};
  // How much the second, enlarged face gained over the first, in final pixels; a face that did not
  // grow gives 0.
  m.SizeAdjustHeight = static_cast<uint16_t>(face.Height > firstHeight ? (face.Height - firstHeight) / scale : 0);
  // Upright cells get 4 pixels of margin, italic ones 35 percent more width plus 5.4 pixels for
  // the slant. A width of 80 at scale 4 gives 24 upright and 32 italic.
  m.CellSize = static_cast<uint16_t>(italic ? (face.MaxCharWidth * 135 / scale + 540) / 100 : face.MaxCharWidth / scale + 4);
  m.Height = static_cast<uint16_t>(face.Height / scale + 1);
  // Rounds to the nearest pixel, halves upward: ascent 54 at scale 4 is 13 rest 2, so 14. At scale
  // 1 both the rest and the half are 0, which adds 1 to each ascent.
  m.BaseLine = static_cast<uint16_t>(face.Ascent / scale + (face.Ascent % scale >= scale / 2 ? 1 : 0));
  return m;
}

// Keeps the pairs sorted by first, then second character. The array must have room for count + 1
// entries, since the tail moves up by one; a pair with an equal key goes in front of the existing
// one.
void FontWin_InsertKerningPair(FONT_KERNING_PAIR* pairs, int count, uint32_t first, uint32_t second, int amount) {
  uint64_t key = uint64_t(first) * 65536 + second;
  int at = 0;
  while (at < count && uint64_t(pairs[at].First) * 65536 + pairs[at].Second < key) ++at;
  std::memmove(pairs + at + 1, pairs + at, sizeof(FONT_KERNING_PAIR) * static_cast<size_t>(count - at));
  pairs[at] = FONT_KERNING_PAIR{first, second, amount, 0};
}

// Makes the face, then fills in the record's line metrics and kerning pairs. On failure after the
// early checks the face, buffers and pairs are released again.
int FontWin_CreateFont(const FONT_CREATE_PARAMS* params, FONT_RECORD* record, int checkFace) {
  if (WindowState.WindowDestroyed) return -1;
  // Nothing is made here for a font that comes from a file.
  if (record->IsFontFile) return 0;
  FONT_WIN_DATA* data = &record->WinData;
  const int scale = FontWin_RenderScale(record->FontType);
  const int s = std::clamp<int>(record->Size, 1, kFontMaxSize) * scale;
  const int weight = std::clamp<int>(record->Thickness, 0, 10) * 100;
  const char16_t* face = record->FontName[0] ? record->FontName : nullptr;
  int height = s, firstHeight = -1;
  vzplat::FontTextMetrics tm{};
  // The first pass makes the face at the plain size and measures its leading; the second makes it
  // again at the corrected height. It stops after one pass when adjustment is off or changes
  // nothing.
  for (int pass = 0; pass < 2; ++pass) {
    FontWin_ReleaseFont(record);
    // Checked on the first pass only, because the name is replaced below by the one the platform
    // reports. The change to char set 0 stays in the record.
    if (pass == 0 && face && checkFace && !FaceInCharSet(face, record->CharSet)) record->CharSet = 0;
    if (CreateFace(data, face, height, weight, record->Italic, record->CharSet) != 0) {
      ReleaseAll(record);
      return -1;
    }
    if (face) {
      // The face pointer refers to this same buffer, so the second pass asks for the reported
      // name.
      std::u16string name = vzplat::FontFaceName(data->GdiFont);
      std::memset(record->FontName, 0, sizeof(record->FontName));
      std::memcpy(record->FontName, name.data(), sizeof(char16_t) * std::min<size_t>(name.size(), 255));
    }
    vzplat::FontGetTextMetrics(data->GdiFont, &tm);
    if (pass > 0 || params->NoSizeAdjust) break;
    firstHeight = tm.Height;
    int adjusted = FontWin_AdjustedHeight(s, tm.Height, tm.InternalLeading + tm.ExternalLeading);
    if (adjusted == s) break;
    height = adjusted;
  }
  // Without size adjustment the loop ends before the first height is noted; using the final height
  // makes SizeAdjustHeight 0.
  if (firstHeight < 0) firstHeight = tm.Height;
  data->FaceMetrics = FONT_FACE_METRICS{tm.Height, tm.Ascent, tm.InternalLeading, tm.ExternalLeading, tm.MaxCharWidth};
  FONT_LINE_METRICS line = FontWin_LineMetrics(data->FaceMetrics, firstHeight, scale, record->Italic != 0);
  record->SizeAdjustHeight = line.SizeAdjustHeight;
  record->CellSize = line.CellSize;
  record->Height = line.Height;
  record->BaseLine = line.BaseLine;
  data->NoOutline = vzplat::FontHasOutlines(data->GdiFont) ? 0 : 1;

  std::vector<vzplat::FontKerningPair> pairs = vzplat::FontGetKerningPairs(data->GdiFont);
  // The count stays 0 until the array is complete, so a failed allocation leaves no count without
  // pairs.
  record->KerningPairCount = 0;
  if (!pairs.empty()) {
    record->KerningPairs = static_cast<FONT_KERNING_PAIR*>(
        Memory_AllocZero(sizeof(FONT_KERNING_PAIR) * pairs.size(), kModule, __LINE__));
    if (!record->KerningPairs) {
      Log_AddTextUtf16(u"カーニングペア情報を格納するメモリの確保に失敗しました in CFont");
      ReleaseAll(record);
      return -1;
    }
    int count = 0;
    // Amounts are brought down to final pixels with a quarter of the scale added first: at scale 4
    // an amount of 11 becomes 3 and 10 becomes 2.
    for (const vzplat::FontKerningPair& p : pairs)
      FontWin_InsertKerningPair(record->KerningPairs, count++, p.First, p.Second, (p.Amount + scale / 4) / scale);
    record->KerningPairCount = static_cast<uint32_t>(count);
  }
  return 0;
}

void FontWin_ReleaseFont(FONT_RECORD* record) {
  if (record->WinData.GdiFont) vzplat::FontDelete(record->WinData.GdiFont);
  record->WinData.GdiFont = nullptr;
}

// Prepares the drawing buffer for faces without outlines and does nothing for the rest. It must
// run after FontWin_CreateFont, which sets NoOutline and CellSize.
int FontWin_CreateGlyphDib(const FONT_CREATE_PARAMS*, FONT_RECORD* record) {
  FONT_WIN_DATA* data = &record->WinData;
  if (!data->NoOutline) return 0;
  // TextOut gives no grey levels: anti-aliased types draw as their monochrome forms.
  switch (record->FontType) {
    case VZ_FONTTYPE_ANTIALIASING:
    case VZ_FONTTYPE_ANTIALIASING_4X4:
    case VZ_FONTTYPE_ANTIALIASING_8X8:
    case VZ_FONTTYPE_ANTIALIASING_16X16: record->FontType = VZ_FONTTYPE_NORMAL; break;
    case VZ_FONTTYPE_ANTIALIASING_EDGE:
    case VZ_FONTTYPE_ANTIALIASING_EDGE_4X4:
    case VZ_FONTTYPE_ANTIALIASING_EDGE_8X8:
    case VZ_FONTTYPE_ANTIALIASING_EDGE_16X16: record->FontType = VZ_FONTTYPE_EDGE; break;
    default: break;
  }
  // Rows are padded to a multiple of 4 bytes, one byte per pixel: a cell of 21 gives a pitch of
  // 24. The buffer covers one square cell.
  data->GlyphDibPitch = (record->CellSize + 3) & ~3;
  data->GlyphDib = static_cast<uint8_t*>(
      Memory_AllocZero(size_t(data->GlyphDibPitch) * record->CellSize, kModule, __LINE__));
  if (!data->GlyphDib) {
    Log_AddTextUtf16(u"フォントキャッシュ用の DIB の作成に失敗しました in CFont");
    ReleaseAll(record);
    return -1;
  }
  return 0;
}

void FontWin_ReleaseHandleData(FONT_RECORD* record) {
  FONT_WIN_DATA* data = &record->WinData;
  Memory_Free(data->OutlineBuffer);
  data->OutlineBuffer = nullptr;
  // The size goes to 0 along with the buffer; otherwise FontWin_RenderGlyph would take the freed
  // buffer as large enough.
  data->OutlineBufferSize = 0;
  FontWin_ReleaseFont(record);
  Memory_Free(data->GlyphDib);
  data->GlyphDib = nullptr;
}

int FontWin_BeginGlyphs(FONT_RECORD* record) {
  if (!record->WinData.GdiFont) {
    Log_AddTextUtf16(u"テキストキャッシュサーフェスのデバイスコンテキストの取得に失敗しました");
    return -1;
  }
  g_batch.Font = record;
  // Taken once per batch, so the glyphs of one batch share the same ascent without asking again
  // for each.
  vzplat::FontGetTextMetrics(record->WinData.GdiFont, &g_batch.Metrics);
  return 0;
}

int FontWin_EndGlyphs(FONT_RECORD*) {
  g_batch.Font = nullptr;
  return 0;
}

// Takes one of three ways: faces without outlines are drawn into the cell buffer, blanks and empty
// glyphs pass on only their advance width, and the rest are fetched as bitmaps in two calls, size
// first and pixels second.
int FontWin_RenderGlyph(FONT_RECORD* record, FONT_GLYPH_ENTRY* entry, uint32_t code, uint32_t selector, int update) {
  FONT_WIN_DATA* data = &record->WinData;
  vzplat::PlatFont* face = data->GdiFont;
  if (!face) return -1;
  const bool blank = code == 32 || code == Font_Manager().IdeographicSpace;
  if (data->NoOutline) {
    int width = 0, height = 0;
    const int cell = record->CellSize;
    vzplat::FontTextOut(face, code, selector, data->GlyphDib, data->GlyphDibPitch, cell, cell, &width, &height);
    // The picture holds one cell: nothing beyond it is read.
    return Font_RasterizeGlyph(record, entry, code, selector, 0, 5, data->GlyphDib,
                               static_cast<uint32_t>(std::min(width, cell)), static_cast<uint32_t>(std::min(height, cell)),
                               data->GlyphDibPitch, 0, 0, width, update) == 0
               ? 0
               : -1;
  }
  unsigned format = 0;
  int sourceType = 0;
  FontWin_GlyphRequest(record->FontType, record->TextureCache && record->TextureBitDepth == 32, &format, &sourceType);
  uint32_t glyph = code;
  // Glyphs are requested by a 16-bit character code, so characters above 0xFFFF and those with a
  // variant selector are looked up first and requested by glyph index.
  if (code > 0xFFFF || selector) {
    glyph = vzplat::FontGlyphIndex(face, code, selector);
    // A face without the variant shapes the character itself, as the shaping engine does.
    if (glyph == 0 && selector) glyph = vzplat::FontGlyphIndex(face, code, 0);
    format |= GGO_GLYPH_INDEX;
  }
  vzplat::FontGlyphMetrics gm{};
  // Without a buffer the call returns the bytes needed and fills the metrics. GDI_ERROR is a
  // failure, while 0 is a valid glyph with no pixels.
  uint32_t size = vzplat::FontGetGlyph(face, glyph, format, &gm, 0, nullptr);
  if (size == GDI_ERROR) {
    Log_AddTextUtf16(u"Win32API GetGlyphOutline が失敗しました\n");
    return -1;
  }
  if (blank)
    return Font_RasterizeGlyph(record, entry, code, selector, 1, sourceType, nullptr, 0, 0, 0, 0, 0, gm.CellIncX, 0);
  if (size == 0)
    return Font_RasterizeGlyph(record, entry, code, selector, 0, 0, nullptr, 0, 0, 0, 0, 0, gm.CellIncX, 0);
  const bool grey = (format & ~GGO_GLYPH_INDEX) != GGO_BITMAP;
  // Grey bitmaps use a byte per pixel, monochrome ones a bit, and both pad rows to 4 bytes: a
  // width of 21 gives 24 or 4. Rows then follow from the total size, which is not 0 at this point.
  const int pitch = static_cast<int>(((grey ? gm.BlackBoxX : (gm.BlackBoxX + 7) / 8) + 3) & ~3u);
  const int rows = static_cast<int>(size) / pitch;
  // The buffer only grows and is kept for later glyphs. Its size is set to 0 before the new
  // allocation, so a failure does not leave the old size standing.
  if (data->OutlineBufferSize < static_cast<int>(size)) {
    Memory_Free(data->OutlineBuffer);
    data->OutlineBufferSize = 0;
    data->OutlineBuffer = static_cast<uint8_t*>(Memory_Alloc(size, kModule, __LINE__));
    if (!data->OutlineBuffer) {
      Log_AddTextUtf16(u"アンチエイリアス文字取得用バッファの確保に失敗しました");
      return -1;
    }
    data->OutlineBufferSize = static_cast<int>(size);
  }
  if (vzplat::FontGetGlyph(face, glyph, format, &gm, size, data->OutlineBuffer) == GDI_ERROR) {
    Log_AddTextUtf16(u"Win32API GetGlyphOutline が失敗しました\n");
    return -1;
  }
  // OriginY counts upward from the baseline, so ascent minus OriginY is the glyph's distance from
  // the top of the line: 30 and 24 give 6. Outside a batch for this font the ascent stored at
  // creation is used.
  const int ascent = g_batch.Font == record ? g_batch.Metrics.Ascent : data->FaceMetrics.Ascent;
  return Font_RasterizeGlyph(record, entry, code, selector, 0, sourceType, data->OutlineBuffer, gm.BlackBoxX,
                             static_cast<uint32_t>(rows), pitch, gm.OriginX, ascent - gm.OriginY, gm.CellIncX, update) == 0
             ? 0
             : -1;
}

int FontWin_EnumFontNames(FONT_ENUM_CONTEXT* context, int perCharSet, int charSet) {
  // The char set filters only when perCharSet is set and the number is not negative; JapaneseOnly
  // counts only when perCharSet is not set.
  const int gdi = perCharSet && charSet >= 0 ? FontWin_GdiCharSet(charSet) : DEFAULT_CHARSET;
  char16_t face[32] = {};
  if (context->Face)
    for (int i = 0; i < 31 && context->Face[i]; ++i) face[i] = context->Face[i];
  std::vector<std::u16string> faces =
      vzplat::FontListFaces(!perCharSet && context->JapaneseOnly, gdi, face[0] ? face : nullptr);
  for (const std::u16string& name : faces) {
    if (name.empty() || name[0] == u'@') continue;  // vertical-writing faces
    // Without a name array the question is just whether a face matches, so the first one settles
    // it.
    if (!context->Names) {
      context->Found = 1;
      return 0;
    }
    // Names are cut to 63 units to leave a terminator in the slot, and duplicates are compared
    // after the cut, so long names that agree in their first 63 units are listed once.
    std::u16string cut = name.substr(0, 63);
    bool known = false;
    for (int i = 0; i < context->Count && !known; ++i) known = cut == context->Names[i];
    if (known) continue;
    std::memset(context->Names[context->Count], 0, sizeof(context->Names[0]));
    std::memcpy(context->Names[context->Count], cut.data(), sizeof(char16_t) * cut.size());
    ++context->Count;
    // A Max of 0 means no limit, so the array must then be large enough for the whole list.
    if (context->Max != 0 && context->Count >= context->Max) break;
  }
  return 0;
}

}  // namespace VuZor
