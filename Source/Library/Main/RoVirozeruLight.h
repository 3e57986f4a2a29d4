// The 3D side's resources that the device back ends consume: lights and the material, user shaders
// and their selection, vertex, index and shader-constant buffers, and shadow maps.
#pragma once

#include <cstring>

#include "VzHandle.h"
#include "VzMath.h"

namespace VuZor {

constexpr int LIGHT_MAX = 4096;
constexpr int LIGHT_HANDLE_TYPE = 11;  // lights keep a table of their own, outside the handle manager
constexpr int LIGHT_DEVICE_INDEX_MAX = 256;

enum : int { LIGHT_TYPE_POINT = 1, LIGHT_TYPE_SPOT = 2, LIGHT_TYPE_DIRECTIONAL = 3 };

// Laid out as the device's light structure: handed to the back end unchanged.
struct LIGHT_PARAMS {
  int type;
  float diffuse[4], specular[4], ambient[4];  // r, g, b, a
  float position[3], direction[3];
  float range, falloff;
  float attenuation0, attenuation1, attenuation2;
  float theta, phi;
};

struct LIGHT_RECORD {
  int checkByte;
  int handle;
  LIGHT_PARAMS params;
  int deviceIndex;  // given by the last refresh, -1 none
  int enabled;
  int changed;  // parameters must be sent again
};

struct MATERIAL_PARAMS {
  float diffuse[4], ambient[4], specular[4], emissive[4];
  float power;
};

struct LIGHT_STATE {
  int lightingOff;
  int materialChanged;
  MATERIAL_PARAMS material;
  // Sent by the back ends with every material; model drawing puts its material type's values here.
  uint32_t materialExtension[4];
  LIGHT_RECORD* lightTable[LIGHT_MAX];
  int lightCount;
  int lightAreaEnd;  // one past the highest slot in use
  int lightCheckCounter;  // 0..254
  int enabledCount;
  int highestDeviceIndex;  // -1 none
  int enabledList[LIGHT_DEVICE_INDEX_MAX];
  int lightListChanged;
  int forceResend;  // set by the back ends after a device restore
  int defaultLight;
};
extern LIGHT_STATE LightState;

int Graphics_AllocLight();
int Graphics_CreateDirectionalLight(float x, float y, float z);
LIGHT_RECORD* Graphics_GetLightRecord(int handle);
int Graphics_DeleteLight(int handle);
int Graphics_DeleteAllLights();
int Graphics_SetLightingEnable(int flag);
int Graphics_RefreshLightList();
// The material's start values, marked for sending.
void Graphics_ResetMaterial();

// ---- User shaders ----

enum : int { SHADER_KIND_VERTEX = 0, SHADER_KIND_PIXEL = 1, SHADER_KIND_GEOMETRY = 2 };
constexpr int SHADER_BACKEND_DATA_SIZE = 64;

struct SHADER_RECORD {
  HANDLE_HEADER header;
  int kind;
  void* code;  // copy of the compiled code, allocated by the back end and freed here
  int codeSize;
  void* backendData;  // addresses backendArea
  alignas(8) unsigned char backendArea[SHADER_BACKEND_DATA_SIZE];
};
// The back end's device object of a shader record: the first thing of its back-end area.
template <class T>
T* Graphics_ShaderDeviceObject(const SHADER_RECORD* r) {
  T* object = nullptr;
  std::memcpy(&object, r->backendArea, sizeof object);
  return object;
}

int Graphics_InitShaderHandles();
int Graphics_InitShaderRecord(HANDLE_HEADER* record);
int Graphics_TerminateShaderRecord(HANDLE_HEADER* record);
int Graphics_CreateShaderFromBytes(int kind, const void* code, int size, int reserved, int asyncFlag,
                                   int loaderThread);
int Graphics_CreatePixelShaderFromBytes(const void* code, int size);
SHADER_RECORD* Graphics_GetShaderRecord(int handle, int noWait);
int Graphics_SetUserPixelShader(int handle);
int Graphics_SetUserVertexShader(int handle);
int Graphics_SetShaderTexture(int slot, int handle);
int Graphics_GetShaderVersion();
// The queued half of a shader creation (on a loader thread).
int Graphics_CreateShaderASyncStep(void* request);

// ---- Buffers ----

constexpr int BUFFER_BACKEND_DATA_SIZE = 64;

struct BUFFER_HANDLE_RECORD {
  HANDLE_HEADER header;
  int elementFormat;
  int elementSize;
  int elementCount;
  void* elements;  // system-memory copy
  void* backendData;  // addresses backendArea
  alignas(8) unsigned char backendArea[BUFFER_BACKEND_DATA_SIZE];
};

struct SHADER_CONSTANT_BUFFER_RECORD {
  HANDLE_HEADER header;
  void* backendData;  // addresses backendArea
  alignas(8) unsigned char backendArea[BUFFER_BACKEND_DATA_SIZE];
};

int Graphics_InitBufferHandles();  // vertex and index buffers
int Graphics_InitBufferHandle(HANDLE_HEADER* record);
int Graphics_TerminateBufferHandle(HANDLE_HEADER* record);
int Graphics_WriteVertexBuffer(int first, const void* data, int count, int handle);
int Graphics_WriteIndexBuffer(int first, const void* data, int count, int handle);
int Graphics_InitShaderConstantBufferHandles();
int Graphics_ShaderConstantBufferInit(HANDLE_HEADER* record);
int Graphics_ShaderConstantBufferTerm(HANDLE_HEADER* record);

// ---- Shadow maps ----

constexpr int SHADOWMAP_BACKEND_DATA_SIZE = 128;

struct SHADOWMAP_RECORD {
  HANDLE_HEADER header;
  int* deletedFlag;
  int useAreaBox;
  VECTOR_F areaBox[8], defaultBox[8];
  int width, height;  // -1 until sized
  int drawing;
  MATRIX_F lightView;
  MATRIX_F lightProjection;
  MATRIX_F lightViewProjection;
  float bias;
  int blurParam;
  float bias2;
  VECTOR_F lightDirection;
  MATRIX_F lightRotation;
  int savedTarget[8], savedSurface[8], savedMip[8];
  int savedMask, savedFog;
  VECTOR_D savedCameraPosition, savedCameraTarget, savedCameraUp;
  double savedCameraHAngle, savedCameraVAngle, savedCameraTwist;
  MATRIX_D savedView;
  double savedScreenCentreX, savedScreenCentreY;
  int savedProjectionMode;
  double savedNearZ, savedFarZ, savedDotAspect, savedFov, savedOrthoSize;
  MATRIX_D savedRawProjection;
  void* backendData;  // addresses backendArea
  alignas(8) unsigned char backendArea[SHADOWMAP_BACKEND_DATA_SIZE];
};

int Graphics_InitShadowMapHandles();
int Graphics_InitShadowMapRecord(HANDLE_HEADER* record);
int Graphics_TerminateShadowMapRecord(HANDLE_HEADER* record);
SHADOWMAP_RECORD* Graphics_GetShadowMapRecord(int handle, int noWait);
int Graphics_SetShadowMapLightDirection(int handle, float x, float y, float z);
int Graphics_FitShadowMapProjection(SHADOWMAP_RECORD* record);
int Graphics_EndShadowMapDraw();

}  // namespace VuZor
