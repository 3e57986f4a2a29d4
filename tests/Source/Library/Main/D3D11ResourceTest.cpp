// The Direct3D 11 back end's start-up, textures, output windows, draw targets and pixel operations
// on the device's recording mode: the library started on it as a program starts it, the order of
// the start-up, its teardown at each failing step, the end's live-object count, the screen-mode
// restart and the in-place rebuild; the upload paths' boxes and bytes; the flip's rectangles and
// its present; the depth-target choice, the timer, the draw area and the shadow-map constants; and
// the brightness rule and the pixel reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PrivateFolder.h"
#include "UploadTestImage.h"
#include "RoVirozeru.h"
#include "RoVirozeruD3D11Resource.h"
#include "RoVirozeruLight.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzBaseImage.h"
#include "VzMemory.h"
#include "Windows/VzGraphicsHw.h"
#include "Windows/VzSystemWin.h"
#include "Windows/VzWinAPI.h"
#include "Windows/VzWindow.h"
#include "VzWindowPublic.h"
#include "vzplat/Gpu.h"
#include "vzplat/Registry.h"

namespace VuZor {
namespace {

// Runs the library against a device that records each call as a line of text, then checks four
// kinds of evidence: the trace, the text added to Log.txt, the library's global state structures,
// and bytes copied back through staging resources. The device tests share the D3D11Library
// fixture, whose Start must switch recording on before System_Init and whose TearDown ends the
// library before recording stops. Tests of pure rules use plain TEST without a device, and those
// that change globals put them back themselves. Clearing the trace just before the call under test
// is what makes exact call counts possible.
const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("d3d11resourcetest");

// Reads in binary so that a size taken earlier stays a valid byte offset into the text read later.
// A log that cannot be opened gives an empty string, not an error.
std::string LogText() {
  std::ifstream in("Log.txt", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The search resumes one character after the last match's start, so overlapping matches count too:
// "aa" is found twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The index of the first trace line from `from` that holds every piece, or npos.
size_t Find(const std::vector<std::string>& trace, std::initializer_list<const char*> pieces, size_t from = 0) {
  // The pieces may stand in any order within the line. A caller that continues from an earlier hit
  // must first assert that the hit is not npos, because npos + 1 wraps to 0 and would search from
  // the start again.
  for (size_t i = from; i < trace.size(); ++i) {
    bool all = true;
    for (const char* p : pieces) all = all && trace[i].find(p) != std::string::npos;
    if (all) return i;
  }
  return std::string::npos;
}

// The newline after each line keeps a pattern given to Count from matching across the end of one
// call and the start of the next.
std::string LinesOf(const std::vector<std::string>& trace) {
  std::string all;
  for (const std::string& line : trace) all += line + "\n";
  return all;
}

// The counts are summed with their signs, so a type released once too often could cancel another
// that leaked. A test that must rule this out looks at each count as well.
int LiveObjects() {
  int total = 0;
  for (int c : D3D11ObjectCounts.Count) total += c;
  return total;
}

// The bytes of one subresource of a texture, rows packed, through a staging copy.
std::vector<uint8_t> Read(ID3D11Texture2D* texture, UINT subresource = 0) {
  D3D11_TEXTURE2D_DESC d{};
  Graphics_D3D11_Texture2DGetDesc(texture, &d);
  // Direct3D numbers subresources as slice x levels + level, so the remainder gives the level.
  // With 2 levels, subresource 5 is face 2, level 1.
  const UINT level = subresource % d.MipLevels;
  D3D11_TEXTURE2D_DESC s{};
  // Each side halves per level but stops at 1, which keeps small levels of long textures from
  // asking for a side of 0.
  s.Width = std::max(1u, d.Width >> level);
  s.Height = std::max(1u, d.Height >> level);
  s.MipLevels = s.ArraySize = 1;
  s.Format = d.Format;
  s.SampleDesc = {1, 0};
  s.Usage = D3D11_USAGE_STAGING;
  s.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  ID3D11Texture2D* staging = nullptr;
  std::vector<uint8_t> out;
  // On failure the result is empty, so a caller comparing sizes or contents fails there instead of
  // reading texels that do not exist.
  if (Graphics_D3D11_DeviceCreateTexture2D(&s, nullptr, &staging) != S_OK) return out;
  Graphics_D3D11_ContextCopySubresourceRegion(staging, 0, 0, 0, 0, texture, subresource, nullptr);
  D3D11_MAPPED_SUBRESOURCE m{};
  if (Graphics_D3D11_ContextMap(staging, 0, D3D11_MAP_READ, 0, &m) == S_OK) {
    // Block formats have no colour format: rows of 4 x 4 blocks.
    const COLOR_FORMAT* f = Graphics_D3D11_GetFormatColorData(d.Format);
    // A mapped row may be longer than its pixels. Formats with a colour description are cut to
    // width x bytes per pixel, so that callers can index by width; block formats keep the whole
    // row pitch. A block level 1 pixel high still has one row of blocks: (1 + 3) / 4 = 1.
    const size_t row = f ? static_cast<size_t>(s.Width) * f->BytesPerPixel : m.RowPitch;
    const UINT rows = f ? s.Height : (s.Height + 3) / 4;
    for (UINT y = 0; y < rows; ++y)
      out.insert(out.end(), static_cast<uint8_t*>(m.pData) + y * m.RowPitch,
                 static_cast<uint8_t*>(m.pData) + y * m.RowPitch + row);
  }
  Graphics_D3D11_ReleaseTexture2D(staging);
  return out;
}

// The fixture does not start the library in SetUp, because each test picks the failure script and
// the vsync setting, and some hide modules first. A test that needs a second start calls TearDown
// and SetUp itself before calling Start again.
class D3D11Library : public ::testing::Test {
 protected:
  void SetUp() override {
    Window_ResetState();
    Graphics_ResetModuleState();
  }
  // The library started as a program starts it, on the recording device (a 320 x 240 screen).
  void Start(const std::string& script = "", bool vsync = true) {
    // Recording has to be on before System_Init, since that is where the device is made. A fatal
    // assertion in here leaves Start but not the calling test, so the test's own checks still run
    // afterwards.
    std::string error;
    ASSERT_TRUE(vzplat::GpuRecord_Start(script, &error)) << error;
    Window_ChangeWindowMode(1);
    Window_SetAlwaysRunFlag(1);
    Graphics_SetScreenMode(320, 240, 32, 60);
    Graphics_SetVsyncWait(vsync ? 1 : 0);
    // Marks the end of the log before System_Init, so that NewLog includes the messages of the
    // start-up but none from earlier tests.
    logFrom_ = LogText().size();
    ASSERT_EQ(System_Init(), 0);
  }
  // The library ends first, while the recording device is still there to take its releases. Hidden
  // modules and scripted failures are then undone and recording stops, so the next start sees none
  // of them. A test may already have called System_End, in which case it runs a second time here.
  void TearDown() override {
    System_End();
    vzplat::Registry_ResetHidden();
    vzplat::Gpu_ClearFailures();
    vzplat::GpuRecord_Stop();
    Window_ResetState();
    Graphics_ResetModuleState();
  }
  // The min keeps substr from throwing when the log is now shorter than the mark; the result is
  // then empty.
  std::string NewLog() const { return LogText().substr(std::min(logFrom_, LogText().size())); }
  size_t logFrom_ = 0;
};

TEST_F(D3D11Library, StartsInItsOrderAndEndsWithNoLiveObject) {
  Start();
  ASSERT_EQ(Graphics_GetApiType(), 2);
  EXPECT_EQ(Graphics_HardwarePath(), 1);
  const std::vector<std::string> t = vzplat::GpuRecord_Trace();
  // Device and swap chain, the batch's buffers, the shaders, the constant buffers, the layouts, the
  // volume, the copy pipeline's objects and the default depth buffer, in this order.
  const size_t steps[] = {Find(t, {"D3D11CreateDevice"}),
                          Find(t, {"CreateSwapChainForHwnd", "320x240"}),
                          Find(t, {"CreateBuffer", "bind 0x1"}),
                          Find(t, {"CreateVertexShader"}),
                          Find(t, {"CreateBuffer", "bind 0x4"}),
                          Find(t, {"CreateInputLayout"}),
                          Find(t, {"CreateTexture3D", "128x128x128"}),
                          Find(t, {"CreateTexture2D", "320x240", "format 55"})};
  for (size_t i = 0; i < std::size(steps); ++i) {
    // Each step must be found before it is compared: npos is the largest value and would pass as
    // "later than the step before".
    ASSERT_NE(steps[i], std::string::npos) << i;
    if (i) {
      EXPECT_LT(steps[i - 1], steps[i]) << i;
    }
  }
  EXPECT_NE(NewLog().find("DirectX 11"), std::string::npos);
  EXPECT_GT(LiveObjects(), 0);
  // Ended inside the test rather than left to TearDown, so that the object counts and the closing
  // log lines can be checked.
  System_End();
  EXPECT_EQ(LiveObjects(), 0);
  // Checked type by type as well, because a total of 0 could also come from a positive and a
  // negative count.
  for (int c : D3D11ObjectCounts.Count) EXPECT_EQ(c, 0);
  const std::string log = NewLog();
  EXPECT_NE(log.find("Direct3D11 のオブジェクト合計数 : 0"), std::string::npos);
  EXPECT_EQ(log.find("ID3D11Texture2D : "), std::string::npos);
}

// Each case breaks the start-up one step further on, so the teardown has to cope with a different
// set of objects already made. System_Init must still return 0, which Start asserts, because the
// library falls back to software instead of failing.
TEST_F(D3D11Library, AFailingStepTearsEverythingDownAndTheSoftwareRendererTakesOver) {
  struct Case {
    const char* script;
    const char* hide;  // a module that cannot be loaded
  };
  const Case cases[] = {
      {"", "d3d11.dll"},
      {"", "dxgi.dll"},
      {"fail D3D11CreateDevice 1", nullptr},
      {"fail CreateSwapChainForHwnd 1", nullptr},
      {"fail GetBuffer 1", nullptr},
      {"fail CreateBuffer 1", nullptr},             // the batch's vertex buffer
      {"fail CreatePixelShader 1", nullptr},        // the built-in shaders
      {"fail CreateInputLayout 1", nullptr},        // the layouts
      {"fail CreateSamplerState 1", nullptr},       // the copy pipeline
      {"fail CreateDepthStencilView 1", nullptr},   // the default depth buffer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.script) + (c.hide ? c.hide : ""));
    // Modules must be hidden before Start, as the library loads them during System_Init.
    if (c.hide) vzplat::Registry_HideModule(c.hide, true);
    vzplat::Registry_HideModule("d3d9.dll", true);  // the software renderer after Direct3D 11
    Start(c.script);
    EXPECT_EQ(Graphics_GetApiType(), 0);
    EXPECT_EQ(Graphics_HardwarePath(), 0);
    EXPECT_NE(Graphics_GetSoftScreenImage(), nullptr);
    EXPECT_EQ(LiveObjects(), 0);
    EXPECT_EQ(D3D11Platform.Device, nullptr);
    EXPECT_EQ(D3D11Platform.D3D11Library, nullptr);
    // Ends this case and prepares the next: TearDown shows the hidden modules again and drops the
    // script, and SetUp resets the window and graphics state. After the last case this also leaves
    // the fixture ready for the Start below the loop.
    TearDown();
    SetUp();
  }
  // The volume texture is not checked: the start-up goes on without it.
  Start("fail CreateTexture3D 1");
  EXPECT_EQ(Graphics_GetApiType(), 2);
  EXPECT_EQ(D3D11MaxBrightness.texture, nullptr);
}

// The test makes no flip of its own. The clear, the texture and the present it looks for are all
// in the trace of Start, so the start-up itself has already flipped once.
TEST_F(D3D11Library, InAWindowTheFirstFlipMakesTheSubBackBuffer) {
  Start();
  const std::vector<std::string> t = vzplat::GpuRecord_Trace();
  const size_t clear = Find(t, {"ClearRenderTargetView"});
  const size_t sub = Find(t, {"CreateTexture2D", "320x240", "format 28", "bind 0x28"});
  const size_t present = Find(t, {"Present"});
  ASSERT_NE(sub, std::string::npos);
  // The second stage clears the back buffer; the sub back buffer comes with the first flip.
  EXPECT_LT(clear, sub);
  EXPECT_LT(sub, present);
  // The search goes on behind the first hit, so this shows the sub back buffer was made a single
  // time during the start-up.
  EXPECT_EQ(Find(t, {"CreateTexture2D", "320x240", "format 28", "bind 0x28"}, sub + 1), std::string::npos);
}

TEST_F(D3D11Library, AScreenModeChangeStartsAgainWithoutListingTheAdaptersAgain) {
  Start();
  // Moves the mark past the first start, so that the counts below see the log of the mode change
  // alone. The trace is not cleared, which is why two device creations are expected: one from
  // Start and one from the change.
  logFrom_ = LogText().size();
  ASSERT_EQ(Graphics_ChangeScreenMode(400, 300, 32, 0, 60, 0), 0);
  EXPECT_EQ(Graphics_GetApiType(), 2);
  EXPECT_EQ(Count(LinesOf(vzplat::GpuRecord_Trace()), "D3D11CreateDevice("), 2u);
  // The table of adapters was listed once, by the first start of the process.
  const std::string log = NewLog();
  EXPECT_EQ(Count(log, "IDXGIAdapter を列挙"), 0u);
  EXPECT_EQ(D3D11Adapters.Listed, 1);
  // One report of zero live objects shows that the old device's objects were released during the
  // change.
  EXPECT_EQ(Count(log, "Direct3D11 のオブジェクト合計数 : 0"), 1u);
  EXPECT_EQ(D3D11SubBackBuffer.width, 400);
}

// Builds the vertex buffer record by hand: a copy of four values in memory and a device buffer
// created without any data. The device buffer can hold 11, 22, 33, 44 after the rebuild only if
// the rebuild uploads the copy kept in the record.
TEST_F(D3D11Library, TheInPlaceRebuildRestoresAVertexBufferHandlesContents) {
  Start();
  const int handle = Handle_Add(HANDLE_TYPE_VERTEX_BUFFER, 0, -1);
  ASSERT_NE(handle, -1);
  auto* record = reinterpret_cast<BUFFER_HANDLE_RECORD*>(Handle_Lookup(handle));
  ASSERT_NE(record, nullptr);
  const uint32_t values[4] = {11, 22, 33, 44};
  record->elementSize = 4;
  record->elementCount = 4;
  record->elements = Memory_Alloc(sizeof values, "test", __LINE__);
  std::memcpy(record->elements, values, sizeof values);
  // A reference to the pointer inside the record, not a copy of it. After the rebuild it therefore
  // shows the new buffer, while "before" keeps the old address for the comparison.
  ID3D11Buffer*& device = *static_cast<ID3D11Buffer**>(record->backendData);
  const D3D11_BUFFER_DESC d{16, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
  ASSERT_EQ(Graphics_D3D11_DeviceCreateBuffer(&d, nullptr, &device), S_OK);
  ID3D11Buffer* before = device;

  ASSERT_EQ(GraphicsHw_RestoreOrChangeSetup(0, -1, -1, -1, -1), 0);
  EXPECT_EQ(Graphics_GetApiType(), 2);
  ASSERT_NE(device, nullptr);
  EXPECT_NE(device, before);
  // A default-usage buffer cannot be mapped for reading, so the contents go through a staging
  // buffer of the same 16 bytes.
  const D3D11_BUFFER_DESC s{16, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0};
  ID3D11Buffer* staging = nullptr;
  ASSERT_EQ(Graphics_D3D11_DeviceCreateBuffer(&s, nullptr, &staging), S_OK);
  Graphics_D3D11_ContextCopyResource(staging, device);
  D3D11_MAPPED_SUBRESOURCE m{};
  ASSERT_EQ(Graphics_D3D11_ContextMap(staging, 0, D3D11_MAP_READ, 0, &m), S_OK);
  EXPECT_EQ(std::memcmp(m.pData, values, sizeof values), 0);
  Graphics_D3D11_ReleaseBuffer(staging);
  Handle_Delete(handle);
}

TEST_F(D3D11Library, ARebuildWhoseStartUpFailsEndsWithoutADevice) {
  // The second device of the process cannot be made: the rebuild stops there.
  Start("fail D3D11CreateDevice 2");
  // Makes sure the first device was made, so that the failure below belongs to the rebuild and not
  // to the start.
  ASSERT_EQ(Graphics_HardwarePath(), 1);
  logFrom_ = LogText().size();
  EXPECT_EQ(GraphicsHw_RestoreOrChangeSetup(0, -1, -1, -1, -1), -1);
  EXPECT_EQ(Graphics_HardwarePath(), 0);
  EXPECT_EQ(D3D11Platform.Device, nullptr);
  EXPECT_EQ(LiveObjects(), 0);
  EXPECT_NE(NewLog().find("Direct3D 11 の再初期化に失敗しました"), std::string::npos);
  // Nothing that needs the device goes on.
  EXPECT_EQ(Graphics_D3D11_ScreenFlip(), -1);
  EXPECT_EQ(Graphics_D3D11_SetDrawArea(0, 0, 0, 0), -1);
}

// ---- Output windows and the flip ----------------------------------------------------------------

TEST_F(D3D11Library, TheFlipPresentsWithTheSyncIntervalAndAWindowKeepsItsSlot) {
  // Vsync is chosen in Start, before System_Init, so the two settings need two starts. Off must
  // give a sync interval of 0 in Present, on must give 1.
  Start("", false);
  vzplat::GpuRecord_ClearTrace();
  ASSERT_EQ(Graphics_ScreenFlip(), 0);
  std::vector<std::string> presents = vzplat::GpuRecord_Calls("Present");
  ASSERT_EQ(presents.size(), 1u);
  EXPECT_NE(presents[0].find("Present(0, 0)"), std::string::npos) << presents[0];
  EXPECT_TRUE(vzplat::GpuRecord_Calls("WaitForVBlank").empty());
  // The window of slot 0 asked for again: its slot, and no second swap chain.
  vzplat::GpuRecord_ClearTrace();
  EXPECT_EQ(Graphics_D3D11_AddOutputWindow(Window_GetDrawWindowHandle(), 0), 0);
  EXPECT_EQ(D3D11OutputWindows.usedCount, 1);
  EXPECT_TRUE(vzplat::GpuRecord_Calls("CreateSwapChainForHwnd").empty());
  // A client area of no width resizes nothing.
  EXPECT_EQ(Graphics_D3D11_ResizeOutputWindowBuffers(0, 0, 240), -1);
  // Setting right equal to left gives a client area of width 0. The flip must still return 0 but
  // leave the swap chain's buffers as they are. The saved rectangle goes back before the check, so
  // a failed expectation cannot leave the window state changed.
  const RECT client = WindowState.ClientRect;
  WindowState.ClientRect.right = WindowState.ClientRect.left;
  ASSERT_EQ(Graphics_ScreenFlip(), 0);
  WindowState.ClientRect = client;
  EXPECT_TRUE(vzplat::GpuRecord_Calls("ResizeBuffers").empty());
  TearDown();
  SetUp();
  Start("", true);
  vzplat::GpuRecord_ClearTrace();
  ASSERT_EQ(Graphics_ScreenFlip(), 0);
  presents = vzplat::GpuRecord_Calls("Present");
  ASSERT_EQ(presents.size(), 1u);
  EXPECT_NE(presents[0].find("Present(1, 0)"), std::string::npos) << presents[0];
}

// Needs no device, as both functions work on numbers and on the window state set here. A 640 x 480
// screen at scale 2 fills a 1280 x 960 back buffer exactly, so the first part checks the scaling
// with nothing cut off.
TEST(D3D11FlipRects, WindowScaleAndClipToTheBackBuffer) {
  Window_ResetState();
  Graphics_ResetModuleState();
  Graphics_SetScreenSizeRaw(640, 480);
  WindowState.WindowModeFlag = 1;
  WindowState.SizeScaleX = WindowState.SizeScaleY = 2.0;
  D3D11_FLIP_RECTS r = Graphics_D3D11_FlipRects(1280, 960);
  EXPECT_EQ(r.source.right, 640);
  EXPECT_EQ(r.source.bottom, 480);
  EXPECT_EQ(r.dest.left, 0);
  EXPECT_EQ(r.dest.right, 1280);
  EXPECT_EQ(r.dest.bottom, 960);

  struct Case {
    RECT dest;
    int backWidth;
    LONG sourceRight, destRight;
  };
  // The cut is measured over the destination's own width: measured from x = 0 instead, a destination
  // that does not start there (a maximised window's centred picture) would lose too much or too
  // little of the source and show the rest squeezed or stretched.
  const Case cases[] = {
      {{0, 0, 1000, 480}, 800, 512, 800},       // 640 - 200 x 640 / 1000
      {{100, 0, 1100, 480}, 800, 448, 800},     // 640 - 300 x 640 / 1000, not 640 - 300 x 640 / 1100
      {{-140, 0, 1140, 480}, 1000, 570, 1000},  // 640 - 140 x 640 / 1280, not 640 - 140 x 640 / 1140
      {{0, 0, 640, 480}, 800, 640, 640},        // inside: unchanged
  };
  // The height passed is the picture's own 480, so these cases cut on the right side only. In the
  // second case the destination ends 300 beyond the back buffer and is 1000 wide: 300 x 640 / 1000
  // = 192 source columns go, leaving 448.
  for (const Case& c : cases) {
    RECT source{0, 0, 640, 480}, dest = c.dest;
    Graphics_D3D11_ClipFlipRects(&source, &dest, c.backWidth, 480);
    EXPECT_EQ(source.right, c.sourceRight) << c.dest.left << " " << c.dest.right;
    EXPECT_EQ(dest.right, c.destRight);
    EXPECT_EQ(source.bottom, 480);
    // What is left keeps the picture's scale, within a source pixel.
    const double scale = double(c.dest.right - c.dest.left) / 640.0;
    // For the third case the scale is 1280 / 640 = 2. The destination left runs from -140 to 1000,
    // which is 1140 wide, and 1140 / 2 = 570 matches the source width. The tolerance of 1 allows
    // for rounding to whole source pixels.
    EXPECT_NEAR(double(dest.right - dest.left) / scale, double(source.right - source.left), 1.0) << c.dest.left;
  }
  Window_ResetState();
  Graphics_ResetModuleState();
}

// ---- Textures of graphs -------------------------------------------------------------------------

class D3D11Textures : public D3D11Library {
 protected:
  // Unlike the base fixture, this one starts the library before every test, with no scripted
  // failure; TearDown is inherited.
  void SetUp() override {
    D3D11Library::SetUp();
    Start();
  }
  // A graph of the creation parameters holding a w x h image whose pixel (x, y) is 0xFF, x, y, x + y.
  int Graph(int w, int h, int channels, int bits, int isFloat) {
    GRAPH_CREATE_PARAMS p;
    Graphics_InitGraphCreateParamsBasic(&p, 32, 0, 0);
    p.ChannelCount = channels;
    p.ChannelBits = bits;
    p.FloatType = isFloat;
    const int g = Graphics_MakeGraphHandle(&p, w, h, 0, 0, 0, 0, nullptr);
    // The pixels are kept in a member, so the fixture owns the memory the image points to and a
    // test can still look at it after the upload. Each sum x + y must stay below 256, or it would
    // carry into the green byte; the 100 x 60 graph reaches 99 + 59 = 158.
    pixels_.resize(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        pixels_[static_cast<size_t>(y) * w + x] = 0xFF000000u | uint32_t(x) << 16 | uint32_t(y) << 8 | uint32_t(x + y);
    BASEIMAGE image{};
    BaseImage_MakeColorFormatXRGB8(&image.Format);
    image.Width = w;
    image.Height = h;
    image.Pitch = w * 4;
    image.Pixels = pixels_.data();
    const RECT_I whole{0, 0, w, h};
    // Cleared after the graph is made and before the blit, so the calls a test reads afterwards
    // belong to the upload alone.
    vzplat::GpuRecord_ClearTrace();
    EXPECT_EQ(Graphics_BltBaseImageToGraph(&whole, 0, 0, g, &image, nullptr, 0, 0, 0, nullptr), 0);
    return g;
  }
  std::vector<uint32_t> pixels_;
};

// A square graph image of the device's and a texture of its shape (a cube map with six faces).
struct TileSetUp {
  GRAPH_ORIG_IMAGE image{};
  ID3D11Texture2D* texture = nullptr;
  // Fills in a graph image without going through a handle, so that a test can choose the side, the
  // level count and the format freely and call the transfer function directly. A cube map is a
  // texture array of six slices with the cube flag set.
  TileSetUp(int side, int mips, DXGI_FORMAT format, bool cube = false) {
    image.Desc.IsHardware = 1;
    image.Desc.CubeMap = cube ? 1 : 0;
    image.Width = image.Height = side;
    image.MipLevels = mips;
    const D3D11_TEXTURE2D_DESC d{UINT(side), UINT(side), UINT(mips), cube ? 6u : 1u, format, {1, 0}, D3D11_USAGE_DEFAULT,
                                 D3D11_BIND_SHADER_RESOURCE, 0, cube ? UINT(D3D11_RESOURCE_MISC_TEXTURECUBE) : 0u};
    EXPECT_EQ(Graphics_D3D11_DeviceCreateTexture2D(&d, nullptr, &texture), S_OK);
  }
  // Runs when the test body ends, which is before TearDown, so the texture is released while its
  // device still exists.
  ~TileSetUp() {
    if (texture) Graphics_D3D11_ReleaseTexture2D(texture);
  }
};

TEST_F(D3D11Textures, AnUploadBesideTheUnusedAreaRepeatsTheLastColumnAndRow) {
  struct Case {
    int channels, bits, isFloat, bytes;
  };
  // 32-bit colour, one 8-bit channel (the mask's format) and a 32-bit float channel.
  const Case cases[] = {{0, 0, 0, 4}, {1, 8, 0, 1}, {1, 32, 1, 4}};
  // On a device that wants power-of-two sides the image is a corner of its tile.
  GraphicsDeviceCaps.Pow2Required = 1;
  // Set before the graph is made, because the tile's size is decided then: 100 x 60 has to become
  // a 128 x 64 texture for there to be an unused area beside the image.
  GraphicsDeviceCaps.NonPow2Conditional = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels * 100 + c.bits);
    const int g = Graph(100, 60, c.channels, c.bits, c.isFloat);
    GRAPH_RECORD* r = Graphics_GetGraphRecord(g);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->Orig->TileCount, 1);
    ASSERT_EQ(r->Orig->Tiles[0].TexWidth, 128);
    ASSERT_EQ(r->Orig->Tiles[0].TexHeight, 64);
    const std::vector<std::string> updates = vzplat::GpuRecord_Calls("UpdateSubresource");
    ASSERT_EQ(updates.size(), 1u);
    // The box reads left, top, front, right, bottom, back. Its ends of 101 and 61 are one more
    // than the image, which is the extra column and row. Without them, filtering at the image's
    // edge would mix in texels that belong to no picture.
    EXPECT_NE(updates[0].find("{0 0 0 101 61 1}"), std::string::npos) << updates[0];
    const std::vector<uint8_t> texels = Read(Graphics_D3D11_TileTexture(&r->Orig->Tiles[0])->texture);
    ASSERT_EQ(texels.size(), size_t{128} * 64 * c.bytes);
    auto texel = [&](int x, int y) {
      return std::vector<uint8_t>(texels.begin() + (y * 128 + x) * c.bytes, texels.begin() + (y * 128 + x + 1) * c.bytes);
    };
    for (int y = 0; y < 60; y += 7) EXPECT_EQ(texel(100, y), texel(99, y)) << y;
    for (int x = 0; x < 100; x += 9) EXPECT_EQ(texel(x, 60), texel(x, 59)) << x;
    EXPECT_EQ(texel(100, 60), texel(99, 59));
    // Guards the checks above: if the whole upload were one colour, the repeated column and row
    // would match without proving anything.
    EXPECT_NE(texel(98, 10), texel(99, 10));  // the image itself differs from column to column
    Graphics_DeleteGraphHandle(g);
  }
}

// The texture has levels of 16, 8, 4 and 2 pixels a side, while the source image holds only the
// first. The results are compared byte for byte, so the reference must take the same steps,
// rounding at each level.
TEST_F(D3D11Textures, AnImageWithoutLevelsIsAveragedIntoEachLevel) {
  TileSetUp tile(16, 4, DXGI_FORMAT_R8G8B8A8_UNORM);
  GRAPH_ORIG_IMAGE& image = tile.image;
  ID3D11Texture2D* texture = tile.texture;
  ASSERT_NE(texture, nullptr);
  UploadTestImage test;
  const std::vector<uint32_t>& pixels = test.pixels;
  BASEIMAGE& source = test.image;
  const COLOR_FORMAT* rgba = Graphics_D3D11_GetFormatColorData(DXGI_FORMAT_R8G8B8A8_UNORM);
  const RECT_I whole{0, 0, 16, 16};
  ASSERT_EQ(Graphics_D3D11_BltBmpOrBaseImageToGraph3_MipMapBlt(&image, &whole, &whole, texture, 16, 16, &source,
                                                               nullptr, rgba, 0, 0, 0),
            0);
  // The reference: level 0 converted, then each level halved from the one before.
  std::vector<uint8_t> level(16 * 16 * 4);
  const BASEIMAGE_RECT all{0, 0, 16, 16};
  BaseImage_ConvertBlt(level.data(), 64, rgba, pixels.data(), 64, &source.Format, nullptr, 0, nullptr, 0, 0, &all, 0, 0,
                       0, 0, 0, 0, 0, 0);
  EXPECT_EQ(Read(texture, 0), level);
  int side = 16;
  for (int n = 1; n < 4; ++n) {
    // Here side is still that of the level before: for n = 1, rows of 64 bytes are halved into
    // rows of 32. Only after the call are side and level moved on, so the next pass halves the
    // level just made, not the original.
    std::vector<uint8_t> half(static_cast<size_t>(side / 2) * (side / 2) * 4);
    BaseImage_HalfScaleBlt(rgba, half.data(), side / 2 * 4, level.data(), side * 4, 0, 0, 0, 0, side, side);
    side /= 2;
    level = half;
    EXPECT_EQ(Read(texture, static_cast<UINT>(n)), level) << n;
  }
}

TEST_F(D3D11Textures, BlockChainsGoUpLevelByLevelAndASubRectangleIsRefused) {
  TileSetUp tile(16, 5, DXGI_FORMAT_BC3_UNORM);
  GRAPH_ORIG_IMAGE& image = tile.image;
  ID3D11Texture2D* texture = tile.texture;
  ASSERT_NE(texture, nullptr);
  // Levels 16, 8, 4, 2, 1: 16, 4, 1, 1 and 1 blocks of 16 bytes.
  std::vector<uint8_t> blocks(23 * 16);
  // The pattern gives neighbouring blocks different bytes, so an upload that starts one block too
  // early or too late shows up when a level is read back.
  for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<uint8_t>(i * 13 + 1);
  BASEIMAGE source{};
  source.Format.BlockFormat = BASEIMAGE_BLOCK_DXT5;
  source.Format.BitDepth = 8;
  source.Width = source.Height = 16;
  source.Pixels = blocks.data();
  source.MipLevelCount = 5;
  const RECT_I whole{0, 0, 16, 16};
  vzplat::GpuRecord_ClearTrace();
  ASSERT_EQ(Graphics_D3D11_BltBmpOrBaseImageToGraph3_MipMapBlt(&image, &whole, &whole, texture, 16, 16, &source,
                                                               nullptr, nullptr, 0, 0, 0),
            0);
  const std::vector<std::string> updates = vzplat::GpuRecord_Calls("UpdateSubresource");
  ASSERT_EQ(updates.size(), 5u);
  // Block formats are written in whole 4 x 4 blocks, so the levels of 2 and 1 pixels still get a
  // box of 4 x 4. The row pitch is the number of blocks across times 16 bytes: 16 / 4 x 16 = 64 at
  // level 0, and 16 from level 2 on.
  const char* expected[5] = {", 0, {0 0 0 16 16 1}", ", 1, {0 0 0 8 8 1}", ", 2, {0 0 0 4 4 1}",
                             ", 3, {0 0 0 4 4 1}", ", 4, {0 0 0 4 4 1}"};
  const char* pitches[5] = {", 64, 0)", ", 32, 0)", ", 16, 0)", ", 16, 0)", ", 16, 0)"};
  for (int n = 0; n < 5; ++n) {
    EXPECT_NE(updates[n].find(expected[n]), std::string::npos) << updates[n];
    EXPECT_NE(updates[n].find(pitches[n]), std::string::npos) << updates[n];
  }
  // Level 2 is the single block that follows the 16 of level 0 and the 4 of level 1, so it is
  // block 20.
  std::vector<uint8_t> level2 = Read(texture, 2);
  EXPECT_EQ(level2, std::vector<uint8_t>(blocks.begin() + 20 * 16, blocks.begin() + 21 * 16));
  // Into a part of the texture: refused with the message, and no failure.
  const size_t logAt = LogText().size();
  vzplat::GpuRecord_ClearTrace();
  const RECT_I part{0, 0, 8, 8};
  EXPECT_EQ(Graphics_D3D11_BltBmpOrBaseImageToGraph3_MipMapBlt(&image, &part, &part, texture, 16, 16, &source, nullptr,
                                                               nullptr, 0, 0, 0),
            0);
  EXPECT_TRUE(vzplat::GpuRecord_Calls("UpdateSubresource").empty());
  EXPECT_NE(LogText().substr(logAt).find("DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません"),
            std::string::npos);
}

TEST_F(D3D11Textures, CubeFacesAndLevelsGoToFaceTimesLevelsPlusLevel) {
  TileSetUp tile(4, 2, DXGI_FORMAT_R8G8B8A8_UNORM, true);
  GRAPH_ORIG_IMAGE& image = tile.image;
  ID3D11Texture2D* texture = tile.texture;
  ASSERT_NE(texture, nullptr);
  // Room for six faces of 4 x 4 and six of 2 x 2, 120 pixels in one colour. The test checks where
  // each upload goes, not what it holds.
  std::vector<uint32_t> pixels(4 * 4 * 6 + 2 * 2 * 6, 0xFF102030u);
  BASEIMAGE source{};
  BaseImage_MakeColorFormatARGB8(&source.Format);
  source.Width = source.Height = 4;
  source.Pitch = 16;
  source.Pixels = pixels.data();
  source.FaceCount = 6;
  const COLOR_FORMAT* rgba = Graphics_D3D11_GetFormatColorData(DXGI_FORMAT_R8G8B8A8_UNORM);
  const RECT_I whole{0, 0, 4, 4};
  for (int levels : {2, 1}) {
    SCOPED_TRACE(levels);
    source.MipLevelCount = levels;  // a complete chain is copied, an image of one level is averaged
    vzplat::GpuRecord_ClearTrace();
    ASSERT_EQ(Graphics_D3D11_BltBmpOrBaseImageToGraph3_MipMapBlt(&image, &whole, &whole, texture, 4, 4, &source,
                                                                 nullptr, rgba, 0, 0, 0),
              0);
    const std::vector<std::string> updates = vzplat::GpuRecord_Calls("UpdateSubresource");
    // The texture has 6 faces of 2 levels in both passes, so 12 uploads are expected whether the
    // second level is copied or averaged. They must come in index order, face by face: update 5 is
    // face 2, level 1.
    ASSERT_EQ(updates.size(), 12u);
    for (int i = 0; i < 12; ++i) EXPECT_NE(updates[i].find(", " + std::to_string(i) + ", {"), std::string::npos) << updates[i];
  }
}

TEST_F(D3D11Textures, NoUsableFormatIsRefusedWithItsMessage) {
  GRAPH_ORIG_IMAGE image{};
  image.Desc.IsHardware = 1;
  image.FormatCode = 19;  // block type 8: no format holds it
  const size_t logAt = LogText().size();
  EXPECT_EQ(Graphics_D3D11_CreateOrigImageTexture(&image, 0), -1);
  EXPECT_NE(LogText().substr(logAt).find("指定のフォーマットで作成できるテクスチャフォーマットがありませんでした"),
            std::string::npos);
  // An image outside the device is no work.
  image.Desc.IsHardware = 0;
  EXPECT_EQ(Graphics_D3D11_CreateOrigImageTexture(&image, 0), 0);
}

// ---- Draw targets, shadow maps and pixels -------------------------------------------------------

TEST(D3D11DepthTarget, AGraphTargetUsesItsOwnDepthTheDefaultOfItsSizeOrNone) {
  // The default depth buffer is described by its size alone, with no device. The choices are 0 for
  // the target's own depth, 1 for the default buffer and 2 for none. Both sides must match for the
  // default: 320 x 200 gets none although its width fits.
  D3D11DepthBuffer.width = 320;
  D3D11DepthBuffer.height = 240;
  struct Case {
    int own, w, h, choice;
  };
  const Case cases[] = {{1, 640, 480, 0}, {1, 320, 240, 0}, {0, 320, 240, 1}, {0, 640, 480, 2}, {0, 320, 200, 2}};
  for (const Case& c : cases) EXPECT_EQ(Graphics_D3D11_ChooseDepthTarget(c.own, c.w, c.h), c.choice) << c.w;
  D3D11DepthBuffer = D3D11_DEPTH_BUFFER{};
}

std::vector<UINT_PTR> g_timers;
// Takes the place of the SetTimer entry in the library's table of Windows functions, so that armed
// timers are noted and no real one runs. It returns the id, which is not zero and so means success
// to a caller.
UINT_PTR RecordTimer(HWND, UINT_PTR id, UINT, TIMERPROC) {
  g_timers.push_back(id);
  return id;
}

TEST_F(D3D11Library, OnlyTheFrontScreenArmsThePresentTimerAndAnEmptyAreaIsRefused) {
  Start();
  auto* const setTimer = WinAPIData.SetTimer;
  WinAPIData.SetTimer = RecordTimer;
  g_timers.clear();
  for (int target : {-2, -3, -16, -4}) Graphics_D3D11_AfterSetDrawScreen(target);
  // The real function goes back before any check, so no later code calls the recorder by accident.
  WinAPIData.SetTimer = setTimer;
  EXPECT_EQ(g_timers, std::vector<UINT_PTR>{0x7fff});

  vzplat::GpuRecord_ClearTrace();
  const int area[4] = {DrawState.drawArea[0], DrawState.drawArea[1], DrawState.drawArea[2], DrawState.drawArea[3]};
  // An area whose right edge equals its left is empty. The call must return -1 before it sets a
  // viewport, which the trace shows.
  DrawState.drawArea[2] = DrawState.drawArea[0];
  EXPECT_EQ(Graphics_D3D11_SetDrawArea(0, 0, 0, 0), -1);
  EXPECT_TRUE(vzplat::GpuRecord_Calls("RSSetViewports").empty());
  std::memcpy(DrawState.drawArea, area, sizeof area);
  // The viewport starts at the left edge and is as wide as right minus left, so moving the left
  // edge to 10 takes 10 off the width when the area started at 0.
  DrawState.drawArea[0] = 10;
  EXPECT_EQ(Graphics_D3D11_SetDrawArea(0, 0, 0, 0), 0);
  EXPECT_EQ(D3D11State.viewport.TopLeftX, 10.0f);
  EXPECT_EQ(D3D11State.viewport.Width, float(area[2] - 10));
}

TEST_F(D3D11Library, ShaderTargetsBindAndClearAndAClearTakesOnlyValidTargets) {
  Start();
  const int target = Graphics_MakeRenderTarget(16, 16, 1), plain = Graphics_MakeEmptyGraph(16, 16, 0);
  ASSERT_NE(target, -1);
  const D3D11_ORIG_TEXTURE* t = Graphics_D3D11_TileTexture(&Graphics_GetGraphRecord(target)->Orig->Tiles[0]);
  // A graph that was not made as a render target is refused, and the slot must stay empty rather
  // than half set.
  EXPECT_EQ(Graphics_D3D11_SetShaderRenderTarget(3, plain, 0, 0), -1);
  EXPECT_EQ(D3D11State.targetTexture[3], nullptr);
  ASSERT_EQ(Graphics_D3D11_SetShaderRenderTarget(3, target, 0, 0), 0);
  EXPECT_EQ(D3D11State.targetTexture[3], t->texture);
  EXPECT_EQ(D3D11State.targetView[3], t->targetViews[0]);
  // Set by hand, so that the unbinding below has a value to clear; -1 must reset both this entry
  // and the device state's slot.
  DrawState.renderTarget[3] = target;
  ASSERT_EQ(Graphics_D3D11_SetShaderRenderTarget(3, -1, 0, 0), 0);
  EXPECT_EQ(DrawState.renderTarget[3], 0);
  EXPECT_EQ(D3D11State.targetTexture[3], nullptr);

  // A graph in target 0 and a handle that is no graph in target 1: one colour clear, then the depth.
  DrawState.renderTarget[0] = target;
  DrawState.renderTarget[1] = 12345;
  vzplat::GpuRecord_ClearTrace();
  EXPECT_EQ(Graphics_D3D11_ClearDrawScreen(nullptr), 0);
  const std::vector<std::string> t2 = vzplat::GpuRecord_Trace();
  const size_t colour = Find(t2, {"ClearRenderTargetView"});
  ASSERT_NE(colour, std::string::npos);
  EXPECT_EQ(Find(t2, {"ClearRenderTargetView"}, colour + 1), std::string::npos);
  EXPECT_LT(colour, Find(t2, {"ClearDepthStencilView"}));
  DrawState.renderTarget[0] = DRAW_SCREEN_BACK;
  DrawState.renderTarget[1] = 0;
}

TEST_F(D3D11Library, ShadowMapFormatsAndTheNeutralConstantsOfEmptySlots) {
  Start();
  const int handle = Handle_Add(HANDLE_TYPE_SHADOWMAP, 0, -1);
  ASSERT_NE(handle, -1);
  SHADOWMAP_RECORD* record = Graphics_GetShadowMapRecord(handle, 0);
  ASSERT_NE(record, nullptr);
  record->width = 64;
  record->height = 32;
  D3D11_SHADOWMAP_TEXTURE* t = Graphics_D3D11_ShadowMapTexture(record);
  struct Case {
    int bits, isFloat, format, row;
  };
  for (const Case& c : {Case{16, 1, 43, 0}, Case{16, 0, 42, 0}, Case{32, 1, 44, 2}}) {
    t->bitDepth = c.bits;
    t->floatType = c.isFloat;
    vzplat::GpuRecord_ClearTrace();
    ASSERT_EQ(Graphics_D3D11_CreateShadowMapTextures(record, 0), 0) << c.bits;
    EXPECT_EQ(t->textureFormat, c.format);
    EXPECT_EQ(t->depthFormat, c.row);
    // The space at the end closes the number, so that "format 4 " cannot match a line with "format
    // 41 ". The depth texture is expected first and the colour texture second.
    const std::string colour = "format " + std::to_string(D3D11_TEXTURE_FORMAT_TABLE[c.format]) + " ";
    const std::string depth = "format " + std::to_string(D3D11_DEPTH_FORMAT_TABLE[c.row][0]) + " ";
    const std::vector<std::string> made = vzplat::GpuRecord_Calls("CreateTexture2D");
    ASSERT_EQ(made.size(), 2u);
    EXPECT_NE(made[0].find(depth), std::string::npos) << made[0];
    EXPECT_NE(made[1].find(colour), std::string::npos) << made[1];
    // The textures are released in every pass, as the next one creates new ones in the same
    // record.
    Graphics_D3D11_ReleaseShadowMapTextures(record);
  }
  // Slot 1 holds the map, slots 0 and 2 are empty.
  DrawState.shadowMapSlot[1] = handle;
  record->bias = 0.25f;
  record->bias2 = 0.5f;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) record->lightViewProjection.m[r][c] = float(r * 4 + c);
  Graphics_D3D11_ApplyShadowMapConstants();
  Graphics_D3D11_ApplyShadowMapMatrices();
  const float* params = reinterpret_cast<const float*>(Graphics_D3D11_ConstantBytes(D3D11_CB_SHADOW_PARAM));
  const float* matrices = reinterpret_cast<const float*>(Graphics_D3D11_ConstantBytes(D3D11_CB_SHADOW));
  // Each slot takes 8 floats of the parameters and 16 of the matrices. An empty slot must hold 1
  // and 0 in place of the two bias values, then ones, and a matrix whose rows are all (0, 0, 0,
  // -1), so the constants are defined even where no map is set.
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(params[8 * k + 0], k == 1 ? 0.25f : 1.0f) << k;
    EXPECT_EQ(params[8 * k + 1], k == 1 ? 0.5f : 0.0f) << k;
    for (int j = 2; j < 5; ++j) EXPECT_EQ(params[8 * k + j], 1.0f) << k;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) {
        const float want = k == 1 ? float(c * 4 + r) : (c == 3 ? -1.0f : 0.0f);  // transposed, or (0, 0, 0, -1)
        EXPECT_EQ(matrices[16 * k + r * 4 + c], want) << k << " " << r << " " << c;
      }
  }
  // The slot is emptied before the handle is deleted, so that the draw state does not go on naming
  // a deleted map.
  DrawState.shadowMapSlot[1] = 0;
  Handle_Delete(handle);
}

