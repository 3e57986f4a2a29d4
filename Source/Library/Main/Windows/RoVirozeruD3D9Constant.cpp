// The layered shader-constant store of the Direct3D 9 back end: four layers of values for the six
// register kinds; the highest active layer that holds a register decides what the device gets, and
// only what changes is sent.
#include <cstring>

#include "RoVirozeruD3D9Pipeline.h"

namespace VuZor {

// Keeps shader constants in a private copy per register kind and layer, and works out from it what
// the device has to hold. Set and Clear edit one layer, update the owner of each register touched,
// and hand the run to Apply, which sends it and mirrors it in the device copy. SetLayerMask
// rebuilds all owners from the layers' range lists and sends only the runs whose owner changed.
// Reset has to run first, because it writes the register counts and sizes that the range checks
// and copies rely on.
D3D9_SHADER_CONSTANTS D3D9ShaderConstants;

namespace {

// Both tables are indexed by the register kind. Sizes are in bytes, so the largest kind takes 256
// * 16 = 4096 bytes, exactly the scratch arrays used below; a larger count or size needs larger
// arrays.
constexpr int kRegisterCounts[6] = {256, 16, 16, 224, 16, 16};
constexpr int kRegisterSizes[6] = {16, 16, 4, 16, 16, 4};

// The layers of one kind lie side by side: kind 2, layer 3 is entry 2 * 4 + 3 = 11.
D3D9_CONSTANT_LAYER& Block(D3D9_SHADER_CONSTANTS* s, int kind, int layer) { return s->layers[kind * 4 + layer]; }

// The kind's device call.
void Send(int kind, int first, const void* values, int count) {
  const UINT f = static_cast<UINT>(first), n = static_cast<UINT>(count);
  switch (kind) {
    case D3D9_CONST_VS_FLOAT: Graphics_D3D9_DeviceSetVertexShaderConstantF(f, static_cast<const float*>(values), n); break;
    case D3D9_CONST_VS_INT: Graphics_D3D9_DeviceSetVertexShaderConstantI(f, static_cast<const int*>(values), n); break;
    case D3D9_CONST_VS_BOOL: Graphics_D3D9_DeviceSetVertexShaderConstantB(f, static_cast<const BOOL*>(values), n); break;
    case D3D9_CONST_PS_FLOAT: Graphics_D3D9_DeviceSetPixelShaderConstantF(f, static_cast<const float*>(values), n); break;
    case D3D9_CONST_PS_INT: Graphics_D3D9_DeviceSetPixelShaderConstantI(f, static_cast<const int*>(values), n); break;
    default: Graphics_D3D9_DeviceSetPixelShaderConstantB(f, static_cast<const BOOL*>(values), n); break;
  }
}

// The values of a run of registers gathered from their owners (zero where none owns one), in a
// scratch area of the kind's full size.
void Gather(D3D9_SHADER_CONSTANTS* s, const uint8_t owners[256], int kind, int first, int count, uint8_t* scratch) {
  const int size = kRegisterSizes[kind];
  // The whole kind is cleared, not just the run, so a register without an owner reads as zero.
  std::memset(scratch, 0, static_cast<size_t>(kRegisterCounts[kind]) * size);
  // Each value lands at its register's own offset, not at the start of scratch, so callers read
  // from first * size.
  for (int r = first; r < first + count; ++r)
    if (owners[r] != 255)
      std::memcpy(scratch + r * size, Block(s, kind, owners[r]).values + r * size, static_cast<size_t>(size));
}

}  // namespace

int Graphics_D3D9_ShaderConstReset(D3D9_SHADER_CONSTANTS* s) {
  std::memset(s, 0, sizeof *s);
  // 255 marks a register that no layer owns; 0 would name layer 0. All layers start inactive, so
  // Set only stores values until a mask switches a layer on.
  std::memset(s->owner, 255, sizeof s->owner);
  for (int kind = 0; kind < 6; ++kind)
    for (int layer = 0; layer < 4; ++layer) {
      Block(s, kind, layer).registerCount = kRegisterCounts[kind];
      Block(s, kind, layer).registerSize = kRegisterSizes[kind];
    }
  return 0;
}

// A null values pointer means "gather the run from its current owners". The range is not checked
// here; callers must have done that, as Set and Clear do.
void Graphics_D3D9_ShaderConstApply(D3D9_SHADER_CONSTANTS* s, int kind, int first, const void* values, int count) {
  if (!Graphics_D3D9_HasDevice()) return;
  const int size = kRegisterSizes[kind];
  uint8_t scratch[4096];
  const uint8_t* data = static_cast<const uint8_t*>(values);
  if (!data) {
    Gather(s, s->owner[kind], kind, first, count, scratch);
    data = scratch + first * size;
  }
  if (D3D9Front.shadersAvailable) Send(kind, first, data, count);
  // The device copy is updated even when the send was skipped because shaders are not available.
  std::memcpy(s->device[kind].values + first * size, data, static_cast<size_t>(count) * size);
}

// An empty or out-of-range run changes nothing and still returns 0, so the result does not tell
// whether the values were taken.
int Graphics_D3D9_ShaderConstSet(D3D9_SHADER_CONSTANTS* s, int kind, int layer, int first, const void* values,
                                 int count, int mark) {
  D3D9_CONSTANT_LAYER& b = Block(s, kind, layer);
  if (first < 0 || count <= 0 || first + count > b.registerCount) return 0;
  // With mark 0 the range list stays as it is, and SetLayerMask, which finds owners through that
  // list, does not learn of these registers.
  if (mark) Graphics_D3D9_ShaderConstMarkRange(&b, 1, first, count);
  std::memcpy(b.values + first * b.registerSize, values, static_cast<size_t>(count) * b.registerSize);
  bool hidden = false;
  for (int r = first; r < first + count; ++r) {
    s->set[kind][layer][r] = 1;
    if (!s->active[layer]) continue;
    uint8_t& owner = s->owner[kind][r];
    // A layer takes a register that is free or owned by itself or a lower layer. If layer 0 writes
    // registers 4 to 7 while layer 3 owns 6, it gets the others and hidden becomes true.
    if (owner == 255 || owner <= layer) owner = static_cast<uint8_t>(layer);
    else hidden = true;
  }
  // With a hidden register the caller's values cannot go out as they are, since they would
  // overwrite the higher layer's. Null makes Apply gather the right mix instead.
  if (s->active[layer]) Graphics_D3D9_ShaderConstApply(s, kind, first, hidden ? nullptr : values, count);
  return 0;
}

int Graphics_D3D9_ShaderConstClear(D3D9_SHADER_CONSTANTS* s, int kind, int layer, int first, int count) {
  D3D9_CONSTANT_LAYER& b = Block(s, kind, layer);
  if (first < 0 || count <= 0 || first + count > b.registerCount) return 0;
  // Only the marks are removed; the layer's stored values stay in its block.
  Graphics_D3D9_ShaderConstMarkRange(&b, 0, first, count);
  bool fellBack = false;
  for (int r = first; r < first + count; ++r) {
    s->set[kind][layer][r] = 0;
    uint8_t& owner = s->owner[kind][r];
    if (owner != layer) continue;
    owner = 255;
    for (int lower = layer - 1; lower >= 0; --lower)
      if (s->set[kind][lower][r]) {
        owner = static_cast<uint8_t>(lower);
        fellBack = true;
        break;
      }
  }
  // When no register falls back, nothing is sent and the device keeps its last values.
  if (fellBack) Graphics_D3D9_ShaderConstApply(s, kind, first, nullptr, count);
  return 0;
}

// Ranges are half-open, sorted and never touch, which both the search for j and the merging rely
// on. Nonzero add merges a run in, zero cuts it out. With {0,4} and {8,12}, adding 4 to 8 first
// grows the left range to {0,8} and then joins the right one, leaving {0,12}.
int Graphics_D3D9_ShaderConstMarkRange(D3D9_CONSTANT_LAYER* b, int add, int first, int count) {
  if (count == 0) return 0;
  auto& r = b->ranges;
  int& n = b->rangeCount;
  const int e = first + count;
  int j = 0;
  while (j < n && r[j][1] <= first) ++j;
  auto insert = [&](int at, int start, int end) {
    // Ranges that touch are merged, so 256 registers can hold at most 128 of them and this limit
    // is not reached.
    if (n >= 256) return;
    for (int i = n; i > at; --i) {
      r[i][0] = r[i - 1][0];
      r[i][1] = r[i - 1][1];
    }
    r[at][0] = static_cast<uint16_t>(start);
    r[at][1] = static_cast<uint16_t>(end);
    ++n;
  };
  auto erase = [&](int at) {
    for (int i = at; i + 1 < n; ++i) {
      r[i][0] = r[i + 1][0];
      r[i][1] = r[i + 1][1];
    }
    --n;
  };
  if (add) {
    if (n == 0 || r[0][0] > e) {
      insert(0, first, e);
    } else if (j == n) {
      if (r[n - 1][1] == first) r[n - 1][1] = static_cast<uint16_t>(e);
      else insert(n, first, e);
    } else if (r[j][0] > e) {
      if (j > 0 && r[j - 1][1] == first) r[j - 1][1] = static_cast<uint16_t>(e);
      else insert(j, first, e);
    } else {
      // Range j overlaps or touches: it (or the one before when that ends at first) takes the range in.
      const int k = j > 0 && r[j - 1][1] == first ? j - 1 : j;
      if (first < r[k][0]) r[k][0] = static_cast<uint16_t>(first);
      if (e > r[k][1]) {
        r[k][1] = static_cast<uint16_t>(e);
        while (k + 1 < n && r[k + 1][1] <= e) erase(k + 1);
        if (k + 1 < n && r[k + 1][0] <= e) {
          r[k][1] = r[k + 1][1];
          erase(k + 1);
        }
      }
    }
    return 0;
  }
  if (n == 0 || r[0][0] > e || j == n || r[j][0] > e) return 0;
  // A cut strictly inside one range splits it: {0,16} without 4 to 8 becomes {0,4} and {8,16}.
  if (r[j][0] < first && r[j][1] > e) {
    const int end = r[j][1];
    r[j][1] = static_cast<uint16_t>(first);
    insert(j + 1, e, end);
    return 0;
  }
  // Otherwise the cut trims a tail, removes the ranges it covers and trims a head. Taking 4 to 14
  // from {0,6}, {8,10}, {12,20} leaves {0,4} and {14,20}.
  if (r[j][0] < first) {
    r[j][1] = static_cast<uint16_t>(first);
    ++j;
  }
  while (j < n && r[j][1] <= e) erase(j);
  if (j < n && r[j][0] < e) r[j][0] = static_cast<uint16_t>(e);
  return 0;
}

void Graphics_D3D9_ShaderConstSetLayerMask(D3D9_SHADER_CONSTANTS* s, int mask) {
  // Without a device the mask is not stored, so the same mask still takes effect once there is
  // one.
  if (!Graphics_D3D9_HasDevice() || mask == s->mask) return;
  s->mask = mask;
  for (int i = 0; i < 4; ++i) s->active[i] = (mask >> i) & 1;
  uint8_t owners[6][256];
  std::memset(owners, 255, sizeof owners);
  // Layers are walked upwards, so a higher active layer overwrites the owner a lower one wrote.
  for (int layer = 0; layer < 4; ++layer) {
    if (!s->active[layer]) continue;
    for (int kind = 0; kind < 6; ++kind) {
      const D3D9_CONSTANT_LAYER& b = Block(s, kind, layer);
      for (int i = 0; i < b.rangeCount; ++i)
        for (int reg = b.ranges[i][0]; reg < b.ranges[i][1]; ++reg) owners[kind][reg] = static_cast<uint8_t>(layer);
    }
  }
  struct Run {
    int first, end;
  };
  // Two runs of a kind have at least one register between them, so 256 registers give at most 128
  // runs.
  Run runs[6][128];
  int runCount[6] = {};
  for (int kind = 0; kind < 6; ++kind) {
    for (int reg = 0; reg < kRegisterCounts[kind];) {
      // A register that loses its last owner is skipped too, and the device keeps its old value.
      if (owners[kind][reg] == 255 || owners[kind][reg] == s->owner[kind][reg]) {
        ++reg;
        continue;
      }
      const int start = reg;
      while (reg < kRegisterCounts[kind] && owners[kind][reg] != 255 && owners[kind][reg] != s->owner[kind][reg]) ++reg;
      if (runCount[kind] < 128) runs[kind][runCount[kind]++] = {start, reg};
    }
  }
  // The new owners must be stored before the sends, because Gather below reads them to pick the
  // values.
  std::memcpy(s->owner, owners, sizeof owners);
  uint8_t scratch[4096];
  for (int kind = 0; kind < 6; ++kind)
    for (int i = 0; i < runCount[kind]; ++i) {
      const Run& run = runs[kind][i];
      const int size = kRegisterSizes[kind];
      Gather(s, s->owner[kind], kind, run.first, run.end - run.first, scratch);
      // A mask change sends whether or not the built-in shaders are in use.
      Send(kind, run.first, scratch + run.first * size, run.end - run.first);
      std::memcpy(s->device[kind].values + run.first * size, scratch + run.first * size,
                  static_cast<size_t>(run.end - run.first) * size);
    }
}

void Graphics_D3D9_SetVertexConstants(int first, const float* values, int count) {
  Graphics_D3D9_ShaderConstSet(&D3D9ShaderConstants, D3D9_CONST_VS_FLOAT, 0, first, values, count, 1);
}

void Graphics_D3D9_SetPixelConstants(int first, const float* values, int count) {
  Graphics_D3D9_ShaderConstSet(&D3D9ShaderConstants, D3D9_CONST_PS_FLOAT, 0, first, values, count, 1);
}

void Graphics_D3D9_SetVertexBool(int index, int value) {
  // BOOL is a 32-bit integer, which matches the four-byte register size of the bool kinds.
  const BOOL v = value ? TRUE : FALSE;
  Graphics_D3D9_ShaderConstSet(&D3D9ShaderConstants, D3D9_CONST_VS_BOOL, 0, index, &v, 1, 1);
}

}  // namespace VuZor
