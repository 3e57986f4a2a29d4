// Graph textures: how an image is laid out in device textures or a memory image, the texture
// formats, putting base images into graphs, graphs made from images, filling, screen copies, and
// the two small textures the library makes for itself.
#include "RoVirozeruTexture.h"

#include "RoDudUziDrawFunction3.h"
#include "RoVirozeru.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruLoad.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzASyncLoad.h"
#include "VzBaseImage.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "Windows/VzGraphicsHw.h"
#include "Windows/VzGraphicsWin.h"
#include "Windows/VzWindow.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace VuZor {

namespace {
const char kModule[] = "RoVirozeruTexture.cpp";

int UsesHardwarePath() { return Graphics_HardwarePath(); }

// Any one sign is enough. Formats described by channels are requested with zero masks, so for them
// the count of four can be what tells.
int HasAlphaChannel(const COLOR_FORMAT& f) { return f.AlphaMask != 0 || f.AlphaBits != 0 || f.ChannelCount == 4; }
// Types 1 to 7 get the rounding to four pixels. Graphics_ChooseTexColorFormat also takes 8 to 11,
// which are laid out without it.
int IsBlockType(int type) { return type >= 1 && type <= 7; }
// Up to a whole block; an edge at the int limit stays the last block below it.
int RoundUp4(int v) { return static_cast<int>(std::min<int64_t>((int64_t{v} + 3) & ~int64_t{3}, INT_MAX & ~3)); }
// Keeps a far-off position plus an image size at the int limit instead of overflowing, so that the
// clipping that follows still sees an ordered rectangle.
int SaturatedSum(int a, int b) {
  return static_cast<int>(std::clamp<int64_t>(int64_t{a} + b, INT_MIN, INT_MAX));
}
}  // namespace

// ---- Texture layout ----

int Graphics_CalcMipSize(int width, int height, int level, int* outWidth, int* outHeight) {
  // Both sides are halved together and raised to 1 at the end: 256x64 at level 7 gives 2x1. A
  // level of 0 or below leaves the size unchanged. The inputs are copies, so the outputs may point
  // at the caller's own width and height.
  for (int i = 0; i < level && (width > 1 || height > 1); ++i) {
    width /= 2;
    height /= 2;
  }
  if (outWidth) *outWidth = std::max(width, 1);
  if (outHeight) *outHeight = std::max(height, 1);
  return 0;
}

// Splits one side of an image into texture sizes, largest first, and returns how many there are or
// -1 when there are too many. The sizes may add up to more than the side; Graphics_CreateOrigImage
// works out the used part. With a null list the sizes go to a local array and the count alone is
// returned.
int Graphics_ListTextureSizes(int side, uint16_t* list, int singleAllowed, int forcePow2, int maxSize, int block) {
  const GRAPHICS_DEVICE_CAPS& caps = GraphicsDeviceCaps;
  const int max = maxSize > 0 ? maxSize : caps.MaxTextureSize;
  const int min = block ? 4 : 1;
  uint16_t local[GRAPH_MAX_SIDE_SIZES + 1];
  uint16_t* out = list ? list : local;
  // Without a power-of-two rule, a side within the limit takes one texture of its own size. With
  // blocks it is rounded up, so 5 becomes 8.
  if (!forcePow2 && !(caps.Pow2Required && !caps.NonPow2Conditional) && side <= max) {
    out[0] = static_cast<uint16_t>(block ? RoundUp4(side) : side);
    return 1;
  }
  // Also catches zero and negative sides, which get the smallest texture rather than an empty
  // list.
  if (side <= min) {
    out[0] = static_cast<uint16_t>(min);
    return 1;
  }
  // The largest halving of the limit that is not above the side: limit 4096 and side 300 give 256.
  int e = max;
  while (e > min && e > side) e /= 2;
  int screenWidth = 0;
  Graphics_GetConfiguredScreenSize(&screenWidth, nullptr);
  // One larger texture is preferred where it is allowed and fits: side 300 takes 512, side 256
  // stays at 256. A side equal to the limit fails the 2 * e test, and the loop below then returns
  // it as one piece.
  if ((singleAllowed || (maxSize <= 0 && side <= screenWidth)) && 2 * e <= max) {
    out[0] = static_cast<uint16_t>(e == side ? e : 2 * e);
    return 1;
  }
  int count = 0;
  int rest = side;
  // Takes the largest fitting piece, then goes on with the rest. With a limit of 256, side 700
  // gives 256, 256, 128 and 64, which cover 704 pixels.
  while (rest > 0) {
    if (count >= GRAPH_MAX_SIDE_SIZES) return -1;  // more sizes than an image may have
    out[count++] = static_cast<uint16_t>(e);
    rest -= e;
    if (rest <= 0) break;
    // When more than three quarters of the piece's size would be left over, the piece is doubled
    // instead of adding smaller ones. In the example, 60 remain after the 128: a piece of 32
    // leaves 28, which is above 24, so 64 is used and the split ends.
    if (rest > 3 * e / 4 && e < max) {
      out[count - 1] = static_cast<uint16_t>(2 * e);
      break;
    }
    while (e > min && e > rest) e /= 2;
  }
  // Two equal pieces at the end are joined into one of twice the size where the limit allows,
  // which saves a texture.
  if (count >= 2 && out[count - 1] == out[count - 2] && 2 * out[count - 1] <= max) {
    out[count - 2] = static_cast<uint16_t>(2 * out[count - 1]);
    --count;
  }
  return count;
}

