// The Direct3D 11 copy pipeline: a rectangle of one texture drawn into a render target as one
// textured quadrangle with fixed state objects, the device state put back from the cache after.
#include <cfloat>
#include <cstring>

#include "RoVirozeruD3D11Pipeline.h"
#include "VzGraphicsHw.h"
#include "VzLog.h"
#include "ZaDezoz.h"

namespace VuZor {

namespace {

// Fixed state objects of the copy, kept for the life of the device. A null slot means that object
// has not been created; InitStretchCopy fills the slots, StretchCopy reads them, and
// ReleaseStretchCopy empties them.
struct COPY_OBJECTS {
  ID3D11BlendState* blend;
  ID3D11BlendState* alphaBlend;
  ID3D11SamplerState* point;
  ID3D11SamplerState* bilinear;
  ID3D11SamplerState* pointWrap;
  ID3D11RasterizerState* rasterizer;
  ID3D11DepthStencilState* depthStencil;
};
COPY_OBJECTS g_copy;

// Uses one address mode for all three axes and leaves the mip range open from -FLT_MAX to FLT_MAX.
// The anisotropy of 16 has no effect with the point and linear filters asked for here.
D3D11_SAMPLER_DESC CopySampler(D3D11_FILTER filter, D3D11_TEXTURE_ADDRESS_MODE address) {
  return {filter, address, address, address, 0.0f, 16, D3D11_COMPARISON_ALWAYS, {0, 0, 0, 0}, -FLT_MAX, FLT_MAX};
}

}  // namespace

// Returns 0 once it reaches the end and -1 at the first creation that fails. Objects made before a
// failure stay in their slots, so they still have to be released.
int Graphics_D3D11_InitStretchCopy() {
  Log_AddTextUtf16(u"画像の単純転送処理の初期化... ");
  COPY_OBJECTS& c = g_copy;
  if (!c.blend) {
    D3D11_BLEND_DESC d = {};
    // Factors ONE and ZERO make the result source * 1 + dest * 0, a plain overwrite, and mask 15
    // writes all four channels.
    for (D3D11_RENDER_TARGET_BLEND_DESC& t : d.RenderTarget)
      t = {1, D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_BLEND_ONE, D3D11_BLEND_ZERO,
           D3D11_BLEND_OP_ADD, 15};
    if (Graphics_D3D11_DeviceCreateBlendState(&d, &c.blend) != 0) {
      c.blend = nullptr;
      Log_AddTextUtf16(u"単純転送用の ID3D11BlendState の作成に失敗しました\n");
      return -1;
    }
    // The same description is reused with new factors in entry 0, which governs every target
    // because IndependentBlendEnable stays 0. Alpha takes the same factors as colour: source alpha
    // 0.25 over dest alpha 1 gives 0.25 * 0.25 + 0.75 * 1 = 0.8125.
    d.RenderTarget[0] = {1, D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_OP_ADD,
                         D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_OP_ADD, 15};
    if (Graphics_D3D11_DeviceCreateBlendState(&d, &c.alphaBlend) != 0) {
      c.alphaBlend = nullptr;
      Log_AddTextUtf16(u"単純アルファブレンド転送用の ID3D11BlendState の作成に失敗しました\n");
      return -1;
    }
  }
  struct Sampler {
    ID3D11SamplerState** slot;
    D3D11_SAMPLER_DESC desc;
    const char16_t* message;
  };
  // Each row carries the address of its slot in g_copy, so one loop can create, store and report
  // all three samplers.
  const Sampler samplers[3] = {
      {&c.point, CopySampler(D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP),
       u"最近点サンプリング単純転送用の ID3D11SamplerState の作成に失敗しました\n"},
      {&c.bilinear, CopySampler(D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_CLAMP),
       u"バイリニア補間単純転送用の ID3D11SamplerState の作成に失敗しました\n"},
      {&c.pointWrap, CopySampler(D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_WRAP),
       u"最近点サンプリング及びWRAP単純転送用の ID3D11SamplerState の作成に失敗しました\n"},
  };
  for (const Sampler& s : samplers) {
    // A sampler already held is kept; creating over it would lose the reference.
    if (*s.slot) continue;
    if (Graphics_D3D11_DeviceCreateSamplerState(&s.desc, s.slot) != 0) {
      *s.slot = nullptr;
      Log_AddTextUtf16(s.message);
      return -1;
    }
  }
  if (!c.rasterizer) {
    // Back faces are culled and clockwise is front, which suits the vertex order of CopyVertices.
    // A destination rectangle flipped on one axis reverses the winding and is culled, so mirroring
    // belongs in the source rectangle. Scissoring is off, so a scissor rectangle left on the
    // device does not clip the copy.
    const D3D11_RASTERIZER_DESC r = {D3D11_FILL_SOLID, D3D11_CULL_BACK, 0, 0, 0.0f, 0.0f, 1, 0, 0, 0};
    if (Graphics_D3D11_DeviceCreateRasterizerState(&r, &c.rasterizer) != 0) {
      c.rasterizer = nullptr;
      Log_AddTextUtf16(u"単純転送用の ID3D11RasterizerState の作成に失敗しました\n");
      return -1;
    }
  }
  if (!c.depthStencil) {
    const D3D11_DEPTH_STENCILOP_DESC keep = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                             D3D11_COMPARISON_ALWAYS};
    // Depth and stencil are both disabled and the write mask is zero, so a copy neither tests
    // against depth nor changes it. The keep operations just complete the description.
    const D3D11_DEPTH_STENCIL_DESC d = {0, D3D11_DEPTH_WRITE_MASK_ZERO, D3D11_COMPARISON_ALWAYS, 0, 0xff, 0xff,
                                        keep, keep};
    if (Graphics_D3D11_DeviceCreateDepthStencilState(&d, &c.depthStencil) != 0) {
      c.depthStencil = nullptr;
      Log_AddTextUtf16(u"単純転送用の ID3D11DepthStencilState の作成に失敗しました\n");
      return -1;
    }
  }
  Log_AddTextUtf16(u"成功\n");
  return 0;
}

