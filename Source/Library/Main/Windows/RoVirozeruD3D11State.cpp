// The Direct3D 11 device-state cache: setters that send a value only when it changed (emptying the
// 2D batch first), state objects built from descriptions right before a draw and shared through
// fixed tables, the constant-buffer records, the start values and the whole-cache re-send.
#include <cfloat>
#include <cstring>

#include "RoVirozeruD3D11Pipeline.h"
#include "RoVirozeruLight.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzASyncLoad.h"
#include "VzGraphFilter.h"
#include "VzGraphicsHw.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "VzThread.h"
#include "ZaDezoz.h"

namespace VuZor {

// Holds the last value given to each setter and is not read back from the device. A context call
// made around the setters leaves it out of step, and a later setter with the cached value would
// then be skipped until force is on or Graphics_D3D11_StateReapplyAll runs.
D3D11_DEVICE_STATE D3D11State;
// Head of a doubly linked list of records. Creation pushes at the head and deletion unlinks, both
// while holding ListLock, and the count beside it moves under the same lock.
D3D11_CONSTANT_BUFFER* D3D11ConstantBufferList;
int D3D11ConstantBufferCount;
D3D11_FRONT_FLAGS D3D11Front;

namespace {

const char kModule[] = "RoVirozeruD3D11";

// The lock is a function-local static, so it is initialised on the first call, and C++ runs that
// initialisation once even when two threads arrive together.
CRITSECT& ListLock() {
  static CRITSECT lock = [] {
    CRITSECT c;
    Thread_CritSectInit(&c);
    return c;
  }();
  return lock;
}


// Step 3 of every cached setter: the queued vertices draw with the state they were queued under.
void FlushBatch() {
  // Both queues are emptied, since either may hold geometry collected under the value about to be
  // replaced. Callers must do this before they write the cache field; written first, the new value
  // would apply to the old vertices.
  GraphicsHw_FlushVertexBatch(0);
  if (Model_IsDrawPending()) Model_FlushPendingDraw();
}

D3D11_DEVICE_STATE& S() { return D3D11State; }

// Writes into the CPU copy reach the GPU only through Graphics_D3D11_ConstantBufferUpload, which
// skips a record whose dirty flag is 0. Every write to the pixel constants therefore has to be
// followed by this call. The null test covers the time when the record does not exist.
void MarkPixelDirty() {
  if (D3D11State.constantBuffers[D3D11_CB_PIXEL]) D3D11State.constantBuffers[D3D11_CB_PIXEL]->dirty = 1;
}

// The offset counts bytes from the start of the CPU copy and is not checked against the record's
// size. Nothing is written when the record is absent, and the dirty flag is left to the caller.
void WriteFloat(int buffer, int offset, float v) {
  uint8_t* p = Graphics_D3D11_ConstantBytes(buffer);
  if (p) std::memcpy(p + offset, &v, 4);
}
void WriteInt(int buffer, int offset, int v) {
  uint8_t* p = Graphics_D3D11_ConstantBytes(buffer);
  if (p) std::memcpy(p + offset, &v, 4);
}

// Three flags are needed: the one per sampler tells Graphics_D3D11_StateBuildSamplers which
// entries to rebuild, and without samplerAnyChanged that function returns before looking at them.
// The third reports a change in the cache as a whole.
void SamplerChanged(int i) {
  S().samplerChanged[i] = 1;
  S().samplerAnyChanged = 1;
  S().changed = 1;
}

// Applies fn to one sampler or, for a negative index, to all 16.
template <class F>
void ForSamplers(int sampler, F fn) {
  if (sampler < 0) {
    for (int i = 0; i < 16; ++i) fn(i);
  } else {
    // There is no upper bound check here: each caller returns for a sampler of 16 or more before
    // it gets this far.
    fn(sampler);
  }
}

// Maps a D3D11_FILTER value to a dense index from 0 to 17, which keeps the shared sampler table
// small: 0x15 gives 7, 0x55 gives 8 and 0xD5 gives 17. The array is first filled with -1 because 0
// is a real index; a filter left at -1 gets a sampler object of its own.
void FillFilterIndex() {
  D3D11_DEVICE_STATE& s = S();
  if (s.filterIndexFilled) return;
  for (int& v : s.filterIndex) v = -1;
  static const int filters[18] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15, 0x55,
                                  0x80, 0x81, 0x84, 0x85, 0x90, 0x91, 0x94, 0x95, 0xD5};
  for (int i = 0; i < 18; ++i) s.filterIndex[filters[i]] = i;
  s.filterIndexFilled = 1;
}

// Reverses the mapping in Graphics_D3D11_StateSetCullMode so that a cached mode can go through
// that setter again. Passing the Direct3D value directly would change it: D3D11_CULL_NONE is 1,
// which the setter reads as back-face culling.
int CullToLibrary(int cull) { return cull == D3D11_CULL_FRONT ? 2 : cull == D3D11_CULL_BACK ? 1 : 0; }

}  // namespace

// Gives the CPU copy, not GPU memory, or null when the record does not exist. The index is used
// unchecked, so it has to be one of the D3D11_CB_ values, and whoever writes through the pointer
// must also set the record's dirty flag.
uint8_t* Graphics_D3D11_ConstantBytes(int buffer) {
  D3D11_CONSTANT_BUFFER* b = D3D11State.constantBuffers[buffer];
  return b ? b->copy : nullptr;
}

// ---- The blend-mode table -------------------------------------------------------------------------

namespace {
constexpr D3D11_BLEND Z = D3D11_BLEND_ZERO, ONE = D3D11_BLEND_ONE, SA = D3D11_BLEND_SRC_ALPHA,
                      ISA = D3D11_BLEND_INV_SRC_ALPHA, SC = D3D11_BLEND_SRC_COLOR, ISC = D3D11_BLEND_INV_SRC_COLOR,
                      DC = D3D11_BLEND_DEST_COLOR, IDC = D3D11_BLEND_INV_DEST_COLOR,
                      IDA = D3D11_BLEND_INV_DEST_ALPHA;
constexpr D3D11_BLEND_OP ADD = D3D11_BLEND_OP_ADD, RSUB = D3D11_BLEND_OP_REV_SUBTRACT;
}  // namespace

// The row number is the blend mode. Row 1 gives source * alpha + target * (1 - alpha), and row 16,
// with the reversed subtraction, gives target - source * alpha. Graphics_D3D11_StateBuildBlend
// reads rows 0 to 31 only, since mode 32 takes its factors from blendValues. Objects built from a
// row stay in blendShared, so a row has to be constant while the program runs.
const D3D11_BLEND_MODE_ROW D3D11_BlendModeTable[33] = {
    {0, 0, ONE, Z, ADD, ONE, Z, ADD, 1},     {0, 1, SA, ISA, ADD, SA, ISA, ADD, 1},
    {0, 1, SA, ONE, ADD, SA, ONE, ADD, 1},   {0, 1, IDC, Z, ADD, IDA, Z, ADD, 1},
    {0, 1, Z, SC, ADD, Z, SA, ADD, 0},       {0, 1, SA, ONE, ADD, SA, ONE, ADD, 1},
    {0, 0, ONE, Z, ADD, ONE, Z, ADD, 1},     {0, 0, ONE, Z, ADD, ONE, Z, ADD, 1},
    {0, 1, Z, ONE, ADD, Z, ONE, ADD, 0},     {0, 1, IDC, Z, ADD, IDA, Z, ADD, 0},
    {2, 1, SA, ISA, ADD, SA, ISA, ADD, 1},   {1, 1, Z, SC, ADD, Z, SA, ADD, 1},
    {3, 1, SA, ISA, ADD, SA, ISA, ADD, 1},   {3, 1, SA, ONE, ADD, SA, ONE, ADD, 1},
    {0, 1, ONE, Z, ADD, ONE, Z, ADD, 0},     {0, 1, ONE, ISA, ADD, ONE, ISA, ADD, 0},
    {0, 1, SA, ONE, RSUB, SA, ONE, RSUB, 1}, {4, 1, ONE, ISA, ADD, ONE, ISA, ADD, 1},
    {4, 1, ONE, ONE, ADD, ONE, ONE, ADD, 1}, {4, 1, ONE, ONE, RSUB, ONE, ONE, RSUB, 1},
    {5, 1, ONE, ISA, ADD, ONE, ISA, ADD, 1}, {6, 1, ONE, ISA, ADD, ONE, ISA, ADD, 1},
    {6, 1, ONE, ONE, ADD, ONE, ONE, ADD, 1}, {0, 1, Z, Z, ADD, Z, Z, ADD, 0},
    {0, 1, ONE, ISA, ADD, ONE, ISA, ADD, 0}, {0, 1, ONE, ONE, ADD, Z, ONE, ADD, 0},
    {0, 1, DC, ISA, ADD, Z, ONE, ADD, 0},    {0, 1, Z, ISC, ADD, Z, ISA, ADD, 0},
    {0, 1, SA, ISA, ADD, ONE, ISA, ADD, 0},  {0, 1, SA, ONE, ADD, ONE, ONE, ADD, 0},
    {0, 1, DC, ISA, ADD, ISA, ISA, ADD, 0},  {0, 1, ONE, ISC, ADD, ISC, ISC, ADD, 0},
    {0, 1, SA, ISA, ADD, SA, ISA, ADD, 0},
};

