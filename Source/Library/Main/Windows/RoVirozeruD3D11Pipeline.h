// The Direct3D 11 back end's pipeline: the device-state cache with its shared state objects and
// constant buffers, the draw settings and draw preparation, the 2D vertex batch, the built-in
// shader objects and input layouts, the copy pipeline, lights and matrices, and the capability and
// format report.
#pragma once

#include <cstdint>

#include "RoVirozeruD3D11.h"
#include "RoVirozeruDrawFlags.h"
#include "RoVirozeruD3D11Shader.h"
#include "VzBaseImage.h"

namespace VuZor {

struct MATRIX_F;
struct LIGHT_PARAMS;
struct MATERIAL_PARAMS;
struct SHADOWMAP_RECORD;

// One vertex type: its standard vertex program's name, stride and input elements.
struct D3D11_VERTEX_TYPE_RECORD {
  const char* shaderName;
  int stride;
  D3D11_INPUT_ELEMENT_DESC elements[11];
};
extern const D3D11_VERTEX_TYPE_RECORD D3D11_VertexTypes[VTX_TYPE_COUNT];
constexpr int D3D11_BATCH_BYTES = 65536;
inline int Graphics_D3D11_BatchCapacity(int type) { return D3D11_BATCH_BYTES / D3D11_VertexTypes[type].stride; }

// ---- The blend-mode table -----------------------------------------------------------------------

struct D3D11_BLEND_MODE_ROW {
  int kind;
  int enable;
  D3D11_BLEND src, dest;
  D3D11_BLEND_OP op;
  D3D11_BLEND srcAlpha, destAlpha;
  D3D11_BLEND_OP opAlpha;
  int zeroAlphaTest;
};
extern const D3D11_BLEND_MODE_ROW D3D11_BlendModeTable[33];
D3D11_BLEND Graphics_D3D11_BlendFactor(int libraryCode);
D3D11_BLEND_OP Graphics_D3D11_BlendOperation(int libraryCode);

// ---- Constant buffers ---------------------------------------------------------------------------

struct D3D11_CONSTANT_BUFFER {
  int size;
  ID3D11Buffer* buffer;
  uint8_t* copy;  // right behind the record, zeroed at creation
  int dirty;
  D3D11_CONSTANT_BUFFER* next;
  D3D11_CONSTANT_BUFFER* prev;
};

enum : int {
  D3D11_CB_LIGHTING,   // 768, vertex 0, pixel 0
  D3D11_CB_TRANSFORM,  // 256, vertex 1
  D3D11_CB_SHADOW,     // 288, vertex 2
  D3D11_CB_MODEL,      // 2592, vertex 3
  D3D11_CB_PIXEL,      // 80, pixel 1
  D3D11_CB_SHADOW_PARAM,  // 96, pixel 2
  D3D11_CB_FILTER,     // 1280, pixel 3
  D3D11_CB_COUNT
};
constexpr int D3D11_ConstantBufferSizes[D3D11_CB_COUNT] = {768, 256, 288, 2592, 80, 96, 1280};

// Byte offsets inside the shared buffers.
enum : int {
  D3D11_LIGHT_STRIDE = 112,
  D3D11_LIGHTING_MATERIAL_DIFFUSE = 672,
  D3D11_LIGHTING_MATERIAL_SPECULAR = 688,
  D3D11_LIGHTING_AMBIENT_EMISSIVE = 704,
  D3D11_LIGHTING_POWER = 720,
  D3D11_LIGHTING_FOG = 736,
  D3D11_LIGHTING_FOG_COLOR = 752,
  D3D11_TRANSFORM_VIEWPORT = 0,
  D3D11_TRANSFORM_PROJECTION = 64,
  D3D11_TRANSFORM_VIEW = 128,
  D3D11_TRANSFORM_WORLD = 176,
  D3D11_TRANSFORM_OUTLINE = 224,
  D3D11_TRANSFORM_DIFFUSE_FROM_VERTEX = 240,
  D3D11_TRANSFORM_SPECULAR_FROM_VERTEX = 244,
  D3D11_TRANSFORM_SPECULAR_ENABLE = 248,
  D3D11_SHADOW_TEXTURE_TRANSFORM = 192,
  D3D11_PIXEL_FACTOR = 0,
  D3D11_PIXEL_MULTIPLY = 16,
  D3D11_PIXEL_ALPHA_REF = 20,
  D3D11_PIXEL_ALPHA_FUNC = 32,
  D3D11_PIXEL_INTEGER = 36,
  D3D11_PIXEL_VARIANT = 48,
  D3D11_PIXEL_OPAQUE = 60,
  D3D11_PIXEL_ADD_COLOR = 64,
};

// ---- The device-state cache ---------------------------------------------------------------------

struct D3D11_LIGHT_CACHE {
  int type;
  float diffuse[4], specular[4], ambient[4];
  float position[3], direction[3];
  float range, falloff;
  float attenuation[3];
  float theta, phi;
};
struct D3D11_MATERIAL_CACHE {
  float diffuse[4], ambient[4], specular[4], emissive[4];
  float power;
  float extension[4];
};

struct D3D11_DEVICE_STATE {
  int force;
  int changed;