// Turns the creation parameters and the facts about the image into one description. Later steps
// overrule earlier ones: the common fields first, then the render-target choice, then the hardware
// or software rules. The two early returns keep the steps after them from changing blend images
// and render targets again.
int Graphics_SetupTextureDesc(GRAPH_TEXTURE_DESC* d, const GRAPH_CREATE_PARAMS* p, int width, int height, int alpha,
                              int palette, int paletteBits, int blockType, int mip) {
  *d = GRAPH_TEXTURE_DESC{};
  const int hardware = UsesHardwarePath();
  d->IsHardware = static_cast<uint8_t>(hardware);
  d->Managed = static_cast<uint8_t>(p->Managed);
  d->CubeMap = static_cast<uint8_t>(p->CubeMap);
  d->MovieTexture = static_cast<uint8_t>(p->MovieTexture);
  d->DeviceFormat = static_cast<uint8_t>(p->DeviceFormat);
  d->BlockType = static_cast<uint8_t>(blockType);
  int levels = mip;
  // A mip argument of -1 hands the choice to the parameters. There -1 asks for the full chain down
  // to 1x1, so 256x64 gets 9 levels, and 0 means one level.
  if (mip == -1) {
    levels = p->MipLevels;
    if (levels == -1) {
      levels = 1;
      for (int w = width, h = height; w > 1 || h > 1; ++levels) {
        w = std::max(w / 2, 1);
        h = std::max(h / 2, 1);
      }
    } else if (levels == 0) {
      levels = 1;
    }
  }
  d->MipLevels = static_cast<uint8_t>(levels);
  // A render target takes its alpha from its own parameter, not from the image, and cannot be a
  // colour-key texture or a blend image.
  if (p->RenderTarget) {
    d->RenderTarget = 1;
    d->Alpha = static_cast<uint8_t>(p->RenderTargetAlpha);
    d->MipLevels = 1;
    d->ColorKeyTexture = 0;
    d->BlendImage = 0;
    d->Managed = 0;
  } else {
    d->RenderTarget = 0;
    d->Alpha = static_cast<uint8_t>(alpha);
    d->ColorKeyTexture = static_cast<uint8_t>(p->ColorKeyTexture);
    d->BlendImage = static_cast<uint8_t>(p->BlendImage);
  }
  if (hardware) {
    // An explicit depth wins, then alpha asks for 32 bits, and otherwise the screen's depth is
    // used.
    d->BitDepth = static_cast<uint8_t>(p->BitDepth ? p->BitDepth : alpha == 1 ? 32 : Graphics_GetScreenBitDepth());
    d->ChannelCount = static_cast<uint8_t>(p->ChannelCount);
    d->ChannelBits = static_cast<uint8_t>(p->ChannelCount > 0 ? p->ChannelBits : 0);
    d->FloatType = static_cast<uint8_t>(p->FloatType);
    d->SoftwareImage = 0;
    // Alpha and colour key exclude each other on the device, and alpha wins.
    if (d->Alpha) d->ColorKeyTexture = 0;
    // Blend images have a fixed shape here, 32-bit with alpha, whatever the parameters asked for.
    if (d->BlendImage) {
      d->BitDepth = 32;
      d->ColorKeyTexture = 0;
      d->Alpha = 1;
      d->RenderTarget = 0;
      return 0;
    }
    // Puts the render target's own channel settings over the general ones stored above, and
    // replaces the single mip level when the parameters name a count.
    if (d->RenderTarget) {
      d->MipLevels = static_cast<uint8_t>(p->RenderTargetMip > 0 ? p->RenderTargetMip : 1);
      d->ChannelCount = static_cast<uint8_t>(p->RenderTargetChannels);
      d->ChannelBits = static_cast<uint8_t>(p->ChannelBits);
      d->FloatType = static_cast<uint8_t>(p->RenderTargetFloat);
      d->MultiSampleCount = static_cast<uint8_t>(p->MultiSampleCount);
      d->MultiSampleQuality = static_cast<uint8_t>(p->MultiSampleQuality);
      return 0;
    }
    if (palette) d->BitDepth = static_cast<uint8_t>(paletteBits == 4 ? 4 : 8);
    return 0;
  }
  // Memory images hold plain pixels, so block, channel, cube, mip and multisample settings are all
  // cleared. RenderTarget is set for everything but blend images, because Graphics_SetDrawTarget
  // refuses a graph without it.
  d->BlockType = 0;
  d->BitDepth = static_cast<uint8_t>(p->BitDepth ? p->BitDepth : Graphics_GetScreenBitDepth());
  d->Palette = static_cast<uint8_t>(palette);
  d->ChannelCount = d->ChannelBits = d->ColorKeyTexture = d->FloatType = 0;
  d->SoftwareImage = 1;
  d->Managed = 0;
  d->CubeMap = 0;
  d->RenderTarget = d->BlendImage ? 0 : 1;
  d->MipLevels = 0;
  d->MultiSampleCount = d->MultiSampleQuality = 0;
  return 0;
}

// ---- Texture formats ----

int Graphics_ChooseTexColorFormat(const GRAPH_TEXTURE_DESC* d) {
  // Block formats come first and ignore all other fields: types 1 to 11 give codes 12 to 22.
  if (d->BlockType >= 1 && d->BlockType <= 11) return 11 + d->BlockType;
  const int bits = d->ChannelBits, depth = d->BitDepth;
  // With no bits per channel given, the bit depth decides against its own limit.
  auto atLeast = [&](int bitsLimit, int depthLimit) { return bits != 0 ? bits >= bitsLimit : depth >= depthLimit; };
  const int rt = d->RenderTarget, fl = d->FloatType;
  // One channel: with ChannelBits 0 and a depth of 16 the code is 28, while ChannelBits 8 gives 27
  // at the same depth. Render targets get 41 to 44 in place of 27 to 30.
  if (d->ChannelCount == 1) {
    if (fl) return rt ? (atLeast(32, 32) ? 44 : 43) : (atLeast(32, 32) ? 30 : 29);
    return rt ? (atLeast(16, 16) ? 42 : 41) : (atLeast(16, 16) ? 28 : 27);
  }
  if (d->ChannelCount == 2) {
    if (fl) return rt ? (atLeast(32, 64) ? 48 : 47) : (atLeast(32, 64) ? 34 : 33);
    return rt ? (atLeast(16, 32) ? 46 : 45) : (atLeast(16, 32) ? 32 : 31);
  }
  // Depths 4 and 8 give codes 0 to 5, whose records in the format table are empty.
  if (depth == 4) return d->Alpha ? 2 : d->ColorKeyTexture ? 4 : 0;
  if (depth == 8) return d->Alpha ? 3 : d->ColorKeyTexture ? 5 : 1;
  // Reached with any channel count other than 1 or 2, zero included. Float is tested before the
  // bit count, because a float target may also have more than 8 bits per channel.
  if (rt) {
    if (fl) return atLeast(32, 128) ? 40 : 39;
    if (bits > 8) return 38;
    if (d->Alpha || d->ColorKeyTexture) return 37;
    return depth == 16 ? 35 : 36;
  }
  if (fl) return atLeast(32, 128) ? 26 : 25;
  if (bits > 8) return 24;
  // The remaining textures are told apart by alpha, then colour key, then depth: 32-bit with alpha
  // gives 9, 16-bit with neither gives 6.
  if (d->Alpha) return depth == 16 ? 8 : 9;
  if (d->ColorKeyTexture) return depth == 16 ? 10 : 11;
  return depth == 16 ? 6 : 7;
}

namespace {
COLOR_FORMAT TexFormats[GRAPH_TEX_FORMAT_COUNT];
bool TexFormatsBuilt = false;

void MakeMask(COLOR_FORMAT* f, int depth, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  BaseImage_MakeColorFormat(f, depth, r, g, b, a, 0, 0, 0);
}
void MakeChannels(COLOR_FORMAT* f, int count, int bits, int isFloat) {
  BaseImage_MakeColorFormat(f, 0, 0, 0, 0, 0, count, bits, isFloat);
}

// The index into this table is the code that Graphics_ChooseTexColorFormat returns, so a change to
// the numbering has to be made in both places.
void BuildTexFormats() {
  COLOR_FORMAT* t = TexFormats;
  std::memset(t, 0, sizeof TexFormats);  // 0-5 and 23 stay empty records
  MakeMask(&t[6], 16, 0xf800, 0x07e0, 0x001f, 0);
  MakeMask(&t[7], 32, 0xff0000, 0xff00, 0xff, 0);
  MakeMask(&t[8], 16, 0x0f00, 0x00f0, 0x000f, 0xf000);
  MakeMask(&t[9], 32, 0xff0000, 0xff00, 0xff, 0xff000000u);
  MakeMask(&t[10], 16, 0x7c00, 0x03e0, 0x001f, 0x8000);
  // The 32-bit colour-key format has the same layout as the alpha format, which leaves room for
  // the key as alpha.
  t[11] = t[9];
  // Block formats borrow the masks of code 9, so they count as having alpha. Type 1 has 4 bits per
  // pixel, the others 8.
  for (int type = 1; type <= 11; ++type) {
    t[11 + type] = t[9];
    t[11 + type].BlockFormat = static_cast<uint8_t>(type);
    t[11 + type].BitDepth = static_cast<uint8_t>(type == 1 ? 4 : 8);
  }
  MakeChannels(&t[24], 4, 16, 0);
  MakeChannels(&t[25], 4, 16, 1);
  MakeChannels(&t[26], 4, 32, 1);
  MakeChannels(&t[27], 1, 8, 0);
  MakeChannels(&t[28], 1, 16, 0);
  MakeChannels(&t[29], 1, 16, 1);
  MakeChannels(&t[30], 1, 32, 1);
  MakeChannels(&t[31], 2, 8, 0);
  MakeChannels(&t[32], 2, 16, 0);
  MakeChannels(&t[33], 2, 16, 1);
  MakeChannels(&t[34], 2, 32, 1);
  // The render-target codes repeat the plain formats: 38-40 copy 24-26, 41-44 copy 27-30 and 45-48
  // copy 31-34. The originals must be filled in before this point.
  t[35] = t[6];
  t[36] = t[7];
  t[37] = t[9];
  for (int i = 0; i < 3; ++i) t[38 + i] = t[24 + i];
  for (int i = 0; i < 4; ++i) t[41 + i] = t[27 + i];
  for (int i = 0; i < 4; ++i) t[45 + i] = t[31 + i];
  TexFormatsBuilt = true;
}
}  // namespace