// Translates the factor codes used by blend mode 32. Codes 4 and 5 as source and target give
// ordinary alpha blending, and a code outside 0 to 10 becomes D3D11_BLEND_ZERO, so the description
// never receives an invalid factor.
D3D11_BLEND Graphics_D3D11_BlendFactor(int code) {
  static const D3D11_BLEND map[11] = {D3D11_BLEND_ZERO,       D3D11_BLEND_ONE,           D3D11_BLEND_SRC_COLOR,
                                      D3D11_BLEND_INV_SRC_COLOR, D3D11_BLEND_SRC_ALPHA,   D3D11_BLEND_INV_SRC_ALPHA,
                                      D3D11_BLEND_DEST_COLOR, D3D11_BLEND_INV_DEST_COLOR, D3D11_BLEND_DEST_ALPHA,
                                      D3D11_BLEND_INV_DEST_ALPHA, D3D11_BLEND_SRC_ALPHA_SAT};
  return code >= 0 && code < 11 ? map[code] : D3D11_BLEND_ZERO;
}

// Codes start at 0 while the Direct3D enumerators start at 1, so a plain cast would be off by one.
// Codes outside 0 to 4 fall back to addition.
D3D11_BLEND_OP Graphics_D3D11_BlendOperation(int code) {
  static const D3D11_BLEND_OP map[5] = {D3D11_BLEND_OP_ADD, D3D11_BLEND_OP_SUBTRACT, D3D11_BLEND_OP_REV_SUBTRACT,
                                        D3D11_BLEND_OP_MIN, D3D11_BLEND_OP_MAX};
  return code >= 0 && code < 5 ? map[code] : D3D11_BLEND_OP_ADD;
}

// ---- Cached setters -------------------------------------------------------------------------------

#define VZ_CACHED(field, value, block)           \
  do {                                           \
    if (!Graphics_D3D11_HasDevice()) return -1;  \
    if ((field) == (value) && !S().force) return 0; \
    FlushBatch();                                \
    (field) = (value);                           \
    S().block = 1;                               \
    S().changed = 1;                             \
    return 0;                                    \
  } while (0)

// VZ_CACHED contains every return of these setters: -1 without a device, 0 for an unchanged value,
// 0 after a change. It only edits the description and raises flags; the object is built later by
// the matching StateBuild function. The fill value is cast as it stands, so it must already be a
// D3D11_FILL_MODE.
int Graphics_D3D11_StateSetFillMode(int fill) {
  VZ_CACHED(S().rasterizerDesc.FillMode, static_cast<D3D11_FILL_MODE>(fill), rasterizerChanged);
}
// Takes the library's own codes: 1 culls back faces, 2 culls front faces and any other value culls
// nothing. CullToLibrary has to be changed together with this mapping.
int Graphics_D3D11_StateSetCullMode(int cull) {
  const D3D11_CULL_MODE mode = cull == 1 ? D3D11_CULL_BACK : cull == 2 ? D3D11_CULL_FRONT : D3D11_CULL_NONE;
  VZ_CACHED(S().rasterizerDesc.CullMode, mode, rasterizerChanged);
}
// A bias other than 0 takes the description out of the shared rasterizer table, so each new
// non-zero value costs the creation of a separate object at the next build.
int Graphics_D3D11_StateSetDepthBias(int bias) { VZ_CACHED(S().rasterizerDesc.DepthBias, bias, rasterizerChanged); }
int Graphics_D3D11_StateSetDepthEnable(int enable) {
  VZ_CACHED(S().depthStencilDesc.DepthEnable, enable, depthStencilChanged);
}
// Any non-zero value means writing is on; it is turned into the Direct3D mask before the compare,
// so 1 and 5 count as the same setting.
int Graphics_D3D11_StateSetDepthWrite(int write) {
  const D3D11_DEPTH_WRITE_MASK mask = write ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
  VZ_CACHED(S().depthStencilDesc.DepthWriteMask, mask, depthStencilChanged);
}
// The value is cast directly and has to be a D3D11_COMPARISON_FUNC. Only 1 to 8 can use the shared
// table in Graphics_D3D11_StateBuildDepthStencil.
int Graphics_D3D11_StateSetDepthFunc(int func) {
  VZ_CACHED(S().depthStencilDesc.DepthFunc, static_cast<D3D11_COMPARISON_FUNC>(func), depthStencilChanged);
}
#undef VZ_CACHED

// The nine values are compared and stored as one block. Graphics_D3D11_StateBuildBlend reads them
// as the mode in [0], the enable flag, factors and operations for mode 32 in [1] to [7], and in
// [8] the flag that keeps the target's alpha for modes 0 to 31.
int Graphics_D3D11_StateSetBlendMode(const int values[9]) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  if (std::memcmp(S().blendValues, values, sizeof S().blendValues) == 0 && !S().force) return 0;
  FlushBatch();
  std::memcpy(S().blendValues, values, sizeof S().blendValues);
  S().blendChanged = 1;
  S().changed = 1;
  return 0;
}

int Graphics_D3D11_StateSetSampleFilter(int filter, int sampler) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  if (sampler >= 16) return 0;
  // With a negative sampler, all 16 must already have the filter for the call to be skipped; one
  // that differs causes the whole set to be written and marked.
  bool equal = true;
  ForSamplers(sampler, [&](int i) { equal = equal && S().samplerDesc[i].Filter == filter; });
  if (equal && !S().force) return 0;
  FlushBatch();
  ForSamplers(sampler, [&](int i) {
    S().samplerDesc[i].Filter = static_cast<D3D11_FILTER>(filter);
    SamplerChanged(i);
  });
  // One sampler, or all of them set to one of the sampling modes' own filters through this setter,
  // leave the cached mode unknown, so that the next sampling-mode call is sent.
  if (sampler >= 0 || filter == 0x00 || filter == 0x15 || filter == 0x55) S().samplingMode = -1;
  return 0;
}

int Graphics_D3D11_StateSetMaxAnisotropy(int count, int sampler) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  if (sampler >= 16) return 0;
  // Direct3D 11 takes an anisotropy from 1 to 16, so 0 becomes 1 and 20 becomes 16. Clamping
  // before the compare means a repeated 20 is recognised as unchanged.
  count = count < 1 ? 1 : count > 16 ? 16 : count;
  bool equal = true;
  ForSamplers(sampler, [&](int i) { equal = equal && int(S().samplerDesc[i].MaxAnisotropy) == count; });
  if (equal && !S().force) return 0;
  FlushBatch();
  ForSamplers(sampler, [&](int i) {
    S().samplerDesc[i].MaxAnisotropy = UINT(count);
    SamplerChanged(i);
  });
  // The common value is known only after a call for all samplers. Setting a single one stores -1,
  // because the 16 may now differ.
  S().maxAnisotropyAll = sampler < 0 ? count : -1;
  return 0;
}

namespace {
// One address field (0 U, 1 V, 2 W, 3 all three) of one sampler or all.
int SetAddress(int field, int mode, int sampler) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  // Returns a reference, so the same lambda serves the compare and the write below and both are
  // sure to address the same field.
  auto get = [](D3D11_SAMPLER_DESC& d, int f) -> D3D11_TEXTURE_ADDRESS_MODE& {
    return f == 0 ? d.AddressU : f == 1 ? d.AddressV : d.AddressW;
  };
  bool equal = true;
  ForSamplers(sampler, [&](int i) {
    for (int f = 0; f < 3; ++f)
      if (field == 3 || field == f) equal = equal && get(S().samplerDesc[i], f) == mode;
  });
  if (equal && !S().force) return 0;
  FlushBatch();
  ForSamplers(sampler, [&](int i) {
    for (int f = 0; f < 3; ++f)
      if (field == 3 || field == f) get(S().samplerDesc[i], f) = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(mode);
    SamplerChanged(i);
  });
  return 0;
}
}  // namespace

// Any negative sampler means all 16 here, while the single-axis setters accept only -1 for that
// and refuse lower values.
int Graphics_D3D11_StateSetAddressAll(int mode, int sampler) {
  if (sampler >= 16) return -1;
  return SetAddress(3, mode, sampler < 0 ? -1 : sampler);
}
int Graphics_D3D11_StateSetAddressU(int mode, int sampler) {
  if (sampler < -1 || sampler >= 16) return -1;
  return SetAddress(0, mode, sampler);
}
int Graphics_D3D11_StateSetAddressV(int mode, int sampler) {
  if (sampler < -1 || sampler >= 16) return -1;
  return SetAddress(1, mode, sampler);
}
int Graphics_D3D11_StateSetAddressW(int mode, int sampler) {
  if (sampler < -1 || sampler >= 16) return -1;
  return SetAddress(2, mode, sampler);
}
// A sampler out of range or a missing device already fails in the U call, before any axis has been
// changed. When more than one axis changes, the later flushes find the queue already emptied by
// the first.
int Graphics_D3D11_StateSetAddressUVW(int u, int v, int w, int sampler) {
  if (Graphics_D3D11_StateSetAddressU(u, sampler) < 0) return -1;
  if (Graphics_D3D11_StateSetAddressV(v, sampler) < 0) return -1;
  return Graphics_D3D11_StateSetAddressW(w, sampler);
}

