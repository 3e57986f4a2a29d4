// Graph handles: the records behind a graph, the shared orig image that one or more graphs show,
// the creation parameters, and the layout of an image in texture tiles.
#pragma once

#include "RoDudUzi.h"
#include "VzHandle.h"

#include <cstdint>

namespace VuZor {

constexpr int GRAPH_MAX_HANDLES = 262144;
constexpr int GRAPH_MAX_TILES = 256;
constexpr int GRAPH_MAX_SIDE_SIZES = 32;
constexpr int GRAPH_INPLACE_PARTS = 4;

// Screen codes a draw target or a size query can name instead of a graph.
constexpr int GRAPH_SCREEN_FRONT = -2;
constexpr int GRAPH_SCREEN_BACK = -4;

// Orig-image format codes of the software path.
constexpr int GRAPH_SOFT_FORMAT_16 = 51;
constexpr int GRAPH_SOFT_FORMAT_16_ALPHA = 52;
constexpr int GRAPH_SOFT_FORMAT_32 = 53;
constexpr int GRAPH_SOFT_FORMAT_32_ALPHA = 54;

struct GRAPH_TEXTURE_DESC {
  uint8_t IsHardware;       // 0
  uint8_t CubeMap;          // 1
  uint8_t Alpha;            // 2
  uint8_t RenderTarget;     // 3
  uint8_t SoftwareImage;    // 4
  uint8_t Managed;          // 5
  uint8_t MovieTexture;     // 6
  uint8_t DeviceFormat;     // 7
  uint8_t BlockType;        // 8
  uint8_t MipLevels;        // 9
  uint8_t ColorKeyTexture;  // 10
  uint8_t FloatType;        // 11
  uint8_t BitDepth;         // 12
  uint8_t ChannelCount;     // 13
  uint8_t ChannelBits;      // 14
  uint8_t BlendImage;       // 15
  uint8_t Palette;          // 16
  uint8_t MultiSampleCount;    // 17
  uint8_t MultiSampleQuality;  // 18
};

struct GRAPH_TEXTURE_TILE {
  void* BackEnd;  // the back end's block for this texture
  int X, Y;
  int UsedWidth, UsedHeight;
  int TexWidth, TexHeight;
};

// Room kept for a back end's per-texture block behind the tiles.
constexpr int GRAPH_BACKEND_BLOCK_SIZE = 64;

struct GRAPH_ORIG_IMAGE {
  int RefCount;
  int FormatCode;
  GRAPH_TEXTURE_DESC Desc;
  uint32_t TransColor;
  int Width, Height;
  int DepthBuffer;
  int DepthFormat;
  int Restored;
  int SingleTexture;
  int Movie;
  // Hardware path: the tiles and, behind them in the same allocation, one back-end block each.
  int MipLevels;
  int TileCount;
  GRAPH_TEXTURE_TILE* Tiles;
  // Software path.
  MEMIMG Image;
};

struct GRAPH_DRAW_PART {
  int DstX, DstY;
  float DstXF, DstYF;
  int TexX, TexY;
  float TexXF, TexYF;
  int Width, Height;
  float WidthF, HeightF;
  float Vertex[4][4];  // x, y, u, v: upper-left, upper-right, lower-left, lower-right
  uint8_t AboveDiagonal[4];
  GRAPH_TEXTURE_TILE* Tile;
};

struct GRAPH_RESTORE_SOURCE;

struct GRAPH_RECORD {
  HANDLE_HEADER Header;
  int* DeletedFlag;
  GRAPH_RESTORE_SOURCE* RestoreSource;
  int SrcX, SrcY;
  float SrcXF, SrcYF;
  GRAPH_ORIG_IMAGE* Orig;
  int UseX, UseY;
  float UseXF, UseYF;
  int Width, Height;
  float WidthF, HeightF;
  int KeepAlways;
  int KeepThroughDeleteAll;
  int MarkedForBulkDelete;
  MEMIMG Image;  // software path: the view of the graph's rectangle
  int PartCount;
  GRAPH_DRAW_PART Parts[GRAPH_INPLACE_PARTS];  // more follow when the record was enlarged
};

struct GRAPH_CREATE_PARAMS {
  int TransColor;            // 1
  int BitDepth;              // 2
  int FloatType;             // 3
  int ChannelCount;          // 4
  int ChannelBits;           // 5
  int ColorKeyTexture;       // 6
  int Alpha;                 // 7
  int CubeMap;               // 8
  int BlendImage;            // 9
  int Managed;               // 10
  int MovieTexture;          // 11
  int DeviceFormat;          // 12
  int RenderTarget;          // 13
  int RenderTargetAlpha;     // 14
  int RenderTargetFloat;     // 15
  int DepthBuffer;           // 16
  int RenderTargetMip;       // 17
  int RenderTargetChannels;  // 18
  int DepthBits;             // 19
  int MultiSampleCount;      // 20
  int MultiSampleQuality;    // 21
  int MipLevels;             // 22
  int MaxTileSize;           // 23
  int Unused24;              // 24
  int OptionA;               // 25
  int OptionB;               // 26
  int KeepAlways;            // 27
  int OptionC;               // 28
  int RequestedHandle;       // 29
  int* DividedHandles;       // 30
  int DividedHandleCount;    // 31
  int ExactSingleTexture;    // 32
};

// The creation settings the module keeps; Graphics_InitGraphCreateParams copies them.
struct GRAPH_CREATE_SETTINGS {
  int TransColor;
  int BitDepth;
  int ChannelBits;
  int ColorKeyTexture;
  int Alpha;
  int CubeMap;
  int BlendImage;
  int NotManaged;  // stored inverted
  int DeviceFormat;
  int RenderTarget;
  int RenderTargetAlpha;
  int RenderTargetFloat;
  int NoDepthBuffer;  // stored inverted
  int RenderTargetMip;
  int RenderTargetChannels;
  int DepthBits;
  int MultiSampleCount;
  int MultiSampleQuality;
  int MipLevels;
  int MaxTileSize;
  int Unused24;
  int OptionA;
  int OptionB;
  int OptionC;
  int RequestedHandle;
  int* DividedHandles;
  int DividedHandleCount;
  int OptionD;
  int ShuttingDown;  // raised for the duration of the graphics shutdown
};
GRAPH_CREATE_SETTINGS& Graphics_CreateSettings();

void Graphics_InitGraphCreateParams(GRAPH_CREATE_PARAMS* p);
void Graphics_InitGraphCreateParamsEx(GRAPH_CREATE_PARAMS* p, int bitDepth, int alpha);
void Graphics_InitGraphCreateParamsBasic(GRAPH_CREATE_PARAMS* p, int bitDepth, int alpha, int colorKeyTexture);

int Graphics_SetCreateOptionA(int flag);
int Graphics_SetCreateOptionB(int flag);
int Graphics_SetCreateOptionC(int flag);
int Graphics_SetCreateOptionD(int flag);
int Graphics_GetCreateOptionC();

// Registers and ends the "Graph" handle type (graphics start-up and shutdown).
int Graphics_InitGraphHandles();
int Graphics_TermGraphHandles();

int Graphics_MakeGraphHandle(const GRAPH_CREATE_PARAMS* p, int width, int height, int ignored, int palette,
                             int paletteBits, int queue, void* asyncRequest);
int Graphics_MakeEmptyGraph(int width, int height, int flag);
int Graphics_MakeRenderTarget(int width, int height, int alpha);
int Graphics_DeriveGraph(int x, int y, int width, int height, int source);
int Graphics_DeriveGraphF(int floatPath, int x, float xf, int y, float yf, int width, float widthF, int height,
                          float heightF, int source, void* asyncRequest);
int Graphics_DeleteGraphHandle(int graph, int logFlag = 0);
int Graphics_DeleteAllGraphs();
int Graphics_DeleteAllFilter(GRAPH_RECORD* graph);
int Graphics_DeleteMarkedGraphs();
int Graphics_MarkGraphForBulkDelete(int graph, int flag);
int Graphics_SetGraphDeleteNotify(int graph, int* flag);
GRAPH_RECORD* Graphics_GetGraphRecord(int graph, int noWait = 0);
int Graphics_IsGraphReady(int graph);
int Graphics_GetGraphCount();
int Graphics_QueryGraphSize(int graph, int* width, int* height);
int Graphics_QueryGraphTextureSize(int graph, int* width, int* height);
int Graphics_IsMultisampledGraph(int graph);
int Graphics_CheckBlendGraphSize(const GRAPH_RECORD* graph);
int Graphics_DumpGraphHandle(GRAPH_RECORD* graph);

// Texture layout.
int Graphics_SetupTextureDesc(GRAPH_TEXTURE_DESC* desc, const GRAPH_CREATE_PARAMS* p, int width, int height,
                              int alpha, int palette, int paletteBits, int blockType, int mip);
int Graphics_ListTextureSizes(int side, uint16_t* list, int singleAllowed, int forcePow2, int maxSize, int block);
int Graphics_CalcMipSize(int width, int height, int level, int* outWidth, int* outHeight);
int Graphics_CreateOrigImage(const GRAPH_CREATE_PARAMS* p, int graph, int width, int height, int alpha,
                             int palette, int paletteBits, int blockType, int mip);
int Graphics_BuildDrawParts(int graph, int floatPath, void* asyncRequest);

// The blend graph of the drawing state that the software size check reads.
int Graphics_GetBlendGraph();

}  // namespace VuZor
