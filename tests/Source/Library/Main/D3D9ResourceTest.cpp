// The Direct3D 9 back end's textures, staging caches, draw targets and pixel operations on the
// device's recording mode: the caches on a virtual clock, the upload paths' bytes (edge repeats of
// every pixel size, block copies by rows, levels of another layout, render-target uploads from a
// corner), the clear under a mask, the shadow registers, the constant table, the screen lock and
// the brightness volume.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "D3D9TestUtil.h"
#include "PrivateFolder.h"
#include "UploadTestImage.h"
#include "RoDudUzi.h"
#include "RoVirozeru.h"
#include "RoVirozeruD3D11Resource.h"
#include "RoVirozeruD3D9Mask.h"
#include "RoVirozeruD3D9Resource.h"
#include "VeRiru.h"
#include "VzASyncLoad.h"
#include "VzBaseImage.h"
#include "VzThread.h"
#include "Windows/VzSystemWin.h"
#include "Windows/VzWindow.h"
#include "vzplat/TestHooks.h"

namespace VuZor {
namespace {

// Drives the back end's resource functions against the recording device and checks them two ways:
// by the trace of device calls and by bytes read back from surfaces. The fixture builds a 64 x 32
// back end, stops time on a virtual clock and clears the trace, so a test counts just the calls it
// caused. Module state such as the staging caches, draw state and device info is global, which is
// why the tear-down resets it by hand. Expected texels come from hand-placed values or from the
// base-image routines called directly. The trace is shared too, so helpers that clear it have to
// run before the calls a test wants to inspect.
const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("d3d9resourcetest");

// Reads the whole log as it stands, giving an empty string when there is no file. The log grows
// across tests, so callers note its size first and search from there; binary mode keeps that size
// valid as an offset into a later read.
std::string LogText() {
  std::ifstream in("Log.txt", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Counts calls since the trace was last cleared, so the result depends on where the caller put its
// last GpuRecord_ClearTrace.
size_t Count(const char* method) { return vzplat::GpuRecord_Calls(method).size(); }

// The trace's name of a surface ("Surface9#3"), read from the trace line of a call on it.
std::string NameOf(IDirect3DSurface9* surface) {
  // Clearing first makes the GetDesc line the last one in the trace, but it also throws away
  // whatever was recorded before. Take names before the section whose calls are to be counted.
  vzplat::GpuRecord_ClearTrace();
  D3DSURFACE_DESC d{};
  surface->GetDesc(&d);
  const std::vector<std::string> trace = vzplat::GpuRecord_Trace();
  return trace.empty() ? "" : trace.back().substr(0, trace.back().find('.'));
}

// Writes 32-bit pixels into a default-pool surface through a system-memory one.
void WriteSurface(IDirect3DSurface9* into, const std::vector<uint32_t>& pixels, int width, int height) {
  // UpdateSurface copies from system memory into the default pool and does not convert, so the
  // target has to be X8R8G8B8 like this staging surface.
  IDirect3DSurface9* from = nullptr;
  ASSERT_EQ(D3D9Platform.Device->CreateOffscreenPlainSurface(UINT(width), UINT(height), D3DFMT_X8R8G8B8,
                                                             D3DPOOL_SYSTEMMEM, &from, nullptr),
            D3D_OK);
  D3DLOCKED_RECT r{};
  ASSERT_EQ(from->LockRect(&r, nullptr, 0), D3D_OK);
  // The locked pitch may be larger than width x 4, so each row is placed by the pitch while the
  // source rows stay packed.
  for (int y = 0; y < height; ++y)
    std::memcpy(static_cast<uint8_t*>(r.pBits) + y * r.Pitch, &pixels[size_t(y) * width], size_t(width) * 4);
  from->UnlockRect();
  const POINT at{0, 0};
  EXPECT_EQ(D3D9Platform.Device->UpdateSurface(from, nullptr, into, &at), D3D_OK);
  from->Release();
}

// The bytes of a surface, rows packed (rowBytes each), through a system-memory copy.
std::vector<uint8_t> ReadSurface(IDirect3DSurface9* surface, int rowBytes, int rows) {
  // The copy takes its size and format from the source because GetRenderTargetData demands that
  // both match. A failure at any step returns an empty vector, so callers that index the result
  // check its size first or compare whole vectors.
  D3DSURFACE_DESC d{};
  surface->GetDesc(&d);
  IDirect3DSurface9* copy = nullptr;
  std::vector<uint8_t> out;
  if (D3D9Platform.Device->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                       nullptr) != D3D_OK)
    return out;
  D3DLOCKED_RECT r{};
  if (D3D9Platform.Device->GetRenderTargetData(surface, copy) == D3D_OK &&
      copy->LockRect(&r, nullptr, D3DLOCK_READONLY) == D3D_OK) {
    // For block formats a row here is a row of blocks: an 8 x 8 DXT1 surface is read as 2 rows of
    // 16 bytes, not 8 rows of pixels.
    for (int y = 0; y < rows; ++y)
      out.insert(out.end(), static_cast<uint8_t*>(r.pBits) + y * r.Pitch,
                 static_cast<uint8_t*>(r.pBits) + y * r.Pitch + rowBytes);
    copy->UnlockRect();
  }
  copy->Release();
  return out;
}

// Works for two-dimensional textures alone, since the base pointer is cast without a check; a cube
// texture must not be passed. GetSurfaceLevel adds a reference, which is given back after the
// read. The upload tests also use this on textures made without the render-target flag.
std::vector<uint8_t> ReadLevel(IDirect3DBaseTexture9* texture, int level, int rowBytes, int rows) {
  IDirect3DSurface9* s = nullptr;
  if (static_cast<IDirect3DTexture9*>(texture)->GetSurfaceLevel(static_cast<UINT>(level), &s) != D3D_OK) return {};
  std::vector<uint8_t> out = ReadSurface(s, rowBytes, rows);
  s->Release();
  return out;
}

// Holds the set-up shared by the resource tests. What a test leaves in the global structures is
// undone in TearDown, which also runs after a failed ASSERT has cut the test short.
class D3D9Resources : public ::testing::Test {
 protected:
  // Recording has to start before the device is made so that the back end gets the recording
  // device. The graph handles come last because they need a ready device, and deviceReady is set
  // by hand for that.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(vzplat::GpuRecord_Start("", &error)) << error;
    MemImg_InitManager();
    Graphics_ResetModuleState();
    ASSERT_EQ(d3d9_test::MakeBackEnd(64, 32), "");
    ASSERT_NE(D3D9DeviceInfo.BackBuffer, nullptr);  // the capability set-up took it
    D3D9DeviceInfo.BackBufferFormat = D3DFMT_X8R8G8B8;
    GraphicsSystem.deviceReady = 1;
    ASSERT_EQ(Graphics_InitGraphHandles(), 0);
    // The clock counts nanoseconds: 1000 x 1000000 is one second, a start above zero. From here
    // time moves when a test calls AdvanceMs, so cache ages are exact.
    vzplat::Clock_UseVirtual(uint64_t{1000} * 1000000, false);
    vzplat::GpuRecord_ClearTrace();
  }
  // Buffer pools and graph handles own device objects, so they go before the back end is released.
  // The mask pointer is cleared first because the test that sets it has already released its
  // surface.
  void TearDown() override {
    Graphics_D3D9_ReleaseBufferPools();
    Graphics_TermGraphHandles();
    D3D9Mask.drawingSurface = nullptr;
    MaskState.inEffect = 0;
    WindowState.QuitRequested = 0;
    d3d9_test::ReleaseBackEnd();
    Graphics_ResetModuleState();
    vzplat::Clock_UseReal();
    // A failure set with count 0 stays in force until cleared, so without this it would carry over
    // into the next test's device creation.
    vzplat::Gpu_ClearFailures();
    vzplat::GpuRecord_Stop();
    // These flags limit the cache dump to one per process. Resetting them lets a later test see a
    // first failure again, whatever order the tests run in.
    D3D9SysMemCaches.textureDumped = D3D9SysMemCaches.surfaceDumped = 0;
  }
  static void AdvanceMs(int ms) { vzplat::Clock_Advance(uint64_t(ms) * 1000000); }
};

// ---- The staging caches -------------------------------------------------------------------------

TEST_F(D3D9Resources, AnIdleEntryLivesTwoSecondsAndPurgesOnlyOnTheMainThread) {
  // Makes the current thread the main one, which the purge compares against before it removes
  // entries.
  ASSERT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), 0);
  const int surface = Graphics_D3D9_AcquireSysMemSurface(8, 4, D3DFMT_X8R8G8B8, 0);
  const int texture = Graphics_D3D9_AcquireSysMemTexture(0, 16, 16, 1, D3DFMT_A8R8G8B8, 0);
  ASSERT_GE(surface, 0);
  ASSERT_GE(texture, 0);
  // Releasing ends the loan but keeps the object: the entry stays inUse, merely no longer busy,
  // and its idle time runs from here.
  EXPECT_EQ(Graphics_D3D9_ReleaseSysMemSurface(surface, 0), 0);
  EXPECT_EQ(Graphics_D3D9_ReleaseSysMemTexture(texture, 0), 0);
  // At 1999 ms both entries survive; one more millisecond reaches exactly 2000 and they become
  // removable. The limit is therefore inclusive.
  AdvanceMs(1999);
  EXPECT_EQ(Graphics_D3D9_PurgeSysMemTextureCache(), 0);
  EXPECT_EQ(Graphics_D3D9_PurgeSysMemSurfaceCache(), 0);
  EXPECT_EQ(D3D9SysMemCaches.surfaces[surface].inUse, 1);
  EXPECT_EQ(D3D9SysMemCaches.textures[texture].inUse, 1);
  // Off the main thread nothing is purged, however old.
  AdvanceMs(1);
  int offThread = 0;
  // The purge runs on a second thread and answers -1 with the count unchanged, although the entry
  // is by now old enough. The join comes before the result is read.
  std::thread([&] { offThread = Graphics_D3D9_PurgeSysMemSurfaceCache(); }).join();
  EXPECT_EQ(offThread, -1);
  EXPECT_EQ(D3D9SysMemCaches.surfaceCount, 1);
  EXPECT_EQ(Graphics_D3D9_PurgeSysMemTextureCache(), 0);
  EXPECT_EQ(Graphics_D3D9_PurgeSysMemSurfaceCache(), 0);
  EXPECT_EQ(D3D9SysMemCaches.surfaces[surface].inUse, 0);
  EXPECT_EQ(D3D9SysMemCaches.textures[texture].inUse, 0);
  EXPECT_EQ(D3D9SysMemCaches.surfaceCount, 0);
  EXPECT_EQ(D3D9SysMemCaches.textureCount, 0);
  ASyncLoad_Terminate();
}