  int rasterizerChanged;
  D3D11_RASTERIZER_DESC rasterizerDesc;
  ID3D11RasterizerState* rasterizerState;
  int rasterizerOwned;
  ID3D11RasterizerState* rasterizerShared[64];

  int depthStencilChanged;
  D3D11_DEPTH_STENCIL_DESC depthStencilDesc;
  ID3D11DepthStencilState* depthStencilState;
  int depthStencilOwned;
  ID3D11DepthStencilState* depthStencilShared[36];

  int blendValues[9];  // mode, seven custom values, keep-destination-alpha
  int blendChanged;
  D3D11_BLEND_DESC blendDesc;  // raw description of mode -1
  ID3D11BlendState* blendState;
  int blendOwned;
  ID3D11BlendState* blendShared[66];

  int samplerAnyChanged;
  int samplerChanged[16];
  D3D11_SAMPLER_DESC samplerDesc[16];
  ID3D11SamplerState* samplerState[16];
  int samplerOwned[16];
  ID3D11SamplerState* samplerShared[11664];
  int filterIndexFilled;
  int filterIndex[256];  // filter value -> index, -1 outside the table

  int samplingMode;
  int maxAnisotropyAll;

  ID3D11ShaderResourceView* psViews[128];
  ID3D11Buffer* vsConstantBuffers[14];
  ID3D11Buffer* psConstantBuffers[14];
  int topology;
  ID3D11VertexShader* vertexShader;
  int vertexShaderOwned;
  ID3D11GeometryShader* geometryShader;
  ID3D11PixelShader* pixelShader;
  int pixelShaderOwned;
  ID3D11Buffer* indexBuffer;
  DXGI_FORMAT indexFormat;
  ID3D11InputLayout* inputLayout;
  ID3D11Buffer* vertexBuffer;
  int vertexStride;

  ID3D11Texture2D* targetTexture[8];
  D3D11_TEXTURE2D_DESC targetDesc[8];
  ID3D11RenderTargetView* targetView[8];
  ID3D11Texture2D* depthTexture;
  D3D11_TEXTURE2D_DESC depthDesc;
  ID3D11DepthStencilView* depthView;
  D3D11_VIEWPORT viewport;

  int alphaTestFunc;
  int alphaTestRef;
  int textureTransformMode;
  float textureTransform[4][4];

  int fogEnable;
  int fogMode;
  uint32_t fogColor;
  float fogStart, fogEnd, fogDensity;
  float globalAmbient[4];
  int highestLight;
  int lightEnable[6];
  D3D11_LIGHT_CACHE lights[6];
  int lightingEnable;
  // Models light per pixel whenever their program pair for it exists. No setting raises it here;
  // a device below feature level 10 clears it.
  int pixelLighting;
  int specularEnable;
  D3D11_MATERIAL_CACHE material;
  int diffuseFromVertex;
  int specularFromVertex;
  float outlineWidth;

