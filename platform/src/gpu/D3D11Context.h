// The Direct3D 11 face's immediate context: the pipeline state as Direct3D sets it, sent to GL
// when a draw needs it.
#pragma once

#include <atomic>

#include "gpu/D3D11Objects.h"

namespace vzplat::gpu {

// Keeps one slot for each thing a caller can bind, and the private Apply turns the whole set into
// GL state, answering false when there is nothing to draw. The slots hold this layer's own
// classes, apart from the targets and the depth view, which stay as interface pointers. The device
// reaches in through ForgetProgram after it links a program or drops a shader, so boundProgram is
// a hint about GL's state that can go back to 0 between two draws.
struct Context final : ComObject<ID3D11DeviceContext>, Named {
  Device* device;

  // Pipeline state as set; the context holds a reference to every bound object, as Direct3D's does.
  D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
  InputLayout* layout = nullptr;
  // These three arrays share one index: strides[i] and offsets[i] belong to vertexBuffers[i].
  // CreateInputLayout refuses an InputSlot of 16 or more, so an accepted layout cannot name a slot
  // past the end.
  Buffer* vertexBuffers[16] = {};
  UINT strides[16] = {};
  UINT offsets[16] = {};
  Buffer* indexBuffer = nullptr;
  DXGI_FORMAT indexFormat = DXGI_FORMAT_UNKNOWN;
  UINT indexOffset = 0;
  VertexShader* vs = nullptr;
  GeometryShader* gs = nullptr;
  PixelShader* ps = nullptr;
  // Fourteen slots for each stage, the same limit ProgramFor uses when it numbers uniform blocks:
  // VSCB3 gets GL binding 3 and PSCB3 gets 14 + 3 = 17. Changing one size means changing the
  // other.
  Buffer* vsBuffers[14] = {};
  Buffer* psBuffers[14] = {};
  // The index is also the GL texture unit: ProgramFor points the sampler PSTex5 at unit 5, and it
  // accepts slots 0 to 127 to match this array.
  ShaderResourceView* views[128] = {};
  SamplerState* samplers[16] = {};
  RasterizerState* rasterizer = nullptr;
  D3D11_VIEWPORT viewport{};
  // A zeroed viewport looks the same as one the caller set to zero, so a flag of its own tells the
  // two apart.
  bool viewportSet = false;
  ID3D11RenderTargetView* targets[8] = {};
  ID3D11DepthStencilView* depth = nullptr;
  BlendState* blend = nullptr;
  // Factors of one and a full sample mask are Direct3D's defaults for a new context.
  FLOAT blendFactor[4] = {1, 1, 1, 1};
  UINT sampleMask = 0xffffffffu;
  DepthStencilState* depthState = nullptr;
  UINT stencilRef = 0;

  // What GL was last given; forgotten by a shader's release, which may come on another thread.
  std::atomic<GLuint> boundProgram{0};

  explicit Context(Device* d);
  ~Context() override;
  bool Answers(REFIID id) override { return id == IID_ID3D11DeviceContext; }

  void VSSetConstantBuffers(UINT first, UINT count, ID3D11Buffer* const* buffers) override;
  void PSSetShaderResources(UINT first, UINT count, ID3D11ShaderResourceView* const* views) override;
  void PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const* instances, UINT count) override;
  void PSSetSamplers(UINT first, UINT count, ID3D11SamplerState* const* samplers) override;
  void VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const* instances, UINT count) override;
  void DrawIndexed(UINT indexCount, UINT firstIndex, INT baseVertex) override;
  void Draw(UINT vertexCount, UINT firstVertex) override;
  HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
              D3D11_MAPPED_SUBRESOURCE* mapped) override;
  void Unmap(ID3D11Resource* resource, UINT subresource) override;
  void PSSetConstantBuffers(UINT first, UINT count, ID3D11Buffer* const* buffers) override;
  void IASetInputLayout(ID3D11InputLayout* layout) override;
  void IASetVertexBuffers(UINT first, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                          const UINT* offsets) override;
  void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) override;
  void GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const* instances, UINT count) override;
  void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) override;
  void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depth) override;
  void OMSetBlendState(ID3D11BlendState* state, const FLOAT factor[4], UINT sampleMask) override;
  void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) override;
  void RSSetState(ID3D11RasterizerState* state) override;
  void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) override;
  void CopyResource(ID3D11Resource* dest, ID3D11Resource* source) override;
  void CopySubresourceRegion(ID3D11Resource* dest, UINT destSubresource, UINT x, UINT y, UINT z,
                             ID3D11Resource* source, UINT sourceSubresource, const D3D11_BOX* box) override;
  void UpdateSubresource(ID3D11Resource* dest, UINT subresource, const D3D11_BOX* box, const void* data,
                         UINT rowPitch, UINT depthPitch) override;
  void ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) override;
  void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth, UINT8 stencil) override;
  void ResolveSubresource(ID3D11Resource* dest, UINT destSubresource, ID3D11Resource* source, UINT sourceSubresource,
                          DXGI_FORMAT format) override;
  void HSSetShader(ID3D11HullShader* shader, ID3D11ClassInstance* const* instances, UINT count) override;
  void DSSetShader(ID3D11DomainShader* shader, ID3D11ClassInstance* const* instances, UINT count) override;
  void CSSetShader(ID3D11ComputeShader* shader, ID3D11ClassInstance* const* instances, UINT count) override;
  void ClearState() override;
  void Flush() override;

  // GL gives no program the name 0, so no later program can match the cleared value. ForgetShader
  // calls this on whichever thread releases the shader, which is why the store has to be atomic.
  void ForgetProgram() { boundProgram = 0; }

 private:
  // Sends the pipeline to GL; false when nothing can be drawn.
  bool Apply(GLenum* mode);
  void ApplyInputs(Program& program, INT baseVertex);
};

}  // namespace vzplat::gpu
