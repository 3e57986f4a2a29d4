// The model module on the library started as a program starts it (recording device): start and end
// under each back end, the default textures, the semi-transparency test, draw-state propagation,
// the pending draw, the delete callbacks with physics removal, and the rules the mesh drawing of both
// back ends shares.
#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "D3D11HeadlessTestUtil.h"
#include "ModelTestBuilder.h"
#include "PrivateFolder.h"
#include "RoVirozeru.h"
#include "RoVirozeruD3D11.h"
#include "RoVirozeruD3D11Pipeline.h"
#include "RoVirozeruD3D11Resource.h"
#include "RoVirozeruMatrix.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzMemory.h"
#include "VzWindowPublic.h"
#include "Windows/VzSystemWin.h"
#include "Windows/VzWindow.h"
#include "Windows/ZaDezozD3D11.h"
#include "vzplat/Gpu.h"

namespace VuZor {
namespace {

// The initialiser runs during static initialisation, so the call is made before main and before
// the first test body. The pointer itself is not used again; the variable exists to give the call
// a place to run.
const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("modelmoduletest");

// kD3D11 is the default of Start and needs no switch there; the other two each turn one setting
// off before System_Init.
enum Backend { kD3D11, kD3D9, kSoftware };

// Adds the counts of the different object kinds into one number. The tests expect zero after End,
// or the same number before a model is built and after it is deleted.
int LiveD3D11Objects() {
  int total = 0;
  for (int c : D3D11ObjectCounts.Count) total += c;
  return total;
}

// Fixture whose tests start the library themselves, because the back end differs between them.
// SetUp only resets module state; a test calls Start and then checks HasFatalFailure, since an
// ASSERT inside a helper returns from the helper and not from the test. End may be called in the
// middle of a test, and TearDown calls it again.
class ModelLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    Window_ResetState();
    Graphics_ResetModuleState();
  }
  // The recording device has to be running before System_Init, which creates the graphics device.
  // Window mode, screen mode and back end are likewise chosen first, so that the initialisation
  // finds them set.
  void Start(Backend backend = kD3D11) {
    std::string error;
    ASSERT_TRUE(vzplat::GpuRecord_Start("", &error)) << error;
    Window_ChangeWindowMode(1);
    Window_SetAlwaysRunFlag(1);
    Graphics_SetScreenMode(320, 240, 32, 60);
    // Turning Direct3D 11 off still leaves hardware drawing wanted, so Direct3D 9 is tried.
    // Turning hardware off in the next line selects the software renderer instead.
    if (backend == kD3D9) GraphicsHw_SetUseDirect3D11(0);
    if (backend == kSoftware) Graphics_SetHardwareWanted(0);
    ASSERT_EQ(System_Init(), 0);
    // Reached only when System_Init succeeded. After an earlier ASSERT failure the flag stays 0,
    // and End skips System_End but still stops the recorder and resets the modules.
    started_ = true;
  }
  void End() {
    // The flag is cleared after use, so a second End does not end the library again. This matters
    // where a test calls End in a loop and TearDown follows.
    if (started_) System_End();
    started_ = false;
    vzplat::Gpu_ClearFailures();
    vzplat::GpuRecord_Stop();
    Window_ResetState();
    Graphics_ResetModuleState();
  }
  void TearDown() override {
    // Tests below change these globals and put them back on their last lines, which a failing
    // ASSERT skips. Clearing them here, before the library ends, keeps one failed test from
    // changing the results of the next.
    ModelState.MeshDrawMode = 0;
    DrawState.shadowMapDrawing = 0;
    DrawState.shadowMapSlot[0] = 0;
    Graphics_DoubleMatrixMode = 0;
    ModelState.UseUserShaders = 0;
    End();
  }
  bool started_ = false;
};

// The bytes of a graph's first texture, 4 per pixel, rows packed.
std::vector<uint8_t> GraphTexels(int graph, int* width) {
  // Stays empty when the handle has no record, no image or no tile, and then width is not written.
  // Callers therefore check the size before they index into the result.
  std::vector<uint8_t> out;
  GRAPH_RECORD* r = Graphics_GetGraphRecord(graph);
  if (!r || !r->Orig || r->Orig->TileCount < 1) return out;
  ID3D11Texture2D* texture = Graphics_D3D11_TileTexture(&r->Orig->Tiles[0])->texture;
  D3D11_TEXTURE2D_DESC d{};
  // The width handed back is the texture's, which need not be the graph's. Rows must be stepped by
  // this value and not by the graph width.
  out = d3d11_test::ReadTexture(texture, 4, &d);
  *width = static_cast<int>(d.Width);
  return out;
}

// Fills the whole ColorScale array with one value and switches scaling on. Tests then change a
// single entry, so the other entries cannot influence the result; 1.0 leaves colours as they are.
void SetScales(MDL_DRAW_VALUES* v, float value) {
  v->ColorScaleSet = 1;
  for (float& c : v->ColorScale) c = value;
}

// ---- Start and end --------------------------------------------------------------------------------