  D3D11_CONSTANT_BUFFER* constantBuffers[D3D11_CB_COUNT];
};
extern D3D11_DEVICE_STATE D3D11State;

// The list of constant-buffer records (new ones at the head) and its lock.
extern D3D11_CONSTANT_BUFFER* D3D11ConstantBufferList;
extern int D3D11ConstantBufferCount;

// The device objects of one texture tile of a graph image (the tile's back-end block).
struct D3D11_ORIG_TEXTURE {
  ID3D11Texture2D* multisampleTexture;
  ID3D11Texture2D* texture;
  ID3D11ShaderResourceView* view;
  ID3D11RenderTargetView** targetViews;  // face x mip count + level, render targets only
  ID3D11Texture2D* depthTexture;
  ID3D11DepthStencilView** depthViews;
  ID3D11ShaderResourceView* depthView;
};

// ---- Draw settings and the vertex batch ---------------------------------------------------------

struct D3D11_DRAW_SETTINGS {
  DRAW_FLAGS lastFlags;
  int userBlend[10];  // mode, seven custom values, transparent-key flag, alpha-channel flag
  int alphaTestMode;
  int alphaTestRef;
  int pipelineDirty;
  int pipelineDirty2;
  int pixelVariant;
  int opaqueSource;
  int integerSwitch;
  int keepDestAlpha;
  int blendKind;
  int blendRatio;
  int wipeBorder;
  int wipeRange;
  float blendWidth, blendHeight, blendInvWidth, blendInvHeight;
  ID3D11Texture2D* texture;
  ID3D11ShaderResourceView* textureView;
  ID3D11Texture2D* blendTexture;
  ID3D11ShaderResourceView* blendTextureView;
  // Chosen by the pixel pipeline, read by the shader set-ups.
  int alphaTestBit;
  ID3D11PixelShader* chosenPixelShader;
};
extern D3D11_DRAW_SETTINGS D3D11DrawSettings;

struct D3D11_VERTEX_BATCH {
  ID3D11Buffer* buffer;
  uint8_t* mapped;
  uint8_t* writePos;
  int count;
  int variant;
  int textureCount;
  int topology;
  uint32_t drawColor;
  int skip;
  int mapFailed;  // a Map failed: appends are dropped until the next flush maps again
  int mapFailLogged;
};
extern D3D11_VERTEX_BATCH D3D11Batch;
// The vertex type the batch takes: by the textures the preparation bound.
inline int Graphics_D3D11_BatchVertexType() {
  const int t = D3D11Batch.textureCount;
  return t <= 0 ? VTX2D_COLOR_TYPE : t == 1 ? VTX2D_TEX_TYPE : VTX2D_TEX2_TYPE;
}

// The common buffers the caller-vertex draws and the copy fill.
struct D3D11_COMMON_BUFFERS {
  ID3D11Buffer* vertexBuffer;
  int vertexSize;
  ID3D11Buffer* indexBuffer;
  int indexSize;
};
extern D3D11_COMMON_BUFFERS D3D11CommonBuffers;

// What the back end keeps of the front's view of the device: the flags the pipeline reads and the
// per-frame draw-call count.
struct D3D11_FRONT_FLAGS {
  int targetHasAlpha;  // kept by the draw-target code
  int shadersAvailable;  // built-in shaders made
  int drawCalls;
  int vertexColorBgra;  // capability: vertex colours packed 0xAARRGGBB
  // The back buffer of output window 0, render target 0 at the start values.
  ID3D11Texture2D* mainTarget;
  ID3D11RenderTargetView* mainTargetView;
};
extern D3D11_FRONT_FLAGS D3D11Front;

// ---- Built-in shader objects and layouts ------------------------------------------------------

struct D3D11_SHADER_OBJECTS {
  ID3D11VertexShader* vertex[VTX_TYPE_COUNT];
  ID3D11PixelShader* pixelNoTex[14];
  ID3D11PixelShader* pixelTex[4][56];
  ID3D11PixelShader* mask;
  ID3D11PixelShader* maskReverse;
  ID3D11PixelShader* maskChannel[4];
  ID3D11PixelShader* maskChannelReverse[4];
  ID3D11VertexShader* copyVertex;
  ID3D11VertexShader* copyVertex8;
  ID3D11PixelShader* copyPixel;
  ID3D11VertexShader* normal3DVertex[D3D11_NORMAL3D_SHADER_COUNT];
  ID3D11PixelShader* normal3DPixel[D3D11_NORMAL3D_SHADER_COUNT];
  ID3D11VertexShader* modelVertex[D3D11_MODEL_SHADER_COUNT];
  ID3D11PixelShader* modelPixel[D3D11_MODEL_SHADER_COUNT];
  ID3D11InputLayout* layouts[VTX_TYPE_COUNT];
  ID3D11InputLayout* copyLayout;
  ID3D11InputLayout* copyLayout8;
  ID3D11InputLayout* modelLayouts[6];
};
extern D3D11_SHADER_OBJECTS D3D11Shaders;

// ---- Device-state cache (setters return 0, -1 without a device or for a bad argument) ----------

int Graphics_D3D11_StateSetFillMode(int fill);
int Graphics_D3D11_StateSetCullMode(int cull);
int Graphics_D3D11_StateSetDepthBias(int bias);
int Graphics_D3D11_StateSetDepthEnable(int enable);
int Graphics_D3D11_StateSetDepthWrite(int write);
int Graphics_D3D11_StateSetDepthFunc(int func);
int Graphics_D3D11_StateSetBlendMode(const int values[9]);
int Graphics_D3D11_StateSetSampleFilter(int filter, int sampler);
int Graphics_D3D11_StateSetMaxAnisotropy(int count, int sampler);
int Graphics_D3D11_StateSetAddressAll(int mode, int sampler);
int Graphics_D3D11_StateSetAddressU(int mode, int sampler);
int Graphics_D3D11_StateSetAddressV(int mode, int sampler);
int Graphics_D3D11_StateSetAddressW(int mode, int sampler);
int Graphics_D3D11_StateSetAddressUVW(int u, int v, int w, int sampler);
int Graphics_D3D11_StateSetSamplingMode(int mode);
int Graphics_D3D11_StateSetAlphaTestFunc(int func);
int Graphics_D3D11_StateSetAlphaTestRef(int ref);
int Graphics_D3D11_StateSetFactorColor(const float color[4]);
int Graphics_D3D11_StateSetMulAlphaToColor(int flag);
int Graphics_D3D11_StateSetTopology(int topology);
int Graphics_D3D11_StateSetInputLayout(ID3D11InputLayout* layout);
int Graphics_D3D11_StateSetVertexBuffer(ID3D11Buffer* buffer, int stride);
int Graphics_D3D11_StateSetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format);
int Graphics_D3D11_StateSetVertexShader(ID3D11VertexShader* shader, int pipelineOwned);
int Graphics_D3D11_StateSetPixelShader(ID3D11PixelShader* shader, int pipelineOwned);
int Graphics_D3D11_StateSetGeometryShader(ID3D11GeometryShader* shader);
int Graphics_D3D11_StateClearGeometryShader();
int Graphics_D3D11_StateClearVertexShader(int keepOwn);
int Graphics_D3D11_StateSetVertexShaderHandle(int handle);
int Graphics_D3D11_StateSetPixelShaderHandle(int handle);
int Graphics_D3D11_StateSetGeometryShaderHandle(int handle);
int Graphics_D3D11_StateSetVSConstantBuffers(int first, int count, ID3D11Buffer* const* buffers);
int Graphics_D3D11_StateSetPSConstantBuffers(int first, int count, ID3D11Buffer* const* buffers);
int Graphics_D3D11_StateSetPSResources(int first, int count, ID3D11ShaderResourceView* const* views);
int Graphics_D3D11_StateSetRenderTarget(ID3D11Texture2D* texture, ID3D11RenderTargetView* view, int index);
int Graphics_D3D11_StateSetDepthTarget(ID3D11Texture2D* texture, ID3D11DepthStencilView* view);
int Graphics_D3D11_StateApplyRenderTargets();
int Graphics_D3D11_StateSetViewport(const D3D11_VIEWPORT* viewport);
int Graphics_D3D11_StateSetViewportRect(float left, float top, float right, float bottom);
int Graphics_D3D11_StateResetPipelineObjects();

