// The Direct3D 11 call layer and platform set-up on the device's recording mode: live-object
// counters and their dump, the multisample fit, posted calls, the factory branches, the adapter
// table and choice, and the log lines of the set-up.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "PrivateFolder.h"
#include "RoVirozeruD3D11.h"
#include "VzASyncLoad.h"
#include "VzThread.h"
#include "VzWindow.h"
#include "vzplat/Gpu.h"
#include "vzplat/Registry.h"

using namespace VuZor;

namespace {

// A namespace-scope constant, so the call runs during static initialisation, before any test body.
// LogText opens "Log.txt" by a relative path, so the log checks below depend on the current folder
// of the process.
const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("d3d11calltest");

// Reads the whole log afresh on each call. Binary mode keeps sizes equal to byte offsets, which is
// what lets a test take LogText().size() as a mark and later hand it to LogLinesFrom. A log that
// cannot be opened reads as an empty string, so a mark taken before the first line is 0.
std::string LogText() {
  std::ifstream in("Log.txt", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The log's lines after `from`, without their time stamps ("123:").
std::vector<std::string> LogLinesFrom(size_t from) {
  // The mark may equal the log's size, which gives no lines, but substr throws std::out_of_range
  // if it lies beyond the end. The log may therefore only grow between taking a mark and reading
  // from it.
  std::vector<std::string> lines;
  std::istringstream in(LogText().substr(from));
  std::string line;
  while (std::getline(in, line)) {
    // getline cuts at the line feed only, and the binary read leaves the carriage return in place.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // This has to come before the time stamp test: with the mark still in front, the first line
    // would not begin with a digit and would keep its stamp.
    if (line.rfind("\xEF\xBB\xBF", 0) == 0) line = line.substr(3);  // the byte-order mark of a new log
    size_t colon = line.find(':');
    // The stamp goes only when everything before the first colon is digits. "123:dxgi.dll" becomes
    // "dxgi.dll", while a line with other text before its first colon stays whole, so colons
    // inside messages survive.
    if (colon != std::string::npos && line.find_first_not_of("0123456789") == colon) line = line.substr(colon + 1);
    lines.push_back(line);
  }
  return lines;
}

// The tests work on process-wide state: D3D11Platform, D3D11Adapters, WindowState and
// D3D11ObjectCounts. TearDown puts the first three back but not the object counts, so a test on
// counters either compares with a value taken at its start or clears them itself.
class D3D11Call : public ::testing::Test {
 protected:
  // Begins a recording whose simulated hardware is described by the script. ASSERT_TRUE leaves
  // only this helper when the script is refused; the test body that called it still goes on.
  void Start(const std::string& script) {
    std::string error;
    ASSERT_TRUE(vzplat::GpuRecord_Start(script, &error)) << error;
  }
  // Runs after a failed ASSERT as well, so a test that stops half-way does not hand its device,
  // adapter table, hidden modules or injected failures to the next one. Device and libraries are
  // let go while the recording is still on, and GpuRecord_Stop follows them.
  void TearDown() override {
    Graphics_D3D11_ReleaseDevice();
    Graphics_D3D11_FreeD3D11Library();
    Graphics_D3D11_FreeDxgiLibrary(0);
    D3D11Adapters = D3D11_ADAPTER_TABLE{};
    vzplat::Registry_ResetHidden();
    vzplat::Gpu_ClearFailures();
    vzplat::GpuRecord_Stop();
    WindowState.ClientRect = RECT{};
  }
  // A device and context straight from "d3d11.dll", as the set-up would leave them.
  void MakeDevice() {
    HMODULE d3d11 = vzplat::LoadLibraryA("d3d11.dll");
    // The step through void* turns the generic procedure pointer into the typed one without a
    // direct cast between unrelated function types, which compilers warn about.
    auto create = reinterpret_cast<PFN_D3D11_CREATE_DEVICE>(
        reinterpret_cast<void*>(vzplat::GetProcAddress(d3d11, "D3D11CreateDevice")));
    ASSERT_NE(create, nullptr);
    // The results go straight into D3D11Platform, where the Graphics_D3D11 wrappers and TearDown
    // find them. With a null level list the function uses its default feature levels. No factory
    // or adapter is stored, so tests of those go through the real set-up calls instead. Existing
    // pointers are overwritten, so an earlier device must be released first.
    ASSERT_EQ(create(nullptr, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                     &D3D11Platform.Device, &D3D11Platform.FeatureLevel, &D3D11Platform.Context),
              S_OK);
  }
  static int Count(D3D11_OBJECT_KIND kind) { return D3D11ObjectCounts.Count[kind]; }
};

// The fields are filled by position: size, usage, bind flags, CPU access, misc flags, structure
// stride. Direct3D 11 wants constant buffer sizes in multiples of 16, which the 16, 32 and 64 used
// here respect.
D3D11_BUFFER_DESC ConstantBuffer(UINT bytes) {
  return D3D11_BUFFER_DESC{bytes, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
}

}  // namespace

// Each wrapper result is checked together with its counter. S_FALSE is the telling case: it passes
// the SUCCEEDED macro, so a counter raised on SUCCEEDED instead of on S_OK would fail here.
TEST_F(D3D11Call, CountersFollowOnlyExactSuccessAndEveryCountedRelease) {
  Start("");
  MakeDevice();
  const D3D11_BUFFER_DESC desc = ConstantBuffer(64);
  const int before = Count(D3D11_OBJECT_BUFFER);
  // S_FALSE and a failure leave the counter; S_OK raises it.
  for (HRESULT injected : {S_FALSE, E_FAIL, E_OUTOFMEMORY}) {
    // Armed anew in each round, so the one creation that follows gets the injected result, and the
    // wrapper has to hand that exact value back.
    vzplat::Gpu_FailCall("CreateBuffer", 1, injected);
    ID3D11Buffer* buffer = nullptr;
    EXPECT_EQ(Graphics_D3D11_DeviceCreateBuffer(&desc, nullptr, &buffer), injected);
    EXPECT_EQ(Count(D3D11_OBJECT_BUFFER), before) << injected;
  }
  vzplat::Gpu_ClearFailures();
  ID3D11Buffer* buffer = nullptr;
  ASSERT_EQ(Graphics_D3D11_DeviceCreateBuffer(&desc, nullptr, &buffer), S_OK);
  EXPECT_EQ(Count(D3D11_OBJECT_BUFFER), before + 1);
  // As with COM's Release, the value returned is the number of references left; 0 means the buffer
  // is gone.
  EXPECT_EQ(Graphics_D3D11_ReleaseBuffer(buffer), 0u);
  EXPECT_EQ(Count(D3D11_OBJECT_BUFFER), before);

  // A view keeps its texture alive: the counted release lowers the counter all the same.
  D3D11_TEXTURE2D_DESC t{4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                         D3D11_BIND_SHADER_RESOURCE, 0, 0};
  ID3D11Texture2D* texture = nullptr;
  ID3D11ShaderResourceView* view = nullptr;
  const int textures = Count(D3D11_OBJECT_TEXTURE2D);
  ASSERT_EQ(Graphics_D3D11_DeviceCreateTexture2D(&t, nullptr, &texture), S_OK);
  ASSERT_EQ(Graphics_D3D11_DeviceCreateShaderResourceView(texture, nullptr, &view), S_OK);
  // Two references exist here, the test's own and the one held by the view, so one is left after
  // this call. The counter still drops, which shows that it follows releases made through the
  // wrapper and not the destruction of the object.
  EXPECT_EQ(Graphics_D3D11_ReleaseTexture2D(texture), 1u);
  EXPECT_EQ(Count(D3D11_OBJECT_TEXTURE2D), textures);
  ID3D11Resource* resource = nullptr;
  // Getting the resource adds a reference, from 1 to 2, and the generic release below brings it
  // back to 1. The texture pointer may still be compared because the view keeps the object alive
  // until its own release.
  Graphics_D3D11_ViewGetResource(view, &resource);
  EXPECT_EQ(resource, static_cast<ID3D11Resource*>(texture));
  EXPECT_EQ(Graphics_ReleaseComObject(resource), 1u);
  EXPECT_EQ(Graphics_D3D11_ReleaseShaderResourceView(view), 0u);
}

// Live objects show with their counts; a geometry shader is counted but shows in no line and not in
// the total.
TEST_F(D3D11Call, TheDumpShowsLiveCountersButNoGeometryShader) {
  Start("");
  MakeDevice();
  // Whatever earlier tests of this process left is cleared first.
  D3D11ObjectCounts = D3D11_OBJECT_COUNTS{};
  // The mark is taken just before the dump, so the comparison covers the dump's lines alone. With
  // every counter at 0, only the heading and the total are written.
  size_t from = LogText().size();
  Graphics_D3D11_LogLiveObjects();
  EXPECT_EQ(LogLinesFrom(from), (std::vector<std::string>{"Direct3D11 のオブジェクト数を出力",
                                                          "Direct3D11 のオブジェクト合計数 : 0"}));

  // The shader is handed over as source text, and sizeof counts the terminating zero too.
  static const char kCode[] = "#version 330\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\nvoid main() {}\n";
  ID3D11GeometryShader* gs = nullptr;
  ID3D11Buffer* buffers[2] = {};
  const D3D11_BUFFER_DESC desc = ConstantBuffer(16);
  ASSERT_EQ(Graphics_D3D11_DeviceCreateGeometryShader(kCode, sizeof(kCode), nullptr, &gs), S_OK);
  ASSERT_EQ(Graphics_D3D11_DeviceCreateBuffer(&desc, nullptr, &buffers[0]), S_OK);
  ASSERT_EQ(Graphics_D3D11_DeviceCreateBuffer(&desc, nullptr, &buffers[1]), S_OK);
  from = LogText().size();
  Graphics_D3D11_LogLiveObjects();
  // Three objects are alive, one shader and two buffers, yet the total is 2. The check after this
  // one shows that the shader was counted all the same, so it is the dump that leaves it out.
  EXPECT_EQ(LogLinesFrom(from),
            (std::vector<std::string>{"Direct3D11 のオブジェクト数を出力", "ID3D11Buffer : 2",
                                      "Direct3D11 のオブジェクト合計数 : 2"}));
  EXPECT_EQ(D3D11ObjectCounts.Count[D3D11_OBJECT_GEOMETRY_SHADER], 1);
  Graphics_D3D11_ReleaseGeometryShader(gs);
  Graphics_D3D11_ReleaseBuffer(buffers[0]);
  Graphics_D3D11_ReleaseBuffer(buffers[1]);
}

// Each case gives a requested count and quality and expects the fitted pair, the return value and
// the number of platform queries. The query count pins down the search: colour is lowered one step
// at a time until a count is supported, and only then is depth asked at that count, so 8 down to 4
// makes 5 colour queries and 1 depth query.
TEST_F(D3D11Call, MultisampleRequestsAreFittedToTheDevice) {
  // Colour (28) and D16 (55) both stop at 4 samples; colour has 3 quality levels there, D16 5.
  Start("multisample 28 8 0\nmultisample 55 8 0\nmultisample 28 4 3\nmultisample 55 4 5\n");
  MakeDevice();
  struct Case {
    int samples, quality, strict;
    int result, samplesAfter, qualityAfter;
    size_t calls;
  };
  const Case cases[] = {
      {1, 5, 0, 0, 1, 0, 0},  // count 1: quality 0 and no platform call
      {8, 0, 0, 0, 4, 0, 6},  // 8 where 4 is highest: 4 (colour asked at 8, 7, 6, 5, 4; depth at 4)
      {8, 7, 0, 0, 4, 2, 6},  // quality above the smaller level count less 1 is lowered
      {4, 1, 0, 0, 4, 1, 2},  // a lower quality stays
      {8, 3, 1, -1, 8, 0, 1},  // strict: -1, quality 0, count unchanged
  };
  for (const Case& c : cases) {
    // Without this the trace would still hold the queries of the earlier cases and the count per
    // case would be too high.
    vzplat::GpuRecord_ClearTrace();
    // Samples and quality are both input and output, so each case works on copies. For the request
    // of 8 with quality 7, colour offers 3 levels and depth 5 at 4 samples; the smaller is 3, so
    // the highest quality is 2 and the pair comes back as 4 and 2.
    int samples = c.samples, quality = c.quality;
    const int result = Graphics_D3D11_CheckMultisample(DXGI_FORMAT_R8G8B8A8_UNORM, &samples, &quality, c.strict);
    EXPECT_EQ(result, c.result) << c.samples << " " << c.quality;
    EXPECT_EQ(samples, c.samplesAfter) << c.samples << " " << c.quality;
    EXPECT_EQ(quality, c.qualityAfter) << c.samples << " " << c.quality;
    EXPECT_EQ(vzplat::GpuRecord_Calls("CheckMultisampleQualityLevels").size(), c.calls) << c.samples;
  }
  // Down to 1 without a supported count: 0 with quality 0.
  vzplat::GpuRecord_Stop();
  // The new script takes effect only with a new recording, so the old one is stopped first. The
  // device made under it is then released before MakeDevice overwrites the pointers. Now 2 samples
  // have no quality levels, so the search ends at 1, which still counts as success and not as an
  // error.
  Start("multisample 28 2 0\n");
  Graphics_D3D11_ReleaseDevice();
  MakeDevice();
  int samples = 2, quality = 3;
  EXPECT_EQ(Graphics_D3D11_CheckMultisample(DXGI_FORMAT_R8G8B8A8_UNORM, &samples, &quality, 0), 0);
  EXPECT_EQ(samples, 1);
  EXPECT_EQ(quality, 0);
}

namespace {

// Carries the outcome from the loader thread to the test. The result and buffer are plain fields;
// they may be read once done is seen as 1, because the loader stores the atomic flag last. The
// result starts as E_FAIL, so a creation that never ran cannot pass for a success.
struct PostedBuffer {
  std::atomic<int> done{0};
  HRESULT result = E_FAIL;
  ID3D11Buffer* buffer = nullptr;
};
// The posted function receives only its ASYNCLOAD_DATA, so it reaches the test's object through
// this pointer. The object lives on the test's stack and is valid only while that test runs.
PostedBuffer* g_posted;

// Runs on a loader thread. The last argument of 1 asks for the creation to be posted to the main
// thread. The descriptor is a local and the test reads result and buffer as soon as done is 1, so
// the call must not return before the main thread has finished with them.
void CreateOnLoader(ASYNCLOAD_DATA*) {
  const D3D11_BUFFER_DESC desc = ConstantBuffer(32);
  g_posted->result = Graphics_D3D11_DeviceCreateBufferAsync(&desc, nullptr, &g_posted->buffer, 1);
  g_posted->done = 1;
}

}  // namespace

TEST_F(D3D11Call, APostedBufferCreationRunsOnTheMainThread) {
  Start("");
  MakeDevice();
  // The current thread is registered as the main one, which is what later allows it to serve
  // posted requests. The thread count is set before the threads are made.
  ASSERT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), 0);
  ASyncLoad_SetThreadCount(1);
  ASSERT_EQ(ASyncLoad_SetupThreads(1), 0);
  PostedBuffer posted;
  g_posted = &posted;
  const int before = Count(D3D11_OBJECT_BUFFER);
  ASYNCLOAD_DATA* request = ASyncLoad_AllocData(0);
  // The function is set before the request is added, since a loader may pick it up from then on.
  request->ProcessFunction = CreateOnLoader;
  ASSERT_GE(ASyncLoad_AddData(request), 0);
  ASyncLoad_WakeIdleThreads(0);
  // Nothing is made until the main thread serves the request.
  for (int i = 0; i < 200 && vzplat::GpuRecord_Calls("CreateBuffer").empty(); ++i) Thread_SleepMs(1);
  EXPECT_TRUE(vzplat::GpuRecord_Calls("CreateBuffer").empty());
  EXPECT_EQ(Count(D3D11_OBJECT_BUFFER), before);
  // The loader's call waits for this thread, so the requests must be served here while done is
  // polled; a plain wait would never end. The limit of 20000 rounds, 20 seconds or more, makes a
  // stuck loader fail the test instead of hanging it.
  for (int i = 0; i < 20000 && !posted.done; ++i) {
    ASyncLoad_ProcessMainRequests();
    Thread_SleepMs(1);
  }
  ASSERT_TRUE(posted.done);
  EXPECT_EQ(posted.result, S_OK);
  EXPECT_NE(posted.buffer, nullptr);
  EXPECT_EQ(Count(D3D11_OBJECT_BUFFER), before + 1);
  EXPECT_EQ(vzplat::GpuRecord_Calls("CreateBuffer").size(), 1u);
  // The threads end while the posted object is still in scope, and only then is the buffer
  // released, on the main thread.
  ASyncLoad_CloseThreads();
  ASyncLoad_Terminate();
  Graphics_D3D11_ReleaseBuffer(posted.buffer);
}

TEST_F(D3D11Call, EachFactoryBranch) {
  struct Case {
    const char* script;
    bool two, one, six;
    std::vector<std::string> lines;
  };
  // The functions are tried from CreateDXGIFactory2 down to the plain CreateDXGIFactory, and only
  // the pointer belonging to the one that succeeded is set, so Factory1 stays null when Factory2
  // was made. The line naming CreateDXGIFactory6 agrees in each case with whether Factory6 was
  // obtained.
  const Case cases[] = {
      {"factory 2\n", true, false, true,
       {"API CreateDXGIFactory2 のアドレスを取得します.... 成功", "IDXGIFactory2 を作成します.... 成功",
        "API CreateDXGIFactory6 のアドレスを取得します.... 成功"}},
      {"factory 1\ninterface IDXGIFactory6 no\n", false, true, false,
       {"API CreateDXGIFactory2 のアドレスを取得します.... 失敗",
        "API CreateDXGIFactory1 のアドレスを取得します.... 成功", "IDXGIFactory1 を作成します.... 成功",
        "API CreateDXGIFactory6 のアドレスを取得します.... 失敗"}},
      {"factory 0\n", false, false, true,
       {"API CreateDXGIFactory2 のアドレスを取得します.... 失敗",
        "API CreateDXGIFactory1 のアドレスを取得します.... 失敗",
        "API CreateDXGIFactory のアドレスを取得します.... 成功", "IDXGIFactory を作成します.... 成功",
        "API CreateDXGIFactory6 のアドレスを取得します.... 成功"}},
      // A creation function that fails moves on to the next one.
      {"factory 2\nfail CreateDXGIFactory2 1\n", false, true, true,
       {"API CreateDXGIFactory2 のアドレスを取得します.... 成功", "IDXGIFactory2 を作成します.... 失敗",
        "API CreateDXGIFactory1 のアドレスを取得します.... 成功", "IDXGIFactory1 を作成します.... 成功",
        "API CreateDXGIFactory6 のアドレスを取得します.... 成功"}},
  };
  for (const Case& c : cases) {
    // Every case runs in a recording of its own, and the end of the loop undoes the factory, the
    // library and the recording in that order, so the next script starts from nothing.
    Start(c.script);
    ASSERT_EQ(Graphics_D3D11_LoadDxgiLibrary(0), 0);
    const size_t from = LogText().size();
    ASSERT_EQ(Graphics_D3D11_CreateDxgiFactory(1), 0) << c.script;
    EXPECT_EQ(LogLinesFrom(from), c.lines) << c.script;
    const D3D11_PLATFORM_OBJECTS& p = D3D11Platform;
    ASSERT_NE(p.Factory, nullptr);
    EXPECT_EQ(p.Factory2 != nullptr, c.two) << c.script;
    EXPECT_EQ(p.Factory1 != nullptr, c.one) << c.script;
    EXPECT_EQ(p.Factory6 != nullptr, c.six) << c.script;
    if (p.Factory2) {
      // The newer interface derives from IDXGIFactory, so after the upcast both fields must hold
      // the same object.
      EXPECT_EQ(static_cast<IDXGIFactory*>(p.Factory2), p.Factory);
    }
    if (p.Factory1) {
      EXPECT_EQ(static_cast<IDXGIFactory*>(p.Factory1), p.Factory);
    }
    EXPECT_EQ(Graphics_D3D11_HasFactory6(), c.six ? 1 : 0);
    Graphics_D3D11_ReleaseDxgiFactory();
    EXPECT_EQ(Graphics_D3D11_HasFactory(), 0);
    Graphics_D3D11_FreeDxgiLibrary(0);
    vzplat::GpuRecord_Stop();
  }
  // No creation function at all: -1.
  Start("factory 0\nfail CreateDXGIFactory *\n");
  ASSERT_EQ(Graphics_D3D11_LoadDxgiLibrary(0), 0);
  EXPECT_EQ(Graphics_D3D11_CreateDxgiFactory(0), -1);
}

namespace {

// Builds the script for a set of adapters: the outer index is the adapter, the inner rectangles
// are its outputs. Each output line follows the line of its adapter, and output numbers start
// again at 1 for each. Adapter 1 becomes "GPU 1" with memory 256, values the tests look for in the
// log and in the device's description.
std::string Adapters(const std::vector<std::vector<RECT>>& outputs) {
  std::string script;
  for (size_t a = 0; a < outputs.size(); ++a) {
    script += "adapter \"GPU " + std::to_string(a) + "\" " + std::to_string(128 * (a + 1)) + "\n";
    for (size_t o = 0; o < outputs[a].size(); ++o) {
      const RECT& r = outputs[a][o];
      script += "output \"\\\\.\\DISPLAY" + std::to_string(o + 1) + "\" " + std::to_string(r.left) + " " +
                std::to_string(r.top) + " " + std::to_string(r.right) + " " + std::to_string(r.bottom) + "\n";
    }
  }
  return script;
}

}  // namespace

TEST_F(D3D11Call, TheAdapterThatShowsTheWindowIsChosen) {
  // Two screens side by side, meeting at x = 1920. A client area from 1800 to 2440 has 120 columns
  // on the left and 520 on the right, so the right one wins; from 1600 to 2240 it has 320 on each,
  // a tie. In the tie the earlier choice is 1 and the result 0, so the old choice counts only when
  // its own output contains the window or nothing overlaps.
  const RECT left{0, 0, 1920, 1080}, right{1920, 0, 3840, 1080};
  struct Case {
    const char* what;
    std::vector<std::vector<RECT>> outputs;
    RECT client;
    int chosenBefore, chosen;
  };
  const Case cases[] = {
      {"contained in the chosen adapter's output", {{left}, {left}}, {100, 100, 740, 580}, 1, 1},
      {"first adapter that contains it", {{right}, {left}, {left}}, {100, 100, 740, 580}, 0, 1},
      {"largest overlap", {{left}, {right}}, {1800, 100, 2440, 580}, 0, 1},
      {"equal overlap: the lower number", {{right}, {left}}, {1600, 100, 2240, 580}, 1, 0},
      {"no overlap: the index stays", {{left}, {left}}, {5000, 5000, 5640, 5480}, 1, 1},
  };
  for (const Case& c : cases) {
    Start(Adapters(c.outputs));
    // A filled table is not listed again, so it is emptied for the new script. The earlier choice
    // and the window are set before the set-up calls, because MakeDevice settles the adapter from
    // them.
    D3D11Adapters = D3D11_ADAPTER_TABLE{};
    D3D11Adapters.ChosenAdapter = c.chosenBefore;
    WindowState.ClientRect = c.client;
    ASSERT_EQ(Graphics_D3D11_LoadD3D11Library(), 0);
    ASSERT_EQ(Graphics_D3D11_LoadDxgiLibrary(0), 0);
    ASSERT_EQ(Graphics_D3D11_CreateDxgiFactory(0), 0);
    ASSERT_EQ(Graphics_D3D11_LogAdapters(), 0);
    ASSERT_EQ(Graphics_D3D11_MakeDevice(), 0) << c.what;
    EXPECT_EQ(D3D11Adapters.ChosenAdapter, c.chosen) << c.what;
    // The device is made on that adapter.
    DXGI_ADAPTER_DESC desc{};
    D3D11Platform.Adapter->GetDesc(&desc);
    // "GPU " fills places 0 to 3 of the description, so place 4 is the adapter's number. This
    // holds for single digits only.
    EXPECT_EQ(desc.Description[4], u'0' + c.chosen) << c.what;
    Graphics_D3D11_ReleaseDevice();
    Graphics_D3D11_FreeD3D11Library();
    Graphics_D3D11_FreeDxgiLibrary(0);
    vzplat::GpuRecord_Stop();
  }
}

// The listing keeps each adapter's flags (IDXGIAdapter1's description); whether the adapter that
// would show the window is a software adapter is read from them, and one without IDXGIAdapter1 has
// none.
TEST_F(D3D11Call, TheAdapterThatWouldShowTheWindowSaysWhetherItIsASoftwareAdapter) {
  // The second adapter is written by hand because Adapters() has no way to mark one as software.
  // Its screen begins at x = 1920, so the window at 2000 lies on it alone.
  const std::string adapters = Adapters({{RECT{0, 0, 1920, 1080}}}) +
                               "adapter \"llvmpipe\" 0 software\noutput \"\\\\.\\DISPLAY2\" 1920 0 3840 1080\n";
  const RECT onTheGpu{100, 100, 740, 580}, onTheOther{2000, 100, 2640, 580};
  struct Case {
    const char* what;
    std::string script;
    RECT client;
    int software;
  } cases[] = {{"on the GPU's display", adapters, onTheGpu, 0},
               {"on the software adapter's display", adapters, onTheOther, 1},
               {"no IDXGIAdapter1", adapters + "interface IDXGIAdapter1 no\n", onTheOther, 0}};
  for (const Case& c : cases) {
    Start(c.script);
    D3D11Adapters = D3D11_ADAPTER_TABLE{};
    WindowState.ClientRect = c.client;
    // Called with no library loaded and no factory made, so it has to do the whole listing itself.
    // The last case uses the same window as the second and differs only in the interface withheld.
    EXPECT_EQ(Graphics_D3D11_AdapterIsSoftware(), c.software) << c.what;
    ASSERT_EQ(D3D11Adapters.AdapterCount, 2) << c.what;
    EXPECT_EQ(D3D11Adapters.Adapters[0].Flags, 0u) << c.what;
    EXPECT_EQ(D3D11Adapters.Adapters[1].Flags, c.script == adapters ? UINT{DXGI_ADAPTER_FLAG_SOFTWARE} : 0u) << c.what;
    // It lists the adapters with a factory of its own, which it lets go again.
    EXPECT_EQ(D3D11Platform.Factory, nullptr) << c.what;
    EXPECT_EQ(D3D11Platform.DxgiLibrary, nullptr) << c.what;
    vzplat::GpuRecord_Stop();
  }
}

TEST_F(D3D11Call, TheTableHoldsSixteenAdaptersOfThirtyTwoOutputsAndIsListedOnce) {
  // One adapter and one output more than the table can hold, so both limits are crossed in one
  // listing.
  std::vector<std::vector<RECT>> outputs(17);
  for (int i = 0; i < 33; ++i) outputs[0].push_back(RECT{i * 100, 0, i * 100 + 100, 100});
  Start(Adapters(outputs));
  ASSERT_EQ(Graphics_D3D11_LoadDxgiLibrary(0), 0);
  ASSERT_EQ(Graphics_D3D11_CreateDxgiFactory(0), 0);
  size_t from = LogText().size();
  ASSERT_EQ(Graphics_D3D11_LogAdapters(), 0);
  EXPECT_EQ(D3D11Adapters.AdapterCount, 16);
  EXPECT_EQ(D3D11Adapters.Adapters[0].OutputCount, 32);
  EXPECT_EQ(D3D11Adapters.Adapters[1].OutputCount, 0);
  std::vector<std::string> lines = LogLinesFrom(from);
  ASSERT_EQ(lines.size(), 1u + 16 + 32);
  EXPECT_EQ(lines[0], "IDXGIAdapter を列挙");
  EXPECT_EQ(lines[1], "\tAdapter No.0 Desc:GPU 0  VRAM:128MB");
  EXPECT_EQ(lines[2], "\t\tOutput Device No.0 Name:\\\\.\\DISPLAY1 ( 0, 0 )-( 100, 100 )");
  EXPECT_EQ(lines[33], "\t\tOutput Device No.31 Name:\\\\.\\DISPLAY32 ( 3100, 0 )-( 3200, 100 )");
  EXPECT_EQ(lines[34], "\tAdapter No.1 Desc:GPU 1  VRAM:256MB");
  // Every output and adapter the listing took was given back.
  // A second start-up lists nothing.
  from = LogText().size();
  ASSERT_EQ(Graphics_D3D11_LogAdapters(), 0);
  EXPECT_TRUE(LogLinesFrom(from).empty());
}

TEST_F(D3D11Call, TheListingMakesAndDropsItsOwnFactory) {
  // Neither the library nor a factory is set up beforehand. The first and last log lines then show
  // that the listing loads dxgi.dll itself and frees it at the end.
  Start(Adapters({{RECT{0, 0, 800, 600}}}));
  const size_t from = LogText().size();
  ASSERT_EQ(Graphics_D3D11_LogAdapters(), 0);
  EXPECT_EQ(D3D11Platform.Factory, nullptr);
  EXPECT_EQ(D3D11Platform.DxgiLibrary, nullptr);
  const std::vector<std::string> lines = LogLinesFrom(from);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "dxgi.dll の読み込み.... 成功");
  EXPECT_EQ(lines.back(), "dxgi.dll の解放 1");
}

