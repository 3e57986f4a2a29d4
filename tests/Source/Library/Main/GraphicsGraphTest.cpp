// Graph handles: texture layout tables, deriving, sharing of the orig image, deletes and queries.
#include "PrivateFolder.h"
#include "RoVirozeru.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzMemory.h"
#include "Windows/VzGraphicsHw.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace VuZor;

// Checks texture layout sizes, creation parameters and the life of graph handles by calling the
// library and reading its records back. The fixture clears the creation settings and module state
// before it sets up the handles, because both are global and shared by the tests. Most cases make
// a graph, derive views from it and follow the reference-counted orig image they share through
// clipping, dumping and deletion. The tiled cases set deviceReady so that the hardware layout runs
// with no device behind it.
const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("vzgraphtest");

namespace {

// Reads the whole log from the current folder. Binary mode keeps each CR LF as two bytes, so
// lengths taken before and after a call can cut out the added text. A log that can't be opened
// reads as an empty string.
std::string LogText() {
  std::ifstream in("Log.txt", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class Graphs : public ::testing::Test {
 protected:
  // The settings and module state are cleared before the handles are set up, so no test starts
  // with another's options. A failed ASSERT here skips the test body, but TearDown still runs.
  void SetUp() override {
    MemImg_InitManager();
    Graphics_CreateSettings() = GRAPH_CREATE_SETTINGS{};
    Graphics_ResetModuleState();
    ASSERT_EQ(Graphics_InitGraphHandles(), 0);
  }
  // Tests may leave graphs alive, so the handles are ended first, while the module state is still
  // in place, and the reset comes after.
  void TearDown() override {
    Graphics_TermGraphHandles();
    Graphics_ResetModuleState();
  }
};

TEST(TextureSizes, PowerOfTwoListsOfOneSide) {
  // The want list may add up to more than the side. 600 splits exactly into 512 + 64 + 16 + 8, but
  // 700 leaves 60 after 512 + 128 and takes a 64, ending 4 texels over. With max 256, the same 700
  // starts with two 256 entries.
  struct Case {
    int side, single, force, max, block;
    std::vector<int> want;
  } cases[] = {
      {600, 0, 1, 512, 0, {512, 64, 16, 8}},
      {700, 0, 1, 512, 0, {512, 128, 64}},
      {300, 0, 0, 512, 0, {300}},         // fits: one texture of the side itself
      {30, 0, 0, 512, 1, {32}},           // block formats round up to 4
      {1, 0, 1, 512, 1, {4}},             // never below the block minimum
      {300, 1, 1, 512, 0, {512}},         // one texture allowed: the next power of two
      {256, 1, 1, 512, 0, {256}},
      {700, 1, 0, 256, 0, {256, 256, 128, 64}},
      {300, 1, 0, 256, 0, {256, 32, 8, 4}},
  };
  for (const Case& c : cases) {
    uint16_t list[GRAPH_MAX_SIDE_SIZES + 1] = {};
    const int n = Graphics_ListTextureSizes(c.side, list, c.single, c.force, c.max, c.block);
    // Has to be fatal: the loop below indexes want up to n, so a count that is too large would
    // read past its end.
    ASSERT_EQ(n, static_cast<int>(c.want.size())) << c.side;
    for (int i = 0; i < n; ++i) EXPECT_EQ(list[i], c.want[i]) << c.side << " entry " << i;
  }
}

TEST(TextureSizes, MoreThanThirtyTwoSizesAreRefused) {
  // A side of 160 in pieces of at most 4 needs 40 entries, so the answer is -1 and not a shortened
  // list.
  uint16_t list[GRAPH_MAX_SIDE_SIZES + 1];
  EXPECT_EQ(Graphics_ListTextureSizes(4 * 40, list, 0, 1, 4, 0), -1);
}

TEST(TextureSizes, MipSizesHalveAndStopAtOne) {
  struct Case {
    // Each level halves by integer division and each side is clamped on its own: 5x3 at level 2
    // gives 1 and 0, and the 0 becomes 1. Level 0 returns the size unchanged.
    int w, h, level, wantW, wantH;
  } cases[] = {{5, 3, 2, 1, 1}, {256, 64, 3, 32, 8}, {7, 9, 0, 7, 9}, {1, 1, 5, 1, 1}};
  for (const Case& c : cases) {
    int w = 0, h = 0;
    EXPECT_EQ(Graphics_CalcMipSize(c.w, c.h, c.level, &w, &h), 0);
    EXPECT_EQ(w, c.wantW);
    EXPECT_EQ(h, c.wantH);
  }
}

TEST(CreateParams, DefaultsAndOptionSettersStoreTheInverse) {
  // This test has no fixture, so it clears the global settings itself, here and again further
  // down.
  Graphics_CreateSettings() = GRAPH_CREATE_SETTINGS{};
  EXPECT_EQ(Graphics_GetCreateOptionC(), 1);
  GRAPH_CREATE_PARAMS p;
  Graphics_InitGraphCreateParams(&p);
  EXPECT_EQ(p.Managed, 1);
  EXPECT_EQ(p.DepthBuffer, 1);
  EXPECT_EQ(p.OptionC, 0);
  Graphics_SetCreateOptionC(0);
  Graphics_SetCreateOptionA(0);
  // Any nonzero value counts as on, so 5 is stored as 0 and not as some inverse of 5.
  Graphics_SetCreateOptionB(5);
  Graphics_InitGraphCreateParams(&p);
  EXPECT_EQ(p.OptionC, 1);
  EXPECT_EQ(p.OptionA, 1);
  EXPECT_EQ(p.OptionB, 0);
  EXPECT_EQ(Graphics_GetCreateOptionC(), 0);

  int handles[3] = {7, 8, 9};
  Graphics_CreateSettings().DividedHandles = handles;
  Graphics_CreateSettings().DividedHandleCount = 3;
  Graphics_InitGraphCreateParams(&p);
  ASSERT_NE(p.DividedHandles, handles);  // a copy the divided loader frees
  EXPECT_EQ(p.DividedHandleCount, 3);
  EXPECT_EQ(p.DividedHandles[2], 9);
  Memory_Free(p.DividedHandles);
  // The settings still point at the local handles array, so they are cleared before it goes out of
  // scope.
  Graphics_CreateSettings() = GRAPH_CREATE_SETTINGS{};

  // A marker value: the Ex initialiser doesn't write this field, so 5 must still be there
  // afterwards.
  p.DividedHandleCount = 5;
  Graphics_InitGraphCreateParamsEx(&p, 32, 1);
  EXPECT_EQ(p.TransColor, 0xff00ff);
  EXPECT_EQ(p.RenderTarget, 1);
  EXPECT_EQ(p.RenderTargetAlpha, 1);
  EXPECT_EQ(p.DepthBuffer, 0);
  EXPECT_EQ(p.Unused24, 1);
  EXPECT_EQ(p.DividedHandleCount, 5);  // left untouched
  // The same p is reused on purpose. RenderTarget was left at 1 by the Ex call, so reading 0 shows
  // that this initialiser writes it.
  Graphics_InitGraphCreateParamsBasic(&p, 16, 0, 1);
  EXPECT_EQ(p.RenderTarget, 0);
  EXPECT_EQ(p.Managed, 1);
  EXPECT_EQ(p.ColorKeyTexture, 1);
  EXPECT_EQ(p.BitDepth, 16);
}

TEST_F(Graphs, EmptyGraphIsASoftwareImageOfTheScreenDepth) {
  const int g = Graphics_MakeEmptyGraph(100, 50, 0);
  ASSERT_GE(g, 0);
  GRAPH_RECORD* r = Graphics_GetGraphRecord(g);
  ASSERT_NE(r, nullptr);
  // The screen depth is 16 bits after the fixture's reset; the format is chosen from it when the
  // graph is made.
  EXPECT_EQ(r->Orig->FormatCode, GRAPH_SOFT_FORMAT_16);
  EXPECT_EQ(r->Orig->RefCount, 1);
  EXPECT_EQ(r->Orig->Movie, -1);
  EXPECT_EQ(r->Image.width, 100);
  EXPECT_EQ(r->Image.height, 50);
  EXPECT_EQ(r->Orig->Image.store->colorType, MEMIMG_COLOR_16);
  int w = 0, h = 0;
  EXPECT_EQ(Graphics_QueryGraphSize(g, &w, &h), 0);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 50);
  // Screen constants are accepted in place of a graph handle, while a handle that was never given
  // out is refused.
  EXPECT_EQ(Graphics_QueryGraphSize(DRAW_SCREEN_FRONT, &w, &h), 0);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(Graphics_QueryGraphSize(g + 1, &w, &h), -1);
  EXPECT_EQ(Graphics_GetGraphCount(), 1);

  GraphicsScreen.colorDepth = 32;
  const int g32 = Graphics_MakeEmptyGraph(4, 4, 0);
  EXPECT_EQ(Graphics_GetGraphRecord(g32)->Orig->FormatCode, GRAPH_SOFT_FORMAT_32);
  // Drawable graphs with alpha need the hardware path.
  EXPECT_EQ(Graphics_MakeRenderTarget(4, 4, 1), -1);
  EXPECT_GE(Graphics_MakeRenderTarget(4, 4, 0), 0);
}

TEST_F(Graphs, DeriveClipsAddsOffsetsAndSharesPixels) {
  const int g = Graphics_MakeEmptyGraph(100, 50, 0);
  ASSERT_GE(g, 0);
  const int all = Graphics_DeriveGraph(0, 0, 1000, 1000, g);
  ASSERT_GE(all, 0);
  int w = 0, h = 0;
  Graphics_QueryGraphSize(all, &w, &h);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 50);

  // The start must lie inside the source, so x = 100 on a graph 100 wide is already out. A
  // negative start or an empty size is refused, not clipped; only the far edges are clipped.
  struct Bad {
    int x, y, w, h;
  } bad[] = {{100, 0, 10, 10}, {0, 50, 10, 10}, {-1, 0, 10, 10}, {0, -1, 10, 10}, {10, 10, 0, 5}, {10, 10, 5, -3}};
  for (const Bad& b : bad) EXPECT_EQ(Graphics_DeriveGraph(b.x, b.y, b.w, b.h, g), -1) << b.x << "," << b.y;
  EXPECT_EQ(Graphics_DeriveGraph(0, 0, 1, 1, g + 4), -1);
  EXPECT_EQ(Graphics_GetGraphCount(), 2);  // refused derives leave no handle behind

  // Offsets add up along the chain: b starts at 10 + 5 = 15 and 20 + 6 = 26. It is clipped to a
  // and not to g, which leaves 30 - 5 = 25 by 20 - 6 = 14.
  const int a = Graphics_DeriveGraph(10, 20, 30, 20, g);
  const int b = Graphics_DeriveGraph(5, 6, 100, 100, a);
  ASSERT_GE(b, 0);
  GRAPH_RECORD* rb = Graphics_GetGraphRecord(b);
  EXPECT_EQ(rb->UseX, 15);
  EXPECT_EQ(rb->UseY, 26);
  EXPECT_EQ(rb->Width, 25);
  EXPECT_EQ(rb->Height, 14);
  EXPECT_EQ(rb->Orig, Graphics_GetGraphRecord(g)->Orig);
  // One reference each for g, all, a and b; a view of a view points straight at the same orig
  // image.
  EXPECT_EQ(rb->Orig->RefCount, 4);
  // The derived view shows the orig image's pixel at its offset.
  GRAPH_ORIG_IMAGE* orig = rb->Orig;
  // The row step is in bytes, so it is added before the cast; the 15 is added after it and counts
  // 16-bit pixels.
  auto* px = reinterpret_cast<uint16_t*>(orig->Image.pixels + 26 * orig->Image.store->pitch) + 15;
  *px = 0xBEEF;
  EXPECT_EQ(*reinterpret_cast<uint16_t*>(rb->Image.pixels), 0xBEEF);

  // A width past every int still clips to the source.
  const int wide = Graphics_DeriveGraph(10, 40, 2147483647, 2147483647, g);
  // 10 + 2147483647 doesn't fit in an int, so a clip that compared x + w as ints would go wrong
  // here. The right result is what remains of the source, 100 - 10 and 50 - 40.
  ASSERT_GE(wide, 0);
  Graphics_QueryGraphSize(wide, &w, &h);
  EXPECT_EQ(w, 90);
  EXPECT_EQ(h, 10);
  // Without the float path the float size is not looked at (the font cache leaves it 0); with it,
  // a float size of 0 has no area.
  const int intPath = Graphics_DeriveGraphF(0, 60, 0.0f, 0, 0.0f, 40, 0.0f, 50, 0.0f, g, nullptr);
  // Each int argument is followed by its float twin, and the leading flag picks which set counts.
  // Here it is 0, so x 60 and width 40 apply although their floats are 0.
  ASSERT_GE(intPath, 0);
  EXPECT_EQ(Graphics_GetGraphRecord(intPath)->UseX, 60);
  EXPECT_EQ(Graphics_GetGraphRecord(intPath)->Image.width, 40);
  EXPECT_EQ(Graphics_DeriveGraphF(1, 60, 60.0f, 0, 0.0f, 40, 0.0f, 50, 50.0f, g, nullptr), -1);
  EXPECT_GE(Graphics_DeriveGraphF(1, 60, 60.0f, 0, 0.0f, 40, 40.0f, 50, 50.0f, g, nullptr), 0);
}

// The dump is one log line per graph: handle, size, use position and the file it was loaded from.
TEST_F(Graphs, DumpIsOneLine) {
  const int g = Graphics_MakeEmptyGraph(100, 50, 0);
  // The height is clipped from 40 to 50 - 20 = 30, which is why the expected line says 30x30.
  const int d = Graphics_DeriveGraph(10, 20, 30, 40, g);
  ASSERT_GE(d, 0);
  // The log grows through the whole run, so only the text after this length belongs to the dump.
  const size_t before = LogText().size();
  EXPECT_EQ(Graphics_DumpGraphHandle(Graphics_GetGraphRecord(d)), 0);
  const std::string added = LogText().substr(before);
  char want[80];
  std::snprintf(want, sizeof want, "Handle:0x%08x Size:30x30 UsePos:10,20 File:None\r\n", static_cast<unsigned>(d));
  EXPECT_NE(added.find(want), std::string::npos) << added;
  // The first line end must also be the last two bytes, which rules out a second line.
  EXPECT_EQ(added.find("\r\n"), added.size() - 2) << added;
}

TEST_F(Graphs, DeletingTheSourceLeavesDerivedGraphsAndNotifiesOwners) {
  const int g = Graphics_MakeEmptyGraph(64, 64, 0);
  const int d = Graphics_DeriveGraph(8, 8, 16, 16, g);
  // Registering writes 0 and deleting writes 1, so -5 shows whether either write took place. The
  // library writes through these pointers later, so they must live as long as the graphs.
  int gone = -5, goneD = -5;
  EXPECT_EQ(Graphics_SetGraphDeleteNotify(g, &gone), 0);
  EXPECT_EQ(Graphics_SetGraphDeleteNotify(d, &goneD), 0);
  EXPECT_EQ(gone, 0);
  // Fetched before g is deleted; it stays valid afterwards because d still holds a reference.
  GRAPH_ORIG_IMAGE* orig = Graphics_GetGraphRecord(d)->Orig;
  EXPECT_EQ(Graphics_DeleteGraphHandle(g, 0), 0);
  EXPECT_EQ(gone, 1);
  EXPECT_EQ(Graphics_DeleteGraphHandle(g, 0), -1);
  ASSERT_NE(Graphics_GetGraphRecord(d), nullptr);
  EXPECT_EQ(orig->RefCount, 1);
  EXPECT_TRUE(MemImg_IsValid(&Graphics_GetGraphRecord(d)->Image));
  EXPECT_EQ(Graphics_DeleteGraphHandle(d, 0), 0);  // frees the image (the leak check sees it)
  EXPECT_EQ(goneD, 1);
  EXPECT_EQ(Graphics_GetGraphCount(), 0);
}

TEST_F(Graphs, DeletingTheDrawTargetMakesTheFrontScreenTheTarget) {
  GraphicsSystem.started = 1;
  // Made without alpha, since the software path refuses a drawable graph that has it.
  const int g = Graphics_MakeRenderTarget(8, 8, 0);
  ASSERT_EQ(Graphics_SetDrawTarget(g), 0);
  Graphics_DeleteGraphHandle(g, 0);
  EXPECT_EQ(Graphics_GetDrawTarget(), DRAW_SCREEN_FRONT);
  // DrawState is global, so it goes back to its defaults for the tests that follow.
  DrawState = DRAW_STATE{};
}

TEST_F(Graphs, DeleteAllSparesOptionCGraphsUntilShutdown) {
  // The setter stores the inverse, so 0 here turns OptionC on for the next graph.
  Graphics_SetCreateOptionC(0);
  const int kept = Graphics_MakeEmptyGraph(4, 4, 0);
  Graphics_SetCreateOptionC(1);
  const int plain = Graphics_MakeEmptyGraph(4, 4, 0);
  // Made after the setter went back to 1, so what spares this graph comes from its source and not
  // from the current setting.
  const int derivedKept = Graphics_DeriveGraph(0, 0, 2, 2, kept);
  Graphics_DeleteAllGraphs();
  EXPECT_NE(Graphics_GetGraphRecord(kept), nullptr);
  EXPECT_NE(Graphics_GetGraphRecord(derivedKept), nullptr);
  EXPECT_EQ(Graphics_GetGraphRecord(plain), nullptr);
  // With this flag set the same call spares nothing, OptionC graphs included.
  Graphics_CreateSettings().ShuttingDown = 1;
  Graphics_DeleteAllGraphs();
  EXPECT_EQ(Graphics_GetGraphCount(), 0);
}

TEST_F(Graphs, MarkedGraphsGoInOneBulkDelete) {
  int g[4];
  for (int& h : g) h = Graphics_MakeEmptyGraph(4, 4, 0);
  EXPECT_EQ(Graphics_MarkGraphForBulkDelete(g[0], 1), 0);
  // Any nonzero value marks a graph, and a later 0 takes the mark off again, as with g[2].
  EXPECT_EQ(Graphics_MarkGraphForBulkDelete(g[3], 7), 0);
  EXPECT_EQ(Graphics_MarkGraphForBulkDelete(g[2], 1), 0);
  EXPECT_EQ(Graphics_MarkGraphForBulkDelete(g[2], 0), 0);
  EXPECT_EQ(Graphics_MarkGraphForBulkDelete(-3, 1), -1);
  EXPECT_EQ(Graphics_DeleteMarkedGraphs(), 0);
  EXPECT_EQ(Graphics_GetGraphRecord(g[0]), nullptr);
  EXPECT_NE(Graphics_GetGraphRecord(g[1]), nullptr);
  EXPECT_NE(Graphics_GetGraphRecord(g[2]), nullptr);
  EXPECT_EQ(Graphics_GetGraphRecord(g[3]), nullptr);
}

TEST_F(Graphs, BlendGraphSizeCheckOnTheSoftwarePath) {
  const int g = Graphics_MakeEmptyGraph(4, 4, 0);
  EXPECT_EQ(Graphics_CheckBlendGraphSize(Graphics_GetGraphRecord(g)), -1);  // no blend graph set
  // Still no blend graph is set; this flag alone turns the answer for the same record from -1 to
  // 0.
  GraphicsSystem.deviceReady = 1;
  EXPECT_EQ(Graphics_CheckBlendGraphSize(Graphics_GetGraphRecord(g)), 0);
}

// Both paths take the same sizes of empty graphs and refuse the others before making a handle or
// taking any memory; the hardware path's layout runs without a device (the texture creation
// answers 0), on a device of 16384 texels a side.
TEST_F(Graphs, EmptyGraphSizesAreTheSameOnEveryPath) {
  const int maxTexture = GraphicsDeviceCaps.MaxTextureSize;
  GraphicsDeviceCaps.MaxTextureSize = 16384;
  GRAPHICS_API_TYPE = 0;
  for (const int hardware : {0, 1}) {
    GraphicsSystem.deviceReady = hardware;
    struct Size {
      int w, h;
    };
    // 16385 is one past the limit on either side. 46341 squared is 2147488281, just over INT_MAX,
    // and 30000 squared fits an int but its size at 4 bytes a pixel doesn't, so a check on a
    // wrapped product would let these through.
    for (const Size s : {Size{0, 0}, Size{0, 5}, Size{5, 0}, Size{-1, 5}, Size{16385, 1}, Size{1, 16385},
                         Size{30000, 30000}, Size{46341, 46341}, Size{INT_MAX, INT_MAX}}) {
      // Counted anew for each size, so that a leaked handle or block is pinned to the size that
      // caused it.
      const int graphs = Graphics_GetGraphCount(), blocks = Memory_GetAllocCount();
      EXPECT_EQ(Graphics_MakeEmptyGraph(s.w, s.h, 0), -1) << hardware << ": " << s.w << "x" << s.h;
      EXPECT_EQ(Graphics_GetGraphCount(), graphs);
      EXPECT_EQ(Memory_GetAllocCount(), blocks);
    }
    // The limit itself is allowed, on both sides.
    for (const Size s : {Size{1, 1}, Size{16384, 1}, Size{1, 16384}}) {
      const int g = Graphics_MakeEmptyGraph(s.w, s.h, 0);
      EXPECT_GE(g, 0) << hardware << ": " << s.w << "x" << s.h;
      int w = 0, h = 0;
      EXPECT_EQ(Graphics_QueryGraphSize(g, &w, &h), 0);
      EXPECT_EQ(w, s.w);
      EXPECT_EQ(h, s.h);
      Graphics_DeleteGraphHandle(g, 0);
    }
  }
  GraphicsDeviceCaps.MaxTextureSize = maxTexture;
}

// The hardware path's layout runs without a device: with no back end the texture creation answers 0.
TEST_F(Graphs, TiledImageAndADerivedGraphOverSixTiles) {
  GraphicsSystem.deviceReady = 1;
  GRAPHICS_API_TYPE = 0;
  GRAPH_CREATE_PARAMS p;
  Graphics_InitGraphCreateParams(&p);
  p.MaxTileSize = 256;
  const int g = Graphics_MakeGraphHandle(&p, 700, 300, 0, 0, 0, 0, nullptr);
  ASSERT_GE(g, 0);
  GRAPH_ORIG_IMAGE* orig = Graphics_GetGraphRecord(g)->Orig;
  ASSERT_EQ(orig->TileCount, 16);  // 256 256 128 64 across, 256 32 8 4 down
  // Tiles run across first, then down. The last one starts at 256 + 256 + 128 = 640 and 256 + 32 +
  // 8 = 296, and the image covers only 700 - 640 = 60 of its 64 columns.
  const GRAPH_TEXTURE_TILE& last = orig->Tiles[15];
  EXPECT_EQ(last.X, 640);
  EXPECT_EQ(last.Y, 296);
  EXPECT_EQ(last.UsedWidth, 60);
  EXPECT_EQ(last.UsedHeight, 4);
  EXPECT_EQ(orig->Tiles[2].UsedWidth, 128);
  EXPECT_EQ(Graphics_GetGraphRecord(g)->PartCount, 16);
  int tw = 0, th = 0;
  EXPECT_EQ(Graphics_QueryGraphTextureSize(g, &tw, &th), 0);
  EXPECT_EQ(tw, 256);
  EXPECT_EQ(th, 256);

  // Covers x 200 to 600 and y 250 to 280, crossing tile edges at x 256 and 512 and at y 256: three
  // columns by two rows.
  const int d = Graphics_DeriveGraph(200, 250, 400, 30, g);
  ASSERT_GE(d, 0);
  GRAPH_RECORD* r = Graphics_GetGraphRecord(d);
  ASSERT_EQ(r->PartCount, 6);
  EXPECT_NE(r->Parts.Block, nullptr);  // more parts than the record holds: a block of their own
  // Dst counts from the view's corner and Tex from the corner of the tile. The columns are 256 -
  // 200 = 56, a full 256, and 600 - 512 = 88; the rows are 256 - 250 = 6 and 280 - 256 = 24.
  struct Want {
    int dx, dy, tx, ty, w, h;
  } want[] = {{0, 0, 200, 250, 56, 6},  {56, 0, 0, 250, 256, 6},  {312, 0, 0, 250, 88, 6},
              {0, 6, 200, 0, 56, 24},   {56, 6, 0, 0, 256, 24},   {312, 6, 0, 0, 88, 24}};
  for (int i = 0; i < 6; ++i) {
    const GRAPH_DRAW_PART& part = r->Parts[i];
    EXPECT_EQ(part.DstX, want[i].dx) << i;
    EXPECT_EQ(part.DstY, want[i].dy) << i;
    EXPECT_EQ(part.TexX, want[i].tx) << i;
    EXPECT_EQ(part.TexY, want[i].ty) << i;
    EXPECT_EQ(part.Width, want[i].w) << i;
    EXPECT_EQ(part.Height, want[i].h) << i;
  }
  const GRAPH_DRAW_PART& p1 = r->Parts[1];
  // Vertex 3 is the lower-right corner: x is 56 + 256 = 312, and u is 1 because the piece reaches
  // the right edge of its tile. Elements 0 and 1 hold the position, 2 and 3 the texture
  // coordinates.
  EXPECT_FLOAT_EQ(p1.Vertex[3][0], 312.0f);
  EXPECT_FLOAT_EQ(p1.Vertex[3][2], 1.0f);
  EXPECT_FLOAT_EQ(p1.Vertex[0][3], 250.0f / 256.0f);
  EXPECT_EQ(p1.Tile, &orig->Tiles[1]);
  // Upper-left lies above the diagonal from upper-right to lower-left; lower-right does not.
  EXPECT_EQ(r->Parts[0].AboveDiagonal[0], 1);
  EXPECT_EQ(r->Parts[r->PartCount - 1].AboveDiagonal[3], 0);

  // On the float path the pieces follow the float rectangle; the ints truncate, and a size whose
  // fraction is above 0.01 takes one pixel more.
  const int f = Graphics_DeriveGraphF(1, 200, 200.5f, 250, 250.25f, 400, 400.0f, 30, 30.5f, g, nullptr);
  ASSERT_GE(f, 0);
  GRAPH_RECORD* rf = Graphics_GetGraphRecord(f);
  ASSERT_EQ(rf->PartCount, 6);
  // The rectangle ends at 600.5 and 280.75, so the columns are 256 - 200.5 = 55.5, 256 and 88.5,
  // and the rows 5.75 and 24.75. In ints the start 55.5 becomes 55 while the width 55.5 becomes
  // 56, so neighbouring int pieces can overlap by a pixel.
  struct WantF {
    float dx, dy, tx, ty, w, h;
    int idx, idy, itx, ity, iw, ih;
  } wantF[] = {{0, 0, 200.5f, 250.25f, 55.5f, 5.75f, 0, 0, 200, 250, 56, 6},
               {55.5f, 0, 0, 250.25f, 256, 5.75f, 55, 0, 0, 250, 256, 6},
               {311.5f, 0, 0, 250.25f, 88.5f, 5.75f, 311, 0, 0, 250, 89, 6},
               {0, 5.75f, 200.5f, 0, 55.5f, 24.75f, 0, 5, 200, 0, 56, 25},
               {55.5f, 5.75f, 0, 0, 256, 24.75f, 55, 5, 0, 0, 256, 25},
               {311.5f, 5.75f, 0, 0, 88.5f, 24.75f, 311, 5, 0, 0, 89, 25}};
  for (int i = 0; i < 6; ++i) {
    const GRAPH_DRAW_PART& part = rf->Parts[i];
    const WantF& w = wantF[i];
    EXPECT_FLOAT_EQ(part.DstXF, w.dx) << i;
    EXPECT_FLOAT_EQ(part.DstYF, w.dy) << i;
    EXPECT_FLOAT_EQ(part.TexXF, w.tx) << i;
    EXPECT_FLOAT_EQ(part.TexYF, w.ty) << i;
    EXPECT_FLOAT_EQ(part.WidthF, w.w) << i;
    EXPECT_FLOAT_EQ(part.HeightF, w.h) << i;
    EXPECT_EQ(part.DstX, w.idx) << i;
    EXPECT_EQ(part.DstY, w.idy) << i;
    EXPECT_EQ(part.TexX, w.itx) << i;
    EXPECT_EQ(part.TexY, w.ity) << i;
    EXPECT_EQ(part.Width, w.iw) << i;
    EXPECT_EQ(part.Height, w.ih) << i;
  }
  EXPECT_FLOAT_EQ(rf->Parts[2].Vertex[1][0], 311.5f + 88.5f);
  // Inside one tile the int size covers every texel the float one touches: 10.5 + 20.75 ends in texel 31.
  const int inner = Graphics_DeriveGraphF(1, 10, 10.5f, 10, 10.5f, 20, 20.75f, 20, 20.75f, g, nullptr);
  ASSERT_GE(inner, 0);
  const GRAPH_DRAW_PART& one = Graphics_GetGraphRecord(inner)->Parts[0];
  EXPECT_EQ(one.TexX, 10);
  // 10.5 + 20.75 = 31.25, so texels 10 to 31 are touched, which is 22. Rounding 20.75 up on its
  // own would give 21 and lose the last one.
  EXPECT_EQ(one.Width, 22);
  EXPECT_EQ(one.Height, 22);
  Graphics_DeleteGraphHandle(inner, 0);
  Graphics_DeleteGraphHandle(f, 0);
  // The source goes before d, whose reference keeps the orig image and its tiles until the next
  // line.
  Graphics_DeleteGraphHandle(g, 0);
  Graphics_DeleteGraphHandle(d, 0);
}

TEST_F(Graphs, ImagesNeedingMoreThan256TilesAreRefused) {
  GraphicsSystem.deviceReady = 1;
  GRAPH_CREATE_PARAMS p;
  Graphics_InitGraphCreateParams(&p);
  p.MaxTileSize = 16;
  // 17 by 16 tiles of 16 texels make 272, over the limit. The 16 by 16 case below needs exactly
  // 256 and is accepted.
  EXPECT_EQ(Graphics_MakeGraphHandle(&p, 16 * 17, 16 * 16, 0, 0, 0, 0, nullptr), -1);
  // The refusal must not leave a half-made handle behind.
  EXPECT_EQ(Graphics_GetGraphCount(), 0);
  EXPECT_GE(Graphics_MakeGraphHandle(&p, 16 * 16, 16 * 16, 0, 0, 0, 0, nullptr), 0);
}

}  // namespace
