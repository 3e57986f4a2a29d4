// The Direct3D 9 model drawing's materials and stages: the mesh's material, blending, specular and
// lighting with the adjustment of the model shader selection; its textures, samplers and stage
// operations for the programmable and the fixed-function path; and the outline's.
#include <cstdint>
#include <cstring>

#include "RoVirozeruD3D9Pipeline.h"
#include "RoVirozeruLight.h"
#include "RoVirozeruMatrix.h"
#include "RoVirozeruState.h"
#include "ZaDezozD3D11Draw.h"
#include "ZaDezozD3D9.h"
#include "ZaDezozD3D9Private.h"
#include "ZaDezozMaterial.h"

namespace VuZor {

namespace {

// Stage arguments and operations (Direct3D 9 numbers).
enum : uint16_t { kDiffuse = 0, kCurrent = 1, kTexture = 2, kFactor = 3, kSpecular = 4, kTemp = 5 };
// The three blend operations mix their arguments as arg1 * a + arg2 * (1 - a) and differ only in
// where a comes from: the stage's texture, the texture factor or the alpha of the previous stage.
// With a = 0.25 the result is a quarter of arg1 and three quarters of arg2, so the argument order
// matters wherever they are used.
enum : uint16_t {
  kDisable = 1,
  kSelect1 = 2,
  kModulate = 4,
  kModulate2x = 5,
  kAdd = 7,
  kBlendTextureAlpha = 13,
  kBlendFactorAlpha = 14,
  kBlendCurrentAlpha = 16,
};
constexpr int kClamp = D3DTADDRESS_CLAMP;

bool Toon(int type) { return type == MDL_MATERIAL_TOON1 || type == MDL_MATERIAL_TOON2; }

// op(a, b) for alpha and for colour.
void Ops(MDL_D3D9_STAGE& st, uint16_t alphaOp, uint16_t alpha1, uint16_t alpha2, uint16_t colorOp, uint16_t color1,
         uint16_t color2) {
  st.alphaOp = alphaOp, st.alphaArg1 = alpha1, st.alphaArg2 = alpha2;
  st.colorOp = colorOp, st.colorArg1 = color1, st.colorArg2 = color2;
}

// Sets the texture, coordinate index and target register only. The operations keep what the stage
// held before, so a fixed-function stage needs Ops as well.
void Stage(MDL_D3D9_STAGE& st, int texture, int index, int result) {
  st.texture = texture;
  st.texCoordIndex = index;
  st.resultToTemp = result;
}

// Creates the no-texture graphs on first use, then makes sure a scene is open for the draw that
// follows. A handle still negative after the set-up becomes 0, the value the stages use for no
// texture.
int GraphA() {
  if (ModelState.NoTextureGraphA < 0) {
    Model_SetupNoTextureHandle();
    Graphics_D3D9_BeginSceneIfNeeded();
  }
  return ModelState.NoTextureGraphA < 0 ? 0 : ModelState.NoTextureGraphA;
}

// The default toon texture of a negative index (none for kinds other than -1 and -2).
int DefaultToon(int index) {
  const int graph = Model_GetDefaultToonTexture(index);
  Graphics_D3D9_BeginSceneIfNeeded();
  return graph < 0 ? 0 : graph;
}

// The three filters of a filter mode: point, linear, or anisotropic minification with linear mips.
void Filters(int mode, int sampler) {
  // A mode outside 0 to 2 falls through to point minification, linear magnification and no mips.
  const int min = mode == 2 ? D3DTEXF_ANISOTROPIC : mode == 1 ? D3DTEXF_LINEAR : D3DTEXF_POINT;
  const int mag = mode == 0 ? D3DTEXF_POINT : D3DTEXF_LINEAR;
  const int mip = mode == 2 ? D3DTEXF_LINEAR : D3DTEXF_NONE;
  // The kinds 16, 17 and 18 are the magnification, minification and mip filter, in that order.
  Graphics_D3D9_StateSetSamplerFilter(sampler, 16, mag);
  Graphics_D3D9_StateSetSamplerFilter(sampler, 17, min);
  Graphics_D3D9_StateSetSamplerFilter(sampler, 18, mip);
}

const MDL_TEXTURE* ModelTexture(const MDL_MESH* mesh, int index) {
  const MDL_MODEL* model = mesh->Frame->Model;
  // Materials mark an absent texture with a negative index, so this range check also turns "none"
  // into a null pointer, which the callers answer with handle 0.
  if (index < 0 || index >= model->Base->TextureCount) return nullptr;
  return &model->Textures[index];
}

// A model texture's graph with its own addressing (W clamped) and filters on `sampler`; `clamped`
// clamps U and V too.
int TextureOn(const MDL_MESH* mesh, int index, int sampler, bool clamped = false) {
  const MDL_TEXTURE* t = ModelTexture(mesh, index);
  // Returns before any sampler state is touched, so a missing texture leaves the sampler's
  // addressing and filters as they were.
  if (!t) return 0;
  Graphics_D3D9_StateSetAddressUVW(clamped ? kClamp : t->AddressU, clamped ? kClamp : t->AddressV, kClamp, sampler);
  Filters(t->FilterMode, sampler);
  return Model_TextureGraph(t);
}

// The sphere map by the sphere rule, with its sampler settings.
int SphereOn(const MDL_MESH* mesh, int sampler, bool clamped) {
  const MDL_TEXTURE* t = ModelTexture(mesh, mesh->Material->SphereMapTexture);
  if (!t) return 0;
  Graphics_D3D9_StateSetAddressUVW(clamped ? kClamp : t->AddressU, clamped ? kClamp : t->AddressV, kClamp, sampler);
  Filters(t->FilterMode, sampler);
  const int graph = Model_SphereTextureGraph(mesh->Material, t);
  Graphics_D3D9_BeginSceneIfNeeded();
  return graph;
}

// The first diffuse texture on sampler 0, or no-texture graph A.
int DiffuseTexture(const MDL_MESH* mesh) {
  return mesh->Material->DiffuseTextureCount > 0 ? TextureOn(mesh, mesh->Material->DiffuseTexture, 0) : GraphA();
}

void ClampedLinear(int sampler) {
  Graphics_D3D9_StateSetAddressUVW(kClamp, kClamp, kClamp, sampler);
  for (int kind = 16; kind <= 18; ++kind) Graphics_D3D9_StateSetSamplerFilter(sampler, kind, D3DTEXF_LINEAR);
}

// The material's additive colour as the front's tint; the tint setter clears the model's multiply-alpha
// flag in the register both share, so it goes back.
void AdditiveTint(const MDL_MESH* mesh) {
  const MDL_MATERIAL* m = mesh->Material;
  Graphics_SetAdditiveTint(m->AddColor[0], m->AddColor[1], m->AddColor[2]);
  Model_D3D9_WriteTintRegister(mesh->Frame->Model);
}

// Sends the material straight to the device state and marks the light state and the back end as
// changed. Every material set in these functions has to go through here, or a later ordinary draw
// could keep using the model's colours.
void SetMaterial(const D3DMATERIAL9& material) {
  // The front sends its own material again before the next ordinary draw.
  LightState.materialChanged = 1;
  D3D9State.changed = 1;
  Graphics_D3D9_StateSetMaterial(&material);
}

D3DCOLORVALUE Color(const float* c) { return {c[0], c[1], c[2], c[3]}; }

void AlphaTestAndFactor(MDL_D3D9_MESH_DRAW_INFO* info, const MDL_MESH* mesh) {
  const MDL_MATERIAL* m = mesh->Material;
  info->alphaTestEnable = m->AlphaTestEnable;
  info->alphaFunc = m->AlphaTestFunc;
  info->alphaRef = m->AlphaTestRef;
  // The product is truncated, not rounded: a blend parameter of 255 at opacity 0.5 gives 127.5, so
  // alpha 127 and the factor 0x7FFFFFFF. The colour part stays white, which the stages in
  // FactorOps rely on.
  const int alpha = static_cast<int>(static_cast<float>(Model_EffectiveBlendParam(mesh)) * mesh->Effective.Opacity);
  info->textureFactor = static_cast<int>(static_cast<uint32_t>(alpha) << 24 | 0xFFFFFFu);
}

void Blend(MDL_D3D9_MESH_DRAW_INFO* info, int enable, int src, int dst, int op) {
  info->alphaBlendEnable = enable;
  info->srcBlend = src;
  info->destBlend = dst;
  info->blendOp = op;
}

// Blending off with the back end's current factors and operation.
void BlendOff(MDL_D3D9_MESH_DRAW_INFO* info) {
  // The factors are copied from the current state rather than set to fixed values, so switching
  // blending off does not also change the factors and the operation.
  Blend(info, 0, D3D9State.srcBlend, D3D9State.destBlend, D3D9State.blendOp);
}

// True only for a factor alpha of exactly 255, since the colour bits are always set. The
// fixed-function paths then leave out the factor stage.
bool Opaque(const MDL_D3D9_MESH_DRAW_INFO* info) { return static_cast<uint32_t>(info->textureFactor) == 0xFFFFFFFFu; }

// The stage that applies a texture factor below opaque: blend mode 11 fades the colour by it, every
// other mode takes it into the alpha.
void FactorOps(MDL_D3D9_STAGE& st, const MDL_MESH* mesh) {
  // Mode 11 multiplies the destination by the source colour, so alpha cannot fade it. Blending the
  // colour towards the white factor does: at factor alpha 0 the source is white and the
  // destination stays unchanged.
  if (Model_EffectiveBlendMode(mesh) == 11)
    Ops(st, kSelect1, kCurrent, kDiffuse, kBlendFactorAlpha, kCurrent, kFactor);
  else
    Ops(st, kModulate, kCurrent, kFactor, kSelect1, kCurrent, kDiffuse);
}

// Direct3D stops the stage cascade at the first disabled colour operation, so this has to follow
// the last stage in use. Without it, operations left on later stages would still run.
void Terminate(MDL_D3D9_STAGE& st) {
  Stage(st, 0, 0, 0);
  Ops(st, kDisable, kTexture, kDiffuse, kDisable, kTexture, kDiffuse);
}

// The description as the back end's stage set-up takes it: graph handles in the textures' first word.
void ApplyStages(const MDL_D3D9_MESH_DRAW_INFO* info, int texturesOnly) {
  // Starts from zero so that a field not filled below has a defined value.
  D3D9_STAGE_SETUP setup{};
  setup.alphaTestEnable = info->alphaTestEnable;
  setup.alphaRef = info->alphaRef;
  setup.alphaFunc = info->alphaFunc;
  setup.alphaBlendEnable = info->alphaBlendEnable;
  setup.separateAlphaBlendEnable = info->separateAlphaBlendEnable;
  setup.textureFactor = info->textureFactor;
  setup.srcBlend = info->srcBlend, setup.destBlend = info->destBlend, setup.blendOp = info->blendOp;
  setup.srcBlendAlpha = info->srcBlendAlpha, setup.destBlendAlpha = info->destBlendAlpha;
  setup.blendOpAlpha = info->blendOpAlpha;
  setup.stageCount = info->stageCount;
  // Copies all 16 stages whatever stageCount says; the count itself travels in the set-up.
  for (int k = 0; k < 16; ++k) {
    const MDL_D3D9_STAGE& from = info->stages[k];
    D3D9_STAGE_SETUP_STAGE& to = setup.stages[k];
    // The handle is widened to pointer size before the copy, so that the whole first word of the
    // texture field is written and not just its lower half on a 64-bit build.
    const intptr_t handle = from.texture;
    std::memcpy(&to.texture, &handle, sizeof handle);
    to.texCoordIndex = from.texCoordIndex;
    to.resultTemp = from.resultToTemp;
    to.alphaArg1 = static_cast<int16_t>(from.alphaArg1), to.alphaArg2 = static_cast<int16_t>(from.alphaArg2);
    to.alphaOp = static_cast<int16_t>(from.alphaOp);
    to.colorArg1 = static_cast<int16_t>(from.colorArg1), to.colorArg2 = static_cast<int16_t>(from.colorArg2);
    to.colorOp = static_cast<int16_t>(from.colorOp);
  }
  // With texturesOnly set, as the programmable path does, the stage operations in the description
  // do not have to be filled in. The fixed-function path passes 0 and must fill them.
  Graphics_D3D9_StateSetUserBlendStages(&setup, texturesOnly, 1, 1);
}

// Both first and count are in registers of four floats: a count of 2 reads eight floats from
// values.
void SetLayer2(int kind, int first, const float* values, int count) {
  Graphics_D3D9_ShaderConstSet(&D3D9ShaderConstants, kind, 2, first, values, count, 1);
}

// ---- The two paths of the mesh's stages ----------------------------------------------------------------

void ProgrammableStages(MDL_D3D9_MESH_DRAW_INFO* info, const MDL_MESH* mesh, bool scaled, float su, float sv) {
  const MDL_MATERIAL* m = mesh->Material;
  const MDL_MATERIAL_BASE* mb = m->Base;
  const MDL_FRAME* frame = mesh->Frame;
  MDL_D3D9_STAGE* st = info->stages;

  // The texture-coordinate transform as two rows of the vertex constants.
  float rows[8] = {1, 0, 0, 0, 0, 1, 0, 0};
  if (frame->TexCoordMatrixSet || scaled) {
    MATRIX_F t;
    if (frame->TexCoordMatrixSet) t = frame->TexCoordMatrix;
    else Math_MatrixSetIdentity(&t);
    // The matrix is laid out for row vectors, so its first two columns become the two registers
    // and each coordinate is one dot product. The scale goes on the diagonal only, as in the
    // fixed-function path: with no frame matrix, su = 2 and sv = 3 give the rows 2,0,0,0 and
    // 0,3,0,0.
    const float r[8] = {t.m[0][0] * su, t.m[1][0], t.m[2][0], t.m[3][0], t.m[0][1], t.m[1][1] * sv, t.m[2][1], t.m[3][1]};
    std::memcpy(rows, r, sizeof rows);
  }
  SetLayer2(D3D9_CONST_VS_FLOAT, 88, rows, 2);

  info->stageCount = 0;
  // Empties the slots this path may fill, because info can still hold the textures of an earlier
  // mesh.
  for (int k = 0; k < 12; ++k) st[k].texture = 0;
  Stage(st[0], DiffuseTexture(mesh), 0, 0);
  info->stageCount = 1;
  Stage(st[1], 0, 1, 0);
  if (mb->NormalMapCount > 0) {
    info->stageCount = 2;
    st[1].texture = TextureOn(mesh, mb->NormalMapTexture, 1);
  }
  Stage(st[2], 0, 2, 0);
  if (m->SpecularMapCount > 0) {
    info->stageCount = 3;
    st[2].texture = TextureOn(mesh, m->SpecularMapTexture, 2);
  } else if (Toon(mb->Type)) {
    // A toon material without a specular map still gets a texture on sampler 2, the no-texture
    // graph.
    st[2].texture = GraphA();
  }
  if (Toon(mb->Type)) {
    info->stageCount = 5;
    const int diffuse = m->ToonDiffuseTexture;
    // A negative index picks the default gradation for the first toon kind, but the plain
    // no-texture graph for the second.
    Stage(st[3],
          diffuse >= 0 ? TextureOn(mesh, diffuse, 3) : mb->Type == MDL_MATERIAL_TOON1 ? DefaultToon(diffuse) : GraphA(), 3,
          0);
    const int specular = m->ToonSpecularTexture;
    Stage(st[4], specular >= 0 ? TextureOn(mesh, specular, 4) : DefaultToon(specular), 4, 0);
    if (m->SphereMapTexture >= 0) {
      info->stageCount = 6;
      Stage(st[5], SphereOn(mesh, 5, false), 5, 0);
    }
    // Prepares sampler 6 for the brightness volume, which is bound after the stages are applied.
    ClampedLinear(6);
    // Two pixel registers: the outline colour with its fourth value, then the reciprocal of the
    // width in all four components. A width of 2 is stored as 0.5.
    const float outline[8] = {m->OutlineColor[0], m->OutlineColor[1], m->OutlineColor[2], m->OutlineFourth,
                              1.0f / m->OutlineWidth, 1.0f / m->OutlineWidth, 1.0f / m->OutlineWidth,
                              1.0f / m->OutlineWidth};
    SetLayer2(D3D9_CONST_PS_FLOAT, 6, outline, 2);
  }
  Stage(st[7], 0, 0, 0);
  if (m->DiffuseTextureCount > 1) {
    info->stageCount = 8;
    st[7].texture = TextureOn(mesh, m->SecondTexture, 7);
  }
  // The shadow maps take samplers 8 to 10. An empty slot gets texture 0 and its sampler settings
  // are left alone.
  for (int i = 0; i < 3; ++i) {
    const int handle = DrawState.shadowMapSlot[i];
    Stage(st[8 + i], handle > 0 ? handle : 0, 0, 0);
    if (handle > 0) ClampedLinear(8 + i);
  }
  // The count covers samplers 0 to 10 whatever the material has, so the shadow map slots are
  // always included and it replaces the values set on the way.
  info->stageCount = 11;

  // The user's textures replace the model's slot by slot, with the user's addressing and filter
  // mode. A slot below 11 without one keeps the model's texture, while a slot from 11 on is
  // emptied.
  if (ModelState.UseUserShaders) {
    int highest = -1;
    for (int i = 0; i < 16; ++i) {
      const int graph = DrawState.userShaderTexture[i];
      if (graph > 0) {
        st[i].texture = graph;
        Graphics_D3D9_StateSetAddressUVW(DrawState.addressU[i], DrawState.addressV[i], DrawState.addressW[i], i);
        Filters(DrawState.samplingMode, i);
        highest = i;
      } else if (i >= info->stageCount) {
        Stage(st[i], 0, 0, 0);
      }
    }
    // The count only grows: a user texture in slot 12 raises it from 11 to 13, one in slot 3
    // leaves it at 11.
    if (highest > 0 && highest + 1 > info->stageCount) info->stageCount = highest + 1;
  }
  ApplyStages(info, 1);

  // The brightness volume goes on sampler 6 directly: it is no graph.
  if (mb->Type == MDL_MATERIAL_TOON1 && st[6].texture == 0) {
    auto* volume = reinterpret_cast<IDirect3DBaseTexture9*>(D3D9DeviceInfo.BrightnessVolume);
    Graphics_D3D9_DeviceSetTexture(6, volume);
    // The device call goes past the state cache, so the cache is told what is bound. Otherwise it
    // could later skip a change that is needed.
    D3D9State.stages[6].texture = volume;
  }
  Graphics_D3D9_StateResetTexCoordIndex();
}

void FixedFunctionStages(MDL_D3D9_MESH_DRAW_INFO* info, const MDL_MESH* mesh, bool scaled, float su, float sv) {
  const MDL_MATERIAL* m = mesh->Material;
  const int type = m->Base->Type;
  const MDL_FRAME* frame = mesh->Frame;
  MDL_D3D9_STAGE* st = info->stages;

  if (!scaled) {
    // Passing the frame's own flag also switches the transform off for a frame without a matrix,
    // so nothing carries over from the mesh before.
    for (int k = 0; k < 4; ++k) Graphics_SetTextureTransform(frame->TexCoordMatrixSet, &frame->TexCoordMatrix, k);
  } else {
    MATRIX_F t;
    if (frame->TexCoordMatrixSet) t = frame->TexCoordMatrix;
    else Math_MatrixSetIdentity(&t);
    t.m[0][0] *= su;
    t.m[1][1] *= sv;
    for (int k = 0; k < 4; ++k) Graphics_SetTextureTransform(1, &t, k);
  }

  Stage(st[0], DiffuseTexture(mesh), 0, 0);
  // Texture times vertex or lit diffuse, for colour and alpha alike. The later stages up to the
  // factor stage work on this result.
  Ops(st[0], kModulate, kTexture, kDiffuse, kModulate, kTexture, kDiffuse);
  // s is the next free stage from here on. Each branch advances it past the stages it has filled,
  // and the factor and terminating stages go wherever it ends.
  int s = 1;
  if (!Toon(type)) {
    if (m->DiffuseTextureCount > 1) {
      Stage(st[1], TextureOn(mesh, m->SecondTexture, 1), 1, 0);
      const int b = m->SecondBlendType;
      const uint16_t op = b == 1 ? kAdd : b == 2 ? kModulate : b == 3 ? kModulate2x : kBlendTextureAlpha;
      // The second texture changes the colour only; the alpha of the first stage passes through.
      Ops(st[1], kSelect1, kCurrent, kCurrent, op, kTexture, kCurrent);
      s = 2;
    }
  } else {
    if (type == MDL_MATERIAL_TOON2 && m->SphereMapTexture >= 0 && m->SphereMapBlendType != 3) {
      Stage(st[1], SphereOn(mesh, 1, true), 2, 0);
      if (m->SphereMapBlendType == 1) Ops(st[1], kSelect1, kCurrent, kCurrent, kAdd, kTexture, kCurrent);
      else if (m->SphereMapBlendType == 2) Ops(st[1], kSelect1, kCurrent, kCurrent, kModulate, kTexture, kCurrent);
      s = 2;
    }
    // The diffuse gradation.
    const int diffuse = m->ToonDiffuseTexture;
    Stage(st[s], diffuse < 0 ? DefaultToon(diffuse) : TextureOn(mesh, diffuse, s, true), 1, 0);
    if (m->ToonDiffuseBlendType == 0) Ops(st[s], kSelect1, kCurrent, kCurrent, kBlendTextureAlpha, kTexture, kCurrent);
    else if (m->ToonDiffuseBlendType == 2) Ops(st[s], kSelect1, kCurrent, kCurrent, kModulate, kTexture, kCurrent);
    ++s;
    // The second toon kind has no specular gradation: a stage without a texture adds the
    // interpolated specular colour, which is why the device's own specular is off for toon here.
    if (type == MDL_MATERIAL_TOON2) {
      Stage(st[s], 0, -1, 0);
      Ops(st[s], kSelect1, kCurrent, kCurrent, kAdd, kSpecular, kCurrent);
      ++s;
    } else {
      // The specular gradation, combined through the temporary register where the device has one.
      const bool temp = D3D9DeviceInfo.TempRegister != 0;
      const int blend = m->ToonSpecularBlendType;
      const int specular = m->ToonSpecularTexture;
      const int texture = (!temp && blend == 1) || specular < 0 ? DefaultToon(specular) : TextureOn(mesh, specular, s, true);
      Stage(st[s], texture, 2, st[s].resultToTemp);
      if (!temp) {
        st[s].resultToTemp = 0;
        if (blend == 0) Ops(st[s], kSelect1, kCurrent, kCurrent, kBlendTextureAlpha, kTexture, kCurrent);
        else if (blend == 1) Ops(st[s], kSelect1, kCurrent, kCurrent, kAdd, kTexture, kCurrent);
        ++s;
      } else if (blend == 0 || blend == 1) {
        // Redirects the diffuse gradation's result to the temporary register, which leaves the
        // current register free for the specular product. Without a sphere map the order is: stage
        // 1 writes the temporary, stage 2 computes gradation times specular, stage 3 joins the
        // two, and s becomes 4.
        st[s - 1].resultToTemp = 1;
        st[s].resultToTemp = 0;
        // Blending carries the gradation's alpha times the specular alpha in the current alpha, as the
        // programmable paths blend: with the diffuse alpha there an opaque mesh lost its diffuse colour.
        const uint16_t alphaOp = blend == 0 ? kModulate : kSelect1;
        Ops(st[s], alphaOp, blend == 0 ? kTexture : kCurrent, blend == 0 ? kSpecular : kCurrent, kModulate, kTexture,
            kSpecular);
        Stage(st[s + 1], 0, 0, 0);
        // Joins the specular product with the saved diffuse result and takes the alpha back from
        // the temporary register. For a gradation alpha of 0.5 and a specular alpha of 1, blending
        // gives half of each colour.
        if (blend == 0) Ops(st[s + 1], kSelect1, kTemp, kCurrent, kBlendCurrentAlpha, kCurrent, kTemp);
        else Ops(st[s + 1], kSelect1, kTemp, kCurrent, kAdd, kTemp, kCurrent);
        s += 2;
      } else {
        ++s;
      }
    }
  }
  st[s].resultToTemp = 0;
  if (!Opaque(info)) {
    Stage(st[s], 0, 0, 0);
    FactorOps(st[s], mesh);
    ++s;
  }
  // The terminating stage is counted too: an opaque mesh with one texture ends with stageCount 2,
  // a translucent one with 3.
  Terminate(st[s]);
  info->stageCount = s + 1;
  ApplyStages(info, 0);
}

}  // namespace

// Must run before Model_D3D9_SetupMeshStates, which reads the blend fields, texture factor and
// specular flag left here. The selection is adjusted by addition to what the caller passes in, so
// it needs an unadjusted selection for each call. Returns false before any state is changed if the
// mesh's colours cannot be had.
bool Model_D3D9_PrepareMeshDraw(D3D9_MODEL_SHADER_SELECTION* selection, MDL_D3D9_MESH_DRAW_INFO* info, MDL_MESH* mesh,
                                int* specular) {
  const MDL_MATERIAL* m = mesh->Material;
  const MDL_MATERIAL_BASE* mb = m->Base;
  const int type = mb->Type;
  float colors[4][4];
  if (!Model_MeshMaterialColors(mesh, colors)) return false;
  // The rows of colors follow the member order of D3DMATERIAL9: diffuse, ambient, specular,
  // emissive. Row 2 is therefore the one the specular test below looks at.
  D3DMATERIAL9 material{Color(colors[0]), Color(colors[1]), Color(colors[2]), Color(colors[3]), m->Power};
  std::memcpy(LightState.materialExtension, m->TypeParam, sizeof LightState.materialExtension);
  SetMaterial(material);

  Graphics_D3D9_StateSetCullMode(DrawState.shadowMapDrawing ? 0 : mesh->Base->CullMode);
  AdditiveTint(mesh);

  info->separateAlphaBlendEnable = 0;
  info->srcBlendAlpha = info->destBlendAlpha = info->blendOpAlpha = -1;
  AlphaTestAndFactor(info, mesh);
  const int mul = mesh->Frame->Model->MulAlphaToColor != 0;
  // With the model's flag set the colour already carries its alpha, so the source factor is one. A
  // colour of 0.8 at alpha 0.5 arrives as 0.4, and multiplying by alpha again would darken it to
  // 0.2.
  const int src = mul ? D3DBLEND_ONE : D3DBLEND_SRCALPHA;
  // A shadow map draw is treated as mode 0, so the depth values written are not blended.
  switch (DrawState.shadowMapDrawing ? 0 : Model_EffectiveBlendMode(mesh)) {
    case 0: BlendOff(info); break;
    case 1: Blend(info, 1, src, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD); break;
    case 2: Blend(info, 1, src, D3DBLEND_ONE, D3DBLENDOP_ADD); break;
    case 3: Blend(info, 1, src, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT); break;
    case 4: case 11: Blend(info, 1, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD); break;
    case 10: Blend(info, 1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD); break;
    case 14: Blend(info, 1, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD); break;
    default: break;  // the blend fields stay as they are
  }

  const bool shaders = Graphics_BuiltinShadersReady() != 0;
  const MDL_MESH_BASE* base = mesh->Base;
  // Specular counts as present if it comes from the vertices or if a component of the material's
  // colour is above a small threshold. The result also goes into the shader selection below.
  int spec = base->SpecularFromVertex || colors[2][0] > 1e-5f || colors[2][1] > 1e-5f || colors[2][2] > 1e-5f;
  // The fixed-function toon stages take the specular colour as a stage argument instead.
  if (!shaders && Toon(type)) spec = 0;
  *specular = spec;
  Graphics_D3D9_StateSetSpecularEnable(spec);
  // The fixed-function toon stages read diffuse and specular as stage arguments, so both have to
  // come from the vertices whatever the mesh says.
  if (!shaders && Toon(type)) {
    Graphics_D3D9_StateSetDiffuseFromVertex(1);
    Graphics_D3D9_StateSetSpecularFromVertex(1);
  } else {
    Graphics_D3D9_StateSetDiffuseFromVertex(base->DiffuseFromVertex);
    Graphics_D3D9_StateSetSpecularFromVertex(base->SpecularFromVertex);
  }
  if (type >= 1 && type <= 8) Graphics_D3D9_SetLightingEnable(0);
  else if (type == MDL_MATERIAL_NORMAL) Graphics_SetLightingEnable(!LightState.lightingOff);

  // The four numbers are packed in mixed radix: each option is a digit with its own place value.
  // Adding a place value is only right while that digit is still zero, otherwise it carries into
  // the next option.
  int& V = selection->V;
  int& P = selection->P;
  int& B = selection->B;
  int& Q = selection->Q;
  if (type >= 3 && type <= 8) {
    // Unlit kinds: the lighting digits go.
    Q -= 2 * ((Q / 2) % 84);
    P -= 2 * ((P / 2) % 10);
    V -= 3840 * ((V / 3840) % 3);
    V -= 2 * ((V / 2) % 20);
    V -= 40 * ((V / 40) % 4);
    V -= 160 * ((V / 160) % 2);
    // Clears the lowest digit, which the specular step further down sets again if the mesh has
    // specular.
    V -= V % 2;
    P += 230400 * type;
  } else if (type == MDL_MATERIAL_TOON1) {
    // With a modulating diffuse gradation, an additive specular one and specular present, and no
    // other option, P grows by 1920 + 160 + 80 + 1 = 2161 and Q by 161280 + 1344 + 672 + 1 =
    // 163297.
    P += 1920, Q += 161280;
    if (m->ToonDiffuseBlendType == 2) P += 160, Q += 1344;
    if (m->ToonSpecularBlendType == 1 && spec) P += 80, Q += 672;
  } else if (type == MDL_MATERIAL_TOON2) {
    P += 2880, Q += 169344;
    if (m->SphereMapTexture >= 0) {
      // The digit is not the blend type itself: multiplying, type 2, is digit 1, and adding, type
      // 1, is digit 2. Any other type leaves it at zero, as if there were no sphere map.
      if (m->SphereMapBlendType == 2) P += 320, Q += 2688;
      else if (m->SphereMapBlendType == 1) P += 640, Q += 5376;
    }
  }
  // The second diffuse texture's blend type + 1, a type outside 0-3 blending by the texture's alpha.
  const int second = MDL_D3D11_SecondTextureDigit(m->DiffuseTextureCount, m->SecondBlendType);
  // A digit of 3, for example, adds 11520 to P and 48384 to Q.
  P += 3840 * second, Q += 16128 * second;
  if (mb->NormalMapCount > 0) V += 160, P += 20, B += 4, Q += 168;
  if (spec) V += 1, P += 1, Q += 1;
  if (m->SpecularMapCount > 0) P += 40, Q += 336;
  return true;
}

void Model_D3D9_SetupMeshStates(MDL_MODEL_BASE*, MDL_D3D9_MESH_DRAW_INFO* info, MDL_MESH* mesh, int mode,
                                int specular) {
  const int type = mesh->Material->Base->Type;
  // Repeats the toon rule for the path actually taken: a toon mesh drawn with mode 0 has its
  // specular in the stages, so the device must not add it a second time.
  Graphics_D3D9_StateSetSpecularEnable(mode == 0 && Toon(type) ? 0 : specular);
  float su, sv;
  const bool scaled = Model_DiffuseTextureScale(mesh, &su, &sv);
  if (mode == 1) ProgrammableStages(info, mesh, scaled, su, sv);
  else FixedFunctionStages(info, mesh, scaled, su, sv);
}

// Must come before Model_D3D9_SetupOutlineStates, which decides on the factor stage from the
// texture factor set here and replaces the stage count. Returns what the lighting call returns.
int Model_D3D9_BeginOutline(MDL_D3D9_MESH_DRAW_INFO* info, MDL_MESH* mesh, float outlineWidth) {
  const MDL_MATERIAL* m = mesh->Material;
  D3DMATERIAL9 material{};
  // Only the diffuse colour is set; ambient, specular and emissive stay zero, and the opacity
  // comes from the texture factor instead of this alpha.
  material.Diffuse = {m->OutlineColor[0], m->OutlineColor[1], m->OutlineColor[2], 1.0f};
  SetMaterial(material);
  const float width[4] = {outlineWidth, outlineWidth, outlineWidth, outlineWidth};
  SetLayer2(D3D9_CONST_VS_FLOAT, 42, width, 1);
  Graphics_D3D9_StateSetCullMode(2);
  AdditiveTint(mesh);
  AlphaTestAndFactor(info, mesh);
  switch (Model_EffectiveBlendMode(mesh)) {
    case 0: BlendOff(info); break;
    // Unlike the mesh's own blending, the source factor is the source alpha whatever the model's
    // multiply-alpha flag says.
    case 1: case 10: Blend(info, 1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD); break;
    case 2: Blend(info, 1, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD); break;
    case 4: case 11: Blend(info, 1, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD); break;
    default: break;  // 3, 5-9 and above 11: the blend fields stay as they are
  }
  info->stageCount = 1;
  Graphics_D3D9_StateSetSpecularEnable(0);
  return Graphics_D3D9_SetLightingEnable(0);
}

void Model_D3D9_SetupOutlineStates(MDL_MODEL_BASE*, MDL_D3D9_MESH_DRAW_INFO* info, MDL_MESH* mesh, int mode) {
  const int graph = GraphA();
  MDL_D3D9_STAGE* st = info->stages;
  if (mode == 1) {
    info->stageCount = 3;
    st[0].texture = graph;
    st[0].texCoordIndex = 0;
    ApplyStages(info, 1);
    Graphics_D3D9_StateResetTexCoordIndex();
    return;
  }
  Stage(st[0], graph, 0, 0);
  // The outline has no texture of its own, so the no-texture graph is multiplied by the diffuse
  // colour, followed by the factor stage if the outline is not opaque.
  Ops(st[0], kModulate, kTexture, kDiffuse, kModulate, kTexture, kDiffuse);
  int s = 1;
  if (!Opaque(info)) {
    Stage(st[1], 0, 0, 0);
    FactorOps(st[1], mesh);
    s = 2;
  }
  Terminate(st[s]);
  info->stageCount = s + 1;
  ApplyStages(info, 0);
}

}  // namespace VuZor
