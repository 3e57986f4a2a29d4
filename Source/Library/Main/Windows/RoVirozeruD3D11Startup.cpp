// The life of the Direct3D 11 back end: start-up in its order with a full teardown on failure, the
// screen's default depth buffer, the second stage, the in-place rebuild that releases every device
// object and makes those of the handles again, and the end.
#include <cstring>

#include "RoVirozeru.h"
#include "RoVirozeruD3D11Resource.h"
#include "RoVirozeruD3D11Shader.h"
#include "RoVirozeruLight.h"
#include "RoVirozeruMatrix.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VeRiru.h"
#include "VzChar.h"
#include "VzGraphicsHw.h"
#include "VzHandle.h"
#include "VzInput.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "VzMovie.h"
#include "VzWindow.h"
#include "ZaDezozD3D11.h"

namespace VuZor {

// Brings the Direct3D 11 back end up, rebuilds it in place and takes it down. Start-up makes the
// device and then everything that depends on it; a failing step runs the same teardown that the
// rebuild and the end use. The rebuild first releases the device objects of the handles, tears
// down and starts again, then makes those objects anew from what the handle records keep in
// memory. After that it restores the mask, the output window, the clip area and the matrices. The
// expanded shader programs outlive a rebuild and are freed only at the end or after a failed first
// start.
D3D11_DEPTH_BUFFER D3D11DepthBuffer;
D3D11_MASK_FORMATS D3D11MaskFormats;

namespace {

bool FullScreenWithMode() { return WindowState.WindowModeFlag == 0 && Graphics_GetFullScreenModeInEffect() != 0; }

// backendData points to a slot that holds the device object. The reference lets callers release,
// null or refill that slot in place.
ID3D11Buffer*& DeviceBuffer(BUFFER_HANDLE_RECORD* record) { return *static_cast<ID3D11Buffer**>(record->backendData); }
void*& ShaderObject(SHADER_RECORD* record) { return *static_cast<void**>(record->backendData); }

}  // namespace

// ---- Start-up -----------------------------------------------------------------------------------

int Graphics_D3D11_Startup() {
  // Stays 0 until the last step has succeeded, so a failed start-up never leaves the back end
  // marked as ready.
  GraphicsSystem.deviceReady = 0;
  auto fail = [] {
    Graphics_D3D11_TerminateDeviceObjects();
    return -1;
  };
  // The order matters: the libraries come before the device, and the device before every buffer,
  // shader, layout and texture made with it.
  if (Graphics_D3D11_LoadD3D11Library() < 0) return fail();
  if (Graphics_D3D11_LoadDxgiLibrary(1) < 0) return fail();
  if (Graphics_D3D11_CreateDeviceAndReport() != 0) return fail();
  if (Graphics_D3D11_CreateVertexBuffers() != 0) return fail();
  if (Graphics_D3D11_CreateBaseShaders() != 0) return fail();
  if (Graphics_D3D11_CreateConstantBuffers() != 0) return fail();
  if (Graphics_D3D11_CreateBaseInputLayouts() != 0) return fail();
  // The result is not tested, so start-up goes on whatever this step returns.
  Graphics_D3D11_CreateMaxBrightnessVolumeTexture();
  if (Graphics_D3D11_InitStretchCopy() != 0) return fail();
  if (Graphics_D3D11_MakeDepthStencil() != 0) return fail();
  // The sub back buffer is made only in full screen with a non-zero mode in effect; a windowed
  // start skips it.
  if (FullScreenWithMode() && Graphics_D3D11_CreateSubBackBuffer() != 0) return fail();
  GraphicsSystem.deviceReady = 1;
  return 0;
}

int Graphics_D3D11_InitEntry() {
  Model_D3D11_RegisterBodies();
  if (Graphics_D3D11_Startup() != 0) {
    // Nothing ends a back end that did not start: the programs it expanded go now, not at the end.
    Graphics_D3D11_FreeShaderCode();
    Graphics_D3D11_FreeModelShaderCode();
    return -1;
  }
  // The mask's surfaces: its drawing buffer in the screen's format, its image in the 8-bit format.
  D3D11MaskFormats.color = DXGI_FORMAT_R8G8B8A8_UNORM;
  D3D11MaskFormats.alpha = static_cast<DXGI_FORMAT>(D3D11_TEXTURE_FORMAT_TABLE[50]);
  return 0;
}

// Any earlier device is released first, so this can run again. The factory comes before the
// adapter list and the device, and the device before the output window.
int Graphics_D3D11_CreateDeviceAndReport() {
  Graphics_D3D11_ReleaseDevice();
  if (Graphics_D3D11_CreateDxgiFactory(1) < 0) return -1;
  if (Graphics_D3D11_LogAdapters() < 0) return -1;
  if (Graphics_D3D11_MakeDevice() < 0) return -1;
  const int slot = Graphics_D3D11_AddOutputWindow(Window_GetDrawWindowHandle(), 1);
  if (slot < 0) return -1;
  // The draw window is treated as output window 0; the returned slot is only tested for failure.
  // The teardown likewise looks at slot 0 when it leaves full screen.
  D3D11OutputWindows.mainIndex = 0;
  Graphics_D3D11_ReportCapabilities();
  return 0;
}

int Graphics_D3D11_AfterStartup() {
  Graphics_D3D11_StateReapplyAll();
  Graphics_D3D11_ClearDrawScreen(nullptr);
  Char_ConvertString("DirectX 11", -1, CHAR_CODE_FORMAT_ASCII, WindowState.GraphicsApiName,
                     sizeof WindowState.GraphicsApiName, Char_GetCurrentCharFormat());
  Log_AddTextUtf16(u"グラフィックス API : DirectX 11\n");
  return 0;
}

int Graphics_D3D11_MakeDepthStencil() {
  if (!Graphics_D3D11_HasDevice()) return -1;
  D3D11_DEPTH_BUFFER& z = D3D11DepthBuffer;
  // A repeated call replaces the old buffer. Nulling both pointers at once means that a failure
  // further down leaves nothing released behind for the teardown to release again.
  if (z.view) Graphics_D3D11_ReleaseDepthStencilView(z.view);
  if (z.texture) Graphics_D3D11_ReleaseTexture2D(z.texture);
  z.view = nullptr;
  z.texture = nullptr;
  Log_AddTextUtf16(u"深度バッファを作成します.... ");
  Graphics_GetConfiguredScreenSize(&z.width, &z.height);
  z.bitDepth = 16;
  // The screen is single-sampled: its swap chains and sub back buffer have one sample.
  const D3D11_TEXTURE2D_DESC d =
      Graphics_D3D11_PlainTextureDesc(z.width, z.height, static_cast<DXGI_FORMAT>(D3D11_DEPTH_FORMAT_TABLE[0][0]),
                                      D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL);
  if (Graphics_D3D11_DeviceCreateTexture2D(&d, nullptr, &z.texture) != S_OK) {
    z.texture = nullptr;
    Log_AddTextUtf16(u"深度バッファ用 Texture2D の作成に失敗しました\n");
    return -1;
  }
  D3D11_DEPTH_STENCIL_VIEW_DESC v{};
  // The view takes its format from the same table row as the texture, column 2 instead of 0.
  // Direct3D accepts the view only if the two formats are compatible, so a change of row must be
  // made in both places.
  v.Format = static_cast<DXGI_FORMAT>(D3D11_DEPTH_FORMAT_TABLE[0][2]);
  v.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
  // If the view fails, the texture stays in z.texture, where the next call or the teardown
  // releases it.
  if (Graphics_D3D11_DeviceCreateDepthStencilView(z.texture, &v, &z.view) != S_OK) {
    z.view = nullptr;
    Log_AddTextUtf16(u"深度バッファ用 DepthStencilView の作成に失敗しました\n");
    return -1;
  }
  Graphics_D3D11_StateSetDepthTarget(z.texture, z.view);
  // 1.0 is the far end of the depth range. Only the depth flag is given, so the stencil value 0
  // has no effect.
  Graphics_D3D11_ContextClearDepthStencilView(z.view, D3D11_CLEAR_DEPTH, 1.0f, 0);
  Log_AddTextUtf16(u"成功\n");
  return 0;
}

// ---- Device objects of handles ------------------------------------------------------------------

int Graphics_D3D11_ReleaseHandleResources() {
  // Only device objects go here. The handles, their records and the data kept in memory stay,
  // because Graphics_D3D11_RestoreHandleResources builds the objects again from them.
  GraphicsHw_ReleaseGraphAndShadowMapObjects();
  for (int type : {HANDLE_TYPE_VERTEX_BUFFER, HANDLE_TYPE_INDEX_BUFFER})
    Handle_ForEachRecord<BUFFER_HANDLE_RECORD>(type, [](BUFFER_HANDLE_RECORD* b) {
      // A load still running on the handle has to finish before its slot is read and emptied.
      Handle_WaitASyncLoad(b->header.Handle);
      ID3D11Buffer*& buffer = DeviceBuffer(b);
      if (buffer) Graphics_D3D11_ReleaseBuffer(buffer);
      buffer = nullptr;
    });
  Handle_ForEachRecord<SHADER_RECORD>(HANDLE_TYPE_SHADER, [](SHADER_RECORD* s) {
    Handle_WaitASyncLoad(s->header.Handle);
    void*& object = ShaderObject(s);
    if (!object) return;
    // The slot is an untyped pointer, so the record's kind picks the interface to release. An
    // unknown kind returns before the slot is nulled and leaves it as it was.
    switch (s->kind) {
      case SHADER_KIND_VERTEX: Graphics_D3D11_ReleaseVertexShader(static_cast<ID3D11VertexShader*>(object)); break;
      case SHADER_KIND_PIXEL: Graphics_D3D11_ReleasePixelShader(static_cast<ID3D11PixelShader*>(object)); break;
      case SHADER_KIND_GEOMETRY:
        Graphics_D3D11_ReleaseGeometryShader(static_cast<ID3D11GeometryShader*>(object));
        break;
      default: return;
    }
    object = nullptr;
  });
  // The remembered bindings may still name objects just released, and a new object could even get
  // the same address and pass for already bound.
  Graphics_D3D11_StateForgetBindings();
  return 0;
}

// Expects a started device and slots emptied by the release. It goes through graphs, shadow maps,
// buffers and shaders, and returns 0 even when a single buffer could not be made.
int Graphics_D3D11_RestoreHandleResources() {
  Handle_ForEachRecord<GRAPH_RECORD>(HANDLE_TYPE_GRAPH, [](GRAPH_RECORD* g) {
    if (g->Orig) GraphicsHw_CreateOrigImageTexture(g->Orig, 0);
  });
  Handle_ForEachRecord<SHADOWMAP_RECORD>(HANDLE_TYPE_SHADOWMAP,
                            [](SHADOWMAP_RECORD* s) { Graphics_D3D11_CreateShadowMapTextures(s, 0); });
  struct Kind {
    int type;
    UINT bind;
    const char16_t* failure;
  };
  static const Kind kKinds[] = {
      {HANDLE_TYPE_VERTEX_BUFFER, D3D11_BIND_VERTEX_BUFFER, u"頂点バッファハンドル用の頂点バッファの作成に失敗しました\n"},
      {HANDLE_TYPE_INDEX_BUFFER, D3D11_BIND_INDEX_BUFFER,
       u"インデックスバッファハンドル用のインデックスバッファの作成に失敗しました\n"},
  };
  for (const Kind& k : kKinds)
    Handle_ForEachRecord<BUFFER_HANDLE_RECORD>(k.type, [&k](BUFFER_HANDLE_RECORD* b) {
      D3D11_BUFFER_DESC d{};
      // The size in bytes of the whole buffer: 100 elements of 32 bytes give 3200.
      d.ByteWidth = static_cast<UINT>(b->elementSize * b->elementCount);
      d.Usage = D3D11_USAGE_DEFAULT;
      d.BindFlags = k.bind;
      ID3D11Buffer*& buffer = DeviceBuffer(b);
      // The return leaves only this record's callback, so one failed buffer is logged with a null
      // slot and the remaining handles are still restored.
      if (Graphics_D3D11_DeviceCreateBuffer(&d, nullptr, &buffer) != S_OK) {
        buffer = nullptr;
        Log_AddTextUtf16(k.failure);
        return;
      }
      const int handle = b->header.Handle;
      // The buffer was created without initial data, so all elements are written from the record's
      // own copy, starting at element 0.
      if (k.type == HANDLE_TYPE_VERTEX_BUFFER)
        Graphics_WriteVertexBuffer(0, b->elements, b->elementCount, handle);
      else
        Graphics_WriteIndexBuffer(0, b->elements, b->elementCount, handle);
    });
  Handle_ForEachRecord<SHADER_RECORD>(HANDLE_TYPE_SHADER, [](SHADER_RECORD* s) {
    void*& object = ShaderObject(s);
    // Shaders come back from the byte code held in the record, which therefore has to survive the
    // release.
    const SIZE_T size = static_cast<SIZE_T>(s->codeSize);
    switch (s->kind) {
      case SHADER_KIND_VERTEX:
        Graphics_D3D11_DeviceCreateVertexShader(s->code, size, nullptr, reinterpret_cast<ID3D11VertexShader**>(&object));
        break;
      case SHADER_KIND_PIXEL:
        Graphics_D3D11_DeviceCreatePixelShader(s->code, size, nullptr, reinterpret_cast<ID3D11PixelShader**>(&object));
        break;
      case SHADER_KIND_GEOMETRY:
        Graphics_D3D11_DeviceCreateGeometryShader(s->code, size, nullptr,
                                                  reinterpret_cast<ID3D11GeometryShader**>(&object));
        break;
      default: break;
    }
  });
  return 0;
}

// ---- Release, rebuild and end -------------------------------------------------------------------

int Graphics_D3D11_ReleaseDeviceObjects() {
  // The mask and the handles' objects go while the device is still there; the teardown below ends
  // with the device and the libraries.
  Mask_ReleaseScreen();
  Graphics_D3D11_ReleaseHandleResources();
  Graphics_D3D11_TerminateDeviceObjects();
  return 0;
}

// Shared by a failed start-up, the rebuild and the end, so it may meet a back end that is only
// partly built. The objects released directly here are therefore tested for null first, and their
// pointers are cleared afterwards.
int Graphics_D3D11_TerminateDeviceObjects() {
  Model_ReleaseAllVertexBuffers();
  Graphics_D3D11_ReleaseStretchCopy();
  Memory_Free(D3D11TransferBuffer.data);
  // Resets the whole record, not just the pointer, so that the next use cannot take the freed
  // buffer's old values for valid ones.
  D3D11TransferBuffer = D3D11_TRANSFER_BUFFER{};
  Graphics_D3D11_StateReleaseSamplerObjects();
  Graphics_D3D11_StateReleaseRasterizerObjects();
  Graphics_D3D11_StateReleaseDepthStencilObjects();
  Graphics_D3D11_StateReleaseBlendObjects();
  // The common vertex buffer (unbound first), the common index buffer, then the batch's buffer.
  Graphics_D3D11_ReleaseBatchBuffers();
  Graphics_D3D11_ReleaseBaseInputLayouts();
  Graphics_D3D11_ReleaseModelInputLayouts();
  Graphics_D3D11_ReleaseBaseShaders();
  Graphics_D3D11_ReleaseConstantBuffers();
  D3D11_OUTPUT_WINDOWS& o = D3D11OutputWindows;
  // DXGI does not allow a swap chain to be released while it is full screen, so it is switched to
  // windowed before the output windows go.
  if (o.fullScreenState && o.slots[0].swapChain) {
    o.fullScreenState = 0;
    Graphics_D3D11_SwapChainSetFullscreenState(o.slots[0].swapChain, FALSE, nullptr);
  }
  D3D11_DEPTH_BUFFER& z = D3D11DepthBuffer;
  if (z.view) Graphics_D3D11_ReleaseDepthStencilView(z.view);
  if (z.texture) Graphics_D3D11_ReleaseTexture2D(z.texture);
  z.view = nullptr;
  z.texture = nullptr;
  Graphics_D3D11_ReleaseSubBackBuffer();
  D3D11_MAX_BRIGHTNESS_TEXTURE& v = D3D11MaxBrightness;
  if (v.view) Graphics_D3D11_ReleaseShaderResourceView(v.view);
  if (v.texture) Graphics_D3D11_ReleaseTexture3D(v.texture);
  v = D3D11_MAX_BRIGHTNESS_TEXTURE{};
  // Goes through every slot by index, with no window given, so additional output windows are
  // released along with the main one.
  for (int i = 0; i < D3D11_MAX_OUTPUT_WINDOWS; ++i) Graphics_D3D11_ReleaseOutputWindow(nullptr, i);
  // The device goes after the objects made from it, then the factory, and the libraries last,
  // since their code has to stay loaded for the releases.
  Graphics_D3D11_ReleaseDevice();
  Graphics_D3D11_ReleaseDxgiFactory();
  Graphics_D3D11_FreeD3D11Library();
  Graphics_D3D11_FreeDxgiLibrary(1);
  Graphics_D3D11_LogLiveObjects();
  Graphics_D3D11_StateForgetBindings();
  return 0;
}

int Graphics_D3D11_Terminate() {
  Graphics_D3D11_TerminateDeviceObjects();
  // The next device's lighting buffer starts zeroed: so do the cached lights and material, or
  // equal values would never be written into it.
  Graphics_D3D11_ResetLightCache();
  std::memset(&D3D11State.material, 0, sizeof D3D11State.material);
  // A rebuild does not come through here, so it finds the programs still expanded and need not
  // unpack them again.
  Graphics_D3D11_FreeShaderCode();
  Graphics_D3D11_FreeModelShaderCode();
  return 0;
}

// With newSize 1 the given size, colour depth and refresh rate are taken over. With other values
// those four arguments are ignored, the present setup is kept and input is restarted instead.
int Graphics_D3D11_RestoreOrChangeSetup(int newSize, int width, int height, int colorBitDepth, int refreshRate) {
  Graphics_D3D11_ReleaseDeviceObjects();
  GRAPHICS_SCREEN_STATE& s = GraphicsScreen;
  if (newSize == 1) {
    Graphics_SetScreenSizeRaw(width, height);
    s.colorDepth = colorBitDepth;
    s.refreshRate = refreshRate;
  } else {
    Input_Terminate();
    Input_Initialize();
  }
  // Start-up asks for the mode in effect when it decides about the sub back buffer, so the
  // requested mode has to take effect before it runs.
  s.fullScreenModeInEffect = s.requestedFullScreenMode;
  if (Graphics_D3D11_Startup() != 0) {
    // A rebuild whose start-up fails leaves no device: every device operation answers -1 from now on.
    Log_AddTextUtf16(u"Direct3D 11 の再初期化に失敗しました\n");
    GraphicsSystem.deviceReady = 0;
    return -1;
  }
  // Handle objects can only be made once start-up has succeeded, as they need the new device.
  Graphics_D3D11_RestoreHandleResources();
  Mask_RecreateScreen();
  int w = 0, h = 0;
  Graphics_GetConfiguredScreenSize(&w, &h);
  // A window that is not changing mode only has its buffers resized to the configured size; full
  // screen or a mode change recreates the output window.
  if (WindowState.WindowModeFlag == 1 && !WindowState.ModeChanging)
    Graphics_D3D11_ResizeOutputWindowBuffers(D3D11OutputWindows.mainIndex, w, h);
  else
    Graphics_D3D11_RecreateOutputWindow(D3D11OutputWindows.mainIndex);
  // The clip area becomes the whole screen, so a smaller one set before the rebuild is not kept.
  Graphics_SetClipArea(0, 0, w, h);
  // After the rebuild, as after a restore: the front's hook, every light sent again, the matrices.
  Graphics_RunRestoreHook();
  LightState.forceResend = 1;
  TRANSFORM_STATE& t = TransformState;
  // The setters get copies, so they are not reading from the same matrices in TransformState that
  // they are there to set.
  const MATRIX_D world = t.world, view = t.view;
  Graphics_SetWorldMatrixD(&world);
  Graphics_SetViewMatrixD(&view);
  Graphics_RecomputeProjection();
  // Clears both marks, so neither the 2D nor the 3D transform counts as set on the new device.
  t.in2D = t.in3D = 0;
  // The release took the model bases' buffers with it.
  Model_SetupAllVertexBuffers(0);
  return 0;
}

}  // namespace VuZor