// Builds the table at the first valid request. The pointer leads into that shared table, so the
// caller must not free it; a code out of range gives null.
const COLOR_FORMAT* Graphics_GetTexColorFormatByCode(int code) {
  if (code < 0 || code >= GRAPH_TEX_FORMAT_COUNT) return nullptr;
  if (!TexFormatsBuilt) BuildTexFormats();
  return &TexFormats[code];
}

// Leaves channel count, channel bits and float at zero, so the answer is one of the mask formats,
// 6 to 11 or 35 to 37.
const COLOR_FORMAT* Graphics_GetTexColorFormat(int alpha, int colorKey, int is32Bit, int renderTarget) {
  GRAPH_TEXTURE_DESC d{};
  d.Alpha = static_cast<uint8_t>(alpha);
  d.ColorKeyTexture = static_cast<uint8_t>(colorKey);
  d.RenderTarget = static_cast<uint8_t>(renderTarget);
  d.BitDepth = static_cast<uint8_t>(is32Bit ? 32 : 16);
  return Graphics_GetTexColorFormatByCode(Graphics_ChooseTexColorFormat(&d));
}

// ---- Orig images ----

namespace {
// Lays the image out in tiles, row by row; 0 tiles when the layout is refused.
int LayOutTiles(const GRAPH_CREATE_PARAMS* p, int width, int height, int block, GRAPH_TEXTURE_TILE* tiles) {
  // One texture of exactly the image's size, without regard to the device's size rules.
  if (p->ExactSingleTexture) {
    tiles[0] = GRAPH_TEXTURE_TILE{nullptr, 0, 0, width, height, width, height};
    return 1;
  }
  uint16_t widths[GRAPH_MAX_SIDE_SIZES + 1], heights[GRAPH_MAX_SIDE_SIZES + 1];
  const int nw = Graphics_ListTextureSizes(width, widths, 1, 0, p->MaxTileSize, block);
  const int nh = Graphics_ListTextureSizes(height, heights, 1, 0, p->MaxTileSize, block);
  // Each side may pass its own limit while the grid is still too large, so the product is checked
  // before any tile is written.
  if (nw <= 0 || nh <= 0 || nw * nh > GRAPH_MAX_TILES) return 0;
  // Drawing into a graph needs a single texture, so a render target that would be split is
  // refused.
  if (p->RenderTarget && nw * nh > 1) return 0;
  int count = 0;
  int y = 0;
  for (int r = 0; r < nh; ++r) {
    int x = 0;
    for (int c = 0; c < nw; ++c) {
      // The used sizes stay 0 here; Graphics_CreateOrigImage works them out from the image size.
      tiles[count++] = GRAPH_TEXTURE_TILE{nullptr, x, y, 0, 0, widths[c], heights[r]};
      x += widths[c];
    }
    y += heights[r];
  }
  if (!GraphicsDeviceCaps.SquareRequired) return count;
  // Oblong tiles become squares of their smaller side: the first stays in place, the rest follow
  // all tiles, going down a tall tile or right along a wide one.
  const int original = count;
  // Stops at the original count, because the tiles added on the way are square already. A 512x128
  // tile becomes four of 128: the first at its old place, the others 128, 256 and 384 to the
  // right.
  for (int i = 0; i < original; ++i) {
    GRAPH_TEXTURE_TILE& t = tiles[i];
    if (t.TexWidth == t.TexHeight) continue;
    const int side = std::min(t.TexWidth, t.TexHeight);
    const int pieces = std::max(t.TexWidth, t.TexHeight) / side;
    if (count + pieces - 1 > GRAPH_MAX_TILES) return 0;
    const bool tall = t.TexHeight > t.TexWidth;
    for (int k = 1; k < pieces; ++k)
      tiles[count++] = GRAPH_TEXTURE_TILE{nullptr, t.X + (tall ? 0 : k * side), t.Y + (tall ? k * side : 0), 0, 0, side,
                                          side};
    t.TexWidth = t.TexHeight = side;
  }
  return count;
}
}  // namespace

// Describes the texture, lays out the tiles, allocates the record, then creates the device
// textures or memory image and the draw parts. Once g->Orig is set, a failure returns -1 with the
// record still attached to the graph, so the caller has to get rid of the graph, as
// Graphics_MakeGraphFromBaseImage does by deleting its handle.
int Graphics_CreateOrigImage(const GRAPH_CREATE_PARAMS* p, int graph, int width, int height, int, int alpha,
                             int palette, int paletteBits, int blockType, int mip, void* asyncRequest) {
  GRAPH_RECORD* g = Graphics_GetGraphRecord(graph, 1);
  if (!g) return -1;
  GRAPH_TEXTURE_DESC desc;
  Graphics_SetupTextureDesc(&desc, p, width, height, alpha, palette, paletteBits, blockType, mip);
  const int hardware = desc.IsHardware;

  GRAPH_TEXTURE_TILE tiles[GRAPH_MAX_TILES];
  int tileCount = 0;
  if (hardware) {
    // The layout comes before the allocation, because the tile count decides its size and a
    // refused layout then has nothing to undo.
    tileCount = LayOutTiles(p, width, height, IsBlockType(blockType), tiles);
    if (tileCount == 0) return -1;
  }

  // One allocation holds the record, then the tiles, then one back-end block per tile, so they
  // share one lifetime. Software images have no tiles and get the bare record.
  const size_t tileBytes = static_cast<size_t>(tileCount) * (sizeof(GRAPH_TEXTURE_TILE) + GRAPH_BACKEND_BLOCK_SIZE);
  auto* orig = static_cast<GRAPH_ORIG_IMAGE*>(Memory_AllocZero(sizeof(GRAPH_ORIG_IMAGE) + tileBytes, kModule, __LINE__));
  if (!orig) {
    Log_AddTextUtf16(u"グラフィックのオリジナル画像データ保存用メモリの確保に失敗しました\n");
    return -1;
  }
  // The single reference belongs to the graph being set up here.
  orig->RefCount = 1;
  orig->Movie = -1;
  orig->Desc = desc;
  orig->TransColor = static_cast<uint32_t>(p->TransColor);
  orig->Width = width;
  orig->Height = height;
  orig->SingleTexture = p->ExactSingleTexture;
  // Attached before the textures are made, because Graphics_BuildDrawParts is given just the graph
  // handle and has to find the image through it.
  g->Orig = orig;
  g->SrcX = g->SrcY = g->UseX = g->UseY = 0;
  g->SrcXF = g->SrcYF = g->UseXF = g->UseYF = 0.0f;
  g->Width = width;
  g->Height = height;
  g->WidthF = static_cast<float>(width);
  g->HeightF = static_cast<float>(height);
  g->KeepAlways = p->KeepAlways;
  g->KeepThroughDeleteAll = p->OptionC;
  if (hardware) {
    orig->Tiles = reinterpret_cast<GRAPH_TEXTURE_TILE*>(orig + 1);
    auto* blocks = reinterpret_cast<uint8_t*>(orig->Tiles + tileCount);
    for (int i = 0; i < tileCount; ++i) {
      GRAPH_TEXTURE_TILE t = tiles[i];
      // The part of the texture the image really covers. For a 700 wide image split into 256, 256,
      // 128 and 64, the last tile starts at 640 and uses 60 of its 64 pixels. A tile wholly past
      // the edge uses 0, not a negative size.
      t.UsedWidth = std::max(0, std::min(width - t.X, t.TexWidth));
      t.UsedHeight = std::max(0, std::min(height - t.Y, t.TexHeight));
      t.BackEnd = blocks + static_cast<size_t>(i) * GRAPH_BACKEND_BLOCK_SIZE;
      orig->Tiles[i] = t;
    }
  }
  if (p->RenderTarget && p->DepthBuffer) {
    orig->DepthBuffer = 1;
    // Format 1 stands for 24 bits and 2 for 32; any other depth falls back to 0.
    orig->DepthFormat = p->DepthBits == 24 ? 1 : p->DepthBits == 32 ? 2 : 0;
  }
  if (hardware) {
    orig->FormatCode = Graphics_ChooseTexColorFormat(&desc);
    orig->MipLevels = desc.MipLevels;
    orig->TileCount = tileCount;
    if (GraphicsHw_CreateOrigImageTexture(orig, asyncRequest != nullptr) < 0) return -1;
  } else if (desc.BlendImage) {
    // The software renderer keeps a blend image as one 8-bit grey value per pixel, with neither
    // palette nor alpha.
    if (MemImg_Create(&orig->Image, width, height, -1, 0, MEMIMG_COLOR_GRAY8, 0, 0, 0, nullptr) < 0) {
      Log_AddTextUtf16(u"ブレンド画像用メモリイメージの作成に失敗しました\n");
      return -1;
    }
  } else {
    const int is16 = desc.BitDepth == 16;
    orig->FormatCode = is16 ? (alpha ? GRAPH_SOFT_FORMAT_16_ALPHA : GRAPH_SOFT_FORMAT_16)
                            : (alpha ? GRAPH_SOFT_FORMAT_32_ALPHA : GRAPH_SOFT_FORMAT_32);
    const int type = is16 ? MEMIMG_COLOR_16 : MEMIMG_COLOR_32;
    // A placeholder for palette images, whose colours are not known yet.
    // KeyPaletteToTransparentColor puts an entry number in its place after the transfer.
    uint32_t key = 0xffff;
    if (!palette) {
      // The drawing state's colour, whatever the parameters carry for a device's colour-key texture.
      const uint32_t c = static_cast<uint32_t>(DrawState.transparentColor);
      key = BaseImage_PackColor(MemImg_GetFormat(type, alpha, 0), (c >> 16) & 0xff, (c >> 8) & 0xff, c & 0xff, 0);
    }
    if (MemImg_Create(&orig->Image, width, height, -1, key, type, palette, alpha, 0, nullptr) < 0) {
      Log_AddTextUtf16(u"メモリイメージの作成に失敗しました\n");
      return -1;
    }
  }
  // The draw parts are built last, when the textures or the memory image exist.
  return Graphics_BuildDrawParts(graph, 0, asyncRequest);
}