TEST_F(D3D9Resources, SixteenBusyEntriesOfAKeyMakeTheSeventeenthWait) {
  // The limit is per key, where the key includes size and format: sixteen loans of 4 x 4 A8R8G8B8
  // are allowed, the next answers -1, while 4 x 5 still succeeds.
  int taken[16];
  for (int& t : taken) {
    t = Graphics_D3D9_AcquireSysMemSurface(4, 4, D3DFMT_A8R8G8B8, 0);
    ASSERT_GE(t, 0);
  }
  EXPECT_EQ(Graphics_D3D9_AcquireSysMemSurface(4, 4, D3DFMT_A8R8G8B8, 0), -1);
  // Another key is not held back.
  EXPECT_GE(Graphics_D3D9_AcquireSysMemSurface(4, 5, D3DFMT_A8R8G8B8, 0), 0);
  // The waiting loop gives up only when the program ends.
  WindowState.QuitRequested = 1;
  // No entry of this key is released here, so without the quit flag the wait would never return.
  EXPECT_EQ(Graphics_D3D9_WaitSysMemSurface(4, 4, D3DFMT_A8R8G8B8, 0), -1);
  WindowState.QuitRequested = 0;
  // A released entry is handed out again, its object reused and its use counted.
  Graphics_D3D9_ReleaseSysMemSurface(taken[7], 0);
  // Taken after the release and before the wait, so an unchanged count proves that the returned
  // entry brought its old surface with it. Its use count is 2: the first loan and this one.
  const size_t made = Count("CreateOffscreenPlainSurface");
  EXPECT_EQ(Graphics_D3D9_WaitSysMemSurface(4, 4, D3DFMT_A8R8G8B8, 0), taken[7]);
  EXPECT_EQ(Count("CreateOffscreenPlainSurface"), made);
  EXPECT_EQ(D3D9SysMemCaches.surfaces[taken[7]].useCount, 2u);
}

