// Graph handles: the records behind a graph, the shared orig image that one or more graphs show,
// the creation parameters, and the layout of an image in texture tiles.
#pragma once

#include "RoDudUzi.h"
#include "VzBaseImage.h"
#include "VzHandle.h"
#include "VzMovie.h"

#include <cstdint>

namespace VuZor {

// A rectangle, right and bottom exclusive.
struct RECT_I {
  int left, top, right, bottom;
};

constexpr int GRAPH_MAX_HANDLES = 262144;
constexpr int GRAPH_MAX_TILES = 256;
constexpr int GRAPH_MAX_SIDE_SIZES = 32;
constexpr int GRAPH_INPLACE_PARTS = 4;

// Screen codes a draw target or a size query can name instead of a graph: the back screen, which the
// game draws into, and the front screen, whose drawing is shown without a present. The front also
// accepts -3 and -16 as draw targets, drawn like the screen but not sizable.
constexpr int DRAW_SCREEN_BACK = -2;
constexpr int DRAW_SCREEN_FRONT = -4;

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
constexpr int GRAPH_BACKEND_BLOCK_SIZE = 80;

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

// A graph's draw parts: four in its record; a graph that meets more texture tiles keeps all of its
// parts in a block of their own.
struct GRAPH_DRAW_PARTS {
  GRAPH_DRAW_PART InPlace[GRAPH_INPLACE_PARTS];
  GRAPH_DRAW_PART* Block;  // every part when there are more than fit in place, else null

