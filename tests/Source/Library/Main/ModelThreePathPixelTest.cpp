// The test meshes drawn alike on the three hardware paths, headless on EGL with the library started
// as a program starts it: Direct3D 11, Direct3D 9 with its model programs (shader model 3.0) and
// Direct3D 9 below shader model 2.0, where every list is drawn by the fixed-function pipeline from a
// copy skinned (and toon-shaded) on the processor. Flat faces against ambient plus diffuse x N.L
// computed here, strips bent 90 degrees where the bone matrices put them, the toon cube's outline,
// and the silhouettes of the three paths compared with each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "PrivateFolder.h"
#include "RoVirozeru.h"
#include "RoVirozeruCapture.h"
#include "RoVirozeruD3D11Pipeline.h"
#include "RoVirozeruD3D11.h"
#include "RoVirozeruD3D11Resource.h"
#include "RoVirozeruD3D9.h"
#include "RoVirozeruD3D9Pipeline.h"
#include "RoVirozeruD3D9Resource.h"
#include "RoVirozeruLight.h"
#include "RoVirozeruMatrix.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzBaseImage.h"
#include "VzHandle.h"
#include "VzWindowPublic.h"
#include "Windows/VzGraphicsHw.h"
#include "Windows/VzSystemWin.h"
#include "Windows/VzWindow.h"
#include "ZaDezoz.h"
#include "ZaDezozBuffer.h"
#include "D3D11HeadlessTestUtil.h"
#include "ModelTestBuilder.h"
#include "vzplat/Gpu.h"

namespace VuZor {

int Graphics_D3D11_SetViewMatrix(const MATRIX_F* m);

namespace {

const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("modelthreepathpixeltest");

constexpr int W = 320, H = 240;
// The orthographic view: x -4..4, y -3..3, z 0..10 (40 pixels a unit).
int PixelX(float x) { return int(std::lround((x / 4.0f * 0.5f + 0.5f) * W)); }
int PixelY(float y) { return int(std::lround((0.5f - y / 3.0f * 0.5f) * H)); }

enum Path { kD3D11, kShaders9, kFixed9, kShaders9Model2 };
const char* const kPathNames[4] = {"d3d11", "d3d9-sm3", "d3d9-fixed", "d3d9-sm2"};

using Frame = std::vector<uint32_t>;  // 0xRRGGBB, rows top first
// The screen is cleared to a colour no test mesh shows.
constexpr uint32_t kBackground = 0x000040;

struct Light {
  int type;
  float diffuse[3], direction[3];
};

class ModelThreePaths : public ::testing::Test {
 protected:
  void TearDown() override { End(); }

  // The library started on the path's back end (below shader model 2.0 by the device's answers).
  void Start(Path path) {
    Window_ResetState();
    Graphics_ResetModuleState();
    vzplat::Gpu_SetHeadless(true);
    std::string error;
    const std::string version = path == kFixed9 ? "1.1" : path == kShaders9Model2 ? "2.0" : "";
    const std::string script = version.empty() ? "" : "d3d9-caps VertexShaderVersion " + version +
                                                           "\nd3d9-caps PixelShaderVersion " + version + "\n";
    ASSERT_TRUE(vzplat::Gpu_D3D9Script(script, &error)) << error;
    GraphicsHw_SetUseDirect3D11(path == kD3D11 ? 1 : 0);
    Window_ChangeWindowMode(1);
    Window_SetAlwaysRunFlag(1);
    Graphics_SetScreenMode(W, H, 32, 60);
    ASSERT_EQ(System_Init(), 0);
    started_ = true;
    ASSERT_EQ(Graphics_GetApiType(), path == kD3D11 ? 2 : 1) << "no GL on EGL";
    if (path != kD3D11) {
      ASSERT_EQ(D3D9Front.shadersAvailable, path == kFixed9 ? 0 : 1);
      ASSERT_EQ(D3D9DeviceInfo.VertexShader30, path == kShaders9 ? 1 : 0);
    }
    Graphics_SetDrawTarget(DRAW_SCREEN_BACK);
    path_ = path;
  }
  void End() {
    if (!started_) return;
    started_ = false;
    System_End();
    Window_ResetState();
    Graphics_ResetModuleState();
    vzplat::Gpu_D3D9Script("");
  }

  // The camera, lights and ambient straight into the back end in use, then the mesh; the draw
  // screen cleared first unless the mesh is drawn over what is there.
  void Draw(mdltest::Built& b, const std::vector<Light>& lights, bool depth = false, bool clear = true) {
    ASSERT_NO_FATAL_FAILURE(Scene(b, lights, depth, clear));
  }
  // The orthographic camera above; tests that look from elsewhere (a light) put their own in projection_.
  static MATRIX_F Camera() {
    MATRIX_F projection;
    Math_MatrixSetIdentity(&projection);
    projection.m[0][0] = 1.0f / 4.0f;
    projection.m[1][1] = 1.0f / 3.0f;
    projection.m[2][2] = 1.0f / 10.0f;
    return projection;
  }
  void Scene(mdltest::Built& b, const std::vector<Light>& lights, bool depth, bool clear) {
    MDL_MODEL* model = b.M;
    model->DepthEnable = depth;
    model->DepthWrite = depth;
    model->DepthFunc = 4;
    MATRIX_F view;
    Math_MatrixSetIdentity(&view);
    const MATRIX_F projection = projection_;
    // The front keeps them too: the outline width is measured through its projection.
    Graphics_SetViewMatrix(&view);
    MATRIX_D front{};
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) front.m[r][c] = projection.m[r][c];
    Graphics_SetProjectionMatrixD(&front);
    if (path_ == kD3D11) {
      Graphics_D3D11_SetViewMatrix(&view);
      Graphics_D3D11_StateSetProjectionMatrix(&projection);
    } else {
      Graphics_D3D9_SetViewMatrix(&view);
      Graphics_D3D9_DeviceSetTransform(D3DTS_PROJECTION, reinterpret_cast<const D3DMATRIX*>(&projection));
      float columns[4][4];
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) columns[c][r] = projection.m[r][c];
      Graphics_D3D9_SetVertexConstants(2, &columns[0][0], 4);
    }
    // The front's lights (the model draw has the front send them again): its default light first,
    // switched off when there is none; directional, no specular or ambient.
    Graphics_DeleteAllLights();
    LIGHT_RECORD* first = Graphics_GetLightRecord(LightState.defaultLight);
    ASSERT_NE(first, nullptr);
    first->enabled = 0;
    first->changed = 1;
    LightState.lightListChanged = 1;
    for (size_t i = 0; i < lights.size(); ++i) {
      LIGHT_RECORD* r = i == 0 ? first : Graphics_GetLightRecord(Graphics_AllocLight());
      ASSERT_NE(r, nullptr);
      LIGHT_PARAMS& p = r->params;
      p = LIGHT_PARAMS{};
      p.type = lights[i].type;
      std::memcpy(p.diffuse, lights[i].diffuse, 12);
      std::memcpy(p.direction, lights[i].direction, 12);
      std::memcpy(p.specular, lightSpecular_, 12);
      p.range = 1000.0f;
      p.attenuation0 = 1.0f;
      r->enabled = 1;
      r->changed = 1;
    }
    Graphics_SetLightingEnable(lights.empty() ? 0 : 1);
    Graphics_RefreshLightList();
    const int background[4] = {int(clear_ >> 16), int(clear_ >> 8) & 255, int(clear_) & 255, 255};
    std::memcpy(DrawState.backgroundColor, background, sizeof background);
    if (path_ == kD3D11) {
      const float none[4] = {0, 0, 0, 1};
      Graphics_D3D11_StateSetGlobalAmbient(none);
      if (clear) Graphics_D3D11_ClearDrawScreen(nullptr);
    } else {
      Graphics_D3D9_StateSetAmbient(0xFF000000u);
      if (clear) Graphics_D3D9_ClearDrawScreen(nullptr);
    }
    Model_RefreshDrawState(nullptr, &model->Meshes[0]);
    Model_HwSetMeshRenderState(model);
    Model_HwDrawMesh(&model->Meshes[0], -1);
    Model_HwResetWorldMatrix();
    GraphicsHw_FlushVertexBatch(0);
  }

