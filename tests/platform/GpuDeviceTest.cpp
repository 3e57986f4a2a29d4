// The hardware device on EGL without a display (Mesa's llvmpipe): clears, uploads with boxes and
// pitches, copies and read-backs, every format's round trip, rasterisation with row 0 at the top,
// blending, depth, sampling and std140 constant buffers, each against values worked out here.
#include <epoxy/egl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "GlNamesTestUtil.h"
#include "GpuTestUtil.h"
#include "vzplat/WinUser.h"

using vztest::GpuDevice;

namespace {

// Pixel positions to Direct3D clip space through the target size in a constant buffer.
const char kVertexProgram[] = R"(#version 330
in vec4 POSITION0;
in vec4 COLOR0;
in vec2 TEXCOORD0;
out vec4 vColor;
out vec2 vTex;
layout(std140) uniform VSCB1 { vec4 target; };
void main() {
  gl_Position = vec4(POSITION0.x / target.x * 2.0 - 1.0, 1.0 - POSITION0.y / target.y * 2.0, POSITION0.z, 1.0);
  vColor = COLOR0;
  vTex = TEXCOORD0;
}
)";

const char kColorProgram[] = R"(#version 330
in vec4 vColor;
out vec4 Target0;
void main() { Target0 = vColor; }
)";

const char kTextureProgram[] = R"(#version 330
in vec2 vTex;
uniform sampler2D PSTex2;
out vec4 Target0;
void main() { Target0 = texture(PSTex2, vTex); }
)";

// std140: a float, a vec3 with a float packed behind it, an array of vec4, a mat2 of two columns.
const char kBlockProgram[] = R"(#version 330
layout(std140) uniform PSCB3 {
  float a;
  vec3 b;
  float c;
  vec4 d[2];
  mat2 e;
};
out vec4 Target0;
void main() {
  int x = int(gl_FragCoord.x);
  if (x == 0) Target0 = vec4(a, b);
  else if (x == 1) Target0 = vec4(c, d[1].w, e[1].x, e[1].y);
  else Target0 = d[0];
}
)";

struct Vertex {
  float x, y, z, w;
  uint32_t color;  // 0xAARRGGBB: B, G, R, A in memory
  float u, v;
};
const D3D11_INPUT_ELEMENT_DESC kVertexElements[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"COLOR", 0, DXGI_FORMAT_B8G8R8A8_UNORM, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 20, D3D11_INPUT_PER_VERTEX_DATA, 0},
};

// A device of a level holds textures of that level's side: on a driver whose largest texture is
// smaller, only the levels asked for that it holds are offered, and none when it holds none of them.
TEST(GpuDeviceLevels, ALevelIsOfferedOnlyWhereTheDriverHoldsItsTextureSide) {
  vzplat::Gpu_SetHeadless(true);
  const D3D_FEATURE_LEVEL L111 = D3D_FEATURE_LEVEL_11_1, L110 = D3D_FEATURE_LEVEL_11_0, L101 = D3D_FEATURE_LEVEL_10_1,
                          L100 = D3D_FEATURE_LEVEL_10_0, none = D3D_FEATURE_LEVEL(0);
  const struct {
    int side;
    std::vector<D3D_FEATURE_LEVEL> asked;
    D3D_FEATURE_LEVEL got;
  } cases[] = {{0, {L111, L110}, L111},           {16384, {L111, L110}, L111}, {16383, {L111, L110}, none},
               {16383, {L110, L101, L100}, L101}, {8192, {L100}, L100},        {8191, {L101, L100}, none}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.side);
    vzplat::Gpu_TestWithMaxTextureSize(c.side);
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL(0);
    const HRESULT hr = vztest::CreateDeviceFunction()(nullptr, D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_SINGLETHREADED,
                                         c.asked.data(), UINT(c.asked.size()), D3D11_SDK_VERSION, &device, &level, &context);
    EXPECT_EQ(hr, c.got != none ? S_OK : DXGI_ERROR_UNSUPPORTED);
    EXPECT_EQ(device != nullptr, c.got != none);
    if (device) {
      EXPECT_EQ(level, c.got);
      device->Release();
    }
    if (context) context->Release();
  }
  vzplat::Gpu_TestWithMaxTextureSize(0);
}

class GpuDeviceTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    vzplat::Gpu_SetHeadless(true);
    vzplat::Gpu_TestWithoutClipControl(GetParam());
    ASSERT_EQ(gpu.Make(), S_OK) << "no GL on EGL";
  }
  void TearDown() override {
    for (IUnknown* o : objects) o->Release();
    objects.clear();
    vzplat::Gpu_TestWithoutClipControl(false);
  }
  template <class T>
  T* Keep(T* object) {
    if (object) objects.push_back(object);
    return object;
  }

  // A render target of w x h RGBA8 bound with a viewport of its size.
  ID3D11RenderTargetView* Target(ID3D11Texture2D* texture, UINT w, UINT h, ID3D11DepthStencilView* depth = nullptr) {
    ID3D11RenderTargetView* view = nullptr;
    EXPECT_EQ(gpu.device->CreateRenderTargetView(texture, nullptr, &view), S_OK);
    Keep(view);
    gpu.context->OMSetRenderTargets(1, &view, depth);
    D3D11_VIEWPORT vp{0, 0, static_cast<float>(w), static_cast<float>(h), 0, 1};
    gpu.context->RSSetViewports(1, &vp);
    float size[4] = {static_cast<float>(w), static_cast<float>(h), 0, 0};
    D3D11_BUFFER_DESC cb{16, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    D3D11_SUBRESOURCE_DATA init{size, 0, 0};
    ID3D11Buffer* buffer = nullptr;
    EXPECT_EQ(gpu.device->CreateBuffer(&cb, &init, &buffer), S_OK);
    Keep(buffer);
    gpu.context->VSSetConstantBuffers(1, 1, &buffer);
    return view;
  }

  // The pipeline for quads of `Vertex` with the given pixel program.
  void Pipeline(const char* pixelProgram) {
    ID3D11VertexShader* vs = nullptr;
    ID3D11PixelShader* ps = nullptr;
    ASSERT_EQ(gpu.device->CreateVertexShader(kVertexProgram, sizeof(kVertexProgram), nullptr, &vs), S_OK);
    ASSERT_EQ(gpu.device->CreatePixelShader(pixelProgram, std::strlen(pixelProgram), nullptr, &ps), S_OK);
    Keep(vs);
    Keep(ps);
    ID3D11InputLayout* layout = nullptr;
    ASSERT_EQ(gpu.device->CreateInputLayout(kVertexElements, 3, kVertexProgram, sizeof(kVertexProgram), &layout), S_OK);
    Keep(layout);
    gpu.context->VSSetShader(vs, nullptr, 0);
    gpu.context->PSSetShader(ps, nullptr, 0);
    gpu.context->IASetInputLayout(layout);
    gpu.context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    D3D11_RASTERIZER_DESC r{D3D11_FILL_SOLID, D3D11_CULL_NONE, FALSE, 0, 0, 0, TRUE, FALSE, FALSE, FALSE};
    ID3D11RasterizerState* rs = nullptr;
    ASSERT_EQ(gpu.device->CreateRasterizerState(&r, &rs), S_OK);
    Keep(rs);
    gpu.context->RSSetState(rs);
  }

  // A quad from (x1, y1) to (x2, y2) as two triangles, drawn at once.
  void Quad(float x1, float y1, float x2, float y2, uint32_t color, float z = 0.0f, float u1 = 0, float v1 = 0,
            float u2 = 1, float v2 = 1) {
    const Vertex v[6] = {{x1, y1, z, 1, color, u1, v1}, {x2, y1, z, 1, color, u2, v1}, {x1, y2, z, 1, color, u1, v2},
                         {x2, y1, z, 1, color, u2, v1}, {x2, y2, z, 1, color, u2, v2}, {x1, y2, z, 1, color, u1, v2}};
    D3D11_BUFFER_DESC d{sizeof(v), D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
    ID3D11Buffer* buffer = nullptr;
    ASSERT_EQ(gpu.device->CreateBuffer(&d, nullptr, &buffer), S_OK);
    Keep(buffer);
    D3D11_MAPPED_SUBRESOURCE m{};
    ASSERT_EQ(gpu.context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &m), S_OK);
    std::memcpy(m.pData, v, sizeof(v));
    gpu.context->Unmap(buffer, 0);
    const UINT stride = sizeof(Vertex), offset = 0;
    gpu.context->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
    gpu.context->Draw(6, 0);
  }

  static uint32_t Pixel(const std::vector<uint8_t>& rgba, UINT pitch, UINT x, UINT y) {
    uint32_t p;
    std::memcpy(&p, rgba.data() + y * pitch + x * 4, 4);
    return p;  // 0xAABBGGRR
  }

  GpuDevice gpu;
  std::vector<IUnknown*> objects;
};

}  // namespace