TEST_F(D3D9Resources, AFullCacheReplacesTheLeastUsedIdleEntryTheLaterOnATie) {
  D3D9_SYSMEM_CACHES& c = D3D9SysMemCaches;
  // Each width is a different key, so no request can reuse an earlier entry and entry i ends up
  // holding width 1 + i.
  for (int i = 0; i < D3D9_SYSMEM_CACHE_SIZE; ++i) {
    ASSERT_EQ(Graphics_D3D9_AcquireSysMemSurface(1 + i, 1, D3DFMT_L8, 0), i);
  }
  // Every entry but 5 and 9 is used twice.
  for (int i = 0; i < D3D9_SYSMEM_CACHE_SIZE; ++i) Graphics_D3D9_ReleaseSysMemSurface(i, 0);
  for (int i = 0; i < D3D9_SYSMEM_CACHE_SIZE; ++i)
    if (i != 5 && i != 9) {
      ASSERT_EQ(Graphics_D3D9_AcquireSysMemSurface(1 + i, 1, D3DFMT_L8, 0), i);
      Graphics_D3D9_ReleaseSysMemSurface(i, 0);
    }
  // Entries 5 and 9 both have one use, the others two. The tie goes to the later index, so 9 is
  // replaced; it is then busy, which leaves 5 as the least used idle entry for the next request.
  EXPECT_EQ(Graphics_D3D9_AcquireSysMemSurface(3000, 1, D3DFMT_L8, 0), 9);
  EXPECT_EQ(c.surfaces[9].width, 3000);
  EXPECT_EQ(c.surfaceCount, D3D9_SYSMEM_CACHE_SIZE);
  EXPECT_EQ(Graphics_D3D9_AcquireSysMemSurface(3001, 1, D3DFMT_L8, 0), 5);
  // Nothing idle: no room.
  for (int i = 0; i < D3D9_SYSMEM_CACHE_SIZE; ++i) {
    // Entries 5 and 9 are already on loan. The rest are taken through their own width, which
    // matches the existing key, so the cache fills with busy entries without replacing one.
    if (!c.surfaces[i].busy) {
      ASSERT_GE(Graphics_D3D9_AcquireSysMemSurface(c.surfaces[i].width, 1, D3DFMT_L8, 0), 0);
    }
  }
  EXPECT_EQ(Graphics_D3D9_AcquireSysMemSurface(3002, 1, D3DFMT_L8, 0), -1);
}

TEST_F(D3D9Resources, AFailedCreationDropsTheIdleEntriesTriesAgainAndDumpsTheCacheOnce) {
  // One entry stays on loan and one goes idle, so the recovery has something it may drop and
  // something it must keep.
  const int busy = Graphics_D3D9_AcquireSysMemSurface(4, 4, D3DFMT_A8R8G8B8, 0);
  const int idle = Graphics_D3D9_AcquireSysMemSurface(8, 8, D3DFMT_A8R8G8B8, 0);
  Graphics_D3D9_ReleaseSysMemSurface(idle, 0);
  const size_t logFrom = LogText().size();
  // A count of 1 fails just the next creation, so the second try inside the acquire succeeds. A
  // count of 0, used further down, fails every try.
  vzplat::Gpu_FailCall("CreateOffscreenPlainSurface", 1, E_OUTOFMEMORY);
  const int made = Graphics_D3D9_AcquireSysMemSurface(16, 16, D3DFMT_A8R8G8B8, 0);
  ASSERT_GE(made, 0);
  EXPECT_EQ(D3D9SysMemCaches.surfaces[busy].inUse, 1);
  // The dropped entry's place may be given to the new surface at once, so the index decides what
  // is expected: in use if it was reused, free if not.
  EXPECT_EQ(D3D9SysMemCaches.surfaces[idle].inUse, made == idle ? 1 : 0);
  EXPECT_EQ(D3D9SysMemCaches.surfaces[made].width, 16);
  // Busy and new make two; the idle one no longer counts.
  EXPECT_EQ(D3D9SysMemCaches.surfaceCount, 2);
  // Both tries failing: nothing is kept, the dump comes only with the process's first failure.
  vzplat::Gpu_FailCall("CreateOffscreenPlainSurface", 0, E_OUTOFMEMORY);
  EXPECT_EQ(Graphics_D3D9_AcquireSysMemSurface(32, 32, D3DFMT_A8R8G8B8, 0), -1);
  EXPECT_EQ(D3D9SysMemCaches.surfaceCount, 2);
  const std::string log = LogText().substr(logFrom);
  EXPECT_NE(log.find("PosNo.1  エラーコード:0x8007000e SizeX:16 SizeY:16"), std::string::npos) << log;
  EXPECT_NE(log.find("PosNo.2"), std::string::npos);
  EXPECT_NE(log.find("非管理テクスチャへのデータ転送用システムメモリ配置サーフェスの数：2"), std::string::npos);
  // First and last occurrence being the same position means the text stands in the log exactly
  // once, even though the second request failed as well.
  EXPECT_EQ(log.find("PosNo.2"), log.rfind("PosNo.2"));
  EXPECT_NE(log.find("SizeX:32 SizeY:32"), std::string::npos);
}

TEST_F(D3D9Resources, ARestoreReleasesTheCachedObjectsAndMakesThemAgainInTheirEntries) {
  // The first argument 1 asks for a cube texture, which the CreateCubeTexture count below
  // confirms.
  const int texture = Graphics_D3D9_AcquireSysMemTexture(1, 8, 8, 2, D3DFMT_A8R8G8B8, 0);
  const int surface = Graphics_D3D9_AcquireSysMemSurface(8, 4, D3DFMT_X8R8G8B8, 0);
  ASSERT_GE(texture, 0);
  ASSERT_GE(surface, 0);
  // Only the device objects go. The entries stay in use with their size and format, so the indices
  // held by callers remain valid and the objects can be rebuilt from the entry alone.
  EXPECT_EQ(Graphics_D3D9_ReleaseSysMemCacheObjects(), 0);
  EXPECT_EQ(D3D9SysMemCaches.textures[texture].texture, nullptr);
  EXPECT_EQ(D3D9SysMemCaches.surfaces[surface].surface, nullptr);
  EXPECT_EQ(D3D9SysMemCaches.textures[texture].inUse, 1);
  vzplat::GpuRecord_ClearTrace();
  EXPECT_EQ(Graphics_D3D9_RecreateSysMemCacheObjects(), 0);
  EXPECT_NE(D3D9SysMemCaches.textures[texture].texture, nullptr);
  EXPECT_NE(D3D9SysMemCaches.surfaces[surface].surface, nullptr);
  EXPECT_EQ(Count("CreateCubeTexture"), 1u);
  // One that cannot be made again is dropped.
  Graphics_D3D9_ReleaseSysMemCacheObjects();
  // The surface's one creation fails, so its entry is freed and the call answers -1. The texture
  // is still rebuilt, so one failure does not stop the other cache from being restored.
  vzplat::Gpu_FailCall("CreateOffscreenPlainSurface", 1, E_FAIL);
  EXPECT_EQ(Graphics_D3D9_RecreateSysMemCacheObjects(), -1);
  EXPECT_EQ(D3D9SysMemCaches.surfaces[surface].inUse, 0);
  EXPECT_EQ(D3D9SysMemCaches.surfaceCount, 0);
  EXPECT_EQ(D3D9SysMemCaches.textureCount, 1);
}

// ---- Uploads ------------------------------------------------------------------------------------

