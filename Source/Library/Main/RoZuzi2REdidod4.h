// The Live2D module: handle type 20 "Live2DModel", the vendor's core library with its 36 entry
// points, and the packed shader archive of the back end in use. Only its start and end run here: no
// model is ever made, no entry point called and the shader archive never read.
#pragma once

#include <cstdint>

#include "ReVivIRedOrov2UDudodu4.h"
#include "VzArchive_.h"
#include "VzHandle.h"

namespace VuZor {

#define LIVE2D_MODULE "RoZuzi2REdidod4"

constexpr int LIVE2D_HANDLE_TYPE = 20;
constexpr int LIVE2D_MAX_HANDLES = 32768;
constexpr int LIVE2D_ENTRY_COUNT = 36;

struct LIVE2D_MODEL_RECORD {
  HANDLE_HEADER Header;
  int32_t Field1;  // 0 at creation
  int32_t Field2;  // 0
  float Field3;    // 1.0
  float Field4;    // 1.0
  int32_t Field5;  // 0
  int32_t Field6;  // -1
  V_FrameworkObject* Model;  // owned
};

struct LIVE2D_MODULE_STATE {
  int Up;
  LIVE2D_ID_TABLE* IdTable;
  ARCHIVE_CONTEXT ShaderArchive;
  void* ShaderImage;  // the decoded archive the context reads in place
  void* CoreLibrary;
  char16_t CoreLibraryPath[260];  // empty: the default name
  void* Entries[LIVE2D_ENTRY_COUNT];
};
extern LIVE2D_MODULE_STATE Live2DState;

// The core library's entry points in table order, and what is logged when one is missing.
struct LIVE2D_ENTRY_POINT {
  const char* Name;
  const char16_t* MissingMessage;
};
extern const LIVE2D_ENTRY_POINT Live2D_EntryPoints[LIVE2D_ENTRY_COUNT];

int Live2D_InitModule();
int Live2D_Terminate();
int Live2D_DeleteAllModels();
int Live2D_InitializePlatform();
int Live2D_TerminatePlatform();
int Live2D_LoadCoreLibrary();
int Live2D_UnloadCoreLibrary();
// Decodes the packed text in place when its flag is still 0 (null: decoded already) and opens it
// as the module's shader archive.
int Live2D_SetupShaders(int* decodedFlag, char* packedText);
int Live2D_InitModelHandle(HANDLE_HEADER* record);
int Live2D_DeleteModelHandle(HANDLE_HEADER* record);

// Test hook: the packed texts of the two back ends (Direct3D 9, Direct3D 11) and their flags.
char* Live2D_PackedShaderText(int apiType, int** decodedFlag);

}  // namespace VuZor