  Frame Capture(const std::string& name) const {
    BASEIMAGE image{};
    Frame f(size_t(W) * H, 0);
    if (BaseImage_MakeRGB8(W, H, &image) != 0) return f;
    if (Graphics_CopyScreenToBaseImage(0, 0, W, H, &image) == 0)
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          const uint8_t* p = static_cast<const uint8_t*>(image.Pixels) + y * image.Pitch + x * 3;
          f[size_t(y) * W + x] = uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
        }
    BaseImage_Release(&image);
    if (const char* folder = std::getenv("VZ_TEST_PICTURES"))
      Graphics_SaveScreenImage(0, 0, W, H,
                               (std::string(folder) + "/" + name + "-" + kPathNames[path_] + ".png").c_str(), 2, 0, 0,
                               0);
    return f;
  }

  // A shadow map of size x size seen through lightViewProjection, its device textures made.
  void MakeShadowMap(int size, const MATRIX_F& lightViewProjection, int* handle, SHADOWMAP_RECORD** record) const {
    *handle = Handle_Add(HANDLE_TYPE_SHADOWMAP, 0, -1);
    ASSERT_GE(*handle, 0);
    SHADOWMAP_RECORD* r = *record = Graphics_GetShadowMapRecord(*handle, 0);
    ASSERT_NE(r, nullptr);
    r->width = r->height = size;
    r->lightViewProjection = lightViewProjection;
    const int made = path_ == kD3D11 ? Graphics_D3D11_CreateShadowMapTextures(r, 0)
                                     : Graphics_D3D9_CreateShadowMapTextures(r, 0);
    ASSERT_EQ(made, 0);
  }
  // Drawing into the map, as the front's shadow-map drawing switches to it (its start operation is not
  // built here): the light's view, the map cleared to 1; and back to the screen and the camera.
  void BeginShadowMap(int handle, const MATRIX_F& lightViewProjection) {
    DrawState.shadowMapPending = 1;
    ASSERT_EQ(Graphics_SetDrawTarget(handle), 0);
    ASSERT_EQ(DrawState.shadowMapDrawing, 1);
    projection_ = lightViewProjection;
    clear_ = 0xFFFFFF;
  }
  void EndShadowMap() {
    DrawState.shadowMapDrawing = 0;
    ASSERT_EQ(Graphics_SetDrawTarget(DRAW_SCREEN_BACK), 0);
    projection_ = Camera();
    clear_ = kBackground;
  }

  // The depths a shadow map holds, rows top first, through a copy the processor reads.
  void ReadShadowMap(SHADOWMAP_RECORD* r, std::vector<float>* out) const {
    const int w = r->width, h = r->height;
    out->assign(size_t(w) * h, -1.0f);
    auto rows = [&](const void* bits, size_t pitch) {
      for (int y = 0; y < h; ++y)
        std::memcpy(out->data() + size_t(y) * w, static_cast<const uint8_t*>(bits) + y * pitch, 4 * size_t(w));
    };
    if (path_ == kD3D11) {
      D3D11_SHADOWMAP_TEXTURE* t = Graphics_D3D11_ShadowMapTexture(r);
      ASSERT_NE(t->texture, nullptr);
      D3D11_TEXTURE2D_DESC d{};
      const std::vector<uint8_t> bytes = d3d11_test::ReadTexture(t->texture, 4, &d);
      ASSERT_EQ(d.Format, DXGI_FORMAT_R32_FLOAT);
      ASSERT_EQ(bytes.size(), 4 * out->size());
      rows(bytes.data(), 4 * size_t(w));
    } else {
      D3D9_SHADOWMAP_TEXTURE* t = Graphics_D3D9_ShadowMapObjects(r);
      ASSERT_NE(t->surface, nullptr);
      D3DSURFACE_DESC d{};
      t->surface->GetDesc(&d);
      ASSERT_EQ(d.Format, D3DFMT_R32F);
      IDirect3DSurface9* copy = nullptr;
      ASSERT_EQ(D3D9Platform.Device->CreateOffscreenPlainSurface(UINT(w), UINT(h), d.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                                nullptr),
                D3D_OK);
      D3DLOCKED_RECT locked{};
      if (D3D9Platform.Device->GetRenderTargetData(t->surface, copy) == D3D_OK &&
          copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
        rows(locked.pBits, size_t(locked.Pitch));
        copy->UnlockRect();
      }
      copy->Release();
    }
  }

  Path path_ = kD3D11;
  bool started_ = false;
  MATRIX_F projection_ = Camera();
  float lightSpecular_[3] = {0, 0, 0};  // every light's specular colour
  uint32_t clear_ = kBackground;
};

uint32_t At(const Frame& f, float x, float y) { return f[size_t(PixelY(y)) * W + size_t(PixelX(x))]; }
int Channel(uint32_t c, int i) { return int(c >> (16 - 8 * i)) & 255; }
bool Covered(const Frame& f, float x, float y) { return (At(f, x, y) & 0xFFFFFF) != kBackground; }

// Pixels covered in one frame whose coverage no pixel next to them (or itself) has in the other: the
// silhouettes compared up to the half pixel by which Direct3D 9's pixel centres sit from Direct3D 11's.
int OneWay(const Frame& a, const Frame& b) {
  auto covered = [](const Frame& f, int x, int y) {
    x = x < 0 ? 0 : x >= W ? W - 1 : x;
    y = y < 0 ? 0 : y >= H ? H - 1 : y;
    return (f[size_t(y) * W + size_t(x)] & 0xFFFFFF) != kBackground;
  };
  int n = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const bool c = covered(a, x, y);
      bool matched = false;
      for (int dy = -1; dy <= 1 && !matched; ++dy)
        for (int dx = -1; dx <= 1 && !matched; ++dx) matched = covered(b, x + dx, y + dy) == c;
      n += !matched;
    }
  return n;
}
int SilhouetteDifference(const Frame& a, const Frame& b) { return OneWay(a, b) + OneWay(b, a); }

void SetTranslation(MDL_MATRIX* m, float x, float y, float z) {
  std::memset(m, 0, sizeof *m);
  m->f.m[0][0] = m->f.m[1][1] = m->f.m[2][2] = 1.0f;
  m->f.m[0][3] = x, m->f.m[1][3] = y, m->f.m[2][3] = z;
}

// The stock cube facing the camera, never culled, with textures for its material to name.
mdltest::ModelSpec FacingCube(size_t textures) {
  mdltest::ModelSpec spec = mdltest::LitCube();
  spec.frames[0].neverCull = 1;
  spec.textures.resize(textures);
  return spec;
}

// The stock strips skinned on the device, by name.
std::vector<std::pair<const char*, mdltest::ModelSpec>> SkinnedStrips() {
  return {{"4bone", mdltest::TwoBoneStrip()}, {"8bone", mdltest::EightBoneStrip()}};
}

// The model built, its vertex buffers set up and its first frame moved to (x, y, z).
void Place(const mdltest::ModelSpec& spec, float x, float y, float z, mdltest::Built* out) {
  *out = mdltest::Build(spec);
  ASSERT_GE(out->model, 0);
  ASSERT_EQ(Model_HwSetupVertexBuffers(out->base, 1, 0), 0);
  SetTranslation(&out->M->Frames[0].World, x, y, z);
}

