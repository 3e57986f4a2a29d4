// The Direct3D 11 model drawing's materials and textures: the mesh's material, blend and render
// states, the outline's, and the sixteen texture slots with their samplers.
#include <cmath>
#include <cstring>

#include "RoVirozeru.h"
#include "RoVirozeruD3D11Pipeline.h"
#include "RoVirozeruD3D11Resource.h"
#include "RoVirozeruLight.h"
#include "RoVirozeruMatrix.h"
#include "RoVirozeruState.h"
#include "ZaDezozD3D11Draw.h"
#include "ZaDezozMaterial.h"

namespace VuZor {

namespace {

// Direct3D 11 filters of the texture filter modes point, linear and anisotropic.
int FilterCode(int mode) { return mode == 1 ? 0x15 : mode == 2 ? 0x55 : 0x00; }
// Value of D3D11_TEXTURE_ADDRESS_CLAMP. The model's own textures carry U and V modes only, so W
// takes this one.
constexpr int kClamp = 3;

// Shared by the surface and outline set-up, so both passes fade and tint alike. The factor's alpha
// is the blend parameter times the opacity over 255: a parameter of 204 at opacity 0.5 gives 0.4.
// Factor and tint are set before the mode is looked at, so they change even for a mode the switch
// doesn't list.
void SetFactorTintBlend(const MDL_MESH* mesh) {
  const MDL_MATERIAL* m = mesh->Material;
  const int param = Model_EffectiveBlendParam(mesh);
  const float factor[4] = {1.0f, 1.0f, 1.0f, float(param) * mesh->Effective.Opacity / 255.0f};
  Graphics_D3D11_StateSetFactorColor(factor);
  Graphics_SetAdditiveTint(m->AddColor[0], m->AddColor[1], m->AddColor[2]);
  const int special = ModelState.SpecialDrawMode == 1;
  // Shadow map drawing and the special mode ignore the mesh's own blend mode and take mode 0.
  const int mode = DrawState.shadowMapDrawing || special ? 0 : Model_EffectiveBlendMode(mesh);
  // The alpha-output option: what ordinary draws pass as the blend's last value.
  const int alphaOutput = D3D11DrawSettings.keepDestAlpha;
  // Models that multiply colour by alpha need other device modes for 1 and 2: 17 and 18. Mode 3
  // maps to 16 either way.
  const int multiply = mesh->Frame->Model->MulAlphaToColor != 0;
  int device, last;
  switch (mode) {
    // The condition groups as (!special && alphaOutput) ? 1 : 0, so the special mode gives 0
    // whatever the option says. The cases below pass the option's value on unchanged.
    case 0: case 4: case 10: case 11: case 14: device = mode, last = !special && alphaOutput ? 1 : 0; break;
    case 1: device = multiply ? 17 : 1, last = alphaOutput; break;
    case 2: device = multiply ? 18 : 2, last = alphaOutput; break;
    case 3: device = 16, last = alphaOutput; break;
    default: return;  // the blend state stays
  }
  const int values[9] = {device, 0, 1, 0, 0, 1, 0, 0, last};
  Graphics_D3D11_StateSetBlendMode(values);
}

void SetMaterial(const D3D11_MATERIAL_CACHE& material) {
  // The front sends its own material again before the next ordinary draw.
  LightState.materialChanged = 1;
  D3D11State.changed = 1;
  Graphics_D3D11_StateSetMaterial(&material);
}

// Sets addressing and filter together, so a slot doesn't keep half of the sampler an earlier mesh
// left there.
void SetSampler(int slot, int u, int v, int filter) {
  Graphics_D3D11_StateSetAddressUVW(u, v, kClamp, slot);
  Graphics_D3D11_StateSetSampleFilter(filter, slot);
}

// A model texture's view, with its sampler on `slot`.
ID3D11ShaderResourceView* TextureSlot(const MDL_MODEL* model, int index, int slot) {
  // The index isn't checked here: callers test the count or the sign of the index first.
  const MDL_TEXTURE* t = &model->Textures[index];
  SetSampler(slot, t->AddressU, t->AddressV, FilterCode(t->FilterMode));
  return Model_D3D11_GetTextureView(t);
}

// Gives null when the shadow map has no texture; the slot is then bound empty.
ID3D11ShaderResourceView* ShadowMapView(int handle) {
  D3D11_SHADOWMAP_TEXTURE* t = Graphics_D3D11_ShadowMapTexture(Graphics_GetShadowMapRecord(handle, 0));
  return t ? t->view : nullptr;
}

}  // namespace

// Takes the view of the first tile alone, so a graph split over several tiles is seen through that
// one. An unknown handle or a graph without tiles gives null, which callers may bind as an empty
// slot.
ID3D11ShaderResourceView* Model_D3D11_GetGraphView(int graph) {
  GRAPH_RECORD* g = Graphics_GetGraphRecord(graph, 0);
  if (!g || !g->Orig || g->Orig->TileCount < 1 || !g->Orig->Tiles) return nullptr;
  const D3D11_ORIG_TEXTURE* t = Graphics_D3D11_TileTexture(&g->Orig->Tiles[0]);
  return t ? t->view : nullptr;
}

ID3D11ShaderResourceView* Model_D3D11_GetNoTextureView() {
  if (ModelState.NoTextureGraphA < 0) Model_SetupNoTextureHandle();
  return Model_D3D11_GetGraphView(ModelState.NoTextureGraphA);
}

ID3D11ShaderResourceView* Model_D3D11_GetTextureView(const MDL_TEXTURE* t) {
  return Model_D3D11_GetGraphView(Model_TextureGraph(t));
}

// Sends the surface's material, culling, blend and specular states. When the colours can't be had
// it returns false before setting any of these, so the states of the previous draw stay.
bool Model_D3D11_SetMeshMaterial(MDL_MESH* mesh) {
  const MDL_MATERIAL* m = mesh->Material;
  D3D11_MATERIAL_CACHE material = {};
  // Rows come in the order diffuse, ambient, specular, emissive, four floats each, hence the
  // 16-byte copies.
  float colors[4][4];
  if (!Model_MeshMaterialColors(mesh, colors)) return false;
  std::memcpy(material.diffuse, colors[0], 16);
  std::memcpy(material.ambient, colors[1], 16);
  std::memcpy(material.specular, colors[2], 16);
  std::memcpy(material.emissive, colors[3], 16);
  material.power = m->Power;
  std::memcpy(material.extension, m->TypeParam, sizeof material.extension);
  SetMaterial(material);
  // A shadow map is drawn with cull mode 0 instead of the mesh's own.
  Graphics_D3D11_StateSetCullMode(DrawState.shadowMapDrawing ? 0 : mesh->Base->CullMode);
  SetFactorTintBlend(mesh);
  // Specular stays on when the vertices supply it, even if the material's own colour is black.
  // Otherwise one of red, green or blue must pass 1e-5; the fourth component isn't looked at.
  const bool specular = mesh->Base->SpecularFromVertex || material.specular[0] > 1e-5f ||
                        material.specular[1] > 1e-5f || material.specular[2] > 1e-5f;
  Graphics_D3D11_StateSetSpecularEnable(specular ? 1 : 0);
  Graphics_D3D11_StateSetDiffuseFromVertex(mesh->Base->DiffuseFromVertex);
  Graphics_D3D11_StateSetSpecularFromVertex(mesh->Base->SpecularFromVertex);
  return true;
}

// Replaces the surface's material with the opaque outline colour; ambient, specular, emissive and
// power stay zero from the initialiser. The type parameters are read back from the current device
// state, so the surface's material must have been sent last, and the read has to come before
// SetMaterial.
void Model_D3D11_BeginOutline(MDL_MESH* mesh, float width) {
  const MDL_MATERIAL* m = mesh->Material;
  D3D11_MATERIAL_CACHE material = {};
  material.diffuse[0] = m->OutlineColor[0];
  material.diffuse[1] = m->OutlineColor[1];
  material.diffuse[2] = m->OutlineColor[2];
  material.diffuse[3] = 1.0f;
  // The type parameters stay those of the surface.
  std::memcpy(material.extension, D3D11State.material.extension, sizeof material.extension);
  SetMaterial(material);
  Graphics_D3D11_StateSetOutlineWidth(width);
  Graphics_D3D11_StateSetCullMode(2);
  SetFactorTintBlend(mesh);
  Graphics_D3D11_StateSetSpecularEnable(0);
}

// Collects the views in a local array and binds them in one call at the end. Slots 0 to 2 hold
// diffuse, normal and specular maps, 3 to 6 the toon textures, 7 the second diffuse texture and 8
// to 10 the shadow maps. A slot left null is bound as null, so no view of the previous mesh stays
// in it.
void Model_D3D11_SetMeshTextures(MDL_MESH* mesh) {
  const MDL_MATERIAL* m = mesh->Material;
  const MDL_MATERIAL_BASE* mb = m->Base;
  const MDL_FRAME* frame = mesh->Frame;
  const MDL_MODEL* model = frame->Model;
  ID3D11ShaderResourceView* views[16] = {};

  // Texture transform: the frame's matrix, the first texture's scale, or none.
  float su, sv;
  const bool scaled = Model_DiffuseTextureScale(mesh, &su, &sv);
  if (!frame->TexCoordMatrixSet && !scaled) {
    if (TransformState.textureTransformUse) TransformState.textureTransformSent = 0;
    Graphics_D3D11_StateSetTextureTransform(0, nullptr);
  } else {
    // Clears the mark that the front's own texture transform is on the device, since the model's
    // replaces it below.
    TransformState.textureTransformSent = 0;
    MATRIX_F t;
    if (frame->TexCoordMatrixSet)
      t = frame->TexCoordMatrix;
    else
      Math_MatrixSetIdentity(&t);
    // Scales the two diagonal terms and leaves the rest of a frame matrix, translation included,
    // as it is. From the identity, su = 2 and sv = 0.5 give a diagonal starting 2, 0.5.
    if (scaled) {
      t.m[0][0] *= su;
      t.m[1][1] *= sv;
    }
    Graphics_D3D11_StateSetTextureTransform(1, &t);
  }

  // Without a diffuse or specular map the no-texture view fills the slot, and its sampler is left
  // as it was. A missing normal map leaves slot 1 null instead.
  views[0] = m->DiffuseTextureCount > 0 ? TextureSlot(model, m->DiffuseTexture, 0) : Model_D3D11_GetNoTextureView();
  if (mb->NormalMapCount > 0) views[1] = TextureSlot(model, mb->NormalMapTexture, 1);
  views[2] = m->SpecularMapCount > 0 ? TextureSlot(model, m->SpecularMapTexture, 2) : Model_D3D11_GetNoTextureView();
  if (mb->Type == MDL_MATERIAL_TOON1 || mb->Type == MDL_MATERIAL_TOON2) {
    // A negative index isn't an error: it is handed to Model_GetDefaultToonTexture to pick a
    // default texture. The diffuse slot of a TOON2 material takes the no-texture view instead.
    if (m->ToonDiffuseTexture >= 0)
      views[3] = TextureSlot(model, m->ToonDiffuseTexture, 3);
    else
      views[3] = mb->Type == MDL_MATERIAL_TOON1 ? Model_D3D11_GetGraphView(Model_GetDefaultToonTexture(m->ToonDiffuseTexture))
                                                : Model_D3D11_GetNoTextureView();
    views[4] = m->ToonSpecularTexture >= 0
                   ? TextureSlot(model, m->ToonSpecularTexture, 4)
                   : Model_D3D11_GetGraphView(Model_GetDefaultToonTexture(m->ToonSpecularTexture));
    if (m->SphereMapTexture >= 0) {
      const MDL_TEXTURE* t = &model->Textures[m->SphereMapTexture];
      // The sphere map's graph depends on the material as well as the texture, so TextureSlot,
      // which knows the texture alone, can't serve here.
      const int graph = Model_SphereTextureGraph(m, t);
      views[5] = Model_D3D11_GetGraphView(graph);
      SetSampler(5, t->AddressU, t->AddressV, FilterCode(t->FilterMode));
    }
    views[6] = D3D11MaxBrightness.view;
    Graphics_D3D11_StateSetAddressUVW(kClamp, kClamp, kClamp, 6);
    Graphics_D3D11_StateSetSampleFilter(0x15, 6);
  }
  if (m->DiffuseTextureCount > 1) views[7] = TextureSlot(model, m->SecondTexture, 7);
  for (int i = 0; i < 3; ++i) {
    const int handle = DrawState.shadowMapSlot[i];
    // Zero or less means no shadow map in this slot; its view stays null.
    if (handle <= 0) continue;
    views[8 + i] = ShadowMapView(handle);
    Graphics_D3D11_StateSetAddressUVW(kClamp, kClamp, kClamp, 8 + i);
    Graphics_D3D11_StateSetSampleFilter(0x15, 8 + i);
  }
  // Slots 0 to 10 are bound even when empty. User textures can raise the count: one in slot 13
  // makes it 14, with 11 and 12 bound null if unused.
  int count = 11;
  if (ModelState.UseUserShaders) {
    for (int i = 0; i < 16; ++i) {
      const int handle = DrawState.userShaderTexture[i];
      ID3D11ShaderResourceView* view = Model_D3D11_GetGraphView(handle);
      // A user handle may name a graph or a shadow map; the graph is tried first. If neither gives
      // a view, the model's own texture keeps the slot.
      if (!view && Graphics_GetShadowMapRecord(handle, 0)) view = ShadowMapView(handle);
      if (!view) continue;
      views[i] = view;
      Graphics_D3D11_StateSetAddressUVW(DrawState.addressU[i], DrawState.addressV[i], DrawState.addressW[i], i);
      Graphics_D3D11_StateSetSampleFilter(FilterCode(DrawState.samplingMode), i);
      if (i + 1 > count) count = i + 1;
    }
  }
  Graphics_D3D11_StateSetPSResources(0, count, views);
}

}  // namespace VuZor