int Graphics_D3D11_StateSetSamplingMode(int mode) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  static const int filters[3] = {0x00, 0x15, 0x55};
  if (mode < 0 || mode > 2) return -1;
  // A cached mode of -1, left by a filter set on a single sampler, matches no valid mode, so the
  // next call writes all 16 filters again.
  if (S().samplingMode == mode && !S().force) return 0;
  if (!S().force) FlushBatch();
  // Only descriptions and flags change here. Mode 1, for instance, puts 0x15 into all 16 samplers,
  // and the objects follow in Graphics_D3D11_StateBuildSamplers.
  for (int i = 0; i < 16; ++i) {
    S().samplerDesc[i].Filter = static_cast<D3D11_FILTER>(filters[mode]);
    SamplerChanged(i);
  }
  S().samplingMode = mode;
  return 0;
}

// Direct3D 11 has no fixed alpha test, so the comparison is a constant for the pixel shader. No
// state object is involved: the value goes into the CPU copy and is uploaded with the other dirty
// constants in Graphics_D3D11_StateApplyObjects.
int Graphics_D3D11_StateSetAlphaTestFunc(int func) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  if (S().alphaTestFunc == func && !S().force) return 0;
  FlushBatch();
  S().alphaTestFunc = func;
  WriteInt(D3D11_CB_PIXEL, D3D11_PIXEL_ALPHA_FUNC, func);
  MarkPixelDirty();
  return 0;
}

int Graphics_D3D11_StateSetAlphaTestRef(int ref) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  if (S().alphaTestRef == ref && !S().force) return 0;
  FlushBatch();
  S().alphaTestRef = ref;
  // The shader works with alpha from 0 to 1, so a reference of 128 is stored as about 0.502. The
  // cache keeps the integer, which makes the compare exact.
  WriteFloat(D3D11_CB_PIXEL, D3D11_PIXEL_ALPHA_REF, float(ref) / 255.0f);
  MarkPixelDirty();
  return 0;
}

// The CPU copy of the pixel constants is itself the cache for this value; there is no separate
// field. That is why the record is needed even for the compare and the call returns -1 without it.
int Graphics_D3D11_StateSetFactorColor(const float color[4]) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  uint8_t* p = Graphics_D3D11_ConstantBytes(D3D11_CB_PIXEL);
  if (!p) return -1;
  float current[4];
  std::memcpy(current, p + D3D11_PIXEL_FACTOR, sizeof current);
  if (current[0] == color[0] && current[1] == color[1] && current[2] == color[2] && current[3] == color[3] &&
      !S().force)
    return 0;
  FlushBatch();
  std::memcpy(p + D3D11_PIXEL_FACTOR, color, 16);
  MarkPixelDirty();
  return 0;
}

// There is no compare here: each call flushes the batch and marks the pixel constants, even when
// the flag stays the same. Calling it once per primitive would break up batching.
int Graphics_D3D11_StateSetMulAlphaToColor(int flag) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  FlushBatch();
  WriteFloat(D3D11_CB_PIXEL, D3D11_PIXEL_MULTIPLY, flag ? 1.0f : 0.0f);
  MarkPixelDirty();
  return 0;
}

// ---- Input assembler and shaders: sent at once, no flush (the flush itself uses them) -------------

int Graphics_D3D11_StateSetTopology(int topology) {
  if (S().topology == topology && !S().force) return 0;
  if (!Graphics_D3D11_HasDevice()) return -1;
  S().topology = topology;
  Graphics_D3D11_ContextIASetPrimitiveTopology(static_cast<D3D11_PRIMITIVE_TOPOLOGY>(topology));
  return 0;
}

// A null layout is recorded but not sent. To unbind the layout in the context, use
// Graphics_D3D11_StateClearVertexShader.
int Graphics_D3D11_StateSetInputLayout(ID3D11InputLayout* layout) {
  if (S().inputLayout == layout && !S().force) return 0;
  if (!Graphics_D3D11_HasDevice()) return -1;
  S().inputLayout = layout;
  if (layout) Graphics_D3D11_ContextIASetInputLayout(layout);
  S().changed = 1;
  return 0;
}

// The stride belongs to the identity of the binding: the same buffer with another stride has to be
// sent again, or vertices would be read at the wrong distances. The offset is fixed at 0.
int Graphics_D3D11_StateSetVertexBuffer(ID3D11Buffer* buffer, int stride) {
  if (S().vertexBuffer == buffer && S().vertexStride == stride && !S().force) return 0;
  if (!Graphics_D3D11_HasDevice()) return -1;
  S().vertexBuffer = buffer;
  S().vertexStride = stride;
  if (buffer) {
    const UINT strides[1] = {UINT(stride)}, offsets[1] = {0};
    Graphics_D3D11_ContextIASetVertexBuffers(0, 1, &buffer, strides, offsets);
  }
  return 0;
}

int Graphics_D3D11_StateSetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format) {
  if (S().indexBuffer == buffer && S().indexFormat == format && !S().force) return 0;
  if (!Graphics_D3D11_HasDevice()) return -1;
  S().indexBuffer = buffer;
  S().indexFormat = format;
  if (buffer) Graphics_D3D11_ContextIASetIndexBuffer(buffer, format, 0);
  return 0;
}

// The owner flag takes part in the compare, so a shader that passes from the pipeline to a caller,
// or back, is sent again and its new owner recorded. Only a shader that is not the pipeline's
// raises the changed flag.
int Graphics_D3D11_StateSetVertexShader(ID3D11VertexShader* shader, int pipelineOwned) {
  if (S().vertexShader == shader && S().vertexShaderOwned == pipelineOwned && !S().force) return 0;
  if (!Graphics_D3D11_HasDevice()) return -1;
  S().vertexShader = shader;
  S().vertexShaderOwned = pipelineOwned;
  Graphics_D3D11_ContextVSSetShader(shader, nullptr, 0);
  if (!pipelineOwned) S().changed = 1;
  return 0;
}

int Graphics_D3D11_StateSetPixelShader(ID3D11PixelShader* shader, int pipelineOwned) {
  if (S().pixelShader == shader && S().pixelShaderOwned == pipelineOwned && !S().force) return 0;
  if (!Graphics_D3D11_HasDevice()) return -1;
  S().pixelShader = shader;
  S().pixelShaderOwned = pipelineOwned;
  Graphics_D3D11_ContextPSSetShader(shader, nullptr, 0);
  if (!pipelineOwned) S().changed = 1;
  return 0;
}

int Graphics_D3D11_StateSetGeometryShader(ID3D11GeometryShader* shader) {
  if (S().geometryShader == shader && !S().force) return 0;
  if (!Graphics_D3D11_HasDevice()) return -1;
  S().geometryShader = shader;
  Graphics_D3D11_ContextGSSetShader(shader, nullptr, 0);
  return 0;
}

int Graphics_D3D11_StateClearGeometryShader() {
  if (!S().geometryShader && !S().force) return 0;
  if (!Graphics_D3D11_HasDevice()) return -1;
  S().geometryShader = nullptr;
  Graphics_D3D11_ContextGSSetShader(nullptr, nullptr, 0);
  return 0;
}

int Graphics_D3D11_StateClearVertexShader(int keepOwn) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  // With keepOwn, a shader set by the pipeline itself stays bound along with its layout; only one
  // set by a caller is removed.
  if (keepOwn && S().vertexShader && S().vertexShaderOwned && !S().force) return 0;
  // Shader and layout are tested separately because either may be bound without the other. They
  // are cleared together, since an input layout is made to match the input signature of a vertex
  // shader.
  if (S().vertexShader || S().force) Graphics_D3D11_ContextVSSetShader(nullptr, nullptr, 0);
  if (S().inputLayout || S().force) Graphics_D3D11_ContextIASetInputLayout(nullptr);
  S().vertexShader = nullptr;
  S().inputLayout = nullptr;
  S().vertexShaderOwned = 0;
  return 0;
}

namespace {
// The kind has to be checked before the handle setters below cast the device object to a shader
// interface. A handle of another kind gives null here and -1 from the setter, and the current
// binding stays.
SHADER_RECORD* ShaderOfKind(int handle, int kind) {
  SHADER_RECORD* r = Graphics_GetShaderRecord(handle, 0);
  return r && r->kind == kind ? r : nullptr;
}
}  // namespace