// The pixel pipeline binds each shadow map in use at view slot 8 + its slot, with a clamped linear
// sampler of the same number; a slot whose handle does not resolve is skipped.
TEST_F(D3D11Library, ThePixelPipelineBindsTheShadowMapsInUse) {
  Start();
  const int handle = Handle_Add(HANDLE_TYPE_SHADOWMAP, 0, -1);
  ASSERT_NE(handle, -1);
  SHADOWMAP_RECORD* record = Graphics_GetShadowMapRecord(handle, 0);
  ASSERT_NE(record, nullptr);
  record->width = 32;
  record->height = 32;
  ASSERT_EQ(Graphics_D3D11_CreateShadowMapTextures(record, 0), 0);
  const D3D11_SHADOWMAP_TEXTURE* t = Graphics_D3D11_ShadowMapTexture(record);
  ASSERT_NE(t->view, nullptr);
  DrawState.samplingMode = 0;
  Graphics_D3D11_StateSetSamplingMode(0);
  // All three samplers start as point filtering with wrapping, so the change to linear and clamp
  // at number 9 is visible, and so is the absence of a change at 8 and 10.
  for (int i = 8; i < 11; ++i) Graphics_D3D11_StateSetAddressAll(D3D11_TEXTURE_ADDRESS_WRAP, i);
  DrawState.shadowMapSlot[0] = handle + 1;  // not a shadow map
  DrawState.shadowMapSlot[1] = handle;
  DrawState.shadowMapSlotCount = 2;
  ASSERT_EQ(Graphics_D3D11_ApplyBlendState(), 0);
  EXPECT_EQ(D3D11State.psViews[8], nullptr);
  EXPECT_EQ(D3D11State.psViews[9], t->view);
  EXPECT_EQ(D3D11State.psViews[10], nullptr);
  for (int i = 8; i < 11; ++i) {
    const D3D11_SAMPLER_DESC& d = D3D11State.samplerDesc[i];
    const D3D11_TEXTURE_ADDRESS_MODE mode = i == 9 ? D3D11_TEXTURE_ADDRESS_CLAMP : D3D11_TEXTURE_ADDRESS_WRAP;
    EXPECT_EQ(int(d.Filter), i == 9 ? 0x15 : 0x00) << i;
    EXPECT_EQ(d.AddressU, mode) << i;
    EXPECT_EQ(d.AddressV, mode) << i;
    EXPECT_EQ(d.AddressW, mode) << i;
  }
  // Without a shadow map in use the choice binds no view there.
  DrawState.shadowMapSlot[0] = DrawState.shadowMapSlot[1] = 0;
  DrawState.shadowMapSlotCount = 0;
  // Clears all 16 views first. The null view checked below then shows that the blend step did not
  // bind the map again, not merely that it left an old view alone. The temporary vector of null
  // pointers lives until the call returns.
  Graphics_D3D11_StateSetPSResources(0, 16, std::vector<ID3D11ShaderResourceView*>(16).data());
  ASSERT_EQ(Graphics_D3D11_ApplyBlendState(), 0);
  EXPECT_EQ(D3D11State.psViews[9], nullptr);
  Handle_Delete(handle);
}