int Graphics_D3D11_StateBuildRasterizer();
int Graphics_D3D11_StateBuildDepthStencil();
int Graphics_D3D11_StateBuildBlend();
int Graphics_D3D11_StateBuildSamplers();
int Graphics_D3D11_StateApplyObjects();
int Graphics_D3D11_StateApply();
int Graphics_D3D11_StateReleaseBlendObjects();
int Graphics_D3D11_StateReleaseDepthStencilObjects();
int Graphics_D3D11_StateReleaseRasterizerObjects();
int Graphics_D3D11_StateReleaseSamplerObjects();

D3D11_CONSTANT_BUFFER* Graphics_D3D11_CreateConstantBuffer(int size, int async);
// A loader thread passes async 1: the deletion then runs on the main thread, as the creation does.
int Graphics_D3D11_DeleteConstantBuffer(D3D11_CONSTANT_BUFFER* record, int async = 0);
int Graphics_D3D11_CreateConstantBuffers();
int Graphics_D3D11_ReleaseConstantBuffers();
int Graphics_D3D11_ConstantBufferUpload(D3D11_CONSTANT_BUFFER* record);
int Graphics_D3D11_BindPSConstantBufferRecords(int first, int count, D3D11_CONSTANT_BUFFER* const* records);
// The system copy of a shared buffer, for the writers.
uint8_t* Graphics_D3D11_ConstantBytes(int buffer);