// A one-tile image of the device's format `format` (texture format index 40 is borrowed for it).
struct Tile {
  // The image points at the tile and the tile at the objects, all inside this struct. Copying or
  // moving a Tile would leave those pointers aimed at the old one, so it is used as a plain local.
  GRAPH_ORIG_IMAGE image{};
  GRAPH_TEXTURE_TILE tile{};
  D3D9_ORIG_TEXTURE objects{};
  Tile(D3DFORMAT format, int texW, int texH, int usedW, int usedH, int mips = 1, bool target = false) {
    // The image names its format by index, so the table entry has to be in place before the
    // texture is created. The slot is overwritten by each Tile, so two of different formats should
    // not be alive together.
    D3D9DeviceInfo.TextureFormats[40] = format;
    image.FormatCode = 40;
    image.Desc.IsHardware = 1;
    image.Desc.RenderTarget = target ? 1 : 0;
    image.Width = usedW;
    image.Height = usedH;
    image.MipLevels = mips;
    image.TileCount = 1;
    image.Tiles = &tile;
    tile.BackEnd = &objects;
    tile.UsedWidth = usedW;
    tile.UsedHeight = usedH;
    tile.TexWidth = texW;
    tile.TexHeight = texH;
    EXPECT_EQ(Graphics_D3D9_CreateOrigImageTexture(&image, 0), 0);
  }
  // Runs at the end of the test's scope, before TearDown releases the device that the texture
  // belongs to.
  ~Tile() { Graphics_D3D9_ReleaseOrigImageTextures(&image); }
};

TEST_F(D3D9Resources, APartialUploadRepeatsTheEdgeColumnAndRowForEveryPixelSize) {
  const D3DFORMAT formats[] = {D3DFMT_L8, D3DFMT_R5G6B5, D3DFMT_A8R8G8B8, D3DFMT_A32B32G32R32F};
  for (D3DFORMAT format : formats) {
    SCOPED_TRACE(format);
    // The image uses 5 x 3 of an 8 x 8 texture, leaving room on the right and below for the
    // repeated edge and for texels that must stay untouched.
    Tile t(format, 8, 8, 5, 3);
    const COLOR_FORMAT* f = Graphics_D3D9_GetFormatColorData(format);
    ASSERT_NE(f, nullptr);
    const int bytes = f->BytesPerPixel;
    // A 5 x 3 image in the texture's own layout, every byte different.
    std::vector<uint8_t> pixels(static_cast<size_t>(5 * 3 * bytes));
    // The largest case is 5 x 3 x 16 = 240 bytes. Since 7 shares no factor with 256, i x 7 + 1
    // does not repeat within that length, so a texel from the wrong place cannot match by chance.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + 1);
    // Arbitrary bytes could form NaNs or other odd floats, so float pixels are rewritten as i /
    // 64, which is exact in binary and distinct for each component.
    if (f->IsFloat)
      for (size_t i = 0; i < pixels.size() / 4; ++i) {
        const float v = static_cast<float>(i) / 64.0f;
        std::memcpy(&pixels[i * 4], &v, 4);
      }
    BASEIMAGE image{};
    image.Format = *f;
    image.Width = 5;
    image.Height = 3;
    image.Pitch = 5 * bytes;
    image.Pixels = pixels.data();
    const RECT_I rect{0, 0, 5, 3};
    // Not managed, not the whole texture: through a staging surface.
    ASSERT_EQ(Graphics_D3D9_BltBmpOrBaseImageToGraph3_NoMipMapBlt(&t.image, &rect, &rect, 1, t.objects.texture, 8, 8, 5,
                                                                  3, &image, nullptr, f, 0, 0, 0),
              0);
    EXPECT_EQ(Count("UpdateSurface"), 1u);
    const std::vector<uint8_t> texels = ReadLevel(t.objects.texture, 0, 8 * bytes, 8);
    auto texel = [&](int x, int y) {
      return std::vector<uint8_t>(texels.begin() + (y * 8 + x) * bytes, texels.begin() + (y * 8 + x + 1) * bytes);
    };
    auto source = [&](int x, int y) {
      return std::vector<uint8_t>(pixels.begin() + (y * 5 + x) * bytes, pixels.begin() + (y * 5 + x + 1) * bytes);
    };
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) EXPECT_EQ(texel(x, y), source(x, y)) << x << "," << y;
      // Column 5 repeats column 4, and below, row 3 repeats row 2 with the corner (5,3) taken from
      // (4,2). Linear filtering at the image's edge reads one texel further, and the repeat makes
      // it find the edge colour there.
      EXPECT_EQ(texel(5, y), source(4, y)) << y;
    }
    for (int x = 0; x < 5; ++x) EXPECT_EQ(texel(x, 3), source(x, 2)) << x;
    EXPECT_EQ(texel(5, 3), source(4, 2));
    EXPECT_EQ(texel(6, 1), std::vector<uint8_t>(static_cast<size_t>(bytes), 0));  // beyond the edge: untouched
    // Each format expects exactly one UpdateSurface, so the count has to start again from zero.
    vzplat::GpuRecord_ClearTrace();
  }
}

TEST_F(D3D9Resources, BlocksGoRowByRowAndOnlyFromAnImageThatHoldsThem) {
  Tile t(D3DFMT_DXT1, 8, 8, 8, 8);
  // Two by two blocks of 8 bytes.
  std::vector<uint8_t> blocks(32);
  for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<uint8_t>(0x40 + i);
  BASEIMAGE image{};
  image.Format.BlockFormat = 1;
  // Four bits per pixel give 8 x 8 x 4 / 8 = 32 bytes, the size of the block array. Pitch stays 0,
  // so the row length has to come from the block layout.
  image.Format.BitDepth = 4;
  image.Width = image.Height = 8;
  image.Pixels = blocks.data();
  const RECT_I whole{0, 0, 8, 8};
  ASSERT_EQ(Graphics_D3D9_BltBmpOrBaseImageToGraph3_NoMipMapBlt(&t.image, &whole, &whole, 1, t.objects.texture, 8, 8, 8,
                                                                8, &image, nullptr, nullptr, 0, 0, 0),
            0);
  EXPECT_EQ(ReadLevel(t.objects.texture, 0, 16, 2), blocks);
  // A 4 x 4 image cannot fill an 8 x 8 texture: nothing is read past it.
  std::vector<uint8_t> one(8, 0x11);
  // The image now holds a single 8-byte block while the rectangles still ask for 8 x 8. The call
  // answers 0 but copies nothing, so the earlier blocks remain.
  image.Width = image.Height = 4;
  image.Pixels = one.data();
  ASSERT_EQ(Graphics_D3D9_BltBmpOrBaseImageToGraph3_NoMipMapBlt(&t.image, &whole, &whole, 1, t.objects.texture, 8, 8, 8,
                                                                8, &image, nullptr, nullptr, 0, 0, 0),
            0);
  EXPECT_EQ(ReadLevel(t.objects.texture, 0, 16, 2), blocks);
}