// The lit cube's face toward the camera, lit at N.L 0.8 by one light and by four and six lights sharing
// its colour: the same colour on every path, and ambient + diffuse x N.L as computed here.
TEST_F(ModelThreePaths, LitCubeFacesAgreeWithTheLightingEquation) {
  const float dir[3] = {0.6f, 0.0f, 0.8f};
  const float ld[3] = {0.5f, 0.75f, 1.0f};
  std::array<Frame, 3> one;
  for (Path path : {kD3D11, kShaders9, kFixed9}) {
    SCOPED_TRACE(kPathNames[path]);
    Start(path);
    mdltest::ModelSpec spec = mdltest::LitCube();
    spec.frames[0].neverCull = 1;
    mdltest::Built b = mdltest::Build(spec);
    ASSERT_GE(b.model, 0);
    ASSERT_EQ(Model_HwSetupVertexBuffers(b.base, 1, 0), 0);
    SetTranslation(&b.M->Frames[0].World, 0, 0, 5);
    for (int lights : {1, 4, 6}) {
      std::vector<Light> set;
      for (int i = 0; i < lights; ++i) {
        Light l{3, {}, {dir[0], dir[1], dir[2]}};
        for (int k = 0; k < 3; ++k) l.diffuse[k] = ld[k] / float(lights);
        set.push_back(l);
      }
      // Six lights take the per-pixel pair on Direct3D 9 (lights 4 and 5 are lit nowhere else).
      Draw(b, set, true);
      const Frame f = Capture("lit-cube-" + std::to_string(lights));
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(Channel(At(f, 0.2f, -0.3f), k), ld[k] * 0.8f * 255.0f, 3.0f)
            << "lights " << lights << " channel " << k;
      EXPECT_FALSE(Covered(f, 1.2f, 0.0f));
      EXPECT_TRUE(Covered(f, 0.95f, 0.95f));
      if (lights == 1) one[path] = f;
    }
    Handle_Delete(b.model);
    Handle_Delete(b.base);
    End();
  }
  // Equal silhouettes: a 2 x 2 square of 80 x 80 pixels; at most a few edge pixels may differ.
  EXPECT_LE(SilhouetteDifference(one[kD3D11], one[kShaders9]), 8);
  EXPECT_LE(SilhouetteDifference(one[kD3D11], one[kFixed9]), 8);
}

// The strips bent 90 degrees: bone 1 one unit above bone 0, the weights blending along x, so the far
// end stands at y + x / 4; on every path and every skinning kind, where the bone matrices put it.
TEST_F(ModelThreePaths, SkinnedStripsLandWhereTheBonesPutThem) {
  std::array<Frame, 3> first;
  for (Path path : {kD3D11, kShaders9, kFixed9}) {
    SCOPED_TRACE(kPathNames[path]);
    Start(path);
    int index = 0;
    for (const auto& [name, spec] : {std::pair{"4bone", mdltest::TwoBoneStrip()}, {"8bone", mdltest::EightBoneStrip()},
                                     {"freebone", mdltest::FreeBoneStrip()}}) {
      SCOPED_TRACE(name);
      mdltest::Built b = mdltest::Build(spec);
      ASSERT_GE(b.model, 0);
      ASSERT_EQ(Model_HwSetupVertexBuffers(b.base, 1, 0), 0);
      SetTranslation(&b.M->Matrices[0], -2, 0, 5);
      for (int k = 1; k < spec.matrices; ++k) SetTranslation(&b.M->Matrices[k], -2, 1, 5);
      Draw(b, {});
      const Frame f = Capture(std::string("strip-") + name);
      EXPECT_TRUE(Covered(f, -1.9f, 0.5f));
      EXPECT_TRUE(Covered(f, 1.9f, 1.8f));
      EXPECT_FALSE(Covered(f, 1.9f, 0.3f));
      EXPECT_FALSE(Covered(f, 0.0f, 1.6f));
      if (index++ == 0) first[path] = f;
      Handle_Delete(b.model);
      Handle_Delete(b.base);
    }
    End();
  }
  EXPECT_LE(SilhouetteDifference(first[kD3D11], first[kShaders9]), 8);
  EXPECT_LE(SilhouetteDifference(first[kD3D11], first[kFixed9]), 8);
}

// The stock toon cube with corner normals, so that the pushed-out back faces ring the cube, and a wide
// outline.
mdltest::ModelSpec ToonCubeWithRing() {
  mdltest::ModelSpec spec = mdltest::ToonCube();
  spec.frames[0].neverCull = 1;
  spec.materials[0].outlineWidth = 0.3f;
  for (mdltest::Vertex& v : spec.meshes[0].vertices)
    for (int k = 0; k < 3; ++k) v.normal[k] = (v.pos[k] > 0 ? 1.0f : -1.0f) / std::sqrt(3.0f);
  spec.materials[0].ambient[0] = spec.materials[0].ambient[1] = spec.materials[0].ambient[2] = 0.5f;
  return spec;
}

// The toon cube: its grey surface inside, an orange outline ring around it (255, 127 or 128, 0: the
// device rounds 0.5 x 255, the fixed-function outline vertices truncate it) on every path.
TEST_F(ModelThreePaths, ToonCubeHasItsOutlineOnEveryPath) {
  std::array<Frame, 3> frames;
  for (Path path : {kD3D11, kShaders9, kFixed9}) {
    SCOPED_TRACE(kPathNames[path]);
    Start(path);
    mdltest::Built b;
    ASSERT_NO_FATAL_FAILURE(Place(ToonCubeWithRing(), 0, 0, 5, &b));
    Draw(b, {{3, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 1.0f}}}, true);
    frames[path] = Capture("toon-cube");
    const uint32_t ring = At(frames[path], 1.15f, 0.0f);
    EXPECT_EQ(Channel(ring, 0), 255);
    EXPECT_NEAR(Channel(ring, 1), 127.5, 1.0);
    EXPECT_EQ(Channel(ring, 2), 0);
    // The surface: the grey gradation at the brightest lit channel (N.L of the corner normals, 1 / sqrt 3),
    // under the white diffuse at full brightness; no highlight.
    const int grey = int(255.0f / std::sqrt(3.0f));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(Channel(At(frames[path], 0.0f, 0.0f), k), grey, 3.0f) << k;
    EXPECT_FALSE(Covered(frames[path], 1.6f, 0.0f));
    Handle_Delete(b.model);
    Handle_Delete(b.base);
    End();
  }
  EXPECT_LE(SilhouetteDifference(frames[kD3D11], frames[kShaders9]), 12);
  EXPECT_LE(SilhouetteDifference(frames[kD3D11], frames[kFixed9]), 12);
}

// A half-transparent white quad over the background, lit, on every path; three packed copies side by side
// in one batch where shaders draw them (without shaders a packed list has no way to place its copies).
TEST_F(ModelThreePaths, TransparencyAndPackedCopies) {
  for (Path path : {kD3D11, kShaders9, kFixed9}) {
    SCOPED_TRACE(kPathNames[path]);
    Start(path);
    {
      mdltest::Built b = mdltest::Build(mdltest::SemiTransparentQuad());
      ASSERT_GE(b.model, 0);
      ASSERT_EQ(Model_HwSetupVertexBuffers(b.base, 1, 0), 0);
      SetTranslation(&b.M->Frames[0].World, 0, 0, 5);
      // Lit head-on: the fixed-function pipeline takes the material's alpha only while it lights.
      Draw(b, {{3, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 1.0f}}});
      const Frame f = Capture("half-transparent");
      EXPECT_NEAR(Channel(At(f, 0.0f, 0.0f), 0), 128, 2);
      EXPECT_NEAR(Channel(At(f, 0.0f, 0.0f), 2), (255 + int(kBackground)) / 2.0, 2);
      Handle_Delete(b.model);
      Handle_Delete(b.base);
    }
    if (path != kFixed9) {
      mdltest::Built b = mdltest::Build(mdltest::PackedQuad(3));
      ASSERT_GE(b.model, 0);
      ASSERT_EQ(Model_HwSetupVertexBuffers(b.base, 1, 0), 0);
      b.M->QueuedCopies = 3;
      for (int c = 0; c < 3; ++c) {
        float* m = b.M->PackedMatrices + 12 * c;
        std::memset(m, 0, 48);
        m[0] = m[5] = m[10] = 1.0f;
        m[3] = -2.5f + 2.5f * float(c);
        m[11] = 5.0f;
      }
      Draw(b, {});
      const Frame f = Capture("packed");
      for (float x : {-2.5f, 0.0f, 2.5f}) EXPECT_TRUE(Covered(f, x, 0.0f)) << x;
      for (float x : {-1.25f, 1.25f, 3.75f}) EXPECT_FALSE(Covered(f, x, 0.0f)) << x;
      Handle_Delete(b.model);
      Handle_Delete(b.base);
    }
    End();
  }
}

