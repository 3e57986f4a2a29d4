#include "VzGraphicsHw.h"

namespace VuZor {

int GRAPHICS_API_TYPE = 0;

// Type 1 calls the Direct3D 9 body, type 2 the Direct3D 11 one; any other value has no back end.
#define VZ_DISPATCH(verb, ...)                     \
  switch (GRAPHICS_API_TYPE) {                     \
    case 1: return Graphics_D3D9_##verb(__VA_ARGS__);  \
    case 2: return Graphics_D3D11_##verb(__VA_ARGS__); \
    default: return 0;                             \
  }

int GraphicsHw_HasDevice() { VZ_DISPATCH(HasDevice) }

int GraphicsHw_CreateOrigImageTexture(GRAPH_ORIG_IMAGE* orig, int loaderThread) {
  VZ_DISPATCH(CreateOrigImageTexture, orig, loaderThread)
}

int GraphicsHw_ReleaseOrigImageTextures(GRAPH_ORIG_IMAGE* orig) { VZ_DISPATCH(ReleaseOrigImageTextures, orig) }

int GraphicsHw_CheckBlockFormatConversion(GRAPH_ORIG_IMAGE* orig, int type1, int* convert1, int type2, int* convert2) {
  VZ_DISPATCH(CheckBlockFormatConversion, orig, type1, convert1, type2, convert2)
}

int GraphicsHw_FillGraph(GRAPH_RECORD* graph, int red, int green, int blue, int alpha, int loaderThread) {
  VZ_DISPATCH(FillGraph, graph, red, green, blue, alpha, loaderThread)
}

int GraphicsHw_UpdateDrawScreenFlag() { VZ_DISPATCH(UpdateDrawScreenFlag) }

int GraphicsHw_SetShaderRenderTarget(int slot, int graph, int surface, int mipLevel) {
  VZ_DISPATCH(SetShaderRenderTarget, slot, graph, surface, mipLevel)
}

int GraphicsHw_GetRenderTargetSlotCount() { VZ_DISPATCH(GetRenderTargetSlotCount) }

#undef VZ_DISPATCH

}  // namespace VuZor

namespace VuZor {
int Graphics_GetApiType() { return GRAPHICS_API_TYPE; }
}  // namespace VuZor

namespace VuZor {
// The Direct3D 11 body takes a leading command value; the front always means "flush all".
int GraphicsHw_FlushVertexBatch(int loaderThread) {
  switch (GRAPHICS_API_TYPE) {
    case 1: return Graphics_D3D9_FlushVertexBatch(loaderThread);
    case 2: return Graphics_D3D11_FlushVertexBatch(-1, loaderThread);
    default: return 0;
  }
}
int GraphicsHw_UpdateDiffuseColor() {
  switch (GRAPHICS_API_TYPE) {
    case 1: return Graphics_D3D9_UpdateDiffuseColor();
    case 2: return Graphics_D3D11_UpdateDiffuseColor();
    default: return 0;
  }
}
int GraphicsHw_SetDrawAddColor(int red, int green, int blue) {
  switch (GRAPHICS_API_TYPE) {
    case 1: return Graphics_D3D9_SetDrawAddColor(red, green, blue);
    case 2: return Graphics_D3D11_SetDrawAddColor(red, green, blue);
    default: return 0;
  }
}
int GraphicsHw_SetSamplingMode(int mode) {
  switch (GRAPHICS_API_TYPE) {
    case 1: return Graphics_D3D9_SetDrawMode(mode);
    case 2: return Graphics_D3D11_SetDrawMode(mode);
    default: return 0;
  }
}
// Direct3D 11 has no body for this: it answers 0.
int GraphicsHw_SetMaxAnisotropy(int maxAnisotropy) {
  return GRAPHICS_API_TYPE == 1 ? Graphics_D3D9_SetMaxAnisotropy(maxAnisotropy) : 0;
}
int GraphicsHw_SetSamplerWrapModes(int modeU, int modeV, int sampler) {
  switch (GRAPHICS_API_TYPE) {
    case 1: return Graphics_D3D9_SetTextureAddressModeUV(modeU, modeV, sampler);
    case 2: return Graphics_D3D11_SetTextureAddressModeUV(modeU, modeV, sampler);
    default: return 0;
  }
}
int GraphicsHw_SetFogEnable(int flag) {
  switch (GRAPHICS_API_TYPE) {
    case 1: return Graphics_D3D9_SetFogEnable(flag);
    case 2: return Graphics_D3D11_SetFogEnable(flag);
    default: return 0;
  }
}
int GraphicsHw_ApplyFogEnable() {
  switch (GRAPHICS_API_TYPE) {
    case 1: return Graphics_D3D9_ApplyFogEnable();
    case 2: return Graphics_D3D11_ApplyFogEnable();
    default: return 0;
  }
}
int GraphicsHw_SetFogMode(int mode) {
  switch (GRAPHICS_API_TYPE) {
    case 1: return Graphics_D3D9_SetFogMode(mode);
    case 2: return Graphics_D3D11_SetFogMode(mode);
    default: return 0;
  }
}
int GraphicsHw_SetFogColor(uint32_t color) {
  switch (GRAPHICS_API_TYPE) {
    case 1: return Graphics_D3D9_SetFogColor(color);
    case 2: return Graphics_D3D11_SetFogColor(color);
    default: return 0;
  }
}
int GraphicsHw_SetFogStartEnd(float start, float end) {
  switch (GRAPHICS_API_TYPE) {
    case 1: return Graphics_D3D9_SetFogStartEnd(start, end);
    case 2: return Graphics_D3D11_SetFogStartEnd(start, end);
    default: return 0;
  }
}
int GraphicsHw_SetBlendGraph(GRAPH_RECORD* graph, int type, int param1, int param2) {
  switch (GRAPHICS_API_TYPE) {
    case 1: return Graphics_D3D9_SetBlendGraph(graph, type, param1, param2);
    case 2: return Graphics_D3D11_ApplyBlendGraph(graph, type, param1, param2);
    default: return 0;
  }
}
}  // namespace VuZor

