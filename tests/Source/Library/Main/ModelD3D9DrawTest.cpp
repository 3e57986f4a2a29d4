// The Direct3D 9 model mesh drawing's device calls (the library started on the recording device):
// the surface pass of rigid, skinned and packed lists through the model programs, the outline pass
// and the front's lighting sent back after it, the view matrix around the draws in double mode, and
// the fixed-function path of free-bone lists and of a device without shader model 2.0.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ModelD3D9TestLibrary.h"
#include "ModelTestBuilder.h"
#include "PrivateFolder.h"
#include "RoVirozeruD3D9Pipeline.h"
#include "RoVirozeruLight.h"
#include "RoVirozeruMatrix.h"
#include "RoVirozeruState.h"
#include "Windows/ZaDezozD3D9.h"
#include "vzplat/Gpu.h"

namespace VuZor {
namespace {

const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("modeld3d9drawtest");

// The trace's calls of the given methods, in order, as "Method(arguments)".
std::vector<std::string> Calls(std::initializer_list<const char*> methods) {
  std::vector<std::string> out;
  for (const std::string& line : vzplat::GpuRecord_Trace())
    for (const char* m : methods) {
      const size_t at = line.find(std::string(".") + m + (std::strchr(m, '(') ? "" : "("));
      if (at == std::string::npos) continue;
      const size_t end = line.find(" -> ");
      out.push_back(line.substr(at + 1, (end == std::string::npos ? line.size() : end) - at - 1));
    }
  return out;
}
size_t Count(const std::vector<std::string>& calls, const std::string& prefix) {
  size_t n = 0;
  for (const std::string& c : calls) n += c.compare(0, prefix.size(), prefix) == 0;
  return n;
}
// The count argument (the last) of a SetVertexShaderConstantF call.
int RegisterCount(const std::string& call) { return std::stoi(call.substr(call.rfind(", ") + 2)); }
// Its values, four floats a register.
std::vector<float> Values(const std::string& call) {
  std::vector<float> out;
  const size_t open = call.find('['), close = call.find(']');
  std::string values = call.substr(open + 1, close - open - 1);
  for (size_t at = 0; at < values.size();) {
    size_t next = values.find(' ', at);
    if (next == std::string::npos) next = values.size();
    if (next > at) out.push_back(std::stof(values.substr(at, next - at)));
    at = next + 1;
  }
  return out;
}

// The free-bone strip's index and vertex counts.
constexpr int kStripVertices = 10, kStripTriangles = 8;

class ModelD3D9Draw : public mdltest::D3D9Library {
 protected:
  void TearDown() override {
    for (const mdltest::Built& b : built_) {
      Handle_Delete(b.model);
      Handle_Delete(b.base);
    }
    Graphics_DoubleMatrixMode = 0;
    DrawState.shadowMapSlot[0] = 0;
    D3D9Library::TearDown();
  }
  MDL_MESH* Make(const mdltest::ModelSpec& spec) {
    mdltest::Built b = mdltest::Build(spec);
    EXPECT_GE(b.model, 0);
    EXPECT_EQ(Model_HwSetupVertexBuffers(b.base, 1, 0), 0);
    built_.push_back(b);
    return &b.M->Meshes[0];
  }
  // The mesh drawn with a clean trace.
  static void Draw(MDL_MESH* mesh) {
    vzplat::GpuRecord_ClearTrace();
    Model_D3D9_DrawMesh(mesh, -1);
  }
  std::vector<mdltest::Built> built_;
};

// A rigid cube placed at x = 5: the model programs and the declaration, its group's buffers, the
// world rows in registers 94-96 and one indexed draw of its 12 triangles.
TEST_F(ModelD3D9Draw, ARigidListDrawsWithTheModelProgramsAndItsWorldRows) {
  Start();
  mdltest::ModelSpec spec = mdltest::LitCube();
  spec.frames[0].world[0][3] = 5.0f;
  MDL_MESH* mesh = Make(spec);
  Draw(mesh);
  const std::vector<std::string> calls = Calls({"SetVertexShader", "SetPixelShader", "SetVertexDeclaration", "SetFVF",
                                                "SetStreamSource", "SetIndices", "SetVertexShaderConstantF",
                                                "DrawIndexedPrimitive", "DrawIndexedPrimitiveUP"});
  EXPECT_EQ(Count(calls, "DrawIndexedPrimitive(4, 0, 0, 24, 0, 12)"), 1u);
  EXPECT_EQ(Count(calls, "DrawIndexedPrimitiveUP"), 0u);
  EXPECT_EQ(Count(calls, "SetFVF"), 0u);
  EXPECT_EQ(Count(calls, "SetVertexShader(null)"), 0u);
  EXPECT_EQ(Count(calls, "SetPixelShader(null)"), 0u);
  EXPECT_GE(Count(calls, "SetVertexDeclaration(VertexDeclaration9"), 1u);
  EXPECT_GE(Count(calls, "SetStreamSource(0, VertexBuffer9"), 1u);
  EXPECT_GE(Count(calls, "SetIndices(IndexBuffer9"), 1u);
  // The last upload from register 94 before the draw: three rows, the translation in the first.
  std::string upload;
  for (const std::string& c : calls) {
    if (c.rfind("DrawIndexedPrimitive(", 0) == 0) break;
    if (c.rfind("SetVertexShaderConstantF(94,", 0) == 0) upload = c;
  }
  ASSERT_FALSE(upload.empty());
  EXPECT_EQ(RegisterCount(upload), 3);
  const std::vector<float> rows = Values(upload);
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows[3], 5.0f);
  EXPECT_EQ(rows[0], 1.0f);
  EXPECT_EQ(rows[5], 1.0f);
}

// The last SetVertexShaderConstantF from register 94 before each indexed draw.
std::vector<std::string> UploadsBeforeDraws(const std::vector<std::string>& calls) {
  std::vector<std::string> out;
  std::string upload;
  for (const std::string& c : calls) {
    if (c.rfind("SetVertexShaderConstantF(94,", 0) == 0) upload = c;
    if (c.rfind("DrawIndexedPrimitive(", 0) == 0) out.push_back(upload);
  }
  return out;
}

// A two-bone strip uploads both bone matrices in table order; a rigid quad of a packed base drawn in
// three queued copies, two a draw, makes two batches from the start of the registers.
TEST_F(ModelD3D9Draw, SkinnedListsUploadTheirBonesAndPackedCopiesDrawInBatches) {
  Start();
  mdltest::ModelSpec strip = mdltest::TwoBoneStrip();
  strip.meshes[0].lists[0].boneTable = {1, 0};  // list bone 0 is the frame's second used bone
  MDL_MESH* mesh = Make(strip);
  MDL_MODEL* model = mesh->Frame->Model;
  model->Matrices[0].f.m[0][3] = 10.0f;
  model->Matrices[1].f.m[0][3] = 20.0f;
  Draw(mesh);
  std::vector<std::string> calls = Calls({"SetVertexShaderConstantF", "DrawIndexedPrimitive", "DrawIndexedPrimitiveUP"});
  EXPECT_EQ(Count(calls, "DrawIndexedPrimitive(4, 0, 0, 10, 0, 8)"), 1u);
  EXPECT_EQ(Count(calls, "DrawIndexedPrimitiveUP"), 0u);
  std::vector<std::string> uploads = UploadsBeforeDraws(calls);
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(RegisterCount(uploads[0]), 6);
  std::vector<float> rows = Values(uploads[0]);
  ASSERT_EQ(rows.size(), 24u);
  EXPECT_EQ(rows[3], 20.0f);
  EXPECT_EQ(rows[15], 10.0f);

  mdltest::ModelSpec packed = mdltest::PackedQuad(3);
  packed.meshes[0].lists[0].packedCopies = 2;
  MDL_MESH* quads = Make(packed);
  MDL_MODEL* copies = quads->Frame->Model;
  copies->QueuedCopies = 3;
  for (int c = 0; c < 3; ++c) copies->PackedMatrices[12 * c + 3] = 100.0f * float(c + 1);
  Draw(quads);
  calls = Calls({"SetVertexShaderConstantF", "DrawIndexedPrimitive", "DrawIndexedPrimitiveUP", "SetTransform"});
  EXPECT_EQ(Count(calls, "DrawIndexedPrimitive"), 2u);
  EXPECT_EQ(Count(calls, "DrawIndexedPrimitive(4, 0, 0, 8, 0, 4)"), 1u);
  EXPECT_EQ(Count(calls, "DrawIndexedPrimitive(4, 0, 0, 4, 0, 2)"), 1u);
  EXPECT_EQ(Count(calls, "SetTransform(2,"), 0u);
  uploads = UploadsBeforeDraws(calls);
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(RegisterCount(uploads[0]), 6);
  EXPECT_EQ(RegisterCount(uploads[1]), 3);
  EXPECT_EQ(Values(uploads[0])[3], 100.0f);
  EXPECT_EQ(Values(uploads[0])[15], 200.0f);
  EXPECT_EQ(Values(uploads[1])[3], 300.0f);
  // No queued copies: nothing drawn.
  copies->QueuedCopies = 0;
  Draw(quads);
  EXPECT_EQ(Count(Calls({"DrawIndexedPrimitive", "DrawIndexedPrimitiveUP"}), "Draw"), 0u);
}

// The toon cube's outline: drawn from the outline indices with the lighting off, and the front's
// lighting sent again at the end; with no width nothing is drawn yet the lighting is still sent; with
// the model's no-outline flag the pass does not begin and the lighting stays off.
TEST_F(ModelD3D9Draw, TheOutlinePassAndTheLightingSentBackAfterIt) {
  Start();
  MDL_MESH* mesh = Make(mdltest::ToonCube());
  auto calls = [&] {
    return Calls({"DrawIndexedPrimitive", "DrawIndexedPrimitiveUP", "SetRenderState"});
  };
  auto lighting = [](const std::vector<std::string>& c) {
    std::vector<std::string> out;
    for (const std::string& s : c)
      if (s.rfind("SetRenderState(137,", 0) == 0 || s.rfind("DrawIndexedPrimitive", 0) == 0) out.push_back(s);
    return out;
  };
  // The front's lighting on and a culling mode the mesh does not use, as a scene might leave them.
  auto scene = [] {
    Graphics_D3D9_SetLightingEnable(1);
    Graphics_D3D9_StateSetCullMode(1);
  };
  scene();
  Draw(mesh);
  std::vector<std::string> c = calls();
  EXPECT_EQ(Count(c, "DrawIndexedPrimitive(4, 0, 0, 24, 0, 12)"), 1u);
  EXPECT_EQ(Count(c, "DrawIndexedPrimitive(4, 0, 0, 24, 36, 12)"), 1u);
  // Lighting off (toon) before the surface, the outline under it, then the front's setting (on).
  std::vector<std::string> l = lighting(c);
  ASSERT_FALSE(l.empty());
  EXPECT_EQ(l.front(), "SetRenderState(137, 0)");
  EXPECT_EQ(l.back(), "SetRenderState(137, 1)");
  EXPECT_EQ(l[l.size() - 2], "DrawIndexedPrimitive(4, 0, 0, 24, 36, 12)");
  // The surface culls nothing (the mesh's cull mode 0), the outline its front faces.
  std::vector<std::string> culls;
  for (const std::string& s : c)
    if (s.rfind("SetRenderState(22,", 0) == 0 || s.rfind("DrawIndexedPrimitive", 0) == 0) culls.push_back(s);
  EXPECT_EQ(culls, (std::vector<std::string>{"SetRenderState(22, 1)", "DrawIndexedPrimitive(4, 0, 0, 24, 0, 12)",
                                             "SetRenderState(22, 2)", "DrawIndexedPrimitive(4, 0, 0, 24, 36, 12)"}));

  // No width: no outline draw, the lighting still comes back.
  mesh->Material->OutlineWidth = 0.0f;
  mesh->Material->OutlineDotWidth = 0.0f;
  scene();
  Draw(mesh);
  c = calls();
  EXPECT_EQ(Count(c, "DrawIndexedPrimitive"), 1u);
  l = lighting(c);
  EXPECT_EQ(l, (std::vector<std::string>{"SetRenderState(137, 0)", "DrawIndexedPrimitive(4, 0, 0, 24, 0, 12)",
                                         "SetRenderState(137, 1)"}));

  // The model's no-outline flag: the lighting stays off after the surface.
  mesh->Frame->Model->NoOutlineLibrary = 1;
  scene();
  Draw(mesh);
  c = calls();
  EXPECT_EQ(Count(c, "DrawIndexedPrimitive"), 1u);
  EXPECT_EQ(lighting(c), (std::vector<std::string>{"SetRenderState(137, 0)", "DrawIndexedPrimitive(4, 0, 0, 24, 0, 12)"}));
}

// Double mode without a shadow map: the rigid draw runs under the identity view, and the front's
// float view comes back after it; with a shadow map slot in use the view is left alone.
TEST_F(ModelD3D9Draw, DoubleModeFoldsTheViewAroundEachDrawUnlessAShadowMapIsUsed) {
  Start();
  Graphics_DoubleMatrixMode = 1;
  MDL_MESH* mesh = Make(mdltest::LitCube());
  MDL_FRAME* frame = mesh->Frame;
  std::memset(&frame->World, 0, sizeof frame->World);
  frame->World.d.m[0][0] = frame->World.d.m[1][1] = frame->World.d.m[2][2] = 1.0;
  frame->World.d.m[0][3] = 100000.25;
  Math_MatrixSetIdentityD(&TransformState.view);
  TransformState.view.m[3][0] = -100000.0;
  Math_MatrixSetIdentity(&TransformState.viewF);
  TransformState.viewF.m[3][0] = -100000.0f;
  Draw(mesh);
  std::vector<std::string> c = Calls({"SetTransform", "DrawIndexedPrimitive", "SetVertexShaderConstantF"});
  std::vector<std::string> views;
  for (const std::string& s : c)
    if (s.rfind("SetTransform(2,", 0) == 0 || s.rfind("DrawIndexedPrimitive", 0) == 0) views.push_back(s);
  ASSERT_EQ(views.size(), 3u);
  EXPECT_EQ(views[0], "SetTransform(2, [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1])");
  EXPECT_EQ(views[1].rfind("DrawIndexedPrimitive(4, 0, 0, 24, 0, 12)", 0), 0u);
  EXPECT_EQ(views[2], "SetTransform(2, [1 0 0 0 0 1 0 0 0 0 1 0 -100000 0 0 1])");
  // World x view in doubles: the camera's offset gone before the rounding.
  const std::vector<std::string> uploads = UploadsBeforeDraws(c);
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(Values(uploads[0])[3], 0.25f);

  DrawState.shadowMapSlot[0] = 1;
  Draw(mesh);
  c = Calls({"SetTransform", "DrawIndexedPrimitive"});
  EXPECT_EQ(Count(c, "SetTransform(2,"), 0u);
  EXPECT_EQ(Count(c, "DrawIndexedPrimitive(4, 0, 0, 24, 0, 12)"), 1u);
}

// Free bones are skinned on the processor and drawn from system memory with the fixed-function
// format of one UV set plus two (three sets of four floats, an 80-byte stride), under the identity
// world sent once; without shader model 2.0 a rigid list takes that path too, under its frame's world.
TEST_F(ModelD3D9Draw, FreeBonesAndDevicesWithoutShadersDrawFromSystemMemory) {
  Start();
  // A rigid cube drawn first leaves the model programs bound.
  Draw(Make(mdltest::LitCube()));
  MDL_MESH* strip = Make(mdltest::FreeBoneStrip());
  Draw(strip);
  std::vector<std::string> c = Calls({"SetVertexShader", "SetPixelShader", "SetFVF", "SetTransform(256,",
                                      "DrawIndexedPrimitive", "DrawIndexedPrimitiveUP"});
  EXPECT_EQ(Count(c, "DrawIndexedPrimitive("), 0u);
  EXPECT_EQ(Count(c, "DrawIndexedPrimitiveUP(4, 0, " + std::to_string(kStripVertices) + ", " +
                         std::to_string(kStripTriangles) + ", 101, 80)"),
            1u);
  EXPECT_EQ(Count(c, "SetFVF(0x2a03d2)"), 1u);
  EXPECT_EQ(Count(c, "SetTransform(256, [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1])"), 1u);
  // The shaders are unbound before the draw.
  ASSERT_FALSE(c.empty());
  EXPECT_EQ(c.back().rfind("DrawIndexedPrimitiveUP", 0), 0u);
  std::string vertexShader, pixelShader;
  for (const std::string& s : c) {
    if (s.rfind("SetVertexShader(", 0) == 0) vertexShader = s;
    if (s.rfind("SetPixelShader(", 0) == 0) pixelShader = s;
  }
  EXPECT_EQ(vertexShader, "SetVertexShader(null)");
  EXPECT_EQ(pixelShader, "SetPixelShader(null)");
  // Drawn again: the world is already the identity.
  Draw(strip);
  c = Calls({"SetTransform(256,", "DrawIndexedPrimitiveUP"});
  EXPECT_EQ(Count(c, "SetTransform(256,"), 0u);
  EXPECT_EQ(Count(c, "DrawIndexedPrimitiveUP"), 1u);
}

TEST_F(ModelD3D9Draw, WithoutShaderModelTwoEveryListTakesTheFixedFunctionPath) {
  Start("d3d9-caps VertexShaderVersion 1.1\nd3d9-caps PixelShaderVersion 1.1\n");
  mdltest::ModelSpec spec = mdltest::LitCube();
  spec.frames[0].world[0][3] = 5.0f;
  MDL_MESH* cube = Make(spec);
  MDL_MESH* strip = Make(mdltest::TwoBoneStrip());
  Draw(cube);
  std::vector<std::string> c = Calls({"SetFVF", "SetTransform(256,", "DrawIndexedPrimitive", "DrawIndexedPrimitiveUP"});
  EXPECT_EQ(Count(c, "DrawIndexedPrimitive("), 0u);
  EXPECT_EQ(Count(c, "DrawIndexedPrimitiveUP(4, 0, 24, 12, 101, 80)"), 1u);
  EXPECT_EQ(Count(c, "SetTransform(256, [1 0 0 0 0 1 0 0 0 0 1 0 5 0 0 1])"), 1u);
  Draw(strip);
  c = Calls({"SetTransform(256,", "DrawIndexedPrimitive", "DrawIndexedPrimitiveUP"});
  EXPECT_EQ(Count(c, "DrawIndexedPrimitive("), 0u);
  EXPECT_EQ(Count(c, "DrawIndexedPrimitiveUP(4, 0, 10, 8, 101, 80)"), 1u);
  EXPECT_EQ(Count(c, "SetTransform(256, [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1])"), 1u);
}

// The object of the trace's last call of a method: the text inside its parentheses.
std::string LastObject(const std::vector<std::string>& calls, const std::string& method) {
  std::string out;
  for (const std::string& c : calls)
    if (c.rfind(method + "(", 0) == 0) out = c.substr(method.size() + 1, c.size() - method.size() - 2);
  return out;
}

// The user's pixel shader, without a user vertex shader, is drawn with the library's vertex program;
// a user shader handle that cannot be bound sends the list to the fixed-function path.
TEST_F(ModelD3D9Draw, UserShadersReplaceOnlyTheirOwnStage) {
  Start();
  MDL_MESH* cube = Make(mdltest::LitCube());
  // The library's programs first: their vertex program.
  Draw(cube);
  const std::string library = LastObject(Calls({"SetVertexShader"}), "SetVertexShader");
  ASSERT_NE(library, "");
  ASSERT_NE(library, "null");
  // A pixel shader handle holding a device object, as the shader part keeps it.
  static const char kGlsl[] = "#version 330 core\nlayout(location = 0) out vec4 Target0;\nvoid main() { Target0 = vec4(1.0); }\n";
  IDirect3DPixelShader9* user = nullptr;
  ASSERT_EQ(D3D9Platform.Device->CreatePixelShader(reinterpret_cast<const DWORD*>(kGlsl), &user), D3D_OK);
  const int handle = Handle_Add(HANDLE_TYPE_SHADER, 0, -1);
  ASSERT_GE(handle, 0);
  auto* record = reinterpret_cast<SHADER_RECORD*>(Handle_Resolve(handle, HANDLE_TYPE_SHADER));
  record->kind = SHADER_KIND_PIXEL;
  std::memcpy(record->backendArea, &user, sizeof user);
  ModelState.UseUserShaders = 1;
  DrawState.userPixelShader = handle;
  DrawState.userVertexShader = 0;
  Draw(cube);
  std::vector<std::string> c =
      Calls({"SetVertexShader", "SetPixelShader", "DrawIndexedPrimitive", "DrawIndexedPrimitiveUP"});
  EXPECT_EQ(Count(c, "DrawIndexedPrimitive(4, 0, 0, 24, 0, 12)"), 1u);
  const std::string userName = LastObject(c, "SetPixelShader");
  EXPECT_NE(userName, "");
  EXPECT_NE(userName, "null");
  // The vertex program stays the library's: not unbound, not replaced.
  EXPECT_EQ(Count(c, "SetVertexShader"), 0u);
  // The same handle as the user's vertex shader cannot be bound (it is a pixel shader): the list goes
  // to the fixed-function path, which unbinds both.
  DrawState.userVertexShader = handle;
  Draw(cube);
  c = Calls({"SetVertexShader", "SetPixelShader", "DrawIndexedPrimitive", "DrawIndexedPrimitiveUP"});
  EXPECT_EQ(Count(c, "DrawIndexedPrimitive("), 0u);
  EXPECT_EQ(Count(c, "DrawIndexedPrimitiveUP(4, 0, 24, 12, 101, 80)"), 1u);
  EXPECT_EQ(LastObject(c, "SetVertexShader"), "null");
  EXPECT_EQ(LastObject(c, "SetPixelShader"), "null");
  ModelState.UseUserShaders = 0;
  DrawState.userPixelShader = DrawState.userVertexShader = 0;
  std::memset(record->backendArea, 0, sizeof user);
  Handle_Delete(handle);
  user->Release();
}

}  // namespace
}  // namespace VuZor