int Graphics_D3D11_StateSetVertexShaderHandle(int handle) {
  SHADER_RECORD* r = ShaderOfKind(handle, SHADER_KIND_VERTEX);
  return r ? Graphics_D3D11_StateSetVertexShader(Graphics_ShaderDeviceObject<ID3D11VertexShader>(r), 0) : -1;
}
int Graphics_D3D11_StateSetPixelShaderHandle(int handle) {
  SHADER_RECORD* r = ShaderOfKind(handle, SHADER_KIND_PIXEL);
  return r ? Graphics_D3D11_StateSetPixelShader(Graphics_ShaderDeviceObject<ID3D11PixelShader>(r), 0) : -1;
}
int Graphics_D3D11_StateSetGeometryShaderHandle(int handle) {
  SHADER_RECORD* r = ShaderOfKind(handle, SHADER_KIND_GEOMETRY);
  return r ? Graphics_D3D11_StateSetGeometryShader(Graphics_ShaderDeviceObject<ID3D11GeometryShader>(r)) : -1;
}

namespace {
// Shared by the vertex and pixel stages; slots is that stage's array in the cache. Direct3D 11 has
// 14 slots for each stage, so first 12 with count 3 is refused. One differing entry sends the
// whole run, and a count of 0 compares as equal and sends nothing.
int SetConstantBuffers(ID3D11Buffer** slots, int first, int count, ID3D11Buffer* const* buffers, bool pixel) {
  if (first < 0 || count < 0 || first + count > 14) return -1;
  if (!Graphics_D3D11_HasDevice()) return -1;
  bool equal = true;
  for (int i = 0; i < count; ++i) equal = equal && slots[first + i] == buffers[i];
  if (equal && !S().force) return 0;
  for (int i = 0; i < count; ++i) slots[first + i] = buffers[i];
  if (pixel)
    Graphics_D3D11_ContextPSSetConstantBuffers(UINT(first), UINT(count), buffers);
  else
    Graphics_D3D11_ContextVSSetConstantBuffers(UINT(first), UINT(count), buffers);
  return 0;
}
}  // namespace

int Graphics_D3D11_StateSetVSConstantBuffers(int first, int count, ID3D11Buffer* const* buffers) {
  return SetConstantBuffers(S().vsConstantBuffers, first, count, buffers, false);
}
int Graphics_D3D11_StateSetPSConstantBuffers(int first, int count, ID3D11Buffer* const* buffers) {
  return SetConstantBuffers(S().psConstantBuffers, first, count, buffers, true);
}

int Graphics_D3D11_StateSetPSResources(int first, int count, ID3D11ShaderResourceView* const* views) {
  if (first < 0 || count < 0 || first + count > 128) return -1;
  if (!Graphics_D3D11_HasDevice()) return -1;
  // Finds the smallest range that covers every change. If views 1 and 3 out of 0 to 3 differ, low
  // is 1 and high is 3, so three views go out in one call, the unchanged view 2 among them.
  int low = -1, high = -1;
  for (int i = 0; i < count; ++i) {
    if (S().psViews[first + i] != views[i] || S().force) {
      if (low < 0) low = first + i;
      high = first + i;
      S().psViews[first + i] = views[i];
    }
  }
  if (low < 0) return 0;
  // Reads from the cache and not from the caller's array, so the loop above must already have
  // stored the new views.
  Graphics_D3D11_ContextPSSetShaderResources(UINT(low), UINT(high - low + 1), S().psViews + low);
  return 0;
}

int Graphics_D3D11_StateApplyRenderTargets() {
  if (!Graphics_D3D11_HasDevice()) return -1;
  D3D11_DEVICE_STATE& s = S();
  int first = -1;
  for (int i = 0; i < 8; ++i)
    if (s.targetTexture[i]) {
      first = i;
      break;
    }
  UINT w = 0, h = 0;
  bool have = false;
  // The first colour target found sets the size that all other targets and the depth buffer must
  // have; the depth buffer sets it only when there is no colour target.
  if (first >= 0) {
    w = s.targetDesc[first].Width;
    h = s.targetDesc[first].Height;
    have = true;
  } else if (s.depthTexture) {
    // With no colour target the depth view goes alone.
    w = s.depthDesc.Width;
    h = s.depthDesc.Height;
    have = true;
  }
  if (have) {
    // Targets and depth buffer arrive through separate setters, so their sizes can disagree for a
    // while, and Direct3D wants them equal. With a new 1280x720 colour target and a 640x480 depth
    // buffer nothing is sent and 0 is returned; the call from Graphics_D3D11_StateSetDepthTarget
    // binds both once the sizes match.
    for (int i = 0; i < 8; ++i)
      if (s.targetTexture[i] && (s.targetDesc[i].Width != w || s.targetDesc[i].Height != h)) return 0;
    if (s.depthTexture && (s.depthDesc.Width != w || s.depthDesc.Height != h)) return 0;
  }
  // All eight slots are passed each time, so a null entry unbinds a target left from before. When
  // nothing is set at all, this call unbinds everything.
  Graphics_D3D11_ContextOMSetRenderTargets(8, s.targetView, s.depthView);
  return 0;
}

int Graphics_D3D11_StateSetRenderTarget(ID3D11Texture2D* texture, ID3D11RenderTargetView* view, int index) {
  if (index < 0 || index > 7) return -1;
  if (!Graphics_D3D11_HasDevice()) return -1;
  D3D11_DEVICE_STATE& s = S();
  if (s.targetTexture[index] == texture && s.targetView[index] == view && !s.force) return 0;
  FlushBatch();
  s.targetTexture[index] = texture;
  s.targetView[index] = view;
  // The description is kept beside the pointer because Graphics_D3D11_StateApplyRenderTargets
  // compares sizes from it. It has to be refreshed before that call.
  if (texture)
    Graphics_D3D11_Texture2DGetDesc(texture, &s.targetDesc[index]);
  else
    std::memset(&s.targetDesc[index], 0, sizeof s.targetDesc[index]);
  Graphics_D3D11_StateApplyRenderTargets();
  if (index == 0 && texture && view) {
    D3D11_RENDER_TARGET_VIEW_DESC vd;
    Graphics_D3D11_RenderTargetViewGetDesc(view, &vd);
    // The texture description gives the size of mip level 0, so the size of the level being drawn
    // is found by shifting: 1024x512 at level 3 is 128x64. Small textures would shift down to 0,
    // hence the minimum of 1. For level 0 the viewport is left as it was.
    UINT level = 0;
    if (vd.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2D) level = vd.Texture2D.MipSlice;
    else if (vd.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2DARRAY) level = vd.Texture2DArray.MipSlice;
    UINT w = s.targetDesc[0].Width >> level, h = s.targetDesc[0].Height >> level;
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    if (level > 0) Graphics_D3D11_StateSetViewportRect(0.0f, 0.0f, float(w), float(h));
  }
  return 0;
}

int Graphics_D3D11_StateSetDepthTarget(ID3D11Texture2D* texture, ID3D11DepthStencilView* view) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  D3D11_DEVICE_STATE& s = S();
  if (s.depthTexture == texture && s.depthView == view && !s.force) return 0;
  FlushBatch();
  s.depthTexture = texture;
  s.depthView = view;
  if (texture)
    Graphics_D3D11_Texture2DGetDesc(texture, &s.depthDesc);
  else
    std::memset(&s.depthDesc, 0, sizeof s.depthDesc);
  // A result of 0 can also mean that the binding is being held back until the colour target has
  // the same size.
  return Graphics_D3D11_StateApplyRenderTargets();
}

int Graphics_D3D11_StateSetViewport(const D3D11_VIEWPORT* v) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  D3D11_VIEWPORT& c = S().viewport;
  if (c.TopLeftX == v->TopLeftX && c.TopLeftY == v->TopLeftY && c.Width == v->Width && c.Height == v->Height &&
      !S().force)
    return 0;
  if (!S().force) FlushBatch();
  // The viewport goes to the context at once and not at the next draw, so queued vertices have to
  // be flushed before this point.
  c = *v;
  Graphics_D3D11_ContextRSSetViewports(1, &c);
  return 0;
}

int Graphics_D3D11_StateSetViewportRect(float left, float top, float right, float bottom) {
  // Takes edges and not a size: left 10 and right 110 give a width of 100. The depth range is
  // fixed at 0 to 1.
  const D3D11_VIEWPORT v = {left, top, right - left, bottom - top, 0.0f, 1.0f};
  return Graphics_D3D11_StateSetViewport(&v);
}

// Clears the hull, domain and compute stages, which no setter here manages, so that a shader bound
// by other code does not stay active. The four builders then do work only for what is flagged, or
// for everything while force is on, as in Graphics_D3D11_StateReapplyAll.
int Graphics_D3D11_StateResetPipelineObjects() {
  if (!Graphics_D3D11_HasDevice()) return -1;
  FlushBatch();
  Graphics_D3D11_ContextHSSetShader(nullptr, nullptr, 0);
  Graphics_D3D11_ContextDSSetShader(nullptr, nullptr, 0);
  Graphics_D3D11_ContextCSSetShader(nullptr, nullptr, 0);
  Graphics_D3D11_StateBuildSamplers();
  Graphics_D3D11_StateBuildRasterizer();
  Graphics_D3D11_StateBuildDepthStencil();
  Graphics_D3D11_StateBuildBlend();
  return 0;
}

