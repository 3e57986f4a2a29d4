// Lights and the material, user shaders, buffer handles and shadow maps: their records and
// bookkeeping. The device work is the back ends'.
#include "RoVirozeruLight.h"

#include "RoVirozeru.h"
#include "RoVirozeruMatrix.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VeRiru.h"
#include "VzASyncLoad.h"
#include "VzGraphFilter.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "Windows/VzGraphicsHw.h"

#include <cmath>
#include <cstring>

namespace VuZor {

namespace {
// Holds the state of lights, the material, user shaders, vertex, index and constant buffers and
// shadow maps, and passes changes to the GraphicsHw functions. Lights live in a table of
// LightState with handles built here; the other kinds are registered with the common handle code
// through the Init functions, which must run before such handles are added. Light changes just set
// flags, and Graphics_RefreshLightList later sends the lights to the device. Shaders can be
// created at once or through the async loader. A shadow map fits its matrices to a box while it is
// drawn, and Graphics_EndShadowMapDraw puts the saved state back.
const char kModule[] = "RoVirozeru";

// The create callbacks: the back end's data pointer addresses the record's own area behind it.
template <class Record>
int PointAtOwnArea(HANDLE_HEADER* header) {
  // The stored pointer addresses the record itself, so a record must stay where it is: a byte copy
  // would still point into the first one.
  auto* rec = reinterpret_cast<Record*>(header);
  rec->backendData = rec->backendArea;
  return 0;
}
}  // namespace

LIGHT_STATE LightState{};

// ---- Lights ----

namespace {
void SetColor(float* c, float r, float g, float b, float a) {
  c[0] = r;
  c[1] = g;
  c[2] = b;
  c[3] = a;
}

// Turns a light handle into its table slot, or -1. The type bits, the slot range and the check
// byte must all match; the check byte rejects an old handle whose slot has since been given to
// another light.
int LightSlot(int handle) {
  if (handle < 0 || (handle & HANDLE_TYPE_MASK_BITS) != (LIGHT_HANDLE_TYPE << HANDLE_TYPE_SHIFT)) return -1;
  const int slot = handle & HANDLE_SLOT_MASK;
  if (slot >= LIGHT_MAX) return -1;
  const LIGHT_RECORD* rec = LightState.lightTable[slot];
  if (!rec || rec->checkByte != ((handle & HANDLE_CHECK_MASK) >> HANDLE_CHECK_SHIFT)) return -1;
  return slot;
}
}  // namespace

LIGHT_RECORD* Graphics_GetLightRecord(int handle) {
  const int slot = LightSlot(handle);
  return slot < 0 ? nullptr : LightState.lightTable[slot];
}

int Graphics_AllocLight() {
  LIGHT_STATE& l = LightState;
  // lightAreaEnd is one past the highest slot in use. New lights are appended there, and gaps are
  // searched once the end has reached LIGHT_MAX: with slots 0 to 2 made and slot 1 deleted, the
  // next light takes slot 3.
  int slot = l.lightAreaEnd;
  if (slot >= LIGHT_MAX) {
    for (slot = 0; slot < LIGHT_MAX && l.lightTable[slot]; ++slot) {
    }
    if (slot == LIGHT_MAX) return -1;  // every slot holds a light
  }
  auto* rec = static_cast<LIGHT_RECORD*>(Memory_AllocZero(sizeof(LIGHT_RECORD), kModule, __LINE__));
  if (!rec) {
    Log_AddTextUtf16(u"ライト用のメモリの確保に失敗しました");
    return -1;
  }
  LIGHT_PARAMS& p = rec->params;
  SetColor(p.diffuse, 1.0f, 1.0f, 1.0f, 1.0f);
  SetColor(p.specular, 1.0f, 1.0f, 1.0f, 1.0f);
  SetColor(p.ambient, 0.33f, 0.33f, 0.33f, 0.33f);
  p.range = 2000.0f;
  p.falloff = 1.0f;
  p.attenuation0 = 0.1f;
  p.theta = p.phi = 2.0f;
  // No device index matches -1, so the first refresh that includes this light sends it to the
  // device. The record was zeroed, so the light type is still to be set by the creating function.
  rec->deviceIndex = -1;
  rec->checkByte = l.lightCheckCounter;
  // The check byte runs from 0 to 254 and starts over, so a reused slot gets a different value
  // unless exactly a multiple of 255 lights was made in between.
  if (++l.lightCheckCounter >= 255) l.lightCheckCounter = 0;
  // 0xB00 lies above the check byte and, once shifted, fills the type bits that LightSlot
  // compares. With check byte 3 the value before the shift is 0xB03, and the slot goes into the
  // low bits.
  rec->handle = ((rec->checkByte | 0xB00) << HANDLE_CHECK_SHIFT) | slot;
  l.lightTable[slot] = rec;
  ++l.lightCount;
  if (slot == l.lightAreaEnd) ++l.lightAreaEnd;
  rec->enabled = 1;
  rec->changed = 1;
  l.lightListChanged = 1;
  DrawState.deviceStateDirty = 1;
  return rec->handle;
}

int Graphics_CreateDirectionalLight(float x, float y, float z) {
  // If no light could be made, the handle is -1, for which the record lookup returns null, so one
  // test covers both calls.
  LIGHT_RECORD* rec = Graphics_GetLightRecord(Graphics_AllocLight());
  if (!rec) return -1;
  rec->params.type = LIGHT_TYPE_DIRECTIONAL;
  // The direction is stored with length 1: (0, -3, 4) has length 5 and becomes (0, -0.6, 0.8).
  const float length = std::sqrt(x * x + y * y + z * z);
  if (length > 0.0f) {  // a zero vector stays zero rather than becoming not-a-number
    rec->params.direction[0] = x / length;
    rec->params.direction[1] = y / length;
    rec->params.direction[2] = z / length;
  }
  return rec->handle;
}

int Graphics_DeleteLight(int handle) {
  LIGHT_STATE& l = LightState;
  const int slot = LightSlot(handle);
  if (slot < 0) return -1;
  --l.lightCount;
  Memory_Free(l.lightTable[slot]);
  l.lightTable[slot] = nullptr;
  // Deleting the last slot pulls the end back over the gaps before it. With lights in slots 0 and
  // 3 the end is 4, and deleting slot 3 brings it to 1. A gap in the middle leaves the end where
  // it is.
  if (slot == l.lightAreaEnd - 1) {
    if (l.lightCount == 0)
      l.lightAreaEnd = 0;
    else
      while (l.lightAreaEnd > 0 && !l.lightTable[l.lightAreaEnd - 1]) --l.lightAreaEnd;
  }
  // The device is not told here. The flag makes the next Graphics_RefreshLightList renumber the
  // remaining lights and turn off the indices left over.
  l.lightListChanged = 1;
  DrawState.deviceStateDirty = 1;
  return 0;
}

int Graphics_DeleteAllLights() {
  LIGHT_STATE& l = LightState;
  for (int slot = 0; slot < l.lightAreaEnd; ++slot) {
    const LIGHT_RECORD* rec = l.lightTable[slot];
    // The default light survives. The handle is passed by value, so it stays usable after
    // Graphics_DeleteLight has freed the record it came from.
    if (rec && rec->handle != l.defaultLight) Graphics_DeleteLight(rec->handle);
  }
  return 0;
}

int Graphics_SetLightingEnable(int flag) {
  // Stored as "off", so that the zeroed starting state means lighting is on.
  LightState.lightingOff = flag == 0 ? 1 : 0;
  GraphicsHw_SetLightingEnable(flag);
  LightState.lightListChanged = 1;
  DrawState.deviceStateDirty = 1;
  return 0;
}

// Assigns device indices 0, 1, 2 and on to the enabled lights and sends just those that changed or
// moved. The lighting switch is sent on each call, even when the list is unchanged and the
// function returns early.
int Graphics_RefreshLightList() {
  LIGHT_STATE& l = LightState;
  GraphicsHw_SetLightingEnable(l.lightingOff == 0 ? 1 : 0);
  if (!l.lightListChanged && !l.forceResend) return 0;
  const int oldHighest = l.highestDeviceIndex;
  l.enabledCount = 0;
  l.highestDeviceIndex = -1;
  // Directional lights take the lowest device indices, then spot lights, then point lights.
  for (int type : {LIGHT_TYPE_DIRECTIONAL, LIGHT_TYPE_SPOT, LIGHT_TYPE_POINT}) {
    int seen = 0;
    // Counting the lights met lets the scan stop before the end of the table once lightCount of
    // them have been seen, whatever their type or state.
    for (int slot = 0; slot < LIGHT_MAX && seen < l.lightCount; ++slot) {
      LIGHT_RECORD* rec = l.lightTable[slot];
      if (!rec) continue;
      ++seen;
      if (!rec->enabled || rec->params.type != type) continue;
      const int index = l.enabledCount;
      // The list has room for LIGHT_DEVICE_INDEX_MAX entries; lights beyond it are still numbered
      // and sent but not recorded in the list.
      if (index < LIGHT_DEVICE_INDEX_MAX) l.enabledList[index] = slot;
      // A light can need sending without having changed itself. With a point light in slot 0 at
      // index 0, adding a directional light in slot 1 gives the new one index 0 and moves the
      // point light to 1.
      if (rec->deviceIndex != index || rec->changed || l.forceResend) {
        rec->deviceIndex = index;
        rec->changed = 0;
        GraphicsHw_SetLightState(index, &rec->params);
        GraphicsHw_SetLightEnable(index, 1);
      }
      l.highestDeviceIndex = index;
      ++l.enabledCount;
    }
  }
  // Indices used last time but not now are switched off, or lights already gone would go on
  // shining. If the highest was 4 and is now 2, indices 3 and 4 are disabled; with no light left
  // the loop starts at 0.
  for (int index = l.highestDeviceIndex + 1; index <= oldHighest; ++index) GraphicsHw_SetLightEnable(index, 0);
  l.lightListChanged = 0;
  l.forceResend = 0;
  DrawState.deviceStateDirty = 1;
  GraphicsHw_ApplyShadowMapConstants();
  return 0;
}

void Graphics_ResetMaterial() {
  MATERIAL_PARAMS& m = LightState.material;
  SetColor(m.diffuse, 0.8f, 0.8f, 0.8f, 1.0f);
  SetColor(m.ambient, 0.0f, 0.0f, 0.0f, 0.0f);
  SetColor(m.specular, 0.8f, 0.8f, 0.8f, 0.0f);
  SetColor(m.emissive, 0.0f, 0.0f, 0.0f, 0.0f);
  m.power = 20.0f;
  // The material is not sent from here; the flag marks it as changed.
  LightState.materialChanged = 1;
}

// ---- User shaders ----

int Graphics_InitShaderHandles() {
  return Handle_InitType(HANDLE_TYPE_SHADER, sizeof(SHADER_RECORD), HANDLE_MAX_SHADER, Graphics_InitShaderRecord,
                         Graphics_TerminateShaderRecord, nullptr, u"Shader");
}

int Graphics_InitShaderRecord(HANDLE_HEADER* record) { return PointAtOwnArea<SHADER_RECORD>(record); }

// Delete callback. A shader still selected for drawing is deselected first, 0 being the value for
// none, so that the drawing state does not keep the handle of a released shader.
int Graphics_TerminateShaderRecord(HANDLE_HEADER* record) {
  auto* rec = reinterpret_cast<SHADER_RECORD*>(record);
  DRAW_STATE& s = DrawState;
  const int handle = record->Handle;
  if (s.userVertexShader == handle) s.userVertexShader = 0;
  if (s.userGeometryShader == handle) s.userGeometryShader = 0;
  if (s.userPixelShader == handle) s.userPixelShader = 0;
  Memory_Free(rec->code);
  rec->code = nullptr;
  GraphicsHw_ReleaseUserShader(rec);
  return 0;
}

SHADER_RECORD* Graphics_GetShaderRecord(int handle, int noWait) {
  if (noWait) {
    // Handle_Lookup is not given the type, so it is checked beforehand; Handle_Resolve takes the
    // type as an argument.
    if (handle < 0 || ((handle & HANDLE_TYPE_MASK_BITS) >> HANDLE_TYPE_SHIFT) != HANDLE_TYPE_SHADER) return nullptr;
    return reinterpret_cast<SHADER_RECORD*>(Handle_Lookup(handle));
  }
  return reinterpret_cast<SHADER_RECORD*>(Handle_Resolve(handle, HANDLE_TYPE_SHADER));
}

namespace {
void CreateShaderASyncBody(ASYNCLOAD_DATA* data) { Graphics_CreateShaderASyncStep(data); }
}  // namespace

// The loader's half of Graphics_CreateShaderFromBytes. The values have to be read in the order
// they were written there: handle, kind, code address, size, reserved.
int Graphics_CreateShaderASyncStep(void* request) {
  const auto* data = static_cast<const ASYNCLOAD_DATA*>(request);
  int off = 0;
  const int handle = ASyncLoad_GetInt(data->Data, &off);
  const int kind = ASyncLoad_GetInt(data->Data, &off);
  void* code = reinterpret_cast<void*>(static_cast<intptr_t>(ASyncLoad_GetInt64(data->Data, &off)));
  const int size = ASyncLoad_GetInt(data->Data, &off);
  const int reserved = ASyncLoad_GetInt(data->Data, &off);
  const int result = GraphicsHw_CreateUserShader(handle, kind, code, size, reserved, 1);
  // The handle is looked up again because the step must cope with a record that cannot be found.
  // The result is stored before the count is given back, so that it is in place when the handle
  // stops counting as loading.
  if (HANDLE_HEADER* h = Handle_Lookup(handle)) h->ASyncLoadResult = result;
  const int decrement = Handle_DecASyncCount(handle);
  if (result < 0) return Handle_Delete(handle);
  return decrement;
}

// Returns a handle at once in the async case, though the shader behind it may still fail later and
// the handle then be deleted. loaderThread means the call already runs inside the loader, so no
// further request is queued.
int Graphics_CreateShaderFromBytes(int kind, const void* code, int size, int reserved, int asyncFlag,
                                   int loaderThread) {
  if (!GraphicsHw_HasDevice() || !GraphicsDeviceCaps.UserShadersAvailable) return -1;
  if (!Graphics_IsStarted()) return -1;
  const int handle = Handle_Add(HANDLE_TYPE_SHADER, loaderThread, -1);
  if (handle < 0) return -1;
  if (asyncFlag && !loaderThread) {
    int size0 = 0;
    // This first run has no buffer and just adds up the size. It must list the same items as the
    // run below; the code address is given as 0 because its value does not affect the length.
    ASyncLoad_PutInt(nullptr, &size0, handle);
    ASyncLoad_PutInt(nullptr, &size0, kind);
    ASyncLoad_PutInt64(nullptr, &size0, 0);
    ASyncLoad_PutInt(nullptr, &size0, size);
    ASyncLoad_PutInt(nullptr, &size0, reserved);
    ASYNCLOAD_DATA* data = ASyncLoad_AllocData(size0);
    if (!data) {
      Handle_Delete(handle);
      return -1;
    }
    int off = 0;
    ASyncLoad_PutInt(data->Data, &off, handle);
    ASyncLoad_PutInt(data->Data, &off, kind);
    // Just the address goes into the request, not a copy of the bytes, so the code must stay valid
    // until the loader has run the step.
    ASyncLoad_PutInt64(data->Data, &off, static_cast<int64_t>(reinterpret_cast<intptr_t>(code)));
    ASyncLoad_PutInt(data->Data, &off, size);
    ASyncLoad_PutInt(data->Data, &off, reserved);
    data->ProcessFunction = CreateShaderASyncBody;
    // Raised before the request is queued. Afterwards the loader could finish and lower the count
    // before it had been raised.
    Handle_IncASyncCount(handle, -1);
    const int index = ASyncLoad_AddData(data);
    if (index < 0) {
      // Since the request was not accepted, the data still belongs to this function. It is freed,
      // and the loading count is taken back before the handle is deleted.
      Memory_Free(data);
      Handle_DecASyncCount(handle);
      Handle_Delete(handle);
      return -1;
    }
    Handle_SetASyncDataNumber(handle, index);
    return handle;
  }
  const int result = GraphicsHw_CreateUserShader(handle, kind, const_cast<void*>(code), size, reserved, loaderThread);
  if (result < 0) {
    Handle_Delete(handle);
    return -1;
  }
  if (loaderThread) Handle_DecASyncCount(handle);
  return handle;
}

int Graphics_CreatePixelShaderFromBytes(const void* code, int size) {
  return Graphics_CreateShaderFromBytes(SHADER_KIND_PIXEL, code, size, 0, System_GetAsyncLoadFlag(), 0);
}

namespace {
// Zero or a negative handle clears the selection. An invalid handle, or a shader of another kind,
// gives -1 and leaves the earlier selection in force.
int SelectShader(int handle, int kind, int* selection) {
  if (handle <= 0) {
    *selection = 0;
    return 0;
  }
  const SHADER_RECORD* rec = Graphics_GetShaderRecord(handle, 0);
  if (!rec || rec->kind != kind) return -1;
  *selection = handle;
  return 0;
}
}  // namespace

int Graphics_SetUserPixelShader(int handle) {
  return SelectShader(handle, SHADER_KIND_PIXEL, &DrawState.userPixelShader);
}

int Graphics_SetUserVertexShader(int handle) {
  return SelectShader(handle, SHADER_KIND_VERTEX, &DrawState.userVertexShader);
}

int Graphics_SetShaderTexture(int slot, int handle) {
  // The cast folds both limits into one test: -1 turns into 4294967295 and is refused like 16.
  if (static_cast<unsigned>(slot) > 15) return -1;
  if (handle == -1) {
    DrawState.userShaderTexture[slot] = 0;
    return 0;
  }
  // Shadow maps are accepted besides graphs, so a shader can read a shadow map as a texture. A
  // refused handle leaves the slot as it was.
  if (!Graphics_GetGraphRecord(handle, 0) && !Graphics_GetShadowMapRecord(handle, 0)) return -1;
  DrawState.userShaderTexture[slot] = handle;
  return 0;
}

int Graphics_GetShaderVersion() { return GraphicsHw_GetShaderVersion(); }

// ---- Buffers ----

int Graphics_InitBufferHandles() {
  // Vertex and index buffers share one record layout and the same callbacks; the handle type alone
  // keeps them apart. If the first type fails to register, the second is not attempted.
  if (Handle_InitType(HANDLE_TYPE_VERTEX_BUFFER, sizeof(BUFFER_HANDLE_RECORD), HANDLE_MAX_VERTEX_BUFFER,
                      Graphics_InitBufferHandle, Graphics_TerminateBufferHandle, nullptr, u"VertexBuffer") < 0)
    return -1;
  return Handle_InitType(HANDLE_TYPE_INDEX_BUFFER, sizeof(BUFFER_HANDLE_RECORD), HANDLE_MAX_INDEX_BUFFER,
                         Graphics_InitBufferHandle, Graphics_TerminateBufferHandle, nullptr, u"IndexBuffer");
}

int Graphics_InitBufferHandle(HANDLE_HEADER* record) { return PointAtOwnArea<BUFFER_HANDLE_RECORD>(record); }

int Graphics_TerminateBufferHandle(HANDLE_HEADER* record) {
  auto* rec = reinterpret_cast<BUFFER_HANDLE_RECORD*>(record);
  // The device side is released while the record is still complete, and the copy of the elements
  // is freed afterwards.
  GraphicsHw_ReleaseBufferHandle(rec);
  Memory_Free(rec->elements);
  rec->elements = nullptr;
  return 0;
}

namespace {
// Writes to the copy in memory, if the buffer has one, and then to the device through the upload
// function passed in. Positions are counted in elements, not bytes. If the upload fails, -1 is
// returned but the memory copy already holds the new data.
template <class Upload>
int WriteBuffer(int type, int first, const void* data, int count, int handle, Upload upload) {
  auto* rec = reinterpret_cast<BUFFER_HANDLE_RECORD*>(Handle_Resolve(handle, type));
  if (!rec) return -1;
  // The sum is made in 64 bits so that it cannot wrap past the check. In a buffer of 100 elements,
  // first 90 with count 10 is accepted and count 11 is refused.
  if (first < 0 || count < 0 || static_cast<int64_t>(first) + count > rec->elementCount) return -1;
  if (rec->elements && count > 0)
    std::memcpy(static_cast<uint8_t*>(rec->elements) + static_cast<size_t>(first) * rec->elementSize, data,
                static_cast<size_t>(count) * rec->elementSize);
  return upload(rec, first, data, count) < 0 ? -1 : 0;
}
}  // namespace

int Graphics_WriteVertexBuffer(int first, const void* data, int count, int handle) {
  return WriteBuffer(HANDLE_TYPE_VERTEX_BUFFER, first, data, count, handle, GraphicsHw_WriteVertexBuffer);
}

int Graphics_WriteIndexBuffer(int first, const void* data, int count, int handle) {
  return WriteBuffer(HANDLE_TYPE_INDEX_BUFFER, first, data, count, handle, GraphicsHw_WriteIndexBuffer);
}

int Graphics_InitShaderConstantBufferHandles() {
  return Handle_InitType(HANDLE_TYPE_SHADER_CONSTANT_BUFFER, sizeof(SHADER_CONSTANT_BUFFER_RECORD),
                         HANDLE_MAX_SHADER_CONSTANT_BUFFER, Graphics_ShaderConstantBufferInit,
                         Graphics_ShaderConstantBufferTerm, nullptr, u"ShaderConstantBuffer");
}

int Graphics_ShaderConstantBufferInit(HANDLE_HEADER* record) { return PointAtOwnArea<SHADER_CONSTANT_BUFFER_RECORD>(record); }

int Graphics_ShaderConstantBufferTerm(HANDLE_HEADER* record) {
  GraphicsHw_ReleaseShaderConstantBuffer(reinterpret_cast<SHADER_CONSTANT_BUFFER_RECORD*>(record));
  return 0;
}

// ---- Shadow maps ----

namespace {
VECTOR_F Normalised(VECTOR_F v) {
  VECTOR_F out;
  Math_VectorNormalize(&out, v);
  return out;
}

VECTOR_F Cross(VECTOR_F a, VECTOR_F b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The axes go into the columns, so that a row vector times the matrix gives its dot product with
// side, up and dir in turn. Row 3 and column 3 are not touched.
void SetAxes(MATRIX_F* m, VECTOR_F side, VECTOR_F up, VECTOR_F dir) {
  const VECTOR_F axes[3] = {side, up, dir};
  for (int c = 0; c < 3; ++c) {
    m->m[0][c] = axes[c].x;
    m->m[1][c] = axes[c].y;
    m->m[2][c] = axes[c].z;
  }
}

int SetLightDirection(SHADOWMAP_RECORD* rec, float x, float y, float z) {
  const VECTOR_F d = Normalised({x, y, z});
  // The side axis is perpendicular to the light and to the world's y axis. For a light pointing
  // straight up or down that product vanishes, so the x axis is used instead: d = (0, -1, 0) gives
  // side (0, 0, -1) and up (1, 0, 0).
  VECTOR_F side = {d.z, 0.0f, -d.x};  // (0, 1, 0) x d
  if (side.x * side.x + side.y * side.y + side.z * side.z <= 1e-7f) side = {0.0f, -d.z, d.y};  // (1, 0, 0) x d
  const VECTOR_F up = Normalised(Cross(d, side));
  side = Normalised(side);
  SetAxes(&rec->lightView, side, up, d);
  SetAxes(&rec->lightRotation, side, up, d);
  // The direction is kept as the caller gave it, while the matrices use the normalised one.
  rec->lightDirection = {x, y, z};
  // A new direction turns the light's axes, so the fit made for the old ones no longer holds.
  // Outside drawing the fit is skipped, because it also replaces the current view and projection.
  if (rec->drawing) Graphics_FitShadowMapProjection(rec);
  return 0;
}
}  // namespace

int Graphics_InitShadowMapHandles() {
  return Handle_InitType(HANDLE_TYPE_SHADOWMAP, sizeof(SHADOWMAP_RECORD), HANDLE_MAX_SHADOWMAP,
                         Graphics_InitShadowMapRecord, Graphics_TerminateShadowMapRecord, nullptr, u"ShadowMap");
}

int Graphics_InitShadowMapRecord(HANDLE_HEADER* record) {
  auto* rec = reinterpret_cast<SHADOWMAP_RECORD*>(record);
  // Until the textures exist the size is -1 by -1, and a size query on such a handle reports just
  // that.
  rec->width = rec->height = -1;
  PointAtOwnArea<SHADOWMAP_RECORD>(record);
  rec->bias = 0.002f;
  rec->blurParam = 0;
  rec->bias2 = 0.0007f;
  rec->lightProjection.m[3][3] = 1.0f;
  rec->lightRotation.m[3][3] = 1.0f;
  Math_MatrixMultiply(&rec->lightViewProjection, &rec->lightView, &rec->lightProjection);
  // The record is not reachable by its handle while it is being created.
  return SetLightDirection(rec, 0.0f, -1.0f, 0.0f);
}

// Callers also pass handles that turned out not to be graphs, so other types and a type not yet
// initialised simply give null. Without noWait the handle goes through Handle_Resolve.
SHADOWMAP_RECORD* Graphics_GetShadowMapRecord(int handle, int noWait) {
  if (handle < 0 || ((handle & HANDLE_TYPE_MASK_BITS) >> HANDLE_TYPE_SHIFT) != HANDLE_TYPE_SHADOWMAP) return nullptr;
  HANDLE_TYPE_MANAGER* m = Handle_GetManager(HANDLE_TYPE_SHADOWMAP);
  if (!m || !m->InitializeFlag) return nullptr;
  return reinterpret_cast<SHADOWMAP_RECORD*>(noWait ? Handle_Lookup(handle)
                                                    : Handle_Resolve(handle, HANDLE_TYPE_SHADOWMAP));
}

int Graphics_SetShadowMapLightDirection(int handle, float x, float y, float z) {
  SHADOWMAP_RECORD* rec = Graphics_GetShadowMapRecord(handle, 0);
  if (!rec) return -1;
  return SetLightDirection(rec, x, y, z);
}

// Encloses the eight box corners as seen from the light and makes an orthographic projection that
// just holds them. It also replaces the current view and projection, which
// Graphics_EndShadowMapDraw restores from the saved values.
int Graphics_FitShadowMapProjection(SHADOWMAP_RECORD* rec) {
  const VECTOR_F* box = rec->useAreaBox ? rec->areaBox : rec->defaultBox;
  float minX = 1e8f, minY = 1e8f, minZ = 1e8f, maxX = -1e8f, maxY = -1e8f, maxZ = -1e8f;
  for (int i = 0; i < 8; ++i) {
    VECTOR_F v;
    // The corners are turned with lightRotation, which has the same axes as lightView but not the
    // offset that an earlier fit left in lightView's row 3.
    Math_MulVecByMatrixRotScale(&v, &box[i], &rec->lightRotation);
    minX = std::fmin(minX, v.x);
    minY = std::fmin(minY, v.y);
    minZ = std::fmin(minZ, v.z);
    maxX = std::fmax(maxX, v.x);
    maxY = std::fmax(maxY, v.y);
    maxZ = std::fmax(maxZ, v.z);
  }
  // Centres x and y and moves the nearest z to 0, after which the scales map x and y to -1..1 and
  // z to 0..1. For x from -10 to 30 the offset is -10 and the scale 2 / 40 = 0.05, so 30 becomes 1
  // and -10 becomes -1. The box must have some extent along each light axis, since the extents are
  // divisors.
  rec->lightView.m[3][0] = -(maxX + minX) / 2.0f;
  rec->lightView.m[3][1] = -(maxY + minY) / 2.0f;
  rec->lightView.m[3][2] = -minZ;
  rec->lightProjection.m[0][0] = 2.0f / (maxX - minX);
  rec->lightProjection.m[1][1] = 2.0f / (maxY - minY);
  rec->lightProjection.m[2][2] = 1.0f / (maxZ - minZ);
  Math_MatrixMultiply(&rec->lightViewProjection, &rec->lightView, &rec->lightProjection);
  Graphics_SetViewMatrix(&rec->lightView);
  TRANSFORM_STATE& t = TransformState;
  // The raw projection and the mode have to be in place before Graphics_RecomputeProjection is
  // called, as it takes no arguments and works from the stored state.
  Math_MatrixFloatToDouble(&t.rawProjection, &rec->lightProjection);
  t.projectionMode = 2;
  Graphics_RecomputeProjection();
  return 0;
}

int Graphics_EndShadowMapDraw() {
  DRAW_STATE& s = DrawState;
  if (!s.shadowMapDrawing) return -1;
  const int handle = s.shadowMapTarget;
  SHADOWMAP_RECORD* rec = Graphics_GetShadowMapRecord(handle, 0);
  if (!rec) {
    // The shadow map can no longer be found, so there is no saved state to restore. The flag is
    // still cleared, or the drawing state would go on counting as shadow map drawing.
    s.shadowMapDrawing = 0;
    return -1;
  }
  if (!rec->drawing) return -1;
  rec->drawing = 0;
  s.shadowMapDrawing = 0;
  s.shadowMapTarget = 0;
  // From here the values saved in the record are put back: render targets first, then mask and
  // fog, camera, view and projection. A value that is newly changed for shadow map drawing needs a
  // saved field and a line here.
  for (int slot = 0; slot < 8; ++slot)
    Graphics_SetRenderTargetSlot(slot, rec->savedTarget[slot], rec->savedSurface[slot], rec->savedMip[slot]);
  Mask_SetEnabled(rec->savedMask);
  Graphics_EnableFog(rec->savedFog);
  TRANSFORM_STATE& t = TransformState;
  t.cameraPosition = rec->savedCameraPosition;
  t.cameraTarget = rec->savedCameraTarget;
  t.cameraUp = rec->savedCameraUp;
  t.cameraHAngle = rec->savedCameraHAngle;
  t.cameraVAngle = rec->savedCameraVAngle;
  t.cameraTwist = rec->savedCameraTwist;
  Graphics_SetViewMatrixD(&rec->savedView);
  Graphics_SetCameraScreenCenterD(rec->savedScreenCentreX, rec->savedScreenCentreY);
  t.projectionMode = rec->savedProjectionMode;
  t.nearZ = rec->savedNearZ;
  t.farZ = rec->savedFarZ;
  t.dotAspect = rec->savedDotAspect;
  t.fov = rec->savedFov;
  t.orthoSize = rec->savedOrthoSize;
  t.rawProjection = rec->savedRawProjection;
  Graphics_SetProjectionMatrixD(&t.rawProjection);
  GraphicsHw_RefreshShaders();
  // The blur comes last, when the depth image is finished and the former targets are set again. A
  // blurParam of 0 means no blur.
  if (rec->blurParam > 0) GraphFilter_Apply(handle, 1, 8, rec->blurParam);
  return 0;
}

int Graphics_TerminateShadowMapRecord(HANDLE_HEADER* record) {
  auto* rec = reinterpret_cast<SHADOWMAP_RECORD*>(record);
  DRAW_STATE& s = DrawState;
  // The same shadow map may sit in more than one of the three slots, so the loop does not stop at
  // the first match. Each slot is emptied before the textures are applied again, so that the
  // deleted map is not bound anew.
  for (int i = 0; i < 3; ++i) {
    if (s.shadowMapSlot[i] != record->Handle) continue;
    --s.shadowMapSlotCount;
    s.shadowMapSlot[i] = 0;
    GraphicsHw_InvalidateShaderState(i, 0);
    GraphicsHw_ApplyShadowMapTextures();
    Graphics_RefreshLightList();
    // Graphics_RefreshLightList returns early when no light has changed and then does not apply
    // these constants, so they are applied here as well.
    GraphicsHw_ApplyShadowMapConstants();
  }
  // A shadow map deleted in the middle of its drawing is ended first, while its textures still
  // exist, because ending may blur them.
  if (rec->drawing) Graphics_EndShadowMapDraw();
  GraphicsHw_ReleaseShadowMapTextures(rec);
  // Set after the textures are released. The int belongs to the code that registered it and has to
  // outlive the shadow map.
  if (rec->deletedFlag) *rec->deletedFlag = 1;
  return 0;
}

}  // namespace VuZor
