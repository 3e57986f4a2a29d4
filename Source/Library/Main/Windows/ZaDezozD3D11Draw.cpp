// The Direct3D 11 model drawing: the shader choice over the model table, the world and bone
// matrices, the CPU skinning of free bones and the mesh drawing.
#include "ZaDezozD3D11Draw.h"

#include "RoVirozeruD3D11Pipeline.h"
#include "RoVirozeruD3D11Resource.h"
#include "RoVirozeruLight.h"
#include "RoVirozeruMatrix.h"
#include "RoVirozeruState.h"
#include "VzGraphicsHw.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "ZaDezozBuffer.h"
#include "ZaDezozD3D11.h"

#include <cstring>

namespace VuZor {

// ---- Shader choice -------------------------------------------------------------------------------

int MDL_D3D11_VertexLightConfig(int a, int b, int c) {
  // Each type is a base-4 digit, so the table has 64 entries: types 1, 2, 3 give 16 + 8 + 3 = 27.
  // A type outside 0 to 3 would index past its digit and yields configuration 0 instead.
  if (a < 0 || a > 3 || b < 0 || b > 3 || c < 0 || c > 3) return 0;
  return D3D11ShaderCode.lights.threeLight[a * 16 + b * 4 + c];
}

int MDL_D3D11_PixelLightConfig(int a, int b, int c) {
  // Pixel programs tell apart just three kinds: 0 for no light or an unknown type, 1 for types 1
  // and 2, 2 for type 3. Types 3, 1, 0 give 2 * 9 + 1 * 3 + 0 = 21 out of 27 entries.
  auto kind = [](int t) { return t == 3 ? 2 : t == 1 || t == 2 ? 1 : 0; };
  return D3D11ShaderCode.lights.threeKind[kind(a) * 9 + kind(b) * 3 + kind(c)];
}

int MDL_D3D11_SecondTextureDigit(int diffuseTextureCount, int secondBlendType) {
  // 0 means no second texture, whatever the blend type says. With two textures, blend types 1, 2
  // and 3 become digits 2, 3 and 4, and others become 1.
  if (diffuseTextureCount < 2) return 0;
  // The digit has five values; a type the table has no program for blends by the texture's alpha,
  // as every type outside 1 to 3 does.
  return secondBlendType >= 1 && secondBlendType <= 3 ? secondBlendType + 1 : 1;
}

// Turns the key into indices in the shader table, each run's start plus a mixed-radix number made
// of the key's fields. The tests go by precedence: outline, special mode, shadow map drawing,
// types 3 to 8, lighting, then unlit. Each case that applies fills vertex and pixel entries
// together, so a pair is either complete or stays at -1, -1.
void MDL_D3D11_ChooseShaders(const MDL_D3D11_SHADER_KEY& k, MDL_D3D11_SHADER_PAIR* standard,
                             MDL_D3D11_SHADER_PAIR* perPixel, int* forced) {
  *standard = {-1, -1};
  *perPixel = {-1, -1};
  *forced = 0;
  // Kind 3 shares the rigid programs of kind 0; kept as 3 it would run into the next block of the
  // table.
  const int K = k.K == 3 ? 0 : k.K, N = k.N, A = k.A, F = k.F, S = k.S, T = k.T;
  // Outlines ignore the material type. Outside shadow drawing the vertex offset is F + 4 * (N + 2
  // * K), so F 3, N 1 and K 2 give 23, the last of 24 entries.
  if (k.outline) {
    if (k.shadowDrawing)
      *standard = {MDL_D3D11_RUN_OUTLINE_SHADOW_VS + N + 2 * K, MDL_D3D11_RUN_SINGLE_PS + A};
    else
      *standard = {MDL_D3D11_RUN_OUTLINE_VS + F + 4 * (N + 2 * K), MDL_D3D11_RUN_SINGLE_PS + 10 + A};
    return;
  }
  // Only the per-pixel pair is filled here, and forced tells the caller to use it without the
  // usual light count test. Fog and shadow digits are left at 0.
  if (k.specialMode) {
    *perPixel = {MDL_D3D11_RUN_PIXEL_LIGHT_VS + 4 * (N + 2 * K), MDL_D3D11_RUN_SPECIAL_PS + N};
    *forced = 1;
    return;
  }
  if (k.shadowDrawing) {
    const int vs = MDL_D3D11_RUN_SHADOW_VS + N + 2 * K;
    if (T == 1)
      *standard = {vs, MDL_D3D11_RUN_SHADOW_TOON_PS + A + 2 * k.G};
    else if (T == 2)
      *standard = {vs, MDL_D3D11_RUN_SHADOW_TOON_PS + 12 + A + 4 * k.C};
    else
      *standard = {vs, MDL_D3D11_RUN_SINGLE_PS + A};
    return;
  }
  // These types have their own pixel programs, picked by A + 2 * T, so type 3 without alpha test
  // lands at offset 6. They take the unlit vertex programs with fog digit 0 even while lighting is
  // on.
  if (T >= 3 && T <= 8) {
    *standard = {MDL_D3D11_RUN_UNLIT_VS + 4 * (N + 2 * K), MDL_D3D11_RUN_TYPE_PS + A + 2 * T};
    return;
  }
  if (k.lighting) {
    // The innermost digit is the vertex light configuration with 20 places, followed by fog with
    // 4, normal map with 2, kind with 3 and shadow map with 2. VL 5, F 1, N 1, K 2 and S 0 give 5
    // + 20 * (1 + 4 * 5) = 425.
    const int vs = MDL_D3D11_RUN_LIT_VS + k.VL + 20 * (F + 4 * (N + 2 * (K + 3 * S)));
    if (T == 1)
      *standard = {vs, MDL_D3D11_RUN_LIT_TOON1_PS + A + 2 * (k.PL + 10 * (N + 2 * (k.H + 2 * (k.G + 2 * S))))};
    else if (T == 2)
      *standard = {vs, MDL_D3D11_RUN_LIT_TOON2_PS + A + 2 * (k.PL + 10 * (k.C + 3 * S))};
    else
      *standard = {vs, MDL_D3D11_RUN_LIT_OTHER_PS + A + 2 * (k.PL + 10 * (N + 2 * (k.Y + 5 * S)))};
    // The per-pixel pair exists only with at least one light on; otherwise it stays at -1, -1 and
    // the caller falls back to the standard pair.
    if (k.P >= 1) {
      // The light count 1 to 6 becomes the digit 0 to 5. For the general types, A 1, three lights,
      // N 0, Y 1 and S 0 give 1 + 2 * (2 + 6 * 2) = 29.
      const int p = k.P - 1;
      const int pvs = MDL_D3D11_RUN_PIXEL_LIGHT_VS + F + 4 * (N + 2 * (K + 3 * S));
      if (T == 1)
        *perPixel = {pvs, MDL_D3D11_RUN_PIXEL_TOON1_PS + A + 2 * (p + 6 * (N + 2 * (k.H + 2 * (k.G + 2 * S))))};
      else if (T == 2)
        *perPixel = {pvs, MDL_D3D11_RUN_PIXEL_TOON2_PS + A + 2 * (p + 6 * (k.C + 3 * S))};
      else
        *perPixel = {pvs, MDL_D3D11_RUN_PIXEL_OTHER_PS + A + 2 * (p + 6 * (N + 2 * (k.Y + 5 * S)))};
    }
    return;
  }
  // The unlit pixel programs share one run, divided by type: offsets 2 to 5 for type 1, 6 and 7
  // for type 2, and from 10 upwards for the others, where Y moves on by two.
  const int vs = MDL_D3D11_RUN_UNLIT_VS + F + 4 * (N + 2 * K);
  if (T == 1)
    *standard = {vs, MDL_D3D11_RUN_SINGLE_PS + 2 + A + 2 * k.G};
  else if (T == 2)
    *standard = {vs, MDL_D3D11_RUN_SINGLE_PS + 6 + A};
  else
    *standard = {vs, MDL_D3D11_RUN_SINGLE_PS + 10 + A + 2 * k.Y};
}

// ---- Matrices ------------------------------------------------------------------------------------

namespace {

// Without double matrices the stored matrix is used as it is. With them it is either rounded
// alone, leaving the view separate, or multiplied with the view before rounding.
int Preparation(int keepView) {
  if (!Graphics_DoubleMatrixMode) return MDL_MATRIX_AS_STORED;
  return keepView ? MDL_MATRIX_ROUNDED : MDL_MATRIX_VIEW_FOLDED;
}

// Needed once the view is folded into the world or bone matrices, since the shader would otherwise
// apply it a second time. The mesh drawing puts the real view back after the draw.
void SetIdentityView() {
  MATRIX_F identity;
  Math_MatrixSetIdentity(&identity);
  Graphics_D3D11_SetViewMatrix(&identity);
}

}  // namespace

// Writes the world matrix straight into the transform constants. The buffer must be marked dirty
// by hand, because a write to its bytes alone does not announce the change. Returns -1 before
// changing anything when the bytes are unavailable.
int Model_D3D11_SetWorldMatrix(const MDL_MATRIX* matrix, int keepView) {
  uint8_t* bytes = Graphics_D3D11_ConstantBytes(D3D11_CB_TRANSFORM);
  if (!bytes) return -1;
  const int preparation = Preparation(keepView);
  MATRIX_4X4C_F rows;
  Model_PrepareMatrix(matrix, preparation, &rows);
  std::memcpy(bytes + D3D11_TRANSFORM_WORLD, rows.m, sizeof rows.m);
  if (preparation == MDL_MATRIX_VIEW_FOLDED) SetIdentityView();
  D3D11State.constantBuffers[D3D11_CB_TRANSFORM]->dirty = 1;
  return 0;
}

int Model_D3D11_WriteBoneMatrices(const MDL_MATRIX* const* matrices, int count, int keepView) {
  uint8_t* bytes = Graphics_D3D11_ConstantBytes(D3D11_CB_MODEL);
  // The count is checked before the first write, so a list with too many matrices leaves the
  // buffer untouched.
  if (!bytes || count > MDL_DRAW_MATRIX_MAX) return -1;
  const int preparation = Preparation(keepView);
  for (int i = 0; i < count; ++i) {
    MATRIX_4X4C_F rows;
    Model_PrepareMatrix(matrices[i], preparation, &rows);
    // Matrices lie 48 bytes apart, so matrix 2 starts at byte 96.
    std::memcpy(bytes + 48 * i, rows.m, sizeof rows.m);
  }
  if (preparation == MDL_MATRIX_VIEW_FOLDED) SetIdentityView();
  D3D11State.constantBuffers[D3D11_CB_MODEL]->dirty = 1;
  return 0;
}

int Model_D3D11_SetBoneMatrices(MDL_FRAME* frame, MDL_TRIANGLE_LIST_BASE* list, int keepView) {
  // A list needing more bones than the buffer holds is not drawn (the model data should keep it
  // within 54; nothing else would stop it writing past the buffer).
  if (!Model_ListBonesFit(list)) return -1;
  const MDL_MATRIX* matrices[MDL_DRAW_MATRIX_MAX];
  // A negative bone count is treated as zero, in which case no matrix is gathered.
  const int count = list->BoneCount > 0 ? list->BoneCount : 0;
  for (int j = 0; j < count; ++j) matrices[j] = Model_ListBoneMatrix(frame, list, j);
  return Model_D3D11_WriteBoneMatrices(matrices, count, keepView);
}

namespace {

const uint8_t* Aligned16(const void* p) {
  // Rounds up to the next multiple of 16: 0x1004 becomes 0x1010, while 0x1010 stays. Source
  // vertices start at that rounded address, so every reader has to apply the same step.
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  return reinterpret_cast<const uint8_t*>((a + 15) & ~uintptr_t(15));
}

// The free-bone list's whole vertices in the rigid layout, made once and kept with the list.
uint8_t* MakeVertexImage(MDL_FRAME_BASE* frameBase, MDL_TRIANGLE_LIST_BASE* list, int stride) {
  const size_t bytes = size_t(list->VertexCount) * size_t(stride);
  // An empty list asks for one byte rather than none, so that null is left to mean a failed
  // allocation.
  uint8_t* image = static_cast<uint8_t*>(VZ_ALLOC(MODEL_MODULE_D3D11, bytes ? bytes : 1));
  if (!image) return nullptr;
  // Bytes the vertex writer does not fill then hold zeros instead of leftover memory.
  std::memset(image, 0, bytes);
  const MDL_MESH_BASE* mesh = list->Mesh;
  const bool normalMap = mesh->Material && mesh->Material->NormalMapCount > 0;
  const uint8_t* source = Aligned16(list->SourceVertices);
  static const float kNone[9] = {};
  static const uint8_t kNoColour[4] = {};
  static const float kNoUv[4] = {};
  for (int i = 0; i < list->VertexCount; ++i) {
    // A mesh-vertex or normal index outside its array names nothing: that vertex keeps zeros there.
    const int at = list->MeshVertexIndex ? list->MeshVertexIndex[i] : -1;
    const MDL_MESH_VERTEX* mv =
        at >= 0 && at < mesh->MeshVertexCount && mesh->MeshVertices
            ? reinterpret_cast<const MDL_MESH_VERTEX*>(mesh->MeshVertices + size_t(at) * size_t(mesh->MeshVertexSize))
            : nullptr;
    const float* uv = mv ? Model_MeshVertexUv(mv, 0) : kNoUv;
    const int normal = mv ? mv->NormalIndex : -1;
    // A normal index names a block of nine floats: normal, tangent and binormal. The zero block
    // kNone has the same length, so the reads at n + 3 and n + 6 stay inside it.
    const float* n = normal >= 0 && normal < frameBase->NormalCount && frameBase->Normals
                         ? frameBase->Normals + size_t(normal) * 9
                         : kNone;
    const float* position = reinterpret_cast<const float*>(source + size_t(i) * list->SourceStride);
    uint8_t* cursor = image + size_t(i) * size_t(stride);
    // The blend arguments are null because the CPU does the skinning and the device sees a rigid
    // vertex. The position and normal written here are replaced at each skinning; colours and
    // coordinates are what the image keeps.
    Model_D3D11_WriteVertex(&cursor, position, n, mv ? mv->Diffuse : kNoColour, mv ? mv->Specular : kNoColour,
                            mesh->UvSetCount >= 1 ? uv : nullptr, mesh->UvSetCount >= 2 ? uv + 2 : nullptr,
                            normalMap ? n + 3 : nullptr, normalMap ? n + 6 : nullptr, nullptr, nullptr, nullptr,
                            nullptr);
  }
  return image;
}

}  // namespace

int Model_D3D11_SkinFreeBoneVertices(MDL_FRAME_BASE* frameBase, MDL_TRIANGLE_LIST_BASE* list, MDL_FRAME* frame,
                                     MDL_TRIANGLE_LIST* modelList) {
  // The flag lives on the base's list, which several models can share. Model_D3D11_DrawMesh clears
  // it at its start, so the surface and outline passes of one mesh share a single skinning while
  // the next mesh computes its own.
  if (list->ApiA.Transformed) return 0;
  MDL_VERTEX_BUFFER* group = list->Group;
  if (!group) return -1;
  const int stride = group->Stride;
  // Built once and reused by later draws until Model_D3D11_FreeBaseData frees it.
  if (!list->ApiB) {
    list->ApiB = MakeVertexImage(frameBase, list, stride);
    if (!list->ApiB) return -1;
  }
  uint8_t* image = static_cast<uint8_t*>(list->ApiB);
  const uint8_t* source = Aligned16(list->SourceVertices);
  // Shaped positions, when the model has them, come tightly packed at three floats per vertex.
  // Normals are still read from the source vertices.
  const float* shaped = modelList && modelList->Slot ? static_cast<const float*>(modelList->Slot[0]) : nullptr;
  const MDL_MATRIX* const* matrices = frame->UsedBones;
  // The limit of 64 matches the two local arrays below; raising one without the other would
  // overrun them.
  const int pairs = Model_FreeBonePairs(list, 64);
  for (int i = 0; i < list->VertexCount; ++i) {
    const uint8_t* s = source + size_t(i) * list->SourceStride;
    const float* sourcePosition = reinterpret_cast<const float*>(s);
    const float* normal = reinterpret_cast<const float*>(s + 16);
    const float* position = shaped ? shaped + 3 * size_t(i) : sourcePosition;
    int32_t bones[64];
    float weights[64];
    // A source vertex has its position at byte 0, its normal at 16 and pairs of bone index and
    // weight from 32 on, eight bytes each. Pair 2 is therefore read from bytes 48 and 52.
    for (int j = 0; j < pairs; ++j) {
      std::memcpy(&bones[j], s + 32 + 8 * j, 4);
      std::memcpy(&weights[j], s + 36 + 8 * j, 4);
    }
    // Position and normal are the first six floats of the rigid layout, which is why the results
    // can go straight to v and v + 3.
    float* v = reinterpret_cast<float*>(image + size_t(i) * size_t(stride));
    Model_SkinPoint(matrices, frameBase->UsedBoneCount, bones, weights, pairs, position, normal, v, v + 3);
  }
  list->ApiA.Transformed = 1;
  // Covers only this list's bytes, as other lists live in the same group buffer. With FirstVertex
  // 100, 50 vertices and a stride of 32 it runs from byte 3200 to 4800.
  const D3D11_BOX box = {UINT(list->FirstVertex * stride), 0, 0, UINT((list->FirstVertex + list->VertexCount) * stride),
                         1, 1};
  Graphics_D3D11_ContextUpdateSubresource(group->Device->VertexBuffer11, 0, &box, image, 0, 0);
  return 0;
}

// ---- Shader set-up -------------------------------------------------------------------------------

namespace {

template <class T>
using Creator = int (*)(const SHADER_CODE_ENTRY*, T**, int);

// The entry's object, made on first use; null when it cannot be made (the slot stays empty).
template <class T>
T* ShaderObject(int entry, T** slots, Creator<T> create) {
  // An entry of -1 means the chooser found no program, and it must not be used as an index.
  if (entry < 0) return nullptr;
  if (!slots[entry]) {
    const SHADER_CODE_ENTRY& code = D3D11ShaderCode.model[entry];
    // Since a failure leaves the slot null, the creation is tried again at the next request for
    // this entry.
    if (code.size == 0 || create(&code, &slots[entry], 1) != 0) {
      slots[entry] = nullptr;
      return nullptr;
    }
  }
  return slots[entry];
}

}  // namespace

// Builds the key from the material, lights, fog and shadow state, picks the pair, then binds the
// programs and the input layout. Returns 1 when the list can be drawn and 0 when the shader code
// or a needed program is unavailable; the caller then skips the list.
int MDL_D3D11_ShaderSetup(MDL_MESH* mesh, int vertexKind, int outline) {
  if (!Graphics_D3D11_UnpackModelShaderCode()) return 0;
  const MDL_MATERIAL* m = mesh->Material;
  const MDL_MATERIAL_BASE* mb = m->Base;
  const D3D11_DEVICE_STATE& d = D3D11State;
  MDL_D3D11_SHADER_KEY k = {};
  if (m->AlphaTestEnable) {
    k.A = Graphics_D3D11_AlphaTestModeActive(1, m->AlphaTestFunc);
    Graphics_D3D11_StateSetAlphaTestRef(m->AlphaTestRef);
  } else {
    // A reference of -1 stands for no alpha test, so the value from an earlier material does not
    // carry over.
    Graphics_D3D11_StateSetAlphaTestRef(-1);
  }
  k.outline = outline != 0;
  k.specialMode = ModelState.SpecialDrawMode == 1;
  k.shadowDrawing = DrawState.shadowMapDrawing != 0;
  k.lighting = d.lightingEnable != 0;
  k.K = vertexKind >= 0 && vertexKind <= 2 ? vertexKind : 0;
  k.N = mb->NormalMapCount > 0 ? 1 : 0;
  // The mask keeps the fog digit within 0 to 3, the four places the index formulas reserve for it.
  k.F = d.fogEnable ? (d.fogMode & 3) : 0;
  k.S = DrawState.shadowMapSlotCount > 0 ? 1 : 0;
  k.T = mb->Type;
  k.Y = MDL_D3D11_SecondTextureDigit(m->DiffuseTextureCount, m->SecondBlendType);
  k.G = m->ToonDiffuseBlendType == 2 ? 1 : 0;
  k.H = m->ToonSpecularBlendType == 1 ? 1 : 0;
  k.C = m->SphereMapTexture < 0 ? 0 : m->SphereMapBlendType == 1 ? 2 : m->SphereMapBlendType == 2 ? 1 : 0;
  int types[3];
  // All six lights count towards P, which picks the per-pixel program, but only the first three
  // supply types for the VL and PL configurations. A light that is off counts as type 0.
  for (int i = 0; i < 6; ++i) {
    if (d.lightEnable[i]) ++k.P;
    if (i < 3) types[i] = d.lightEnable[i] ? d.lights[i].type : 0;
  }
  k.VL = MDL_D3D11_VertexLightConfig(types[0], types[1], types[2]);
  k.PL = MDL_D3D11_PixelLightConfig(types[0], types[1], types[2]);
  MDL_D3D11_SHADER_PAIR standard, perPixel;
  int forced = 0;
  MDL_D3D11_ChooseShaders(k, &standard, &perPixel, &forced);

  // Each flag says that the library binds its own program for that stage. They start true and are
  // cleared only when every user program given was accepted, so one rejected handle brings back
  // the library's programs for all three stages.
  bool libraryVertex = true, libraryPixel = true, libraryGeometry = true;
  if (ModelState.UseUserShaders) {
    bool failed = false;
    if (DrawState.userVertexShader > 0 && Graphics_D3D11_StateSetVertexShaderHandle(DrawState.userVertexShader) < 0)
      failed = true;
    if (DrawState.userGeometryShader > 0 &&
        Graphics_D3D11_StateSetGeometryShaderHandle(DrawState.userGeometryShader) < 0)
      failed = true;
    const bool pixelFailed =
        DrawState.userPixelShader > 0 && Graphics_D3D11_StateSetPixelShaderHandle(DrawState.userPixelShader) < 0;
    if (!pixelFailed && !failed) {
      // A stage the user gives no program for takes the library's, as on Direct3D 9: left alone it
      // would keep whatever program the last draw bound there.
      libraryVertex = DrawState.userVertexShader <= 0;
      libraryPixel = DrawState.userPixelShader <= 0;
      libraryGeometry = DrawState.userGeometryShader <= 0;
    }
  }
  const SHADER_CODE_ENTRY* code = D3D11ShaderCode.model;
  // The vertex entry is tested first so that -1 never indexes the table. The pixel entry needs no
  // such test, because the chooser sets both together.
  const bool perPixelReady = perPixel.vertex >= 0 && code[perPixel.vertex].size > 0 && code[perPixel.pixel].size > 0;
  // The standard programs know three lights at most, so a fourth enabled light calls for the
  // per-pixel pair, as does the pixel lighting setting. If that pair has no code, the standard one
  // is used; a forced choice has no standard pair to fall back on.
  const bool usePerPixel = forced || ((LightState.enabledCount > 3 || d.pixelLighting) && perPixelReady);
  const MDL_D3D11_SHADER_PAIR pair = usePerPixel ? perPixel : standard;
  if (libraryVertex) {
    ID3D11VertexShader* vs = ShaderObject<ID3D11VertexShader>(pair.vertex, D3D11Shaders.modelVertex,
                                                              Graphics_D3D11_CreateVertexShaders);
    if (!vs) {
      Log_AddTextUtf16(usePerPixel ? u"MDL_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その１\n"
                                   : u"MDL_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その２\n");
      return 0;
    }
    Graphics_D3D11_StateSetVertexShader(vs, 0);
  }
  // Model pairs have no geometry program, so one left bound by an earlier draw has to be removed.
  if (libraryGeometry && D3D11State.geometryShader) Graphics_D3D11_StateClearGeometryShader();
  if (libraryPixel) {
    ID3D11PixelShader* ps = ShaderObject<ID3D11PixelShader>(pair.pixel, D3D11Shaders.modelPixel,
                                                            Graphics_D3D11_CreatePixelShaders);
    if (!ps) {
      Log_AddTextUtf16(usePerPixel ? u"MDL_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その１\n"
                                   : u"MDL_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その２\n");
      return 0;
    }
    Graphics_D3D11_StateSetPixelShader(ps, 0);
  }
  // Six layouts, three kinds without a normal map and then three with one: N 1 and K 2 give slot
  // 5. Each is created when first needed.
  const int slot = k.N * 3 + k.K;
  if (!D3D11Shaders.modelLayouts[slot]) Graphics_D3D11_InputLayout_Model_Create(k.N, k.K);
  Graphics_D3D11_StateSetInputLayout(D3D11Shaders.modelLayouts[slot]);
  return 1;
}

// ---- Mesh drawing --------------------------------------------------------------------------------

void Model_D3D11_DrawMesh(MDL_MESH* mesh, int listIndex) {
  if (!Graphics_D3D11_HasDevice()) return;
  // The view stays a separate matrix only when double matrices and a shadow map are used together;
  // the flag is passed on to the world and bone matrix writers.
  const int keepView = Graphics_DoubleMatrixMode && Model_ShadowMapInUse() ? 1 : 0;
  Graphics_D3D11_StateSetTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  if (!Model_D3D11_SetMeshMaterial(mesh)) return;
  Model_D3D11_SetMeshTextures(mesh);
  MDL_MESH_BASE* base = mesh->Base;
  MDL_FRAME* frame = mesh->Frame;
  MDL_MODEL* model = frame->Model;
  MDL_MODEL_BASE* modelBase = model->Base;
  for (int i = 0; i < base->TriangleListCount; ++i) base->TriangleLists[i].ApiA.Transformed = 0;

  // Applies the pending state directly before the draw call, so buffers, shaders and matrices must
  // all be set before this is called.
  auto single = [&](int count, int first, int baseVertex) {
    Graphics_D3D11_StateApply();
    Graphics_D3D11_ContextDrawIndexed(UINT(count), UINT(first), baseVertex);
    Model_CountDrawCall();
  };
  // Draws one list in one pass, choosing between free-bone, packed and ordinary drawing. A list
  // that cannot be prepared is left out and the remaining lists still draw.
  auto drawList = [&](MDL_TRIANGLE_LIST_BASE* list, MDL_TRIANGLE_LIST* modelList, int pass) {
    // A list without both device buffers has nothing to draw from.
    if (!Model_ListHasDeviceBuffers(list, 2)) return;
    const int kind = Model_ShaderKind(modelBase, list);
    // Tests the bone count before any shader or buffer is bound. Packed lists are exempt since
    // their matrices come from the batches instead.
    if ((kind == 1 || kind == 2) && !Model_ListPacked(modelBase, list) && !Model_ListBonesFit(list)) return;
    // The pass value doubles as the outline flag, which relies on MDL_PASS_SURFACE being 0.
    if (!MDL_D3D11_ShaderSetup(mesh, kind, pass)) return;
    const int count = pass == MDL_PASS_OUTLINE ? list->OutlineIndexCount : list->IndexCount;
    const int first = pass == MDL_PASS_OUTLINE ? list->FirstOutlineIndex : list->FirstIndex;
    MDL_VERTEX_BUFFER* group = list->Group;
    Graphics_D3D11_StateSetIndexBuffer(group->Device->IndexBuffer11, DXGI_FORMAT_R16_UINT);
    int baseVertex = 0;
    ID3D11Buffer* vb = static_cast<ID3D11Buffer*>(Model_ListVertexBuffer(list, modelList, 2, &baseVertex));
    Graphics_D3D11_StateSetVertexBuffer(vb, group->Stride);
    if (list->VertexKind == MDL_VERTEX_FREEBONE) {
      // The skinning has already taken the vertices through the bone matrices, so an identity
      // world matrix keeps them from being moved again.
      MATRIX_F identity;
      Math_MatrixSetIdentity(&identity);
      Graphics_D3D11_SetWorldMatrix(&identity);
      Model_D3D11_SkinFreeBoneVertices(frame->Base, list, frame, modelList);
      single(count, first, baseVertex);
    } else if (Model_ListPacked(modelBase, list)) {
      // Each batch's matrices straight into the bone buffer's copy; the view stays.
      MDL_PACKED_BATCH batch;
      Model_PackedBatchBegin(mesh, &batch);
      while (Model_PackedBatchNext(mesh, list, &batch)) {
        // The bytes are fetched and marked dirty for every batch, because each one replaces the
        // matrices of the batch before it.
        uint8_t* bytes = Graphics_D3D11_ConstantBytes(D3D11_CB_MODEL);
        if (!bytes) return;
        Model_PackedBatchMatrices(mesh, list, &batch, reinterpret_cast<MATRIX_4X4C_F*>(bytes));
        D3D11State.constantBuffers[D3D11_CB_MODEL]->dirty = 1;
        // The setup wrote the index copies one after another, so a longer count reaches more
        // copies: 300 indices and 4 copies draw 1200.
        single(count * batch.Copies, first, baseVertex);
      }
    } else {
      if (kind == 0)
        Model_D3D11_SetWorldMatrix(&frame->World, keepView);
      else if (Model_D3D11_SetBoneMatrices(frame, list, keepView) < 0)
        return;
      single(count, first, baseVertex);
      // Undoes the identity view set while folding, so later draws find the real view again.
      if (Graphics_DoubleMatrixMode && !keepView) Graphics_D3D11_SetViewMatrix(&TransformState.viewF);
    }
  };

  // Surfaces are drawn before outlines, because the outline part below changes the material state
  // and the texture in slot 0 for the whole mesh.
  if (Model_SurfacePassRuns(mesh))
    for (int i = 0; i < base->TriangleListCount; ++i)
      if (Model_ListSelected(&base->TriangleLists[i], i, listIndex, MDL_PASS_SURFACE))
        drawList(&base->TriangleLists[i], &mesh->TriangleLists[i], MDL_PASS_SURFACE);

  if (!Model_OutlinePassAllowed(mesh) || !Model_OutlineHasWidth(mesh->Material)) return;
  Model_D3D11_BeginOutline(mesh, Model_OutlineWidth(frame, mesh->Material));
  if (ModelState.NoTextureGraphA < 0) Model_SetupNoTextureHandle();
  if (ModelState.NoTextureGraphA < 0) Model_SetupNoTextureHandle();
  ID3D11ShaderResourceView* white = Model_D3D11_GetGraphView(ModelState.NoTextureGraphA);
  // Replaces the mesh's own texture in slot 0 for the outline pass. Binding it once is enough, as
  // the list drawing sets no textures.
  Graphics_D3D11_StateSetPSResources(0, 1, &white);
  for (int i = 0; i < base->TriangleListCount; ++i)
    if (Model_ListSelected(&base->TriangleLists[i], i, listIndex, MDL_PASS_OUTLINE))
      drawList(&base->TriangleLists[i], &mesh->TriangleLists[i], MDL_PASS_OUTLINE);
}

}  // namespace VuZor