TEST_F(D3D9Resources, LevelsOfAnotherLayoutAreConvertedNotCopied) {
  Tile t(D3DFMT_R5G6B5, 4, 4, 4, 4, 2);
  // Levels 4 x 4 and 2 x 2 of 32-bit pixels.
  std::vector<uint32_t> pixels(20);
  // No channel overflows into its neighbour: at the last index, 19, red is 228, green 255 - 171 =
  // 84 and blue 95.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | uint32_t(i * 12) << 16 | uint32_t(255 - i * 9) << 8 | uint32_t(i * 5);
  BASEIMAGE image{};
  BaseImage_MakeColorFormatXRGB8(&image.Format);
  image.Width = image.Height = 4;
  image.Pitch = 16;
  image.Pixels = pixels.data();
  // The levels lie one after the other in the same memory: level 1 begins after the 16 pixels of
  // level 0 and has its own pitch of 8 bytes.
  image.MipLevelCount = 2;
  const RECT_I whole{0, 0, 4, 4};
  const COLOR_FORMAT* f = Graphics_D3D9_GetFormatColorData(D3DFMT_R5G6B5);
  ASSERT_EQ(Graphics_D3D9_BltBmpOrBaseImageToGraph3_MipMapBlt(&t.image, &whole, &whole, 1, t.objects.texture, 4, 4,
                                                              &image, nullptr, f, 0, 0, 0),
            0);
  for (int level = 0; level < 2; ++level) {
    const int side = 4 >> level;
    std::vector<uint8_t> want(static_cast<size_t>(side * side * 2));
    const BASEIMAGE_RECT all{0, 0, side, side};
    // The expected bytes come from converting each level directly with side x 4 as its pitch. A
    // raw copy of the 32-bit data into the 16-bit texture would differ from this.
    BaseImage_ConvertBlt(want.data(), side * 2, f, pixels.data() + (level ? 16 : 0), side * 4, &image.Format, nullptr, 0,
                         nullptr, 0, 0, &all, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(ReadLevel(t.objects.texture, level, side * 2, side), want) << level;
  }
}

// An image of one level into a texture of three: the levels are made, level 0 converted from the
// source rectangle, each further one halved from the one before, each into the texture rectangle's
// place at its level (the rectangle shifted down a level, at least one pixel), nothing around it.
TEST_F(D3D9Resources, LevelsAreMadeByHalvingIntoTheRectangleAtEachLevel) {
  Tile t(D3DFMT_A8R8G8B8, 16, 16, 16, 16, 3);
  UploadTestImage test;
  const std::vector<uint32_t>& pixels = test.pixels;
  const BASEIMAGE& image = test.image;
  // Both rectangles are 8 x 6 and start at different places, so a mix-up of source and target
  // offsets shows up in the comparison.
  const RECT_I source{1, 2, 9, 8}, into{4, 4, 12, 10};
  const COLOR_FORMAT* f = Graphics_D3D9_GetFormatColorData(D3DFMT_A8R8G8B8);
  ASSERT_EQ(Graphics_D3D9_BltBmpOrBaseImageToGraph3_MipMapBlt(&t.image, &source, &into, 1, t.objects.texture, 16, 16,
                                                              &image, nullptr, f, 0, 0, 0),
            0);
  // The reference: an 8 x 8 plane (the 8 x 6 rectangle's sides as powers of two), halved twice.
  std::vector<uint32_t> plane(64, 0);
  const BASEIMAGE_RECT from{1, 2, 9, 8};
  BaseImage_ConvertBlt(plane.data(), 32, f, pixels.data(), 64, &image.Format, nullptr, 0, nullptr, 0, 0, &from, 0, 0, 0,
                       0, 0, 0, 0, 0);
  // These are the target's edges shifted right by the level: 4, 4, 12, 10 becomes 2, 2, 6, 5 and
  // then 1, 1, 3, 2. Heights go 6, 3, 1, because 10 >> 2 is 2 and 4 >> 2 is 1.
  struct Level {
    int left, top, right, bottom;
  } levels[3] = {{4, 4, 12, 10}, {2, 2, 6, 5}, {1, 1, 3, 2}};
  for (int level = 0, side = 8; level < 3; ++level, side /= 2) {
    if (level) {
      std::vector<uint32_t> half(64, 0);
      // The source side is side x 2, so level 1 halves 8 x 8 to 4 x 4. The row stride stays 32
      // bytes at each level, which is why the comparison indexes the plane with 8 pixels per row.
      BaseImage_HalfScaleBlt(f, half.data(), 32, plane.data(), 32, 0, 0, 0, 0, side * 2, side * 2);
      plane = half;
    }
    const int texSide = 16 >> level;
    const std::vector<uint8_t> bytes = ReadLevel(t.objects.texture, level, texSide * 4, texSide);
    ASSERT_EQ(bytes.size(), size_t(texSide * texSide * 4)) << level;
    const Level& l = levels[level];
    for (int y = 0; y < texSide; ++y)
      for (int x = 0; x < texSide; ++x) {
        uint32_t got;
        std::memcpy(&got, &bytes[size_t(y * texSide + x) * 4], 4);
        const bool inside = x >= l.left && x < l.right && y >= l.top && y < l.bottom;
        // Inside the rectangle the texel must equal the halved plane, counted from the rectangle's
        // own corner; outside it must still be zero.
        EXPECT_EQ(got, inside ? plane[size_t((y - l.top) * 8 + x - l.left)] : 0u) << level << ": " << x << "," << y;
      }
  }
}

TEST_F(D3D9Resources, ARenderTargetUploadFromARectangleAwayFromTheCornerLandsWhereAsked) {
  const int g = Graphics_MakeRenderTarget(16, 16, 0);
  ASSERT_GE(g, 0);
  GRAPH_RECORD* r = Graphics_GetGraphRecord(g);
  ASSERT_NE(r, nullptr);
  ASSERT_NE(Graphics_D3D9_FirstTile(r), nullptr);
  std::vector<uint32_t> pixels(256);
  // Each pixel's colour is its own index, so a texel read back tells which source position it came
  // from.
  for (int i = 0; i < 256; ++i) pixels[i] = 0xFF000000u | uint32_t(i);
  BASEIMAGE image{};
  BaseImage_MakeColorFormatXRGB8(&image.Format);
  image.Width = image.Height = 16;
  image.Pitch = 64;
  image.Pixels = pixels.data();
  const RECT_I rect{4, 2, 10, 8};
  // The 6 x 6 area from (4,2) goes to (1,3). Target (1,3) must then hold 2 x 16 + 4 = 36, while
  // columns 0 and 7 on either side stay zero.
  ASSERT_EQ(Graphics_D3D9_BltImageToGraph(&rect, 1, 3, g, &image, nullptr, 0, 0, 0, 0), 0);
  const std::vector<uint8_t> texels = ReadSurface(Graphics_D3D9_FirstTile(r)->surfaces[0], 64, 16);
  ASSERT_EQ(texels.size(), 1024u);
  auto at = [&](int x, int y) {
    uint32_t v;
    std::memcpy(&v, &texels[static_cast<size_t>(y * 64 + x * 4)], 4);
    // The source's top byte is padding, so alpha is left out of the comparison.
    return v & 0xFFFFFFu;
  };
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(at(1 + x, 3 + y), uint32_t((2 + y) * 16 + 4 + x)) << x << "," << y;
  EXPECT_EQ(at(0, 3), 0u);
  EXPECT_EQ(at(7, 3), 0u);
  Graphics_DeleteGraphHandle(g);
}

TEST_F(D3D9Resources, ABlockTextureRefusesPlainPixelsAndAnEmptyRectangleUploadsNothing) {
  Tile t(D3DFMT_DXT5, 8, 8, 8, 8);
  std::vector<uint32_t> pixels(64, 0xFF102030u);
  BASEIMAGE image{};
  BaseImage_MakeColorFormatXRGB8(&image.Format);
  image.Width = image.Height = 8;
  image.Pitch = 32;
  image.Pixels = pixels.data();
  const size_t logFrom = LogText().size();
  const RECT_I part{0, 0, 4, 4};
  // The refusal is reported through the log while the result stays 0, so a caller cannot learn of
  // it from the return value.
  EXPECT_EQ(Graphics_D3D9_BltBmpOrBaseImageToGraph3_NoMipMapBlt(&t.image, &part, &part, 1, t.objects.texture, 8, 8, 8,
                                                                8, &image, nullptr, nullptr, 0, 0, 0),
            0);
  EXPECT_NE(LogText().find("DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません", logFrom),
            std::string::npos);
  // Left equals right, so the width is zero. The call succeeds even though the handle was not made
  // by this test, so an empty rectangle ends the work before the handle matters.
  const RECT_I empty{3, 3, 3, 9};
  vzplat::GpuRecord_ClearTrace();
  EXPECT_EQ(Graphics_D3D9_BltImageToGraph(&empty, 0, 0, 12345, &image, nullptr, 0, 0, 0, 0), 0);
  EXPECT_EQ(Count("LockRect"), 0u);
}

// ---- Draw targets ---------------------------------------------------------------------------------

TEST_F(D3D9Resources, AClearWhileMaskingClearsTheScreenAndLeavesTheMaskSurfaceBound) {
  IDirect3DSurface9* mask = nullptr;
  ASSERT_EQ(D3D9Platform.Device->CreateRenderTarget(64, 32, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &mask,
                                                    nullptr),
            D3D_OK);
  // With a mask surface set and masking in effect, choosing the back buffer as draw screen binds
  // the mask surface instead, as the check after SetDrawScreen shows.
  D3D9Mask.drawingSurface = mask;
  MaskState.inEffect = 1;
  DrawState.renderTarget[0] = DRAW_SCREEN_BACK;
  DrawState.targetWidth = 64;
  DrawState.targetHeight = 32;
  ASSERT_EQ(Graphics_D3D9_SetDrawScreen(DRAW_SCREEN_BACK, 0, 0, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(D3D9State.renderTargets[0], mask);
  // Names are read here because NameOf clears the trace; doing it after the clear call would lose
  // the lines under test.
  const std::string maskName = NameOf(mask), screenName = NameOf(D3D9DeviceInfo.BackBuffer);
  DrawState.backgroundColor[0] = 0x12;
  DrawState.backgroundColor[1] = 0x34;
  DrawState.backgroundColor[2] = 0x56;
  DrawState.backgroundColor[3] = 0xFF;
  vzplat::GpuRecord_ClearTrace();
  EXPECT_EQ(Graphics_D3D9_ClearDrawScreen(nullptr), 0);
  std::vector<std::string> order;
  // Only target changes and clears are kept, without the object name before the dot, so the order
  // can be compared without depending on other state calls.
  for (const std::string& line : vzplat::GpuRecord_Trace())
    if (line.find("SetRenderTarget") != std::string::npos || line.find(".Clear(") != std::string::npos)
      order.push_back(line.substr(line.find('.') + 1));
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0], "SetRenderTarget(0, " + screenName + ") -> S_OK");
  // The flag 0x1 clears the colour target alone. The background's bytes 12, 34, 56 and alpha FF
  // are packed as ARGB into 0xff123456.
  EXPECT_EQ(order[1], "Clear(0, 0x1, 0xff123456, 1, 0) -> S_OK");
  EXPECT_EQ(order[2], "SetRenderTarget(0, " + maskName + ") -> S_OK");
  EXPECT_EQ(D3D9State.renderTargets[0], mask);
  mask->Release();
}

TEST_F(D3D9Resources, TheDepthSurfaceFollowsTheDrawScreenGraphAndItsSize) {
  IDirect3DSurface9* depth = nullptr;
  ASSERT_EQ(D3D9Platform.Device->CreateDepthStencilSurface(64, 32, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, FALSE, &depth,
                                                           nullptr),
            D3D_OK);
  // The 64 x 32 size is recorded beside the surface, because the choice of depth surface compares
  // the target with these fields.
  D3D9DeviceInfo.DepthSurface = depth;
  D3D9DeviceInfo.DepthWidth = 64;
  D3D9DeviceInfo.DepthHeight = 32;
  GRAPH_CREATE_PARAMS p;
  Graphics_InitGraphCreateParams(&p);
  p.RenderTarget = 1;
  p.DepthBuffer = 0;
  const int small = Graphics_MakeGraphHandle(&p, 32, 32, 0, 0, 0, 0, nullptr);
  const int wide = Graphics_MakeGraphHandle(&p, 128, 16, 0, 0, 0, 0, nullptr);
  p.DepthBuffer = 1;
  const int own = Graphics_MakeGraphHandle(&p, 128, 16, 0, 0, 0, 0, nullptr);
  ASSERT_GE(small, 0);
  ASSERT_GE(wide, 0);
  ASSERT_GE(own, 0);
  const std::string screenDepth = NameOf(depth);
  const std::string ownDepth = NameOf(Graphics_D3D9_FirstTile(Graphics_GetGraphRecord(own))->depthSurface);
  struct Case {
    int target;
    std::string want;
  };
  // Direct3D 9 needs a depth surface at least as large as the target. The 32 x 32 graph fits into
  // 64 x 32; the 128 x 16 one is too wide although its height fits, so it gets none, unless it was
  // made with its own depth buffer.
  const Case cases[] = {{DRAW_SCREEN_BACK, screenDepth}, {small, screenDepth}, {wide, "null"}, {own, ownDepth}};
  for (const Case& c : cases) {
    DrawState.renderTarget[0] = c.target;
    vzplat::GpuRecord_ClearTrace();
    EXPECT_EQ(Graphics_D3D9_ApplyDepthBuffer(), 0);
    const std::vector<std::string> calls = vzplat::GpuRecord_Calls("SetDepthStencilSurface");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].find("SetDepthStencilSurface(" + c.want + ")"), std::string::npos) << calls[0];
  }
  EXPECT_EQ(Graphics_D3D9_CheckRenderTargetGraph(0, Graphics_GetGraphRecord(wide)), -1);
  EXPECT_EQ(Graphics_D3D9_CheckRenderTargetGraph(0, Graphics_GetGraphRecord(own)), 0);
  // An empty draw area changes nothing.
  DrawState.drawArea[2] = DrawState.drawArea[0];
  // The area's right edge was set equal to its left, so the call answers -1 and the empty trace
  // shows that the device was not touched.
  vzplat::GpuRecord_ClearTrace();
  EXPECT_EQ(Graphics_D3D9_SetDrawArea(0, 0, 0, 0), -1);
  EXPECT_TRUE(vzplat::GpuRecord_Trace().empty());
  // The pointer is cleared before the test gives up its reference, so the tear-down does not find
  // a released surface there.
  D3D9DeviceInfo.DepthSurface = nullptr;
  depth->Release();
}

