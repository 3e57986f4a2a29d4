// The Direct3D 11 back end's built-in shader code: the packed blocks, their expansion into tables
// of programs, and the light-combination tables the three-dimensional shader choice indexes.
#pragma once

#include <cstdint>

#include "VzArchive_.h"

namespace VuZor {

// One built-in program inside an expanded block; size 0 = none.
struct SHADER_CODE_ENTRY {
  const uint8_t* code;
  int size;
};

constexpr int D3D11_BASE_SHADER_COUNT = 258;
constexpr int D3D11_CHANNEL_MIX_SHADER_COUNT = 512;
constexpr int D3D11_NORMAL3D_SHADER_COUNT = 2822;
constexpr int D3D11_MODEL_SHADER_COUNT = 2476;

// Groups of the base table, in order.
enum : int {
  D3D11_BASE_VERTEX = 0,              // 7, one per vertex type
  D3D11_BASE_PIXEL_NOTEX = 7,         // 14
  D3D11_BASE_PIXEL_TEX = 21,          // 224: four tables of 56
  D3D11_BASE_MASK = 245,              // 1
  D3D11_BASE_MASK_REVERSE = 246,      // 1
  D3D11_BASE_MASK_CHANNEL = 247,      // 4
  D3D11_BASE_MASK_CHANNEL_REVERSE = 251,  // 4
  D3D11_BASE_COPY_VERTEX = 255,
  D3D11_BASE_COPY_VERTEX8 = 256,
  D3D11_BASE_COPY_PIXEL = 257,
};

// Groups of the three-dimensional table, in order.
enum : int {
  D3D11_3D_PIXEL_LIGHT_VS = 0,      // 8
  D3D11_3D_PIXEL_LIGHT_PS = 8,      // 2352
  D3D11_3D_SHADOWMAP_VS = 2360,     // 2
  D3D11_3D_UNLIT_VS = 2362,         // 4
  D3D11_3D_VERTEX_LIGHT_VS = 2366,  // 160
  D3D11_3D_SHADOWMAP_PS = 2526,     // 2
  D3D11_3D_UNLIT_PS = 2528,         // 14
  D3D11_3D_VERTEX_LIGHT_PS = 2542,  // 280
};

// A lookup of non-increasing code lists: index -> combination number, and number -> codes.
struct LIGHT_COMBINATION_TABLES {
  int sixLight[4096];
  int sixLightCodes[84][6];
  int threeLight[64];
  int threeLightCodes[20][3];
  int threeKind[27];
  int threeKindCodes[10][3];  // kinds as 0, 1 and 3
};

struct D3D11_SHADER_CODE {
  int baseExpanded;
  void* baseMemory;
  void* channelMixMemory;
  void* filterMemory;
  SHADER_CODE_ENTRY base[D3D11_BASE_SHADER_COUNT];
  SHADER_CODE_ENTRY channelMix[D3D11_CHANNEL_MIX_SHADER_COUNT];
  ARCHIVE_CONTEXT filterArchive;
  int normal3DExpanded;
  void* normal3DMemory;
  SHADER_CODE_ENTRY normal3D[D3D11_NORMAL3D_SHADER_COUNT];
  int modelExpanded;
  void* modelMemory;
  SHADER_CODE_ENTRY model[D3D11_MODEL_SHADER_COUNT];
  LIGHT_COMBINATION_TABLES lights;
};
extern D3D11_SHADER_CODE D3D11ShaderCode;

// The packed texts, made by the build (decoded in place on first use, so writable).
extern char D3D11_ShaderCode_Base[];
extern char D3D11_ShaderCode_ChannelMix[];
extern char D3D11_ShaderCode_Filter[];
extern char D3D11_ShaderCode_Normal3D[];
extern char D3D11_ShaderCode_Model[];

void Graphics_D3D11_BuildLightCombinationTables(LIGHT_COMBINATION_TABLES* t);

// A packed text and whether it has been decoded in place (then decodedSize is its byte count).
struct PACKED_SHADER_BLOCK {
  char* text;
  int decoded;
  int64_t decodedSize;
};
// Expands one packed block (base64 in place once per process, then LZ) into a new allocation;
// null when memory runs out or the block is damaged. *size gets the expanded size.
void* Graphics_D3D11_ExpandShaderBlock(PACKED_SHADER_BLOCK* block, int64_t* size);
// Carves an expanded table block of count entries; 0 when its sizes do not fit the block.
int Graphics_D3D11_CarveShaderTable(const void* block, int64_t blockSize, int count, SHADER_CODE_ENTRY* entries);

int Graphics_D3D11_UnpackBaseShaderCode();
int Graphics_D3D11_UnpackNormal3DShaderCode();
int Graphics_D3D11_UnpackModelShaderCode();
int Graphics_D3D11_FreeShaderCode();
// Frees the expanded three-dimensional and model blocks (the back end's end).
void Graphics_D3D11_FreeModelShaderCode();

}  // namespace VuZor
