// Starting and ending the graphics module: its handle types, the back end, the software screens,
// the drawing defaults and the first presents; the selection of the back end before the library
// runs; the scratch buffers of the back ends and the five standard pixel formats.
#include "RoVirozeru.h"
#include "RoVirozeruLight.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "RoZuzi2REdidod4.h"
#include "VeRiru.h"
#include "VzBaseImage.h"
#include "VzFont.h"
#include "VzLog.h"
#include "VzMath.h"
#include "VzMemory.h"
#include "Windows/VzGraphicsHw.h"
#include "Windows/VzSystemWin.h"
#include "ZaDezoz.h"

#include <cstring>

namespace VuZor {

// Brings the graphics module up and down and holds its shared state in GraphicsSystem. Before the
// library runs, the selection setters record which back end is wanted; Graphics_Startup then picks
// screen defaults, creates the handle types, starts the back end, falls to software screens when
// no device is ready, resets the drawing state and presents a few cleared frames.
// Graphics_Shutdown undoes this and also serves as the cleanup path when a later startup step
// fails. The started flag ties the two together: startup does nothing while it is set, and
// shutdown does little while it is clear.
GRAPHICS_SYSTEM_STATE GraphicsSystem{};

namespace {

const char kModule[] = "RoVirozeruStartup.cpp";

int DeleteAllOf(int type) {
  // A type whose manager is absent or not initialized yields -1 instead of being walked, so
  // shutdown can call this for types that were never set up.
  HANDLE_TYPE_MANAGER* m = Handle_GetManager(type);
  return m && m->InitializeFlag ? Handle_DeleteAll(type, nullptr) : -1;
}

// The cast relies on HANDLE_HEADER lying at the very start of GRAPH_RECORD; moving it would break
// the filter.
int KeepGraph(HANDLE_HEADER* h) { return Graphics_DeleteAllFilter(reinterpret_cast<GRAPH_RECORD*>(h)); }

int LibraryRunning() { return System_IsInitialized(); }

void FreeTempBuffers() {
  for (GRAPHICS_TEMP_BUFFER& b : GraphicsSystem.tempBuffer) {
    Memory_Free(b.data);
    b = GRAPHICS_TEMP_BUFFER{};
  }
}

}  // namespace

void Graphics_ResetModuleState() {
  // Screens and scratch buffers are released first because the assignments below overwrite the
  // state that refers to them, and the blocks could no longer be freed.
  Graphics_ReleaseSoftwareScreens();
  FreeTempBuffers();
  GraphicsSystem = GRAPHICS_SYSTEM_STATE{};
  GraphicsScreen = GRAPHICS_SCREEN_STATE{};
  // A zero size is what Graphics_Startup takes as "not chosen", upon which it falls back to 640 by
  // 480.
  Graphics_SetScreenSizeRaw(0, 0);
  GraphicsScreen.chosenDisplayMode = DISPLAY_MODE{-1, -1, -1, -1};
  GraphicsPresent = GRAPHICS_PRESENT_STATE{};
  MemImg_SetScreen32Bit(0);
}

int Graphics_IsStarted() { return GraphicsSystem.started; }
int Graphics_HardwarePath() { return GraphicsSystem.deviceReady; }
int Graphics_IsPresenting() { return GraphicsSystem.presenting; }

// Before the library runs this answers with the wish, afterwards with the fact. If hardware is
// wanted but no device becomes ready, the answer goes from 1 to 0.
int Graphics_UsesHardware() {
  if (!LibraryRunning()) return GraphicsSystem.notUseHardware == 0 ? 1 : 0;
  return GraphicsSystem.deviceReady;
}

int Graphics_Startup() {
  GRAPHICS_SYSTEM_STATE& g = GraphicsSystem;
  if (g.started) return 0;
  GRAPHICS_SCREEN_STATE& s = GraphicsScreen;
  if (s.screenWidth == 0 || s.screenHeight == 0) Graphics_SetScreenSizeRaw(640, 480);
  if (s.colorDepth == 0) {
    s.colorDepth = 16;
    MemImg_SetScreen32Bit(0);
  }

  Graphics_InitGraphHandles();
  Graphics_InitShaderHandles();
  Graphics_InitShaderConstantBufferHandles();
  Graphics_InitBufferHandles();  // vertex, then index buffers
  Graphics_InitShadowMapHandles();

  if (GraphicsHw_Initialize() < 0) {
    Graphics_Shutdown();
    return -1;
  }
  // Set before the remaining steps because Graphics_Shutdown returns early while it is 0; a
  // failure further down needs the full teardown.
  g.started = 1;

  if (g.deviceReady) {
    GraphicsHw_InitDeviceState();
  } else if (Graphics_CreateSoftwareScreens() < 0) {
    // A screen that cannot be drawn into is no screen: the caller's fallback chain takes over.
    Graphics_Shutdown();
    return -1;
  }

  // Needs the screens to exist already: the reset selects a draw target and asks for its size to
  // set the clip area.
  Graphics_ResetDrawState();
  MemImg_InitManager();
  Font_InitFontManager();
  Mask_Initialize();

  if (GraphicsHw_AfterStartup() < 0) {
    Graphics_Shutdown();
    return -1;
  }

  // Nothing has been drawn yet, so these passes need no pacing: waiting for the vertical blank
  // on each would only delay the first frame by a refresh apiece.
  GraphicsPresent.startupPresents = 1;
  // The presenting flag is raised only around the flip, so Graphics_IsPresenting stays 0 during
  // the clear.
  for (int i = 0; i < 6; ++i) {
    Graphics_ClearTarget(nullptr);
    g.presenting = 1;
    GraphicsHw_ScreenFlip();
    g.presenting = 0;
  }
  GraphicsPresent.startupPresents = 0;
  return 0;
}

int Graphics_Shutdown() {
  GRAPHICS_SYSTEM_STATE& g = GraphicsSystem;
  // Runs ahead of the started check, so fonts are ended even when the module itself never started.
  Font_Terminate();
  if (!g.started) return 0;
  // Raised here and in the creation settings for the whole teardown, so that code called from the
  // deletions can tell it apart from an ordinary delete.
  g.shuttingDown = 1;
  Graphics_CreateSettings().ShuttingDown = 1;

  Mask_Terminate();
  Model_DeleteAllModels();
  Model_DeleteAllBases();
  Live2D_DeleteAllModels();

  if (HANDLE_TYPE_MANAGER* m = Handle_GetManager(HANDLE_TYPE_GRAPH); m && m->InitializeFlag)
    Handle_DeleteAll(HANDLE_TYPE_GRAPH, KeepGraph);
  DeleteAllOf(HANDLE_TYPE_SHADOWMAP);
  GraphicsHw_ReleaseSysMemCaches();
  DeleteAllOf(HANDLE_TYPE_VERTEX_BUFFER);
  DeleteAllOf(HANDLE_TYPE_INDEX_BUFFER);
  if (g.started) DeleteAllOf(HANDLE_TYPE_SHADER_CONSTANT_BUFFER);
  if (g.started) DeleteAllOf(HANDLE_TYPE_SHADER);
  Graphics_DeleteAllLights();
  // The default light is deleted by its own handle, which is then set to -1 so that no stale
  // handle stays behind.
  Graphics_DeleteLight(LightState.defaultLight);
  LightState.defaultLight = -1;

  Graphics_ReleaseSoftwareScreens();
  GraphicsHw_Terminate();
  Graphics_FreeShapeBuffers();
  FreeTempBuffers();

  // Types are ended only after their handles were deleted above and the back end has terminated.
  for (int type : {HANDLE_TYPE_SHADOWMAP, HANDLE_TYPE_VERTEX_BUFFER, HANDLE_TYPE_INDEX_BUFFER, HANDLE_TYPE_SHADER,
                   HANDLE_TYPE_SHADER_CONSTANT_BUFFER})
    Handle_TermType(type);
  Graphics_TermGraphHandles();

  g.shuttingDown = 0;
  Graphics_CreateSettings().ShuttingDown = 0;
  // Cleared last, after which Graphics_Startup may run again.
  g.started = 0;
  return 0;
}

// ---- Selection of the back end ----

int Graphics_SetHardwareWanted(int flag) {
  if (LibraryRunning()) return -1;
  GraphicsSystem.notUseHardware = flag == 0;
  return 0;
}

int Graphics_GetHardwareWanted() { return GraphicsSystem.notUseHardware == 0 ? 1 : 0; }

int GraphicsHw_SetUseDirect3D11(int flag) {
  if (LibraryRunning()) return -1;
  GraphicsSystem.forbidDirect3D11 = flag == 0;
  return 0;
}

int GraphicsHw_SetUseSoftwareAdapter(int flag) {
  if (LibraryRunning()) return -1;
  GraphicsSystem.refuseSoftwareAdapter = flag == 0;
  return 0;
}

// The unsigned cast rejects negative types together with those above 3. Type 0 turns hardware off,
// drops the Ex variant through the nested call with type 1, and forbids Direct3D 11; type 3 lifts
// both prohibitions.
int GraphicsHw_SetBackendType(int type) {
  if (LibraryRunning() || static_cast<unsigned>(type) > 3) return -1;
  GRAPHICS_SYSTEM_STATE& g = GraphicsSystem;
  switch (type) {
    case 0:
      g.notUseHardware = 1;
      GraphicsHw_SetBackendType(1);
      g.forbidDirect3D11 = 1;
      break;
    case 1:
    case 2:
      Graphics_D3D9_SetUseEx(type == 2 ? 1 : 0);
      break;
    default:
      g.notUseHardware = 0;
      g.forbidDirect3D11 = 0;
      break;
  }
  return 0;
}

// Goes further than Graphics_SetHardwareWanted: switching hardware off also resets the Direct3D 9
// choice to the variant without Ex.
int GraphicsHw_SetUseHardware(int flag) {
  if (LibraryRunning()) return -1;
  GraphicsSystem.notUseHardware = flag == 0;
  if (flag == 0) GraphicsHw_SetBackendType(1);
  return 0;
}

// Unlike the other selectors this one is accepted while the library runs. The flag is stored in
// any case, and a live Direct3D 9 device gets it at once: dialog box mode is switched off first,
// then on again if wanted.
int GraphicsHw_SetUseGdi(int flag) {
  GraphicsSystem.keepGdiUsable = flag;
  if (LibraryRunning() && GRAPHICS_API_TYPE == 1 && Graphics_D3D9_HasDevice()) {
    Graphics_D3D9_DeviceSetDialogBoxMode(0);
    if (flag) Graphics_D3D9_DeviceSetDialogBoxMode(1);
  }
  return 0;
}

int GraphicsHw_GetUseGdi() { return GraphicsSystem.keepGdiUsable; }

// ---- Scratch buffers and standard formats ----

int Graphics_EnsureTempBuffer(int index, size_t size) {
  if (static_cast<unsigned>(index) > 2) return -1;
  GRAPHICS_TEMP_BUFFER& b = GraphicsSystem.tempBuffer[index];
  if (size <= b.capacity && b.data) return 0;
  void* grown = Memory_Realloc(b.data, size, kModule, __LINE__);
  if (!grown) {
    // A failed growth gives up the old block as well, so the slot ends up empty and consistent
    // rather than too small.
    Memory_Free(b.data);
    b = GRAPHICS_TEMP_BUFFER{};
    return -1;
  }
  b.data = grown;
  b.capacity = size;
  return 0;
}

// The table is filled on the first valid request and lives in static storage, so callers must not
// free the result. An index outside 0 to 4 gives null. Entry 0 has masks of 5, 6 and 5 bits, 16 in
// total; entries 3 and 4 differ in that the first and third masks trade places.
const COLOR_FORMAT* Graphics_GetStandardColorFormat(int index) {
  static COLOR_FORMAT formats[5];
  static bool built = false;
  if (index < 0 || index > 4) return nullptr;
  if (!built) {
    BaseImage_MakeColorFormat(&formats[0], 16, 0xF800, 0x07E0, 0x001F, 0, 0, 0, 0);
    BaseImage_MakeColorFormat(&formats[1], 16, 0xF800, 0x07C0, 0x003E, 0, 0, 0, 0);
    BaseImage_MakeColorFormat(&formats[2], 16, 0x7C00, 0x03E0, 0x001F, 0, 0, 0, 0);
    BaseImage_MakeColorFormat(&formats[3], 32, 0xFF, 0xFF00, 0xFF0000, 0, 0, 0, 0);
    BaseImage_MakeColorFormat(&formats[4], 32, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0);
    built = true;
  }
  return &formats[index];
}

}  // namespace VuZor