// The largest channel is raised to 255 and the others by the same factor, rounded to the nearest:
// for (200, 100, 50), 100 x 255 / 200 = 127.5 gives 128 and 63.75 gives 64. Black has no largest
// channel to divide by and gives white, and an input above 255 such as 300 still ends at 255.
TEST(D3D11Brightness, TheMaximumBrightnessRule) {
  struct Case {
    int r, g, b;
    uint8_t R, G, B;
  };
  const Case cases[] = {
      {200, 100, 50, 255, 128, 64}, {10, 20, 40, 64, 128, 255}, {300, 0, 0, 255, 0, 0},
      {0, 0, 0, 255, 255, 255},     {90, 90, 90, 255, 255, 255}, {255, 255, 255, 255, 255, 255},
      {100, 50, 50, 255, 128, 128}, {0, 10, 0, 0, 255, 0},
  };
  for (const Case& c : cases) {
    uint8_t r = 0, g = 0, b = 0;
    Graphics_FillMaxBrightnessTable(c.r, c.g, c.b, &r, &g, &b);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{c.R, c.G, c.B})) << c.r << "," << c.g << "," << c.b;
  }
}

TEST_F(D3D11Library, TheVolumeHoldsTheRuleWithWhiteBelowSixteen) {
  Start();
  ASSERT_NE(D3D11MaxBrightness.texture, nullptr);
  const std::vector<std::string> updates = vzplat::GpuRecord_Calls("UpdateSubresource");
  // The pitches follow from the size: 128 texels of 4 bytes make a row of 512, and 128 rows make a
  // slice of 65536.
  const size_t at = Find(updates, {"Texture3D", "{0 0 0 128 128 128}", ", 512, 65536)"});
  ASSERT_NE(at, std::string::npos);
  // The texels through a staging copy of the volume.
  D3D11_TEXTURE3D_DESC d{128, 128, 128, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0};
  ID3D11Texture3D* staging = nullptr;
  ASSERT_EQ(Graphics_D3D11_DeviceCreateTexture3DAsync(&d, nullptr, &staging, 0), S_OK);
  Graphics_D3D11_ContextCopyResource(staging, D3D11MaxBrightness.texture);
  D3D11_MAPPED_SUBRESOURCE m{};
  ASSERT_EQ(Graphics_D3D11_ContextMap(staging, 0, D3D11_MAP_READ, 0, &m), S_OK);
  // x, y and z stand for the red, green and blue inputs, at half their value: cell 100 is input
  // 200. The colour bytes lie with blue first, so the lambda turns them round to compare in the
  // order of the rule.
  auto texel = [&](int x, int y, int z) {
    const uint8_t* p = static_cast<uint8_t*>(m.pData) + z * m.DepthPitch + y * m.RowPitch + x * 4;
    return std::vector<int>{p[2], p[1], p[0], p[3]};  // red, green, blue, alpha
  };
  EXPECT_EQ(texel(7, 7, 7), (std::vector<int>{255, 255, 255, 255}));  // inputs (14, 14, 14)
  EXPECT_EQ(texel(8, 0, 0), (std::vector<int>{255, 0, 0, 255}));      // inputs (16, 0, 0)
  EXPECT_EQ(texel(100, 50, 25), (std::vector<int>{255, 128, 64, 255}));  // (200, 100, 50)
  Graphics_D3D11_ContextUnmapAsync(staging, 0, 0);
  Graphics_D3D11_ReleaseTexture3D(staging);
}