int Graphics_D3D11_StateReapplyAll();
// Forgets every bound object of the cache (the handles' objects are going).
void Graphics_D3D11_StateForgetBindings();

// ---- Draw preparation and the batch -------------------------------------------------------------

void Graphics_D3D11_PrepareDraw(DRAW_FLAGS flags);
// The preparation runs only when the word or some state changed.
void Graphics_D3D11_PrepareDrawIfNeeded(DRAW_FLAGS flags);
int Graphics_D3D11_ApplyBlendState();
int Graphics_D3D11_SetUserBlendInfo(const int values[10]);
int Graphics_D3D11_SetAlphaTest(int mode, int ref);
int Graphics_D3D11_StateSetTexture(ID3D11Texture2D* texture, ID3D11ShaderResourceView* view);
int Graphics_D3D11_SetBlendGraph(ID3D11Texture2D* texture, ID3D11ShaderResourceView* view, int width, int height);
int Graphics_D3D11_SetBlendGraphParam(int kind, const int* params);
int Graphics_D3D11_SetPixelVariantFlag(int flag);
int Graphics_D3D11_SetOpaqueSourceFlag(int flag);
int Graphics_D3D11_SetPixelIntegerFlag(int flag);
int Graphics_D3D11_SetKeepDestAlpha(int flag);
int Graphics_D3D11_CreateVertexBuffers();
// Makes room for n vertices of the topology and returns where to write them (null: drop them).
uint8_t* Graphics_D3D11_BatchReserve(int n, int topology);
int Graphics_D3D11_EnsureCommonVertexBuffer(int bytes);
int Graphics_D3D11_EnsureCommonIndexBuffer(int bytes);
int Graphics_D3D11_ReleaseCommonIndexBuffer();
// Releases the batch buffer and the common vertex buffer (the end of the device).
void Graphics_D3D11_ReleaseBatchBuffers();
// The wipe factor colour of a border parameter and range, and whether the range keeps the test.
void Graphics_D3D11_WipeFactor(int border, int range, int alphaFlag, float factor[4], int* alphaTest, int* testRef);

// ---- Built-in shader objects and layouts --------------------------------------------------------