TEST_P(GpuDeviceTest, AQuadOnIntegerEdgesCoversExactlyItsPixelsWithRowZeroAtTheTop) {
  Pipeline(kColorProgram);
  ID3D11Texture2D* texture = Keep(gpu.Texture(16, 16, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET));
  ID3D11RenderTargetView* view = Target(texture, 16, 16);
  const float clear[4] = {0, 0, 0, 0};
  gpu.context->ClearRenderTargetView(view, clear);
  Quad(2, 3, 7, 9, 0xFF336699);
  UINT pitch = 0;
  const std::vector<uint8_t> pixels = gpu.Read(texture, &pitch);
  ASSERT_FALSE(pixels.empty());
  for (UINT y = 0; y < 16; ++y)
    for (UINT x = 0; x < 16; ++x) {
      const bool inside = x >= 2 && x < 7 && y >= 3 && y < 9;
      ASSERT_EQ(Pixel(pixels, pitch, x, y), inside ? 0xFF996633u : 0u) << x << "," << y;
    }
}

TEST_P(GpuDeviceTest, APointListLightsOnePixelPerPointAboutItsHalfPixelCentre) {
  Pipeline(kColorProgram);
  ID3D11Texture2D* texture = Keep(gpu.Texture(16, 16, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET));
  ID3D11RenderTargetView* view = Target(texture, 16, 16);
  const float clear[4] = {0, 0, 0, 0};
  gpu.context->ClearRenderTargetView(view, clear);
  // Pixel (x, y) has its centre at (x + 0.5, y + 0.5): a point anywhere inside the pixel covers it.
  struct Point {
    float x, y;
    UINT px, py;
  };
  const Point points[] = {{0.1f, 0.1f, 0, 0}, {3.5f, 2.5f, 3, 2}, {6.9f, 4.1f, 6, 4}, {9.1f, 8.9f, 9, 8}, {15.9f, 15.9f, 15, 15}};
  std::vector<Vertex> v;
  for (const Point& p : points) v.push_back({p.x, p.y, 0, 1, 0xFFFFFFFF, 0, 0});
  D3D11_BUFFER_DESC d{static_cast<UINT>(v.size() * sizeof(Vertex)), D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
  D3D11_SUBRESOURCE_DATA init{v.data(), 0, 0};
  ID3D11Buffer* buffer = nullptr;
  ASSERT_EQ(gpu.device->CreateBuffer(&d, &init, &buffer), S_OK);
  Keep(buffer);
  const UINT stride = sizeof(Vertex), offset = 0;
  gpu.context->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
  gpu.context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
  gpu.context->Draw(static_cast<UINT>(v.size()), 0);
  UINT pitch = 0;
  const std::vector<uint8_t> pixels = gpu.Read(texture, &pitch);
  ASSERT_FALSE(pixels.empty());
  int lit = 0;
  for (UINT y = 0; y < 16; ++y)
    for (UINT x = 0; x < 16; ++x) lit += Pixel(pixels, pitch, x, y) != 0;
  EXPECT_EQ(lit, 5);
  for (const Point& p : points) EXPECT_EQ(Pixel(pixels, pitch, p.px, p.py), 0xFFFFFFFFu) << p.x << "," << p.y;
}

TEST_P(GpuDeviceTest, CullingSeesScreenClockwiseAsFront) {
  Pipeline(kColorProgram);
  ID3D11Texture2D* texture = Keep(gpu.Texture(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET));
  ID3D11RenderTargetView* view = Target(texture, 8, 8);
  // Back faces culled, clockwise front: the quad's triangles run clockwise on the screen.
  D3D11_RASTERIZER_DESC r{D3D11_FILL_SOLID, D3D11_CULL_BACK, FALSE, 0, 0, 0, TRUE, FALSE, FALSE, FALSE};
  ID3D11RasterizerState* rs = nullptr;
  ASSERT_EQ(gpu.device->CreateRasterizerState(&r, &rs), S_OK);
  Keep(rs);
  gpu.context->RSSetState(rs);
  const float clear[4] = {0, 0, 0, 0};
  gpu.context->ClearRenderTargetView(view, clear);
  Quad(0, 0, 4, 8, 0xFFFFFFFF);
  // The same quad mirrored runs counter-clockwise: culled.
  Quad(8, 0, 4, 8, 0xFFFFFFFF);
  UINT pitch = 0;
  const std::vector<uint8_t> pixels = gpu.Read(texture, &pitch);
  EXPECT_EQ(Pixel(pixels, pitch, 1, 4), 0xFFFFFFFFu);
  EXPECT_EQ(Pixel(pixels, pitch, 6, 4), 0u);
}

TEST_P(GpuDeviceTest, ClearsAndUploadsWithBoxesAndPitches) {
  ID3D11Texture2D* texture =
      Keep(gpu.Texture(8, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE));
  ID3D11RenderTargetView* view = nullptr;
  ASSERT_EQ(gpu.device->CreateRenderTargetView(texture, nullptr, &view), S_OK);
  Keep(view);
  const float clear[4] = {1.0f, 0.5f, 0.0f, 1.0f};
  gpu.context->ClearRenderTargetView(view, clear);
  // A 3 x 2 box at (4, 1) from rows 20 bytes apart (not a whole number of pixels).
  std::vector<uint8_t> source(20 * 2, 0xEE);
  for (UINT y = 0; y < 2; ++y)
    for (UINT x = 0; x < 3; ++x) {
      uint8_t* p = source.data() + y * 20 + x * 4;
      p[0] = static_cast<uint8_t>(10 * x);
      p[1] = static_cast<uint8_t>(100 + y);
      p[2] = 7;
      p[3] = 255;
    }
  const D3D11_BOX box{4, 1, 0, 7, 3, 1};
  gpu.context->UpdateSubresource(texture, 0, &box, source.data(), 20, 0);
  UINT pitch = 0;
  const std::vector<uint8_t> pixels = gpu.Read(texture, &pitch);
  ASSERT_EQ(pitch, 32u);
  for (UINT y = 0; y < 4; ++y)
    for (UINT x = 0; x < 8; ++x) {
      const bool inBox = x >= 4 && x < 7 && y >= 1 && y < 3;
      const uint32_t want = inBox ? 0xFF070000u | (100u + (y - 1)) << 8 | 10u * (x - 4) : 0xFF0080FFu;
      const uint32_t got = Pixel(pixels, pitch, x, y);
      // 0.5 becomes 127 or 128.
      if (inBox) {
        EXPECT_EQ(got, want) << x << "," << y;
      } else {
        EXPECT_NEAR(static_cast<int>(got >> 8 & 0xFF), 128, 1) << x << "," << y;
      }
      if (!inBox) {
        EXPECT_EQ(got & 0xFFFF00FFu, want & 0xFFFF00FFu) << x << "," << y;
      }
    }
}

TEST_P(GpuDeviceTest, CopiesBetweenTexturesAndBuffersAndReadsBack) {
  std::vector<uint8_t> bytes(4 * 4 * 4);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  ID3D11Texture2D* a = Keep(gpu.Texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE,
                                        D3D11_USAGE_DEFAULT, bytes.data(), 16));
  ID3D11Texture2D* b = Keep(gpu.Texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE));
  gpu.context->CopyResource(b, a);
  EXPECT_EQ(gpu.Read(b), bytes);
  // A staging texture written by the CPU goes up by a copy.
  ID3D11Texture2D* staging = Keep(gpu.Texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, 0, D3D11_USAGE_STAGING, nullptr, 0, 1,
                                              D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE));
  D3D11_MAPPED_SUBRESOURCE m{};
  ASSERT_EQ(gpu.context->Map(staging, 0, D3D11_MAP_WRITE, 0, &m), S_OK);
  for (UINT i = 0; i < 64; ++i) static_cast<uint8_t*>(m.pData)[i] = static_cast<uint8_t>(255 - i);
  gpu.context->Unmap(staging, 0);
  gpu.context->CopyResource(b, staging);
  const std::vector<uint8_t> back = gpu.Read(b);
  ASSERT_EQ(back.size(), 64u);
  EXPECT_EQ(back[0], 255);
  EXPECT_EQ(back[63], 192);
  // Buffers: default to staging.
  uint32_t words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  D3D11_BUFFER_DESC d{32, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
  D3D11_SUBRESOURCE_DATA init{words, 0, 0};
  ID3D11Buffer* gpuBuffer = nullptr;
  ASSERT_EQ(gpu.device->CreateBuffer(&d, &init, &gpuBuffer), S_OK);
  Keep(gpuBuffer);
  const uint32_t patch[2] = {70, 80};
  const D3D11_BOX range{8, 0, 0, 16, 1, 1};
  gpu.context->UpdateSubresource(gpuBuffer, 0, &range, patch, 0, 0);
  D3D11_BUFFER_DESC s{32, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0};
  ID3D11Buffer* readBuffer = nullptr;
  ASSERT_EQ(gpu.device->CreateBuffer(&s, nullptr, &readBuffer), S_OK);
  Keep(readBuffer);
  gpu.context->CopyResource(readBuffer, gpuBuffer);
  ASSERT_EQ(gpu.context->Map(readBuffer, 0, D3D11_MAP_READ, 0, &m), S_OK);
  const uint32_t* got = static_cast<const uint32_t*>(m.pData);
  EXPECT_EQ((std::vector<uint32_t>(got, got + 8)), (std::vector<uint32_t>{1, 2, 70, 80, 5, 6, 7, 8}));
  gpu.context->Unmap(readBuffer, 0);
  // Only CPU-reachable resources map.
  EXPECT_EQ(gpu.context->Map(gpuBuffer, 0, D3D11_MAP_READ, 0, &m), E_INVALIDARG);
}

