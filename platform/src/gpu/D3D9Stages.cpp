// Direct3D 9's texture-stage cascade as GLSL: each stage combines two arguments for colour and for
// alpha with one of twelve operations, clamps, and writes the current or the temporary register.
#include "vzplat/D3D9Stages.h"

#include <cstdio>

namespace vzplat {

namespace {

// These keep Direct3D's D3DTEXTUREOP numbers, gaps included, because the stage's operation fields
// are compared with them directly.
constexpr int kDisable = 1, kSelect1 = 2, kSelect2 = 3, kModulate = 4, kModulate2x = 5, kModulate4x = 6, kAdd = 7,
              kSubtract = 10, kBlendDiffuseAlpha = 12, kBlendTextureAlpha = 13, kBlendFactorAlpha = 14,
              kBlendCurrentAlpha = 16;

std::string Num(int v) { return std::to_string(v); }

// The GLSL value of an argument (D3DTA value with its modifiers) at stage `stage`.
std::string Argument(int arg, int stage, const char* swizzle) {
  // The low four bits choose the register; 0x20 then spreads its alpha over all channels and 0x10
  // takes one minus the result. At stage 1, 0x32 with ".rgb" gives "((vec4(1.0) -
  // (tex1).aaaa)).rgb": the outer brackets make the swizzle apply to the whole expression.
  std::string v;
  switch (arg & 0xF) {
    case 0: v = "vsColor0"; break;            // diffuse
    case 1: v = stage == 0 ? "vsColor0" : "cur"; break;  // current: the diffuse colour at stage 0
    case 2: v = "tex" + Num(stage); break;    // texture (white without one)
    case 3: v = "factor"; break;
    case 4: v = "vsColor1"; break;            // specular
    case 5: v = "tmp"; break;
    default: v = "vec4(0.0)"; break;
  }
  if (arg & 0x20) v = "(" + v + ").aaaa";
  if (arg & 0x10) v = "(vec4(1.0) - " + v + ")";
  return "(" + v + ")" + swizzle;
}

// One operation on a channel group: `swizzle` ".rgb" or ".a".
std::string Operation(int op, int arg1, int arg2, int stage, const char* swizzle) {
  const std::string a = Argument(arg1, stage, swizzle), b = Argument(arg2, stage, swizzle);
  const std::string current = stage == 0 ? "vsColor0.a" : "cur.a";
  switch (op) {
    case kSelect1: return a;
    case kSelect2: return b;
    case kModulate: return a + " * " + b;
    case kModulate2x: return "2.0 * " + a + " * " + b;
    case kModulate4x: return "4.0 * " + a + " * " + b;
    case kAdd: return a + " + " + b;
    case kSubtract: return a + " - " + b;
    // The blends pass the second argument first because mix(x, y, w) weighs y by w: an alpha of
    // 0.25 takes a quarter of the first argument and three quarters of the second.
    case kBlendDiffuseAlpha: return "mix(" + b + ", " + a + ", vsColor0.a)";
    case kBlendTextureAlpha: return "mix(" + b + ", " + a + ", tex" + Num(stage) + ".a)";
    case kBlendFactorAlpha: return "mix(" + b + ", " + a + ", factor.a)";
    case kBlendCurrentAlpha: return "mix(" + b + ", " + a + ", " + current + ")";
    default: return "";
  }
}

// Must agree with Operation: whenever that names texN, this has to answer true, or the shader
// would use a variable it never declares. A select reads one argument, so a texture in the other
// doesn't count.
bool UsesTexture(const D3D9_STAGE_GLSL_STAGE& s) {
  auto texture = [](int op, int arg1, int arg2) {
    if (op == kDisable) return false;
    if (op == kBlendTextureAlpha) return true;  // weighs by the stage's texture whatever it combines
    const bool one = op != kSelect2, two = op != kSelect1;
    return (one && (arg1 & 0xF) == 2) || (two && (arg2 & 0xF) == 2);
  };
  return texture(s.colorOp, s.colorArg1, s.colorArg2) || texture(s.alphaOp, s.alphaArg1, s.alphaArg2);
}

int Unit(const D3D9_STAGE_GLSL_STAGE& s) { return s.unit >= 0 && s.unit < 16 ? s.unit : 0; }

}  // namespace

std::string D3D9_StageGlsl(const D3D9_STAGE_GLSL& p) {
  const int count = p.count < 0 ? 0 : p.count > 8 ? 8 : p.count;
  std::string s = "#version 330 core\n#ifndef VZ_SHADE\n#define VZ_SHADE\n#endif\n";
  s += "VZ_SHADE in vec4 vsColor0;\nVZ_SHADE in vec4 vsColor1;\n";
  bool coords[8] = {}, declared[16] = {};
  // A first pass writes the declarations, which GLSL wants before main; the second, inside main,
  // writes the stages. Stages sharing a unit declare its sampler once, with the kind of the first
  // of them.
  for (int i = 0; i < count; ++i) {
    const D3D9_STAGE_GLSL_STAGE& st = p.stages[i];
    if (!UsesTexture(st) || st.sampler < 0) continue;
    static const char* const kinds[3] = {"sampler2D", "samplerCube", "sampler3D"};
    const int unit = Unit(st);
    if (!declared[unit])
      s += "uniform " + std::string(kinds[st.sampler <= 2 ? st.sampler : 0]) + " PSTex" + Num(unit) + ";\n";
    declared[unit] = true;
    if (st.coords >= 0 && st.coords < 8) coords[st.coords] = true;
  }
  for (int i = 0; i < 8; ++i)
    if (coords[i]) s += "in vec4 vsTex" + Num(i) + ";\n";
  if (p.fog) s += "in float vsFog;\nuniform vec4 vzFogColor;\n";
  // The texture factor comes from its own uniform or from a PSF register. Register 7 declares
  // PSF[8] and reads PSF[7].zyxw, so red and blue are swapped compared with vzFactor.
  if (p.factorRegister < 0)
    s += "uniform vec4 vzFactor;\n";
  else
    s += "uniform vec4 PSF[" + Num(p.factorRegister + 1) + "];\n";
  s += "layout(location = 0) out vec4 Target0;\n";
  s += "void main() {\n";
  s += p.factorRegister < 0 ? "  vec4 factor = vzFactor;\n" : "  vec4 factor = PSF[" + Num(p.factorRegister) + "].zyxw;\n";
  s += "  vec4 cur = vsColor0;\n  vec4 tmp = vec4(0.0);\n";
  for (int i = 0; i < count; ++i) {
    const D3D9_STAGE_GLSL_STAGE& st = p.stages[i];
    // A stage that reads a texture but has none bound gets opaque white, which leaves the other
    // argument of a modulate unchanged.
    if (UsesTexture(st) && st.sampler < 0) {
      s += "  vec4 tex" + Num(i) + " = vec4(1.0);\n";
    } else if (UsesTexture(st)) {
      const int set = st.coords >= 0 && st.coords < 8 ? st.coords : 0;
      const std::string at = st.sampler == 0 ? "vsTex" + Num(set) + ".xy" : "vsTex" + Num(set) + ".xyz";
      s += "  vec4 tex" + Num(i) + " = texture(PSTex" + Num(Unit(st)) + ", " + at + ");\n";
    }
    // Operation gives an empty string for a disabled operation. Alpha has a substitute below but
    // colour has none, so the stages within count need a colour operation from the list above.
    const std::string color = Operation(st.colorOp, st.colorArg1, st.colorArg2, i, ".rgb");
    // An alpha operation switched off while the colour runs on keeps the alpha it was given.
    std::string alpha = Operation(st.alphaOp, st.alphaArg1, st.alphaArg2, i, ".a");
    if (alpha.empty()) alpha = i == 0 ? "vsColor0.a" : "cur.a";
    const std::string out = st.toTemp ? "tmp" : "cur";
    // Colour and alpha are both worked out in r before the register changes, so both read the old
    // value. The clamp applies at each stage: 2.0 * 0.75 * 0.8 = 1.2 goes on as 1.0. The braces
    // let each stage declare its own r.
    s += "  {\n    vec4 r = vec4(" + color + ", " + alpha + ");\n    " + out + " = clamp(r, 0.0, 1.0);\n  }\n";
  }
  // Specular is added before the fog so that fog covers it too. A vsFog of 1 leaves the colour as
  // it is and 0 gives pure fog colour; neither step changes alpha.
  if (p.specular) s += "  cur.rgb = clamp(cur.rgb + vsColor1.rgb, 0.0, 1.0);\n";
  if (p.fog) s += "  cur.rgb = mix(vzFogColor.rgb, cur.rgb, clamp(vsFog, 0.0, 1.0));\n";
  // Only cur reaches the target, so a result left in tmp by the last stage is not seen.
  s += "  Target0 = cur;\n}\n";
  return s;
}

}  // namespace vzplat