// Derives palette, alpha, channel and mip choices from the images and passes them to
// Graphics_CreateOrigImage. No pixels are copied here; that is the work of the Blt functions.
int Graphics_CreateGraphTextures(GRAPH_CREATE_PARAMS* p, int graph, const BASEIMAGE* color, const BASEIMAGE* alpha,
                                 int ignored, void* asyncRequest) {
  if (!Graphics_IsStarted() || !color) return -1;
  // The wait for the window is left to calls made without an async request.
  if (!asyncRequest) Window_WaitWhileInactive();
  if (alpha && (alpha->Width != color->Width || alpha->Height != color->Height)) return -1;
  // Written to the caller's parameters, unlike the channel settings below, which go into a copy.
  p->CubeMap = color->FaceCount == 6 ? 1 : 0;
  const COLOR_FORMAT& f = color->Format;
  int palette = 0, paletteBits = 0;
  // Palette images are always 8-bit here: the 4-bit choice needs a capability no back end reports.
  if (f.BytesPerPixel == 1 && f.ChannelCount == 0 && f.RedMask == 0xff0000 && f.GreenMask == 0x00ff00 &&
      f.BlueMask == 0x0000ff && (UsesHardwarePath() || f.AlphaMask == 0) && !alpha && p->OptionB == 0) {
    // The palette is kept for one-byte images with this exact mask order. A separate alpha image
    // rules it out, and so does alpha within the palette on the software path.
    palette = 1;
    paletteBits = 8;
  }
  GRAPH_CREATE_PARAMS own = *p;
  // An image described by channels overrules the parameters, so that the texture has the channels
  // and float type of its source.
  if (f.ChannelCount != 0 && f.ChannelBits != 0) {
    if (own.RenderTarget) {
      own.RenderTargetChannels = f.ChannelCount;
      own.RenderTargetFloat = f.IsFloat;
    } else {
      own.ChannelCount = f.ChannelCount;
      own.FloatType = f.IsFloat;
    }
    own.ChannelBits = f.ChannelBits;
  }
  const int hasAlpha = HasAlphaChannel(f) || alpha != nullptr ? 1 : 0;
  // An image without a mip count passes -1, which makes Graphics_SetupTextureDesc use the count
  // from the parameters.
  return Graphics_CreateOrigImage(&own, graph, color->Width, color->Height, ignored, hasAlpha, palette, paletteBits,
                                  f.BlockFormat, color->MipLevelCount != 0 ? color->MipLevelCount : -1, asyncRequest);
}

// ---- Transfers ----

namespace {
// The header of an image with the size of a block image rounded up to whole blocks.
BASEIMAGE BlockRounded(const BASEIMAGE& image) {
  // Copies the header alone; the pixels are still the caller's.
  BASEIMAGE copy = image;
  if (IsBlockType(copy.Format.BlockFormat)) {
    copy.Width = RoundUp4(copy.Width);
    copy.Height = RoundUp4(copy.Height);
  }
  return copy;
}

// The source rectangle inside both images and the destination inside [0, limitX) x [0, limitY);
// false when nothing is left.
// Worked in 64 bits: the caller's rectangle and destination may lie anywhere.
bool ClipTransfer(RECT_I* src, int* destX, int* destY, int limitX, int limitY, const BASEIMAGE& color,
                  const BASEIMAGE* alpha) {
  // Cutting at one image's edge moves the other side by the same amount. A source left of -10 with
  // destination 5 becomes source 0 and destination 15, and a destination of -8 moves the source 8
  // to the right.
  int64_t left = src->left, top = src->top, dx = *destX, dy = *destY;
  if (left < 0) {
    dx -= left;
    left = 0;
  }
  if (top < 0) {
    dy -= top;
    top = 0;
  }
  if (dx < 0) {
    left -= dx;
    dx = 0;
  }
  if (dy < 0) {
    top -= dy;
    dy = 0;
  }
  // The right edge is the nearest of both images, the rectangle and the room left in the
  // destination. With a limit of 100 and a destination of 15, at most 85 columns remain.
  const int64_t right = std::min({int64_t{color.Width}, int64_t{alpha ? alpha->Width : color.Width},
                                  int64_t{src->right}, left + (limitX - dx)});
  const int64_t bottom = std::min({int64_t{color.Height}, int64_t{alpha ? alpha->Height : color.Height},
                                   int64_t{src->bottom}, top + (limitY - dy)});
  if (right <= left || bottom <= top) return false;
  // What is left lies inside the images and the destination.
  *src = RECT_I{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right), static_cast<int>(bottom)};
  *destX = static_cast<int>(dx);
  *destY = static_cast<int>(dy);
  return true;
}