TEST_P(GpuDeviceTest, CopiesARegionOfOneLevelOrFaceIntoAnotherSubresource) {
  // Level 1 of a three-level texture, whole, into a single-level texture: what a read-back of one
  // level of a mipped graph needs.
  std::vector<uint8_t> level1(2 * 2 * 4);
  for (size_t i = 0; i < level1.size(); ++i) level1[i] = static_cast<uint8_t>(200 - i * 3);
  ID3D11Texture2D* mipped = Keep(gpu.Texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE,
                                             D3D11_USAGE_DEFAULT, nullptr, 0, 3));
  gpu.context->UpdateSubresource(mipped, 1, nullptr, level1.data(), 8, 0);
  ID3D11Texture2D* single = Keep(gpu.Texture(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, 0));
  gpu.context->CopySubresourceRegion(single, 0, 0, 0, 0, mipped, 1, nullptr);
  EXPECT_EQ(gpu.Read(single), level1);

  // Face 3 of a cube (subresource 3 with one level) into a staging texture read by the CPU.
  D3D11_TEXTURE2D_DESC cube{2, 2, 1, 6, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                            D3D11_BIND_SHADER_RESOURCE, 0, D3D11_RESOURCE_MISC_TEXTURECUBE};
  ID3D11Texture2D* faces = nullptr;
  ASSERT_EQ(gpu.device->CreateTexture2D(&cube, nullptr, &faces), S_OK);
  Keep(faces);
  gpu.context->UpdateSubresource(faces, 3, nullptr, level1.data(), 8, 0);
  ID3D11Texture2D* staging = Keep(gpu.Texture(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, 0, D3D11_USAGE_STAGING, nullptr, 0,
                                              1, D3D11_CPU_ACCESS_READ));
  gpu.context->CopySubresourceRegion(staging, 0, 0, 0, 0, faces, 3, nullptr);
  D3D11_MAPPED_SUBRESOURCE m{};
  ASSERT_EQ(gpu.context->Map(staging, 0, D3D11_MAP_READ, 0, &m), S_OK);
  for (UINT y = 0; y < 2; ++y)
    EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(m.pData) + y * m.RowPitch, level1.data() + y * 8, 8), 0) << y;
  gpu.context->Unmap(staging, 0);

  // A box placed at an offset; what falls beyond the destination is cut off.
  std::vector<uint8_t> source(4 * 4 * 4);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i + 1);
  ID3D11Texture2D* from = Keep(gpu.Texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, 0, D3D11_USAGE_DEFAULT, source.data(), 16));
  ID3D11Texture2D* to = Keep(gpu.Texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, 0, D3D11_USAGE_DEFAULT,
                                         std::vector<uint8_t>(64, 0).data(), 16));
  const D3D11_BOX box{1, 1, 0, 4, 3, 1};  // 3 x 2 pixels from (1, 1)
  gpu.context->CopySubresourceRegion(to, 0, 2, 3, 0, from, 0, &box);
  const std::vector<uint8_t> got = gpu.Read(to);
  ASSERT_EQ(got.size(), 64u);
  for (UINT y = 0; y < 4; ++y)
    for (UINT x = 0; x < 4; ++x) {
      // Only (2, 3) and (3, 3) receive: source pixels (1, 1) and (2, 1).
      const bool written = y == 3 && x >= 2;
      const uint8_t want = written ? source[(1 * 4 + (x - 1)) * 4] : 0;
      EXPECT_EQ(got[(y * 4 + x) * 4], want) << x << "," << y;
    }
}

namespace {

// Colour endpoints of a compressed block in the order that keeps it in its four-colour mode.
void KeepFourColours(uint8_t* c) {
  uint16_t c0 = static_cast<uint16_t>(c[0] | c[1] << 8), c1 = static_cast<uint16_t>(c[2] | c[3] << 8);
  if (c0 > c1) return;
  c0 = static_cast<uint16_t>(c1 + 1 > 0xFFFF ? 0xFFFF : c1 + 1);
  if (c0 == c1) c1 = static_cast<uint16_t>(c1 - 1);
  c[0] = static_cast<uint8_t>(c0);
  c[1] = static_cast<uint8_t>(c0 >> 8);
  c[2] = static_cast<uint8_t>(c1);
  c[3] = static_cast<uint8_t>(c1 >> 8);
}

// A texture's description made that of a copy the test maps to read.
template <typename Desc>
Desc ForReading(Desc d) {
  d.Usage = D3D11_USAGE_STAGING;
  d.BindFlags = 0;
  d.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  return d;
}

}  // namespace

