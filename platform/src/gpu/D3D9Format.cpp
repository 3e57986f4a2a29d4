// What the Direct3D 9 face offers: how each format lives in GL, which uses it supports, the device's
// capabilities, and the script statements that change these answers.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "gpu/D3D9Objects.h"

namespace vzplat::gpu {

namespace {

// Swizzles: 0 keeps the channel; GL_ZERO is 0 too, so -1 stands for it.
constexpr GLint kR = GL_RED, kG = GL_GREEN, kOne = GL_ONE, kZero = -1;

// Every format the face knows; internal 0: memory only (system-memory and scratch resources).
const Format9 kFormats[] = {
    {D3DFMT_R8G8B8, "R8G8B8", 3, false, false, 0, 0, 0, {}, false, nullptr},
    {D3DFMT_A8R8G8B8, "A8R8G8B8", 4, false, false, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {}, true, nullptr},
    {D3DFMT_X8R8G8B8, "X8R8G8B8", 4, false, false, GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, {}, true, nullptr},
    {D3DFMT_R5G6B5, "R5G6B5", 2, false, false, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {}, true, nullptr},
    {D3DFMT_X1R5G5B5, "X1R5G5B5", 2, false, false, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV,
     {0, 0, 0, kOne}, true, nullptr},
    {D3DFMT_A1R5G5B5, "A1R5G5B5", 2, false, false, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {}, true, nullptr},
    {D3DFMT_A4R4G4B4, "A4R4G4B4", 2, false, false, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {}, true, nullptr},
    {D3DFMT_R3G3B2, "R3G3B2", 1, false, false, 0, 0, 0, {}, false, nullptr},
    {D3DFMT_A8, "A8", 1, false, false, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {kZero, kZero, kZero, kR}, false, nullptr},
    {D3DFMT_A8R3G3B2, "A8R3G3B2", 2, false, false, 0, 0, 0, {}, false, nullptr},
    {D3DFMT_X4R4G4B4, "X4R4G4B4", 2, false, false, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV,
     {0, 0, 0, kOne}, true, nullptr},
    {D3DFMT_A2B10G10R10, "A2B10G10R10", 4, false, false, GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, {},
     true, nullptr},
    {D3DFMT_A8B8G8R8, "A8B8G8R8", 4, false, false, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {}, true, nullptr},
    {D3DFMT_X8B8G8R8, "X8B8G8R8", 4, false, false, GL_RGB8, GL_RGBA, GL_UNSIGNED_BYTE, {}, true, nullptr},
    {D3DFMT_G16R16, "G16R16", 4, false, false, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, {kR, kG, kOne, kOne}, true, nullptr},
    {D3DFMT_A2R10G10B10, "A2R10G10B10", 4, false, false, GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, {},
     true, nullptr},
    {D3DFMT_A16B16G16R16, "A16B16G16R16", 8, false, false, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, {}, true, nullptr},
    {D3DFMT_L8, "L8", 1, false, false, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {kR, kR, kR, kOne}, true, nullptr},
    {D3DFMT_A8L8, "A8L8", 2, false, false, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {kR, kR, kR, kG}, true, nullptr},
    {D3DFMT_V8U8, "V8U8", 2, false, false, 0, 0, 0, {}, false, nullptr},
    {D3DFMT_L16, "L16", 2, false, false, GL_R16, GL_RED, GL_UNSIGNED_SHORT, {kR, kR, kR, kOne}, true, nullptr},
    {D3DFMT_D16, "D16", 2, false, true, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, {}, false, nullptr},
    {D3DFMT_D24X8, "D24X8", 4, false, true, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, {}, false,
     nullptr},
    {D3DFMT_D24S8, "D24S8", 4, false, true, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, {}, false,
     nullptr},
    {D3DFMT_D32, "D32", 4, false, true, 0, 0, 0, {}, false, nullptr},
    {D3DFMT_R16F, "R16F", 2, false, false, GL_R16F, GL_RED, GL_HALF_FLOAT, {kR, kOne, kOne, kOne}, true, nullptr},
    {D3DFMT_G16R16F, "G16R16F", 4, false, false, GL_RG16F, GL_RG, GL_HALF_FLOAT, {kR, kG, kOne, kOne}, true, nullptr},
    {D3DFMT_A16B16G16R16F, "A16B16G16R16F", 8, false, false, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, {}, true, nullptr},
    {D3DFMT_R32F, "R32F", 4, false, false, GL_R32F, GL_RED, GL_FLOAT, {kR, kOne, kOne, kOne}, true, nullptr},
    {D3DFMT_G32R32F, "G32R32F", 8, false, false, GL_RG32F, GL_RG, GL_FLOAT, {kR, kG, kOne, kOne}, true, nullptr},
    {D3DFMT_A32B32G32R32F, "A32B32G32R32F", 16, false, false, GL_RGBA32F, GL_RGBA, GL_FLOAT, {}, true, nullptr},
    {D3DFMT_DXT1, "DXT1", 8, true, false, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, {}, false,
     "GL_EXT_texture_compression_s3tc"},
    {D3DFMT_DXT2, "DXT2", 16, true, false, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, {}, false,
     "GL_EXT_texture_compression_s3tc"},
    {D3DFMT_DXT3, "DXT3", 16, true, false, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, {}, false,
     "GL_EXT_texture_compression_s3tc"},
    {D3DFMT_DXT4, "DXT4", 16, true, false, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, {}, false,
     "GL_EXT_texture_compression_s3tc"},
    {D3DFMT_DXT5, "DXT5", 16, true, false, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, {}, false,
     "GL_EXT_texture_compression_s3tc"},
};

// What the script statements have set, with the lock that Script9_Line and Script9_Reset hold
// while they change it.
struct ScriptState {
  std::mutex lock;
  Script9 script;
};

// Built on the first call and never deleted, so references into it stay valid until the process
// ends, even while other static objects are being destroyed.
ScriptState& State9() {
  static ScriptState* state = new ScriptState;
  return *state;
}

// Base 0 lets a script write 16, 0x10 or 020 for the same value. The whole text must be used up,
// so "12x" fails, and so does an empty text. *v is written even when the result is false.
bool ParseNumber(const std::string& text, long long* v) {
  char* end = nullptr;
  *v = std::strtoll(text.c_str(), &end, 0);
  return !text.empty() && end && !*end;
}

// A format by number or by name, with or without "D3DFMT_".
bool ParseFormat(const std::string& text, int* format) {
  long long v = 0;
  // Numbers come first and are not checked against kFormats, so a script can also answer for a
  // format the table lacks.
  if (ParseNumber(text, &v)) {
    *format = static_cast<int>(v);
    return true;
  }
  // The prefix is seven characters long: "D3DFMT_A8" becomes "A8". The rest must match a table
  // name exactly, including case.
  const std::string name = text.rfind("D3DFMT_", 0) == 0 ? text.substr(7) : text;
  for (const Format9& f : kFormats)
    if (name == f.name) {
      *format = static_cast<int>(f.format);
      return true;
    }
  return false;
}

// Usage words or a number: "rendertarget", "depthstencil", "vertextexture", "0x1", "any".
bool ParseUsage(const std::string& text, DWORD* usage) {
  long long v = 0;
  // "any" sets all bits, the key Format9_Supported falls back to when no entry has the exact
  // usage. The words name one use each; a combination has to be given as a number, such as 0x3 for
  // render target plus depth-stencil.
  if (text == "any") *usage = ~0u;
  else if (text == "rendertarget") *usage = D3DUSAGE_RENDERTARGET;
  else if (text == "depthstencil") *usage = D3DUSAGE_DEPTHSTENCIL;
  else if (text == "vertextexture") *usage = D3DUSAGE_QUERY_VERTEXTEXTURE;
  else if (ParseNumber(text, &v)) *usage = static_cast<DWORD>(v);
  else return false;
  return true;
}

// The capability fields a script may set.
struct CapsField {
  const char* name;
  // Caps9_Fill copies a whole DWORD to this offset, so only four-byte integer members belong in
  // the table. A float member would receive the integer's bit pattern instead of its value.
  size_t offset;
  // Marks the two fields that also accept "major.minor" text, and tells which version macro
  // encodes it.
  bool vertexVersion, pixelVersion;
};
// Takes the text and the offset from the same token, so the name a script uses cannot drift from
// the member it changes.
#define VZ_CAPS_FIELD(f) {#f, offsetof(D3DCAPS9, f), false, false}
const CapsField kCapsFields[] = {
    {"VertexShaderVersion", offsetof(D3DCAPS9, VertexShaderVersion), true, false},
    {"PixelShaderVersion", offsetof(D3DCAPS9, PixelShaderVersion), false, true},
    VZ_CAPS_FIELD(PrimitiveMiscCaps),
    VZ_CAPS_FIELD(TextureCaps),
    VZ_CAPS_FIELD(TextureFilterCaps),
    VZ_CAPS_FIELD(RasterCaps),
    VZ_CAPS_FIELD(DevCaps),
    VZ_CAPS_FIELD(MaxTextureWidth),
    VZ_CAPS_FIELD(MaxTextureHeight),
    VZ_CAPS_FIELD(MaxAnisotropy),
    VZ_CAPS_FIELD(MaxTextureBlendStages),
    VZ_CAPS_FIELD(MaxSimultaneousTextures),
    VZ_CAPS_FIELD(MaxActiveLights),
    VZ_CAPS_FIELD(MaxPrimitiveCount),
    VZ_CAPS_FIELD(MaxVertexIndex),
    VZ_CAPS_FIELD(MaxVertexShaderConst),
    VZ_CAPS_FIELD(NumSimultaneousRTs),
    VZ_CAPS_FIELD(StretchRectFilterCaps),
};
#undef VZ_CAPS_FIELD

}  // namespace

// Null for a format outside the table, which a script can still name by number; callers have to
// test for it.
const Format9* Format9_Of(D3DFORMAT format) {
  for (const Format9& f : kFormats)
    if (f.format == format) return &f;
  return nullptr;
}

// bytes counts one pixel in plain formats but one 4x4 block in compressed ones, and a partly
// covered block counts in full. At width 10, DXT1 gives (10 + 3) / 4 = 3 blocks, or 24 bytes,
// while A8R8G8B8 gives 40.
UINT Format9_RowBytes(const Format9& f, UINT width) {
  return f.compressed ? (width + 3) / 4 * static_cast<UINT>(f.bytes) : width * static_cast<UINT>(f.bytes);
}

// Counts rows of blocks for compressed formats, to match Format9_RowBytes: a 10x10 DXT1 image has
// 3 rows of 24 bytes, 72 in all.
UINT Format9_Rows(const Format9& f, UINT height) { return f.compressed ? (height + 3) / 4 : height; }

// Script answers win over everything below, even for formats the table lacks or keeps in memory
// only. Without one, the table entry decides, narrowed by the GL extension, the usage and the
// resource type.
bool Format9_Supported(D3DFORMAT format, DWORD usage, D3DRESOURCETYPE type, bool recording) {
  const Script9& s = Script9_Current();
  // The usage must be equal as a whole, so an entry for 0x1 does not answer for 0x1 combined with
  // other bits. The resource type is not part of the key: one entry answers for all types.
  auto it = s.formats.find({static_cast<int>(format), usage});
  if (it == s.formats.end()) it = s.formats.find({static_cast<int>(format), ~0u});
  if (it != s.formats.end()) return it->second;
  const Format9* f = Format9_Of(format);
  if (!f || !f->internal) return false;
  // While recording, GL is not asked, so the DXT formats pass this step whatever extensions the
  // context has.
  if (!recording && f->extension && !GlCore_HasExtension(f->extension)) return false;
  // Must return before the next test, which turns away all depth formats that come without this
  // usage.
  if (usage & D3DUSAGE_DEPTHSTENCIL) return f->depth && type == D3DRTYPE_SURFACE;
  if (f->depth) return false;
  if ((usage & D3DUSAGE_RENDERTARGET) && !f->renderable) return false;
  if (type == D3DRTYPE_VOLUMETEXTURE && f->compressed) return false;
  return true;
}

// Hands out the live state, not a copy, so later statements and resets show through the reference.
const Script9& Script9_Current() { return State9().script; }

// Drops all overrides at once. A D3DCAPS9 that Caps9_Fill has already written keeps its values.
void Script9_Reset() {
  ScriptState& s = State9();
  std::lock_guard<std::mutex> lock(s.lock);
  s.script = Script9{};
}

// There are three outcomes. A line whose first word does not begin with "d3d9" leaves *known false
// and returns true; a line that was applied gives true for both; a line that is ours but
// unreadable sets *known, returns false and explains itself in *error, which may be null.
bool Script9_Line(const std::vector<std::string>& w, bool* known, std::string* error) {
  *known = !w.empty() && w[0].rfind("d3d9", 0) == 0;
  if (!*known) return true;
  ScriptState& state = State9();
  std::lock_guard<std::mutex> lock(state.lock);
  Script9& s = state.script;
  auto bad = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  long long a = 0, b = 0, c = 0;
  int format = 0;
  // Word counts and parsing are part of each condition, so a known statement with a malformed
  // argument usually falls through to the general message at the end.
  if (w[0] == "d3d9ex" && w.size() == 2 && (w[1] == "yes" || w[1] == "no")) {
    s.ex = w[1] == "yes";
  } else if (w[0] == "d3d9-caps" && w.size() == 3) {
    for (const CapsField& f : kCapsFields) {
      if (w[1] != f.name) continue;
      DWORD value = 0;
      const size_t dot = w[2].find('.');
      // "3.0" for VertexShaderVersion becomes D3DVS_VERSION(3, 0), which is 0xFFFE0300. Text
      // without a dot is taken as the raw value, so "3" would store just 3.
      if ((f.vertexVersion || f.pixelVersion) && dot != std::string::npos) {
        const int major = std::atoi(w[2].substr(0, dot).c_str()), minor = std::atoi(w[2].substr(dot + 1).c_str());
        value = f.vertexVersion ? D3DVS_VERSION(major, minor) : D3DPS_VERSION(major, minor);
      } else if (ParseNumber(w[2], &a)) {
        value = static_cast<DWORD>(a);
      } else {
        return bad("cannot read the value " + w[2]);
      }
      // Only remembered here; it reaches a device's capabilities when Caps9_Fill next runs. A
      // later statement for the same field replaces it.
      s.caps[f.name] = value;
      return true;
    }
    return bad("unknown capability " + w[1]);
  } else if (w[0] == "d3d9-format" && (w.size() == 3 || w.size() == 4) && (w[2] == "yes" || w[2] == "no") &&
             ParseFormat(w[1], &format)) {
    // Leaving out the usage means the same as "any". After "d3d9-format DXT1 no" and "d3d9-format
    // DXT1 yes 0", DXT1 is supported for usage 0 and refused for other usages, in whichever order
    // the two lines came.
    DWORD usage = ~0u;
    if (w.size() == 4 && !ParseUsage(w[3], &usage)) return bad("unknown usage " + w[3]);
    s.formats[{format, usage}] = w[2] == "yes";
  } else if (w[0] == "d3d9-multisample" && w.size() == 4 && ParseFormat(w[1], &format) && ParseNumber(w[2], &a) &&
             ParseNumber(w[3], &b)) {
    s.multisample[{format, static_cast<int>(a)}] = static_cast<int>(b);
  } else if (w[0] == "d3d9-desktop" && (w.size() == 4 || w.size() == 5) && ParseFormat(w[1], &format) &&
             ParseNumber(w[2], &a) && ParseNumber(w[3], &b) && (w.size() == 4 || ParseNumber(w[4], &c))) {
    // The refresh value is optional: "d3d9-desktop X8R8G8B8 1024 768" stores 1024, 768 and 60 with
    // that format.
    s.desktop = {static_cast<UINT>(a), static_cast<UINT>(b), w.size() == 5 ? static_cast<UINT>(c) : 60u,
                 static_cast<D3DFORMAT>(format)};
  } else if (w[0] == "d3d9-modes" && w.size() == 3 && ParseFormat(w[1], &format) && ParseNumber(w[2], &a)) {
    s.modeCounts[format] = static_cast<UINT>(a);
  } else {
    return bad("cannot read this Direct3D 9 statement");
  }
  return true;
}

// Writes fixed defaults first and the script's overrides last, so the same script state gives the
// same answers on any GL driver.
void Caps9_Fill(D3DCAPS9* c, bool recording) {
  (void)recording;
  // Members not set below stay zero, which reports those capabilities as absent.
  std::memset(c, 0, sizeof *c);
  c->DeviceType = D3DDEVTYPE_HAL;
  c->PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
  c->PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                         D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_TSSARGTEMP | D3DPMISCCAPS_BLENDOP |
                         D3DPMISCCAPS_SEPARATEALPHABLEND;
  c->ZCmpCaps = c->AlphaCmpCaps = 0xFF;
  c->SrcBlendCaps = c->DestBlendCaps = 0x1FFF;
  c->TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_CUBEMAP |
                   D3DPTEXTURECAPS_VOLUMEMAP | D3DPTEXTURECAPS_MIPMAP;
  const DWORD filters = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MINFANISOTROPIC |
                        D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                        D3DPTFILTERCAPS_MAGFLINEAR;
  // These start out equal, but a script can change only TextureFilterCaps; the cube and volume
  // values keep this default.
  c->TextureFilterCaps = c->CubeTextureFilterCaps = c->VolumeTextureFilterCaps = filters;
  c->TextureAddressCaps = c->VolumeTextureAddressCaps = 0x3F;
  c->MaxTextureWidth = c->MaxTextureHeight = 8192;
  c->MaxVolumeExtent = 2048;
  c->MaxTextureRepeat = 8192;
  c->MaxTextureAspectRatio = 8192;
  c->MaxAnisotropy = 16;
  c->MaxVertexW = 1e10f;
  c->MaxTextureBlendStages = 8;
  c->MaxSimultaneousTextures = 8;
  c->MaxActiveLights = 8;
  c->MaxPointSize = 64.0f;
  c->MaxPrimitiveCount = 0xFFFFFF;
  c->MaxVertexIndex = 0xFFFFFF;
  c->MaxStreams = 16;
  c->MaxStreamStride = 255;
  c->VertexShaderVersion = D3DVS_VERSION(3, 0);
  c->MaxVertexShaderConst = 256;
  c->PixelShaderVersion = D3DPS_VERSION(3, 0);
  c->NumSimultaneousRTs = 4;
  c->StretchRectFilterCaps =
      D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
  c->VertexTextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT;
  c->MaxVShaderInstructionsExecuted = c->MaxPShaderInstructionsExecuted = 65535;
  // Has to follow all the assignments above, or the defaults would overwrite what the script asked
  // for.
  const Script9& s = Script9_Current();
  for (const CapsField& f : kCapsFields) {
    auto it = s.caps.find(f.name);
    if (it != s.caps.end()) std::memcpy(reinterpret_cast<uint8_t*>(c) + f.offset, &it->second, sizeof(DWORD));
  }
}

// No padding: 255 gives "0xff" and 0 gives "0x0". The longest result, "0x" with eight digits and
// the terminator, needs 11 of the 16 bytes.
std::string Hex9(DWORD v) {
  char b[16];
  std::snprintf(b, sizeof(b), "0x%x", v);
  return b;
}

// Edges appear in the order left, top, right, bottom, separated by spaces, as in {0 0 640 480}; a
// missing rectangle is written as null.
std::string RectText(const RECT* r) {
  if (!r) return "null";
  return std::string("{") + ArgText(r->left) + " " + ArgText(r->top) + " " + ArgText(r->right) + " " +
         ArgText(r->bottom) + "}";
}

}  // namespace vzplat::gpu

