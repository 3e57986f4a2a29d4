// The device's recording mode: the same objects without GL, answering from a script and keeping a
// trace; failure injection; reference counts.
#include <gtest/gtest.h>

#include <cstring>

#include "GpuTestUtil.h"

using vztest::GpuDevice;

namespace {

// Drives the device layer in its recording mode and, in one test, in its headless GL mode,
// comparing exact trace lines, result codes and the counts that Release returns. A recording test
// calls Start with a script before it makes a GpuDevice, so that the script already governs the
// device's creation. The script and the injected failures live in the layer and not in a device,
// so TearDown resets both after each fixture test, even one that never recorded. The last test
// needs no device: it checks a table of renderer names.
class GpuRecordTest : public ::testing::Test {
 protected:
  // Returns void because ASSERT_TRUE needs that. A refused script prints the recorder's own
  // message, which names the line it stopped at.
  void Start(const std::string& script) {
    std::string error;
    ASSERT_TRUE(vzplat::GpuRecord_Start(script, &error)) << error;
  }
  void TearDown() override {
    vzplat::Gpu_ClearFailures();
    vzplat::GpuRecord_Stop();
  }
};

}  // namespace

TEST_F(GpuRecordTest, TheTraceOfAKnownSequence) {
  Start("");
  {
    // The inner block makes ~GpuDevice run before the trace is read. The expected trace ends in a
    // ClearState that the test never calls itself; it belongs to that teardown.
    GpuDevice gpu;
    ASSERT_EQ(gpu.Make(), S_OK);
    D3D11_BUFFER_DESC d{16, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    ID3D11Buffer* buffer = nullptr;
    ASSERT_EQ(gpu.device->CreateBuffer(&d, nullptr, &buffer), S_OK);
    gpu.context->VSSetConstantBuffers(1, 1, &buffer);
    gpu.context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    gpu.context->Draw(6, 0);
    // Released while still bound to slot 1. Reference counting leaves no line in the expected
    // trace.
    buffer->Release();
  }
  // Objects appear by type and number, structures by field, and enums by value: the triangle list
  // is 4, the constant buffer bind flag 0x4.
  EXPECT_EQ(vzplat::GpuRecord_Trace(),
            (std::vector<std::string>{
                "D3D11CreateDevice(null, 1, 2) -> S_OK Device#1",
                "Device#1.CreateBuffer({bytes 16 usage 0 bind 0x4 cpu 0x0 misc 0x0}, null) -> S_OK Buffer#1",
                "Context#1.VSSetConstantBuffers(1, 1, [Buffer#1])",
                "Context#1.IASetPrimitiveTopology(4)",
                "Context#1.Draw(6, 0)",
                "Context#1.ClearState()",
            }));
  // Selects by bare method name but gives back the whole trace line, object and arguments
  // included.
  EXPECT_EQ(vzplat::GpuRecord_Calls("Draw"), (std::vector<std::string>{"Context#1.Draw(6, 0)"}));
}

TEST_F(GpuRecordTest, ScriptedAnswersAndFailures) {
  // One rule a line. Format 71 is BC1_UNORM with no support bits; format 28 is R8G8B8A8_UNORM with
  // 2 quality levels at 4 samples. A failure names the call, then which one fails ("2" the second,
  // "*" every one), then an optional code; without a code it is E_FAIL, as the Map checks show.
  Start("feature-level 11_0\nformat 71 0\nmultisample 28 4 2\nfail CreateTexture2D 2 0x8007000E\nfail Map *\n");
  GpuDevice gpu;
  ASSERT_EQ(gpu.Make(), S_OK);
  // Make offers 11_1 first and 11_0 second, so the script's level forces the second choice.
  EXPECT_EQ(gpu.level, D3D_FEATURE_LEVEL_11_0);
  // Starts at 1 so that the zero below proves the failing call wrote its output.
  UINT support = 1;
  EXPECT_TRUE(FAILED(gpu.device->CheckFormatSupport(DXGI_FORMAT_BC1_UNORM, &support)));
  EXPECT_EQ(support, 0u);
  // A format the script does not mention still answers with ordinary support.
  EXPECT_EQ(gpu.device->CheckFormatSupport(DXGI_FORMAT_R8G8B8A8_UNORM, &support), S_OK);
  EXPECT_NE(support & D3D11_FORMAT_SUPPORT_RENDER_TARGET, 0u);
  UINT levels = 0;
  EXPECT_EQ(gpu.device->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 4, &levels), S_OK);
  EXPECT_EQ(levels, 2u);
  // The second texture fails, the first and third are made.
  D3D11_TEXTURE2D_DESC d{4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DYNAMIC,
                         D3D11_BIND_SHADER_RESOURCE, D3D11_CPU_ACCESS_WRITE, 0};
  ID3D11Texture2D* t[3] = {};
  EXPECT_EQ(gpu.device->CreateTexture2D(&d, nullptr, &t[0]), S_OK);
  // The script's 0x8007000E is E_OUTOFMEMORY. The rule is spent on this call alone, so the third
  // texture succeeds.
  EXPECT_EQ(gpu.device->CreateTexture2D(&d, nullptr, &t[1]), E_OUTOFMEMORY);
  EXPECT_EQ(t[1], nullptr);
  EXPECT_EQ(gpu.device->CreateTexture2D(&d, nullptr, &t[2]), S_OK);
  D3D11_MAPPED_SUBRESOURCE m{};
  EXPECT_EQ(gpu.context->Map(t[0], 0, D3D11_MAP_WRITE_DISCARD, 0, &m), E_FAIL);
  EXPECT_EQ(gpu.context->Map(t[2], 0, D3D11_MAP_WRITE_DISCARD, 0, &m), E_FAIL);
  EXPECT_EQ(m.pData, nullptr);
  t[0]->Release();
  t[2]->Release();
  // A device above the script's level is refused.
  GpuDevice high;
  // With 11_1 as the only level offered there is nothing lower to fall back to, unlike in Make.
  const D3D_FEATURE_LEVEL only111 = D3D_FEATURE_LEVEL_11_1;
  EXPECT_EQ(vztest::CreateDeviceFunction()(nullptr, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, &only111, 1,
                                           D3D11_SDK_VERSION, &high.device, &high.level, &high.context),
            E_INVALIDARG);
  // A script the recorder cannot read says where.
  std::string error;
  // The first line is valid, so the reported number 2 shows that lines are counted from 1.
  EXPECT_FALSE(vzplat::GpuRecord_Start("adapter \"a\"\nwhat now\n", &error));
  EXPECT_EQ(error, "line 2: cannot read \"what now\"");
}

