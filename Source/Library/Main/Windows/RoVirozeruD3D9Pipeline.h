// The Direct3D 9 back end's pipeline: the device-state cache, the draw settings and draw preparation,
// the system-memory vertex batch, the built-in shaders, vertex declarations and the layered
// shader-constant store, lights and fog, the stage set-up, and the capability and format report.
#pragma once

#include <string>

#include <cstdint>

#include "RoVirozeruD3D9.h"
#include "RoVirozeruD3D11.h"
#include "RoVirozeruD3D11Shader.h"
#include "RoVirozeruD3D9Stages.h"
#include "RoVirozeruDrawFlags.h"
#include "VzBaseImage.h"

namespace VuZor {

struct MATRIX_F;
struct LIGHT_PARAMS;
struct GRAPH_RECORD;

// ---- The device-state cache ---------------------------------------------------------------------

struct D3D9_STAGE_STATE {
  IDirect3DBaseTexture9* texture;
  int texCoordIndex;
  int resultTemp;
  int16_t alphaArg1, alphaArg2, alphaOp, colorArg1, colorArg2, colorOp;
};

struct D3D9_DEVICE_STATE {
  int force;    // send everything, skip the flushes
  int changed;  // something that matters to drawing changed since the last preparation

  int alphaTestEnable, alphaRef, alphaFunc, alphaBlendEnable, separateAlphaBlendEnable;
  uint32_t textureFactor;
  int srcBlend, destBlend, blendOp, srcBlendAlpha, destBlendAlpha, blendOpAlpha;
  int stagesInUse;
  D3D9_STAGE_STATE stages[16];

  int cullMode;  // library value: 0 none, 1 counter-clockwise, 2 clockwise
  uint32_t depthBias;  // float bits
  int drawMode;  // 0 point, 1 linear, 2 anisotropic, 3 mixed
  int fillMode, shadeMode, zEnable, zFunc, zWrite;
  float factorFloats[4];

  int fogEnable, fogVertexMode;
  uint32_t fogColor;
  float fogStart, fogEnd, fogDensity;

  float ambient[4];
  int highestLight;
  int lightEnable[256];
  D3DLIGHT9 lights[256];
  int lighting;
  D3DMATERIAL9 material;
  uint32_t materialExtension[4];
  int diffuseFromVertex, specularFromVertex, specularEnable;

  int maxAnisotropy[16];
  int maxAnisotropyAll;  // -1 after a single sampler was changed
  int magFilter[16], minFilter[16], mipFilter[16];
  int addressU[16], addressV[16], addressW[16];

  int textureTransformUse[8];
  D3DMATRIX textureTransform[8];