// A palette store's colour key is the first entry that holds the current transparent colour.
void KeyPaletteToTransparentColor(MEMIMG_STORE* store) {
  if (!store->usePalette || !store->palette) return;
  const uint32_t c = static_cast<uint32_t>(DrawState.transparentColor);
  const int r = (c >> 16) & 0xff, g = (c >> 8) & 0xff, b = c & 0xff;
  // Entry 0 remains the key when no entry has the transparent colour.
  store->colorKey = 0;
  if (store->colorType == MEMIMG_COLOR_32) {
    const auto* pal = static_cast<const uint32_t*>(store->palette);
    // The top byte of an entry is not part of the colour, so it is masked out of the comparison.
    const uint32_t want = c & 0xffffff;
    for (int i = 0; i < 256; ++i)
      if ((pal[i] & 0xffffff) == want) {
        store->colorKey = static_cast<uint32_t>(i);
        return;
      }
  } else {
    const auto* pal = static_cast<const uint16_t*>(store->palette);
    // The colour is packed to 16 bits like the entries, so colours that differ just in the bits
    // lost by packing count as equal.
    const uint32_t want = BaseImage_PackColor(MemImg_GetFormat(MEMIMG_COLOR_16, 0, 0), r, g, b, 0) & 0xffff;
    for (int i = 0; i < 256; ++i)
      if (pal[i] == want) {
        store->colorKey = static_cast<uint32_t>(i);
        return;
      }
  }
}
}  // namespace

int Graphics_BltBaseImageToGraph(const RECT_I* srcRect, int destX, int destY, int graph, const BASEIMAGE* color,
                                 const BASEIMAGE* alpha, int blendImage, int colorKey, int wholeImage,
                                 void* asyncRequest) {
  // The shared path for putting an image into an existing graph: round block images, unpack what
  // the destination cannot take, then copy through the device or in memory. A source rectangle
  // that is empty from the start is success with nothing done, while in software one that clipping
  // empties is a failure.
  if (!Graphics_IsStarted() || !color || !srcRect) return -1;
  GRAPH_RECORD* g = Graphics_GetGraphRecord(graph, asyncRequest != nullptr);
  if (!g || !g->Orig) return -1;
  GRAPH_ORIG_IMAGE* orig = g->Orig;
  BASEIMAGE c = BlockRounded(*color);
  BASEIMAGE a = alpha ? BlockRounded(*alpha) : BASEIMAGE{};
  RECT_I r = *srcRect;
  // All four edges are rounded up to match the rounded image: 4 to 10 becomes 4 to 12.
  if (IsBlockType(c.Format.BlockFormat)) r = RECT_I{RoundUp4(r.left), RoundUp4(r.top), RoundUp4(r.right), RoundUp4(r.bottom)};
  // A cube map needs an image of six faces, and such an image fits nowhere else.
  if ((orig->Desc.CubeMap != 0) != (c.FaceCount == 6)) return -1;
  if (r.right <= r.left || r.bottom <= r.top) return 0;

  const int hardware = !orig->Desc.SoftwareImage;
  int convertColor = 0, convertAlpha = 0;
  // The back end decides which block formats it must have unpacked. The software path unpacks
  // every one, since its memory images hold plain pixels.
  if (hardware) {
    GraphicsHw_CheckBlockFormatConversion(orig, c.Format.BlockFormat, &convertColor, alpha ? a.Format.BlockFormat : -1,
                                          alpha ? &convertAlpha : nullptr);
  } else {
    convertColor = c.Format.BlockFormat != 0;
    convertAlpha = alpha && a.Format.BlockFormat != 0;
  }
  // Decompressed copies get pixels of their own; the caller's stay as they are.
  BASEIMAGE tempColor{}, tempAlpha{};
  bool haveTempColor = false, haveTempAlpha = false;
  // Frees just the copies made here. It runs after the transfer, because c and a share their
  // pixels with those copies.
  auto release = [&] {
    if (haveTempColor) BaseImage_Release(&tempColor);
    if (haveTempAlpha) BaseImage_Release(&tempAlpha);
  };
  if (convertColor && c.Format.BlockFormat != 0) {
    tempColor = c;
    if (BaseImage_Decompress(&tempColor, 0) < 0) {
      Log_AddTextUtf16(u"標準イメージ用のメモリ確保に失敗しました\n");
      return -1;
    }
    // Raised after success and not before: until then tempColor may still point at the caller's
    // pixels, which must not be released.
    haveTempColor = true;
    c = tempColor;
  }
  if (alpha && convertAlpha && a.Format.BlockFormat != 0) {
    tempAlpha = a;
    if (BaseImage_Decompress(&tempAlpha, 0) < 0) {
      Log_AddTextUtf16(u"標準イメージ用のメモリ確保に失敗しました\n");
      // The colour copy may already exist at this point, so this exit has to free it.
      release();
      return -1;
    }
    haveTempAlpha = true;
    a = tempAlpha;
  }

  int result = 0;
  if (hardware) {
    result = GraphicsHw_BltImageToGraph(&r, destX, destY, graph, &c, alpha ? &a : nullptr, blendImage, colorKey,
                                        wholeImage, asyncRequest != nullptr) < 0
                 ? -1
                 : 0;
  } else {
    // The whole-image flag places the rectangle in the orig image; otherwise it lies in the graph.
    int dx = destX, dy = destY;
    const int limitX = wholeImage ? orig->Image.width : g->Width;
    const int limitY = wholeImage ? orig->Image.height : g->Height;
    // Clipped in the coordinates of the graph, or of the orig image with the whole-image flag, so
    // that a graph showing part of an image cannot write into its neighbours.
    if (!ClipTransfer(&r, &dx, &dy, limitX, limitY, c, alpha ? &a : nullptr)) {
      result = -1;
    } else {
      if (!wholeImage) {
        // Moves from graph to orig coordinates, after clipping: a graph that starts at x 64 turns
        // destination 10 into 74.
        dx += g->UseX;
        dy += g->UseY;
      }
      result = MemImg_BltFromBaseImage(&c, alpha ? &a : nullptr, &orig->Image, r.left, r.top, r.right - r.left,
                                       r.bottom - r.top, dx, dy, colorKey) < 0
                   ? -1
                   : 0;
      // Done after the copy, since the palette to be searched has to be in place first.
      if (result == 0) KeyPaletteToTransparentColor(orig->Image.store);
    }
  }
  release();
  return result;
}

int Graphics_BltBaseImageToGraphAt(const BASEIMAGE* color, const BASEIMAGE* alpha, const RECT_I* srcRect, int destX,
                                   int destY, int graph, int colorKey, void* asyncRequest) {
  GRAPH_RECORD* g = Graphics_GetGraphRecord(graph, asyncRequest != nullptr);
  if (!g || !g->Orig || !srcRect) return -1;
  // The image position that lands on the graph's left and top edge: source left 40 drawn at 10
  // gives 30. It is stored before the copy is tried, and stays if the copy fails.
  g->SrcX = srcRect->left - destX;
  g->SrcY = srcRect->top - destY;
  g->SrcXF = static_cast<float>(g->SrcX);
  g->SrcYF = static_cast<float>(g->SrcY);
  return Graphics_BltBaseImageToGraph(srcRect, destX, destY, graph, color, alpha, g->Orig->Desc.BlendImage, colorKey,
                                      0, asyncRequest);
}