int Graphics_D3D11_CreateBaseShaders();
int Graphics_D3D11_ReleaseBaseShaders();
int Graphics_D3D11_CreateVertexShaders(const SHADER_CODE_ENTRY* code, ID3D11VertexShader** objects, int count);
int Graphics_D3D11_CreatePixelShaders(const SHADER_CODE_ENTRY* code, ID3D11PixelShader** objects, int count);
int Graphics_D3D11_Shader_Normal3DDraw_Setup();
int Graphics_D3D11_CreateBaseInputLayouts();
int Graphics_D3D11_ReleaseBaseInputLayouts();
int Graphics_D3D11_InputLayout_Model_Create(int bump, int skinning);
int Graphics_D3D11_ReleaseModelInputLayouts();
int Graphics_D3D11_AlphaTestModeActive(int flag, int mode);
// The elements of a model layout; returns their count.
int Graphics_D3D11_ModelLayoutElements(int bump, int skinning, D3D11_INPUT_ELEMENT_DESC* out);
// Caller vertices copied into the common vertex buffer and drawn by one Draw; -1 when the buffer
// cannot hold them (nothing drawn).
int Graphics_D3D11_DrawUserVertices(int type, int topology, const void* vertices, int count, int bindShader);
int Graphics_D3D11_DrawUserIndexedVertices(int type, int topology, const void* vertices, int vertexCount,
                                           const void* indices, int indexCount, int indexFormat, int bindShader);

// ---- Copy pipeline ------------------------------------------------------------------------------

int Graphics_D3D11_InitStretchCopy();
int Graphics_D3D11_ReleaseStretchCopy();
int Graphics_D3D11_StretchCopy(ID3D11Texture2D* source, ID3D11ShaderResourceView* sourceView, const RECT* sourceRect,
                               ID3D11Texture2D* dest, ID3D11RenderTargetView* destView, const RECT* destRect,
                               int filter, int blend, ID3D11VertexShader* vertexShader, ID3D11PixelShader* pixelShader,
                               ID3D11Texture2D* second, ID3D11ShaderResourceView* secondView,
                               const RECT* secondRect, const float* corners, ID3D11Texture2D* third,
                               ID3D11ShaderResourceView* thirdView, int thirdWrap);
// The four copy vertices of the rectangle form (24 bytes each).
void Graphics_D3D11_CopyVertices(const RECT& dest, int destWidth, int destHeight, const RECT& source,
                                 int sourceWidth, int sourceHeight, const RECT* second, int secondWidth,
                                 int secondHeight, float out[4][6]);

// ---- Lights, material, matrices and fog ---------------------------------------------------------

int Graphics_D3D11_StateSetLightEnable(int index, int flag);
int Graphics_D3D11_StateSetLightParams(int index, const LIGHT_PARAMS* light);
int Graphics_D3D11_StateSetMaterial(const D3D11_MATERIAL_CACHE* material);
int Graphics_D3D11_StateSetSpecularEnable(int flag);
int Graphics_D3D11_StateSetDiffuseFromVertex(int flag);
int Graphics_D3D11_StateSetSpecularFromVertex(int flag);
int Graphics_D3D11_StateSetFogEnable(int flag);
int Graphics_D3D11_StateSetFogMode(int mode);
int Graphics_D3D11_StateSetFogColor(uint32_t color);
int Graphics_D3D11_StateSetFogStartEnd(float start, float end);
int Graphics_D3D11_StateSetFogDensity(float density);
int Graphics_D3D11_StateSetGlobalAmbient(const float ambient[4]);
int Graphics_D3D11_StateSetTextureTransform(int mode, const MATRIX_F* m);
int Graphics_D3D11_StateSetOutlineWidth(float width);
int Graphics_D3D11_StateSetViewportMatrix(const MATRIX_F* m);
int Graphics_D3D11_StateSetProjectionMatrix(const MATRIX_F* m);
void Graphics_D3D11_UpdateLightConstants();
int Graphics_D3D11_StateWriteFogConstants();
uint32_t Graphics_D3D11_PackDrawColor();
// Zeroes the light records, enables, global ambient and lighting enable (the back end's end).
void Graphics_D3D11_ResetLightCache();

// ---- Capabilities and formats -------------------------------------------------------------------

extern int D3D11_TEXTURE_FORMAT_TABLE[51];
extern int D3D11_DEPTH_FORMAT_TABLE[3][3];  // texture, shader-resource view, depth-stencil view
const COLOR_FORMAT* Graphics_D3D11_GetFormatColorData(int dxgiFormat);
const char* Graphics_D3D11_FormatName(int dxgiFormat);
// The capability and format report of a new device.
int Graphics_D3D11_ReportCapabilities();

}  // namespace VuZor