// The shadow-map parameters stand in pixel registers 23 to 26: in 18 to 21 they would share 18 to 20
// with the colours of light 3, and whichever was written last would be what a shader reads for both.
TEST_F(D3D9Resources, EmptyShadowSlotsWriteTheNeutralRegistersAboveTheLights) {
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {0.25f, 0.5f, 0.75f, 1.0f};
  light.Direction = {0.0f, 0.0f, 1.0f};
  Graphics_D3D9_StateSetLight(3, &light);
  Graphics_D3D9_ApplyShadowMapConstants();
  Graphics_D3D9_ApplyShadowMapMatrices();
  // Reads layer 0 of a register kind: the layers lie four per kind, a register takes 16 bytes and
  // a component 4.
  auto reg = [](int kind, int r, int c) {
    float v;
    std::memcpy(&v, D3D9ShaderConstants.layers[kind * 4].values + r * 16 + c * 4, 4);
    return v;
  };
  // Four registers in a row: 23 is (1,0,1,1), 24 is (1,1,0,1), and 25 and 26 are both (1,1,1,0).
  // Index 6, for example, is register 24, component 2.
  const float want[16] = {1, 0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1, 0};
  auto shadowBlockKept = [&] {
    for (int i = 0; i < 16; ++i) EXPECT_EQ(reg(D3D9_CONST_PS_FLOAT, 23 + i / 4, i % 4), want[i]) << i;
  };
  shadowBlockKept();
  // Light 3's diffuse colour in register 18, kept by the shadow block and keeping it.
  const float diffuse[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  for (int c = 0; c < 4; ++c) EXPECT_EQ(reg(D3D9_CONST_PS_FLOAT, 18, c), diffuse[c]) << c;
  // Writing the light again after the shadow block covers the other order: neither write may
  // disturb the other, whichever comes last.
  Graphics_D3D9_StateSetLight(3, &light);
  shadowBlockKept();
  // Twelve registers, four for each of three matrices, each row holding (0, 0, 0, -1).
  for (int r = 44; r <= 55; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(reg(D3D9_CONST_VS_FLOAT, r, c), c == 3 ? -1.0f : 0.0f) << r;
}

TEST_F(D3D9Resources, TheConstantTableIsReadOnlyWhenTheCodeHoldsIt) {
  struct Case {
    int size, count;
    bool comment;
    int want;
  };
  // The smallest valid size is 40: a 4-byte version token, a 4-byte comment token, a 4-byte tag
  // and a 28-byte table header. Each entry adds 20, so three entries need 100 bytes and 80 are too
  // few.
  const Case cases[] = {
      {40 + 2 * 20, 2, true, 2},   // header and both entries
      {40 + 2 * 20, 3, true, 0},   // the third entry is missing
      {39, 0, true, 0},            // no room for the header
      {40 + 20, 1, false, 0},      // no comment block after the version token
      {40 + 20, -1, true, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> code(static_cast<size_t>(c.size) + 8, 0);
    if (c.comment) {
      // The comment token's low word is 0xFFFE, stored low byte first. The entry count sits at
      // byte 24, the fourth field of the header that begins at byte 12.
      code[4] = 0xFE;
      code[5] = 0xFF;
    }
    if (c.size >= 28) std::memcpy(&code[24], &c.count, 4);
    int offset = -1;
    EXPECT_EQ(Graphics_D3D9_ParseConstantTable(code.data(), c.size, &offset), c.want) << c.size << " " << c.count;
    // Starting from -1 shows that the offset is written in the refused cases as well: 0 there, and
    // 40, just past the header, when the table is accepted.
    EXPECT_EQ(offset, c.want ? 40 : 0);
  }
}

// ---- Pixel operations ---------------------------------------------------------------------------

TEST_F(D3D9Resources, TheScreenLockCopiesThroughARenderSurfaceUnlessDirectLockingIsPreferredAndAFailedReadStaysInside) {
  std::vector<uint32_t> screen(64 * 32, 0);
  for (int y = 1; y < 3; ++y)
    for (int x = 2; x < 6; ++x) screen[size_t(y) * 64 + x] = 0xFF806040u;
  WriteSurface(D3D9DeviceInfo.BackBuffer, screen, 64, 32);
  for (int preferred : {0, 1}) {
    SCOPED_TRACE(preferred);
    D3D9DeviceInfo.BackBufferLockPreferred = preferred;
    vzplat::GpuRecord_ClearTrace();
    // Covers x 1 to 4 of row 1. The painted block begins at x = 2, so the first pixel has to be
    // black and the second coloured; a shift by one would swap that.
    const RECT_I rect{1, 1, 5, 2};
    BASEIMAGE view{};
    ASSERT_EQ(Graphics_D3D9_LockDrawScreen(&rect, &view, -2, nullptr, 0, 0, 1, 0), 0);
    EXPECT_EQ(view.Width, 4);
    EXPECT_EQ(view.Height, 1);
    EXPECT_EQ(Count("GetRenderTargetData"), preferred ? 0u : 1u);
    uint32_t first, second;
    std::memcpy(&first, view.Pixels, 4);
    std::memcpy(&second, static_cast<uint8_t*>(view.Pixels) + 4, 4);
    // The top byte of X8R8G8B8 carries no meaning, so raw pixels are compared without it, whereas
    // PixelColor reports it as opaque.
    EXPECT_EQ(first & 0xFFFFFFu, 0u);
    EXPECT_EQ(second & 0xFFFFFFu, 0x806040u);
    EXPECT_EQ(Graphics_D3D11_PixelColor(view.Format, static_cast<uint8_t*>(view.Pixels) + 4), 0xFF806040u);
    // Each round gives the lock back before the next one begins, which also returns the staging
    // surface to its cache.
    EXPECT_EQ(Graphics_D3D9_UnlockDrawScreen(), 0);
  }
  // The cache surface went back for reuse.
  EXPECT_EQ(D3D9SysMemCaches.surfaceCount, 1);
  EXPECT_EQ(D3D9SysMemCaches.surfaces[0].busy, 0);
  // A pixel of the draw screen through the front's lock; a failed read is -1 inside, never a colour.
  DrawState.renderTarget[0] = DRAW_SCREEN_BACK;
  DrawState.targetWidth = 64;
  DrawState.targetHeight = 32;
  D3D9DeviceInfo.BackBufferLockPreferred = 0;
  uint32_t color = 0;
  EXPECT_EQ(Graphics_D3D9_ReadPixel(2, 1, &color), 0);
  EXPECT_EQ(color, 0xFF806040u);
  EXPECT_EQ(Graphics_D3D9_GetPixel(1, 1), 0xFF000000u);
  // Locking through a copy needs a render surface, so making that creation fail stops the reads
  // below; the 0 keeps it failing for all of them.
  vzplat::Gpu_FailCall("CreateRenderTarget", 0, E_FAIL);
  // A marker colour: after the failed read it must still be there, so the output is written on
  // success alone.
  color = 0x12345678u;
  EXPECT_EQ(Graphics_D3D9_ReadPixel(2, 1, &color), -1);
  EXPECT_EQ(color, 0x12345678u);
  // The failure value has the same bits as opaque white. A caller that must tell the two apart
  // needs ReadPixel's result code.
  EXPECT_EQ(Graphics_D3D9_GetPixel(2, 1), 0xFFFFFFFFu);
  const RECT_I rect{0, 0, 2, 2};
  BASEIMAGE view{};
  EXPECT_EQ(Graphics_D3D9_LockDrawScreen(&rect, &view, -2, nullptr, 0, 0, 1, 0), -1);
}

// A graph in a managed texture (which cannot be a StretchRect source) is read by locking its own
// surface, in the texture's format; the software filters read graphs this way.
TEST_F(D3D9Resources, AManagedGraphLocksItsOwnSurface) {
  const int graph = Graphics_MakeEmptyGraph(8, 4, 0);
  GRAPH_RECORD* record = Graphics_GetGraphRecord(graph);
  ASSERT_NE(record, nullptr);
  const D3D9_ORIG_TEXTURE* tile = Graphics_D3D9_FirstTile(record);
  ASSERT_TRUE(tile && tile->surfaces[0]);
  D3DSURFACE_DESC desc{};
  ASSERT_EQ(tile->surfaces[0]->GetDesc(&desc), D3D_OK);
  ASSERT_EQ(desc.Pool, D3DPOOL_MANAGED);
  std::vector<uint32_t> pixels(8 * 4);
  // The index runs to 31, so the channels reach at most 31, 62 and 93 and never carry into each
  // other.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x010203);
  D3DLOCKED_RECT written{};
  ASSERT_EQ(tile->surfaces[0]->LockRect(&written, nullptr, 0), D3D_OK);
  for (int y = 0; y < 4; ++y)
    std::memcpy(static_cast<uint8_t*>(written.pBits) + y * written.Pitch, &pixels[size_t(y) * 8], 8 * 4);
  tile->surfaces[0]->UnlockRect();
  vzplat::GpuRecord_ClearTrace();
  // A 3 x 2 area away from the corner. Its first pixel is index 1 x 8 + 2 = 10, colour 0x0A141E,
  // which checks both the offset into the surface and the use of its pitch.
  const RECT_I rect{2, 1, 5, 3};
  BASEIMAGE view{};
  ASSERT_EQ(Graphics_D3D9_LockDrawScreen(&rect, &view, graph, record, 0, 0, 1, 0), 0);
  EXPECT_EQ(Count("StretchRect"), 0u);
  EXPECT_EQ(view.Width, 3);
  EXPECT_EQ(view.Height, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(Graphics_D3D11_PixelColor(view.Format, static_cast<uint8_t*>(view.Pixels) + y * view.Pitch + x * 4) |
                    0xFF000000u,
                pixels[size_t(1 + y) * 8 + 2 + x])
          << x << "," << y;
  EXPECT_EQ(Graphics_D3D9_UnlockDrawScreen(), 0);
}

TEST_F(D3D9Resources, FillingANonTargetAnswersTwoAndATargetIsFilledTileByTile) {
  const int plain = Graphics_MakeEmptyGraph(8, 8, 0);
  const int target = Graphics_MakeRenderTarget(8, 8, 0);
  vzplat::GpuRecord_ClearTrace();
  // The answer 2 marks a graph that is not a render target. No ColorFill is issued for it, so the
  // caller still has to fill it in another way.
  EXPECT_EQ(Graphics_D3D9_FillGraph(Graphics_GetGraphRecord(plain), 1, 2, 3, 4, 0), 2);
  EXPECT_EQ(Count("ColorFill"), 0u);
  GRAPH_RECORD* r = Graphics_GetGraphRecord(target);
  EXPECT_EQ(Graphics_D3D9_FillGraph(r, 0x11, 0x22, 0x33, 0x44, 0), 0);
  const std::vector<std::string> fills = vzplat::GpuRecord_Calls("ColorFill");
  ASSERT_EQ(fills.size(), 1u);
  // Red, green, blue and alpha go in separately and reach the device as ARGB, over the full 8 x 8
  // tile.
  EXPECT_NE(fills[0].find("{0 0 8 8}, 0x44112233"), std::string::npos) << fills[0];
}

TEST_F(D3D9Resources, TheVolumeIsWhiteBelowEightAndTheRuleAbove) {
  ASSERT_EQ(Graphics_D3D9_CreateMaxBrightnessVolumeTexture(), 0);
  EXPECT_NE(D3D9DeviceInfo.BrightnessVolume, nullptr);
  EXPECT_EQ(Count("LockBox"), 1u);
  EXPECT_EQ(Count("UpdateTexture"), 1u);
  std::vector<uint8_t> texels(128 * 128 * 128 * 4);
  // Rows are 512 bytes apart and slices 65536. Filling plain memory directly lets the texels be
  // checked without reading the volume texture back.
  Graphics_D3D9_FillMaxBrightnessVolume(texels.data(), 128 * 4, 128 * 128 * 4);
  auto texel = [&](int x, int y, int z) {
    return std::vector<uint8_t>(texels.begin() + ((z * 128 + y) * 128 + x) * 4,
                                texels.begin() + ((z * 128 + y) * 128 + x) * 4 + 4);
  };
  EXPECT_EQ(texel(0, 0, 0), (std::vector<uint8_t>{255, 255, 255, 255}));
  uint8_t r, g, b;
  // A texel step stands for two brightness levels, so texel 8 is compared with the table at 16 and
  // texel (20,30,50) with (40,60,100). The bytes lie in memory as blue, green, red, alpha.
  Graphics_FillMaxBrightnessTable(16, 0, 0, &r, &g, &b);
  EXPECT_EQ(texel(8, 0, 0), (std::vector<uint8_t>{b, g, r, 255}));
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 0);
  Graphics_FillMaxBrightnessTable(40, 60, 100, &r, &g, &b);
  EXPECT_EQ(texel(20, 30, 50), (std::vector<uint8_t>{b, g, r, 255}));
  // The test drops the volume and its pointer itself, so the next test's set-up starts without
  // one.
  D3D9DeviceInfo.BrightnessVolume->Release();
  D3D9DeviceInfo.BrightnessVolume = nullptr;
}

}  // namespace
}  // namespace VuZor