TEST_F(ModelLibrary, StartsAndEndsUnderEveryBackEndTwiceLeavingNothingBehind) {
  // Each back end comes round a second time after the other two have run, so state left over from
  // an earlier start or from another back end would show in the second round.
  for (Backend backend : {kD3D11, kD3D9, kSoftware, kD3D11, kD3D9, kSoftware}) {
    SCOPED_TRACE(backend);
    // Taken before Start, so the comparison after End covers the blocks of the whole library run
    // and not just those of the model module.
    const int blocksBefore = Memory_GetAllocCount();
    Start(backend);
    if (HasFatalFailure()) return;
    // Direct3D 9 falls back to the software renderer while its device cannot start.
    const bool hardware = Graphics_UsesHardware() != 0;
    const int api = Graphics_GetApiType();
    // For Direct3D 9 the value is compared with itself, which accepts both a working device and
    // the fallback. The next line then ties the hardware flag to whichever API came up, and the
    // rest of the loop follows that flag.
    EXPECT_EQ(api, backend == kD3D11 ? 2 : backend == kD3D9 ? api : 0);
    EXPECT_EQ(hardware, api != 0);
    EXPECT_EQ(ModelState.Initialized, hardware ? 1 : 0);
    EXPECT_EQ(Handle_GetManager(HANDLE_TYPE_MODELBASE)->InitializeFlag, hardware ? 1 : 0);
    EXPECT_EQ(Handle_GetManager(HANDLE_TYPE_MODEL)->InitializeFlag, hardware ? 1 : 0);
    EXPECT_EQ(Model_InitModule(), 0);  // a second start registers nothing again
    if (hardware) {
      // The test deletes neither model. Ending the library has to free both, or the object and
      // block counts after End would not match.
      mdltest::Built cube = mdltest::Build(mdltest::ToonCube());
      mdltest::Built strip = mdltest::Build(mdltest::TwoBoneStrip());
      ASSERT_GE(cube.model, 0);
      ASSERT_GE(strip.model, 0);
      EXPECT_EQ(Model_SetupAllVertexBuffers(0), 0);
      EXPECT_EQ(cube.B->BuffersSetUp, 1);
      EXPECT_GE(Model_GetDefaultToonTexture(-1), 0);
      EXPECT_GE(Model_GetDefaultToonTexture(-2), 0);
      EXPECT_EQ(Model_SetupNoTextureHandle(), 0);
      // Buffers are already set up at this point; repeating the call must succeed as well. The
      // release that follows clears BuffersSetUp although the model stays alive.
      EXPECT_EQ(Model_SetupAllVertexBuffers(0), 0);
      EXPECT_EQ(Model_ReleaseAllVertexBuffers(), 0);
      EXPECT_EQ(cube.B->BuffersSetUp, 0);
    } else {
      // Nothing is registered: the module's operations refuse and the dispatch does nothing.
      EXPECT_EQ(Model_IsMeshSemiTransparent(0, 0), -1);
      EXPECT_EQ(Model_DetachAnim(0, 0), -1);
      // Setting up needs the running module and reports -1 without it, while releasing in the next
      // line returns 0 because having nothing to release is no error.
      EXPECT_EQ(Model_SetupAllVertexBuffers(0), -1);
      EXPECT_EQ(Model_ReleaseAllVertexBuffers(), 0);
      EXPECT_EQ(Model_HwSetupVertexBuffers(0, 1, 0), 0);
      EXPECT_EQ(Model_HwUpdateVertexBuffer(0), 0);
      EXPECT_EQ(Model_HwCreateVertexBuffer(0, 0), 0);
      EXPECT_EQ(Model_HwTerminateVertexBuffers(0), 0);
      EXPECT_EQ(Model_HwTerminateOneVertexBuffer(0), 0);
      EXPECT_EQ(Model_HwSetMeshRenderState(nullptr), 0);
      EXPECT_EQ(Model_HwResetWorldMatrix(), 0);
      EXPECT_EQ(Model_HwTerminate(), 0);
    }
    // Ended here rather than in TearDown because the checks below look at what is left afterwards,
    // and the next round needs a fresh start.
    End();
    EXPECT_EQ(ModelState.Initialized, 0);
    EXPECT_EQ(Handle_GetManager(HANDLE_TYPE_MODELBASE)->InitializeFlag, 0);
    EXPECT_EQ(Handle_GetManager(HANDLE_TYPE_MODEL)->InitializeFlag, 0);
    EXPECT_EQ(ModelState.SortBuffer, nullptr);
    EXPECT_EQ(ModelD3D11CommonBuffer.Data, nullptr);
    EXPECT_EQ(LiveD3D11Objects(), 0);
    EXPECT_EQ(Memory_GetAllocCount(), blocksBefore);
    EXPECT_EQ(Model_Terminate(), 0);  // on a module that is not running
  }
}

// ---- Default textures -------------------------------------------------------------------------------

TEST_F(ModelLibrary, DefaultTexturesShowTheirImagesAndComeBackAfterDeletion) {
  Start();
  if (HasFatalFailure()) return;
  struct Case {
    int graph;
    int width, height;
    // Expected grey of column x (every row); alpha is opaque.
    int (*grey)(int x);
  };
  // Has to come before the table, which copies the values of NoTextureGraphA and NoTextureGraphB
  // while it is being built.
  ASSERT_EQ(Model_SetupNoTextureHandle(), 0);
  // The first texture has four bands of 64 columns: x = 63 gives 0, x = 64 gives 0x55 and x = 255
  // gives 3 * 0x55 = 0xFF. The second rises by one grey level per column, from 0 to 255.
  const Case cases[] = {
      {Model_GetDefaultToonTexture(-1), 256, 8, [](int x) { return (x / 64) * 0x55; }},
      {Model_GetDefaultToonTexture(-2), 256, 8, [](int x) { return x; }},
      {ModelState.NoTextureGraphA, 8, 8, [](int) { return 0xFF; }},
      {ModelState.NoTextureGraphB, 8, 8, [](int) { return 0x00; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    ASSERT_GE(c.graph, 0);
    int w = 0, h = 0;
    ASSERT_EQ(Graphics_QueryGraphSize(c.graph, &w, &h), 0);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    int texWidth = 0;
    const std::vector<uint8_t> texels = GraphTexels(c.graph, &texWidth);
    ASSERT_GE(texels.size(), static_cast<size_t>(texWidth) * c.height * 4);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        // Pixel (x, y) lies at (y * texWidth + x) * 4. Using the graph width as the row step would
        // read wrong pixels from row 1 on whenever the texture is wider than the graph.
        const uint8_t* p = &texels[(static_cast<size_t>(y) * texWidth + x) * 4];
        ASSERT_EQ(p[0], c.grey(x)) << x << "," << y;
        ASSERT_EQ(p[1], c.grey(x)) << x << "," << y;
        ASSERT_EQ(p[2], c.grey(x)) << x << "," << y;
      }
    }
  }
  // The same handle until the graph goes; then a new one.
  const int ramp = Model_GetDefaultToonTexture(-1);
  EXPECT_EQ(Model_GetDefaultToonTexture(-1), ramp);
  // Of the numbers tried here only -1 and -2 name a default texture; their neighbours 0 and -3 are
  // refused on either side.
  EXPECT_EQ(Model_GetDefaultToonTexture(0), -1);
  EXPECT_EQ(Model_GetDefaultToonTexture(-3), -1);
  // The graph is deleted through the graphics system, not through the model module. The module's
  // stored handle must still fall back to -1, otherwise the next request would hand out a dead
  // handle.
  ASSERT_EQ(Graphics_DeleteGraphHandle(ramp, 0), 0);
  EXPECT_EQ(ModelState.ToonTextureRamp, -1);
  const int again = Model_GetDefaultToonTexture(-1);
  EXPECT_GE(again, 0);
  EXPECT_NE(again, ramp);
  // They are marked for the graphics system's bulk deletion.
  EXPECT_EQ(Graphics_GetGraphRecord(again)->MarkedForBulkDelete, 1);
}

// ---- Semi-transparency --------------------------------------------------------------------------------