TEST_P(GpuDeviceTest, EveryTextureFormatRoundTrips) {
  struct Format {
    DXGI_FORMAT format;
    UINT bytes;       // per pixel, or per 4 x 4 block
    bool compressed;
    uint32_t keepMask;  // bits of each 32-bit word kept (X channels read back as ones)
    uint32_t setMask;
  };
  const Format formats[] = {
      {DXGI_FORMAT_R8G8B8A8_UNORM, 4, false, 0xFFFFFFFF, 0},
      {DXGI_FORMAT_B8G8R8A8_UNORM, 4, false, 0xFFFFFFFF, 0},
      {DXGI_FORMAT_B8G8R8X8_UNORM, 4, false, 0x00FFFFFF, 0xFF000000},
      {DXGI_FORMAT_B5G6R5_UNORM, 2, false, 0xFFFFFFFF, 0},
      {DXGI_FORMAT_B5G5R5A1_UNORM, 2, false, 0xFFFFFFFF, 0},
      {DXGI_FORMAT_B4G4R4A4_UNORM, 2, false, 0xFFFFFFFF, 0},
      {DXGI_FORMAT_R16G16B16A16_UNORM, 8, false, 0xFFFFFFFF, 0},
      {DXGI_FORMAT_R8_UNORM, 1, false, 0xFFFFFFFF, 0},
      {DXGI_FORMAT_R8G8_UNORM, 2, false, 0xFFFFFFFF, 0},
      {DXGI_FORMAT_R16_UNORM, 2, false, 0xFFFFFFFF, 0},
      {DXGI_FORMAT_R16G16_UNORM, 4, false, 0xFFFFFFFF, 0},
      {DXGI_FORMAT_R16G16B16A16_FLOAT, 8, false, 0xFFFFFFFF, 0},
      {DXGI_FORMAT_R16_FLOAT, 2, false, 0xFFFFFFFF, 0},
      {DXGI_FORMAT_R16G16_FLOAT, 4, false, 0xFFFFFFFF, 0},
      {DXGI_FORMAT_R32_FLOAT, 4, false, 0xFFFFFFFF, 0},
      {DXGI_FORMAT_R32G32_FLOAT, 8, false, 0xFFFFFFFF, 0},
      {DXGI_FORMAT_R32G32B32A32_FLOAT, 16, false, 0xFFFFFFFF, 0},
      {DXGI_FORMAT_BC1_UNORM, 8, true, 0xFFFFFFFF, 0},
      {DXGI_FORMAT_BC2_UNORM, 16, true, 0xFFFFFFFF, 0},
      {DXGI_FORMAT_BC3_UNORM, 16, true, 0xFFFFFFFF, 0},
  };
  std::mt19937 random(56);
  for (const Format& f : formats) {
    const UINT w = 8, h = 8;
    const UINT pitch = f.compressed ? (w / 4) * f.bytes : w * f.bytes;
    const UINT rows = f.compressed ? h / 4 : h;
    std::vector<uint8_t> data(static_cast<size_t>(pitch) * rows);
    // Float data as small finite values, so that no NaN is canonicalised on the way.
    const bool isFloat = f.format == DXGI_FORMAT_R16G16B16A16_FLOAT || f.format == DXGI_FORMAT_R16_FLOAT ||
                         f.format == DXGI_FORMAT_R16G16_FLOAT || f.format == DXGI_FORMAT_R32_FLOAT ||
                         f.format == DXGI_FORMAT_R32G32_FLOAT || f.format == DXGI_FORMAT_R32G32B32A32_FLOAT;
    const bool isHalf = f.format == DXGI_FORMAT_R16G16B16A16_FLOAT || f.format == DXGI_FORMAT_R16_FLOAT ||
                        f.format == DXGI_FORMAT_R16G16_FLOAT;
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(random());
    if (isFloat && isHalf)
      for (size_t i = 1; i < data.size(); i += 2) data[i] &= 0x3B;  // exponent below all-ones
    if (isFloat && !isHalf)
      for (size_t i = 3; i < data.size(); i += 4) data[i] &= 0x3F;
    if (f.format == DXGI_FORMAT_BC3_UNORM || f.format == DXGI_FORMAT_BC1_UNORM) {
      for (size_t b = 0; b < data.size(); b += f.bytes) KeepFourColours(data.data() + b + (f.bytes == 16 ? 8 : 0));
    }
    UINT support = 0;
    ASSERT_EQ(gpu.device->CheckFormatSupport(f.format, &support), S_OK) << f.format;
    ID3D11Texture2D* t = Keep(gpu.Texture(w, h, f.format, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT,
                                          data.data(), pitch));
    ASSERT_NE(t, nullptr) << f.format;
    std::vector<uint8_t> back = gpu.Read(t);
    ASSERT_EQ(back.size(), data.size()) << f.format;
    if (f.keepMask != 0xFFFFFFFF)
      for (size_t i = 0; i < data.size(); i += 4) {
        uint32_t v;
        std::memcpy(&v, data.data() + i, 4);
        v = (v & f.keepMask) | f.setMask;
        std::memcpy(data.data() + i, &v, 4);
      }
    EXPECT_EQ(back, data) << "format " << f.format;
  }
}

// Updates of each level of a compressed texture, down to the levels of two rows and of one (shorter
// than a block), and of a volume's slices, each read back where it was put.
TEST_P(GpuDeviceTest, UpdatesReachEveryCompressedLevelAndEverySlice) {
  std::mt19937 random(23);
  auto bytes = [&](size_t n) {
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = static_cast<uint8_t>(random());
    return v;
  };
  const UINT levels = 4, blockBytes = 16;
  ID3D11Texture2D* texture =
      Keep(gpu.Texture(8, 8, DXGI_FORMAT_BC2_UNORM, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT, nullptr, 0, levels));
  ASSERT_NE(texture, nullptr);
  std::vector<std::vector<uint8_t>> put;
  for (UINT level = 0; level < levels; ++level) {
    const UINT blocks = std::max(1u, (8u >> level) / 4);
    put.push_back(bytes(size_t{blocks} * blocks * blockBytes));
    for (size_t b = 0; b < put.back().size(); b += blockBytes) KeepFourColours(put.back().data() + b + 8);
    gpu.context->UpdateSubresource(texture, level, nullptr, put.back().data(), blocks * blockBytes, 0);
  }
  D3D11_TEXTURE2D_DESC d;
  texture->GetDesc(&d);
  d = ForReading(d);
  ID3D11Texture2D* staging = nullptr;
  ASSERT_EQ(gpu.device->CreateTexture2D(&d, nullptr, &staging), S_OK);
  Keep(staging);
  gpu.context->CopyResource(staging, texture);
  for (UINT level = 0; level < levels; ++level) {
    SCOPED_TRACE(level);
    const UINT blocks = std::max(1u, (8u >> level) / 4);
    D3D11_MAPPED_SUBRESOURCE m{};
    ASSERT_EQ(gpu.context->Map(staging, level, D3D11_MAP_READ, 0, &m), S_OK);
    for (UINT row = 0; row < blocks; ++row)
      EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(m.pData) + size_t{row} * m.RowPitch,
                            put[level].data() + size_t{row} * blocks * blockBytes, blocks * blockBytes),
                0)
          << "block row " << row;
    gpu.context->Unmap(staging, level);
  }

  // A volume of four slices of 4 x 4 pixels, all put in one update.
  D3D11_TEXTURE3D_DESC v{4, 4, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
  ID3D11Texture3D* volume = nullptr;
  ASSERT_EQ(gpu.device->CreateTexture3D(&v, nullptr, &volume), S_OK);
  Keep(volume);
  const std::vector<uint8_t> slices = bytes(4 * 4 * 4 * 4);
  gpu.context->UpdateSubresource(volume, 0, nullptr, slices.data(), 16, 64);
  v = ForReading(v);
  ID3D11Texture3D* volumeStaging = nullptr;
  ASSERT_EQ(gpu.device->CreateTexture3D(&v, nullptr, &volumeStaging), S_OK);
  Keep(volumeStaging);
  gpu.context->CopyResource(volumeStaging, volume);
  D3D11_MAPPED_SUBRESOURCE m{};
  ASSERT_EQ(gpu.context->Map(volumeStaging, 0, D3D11_MAP_READ, 0, &m), S_OK);
  for (UINT z = 0; z < 4; ++z)
    for (UINT y = 0; y < 4; ++y)
      EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(m.pData) + size_t{z} * m.DepthPitch + size_t{y} * m.RowPitch,
                            slices.data() + size_t{z} * 64 + size_t{y} * 16, 16),
                0)
          << "slice " << z << " row " << y;
  gpu.context->Unmap(volumeStaging, 0);
}