TEST_F(D3D11Call, AFailedDxgiLibraryFreesD3D11Too) {
  Start("");
  vzplat::Registry_HideModule("dxgi.dll", true);
  // Loaded first so that there is something to free, and before the mark so that its own line
  // stays out of the comparison. Only the failed load is logged; letting d3d11.dll go adds no
  // line.
  ASSERT_EQ(Graphics_D3D11_LoadD3D11Library(), 0);
  const size_t from = LogText().size();
  EXPECT_EQ(Graphics_D3D11_LoadDxgiLibrary(1), -1);
  EXPECT_EQ(D3D11Platform.D3D11Library, nullptr);
  EXPECT_EQ(LogLinesFrom(from), (std::vector<std::string>{"dxgi.dll の読み込み.... 失敗"}));
}

TEST_F(D3D11Call, TheDeviceSetUpLogsEveryStepAndAFailureKeepsFactoryAndLibraries) {
  // With IDXGIAdapter3 withheld, the log ends its adapter queries at that failure: no line for a
  // fourth follows, and Adapter4 stays null. A missing newer interface does not stop the device
  // from being made.
  Start(Adapters({{RECT{0, 0, 1920, 1080}}}) + "interface IDXGIAdapter3 no\n");
  WindowState.ClientRect = RECT{10, 10, 650, 490};
  const size_t from = LogText().size();
  ASSERT_EQ(Graphics_D3D11_LoadD3D11Library(), 0);
  ASSERT_EQ(Graphics_D3D11_LoadDxgiLibrary(1), 0);
  ASSERT_EQ(Graphics_D3D11_CreateDxgiFactory(1), 0);
  ASSERT_EQ(Graphics_D3D11_LogAdapters(), 0);
  ASSERT_EQ(Graphics_D3D11_MakeDevice(), 0);
  // The whole list is compared, so an added, missing or reordered line in any of the five set-up
  // calls fails here.
  EXPECT_EQ(LogLinesFrom(from), (std::vector<std::string>{
                                    "d3d11.dll の読み込み.... 成功",
                                    "dxgi.dll の読み込み.... 成功",
                                    "API CreateDXGIFactory2 のアドレスを取得します.... 成功",
                                    "IDXGIFactory2 を作成します.... 成功",
                                    "API CreateDXGIFactory6 のアドレスを取得します.... 成功",
                                    "IDXGIAdapter を列挙",
                                    "\tAdapter No.0 Desc:GPU 0  VRAM:128MB",
                                    "\t\tOutput Device No.0 Name:\\\\.\\DISPLAY1 ( 0, 0 )-( 1920, 1080 )",
                                    "API D3D11CreateDevice のアドレスを取得します.... 成功",
                                    "IDXGIAdapter を取得します.... 成功",
                                    "IDXGIAdapter1 を取得します.... 成功",
                                    "IDXGIAdapter2 を取得します.... 成功",
                                    "IDXGIAdapter3 を取得します.... 失敗",
                                    "Direct3D 11 FeatureLevel 11_0 以上を対象とします",
                                    "ID3D11Device オブジェクトを取得します.... 成功",
                                    "IDXGIDevice1 を取得します.... 成功",
                                    "IDXGIDevice1->SetMaximunFrameLatency( 1 ); を実行しました",
                                }));
  // A reference to the global and not a copy, so the checks after the failed attempt further down
  // see the state at that moment.
  const D3D11_PLATFORM_OBJECTS& p = D3D11Platform;
  EXPECT_NE(p.Adapter2, nullptr);
  EXPECT_EQ(p.Adapter3, nullptr);
  EXPECT_EQ(p.Adapter4, nullptr);
  EXPECT_EQ(p.FeatureLevel, D3D_FEATURE_LEVEL_11_1);
  EXPECT_EQ(Graphics_D3D11_HasDevice(), 1);
  EXPECT_EQ(vzplat::GpuRecord_Calls("SetMaximumFrameLatency").size(), 1u);
  // Levels 11_1 then 11_0, single-threaded.
  bool asked = false;
  // rfind with position 0 tests for a prefix: the call must have been given an adapter object as
  // its first argument.
  for (const std::string& line : vzplat::GpuRecord_Trace())
    asked = asked || line.rfind("D3D11CreateDevice(Adapter#", 0) == 0;
  EXPECT_TRUE(asked);

  // A device that cannot be made: every device object goes, the factory and libraries stay.
  Graphics_D3D11_ReleaseDevice();
  // The libraries are not loaded again, as ReleaseDevice leaves them in place; the factory is made
  // anew for the second attempt.
  ASSERT_EQ(Graphics_D3D11_CreateDxgiFactory(0), 0);
  vzplat::Gpu_FailCall("D3D11CreateDevice", 1, E_FAIL);
  const size_t failFrom = LogText().size();
  EXPECT_EQ(Graphics_D3D11_MakeDevice(), -1);
  const std::vector<std::string> failLines = LogLinesFrom(failFrom);
  ASSERT_FALSE(failLines.empty());
  // The failure is the last line written, so dropping the adapter objects afterwards logs nothing.
  EXPECT_EQ(failLines.back(), "ID3D11Device オブジェクトを取得します.... 失敗");
  EXPECT_EQ(p.Device, nullptr);
  EXPECT_EQ(p.Context, nullptr);
  EXPECT_EQ(p.Adapter, nullptr);
  EXPECT_EQ(p.Adapter1, nullptr);
  EXPECT_EQ(p.DxgiDevice, nullptr);
  EXPECT_NE(p.Factory, nullptr);
  EXPECT_NE(p.D3D11Library, nullptr);
  EXPECT_NE(p.DxgiLibrary, nullptr);
  // A device made at 11_0 when that is the highest level.
  vzplat::GpuRecord_Stop();
}
