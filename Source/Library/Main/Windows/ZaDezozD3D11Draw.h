// The Direct3D 11 model drawing: shader choice from the model table, the matrices in the constant
// buffers, the CPU skinning of free bones, materials and textures, and the mesh drawing itself.
#pragma once

#include <cstdint>

#include "VzMath.h"
#include "ZaDezoz.h"

struct ID3D11ShaderResourceView;

namespace VuZor {

// ---- Shader choice -------------------------------------------------------------------------------

// The first entry of each of the model table's 16 runs.
enum : int {
  MDL_D3D11_RUN_SPECIAL_PS = 0,       // 2
  MDL_D3D11_RUN_PIXEL_LIGHT_VS = 2,   // 48
  MDL_D3D11_RUN_PIXEL_TOON1_PS = 50,  // 192
  MDL_D3D11_RUN_PIXEL_TOON2_PS = 242, // 72
  MDL_D3D11_RUN_PIXEL_OTHER_PS = 314, // 240
  MDL_D3D11_RUN_TYPE_PS = 554,        // 18
  MDL_D3D11_RUN_OUTLINE_SHADOW_VS = 572,  // 6
  MDL_D3D11_RUN_OUTLINE_VS = 578,     // 24
  MDL_D3D11_RUN_SHADOW_VS = 602,      // 6
  MDL_D3D11_RUN_UNLIT_VS = 608,       // 24
  MDL_D3D11_RUN_LIT_VS = 632,         // 960
  MDL_D3D11_RUN_SHADOW_TOON_PS = 1592,  // 24
  MDL_D3D11_RUN_SINGLE_PS = 1616,     // 20
  MDL_D3D11_RUN_LIT_TOON1_PS = 1636,  // 320
  MDL_D3D11_RUN_LIT_TOON2_PS = 1956,  // 120
  MDL_D3D11_RUN_LIT_OTHER_PS = 2076,  // 400
};

// What the choice of one triangle list's programs depends on, as the small integers of the
// index rules.
struct MDL_D3D11_SHADER_KEY {
  int outline;        // the outline pass
  int specialMode;    // the model module's special draw mode is 1
  int shadowDrawing;  // drawing into a shadow map
  int lighting;       // the back end's lighting is on
  int K, N, A, F, S, T, Y, G, H, C;
  int P;   // enabled lights among the six slots
  int VL;  // vertex light configuration
  int PL;  // pixel light configuration
};
// A pair of entries of the model table; -1 where there is none.
struct MDL_D3D11_SHADER_PAIR {
  int vertex, pixel;
};
// The standard pair and, where one exists, the per-pixel-lighting pair (forced: the special draw
// mode, which must be used).
void MDL_D3D11_ChooseShaders(const MDL_D3D11_SHADER_KEY& key, MDL_D3D11_SHADER_PAIR* standard,
                             MDL_D3D11_SHADER_PAIR* perPixel, int* forced);
// VL and PL of the types (0 none, 1 point, 2 spot, 3 directional) of light slots 0, 1 and 2.
int MDL_D3D11_VertexLightConfig(int a, int b, int c);
int MDL_D3D11_PixelLightConfig(int a, int b, int c);
// Y of a material: 0 with at most one diffuse texture, else the second's blend type + 1, a type
// outside 0..3 counting as blend by the texture's alpha (type 0).
int MDL_D3D11_SecondTextureDigit(int diffuseTextureCount, int secondBlendType);

// ---- Matrices ------------------------------------------------------------------------------------

// The world matrix of a rigid list into the transform buffer, as the device takes it: as stored,
// rounded (keep-view) or world x view (the device's view then the identity).
int Model_D3D11_SetWorldMatrix(const MDL_MATRIX* matrix, int keepView);
// `count` bone matrices into the bone buffer; -1 and nothing written past its 54.
int Model_D3D11_WriteBoneMatrices(const MDL_MATRIX* const* matrices, int count, int keepView);
// The list's bone matrices; -1 for a list whose bones pass the buffer's 54 (not drawn).
int Model_D3D11_SetBoneMatrices(MDL_FRAME* frame, MDL_TRIANGLE_LIST_BASE* list, int keepView);
// Transforms a free-bone list on the CPU into its vertex image and uploads it, once per mesh draw.
int Model_D3D11_SkinFreeBoneVertices(MDL_FRAME_BASE* frameBase, MDL_TRIANGLE_LIST_BASE* list, MDL_FRAME* frame,
                                     MDL_TRIANGLE_LIST* modelList);

// Chooses, creates on first use and binds the programs and input layout of one list; 0 on failure.
int MDL_D3D11_ShaderSetup(MDL_MESH* mesh, int vertexKind, int outline);

// ---- Materials and textures ------------------------------------------------------------------------

bool Model_D3D11_SetMeshMaterial(MDL_MESH* mesh);
void Model_D3D11_SetMeshTextures(MDL_MESH* mesh);
void Model_D3D11_BeginOutline(MDL_MESH* mesh, float width);
ID3D11ShaderResourceView* Model_D3D11_GetGraphView(int graph);
ID3D11ShaderResourceView* Model_D3D11_GetNoTextureView();
ID3D11ShaderResourceView* Model_D3D11_GetTextureView(const MDL_TEXTURE* texture);

}  // namespace VuZor