namespace VuZor {
int GraphicsHw_SetWorldMatrixEntry(const MATRIX_F* m) {
  switch (GRAPHICS_API_TYPE) {
    case 1: return Graphics_D3D9_SetWorldMatrix(m);
    case 2: return Graphics_D3D11_SetWorldMatrixEntry(m);
    default: return 0;
  }
}
int GraphicsHw_SetViewMatrixEntry(const MATRIX_F* m) {
  switch (GRAPHICS_API_TYPE) {
    case 1: return Graphics_D3D9_SetViewMatrixEntry(m);
    case 2: return Graphics_D3D11_SetViewMatrixEntry(m);
    default: return 0;
  }
}
int GraphicsHw_SetWorldMatrix(const MATRIX_F* m) {
  switch (GRAPHICS_API_TYPE) {
    case 1: return Graphics_D3D9_SetWorldMatrix(m);
    case 2: return Graphics_D3D11_SetWorldMatrix(m);
    default: return 0;
  }
}
int GraphicsHw_SetViewMatrix(const MATRIX_F* m) {
  switch (GRAPHICS_API_TYPE) {
    case 1: return Graphics_D3D9_SetViewMatrix(m);
    case 2: return Graphics_D3D11_SetViewMatrix(m);
    default: return 0;
  }
}
int GraphicsHw_ApplyProjectionMatrix(const MATRIX_F* m) {
  switch (GRAPHICS_API_TYPE) {
    case 1: return Graphics_D3D9_ApplyProjectionMatrix(m);
    case 2: return Graphics_D3D11_ApplyProjectionMatrix(m);
    default: return 0;
  }
}
int GraphicsHw_SetTextureTransform(int use, const MATRIX_F* m, int stage) {
  switch (GRAPHICS_API_TYPE) {
    case 1: return Graphics_D3D9_SetTextureTransform(use, m, stage);
    case 2: return Graphics_D3D11_SetTextureTransform(use, m, stage);
    default: return 0;
  }
}
int GraphicsHw_SetDrawArea(int x1, int y1, int x2, int y2) {
  switch (GRAPHICS_API_TYPE) {
    case 1: return Graphics_D3D9_SetDrawArea(x1, y1, x2, y2);
    case 2: return Graphics_D3D11_SetDrawArea(x1, y1, x2, y2);
    default: return 0;
  }
}
}  // namespace VuZor