  GRAPH_DRAW_PART& operator[](int i) { return Block ? Block[i] : InPlace[i]; }
  const GRAPH_DRAW_PART& operator[](int i) const { return Block ? Block[i] : InPlace[i]; }
};

// What a graph was loaded from, kept so that its pixels can be put back after a device loss; its
// data follow it in the same allocation. Exactly one of the file name, the file image and the image
// copy is set. Shared by the graphs derived from a loaded graph and by the pieces of a divided one.
struct GRAPH_RESTORE_SOURCE {
  char16_t* FileName;  // full path
  BASEIMAGE* Color;
  BASEIMAGE* Alpha;
  void* FileImage;
  int FileSize;
  void* AlphaFileImage;
  int AlphaFileSize;
  int Mirror;          // the image was mirrored left to right after decoding
  int DecodeSetting;   // the decoder's premultiplied-alpha setting at the load
  int ColorKeySetting;  // option D as stored at the load
  int RefCount;
  int64_t Charged;      // what the copy of a file image holds of the decode share
};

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
  GRAPH_DRAW_PARTS Parts;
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

// What a graph load is given: the decoder's settings, the movie settings, the creation parameters
// and, right behind them, the colour-key setting (option D as stored).
struct GRAPH_LOAD_PARAMS {
  BASEIMAGE_LOAD_PARAMS Decode;
  MOVIE_OPEN_PARAMS Movie;
  GRAPH_CREATE_PARAMS Create;
  int ColorKeySetting;
  int Unused1, Unused2;  // settings without setters
  int NoRestoreSource;   // no graph keeps a restore source
  // The file image lives only for the load: what no image reader takes is not opened as a movie,
  // which would go on reading it after the load.
  int NoMovie;
};
void Graphics_InitGraphLoadParams(GRAPH_LOAD_PARAMS* p);

// One load of a graph from a file, a file image or images; exactly one source is given.
struct GRAPH_LOAD_REQUEST {
  GRAPH_LOAD_PARAMS Params;
  int Reuse;  // load into the existing graph (or pieces) instead of creating
  int Graph;  // -1 until created
  int BaseGraph;  // divided loads: the hidden graph holding the whole image
  const char16_t* FileName;
  const void* FileImage;
  int FileSize;
  const void* AlphaFileImage;
  int AlphaFileSize;
  void* Bitmap;  // Windows bitmap sources: no request maker fills them
  void* BitmapData;
  void* AlphaBitmap;
  void* AlphaBitmapData;
  const BASEIMAGE* Color;
  const BASEIMAGE* Alpha;
  // Divided loads; a step of 0 means the piece size.
  int PieceCount, Columns, Rows, FloatPath;
  int PieceWidth;
  float PieceWidthF;
  int PieceHeight;
  float PieceHeightF;
  int ColumnStep;
  float ColumnStepF;
  int RowStep;
  float RowStepF;
  int* Handles;
  int Ignored;
  int Mirror;  // mirror the decoded image left to right
  int MovieOption;
};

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
// Makes the existing handle graph show the rectangle of source (clipped to it); -1 when refused.
int Graphics_DeriveGraphChecked(int graph, int floatPath, int x, float xf, int y, float yf, int width, float widthF,
                                int height, float heightF, int source, void* asyncRequest = nullptr);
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

int Graphics_BuildDrawParts(int graph, int floatPath, void* asyncRequest);
// Frees an orig image whose last graph let it go.
void Graphics_FreeOrigImage(GRAPH_ORIG_IMAGE* orig);

// ---- Graph textures and image upload ----

// Texture format codes: 0-5 palettes, 6-11 colour, 12-22 block types 1-11, 24-34 channel
// formats, 35-48 render targets; a software orig image keeps its own codes 51-54.
constexpr int GRAPH_TEX_FORMAT_COUNT = 49;

int Graphics_SetupTextureDesc(GRAPH_TEXTURE_DESC* desc, const GRAPH_CREATE_PARAMS* p, int width, int height,
                              int alpha, int palette, int paletteBits, int blockType, int mip);
int Graphics_ChooseTexColorFormat(const GRAPH_TEXTURE_DESC* desc);
const COLOR_FORMAT* Graphics_GetTexColorFormatByCode(int code);
const COLOR_FORMAT* Graphics_GetTexColorFormat(int alpha, int colorKey, int is32Bit, int renderTarget);
int Graphics_ListTextureSizes(int side, uint16_t* list, int singleAllowed, int forcePow2, int maxSize, int block);
int Graphics_CalcMipSize(int width, int height, int level, int* outWidth, int* outHeight);
int Graphics_CreateOrigImage(const GRAPH_CREATE_PARAMS* p, int graph, int width, int height, int ignored, int alpha,
                             int palette, int paletteBits, int blockType, int mip, void* asyncRequest);
int Graphics_CreateGraphTextures(GRAPH_CREATE_PARAMS* p, int graph, const BASEIMAGE* color, const BASEIMAGE* alpha,
                                 int ignored, void* asyncRequest);
int Graphics_BltBaseImageToGraph(const RECT_I* srcRect, int destX, int destY, int graph, const BASEIMAGE* color,
                                 const BASEIMAGE* alpha, int blendImage, int colorKey, int wholeImage,
                                 void* asyncRequest);
int Graphics_BltBaseImageToGraphAt(const BASEIMAGE* color, const BASEIMAGE* alpha, const RECT_I* srcRect, int destX,
                                   int destY, int graph, int colorKey, void* asyncRequest);
int Graphics_BltBaseImageToGraphFrom(const BASEIMAGE* color, const BASEIMAGE* alpha, int x, int y, int graph,
                                     int colorKey, void* asyncRequest);
int Graphics_ClipTileRectA(const GRAPH_DRAW_PART* part, const RECT_I* srcRect, int width, int height, int destX,
                           int destY, RECT_I* texRect, RECT_I* outSrcRect, int block);
int Graphics_ClipTileRectB(const GRAPH_TEXTURE_TILE* tile, const RECT_I* srcRect, int width, int height, int destX,
                           int destY, RECT_I* texRect, RECT_I* outSrcRect, int block);
int Graphics_MakeGraphFromBaseImage(const BASEIMAGE* color, const BASEIMAGE* alpha, int ignored, void* asyncRequest);
int Graphics_BlitBaseImageToScreen(int x, int y, const BASEIMAGE* image);
int Graphics_MakeGraphFromBaseImagePair(const BASEIMAGE* color, const BASEIMAGE* alpha, int ignored, int mirror);
int Graphics_MakeGraphFromBaseImageCopy(const BASEIMAGE* image);
int Graphics_MakeGraphFromSoftImage(int softImage);
int Graphics_MakeGraphFromPreparedImage(const GRAPH_LOAD_PARAMS* params, int reuse, int graph, const BASEIMAGE* color,
                                        const BASEIMAGE* alpha, int ignored, int mirror, int queue,
                                        void* asyncRequest);
int Graphics_MakeGraphFromBitmap(const COLOR_FORMAT* format, void* bitmap, void* alphaBitmap, int useBitmaps,
                                 const BASEIMAGE* color, const BASEIMAGE* alpha, int x, int y, int graph);
int Graphics_BltBitmapToGraphRect(const COLOR_FORMAT* format, void* bitmap, void* alphaBitmap, int useBitmaps,
                                  const BASEIMAGE* color, const BASEIMAGE* alpha, const RECT_I* srcRect, int destX,
                                  int destY, int graph);
int Graphics_FillGraph(int graph, int red, int green, int blue, int alpha, void* asyncRequest);
int Graphics_CopyScreenRectToGraph(int source, int surface, int mipLevel, int x1, int y1, int x2, int y2, int destX,
                                   int destY, int dest);
int Graphics_GetWhiteTexture();
int Graphics_GetFloatTexture4x4();

// The blend graph of the drawing state that the software size check reads.
int Graphics_GetBlendGraph();

}  // namespace VuZor
