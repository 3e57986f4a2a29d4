// The Live2D module's start and end, its handle type and the back ends' packed shader archives.
#include "RoZuzi2REdidod4.h"

#include "VzBase.h"
#include "VzGraphicsHw.h"
#include "VzMemory.h"
#include "Windows/VzSystemWin.h"

#include <cstring>

namespace VuZor {

LIVE2D_MODULE_STATE Live2DState;

namespace {

// No Live2D model is drawn here, so each back end's archive of compiled shaders is a valid empty
// archive (default key), packed as the library packs such texts: size-prefixed base64 of an LZ
// block. Decoded in place by the first start that picks it, and kept decoded for the process.
char g_packedD3D11[] =
    "fgAAAAEQEAAH4AAAABVloIAHQAAABAAAEUASEHDAEZB1QBGQfp/QEU/wEZDwEhAL+sEzjK/BmsbfpxC82hrG3Y8QNtoaTN+nELz4kBKRT6cQNt"
    "AQkGARkNAXEG5wEABqCgAUkU7236cYEBoTAByQZwAU0BMKlQiqXNF6FwkjVt41/N";
char g_packedD3D9[] =
    "fgAAAAEQEAAH4AAAABVloIAHQAAABAAAEUASEHDAEZB1QBGQfp/QEU/wEZDwEhAL+sEzjK/BmsbfpxC82hrG3Y8QNtoaTN+nELz4kBKRT6cQNt"
    "AQkGARkNAXEG5wEABqCgAUkU7236cYEBoTAByQZwAU0BMKlQiqXNF6FwkjVt41/N";
int g_decodedD3D11;
int g_decodedD3D9;

void CloseShaderArchive() {
  Archive_CloseAndClear(&Live2DState.ShaderArchive);
  Memory_Free(Live2DState.ShaderImage);
  Live2DState.ShaderImage = nullptr;
}

int Terminate() {
  Handle_DeleteAll(LIVE2D_HANDLE_TYPE, nullptr);
  Handle_TermType(LIVE2D_HANDLE_TYPE);
  if (Live2D_TerminatePlatform() < 0) return -1;
  Live2D_JsonStaticsRelease();
  Live2D_IdTableDelete(Live2DState.IdTable);
  Live2DState.IdTable = nullptr;
  Live2D_RendererStaticsRelease();
  CloseShaderArchive();
  Live2DState.Up = 0;
  return 0;
}

}  // namespace

char* Live2D_PackedShaderText(int apiType, int** decodedFlag) {
  *decodedFlag = apiType == 1 ? &g_decodedD3D9 : &g_decodedD3D11;
  return apiType == 1 ? g_packedD3D9 : g_packedD3D11;
}

int Live2D_InitModelHandle(HANDLE_HEADER* record) {
  auto* r = reinterpret_cast<LIVE2D_MODEL_RECORD*>(record);
  r->Field1 = 0;
  r->Field2 = 0;
  r->Field3 = 1.0f;
  r->Field4 = 1.0f;
  r->Field5 = 0;
  r->Field6 = -1;
  return 0;
}

int Live2D_DeleteModelHandle(HANDLE_HEADER* record) {
  auto* r = reinterpret_cast<LIVE2D_MODEL_RECORD*>(record);
  Live2D_FrameworkObjectDelete(r->Model);
  r->Model = nullptr;
  return 0;
}

int Live2D_InitModule() {
  if (Live2DState.Up) return System_Trace("Live2D_InitModule", 0);
  Handle_InitType(LIVE2D_HANDLE_TYPE, sizeof(LIVE2D_MODEL_RECORD), LIVE2D_MAX_HANDLES, Live2D_InitModelHandle,
                  Live2D_DeleteModelHandle, nullptr, u"Live2DModel");
  Live2D_JsonStaticsCreate();
  Live2DState.IdTable = Live2D_IdTableCreate();
  if (Live2D_InitializePlatform() != 0) {
    Terminate();
    return System_Trace("Live2D_InitModule", -1);
  }
  Live2DState.Up = 1;
  return System_Trace("Live2D_InitModule", 0);
}

int Live2D_InitializePlatform() {
  if (Live2D_LoadCoreLibrary() != 0) return -1;
  switch (GRAPHICS_API_TYPE) {
    case 1: return Live2D_SetupShaders(&g_decodedD3D9, g_packedD3D9);
    case 2: return Live2D_SetupShaders(&g_decodedD3D11, g_packedD3D11);
    default: return -1;  // the software renderer draws no Live2D model
  }
}

int Live2D_TerminatePlatform() { return Live2D_UnloadCoreLibrary(); }

int Live2D_SetupShaders(int* decodedFlag, char* packedText) {
  if (decodedFlag && *decodedFlag == 0) {
    *decodedFlag = 1;
    Base_DecodeBase64(packedText, packedText);
  }
  const int64_t size = Archive_DecodeLz(packedText, nullptr);
  if (size <= 0) return -1;
  CloseShaderArchive();
  void* image = VZ_ALLOC(LIVE2D_MODULE, static_cast<size_t>(size));
  if (!image) return -1;
  Archive_DecodeLz(packedText, image);
  Live2DState.ShaderImage = image;
  Archive_Clear(&Live2DState.ShaderArchive);
  if (Archive_OpenFromMemory(&Live2DState.ShaderArchive, image, static_cast<uint64_t>(size), 0, 0, nullptr, nullptr) !=
      0) {
    Memory_Free(image);
    Live2DState.ShaderImage = nullptr;
    return -1;
  }
  return 0;
}

int Live2D_DeleteAllModels() { return Handle_DeleteAll(LIVE2D_HANDLE_TYPE, nullptr) < 0 ? -1 : 0; }

int Live2D_Terminate() { return System_Trace("Live2D_Terminate", Terminate()); }

}  // namespace VuZor