// Fills the graph from (x, y) of the image onward, so the whole graph shows one cut-out of a
// larger image.
int Graphics_BltBaseImageToGraphFrom(const BASEIMAGE* color, const BASEIMAGE* alpha, int x, int y, int graph,
                                     int colorKey, void* asyncRequest) {
  GRAPH_RECORD* g = Graphics_GetGraphRecord(graph, asyncRequest != nullptr);
  if (!g || !g->Orig || !color) return -1;
  g->SrcX = x;
  g->SrcY = y;
  g->SrcXF = static_cast<float>(x);
  g->SrcYF = static_cast<float>(y);
  // Runs past the image when x or y is above 0; the transfer cuts it back to the image and the
  // graph.
  const RECT_I rect = {x, y, SaturatedSum(x, color->Width), SaturatedSum(y, color->Height)};
  return Graphics_BltBaseImageToGraph(&rect, 0, 0, graph, color, alpha, g->Orig->Desc.BlendImage, colorKey, 0,
                                      asyncRequest);
}

namespace {
// Finds the overlap of one piece with the image placed at (x, y), and gives it twice: in the
// texture and in the source. A piece at 256, 256 wide, and an image 300 wide placed at 100 overlap
// from 256 to 400. With zero offsets that is 0 to 144 in the texture and 156 to 300 in the source.
int ClipPiece(int px, int py, int pw, int ph, int texX, int texY, const RECT_I* src, int width, int height, int x,
              int y, RECT_I* tex, RECT_I* out, int block) {
  // Pieces that merely touch along an edge do not overlap, so -1 tells the caller to skip this
  // one.
  if (!(px < x + width && py < y + height && x < px + pw && y < py + ph)) return -1;
  const int left = std::max(px, x), top = std::max(py, y);
  const int right = std::min(px + pw, x + width), bottom = std::min(py + ph, y + height);
  *tex = RECT_I{left - px + texX, top - py + texY, right - px + texX, bottom - py + texY};
  *out = RECT_I{left - x + src->left, top - y + src->top, right - x + src->left, bottom - y + src->top};
  // Block formats are copied in whole blocks, so both rectangles are brought to multiples of four.
  if (block) {
    *tex = RECT_I{RoundUp4(tex->left), RoundUp4(tex->top), RoundUp4(tex->right), RoundUp4(tex->bottom)};
    *out = RECT_I{RoundUp4(out->left), RoundUp4(out->top), RoundUp4(out->right), RoundUp4(out->bottom)};
  }
  return 0;
}
}  // namespace

int Graphics_ClipTileRectA(const GRAPH_DRAW_PART* part, const RECT_I* srcRect, int width, int height, int destX,
                           int destY, RECT_I* texRect, RECT_I* outSrcRect, int block) {
  // A draw part may begin anywhere inside its texture, so its texture offset is added to the
  // result.
  return ClipPiece(part->DstX, part->DstY, part->Width, part->Height, part->TexX, part->TexY, srcRect, width, height,
                   destX, destY, texRect, outSrcRect, block);
}

int Graphics_ClipTileRectB(const GRAPH_TEXTURE_TILE* tile, const RECT_I* srcRect, int width, int height, int destX,
                           int destY, RECT_I* texRect, RECT_I* outSrcRect, int block) {
  // A tile is a texture of its own, so the offset is 0, and its used size keeps the padding out of
  // the copy.
  return ClipPiece(tile->X, tile->Y, tile->UsedWidth, tile->UsedHeight, 0, 0, srcRect, width, height, destX, destY,
                   texRect, outSrcRect, block);
}

// ---- Steps of the hardware back ends' uploads ----

void Graphics_ConvertTextureFace(void* into, int pitch, const COLOR_FORMAT* format, const GRAPH_ORIG_IMAGE* image,
                                 const BASEIMAGE* color, const BASEIMAGE* alpha, int face, const RECT_I* srcRect,
                                 int conversion, int transparent) {
  // The faces of a cube map lie one after another: at 64 lines of 256 bytes, face 2 starts at byte
  // 32768.
  const auto* pixels = static_cast<const uint8_t*>(color->Pixels) +
                       static_cast<size_t>(face) * static_cast<size_t>(color->Height) * static_cast<size_t>(color->Pitch);
  const bool hasAlpha = alpha && alpha->Pixels;
  const uint8_t* alphaPixels =
      hasAlpha ? static_cast<const uint8_t*>(alpha->Pixels) +
                     static_cast<size_t>(face) * static_cast<size_t>(alpha->Height) * static_cast<size_t>(alpha->Pitch)
               : nullptr;
  const BASEIMAGE_RECT rect{srcRect->left, srcRect->top, srcRect->right, srcRect->bottom};
  // The colour key applies when the texture has alpha bits to hold the result and no separate
  // alpha image supplies them already.
  const int key = transparent && format->AlphaBits != 0 && !hasAlpha ? 1 : 0;
  BaseImage_ConvertBlt(into, pitch, format, pixels, color->Pitch, &color->Format, alphaPixels,
                       hasAlpha ? alpha->Pitch : 0, hasAlpha ? &alpha->Format : nullptr, 0, 0, &rect, 0, key,
                       image->TransColor, BaseImage_Settings().DitherMode, 0, conversion, 0, 0);
}

namespace {

// The smallest powers of two that hold the rectangle, so that halving from level to level comes
// out even: 300x100 gives 512x128.
void MipPlaneSize(const RECT_I* texRect, int* width, int* height) {
  int w = 1, h = 1;
  while (w < texRect->right - texRect->left) w *= 2;
  while (h < texRect->bottom - texRect->top) h *= 2;
  *width = w, *height = h;
}

}  // namespace

// The size of one plane. Graphics_MakeMipLevels works with two, so its buffer needs twice this
// once there is more than one level.
size_t Graphics_MipPlaneBytes(const RECT_I* texRect, const COLOR_FORMAT* format) {
  int w = 1, h = 1;
  MipPlaneSize(texRect, &w, &h);
  return static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(format->BytesPerPixel);
}

// Makes the levels of each face in turn, the first from the image and the later ones from the
// level before, and hands them to write. The pixels passed on are good for the length of that
// call, because the plane is used again two levels later or for the next face.
int Graphics_MakeMipLevels(uint8_t* planes, const GRAPH_ORIG_IMAGE* image, const RECT_I* srcRect, const RECT_I* texRect,
                           int faces, int mips, const BASEIMAGE* color, const BASEIMAGE* alpha,
                           const COLOR_FORMAT* format, int conversion, int transparent,
                           const std::function<int(int face, const GRAPH_MIP_LEVEL& level)>& write) {
  int pw = 1, ph = 1;
  MipPlaneSize(texRect, &pw, &ph);
  // The pitch stays that of level 0; smaller levels fill just the left part of each line.
  const int pitch = pw * format->BytesPerPixel;
  const size_t plane = Graphics_MipPlaneBytes(texRect, format);
  for (int face = 0; face < faces; ++face) {
    int w = pw, h = ph;
    for (int level = 0; level < mips; ++level) {
      // Even levels use the first plane and odd ones the second, so the level before is still
      // whole while it is being halved.
      uint8_t* into = planes + (level % 2 ? plane : 0);
      if (level == 0) {
        Graphics_ConvertTextureFace(into, pitch, format, image, color, alpha, face, srcRect, conversion, transparent);
      } else {
        // Here w and h are still the size of the level before, the source of this step; they are
        // halved right after it.
        BaseImage_HalfScaleBlt(format, into, pitch, planes + (level % 2 ? 0 : plane), pitch, 0, 0, 0, 0, w, h);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
      }
      // The place in the texture shrinks with the level: edges 10 and 20 become 2 and 5 at level
      // 2.
      GRAPH_MIP_LEVEL m{level, into, pitch, w, h,
                        RECT_I{texRect->left >> level, texRect->top >> level, texRect->right >> level,
                               texRect->bottom >> level}};
      // Shifting can bring both edges together, for instance 0 to 2 at level 2, but a level has at
      // least one pixel.
      if (m.rect.right <= m.rect.left) m.rect.right = m.rect.left + 1;
      if (m.rect.bottom <= m.rect.top) m.rect.bottom = m.rect.top + 1;
      // A failed write ends the whole upload, the remaining faces included.
      if (write(face, m) < 0) return -1;
    }
  }
  return 0;
}