TEST(D3D11PixelColor, EachFormatReadsAsRedGreenBlue) {
  struct Case {
    DXGI_FORMAT format;
    std::vector<uint8_t> bytes;
    uint32_t color;
  };
  // Gives the two bytes of a half float with the low byte first, the order in which the pixel
  // reader finds them in a texture.
  auto half = [](float f) {
    const uint16_t h = BaseImage_FloatToHalf(f);
    return std::vector<uint8_t>{uint8_t(h & 0xFF), uint8_t(h >> 8)};
  };
  auto single = [](float f) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &f, 4);
    return b;
  };
  // Float channels are clamped to 0..1 and then cut, not rounded: 0.5 x 255 = 127.5 gives 0x7F and
  // 0.25 x 255 = 63.75 gives 0x3F, while -2 gives 0 and 2 gives 0xFF. The result's top byte is
  // 0xFF even where the pixel has an alpha of 7.
  const Case cases[] = {
      {DXGI_FORMAT_R8G8B8A8_UNORM, {200, 100, 50, 7}, 0xFFC86432u},
      {DXGI_FORMAT_B5G6R5_UNORM, {0x00, 0xF8}, 0xFFFF0000u},  // red only
      {DXGI_FORMAT_B5G6R5_UNORM, {0xE0, 0x07}, 0xFF00FF00u},  // green only
      {DXGI_FORMAT_R16_FLOAT, half(0.5f), 0xFF7FFFFFu},       // green and blue absent: 1.0
      {DXGI_FORMAT_R16_FLOAT, half(-2.0f), 0xFF00FFFFu},
      {DXGI_FORMAT_R32_FLOAT, single(2.0f), 0xFFFFFFFFu},
      {DXGI_FORMAT_R32_FLOAT, single(0.25f), 0xFF3FFFFFu},
  };
  for (const Case& c : cases) {
    const COLOR_FORMAT* f = Graphics_D3D11_GetFormatColorData(c.format);
    ASSERT_NE(f, nullptr) << c.format;
    EXPECT_EQ(Graphics_D3D11_PixelColor(*f, c.bytes.data()), c.color) << c.format;
  }
}