TEST_F(GpuRecordTest, ResourcesHoldRealBytesAndViewsKeepTheirTextures) {
  Start("");
  GpuDevice gpu;
  ASSERT_EQ(gpu.Make(), S_OK);
  uint8_t pixels[4 * 4 * 4];
  // Each byte holds its own offset, so a byte the patch missed can be recognised by its value.
  for (int i = 0; i < 64; ++i) pixels[i] = static_cast<uint8_t>(i);
  ID3D11Texture2D* texture = gpu.Texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE,
                                         D3D11_USAGE_DEFAULT, pixels, 16);
  const uint8_t patch[8] = {200, 201, 202, 203, 204, 205, 206, 207};
  // Left 1, top 2, front 0, right 3, bottom 3, back 1, with the far edges exclusive: two texels of
  // one row, 8 bytes. At 16 bytes a row they land at offsets 2 * 16 + 4 = 36 to 43.
  const D3D11_BOX box{1, 2, 0, 3, 3, 1};
  gpu.context->UpdateSubresource(texture, 0, &box, patch, 8, 0);
  std::vector<uint8_t> back = gpu.Read(texture);
  ASSERT_EQ(back.size(), 64u);
  EXPECT_EQ(back[0], 0);
  EXPECT_EQ(back[2 * 16 + 4], 200);
  EXPECT_EQ(back[2 * 16 + 11], 207);
  // Offset 44 is the first byte past the box and still holds 44.
  EXPECT_EQ(back[2 * 16 + 12], 44);

  ID3D11ShaderResourceView* view = nullptr;
  ASSERT_EQ(gpu.device->CreateShaderResourceView(texture, nullptr, &view), S_OK);
  EXPECT_EQ(texture->Release(), 1u);  // the view's reference
  D3D11_TEXTURE2D_DESC d{};
  ID3D11Resource* resource = nullptr;
  // GetResource adds a reference for the caller, so the Release below comes back to 1, the one the
  // view holds.
  view->GetResource(&resource);
  static_cast<ID3D11Texture2D*>(resource)->GetDesc(&d);
  EXPECT_EQ(d.Width, 4u);
  EXPECT_EQ(resource->Release(), 1u);
  // Bound views are held by the context too, until it lets them go.
  gpu.context->PSSetShaderResources(0, 1, &view);
  // The remaining reference is the context's binding; the test has given up its own.
  EXPECT_EQ(view->Release(), 1u);
  ID3D11ShaderResourceView* none = nullptr;
  // Binding null drops that last reference, so neither the view nor its texture may be used after
  // this.
  gpu.context->PSSetShaderResources(0, 1, &none);
  // Optional interfaces follow the script.
  IUnknown* dxgi = nullptr;
  EXPECT_EQ(gpu.device->QueryInterface(IID_IDXGIDevice1, reinterpret_cast<void**>(&dxgi)), S_OK);
  dxgi->Release();
}