TEST_P(GpuDeviceTest, BlendingFollowsTheBlendState) {
  Pipeline(kColorProgram);
  ID3D11Texture2D* texture = Keep(gpu.Texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET));
  ID3D11RenderTargetView* view = Target(texture, 4, 4);
  D3D11_BLEND_DESC b{};
  b.RenderTarget[0] = {TRUE,           D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_OP_ADD,
                       D3D11_BLEND_ONE, D3D11_BLEND_ZERO,      D3D11_BLEND_OP_ADD,        D3D11_COLOR_WRITE_ENABLE_ALL};
  ID3D11BlendState* blend = nullptr;
  ASSERT_EQ(gpu.device->CreateBlendState(&b, &blend), S_OK);
  Keep(blend);
  const float clear[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  gpu.context->ClearRenderTargetView(view, clear);
  gpu.context->OMSetBlendState(blend, nullptr, 0xFFFFFFFF);
  Quad(0, 0, 2, 4, 0x60FF8000);  // alpha 96: red 255, green 128
  // Reverse subtract on the right half: destination minus source.
  b.RenderTarget[0].BlendOp = D3D11_BLEND_OP_REV_SUBTRACT;
  b.RenderTarget[0].SrcBlend = D3D11_BLEND_ONE;
  b.RenderTarget[0].DestBlend = D3D11_BLEND_ONE;
  ID3D11BlendState* subtract = nullptr;
  ASSERT_EQ(gpu.device->CreateBlendState(&b, &subtract), S_OK);
  Keep(subtract);
  gpu.context->OMSetBlendState(subtract, nullptr, 0xFFFFFFFF);
  Quad(2, 0, 4, 4, 0xFF000040);
  UINT pitch = 0;
  const std::vector<uint8_t> pixels = gpu.Read(texture, &pitch);
  const double a = 96.0 / 255.0;
  const uint8_t* left = pixels.data() + 1 * pitch + 0;
  EXPECT_NEAR(left[0], 255.0 * a, 1.0);
  EXPECT_NEAR(left[1], 128.0 * a, 1.0);
  EXPECT_NEAR(left[2], 255.0 * (1 - a), 1.0);
  EXPECT_EQ(left[3], 96);  // alpha: one times source
  const uint8_t* right = pixels.data() + 1 * pitch + 3 * 4;
  EXPECT_EQ(right[0], 0);
  EXPECT_EQ(right[2], 255 - 0x40);
}

TEST_P(GpuDeviceTest, SixteenBitDepthKeepsTheNearerQuad) {
  Pipeline(kColorProgram);
  ID3D11Texture2D* color = Keep(gpu.Texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET));
  ID3D11Texture2D* depthTexture = Keep(gpu.Texture(4, 4, DXGI_FORMAT_D16_UNORM, D3D11_BIND_DEPTH_STENCIL));
  ID3D11DepthStencilView* depth = nullptr;
  ASSERT_EQ(gpu.device->CreateDepthStencilView(depthTexture, nullptr, &depth), S_OK);
  Keep(depth);
  ID3D11RenderTargetView* view = Target(color, 4, 4, depth);
  D3D11_DEPTH_STENCIL_DESC d{TRUE, D3D11_DEPTH_WRITE_MASK_ALL, D3D11_COMPARISON_LESS, FALSE, 0xFF, 0xFF, {}, {}};
  ID3D11DepthStencilState* state = nullptr;
  ASSERT_EQ(gpu.device->CreateDepthStencilState(&d, &state), S_OK);
  Keep(state);
  gpu.context->OMSetDepthStencilState(state, 0);
  const float clear[4] = {0, 0, 0, 0};
  gpu.context->ClearRenderTargetView(view, clear);
  gpu.context->ClearDepthStencilView(depth, D3D11_CLEAR_DEPTH, 1.0f, 0);
  Quad(0, 0, 4, 4, 0xFF0000FF, 0.5f);  // blue at 0.5
  Quad(0, 0, 4, 4, 0xFF00FF00, 0.7f);  // green behind: hidden
  Quad(0, 0, 2, 4, 0xFFFF0000, 0.25f);  // red in front on the left
  UINT pitch = 0;
  const std::vector<uint8_t> pixels = gpu.Read(color, &pitch);
  EXPECT_EQ(Pixel(pixels, pitch, 0, 0), 0xFF0000FFu);  // red (R first in memory)
  EXPECT_EQ(Pixel(pixels, pitch, 3, 3), 0xFFFF0000u);  // blue
  // The depth values themselves: 0.25 and 0.5 of 65535.
  const std::vector<uint8_t> depths = gpu.Read(depthTexture, &pitch);
  ASSERT_EQ(depths.size(), 4u * pitch);
  uint16_t nearer, farther;
  std::memcpy(&nearer, depths.data(), 2);
  std::memcpy(&farther, depths.data() + 3 * 2, 2);
  EXPECT_NEAR(nearer, 0.25 * 65535, 1);
  EXPECT_NEAR(farther, 0.5 * 65535, 1);
}

TEST_P(GpuDeviceTest, PointAndLinearSamplingAtTexelCentres) {
  Pipeline(kTextureProgram);
  // 2 x 2 source: red-ish values on each texel.
  const uint8_t texels[16] = {0, 0, 0, 255, 200, 0, 0, 255, 40, 0, 0, 255, 255, 0, 0, 255};
  ID3D11Texture2D* source =
      Keep(gpu.Texture(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT, texels, 8));
  ID3D11ShaderResourceView* sourceView = nullptr;
  ASSERT_EQ(gpu.device->CreateShaderResourceView(source, nullptr, &sourceView), S_OK);
  Keep(sourceView);
  gpu.context->PSSetShaderResources(2, 1, &sourceView);
  ID3D11Texture2D* texture = Keep(gpu.Texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET));
  Target(texture, 4, 4);
  for (D3D11_FILTER filter : {D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_FILTER_MIN_MAG_MIP_LINEAR}) {
    D3D11_SAMPLER_DESC s{filter, D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP,
                         0, 1, D3D11_COMPARISON_ALWAYS, {0, 0, 0, 0}, -D3D11_FLOAT32_MAX, D3D11_FLOAT32_MAX};
    ID3D11SamplerState* sampler = nullptr;
    ASSERT_EQ(gpu.device->CreateSamplerState(&s, &sampler), S_OK);
    Keep(sampler);
    gpu.context->PSSetSamplers(2, 1, &sampler);
    Quad(0, 0, 4, 4, 0xFFFFFFFF);
    UINT pitch = 0;
    const std::vector<uint8_t> pixels = gpu.Read(texture, &pitch);
    for (UINT y = 0; y < 4; ++y)
      for (UINT x = 0; x < 4; ++x) {
        // Texture coordinate of the pixel centre, in texels, less the half-texel of the texel centres.
        const double tx = (x + 0.5) / 4.0 * 2.0 - 0.5, ty = (y + 0.5) / 4.0 * 2.0 - 0.5;
        double want;
        auto texel = [&](int i, int j) {
          i = std::clamp(i, 0, 1);
          j = std::clamp(j, 0, 1);
          return static_cast<double>(texels[(j * 2 + i) * 4]);
        };
        if (filter == D3D11_FILTER_MIN_MAG_MIP_POINT) {
          want = texel(static_cast<int>(std::floor(tx + 0.5)), static_cast<int>(std::floor(ty + 0.5)));
        } else {
          const int i = static_cast<int>(std::floor(tx)), j = static_cast<int>(std::floor(ty));
          const double fx = tx - i, fy = ty - j;
          want = (texel(i, j) * (1 - fx) + texel(i + 1, j) * fx) * (1 - fy) +
                 (texel(i, j + 1) * (1 - fx) + texel(i + 1, j + 1) * fx) * fy;
        }
        EXPECT_NEAR(pixels[y * pitch + x * 4], want, 1.0) << "filter " << filter << " at " << x << "," << y;
      }
  }
}

TEST_P(GpuDeviceTest, AStd140BlockIsReadAsWritten) {
  Pipeline(kBlockProgram);
  ID3D11Texture2D* texture = Keep(gpu.Texture(3, 1, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D11_BIND_RENDER_TARGET));
  Target(texture, 3, 1);
  // std140 offsets: a 0, b 16, c 28, d[0] 32, d[1] 48, e columns 64 and 80.
  float block[24] = {};
  block[0] = 1.5f;
  block[4] = 2.0f, block[5] = 3.0f, block[6] = 4.0f;
  block[7] = 5.0f;
  block[8] = 6.0f, block[9] = 7.0f, block[10] = 8.0f, block[11] = 9.0f;
  block[15] = 10.0f;
  block[20] = 11.0f, block[21] = 12.0f;
  D3D11_BUFFER_DESC cb{sizeof(block), D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
  ID3D11Buffer* buffer = nullptr;
  ASSERT_EQ(gpu.device->CreateBuffer(&cb, nullptr, &buffer), S_OK);
  Keep(buffer);
  gpu.context->UpdateSubresource(buffer, 0, nullptr, block, 0, 0);
  gpu.context->PSSetConstantBuffers(3, 1, &buffer);
  Quad(0, 0, 3, 1, 0xFFFFFFFF);
  const std::vector<uint8_t> bytes = gpu.Read(texture);
  ASSERT_EQ(bytes.size(), 48u);
  float got[12];
  std::memcpy(got, bytes.data(), sizeof(got));
  EXPECT_EQ((std::vector<float>(got, got + 12)),
            (std::vector<float>{1.5f, 2.0f, 3.0f, 4.0f, 5.0f, 10.0f, 11.0f, 12.0f, 6.0f, 7.0f, 8.0f, 9.0f}));
}

INSTANTIATE_TEST_SUITE_P(ClipControl, GpuDeviceTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("FlippedByTheDevice") : std::string("ClipControl");
                         });

