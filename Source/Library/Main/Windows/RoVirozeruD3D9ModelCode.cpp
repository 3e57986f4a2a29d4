// The Direct3D 9 model programs: each slot's GLSL made on the first ask from the digits of the slot,
// the shared lit source of the Direct3D 11 programs with the Direct3D 9 register reading (the texts
// come from the base archive of the packed code). Slots no selection reaches stay without code.
#include <cstdint>
#include <cstring>
#include <string>

#include "RoVirozeruD3D9Pipeline.h"
#include "VzChar.h"
#include "VzMemory.h"

namespace VuZor {

namespace {

constexpr const char* kModule = "RoVirozeruD3D9ModelCode.cpp";

// The switches of one program (see Shaders/Lit.glsl).
struct ModelSwitches {
  int vsk = 0, psk = 0, skin = 0, bump = 0, fog = 0, shadow = 0;
  int lt[6] = {0, 0, 0, 0, 0, 0};
  int nlight = 0, mat = 0, second = 0, gradmul = 0, specadd = 0, sphere = 0, spec = 0, specmap = 0;
};

bool ArchiveText(const char* name, std::string* out) {
  D3D9_SHADER_CODE& c = D3D9ShaderCode;
  int position = 0, size = 0;
  if (Archive_GetFileInfo(&c.baseArchive, CHAR_CODE_FORMAT_ASCII, name, &position, &size) != 0) return false;
  const char* image = static_cast<const char*>(Archive_GetFileImage(&c.baseArchive));
  if (!image || size < 0) return false;
  out->assign(image + position, size_t(size));
  // The archive's programs end in the NUL the device takes; the pieces are joined without it.
  while (!out->empty() && out->back() == '\0') out->pop_back();
  return true;
}

std::string Text(bool vertex, const ModelSwitches& m) {
  std::string head, lit, half, tail;
  if (!ArchiveText("ModelHead.glsl", &head) || !ArchiveText("Lit.glsl", &lit) ||
      !ArchiveText(vertex ? "LitVertex.glsl" : "LitPixel.glsl", &half) || !ArchiveText("ModelTail.glsl", &tail))
    return {};
  std::string t = "#version 330 core\n";
  if (vertex) t += "#define VZ_VERTEX 1\n";
  t += "#define VZ_D3D9 1\n";
  auto define = [&](const char* name, int value) {
    t += std::string("#define ") + name + " " + std::to_string(value) + "\n";
  };
  define("MODEL", 1);
  define("VSK", m.vsk);
  define("PSK", m.psk);
  define("SKIN", m.skin);
  define("BUMP", m.bump);
  define("FOG", m.fog);
  define("SHADOW", m.shadow);
  static const char* const kTypes[6] = {"LT0", "LT1", "LT2", "LT3", "LT4", "LT5"};
  for (int i = 0; i < 6; ++i) define(kTypes[i], m.lt[i]);
  define("NLIGHT", m.nlight);
  define("MAT", m.mat);
  define("ATEST", 0);  // the device's alpha test
  define("SECOND", m.second);
  define("GRADMUL", m.gradmul);
  define("SPECADD", m.specadd);
  define("SPHERE", m.sphere);
  define("VARIANT", -1);
  define("SPEC", m.spec);
  define("SPECMAP", m.specmap);
  return t + head + lit + half + tail;
}

// Light types of a light-combination number (types as 0 none, 1 point, 2 spot, 3 directional).
void ThreeTypes(int level, int* lt) {
  for (int k = 0; k < 3; ++k) lt[k] = D3D9ShaderCode.lights.threeLightCodes[level][k];
}

// The programs of each group, decoded from the slot as Graphics_D3D9_Model*Slot encode it. False:
// the slot has no program.
bool VertexSwitches(int slot, ModelSwitches* m) {
  if (slot < 12) {
    m->vsk = 3, m->fog = slot % 4, m->skin = slot / 4;
    return true;
  }
  if (slot < 15) {
    m->vsk = 4, m->skin = slot - 12;
    return true;
  }
  if (slot < 27) {
    m->vsk = 5, m->fog = (slot - 15) % 4, m->skin = (slot - 15) / 4;
    return true;
  }
  // u + 2(L + 20(q + 4(t + 2m + 6(s + 2r)))); r (shader model 3.0) makes no difference to GLSL, and
  // shadow maps are received whenever one is set (s).
  const int i = slot - 27, level = (i / 2) % 20;
  if (level == 0) return false;  // no lit slot among 0-2 takes the unlit group
  m->vsk = 1, m->spec = i % 2, m->fog = (i / 40) % 4, m->bump = (i / 160) % 2, m->skin = (i / 320) % 3;
  m->shadow = 1;
  ThreeTypes(level, m->lt);
  return true;
}

bool PixelSwitches(int slot, ModelSwitches* m) {
  if (slot < 9) {
    if (slot < 3) return false;  // material types 0-2 take the other groups
    m->psk = 6, m->mat = slot;
    return true;
  }
  if (slot < 23) {
    m->psk = 4;  // drawing into a shadow map
    return true;
  }
  m->psk = 1, m->shadow = 1;
  if (slot < 27) {
    // Toon without the light digits: k + 2h (gradation multiplies, toon type 2).
    const int i = slot - 23;
    m->gradmul = i % 2, m->mat = 1 + i / 2, m->specmap = 1;
    return true;
  }
  if (slot < 32) {
    m->second = slot - 27;
    return true;
  }
  if (slot < 7712) {
    // u + 2(L + 10(f + 2(e + 2(l + 2(k + 2(n + 3(h + 2(d + 2c))))))))
    const int i = slot - 32;
    if ((i / 2) % 10 == 0) return false;
    m->spec = i % 2, m->bump = (i / 20) % 2, m->specadd = (i / 80) % 2, m->gradmul = (i / 160) % 2;
    m->sphere = (i / 320) % 3, m->mat = 1 + (i / 960) % 2, m->specmap = 1;
    return true;
  }
  // u + 2(L + 10(f + 2e + 4g + 20(d + 2c)))
  const int i = slot - 7712;
  if ((i / 2) % 10 == 0) return false;
  m->spec = i % 2, m->bump = (i / 20) % 2, m->specmap = (i / 40) % 2, m->second = (i / 80) % 5;
  return true;
}

bool PixelLightPixelSwitches(int slot, ModelSwitches* m) {
  const int level = (slot % 6720 / 2) % 84;
  if (level == 0) return false;  // the pair is chosen only with lit slots
  m->psk = 2, m->shadow = 1, m->nlight = 6, m->spec = slot % 2;
  for (int k = 0; k < 6; ++k) m->lt[k] = D3D9ShaderCode.lights.sixLightCodes[level][k];
  if (slot < 6720) {
    // y0 + 2(L + 84(y2 + 2(y3 + 2(y4 + 5 y5))))
    m->bump = (slot / 168) % 2, m->specmap = (slot / 336) % 2, m->second = (slot / 672) % 5;
    return true;
  }
  // y0 + 2(L + 84(y2 + 2(y3 + 2(z1 + 2(z2 + 2(z3 + 3(z4 + 2 y5)))))))
  const int i = slot - 6720;
  m->bump = (i / 168) % 2, m->specmap = 1, m->specadd = (i / 672) % 2, m->gradmul = (i / 1344) % 2;
  m->sphere = (i / 2688) % 3, m->mat = 1 + (i / 8064) % 2;
  return true;
}

struct Group {
  const DWORD** codes;
  int count;
};

Group GroupOf(int group) {
  D3D9_MODEL_SHADER_CODE_TABLE& t = D3D9ModelShaderCode;
  switch (group) {
    case D3D9_MODEL_GROUP_PIXEL_LIGHT_VERTEX: return {t.pixelLightVertex, D3D9_MODEL_PIXEL_LIGHT_VS};
    case D3D9_MODEL_GROUP_VERTEX: return {t.vertex, D3D9_MODEL_VS};
    case D3D9_MODEL_GROUP_PIXEL: return {t.pixel, D3D9_MODEL_PS};
    case D3D9_MODEL_GROUP_PIXEL_LIGHT_PIXEL: return {t.pixelLightPixel, D3D9_MODEL_PIXEL_LIGHT_PS};
    default: return {nullptr, 0};
  }
}

// The slots asked for so far and found empty: asked once.
uint8_t g_empty[4][D3D9_MODEL_PIXEL_LIGHT_PS];

}  // namespace

bool Graphics_D3D9_ModelSwitchesOf(int group, int slot, std::string* text) {
  ModelSwitches m;
  bool vertex = false, made = false;
  switch (group) {
    case D3D9_MODEL_GROUP_PIXEL_LIGHT_VERTEX:
      // One program serves the group's fog, normal-map, skinning and shadow digits alike: it skins by
      // the declaration's elements and fogs by the bool registers.
      m.vsk = 2, m.skin = -1, m.bump = 1, m.fog = -1, m.shadow = 1, m.spec = 1;
      vertex = made = true;
      break;
    case D3D9_MODEL_GROUP_VERTEX: vertex = true, made = VertexSwitches(slot, &m); break;
    case D3D9_MODEL_GROUP_PIXEL: made = PixelSwitches(slot, &m); break;
    case D3D9_MODEL_GROUP_PIXEL_LIGHT_PIXEL: made = PixelLightPixelSwitches(slot, &m); break;
    default: break;
  }
  if (!made) return false;
  if (text) *text = Text(vertex, m);
  return true;
}

const DWORD* Graphics_D3D9_ModelShaderCode(int group, int slot) {
  Group g = GroupOf(group);
  if (!g.codes || slot < 0 || slot >= g.count) return nullptr;
  if (g.codes[slot] || g_empty[group][slot] || !D3D9ShaderCode.expanded) return g.codes[slot];
  std::string text;
  if (!Graphics_D3D9_ModelSwitchesOf(group, slot, &text) || text.empty()) {
    g_empty[group][slot] = 1;
    return nullptr;
  }
  char* code = static_cast<char*>(Memory_Alloc(text.size() + 1, kModule, __LINE__));
  if (!code) return nullptr;  // asked again next time
  std::memcpy(code, text.c_str(), text.size() + 1);
  g.codes[slot] = reinterpret_cast<const DWORD*>(code);
  return g.codes[slot];
}

void Graphics_D3D9_FreeModelShaderCode() {
  for (int group = 0; group < 4; ++group) {
    Group g = GroupOf(group);
    for (int i = 0; i < g.count; ++i) {
      Memory_Free(const_cast<DWORD*>(g.codes[i]));
      g.codes[i] = nullptr;
    }
  }
  std::memset(g_empty, 0, sizeof g_empty);
}

}  // namespace VuZor
