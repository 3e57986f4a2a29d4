// The Direct3D 9 back end's pixels on the device (llvmpipe without a display): every one of the 336
// built-in texture-stage programs drawn through the fixed-function stages against an evaluator of
// Direct3D 9's stage operations written here, and the same 2D draws with the built-in pixel shaders
// (shader model 3.0) and with the fixed-function stages (below shader model 2.0).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "D3D9TestUtil.h"

namespace VuZor {
namespace {

// ---- An evaluator of Direct3D 9's texture stages ---------------------------------------------------

struct Color {
  float v[4];  // r, g, b, a
};

Color FromArgb(uint32_t c) {
  return {{((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f, (c >> 24) / 255.0f}};
}

struct StageInputs {
  Color diffuse, specular, factor;
  Color texture[8];
};

float Arg(int arg, int channel, const Color& current, const Color& temp, const Color& texture, const StageInputs& in) {
  Color c;
  switch (arg & 0xF) {
    case D3DTA_DIFFUSE: c = in.diffuse; break;
    case D3DTA_CURRENT: c = current; break;
    case D3DTA_TEXTURE: c = texture; break;
    case D3DTA_TFACTOR: c = in.factor; break;
    case D3DTA_SPECULAR: c = in.specular; break;
    case D3DTA_TEMP: c = temp; break;
    default: c = {{0, 0, 0, 0}}; break;
  }
  float v = (arg & D3DTA_ALPHAREPLICATE) ? c.v[3] : c.v[channel];
  if (arg & D3DTA_COMPLEMENT) v = 1.0f - v;
  return v;
}

// One operation on one channel; `blend` is the alpha the blending operations weigh with.
float Op(int op, float a, float b, float diffuseAlpha, float factorAlpha, float currentAlpha) {
  switch (op) {
    case D3DTOP_SELECTARG1: return a;
    case D3DTOP_SELECTARG2: return b;
    case D3DTOP_MODULATE: return a * b;
    case D3DTOP_MODULATE2X: return 2 * a * b;
    case D3DTOP_MODULATE4X: return 4 * a * b;
    case D3DTOP_ADD: return a + b;
    case D3DTOP_SUBTRACT: return a - b;
    case D3DTOP_BLENDDIFFUSEALPHA: return a * diffuseAlpha + b * (1 - diffuseAlpha);
    case D3DTOP_BLENDFACTORALPHA: return a * factorAlpha + b * (1 - factorAlpha);
    case D3DTOP_BLENDCURRENTALPHA: return a * currentAlpha + b * (1 - currentAlpha);
  }
  return 0;
}

// The cascade: stages until the first whose colour operation is DISABLE; each clamps its result and
// writes the current register or the temporary one.
Color Evaluate(const D3D9_STAGE_PROGRAM& p, const StageInputs& in) {
  Color current = in.diffuse, temp{{0, 0, 0, 0}};
  for (int k = 0; k < 8; ++k) {
    const D3D9_STAGE_RECORD& r = p.records[k];
    if (r.colorOp == D3DTOP_DISABLE) break;
    Color out;
    for (int ch = 0; ch < 4; ++ch) {
      const bool alpha = ch == 3;
      const int op = alpha ? r.alphaOp : r.colorOp;
      if (alpha && op == D3DTOP_DISABLE) {
        out.v[3] = current.v[3];
        continue;
      }
      const float a = Arg(alpha ? r.alphaArg1 : r.colorArg1, ch, current, temp, in.texture[k], in);
      const float b = Arg(alpha ? r.alphaArg2 : r.colorArg2, ch, current, temp, in.texture[k], in);
      out.v[ch] = std::clamp(Op(op, a, b, in.diffuse.v[3], in.factor.v[3], current.v[3]), 0.0f, 1.0f);
    }
    (r.resultTemp > 0 ? temp : current) = out;
  }
  return current;
}

// ---- The device --------------------------------------------------------------------------------

class D3D9StagePixel : public ::testing::Test {
 public:
  void Make(const std::string& script, int width, int height) {
    vzplat::Gpu_SetHeadless(true);
    std::string error;
    ASSERT_TRUE(vzplat::Gpu_D3D9Script(script, &error)) << error;
    const std::string failed = d3d9_test::MakeBackEnd(width, height);
    ASSERT_EQ(failed, "") << "no GL on EGL";
    width_ = width;
  }
  void TearDown() override {
    for (IDirect3DTexture9* t : textures_) t->Release();
    textures_.clear();
    d3d9_test::ReleaseBackEnd();
    vzplat::Gpu_D3D9Script("");
  }
  IDirect3DTexture9* Texture(uint32_t color) {
    textures_.push_back(d3d9_test::SolidTexture(color));
    return textures_.back();
  }
  uint32_t At(const std::vector<uint32_t>& p, int x, int y) const { return p[static_cast<size_t>(y) * width_ + x]; }

  int width_ = 0;
  std::vector<IDirect3DTexture9*> textures_;
};

void ExpectNear(uint32_t got, const Color& want, const std::string& what) {
  static const int shifts[4] = {16, 8, 0, 24};
  for (int ch = 0; ch < 3; ++ch)  // the back buffer has no alpha
    EXPECT_NEAR(static_cast<int>((got >> shifts[ch]) & 0xFF), std::lround(want.v[ch] * 255), 1) << what << " channel " << ch;
}

TEST_F(D3D9StagePixel, EveryBuiltInStageProgramDrawsWhatDirect3D9sStagesCompute) {
  // Below shader model 2.0 the stage programs run on the fixed-function stages.
  Make("d3d9-caps VertexShaderVersion 1.1\nd3d9-caps PixelShaderVersion 1.1\n", 8 * 42, 8 * 8);
  ASSERT_EQ(D3D9Front.shadersAvailable, 0);
  StageInputs in;
  const uint32_t diffuse = 0xB0C08040, specular = 0x7020A0F0, factor = 0x90506070;
  in.diffuse = FromArgb(diffuse);
  in.specular = FromArgb(specular);
  in.factor = FromArgb(factor);
  static const uint32_t kTextures[8] = {0xC0A0B0E0, 0x60FF3010, 0xE0408020, 0x40C0C0C0,
                                        0xFF2050A0, 0x8010F070, 0x20909090, 0xD0E01040};
  IDirect3DTexture9* textures[8];
  for (int k = 0; k < 8; ++k) {
    in.texture[k] = FromArgb(kTextures[k]);
    textures[k] = Texture(kTextures[k]);
  }
  for (int i = 0; i < D3D9_STAGE_PROGRAM_COUNT; ++i) {
    const D3D9_STAGE_PROGRAM& p = D3D9_StagePrograms[i];
    D3D9_STAGE_SETUP setup{};
    setup.textureFactor = static_cast<int>(factor);
    setup.srcBlend = setup.destBlend = setup.blendOp = -1;
    setup.srcBlendAlpha = setup.destBlendAlpha = setup.blendOpAlpha = -1;
    setup.alphaFunc = D3DCMP_ALWAYS;
    setup.stageCount = p.count;
    for (int k = 0; k < 16; ++k) {
      const D3D9_STAGE_RECORD& r = p.records[k];
      D3D9_STAGE_SETUP_STAGE& s = setup.stages[k];
      s.texture = k < 8 ? static_cast<IDirect3DBaseTexture9*>(textures[k]) : nullptr;
      s.texCoordIndex = r.texCoordIndex;
      s.resultTemp = r.resultTemp;
      s.alphaArg1 = r.alphaArg1, s.alphaArg2 = r.alphaArg2, s.alphaOp = r.alphaOp;
      s.colorArg1 = r.colorArg1, s.colorArg2 = r.colorArg2, s.colorOp = r.colorOp;
    }
    Graphics_D3D9_StateSetUserBlendStages(&setup, 0, 0, 0);
    Graphics_D3D9_BatchSelect(0, 2);
    const float x = static_cast<float>(i % 42 * 8), y = static_cast<float>(i / 42 * 8);
    d3d9_test::QueueQuad(x, y, x + 4, y + 4, diffuse, specular);
    Graphics_D3D9_FlushVertexBatch(0);
  }
  const std::vector<uint32_t> pixels = d3d9_test::BackBufferPixels();
  ASSERT_FALSE(pixels.empty());
  for (int i = 0; i < D3D9_STAGE_PROGRAM_COUNT; ++i) {
    const D3D9_STAGE_PROGRAM& p = D3D9_StagePrograms[i];
    // A program without stages draws the diffuse colour, as the device does with none.
    ExpectNear(At(pixels, i % 42 * 8 + 1, i / 42 * 8 + 1), Evaluate(p, in), "program " + std::to_string(i));
  }
}

// The built-in pixel programs of the packed code, each bound as the stage set-up binds it (main
// texture in sampler 0, blend texture in sampler 1, factor in pixel register 5), against the evaluator
// running the stage program of the same digits with the textures on the stages where the fixed-function
// set-up puts them. Colour is read from a plain draw, alpha from a draw that scales a white screen by it.
TEST_F(D3D9StagePixel, EveryBuiltInPixelProgramDrawsWhatItsStageProgramComputes) {
  Make("", 8 * 34, 8 * 14);
  ASSERT_EQ(D3D9Front.shadersAvailable, 1);
  const uint32_t diffuse = 0xB0C08040, specular = 0x7020A0F0, factor = 0x90506070;
  const uint32_t main = 0xC0A0B0E0, blend = 0x60FF3010;
  IDirect3DTexture9* mainTexture = Texture(main);
  IDirect3DTexture9* blendTexture = Texture(blend);
  struct Program {
    IDirect3DPixelShader9* shader;
    D3D9_STAGE_PROGRAM stages;
    std::string name;
    int b, mainStage;  // blend digit; the wipe's main stage
  };
  std::vector<Program> programs;
  for (int kind = 0; kind < 7; ++kind)
    for (int a = 0; a < 2; ++a) {
      Program p{D3D9Shaders.pixelNoTex[D3D9_NoTexSlot(kind, a)], {}, "", -1, 0};
      int white = 0;
      D3D9_UntexturedProgram(kind, 0, &p.stages, &white);
      p.name = "untextured kind " + std::to_string(kind) + " alpha " + std::to_string(a);
      programs.push_back(p);
    }
  for (int b = 0; b < 4; ++b)
    for (int t = 0; t < 7; ++t)
      for (int c = 0; c < 2; ++c)
        for (int g = 0; g < 2; ++g)
          for (int a = 0; a < 2; ++a) {
            // The wipe's main stage follows the alpha-channel flag, which texture-alpha use stands for here.
            Program p{D3D9Shaders.pixelTex[D3D9_TexSlot(b, t, c, g, a)], {}, "", b, g ? 1 : 2};
            D3D9_BuiltinPixelProgram(b, t, c, g, a, &p.stages);
            char name[96];
            std::snprintf(name, sizeof name, "ps_blend%d_type%d_igcolor%d_igtalpha%d_ach%d", b, t, c, g, a);
            p.name = name;
            programs.push_back(p);
          }
  ASSERT_EQ(programs.size(), 238u);
  Graphics_D3D9_DeviceClear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
  for (size_t i = 0; i < programs.size(); ++i) {
    ASSERT_NE(programs[i].shader, nullptr) << programs[i].name;
    for (int pass = 0; pass < 2; ++pass) {
      D3D9_STAGE_SETUP setup{};
      setup.textureFactor = static_cast<int>(factor);
      setup.alphaFunc = D3DCMP_ALWAYS;
      setup.alphaBlendEnable = pass;
      setup.srcBlend = D3DBLEND_ZERO, setup.destBlend = D3DBLEND_SRCALPHA, setup.blendOp = D3DBLENDOP_ADD;
      setup.srcBlendAlpha = setup.destBlendAlpha = setup.blendOpAlpha = -1;
      setup.stageCount = 2;
      for (int k = 0; k < 2; ++k) {
        D3D9_STAGE_SETUP_STAGE& st = setup.stages[k];
        st.texture = k == 0 ? mainTexture : blendTexture;
        st.texCoordIndex = k;
        st.colorOp = st.alphaOp = D3DTOP_SELECTARG2;
        st.colorArg1 = st.colorArg2 = st.alphaArg1 = st.alphaArg2 = D3DTA_DIFFUSE;
      }
      Graphics_D3D9_StateSetUserBlendStages(&setup, 0, 0, 0);
      Graphics_D3D9_StateSetPixelShader(programs[i].shader, 1);
      Graphics_D3D9_BatchSelect(0, 2);
      const float x = static_cast<float>(i % 34 * 8), y = static_cast<float>(i / 34 * 16 + pass * 8);
      d3d9_test::QueueQuad(x, y, x + 4, y + 4, diffuse, specular);
      Graphics_D3D9_FlushVertexBatch(0);
    }
  }
  const std::vector<uint32_t> pixels = d3d9_test::BackBufferPixels();
  ASSERT_FALSE(pixels.empty());
  for (size_t i = 0; i < programs.size(); ++i) {
    const Program& p = programs[i];
    StageInputs in;
    in.diffuse = FromArgb(diffuse);
    in.specular = FromArgb(specular);
    in.factor = FromArgb(factor);
    // Where the stage set-up binds the textures; a stage without one reads white.
    for (int k = 0; k < 8; ++k) in.texture[k] = FromArgb(0xFFFFFFFF);
    switch (p.b) {
      case 0: in.texture[0] = FromArgb(main); break;
      case 1: in.texture[0] = FromArgb(blend), in.texture[1] = in.texture[3] = FromArgb(main); break;
      case 2: in.texture[0] = FromArgb(blend), in.texture[p.mainStage] = FromArgb(main); break;
      case 3: in.texture[0] = FromArgb(main), in.texture[1] = FromArgb(blend); break;
      default: break;
    }
    const Color want = Evaluate(p.stages, in);
    const int x = static_cast<int>(i % 34 * 8 + 1), y = static_cast<int>(i / 34 * 16 + 1);
    ExpectNear(At(pixels, x, y), want, p.name);
    const Color alpha{{want.v[3], want.v[3], want.v[3], 1.0f}};
    ExpectNear(At(pixels, x, y + 8), alpha, p.name + " alpha");
  }
}

// The 2D draws of one run: blend modes over a background, untextured and with textures that have an
// alpha channel, a transparent colour or neither, with and without vertex colour.
std::vector<uint32_t> DrawScenes(D3D9StagePixel* test) {
  static const int kModes[] = {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                               26, 27, 28, 29, 30, 31};
  IDirect3DTexture9* alphaTexture = test->Texture(0x80C03060);
  IDirect3DTexture9* keyTexture = test->Texture(0x00FF00FF);
  IDirect3DTexture9* plainTexture = test->Texture(0xFF4080C0);
  Graphics_D3D9_DeviceClear(0, nullptr, D3DCLEAR_TARGET, 0xFF306090, 1.0f, 0);
  int cell = 0;
  for (int mode : kModes)
    for (int texture = 0; texture < 4; ++texture)
      for (int vertexColor = 0; vertexColor < 2; ++vertexColor) {
        DrawState.blendMode = mode;
        DRAW_FLAGS f = vertexColor ? DRAW_FLAGS{DRAW_FLAG_VERTEX_COLOR} : 0u;
        IDirect3DTexture9* t = texture == 1 ? alphaTexture : texture == 2 ? keyTexture : texture == 3 ? plainTexture : nullptr;
        if (t) f |= DRAW_FLAG_TEXTURED | DRAW_FLAG_TRANS;
        if (texture == 1) f |= DRAW_FLAG_TEX_ALPHA;
        if (texture == 2) f |= DRAW_FLAG_TEX_KEY;
        Graphics_D3D9_SetDrawTexture(t);
        Graphics_D3D9_PrepareDraw(f);
        const uint32_t diffuse = (mode ? 0x80u : 0xFFu) << 24 | (vertexColor ? 0x80C040u : 0xFFFFFFu);
        const float x = static_cast<float>(cell % 30 * 6), y = static_cast<float>(cell / 30 * 6);
        d3d9_test::QueueQuad(x, y, x + 4, y + 4, diffuse, 0xFFFFFFFF);
        Graphics_D3D9_FlushVertexBatch(0);
        ++cell;
      }
  return d3d9_test::BackBufferPixels();
}

TEST_F(D3D9StagePixel, TwoDimensionalDrawsGiveTheSamePixelsWithShadersAndWithout) {
  Make("", 180, 48);
  ASSERT_EQ(D3D9Front.shadersAvailable, 1);
  const std::vector<uint32_t> shaded = DrawScenes(this);
  TearDown();
  Make("d3d9-caps VertexShaderVersion 1.1\nd3d9-caps PixelShaderVersion 1.1\n", 180, 48);
  ASSERT_EQ(D3D9Front.shadersAvailable, 0);
  const std::vector<uint32_t> fixed = DrawScenes(this);
  ASSERT_EQ(shaded.size(), fixed.size());
  ASSERT_FALSE(shaded.empty());
  for (int cell = 0; cell < 240; ++cell) {
    const int x = cell % 30 * 6 + 1, y = cell / 30 * 6 + 1;
    const uint32_t a = At(shaded, x, y), b = At(fixed, x, y);
    for (int shift = 0; shift < 24; shift += 8)
      EXPECT_NEAR(static_cast<int>((a >> shift) & 0xFF), static_cast<int>((b >> shift) & 0xFF), 1)
          << "cell " << cell << " (mode " << cell / 8 << ") shift " << shift;
  }
}

}  // namespace
}  // namespace VuZor