// The quad moved by its first shape at weight 1: its corner at (1, -1) pulled out to (3, -1), on every
// path (the shaped positions in the model's own vertex buffer, or in its copy drawn by the processor).
TEST_F(ModelThreePaths, ShapesMoveTheQuadOnEveryPath) {
  std::array<Frame, 3> frames;
  for (Path path : {kD3D11, kShaders9, kFixed9}) {
    SCOPED_TRACE(kPathNames[path]);
    Start(path);
    mdltest::Built b = mdltest::Build(mdltest::ShapeQuad());
    ASSERT_GE(b.model, 0);
    b.M->Frames[0].Shapes[0].Weight = 1.0f;
    // The model's shape-deformed copy of the source vertices, as a loader makes it (the builder does not).
    MDL_TRIANGLE_LIST_BASE* list = &b.M->Meshes[0].Base->TriangleLists[0];
    const size_t bytes = size_t(list->VertexCount) * size_t(Model_SourceStride(list));
    uint8_t* copy = mdltest::detail::Take<uint8_t>(b.B, bytes + 16);
    std::memcpy(const_cast<uint8_t*>(Model_AlignedSource(copy)), Model_AlignedSource(list->SourceVertices), bytes);
    b.M->TriangleLists[0].Positions = reinterpret_cast<float*>(copy);
    ASSERT_EQ(Model_HwSetupVertexBuffers(b.base, 1, 0), 0);
    // The set-up may have run the update already (without shaders it does): once more, as a draw would.
    b.M->ShapeUpdate = 1;
    b.M->Frames[0].ShapeChanged = 1;
    ASSERT_EQ(Model_HwUpdateVertexBuffer(b.model), 0);
    SetTranslation(&b.M->Frames[0].World, 0, 0, 5);
    Draw(b, {});
    frames[path] = Capture("shaped-quad");
    EXPECT_TRUE(Covered(frames[path], -0.9f, 0.9f));
    EXPECT_TRUE(Covered(frames[path], 2.5f, -0.95f));
    EXPECT_FALSE(Covered(frames[path], 2.5f, 0.5f));
    EXPECT_FALSE(Covered(frames[path], 1.2f, 0.9f));
    Handle_Delete(b.model);
    Handle_Delete(b.base);
    End();
  }
  EXPECT_LE(SilhouetteDifference(frames[kD3D11], frames[kShaders9]), 8);
  EXPECT_LE(SilhouetteDifference(frames[kD3D11], frames[kFixed9]), 8);
}

// Shader model 2.0: the vertex and pixel programs of its own slots light the cube's face as the
// lighting equation says, with one light and with four (lights 0-3 per vertex; the per-pixel pair is
// for shader model 3.0).
TEST_F(ModelThreePaths, ShaderModel2SlotsLightTheCube) {
  Start(kShaders9Model2);
  mdltest::ModelSpec spec = mdltest::LitCube();
  spec.frames[0].neverCull = 1;
  mdltest::Built b = mdltest::Build(spec);
  ASSERT_GE(b.model, 0);
  ASSERT_EQ(Model_HwSetupVertexBuffers(b.base, 1, 0), 0);
  SetTranslation(&b.M->Frames[0].World, 0, 0, 5);
  const float ld[3] = {0.5f, 0.75f, 1.0f};
  for (int lights : {1, 4}) {
    std::vector<Light> set;
    const float n = float(lights);
    for (int i = 0; i < lights; ++i) set.push_back(Light{3, {ld[0] / n, ld[1] / n, ld[2] / n}, {0.6f, 0.0f, 0.8f}});
    Draw(b, set, true);
    const Frame f = Capture("lit-cube-sm2-" + std::to_string(lights));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(Channel(At(f, 0.2f, -0.3f), k), ld[k] * 0.8f * 255.0f, 3.0f) << lights;
  }
  Handle_Delete(b.model);
  Handle_Delete(b.base);
}

// Linear fog from 0 to 10 in blue: the cube's front face at depth 4 keeps 0.6 of its lit colour and takes
// 0.4 of the fog's, on every path.
TEST_F(ModelThreePaths, LinearFogMixesTheFogColourByDepth) {
  const float ld[3] = {0.5f, 0.75f, 1.0f};
  for (Path path : {kD3D11, kShaders9, kFixed9}) {
    SCOPED_TRACE(kPathNames[path]);
    Start(path);
    mdltest::ModelSpec spec = mdltest::LitCube();
    spec.frames[0].neverCull = 1;
    mdltest::Built b = mdltest::Build(spec);
    ASSERT_GE(b.model, 0);
    ASSERT_EQ(Model_HwSetupVertexBuffers(b.base, 1, 0), 0);
    SetTranslation(&b.M->Frames[0].World, 0, 0, 5);
    Graphics_EnableFog(1);
    GraphicsHw_SetFogMode(3);
    GraphicsHw_SetFogColor(0x0000FF);
    GraphicsHw_SetFogStartEnd(0.0f, 10.0f);
    Draw(b, {{3, {ld[0], ld[1], ld[2]}, {0.6f, 0.0f, 0.8f}}}, true);
    Graphics_EnableFog(0);
    const Frame f = Capture("fogged-cube");
    const float fog[3] = {0.0f, 0.0f, 1.0f};
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(Channel(At(f, 0.2f, -0.3f), k), (0.6f * ld[k] * 0.8f + 0.4f * fog[k]) * 255.0f, 3.0f) << k;
    Handle_Delete(b.model);
    Handle_Delete(b.base);
    End();
  }
}

// A shadow map received by the Direct3D 9 model programs: a map of 16 x 16 whose left half lies at depth 0
// (in front of everything) and right half at 1, over world x and y -2..2 at depth 0.5; the cube's face
// loses light 0 on its left half only (the fixed-function path has no shadow maps).
TEST_F(ModelThreePaths, ShadowMapTakesTheLightAwayWithTheDirect3D9Programs) {
  Start(kShaders9);
  MATRIX_F light;
  Math_MatrixSetIdentity(&light);
  light.m[0][0] = 0.5f;
  light.m[1][1] = 0.5f;
  light.m[2][2] = 0.0f;
  light.m[3][2] = 0.5f;
  int handle = -1;
  SHADOWMAP_RECORD* r = nullptr;
  ASSERT_NO_FATAL_FAILURE(MakeShadowMap(16, light, &handle, &r));
  D3D9_SHADOWMAP_TEXTURE* t = Graphics_D3D9_ShadowMapObjects(r);
  ASSERT_NE(t->surface, nullptr);
  const RECT left{0, 0, 8, 16}, right{8, 0, 16, 16};
  ASSERT_EQ(Graphics_D3D9_DeviceColorFill(t->surface, &left, 0xFF000000u), D3D_OK);
  ASSERT_EQ(Graphics_D3D9_DeviceColorFill(t->surface, &right, 0xFFFFFFFFu), D3D_OK);
  DrawState.shadowMapSlot[0] = handle;
  DrawState.shadowMapSlotCount = 1;
  Graphics_D3D9_ApplyShadowMapConstants();
  Graphics_D3D9_ApplyShadowMapMatrices();
  mdltest::ModelSpec spec = mdltest::LitCube();
  spec.frames[0].neverCull = 1;
  mdltest::Built b = mdltest::Build(spec);
  ASSERT_GE(b.model, 0);
  ASSERT_EQ(Model_HwSetupVertexBuffers(b.base, 1, 0), 0);
  SetTranslation(&b.M->Frames[0].World, 0, 0, 5);
  Draw(b, {{3, {0.6f, 0.6f, 0.6f}, {0.0f, 0.0f, 1.0f}}}, true);
  const Frame f = Capture("shadowed-cube");
  EXPECT_NEAR(Channel(At(f, -0.5f, 0.5f), 0), 0, 3);
  EXPECT_NEAR(Channel(At(f, 0.5f, 0.5f), 0), 0.6f * 255.0f, 3.0f);
  DrawState.shadowMapSlot[0] = 0;
  DrawState.shadowMapSlotCount = 0;
  Handle_Delete(b.model);
  Handle_Delete(b.base);
  Handle_Delete(handle);
}

// A graph of w x h pixels (0xAARRGGBB, rows top first).
int GraphOf(int w, int h, std::vector<uint32_t> px) {
  BASEIMAGE image{};
  BaseImage_MakeColorFormatARGB8(&image.Format);
  image.Width = w;
  image.Height = h;
  image.Pitch = 4 * w;
  image.Pixels = px.data();
  return Graphics_MakeGraphFromBaseImage(&image, nullptr, 1, nullptr);
}