TEST(GpuFormats, SupportAsTheBackEndsTablesAsk) {
  vzplat::Gpu_SetHeadless(true);
  GpuDevice gpu;
  ASSERT_EQ(gpu.Make(), S_OK);
  const UINT texture = D3D11_FORMAT_SUPPORT_TEXTURE2D, draw = texture | D3D11_FORMAT_SUPPORT_RENDER_TARGET;
  struct Case {
    int format;
    UINT need;  // 0: unsupported
  };
  const Case cases[] = {
      {28, draw}, {85, draw}, {86, draw}, {88, draw}, {115, draw}, {71, texture}, {74, texture}, {77, texture},
      {98, texture}, {99, texture}, {11, draw}, {10, draw}, {2, draw}, {61, draw}, {49, draw}, {56, draw},
      {35, draw}, {54, draw}, {34, draw}, {41, draw}, {16, draw}, {87, draw},
      {55, D3D11_FORMAT_SUPPORT_DEPTH_STENCIL},
      // No 24- or 32-bit depth, and nothing else of DXGI's list.
      {45, 0}, {40, 0}, {44, 0}, {46, 0}, {39, 0}, {1, 0}, {100, 0},
  };
  for (const Case& c : cases) {
    UINT support = 0;
    const HRESULT hr = gpu.device->CheckFormatSupport(static_cast<DXGI_FORMAT>(c.format), &support);
    if (c.need) {
      EXPECT_EQ(hr, S_OK) << c.format;
      EXPECT_EQ(support & c.need, c.need) << c.format;
    } else {
      EXPECT_TRUE(FAILED(hr) || !(support & (texture | D3D11_FORMAT_SUPPORT_DEPTH_STENCIL))) << c.format;
    }
  }
  // Compressed formats are not render targets.
  UINT support = 0;
  gpu.device->CheckFormatSupport(DXGI_FORMAT_BC1_UNORM, &support);
  EXPECT_EQ(support & D3D11_FORMAT_SUPPORT_RENDER_TARGET, 0u);
}

namespace {

// A window of a class of the test's own for a swap chain to present into; null when none is made.
HWND MakeWindow(const char16_t* className) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = vzplat::DefWindowProcW;
  wc.lpszClassName = className;
  if (!vzplat::RegisterClassExW(&wc)) return nullptr;
  return vzplat::CreateWindowExW(0, className, u"", WS_POPUP, 0, 0, 64, 48, nullptr, nullptr, nullptr, nullptr);
}

// A swap chain of two `width` x `height` RGBA buffers of the device for `window`, made by a DXGI
// factory that the caller releases after the chain; null when it cannot be made.
IDXGISwapChain* MakeChain(GpuDevice& gpu, HWND window, UINT width, UINT height, IDXGIFactory** factory) {
  auto create = reinterpret_cast<PFN_CREATE_DXGI_FACTORY>(
      reinterpret_cast<void*>(vzplat::GetProcAddress(vzplat::LoadLibraryA("dxgi.dll"), "CreateDXGIFactory1")));
  *factory = nullptr;
  if (create(IID_IDXGIFactory, reinterpret_cast<void**>(factory)) != S_OK) return nullptr;
  DXGI_SWAP_CHAIN_DESC d{};
  d.BufferDesc.Width = width;
  d.BufferDesc.Height = height;
  d.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  d.SampleDesc = {1, 0};
  d.BufferUsage = 0x30;
  d.BufferCount = 2;
  d.OutputWindow = window;
  d.Windowed = TRUE;
  IDXGISwapChain* chain = nullptr;
  return (*factory)->CreateSwapChain(gpu.device, &d, &chain) == S_OK ? chain : nullptr;
}

}  // namespace

// A swap chain without a window drawable to show it in keeps what it presents: the buffer as
// cleared, the sync interval asked for, and full-screen state as a flag only.
TEST(GpuSwapChain, APresentWithNoWindowToShowItKeepsTheFrame) {
  vzplat::Gpu_SetHeadless(true);
  vzplat::Gpu_ForgetPresentedFrame();
  HWND window = MakeWindow(u"GpuSwapChainTest");
  ASSERT_NE(window, nullptr);
  {
    GpuDevice gpu;
    ASSERT_EQ(gpu.Make(), S_OK);
    IDXGIFactory* factory = nullptr;
    IDXGISwapChain* chain = MakeChain(gpu, window, 40, 30, &factory);
    ASSERT_NE(chain, nullptr);
    EXPECT_FALSE(vzplat::Gpu_PresentedFrame(nullptr));
    ID3D11Texture2D* buffer = nullptr;
    ASSERT_EQ(chain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&buffer)), S_OK);
    ID3D11RenderTargetView* view = nullptr;
    ASSERT_EQ(gpu.device->CreateRenderTargetView(buffer, nullptr, &view), S_OK);
    const float colour[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    gpu.context->ClearRenderTargetView(view, colour);
    EXPECT_EQ(chain->Present(1, 0), S_OK);
    vzplat::GpuFrame frame;
    ASSERT_TRUE(vzplat::Gpu_PresentedFrame(&frame));
    EXPECT_EQ(frame.width, 40);
    EXPECT_EQ(frame.height, 30);
    EXPECT_EQ(frame.format, DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(frame.interval, 1);
    EXPECT_EQ(frame.presents, 1);
    ASSERT_EQ(frame.pixels.size(), 40u * 30u * 4u);
    for (size_t i = 0; i < frame.pixels.size(); i += 4) {
      ASSERT_EQ(frame.pixels[i], 255) << i;
      ASSERT_NEAR(frame.pixels[i + 1], 128, 1) << i;
      ASSERT_EQ(frame.pixels[i + 2], 0) << i;
    }
    EXPECT_EQ(chain->Present(0, 0), S_OK);
    ASSERT_TRUE(vzplat::Gpu_PresentedFrame(&frame));
    EXPECT_EQ(frame.presents, 2);
    EXPECT_EQ(frame.interval, 0);
    EXPECT_EQ(chain->SetFullscreenState(TRUE, nullptr), S_OK);
    DXGI_SWAP_CHAIN_DESC d{};
    EXPECT_EQ(chain->GetDesc(&d), S_OK);
    EXPECT_FALSE(d.Windowed);
    EXPECT_EQ(chain->SetFullscreenState(FALSE, nullptr), S_OK);
    view->Release();
    buffer->Release();
    chain->Release();
    factory->Release();
  }
  vzplat::Gpu_ForgetPresentedFrame();
  EXPECT_FALSE(vzplat::Gpu_PresentedFrame(nullptr));
  vzplat::DestroyWindow(window);
  vzplat::UnregisterClassW(u"GpuSwapChainTest", nullptr);
}

TEST(GpuContext, TheDummyVideoDriverWithoutHeadlessIsRefused) {
  vzplat::Gpu_SetHeadless(false);
  GpuDevice gpu;
  EXPECT_TRUE(FAILED(gpu.Make()));
  EXPECT_EQ(gpu.device, nullptr);
  vzplat::Gpu_SetHeadless(true);
}

