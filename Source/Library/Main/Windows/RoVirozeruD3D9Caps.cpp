// Direct3D 9 capabilities and formats: what the device can do, read after each device is made and
// told to the front; the format of every texture kind and depth buffer; the colour layouts of the
// formats; and whether the screen reads back faster through a lock or a temporary render target.
#include <cstring>
#include <string>

#include "RoVirozeruD3D9Pipeline.h"
#include "RoVirozeruScreen.h"
#include "VzChar.h"
#include "VzLog.h"
#include "VzSystemWin.h"
#include "Windows/VzGraphicsHw.h"
#include "Windows/VzWinAPI.h"
#include "Windows/VzWindow.h"

namespace VuZor {

// A format's position is its index: 0 is D3DFMT_UNKNOWN, 2 is A8R8G8B8 and 22, the last, is
// A32B32G32R32F. An insertion in the middle shifts the index of each format after it.
const D3DFORMAT D3D9_EXPLICIT_FORMAT_TABLE[23] = {
    D3DFMT_UNKNOWN,       D3DFMT_R8G8B8,      D3DFMT_A8R8G8B8,     D3DFMT_X8R8G8B8,     D3DFMT_R5G6B5,
    D3DFMT_X1R5G5B5,      D3DFMT_A1R5G5B5,    D3DFMT_A4R4G4B4,     D3DFMT_R3G3B2,       D3DFMT_A8R3G3B2,
    D3DFMT_X4R4G4B4,      D3DFMT_A2B10G10R10, D3DFMT_G16R16,       D3DFMT_A8B8G8R8,     D3DFMT_X8B8G8R8,
    D3DFMT_A2R10G10B10,   D3DFMT_A16B16G16R16, D3DFMT_R16F,        D3DFMT_G16R16F,      D3DFMT_A16B16G16R16F,
    D3DFMT_R32F,          D3DFMT_G32R32F,     D3DFMT_A32B32G32R32F};

namespace {

// Pairs a format with the ASCII text that Graphics_D3D9_FormatName returns for it.
struct FORMAT_NAME {
  D3DFORMAT format;
  const char* name;
};
// A format without a row here is reported as D3DFMT_UNKNOWN, as happens with A2R10G10B10 or
// X8B8G8R8. Add a row when a new candidate format should show its own name in the log.
const FORMAT_NAME kNames[] = {
    {D3DFMT_R8G8B8, "D3DFMT_R8G8B8"},           {D3DFMT_A8R8G8B8, "D3DFMT_A8R8G8B8"},
    {D3DFMT_X8R8G8B8, "D3DFMT_X8R8G8B8"},       {D3DFMT_R5G6B5, "D3DFMT_R5G6B5"},
    {D3DFMT_X1R5G5B5, "D3DFMT_X1R5G5B5"},       {D3DFMT_A1R5G5B5, "D3DFMT_A1R5G5B5"},
    {D3DFMT_A4R4G4B4, "D3DFMT_A4R4G4B4"},       {D3DFMT_A8B8G8R8, "D3DFMT_A8B8G8R8"},
    {D3DFMT_G16R16, "D3DFMT_G16R16"},           {D3DFMT_A16B16G16R16, "D3DFMT_A16B16G16R16"},
    {D3DFMT_L8, "D3DFMT_L8"},                   {D3DFMT_A8L8, "D3DFMT_A8L8"},
    {D3DFMT_L16, "D3DFMT_L16"},                 {D3DFMT_R16F, "D3DFMT_R16F"},
    {D3DFMT_G16R16F, "D3DFMT_G16R16F"},         {D3DFMT_A16B16G16R16F, "D3DFMT_A16B16G16R16F"},
    {D3DFMT_R32F, "D3DFMT_R32F"},               {D3DFMT_G32R32F, "D3DFMT_G32R32F"},
    {D3DFMT_A32B32G32R32F, "D3DFMT_A32B32G32R32F"}, {D3DFMT_D16, "D3DFMT_D16"},
    {D3DFMT_D24X8, "D3DFMT_D24X8"},             {D3DFMT_D32, "D3DFMT_D32"},
    {D3DFMT_DXT1, "D3DFMT_DXT1"},               {D3DFMT_DXT2, "D3DFMT_DXT2"},
    {D3DFMT_DXT3, "D3DFMT_DXT3"},               {D3DFMT_DXT4, "D3DFMT_DXT4"},
    {D3DFMT_DXT5, "D3DFMT_DXT5"},
};

// Log lines are UTF-16; the format names are ASCII.
std::u16string Wide(const char* s) {
  // Widens byte by byte up to the terminating zero, which is right for ASCII only. The input has
  // to be terminated and must not be null.
  std::u16string out;
  while (*s) out += static_cast<char16_t>(*s++);
  return out;
}

// Joins the three parts first, so that the log receives them in a single call. Both literals must
// be non-null; pass an empty string for a part that is not wanted. No line end is added, so the
// caller puts it in the last part.
void LogLine(const char16_t* before, const std::u16string& value, const char16_t* after) {
  std::u16string line = before;
  line += value;
  line += after;
  Log_AddTextUtf16(line.c_str());
}

// Asks whether the chosen adapter supports the format for this usage while the display runs at the
// back buffer's format. D3D9DeviceInfo.BackBufferFormat must therefore be set before the first
// call. Usage 0 asks for a plain sampled texture, D3DUSAGE_RENDERTARGET for one that can be drawn
// to. Any result other than D3D_OK counts as no.
bool Offered(D3DFORMAT format, DWORD usage, D3DRESOURCETYPE type = D3DRTYPE_TEXTURE) {
  return Graphics_D3D9_Direct3DCheckDeviceFormat(Graphics_D3D9_ChosenAdapter(), D3DDEVTYPE_HAL, D3D9DeviceInfo.BackBufferFormat,
                                                 usage, type, format) == D3D_OK;
}

// A candidate and the name it is logged with (null: its own).
struct CANDIDATE {
  D3DFORMAT format;
  const char* logged;
};

// One row of the format search: the slot to fill, the log text, and up to four formats in order of
// preference. Slots left out of an initializer are zero, which is D3DFMT_UNKNOWN, and that value
// ends the list.
struct ENTRY {
  // Index into D3D9DeviceInfo.TextureFormats.
  int entry;
  // Text logged in front of the chosen format's name.
  const char16_t* role;
  CANDIDATE candidates[4];
  const char16_t* failure;  // its message when none is offered; 0 is stored
};

// Picks the first offered candidate of an entry and logs it; false when none is.
bool Pick(const ENTRY& e, DWORD usage) {
  // The table outlives a single device, so both outcomes write the slot and no choice made for an
  // earlier device can survive in it.
  D3D9_TEXTURE_FORMAT_TABLE& t = D3D9DeviceInfo.TextureFormats;
  for (const CANDIDATE& c : e.candidates) {
    // Reached at the first unused candidate slot. A real format placed behind an unknown one would
    // never be tried.
    if (c.format == D3DFMT_UNKNOWN) break;
    if (!Offered(c.format, usage)) continue;
    t[e.entry] = c.format;
    // The name logged may differ from the format stored, because a candidate can carry a log name
    // of its own.
    LogLine(e.role, Wide(c.logged ? c.logged : Graphics_D3D9_FormatName(c.format)), u" です\n");
    return true;
  }
  t[e.entry] = D3DFMT_UNKNOWN;
  return false;
}

// The back-buffer read test: the time of a lock of the back buffer and of a copy through a
// temporary render target, each with the rows copied into a system-memory surface (-1: failed).
void TimeReadBack(int size, int64_t* lockTime, int64_t* targetTime) {
  // Every surface in the test uses the back buffer's format, so rows can be copied as raw bytes
  // with no conversion.
  const D3DFORMAT format = D3D9DeviceInfo.BackBufferFormat;
  const COLOR_FORMAT* color = Graphics_D3D9_GetFormatColorData(format);
  // A format without a colour record is taken as 4 bytes per pixel. With 4 bytes, a size of 256
  // gives rows of 1024 bytes.
  const int rowBytes = size * (color ? color->BytesPerPixel : 4);
  const RECT rect{0, 0, size, size};
  *lockTime = *targetTime = -1;
  // The common destination of both measurements. If it cannot be created, both times stay at -1
  // and the caller reads that as a failed test.
  IDirect3DSurface9* system = nullptr;
  if (Graphics_D3D9_DeviceCreateOffscreenPlainSurface(static_cast<UINT>(size), static_cast<UINT>(size), format,
                                                      D3DPOOL_SYSTEMMEM, &system, nullptr) != D3D_OK)
    return;
  D3DLOCKED_RECT to{};
  if (Graphics_D3D9_SurfaceLockRect(system, &to, nullptr, 0) == D3D_OK) {
    // The clock starts once the destination is locked, so the first time holds only the back
    // buffer's lock, the row copies and the unlock.
    const int64_t start = System_GetPerformanceCount();
    D3DLOCKED_RECT from{};
    // Direct3D refuses this lock when the back buffer was not created lockable. The time then
    // stays -1, and the second method is still measured.
    if (Graphics_D3D9_SurfaceLockRect(D3D9DeviceInfo.BackBuffer, &from, &rect, D3DLOCK_READONLY) == D3D_OK) {
      // Rows are copied one at a time because the two pitches may differ from each other and may
      // be larger than rowBytes.
      for (int y = 0; y < size; ++y)
        std::memcpy(static_cast<uint8_t*>(to.pBits) + y * to.Pitch, static_cast<uint8_t*>(from.pBits) + y * from.Pitch,
                    static_cast<size_t>(rowBytes));
      Graphics_D3D9_SurfaceUnlockRect(D3D9DeviceInfo.BackBuffer);
      *lockTime = System_GetPerformanceCount() - start;
    }
    Graphics_D3D9_SurfaceUnlockRect(system);
  }
  // The second clock starts before the temporary surfaces are created, so their creation is part
  // of the cost being compared.
  const int64_t start = System_GetPerformanceCount();
  IDirect3DSurface9 *target = nullptr, *copy = nullptr;
  // The steps depend on each other and the chain stops at the first failure. The back buffer is
  // first copied into a target without multisampling, since GetRenderTargetData does not accept a
  // multisampled source. That call then needs a system-memory surface of the same size and format,
  // which is what copy provides.
  bool ok = Graphics_D3D9_DeviceCreateRenderTarget(static_cast<UINT>(size), static_cast<UINT>(size), format,
                                                   D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr) == D3D_OK &&
            Graphics_D3D9_DeviceCreateOffscreenPlainSurface(static_cast<UINT>(size), static_cast<UINT>(size), format,
                                                            D3DPOOL_SYSTEMMEM, &copy, nullptr) == D3D_OK &&
            Graphics_D3D9_DeviceStretchRect(D3D9DeviceInfo.BackBuffer, &rect, target, nullptr, D3DTEXF_NONE) == D3D_OK &&
            Graphics_D3D9_DeviceGetRenderTargetData(target, copy) == D3D_OK;
  D3DLOCKED_RECT read{};
  if (ok && Graphics_D3D9_SurfaceLockRect(copy, &read, nullptr, D3DLOCK_READONLY) == D3D_OK &&
      Graphics_D3D9_SurfaceLockRect(system, &to, nullptr, 0) == D3D_OK) {
    for (int y = 0; y < size; ++y)
      std::memcpy(static_cast<uint8_t*>(to.pBits) + y * to.Pitch, static_cast<uint8_t*>(read.pBits) + y * read.Pitch,
                  static_cast<size_t>(rowBytes));
    Graphics_D3D9_SurfaceUnlockRect(system);
    Graphics_D3D9_SurfaceUnlockRect(copy);
  } else {
    // Marks the run as failed so that the time below is not stored, even if the earlier device
    // calls succeeded.
    ok = false;
  }
  if (copy) Graphics_ReleaseComObject(copy);
  if (target) Graphics_ReleaseComObject(target);
  // Taken after the temporary surfaces are released, so the second time covers their whole life,
  // from creation to release.
  if (ok) *targetTime = System_GetPerformanceCount() - start;
  Graphics_ReleaseComObject(system);
}

}  // namespace

// Searches the name table in order and returns a string literal, which the caller must not free.
// The result is never null, so it can go straight to Wide.
const char* Graphics_D3D9_FormatName(D3DFORMAT format) {
  for (const FORMAT_NAME& n : kNames)
    if (n.format == format) return n.name;
  return "D3DFMT_UNKNOWN";
}

// Returns the colour layout of a format, or null when the table has none, as for the DXT and depth
// formats. The pointer refers to a static record, so it stays valid and must not be freed.
const COLOR_FORMAT* Graphics_D3D9_GetFormatColorData(D3DFORMAT format) {
  struct RECORD {
    D3DFORMAT format;
    COLOR_FORMAT color;
  };
  // Compact source row for a record, in one of two shapes. Packed formats give a depth and colour
  // masks and leave the channel fields at 0. Formats described by channels leave depth and masks
  // at 0 and give the channel count, the bits per channel and whether they are floating point.
  struct SPEC {
    D3DFORMAT format;
    // Zero means the depth is worked out as channels times bits.
    int depth;
    // Masks within one pixel value. For R5G6B5 they are 0xf800, 0x7e0 and 0x1f: five, six and five
    // bits. An alpha mask of 0 means no alpha, even where the depth counts unused bits, as in
    // X8R8G8B8.
    uint32_t r, g, b, a;
    int channels, bits, isFloat;
  };
  static const SPEC specs[] = {
      {D3DFMT_R8G8B8, 24, 0xff0000, 0xff00, 0xff, 0, 0, 0, 0},
      {D3DFMT_A8R8G8B8, 32, 0xff0000, 0xff00, 0xff, 0xff000000, 0, 0, 0},
      {D3DFMT_X8R8G8B8, 32, 0xff0000, 0xff00, 0xff, 0, 0, 0, 0},
      {D3DFMT_R5G6B5, 16, 0xf800, 0x7e0, 0x1f, 0, 0, 0, 0},
      {D3DFMT_X1R5G5B5, 16, 0x7c00, 0x3e0, 0x1f, 0, 0, 0, 0},
      {D3DFMT_A1R5G5B5, 16, 0x7c00, 0x3e0, 0x1f, 0x8000, 0, 0, 0},
      {D3DFMT_A4R4G4B4, 16, 0xf00, 0xf0, 0xf, 0xf000, 0, 0, 0},
      {D3DFMT_R3G3B2, 8, 0xe0, 0x1c, 0x3, 0, 0, 0, 0},
      {D3DFMT_A8R3G3B2, 16, 0xe0, 0x1c, 0x3, 0xff00, 0, 0, 0},
      {D3DFMT_X4R4G4B4, 16, 0xf00, 0xf0, 0xf, 0, 0, 0, 0},
      {D3DFMT_A2B10G10R10, 32, 0x3ff, 0xffc00, 0x3ff00000, 0xc0000000, 0, 0, 0},
      {D3DFMT_A8B8G8R8, 32, 0xff, 0xff00, 0xff0000, 0xff000000, 0, 0, 0},
      {D3DFMT_X8B8G8R8, 32, 0xff, 0xff00, 0xff0000, 0, 0, 0, 0},
      {D3DFMT_A2R10G10B10, 32, 0x3ff00000, 0xffc00, 0x3ff, 0xc0000000, 0, 0, 0},
      {D3DFMT_A16B16G16R16, 0, 0, 0, 0, 0, 4, 16, 0},
      {D3DFMT_G16R16, 0, 0, 0, 0, 0, 2, 16, 0},
      {D3DFMT_L8, 0, 0, 0, 0, 0, 1, 8, 0},
      {D3DFMT_A8L8, 0, 0, 0, 0, 0, 2, 8, 0},  // V8U8 shares this record
      {D3DFMT_L16, 0, 0, 0, 0, 0, 1, 16, 0},
      {D3DFMT_R16F, 0, 0, 0, 0, 0, 1, 16, 1},
      {D3DFMT_G16R16F, 0, 0, 0, 0, 0, 2, 16, 1},
      {D3DFMT_A16B16G16R16F, 0, 0, 0, 0, 0, 4, 16, 1},
      {D3DFMT_R32F, 0, 0, 0, 0, 0, 1, 32, 1},
      {D3DFMT_G32R32F, 0, 0, 0, 0, 0, 2, 32, 1},
      {D3DFMT_A32B32G32R32F, 0, 0, 0, 0, 0, 4, 32, 1},
  };
  constexpr int kCount = sizeof specs / sizeof specs[0];
  // Filled once, on the first call, and kept afterwards. Callers hold pointers into this array, so
  // it must stay static.
  static RECORD records[kCount];
  static bool made = false;
  if (!made) {
    for (int i = 0; i < kCount; ++i) {
      const SPEC& s = specs[i];
      records[i].format = s.format;
      // A16B16G16R16 has depth 0, so it gets 4 * 16 = 64 bits; G32R32F gets 2 * 32 = 64; R5G6B5
      // passes its own 16.
      BaseImage_MakeColorFormat(&records[i].color, s.depth ? s.depth : s.channels * s.bits, s.r, s.g, s.b, s.a,
                                s.channels, s.bits, s.isFloat);
    }
    made = true;
  }
  // V8U8 has no row, so without this change of key the search would return null for it.
  if (format == D3DFMT_V8U8) format = D3DFMT_A8L8;
  for (const RECORD& r : records)
    if (r.format == format) return &r.color;
  return nullptr;
}

// Returns 0 when the depth format can be used with the given target format and -1 when it cannot.
// Both questions have to be asked, as the second one is about the pairing and not about the format
// alone.
int Graphics_D3D9_CheckDepthFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT targetFormat,
                                   D3DFORMAT depthFormat) {
  if (Graphics_D3D9_Direct3DCheckDeviceFormat(adapter, type, adapterFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                              depthFormat) != D3D_OK)
    return -1;
  // A depth format can exist on the adapter and still not work with a particular render target
  // format.
  return Graphics_D3D9_Direct3DCheckDepthStencilMatch(adapter, type, adapterFormat, targetFormat, depthFormat) == D3D_OK
             ? 0
             : -1;
}