// A graph of one colour (0xRRGGBB, opaque): what the texture stages sample is then the same wherever the
// texture coordinates (or the sphere map's generated ones) point.
int SolidGraph(uint32_t rgb) { return GraphOf(4, 4, std::vector<uint32_t>(16, 0xFF000000u | rgb)); }

// The lit cube's face, textured, then a second diffuse texture (normal material: add, modulate, modulate
// x 2) or a sphere map (second toon type with a white diffuse gradation: add, multiply) combined on top,
// against the texture colours and N.L computed here, on every path.
TEST_F(ModelThreePaths, SecondTexturesAndSphereMapsCombineAsTheirBlendTypesSay) {
  const float texture[3] = {160, 120, 80}, layer[3] = {60, 100, 150};
  const float light = 0.75f, nl = 0.8f;
  struct Case {
    const char* name;
    int type, secondBlend, sphereBlend;
  };
  const Case cases[] = {
      {"second-add", MDL_MATERIAL_NORMAL, 1, 0},
      {"second-modulate", MDL_MATERIAL_NORMAL, 2, 0},
      {"second-modulate2x", MDL_MATERIAL_NORMAL, 3, 0},
      {"sphere-add", MDL_MATERIAL_TOON2, 0, 1},
      {"sphere-multiply", MDL_MATERIAL_TOON2, 0, 2},
  };
  for (Path path : {kD3D11, kShaders9, kFixed9}) {
    SCOPED_TRACE(kPathNames[path]);
    Start(path);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      mdltest::ModelSpec spec = mdltest::LitCube();
      spec.frames[0].neverCull = 1;
      spec.textures.resize(3);
      mdltest::MaterialSpec& m = spec.materials[0];
      m.type = c.type;
      m.diffuseTexture = 0;
      if (c.secondBlend) m.secondTexture = 1, m.secondBlendType = c.secondBlend;
      if (c.sphereBlend) m.sphereMap = 1, m.sphereMapBlend = c.sphereBlend;
      m.toonDiffuse = 2;
      m.toonDiffuseBlend = 2;
      mdltest::Built b = mdltest::Build(spec);
      ASSERT_GE(b.model, 0);
      // The base owns its textures' graphs (deleted with it).
      const uint32_t colours[3] = {0xA07850, 0x3C6496, 0xFFFFFF};
      for (int i = 0; i < 3; ++i) ASSERT_GE(b.B->Textures[i].Graph = SolidGraph(colours[i]), 0);
      ASSERT_EQ(Model_HwSetupVertexBuffers(b.base, 1, 0), 0);
      SetTranslation(&b.M->Frames[0].World, 0, 0, 5);
      Draw(b, {{3, {light, light, light}, {0.6f, 0.0f, 0.8f}}}, true);
      const Frame f = Capture(std::string("textured-cube-") + c.name);
      for (int k = 0; k < 3; ++k) {
        // The second toon type lights by the lights' colours (its N.L picks the gradation, white here).
        const float lit = c.type == MDL_MATERIAL_TOON2 ? light : light * nl;
        const float t = texture[k] / 255.0f, u = layer[k] / 255.0f;
        float want = 0;
        if (c.sphereBlend) want = c.sphereBlend == 1 ? t * lit + u : t * lit * u;
        // The programs combine the two diffuse textures before lighting; the fixed-function stages
        // combine the second with the lit first.
        else if (c.secondBlend == 1) want = path == kFixed9 ? t * lit + u : (t + u) * lit;
        else want = t * u * lit * (c.secondBlend == 3 ? 2.0f : 1.0f);
        EXPECT_NEAR(Channel(At(f, 0.2f, -0.3f), k), std::min(want, 1.0f) * 255.0f, 3.0f) << "channel " << k;
      }
      Handle_Delete(b.model);
      Handle_Delete(b.base);
    }
    End();
  }
}

// A normal map of 4 x 1 texels tilting the left and right halves of the cube's front face (normal
// (0, 0, -1), tangent (1, 0, 0), binormal (0, 1, 0)) one way and the other: the per-pixel programs
// light the normal tangent x m.x + binormal x m.y + normal x m.z, m from the map's bytes, against N.L
// computed here. Four lights take the per-pixel programs (on Direct3D 9 the per-pixel pair, which
// needs a light past the third); the fixed-function pipeline has no normal map and lights the vertex
// normal: N.L 0.8 on both halves.
TEST_F(ModelThreePaths, NormalMapsTurnTheNormalOfThePerPixelPrograms) {
  struct Case {
    const char* name;
    uint32_t left, right;  // 0xRRGGBB = (m + 1) / 2
    float dir[3];
  };
  const Case cases[] = {
      {"tangent", 0x3380E6, 0xCC80E6, {0.6f, 0.0f, 0.8f}},   // m (-0.6, 0, 0.8) | (0.6, 0, 0.8)
      {"binormal", 0x80CCE6, 0x8033E6, {0.0f, 0.6f, 0.8f}},  // m (0, 0.6, 0.8) | (0, -0.6, 0.8)
  };
  const float ld[3] = {0.5f, 0.75f, 1.0f};
  for (Path path : {kD3D11, kShaders9, kFixed9}) {
    SCOPED_TRACE(kPathNames[path]);
    Start(path);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      mdltest::ModelSpec spec = FacingCube(1);
      spec.materials[0].normalMaps = 1;
      spec.materials[0].normalMapTexture = 0;
      mdltest::Built b;
      ASSERT_NO_FATAL_FAILURE(Place(spec, 0, 0, 5, &b));
      const uint32_t left = 0xFF000000u | c.left, right = 0xFF000000u | c.right;
      ASSERT_GE(b.B->Textures[0].Graph = GraphOf(4, 1, {left, left, right, right}), 0);
      const Light one{3, {ld[0] / 4, ld[1] / 4, ld[2] / 4}, {c.dir[0], c.dir[1], c.dir[2]}};
      const std::vector<Light> set(4, one);
      Draw(b, set, true);
      const Frame f = Capture(std::string("normal-map-") + c.name);
      for (int half = 0; half < 2; ++half) {
        const uint32_t texel = half ? c.right : c.left;
        double n[3];
        for (int k = 0; k < 3; ++k) n[k] = Channel(texel, k) / 255.0 * 2.0 - 1.0;
        n[2] = -n[2];  // the face's normal is -z; tangent and binormal are x and y
        const double dl = std::sqrt(double(c.dir[0]) * c.dir[0] + c.dir[1] * c.dir[1] + c.dir[2] * c.dir[2]);
        const double mapped = std::max(0.0, -(n[0] * c.dir[0] + n[1] * c.dir[1] + n[2] * c.dir[2]) / dl /
                                                std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]));
        const double nl = path == kFixed9 ? c.dir[2] / dl : mapped;
        // u runs from 0 at x -1 to 1 at x 1: x -0.5 and 0.5 sample between two texels of one tilt.
        const uint32_t got = At(f, half ? 0.5f : -0.5f, -0.3f);
        for (int k = 0; k < 3; ++k)
          EXPECT_NEAR(Channel(got, k), ld[k] * nl * 255.0, 3.0) << "half " << half << " channel " << k;
      }
      Handle_Delete(b.model);
      Handle_Delete(b.base);
    }
    End();
  }
}

