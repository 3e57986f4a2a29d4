// The font back end's rules over the platform's faces: char sets, render scales, the leading
// adjustment, the line metrics and the kerning order.
#include "VzFontWin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "VzLog.h"
#include "vzplat/Fonts.h"

namespace VuZor {

int FontWin_GdiCharSet(int charSet) {
  static const int kGdi[8] = {1, 128, 129, 136, 134, 0, 0, 1};
  return charSet >= 0 && charSet < 8 ? kGdi[charSet] : 1;
}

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

void FontWin_GlyphRequest(int fontType, bool textureCache32, unsigned* format, int* sourceType) {
  switch (fontType) {
    case VZ_FONTTYPE_NORMAL:
    case VZ_FONTTYPE_EDGE: *format = 1, *sourceType = 0; return;
    case VZ_FONTTYPE_ANTIALIASING_4X4:
    case VZ_FONTTYPE_ANTIALIASING_EDGE_4X4: *format = 1, *sourceType = 1; return;
    case VZ_FONTTYPE_ANTIALIASING_8X8:
    case VZ_FONTTYPE_ANTIALIASING_EDGE_8X8: *format = 1, *sourceType = 2; return;
    case VZ_FONTTYPE_ANTIALIASING_16X16:
    case VZ_FONTTYPE_ANTIALIASING_EDGE_16X16: *format = 1, *sourceType = 3; return;
    case VZ_FONTTYPE_ANTIALIASING:
    case VZ_FONTTYPE_ANTIALIASING_EDGE:
      if (textureCache32) *format = 6, *sourceType = 7;
      else *format = 5, *sourceType = 6;
      return;
    default: *format = 0, *sourceType = 0; return;
  }
}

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
  m.SizeAdjustHeight = static_cast<uint16_t>(face.Height > firstHeight ? (face.Height - firstHeight) / scale : 0);
  m.CellSize = static_cast<uint16_t>(italic ? (face.MaxCharWidth * 135 / scale + 540) / 100 : face.MaxCharWidth / scale + 4);
  m.Height = static_cast<uint16_t>(face.Height / scale + 1);
  m.BaseLine = static_cast<uint16_t>(face.Ascent / scale + (face.Ascent % scale >= scale / 2 ? 1 : 0));
  return m;
}

void FontWin_InsertKerningPair(FONT_KERNING_PAIR* pairs, int count, uint32_t first, uint32_t second, int amount) {
  uint64_t key = uint64_t(first) * 65536 + second;
  int at = 0;
  while (at < count && uint64_t(pairs[at].First) * 65536 + pairs[at].Second < key) ++at;
  std::memmove(pairs + at + 1, pairs + at, sizeof(FONT_KERNING_PAIR) * static_cast<size_t>(count - at));
  pairs[at] = FONT_KERNING_PAIR{first, second, amount, 0};
}

namespace {

int CreateFace(FONT_WIN_DATA* data, const char16_t* face, int height, int weight, int italic, int charSet) {
  int gdi = FontWin_GdiCharSet(charSet);
  if (face && face[0]) {
    // A named face is made in its char set, then Shift-JIS, then any; never another face.
    for (int set : {gdi, 1, 128}) {
      data->Face = vzplat::FontCreate(face, height, weight, italic != 0, set);
      if (data->Face) return 0;
    }
    Log_AddTextUtf16(u"指定のフォントの作成に失敗しました\n");
    return -1;
  }
  data->Face = vzplat::FontCreate(u"ＭＳ ゴシック", height, weight, italic != 0, gdi);
  if (!data->Face) data->Face = vzplat::FontCreate(u"ＭＳ ゴシック", height, weight, false, 1);
  if (!data->Face) data->Face = vzplat::FontCreate(nullptr, height, weight, false, 1);
  if (data->Face) return 0;
  Log_AddTextUtf16(u"フォントの作成に失敗しました\n");
  return -1;
}

}  // namespace

int FontWin_CreateFont(FONT_WIN_DATA* data, const char16_t* face, int size, int thickness, int fontType,
                       int charSet, int italic, int noSizeAdjust) {
  FontWin_DeleteFont(data);
  int scale = FontWin_RenderScale(fontType);
  int s = std::clamp(size, 1, kFontMaxSize) * scale;
  int weight = std::clamp(thickness, 0, 10) * 100;
  int height = s, firstHeight = -1;
  vzplat::FontTextMetrics tm{};
  for (int pass = 0; pass < 2; ++pass) {
    if (CreateFace(data, face, height, weight, italic, charSet) != 0) return -1;
    vzplat::FontGetTextMetrics(data->Face, &tm);
    if (pass > 0 || noSizeAdjust) break;
    firstHeight = tm.Height;
    int adjusted = FontWin_AdjustedHeight(s, tm.Height, tm.InternalLeading + tm.ExternalLeading);
    if (adjusted == s) break;
    vzplat::FontDelete(data->Face);
    data->Face = nullptr;
    height = adjusted;
  }
  if (firstHeight < 0) firstHeight = tm.Height;
  std::memset(data->FontName, 0, sizeof(data->FontName));
  if (face && face[0]) {
    std::u16string name = vzplat::FontFaceName(data->Face);
    std::memcpy(data->FontName, name.data(), sizeof(char16_t) * std::min<size_t>(name.size(), 255));
  }
  data->FaceMetrics = FONT_FACE_METRICS{tm.Height, tm.Ascent, tm.InternalLeading, tm.ExternalLeading, tm.MaxCharWidth};
  data->Line = FontWin_LineMetrics(data->FaceMetrics, firstHeight, scale, italic != 0);
  data->NoOutline = vzplat::FontHasOutlines(data->Face) ? 0 : 1;
  std::vector<vzplat::FontKerningPair> pairs = vzplat::FontGetKerningPairs(data->Face);
  data->KerningPairs.assign(pairs.size(), FONT_KERNING_PAIR{});
  int count = 0;
  for (const vzplat::FontKerningPair& p : pairs)
    FontWin_InsertKerningPair(data->KerningPairs.data(), count++, p.First, p.Second, (p.Amount + scale / 4) / scale);
  return 0;
}

void FontWin_DeleteFont(FONT_WIN_DATA* data) {
  if (data->Face) vzplat::FontDelete(data->Face);
  data->Face = nullptr;
  data->KerningPairs.clear();
}

}  // namespace VuZor