// ---- Graphs made from images ----

namespace {
// The option works the other way round: 0 switches the colour key on.
int ColorKeyFlag() { return Graphics_CreateSettings().OptionD == 0 ? 1 : 0; }

// Frees the handle list held by the parameters and clears its fields, so that no pointer to freed
// memory stays behind.
void FreeDividedCopy(GRAPH_CREATE_PARAMS* p) {
  Memory_Free(p->DividedHandles);
  p->DividedHandles = nullptr;
  p->DividedHandleCount = 0;
}

int RunImageRequest(const GRAPH_LOAD_PARAMS* params, int reuse, int graph, const BASEIMAGE* color,
                    const BASEIMAGE* alpha, int ignored, int mirror, int queue, void* asyncRequest) {
  GRAPH_LOAD_REQUEST request{};
  request.Params = *params;
  request.Reuse = reuse;
  // Without reuse the handle passed in is ignored, and -1 stands for no graph given.
  request.Graph = reuse ? graph : -1;
  request.BaseGraph = -1;
  request.Color = color;
  request.Alpha = alpha;
  request.Ignored = ignored;
  request.Mirror = mirror;
  return Graphics_LoadGraph(&request, queue, asyncRequest);
}

int RunSettingsImageRequest(const BASEIMAGE* color, const BASEIMAGE* alpha, int ignored, int mirror) {
  GRAPH_LOAD_PARAMS params;
  Graphics_InitGraphLoadParams(&params);
  // The global async setting decides whether the load is queued. The list is freed after the
  // request is made, whatever the result.
  const int result = RunImageRequest(&params, 0, -1, color, alpha, ignored, mirror, System_GetAsyncLoadFlag(), nullptr);
  FreeDividedCopy(&params.Create);
  return result;
}
}  // namespace

int Graphics_MakeGraphFromBaseImage(const BASEIMAGE* color, const BASEIMAGE* alpha, int ignored, void* asyncRequest) {
  Window_WaitWhileInactive();
  GRAPH_LOAD_PARAMS params;
  Graphics_InitGraphLoadParams(&params);
  // A requested handle of 0 or below means no wish, which Handle_Add takes as -1.
  const int requested = params.Create.RequestedHandle > 0 ? params.Create.RequestedHandle : -1;
  const int graph = Handle_Add(HANDLE_TYPE_GRAPH, asyncRequest != nullptr, requested);
  if (graph < 0) {
    FreeDividedCopy(&params.Create);
    return -1;
  }
  const int result = Graphics_SetupGraphFromImage(&params.Create, params.ColorKeySetting, 0, graph, color, alpha,
                                                  ignored, nullptr);
  FreeDividedCopy(&params.Create);
  // Handle_Add was told about the async request, so its count is given back here, before a failed
  // graph is deleted.
  if (asyncRequest) Handle_DecASyncCount(graph);
  if (result < 0) {
    Handle_Delete(graph);
    return -1;
  }
  return graph;
}

// Draws through a temporary graph that is deleted right afterwards. A missing image or a failed
// graph also returns 0, so the caller cannot tell whether anything was drawn.
int Graphics_BlitBaseImageToScreen(int x, int y, const BASEIMAGE* image) {
  if (!image) return 0;
  const int graph = Graphics_MakeGraphFromBaseImage(image, nullptr, 1, nullptr);
  if (graph < 0) return 0;
  Graphics_DrawImageAt(x, y, graph, HasAlphaChannel(image->Format));
  Graphics_DeleteGraphHandle(graph, 0);
  return 0;
}

int Graphics_MakeGraphFromBaseImagePair(const BASEIMAGE* color, const BASEIMAGE* alpha, int ignored, int mirror) {
  return RunSettingsImageRequest(color, alpha, ignored, mirror);
}

int Graphics_MakeGraphFromBaseImageCopy(const BASEIMAGE* image) {
  return Graphics_MakeGraphFromBaseImagePair(image, nullptr, 1, 0);
}

int Graphics_MakeGraphFromSoftImage(int softImage) {
  const BASEIMAGE* image = SoftImage_GetBaseImage(softImage);
  if (!image) return -1;
  return Graphics_MakeGraphFromBaseImagePair(image, nullptr, 1, 0);
}

int Graphics_MakeGraphFromPreparedImage(const GRAPH_LOAD_PARAMS* params, int reuse, int graph, const BASEIMAGE* color,
                                        const BASEIMAGE* alpha, int ignored, int mirror, int queue,
                                        void* asyncRequest) {
  return RunImageRequest(params, reuse, graph, color, alpha, ignored, mirror, queue, asyncRequest);
}

namespace {
// The images a bitmap transfer works on: the caller's, or its bitmaps seen as base images.
int BitmapSources(const COLOR_FORMAT* format, void* bitmap, void* alphaBitmap, int useBitmaps, const BASEIMAGE* color,
                  const BASEIMAGE* alpha, BASEIMAGE* wrapColor, BASEIMAGE* wrapAlpha, const BASEIMAGE** outColor,
                  const BASEIMAGE** outAlpha) {
  // Gives both sources one form, so the callers below need a single path. With bitmaps, the
  // results point into wrapColor and wrapAlpha, which therefore have to outlive their use.
  if (!useBitmaps) {
    *outColor = color;
    *outAlpha = alpha;
    return color ? 0 : -1;
  }
  if (!format || GraphicsWin_WrapBitmap(format, bitmap, wrapColor) < 0) return -1;
  *outColor = wrapColor;
  *outAlpha = nullptr;
  if (alphaBitmap) {
    if (GraphicsWin_WrapBitmap(format, alphaBitmap, wrapAlpha) < 0) return -1;
    *outAlpha = wrapAlpha;
  }
  return 0;
}
}  // namespace

int Graphics_MakeGraphFromBitmap(const COLOR_FORMAT* format, void* bitmap, void* alphaBitmap, int useBitmaps,
                                 const BASEIMAGE* color, const BASEIMAGE* alpha, int x, int y, int graph) {
  if (!Graphics_IsStarted()) return -1;
  BASEIMAGE wrapColor{}, wrapAlpha{};
  const BASEIMAGE *c = nullptr, *a = nullptr;
  if (BitmapSources(format, bitmap, alphaBitmap, useBitmaps, color, alpha, &wrapColor, &wrapAlpha, &c, &a) < 0)
    return -1;
  const int result = Graphics_BltBaseImageToGraphFrom(c, a, x, y, graph, ColorKeyFlag(), nullptr);
  if (result == 0) {
    const int noRestoreSource = 0;
    // Recorded after a successful copy, so a failed one leaves the earlier restore source in
    // place.
    Graphics_SetRestoreSource(&noRestoreSource, graph, nullptr, nullptr, 0, nullptr, 0, c, a, 0, 0,
                              Graphics_CreateSettings().OptionD, -1, nullptr);
  }
  return result;
}

int Graphics_BltBitmapToGraphRect(const COLOR_FORMAT* format, void* bitmap, void* alphaBitmap, int useBitmaps,
                                  const BASEIMAGE* color, const BASEIMAGE* alpha, const RECT_I* srcRect, int destX,
                                  int destY, int graph) {
  if (!Graphics_IsStarted()) return -1;
  BASEIMAGE wrapColor{}, wrapAlpha{};
  const BASEIMAGE *c = nullptr, *a = nullptr;
  if (BitmapSources(format, bitmap, alphaBitmap, useBitmaps, color, alpha, &wrapColor, &wrapAlpha, &c, &a) < 0)
    return -1;
  // Unlike Graphics_MakeGraphFromBitmap, this sets no restore source; it changes just a rectangle
  // of the graph.
  return Graphics_BltBaseImageToGraphAt(c, a, srcRect, destX, destY, graph, ColorKeyFlag(), nullptr);
}