namespace {

// Something else took the thread's GL binding (a window's own drawing does).
void DropTheBinding() {
  eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

// Every kind of object the device keeps GL names for, drawn with once so that the device also
// made its program and framebuffer for them.
struct EveryKind {
  std::vector<IUnknown*> objects;

  void Make(GpuDevice& gpu) {
    auto keep = [&](IUnknown* o) {
      ASSERT_NE(o, nullptr);
      objects.push_back(o);
    };
    ID3D11Texture2D* texture =
        gpu.Texture(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
    keep(texture);
    D3D11_TEXTURE3D_DESC d3{4, 4, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE,
                            0, 0};
    ID3D11Texture3D* volume = nullptr;
    ASSERT_EQ(gpu.device->CreateTexture3D(&d3, nullptr, &volume), S_OK);
    keep(volume);
    ID3D11RenderTargetView* target = nullptr;
    ASSERT_EQ(gpu.device->CreateRenderTargetView(texture, nullptr, &target), S_OK);
    keep(target);
    ID3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(gpu.device->CreateShaderResourceView(volume, nullptr, &view), S_OK);
    keep(view);
    D3D11_SAMPLER_DESC sd{D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP,
                          D3D11_TEXTURE_ADDRESS_CLAMP, 0, 1, D3D11_COMPARISON_NEVER, {0, 0, 0, 0}, 0, 1000};
    ID3D11SamplerState* sampler = nullptr;
    ASSERT_EQ(gpu.device->CreateSamplerState(&sd, &sampler), S_OK);
    keep(sampler);
    ID3D11VertexShader* vs = nullptr;
    ID3D11PixelShader* ps = nullptr;
    ASSERT_EQ(gpu.device->CreateVertexShader(kVertexProgram, sizeof(kVertexProgram), nullptr, &vs), S_OK);
    keep(vs);
    ASSERT_EQ(gpu.device->CreatePixelShader(kColorProgram, sizeof(kColorProgram), nullptr, &ps), S_OK);
    keep(ps);
    ID3D11InputLayout* layout = nullptr;
    ASSERT_EQ(gpu.device->CreateInputLayout(kVertexElements, 3, kVertexProgram, sizeof(kVertexProgram), &layout), S_OK);
    keep(layout);
    float size[4] = {8, 8, 0, 0};
    D3D11_BUFFER_DESC cb{16, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    D3D11_SUBRESOURCE_DATA init{size, 0, 0};
    ID3D11Buffer* constants = nullptr;
    ASSERT_EQ(gpu.device->CreateBuffer(&cb, &init, &constants), S_OK);
    keep(constants);
    const Vertex v[3] = {
        {0, 0, 0, 1, 0xFFFFFFFF, 0, 0}, {8, 0, 0, 1, 0xFFFFFFFF, 1, 0}, {0, 8, 0, 1, 0xFFFFFFFF, 0, 1}};
    D3D11_BUFFER_DESC vd{sizeof(v), D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    D3D11_SUBRESOURCE_DATA vinit{v, 0, 0};
    ID3D11Buffer* vertices = nullptr;
    ASSERT_EQ(gpu.device->CreateBuffer(&vd, &vinit, &vertices), S_OK);
    keep(vertices);
    gpu.context->OMSetRenderTargets(1, &target, nullptr);
    D3D11_VIEWPORT vp{0, 0, 8, 8, 0, 1};
    gpu.context->RSSetViewports(1, &vp);
    gpu.context->VSSetConstantBuffers(1, 1, &constants);
    gpu.context->VSSetShader(vs, nullptr, 0);
    gpu.context->PSSetShader(ps, nullptr, 0);
    gpu.context->PSSetSamplers(0, 1, &sampler);
    gpu.context->IASetInputLayout(layout);
    gpu.context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    const UINT stride = sizeof(Vertex), offset = 0;
    gpu.context->IASetVertexBuffers(0, 1, &vertices, &stride, &offset);
    gpu.context->Draw(3, 0);
  }
  // The objects, then the context and the device, in the order the back end's end lets go of them;
  // with `dropEach`, each after something else took the thread's binding.
  void Release(GpuDevice& gpu, bool dropEach = false) {
    ReleaseObjects(dropEach);
    ReleaseDevice(gpu, dropEach);
  }
  void ReleaseObjects(bool dropEach = false) {
    for (IUnknown* o : objects) {
      if (dropEach) DropTheBinding();
      o->Release();
    }
    objects.clear();
  }
  void ReleaseDevice(GpuDevice& gpu, bool dropEach = false) {
    auto drop = [&] {
      if (dropEach) DropTheBinding();
    };
    drop(), gpu.context->ClearState();
    drop(), gpu.context->Flush();
    drop(), gpu.context->Release();
    drop(), gpu.device->Release();
    gpu.context = nullptr;
    gpu.device = nullptr;
  }
};


// A quad drawn and read back: the device works.
bool DrawsAQuad() {
  GpuDevice gpu;
  if (gpu.Make() != S_OK) return false;
  EveryKind every;
  every.Make(gpu);
  std::vector<uint8_t> pixels = gpu.Read(static_cast<ID3D11Texture2D*>(every.objects[0]));
  const bool drawn = pixels.size() == 8 * 8 * 4 && pixels[0] == 0xFF && pixels[3] == 0xFF;
  every.Release(gpu);
  return drawn;
}

}  // namespace

// The back end ends after something else took the thread's GL binding, or on another thread: the
// device binds its context for every deletion (a GL call without it ends the process in libepoxy),
// the thread that draws keeps the context, another gets back what it had, and a device drawn with
// afterwards works. A thread that cannot have the context (the drawing thread holds it) leaves its
// names to the holder, which deletes them at its next use of the context: the objects' at its next
// flush, the device's own when it makes the next device.
TEST(GpuContext, ObjectsAreReleasedWithoutTheContextCurrentAndFromAnotherThread) {
  vzplat::Gpu_SetHeadless(true);
  enum Where { kThisThread, kAnotherThread, kAnotherThreadWhileHeld };
  for (Where where : {kThisThread, kAnotherThread, kAnotherThreadWhileHeld}) {
    SCOPED_TRACE(where == kThisThread ? "this thread" : where == kAnotherThread ? "another thread" : "held here");
    // The earlier rounds leave the context current here: the names alive before the device.
    std::set<std::string> beforeDevice;
    if (where == kAnotherThreadWhileHeld) {
      ASSERT_NE(eglGetCurrentContext(), EGL_NO_CONTEXT);
      beforeDevice = GlNamesAlive();
    }
    GpuDevice gpu;
    ASSERT_EQ(gpu.Make(), S_OK) << "no GL on EGL";
    if (where == kAnotherThreadWhileHeld) {
      // The names the device binds first at a draw are made by a first round, so that only the
      // objects' names are new afterwards.
      EveryKind first;
      first.Make(gpu);
      gpu.context->ClearState();
      first.ReleaseObjects();
    }
    const std::set<std::string> before = GlNamesAlive();
    EveryKind every;
    every.Make(gpu);
    const EGLContext context = eglGetCurrentContext();
    const EGLDisplay display = eglGetCurrentDisplay();
    ASSERT_NE(context, EGL_NO_CONTEXT);
    if (where != kAnotherThreadWhileHeld) DropTheBinding();
    auto there = [&](const std::function<void()>& part) {
      EXPECT_TRUE(RunsElsewhereLeavingNoBinding(part)) << "the other thread kept the context";
    };
    if (where == kThisThread) {
      every.Release(gpu, true);
      EXPECT_EQ(eglGetCurrentContext(), context) << "the drawing thread lost its context";
    } else if (where == kAnotherThread) {
      there([&] { every.Release(gpu); });
      EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    } else {
      there([&] {
        gpu.context->ClearState();
        every.ReleaseObjects();
      });
      EXPECT_EQ(eglGetCurrentContext(), context);
      gpu.context->Flush();
      EXPECT_EQ(GlNamesLeftSince(before), std::vector<std::string>{}) << "left by the holder's flush";
      there([&] { every.ReleaseDevice(gpu); });
    }
    if (where != kAnotherThreadWhileHeld) {
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
      EXPECT_EQ(GlNamesLeftSince(before), std::vector<std::string>{}) << "deleted without the context";
    }
    EXPECT_TRUE(DrawsAQuad());
    if (where == kAnotherThreadWhileHeld) {
      EXPECT_EQ(GlNamesLeftSince(beforeDevice), std::vector<std::string>{}) << "the ended device's own names";
    }
  }
}

// The back end ends its views and shaders on another thread while the drawing thread still clears
// and draws with others: the device's framebuffers and programs are taken out of its caches there
// while they are added here (the ThreadSanitizer build sees an unguarded cache), and the names the
// other thread could not delete are gone once the drawing thread has drawn again.
TEST(GpuContext, ViewsAndShadersEndOnAnotherThreadWhileTheDrawingThreadDraws) {
  vzplat::Gpu_SetHeadless(true);
  GpuDevice gpu;
  ASSERT_EQ(gpu.Make(), S_OK) << "no GL on EGL";
  // Each side has a texture of its own: reference counts are not the point.
  ID3D11Texture2D* theirs = gpu.Texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
  ID3D11Texture2D* mine = gpu.Texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
  ASSERT_TRUE(theirs && mine);
  ID3D11RenderTargetView* target = nullptr;
  ASSERT_EQ(gpu.device->CreateRenderTargetView(mine, nullptr, &target), S_OK);
  ID3D11InputLayout* layout = nullptr;
  ASSERT_EQ(gpu.device->CreateInputLayout(kVertexElements, 3, kVertexProgram, sizeof(kVertexProgram), &layout), S_OK);
  float size[4] = {4, 4, 0, 0};
  D3D11_BUFFER_DESC cb{16, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
  D3D11_SUBRESOURCE_DATA cinit{size, 0, 0};
  ID3D11Buffer* constants = nullptr;
  ASSERT_EQ(gpu.device->CreateBuffer(&cb, &cinit, &constants), S_OK);
  const Vertex v[3] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0}, {8, 0, 0, 1, 0xFFFFFFFF, 1, 0}, {0, 8, 0, 1, 0xFFFFFFFF, 0, 1}};
  D3D11_BUFFER_DESC vd{sizeof(v), D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
  D3D11_SUBRESOURCE_DATA vinit{v, 0, 0};
  ID3D11Buffer* vertices = nullptr;
  ASSERT_EQ(gpu.device->CreateBuffer(&vd, &vinit, &vertices), S_OK);
  gpu.context->OMSetRenderTargets(1, &target, nullptr);
  D3D11_VIEWPORT vp{0, 0, 4, 4, 0, 1};
  gpu.context->RSSetViewports(1, &vp);
  gpu.context->VSSetConstantBuffers(1, 1, &constants);
  gpu.context->IASetInputLayout(layout);
  gpu.context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  const UINT stride = sizeof(Vertex), offset = 0;
  gpu.context->IASetVertexBuffers(0, 1, &vertices, &stride, &offset);
  auto pair = [&](ID3D11VertexShader** vs, ID3D11PixelShader** ps) {
    ASSERT_EQ(gpu.device->CreateVertexShader(kVertexProgram, sizeof(kVertexProgram), nullptr, vs), S_OK);
    ASSERT_EQ(gpu.device->CreatePixelShader(kColorProgram, sizeof(kColorProgram), nullptr, ps), S_OK);
  };
  auto drawWith = [&](ID3D11VertexShader* vs, ID3D11PixelShader* ps) {
    gpu.context->VSSetShader(vs, nullptr, 0);
    gpu.context->PSSetShader(ps, nullptr, 0);
    gpu.context->Draw(3, 0);
  };
  {
    // A first draw binds what the device binds only when drawing: alive before, as the rest here.
    ID3D11VertexShader* vs = nullptr;
    ID3D11PixelShader* ps = nullptr;
    pair(&vs, &ps);
    drawWith(vs, ps);
    drawWith(nullptr, nullptr);
    vs->Release();
    ps->Release();
  }
  const std::set<std::string> before = GlNamesAlive();
  // Few shaders: each program the driver compiles leaves a lock of its compiler that the
  // ThreadSanitizer build never sees released, and its deadlock detector holds 64 at most.
  constexpr int kViews = 64, kShaders = 4;
  std::vector<ID3D11RenderTargetView*> endingViews(kViews), freshViews(kViews);
  std::vector<ID3D11VertexShader*> endingVs(kShaders), freshVs(kShaders);
  std::vector<ID3D11PixelShader*> endingPs(kShaders), freshPs(kShaders);
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  for (int i = 0; i < kViews; ++i) {
    ASSERT_EQ(gpu.device->CreateRenderTargetView(theirs, nullptr, &endingViews[i]), S_OK);
    ASSERT_EQ(gpu.device->CreateRenderTargetView(mine, nullptr, &freshViews[i]), S_OK);
    gpu.context->ClearRenderTargetView(endingViews[i], grey);
  }
  for (int i = 0; i < kShaders; ++i) {
    pair(&endingVs[i], &endingPs[i]);
    pair(&freshVs[i], &freshPs[i]);
    drawWith(endingVs[i], endingPs[i]);
  }
  drawWith(nullptr, nullptr);
  // One cache at a time, both sides starting together: the locks of the other would order them.
  auto atOnce = [](const std::function<void()>& there, const std::function<void()>& here) {
    std::atomic<bool> go{false};
    std::thread ender([&] {
      while (!go.load()) std::this_thread::yield();
      there();
    });
    go.store(true);
    here();
    ender.join();
  };
  atOnce([&] { for (int i = 0; i < kShaders; ++i) endingVs[i]->Release(), endingPs[i]->Release(); },
         [&] { for (int i = 0; i < kShaders; ++i) drawWith(freshVs[i], freshPs[i]); });
  const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  atOnce([&] { for (ID3D11RenderTargetView* v : endingViews) v->Release(); },
         [&] { for (ID3D11RenderTargetView* v : freshViews) gpu.context->ClearRenderTargetView(v, red); });
  drawWith(freshVs[0], freshPs[0]);
  // Left: a framebuffer for each fresh view, a program and two shaders for each fresh pair.
  EXPECT_EQ(GlNamesLeftSince(before).size(), static_cast<size_t>(kViews + 3 * kShaders)) << "the ended ones' too";
  gpu.context->ClearState();
  for (int i = 0; i < kViews; ++i) {
    freshViews[i]->Release();
    if (i < kShaders) freshVs[i]->Release(), freshPs[i]->Release();
  }
  for (IUnknown* o : std::initializer_list<IUnknown*>{vertices, constants, layout, target, theirs, mine}) o->Release();
  EXPECT_EQ(GlNamesLeftSince(before), std::vector<std::string>{});
}

// Names another thread could not delete while this one held the context wait for this one, which
// deletes them at its next use of the context, a present included. Each is deleted once: objects
// made afterwards, which the driver gives the freed names again (the tests' environment asks Mesa
// to), live on through later rounds.
TEST(GpuContext, NamesQueuedForTheHolderAreDeletedOnceAtItsNextPresent) {
  vzplat::Gpu_SetHeadless(true);
  HWND window = MakeWindow(u"GpuQueueTest");
  ASSERT_NE(window, nullptr);
  {
    GpuDevice gpu;
    ASSERT_EQ(gpu.Make(), S_OK) << "no GL on EGL";
    IDXGIFactory* factory = nullptr;
    IDXGISwapChain* chain = MakeChain(gpu, window, 16, 16, &factory);
    ASSERT_NE(chain, nullptr);
    // A first round makes what the device keeps for every draw.
    EveryKind first;
    first.Make(gpu);
    gpu.context->ClearState();
    first.ReleaseObjects();
    EXPECT_EQ(chain->Present(0, 0), S_OK);

    const std::set<std::string> before = GlNamesAlive();
    std::vector<std::string> staying;
    std::vector<EveryKind> stay(3);
    for (EveryKind& kept : stay) {
      EveryKind ending;
      ending.Make(gpu);
      const std::vector<std::string> withEnding = GlNamesLeftSince(before);
      EXPECT_TRUE(RunsElsewhereLeavingNoBinding([&] {
        gpu.context->ClearState();
        ending.ReleaseObjects();
      }));
      EXPECT_EQ(GlNamesLeftSince(before), withEnding) << "deleted before this thread's turn";
      EXPECT_EQ(chain->Present(0, 0), S_OK);
      ASSERT_EQ(GlNamesLeftSince(before), staying) << "left by the present, or deleted twice";
      kept.Make(gpu);
      staying = GlNamesLeftSince(before);
    }
    gpu.context->ClearState();
    for (EveryKind& kept : stay) kept.ReleaseObjects();
    EXPECT_EQ(GlNamesLeftSince(before), std::vector<std::string>{});
    chain->Release();
    factory->Release();
  }
  vzplat::Gpu_ForgetPresentedFrame();
  vzplat::DestroyWindow(window);
  vzplat::UnregisterClassW(u"GpuQueueTest", nullptr);
}