// ---- State objects --------------------------------------------------------------------------------

int Graphics_D3D11_StateBuildRasterizer() {
  D3D11_DEVICE_STATE& s = S();
  if (!s.rasterizerChanged && !s.force) return 0;
  // The flag drops before the build, so a creation that fails is logged once and not tried again
  // at every draw; the next change raises it again.
  s.rasterizerChanged = 0;
  // Only an object made for this one description is released. A shared one belongs to the table
  // and stays there for later use.
  if (s.rasterizerOwned && s.rasterizerState) Graphics_D3D11_ReleaseRasterizerState(s.rasterizerState);
  s.rasterizerState = nullptr;
  s.rasterizerOwned = 0;
  const D3D11_RASTERIZER_DESC& d = s.rasterizerDesc;
  ID3D11RasterizerState* object = nullptr;
  // The slot number encodes only fill, cull, depth clip and multisampling. The other fields must
  // have their plain values, or two different descriptions would share one object.
  if (!d.FrontCounterClockwise && d.DepthBias == 0 && d.DepthBiasClamp == 0.0f && d.SlopeScaledDepthBias == 0.0f &&
      !d.ScissorEnable && !d.AntialiasedLineEnable) {
    // A solid fill is 3 and no culling is 1, so with depth clip and multisampling on the slot is
    // 12 + 16 + 2 + 1 = 31. The highest regular value is 12 + 48 + 2 + 1 = 63. The range test
    // below is needed because the fill mode arrives as an unchecked integer.
    const int slot = 4 * d.FillMode + 16 * d.CullMode + 2 * (d.DepthClipEnable ? 1 : 0) + (d.MultisampleEnable ? 1 : 0);
    if (slot < 0 || slot >= 64) return -1;
    // Created on first use; afterwards switching back to this combination costs only the lookup
    // and the bind.
    if (!s.rasterizerShared[slot] && Graphics_D3D11_DeviceCreateRasterizerState(&d, &s.rasterizerShared[slot]) != 0) {
      s.rasterizerShared[slot] = nullptr;
      Log_AddTextUtf16(u"ID3D11RasterizerState の作成に失敗しました　箇所２\n");
      return -1;
    }
    object = s.rasterizerShared[slot];
  } else {
    if (Graphics_D3D11_DeviceCreateRasterizerState(&d, &object) != 0) {
      Log_AddTextUtf16(u"ID3D11RasterizerState の作成に失敗しました　箇所１\n");
      return -1;
    }
    s.rasterizerOwned = 1;
  }
  s.rasterizerState = object;
  Graphics_D3D11_ContextRSSetState(object);
  return 0;
}

int Graphics_D3D11_StateBuildDepthStencil() {
  D3D11_DEVICE_STATE& s = S();
  if (!s.depthStencilChanged && !s.force) return 0;
  s.depthStencilChanged = 0;
  if (s.depthStencilOwned && s.depthStencilState) Graphics_D3D11_ReleaseDepthStencilState(s.depthStencilState);
  s.depthStencilState = nullptr;
  s.depthStencilOwned = 0;
  const D3D11_DEPTH_STENCIL_DESC& d = s.depthStencilDesc;
  auto plainFace = [](const D3D11_DEPTH_STENCILOP_DESC& f) {
    return f.StencilFailOp == D3D11_STENCIL_OP_KEEP && f.StencilDepthFailOp == D3D11_STENCIL_OP_KEEP &&
           f.StencilPassOp == D3D11_STENCIL_OP_KEEP && f.StencilFunc == D3D11_COMPARISON_ALWAYS;
  };
  ID3D11DepthStencilState* object = nullptr;
  // As the slot holds nothing about the stencil, any description that uses it or differs from
  // these plain values gets its own object. The bounds on DepthFunc keep the slot inside its group
  // of nine.
  if (!d.StencilEnable && d.StencilReadMask == 0xFF && d.StencilWriteMask == 0xFF && plainFace(d.FrontFace) &&
      plainFace(d.BackFace) && d.DepthFunc >= 1 && d.DepthFunc <= 8) {
    // With the depth test on, writing on and LESS_EQUAL, which is 4, the slot is 18 + 9 + 4 = 31.
    // The function runs from 1 to 8, so the groups cannot overlap and the highest slot is 35.
    const int slot = 18 * (d.DepthEnable ? 1 : 0) + (d.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL ? 9 : 0) +
                     int(d.DepthFunc);
    if (!s.depthStencilShared[slot] &&
        Graphics_D3D11_DeviceCreateDepthStencilState(&d, &s.depthStencilShared[slot]) != 0) {
      s.depthStencilShared[slot] = nullptr;
      Log_AddTextUtf16(u"ID3D11DepthStencilState の作成に失敗しました　箇所２\n");
      return -1;
    }
    object = s.depthStencilShared[slot];
  } else {
    if (Graphics_D3D11_DeviceCreateDepthStencilState(&d, &object) != 0) {
      Log_AddTextUtf16(u"ID3D11DepthStencilState の作成に失敗しました　箇所１\n");
      return -1;
    }
    s.depthStencilOwned = 1;
  }
  s.depthStencilState = object;
  Graphics_D3D11_ContextOMSetDepthStencilState(object, 0);
  return 0;
}

int Graphics_D3D11_StateBuildBlend() {
  D3D11_DEVICE_STATE& s = S();
  if (!s.blendChanged && !s.force) return 0;
  s.blendChanged = 0;
  if (s.blendOwned && s.blendState) Graphics_D3D11_ReleaseBlendState(s.blendState);
  s.blendState = nullptr;
  s.blendOwned = 0;
  const int* v = s.blendValues;
  const int mode = v[0];
  ID3D11BlendState* object = nullptr;
  // The mode selects one of three sources: -1 uses blendDesc as it stands, 32 builds a description
  // from the values themselves, and 0 to 31 use a table row. Only the last kind is shared; the
  // other two are owned and released at the next build.
  if (mode == -1) {
    if (Graphics_D3D11_DeviceCreateBlendState(&s.blendDesc, &object) != 0) {
      Log_AddTextUtf16(u"ID3D11BlendState の作成に失敗しました　箇所１\n");
      return -1;
    }
    s.blendOwned = 1;
  } else if (mode == 32) {
    D3D11_BLEND_DESC d = {};
    for (D3D11_RENDER_TARGET_BLEND_DESC& t : d.RenderTarget)
      t = {v[1], Graphics_D3D11_BlendFactor(v[2]), Graphics_D3D11_BlendFactor(v[3]), Graphics_D3D11_BlendOperation(v[4]),
           Graphics_D3D11_BlendFactor(v[5]), Graphics_D3D11_BlendFactor(v[6]), Graphics_D3D11_BlendOperation(v[7]),
           D3D11_COLOR_WRITE_ENABLE_ALL};
    if (Graphics_D3D11_DeviceCreateBlendState(&d, &object) != 0) {
      Log_AddTextUtf16(u"ID3D11BlendState の作成に失敗しました　箇所３\n");
      return -1;
    }
    s.blendOwned = 1;
  } else if (mode >= 0 && mode < 32) {
    const int keep = v[8] ? 1 : 0;
    // Each mode has two slots, because keeping the target's alpha changes the description: mode 2
    // uses slot 4 normally and slot 5 with keep. The last is 2 * 31 + 1 = 63.
    const int slot = 2 * mode + keep;
    if (!s.blendShared[slot]) {
      const D3D11_BLEND_MODE_ROW& r = D3D11_BlendModeTable[mode];
      D3D11_BLEND_DESC d = {};
      for (D3D11_RENDER_TARGET_BLEND_DESC& t : d.RenderTarget) {
        t = {r.enable, r.src, r.dest, r.op, r.srcAlpha, r.destAlpha, r.opAlpha, D3D11_COLOR_WRITE_ENABLE_ALL};
        // Source alpha times 0 plus target alpha times 1 leaves the target's alpha unchanged,
        // while the colour is still blended as the row says.
        if (keep) {
          t.SrcBlendAlpha = D3D11_BLEND_ZERO;
          t.DestBlendAlpha = D3D11_BLEND_ONE;
          t.BlendOpAlpha = D3D11_BLEND_OP_ADD;
        }
      }
      if (Graphics_D3D11_DeviceCreateBlendState(&d, &s.blendShared[slot]) != 0) {
        s.blendShared[slot] = nullptr;
        Log_AddTextUtf16(u"ID3D11BlendState の作成に失敗しました　箇所２\n");
        return -1;
      }
    }
    object = s.blendShared[slot];
  } else {
    return -1;
  }
  s.blendState = object;
  // Neither the mode table nor Graphics_D3D11_BlendFactor offers a factor that reads the constant
  // blend colour, so zeros do for them. The full mask below lets every sample be written.
  static const FLOAT zero[4] = {0, 0, 0, 0};
  Graphics_D3D11_ContextOMSetBlendState(object, zero, 0xFFFFFFFFu);
  return 0;
}

