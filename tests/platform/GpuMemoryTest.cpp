// The hardware device where memory runs short, without a machine short of it: in this program
// every allocation from a size a test sets fails while the test says so. Uploads and read-backs of
// a huge image need no copy of the whole image; what must be had whole fails as a device short of
// memory fails (E_OUTOFMEMORY, which the back ends report as "memory may be short"), never by an
// exception that ends the program. (EGL without a display, Mesa's llvmpipe.)
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "GpuD3D9TestUtil.h"
#include "GpuTestUtil.h"
#include "ShortOfMemory.h"
#include "vzplat/Gpu.h"

using vztest::ShortOfMemory;

namespace {

constexpr UINT kSide = 2048;                  // an image of 16 MB in RGBA8
constexpr size_t kShort = size_t{4} << 20;    // what may still be had

// Bytes that differ from row to row and along each row.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 4093 + seed);
  return bytes;
}

class GpuMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vzplat::Gpu_SetHeadless(true);
    ASSERT_EQ(gpu.Make(), S_OK) << "no GL on EGL";
  }
  vztest::GpuDevice gpu;
};

// A texture is first given pattern A whole, then pattern B, rows a pitch longer than their bytes,
// over all of it or over a box (block-aligned): the texture holds B in the box and A around it,
// for a plain format and a block-compressed one (rows of 4 x 4 blocks).
TEST_F(GpuMemoryTest, RowsWithAPitchAreUploadedWithoutACopyOfTheImage) {
  struct Case {
    DXGI_FORMAT format;
    UINT blockSide, blockBytes;  // a pixel: 1, 4; a BC1 block: 4, 8
    D3D11_BOX box;
  } cases[] = {{DXGI_FORMAT_R8G8B8A8_UNORM, 1, 4, {0, 0, 0, kSide, kSide, 1}},
               {DXGI_FORMAT_R8G8B8A8_UNORM, 1, 4, {4, 8, 0, kSide, kSide - 12, 1}},
               {DXGI_FORMAT_BC1_UNORM, 4, 8, {0, 0, 0, kSide, kSide, 1}},
               {DXGI_FORMAT_BC1_UNORM, 4, 8, {4, 8, 0, kSide, kSide - 12, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + " box at " + std::to_string(c.box.left) + "," + std::to_string(c.box.top));
    const UINT rowBytes = kSide / c.blockSide * c.blockBytes, rows = kSide / c.blockSide;
    const std::vector<uint8_t> a = Pattern(size_t{rowBytes} * rows, 1);
    ID3D11Texture2D* texture = gpu.Texture(kSide, kSide, c.format, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT,
                                           a.data(), rowBytes);
    ASSERT_NE(texture, nullptr);
    const UINT boxRowBytes = (c.box.right - c.box.left) / c.blockSide * c.blockBytes;
    const UINT boxRows = (c.box.bottom - c.box.top) / c.blockSide, pitch = boxRowBytes + 36;
    const std::vector<uint8_t> b = Pattern(size_t{pitch} * boxRows, 2);
    {
      ShortOfMemory shortOfMemory(kShort);
      EXPECT_NO_THROW(gpu.context->UpdateSubresource(texture, 0, &c.box, b.data(), pitch, 0));
    }
    UINT readPitch = 0;
    const std::vector<uint8_t> got = gpu.Read(texture, &readPitch);
    ASSERT_EQ(got.size(), size_t{readPitch} * rows);
    int wrong = 0;
    for (UINT row = 0; row < rows && wrong < 3; ++row) {
      const UINT y = row * c.blockSide;
      const bool inRows = y >= c.box.top && y < c.box.bottom;
      for (UINT at = 0; at < rowBytes && wrong < 3; ++at) {
        const UINT x = at / c.blockBytes * c.blockSide;
        const bool inside = inRows && x >= c.box.left && x < c.box.right;
        const uint8_t want = inside ? b[size_t{(y - c.box.top) / c.blockSide} * pitch + at -
                                        c.box.left / c.blockSide * c.blockBytes]
                                    : a[size_t{row} * rowBytes + at];
        if (got[size_t{row} * readPitch + at] != want && ++wrong)
          ADD_FAILURE() << "row " << row << ", byte " << at << (inside ? " in the box" : "");
      }
    }
    texture->Release();
  }
}

// A read-back of a small box of a huge render target into a small staging texture reads the box
// alone; a texture or a buffer whose own memory cannot be had is refused with E_OUTOFMEMORY.
TEST_F(GpuMemoryTest, ReadBacksNeedTheirBoxAloneAndWhatCannotBeHadIsRefused) {
  const std::vector<uint8_t> a = Pattern(size_t{kSide} * kSide * 4, 3);
  ID3D11Texture2D* target = gpu.Texture(kSide, kSide, DXGI_FORMAT_R8G8B8A8_UNORM,
                                        D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT,
                                        a.data(), kSide * 4);
  ID3D11Texture2D* staging = gpu.Texture(16, 16, DXGI_FORMAT_R8G8B8A8_UNORM, 0, D3D11_USAGE_STAGING, nullptr, 0, 1,
                                         D3D11_CPU_ACCESS_READ);
  ASSERT_TRUE(target && staging);
  const D3D11_BOX box{100, 200, 0, 116, 216, 1};
  ID3D11Texture2D* refused = nullptr;
  ID3D11Buffer* buffer = nullptr;
  {
    ShortOfMemory shortOfMemory(kShort);
    EXPECT_NO_THROW(gpu.context->CopySubresourceRegion(staging, 0, 0, 0, 0, target, 0, &box));
    const D3D11_TEXTURE2D_DESC big{kSide, kSide, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_STAGING, 0,
                                   D3D11_CPU_ACCESS_READ, 0};
    EXPECT_EQ(gpu.device->CreateTexture2D(&big, nullptr, &refused), E_OUTOFMEMORY);
    D3D11_TEXTURE2D_DESC dynamic = big;
    dynamic.Usage = D3D11_USAGE_DYNAMIC;
    dynamic.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    dynamic.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    EXPECT_EQ(gpu.device->CreateTexture2D(&dynamic, nullptr, &refused), E_OUTOFMEMORY);
    const D3D11_BUFFER_DESC bytes{kSide * kSide * 4, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0};
    EXPECT_EQ(gpu.device->CreateBuffer(&bytes, nullptr, &buffer), E_OUTOFMEMORY);
  }
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(buffer, nullptr);
  D3D11_MAPPED_SUBRESOURCE m{};
  ASSERT_EQ(gpu.context->Map(staging, 0, D3D11_MAP_READ, 0, &m), S_OK);
  for (UINT y = 0; y < 16; ++y)
    EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(m.pData) + size_t{y} * m.RowPitch,
                          a.data() + (size_t{box.top + y} * kSide + box.left) * 4, 16 * 4),
              0)
        << "row " << y;
  gpu.context->Unmap(staging, 0);
  staging->Release();
  target->Release();
}