  DWORD fvf;  // 0 when a declaration is bound
  IDirect3DIndexBuffer9* indexBuffer;
  int vertexShaderKind, pixelShaderKind;  // 0 none or a user shader; else the built-in family
  IDirect3DPixelShader9* pixelShader;
  IDirect3DVertexDeclaration9* declaration;
  IDirect3DVertexShader9* vertexShader;
  IDirect3DVertexBuffer9* vertexBuffer;
  int vertexStride;
  IDirect3DSurface9* renderTargets[8];
  D3DVIEWPORT9 viewport;
  RECT scissor;
};
extern D3D9_DEVICE_STATE D3D9State;

// What the back end keeps of the front's view of the device.
struct D3D9_FRONT_FLAGS {
  int shadersAvailable;  // the programmable-shader flag: built-in shaders made
  int targetHasAlpha;    // the draw target is a graph with an alpha channel
  int drawCalls;         // device draws this frame
  int modelVertexBase, modelPixelLightVertexBase, modelFogBase, modelPixelLightPixelBase;
  int pixelLightingNeeded;
};
extern D3D9_FRONT_FLAGS D3D9Front;

// Cached setters: 0, or -1 for a bad argument or without a device where the Part says so.
int Graphics_D3D9_StateSetCullMode(int mode);
int Graphics_D3D9_StateSetDepthBias(uint32_t bias);
int Graphics_D3D9_StateSetFillMode(int mode);
int Graphics_D3D9_StateSetShadeMode(int mode);
int Graphics_D3D9_StateSetSpecularEnable(int flag);
int Graphics_D3D9_StateSetDiffuseFromVertex(int flag);
int Graphics_D3D9_StateSetSpecularFromVertex(int flag);
int Graphics_D3D9_StateSetDepthEnable(int value);
int Graphics_D3D9_StateSetDepthFunc(int func);
int Graphics_D3D9_StateSetDepthWrite(int flag);
int Graphics_D3D9_SetLightingEnable(int flag);
int Graphics_D3D9_StateSetAmbient(uint32_t color);
int Graphics_D3D9_StateSetFogEnable(int flag);
int Graphics_D3D9_StateSetFogVertexMode(int mode);
int Graphics_D3D9_StateSetFogColor(uint32_t color);
int Graphics_D3D9_StateSetFogStartEnd(float start, float end);
int Graphics_D3D9_StateSetFogDensity(float density);
int Graphics_D3D9_StateSetMaterial(const D3DMATERIAL9* material);
int Graphics_D3D9_StateSetLight(int index, const D3DLIGHT9* light);
int Graphics_D3D9_StateSetLightEnable(int index, int flag);
int Graphics_D3D9_StateSetDrawMode(int mode);
int Graphics_D3D9_StateSetSamplerFilter(int sampler, int kind, int value);
int Graphics_D3D9_StateSetMaxAnisotropy(int value, int sampler);
int Graphics_D3D9_StateSetAddressU(int mode, int sampler);
int Graphics_D3D9_StateSetAddressV(int mode, int sampler);
int Graphics_D3D9_StateSetAddressW(int mode, int sampler);
int Graphics_D3D9_StateSetTextureAddress(int mode, int sampler);
int Graphics_D3D9_StateSetAddressUVW(int u, int v, int w, int sampler);
int Graphics_D3D9_StateSetTextureTransform(int use, const D3DMATRIX* matrix, int stage);
int Graphics_D3D9_StateResetTexCoordIndex();
int Graphics_D3D9_StateSetFvf(DWORD fvf);
int Graphics_D3D9_StateSetVertexDecl(IDirect3DVertexDeclaration9* declaration);
int Graphics_D3D9_StateSetVertexDeclByType(int kind, int variant, int count);
int Graphics_D3D9_StateSetVertexShader(IDirect3DVertexShader9* shader, int kind);
int Graphics_D3D9_StateSetPixelShader(IDirect3DPixelShader9* shader, int kind);
int Graphics_D3D9_StateSetVertexShaderHandle(int handle);
int Graphics_D3D9_StateSetPixelShaderHandle(int handle);
int Graphics_D3D9_StateClearVertexShader(int keepBuiltin);
int Graphics_D3D9_StateClearPixelShader(int keepBuiltin);
int Graphics_D3D9_StateSetVertexBuffer(IDirect3DVertexBuffer9* buffer, int stride);
int Graphics_D3D9_StateSetIndexBuffer(IDirect3DIndexBuffer9* buffer);
int Graphics_D3D9_StateSetRenderTarget(IDirect3DSurface9* surface, int index);
int Graphics_D3D9_StateSetViewport(const D3DVIEWPORT9* viewport);
int Graphics_D3D9_StateSetViewportRect(int left, int top, int right, int bottom);
int Graphics_D3D9_StateSetScissorRect(const RECT* rect);

// Draws what the batch holds (and a deferred model mesh) before a state it was queued under changes.
void Graphics_D3D9_FlushBatchAndModel();

// Bulk operations.
int Graphics_D3D9_InitDeviceState();
int Graphics_D3D9_StateApplyBaseStates();
int Graphics_D3D9_StateReapplyAll();
int Graphics_D3D9_StateRestoreAfterReset();
// Forgets the bound pipeline objects without device calls (a new device).
void Graphics_D3D9_StateForgetObjects();

// The first texture of a graph image, of a Graph handle (finished first when still loading), and a
// ShadowMap handle's texture; null when there is none.
struct GRAPH_ORIG_IMAGE;
IDirect3DBaseTexture9* Graphics_D3D9_ImageTexture(const GRAPH_ORIG_IMAGE* image);
IDirect3DBaseTexture9* Graphics_D3D9_GraphTexture(int graphHandle);
IDirect3DBaseTexture9* Graphics_D3D9_ShadowMapTexture(int shadowMapHandle);

// ---- Draw settings, draw preparation and the batch --------------------------------------------------

struct D3D9_DRAW_SETTINGS {
  DRAW_FLAGS lastFlags;  // 0 = none
  int alphaChannel, transparentColor;
  int alphaTestFunc, alphaTestRef;  // override, -1 = none
  int blendMode;
  int customBlend[7];  // enable, source, destination, operation, source alpha, destination alpha, alpha operation
  int programNeeded, texturesChanged;
  int keepDestAlpha, ignoreTextureColor, colorModulate, alphaModulate;
  int blendGraphType;  // 0, 1 or 2
  int blendGraphValue;  // type 0
  int blendGraphBorder, blendGraphRange;  // type 1
  float blendWidth, blendHeight, blendInvWidth, blendInvHeight;
  IDirect3DBaseTexture9* blendTexture;
  IDirect3DBaseTexture9* mainTexture;
};
extern D3D9_DRAW_SETTINGS D3D9DrawSettings;

constexpr int D3D9_BATCH_COLOR_BYTES = 64512;
constexpr int D3D9_BATCH_BYTES = 65536;
struct D3D9_VERTEX_BATCH {
  uint8_t colorArray[D3D9_BATCH_COLOR_BYTES];  // VTX2D_COLOR
  uint8_t texArray[D3D9_BATCH_BYTES];          // VTX2D_TEX
  uint8_t tex2Array[D3D9_BATCH_BYTES];         // VTX2D_TEX2
  uint8_t array3D[D3D9_BATCH_BYTES];           // VTX3D_COLOR and VTX3D_TEX
  uint8_t* starts[2][3];  // by dimension (0 2D, 1 3D) and column
  int dimension, column;
  int count;
  int primitiveType;  // D3DPRIMITIVETYPE
  uint8_t* writePos;
  int skip;  // vertices are dropped instead of drawn
  uint32_t drawColor;  // 0xAARRGGBB the bodies write
};
extern D3D9_VERTEX_BATCH D3D9Batch;
constexpr int D3D9_BatchStrides[5] = {20, 28, 40, 16, 24};
constexpr int D3D9_BatchFormatIds[5] = {1, 2, 3, 5, 6};
// Vertices of a vertex type (dimension x 3 + column) that fit in its array.
int Graphics_D3D9_BatchCapacity(int type);

void Graphics_D3D9_PrepareDraw(DRAW_FLAGS flags);
int Graphics_D3D9_PrepareShaderDraw(DRAW_FLAGS flags, int vertexType, int twoDimensional, int layer);
int Graphics_D3D9_SetUserBlendInfo(int mode, const int custom[7], int transparentColor, int alphaChannel);
int Graphics_D3D9_SetAlphaTest(int func, int ref);
int Graphics_D3D9_SetColorModulate(int flag);
int Graphics_D3D9_SetAlphaModulate(int flag);
int Graphics_D3D9_SetIgnoreTextureColor(int flag);
int Graphics_D3D9_SetKeepDestAlpha(int flag);
int Graphics_D3D9_SetBlendGraphParam(int type, const int* params);
int Graphics_D3D9_SetDrawTexture(IDirect3DBaseTexture9* texture);
int Graphics_D3D9_SetBlendTexture(IDirect3DBaseTexture9* texture, int width, int height);
int Graphics_D3D9_SetVertexFormatByType(int id);
int Graphics_D3D9_FlushVertexBatch(int posted);
// Switches the batch to a vertex array (skip flag cleared), the write position at its start.
void Graphics_D3D9_BatchSelect(int dimension, int column);
// The start values of the draw settings and the batch bookkeeping.
void Graphics_D3D9_ResetDrawSettings();

// ---- Built-in shaders, declarations and the constant store --------------------------------------------

struct D3D9_SHADER_CODE {
  int expanded;
  void* baseMemory;
  void* tableMemory;
  void* secondMemory;
  ARCHIVE_CONTEXT baseArchive;
  ARCHIVE_CONTEXT secondArchive;
  SHADER_CODE_ENTRY table[D3D9_CODE_TABLE_COUNT];
  // The model variant index tables and their reverse tables.
  LIGHT_COMBINATION_TABLES lights;
};
extern D3D9_SHADER_CODE D3D9ShaderCode;

constexpr int D3D9_MODEL_PIXEL_LIGHT_VS = 48;
constexpr int D3D9_MODEL_VS = 12 + 3 + 12 + 3840;
constexpr int D3D9_MODEL_PS = 9 + 1 + 12 + 1 + 4 + 5 + 7680 + 1600;
constexpr int D3D9_MODEL_PIXEL_LIGHT_PS = 6720 + 32256;
constexpr int D3D9_FURTHER_SLOTS = 8 + 2352 + 2 + 4 + 640 + 1 + 7 + 560;

struct D3D9_SHADER_OBJECTS {
  IDirect3DVertexShader9* base2DVertex;
  IDirect3DPixelShader9* pixelNoTex[14];
  IDirect3DPixelShader9* pixelTex[224];
  IDirect3DPixelShader9* maskBlend;
  IDirect3DPixelShader9* maskChannel[4];
  IDirect3DPixelShader9* maskChannelReverse[4];
  IDirect3DVertexShader9* modelPixelLightVertex[D3D9_MODEL_PIXEL_LIGHT_VS];
  IDirect3DVertexShader9* modelVertex[D3D9_MODEL_VS];
  IDirect3DPixelShader9* modelPixel[D3D9_MODEL_PS];
  IDirect3DPixelShader9* modelPixelLightPixel[D3D9_MODEL_PIXEL_LIGHT_PS];
  IUnknown* further[D3D9_FURTHER_SLOTS];
  IDirect3DVertexDeclaration9* declarations[12];  // by library vertex-format id
  IDirect3DVertexDeclaration9* modelDeclarations[54];  // kind x 27 + variant x 9 + count
};
extern D3D9_SHADER_OBJECTS D3D9Shaders;

// The model drawing's compiled code per variant (null: no shader); the model module fills them.
struct D3D9_MODEL_SHADER_CODE_TABLE {
  const DWORD* pixelLightVertex[D3D9_MODEL_PIXEL_LIGHT_VS];
  const DWORD* vertex[D3D9_MODEL_VS];
  const DWORD* pixel[D3D9_MODEL_PS];
  const DWORD* pixelLightPixel[D3D9_MODEL_PIXEL_LIGHT_PS];
};
extern D3D9_MODEL_SHADER_CODE_TABLE D3D9ModelShaderCode;
// The groups of the model code table. A slot's code is made on the first ask from the slot's digits
// (null: no program); the made texts are freed with the shader code.
enum {
  D3D9_MODEL_GROUP_PIXEL_LIGHT_VERTEX = 0,
  D3D9_MODEL_GROUP_VERTEX = 1,
  D3D9_MODEL_GROUP_PIXEL = 2,
  D3D9_MODEL_GROUP_PIXEL_LIGHT_PIXEL = 3,
};
const DWORD* Graphics_D3D9_ModelShaderCode(int group, int slot);
void Graphics_D3D9_FreeModelShaderCode();
// Whether a slot has a program, and its text (may be null).
bool Graphics_D3D9_ModelSwitchesOf(int group, int slot, std::string* text);

// Shader slot numbers of the built-in names.
inline int D3D9_NoTexSlot(int kind, int alpha) { return kind * 2 + alpha; }
inline int D3D9_TexSlot(int b, int t, int c, int g, int a) { return (((b * 7 + t) * 2 + c) * 2 + g) * 2 + a; }

// The packed texts, made by the build (decoded in place on first use, so writable).
extern char D3D9_ShaderCode_Base[];
extern char D3D9_ShaderCode_Table[];
extern char D3D9_ShaderCode_Second[];

int Graphics_D3D9_UnpackShaderCode();
int Graphics_D3D9_FreeShaderCode();
void Graphics_D3D9_CreateBaseShaders();
int Graphics_D3D9_ReleaseBaseShaders();
int Graphics_D3D9_SetupModelShader(int vertexCode, int pixelLightVertex, int pixelCode, int pixelLightPixel);
void Graphics_D3D9_RefreshModelShaderIndex();
// Where a model variant code's shader lives: its slot in modelVertex (sm3: the device has shader
// model 3.0 vertex shaders), in modelPixel, and a pixel-lighting pixel code's slot in
// modelPixelLightPixel.
int Graphics_D3D9_ModelVertexSlot(int code, int sm3);
int Graphics_D3D9_ModelPixelSlot(int code, int sm3);
int Graphics_D3D9_ModelPixelLightPixelSlot(int code);
void Graphics_D3D9_CreateVertexDeclarations();
int Graphics_D3D9_ReleaseVertexDeclarations();
// The elements of a model layout (kind 0 or 1, skinning variant 0 to 2, 0 to 8 coordinate sets), end
// marker included; returns their count with it.
int Graphics_D3D9_ModelLayoutElements(int kind, int variant, int count, D3DVERTEXELEMENT9* out);
// The elements of library vertex-format id 0 to 11, end marker included.
int Graphics_D3D9_LibraryLayoutElements(int id, D3DVERTEXELEMENT9* out);

// The constant store.
enum : int {
  D3D9_CONST_VS_FLOAT,
  D3D9_CONST_VS_INT,
  D3D9_CONST_VS_BOOL,
  D3D9_CONST_PS_FLOAT,
  D3D9_CONST_PS_INT,
  D3D9_CONST_PS_BOOL,
  D3D9_CONST_KIND_COUNT
};
struct D3D9_CONSTANT_LAYER {
  uint16_t ranges[256][2];  // first register, end register (exclusive)
  int rangeCount;
  int registerCount;
  int registerSize;
  uint8_t values[4096];
};
struct D3D9_SHADER_CONSTANTS {
  int active[4];
  int mask;
  D3D9_CONSTANT_LAYER layers[24];  // kind x 4 + layer
  uint8_t set[6][4][256];
  D3D9_CONSTANT_LAYER device[6];
  uint8_t owner[6][256];  // 255 = none
};
extern D3D9_SHADER_CONSTANTS D3D9ShaderConstants;

int Graphics_D3D9_ShaderConstReset(D3D9_SHADER_CONSTANTS* store);
int Graphics_D3D9_ShaderConstSet(D3D9_SHADER_CONSTANTS* store, int kind, int layer, int first, const void* values,
                                 int count, int mark);
int Graphics_D3D9_ShaderConstClear(D3D9_SHADER_CONSTANTS* store, int kind, int layer, int first, int count);
void Graphics_D3D9_ShaderConstSetLayerMask(D3D9_SHADER_CONSTANTS* store, int mask);
int Graphics_D3D9_ShaderConstMarkRange(D3D9_CONSTANT_LAYER* block, int add, int first, int count);
void Graphics_D3D9_ShaderConstApply(D3D9_SHADER_CONSTANTS* store, int kind, int first, const void* values, int count);
// Layer 0 of the fixed-function emulation, with range marking: four floats a register.
void Graphics_D3D9_SetVertexConstants(int first, const float* values, int count);
void Graphics_D3D9_SetPixelConstants(int first, const float* values, int count);
void Graphics_D3D9_SetVertexBool(int index, int value);

// ---- Lights, material, matrices and fog --------------------------------------------------------

void Graphics_D3D9_StateUpdateAmbientConstants();
// The base constants: vertex float register 0 and pixel float register 0.
void Graphics_D3D9_WriteBaseConstants();
int Graphics_D3D9_SetViewMatrix(const MATRIX_F* m);
int Graphics_D3D9_SetWorldMatrix(const MATRIX_F* m);
int Graphics_D3D9_SetViewMatrixEntry(const MATRIX_F* m);
int Graphics_D3D9_ApplyProjectionMatrix(const MATRIX_F* m);
int Graphics_D3D9_SetLightEnable(int index, int flag);
int Graphics_D3D9_SetLightState(int index, const LIGHT_PARAMS* params);
int Graphics_D3D9_SetFogColor(uint32_t color);
int Graphics_D3D9_SetFogEnable(int flag);
int Graphics_D3D9_ApplyFogEnable();
int Graphics_D3D9_SetFogMode(int mode);
int Graphics_D3D9_SetFogStartEnd(float start, float end);
int Graphics_D3D9_SetMaxAnisotropy(int value);
int Graphics_D3D9_SetTextureAddressModeUV(int u, int v, int sampler);
int Graphics_D3D9_SetTextureTransform(int use, const MATRIX_F* m, int stage);
int Graphics_D3D9_SetDrawAddColor(int red, int green, int blue);
int Graphics_D3D9_SetDrawMode(int mode);
int Graphics_D3D9_UpdateDiffuseColor();
int Graphics_D3D9_SetBlendGraph(GRAPH_RECORD* graph, int type, int param1, int param2);

// ---- The stage set-up ---------------------------------------------------------------------------

// A blend description: render states, stage count and stage records (texture: a device texture, or
// with handle resolution a Graph or ShadowMap handle in its first word).
struct D3D9_STAGE_SETUP_STAGE {
  void* texture;
  int texCoordIndex;
  int resultTemp;
  int16_t alphaArg1, alphaArg2, alphaOp, colorArg1, colorArg2, colorOp;
  int16_t spare;
};
struct D3D9_STAGE_SETUP {
  int alphaTestEnable, alphaRef, alphaFunc, alphaBlendEnable, separateAlphaBlendEnable;
  int textureFactor;
  int srcBlend, destBlend, blendOp, srcBlendAlpha, destBlendAlpha, blendOpAlpha;
  int stageCount;
  D3D9_STAGE_SETUP_STAGE stages[16];
};

// One row of the blend table: D3DBLEND / D3DBLENDOP values (-1 leave), pixel kind, blending and
// separate alpha, and the alpha test of textured draws.
struct D3D9_BLEND_ROW {
  int src, dst, op, srcAlpha, dstAlpha, opAlpha;
  int kind, blend, separate, textureAlphaTest;
};
extern const D3D9_BLEND_ROW D3D9_BlendTable[33];
// The library's blend-factor numbering (0-10) as D3DBLEND values; operations 0-4 go through it too.
extern const int D3D9_BlendFactors[11];

int Graphics_D3D9_StateApplyDrawStages(const D3D9_STAGE_SETUP* setup, int texturesOnly, int resolveHandles,
                                       int builtinPixelShader);
int Graphics_D3D9_StateSetUserBlendStages(const D3D9_STAGE_SETUP* setup, int texturesOnly, int resolveHandles,
                                          int builtinPixelShader);
// The border wipe's values for a border position and range: stage-0 and stage-1 alpha operations
// (-1 kept), the factor's alpha, and the alpha test (on, reference) with blending for ranges of 1.
struct D3D9_WIPE {
  int stage0AlphaOp, stage1AlphaOp, factorAlpha;
  int alphaTest, testRef, blend;
};
D3D9_WIPE Graphics_D3D9_WipeValues(int border, int range, int alphaFlag);

// ---- Capabilities and formats -------------------------------------------------------------------

const COLOR_FORMAT* Graphics_D3D9_GetFormatColorData(D3DFORMAT format);
int Graphics_D3D9_CheckDepthFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT targetFormat,
                                   D3DFORMAT depthFormat);
extern const D3DFORMAT D3D9_EXPLICIT_FORMAT_TABLE[23];
// Steps 1 to 11 of the capability and format set-up after a device is made: 0, or -1 when a required
// texture format is missing.
int Graphics_D3D9_SetupCapabilities();
const char* Graphics_D3D9_FormatName(D3DFORMAT format);

}  // namespace VuZor