int Graphics_D3D11_StateBuildSamplers() {
  D3D11_DEVICE_STATE& s = S();
  // Must run before the lookup in filterIndex further down, as an unfilled array would give index
  // 0 for filters that have no place in the table.
  FillFilterIndex();
  if (!s.samplerAnyChanged && !s.force) return 0;
  s.samplerAnyChanged = 0;
  bool updated[16] = {};
  for (int i = 0; i < 16; ++i) {
    if (!s.samplerChanged[i] && !s.force) continue;
    s.samplerChanged[i] = 0;
    if (s.samplerOwned[i] && s.samplerState[i]) Graphics_D3D11_ReleaseSamplerState(s.samplerState[i]);
    s.samplerState[i] = nullptr;
    s.samplerOwned[i] = 0;
    const D3D11_SAMPLER_DESC& d = s.samplerDesc[i];
    // Only anisotropies of 1, 2 and 16 have a place in the shared table. Any other, such as 4,
    // gives -1 and leads to an owned object.
    const int aniso = d.MaxAnisotropy == 1 ? 0 : d.MaxAnisotropy == 2 ? 1 : d.MaxAnisotropy == 16 ? 2 : -1;
    const int f = unsigned(d.Filter) < 256 ? s.filterIndex[d.Filter] : -1;
    auto address = [](D3D11_TEXTURE_ADDRESS_MODE m) { return m >= 1 && m <= 5; };
    // Everything the slot number does not encode has to have its default here: bias, comparison,
    // border colour and the LOD range. A single deviation gives the sampler its own object.
    const bool shared = d.MipLODBias == 0.0f && aniso >= 0 && d.ComparisonFunc == D3D11_COMPARISON_ALWAYS &&
                        d.BorderColor[0] == 0.0f && d.BorderColor[1] == 0.0f && d.BorderColor[2] == 0.0f &&
                        d.BorderColor[3] == 0.0f && d.MinLOD == -FLT_MAX && d.MaxLOD == FLT_MAX && f >= 0 &&
                        address(d.AddressU) && address(d.AddressV) && address(d.AddressW);
    if (shared) {
      // A mixed-radix number: 3 anisotropies, 6 places for each address mode, of which 1 to 5 are
      // used, and 18 filters. Point filtering, clamp (3) on all axes and anisotropy 16 give 2 + 3
      // * (3 + 6 * (3 + 6 * 3)) = 389; the highest is 11663. Changing any radix also changes the
      // size the table needs.
      const int slot = aniso + 3 * (d.AddressW + 6 * (d.AddressV + 6 * (d.AddressU + 6 * f)));
      if (!s.samplerShared[slot] && Graphics_D3D11_DeviceCreateSamplerState(&d, &s.samplerShared[slot]) != 0) {
        s.samplerShared[slot] = nullptr;
        Log_AddTextUtf16(u"ID3D11SamplerState の作成に失敗しました　箇所２\n");
        return -1;
      }
      s.samplerState[i] = s.samplerShared[slot];
    } else {
      if (Graphics_D3D11_DeviceCreateSamplerState(&d, &s.samplerState[i]) != 0) {
        s.samplerState[i] = nullptr;
        Log_AddTextUtf16(u"ID3D11SamplerState の作成に失敗しました　箇所１\n");
        return -1;
      }
      s.samplerOwned[i] = 1;
    }
    updated[i] = true;
  }
  // Neighbouring rebuilt samplers are sent in one call. If 0, 1, 2 and 5 were updated, there are
  // two calls: three samplers from slot 0 and one from slot 5.
  for (int i = 0; i < 16;) {
    if (!updated[i]) {
      ++i;
      continue;
    }
    int end = i;
    while (end < 16 && updated[end]) ++end;
    Graphics_D3D11_ContextPSSetSamplers(UINT(i), UINT(end - i), s.samplerState + i);
    i = end;
  }
  return 0;
}

// The last step before a draw: each builder returns early if its flag is clear, and each constant
// buffer is uploaded only if dirty. Failures inside the builders are logged there and not passed
// on, so the result is always 0.
int Graphics_D3D11_StateApplyObjects() {
  Graphics_D3D11_StateBuildSamplers();
  Graphics_D3D11_StateBuildRasterizer();
  Graphics_D3D11_StateBuildDepthStencil();
  Graphics_D3D11_StateBuildBlend();
  for (D3D11_CONSTANT_BUFFER* b : S().constantBuffers)
    if (b) Graphics_D3D11_ConstantBufferUpload(b);
  return 0;
}

int Graphics_D3D11_StateApply() {
  Graphics_D3D11_StateApplyObjects();
  return 0;
}

// The current pointer may be an entry of the shared table, so it is released directly only when
// owned; otherwise the loop would release it a second time. With the changed flag cleared, nothing
// is rebuilt until a blend setter marks a change or force is on.
int Graphics_D3D11_StateReleaseBlendObjects() {
  D3D11_DEVICE_STATE& s = S();
  s.blendChanged = 0;
  if (s.blendOwned && s.blendState) Graphics_D3D11_ReleaseBlendState(s.blendState);
  s.blendState = nullptr;
  s.blendOwned = 0;
  for (ID3D11BlendState*& b : s.blendShared)
    if (b) {
      Graphics_D3D11_ReleaseBlendState(b);
      b = nullptr;
    }
  return 0;
}

// Follows the same ownership rule as the blend objects: the current object directly if owned, the
// table entries in the loop. The description survives, so a forced build can recreate the state.
int Graphics_D3D11_StateReleaseDepthStencilObjects() {
  D3D11_DEVICE_STATE& s = S();
  s.depthStencilChanged = 0;
  if (s.depthStencilOwned && s.depthStencilState) Graphics_D3D11_ReleaseDepthStencilState(s.depthStencilState);
  s.depthStencilState = nullptr;
  s.depthStencilOwned = 0;
  for (ID3D11DepthStencilState*& b : s.depthStencilShared)
    if (b) {
      Graphics_D3D11_ReleaseDepthStencilState(b);
      b = nullptr;
    }
  return 0;
}

// The owned object goes first and the shared table after it; clearing each entry makes a second
// call harmless and lets later builds create the objects anew.
int Graphics_D3D11_StateReleaseRasterizerObjects() {
  D3D11_DEVICE_STATE& s = S();
  s.rasterizerChanged = 0;
  if (s.rasterizerOwned && s.rasterizerState) Graphics_D3D11_ReleaseRasterizerState(s.rasterizerState);
  s.rasterizerState = nullptr;
  s.rasterizerOwned = 0;
  for (ID3D11RasterizerState*& b : s.rasterizerShared)
    if (b) {
      Graphics_D3D11_ReleaseRasterizerState(b);
      b = nullptr;
    }
  return 0;
}

// Ownership is kept for each sampler, since several of the 16 can point to the same shared object.
// That object must be released only once, through the table.
int Graphics_D3D11_StateReleaseSamplerObjects() {
  D3D11_DEVICE_STATE& s = S();
  s.samplerAnyChanged = 0;
  for (int i = 0; i < 16; ++i) {
    s.samplerChanged[i] = 0;
    if (s.samplerOwned[i] && s.samplerState[i]) Graphics_D3D11_ReleaseSamplerState(s.samplerState[i]);
    s.samplerState[i] = nullptr;
    s.samplerOwned[i] = 0;
  }
  for (ID3D11SamplerState*& b : s.samplerShared)
    if (b) {
      Graphics_D3D11_ReleaseSamplerState(b);
      b = nullptr;
    }
  return 0;
}

// ---- Constant buffers -----------------------------------------------------------------------------