// Direct3D 9: a system-memory surface sent to part of a huge texture (rows narrower than their
// pitch) arrives whole; a lock that needs the memory copy made then is refused with E_OUTOFMEMORY.
TEST(GpuMemory9, UpdatesNeedNoCopyOfTheImageAndALockWithoutMemoryIsRefused) {
  vzplat::Gpu_SetHeadless(true);
  vztest::Gpu9 gpu;
  ASSERT_EQ(gpu.Make(16, 16), D3D_OK) << "no GL on EGL";
  IDirect3DDevice9* device = gpu.device;
  IDirect3DSurface9 *target = nullptr, *system = nullptr, *fresh = nullptr;
  ASSERT_EQ(device->CreateRenderTarget(kSide, kSide, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
            D3D_OK);
  ASSERT_EQ(device->CreateOffscreenPlainSurface(kSide, kSide, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &system, nullptr),
            D3D_OK);
  ASSERT_EQ(device->CreateOffscreenPlainSurface(kSide, kSide, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &fresh, nullptr),
            D3D_OK);
  EXPECT_EQ(device->ColorFill(target, nullptr, 0xFF000000u), D3D_OK);
  D3DLOCKED_RECT r{};
  ASSERT_EQ(system->LockRect(&r, nullptr, 0), D3D_OK);
  for (UINT y = 0; y < kSide; ++y)
    for (UINT x = 0; x < kSide; ++x)
      static_cast<uint32_t*>(r.pBits)[size_t{y} * static_cast<UINT>(r.Pitch) / 4 + x] = 0xFF000000u | (y << 11 | x);
  system->UnlockRect();
  const RECT part{1, 0, static_cast<LONG>(kSide), static_cast<LONG>(kSide)};
  const POINT at{1, 0};
  {
    ShortOfMemory shortOfMemory(kShort);
    HRESULT hr = E_FAIL;
    EXPECT_NO_THROW(hr = device->UpdateSurface(system, &part, target, &at));
    EXPECT_EQ(hr, D3D_OK);
    EXPECT_NO_THROW(hr = fresh->LockRect(&r, nullptr, 0));
    EXPECT_EQ(hr, E_OUTOFMEMORY);
  }
  const std::vector<uint32_t> p = gpu.Pixels(target);
  ASSERT_EQ(p.size(), size_t{kSide} * kSide);
  int wrong = 0;
  for (UINT y = 0; y < kSide && wrong < 3; ++y)
    for (UINT x = 0; x < kSide && wrong < 3; ++x) {
      const uint32_t want = x == 0 ? 0xFF000000u : 0xFF000000u | (y << 11 | x);
      if (p[size_t{y} * kSide + x] != want && ++wrong)
        ADD_FAILURE() << x << "," << y << ": " << std::hex << p[size_t{y} * kSide + x] << ", not " << want;
    }
  fresh->Release();
  system->Release();
  target->Release();
}

}  // namespace
