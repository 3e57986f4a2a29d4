// Material rules both back ends' model drawing share.
#include "ZaDezozMaterial.h"

#include <cmath>
#include <cstring>

namespace VuZor {

bool Model_MeshMaterialColors(const MDL_MESH* mesh, float out[4][4]) {
  const MDL_MATERIAL* m = mesh->Material;
  const MDL_DRAW_VALUES& e = mesh->Effective;
  const float* colors[4] = {m->Diffuse, m->Ambient, m->Specular, m->Emissive};
  if (e.ColorScaleSet) {
    // Written as a negated greater-than so that a NaN alpha is rejected like one of 1e-7 or less;
    // the test comes before any write to out.
    if (!(e.ColorScale[3] * m->Diffuse[3] > 1e-7f)) return false;
    // ColorScale is one run of 16 floats, four per colour in the order of colors: specular green
    // is c = 2, k = 1, so entry 9.
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k) out[c][k] = colors[c][k] * e.ColorScale[4 * c + k];
  } else {
    if (!(m->Diffuse[3] > 1e-7f)) return false;
    for (int c = 0; c < 4; ++c) std::memcpy(out[c], colors[c], 16);
  }
  return true;
}

int Model_EffectiveBlendMode(const MDL_MESH* mesh) {
  return mesh->BlendModeOverride != -1 ? mesh->BlendModeOverride : mesh->Material->BlendMode;
}

int Model_EffectiveBlendParam(const MDL_MESH* mesh) {
  return mesh->BlendParamOverride != -1 ? mesh->BlendParamOverride : mesh->Material->BlendParam;
}

int Model_TextureGraph(const MDL_TEXTURE* t) {
  const MDL_TEXTURE_BASE* b = t->Base;
  return t->UserGraphSet ? t->UserGraph : t->InUse ? t->OwnGraph : b->UseSecondImage ? b->SecondGraph : b->Graph;
}

int Model_SphereTextureGraph(const MDL_MATERIAL* m, const MDL_TEXTURE* t) {
  const MDL_TEXTURE_BASE* b = t->Base;
  if (t->UserGraphSet) return t->UserGraph;
  // An own graph barred from sphere use falls through to the base's images rather than ending the
  // search.
  if (t->InUse && !t->OwnGraphNoSphere) return t->OwnGraph;
  if (b->UseSecondImage) return b->SecondGraph;
  if (!b->NoImage) return b->Graph;
  // A negative graph A stands for neither graph being made yet; B is not tested by itself.
  if (ModelState.NoTextureGraphA < 0) Model_SetupNoTextureHandle();  // makes both no-texture graphs
  return m->SphereMapBlendType == 2 ? ModelState.NoTextureGraphA : ModelState.NoTextureGraphB;
}

bool Model_DiffuseTextureScale(const MDL_MESH* mesh, float* su, float* sv) {
  const MDL_MATERIAL* m = mesh->Material;
  *su = *sv = 1.0f;
  // Returns before DiffuseTexture is used as an index, with both scales already set to 1.
  if (m->DiffuseTextureCount <= 0) return false;
  const MDL_TEXTURE& t = mesh->Frame->Model->Textures[m->DiffuseTexture];
  // One axis off 1 is enough to return both: 2 and 1 pass, while 1.00005 on both counts as
  // unscaled.
  if (!(std::fabs(t.ScaleU - 1.0f) > 1e-4f || std::fabs(t.ScaleV - 1.0f) > 1e-4f)) return false;
  *su = t.ScaleU, *sv = t.ScaleV;
  return true;
}

}  // namespace VuZor