TEST_F(GpuRecordTest, FailuresAreInjectedInTheGlModeToo) {
  vzplat::Gpu_SetHeadless(true);
  // A count of 0 fails every call, as the two attempts below show, until the failures are cleared.
  vzplat::Gpu_FailCall("CreateSamplerState", 0, E_OUTOFMEMORY);
  GpuDevice gpu;
  ASSERT_EQ(gpu.Make(), S_OK);
  D3D11_SAMPLER_DESC s{};
  s.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
  s.AddressU = s.AddressV = s.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  s.MaxAnisotropy = 1;
  s.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
  ID3D11SamplerState* sampler = nullptr;
  EXPECT_EQ(gpu.device->CreateSamplerState(&s, &sampler), E_OUTOFMEMORY);
  EXPECT_EQ(gpu.device->CreateSamplerState(&s, &sampler), E_OUTOFMEMORY);
  vzplat::Gpu_ClearFailures();
  EXPECT_EQ(gpu.device->CreateSamplerState(&s, &sampler), S_OK);
  sampler->Release();
  // The GL face has no newer DXGI interfaces but IDXGIAdapter1, and names its adapter after the
  // renderer; the tests' renderer, Mesa's llvmpipe, is a software adapter.
  HMODULE dxgi = vzplat::LoadLibraryA("dxgi.dll");
  EXPECT_EQ(vzplat::GetProcAddress(dxgi, "CreateDXGIFactory2"), nullptr);
  auto create = reinterpret_cast<PFN_CREATE_DXGI_FACTORY>(
      reinterpret_cast<void*>(vzplat::GetProcAddress(dxgi, "CreateDXGIFactory1")));
  ASSERT_NE(create, nullptr);
  IDXGIFactory1* factory = nullptr;
  ASSERT_EQ(create(IID_IDXGIFactory1, reinterpret_cast<void**>(&factory)), S_OK);
  // Receives only refused queries, so there is never anything in it to release.
  void* newer = nullptr;
  EXPECT_EQ(factory->QueryInterface(IID_IDXGIFactory6, &newer), E_NOINTERFACE);
  EXPECT_EQ(factory->QueryInterface(IID_IDXGIFactory2, &newer), E_NOINTERFACE);
  IDXGIAdapter* adapter = nullptr;
  ASSERT_EQ(factory->EnumAdapters(0, &adapter), S_OK);
  IDXGIAdapter1* adapter1 = nullptr;
  // The query gives a reference of its own, so adapter1 and adapter are released separately.
  ASSERT_EQ(adapter->QueryInterface(IID_IDXGIAdapter1, reinterpret_cast<void**>(&adapter1)), S_OK);
  EXPECT_EQ(adapter1->QueryInterface(IID_IDXGIAdapter2, &newer), E_NOINTERFACE);
  DXGI_ADAPTER_DESC1 desc{};
  ASSERT_EQ(adapter1->GetDesc1(&desc), S_OK);
  EXPECT_NE(desc.Description[0], 0);
  // Compared for equality, not tested as a bit: no other flag may be set.
  EXPECT_EQ(desc.Flags, static_cast<UINT>(DXGI_ADAPTER_FLAG_SOFTWARE));
  adapter1->Release();
  IDXGIOutput* output = nullptr;
  EXPECT_EQ(adapter->EnumOutputs(0, &output), S_OK);
  EXPECT_EQ(output->QueryInterface(IID_IDXGIOutput1, &newer), E_NOINTERFACE);
  output->Release();
  IDXGIAdapter* second = nullptr;
  EXPECT_EQ(factory->EnumAdapters(1, &second), DXGI_ERROR_NOT_FOUND);
  adapter->Release();
  void* device1 = nullptr;
  // The same query succeeds in the recording mode with an empty script.
  EXPECT_EQ(gpu.device->QueryInterface(IID_IDXGIDevice1, &device1), E_NOINTERFACE);
  factory->Release();
}

// Renderer strings as the drivers report them: those that rasterize on the processor (Mesa's own,
// also under zink or behind virgl, and Microsoft's basic render driver under Mesa's D3D12 driver)
// make a software adapter, in any letter case; a GPU's never does, though some name LLVM.
TEST(GpuSoftwareRenderer, RendererStrings) {
  // A wrapper is judged by what it wraps: virgl around llvmpipe is software, virgl around a GPU or
  // alone is not. The radeonsi and SVGA3D rows hold the letters LLVM and must still be false.
  const struct {
    const char* renderer;
    bool software;
  } kCases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"Mesa DRI swrast", true},
      {"zink (llvmpipe (LLVM 15.0.6, 256 bits))", true},
      {"zink Vulkan 1.3(llvmpipe (LLVM 15.0.7, 256 bits) (MESA_LLVMPIPE))", true},
      {"D3D12 (Microsoft Basic Render Driver)", true},
      {"d3d12 (MICROSOFT BASIC RENDER DRIVER)", true},
      {"virgl (llvmpipe (LLVM 15.0.6, 256 bits))", true},
      {"LLVMPIPE (LLVM 12.0.0, 128 bits)", true},
      {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
      {"virgl (Mesa Intel(R) UHD Graphics 620 (KBL GT2))", false},
      {"virgl", false},
      {"SVGA3D; build: RELEASE; LLVM;", false},
      {"D3D12 (NVIDIA GeForce RTX 3080)", false},
      {"zink (AMD Radeon RX 6600 (RADV NAVI23))", false},
      {"D3D12 (Unknown)", false},
      {"", false},
  };
  // The name is printed in quotes so that a failure on the empty string can be seen.
  for (const auto& c : kCases)
    EXPECT_EQ(vzplat::Gpu_IsSoftwareRenderer(c.renderer), c.software) << '"' << c.renderer << '"';
}
