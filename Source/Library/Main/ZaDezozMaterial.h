// Material rules both back ends' model drawing share: the mesh's material colours under its colour
// scales, its effective blend mode and parameter, the graph a model texture supplies, and the scale of
// the first diffuse texture.
#pragma once

#include "ZaDezoz.h"

namespace VuZor {

// The material's diffuse, ambient, specular and emissive colours times the mesh's colour scales (when
// it has them); false, and nothing written, when the resulting diffuse alpha is 1e-7 or less.
bool Model_MeshMaterialColors(const MDL_MESH* mesh, float out[4][4]);
// The mesh's override unless it is -1, else the material's.
int Model_EffectiveBlendMode(const MDL_MESH* mesh);
int Model_EffectiveBlendParam(const MDL_MESH* mesh);
// The graph of a model texture: the user graph, the own graph, the base's second image, the base's graph.
int Model_TextureGraph(const MDL_TEXTURE* texture);
// The graph of a sphere map: as above, but an own graph not usable for sphere mapping is passed over
// and a base without an image gives no-texture graph A (white) for multiplying (blend type 2), else B
// (black). The no-texture graphs are made when needed.
int Model_SphereTextureGraph(const MDL_MATERIAL* material, const MDL_TEXTURE* texture);
// Whether the material's first diffuse texture is scaled (U or V off 1 by more than 1e-4), with the
// scale; (1, 1) when it is not.
bool Model_DiffuseTextureScale(const MDL_MESH* mesh, float* scaleU, float* scaleV);

}  // namespace VuZor