D3D11_CONSTANT_BUFFER* Graphics_D3D11_CreateConstantBuffer(int size, int async) {
  CRITSECT& lock = ListLock();
  Thread_CritSectEnter(&lock, kModule, __LINE__);
  // Direct3D 11 requires constant buffer sizes in multiples of 16 bytes: 48 is accepted, 40 is
  // refused.
  if (size <= 0 || size % 16 != 0) {
    Log_AddTextUtf16(u"定数バッファのサイズは１６の倍数である必要があります\n");
    Thread_CritSectLeave(&lock);
    return nullptr;
  }
  // The record and its CPU copy share one zeroed block: a size of 64 allocates the record plus 64
  // bytes, and copy points just behind the record. One Memory_Free therefore releases both, and
  // copy must never be freed by itself.
  auto* r = static_cast<D3D11_CONSTANT_BUFFER*>(
      Memory_AllocZero(sizeof(D3D11_CONSTANT_BUFFER) + size_t(size), kModule, __LINE__));
  if (!r) {
    Log_AddTextUtf16(u"定数バッファ情報を格納するメモリ領域の確保に失敗しました\n");
    Thread_CritSectLeave(&lock);
    return nullptr;
  }
  r->size = size;
  r->copy = reinterpret_cast<uint8_t*>(r + 1);
  // Default usage without CPU access fits the upload path, which goes through UpdateSubresource
  // and not through mapping. No initial data is given, so the CPU copy first reaches the buffer
  // after dirty has been set.
  D3D11_BUFFER_DESC d = {UINT(size), D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
  if (Graphics_D3D11_DeviceCreateBufferAsync(&d, nullptr, &r->buffer, async) != 0) {
    Log_AddTextUtf16(u"定数バッファ用の ID3D11Buffer の作成に失敗しました\n");
    if (r->buffer) Graphics_D3D11_ReleaseBufferAsync(r->buffer, async);
    Memory_Free(r);
    Thread_CritSectLeave(&lock);
    return nullptr;
  }
  // The record joins the list only after its buffer exists, so the failure paths above can free it
  // without unlinking.
  r->next = D3D11ConstantBufferList;
  if (r->next) r->next->prev = r;
  D3D11ConstantBufferList = r;
  ++D3D11ConstantBufferCount;
  Thread_CritSectLeave(&lock);
  return r;
}

namespace {
// The main thread's half of a deletion: the cache slots, the buffer, the record.
int DeleteOnMainThread(D3D11_CONSTANT_BUFFER* r) {
  CRITSECT& lock = ListLock();
  Thread_CritSectEnter(&lock, kModule, __LINE__);
  // The slots must be emptied before the release. If a new buffer were later created at the same
  // address, the compare in SetConstantBuffers would take it for the old one and skip the bind.
  for (ID3D11Buffer*& b : S().vsConstantBuffers)
    if (b == r->buffer) b = nullptr;
  for (ID3D11Buffer*& b : S().psConstantBuffers)
    if (b == r->buffer) b = nullptr;
  if (r->buffer) Graphics_D3D11_ReleaseBuffer(r->buffer);
  // A record without a predecessor is the head, so the list head moves to its successor instead.
  if (r->prev) r->prev->next = r->next;
  else D3D11ConstantBufferList = r->next;
  if (r->next) r->next->prev = r->prev;
  Memory_Free(r);
  --D3D11ConstantBufferCount;
  Thread_CritSectLeave(&lock);
  return 0;
}
// The head has to stay the first member, because DeleteRequest receives a pointer to it and casts
// that back to the whole request.
struct DELETE_REQUEST {
  ASYNCLOAD_MAIN_REQUEST head;
  D3D11_CONSTANT_BUFFER* record;
};
int DeleteRequest(ASYNCLOAD_MAIN_REQUEST* request) {
  return DeleteOnMainThread(reinterpret_cast<DELETE_REQUEST*>(request)->record);
}
}  // namespace

int Graphics_D3D11_DeleteConstantBuffer(D3D11_CONSTANT_BUFFER* r, int async) {
  if (!r) return 0;
  // The cache slots and the device belong to the main thread: a loader thread posts the deletion
  // there, as the creation posts its buffer.
  if (async) {
    DELETE_REQUEST request = {};
    request.head.Function = DeleteRequest;
    request.record = r;
    return ASyncLoad_RequestMainThread(&request.head) < 0 ? -1 : 0;
  }
  return DeleteOnMainThread(r);
}

int Graphics_D3D11_CreateConstantBuffers() {
  Log_AddTextUtf16(u"各種シェーダー用定数バッファの作成.... ");
  for (int i = 0; i < D3D11_CB_COUNT; ++i) {
    S().constantBuffers[i] = Graphics_D3D11_CreateConstantBuffer(D3D11_ConstantBufferSizes[i], 0);
    if (!S().constantBuffers[i]) {
      Log_AddTextUtf16(u"失敗\n");
      // Also releases the buffers created before the failure, so the caller finds either the full
      // set or none. Empty entries are harmless, as the deletion accepts null.
      Graphics_D3D11_ReleaseConstantBuffers();
      return -1;
    }
  }
  Log_AddTextUtf16(u"成功\n");
  return 0;
}

// Emptying each entry makes Graphics_D3D11_ConstantBytes return null afterwards, so later writes
// to constants are dropped and do not reach freed memory.
int Graphics_D3D11_ReleaseConstantBuffers() {
  for (D3D11_CONSTANT_BUFFER*& b : S().constantBuffers) {
    Graphics_D3D11_DeleteConstantBuffer(b);
    b = nullptr;
  }
  return 0;
}

// Sends the whole copy in one update, however many values changed since the last one, so several
// setter calls before a draw cost a single upload. Null and clean records are skipped.
int Graphics_D3D11_ConstantBufferUpload(D3D11_CONSTANT_BUFFER* r) {
  if (!r || !r->dirty) return 0;
  Graphics_D3D11_ContextUpdateSubresource(r->buffer, 0, nullptr, r->copy, 0, 0);
  r->dirty = 0;
  return 0;
}

int Graphics_D3D11_BindPSConstantBufferRecords(int first, int count, D3D11_CONSTANT_BUFFER* const* records) {
  // This check has to come before the loop, because the local array has room for exactly 14
  // buffers. A null record is allowed and unbinds its slot.
  if (first < 0 || count < 0 || first + count > 14) return -1;
  ID3D11Buffer* buffers[14] = {};
  for (int i = 0; i < count; ++i) buffers[i] = records[i] ? records[i]->buffer : nullptr;
  return Graphics_D3D11_StateSetPSConstantBuffers(first, count, buffers);
}

// ---- Start values and the whole-cache re-send -----------------------------------------------------

int Graphics_D3D11_InitDeviceState() {
  D3D11_DEVICE_STATE& s = S();
  D3D11_DRAW_SETTINGS& d = D3D11DrawSettings;
  GraphFilter_ResetShaderHandles();
  // With force on, the setters below skip their equality test. A start value may equal what is
  // already in the cache without ever having been written to the constants or the context.
  s.force = 1;
  if (D3D11Platform.FeatureLevel < D3D_FEATURE_LEVEL_10_0) s.pixelLighting = 0;

  // The descriptions are filled before any setter runs, as the setters change single fields and
  // rely on the rest being valid. This one is the combination that lands in shared slot 31.
  s.rasterizerDesc = {D3D11_FILL_SOLID, D3D11_CULL_NONE, 0, 0, 0.0f, 0.0f, 1, 0, 1, 0};
  const D3D11_DEPTH_STENCILOP_DESC keep = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                           D3D11_COMPARISON_ALWAYS};
  s.depthStencilDesc = {0, D3D11_DEPTH_WRITE_MASK_ZERO, D3D11_COMPARISON_LESS_EQUAL, 0, 0xFF, 0xFF, keep, keep};
  s.blendDesc = {};
  for (D3D11_RENDER_TARGET_BLEND_DESC& t : s.blendDesc.RenderTarget)
    t = {0, D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_BLEND_ONE, D3D11_BLEND_ZERO,
         D3D11_BLEND_OP_ADD, D3D11_COLOR_WRITE_ENABLE_ALL};
  for (D3D11_SAMPLER_DESC& sd : s.samplerDesc)
    sd = {D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP,
          D3D11_TEXTURE_ADDRESS_CLAMP, 0.0f, 16, D3D11_COMPARISON_ALWAYS, {0, 0, 0, 0}, -FLT_MAX, FLT_MAX};

  // Zero is no valid Direct3D 11 address mode, so an entry never set becomes 3, which is clamp.
  // Modes chosen earlier are kept.
  for (int i = 0; i < 16; ++i) {
    if (DrawState.addressU[i] == 0) DrawState.addressU[i] = 3;
    if (DrawState.addressV[i] == 0) DrawState.addressV[i] = 3;
    if (DrawState.addressW[i] == 0) DrawState.addressW[i] = 3;
  }

  Graphics_D3D11_StateSetSamplingMode(0);
  Graphics_D3D11_StateSetMaxAnisotropy(16, -1);
  Graphics_D3D11_StateSetTextureTransform(0, nullptr);
  Graphics_D3D11_SetLightingEnable(1);
  D3D11_MATERIAL_CACHE m = {};
  // Diffuse and specular start at 0.8 for red, green and blue. Only the diffuse alpha is then set
  // to 1; the specular alpha stays 0.
  for (int i = 0; i < 3; ++i) m.diffuse[i] = m.specular[i] = 0.8f;
  m.diffuse[3] = 1.0f;
  m.power = 20.0f;
  Graphics_D3D11_StateSetMaterial(&m);
  Graphics_D3D11_StateSetDiffuseFromVertex(1);
  Graphics_D3D11_StateSetSpecularFromVertex(1);
  Graphics_D3D11_StateSetSpecularEnable(1);
  Graphics_D3D11_StateSetFogEnable(0);
  Graphics_D3D11_StateSetFogColor(0);
  Graphics_D3D11_StateSetFogMode(0);
  Graphics_D3D11_StateSetFogStartEnd(0.0f, 1.0f);
  Graphics_D3D11_StateSetFogDensity(1.0f);
  const float noAmbient[4] = {0, 0, 0, 0};
  Graphics_D3D11_StateSetGlobalAmbient(noAmbient);
  Graphics_D3D11_StateSetOutlineWidth(0.0f);
  int width = 0, height = 0;
  Graphics_GetConfiguredScreenSize(&width, &height);
  Graphics_QueryScreenState(&width, &height, nullptr);
  Graphics_D3D11_StateSetViewportRect(0.0f, 0.0f, float(width), float(height));
  Graphics_D3D11_SetPixelVariantFlag(0);
  Graphics_D3D11_SetOpaqueSourceFlag(0);
  Graphics_D3D11_SetPixelIntegerFlag(0);
  Graphics_D3D11_SetKeepDestAlpha(0);
  Graphics_D3D11_StateSetRenderTarget(D3D11Front.mainTarget, D3D11Front.mainTargetView, 0);
  // All zeros select mode 0, whose table row has blending turned off, with alpha keeping off as
  // well.
  const int noBlend[9] = {};
  Graphics_D3D11_StateSetBlendMode(noBlend);
  Graphics_D3D11_StateSetTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  Graphics_D3D11_SetAlphaTest(-1, 0);
  Graphics_D3D11_SetBlendGraph(nullptr, nullptr, 0, 0);
  const int wipe[2] = {-1, 0};
  Graphics_D3D11_SetBlendGraphParam(0, wipe);
  d.blendKind = 0;
  d.wipeBorder = -1;
  Graphics_D3D11_StateSetTexture(nullptr, nullptr);
  int user[10] = {};
  Graphics_D3D11_SetUserBlendInfo(user);

  // The re-send raises force by itself and lowers it at the end, so it is switched off here first
  // and is off again once initialisation is done.
  s.force = 0;
  Graphics_D3D11_StateReapplyAll();

  s.changed = 1;
  d.pipelineDirty = 1;
  d.pipelineDirty2 = 0;
  D3D11_VERTEX_BATCH& b = D3D11Batch;
  b.textureCount = 1;
  b.drawColor = 0xFFFFFFFFu;
  b.skip = 0;
  b.count = 0;
  b.variant = 0;
  b.topology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
  // A buffer that is already mapped must not be mapped again. The discard mode gives memory whose
  // old contents are undefined, which suits a batch with a count of 0; if the mapping fails,
  // mapped and writePos both stay null.
  if (b.buffer && !b.mapped) {
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    if (Graphics_D3D11_ContextMapAsync(b.buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped, 0) == 0)
      b.mapped = static_cast<uint8_t*>(mapped.pData);
  }
  b.writePos = b.mapped;
  return 0;
}