// Works on a partly filled set too, since each slot is tested before its release.
int Graphics_D3D11_ReleaseStretchCopy() {
  COPY_OBJECTS& c = g_copy;
  for (ID3D11SamplerState** s : {&c.point, &c.bilinear, &c.pointWrap})
    if (*s) {
      Graphics_D3D11_ReleaseSamplerState(*s);
      *s = nullptr;
    }
  if (c.rasterizer) Graphics_D3D11_ReleaseRasterizerState(c.rasterizer);
  if (c.depthStencil) Graphics_D3D11_ReleaseDepthStencilState(c.depthStencil);
  if (c.blend) Graphics_D3D11_ReleaseBlendState(c.blend);
  if (c.alphaBlend) Graphics_D3D11_ReleaseBlendState(c.alphaBlend);
  // Nulling every slot turns a second release into a no-op and lets the next init create the
  // objects again.
  c = {};
  return 0;
}

// Fills one row per corner: clip-space x and y, the source u and v, then the second texture's u
// and v. With a target of 640 by 480, the pixel (320, 120) becomes x = 0.5 * 2 - 1 = 0 and y =
// -(0.25 * 2 - 1) = 0.5. The sizes are divisors and must not be zero; those of the second texture
// are read only when its rectangle is given.
void Graphics_D3D11_CopyVertices(const RECT& dest, int destWidth, int destHeight, const RECT& source, int sourceWidth,
                                 int sourceHeight, const RECT* second, int secondWidth, int secondHeight,
                                 float out[4][6]) {
  // Left-top, right-top, left-bottom, right-bottom.
  for (int i = 0; i < 4; ++i) {
    // Bit 0 of the index picks the right edge and bit 1 the bottom edge, so i = 2 is left-bottom.
    const bool right = i & 1, bottom = i & 2;
    const float x = float(right ? dest.right : dest.left), y = float(bottom ? dest.bottom : dest.top);
    out[i][0] = x / float(destWidth) * 2.0f - 1.0f;
    // Negated because clip space grows upwards while texture rows grow downwards.
    out[i][1] = -(y / float(destHeight) * 2.0f - 1.0f);
    out[i][2] = float(right ? source.right : source.left) / float(sourceWidth);
    out[i][3] = float(bottom ? source.bottom : source.top) / float(sourceHeight);
    if (second) {
      out[i][4] = float(right ? second->right : second->left) / float(secondWidth);
      out[i][5] = float(bottom ? second->bottom : second->top) / float(secondHeight);
    } else {
      out[i][4] = out[i][5] = 0.0f;
    }
  }
}