// A normal map on a skinned strip: the bones turn the strip a quarter round z (x to y), and its tangent
// and binormal with it, so the map's tilt toward the tangent, m (0.6, 0, 0.8), now tilts the normal toward
// +y: N.L 0.28 for light coming down at (0, 0.6, 0.8) (the tangent left unturned would give 0.64, the vertex
// normal alone 0.8).
TEST_F(ModelThreePaths, NormalMapsTurnWithTheBones) {
  const float ld[3] = {0.5f, 0.75f, 1.0f};
  for (Path path : {kD3D11, kShaders9}) {
    SCOPED_TRACE(kPathNames[path]);
    Start(path);
    for (const auto& [name, strip] : SkinnedStrips()) {
      SCOPED_TRACE(name);
      mdltest::ModelSpec spec = strip;
      spec.textures.resize(1);
      spec.materials[0].normalMaps = 1;
      spec.materials[0].normalMapTexture = 0;
      mdltest::Built b = mdltest::Build(spec);
      ASSERT_GE(b.model, 0);
      ASSERT_EQ(Model_HwSetupVertexBuffers(b.base, 1, 0), 0);
      ASSERT_GE(b.B->Textures[0].Graph = SolidGraph(0xCC80E6), 0);
      for (int k = 0; k < spec.matrices; ++k) {
        MDL_MATRIX& m = b.M->Matrices[k];
        SetTranslation(&m, 0, -2, 5);
        m.f.m[0][0] = m.f.m[1][1] = 0.0f;
        m.f.m[0][1] = -1.0f;
        m.f.m[1][0] = 1.0f;
      }
      std::vector<Light> set;
      for (int i = 0; i < 4; ++i) set.push_back(Light{3, {ld[0] / 4, ld[1] / 4, ld[2] / 4}, {0.0f, 0.6f, 0.8f}});
      Draw(b, set, true);
      const Frame f = Capture(std::string("normal-map-bones-") + name);
      // The map's bytes: m = (204, 128, 230) / 255 x 2 - 1, its x along +y now, z along the normal -z.
      const double mx = 204 / 255.0 * 2 - 1, my = 128 / 255.0 * 2 - 1, mz = 230 / 255.0 * 2 - 1;
      const double n[3] = {-my, mx, -mz}, len = std::sqrt(mx * mx + my * my + mz * mz);
      const double nl = std::max(0.0, -(n[1] * 0.6 + n[2] * 0.8) / len);
      EXPECT_TRUE(Covered(f, -0.5f, 1.8f));
      EXPECT_FALSE(Covered(f, 0.5f, 0.0f));
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(Channel(At(f, -0.5f, 0.0f), k), ld[k] * nl * 255.0, 3.0) << k;
      Handle_Delete(b.model);
      Handle_Delete(b.base);
    }
    End();
  }
}

// A specular map scales the highlight: diffuse 0.4 x N.L 0.8, plus the material's specular 1 x the
// light's 0.5 x the map's colour, at specular power 0 (a highlight of 1 wherever the light reaches, so
// per-vertex and per-pixel lighting agree). Each path also draws without a map: the highlight whole.
// The fixed-function stages read no specular map.
TEST_F(ModelThreePaths, SpecularMapsScaleTheHighlight) {
  const uint32_t map = 0x4080C0;
  for (Path path : {kD3D11, kShaders9, kShaders9Model2, kFixed9}) {
    SCOPED_TRACE(kPathNames[path]);
    Start(path);
    for (bool withMap : {false, true}) {
      SCOPED_TRACE(withMap ? "map" : "no map");
      mdltest::ModelSpec spec = FacingCube(1);
      mdltest::MaterialSpec& m = spec.materials[0];
      for (int k = 0; k < 3; ++k) m.diffuse[k] = 0.4f, m.specular[k] = 1.0f;
      m.specular[3] = 1.0f;
      m.power = 0.0f;
      if (withMap) m.specularMap = 0;
      mdltest::Built b;
      ASSERT_NO_FATAL_FAILURE(Place(spec, 0, 0, 5, &b));
      ASSERT_GE(b.B->Textures[0].Graph = SolidGraph(map), 0);
      for (float& c : lightSpecular_) c = 0.5f;
      Draw(b, {{3, {1.0f, 1.0f, 1.0f}, {0.6f, 0.0f, 0.8f}}}, true);
      for (float& c : lightSpecular_) c = 0.0f;
      const Frame f = Capture(std::string("specular-") + (withMap ? "map" : "plain"));
      for (int k = 0; k < 3; ++k) {
        const double scale = withMap && path != kFixed9 ? Channel(map, k) / 255.0 : 1.0;
        EXPECT_NEAR(Channel(At(f, 0.2f, -0.3f), k), std::min(1.0, 0.4 * 0.8 + 0.5 * scale) * 255.0, 3.0) << k;
      }
      Handle_Delete(b.model);
      Handle_Delete(b.base);
    }
    End();
  }
}

// The user's programs on a model draw, with the model module's use-user-shaders option on: a user pixel
// program alone (the library's vertex program places the cube) reading the user's texture in slot 0; a
// user vertex program that places the cube at half its model size with no world, with a user pixel
// program of one colour; and that vertex program with a pixel handle that cannot bind (a vertex
// program's), where Direct3D 11 binds the library's pair over it (its pixel program still reading the
// user's texture in slot 0) and Direct3D 9 draws the list by the fixed-function path, whose stages take
// no user textures: the lit cube where its world puts it. Then the toon cube's outline. (Below shader
// model 2.0 there are no user programs.)
TEST_F(ModelThreePaths, UserShadersTakeOverTheModelPrograms) {
  const char* const tint =
      "#version 330 core\nin vec4 vsTex;\nuniform sampler2D PSTex0;\nlayout(location = 0) out vec4 Target0;\n"
      "void main() { Target0 = vec4(texture(PSTex0, vsTex.xy).rgb * vec3(1.0, 0.5, 0.25), 1.0); }\n";
  const char* const flat =
      "#version 330 core\nlayout(location = 0) out vec4 Target0;\n"
      "void main() { Target0 = vec4(0.25, 0.5, 0.75, 1.0); }\n";
  const char* const half =
      "#version 330 core\nin vec3 POSITION0;\nvoid main() { gl_Position = vec4(POSITION0.xy * 0.5, 0.5, 1.0); }\n";
  const float ld[3] = {0.5f, 0.75f, 1.0f};
  for (Path path : {kD3D11, kShaders9, kShaders9Model2}) {
    SCOPED_TRACE(kPathNames[path]);
    Start(path);
    auto make = [](int kind, const char* text) {
      return Graphics_CreateShaderFromBytes(kind, text, int(std::strlen(text)) + 1, 0, 0, 0);
    };
    const int tintPs = make(SHADER_KIND_PIXEL, tint), flatPs = make(SHADER_KIND_PIXEL, flat);
    const int halfVs = make(SHADER_KIND_VERTEX, half);
    ASSERT_GT(tintPs, 0);
    ASSERT_GT(flatPs, 0);
    ASSERT_GT(halfVs, 0);
    const int graph = SolidGraph(0xA07850);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(Graphics_SetShaderTexture(0, graph), 0);
    ModelState.UseUserShaders = 1;
    mdltest::Built b;
    ASSERT_NO_FATAL_FAILURE(Place(FacingCube(0), 0, 0, 5, &b));
    const std::vector<Light> light = {{3, {ld[0], ld[1], ld[2]}, {0.6f, 0.0f, 0.8f}}};

    ASSERT_EQ(Graphics_SetUserPixelShader(tintPs), 0);
    Draw(b, light, true);
    Frame f = Capture("user-pixel");
    const int tinted[3] = {0xA0, 0x78 / 2, 0x50 / 4};
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(Channel(At(f, 0.2f, -0.3f), k), tinted[k], 2.0) << k;
    EXPECT_TRUE(Covered(f, 0.95f, 0.95f));
    EXPECT_FALSE(Covered(f, 1.2f, 0.0f));

    ASSERT_EQ(Graphics_SetUserVertexShader(halfVs), 0);
    ASSERT_EQ(Graphics_SetUserPixelShader(flatPs), 0);
    Draw(b, light, true);
    f = Capture("user-vertex-pixel");
    const int flatColour[3] = {64, 128, 191};
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(Channel(At(f, 0.2f, -0.3f), k), flatColour[k], 1.0) << k;
    // Model x and y -1..1 at half size: -0.5..0.5 of the screen, two units across and one and a half up.
    EXPECT_TRUE(Covered(f, 1.9f, 0.0f));
    EXPECT_FALSE(Covered(f, 2.1f, 0.0f));
    EXPECT_TRUE(Covered(f, 0.0f, 1.4f));
    EXPECT_FALSE(Covered(f, 0.0f, 1.6f));

    DrawState.userPixelShader = halfVs;
    Draw(b, light, true);
    f = Capture("user-pixel-unbound");
    const int texel[3] = {0xA0, 0x78, 0x50};
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(Channel(At(f, 0.2f, -0.3f), k), ld[k] * 0.8f * (path == kD3D11 ? texel[k] : 255), 3.0f) << k;
    EXPECT_TRUE(Covered(f, 0.95f, 0.95f));
    EXPECT_FALSE(Covered(f, 1.2f, 0.0f));

    // The toon cube's outline is drawn by the user's pixel program too (over the library's outline vertex
    // program), unless the model's no-outline flag for user programs is set; its flag for the library's
    // programs counts only while the option is off.
    Handle_Delete(b.model);
    Handle_Delete(b.base);
    ASSERT_EQ(Graphics_SetUserVertexShader(0), 0);
    ASSERT_EQ(Graphics_SetUserPixelShader(flatPs), 0);
    ASSERT_NO_FATAL_FAILURE(Place(ToonCubeWithRing(), 0, 0, 5, &b));
    for (int noOutline : {0, 1}) {
      SCOPED_TRACE(noOutline);
      b.M->NoOutlineLibrary = 1;
      b.M->NoOutlineUser = noOutline;
      Draw(b, light, true);
      f = Capture("user-toon-outline-" + std::to_string(noOutline));
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(Channel(At(f, 0.0f, 0.0f), k), flatColour[k], 1.0) << k;
      if (noOutline) {
        EXPECT_FALSE(Covered(f, 1.15f, 0.0f));
      } else {
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(Channel(At(f, 1.15f, 0.0f), k), flatColour[k], 1.0) << k;
      }
    }

    ModelState.UseUserShaders = 0;
    Handle_Delete(b.model);
    Handle_Delete(b.base);
    End();
  }
}