TEST(D3D11BlockFormats, ATypeNeedsConversionUnlessItsTextureFormatHoldsItAsItIs) {
  struct Case {
    int hardware, format, type, expected;
  };
  const int BC1 = DXGI_FORMAT_BC1_UNORM, BC2 = DXGI_FORMAT_BC2_UNORM, BC3 = DXGI_FORMAT_BC3_UNORM,
            BC7 = DXGI_FORMAT_BC7_UNORM, BC7S = DXGI_FORMAT_BC7_UNORM_SRGB, RGBA = DXGI_FORMAT_R8G8B8A8_UNORM;
  const Case cases[] = {
      {0, BC1, 1, 1}, {0, BC1, 7, 1}, {0, BC1, 0, 0}, {0, BC1, 8, 0},  // not in textures: every block type
      {1, BC1, 1, 0}, {1, RGBA, 1, 1}, {1, BC1, 3, 1},                  // DXT1
      {1, BC2, 3, 0}, {1, BC3, 3, 1}, {1, BC3, 5, 0}, {1, BC2, 5, 1},   // DXT3, DXT5
      {1, BC1, 2, 1}, {1, BC2, 4, 1},                                   // DXT2 and DXT4 always
      {1, BC7, 6, 0}, {1, BC7S, 6, 1}, {1, BC7S, 7, 0}, {1, BC7, 7, 1}, // BC7 and its sRGB form
      {1, BC1, 0, 0}, {1, RGBA, 9, 0},                                  // not block types
  };
  // The format table is shared by the whole process. Entry 12 is borrowed to give the image each
  // format in turn and is put back at the end; the loop uses EXPECT rather than ASSERT, so a
  // failed case cannot skip that.
  const int kept = D3D11_TEXTURE_FORMAT_TABLE[12];
  for (const Case& c : cases) {
    GRAPH_ORIG_IMAGE image{};
    image.Desc.IsHardware = static_cast<uint8_t>(c.hardware);
    image.FormatCode = 12;
    D3D11_TEXTURE_FORMAT_TABLE[12] = c.format;
    // Starts from a value that is no possible answer, so an output the function leaves unwritten
    // is noticed. A second type of -1 must give 0 for it.
    int first = -7, second = -7;
    EXPECT_EQ(Graphics_D3D11_CheckBlockFormatConversion(&image, c.type, &first, -1, &second), 0);
    EXPECT_EQ(first, c.expected) << c.hardware << " " << c.format << " " << c.type;
    EXPECT_EQ(second, 0);
    // The second type is judged as the first.
    EXPECT_EQ(Graphics_D3D11_CheckBlockFormatConversion(&image, 0, nullptr, c.type, &second), 0);
    EXPECT_EQ(second, c.expected);
  }
  D3D11_TEXTURE_FORMAT_TABLE[12] = kept;
}