TEST_F(ModelLibrary, SemiTransparencyFollowsBlendColoursOpacityAndTextureAlpha) {
  Start();
  if (HasFatalFailure()) return;
  // One change to an otherwise opaque quad and the answer expected for it. Each case gets a newly
  // built model, so changes do not add up from case to case.
  struct Case {
    const char* name;
    void (*change)(MDL_MODEL* m);
    int expected;
  };
  const Case cases[] = {
      {"alpha blend at 255, opaque", [](MDL_MODEL*) {}, 0},
      {"blend mode 0", [](MDL_MODEL* m) { m->Meshes[0].Material->BlendMode = 0; }, 1},
      {"blend mode 2", [](MDL_MODEL* m) { m->Meshes[0].Material->BlendMode = 2; }, 1},
      {"override mode 0", [](MDL_MODEL* m) { m->Meshes[0].BlendModeOverride = 0; }, 1},
      {"override mode 1 over mode 0",
       [](MDL_MODEL* m) {
         // The mesh's override is looked at before the material: mode 0 alone would make the mesh
         // semi-transparent, but override 1 brings it back to alpha blending at 255, which counts
         // as opaque.
         m->Meshes[0].Material->BlendMode = 0;
         m->Meshes[0].BlendModeOverride = 1;
       },
       0},
      {"parameter 254", [](MDL_MODEL* m) { m->Meshes[0].Material->BlendParam = 254; }, 1},
      {"parameter override 128", [](MDL_MODEL* m) { m->Meshes[0].BlendParamOverride = 128; }, 1},
      {"diffuse alpha 0.5", [](MDL_MODEL* m) { m->Meshes[0].Material->Diffuse[3] = 0.5f; }, 1},
      {"diffuse alpha ignored with vertex colours",
       [](MDL_MODEL* m) {
         // With DiffuseFromVertex set, the diffuse alpha of the material is out of play. What
         // counts then is HasSemiTransparentVertexColor, which the following case sets.
         m->Meshes[0].Material->Diffuse[3] = 0.5f;
         m->Base->Meshes[0].DiffuseFromVertex = 1;
       },
       0},
      {"semi-transparent vertex colours",
       [](MDL_MODEL* m) {
         m->Base->Meshes[0].DiffuseFromVertex = 1;
         m->Base->Meshes[0].HasSemiTransparentVertexColor = 1;
       },
       1},
      {"colour scale alpha 0.5",
       [](MDL_MODEL* m) {
         // All entries start at 1.0 so that entry 3, the diffuse alpha, is the only one that can
         // make the mesh semi-transparent.
         SetScales(&m->Meshes[0].Effective, 1.0f);
         m->Meshes[0].Effective.ColorScale[3] = 0.5f;
       },
       1},
      {"colour scale alpha in the ambient set only",
       [](MDL_MODEL* m) {
         SetScales(&m->Meshes[0].Effective, 1.0f);
         m->Meshes[0].Effective.ColorScale[7] = 0.5f;
       },
       0},
      {"opacity 0.99", [](MDL_MODEL* m) { m->Meshes[0].Effective.Opacity = 0.99f; }, 1},
      {"texture base with alpha", [](MDL_MODEL* m) { m->Textures[0].Base->HasAlpha = 1; }, 1},
      {"second image without alpha wins",
       [](MDL_MODEL* m) {
         // The texture cases show an order of precedence: the base's HasAlpha is overruled by
         // UseSecondImage, or by the model's own graph once InUse is set, and a user graph's alpha
         // flag overrules the own graph's.
         m->Textures[0].Base->HasAlpha = 1;
         m->Textures[0].Base->UseSecondImage = 1;
       },
       0},
      {"own graph without alpha wins",
       [](MDL_MODEL* m) {
         m->Textures[0].Base->HasAlpha = 1;
         m->Textures[0].InUse = 1;
       },
       0},
      {"user graph with alpha wins",
       [](MDL_MODEL* m) {
         m->Textures[0].InUse = 1;
         m->Textures[0].UserGraphSet = 1;
         m->Textures[0].UserGraphHasAlpha = 1;
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A single quad drawn without packing, with one texture bound as the diffuse texture of its
    // material. Without that binding the texture cases would have nothing to act on.
    mdltest::ModelSpec spec = mdltest::PackedQuad(1);
    spec.packedDraw = 0;
    spec.textures.resize(1);
    spec.materials[0].diffuseTexture = 0;
    mdltest::Built b = mdltest::Build(spec);
    ASSERT_GE(b.model, 0);
    // Must run before the change. Some cases write straight into Effective, and a refresh done
    // afterwards would compute those values again and wipe the change out.
    Model_RefreshDrawState(&b.M->Frames[0], nullptr);
    c.change(b.M);
    EXPECT_EQ(Model_IsMeshSemiTransparent(b.model, 0), c.expected);
    if (c.expected == 0) {
      // Known until the draw state changes.
      b.M->Meshes[0].Material->BlendMode = 0;
      // -1 means no override. Without this line the case with override 1 would remain opaque even
      // after the answer is worked out again, because the override hides the material's mode 0.
      b.M->Meshes[0].BlendModeOverride = -1;
      EXPECT_EQ(Model_IsMeshSemiTransparent(b.model, 0), 0);
      // Marking the mesh as changed drops the remembered answer. The same query that returned 0 a
      // line earlier now sees blend mode 0 and returns 1.
      Model_SetChangeBits(&b.M->Meshes[0].DrawChange);
      EXPECT_EQ(Model_IsMeshSemiTransparent(b.model, 0), 1);
    }
    EXPECT_EQ(Model_IsMeshSemiTransparent(b.model, 1), -1);
    EXPECT_EQ(Model_IsMeshSemiTransparent(b.model, -1), -1);
    EXPECT_EQ(Model_IsMeshSemiTransparent(b.base, 0), -1);
    Handle_Delete(b.model);
    Handle_Delete(b.base);
  }
}

// ---- Draw state through the frame tree ----------------------------------------------------------------

// Frames: 0 root, 1 child of 0, 2 child of 1, 3 second root; one mesh on frames 1, 2 and 3.
mdltest::ModelSpec Tree() {
  // The cube's mesh is repeated on three frames, so meshes 0, 1 and 2 sit on frames 1, 2 and 3.
  // Frame 0 carries none.
  mdltest::ModelSpec s = mdltest::LitCube();
  s.frames.resize(4);
  // Keeps the meshes in the draw wherever the camera stands, so tests of order and state do not
  // depend on the view.
  for (mdltest::FrameSpec& f : s.frames) f.neverCull = 1;
  s.frames[1].parent = 0;
  s.frames[2].parent = 1;
  // Copied by value before the list is cleared; a reference to the element would dangle.
  mdltest::MeshSpec mesh = s.meshes[0];
  s.meshes.clear();
  for (int f : {1, 2, 3}) {
    mesh.frame = f;
    s.meshes.push_back(mesh);
  }
  return s;
}


TEST_F(ModelLibrary, FramesInheritVisibilityColourScalesAndOpacity) {
  Start();
  if (HasFatalFailure()) return;
  mdltest::Built b = mdltest::Build(Tree());
  ASSERT_GE(b.model, 0);
  MDL_MODEL* M = b.M;
  MDL_FRAME* f = M->Frames;
  // Scales and opacity multiply down the tree. The model's 0.5 times frame 1's 0.5 gives 0.25,
  // which frame 2 passes on because it has no scale of its own. Opacity is 0.5 from the model
  // times 0.5 at frame 2, again 0.25.
  SetScales(&M->Draw, 0.5f);
  M->Draw.Opacity = 0.5f;
  SetScales(&f[1].Own, 0.5f);
  f[2].Own.Opacity = 0.5f;
  f[1].Own.Visible = 0;
  Model_RefreshDrawState(&f[2], nullptr);  // the whole-model bit: everything from the first root
  EXPECT_EQ(M->ChangeBits[0], 0u);
  EXPECT_EQ(f[0].Effective.ColorScaleSet, 1);
  EXPECT_FLOAT_EQ(f[0].Effective.ColorScale[5], 0.5f);  // the model's scales, unchanged
  EXPECT_FLOAT_EQ(f[1].Effective.ColorScale[5], 0.25f);  // multiplied
  EXPECT_FLOAT_EQ(f[2].Effective.ColorScale[5], 0.25f);  // the parent's, unchanged
  EXPECT_FLOAT_EQ(M->Meshes[1].Effective.ColorScale[5], 0.25f);
  EXPECT_FLOAT_EQ(f[2].Effective.Opacity, 0.25f);
  EXPECT_FLOAT_EQ(M->Meshes[1].Effective.Opacity, 0.25f);
  EXPECT_EQ(f[1].Effective.Visible, 0);
  EXPECT_EQ(f[2].Effective.Visible, 0);  // its own flag is set, its parent's is not
  EXPECT_EQ(M->Meshes[0].Effective.Visible, 0);
  EXPECT_EQ(f[3].Effective.Visible, 1);  // the second root is walked as a sibling
  EXPECT_FLOAT_EQ(f[3].Effective.Opacity, 0.5f);

  // A change below: only the changed subtree is walked, from the topmost changed frame.
  f[1].Own.Visible = 1;
  f[3].Own.Opacity = 0.0f;  // changed but not flagged: must stay as it was
  // Flags the frame together with the frames and meshes below it. Frame 3 is a separate root and
  // stays unflagged, so its new opacity must not be picked up.
  Model_SetChangeBits(&f[1].DrawChange);
  EXPECT_NE(*f[2].DrawChange.Word & f[2].DrawChange.Info.OwnMask, 0u);  // bits below are set too
  EXPECT_NE(*M->Meshes[1].DrawChange.Word & M->Meshes[1].DrawChange.Info.OwnMask, 0u);
  EXPECT_EQ(*f[3].DrawChange.Word & f[3].DrawChange.Info.OwnMask, 0u);
  // Planted by hand to show that a refresh also forgets the remembered semi-transparency, which
  // may no longer hold after opacity or colours change.
  M->Meshes[1].SemiTransparentKnown = 1;
  // Frame 2 is asked for, but the walk has to begin at frame 1. Starting at frame 2 would combine
  // it with the outdated, invisible state of its parent.
  Model_RefreshDrawState(&f[2], nullptr);
  EXPECT_EQ(f[2].Effective.Visible, 1);
  EXPECT_EQ(M->Meshes[1].Effective.Visible, 1);
  EXPECT_EQ(M->Meshes[1].SemiTransparentKnown, 0);
  EXPECT_FLOAT_EQ(f[3].Effective.Opacity, 0.5f);
  // ChangeBitsSize is in bytes and the words have four each. No bit may be left in any word,
  // including the bits that stand for a changed descendant.
  for (int i = 0; i < M->ChangeBitsSize / 4; ++i) EXPECT_EQ(M->ChangeBits[i], 0u) << i;

  // A mesh alone.
  M->Meshes[2].Own.Visible = 0;
  Model_SetChangeBits(&M->Meshes[2].DrawChange);
  // With no frame given, just this mesh is brought up to date from its own values and its frame's.
  Model_RefreshDrawState(nullptr, &M->Meshes[2]);
  EXPECT_EQ(M->Meshes[2].Effective.Visible, 0);
  EXPECT_EQ(*M->Meshes[2].DrawChange.Word & M->Meshes[2].DrawChange.Info.OwnMask, 0u);
  Handle_Delete(b.model);
  Handle_Delete(b.base);
}

// ---- Pending draw ---------------------------------------------------------------------------------------

TEST_F(ModelLibrary, APendingModelIsDrawnByTheNextStateChangeAndSortedByMaterial) {
  Start();
  if (HasFatalFailure()) return;
  mdltest::ModelSpec spec = Tree();
  spec.materials.resize(3);
  // Material indices 2, 0, 2 must sort to meshes 1, 0, 2: mesh 1 moves to the front, and meshes 0
  // and 2 tie and keep their order.
  spec.meshes[0].material = 2;
  spec.meshes[1].material = 0;
  spec.meshes[2].material = 2;
  spec.sortByMaterial = 1;
  mdltest::Built b = mdltest::Build(spec);
  ASSERT_GE(b.model, 0);
  b.M->QueuedCopies = 5;
  // Sets the pending model directly, standing in for a draw call that has put its work off.
  ModelState.Pending = b.M;
  ASSERT_EQ(Model_IsDrawPending(), 1);
  Graphics_FlushPrimitives();  // what every state change runs first
  EXPECT_EQ(ModelState.Pending, nullptr);
  EXPECT_EQ(b.M->QueuedCopies, 0);
  ASSERT_GE(ModelState.SortCapacity, 3);
  // Equal material indices keep frame and mesh order.
  EXPECT_EQ(ModelState.SortBuffer[0], &b.M->Meshes[1]);
  EXPECT_EQ(ModelState.SortBuffer[1], &b.M->Meshes[0]);
  EXPECT_EQ(ModelState.SortBuffer[2], &b.M->Meshes[2]);
  EXPECT_EQ(Model_FlushPendingDraw(), 0);  // nothing pending
  // Without sorting: semi-transparent meshes go to the early or the late list.
  b.B->SortByMaterial = 0;
  b.M->Meshes[0].Material->BlendMode = 0;  // material 2: meshes 0 and 2
  b.B->Meshes[2].DrawLate = 1;
  // Without sorting, the buffer holds three lists placed three entries apart for this model of
  // three meshes: opaque from 0, early from 3, late from 6. Mesh 2 has DrawLate set and goes to
  // the last one.
  EXPECT_EQ(Model_DrawPendingMesh(b.M), 0);
  EXPECT_EQ(ModelState.SortBuffer[0], &b.M->Meshes[1]);
  EXPECT_EQ(ModelState.SortBuffer[3], &b.M->Meshes[0]);  // early list
  EXPECT_EQ(ModelState.SortBuffer[6], &b.M->Meshes[2]);  // late list
  Handle_Delete(b.model);
  Handle_Delete(b.base);
}

TEST_F(ModelLibrary, TheModelRenderStateTakesTheModelsSettingsAndInvalidatesTheCaches) {
  Start();
  if (HasFatalFailure()) return;
  mdltest::Built b = mdltest::Build(mdltest::LitCube());
  ASSERT_GE(b.model, 0);
  b.M->Wireframe = 1;
  b.M->DepthBias = 3;
  b.M->DepthWrite = 0;
  b.M->MaxAnisotropy = 4;
  // These five values are planted so that each differs from what the call must leave behind; a
  // field that the call did not touch would fail its check below.
  ModelState.D3D9WorldIdentity = 1;
  D3D11State.samplingMode = 1;
  D3D11DrawSettings.alphaTestMode = 2;
  D3D11DrawSettings.alphaTestRef = 7;
  D3D11DrawSettings.pipelineDirty = 0;
  EXPECT_EQ(Model_HwSetMeshRenderState(b.M), 0);
  EXPECT_EQ(D3D11State.rasterizerDesc.FillMode, D3D11_FILL_WIREFRAME);
  EXPECT_EQ(D3D11State.rasterizerDesc.DepthBias, 3);
  EXPECT_EQ(D3D11State.depthStencilDesc.DepthWriteMask, D3D11_DEPTH_WRITE_MASK_ZERO);
  for (int sampler = 0; sampler < 3; ++sampler) EXPECT_EQ(D3D11State.samplerDesc[sampler].MaxAnisotropy, 4u);
  EXPECT_EQ(ModelState.D3D9WorldIdentity, 0);
  EXPECT_EQ(D3D11State.samplingMode, 3);  // matches no sampling mode: the next 2D draw sets its own
  EXPECT_EQ(D3D11DrawSettings.alphaTestMode, -1);
  EXPECT_EQ(D3D11DrawSettings.alphaTestRef, 0);
  EXPECT_EQ(D3D11DrawSettings.pipelineDirty, 1);
  EXPECT_EQ(TransformState.worldSent, 0);
  EXPECT_EQ(TransformState.in3D, 0);
  b.M->Wireframe = 0;
  Model_HwSetMeshRenderState(b.M);
  EXPECT_EQ(D3D11State.rasterizerDesc.FillMode, D3D11_FILL_SOLID);
  Handle_Delete(b.model);
  Handle_Delete(b.base);
}

TEST_F(ModelLibrary, FramesOutsideTheViewAreNotDrawnUnlessTheyNeverCull) {
  Start();
  if (HasFatalFailure()) return;
  mdltest::ModelSpec spec = mdltest::LitCube();
  spec.frames.resize(2);
  spec.meshes.push_back(spec.meshes[0]);
  spec.meshes[1].frame = 1;
  // World matrices hold the translation in the fourth column, so [0][3] moves the frame along x.
  spec.frames[1].world[0][3] = 1000.0f;  // far to the right of the camera
  mdltest::Built b = mdltest::Build(spec);
  ASSERT_GE(b.model, 0);
  ASSERT_EQ(Model_SetupAllVertexBuffers(0), 0);
  Graphics_SetCameraLookAtD({0, 0, -100}, {0, 0, 0}, {0, 1, 0});
  // Draws the whole model once and returns by how much the draw call counter rose, so counts from
  // earlier draws do not matter.
  const auto draws = [&b] {
    const int before = D3D11Front.drawCalls;
    EXPECT_EQ(Model_DrawPendingMesh(b.M), 0);
    return D3D11Front.drawCalls - before;
  };
  // One cube may take more than one draw call, so later counts are compared with this number or
  // its double instead of with fixed values.
  const int one = draws();
  EXPECT_GE(one, 1);
  b.B->Frames[1].NeverCull = 1;
  EXPECT_EQ(draws(), 2 * one);
  b.B->Frames[1].NeverCull = 0;
  DrawState.shadowMapDrawing = 1;  // nor is anything drawn into a shadow map
  // Frame 1 is outside the view again, yet both cubes are drawn: while a shadow map is drawn, the
  // test against the view is skipped.
  EXPECT_EQ(draws(), 2 * one);
  DrawState.shadowMapDrawing = 0;
  EXPECT_EQ(draws(), one);
  // Draw modes: 2 draws the opaque meshes only, 1 the semi-transparent ones only.
  ModelState.MeshDrawMode = 1;
  // The cube is opaque, so the pass for semi-transparent meshes finds nothing to draw.
  EXPECT_EQ(draws(), 0);
  ModelState.MeshDrawMode = 2;
  EXPECT_EQ(draws(), one);
  ModelState.MeshDrawMode = 0;
  // An invisible model frame draws nothing.
  b.M->Frames[0].Own.Visible = 0;
  // Writing Own.Visible alone has no effect on drawing; the flag makes the next draw recompute
  // Effective.Visible.
  Model_SetChangeBits(&b.M->Frames[0].DrawChange);
  EXPECT_EQ(draws(), 0);
  Handle_Delete(b.model);
  Handle_Delete(b.base);
}

// ---- Delete callbacks -------------------------------------------------------------------------------------

TEST_F(ModelLibrary, ABaseStillUsedByAModelIsKeptUntilTheModelGoes) {
  Start();
  if (HasFatalFailure()) return;
  // Both counts are taken before the model is built, so the comparison at the end covers the
  // model, its base and the blocks planted below.
  const int blocks = Memory_GetAllocCount();
  const int objects = LiveD3D11Objects();
  mdltest::Built b = mdltest::Build(mdltest::ShapeQuad());
  ASSERT_GE(b.model, 0);
  // One reference belongs to the base's own handle and one to the model. Deleting the base handle
  // takes away the first and returns 1, meaning that the base has to stay.
  ASSERT_EQ(b.B->RefCount, 2);
  ASSERT_EQ(Model_SetupAllVertexBuffers(0), 0);
  EXPECT_EQ(Model_DeleteBaseHandle(&b.B->Header), 1);
  EXPECT_EQ(b.B->RefCount, 1);
  EXPECT_EQ(b.B->BuffersSetUp, 1);  // nothing freed
  // Model-level cache slots, pooled blocks and an animation slot go with the model.
  b.M->CacheBlock[3] = VZ_ALLOC("test", 8);
  b.M->CacheValid[3] = 1;
  b.M->Meshes[0].CacheBlock[1] = VZ_ALLOC("test", 8);
  b.M->Frames[0].Pooled = static_cast<MDL_POOLED_BLOCK*>(VZ_ALLOC_ZERO("test", sizeof(MDL_POOLED_BLOCK)));
  b.M->Frames[0].Pooled->Chunks = static_cast<MDL_POOL_CHUNK*>(VZ_ALLOC_ZERO("test", sizeof(MDL_POOL_CHUNK)));
  // A second chunk in the list, so that freeing only the first one would leave a block behind.
  b.M->Frames[0].Pooled->Chunks->Next = static_cast<MDL_POOL_CHUNK*>(VZ_ALLOC_ZERO("test", sizeof(MDL_POOL_CHUNK)));
  b.M->AttachSlotCount = 1;
  b.M->AttachSlots = static_cast<MDL_ANIM_ATTACH*>(VZ_ALLOC_ZERO("test", sizeof(MDL_ANIM_ATTACH)));
  b.M->FrameLinks = static_cast<MDL_ANIM_FRAME_LINK*>(VZ_ALLOC_ZERO("test", sizeof(MDL_ANIM_FRAME_LINK)));
  b.M->FrameLinks[0].Active = 1;
  b.M->AttachSlots[0].InUse = 1;
  b.M->AttachSlots[0].Record = static_cast<MDL_ANIM_RECORD*>(VZ_ALLOC_ZERO("test", sizeof(MDL_ANIM_RECORD)));
  b.M->AttachedCount = 1;
  // A mesh's cache slot is picked by a alone.
  EXPECT_EQ(Model_FreeCacheSlot(b.model, -1, 1, 0, 0), 0);
  EXPECT_EQ(b.M->Meshes[0].CacheBlock[1], nullptr);
  b.M->Meshes[0].CacheBlock[1] = VZ_ALLOC("test", 8);
  // The fourth argument differs from the call before, yet the same slot 1 is freed.
  EXPECT_EQ(Model_FreeCacheSlot(b.model, -1, 1, 1, 0), 0);
  EXPECT_EQ(b.M->Meshes[0].CacheBlock[1], nullptr);
  EXPECT_EQ(Model_FreeCacheSlot(b.model, 1, 0, 0, -1), -1);  // no frame 1
  EXPECT_EQ(Model_FreeCacheSlot(b.model, 0, 0, 0, 1), -1);   // no mesh 1 in frame 0
  EXPECT_EQ(Model_FreePooledBlock(b.model, -1, 1), -1);
  EXPECT_EQ(Model_DetachAnim(b.model, 1), -1);
  Memory_Free(b.M->FrameLinks);  // the test's own: the records keep the links in the model's block
  b.M->FrameLinks = mdltest::detail::Take<MDL_ANIM_FRAME_LINK>(b.B, 1);
  b.M->FrameLinks[0].Active = 1;

  // The model goes, dropping the last reference: the base goes with it.
  EXPECT_EQ(Handle_Delete(b.model), 0);
  EXPECT_EQ(Handle_Lookup(b.model), nullptr);
  EXPECT_EQ(Handle_Lookup(b.base), nullptr);
  // Back to the number from before the build, so the pooled chunks, cache slots and animation
  // record have gone too.
  EXPECT_EQ(Memory_GetAllocCount(), blocks);
  EXPECT_EQ(LiveD3D11Objects(), objects);
}

TEST_F(ModelLibrary, TheGraphsOfTexturesGoWithTheirModelAndBase) {
  Start();
  if (HasFatalFailure()) return;
  mdltest::ModelSpec spec = mdltest::LitCube();
  spec.textures.resize(2);
  mdltest::Built b = mdltest::Build(spec);
  ASSERT_GE(b.model, 0);
  const int baseGraph = Model_CreateGradationGraph();
  const int ownGraph = Model_CreateGradationGraph();
  const int idleGraph = Model_CreateGradationGraph();  // a texture not in use keeps whatever it names
  ASSERT_GE(idleGraph, 0);
  // Three owners are set up: the base holds one graph, a texture in use holds the second, and the
  // third is merely named by a texture whose InUse is not set.
  b.B->Textures[0].Graph = baseGraph;
  b.M->Textures[1].InUse = 1;
  b.M->Textures[1].OwnGraph = ownGraph;
  b.M->Textures[1].Blocks[2] = VZ_ALLOC("test", 8);
  b.M->Textures[0].OwnGraph = idleGraph;
  EXPECT_EQ(Handle_Delete(b.model), 0);
  EXPECT_EQ(Graphics_GetGraphRecord(ownGraph), nullptr);
  EXPECT_NE(Graphics_GetGraphRecord(idleGraph), nullptr);
  EXPECT_NE(Graphics_GetGraphRecord(baseGraph), nullptr);  // the base is still referenced
  // Only now does the last reference to the base go, and the base's graph with it. The idle graph
  // is left to the test, which deletes it below.
  EXPECT_EQ(Handle_Delete(b.base), 0);
  EXPECT_EQ(Graphics_GetGraphRecord(baseGraph), nullptr);
  EXPECT_EQ(Handle_Lookup(b.base), nullptr);
  Graphics_DeleteGraphHandle(idleGraph, 0);
}

TEST_F(ModelLibrary, DeletingAModelEmptiesAndDestroysItsPhysicsWorld) {
  Start();
  if (HasFatalFailure()) return;
  mdltest::ModelSpec spec = mdltest::LitCube();
  mdltest::Built b = mdltest::Build(spec);
  ASSERT_GE(b.model, 0);
  MDL_PHYSICS_WORLD& w = b.M->Physics;
  EXPECT_EQ(Model_RemovePhysicsBodies(&w), -1);  // no dynamics world
  // Bullet's world keeps pointers to these four objects without owning them. They must therefore
  // outlive the world and be deleted separately after it.
  auto* configuration = new btDefaultCollisionConfiguration();
  auto* dispatcher = new btCollisionDispatcher(configuration);
  auto* broadphase = new btDbvtBroadphase();
  auto* solver = new btSequentialImpulseConstraintSolver();
  auto* world = new btDiscreteDynamicsWorld(dispatcher, broadphase, solver, configuration);
  w = {configuration, dispatcher, broadphase, solver, world, nullptr};
  // Two bodies of the model and a joint between them, plus a static body with no motion state.
  auto* bodies = mdltest::detail::Take<MDL_PHYSICS_BODY>(b.B, 2);
  auto* joints = mdltest::detail::Take<MDL_PHYSICS_JOINT>(b.B, 1);
  btRigidBody* made[2];
  for (int i = 0; i < 2; ++i) {
    auto* shape = new btBoxShape(btVector3(1, 1, 1));
    auto* motion = new btDefaultMotionState();
    made[i] = new btRigidBody(1.0, motion, shape);
    world->addRigidBody(made[i]);
    // A Bullet rigid body owns neither its shape nor its motion state, so the record keeps
    // pointers to both beside the body for the removal to delete.
    bodies[i] = {0, shape, made[i], motion};
  }
  // The joint refers to both bodies, so it has to be removed from the world before either of them
  // is deleted.
  auto* joint = new btPoint2PointConstraint(*made[0], *made[1], btVector3(0, 0, 0), btVector3(0, 0, 0));
  world->addConstraint(joint);
  joints[0] = {0, joint};
  static btBoxShape sharedShape(btVector3(1, 1, 1));
  // Mass 0 makes the body static in Bullet. It is in none of the model's records, so removal has
  // to find it through the world, cope with the missing motion state and leave the shared static
  // shape alone.
  world->addRigidBody(new btRigidBody(0.0, nullptr, &sharedShape));
  b.M->PhysicsBodies = bodies;
  b.M->PhysicsJoints = joints;
  // The counts are kept in the base while the arrays hang on the model, so both must be set for
  // the removal to see the records.
  b.B->PhysicsBodyCount = 2;
  b.B->PhysicsJointCount = 1;
  EXPECT_EQ(Handle_Delete(b.model), 0);
  // Everything was freed (the sanitizer's leak check holds the rest of this test).
  EXPECT_EQ(w.DynamicsWorld, nullptr);
  EXPECT_EQ(w.Configuration, nullptr);
  EXPECT_EQ(bodies[0].Object, nullptr);
  EXPECT_EQ(bodies[1].Body, nullptr);
  EXPECT_EQ(joints[0].Reference, nullptr);
  Handle_Delete(b.base);
}

// ---- Shared mesh-drawing rules ---------------------------------------------------------------------------

TEST(ModelDrawRules, OutlineWidthCoversTheDotWidthAtTheFrameOrigin) {
  // The width grows by the factor dot / screen when its pixels fall short: 3 / 1.5 = 2, and 2 *
  // 0.5 = 1.0. Without a dot width 1.125 pixels are wanted: 1.125 / 0.5 = 2.25. At 1e-9 pixels the
  // quotient would be 2e9, but a fixed factor of 1e7 is used. A width of 0 stays 0.
  struct Case {
    float width, dot;
    double screen;
    float expected;
  } cases[] = {
      {1.0f, 0.0f, 0.5, 2.25f},     // no dot width: 1.125 pixels
      {1.0f, 0.5f, 0.5, 1.0f},      // the width already covers the dot width
      {1.0f, 2.0f, 3.0, 1.0f},      // 3 pixels with a dot width of 2: unchanged
      {0.5f, 3.0f, 1.5, 1.0f},      // widened to 3 pixels
      {0.1f, 2.0f, 1e-9, 0.1f * 1.0e7f},  // no extent on screen
      {0.0f, 0.0f, 0.0, 0.0f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(Model_OutlineWidthFor(c.width, c.dot, c.screen), c.expected) << c.width << " " << c.dot;
  }
}

TEST(ModelDrawRules, ListsPassesAndShaderKinds) {
  MDL_MODEL_BASE base{};
  MDL_TRIANGLE_LIST_BASE list{};
  list.OutlineIndexCount = 3;
  // Kinds 0 to 3 are accepted. The second argument is the list's index and the third the wanted
  // one: -1 takes any list, 2 matches index 2, and 1 rejects it.
  for (int16_t kind : {0, 1, 2, 3}) {
    list.VertexKind = kind;
    EXPECT_TRUE(Model_ListSelected(&list, 2, -1, MDL_PASS_SURFACE));
    EXPECT_TRUE(Model_ListSelected(&list, 2, 2, MDL_PASS_OUTLINE));
    EXPECT_FALSE(Model_ListSelected(&list, 2, 1, MDL_PASS_SURFACE));
  }
  for (int16_t kind : {4, -1, 300}) {
    list.VertexKind = kind;
    EXPECT_FALSE(Model_ListSelected(&list, 0, -1, MDL_PASS_SURFACE)) << kind;
  }
  list.VertexKind = 0;
  // A list without outline indices has nothing to draw in the outline pass, even though its kind
  // is valid.
  list.OutlineIndexCount = 0;
  EXPECT_FALSE(Model_ListSelected(&list, 0, -1, MDL_PASS_OUTLINE));
  EXPECT_EQ(Model_ShaderKind(&base, &list), 0);
  EXPECT_FALSE(Model_ListPacked(&base, &list));
  base.PackedDraw = 1;
  EXPECT_EQ(Model_ShaderKind(&base, &list), 1);  // packed rigid lists draw as 4-bone
  EXPECT_TRUE(Model_ListPacked(&base, &list));
  list.VertexKind = 3;
  EXPECT_EQ(Model_ShaderKind(&base, &list), 3);
  EXPECT_FALSE(Model_ListPacked(&base, &list));  // free-bone lists never batch
}

TEST_F(ModelLibrary, OutlinePassConditionsAndWidthOnScreen) {
  Start();
  if (HasFatalFailure()) return;
  mdltest::Built b = mdltest::Build(mdltest::ToonCube());
  ASSERT_GE(b.model, 0);
  MDL_MESH* mesh = &b.M->Meshes[0];
  EXPECT_TRUE(Model_OutlinePassAllowed(mesh));
  EXPECT_TRUE(Model_OutlineHasWidth(mesh->Material));
  b.M->NoOutlineLibrary = 1;
  EXPECT_FALSE(Model_OutlinePassAllowed(mesh));
  // From here NoOutlineLibrary, still set, is ignored and NoOutlineUser decides.
  ModelState.UseUserShaders = 1;  // the user-shader flag counts instead
  EXPECT_TRUE(Model_OutlinePassAllowed(mesh));
  b.M->NoOutlineUser = 1;
  EXPECT_FALSE(Model_OutlinePassAllowed(mesh));
  ModelState.UseUserShaders = 0;
  b.M->NoOutlineLibrary = 0;
  DrawState.shadowMapDrawing = 1;
  EXPECT_FALSE(Model_OutlinePassAllowed(mesh));
  DrawState.shadowMapDrawing = 0;
  b.M->Meshes[0].Material->Base->Type = MDL_MATERIAL_NORMAL;
  EXPECT_FALSE(Model_OutlinePassAllowed(mesh));
  b.M->Meshes[0].Material->Base->Type = MDL_MATERIAL_TOON2;
  EXPECT_TRUE(Model_OutlinePassAllowed(mesh));
  mesh->Material->OutlineWidth = 0;
  mesh->Material->OutlineDotWidth = 0;
  EXPECT_FALSE(Model_OutlineHasWidth(mesh->Material));
  // Either width is enough for an outline: the normal width is still 0 here, and a dot width as
  // small as 2e-6 counts.
  mesh->Material->OutlineDotWidth = 2e-6f;
  EXPECT_TRUE(Model_OutlineHasWidth(mesh->Material));

  // On screen: a camera looking down z at the frame; the width's pixels there, independently.
  Graphics_SetCameraLookAtD({0, 0, -10}, {0, 0, 0}, {0, 1, 0});
  b.M->Frames[0].World.f.m[0][3] = 1.0f;
  const double width = 0.05;
  const VECTOR_D a = Graphics_ProjectToScreen({1, 0, 0});
  const VECTOR_D c = Graphics_ProjectToScreen({1 + width, 0, 0});
  // The reference value is measured with the general projection: the screen distance between the
  // frame's origin at x = 1 and a point one outline width to its right.
  const double pixels = std::fabs(c.x - a.x);
  ASSERT_GT(pixels, 0.0);
  EXPECT_NEAR(Model_OutlineScreenWidth(&b.M->Frames[0], width), pixels, 1e-9);
  mesh->Material->OutlineWidth = static_cast<float>(width);
  // Asking for four times the pixels the width covers must widen it by four, from 0.05 to 0.2. The
  // looser tolerance allows for both values being stored as floats.
  mesh->Material->OutlineDotWidth = static_cast<float>(pixels * 4);
  EXPECT_NEAR(Model_OutlineWidth(&b.M->Frames[0], mesh->Material), width * 4, 1e-5);
  Handle_Delete(b.model);
  Handle_Delete(b.base);
}

TEST_F(ModelLibrary, MatricesArePreparedByPrecisionAndPackedCopiesBatchWithinTheBoneBuffer) {
  Start();
  if (HasFatalFailure()) return;
  mdltest::ModelSpec spec = mdltest::PackedQuad(3);
  spec.packedMatrices = 7;
  mdltest::Built b = mdltest::Build(spec);
  ASSERT_GE(b.model, 0);
  MDL_MESH* mesh = &b.M->Meshes[0];
  MDL_TRIANGLE_LIST_BASE* list = &b.B->TriangleLists[0];
  // A packed matrix is 12 floats, three rows of four, so element 3 is the x translation. Writing
  // the copy number there lets the test see which copy a batch starts with.
  for (int i = 0; i < 7; ++i) b.M->PackedMatrices[12 * i + 3] = static_cast<float>(i);  // x translation = copy
  MDL_PACKED_BATCH batch;
  Model_PackedBatchBegin(mesh, &batch);
  EXPECT_FALSE(Model_PackedBatchNext(mesh, list, &batch));  // no queued copies: nothing drawn
  // The list holds three copies, so seven queued ones go out as 3, 3 and 1, and the batches start
  // at copies 0, 3 and 6.
  b.M->QueuedCopies = 7;
  Model_PackedBatchBegin(mesh, &batch);
  std::vector<int> sizes;
  std::vector<float> firsts;
  MATRIX_4X4C_F m[MDL_DRAW_MATRIX_MAX];
  while (Model_PackedBatchNext(mesh, list, &batch)) {
    sizes.push_back(batch.Copies);
    ASSERT_EQ(Model_PackedBatchMatrices(mesh, list, &batch, m), batch.Copies);
    firsts.push_back(m[0].m[0][3]);
  }
  EXPECT_EQ(sizes, (std::vector<int>{3, 3, 1}));
  EXPECT_EQ(firsts, (std::vector<float>{0, 3, 6}));
  // A skinned list of 20 bones fits two copies in the 54 matrices of one draw.
  list->VertexKind = MDL_VERTEX_4BONE;
  // 54 / 20 gives 2 whole copies per draw, fewer than the 5 that the list holds, so the five
  // queued copies split into 2, 2 and 1.
  list->BoneCount = 20;
  list->PackedCopies = 5;
  b.M->QueuedCopies = 5;
  Model_PackedBatchBegin(mesh, &batch);
  sizes.clear();
  while (Model_PackedBatchNext(mesh, list, &batch)) sizes.push_back(batch.Copies);
  EXPECT_EQ(sizes, (std::vector<int>{2, 2, 1}));
  // With 55 bones not even one copy fits into 54 matrices. The batch must then end at once, as a
  // batch of zero copies would never use up the queue. 54 bones is the largest list that fits.
  list->BoneCount = 55;
  EXPECT_FALSE(Model_ListBonesFit(list));
  Model_PackedBatchBegin(mesh, &batch);
  EXPECT_FALSE(Model_PackedBatchNext(mesh, list, &batch));
  list->BoneCount = 54;
  EXPECT_TRUE(Model_ListBonesFit(list));

  // Precision: stored floats; doubles rounded under a shadow map; else folded with the view.
  MDL_MATRIX world{};
  world.f = {{{1, 0, 0, 5}, {0, 1, 0, 6}, {0, 0, 1, 7}}};
  EXPECT_EQ(Model_MatrixPreparation(), MDL_MATRIX_AS_STORED);
  MATRIX_4X4C_F out;
  Model_PrepareMatrix(&world, Model_MatrixPreparation(), &out);
  EXPECT_EQ(out.m[2][3], 7.0f);
  Graphics_DoubleMatrixMode = 1;
  // Near 1e7 neighbouring floats are 1 apart, so 1e7 + 0.25 rounds to 1e7 and loses the quarter.
  // That makes the rounded and the folded preparation give different results.
  world.d = {{{1, 0, 0, 1e7 + 0.25}, {0, 1, 0, 6}, {0, 0, 1, 7}}};
  DrawState.shadowMapSlot[0] = 1;
  EXPECT_EQ(Model_MatrixPreparation(), MDL_MATRIX_ROUNDED);
  Model_PrepareMatrix(&world, Model_MatrixPreparation(), &out);
  EXPECT_EQ(out.m[0][3], static_cast<float>(1e7 + 0.25));
  DrawState.shadowMapSlot[0] = 0;
  EXPECT_EQ(Model_MatrixPreparation(), MDL_MATRIX_VIEW_FOLDED);
  // A camera at x = 1e7 looking down z: the folded translation keeps the quarter.
  Graphics_SetCameraLookAtD({1e7, 0, -10}, {1e7, 0, 0}, {0, 1, 0});
  // The camera position is subtracted in double precision before rounding: x is 1e7 + 0.25 - 1e7 =
  // 0.25, y stays 6, and z is 7 - (-10) = 17.
  Model_PrepareMatrix(&world, Model_MatrixPreparation(), &out);
  EXPECT_FLOAT_EQ(out.m[0][3], 0.25f);
  EXPECT_FLOAT_EQ(out.m[1][3], 6.0f);
  EXPECT_FLOAT_EQ(out.m[2][3], 17.0f);
  Handle_Delete(b.model);
  Handle_Delete(b.base);
}

}  // namespace
}  // namespace VuZor
