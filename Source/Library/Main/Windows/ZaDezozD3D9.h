// The Direct3D 9 side of 3D models: the bodies of the model dispatch.
#pragma once

#include "ZaDezoz.h"

namespace VuZor {

int Model_D3D9_SetMeshRenderState(MDL_MODEL* model);
void Model_D3D9_DrawMesh(MDL_MESH* mesh, int listIndex);
int Model_D3D9_UpdateVertexBuffer(int modelHandle);
int Model_D3D9_SetupVertexBuffers(int baseHandle, int request, int async);
int Model_D3D9_CreateVertexBuffer(int modelHandle, int async);
int Model_D3D9_FreeBaseData(MDL_TRIANGLE_LIST_BASE* list);
int Model_D3D9_TerminateVertexBuffers(int baseHandle);
int Model_D3D9_TerminateOneVertexBuffer(int modelHandle);
int Model_D3D9_BuiltinShadersReady();

// Fills the back end's row of the model dispatch; called by the back end's start.
void Model_D3D9_RegisterBodies();

// Blend and stage description handed to the back end for one mesh draw (16 stages at least).
struct MDL_D3D9_STAGE {
  int texture;        // graph handle, 0 none
  int texCoordIndex;  // -1 leave
  int resultToTemp;   // -1 leave, 1 write the stage result to the temporary register
  unsigned short alphaArg1, alphaArg2, alphaOp, colorArg1, colorArg2, colorOp;  // 0xFFFF leave
};
struct MDL_D3D9_MESH_DRAW_INFO {
  int alphaTestEnable, alphaRef, alphaFunc, alphaBlendEnable, separateAlphaBlendEnable;
  int textureFactor;
  int srcBlend, destBlend, blendOp;
  int srcBlendAlpha, destBlendAlpha, blendOpAlpha;  // -1 leave
  int stageCount;
  MDL_D3D9_STAGE stages[16];
};
// The four model shader selection values (vertex, pixel, blend, pixel-lighting pixel).
struct D3D9_MODEL_SHADER_SELECTION {
  int V, P, B, Q;
};

// Material and stage set-up of one mesh draw.
bool Model_D3D9_PrepareMeshDraw(D3D9_MODEL_SHADER_SELECTION* selection, MDL_D3D9_MESH_DRAW_INFO* info, MDL_MESH* mesh,
                                int* specular);
void Model_D3D9_SetupMeshStates(MDL_MODEL_BASE* base, MDL_D3D9_MESH_DRAW_INFO* info, MDL_MESH* mesh, int mode,
                                int specular);
int Model_D3D9_BeginOutline(MDL_D3D9_MESH_DRAW_INFO* info, MDL_MESH* mesh, float outlineWidth);
void Model_D3D9_SetupOutlineStates(MDL_MODEL_BASE* base, MDL_D3D9_MESH_DRAW_INFO* info, MDL_MESH* mesh, int mode);

// Software vertex copy and outline vertices of a list drawn without shaders.
bool Model_D3D9_CreateSoftwareVertices(MDL_TRIANGLE_LIST_BASE* list);
bool Model_D3D9_CreateOutlineVertices(MDL_TRIANGLE_LIST_BASE* list);
void Model_D3D9_ApplyToonLighting(MDL_TRIANGLE_LIST_BASE* list, unsigned char renormalise, const float* world4x4);
// CPU work on the copy before a fixed-function draw; false when the copy (or outline buffer) cannot be
// had, and the list is then passed over.
bool Model_D3D9_PrepareRigidSoftVertices(MDL_MESH* mesh, MDL_TRIANGLE_LIST_BASE* listBase, MDL_TRIANGLE_LIST* list,
                                         MDL_FRAME* frame);
bool Model_D3D9_PrepareSkinnedSoftVertices(MDL_MESH* mesh, MDL_TRIANGLE_LIST_BASE* listBase, MDL_TRIANGLE_LIST* list,
                                           MDL_FRAME* frame);
bool Model_D3D9_BuildOutlineVertices(MDL_MESH* mesh, MDL_TRIANGLE_LIST_BASE* listBase, MDL_TRIANGLE_LIST* list,
                                     MDL_FRAME* frame, float width);

}  // namespace VuZor