TEST_F(D3D11Library, FillingAGraphThatIsNoRenderTargetAnswersTwoAndTouchesNothing) {
  Start();
  const int g = Graphics_MakeEmptyGraph(16, 16, 0);
  ASSERT_NE(g, -1);
  vzplat::GpuRecord_ClearTrace();
  // The answer 2 is neither success nor the usual -1, so a caller can tell a graph that cannot be
  // cleared this way from a failure.
  EXPECT_EQ(Graphics_D3D11_FillGraph(Graphics_GetGraphRecord(g), 1, 2, 3, 4, 0), 2);
  EXPECT_TRUE(vzplat::GpuRecord_Calls("ClearRenderTargetView").empty());
  const int target = Graphics_MakeRenderTarget(16, 16, 1);
  ASSERT_NE(target, -1);
  vzplat::GpuRecord_ClearTrace();
  EXPECT_EQ(Graphics_D3D11_FillGraph(Graphics_GetGraphRecord(target), 255, 0, 51, 102, 0), 0);
  const std::vector<std::string> clears = vzplat::GpuRecord_Calls("ClearRenderTargetView");
  ASSERT_EQ(clears.size(), 1u);
  // The 0 to 255 values become fractions in the order red, green, blue, alpha: 51 / 255 = 0.2 and
  // 102 / 255 = 0.4.
  EXPECT_NE(clears[0].find("{1 0 0.2 0.4}"), std::string::npos) << clears[0];
}

}  // namespace
}  // namespace VuZor
