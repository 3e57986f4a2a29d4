// Direct3D 11 capabilities and formats: what the device can do told to the front, the DXGI format
// of every texture kind and depth buffer chosen once per device, and the colour layouts of those
// formats.
#include <string>

#include "RoVirozeruD3D11Pipeline.h"
#include "RoVirozeruScreen.h"
#include "VzChar.h"
#include "VzGraphicsHw.h"
#include "VzGraphicsHwDisplay.h"
#include "VzLog.h"
#include "VzWindow.h"

namespace VuZor {

// Fills the front's device limits and the two format tables, then serves lookups by format number.
// Graphics_D3D11_ReportCapabilities does the filling: it asks the device about candidates in order
// of preference, stores the first that fits and logs most results. Some entries are copied from
// earlier ones, so its steps must keep their order, and the device and adapter table must be ready
// before it runs. An entry of 0 means that no candidate was supported. The format names and colour
// layouts come from fixed tables and need no device.
int D3D11_TEXTURE_FORMAT_TABLE[51];
// The rows stand for 16, 24 and 32 bit depth. Column 2 is the depth-stencil format, column 1 the
// colour format that reads the same bits, and column 0 the resource format that allows both, which
// is typeless where the row has its own 24 or 32 bit format.
int D3D11_DEPTH_FORMAT_TABLE[3][3];

namespace {

struct FORMAT_NAME {
  int format;
  const char16_t* name;
};
// The numbers are DXGI_FORMAT values and each must agree with its name. A format added to the
// candidates below also needs a row here, or the log calls it unknown.
const FORMAT_NAME kNames[] = {
    {2, u"DXGI_FORMAT_R32G32B32A32_FLOAT"}, {10, u"DXGI_FORMAT_R16G16B16A16_FLOAT"},
    {11, u"DXGI_FORMAT_R16G16B16A16_UNORM"}, {16, u"DXGI_FORMAT_R32G32_FLOAT"},
    {28, u"DXGI_FORMAT_R8G8B8A8_UNORM"},   {34, u"DXGI_FORMAT_R16G16_FLOAT"},
    {35, u"DXGI_FORMAT_R16G16_UNORM"},     {40, u"DXGI_FORMAT_D32_FLOAT"},
    {41, u"DXGI_FORMAT_R32_FLOAT"},        {45, u"DXGI_FORMAT_D24_UNORM_S8_UINT"},
    {49, u"DXGI_FORMAT_R8G8_UNORM"},       {54, u"DXGI_FORMAT_R16_FLOAT"},
    {55, u"DXGI_FORMAT_D16_UNORM"},        {56, u"DXGI_FORMAT_R16_UNORM"},
    {61, u"DXGI_FORMAT_R8_UNORM"},         {71, u"DXGI_FORMAT_BC1_UNORM"},
    {74, u"DXGI_FORMAT_BC2_UNORM"},        {77, u"DXGI_FORMAT_BC3_UNORM"},
    {85, u"DXGI_FORMAT_B5G6R5_UNORM"},     {86, u"DXGI_FORMAT_B5G5R5A1_UNORM"},
    {87, u"DXGI_FORMAT_B8G8R8A8_UNORM"},   {88, u"DXGI_FORMAT_B8G8R8X8_UNORM"},
    {98, u"DXGI_FORMAT_BC7_UNORM"},        {99, u"DXGI_FORMAT_BC7_UNORM_SRGB"},
    {115, u"DXGI_FORMAT_B4G4R4A4_UNORM"},
};

const char16_t* Name16(int format) {
  for (const FORMAT_NAME& n : kNames)
    if (n.format == format) return n.name;
  // A literal is returned even for an unknown number, so callers can append or walk the text
  // without a null test.
  return u"DXGI_FORMAT_UNKNOWN";
}

bool Supports(int format, UINT need) {
  UINT bits = 0;
  // All bits of `need` must be present: a format that can be sampled but not rendered to passes a
  // texture test and fails a drawing test. A failed query counts as unsupported.
  return Graphics_D3D11_DeviceCheckFormatSupport(static_cast<DXGI_FORMAT>(format), &bits) == 0 && (bits & need) == need;
}

// Candidates: a DXGI format (positive), another entry's choice (negative: -1 - entry), or 0 to end.
int Choose(const int* candidates, UINT need) {
  // For the list 88, E(6), 0 the device is asked about 88; if that is refused, whatever entry 6
  // holds is returned.
  for (int i = 0; candidates[i] != 0; ++i) {
    const int c = candidates[i];
    // The referenced entry is taken without a test, even when it is 0, so it must have been filled
    // earlier.
    if (c < 0) return D3D11_TEXTURE_FORMAT_TABLE[-1 - c];
    if (Supports(c, need)) return c;
  }
  return 0;
}
// E(6) is -7, and Choose turns it back with -1 - (-7) = 6. The shift by one keeps a reference to
// entry 0, which is -1, apart from the 0 that ends a list.
constexpr int E(int entry) { return -1 - entry; }

void LogLine(const char16_t* before, const char16_t* value, const char16_t* after) {
  std::u16string line = before;
  line += value;
  line += after;
  Log_AddTextUtf16(line.c_str());
}

}  // namespace

const char* Graphics_D3D11_FormatName(int format) {
  static std::string names[256];
  // The range test comes first because the number indexes the cache.
  if (format < 0 || format > 255) return "DXGI_FORMAT_UNKNOWN";
  // Each name is narrowed once, character by character, which works because the names are plain
  // ASCII. A filled entry is not changed again, so the returned pointer stays valid while the
  // program runs.
  if (names[format].empty())
    for (const char16_t* p = Name16(format); *p; ++p) names[format] += char(*p);
  return names[format].c_str();
}

// Finds the colour layout of a format, building the table on the first call. The result points
// into static storage and must not be freed. It is null for formats without a layout here, such as
// the block compressed 71, 74 and 77.
const COLOR_FORMAT* Graphics_D3D11_GetFormatColorData(int format) {
  struct RECORD {
    int format;
    COLOR_FORMAT color;
  };
  static RECORD records[17];
  static bool made = false;
  if (!made) {
    // A row describes its format in one of two ways: by total depth and channel masks, with
    // channels and bits at 0, or by channel count, bits per channel and a float flag, with depth
    // and masks at 0.
    struct SPEC {
      int format, depth;
      uint32_t r, g, b, a;
      int channels, bits, isFloat;
    };
    static const SPEC specs[17] = {
        {85, 16, 0xf800, 0x07e0, 0x001f, 0, 0, 0, 0},
        {86, 16, 0x7c00, 0x03e0, 0x001f, 0x8000, 0, 0, 0},
        {115, 16, 0x0f00, 0x00f0, 0x000f, 0xf000, 0, 0, 0},
        {28, 32, 0x000000ff, 0x0000ff00, 0x00ff0000, 0xff000000, 0, 0, 0},
        {87, 32, 0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000, 0, 0, 0},
        {88, 32, 0x00ff0000, 0x0000ff00, 0x000000ff, 0, 0, 0, 0},
        {11, 0, 0, 0, 0, 0, 4, 16, 0},
        {10, 0, 0, 0, 0, 0, 4, 16, 1},
        {2, 0, 0, 0, 0, 0, 4, 32, 1},
        {61, 0, 0, 0, 0, 0, 1, 8, 0},
        {56, 0, 0, 0, 0, 0, 1, 16, 0},
        {54, 0, 0, 0, 0, 0, 1, 16, 1},
        {41, 0, 0, 0, 0, 0, 1, 32, 1},
        {49, 0, 0, 0, 0, 0, 2, 8, 0},
        {35, 0, 0, 0, 0, 0, 2, 16, 0},
        {34, 0, 0, 0, 0, 0, 2, 16, 1},
        {16, 0, 0, 0, 0, 0, 2, 32, 1},
    };
    for (int i = 0; i < 17; ++i) {
      const SPEC& s = specs[i];
      records[i].format = s.format;
      // Rows without a depth get it from their channels: format 10 has 4 channels of 16 bits and
      // so 64 bits per pixel, while format 85 states its 16 directly.
      BaseImage_MakeColorFormat(&records[i].color, s.depth ? s.depth : s.channels * s.bits, s.r, s.g, s.b, s.a,
                                s.channels, s.bits, s.isFloat);
    }
    made = true;
  }
  for (const RECORD& r : records)
    if (r.format == format) return &r.color;
  return nullptr;
}

// Fills the capability record and both format tables for the current device and logs the choices.
// The result is 0 in all cases; a missing format shows only as a 0 entry.
int Graphics_D3D11_ReportCapabilities() {
  // A full screen at a resolution mode of its own shows on the chosen display, whose desktop
  // rectangle places it.
  if (Graphics_IsFullScreenWithResMode()) {
    DISPLAY_INFO display;  // the records are set up when they do not exist yet
    // If the display record cannot be read, the old origin is kept.
    if (Graphics_GetDisplayInfo(Graphics_GetCurrentDisplayIndex(), &display) == 0)
      GraphicsScreen.displayOrigin = display.DesktopRect;
  }
  GRAPHICS_DEVICE_CAPS& caps = GraphicsDeviceCaps;
  caps.HasBlendOps = 1;
  // The draws place 2D pixel centres on integer coordinates: the front shifts nothing.
  caps.PixelCentreAligned = 1;
  caps.SquareRequired = 0;
  // The limits are written as constants and not queried. 16384 is the 2D texture limit of feature
  // level 11, and 8 below is the number of simultaneous render targets in Direct3D 11.
  caps.MaxTextureSize = 16384;
  caps.NonPow2Conditional = 1;
  caps.Pow2Required = 0;
  caps.RenderTargetSlots = 8;
  caps.UserShadersAvailable = 1;
  D3D11Front.vertexColorBgra = 1;
  D3D11State.changed = 1;

  const D3D11_ADAPTER_TABLE& adapters = D3D11Adapters;
  // A chosen index outside the table, such as -1, falls back to adapter 0.
  const int chosen = adapters.ChosenAdapter >= 0 && adapters.ChosenAdapter < adapters.AdapterCount ? adapters.ChosenAdapter : 0;
  const char16_t* description = adapters.Adapters[chosen].Desc.Description;
  LogLine(u"Graphics Device:", description, u"\n");
  Char_ConvertString(description, -1, CHAR_CODE_FORMAT_UTF16LE, WindowState.GraphicsDeviceName,
                     sizeof WindowState.GraphicsDeviceName, Char_GetCurrentCharFormat());
  LogLine(u"画面のフォーマットは ", u"DXGI_FORMAT_R8G8B8A8_UNORM", u" です\n");

  int (&depth)[3][3] = D3D11_DEPTH_FORMAT_TABLE;
  // The 16 bit row is set without asking the device. It is also what the deeper rows end up with
  // when their own formats are refused.
  depth[0][0] = DXGI_FORMAT_D16_UNORM, depth[0][1] = DXGI_FORMAT_R16_UNORM, depth[0][2] = DXGI_FORMAT_D16_UNORM;
  LogLine(u"16bit Zバッファフォーマットは ", Name16(depth[0][2]), u" です\n");
  if (Supports(DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_FORMAT_SUPPORT_DEPTH_STENCIL)) {
    // The resource is typeless so that one texture can have both a D24S8 depth view and a shader
    // view that reads the 24 depth bits.
    depth[1][0] = DXGI_FORMAT_R24G8_TYPELESS, depth[1][1] = DXGI_FORMAT_R24_UNORM_X8_TYPELESS,
    depth[1][2] = DXGI_FORMAT_D24_UNORM_S8_UINT;
  } else {
    for (int k = 0; k < 3; ++k) depth[1][k] = depth[0][k];
  }
  LogLine(u"24bit Zバッファフォーマットは ", Name16(depth[1][2]), u" です\n");
  if (Supports(DXGI_FORMAT_D32_FLOAT, D3D11_FORMAT_SUPPORT_DEPTH_STENCIL)) {
    depth[2][0] = DXGI_FORMAT_R32_TYPELESS, depth[2][1] = DXGI_FORMAT_R32_FLOAT, depth[2][2] = DXGI_FORMAT_D32_FLOAT;
  } else {
    // This copies the row above, which may itself be a copy. Without D24S8 and D32 all three rows
    // are the 16 bit one.
    for (int k = 0; k < 3; ++k) depth[2][k] = depth[1][k];
  }
  LogLine(u"32bit Zバッファフォーマットは ", Name16(depth[2][2]), u" です\n");

  int* t = D3D11_TEXTURE_FORMAT_TABLE;
  const UINT tex = D3D11_FORMAT_SUPPORT_TEXTURE2D, draw = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_RENDER_TARGET;
  const int RGBA8 = 28, B565 = 85, B5551 = 86, BX8 = 88, B4444 = 115, R16x4 = 11, F16x4 = 10, F32x4 = 2, R8 = 61,
            R8G8 = 49, R16 = 56, R16G16 = 35, F16 = 54, F16x2 = 34, F32 = 41, F32x2 = 16;
  // Entries 9 and 11 and 0 to 5 are R8G8B8A8 without a test.
  auto pick = [&](int entry, std::initializer_list<int> list, bool drawable) {
    // The array starts as zeros, so a list of up to 7 values is still followed by the 0 that ends
    // Choose.
    int c[8] = {};
    int n = 0;
    for (int v : list) c[n++] = v;
    t[entry] = Choose(c, drawable ? draw : tex);
  };
  // Logs the format name if the entry was filled, otherwise the failure text. A null failure text
  // keeps an empty entry silent.
  auto line = [&](int entry, const char16_t* text, const char16_t* failure) {
    if (t[entry])
      LogLine(text, Name16(t[entry]), u" です\n");
    else if (failure)
      Log_AddTextUtf16(failure);
  };
  // The 16 bit formats come first and R8G8B8A8 last, so a device that refuses both 85 and 86 gets
  // 28.
  pick(6, {B565, B5551, RGBA8}, false);
  line(6, u"16bit カラーフォーマットは ", nullptr);
  // Entry 7 may copy entry 6, so this has to follow the line that fills it.
  pick(7, {BX8, E(6)}, false);
  line(7, u"32bit カラーフォーマットは ", nullptr);
  pick(8, {B4444, RGBA8}, false);
  line(8, u"アルファ付き 16bit カラーフォーマットは ", nullptr);
  // Entries 13 to 18 use this one as a copy or fallback and are filled later.
  t[9] = RGBA8;
  line(9, u"アルファ付き 32bit カラーフォーマットは ", nullptr);
  pick(10, {B5551, RGBA8}, false);
  line(10, u"アルファテスト用 16bit カラーフォーマットは ", nullptr);
  t[11] = RGBA8;
  line(11, u"アルファテスト用 32bit カラーフォーマットは ", nullptr);
  for (int i = 0; i <= 5; ++i) t[i] = RGBA8;
  auto block = [&](int entry, int format, int fallback, const char16_t* text) {
    const bool native = Supports(format, tex);
    // When the format is refused, the log says that it cannot be used, yet the entry still gets
    // the uncompressed fallback. Entry 12 falls back to 10, the others to 9.
    t[entry] = native ? format : t[fallback];
    std::u16string value = native ? std::u16string(u" ") + Name16(format) + u" です" : u"使えません";
    LogLine(text, value.c_str(), u"\n");
  };
  block(12, 71, 10, u"ＤＸＴ１テクスチャフォーマットは");
  t[13] = t[9];
  Log_AddTextUtf16(u"ＤＸＴ２テクスチャフォーマットは使えません\n");
  block(14, 74, 9, u"ＤＸＴ３テクスチャフォーマットは");
  t[15] = t[9];
  Log_AddTextUtf16(u"ＤＸＴ４テクスチャフォーマットは使えません\n");
  block(16, 77, 9, u"ＤＸＴ５テクスチャフォーマットは");
  block(17, 98, 9, u"BC7_UNORM テクスチャフォーマットは");
  block(18, 99, 9, u"BC7_UNORM_SRGB テクスチャフォーマットは");

  struct LIST {
    int entry;
    // The longest list has four values, so at least one trailing 0 remains to end Choose. A list
    // of five would need a larger array.
    int candidates[5];
    const char16_t* line;
    const char16_t* failure;
  };
  // Entries from 35 repeat earlier choices for drawable textures. The fallbacks in the channel
  // lists go to more channels or another width: entry 29 tries one 16 bit float channel, then two,
  // then four, then four of 32 bits.
  static const LIST lists[] = {
      {24, {R16x4}, u"ABGR 整数 16 ビット型カラーフォーマットは ", u"使用できる ABGR 整数 16 ビット型カラーフォーマットがありませんでした\n"},
      {25, {F16x4}, u"ABGR 浮動小数点 16 ビット型カラーフォーマットは ", u"使用できるABGR 浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
      {26, {F32x4, F16x4}, u"ABGR 浮動小数点 32 ビット型カラーフォーマットは ", u"使用できるABGR 浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
      {27, {R8, R8G8, RGBA8}, u"１チャンネル整数 8 ビット型カラーフォーマットは ", u"使用できる１チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"},
      {28, {R16, R16G16, R16x4}, u"１チャンネル整数 16 ビット型カラーフォーマットは ", u"使用できる１チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"},
      {29, {F16, F16x2, F16x4, F32x4}, u"１チャンネル浮動小数点 16 ビット型カラーフォーマットは ", u"使用できる１チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
      {30, {F32, F32x2, F32x4, F16x4}, u"１チャンネル浮動小数点 32 ビット型カラーフォーマットは ", u"使用できる１チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
      {31, {R8G8, RGBA8}, u"２チャンネル整数 8 ビット型カラーフォーマットは ", u"使用できる２チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"},
      {32, {R16G16, R16x4}, u"２チャンネル整数 16 ビット型カラーフォーマットは ", u"使用できる２チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"},
      {33, {F16x2, F16x4, F32x4}, u"２チャンネル浮動小数点 16 ビット型カラーフォーマットは ", u"使用できる２チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
      {34, {F32x2, F32x4, F16x4}, u"２チャンネル浮動小数点 32 ビット型カラーフォーマットは ", u"使用できる２チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
      {35, {B565, BX8, RGBA8}, u"描画用 16bit カラーフォーマットは ", u"使用できる 16bit 描画可能カラーフォーマットが見つかりませんでした\n"},
      {36, {BX8, RGBA8}, u"描画用 32bit カラーフォーマットは ", u"使用できる 32bit 描画可能カラーフォーマットが見つかりませんでした\n"},
      {37, {RGBA8}, u"描画用アルファ付き 32bit カラーフォーマットは ", u"使用できるアルファ付き 32bit 描画可能カラーフォーマットが見つかりませんでした\n"},
      {38, {R16x4}, u"描画用 ABGR 整数 16 ビット型カラーフォーマットは ", u"使用できる描画用 ABGR 整数 16 ビット型カラーフォーマットがありませんでした\n"},
      {39, {F16x4}, u"描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットは ", u"使用できる描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
      {40, {F32x4, F16x4}, u"描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットは ", u"使用できる描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
      {41, {R8, R8G8, RGBA8}, u"描画用１チャンネル整数 8 ビット型カラーフォーマットは ", u"使用できる描画用１チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"},
      {42, {R16, R16G16, R16x4}, u"描画用１チャンネル整数 16 ビット型カラーフォーマットは ", u"使用できる描画用１チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"},
      {43, {F16, F16x2, F16x4, F32x4}, u"描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットは ", u"使用できる描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
      {44, {F32, F32x2, F32x4, F16x4}, u"描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットは ", u"使用できる描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
      {45, {R8G8, RGBA8}, u"描画用２チャンネル整数 8 ビット型カラーフォーマットは ", u"使用できる描画用２チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"},
      {46, {R16G16, R16x4}, u"描画用２チャンネル整数 16 ビット型カラーフォーマットは ", u"使用できる描画用２チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"},
      {47, {F16x2, F16x4, F32x4}, u"描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットは ", u"使用できる描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
      {48, {F32x2, F32x4, F16x4}, u"描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットは ", u"使用できる描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
  };
  for (const LIST& l : lists) {
    // From entry 35 on, the format must also work as a render target. Entries 26 and 40 share a
    // candidate list but can therefore end with different formats.
    t[l.entry] = Choose(l.candidates, l.entry >= 35 ? draw : tex);
    line(l.entry, l.line, l.failure);
  }
  int depthBits = 32;
  Graphics_QueryScreenState(nullptr, nullptr, &depthBits);
  // This reads entries 35 and 36, so it must stay after the loop. Any depth other than 32 takes
  // the 16 bit drawable format.
  t[49] = depthBits == 32 ? t[36] : t[35];
  t[50] = R8;

  // Any level other than 11_1 is logged as 11_0.
  const char16_t* level = D3D11Platform.FeatureLevel == D3D_FEATURE_LEVEL_11_1 ? u"D3D_FEATURE_LEVEL_11_1"
                                                                                : u"D3D_FEATURE_LEVEL_11_0";
  LogLine(u"使用する機能レベル:", level, u"\n");
  Graphics_D3D11_LogFormatNoBreak(u"同時にレンダリングできるバッファの数:%d\n", caps.RenderTargetSlots);
  Graphics_D3D11_LogFormatNoBreak(u"最大テクスチャサイズ　幅:%d 高さ:%d\n", caps.MaxTextureSize, caps.MaxTextureSize);
  // The result is not used: the call builds the colour layout table now, so later calls only
  // search it.
  Graphics_D3D11_GetFormatColorData(DXGI_FORMAT_R8G8B8A8_UNORM);
  return 0;
}

}  // namespace VuZor