// ---- Filling and screen copies ----

int Graphics_FillGraph(int graph, int red, int green, int blue, int alpha, void* asyncRequest) {
  GRAPH_RECORD* g = Graphics_GetGraphRecord(graph, asyncRequest != nullptr);
  if (!g || !g->Orig) return -1;
  GRAPH_ORIG_IMAGE* orig = g->Orig;
  // A graph that shows part of an image fills its own rectangle, because filling the whole image
  // would paint over graphs that share it.
  if (g->Width != orig->Width || g->Height != orig->Height)
    return Graphics_FillGraphRect(graph, 0, 0, g->Width, g->Height, red, green, blue, alpha);
  red = std::clamp(red, 0, 255);
  green = std::clamp(green, 0, 255);
  blue = std::clamp(blue, 0, 255);
  alpha = std::clamp(alpha, 0, 255);
  if (!orig->Desc.SoftwareImage) {
    const int answer = GraphicsHw_FillGraph(g, red, green, blue, alpha, asyncRequest != nullptr);
    // A negative answer is a failure, 2 means the device cannot fill this graph directly, and
    // anything else means it is done.
    if (answer < 0) return -1;
    if (answer != 2) return 0;
    // Not drawable: the colour goes in as an image, which also becomes the graph's restore source.
    BASEIMAGE image{};
    if (BaseImage_MakeARGB8(g->Width, g->Height, &image) < 0) return -1;
    BaseImage_Fill(&image, red, green, blue, alpha);
    const int result = Graphics_MakeGraphFromBitmap(nullptr, nullptr, nullptr, 0, &image, nullptr, 0, 0, graph);
    BaseImage_Release(&image);
    return result < 0 ? -1 : 0;
  }
  // The software fill takes red, green and blue; the alpha value has no effect here.
  MemImg_FillSolidRect(&g->Image, nullptr, BaseImage_GetScreenColor(red, green, blue));
  return 0;
}

// Copies without scaling or clipping: a rectangle that does not fit in the source or the
// destination is refused as a whole.
int Graphics_CopyScreenRectToGraph(int source, int surface, int mipLevel, int x1, int y1, int x2, int y2, int destX,
                                   int destY, int dest) {
  GRAPH_RECORD* from = Graphics_GetGraphRecord(source, 0);
  int sourceWidth = 0, sourceHeight = 0;
  if (from) {
    sourceWidth = from->Width;
    sourceHeight = from->Height;
  } else {
    // A source that is not a graph counts as a screen, so the configured screen size limits the
    // rectangle.
    Graphics_GetConfiguredScreenSize(&sourceWidth, &sourceHeight);
  }
  GRAPH_RECORD* to = Graphics_GetGraphRecord(dest, 0);
  if (!to || !to->Orig) return -1;
  // The right and bottom edges are exclusive, so x2 may equal the source width.
  if (x1 < 0 || y1 < 0 || x1 >= x2 || y1 >= y2 || sourceWidth < x2 || sourceHeight < y2) return -1;
  // A destination left of or above the graph would be written outside it.
  if (destX < 0 || destY < 0 || to->Width < int64_t{destX} + (x2 - x1) || to->Height < int64_t{destY} + (y2 - y1))
    return -1;
  if (to->Orig->Desc.SoftwareImage) {
    // In software the source is the graph's memory image or, without a graph, the screen's.
    const MEMIMG* image = from && from->Orig ? &from->Image : Graphics_GetSoftScreenImage();
    if (!image || !MemImg_IsValid(image)) return -1;
    const MEMIMG_RECT rect = {x1, y1, x2, y2};
    return MemImg_Blt(&to->Image, image, &rect, destX, destY) < 0 ? -1 : 0;
  }
  return GraphicsHw_CopyScreenRectToGraph(to, from, source, surface, mipLevel, sourceWidth, sourceHeight, x1, y1, x2,
                                          y2, destX, destY) < 0
             ? -1
             : 0;
}

// ---- The library's own textures ----

namespace {
// Both caches hold 0 before first use, a handle above 0 once made, and a negative value after a
// failure. The getters test for above 0, so a failure is tried again at the next call.
int WhiteTexture = 0;
int FloatTexture = 0;

constexpr float kFloatTextureValues[16] = {-0.57244056f, 0.19759855f, 0.5750929f,  -0.51832265f,
                                           -0.2671914f,  0.37337148f, 0.57004905f, 0.16879626f,
                                           -0.40046382f, -0.7277528f, -0.8991244f, -0.23435757f,
                                           -0.2822068f,  0.22260723f, 0.46952167f, 0.74382514f};

// Loads the image as a graph kept in *cache; deleting the graph or a device rebuild resets it.
int MakeOwnTexture(int* cache, GRAPH_LOAD_PARAMS* params, BASEIMAGE* image) {
  Window_WaitWhileInactive();
  const int graph = RunImageRequest(params, 0, -1, image, nullptr, 0, 0, 0, nullptr);
  FreeDividedCopy(&params->Create);
  // Takes over the caller's image and frees it on success and failure alike. The request above is
  // made with queue 0 and no async request.
  BaseImage_Release(image);
  *cache = graph;
  if (graph < 0) return -1;
  Handle_SetDeleteFlagPtr(graph, cache);
  Graphics_MarkGraphForBulkDelete(graph, 1);
  return graph;
}
}  // namespace

int Graphics_GetWhiteTexture() {
  if (WhiteTexture > 0) return WhiteTexture;
  BASEIMAGE image{};
  if (BaseImage_MakeARGB8(8, 8, &image) < 0) {
    WhiteTexture = -1;
    return -1;
  }
  // Sets all bytes, alpha included, which makes the texture opaque white.
  std::memset(image.Pixels, 0xff, static_cast<size_t>(image.Pitch) * 8);
  GRAPH_LOAD_PARAMS params;
  Graphics_InitGraphLoadParams(&params);
  Graphics_InitGraphCreateParamsBasic(&params.Create, 16, 1, 0);
  return MakeOwnTexture(&WhiteTexture, &params, &image);
}

int Graphics_GetFloatTexture4x4() {
  if (FloatTexture > 0) return FloatTexture;
  BASEIMAGE image{};
  if (BaseImage_MakeARGBF32(4, 4, &image) < 0) {
    FloatTexture = -1;
    return -1;
  }
  for (int i = 0; i < 16; ++i) {
    // Index to row and column, at four floats per pixel: i = 6 is row 1, column 2, so 8 floats
    // into that line.
    float* px = reinterpret_cast<float*>(static_cast<uint8_t*>(image.Pixels) + (i / 4) * image.Pitch) + (i % 4) * 4;
    px[0] = px[1] = px[2] = kFloatTextureValues[i];
    px[3] = 1.0f;
  }
  GRAPH_LOAD_PARAMS params;
  Graphics_InitGraphLoadParams(&params);
  Graphics_InitGraphCreateParamsBasic(&params.Create, 32, 1, 0);
  // Set after the basic parameters, which would otherwise overwrite them. Four float channels of
  // 32 bits lead Graphics_ChooseTexColorFormat to code 26.
  params.Create.Alpha = 0;
  params.Create.FloatType = 1;
  params.Create.ChannelCount = 4;
  params.Create.ChannelBits = 32;
  return MakeOwnTexture(&FloatTexture, &params, &image);
}

}  // namespace VuZor