int Graphics_D3D11_StateReapplyAll() {
  // Without a device there is nothing to send, which counts as success here, unlike in the
  // setters.
  if (!Graphics_D3D11_HasDevice()) return 0;
  D3D11_DEVICE_STATE& s = S();
  D3D11_DRAW_SETTINGS& d = D3D11DrawSettings;
  // Needed because the cached values are passed back to their own setters, which would otherwise
  // find them equal and send nothing.
  s.force = 1;
  s.changed = 1;
  Graphics_D3D11_StateSetFogEnable(s.fogEnable);
  // A copy is passed because the setter writes into s.viewport itself; the source should not be
  // the object being overwritten. The material further down is handled in the same way.
  const D3D11_VIEWPORT viewport = s.viewport;
  Graphics_D3D11_StateSetViewport(&viewport);
  Graphics_D3D11_StateSetTexture(d.texture, d.textureView);
  Graphics_D3D11_StateResetPipelineObjects();
  // A mode forgotten by a single sampler's filter is refused: the samplers keep their filters.
  Graphics_D3D11_StateSetSamplingMode(s.samplingMode);
  Graphics_D3D11_ApplyBlendState();
  // These setters write back the values already in the descriptions, and force makes them raise
  // the changed flags again, so the depth and rasterizer states are also looked up again at the
  // next apply.
  Graphics_D3D11_StateSetDepthEnable(s.depthStencilDesc.DepthEnable);
  Graphics_D3D11_StateSetDepthWrite(s.depthStencilDesc.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL);
  Graphics_D3D11_StateSetDepthFunc(s.depthStencilDesc.DepthFunc);
  Graphics_D3D11_StateSetDepthBias(s.rasterizerDesc.DepthBias);
  Graphics_D3D11_StateSetFillMode(s.rasterizerDesc.FillMode);
  Graphics_D3D11_StateSetCullMode(CullToLibrary(s.rasterizerDesc.CullMode));
  const D3D11_MATERIAL_CACHE material = s.material;
  Graphics_D3D11_StateSetMaterial(&material);
  Graphics_D3D11_StateSetSpecularEnable(s.specularEnable);
  Graphics_D3D11_StateSetDiffuseFromVertex(s.diffuseFromVertex);
  Graphics_D3D11_StateSetSpecularFromVertex(s.specularFromVertex);
  // The bindings from here on go straight to the context, so the cached pointers and shader owner
  // flags stay as they are. Layout, index buffer and vertex buffer are sent only when set.
  Graphics_D3D11_ContextIASetPrimitiveTopology(static_cast<D3D11_PRIMITIVE_TOPOLOGY>(s.topology));
  if (s.inputLayout) Graphics_D3D11_ContextIASetInputLayout(s.inputLayout);
  Graphics_D3D11_ContextVSSetShader(s.vertexShader, nullptr, 0);
  if (s.indexBuffer) Graphics_D3D11_ContextIASetIndexBuffer(s.indexBuffer, s.indexFormat, 0);
  Graphics_D3D11_ContextGSSetShader(s.geometryShader, nullptr, 0);
  Graphics_D3D11_ContextPSSetShader(s.pixelShader, nullptr, 0);
  if (s.vertexBuffer) {
    const UINT stride = UINT(s.vertexStride), offset = 0;
    Graphics_D3D11_ContextIASetVertexBuffers(0, 1, &s.vertexBuffer, &stride, &offset);
  }
  Graphics_D3D11_StateApplyRenderTargets();
  Graphics_D3D11_ContextRSSetViewports(1, &s.viewport);
  for (D3D11_CONSTANT_BUFFER* b : s.constantBuffers)
    if (b) {
      // Marks every record, since the GPU side may not hold what the CPU copy does; without it the
      // upload would skip clean records.
      b->dirty = 1;
      Graphics_D3D11_ConstantBufferUpload(b);
    }
  auto buffer = [&](int i) { return s.constantBuffers[i] ? s.constantBuffers[i]->buffer : nullptr; };
  // The position in the array is the slot number, so the order must match the registers the
  // shaders declare: slot 1 is the transform for the vertex stage but the pixel constants for the
  // pixel stage. A missing record leaves its slot empty.
  ID3D11Buffer* vs[4] = {buffer(D3D11_CB_LIGHTING), buffer(D3D11_CB_TRANSFORM), buffer(D3D11_CB_SHADOW),
                         buffer(D3D11_CB_MODEL)};
  ID3D11Buffer* ps[4] = {buffer(D3D11_CB_LIGHTING), buffer(D3D11_CB_PIXEL), buffer(D3D11_CB_SHADOW_PARAM),
                         buffer(D3D11_CB_FILTER)};
  Graphics_D3D11_StateSetVSConstantBuffers(0, 4, vs);
  Graphics_D3D11_StateSetPSConstantBuffers(0, 4, ps);
  // Lowered last, after the constant buffer bindings, which need it too. Left on, it would make
  // every later setter flush and send without comparing.
  s.force = 0;
  return 0;
}

// Clears only the cached pointers; it makes no context call and releases nothing. Afterwards any
// real object differs from the cached null, so the next setter call sends it even if its address
// was bound before. Descriptions, viewport, topology and constant buffer slots are kept.
void Graphics_D3D11_StateForgetBindings() {
  D3D11_DEVICE_STATE& s = S();
  std::memset(s.psViews, 0, sizeof s.psViews);
  s.vertexShader = nullptr;
  s.vertexShaderOwned = 0;
  s.geometryShader = nullptr;
  s.pixelShader = nullptr;
  s.pixelShaderOwned = 0;
  s.inputLayout = nullptr;
  s.vertexBuffer = nullptr;
  s.vertexStride = 0;
  s.indexBuffer = nullptr;
  for (int i = 0; i < 8; ++i) {
    s.targetTexture[i] = nullptr;
    s.targetView[i] = nullptr;
    std::memset(&s.targetDesc[i], 0, sizeof s.targetDesc[i]);
  }
  s.depthTexture = nullptr;
  s.depthView = nullptr;
  D3D11DrawSettings.texture = nullptr;
  D3D11DrawSettings.textureView = nullptr;
  D3D11DrawSettings.blendTexture = nullptr;
  D3D11DrawSettings.blendTextureView = nullptr;
}

}  // namespace VuZor