// The light of the shadow-map pictures, looking along +z, slanted: map x = (x - z / 2 + 2) / 4, y = y / 4,
// depth z / 10.
MATRIX_F SlantedLight() {
  MATRIX_F light;
  Math_MatrixSetIdentity(&light);
  light.m[0][0] = 0.25f;
  light.m[2][0] = -0.125f;
  light.m[3][0] = 0.5f;
  light.m[1][1] = 0.25f;
  light.m[2][2] = 0.1f;
  return light;
}

// The depth the cube of x -1..1, y 0..2, z 4..6 leaves in the map at (x - z / 2 + 2, y) as the slanted light
// of ShadowMapsAreDrawnAndThenReceived sees it; 1 where it is not.
double CubeDepth(double lx, double ly) {
  if (ly < 0.0 || ly > 2.0) return 1.0;
  if (lx >= -1.0 && lx <= 1.0) return 0.4;  // the front face, z 4
  const double z = 2.0 * (1.0 - lx);        // the left face, x -1
  return z >= 4.0 && z <= 6.0 ? z / 10.0 : 1.0;
}

// The depths read back from an M x M map against depthAt(map x, map y), the light's x and y of the map's
// -4..4 (rows top first): anywhere within a texel, so that both back ends' pixel centres count; texels across
// an edge of the caster's outline are passed over. Counts the texels checked and those wrong.
template <class DepthAt>
void CheckMap(const std::vector<float>& depth, int M, DepthAt depthAt, int* checked, int* wrong, std::string* first) {
  *checked = *wrong = 0;
  for (int y = 0; y < M; ++y)
    for (int x = 0; x < M; ++x) {
      double lo = 2, hi = -1;
      for (double dy : {0.0, 0.5, 1.0})
        for (double dx : {0.0, 0.5, 1.0}) {
          const double d = depthAt(((x + dx) / M * 2.0 - 1.0) * 4.0, (1.0 - (y + dy) / M * 2.0) * 4.0);
          lo = std::min(lo, d);
          hi = std::max(hi, d);
        }
      if (hi - lo > 0.1) continue;
      ++*checked;
      const float got = depth[size_t(y) * M + x];
      if (std::fabs(got - (lo + hi) / 2) <= (hi - lo) / 2 + 0.002) continue;
      if ((*wrong)++ == 0)
        *first = "texel " + std::to_string(x) + ", " + std::to_string(y) + ": " + std::to_string(got) + " for " +
                 std::to_string(lo) + ".." + std::to_string(hi);
    }
}

// Drawing into a shadow map and then the draw that reads it, on the programmable paths. The light
// looks along +z, slanted: map x = (x - z / 2 + 2) / 4, y = y / 4, depth z / 10. The cube (x -1..1, y 0..2,
// z 4..6) drawn into a 64 x 64 map, with a material of each toon kind and a normal one, leaves the depth
// of its front and left faces there and the clear value 1 elsewhere, read back texel by texel; so do the
// skinned strips, where their bones put them. Then the camera draws the cube and a wall behind it at z 8: the
// wall is in the cube's shadow where x - 2 is within -2..1 and y within 0..2, beside the cube at x 1..3
// (shadowed: its emissive 0.2 only; lit: 0.2 + 0.6), and nowhere below y 0, where a map read upside down
// would put the shadow.
TEST_F(ModelThreePaths, ShadowMapsAreDrawnAndThenReceived) {
  const int M = 64;
  const MATRIX_F light = SlantedLight();
  for (Path path : {kD3D11, kShaders9, kShaders9Model2}) {
    SCOPED_TRACE(kPathNames[path]);
    Start(path);
    int handle = -1;
    SHADOWMAP_RECORD* r = nullptr;
    ASSERT_NO_FATAL_FAILURE(MakeShadowMap(M, light, &handle, &r));

    mdltest::ModelSpec cubeSpec = FacingCube(0);
    cubeSpec.materials[0].emissive[0] = cubeSpec.materials[0].emissive[1] = cubeSpec.materials[0].emissive[2] = 0.2f;
    mdltest::Built cube;
    ASSERT_NO_FATAL_FAILURE(Place(cubeSpec, 0, 1, 5, &cube));
    mdltest::ModelSpec wallSpec = mdltest::SemiTransparentQuad();
    wallSpec.materials[0] = cubeSpec.materials[0];
    wallSpec.frames[0].neverCull = 1;
    for (mdltest::Vertex& v : wallSpec.meshes[0].vertices) {
      v.pos[0] = v.pos[0] < 0 ? -1.5f : 3.5f;
      v.pos[1] = v.pos[1] < 0 ? -2.0f : 2.5f;
    }
    mdltest::Built wall;
    ASSERT_NO_FATAL_FAILURE(Place(wallSpec, 0, 0, 8, &wall));
    const std::vector<Light> lights = {{3, {0.6f, 0.6f, 0.6f}, {0.0f, 0.0f, 1.0f}}};

    ASSERT_NO_FATAL_FAILURE(BeginShadowMap(handle, light));
    // Each kind of material has its own programs for the map: the toon kinds' as well as the others'.
    for (int type : {MDL_MATERIAL_TOON1, MDL_MATERIAL_TOON2, MDL_MATERIAL_NORMAL}) {
      SCOPED_TRACE(type);
      mdltest::Built caster;
      if (type == MDL_MATERIAL_NORMAL) {
        caster = cube;
      } else {
        mdltest::ModelSpec toon = cubeSpec;
        toon.materials[0].type = type;
        ASSERT_NO_FATAL_FAILURE(Place(toon, 0, 1, 5, &caster));
      }
      Draw(caster, lights, true);
      if (type != MDL_MATERIAL_NORMAL) {
        Handle_Delete(caster.model);
        Handle_Delete(caster.base);
      }
      std::vector<float> depth;
      ASSERT_NO_FATAL_FAILURE(ReadShadowMap(r, &depth));
      ASSERT_EQ(depth.size(), size_t(M) * M);
      int checked = 0, wrong = 0;
      std::string first;
      CheckMap(depth, M, CubeDepth, &checked, &wrong, &first);
      EXPECT_GT(checked, M * M * 3 / 4);
      EXPECT_EQ(wrong, 0) << first;
    }
    // The skinned strips through the map's skinning programs: bones at (-2, -1, 6) put the strip at x -2..2,
    // y -1..0, depth 0.6 (map x = x - 1).
    for (const auto& [name, strip] : SkinnedStrips()) {
      SCOPED_TRACE(name);
      mdltest::Built caster = mdltest::Build(strip);
      ASSERT_GE(caster.model, 0);
      ASSERT_EQ(Model_HwSetupVertexBuffers(caster.base, 1, 0), 0);
      for (int k = 0; k < strip.matrices; ++k) SetTranslation(&caster.M->Matrices[k], -2, -1, 6);
      Draw(caster, lights, true);
      Handle_Delete(caster.model);
      Handle_Delete(caster.base);
      std::vector<float> depth;
      ASSERT_NO_FATAL_FAILURE(ReadShadowMap(r, &depth));
      int checked = 0, wrong = 0;
      std::string first;
      CheckMap(depth, M, [](double lx, double ly) { return lx >= -3 && lx <= 1 && ly >= -1 && ly <= 0 ? 0.6 : 1.0; },
               &checked, &wrong, &first);
      EXPECT_GT(checked, M * M * 3 / 4);
      EXPECT_EQ(wrong, 0) << first;
    }
    // The cube again, for the draw that reads the map.
    Draw(cube, lights, true);
    ASSERT_NO_FATAL_FAILURE(EndShadowMap());

    // Received: the cube, then the wall over the same screen.
    DrawState.shadowMapSlot[0] = handle;
    DrawState.shadowMapSlotCount = 1;
    if (path == kD3D11) {
      Graphics_D3D11_ApplyShadowMapConstants();
      Graphics_D3D11_ApplyShadowMapMatrices();
    } else {
      Graphics_D3D9_ApplyShadowMapConstants();
      Graphics_D3D9_ApplyShadowMapMatrices();
    }
    Draw(cube, lights, true);
    Draw(wall, lights, true, false);
    const Frame f = Capture("shadow-received");
    const double lit = 0.8 * 255.0, dark = 0.2 * 255.0;
    EXPECT_NEAR(Channel(At(f, 0.0f, 1.0f), 0), lit, 3.0) << "the cube's face";
    EXPECT_NEAR(Channel(At(f, 2.0f, 1.0f), 0), dark, 3.0) << "the wall beside the cube";
    EXPECT_NEAR(Channel(At(f, 2.0f, 1.9f), 0), dark, 3.0) << "the wall beside the cube, higher";
    EXPECT_NEAR(Channel(At(f, 2.0f, -1.0f), 0), lit, 3.0) << "below the shadow";
    EXPECT_NEAR(Channel(At(f, 3.2f, 1.0f), 0), lit, 3.0) << "right of the shadow";
    EXPECT_NEAR(Channel(At(f, -1.3f, 1.0f), 0), lit, 3.0) << "left of the cube";
    EXPECT_NEAR(Channel(At(f, 2.0f, 2.3f), 0), lit, 3.0) << "above the shadow";
    // Along the shadow's top and bottom edges the wall is shaded alike behind the cube's left face (x 0.25,
    // depth 0.55 in the map) and behind its front face (x 2, depth 0.4): the map's depths are compared with
    // the wall's, not weighed into one depth between the cube's and the clear value's first (which shadows
    // the wall's row next to the edge wholly where the cube is near and not at all where it is far).
    for (float y : {2.02f, 2.045f, 2.07f, -0.005f, -0.03f, -0.055f})
      EXPECT_NEAR(Channel(At(f, 0.25f, y), 0), Channel(At(f, 2.0f, y), 0), 3) << "the shadow's edge at y " << y;
    DrawState.shadowMapSlot[0] = 0;
    DrawState.shadowMapSlotCount = 0;
    Handle_Delete(cube.model);
    Handle_Delete(cube.base);
    Handle_Delete(wall.model);
    Handle_Delete(wall.base);
    Handle_Delete(handle);
    End();
  }
}