// Fills D3D9DeviceInfo, the front's capabilities and the names in WindowState for a device that
// already exists. The order of the steps matters: the back buffer gives its format, and every
// format query after that relies on it. Returns -1 only when a required texture format is missing;
// the steps after that point are then not run. Optional formats that are missing are logged and
// leave the result at 0.
int Graphics_D3D9_SetupCapabilities() {
  D3D9_DEVICE_INFO& info = D3D9DeviceInfo;
  // 1. The back buffer.
  Graphics_D3D9_DeviceGetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &info.BackBuffer);
  Log_AddTextUtf16(u"成功\n");
  // 2. A full screen at a display mode of its own shows on the adapter's display, whose rectangle
  // places the mouse.
  if (Graphics_IsFullScreenWithResMode()) {
    MONITORINFOEXW monitor{};
    // GetMonitorInfo tells the extended structure from the basic one by this size, so it must be
    // set before the call.
    monitor.cbSize = sizeof monitor;
    HMONITOR handle = Graphics_D3D9_Direct3DGetAdapterMonitor(Graphics_D3D9_ChosenAdapter());
    // If the monitor cannot be found or queried, displayOrigin keeps its previous value.
    if (handle && WinAPI_GetMonitorInfo(handle, reinterpret_cast<MONITORINFO*>(&monitor))) {
      const RECT& r = monitor.rcMonitor;
      GraphicsScreen.displayOrigin = RECT_I{r.left, r.top, r.right, r.bottom};
    }
  }
  // 3. Capabilities.
  Graphics_D3D9_DeviceGetDeviceCaps(&info.Caps);
  // A reference, so the size corrections below change info.Caps itself and are also what the
  // capability log prints.
  D3DCAPS9& caps = info.Caps;
  if (caps.MaxTextureWidth == 0) caps.MaxTextureWidth = 256;
  if (caps.MaxTextureHeight == 0) caps.MaxTextureHeight = 256;
  // The low word holds the version as major and minor bytes, and the high word only marks the
  // shader type. 0xFFFE0300 becomes 0x300, version 3.0, which can then be compared with 0x200 and
  // 0x300.
  const DWORD vs = caps.VertexShaderVersion & 0xFFFF, ps = caps.PixelShaderVersion & 0xFFFF;
  info.VertexShader20 = vs >= 0x200;
  info.PixelShader20 = ps >= 0x200;
  // Direct3D 9 requires version 3.0 vertex and pixel shaders to be used together, so both flags
  // are set only when both versions reach 3.0.
  info.VertexShader30 = info.PixelShader30 = vs >= 0x300 && ps >= 0x300;
  info.MaxTextureBlendStages = static_cast<int>(caps.MaxTextureBlendStages);
  info.TempRegister = (caps.PrimitiveMiscCaps & D3DPMISCCAPS_TSSARGTEMP) != 0;
  // Tells whether the device can choose a blend operation other than addition. The log reports
  // subtractive blending as native or emulated from this flag.
  info.BlendOp = (caps.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP) != 0;
  GRAPHICS_DEVICE_CAPS& front = GraphicsDeviceCaps;
  front.HasBlendOps = info.BlendOp;
  front.Pow2Required = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0;
  front.SquareRequired = (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) != 0;
  front.NonPow2Conditional = (caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) != 0;
  // The front has a single limit for both directions, so it gets the smaller one: 8192 by 4096
  // gives 4096.
  front.MaxTextureSize = static_cast<int>(caps.MaxTextureWidth < caps.MaxTextureHeight ? caps.MaxTextureWidth
                                                                                        : caps.MaxTextureHeight);
  // The front sees at most 8 slots, whatever the driver reports. The log further down prints the
  // driver's own number.
  front.RenderTargetSlots = static_cast<int>(caps.NumSimultaneousRTs > 8 ? 8 : caps.NumSimultaneousRTs);
  front.PixelCentreAligned = 0;  // 2D draws go half a pixel up-left
  // User shaders need version 2.0 on both sides; one alone is not enough.
  front.UserShadersAvailable = info.VertexShader20 && info.PixelShader20 ? 1 : 0;
  // A value no setter sends: the next preparation sends both sources.
  D3D9State.diffuseFromVertex = D3D9State.specularFromVertex = 0xFF;
  D3D9State.changed = 1;
  // 4. The adapter.
  D3DADAPTER_IDENTIFIER9 id{};
  Graphics_D3D9_Direct3DGetAdapterIdentifier(0, 0, &id);
  // Forces a terminating zero into the last byte of both arrays, because Wide reads until it finds
  // one.
  id.Driver[sizeof id.Driver - 1] = id.Description[sizeof id.Description - 1] = 0;
  // Has no line end, so the description logged next continues the same line.
  LogLine(u"Driver:", Wide(id.Driver), u"");
  LogLine(u"  Description:", Wide(id.Description), u"\n");
  Char_ConvertString(id.Driver, -1, CHAR_CODE_FORMAT_ASCII, WindowState.GraphicsDriverName,
                     sizeof WindowState.GraphicsDriverName, Char_GetCurrentCharFormat());
  Char_ConvertString(id.Description, -1, CHAR_CODE_FORMAT_ASCII, WindowState.GraphicsDeviceName,
                     sizeof WindowState.GraphicsDeviceName, Char_GetCurrentCharFormat());
  // 5. The back buffer's format.
  D3DSURFACE_DESC desc{};
  // Without a back buffer the description stays zeroed and the format becomes D3DFMT_UNKNOWN.
  if (info.BackBuffer) Graphics_D3D9_SurfaceGetDesc(info.BackBuffer, &desc);
  // Must come before the depth and texture steps, since Offered and depthOffered both read it.
  info.BackBufferFormat = desc.Format;
  if (desc.Format != D3DFMT_X8R8G8B8 && desc.Format != D3DFMT_R5G6B5 && desc.Format != D3DFMT_X1R5G5B5)
    Log_AddFormatUtf16(u"バックバッファが対応していないフォーマット %d です\n", static_cast<int>(desc.Format));
  LogLine(u"画面のフォーマットは ", Wide(Graphics_D3D9_FormatName(desc.Format)), u" です\n");
  // 6. Depth formats.
  D3D9_DEPTH_FORMAT_TABLE& depth = info.DepthFormats;
  // The back buffer's format stands for both the display and the target, so a depth format passes
  // only if it can be used when drawing to the back buffer.
  auto depthOffered = [&](D3DFORMAT f) {
    return Graphics_D3D9_CheckDepthFormat(Graphics_D3D9_ChosenAdapter(), D3DDEVTYPE_HAL, info.BackBufferFormat,
                                          info.BackBufferFormat, f) == 0;
  };
  // The 16-bit entry is set without a query, and D16 is also the last resort of the 24-bit entry.
  depth[0] = D3DFMT_D16;
  depth[1] = depthOffered(D3DFMT_D24X8) ? D3DFMT_D24X8 : depthOffered(D3DFMT_D32) ? D3DFMT_D32 : D3DFMT_D16;
  // Widest first, and the first one offered wins. On a device with both D32 and D24X8, entry 2
  // becomes D32 while entry 1 above becomes D24X8.
  for (D3DFORMAT f : {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D16})
    if (depthOffered(f)) {
      depth[2] = f;
      break;
    }
  LogLine(u"16bit Zバッファフォーマットは ", Wide(Graphics_D3D9_FormatName(depth[0])), u" です\n");
  LogLine(u"24bit Zバッファフォーマットは ", Wide(Graphics_D3D9_FormatName(depth[1])), u" です\n");
  LogLine(u"32bit Zバッファフォーマットは ", Wide(Graphics_D3D9_FormatName(depth[2])), u" です\n");

  // 7. Texture formats.
  D3D9_TEXTURE_FORMAT_TABLE& t = info.TextureFormats;
  // The formats the library cannot start without. Entry 6 has to stay ahead of entry 7, which
  // falls back on its result.
  static const ENTRY required[] = {
      {6, u"16bit カラーフォーマットは ", {{D3DFMT_R5G6B5, nullptr}, {D3DFMT_X1R5G5B5, nullptr}},
       u"使用できる 16bit カラーフォーマットが見つかりませんでした\n"},
      {7, u"32bit カラーフォーマットは ", {{D3DFMT_X8R8G8B8, nullptr}}, nullptr},
      {8, u"アルファ付き 16bit カラーフォーマットは ", {{D3DFMT_A4R4G4B4, nullptr}, {D3DFMT_A8R8G8B8, nullptr}},
       u"使用できるアルファ付き 16bit カラーフォーマットが見つかりませんでした\n"},
      {9, u"アルファ付き 32bit カラーフォーマットは ", {{D3DFMT_A8R8G8B8, nullptr}, {D3DFMT_A4R4G4B4, nullptr}},
       u"使用できるアルファ付き 32bit カラーフォーマットが見つかりませんでした\n"},
      {10, u"アルファテスト用 16bit カラーフォーマットは ",
       {{D3DFMT_A1R5G5B5, nullptr}, {D3DFMT_A8R8G8B8, nullptr}, {D3DFMT_A4R4G4B4, nullptr}},
       u"使用できるアルファテスト用 16bit カラーフォーマットが見つかりませんでした\n"},
      {11, u"アルファテスト用 32bit カラーフォーマットは ",
       {{D3DFMT_A8R8G8B8, nullptr}, {D3DFMT_A1R5G5B5, nullptr}, {D3DFMT_A4R4G4B4, nullptr}},
       u"使用できるアルファテスト用 32bit カラーフォーマットが見つかりませんでした\n"},
  };
  for (const ENTRY& e : required) {
    if (Pick(e, 0)) continue;
    // Handled before the failure text is used, because entry 7 has none: its failure pointer is
    // null.
    if (e.entry == 7) {
      // Without X8R8G8B8 the 32-bit kind takes the 16-bit one.
      t[7] = t[6];
      LogLine(e.role, Wide(Graphics_D3D9_FormatName(t[6])), u" です\n");
      continue;
    }
    Log_AddTextUtf16(e.failure);
    return -1;
  }
  // Keeps 32 if the query leaves the value alone. Any depth other than 16 selects the 32-bit kinds
  // below.
  int colorDepth = 32;
  Graphics_QueryScreenState(nullptr, nullptr, &colorDepth);
  const bool deep = colorDepth != 16;
  // Entries 0 to 5 are chosen from 6 to 11 by screen depth: plain colour, alpha, then alpha test.
  // At 16 bits, entries 2 and 3 take entry 8; otherwise they take entry 9. The required entries
  // must be filled by now.
  t[0] = t[1] = deep ? t[7] : t[6];
  t[2] = t[3] = deep ? t[9] : t[8];
  t[4] = t[5] = deep ? t[11] : t[10];
  static const char16_t* const kDxt[5] = {u"ＤＸＴ１テクスチャフォーマットは", u"ＤＸＴ２テクスチャフォーマットは",
                                          u"ＤＸＴ３テクスチャフォーマットは", u"ＤＸＴ４テクスチャフォーマットは",
                                          u"ＤＸＴ５テクスチャフォーマットは"};
  static const D3DFORMAT kDxtFormats[5] = {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};
  for (int i = 0; i < 5; ++i) {
    const bool native = Offered(kDxtFormats[i], 0);
    // A DXT kind that is not offered gets an uncompressed format, so its slot is usable either
    // way. DXT1 has at most one bit of alpha and takes the 16-bit alpha-test format of entry 10;
    // DXT2 to DXT5 take the 32-bit alpha format of entry 9. DXT5 is i = 4 and lands in entry 16.
    t[12 + i] = native ? kDxtFormats[i] : t[i == 0 ? 10 : 9];
    LogLine(kDxt[i], native ? Wide(Graphics_D3D9_FormatName(kDxtFormats[i])) + u" です" : u"使えません", u"\n");
  }
  t[17] = t[18] = t[9];
  // Cleared on each run, so nothing from an earlier device remains in these entries.
  for (int i = 19; i <= 23; ++i) t[i] = D3DFMT_UNKNOWN;
  // Decides which 16-bit layout entry 35 tries first, so that a 16-bit drawing target matches a
  // 5-6-5 back buffer when it can.
  const bool r565 = info.BackBufferFormat == D3DFMT_R5G6B5;
  const CANDIDATE x555{D3DFMT_X1R5G5B5, "D3DFMT_R5G5B5"};
  // Stores A8R8G8B8 but logs another name, so read the table and not the log to learn what entries
  // 31 and 45 hold.
  const CANDIDATE argbLogged{D3DFMT_A8R8G8B8, "D3DFMT_A8B8G8R8"};
  // Not static, because entry 35 depends on the back buffer's format and has to be rebuilt on each
  // call. Later candidates mostly add channels before giving up precision: entry 30 tries R32F,
  // G32R32F and A32B32G32R32F, and only then the 16-bit A16B16G16R16F. The actual format can
  // therefore have more channels than the entry's role suggests.
  const ENTRY lists[] = {
      {24, u"ABGR 整数 16 ビット型カラーフォーマットは ", {{D3DFMT_A16B16G16R16, nullptr}},
       u"使用できるABGR整数16ビット型カラーフォーマットがありませんでした\n"},
      {25, u"ABGR 浮動小数点 16 ビット型カラーフォーマットは ", {{D3DFMT_A16B16G16R16F, nullptr}},
       u"使用できるABGR浮動小数点16ビット型カラーフォーマットがありませんでした\n"},
      {26, u"ABGR 浮動小数点 32 ビット型カラーフォーマットは ",
       {{D3DFMT_A32B32G32R32F, nullptr}, {D3DFMT_A16B16G16R16F, nullptr}},
       u"使用できるABGR浮動小数点32ビット型カラーフォーマットがありませんでした\n"},
      {27, u"１チャンネル整数 8 ビット型カラーフォーマットは ", {{D3DFMT_A8R8G8B8, nullptr}},
       u"使用できる１チャンネル整数8ビット型カラーフォーマットがありませんでした\n"},
      {28, u"１チャンネル整数 16 ビット型カラーフォーマットは ", {{D3DFMT_G16R16, nullptr}, {D3DFMT_A16B16G16R16, nullptr}},
       u"使用できる１チャンネル整数16ビット型カラーフォーマットがありませんでした\n"},
      {29, u"１チャンネル浮動小数点 16 ビット型カラーフォーマットは ",
       {{D3DFMT_R16F, nullptr}, {D3DFMT_G16R16F, nullptr}, {D3DFMT_A16B16G16R16F, nullptr}, {D3DFMT_A32B32G32R32F, nullptr}},
       u"使用できる１チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n"},
      {30, u"１チャンネル浮動小数点 32 ビット型カラーフォーマットは ",
       {{D3DFMT_R32F, nullptr}, {D3DFMT_G32R32F, nullptr}, {D3DFMT_A32B32G32R32F, nullptr}, {D3DFMT_A16B16G16R16F, nullptr}},
       u"使用できる１チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n"},
      {31, u"２チャンネル整数 8 ビット型カラーフォーマットは ", {argbLogged},
       u"使用できる２チャンネル整数8ビット型カラーフォーマットがありませんでした\n"},
      {32, u"２チャンネル整数 16 ビット型カラーフォーマットは ", {{D3DFMT_G16R16, nullptr}, {D3DFMT_A16B16G16R16, nullptr}},
       u"使用できる２チャンネル整数16ビット型カラーフォーマットがありませんでした\n"},
      {33, u"２チャンネル浮動小数点 16 ビット型カラーフォーマットは ",
       {{D3DFMT_G16R16F, nullptr}, {D3DFMT_A16B16G16R16F, nullptr}, {D3DFMT_A32B32G32R32F, nullptr}},
       u"使用できる２チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n"},
      {34, u"２チャンネル浮動小数点 32 ビット型カラーフォーマットは ",
       {{D3DFMT_G32R32F, nullptr}, {D3DFMT_A32B32G32R32F, nullptr}, {D3DFMT_A16B16G16R16F, nullptr}},
       u"使用できる２チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n"},
      {35, u"描画用 16bit カラーフォーマットは ",
       {r565 ? CANDIDATE{D3DFMT_R5G6B5, nullptr} : x555, r565 ? x555 : CANDIDATE{D3DFMT_R5G6B5, nullptr},
        {D3DFMT_X8R8G8B8, nullptr}},
       u"使用できる描画用 16bit カラーフォーマットがありませんでした\n"},
      {36, u"描画用 32bit カラーフォーマットは ", {{D3DFMT_X8R8G8B8, nullptr}, {D3DFMT_R5G6B5, nullptr}, x555},
       u"使用できる描画用 32bit カラーフォーマットがありませんでした\n"},
      {37, u"描画用アルファ付き 32bit カラーフォーマットは ", {{D3DFMT_A8R8G8B8, nullptr}, {D3DFMT_A4R4G4B4, nullptr}},
       u"使用できる描画用アルファ付き 32bit カラーフォーマットがありませんでした\n"},
      {38, u"描画用 ABGR 整数 16 ビット型カラーフォーマットは ", {{D3DFMT_A16B16G16R16, nullptr}},
       u"使用できる描画用ABGR整数16ビット型カラーフォーマットがありませんでした\n"},
      {39, u"描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットは ", {{D3DFMT_A16B16G16R16F, nullptr}},
       u"使用できる描画用ABGR浮動小数点16ビット型カラーフォーマットがありませんでした\n"},
      {40, u"描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットは ",
       {{D3DFMT_A32B32G32R32F, nullptr}, {D3DFMT_A16B16G16R16F, nullptr}},
       u"使用できる描画用ABGR浮動小数点32ビット型カラーフォーマットがありませんでした\n"},
      {41, u"描画用１チャンネル整数 8 ビット型カラーフォーマットは ",
       {{D3DFMT_L8, nullptr}, {D3DFMT_A8L8, nullptr}, {D3DFMT_A8R8G8B8, nullptr}},
       u"使用できる描画用１チャンネル整数8ビット型カラーフォーマットがありませんでした\n"},
      {42, u"描画用１チャンネル整数 16 ビット型カラーフォーマットは ",
       {{D3DFMT_L16, nullptr}, {D3DFMT_G16R16, nullptr}, {D3DFMT_A16B16G16R16, nullptr}},
       u"使用できる描画用１チャンネル整数16ビット型カラーフォーマットがありませんでした\n"},
      {43, u"描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットは ",
       {{D3DFMT_R16F, nullptr}, {D3DFMT_G16R16F, nullptr}, {D3DFMT_A16B16G16R16F, nullptr}, {D3DFMT_A32B32G32R32F, nullptr}},
       u"使用できる描画用１チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n"},
      {44, u"描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットは ",
       {{D3DFMT_R32F, nullptr}, {D3DFMT_G32R32F, nullptr}, {D3DFMT_A32B32G32R32F, nullptr}, {D3DFMT_A16B16G16R16F, nullptr}},
       u"使用できる描画用１チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n"},
      {45, u"描画用２チャンネル整数 8 ビット型カラーフォーマットは ", {{D3DFMT_A8L8, nullptr}, argbLogged},
       u"使用できる描画用２チャンネル整数8ビット型カラーフォーマットがありませんでした\n"},
      {46, u"描画用２チャンネル整数 16 ビット型カラーフォーマットは ", {{D3DFMT_G16R16, nullptr}, {D3DFMT_A16B16G16R16, nullptr}},
       u"使用できる描画用２チャンネル整数16ビット型カラーフォーマットがありませんでした\n"},
      {47, u"描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットは ",
       {{D3DFMT_G16R16F, nullptr}, {D3DFMT_A16B16G16R16F, nullptr}, {D3DFMT_A32B32G32R32F, nullptr}},
       u"使用できる描画用２チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n"},
      {48, u"描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットは ",
       {{D3DFMT_G32R32F, nullptr}, {D3DFMT_A32B32G32R32F, nullptr}, {D3DFMT_A16B16G16R16F, nullptr}},
       u"使用できる描画用２チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n"},
  };
  // Entries 24 to 34 are only sampled, while those from 35 on are drawn to and must be offered as
  // render targets. The split depends on the numbering, so a new drawing kind needs a number of 35
  // or higher. A missing format leaves D3DFMT_UNKNOWN in its slot, and the setup goes on.
  for (const ENTRY& e : lists)
    if (!Pick(e, e.entry >= 35 ? D3DUSAGE_RENDERTARGET : 0)) Log_AddTextUtf16(e.failure);
  // Must follow the loop above, which fills entries 35 and 36. The test is for exactly 32 here,
  // not for anything but 16 as with entries 0 to 5.
  t[49] = colorDepth == 32 ? t[36] : t[35];
  t[50] = colorDepth == 32 ? t[11] : t[10];

  // 8. Vertex texture fetch: logged only.
  static const std::pair<D3DFORMAT, const char16_t*> kFetch[5] = {
      {D3DFMT_A8R8G8B8, u"A8R8G8B8"}, {D3DFMT_X8R8G8B8, u"X8R8G8B8"}, {D3DFMT_R5G6B5, u"R5G6B5"},
      {D3DFMT_A1R5G5B5, u"A1R5G5B5"}, {D3DFMT_X1R5G5B5, u"X1R5G5B5"}};
  // Nothing is stored from these queries.
  for (const auto& [format, name] : kFetch)
    LogLine(name,
            Offered(format, D3DUSAGE_QUERY_VERTEXTEXTURE) ? u" カラーフォーマットは頂点テクスチャフェッチに使用できます"
                                                          : u" カラーフォーマットは頂点テクスチャフェッチに使用できません",
            u"\n");

  // 9. The capability log.
  Log_AddFormatUtf16(u"一度に描画できるプリミティブの最大数:%d\n", static_cast<int>(caps.MaxPrimitiveCount));
  Log_AddFormatUtf16(u"対応している最大頂点インデックス:%d\n", static_cast<int>(caps.MaxVertexIndex));
  Log_AddFormatUtf16(u"同時にレンダリングできるバッファの数:%d\n", static_cast<int>(caps.NumSimultaneousRTs));
  Log_AddFormatUtf16(u"最大テクスチャサイズ　幅:%d 高さ:%d\n", static_cast<int>(caps.MaxTextureWidth),
                     static_cast<int>(caps.MaxTextureHeight));
  LogLine(u"テクスチャステージテンポラリレジスタ：", info.TempRegister ? u"使用可" : u"使用不可", u"\n");
  LogLine(u"減算合成のハードウェア対応：", info.BlendOp ? u"ネイティブ" : u"エミュレート", u"\n");
  // Without hardware shaders the version in the device's capabilities is that of the emulation, so
  // the adapter's own version is logged from the separately kept AdapterVertexShaderVersion.
  if (!info.HardwareShader) {
    Log_AddFormatUtf16(u"ハードウェア頂点シェーダーバージョンコード：%x\n",
                       static_cast<unsigned>(info.AdapterVertexShaderVersion & 0xFFFF));
    Log_AddFormatUtf16(u"エミュレーション頂点シェーダーバージョンコード：%x\n", static_cast<unsigned>(vs));
  } else {
    Log_AddFormatUtf16(u"ハードウェア頂点シェーダーバージョンコード：%x\n", static_cast<unsigned>(vs));
    Log_AddTextUtf16(u"エミュレーション頂点シェーダーバージョンコード：エミュレーション無し\n");
  }
  Log_AddFormatUtf16(u"ピクセルシェーダーバージョンコード：%x\n", static_cast<unsigned>(ps));

  // 10. The back-buffer read test: only the third pass counts.
  info.BackBufferLockPreferred = 0;
  // The side of the test square, halved until it fits the screen: 640 by 480 keeps 256, while 200
  // by 150 goes down to 128. A screen size of 0 brings it to 0, and the test is skipped.
  int size = 256;
  int width = 0, height = 0;
  Graphics_QueryScreenState(&width, &height, nullptr);
  // The effective size stands in when the query gives no usable one.
  if (width <= 0) width = GraphicsScreen.effectiveWidth;
  if (height <= 0) height = GraphicsScreen.effectiveHeight;
  while (size > width || size > height) size /= 2;
  int64_t lockTime = -1, targetTime = -1;
  // Each pass sets both times back to -1 before measuring, so an earlier success cannot hide a
  // failure in the last pass.
  for (int pass = 0; pass < 3 && size > 0; ++pass) TimeReadBack(size, &lockTime, &targetTime);
  // One failed method is enough to end here with the lock not preferred, even if the lock itself
  // worked, because there is nothing to compare it with.
  if (lockTime < 0 || targetTime < 0) {
    Log_AddTextUtf16(u"バックバッファはロックできません\n");
  } else {
    // Only the printed values are converted to nanoseconds and narrowed to int; the decision below
    // compares the raw counts.
    Log_AddFormatUtf16(u"バックバッファロック転送の時間:%dnsec  一時的な描画可能バッファを使用した転送の時間:%dnsec\n",
                       static_cast<int>(System_PerformanceCountToNs(lockTime)),
                       static_cast<int>(System_PerformanceCountToNs(targetTime)));
    // The lock has to be strictly faster, so a tie goes to the temporary render target.
    if (lockTime < targetTime) {
      info.BackBufferLockPreferred = 1;
      Log_AddTextUtf16(u"バックバッファロックを使用します\n");
    } else {
      Log_AddTextUtf16(u"バックバッファロックを使用しません\n");
    }
  }
  return 0;
}

}  // namespace VuZor
