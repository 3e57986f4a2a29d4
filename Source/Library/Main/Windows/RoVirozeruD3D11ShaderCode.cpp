// The Direct3D 11 back end's packed shader code: expansion of the blocks the build made from our
// GLSL programs, the carving of their tables and the light-combination tables.
#include <cstring>

#include "RoVirozeruD3D11Shader.h"
#include "VzBase.h"
#include "VzHandle.h"
#include "VzMemory.h"
#include "VzThread.h"

namespace VuZor {

// Turns the packed texts into tables of shader programs held in one global store. A block is
// decoded and decompressed into an allocation, then carved: each non-empty entry points into that
// allocation, so it lives only as long as the block's memory. The base, normal 3D and model
// unpackers each do their work once, behind their own expanded flag, and the last two do it inside
// the graph manager's critical section. The base unpacker also builds the light-combination tables
// and opens the filter archive. The two free functions drop the memory, clear the tables and reset
// the flags, so a later unpack starts afresh.
D3D11_SHADER_CODE D3D11ShaderCode;

namespace {

const char kModule[] = "RoVirozeruD3D11";

// The five packed texts with their flags: decoded in place once per process, the decoded byte
// count kept aside since the text then holds the block itself.
PACKED_SHADER_BLOCK g_blocks[5] = {{D3D11_ShaderCode_Base, 0, 0},
                                   {D3D11_ShaderCode_ChannelMix, 0, 0},
                                   {D3D11_ShaderCode_Filter, 0, 0},
                                   {D3D11_ShaderCode_Normal3D, 0, 0},
                                   {D3D11_ShaderCode_Model, 0, 0}};
// Indexes into g_blocks, so the order here must match the order of its initialisers.
enum { kBase, kChannelMix, kFilter, kNormal3D, kModel };

// Numbers the non-increasing lists of `length` codes, each from 0 to `top`, in nested-loop order
// with the last code fastest; fills lookup[index] and the reverse list.
template <int N>
int NumberLists(int top, int length, const int* weights, int* lookup, int (*codes)[N], const int* storeAs) {
  int list[6] = {};
  int count = 0;
  // Odometer over non-increasing lists: the first code runs slowest.
  auto fill = [&](auto&& self, int position, int limit) -> void {
    if (position == length) {
      int index = 0;
      for (int i = 0; i < length; ++i) index += list[i] * weights[i];
      // Only non-increasing lists get an entry. With weights 16, 4, 1 the list {2,1,0} has index
      // 36 and number 5, after 000, 100, 110, 111 and 200. An unsorted list's index keeps the 0 of
      // the memset, which is also the number of the all-zero list, so callers must sort first.
      lookup[index] = count;
      for (int i = 0; i < length; ++i) codes[count][i] = storeAs ? storeAs[list[i]] : list[i];
      ++count;
      return;
    }
    // Passing v on as the next limit keeps the list non-increasing. It yields 84 lists for six
    // codes up to 3, 20 for three codes up to 3 and 10 for three codes up to 2, exactly the sizes
    // of the reverse arrays.
    for (int v = 0; v <= limit; ++v) {
      list[position] = v;
      self(self, position + 1, v);
    }
  };
  fill(fill, 0, top);
  return count;
}

int FreeBlock(void** memory) {
  Memory_Free(*memory);
  *memory = nullptr;
  return 0;
}

}  // namespace

void Graphics_D3D11_BuildLightCombinationTables(LIGHT_COMBINATION_TABLES* t) {
  std::memset(t, 0, sizeof *t);
  // Place values in base 4, and in base 3 for the kinds, so every list has its own index. The
  // largest are 3 * 1365 = 4095, 3 * 21 = 63 and 2 * 13 = 26, the last slots of their lookups.
  static const int six[6] = {1024, 256, 64, 16, 4, 1};
  static const int three[3] = {16, 4, 1};
  static const int kinds[3] = {9, 3, 1};
  static const int kindStored[3] = {0, 1, 3};
  NumberLists<6>(3, 6, six, t->sixLight, t->sixLightCodes, nullptr);
  NumberLists<3>(3, 3, three, t->threeLight, t->threeLightCodes, nullptr);
  NumberLists<3>(2, 3, kinds, t->threeKind, t->threeKindCodes, kindStored);
}

void* Graphics_D3D11_ExpandShaderBlock(PACKED_SHADER_BLOCK* block, int64_t* size) {
  if (!block->decoded) {
    // Base64 shrinks four characters to three bytes, so the output can overwrite its own input. A
    // second pass would read the block's binary data as text, hence the flag.
    block->decodedSize = Base_DecodeBase64(block->text, block->text);
    block->decoded = 1;
  }
  char* text = block->text;
  // The call without an output buffer only yields the expanded size; the second call below does
  // the work and must arrive at the same size.
  const int64_t expanded = Archive_DecodeLzBounded(text, uint64_t(block->decodedSize), nullptr, 0);
  if (expanded < 0) return nullptr;
  // An empty block still asks for one byte, since a null pointer means failure here.
  void* memory = Memory_Alloc(size_t(expanded > 0 ? expanded : 1), kModule, __LINE__);
  if (!memory) return nullptr;
  if (Archive_DecodeLzBounded(text, uint64_t(block->decodedSize), memory, uint64_t(expanded)) != expanded) {
    Memory_Free(memory);
    return nullptr;
  }
  *size = expanded;
  return memory;
}

// The block is count 16-bit sizes, low byte first, then the programs back to back. Size bytes 2C
// 01 mean 300 bytes of code. Both size checks come before the first write, so a refused block
// leaves the entries untouched.
int Graphics_D3D11_CarveShaderTable(const void* block, int64_t blockSize, int count, SHADER_CODE_ENTRY* entries) {
  const uint8_t* p = static_cast<const uint8_t*>(block);
  const int64_t header = int64_t(count) * 2;
  if (blockSize < header) return 0;
  int64_t total = header;
  for (int i = 0; i < count; ++i) total += p[2 * i] | p[2 * i + 1] << 8;
  // A size table that runs past the block would hand out code beyond it.
  if (total > blockSize) return 0;
  const uint8_t* code = p + header;
  for (int i = 0; i < count; ++i) {
    const int size = p[2 * i] | p[2 * i + 1] << 8;
    // An absent program takes no room: its entry is null and the next program starts at the same
    // place.
    entries[i].code = size ? code : nullptr;
    entries[i].size = size;
    code += size;
  }
  return 1;
}

int Graphics_D3D11_UnpackBaseShaderCode() {
  D3D11_SHADER_CODE& s = D3D11ShaderCode;
  if (s.baseExpanded) return 1;
  Graphics_D3D11_BuildLightCombinationTables(&s.lights);
  int64_t baseSize = 0, mixSize = 0, filterSize = 0;
  s.baseMemory = Graphics_D3D11_ExpandShaderBlock(&g_blocks[kBase], &baseSize);
  s.channelMixMemory =
      s.baseMemory ? Graphics_D3D11_ExpandShaderBlock(&g_blocks[kChannelMix], &mixSize)
                   : nullptr;
  s.filterMemory = s.channelMixMemory
                       ? Graphics_D3D11_ExpandShaderBlock(&g_blocks[kFilter], &filterSize)
                       : nullptr;
  // Each block is expanded only if the one before it succeeded, so a non-null filterMemory stands
  // for all three.
  bool ok = s.filterMemory && Graphics_D3D11_CarveShaderTable(s.baseMemory, baseSize, D3D11_BASE_SHADER_COUNT, s.base) &&
            Graphics_D3D11_CarveShaderTable(s.channelMixMemory, mixSize, D3D11_CHANNEL_MIX_SHADER_COUNT, s.channelMix);
  if (ok) {
    Archive_Clear(&s.filterArchive);
    ok = Archive_OpenFromMemory(&s.filterArchive, s.filterMemory, uint64_t(filterSize), 0, 1, nullptr, nullptr) == 0;
  }
  if (!ok) {
    FreeBlock(&s.baseMemory);
    FreeBlock(&s.channelMixMemory);
    FreeBlock(&s.filterMemory);
    // The base table may have been carved before a later step failed; clearing it leaves no entry
    // pointing into freed memory.
    std::memset(s.base, 0, sizeof s.base);
    std::memset(s.channelMix, 0, sizeof s.channelMix);
    return 0;
  }
  s.baseExpanded = 1;
  return 1;
}

int Graphics_D3D11_UnpackNormal3DShaderCode() {
  D3D11_SHADER_CODE& s = D3D11ShaderCode;
  if (s.normal3DExpanded) return 1;
  HANDLE_TYPE_MANAGER* graphs = Handle_GetManager(HANDLE_TYPE_GRAPH);
  Thread_CritSectEnter(&graphs->CriticalSection, kModule, __LINE__);
  // Another thread may have expanded the block while this one waited for the critical section.
  if (!s.normal3DExpanded) {
    int64_t size = 0;
    s.normal3DMemory = Graphics_D3D11_ExpandShaderBlock(&g_blocks[kNormal3D], &size);
    if (!s.normal3DMemory ||
        !Graphics_D3D11_CarveShaderTable(s.normal3DMemory, size, D3D11_NORMAL3D_SHADER_COUNT, s.normal3D)) {
      FreeBlock(&s.normal3DMemory);
      Thread_CritSectLeave(&graphs->CriticalSection);
      return 0;
    }
    s.normal3DExpanded = 1;
  }
  Thread_CritSectLeave(&graphs->CriticalSection);
  return 1;
}

int Graphics_D3D11_UnpackModelShaderCode() {
  D3D11_SHADER_CODE& s = D3D11ShaderCode;
  HANDLE_TYPE_MANAGER* graphs = Handle_GetManager(HANDLE_TYPE_GRAPH);
  Thread_CritSectEnter(&graphs->CriticalSection, kModule, __LINE__);
  if (!s.modelExpanded) {
    int64_t size = 0;
    s.modelMemory = Graphics_D3D11_ExpandShaderBlock(&g_blocks[kModel], &size);
    // On failure the flag stays 0, so the next call tries again, and this exit must leave the
    // critical section too.
    if (!s.modelMemory || !Graphics_D3D11_CarveShaderTable(s.modelMemory, size, D3D11_MODEL_SHADER_COUNT, s.model)) {
      FreeBlock(&s.modelMemory);
      Thread_CritSectLeave(&graphs->CriticalSection);
      return 0;
    }
    s.modelExpanded = 1;
  }
  Thread_CritSectLeave(&graphs->CriticalSection);
  return 1;
}

int Graphics_D3D11_FreeShaderCode() {
  D3D11_SHADER_CODE& s = D3D11ShaderCode;
  // The archive was opened on filterMemory, so it is closed before that memory goes.
  if (s.filterArchive.InUse) Archive_CloseAndClear(&s.filterArchive);
  FreeBlock(&s.baseMemory);
  FreeBlock(&s.channelMixMemory);
  FreeBlock(&s.filterMemory);
  std::memset(s.base, 0, sizeof s.base);
  std::memset(s.channelMix, 0, sizeof s.channelMix);
  s.baseExpanded = 0;
  return 1;
}

void Graphics_D3D11_FreeModelShaderCode() {
  D3D11_SHADER_CODE& s = D3D11ShaderCode;
  if (s.normal3DExpanded) {
    FreeBlock(&s.normal3DMemory);
    std::memset(s.normal3D, 0, sizeof s.normal3D);
    s.normal3DExpanded = 0;
  }
  if (s.modelExpanded) {
    FreeBlock(&s.modelMemory);
    std::memset(s.model, 0, sizeof s.model);
    s.modelExpanded = 0;
  }
}

}  // namespace VuZor