// Draws at once and returns 0 even when no vertex buffer could be had and nothing was drawn. A
// null rectangle stands for the whole texture and a null shader for the stock one. When corners is
// given, the three rectangles are ignored and the positions and the other vertex data come from
// the caller.
int Graphics_D3D11_StretchCopy(ID3D11Texture2D* source, ID3D11ShaderResourceView* sourceView, const RECT* sourceRect,
                               ID3D11Texture2D* dest, ID3D11RenderTargetView* destView, const RECT* destRect, int filter,
                               int blend, ID3D11VertexShader* vertexShader, ID3D11PixelShader* pixelShader,
                               ID3D11Texture2D* second, ID3D11ShaderResourceView* secondView, const RECT* secondRect,
                               const float* corners, ID3D11Texture2D* third, ID3D11ShaderResourceView* thirdView,
                               int thirdWrap) {
  // Work queued earlier must reach the device first, or it would land after the copy and lose its
  // place in the drawing order.
  GraphicsHw_FlushVertexBatch(0);
  if (Model_IsDrawPending()) Model_FlushPendingDraw();
  (void)third;
  D3D11_TEXTURE2D_DESC sd = {}, dd = {}, s2 = {};
  Graphics_D3D11_Texture2DGetDesc(source, &sd);
  Graphics_D3D11_Texture2DGetDesc(dest, &dd);
  if (second) Graphics_D3D11_Texture2DGetDesc(second, &s2);
  const RECT wholeSource = {0, 0, LONG(sd.Width), LONG(sd.Height)};
  const RECT wholeDest = {0, 0, LONG(dd.Width), LONG(dd.Height)};
  const RECT wholeSecond = {0, 0, LONG(s2.Width), LONG(s2.Height)};
  const RECT& sr = sourceRect ? *sourceRect : wholeSource;
  const RECT& dr = destRect ? *destRect : wholeDest;

  const bool cornerForm = corners != nullptr;
  // The corner form has 18 floats per vertex, 72 bytes and 288 for four; the plain form has 6
  // floats, 24 bytes and 96 for four.
  const int stride = cornerForm ? 72 : 24;
  const int bytes = cornerForm ? 288 : 96;
  float vertices[4][18] = {};
  if (cornerForm) {
    for (int i = 0; i < 4; ++i) {
      // The caller's records are 21 floats apart, so corners must hold 84. Floats 0 and 1 are the
      // position in destination pixels, 2 to 4 are skipped, and the last 16 follow the position
      // unchanged, filling the row of 18.
      const float* c = corners + 21 * i;
      vertices[i][0] = c[0] / float(dd.Width) * 2.0f - 1.0f;
      vertices[i][1] = -(c[1] / float(dd.Height) * 2.0f - 1.0f);
      std::memcpy(&vertices[i][2], c + 5, 16 * sizeof(float));
    }
  } else {
    float v[4][6];
    Graphics_D3D11_CopyVertices(dr, int(dd.Width), int(dd.Height), sr, int(sd.Width), int(sd.Height),
                                second ? (secondRect ? secondRect : &wholeSecond) : nullptr, int(s2.Width),
                                int(s2.Height), v);
    for (int i = 0; i < 4; ++i) std::memcpy(vertices[i], v[i], sizeof v[i]);
  }
  // A buffer that cannot grow leaves none: nothing is copied through it.
  if (Graphics_D3D11_EnsureCommonVertexBuffer(bytes) < 0) return 0;
  D3D11_MAPPED_SUBRESOURCE m = {};
  // Discard hands out fresh memory, so earlier draws that still read the shared buffer are not
  // disturbed.
  if (Graphics_D3D11_ContextMap(D3D11CommonBuffers.vertexBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &m) != 0 || !m.pData)
    return 0;
  // Rows are 18 floats wide in memory but are packed at the stride in the buffer, so the plain
  // form leaves its 12 unused floats behind.
  for (int i = 0; i < 4; ++i) std::memcpy(static_cast<uint8_t*>(m.pData) + stride * i, vertices[i], size_t(stride));
  Graphics_D3D11_ContextUnmapAsync(D3D11CommonBuffers.vertexBuffer, 0, 0);

  const COPY_OBJECTS& c = g_copy;
  // The target is switched before the source view is bound. Direct3D 11 puts null in a shader slot
  // whose texture is still bound for output, which would happen when the source was the current
  // target.
  Graphics_D3D11_ContextOMSetRenderTargets(1, &destView, nullptr);
  Graphics_D3D11_ContextPSSetShaderResources(0, 1, &sourceView);
  if (secondView) Graphics_D3D11_ContextPSSetShaderResources(1, 1, &secondView);
  if (thirdView) Graphics_D3D11_ContextPSSetShaderResources(2, 1, &thirdView);
  const D3D11_VIEWPORT viewport = {0.0f, 0.0f, float(dd.Width), float(dd.Height), 0.0f, 1.0f};
  Graphics_D3D11_ContextRSSetViewports(1, &viewport);
  ID3D11SamplerState* sampler = filter ? c.bilinear : c.point;
  Graphics_D3D11_ContextPSSetSamplers(0, 1, &sampler);
  if (second) Graphics_D3D11_ContextPSSetSamplers(1, 1, &sampler);
  if (thirdView) {
    // Only the low byte counts: 0x100 leaves the third texture with the common sampler, 1 selects
    // wrapping.
    ID3D11SamplerState* s3 = (thirdWrap & 0xFF) ? c.pointWrap : sampler;
    Graphics_D3D11_ContextPSSetSamplers(2, 1, &s3);
  }
  static const FLOAT zero[4] = {0, 0, 0, 0};
  Graphics_D3D11_ContextRSSetState(c.rasterizer);
  Graphics_D3D11_ContextOMSetDepthStencilState(c.depthStencil, 0);
  Graphics_D3D11_ContextOMSetBlendState(blend ? c.alphaBlend : c.blend, zero, 0xffffffffu);
  Graphics_D3D11_ContextIASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  // The layout follows the vertex form even when the caller supplies the vertex shader, so that
  // shader must accept the inputs of the form in use.
  Graphics_D3D11_ContextIASetInputLayout(cornerForm ? D3D11Shaders.copyLayout8 : D3D11Shaders.copyLayout);
  Graphics_D3D11_ContextPSSetShader(pixelShader ? pixelShader : D3D11Shaders.copyPixel, nullptr, 0);
  Graphics_D3D11_ContextVSSetShader(
      vertexShader ? vertexShader : cornerForm ? D3D11Shaders.copyVertex8 : D3D11Shaders.copyVertex, nullptr, 0);
  const UINT strides[1] = {UINT(stride)}, offsets[1] = {0};
  Graphics_D3D11_ContextIASetVertexBuffers(0, 1, &D3D11CommonBuffers.vertexBuffer, strides, offsets);
  Graphics_D3D11_ContextDraw(4, 0);
  ++D3D11Front.drawCalls;

  // Put back what the cache says the device holds.
  const D3D11_DEVICE_STATE& s = D3D11State;
  // The device call wants the address of a UINT, so the cached stride needs a local copy. The
  // calls above went straight to the context without touching D3D11State, which is why it still
  // describes the state from before the copy.
  const UINT cachedStride = UINT(s.vertexStride);
  Graphics_D3D11_ContextIASetVertexBuffers(0, 1, &s.vertexBuffer, &cachedStride, offsets);
  Graphics_D3D11_ContextVSSetShader(s.vertexShader, nullptr, 0);
  Graphics_D3D11_ContextPSSetShader(s.pixelShader, nullptr, 0);
  Graphics_D3D11_ContextIASetInputLayout(s.inputLayout);
  Graphics_D3D11_ContextIASetPrimitiveTopology(static_cast<D3D11_PRIMITIVE_TOPOLOGY>(s.topology));
  Graphics_D3D11_ContextOMSetBlendState(s.blendState, zero, 0xffffffffu);
  Graphics_D3D11_ContextOMSetDepthStencilState(s.depthStencilState, 0);
  Graphics_D3D11_ContextRSSetState(s.rasterizerState);
  Graphics_D3D11_ContextPSSetSamplers(0, 1, &s.samplerState[0]);
  // Each restore repeats the condition under which its slot was changed; the two lists must be
  // kept in step.
  if (second) Graphics_D3D11_ContextPSSetSamplers(1, 1, &s.samplerState[1]);
  if (thirdView) Graphics_D3D11_ContextPSSetSamplers(2, 1, &s.samplerState[2]);
  // Targets go back before the views, so that a cached view of dest is not bound while dest is
  // still the output.
  Graphics_D3D11_StateApplyRenderTargets();
  Graphics_D3D11_ContextRSSetViewports(1, &s.viewport);
  Graphics_D3D11_ContextPSSetShaderResources(0, 1, &s.psViews[0]);
  if (secondView) Graphics_D3D11_ContextPSSetShaderResources(1, 1, &s.psViews[1]);
  if (thirdView) Graphics_D3D11_ContextPSSetShaderResources(2, 1, &s.psViews[2]);
  return 0;
}

}  // namespace VuZor