// An alpha-tested material cuts the texels its test fails out of the surface and out of the shadow map
// alike: a quad (x and y -1..1) whose texture is clear on its left half and opaque on its right, tested
// alpha >= 128, drawn by the camera and into the map of the slanted light of ShadowMapsAreDrawnAndThenReceived
// (map x = x - z / 2 + 2: at z 5 the opaque half lies at -0.5..0.5, depth 0.5).
TEST_F(ModelThreePaths, AlphaTestedTexelsStayOutOfTheSurfaceAndTheShadowMap) {
  const int M = 64;
  const MATRIX_F light = SlantedLight();
  for (Path path : {kD3D11, kShaders9, kShaders9Model2}) {
    SCOPED_TRACE(kPathNames[path]);
    Start(path);
    mdltest::ModelSpec spec = mdltest::SemiTransparentQuad();
    spec.materials[0].diffuse[3] = 1.0f;
    spec.materials[0].diffuseTexture = 0;
    spec.materials[0].alphaTest = 1;
    spec.materials[0].alphaFunc = 7;  // greater or equal
    spec.materials[0].alphaRef = 128;
    spec.frames[0].neverCull = 1;
    spec.textures.resize(1);
    spec.textures[0].hasAlpha = 1;
    mdltest::Built b;
    ASSERT_NO_FATAL_FAILURE(Place(spec, 0, 0, 5, &b));
    ASSERT_GE(b.B->Textures[0].Graph = GraphOf(4, 1, {0x00FFFFFFu, 0x00FFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}), 0);
    const std::vector<Light> lights = {{3, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 1.0f}}};
    Draw(b, lights, true);
    const Frame f = Capture("alpha-tested-quad");
    EXPECT_FALSE(Covered(f, -0.5f, 0.0f));
    EXPECT_TRUE(Covered(f, 0.5f, 0.0f));

    int handle = -1;
    SHADOWMAP_RECORD* r = nullptr;
    ASSERT_NO_FATAL_FAILURE(MakeShadowMap(M, light, &handle, &r));
    ASSERT_NO_FATAL_FAILURE(BeginShadowMap(handle, light));
    Draw(b, lights, true);
    std::vector<float> depth;
    ASSERT_NO_FATAL_FAILURE(ReadShadowMap(r, &depth));
    int checked = 0, wrong = 0;
    std::string first;
    CheckMap(depth, M, [](double lx, double ly) { return lx >= -0.5 && lx <= 0.5 && ly >= -1 && ly <= 1 ? 0.5 : 1.0; },
             &checked, &wrong, &first);
    EXPECT_GT(checked, M * M * 3 / 4);
    EXPECT_EQ(wrong, 0) << first;
    ASSERT_NO_FATAL_FAILURE(EndShadowMap());
    Handle_Delete(b.model);
    Handle_Delete(b.base);
    Handle_Delete(handle);
    End();
  }
}

// A back end ended and started again forgets what its last run sent: the toon cube drawn with six lights
// on one back end, with one light on the other, then on the first again under one light, where its surface
// is the grey gradation at the brightest lit channel and its outline rings it. (The Direct3D 9 state cache
// outlived its device: lights 3 to 5 stayed enabled there while the front, whose last run had one light,
// had no reason to switch them off, and the model programs lit by them: the surface went white. The
// Direct3D 11 start left the cached outline width of the last run, so the same width was never written
// into the new device: no ring.)
TEST_F(ModelThreePaths, ARestartForgetsWhatTheLastRunSent) {
  for (Path path : {kD3D11, kShaders9, kFixed9}) {
    SCOPED_TRACE(kPathNames[path]);
    for (const auto& [run, lights] : {std::pair{path, 6}, {path == kD3D11 ? kShaders9 : kD3D11, 1}}) {
      Start(run);
      mdltest::Built b;
      ASSERT_NO_FATAL_FAILURE(Place(ToonCubeWithRing(), 0, 0, 5, &b));
      Draw(b, std::vector<Light>(size_t(lights), Light{3, {0.1f, 0.1f, 0.1f}, {0.0f, 0.0f, 1.0f}}), true);
      Handle_Delete(b.model);
      Handle_Delete(b.base);
      End();
    }
    Start(path);
    mdltest::Built b;
    ASSERT_NO_FATAL_FAILURE(Place(ToonCubeWithRing(), 0, 0, 5, &b));
    Draw(b, {{3, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 1.0f}}}, true);
    const Frame f = Capture("toon-after-restart");
    const int grey = int(255.0f / std::sqrt(3.0f));
    for (float x : {-0.6f, 0.0f, 0.6f})
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(Channel(At(f, x, 0.3f), k), grey, 3.0f) << x << " channel " << k;
    EXPECT_EQ(Channel(At(f, 1.15f, 0.0f), 0), 255) << "the ring";
    Handle_Delete(b.model);
    Handle_Delete(b.base);
    End();
  }
}

}  // namespace
}  // namespace VuZor
