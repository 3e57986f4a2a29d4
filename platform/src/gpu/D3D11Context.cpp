// The Direct3D 11 face's immediate context: state is recorded as set and sent to GL at each draw;
// copies, uploads, maps and clears act at once.
#include "gpu/D3D11Context.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>

namespace vzplat::gpu {

namespace {

// Numbers as the trace writes an array: "{a b c}".
template <class T>
std::string BraceText(std::initializer_list<T> values) {
  std::string text = "{";
  for (const T& v : values) {
    // The text starts as the lone brace, so a size above 1 means a value has already been written
    // and a space is due. The first value gets none, and an empty list gives "{}".
    if (text.size() > 1) text += ' ';
    text += ArgText(v);
  }
  text += '}';
  return text;
}

// Puts an object into a slot that holds a reference. The new object is counted before the old one
// is let go, so binding what the slot already holds is harmless: a count of 1 goes to 2 and back
// to 1, where the other order would take it to 0 and destroy the object still in use. A null value
// just empties the slot.
template <class T>
void Bind(T*& slot, T* value) {
  if (value) value->AddRef();
  if (slot) slot->Release();
  slot = value;
}

// A null array is written as `count` null entries, matching the setters, which take a null array
// as nulls for the whole range.
std::string ListText(UINT count, IUnknown* const* objects) {
  std::string s = "[";
  for (UINT i = 0; i < count; ++i) s += (i ? ", " : "") + ObjText(objects ? objects[i] : nullptr);
  return s + "]";
}

// An array of pointers to a derived interface can't be read as an array of IUnknown pointers, so
// each pointer is converted into a list of its own first. The list takes no references and lives
// only as long as the text is being made.
template <class T>
std::string ListOf(UINT count, T* const* objects) {
  std::vector<IUnknown*> list;
  for (UINT i = 0; i < count; ++i) list.push_back(objects ? objects[i] : nullptr);
  return ListText(count, list.data());
}

// The same table serves the colour and the alpha half of a blend. For the alpha half GL takes the
// alpha component of whichever factor is named, so GL_CONSTANT_COLOR there means the blend
// factor's fourth number. A value without a case blends as GL_ONE.
GLenum BlendFactor(D3D11_BLEND b) {
  switch (b) {
    case D3D11_BLEND_ZERO: return GL_ZERO;
    case D3D11_BLEND_ONE: return GL_ONE;
    case D3D11_BLEND_SRC_COLOR: return GL_SRC_COLOR;
    case D3D11_BLEND_INV_SRC_COLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3D11_BLEND_SRC_ALPHA: return GL_SRC_ALPHA;
    case D3D11_BLEND_INV_SRC_ALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3D11_BLEND_DEST_ALPHA: return GL_DST_ALPHA;
    case D3D11_BLEND_INV_DEST_ALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3D11_BLEND_DEST_COLOR: return GL_DST_COLOR;
    case D3D11_BLEND_INV_DEST_COLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3D11_BLEND_SRC_ALPHA_SAT: return GL_SRC_ALPHA_SATURATE;
    case D3D11_BLEND_BLEND_FACTOR: return GL_CONSTANT_COLOR;
    case D3D11_BLEND_INV_BLEND_FACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
  }
}

// Subtract is source minus destination in both interfaces and reverse subtract the other way
// round, so the names map straight across. Any other value, a zeroed description's included, adds.
GLenum BlendOp(D3D11_BLEND_OP op) {
  switch (op) {
    case D3D11_BLEND_OP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3D11_BLEND_OP_REV_SUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3D11_BLEND_OP_MIN: return GL_MIN;
    case D3D11_BLEND_OP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

// Kinds without a case here, such as the undefined topology that ClearState leaves, give
// kGlNoMode. Apply then returns false and the draw is dropped before any GL state is touched.
GLenum Topology(D3D11_PRIMITIVE_TOPOLOGY t) {
  switch (t) {
    case D3D11_PRIMITIVE_TOPOLOGY_POINTLIST: return GL_POINTS;
    case D3D11_PRIMITIVE_TOPOLOGY_LINELIST: return GL_LINES;
    case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP: return GL_LINE_STRIP;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST: return GL_TRIANGLES;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    default: return kGlNoMode;
  }
}

// Where a resource's bytes live in memory, when they do: a buffer's bytes or one subresource.
uint8_t* MemoryOf(ID3D11Resource* resource, UINT subresource, UINT* rowPitch, UINT* depthPitch, size_t* size) {
  if (auto* b = dynamic_cast<Buffer*>(resource)) {
    // A buffer has the one subresource 0. On every null return the three outputs are left as the
    // caller set them, so they may be read only when a pointer came back.
    if (b->memory.empty() || subresource != 0) return nullptr;
    *rowPitch = *depthPitch = b->desc.ByteWidth;
    *size = b->memory.size();
    return b->memory.data();
  }
  TextureData* t = TextureOf(resource);
  if (!t || t->memory.empty() || subresource >= t->SubresourceCount()) return nullptr;
  // Subresources are numbered level first, then layer: with 5 levels, number 12 is level 2 of
  // layer 2 (12 % 5 and 12 / 5). Pitches depend on the level alone, while the memory is kept per
  // subresource.
  const UINT level = subresource % t->levels;
  *rowPitch = t->RowPitch(level);
  *depthPitch = t->DepthPitch(level);
  *size = t->memory[subresource].size();
  return t->memory[subresource].data();
}

}  // namespace

// The context holds a reference on its device, and the device gets a plain pointer back without
// one, since two counted references would keep both alive for ever. The destructor has to clear
// that pointer.
Context::Context(Device* d) : device(d) {
  device->AddRef();
  device->context = this;
  traceName = Record_Active() ? Record_Name("Context") : "Context";
}

Context::~Context() {
  // The order matters. The bound objects are let go while the device is still there, then the
  // device's pointer to this context is cleared, and the device's reference goes last because it
  // may be the final one.
  ClearState();
  device->context = nullptr;
  device->Release();
}

// ---- Input assembler -----------------------------------------------------------------------------

void Context::IASetInputLayout(ID3D11InputLayout* l) {
  Trace(traceName, "IASetInputLayout", ObjText(l));
  Bind(layout, static_cast<InputLayout*>(l));
}

void Context::IASetVertexBuffers(UINT first, UINT count, ID3D11Buffer* const* buffers, const UINT* s, const UINT* o) {
  // The text walks three arrays, so it is put together only while tracing. Null strides or offsets
  // are written as 0, which is also what the loop below stores for them.
  if (Tracing()) {
    std::string text = ArgText(first) + ", " + ArgText(count) + ", " + ListOf(count, buffers) + ", [";
    for (UINT i = 0; i < count; ++i) text += (i ? ", " : "") + ArgText(s ? s[i] : 0u);
    text += "], [";
    for (UINT i = 0; i < count; ++i) text += (i ? ", " : "") + ArgText(o ? o[i] : 0u);
    Trace(traceName, "IASetVertexBuffers", text + "]");
  }
  // There are 16 slots, and whatever would land beyond them is ignored: first 14 with count 4 sets
  // slots 14 and 15. Slots outside the given range keep what they had.
  for (UINT i = 0; i < count && first + i < 16; ++i) {
    Bind(vertexBuffers[first + i], static_cast<Buffer*>(buffers ? buffers[i] : nullptr));
    strides[first + i] = s ? s[i] : 0;
    offsets[first + i] = o ? o[i] : 0;
  }
}

void Context::IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) {
  Trace(traceName, "IASetIndexBuffer", Args(ObjText(buffer), ArgText(static_cast<int>(format)), ArgText(offset)));
  Bind(indexBuffer, static_cast<Buffer*>(buffer));
  // The format is stored as given. DrawIndexed takes R32_UINT as 32-bit indices and anything else
  // as 16-bit ones.
  indexFormat = format;
  indexOffset = offset;
}

void Context::IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY t) {
  Trace(traceName, "IASetPrimitiveTopology", ArgText(static_cast<int>(t)));
  topology = t;
}

// ---- Shaders and their resources ---------------------------------------------------------------

void Context::VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const*, UINT count) {
  // The class instances aren't used, and the trace writes null for them whatever was passed. The
  // same goes for the other shader setters below.
  Trace(traceName, "VSSetShader", Args(ObjText(shader), std::string("null"), ArgText(count)));
  Bind(vs, static_cast<VertexShader*>(shader));
}

void Context::PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const*, UINT count) {
  Trace(traceName, "PSSetShader", Args(ObjText(shader), std::string("null"), ArgText(count)));
  Bind(ps, static_cast<PixelShader*>(shader));
}

void Context::GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const*, UINT count) {
  Trace(traceName, "GSSetShader", Args(ObjText(shader), std::string("null"), ArgText(count)));
  Bind(gs, static_cast<GeometryShader*>(shader));
}

// The pipeline has no hull, domain or compute stage: they are only ever cleared.
void Context::HSSetShader(ID3D11HullShader* shader, ID3D11ClassInstance* const*, UINT count) {
  Trace(traceName, "HSSetShader", Args(ObjText(shader), std::string("null"), ArgText(count)));
}
void Context::DSSetShader(ID3D11DomainShader* shader, ID3D11ClassInstance* const*, UINT count) {
  Trace(traceName, "DSSetShader", Args(ObjText(shader), std::string("null"), ArgText(count)));
}
void Context::CSSetShader(ID3D11ComputeShader* shader, ID3D11ClassInstance* const*, UINT count) {
  Trace(traceName, "CSSetShader", Args(ObjText(shader), std::string("null"), ArgText(count)));
}

void Context::VSSetConstantBuffers(UINT first, UINT count, ID3D11Buffer* const* buffers) {
  Trace(traceName, "VSSetConstantBuffers", Args(ArgText(first), ArgText(count), ListOf(count, buffers)));
  // Each stage has 14 slots. Apply relies on that number when it places the pixel stage's buffers
  // directly after the vertex stage's, so the two limits and the binding numbers there have to
  // change together.
  for (UINT i = 0; i < count && first + i < 14; ++i) Bind(vsBuffers[first + i], static_cast<Buffer*>(buffers ? buffers[i] : nullptr));
}

void Context::PSSetConstantBuffers(UINT first, UINT count, ID3D11Buffer* const* buffers) {
  Trace(traceName, "PSSetConstantBuffers", Args(ArgText(first), ArgText(count), ListOf(count, buffers)));
  for (UINT i = 0; i < count && first + i < 14; ++i) Bind(psBuffers[first + i], static_cast<Buffer*>(buffers ? buffers[i] : nullptr));
}

void Context::PSSetShaderResources(UINT first, UINT count, ID3D11ShaderResourceView* const* v) {
  Trace(traceName, "PSSetShaderResources", Args(ArgText(first), ArgText(count), ListOf(count, v)));
  // 128 view slots stand against 16 sampler slots. A texture in slot 16 or above is therefore
  // drawn with the device's default sampler in Apply.
  for (UINT i = 0; i < count && first + i < 128; ++i) Bind(views[first + i], static_cast<ShaderResourceView*>(v ? v[i] : nullptr));
}

void Context::PSSetSamplers(UINT first, UINT count, ID3D11SamplerState* const* s) {
  Trace(traceName, "PSSetSamplers", Args(ArgText(first), ArgText(count), ListOf(count, s)));
  for (UINT i = 0; i < count && first + i < 16; ++i) Bind(samplers[first + i], static_cast<SamplerState*>(s ? s[i] : nullptr));
}

// ---- Rasterizer and output merger ------------------------------------------------------------------

void Context::RSSetState(ID3D11RasterizerState* state) {
  Trace(traceName, "RSSetState", ObjText(state));
  Bind(rasterizer, static_cast<RasterizerState*>(state));
}

void Context::RSSetViewports(UINT count, const D3D11_VIEWPORT* v) {
  if (Tracing()) {
    std::string text = ArgText(count) + ", [";
    for (UINT i = 0; i < count && v; ++i)
      text += (i ? ", " : "") + std::string("{") + ArgText(v[i].TopLeftX) + " " + ArgText(v[i].TopLeftY) + " " +
              ArgText(v[i].Width) + " " + ArgText(v[i].Height) + " " + ArgText(v[i].MinDepth) + " " +
              ArgText(v[i].MaxDepth) + "}";
    Trace(traceName, "RSSetViewports", text + "]");
  }
  // Only the first viewport is kept, for every target. A call with a count of 0 or a null array
  // leaves the earlier viewport, and viewportSet, as they were.
  if (count && v) {
    viewport = v[0];
    viewportSet = true;
  }
}

void Context::OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* v, ID3D11DepthStencilView* d) {
  Trace(traceName, "OMSetRenderTargets", Args(ArgText(count), ListOf(count, v), ObjText(d)));
  // All eight slots are written, not just the first `count`: after a call with three targets, one
  // with a single target leaves slots 1 and 2 empty. The depth view is likewise replaced on each
  // call, by null too.
  for (UINT i = 0; i < 8; ++i) Bind(targets[i], i < count && v ? v[i] : nullptr);
  Bind(depth, d);
}

void Context::OMSetBlendState(ID3D11BlendState* state, const FLOAT factor[4], UINT mask) {
  Trace(traceName, "OMSetBlendState",
        Args(ObjText(state),
             factor ? BraceText({factor[0], factor[1], factor[2], factor[3]}) : std::string("null"),
             "0x" + [mask] {
               char b[16];
               std::snprintf(b, sizeof(b), "%x", mask);
               return std::string(b);
             }()));
  Bind(blend, static_cast<BlendState*>(state));
  // A null factor stands for 1 in all four components, the same value ClearState puts back.
  for (int i = 0; i < 4; ++i) blendFactor[i] = factor ? factor[i] : 1.0f;
  sampleMask = mask;
}

void Context::OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT ref) {
  Trace(traceName, "OMSetDepthStencilState", Args(ObjText(state), ArgText(ref)));
  Bind(depthState, static_cast<DepthStencilState*>(state));
  stencilRef = ref;
}

// ---- Drawing -------------------------------------------------------------------------------------

void Context::ApplyInputs(Program& program, INT baseVertex) {
  // The mask outlives the call so that a location fed by the last draw but not by this one can be
  // switched off again. It mirrors enable bits kept in the vertex array object, so the draw calls
  // bind that object before they come here.
  static GLuint enabled = 0;  // attribute locations enabled last time, as a mask
  GLuint now = 0;
  for (const LayoutElement& e : layout ? layout->elements : std::vector<LayoutElement>{}) {
    auto it = program.inputs.find(e.name);
    Buffer* b = vertexBuffers[e.slot];
    // An element the program doesn't read, or whose slot has no GL buffer, is passed over. Its
    // location then isn't in `now`, so it ends up disabled, and a shader that does read it gets
    // the attribute's constant current value instead of fetching from a buffer.
    if (it == program.inputs.end() || it->second.location < 0 || !b || !b->gl) continue;
    const GLuint location = static_cast<GLuint>(it->second.location);
    const GlFormat* f = Gl_Format(e.format);
    glBindBuffer(GL_ARRAY_BUFFER, b->gl);
    // The base vertex is folded into the byte offset, so DrawIndexed can use the plain
    // glDrawElements. With a buffer offset of 64, an element offset of 12, a stride of 32 and base
    // vertex 10 the pointer is 64 + 12 + 320 = 396. A negative base works through unsigned
    // wrap-around: offset 64, stride 16 and base -2 give 32.
    const uintptr_t offset = offsets[e.slot] + e.offset + static_cast<uintptr_t>(static_cast<intptr_t>(baseVertex) * strides[e.slot]);
    const void* pointer = reinterpret_cast<const void*>(offset);
    const GLsizei stride = static_cast<GLsizei>(strides[e.slot]);
    // Colours in B8G8R8A8 arrive in r, g, b, a order through GL's BGRA size.
    const GLint size = e.format == DXGI_FORMAT_B8G8R8A8_UNORM ? GL_BGRA : f->components;
    if (it->second.integer)
      glVertexAttribIPointer(location, f->components, f->type, stride, pointer);
    else
      glVertexAttribPointer(location, size, f->type, f->normalized ? GL_TRUE : GL_FALSE, stride, pointer);
    glEnableVertexAttribArray(location);
    // The mask has 32 bits, and shifting by 32 or more would be undefined.
    if (location < 32) now |= 1u << location;
  }
  // An array left enabled from an earlier draw would make GL fetch from whatever buffer it last
  // pointed to, perhaps one that is too short for this draw or already deleted.
  for (GLuint i = 0; i < 32; ++i)
    if ((enabled & (1u << i)) && !(now & (1u << i))) glDisableVertexAttribArray(i);
  enabled = now;
}

// Sends the recorded state to GL for one draw and gives the primitive mode. False means the draw
// must be skipped: no usable topology, no target at all, no program for the shaders, or no
// viewport. The first three return early; the viewport is judged at the end, with the rest already
// sent.
bool Context::Apply(GLenum* mode) {
  *mode = Topology(topology);
  if (*mode == kGlNoMode) return false;
  if (*mode == GL_POINTS) Gl_SinglePixelPoints();
  // Targets: the framebuffer of this set of views.
  std::vector<const void*> key(targets, targets + 8);
  // The key is the eight colour views in slot order and then the depth view, nine entries with the
  // nulls kept. Position counts: the same view in slot 0 and in slot 1 makes two different keys.
  // The clears use shorter keys, so theirs never equal one of these.
  key.push_back(depth);
  bool any = depth != nullptr;
  UINT width = 0, height = 0;
  for (ID3D11RenderTargetView* t : targets) any = any || t;
  // A depth view alone is enough to draw, which lets a depth-only pass through.
  if (!any) return false;
  device->FramebufferFor(key, targets, 8, depth);
  (void)width;
  (void)height;
  Program* program = device->ProgramFor(vs, gs, ps);
  if (!program) return false;
  // Saves a glUseProgram when consecutive draws share a program. This holds only as long as
  // boundProgram matches what GL really has: code that makes another program current on this GL
  // context has to update or reset it.
  if (boundProgram != program->gl) {
    glUseProgram(program->gl);
    boundProgram = program->gl;
  }
  // Constant buffers: vertex slot n at binding n, pixel slot n at 14 + n.
  for (GLuint i = 0; i < 14; ++i) {
    // All 28 bindings are rewritten at each draw, with 0 for an empty slot, so no buffer from an
    // earlier draw stays visible to the shaders. Pixel slot 3, for example, lands at binding 17.
    glBindBufferBase(GL_UNIFORM_BUFFER, i, vsBuffers[i] ? vsBuffers[i]->gl : 0);
    glBindBufferBase(GL_UNIFORM_BUFFER, 14 + i, psBuffers[i] ? psBuffers[i]->gl : 0);
  }
  // Views and samplers: slot n on unit n.
  for (int slot : program->textureSlots) {
    const GLuint unit = static_cast<GLuint>(slot);
    ShaderResourceView* v = views[slot];
    TextureData* t = v ? TextureOf(v->resource) : nullptr;
    const GLenum kind = program->textureKinds[slot];
    // The view has to hold a GL texture of the kind the program's sampler declares. Otherwise
    // texture 0 is bound to that target, so the shader doesn't read a texture some earlier draw
    // left on the unit.
    if (!t || !t->gl || t->target != kind) {
      glActiveTexture(GL_TEXTURE0 + unit);
      glBindTexture(kind, 0);
      continue;
    }
    // The view's mip range becomes GL's base and maximum level: most detailed mip 2 with 3 levels
    // gives 2 to 4. MipLevels must be a real count by now, since -1 for "all the rest" would put
    // the last level below the base. The Texture2D member also serves volume, cube and array
    // views, whose union members start with the same two fields.
    const GLint base = static_cast<GLint>(v->desc.Texture2D.MostDetailedMip);
    device->BindTexture(*t, t->target, unit, base, base + static_cast<GLint>(v->desc.Texture2D.MipLevels) - 1);
    // A sampler object overrides the texture's own filter and wrap settings, and it is paired with
    // the texture by slot number. The slot test comes first because `samplers` ends at 16 while
    // texture slots can go on to 127.
    glBindSampler(unit, slot < 16 && samplers[slot] ? samplers[slot]->gl : device->defaultSampler);
  }
  // Rasterizer (Direct3D's default when none is set).
  D3D11_RASTERIZER_DESC r{D3D11_FILL_SOLID, D3D11_CULL_BACK, FALSE, 0, 0.0f, 0.0f, TRUE, FALSE, FALSE, FALSE};
  if (rasterizer) r = rasterizer->desc;
  if (r.CullMode == D3D11_CULL_NONE) {
    glDisable(GL_CULL_FACE);
  } else {
    glEnable(GL_CULL_FACE);
    glCullFace(r.CullMode == D3D11_CULL_FRONT ? GL_FRONT : GL_BACK);
  }
  // Screen-clockwise is GL's counter-clockwise where the device flips y itself, and stays
  // clockwise under clip control's upper-left origin.
  glFrontFace((r.FrontCounterClockwise != 0) == device->flipY ? GL_CW : GL_CCW);
  glPolygonMode(GL_FRONT_AND_BACK, r.FillMode == D3D11_FILL_WIREFRAME ? GL_LINE : GL_FILL);
  // GL takes the slope factor first and the constant second: a DepthBias of 2 with a slope scale
  // of 1.5 becomes glPolygonOffset(1.5, 2).
  if (r.DepthBias || r.SlopeScaledDepthBias != 0.0f) {
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(r.SlopeScaledDepthBias, static_cast<GLfloat>(r.DepthBias));
  } else {
    glDisable(GL_POLYGON_OFFSET_FILL);
  }
  // The two switches are opposites: Direct3D asks whether to clip at the near and far planes, GL
  // whether to clamp the depth instead of clipping.
  if (r.DepthClipEnable) glDisable(GL_DEPTH_CLAMP);
  else glEnable(GL_DEPTH_CLAMP);
  if (r.MultisampleEnable) glEnable(GL_MULTISAMPLE);
  else glDisable(GL_MULTISAMPLE);
  glDisable(GL_SCISSOR_TEST);
  // Depth.
  D3D11_DEPTH_STENCIL_DESC d{TRUE, D3D11_DEPTH_WRITE_MASK_ALL, D3D11_COMPARISON_LESS, FALSE, 0xff, 0xff, {}, {}};
  if (depthState) d = depthState->desc;
  // Depth testing needs a bound depth view as well as the state, because the default state has it
  // enabled even when no view is set.
  if (d.DepthEnable && depth) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(CompareFunc(d.DepthFunc));
    glDepthMask(d.DepthWriteMask ? GL_TRUE : GL_FALSE);
  } else {
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
  }
  glDisable(GL_STENCIL_TEST);
  // Blend.
  D3D11_BLEND_DESC b{};
  // A zeroed description wouldn't do as the default: its write mask of 0 would stop every colour
  // write. Each target gets blending off, source one, destination zero and all channels written.
  for (auto& t : b.RenderTarget)
    t = {FALSE, D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_BLEND_ONE, D3D11_BLEND_ZERO,
         D3D11_BLEND_OP_ADD, D3D11_COLOR_WRITE_ENABLE_ALL};
  if (blend) b = blend->desc;
  // The calls per target exist from GL 4.0 on. In the other case entry 0 goes out through the
  // plain calls, which set every draw buffer at once, so nothing set per target by an earlier draw
  // lingers.
  const bool indexed = b.IndependentBlendEnable && epoxy_gl_version() >= 40;
  for (GLuint i = 0; i < (indexed ? 8u : 1u); ++i) {
    const D3D11_RENDER_TARGET_BLEND_DESC& t = b.RenderTarget[i];
    // The write mask has a bit per channel, red lowest: 7 writes red, green and blue and keeps the
    // alpha already there.
    const GLboolean red = (t.RenderTargetWriteMask & 1) != 0, green = (t.RenderTargetWriteMask & 2) != 0,
                    blue = (t.RenderTargetWriteMask & 4) != 0, alpha = (t.RenderTargetWriteMask & 8) != 0;
    if (indexed) {
      if (t.BlendEnable) glEnablei(GL_BLEND, i);
      else glDisablei(GL_BLEND, i);
      glBlendFuncSeparatei(i, BlendFactor(t.SrcBlend), BlendFactor(t.DestBlend), BlendFactor(t.SrcBlendAlpha),
                           BlendFactor(t.DestBlendAlpha));
      glBlendEquationSeparatei(i, BlendOp(t.BlendOp), BlendOp(t.BlendOpAlpha));
      glColorMaski(i, red, green, blue, alpha);
    } else {
      if (t.BlendEnable) glEnable(GL_BLEND);
      else glDisable(GL_BLEND);
      glBlendFuncSeparate(BlendFactor(t.SrcBlend), BlendFactor(t.DestBlend), BlendFactor(t.SrcBlendAlpha),
                          BlendFactor(t.DestBlendAlpha));
      glBlendEquationSeparate(BlendOp(t.BlendOp), BlendOp(t.BlendOpAlpha));
      glColorMask(red, green, blue, alpha);
    }
  }
  glBlendColor(blendFactor[0], blendFactor[1], blendFactor[2], blendFactor[3]);
  if (b.AlphaToCoverageEnable) glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
  else glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
  // Viewport: the same numbers in both origins, since row 0 is the top row in GL's memory too.
  if (epoxy_gl_version() >= 41)
    glViewportIndexedf(0, viewport.TopLeftX, viewport.TopLeftY, viewport.Width, viewport.Height);
  else
    glViewport(static_cast<GLint>(viewport.TopLeftX), static_cast<GLint>(viewport.TopLeftY),
               static_cast<GLsizei>(viewport.Width), static_cast<GLsizei>(viewport.Height));
  // Before GL 4.1 the rectangle above is cut to whole pixels (10.5 becomes 10), while the depth
  // range keeps its fractions on either path.
  glDepthRange(viewport.MinDepth, viewport.MaxDepth);
  // After ClearState this stays false until RSSetViewports gives a viewport. Drawing before then
  // would use the numbers of the cleared one.
  return viewportSet;
}

void Context::Draw(UINT vertexCount, UINT firstVertex) {
  Trace(traceName, "Draw", Args(ArgText(vertexCount), ArgText(firstVertex)));
  // Without GL, or with nothing to draw, the call leaves just its trace line.
  if (!device->gl || vertexCount == 0) return;
  GLenum mode;
  if (!Apply(&mode)) return;
  // The attribute pointers and enable bits that ApplyInputs sets belong to the bound vertex array
  // object, so it has to be bound first.
  glBindVertexArray(device->vertexArray);
  // Apply returned true, so a program exists for these three shaders and the result can be
  // dereferenced unchecked.
  ApplyInputs(*device->ProgramFor(vs, gs, ps), 0);
  glDrawArrays(mode, static_cast<GLint>(firstVertex), static_cast<GLsizei>(vertexCount));
}

void Context::DrawIndexed(UINT indexCount, UINT firstIndex, INT baseVertex) {
  Trace(traceName, "DrawIndexed", Args(ArgText(indexCount), ArgText(firstIndex), ArgText(baseVertex)));
  if (!device->gl || indexCount == 0 || !indexBuffer || !indexBuffer->gl) return;
  GLenum mode;
  if (!Apply(&mode)) return;
  glBindVertexArray(device->vertexArray);
  ApplyInputs(*device->ProgramFor(vs, gs, ps), baseVertex);
  // The index buffer binding is part of the vertex array object too, so it must come after that
  // object is bound. Earlier it would be stored in whichever object was current.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer->gl);
  // The offset is in bytes. With an index offset of 8 and first index 6, 16-bit indices start at 8
  // + 12 = 20 and 32-bit ones at 8 + 24 = 32. The offset is widened before multiplying, so a large
  // first index doesn't overflow 32 bits.
  const bool wide = indexFormat == DXGI_FORMAT_R32_UINT;
  const uintptr_t offset = indexOffset + static_cast<uintptr_t>(firstIndex) * (wide ? 4 : 2);
  glDrawElements(mode, static_cast<GLsizei>(indexCount), wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                 reinterpret_cast<const void*>(offset));
}

// ---- Resources -----------------------------------------------------------------------------------

HRESULT Context::Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                     D3D11_MAPPED_SUBRESOURCE* mapped) {
  // Hands out a pointer straight into the memory copy, whatever the map type, and doesn't ask GL
  // for anything: a read sees what earlier calls wrote to that memory, and a write reaches GL in
  // Unmap. A resource without a memory copy can't be mapped.
  HRESULT hr = S_OK;
  UINT rowPitch = 0, depthPitch = 0;
  size_t size = 0;
  uint8_t* memory = nullptr;
  if (!Failure_Take("Map", &hr)) {
    memory = resource ? MemoryOf(resource, subresource, &rowPitch, &depthPitch, &size) : nullptr;
    auto* b = dynamic_cast<Buffer*>(resource);
    TextureData* t = b ? nullptr : TextureOf(resource);
    // Memory exists only for a subresource in range; Direct3D's discarded contents are undefined.
    if (!memory || (b ? b->mapped : static_cast<bool>(t->mapped[subresource]))) {
      // A subresource that is still mapped is refused as well, so each successful Map pairs with
      // one Unmap. The pointer is cleared again because MemoryOf may have found it.
      hr = E_INVALIDARG;
      memory = nullptr;
    } else if (b) {
      b->mapped = true;
    } else {
      t->mapped[subresource] = true;
    }
  }
  // On failure the caller's struct is zeroed, so it holds no pointer from an earlier map.
  if (mapped) {
    *mapped = SUCCEEDED(hr) ? D3D11_MAPPED_SUBRESOURCE{memory, rowPitch, depthPitch} : D3D11_MAPPED_SUBRESOURCE{};
  }
  Trace(traceName, "Map",
        Args(ObjText(resource), ArgText(subresource), ArgText(static_cast<int>(type)), ArgText(flags)),
        ResultText(hr));
  return hr;
}

void Context::Unmap(ID3D11Resource* resource, UINT subresource) {
  Trace(traceName, "Unmap", Args(ObjText(resource), ArgText(subresource)));
  if (auto* b = dynamic_cast<Buffer*>(resource)) {
    // Unmapping what isn't mapped does nothing, which also spares the upload below.
    if (!b->mapped) return;
    b->mapped = false;
    if (b->gl && device->gl) {
      // The copy-write target is used by no draw, so binding the buffer there leaves vertex, index
      // and uniform bindings as they are.
      glBindBuffer(GL_COPY_WRITE_BUFFER, b->gl);
      // A fresh store each time, so no draw waits on the previous contents.
      glBufferData(GL_COPY_WRITE_BUFFER, b->desc.ByteWidth, b->memory.data(), GL_DYNAMIC_DRAW);
    }
    return;
  }
  TextureData* t = TextureOf(resource);
  if (!t || subresource >= t->mapped.size() || !t->mapped[subresource]) return;
  t->mapped[subresource] = false;
  if (t->gl && device->gl) {
    // The null box sends the whole subresource. The map type isn't remembered, so this happens
    // after a map for reading too.
    const UINT level = subresource % t->levels;
    device->UploadSubresource(*t, subresource, nullptr, t->memory[subresource].data(), t->RowPitch(level),
                              t->DepthPitch(level));
  }
}

void Context::UpdateSubresource(ID3D11Resource* dest, UINT subresource, const D3D11_BOX* box, const void* data,
                                UINT rowPitch, UINT depthPitch) {
  if (Tracing()) {
    std::string boxText =
        box ? BraceText({box->left, box->top, box->front, box->right, box->bottom, box->back}) : "null";
    Trace(traceName, "UpdateSubresource",
          Args(ObjText(dest), ArgText(subresource), boxText, ArgText(data), ArgText(rowPitch), ArgText(depthPitch)));
  }
  if (!dest || !data) return;
  if (auto* b = dynamic_cast<Buffer*>(dest)) {
    // For a buffer, the box's left and right are byte positions, and `data` points at the first
    // byte to write, not at the buffer's start. With a width of 256, a box from 240 to 300 is cut
    // to 16 bytes; one that starts at or past the end writes nothing.
    UINT left = box ? box->left : 0, right = box ? box->right : b->desc.ByteWidth;
    right = std::min(right, b->desc.ByteWidth);
    if (left >= right) return;
    // The memory copy and the GL buffer are both written, since a later Map reads the former and
    // draws read the latter.
    if (!b->memory.empty()) std::memcpy(b->memory.data() + left, data, right - left);
    if (b->gl && device->gl) {
      glBindBuffer(GL_COPY_WRITE_BUFFER, b->gl);
      glBufferSubData(GL_COPY_WRITE_BUFFER, left, right - left, data);
    }
    return;
  }
  TextureData* t = TextureOf(dest);
  if (!t || subresource >= t->SubresourceCount() || t->samples > 1) return;
  const UINT level = subresource % t->levels;
  D3D11_BOX whole{0, 0, 0, t->LevelWidth(level), t->LevelHeight(level), t->LevelDepth(level)};
  D3D11_BOX b = box ? *box : whole;
  // Only the far edges are cut. `data` still belongs to the box's near corner, so the source
  // addressing stays right and merely less of each row or slice is read. A box that starts outside
  // the level comes out empty at the test below.
  b.right = std::min(b.right, whole.right);
  b.bottom = std::min(b.bottom, whole.bottom);
  b.back = std::min(b.back, whole.back);
  if (b.left >= b.right || b.top >= b.bottom || b.front >= b.back) return;
  const GlFormat& f = *t->format;
  if (!t->memory.empty()) {
    // Memory copy: block rows for compressed formats.
    const UINT x0 = f.compressed ? b.left / 4 : b.left, y0 = f.compressed ? b.top / 4 : b.top;
    const UINT rows = Gl_Rows(f, b.bottom - b.top), bytes = Gl_RowBytes(f, b.right - b.left);
    const UINT pitch = t->RowPitch(level), slice = t->DepthPitch(level);
    // A pitch of 0 means tightly packed source rows or slices. In a 4x4 block format, a box at
    // left 8, top 4 gives x0 = 2 and y0 = 1, so writing starts one row pitch and two blocks into
    // the slice.
    const UINT srcPitch = rowPitch ? rowPitch : bytes, srcSlice = depthPitch ? depthPitch : srcPitch * rows;
    for (UINT z = 0; z < b.back - b.front; ++z)
      for (UINT y = 0; y < rows; ++y)
        std::memcpy(t->memory[subresource].data() + static_cast<size_t>(b.front + z) * slice +
                        static_cast<size_t>(y0 + y) * pitch + static_cast<size_t>(x0) * static_cast<size_t>(f.bytes),
                    static_cast<const uint8_t*>(data) + static_cast<size_t>(z) * srcSlice + static_cast<size_t>(y) * srcPitch,
                    bytes);
  }
  // The upload gets the cut box but the caller's own pitches, zeros included, not the values
  // filled in above.
  if (t->gl && device->gl) device->UploadSubresource(*t, subresource, &b, data, rowPitch, depthPitch);
}

void Context::CopyResource(ID3D11Resource* dest, ID3D11Resource* source) {
  Trace(traceName, "CopyResource", Args(ObjText(dest), ObjText(source)));
  if (!dest || !source || dest == source) return;
  auto* db = dynamic_cast<Buffer*>(dest);
  auto* sb = dynamic_cast<Buffer*>(source);
  if (db || sb) {
    // A whole copy needs two buffers of equal size. A buffer paired with a texture, or with a
    // buffer of another size, is left alone.
    if (!db || !sb || db->desc.ByteWidth != sb->desc.ByteWidth) return;
    const GLsizeiptr size = db->desc.ByteWidth;
    // Memory goes to memory first, even when there is no GL. What follows picks the GL side:
    // buffer to buffer, a read-back into a destination that has memory alone, or an upload from a
    // source that has memory alone.
    if (!sb->memory.empty() && !db->memory.empty()) std::memcpy(db->memory.data(), sb->memory.data(), db->memory.size());
    if (!device->gl) return;
    if (sb->gl && db->gl) {
      glBindBuffer(GL_COPY_READ_BUFFER, sb->gl);
      glBindBuffer(GL_COPY_WRITE_BUFFER, db->gl);
      glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0, size);
    } else if (sb->gl && !db->memory.empty()) {
      glBindBuffer(GL_COPY_READ_BUFFER, sb->gl);
      glGetBufferSubData(GL_COPY_READ_BUFFER, 0, size, db->memory.data());
    } else if (db->gl && !sb->memory.empty()) {
      glBindBuffer(GL_COPY_WRITE_BUFFER, db->gl);
      glBufferSubData(GL_COPY_WRITE_BUFFER, 0, size, sb->memory.data());
    }
    return;
  }
  TextureData* d = TextureOf(dest);
  TextureData* s = TextureOf(source);
  // Every dimension, the level and layer counts, the samples and the format entry must agree. From
  // here on, one subresource number and one set of level sizes therefore hold for both textures.
  if (!d || !s || d->format != s->format || d->width != s->width || d->height != s->height || d->depth != s->depth ||
      d->levels != s->levels || d->layers != s->layers || d->samples != s->samples)
    return;
  for (UINT sub = 0; sub < d->SubresourceCount(); ++sub) {
    const UINT level = sub % d->levels, layer = sub / d->levels;
    if (!d->gl && !s->gl) {
      if (!d->memory.empty() && !s->memory.empty()) d->memory[sub] = s->memory[sub];
    } else if (!device->gl) {
      return;
    } else if (d->gl && s->gl) {
      if (GlCore_HasCopyImage() && d->samples == 1) {
        // GL addresses an array layer through z, so an array copies one slice at z = layer. A
        // volume starts at 0 and copies the level's full depth in one go.
        glCopyImageSubData(s->gl, s->target, static_cast<GLint>(level), 0, 0,
                           s->target == GL_TEXTURE_3D ? 0 : static_cast<GLint>(layer), d->gl, d->target,
                           static_cast<GLint>(level), 0, 0, d->target == GL_TEXTURE_3D ? 0 : static_cast<GLint>(layer),
                           static_cast<GLsizei>(s->LevelWidth(level)), static_cast<GLsizei>(s->LevelHeight(level)),
                           static_cast<GLsizei>(s->target == GL_TEXTURE_3D ? s->LevelDepth(level) : 1));
      } else if (s->samples == 1) {
        // Without the memory to pass the pixels through, the copy is not made.
        std::vector<uint8_t> bytes;
        try {
          bytes.resize(static_cast<size_t>(s->DepthPitch(level)) * s->LevelDepth(level));
        } catch (const std::bad_alloc&) {
          // Only this subresource is given up; the smaller ones after it may still fit in memory.
          continue;
        }
        device->ReadSubresource(*s, sub, bytes.data());
        device->UploadSubresource(*d, sub, nullptr, bytes.data(), d->RowPitch(level), d->DepthPitch(level));
      }
    } else if (s->gl && s->samples == 1) {
      device->ReadSubresource(*s, sub, d->memory[sub].data());
    } else if (d->gl) {
      device->UploadSubresource(*d, sub, nullptr, s->memory[sub].data(), s->RowPitch(level), s->DepthPitch(level));
    }
  }
}

namespace {

std::string BoxText(const D3D11_BOX* box) {
  return box ? std::string("{") + ArgText(box->left) + " " + ArgText(box->top) + " " + ArgText(box->front) + " " +
                   ArgText(box->right) + " " + ArgText(box->bottom) + " " + ArgText(box->back) + "}"
             : "null";
}

// Rows of `rowBytes` from one block of memory to another, slice by slice.
void CopyRows(const uint8_t* from, size_t fromPitch, size_t fromSlice, uint8_t* to, size_t toPitch, size_t toSlice,
              size_t rowBytes, UINT rows, UINT slices) {
  // Pitches and slices are in bytes and may differ between the two sides; the padding behind each
  // row isn't touched. The blocks must not overlap, since memcpy is used.
  for (UINT z = 0; z < slices; ++z)
    for (UINT y = 0; y < rows; ++y)
      std::memcpy(to + z * toSlice + y * toPitch, from + z * fromSlice + y * fromPitch, rowBytes);
}

}  // namespace

// Copies a box between two buffers or two textures. The box is cut to what both sides hold, and
// then up to two places are written: the destination's GL object and its memory copy. The source
// bytes come from its memory when it has any, else from a read-back.
void Context::CopySubresourceRegion(ID3D11Resource* dest, UINT destSubresource, UINT x, UINT y, UINT z,
                                    ID3D11Resource* source, UINT sourceSubresource, const D3D11_BOX* box) {
  Trace(traceName, "CopySubresourceRegion",
        Args(ObjText(dest), ArgText(destSubresource), ArgText(x), ArgText(y), ArgText(z), ObjText(source),
             ArgText(sourceSubresource), BoxText(box)));
  if (!dest || !source) return;
  auto* db = dynamic_cast<Buffer*>(dest);
  auto* sb = dynamic_cast<Buffer*>(source);
  if (db || sb) {
    if (!db || !sb || db == sb) return;
    UINT left = box ? box->left : 0, right = box ? std::min(box->right, sb->desc.ByteWidth) : sb->desc.ByteWidth;
    if (left >= right || x >= db->desc.ByteWidth) return;
    // Cut at both ends: 64 source bytes going to offset 80 of a 100-byte buffer copy 20. The test
    // above makes sure that x lies inside the buffer, so the subtraction can't wrap.
    const UINT size = std::min(right - left, db->desc.ByteWidth - x);
    if (!sb->memory.empty() && !db->memory.empty()) std::memcpy(db->memory.data() + x, sb->memory.data() + left, size);
    if (!device->gl) return;
    if (sb->gl && db->gl) {
      glBindBuffer(GL_COPY_READ_BUFFER, sb->gl);
      glBindBuffer(GL_COPY_WRITE_BUFFER, db->gl);
      glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, left, x, size);
    } else if (sb->gl && !db->memory.empty()) {
      glBindBuffer(GL_COPY_READ_BUFFER, sb->gl);
      glGetBufferSubData(GL_COPY_READ_BUFFER, left, size, db->memory.data() + x);
    } else if (db->gl && !sb->memory.empty()) {
      glBindBuffer(GL_COPY_WRITE_BUFFER, db->gl);
      glBufferSubData(GL_COPY_WRITE_BUFFER, x, size, sb->memory.data() + left);
    }
    return;
  }
  TextureData* d = TextureOf(dest);
  TextureData* s = TextureOf(source);
  if (!d || !s || d->format != s->format || d->samples != 1 || s->samples != 1 ||
      destSubresource >= d->SubresourceCount() || sourceSubresource >= s->SubresourceCount())
    return;
  // Copying a subresource onto itself does nothing, while two different subresources of one
  // texture may be copied.
  if (d == s && destSubresource == sourceSubresource) return;
  const GlFormat& f = *s->format;
  const UINT sl = sourceSubresource % s->levels, sLayer = sourceSubresource / s->levels;
  const UINT dl = destSubresource % d->levels, dLayer = destSubresource / d->levels;
  D3D11_BOX b{0, 0, 0, s->LevelWidth(sl), s->LevelHeight(sl), s->LevelDepth(sl)};
  if (box) {
    b.left = box->left;
    b.top = box->top;
    b.front = box->front;
    b.right = std::min(box->right, b.right);
    b.bottom = std::min(box->bottom, b.bottom);
    b.back = std::min(box->back, b.back);
  }
  // What lies beyond the destination is cut off; block formats move whole blocks.
  if (x >= d->LevelWidth(dl) || y >= d->LevelHeight(dl) || z >= d->LevelDepth(dl)) return;
  // The check above has to come first, because these unsigned differences would wrap if x, y or z
  // lay past the level. For a level 64 wide and x = 48, a box from 0 to 32 is cut to 0 to 16.
  b.right = std::min(b.right, b.left + (d->LevelWidth(dl) - x));
  b.bottom = std::min(b.bottom, b.top + (d->LevelHeight(dl) - y));
  b.back = std::min(b.back, b.front + (d->LevelDepth(dl) - z));
  if (b.left >= b.right || b.top >= b.bottom || b.front >= b.back) return;
  // Only the starting corners must lie on 4x4 block boundaries. The right and bottom edges
  // needn't, because a level's own size may not be a multiple of 4.
  if (f.compressed && (b.left % 4 || b.top % 4 || x % 4 || y % 4)) return;
  const UINT w = b.right - b.left, h = b.bottom - b.top, slices = b.back - b.front;
  const UINT rows = Gl_Rows(f, h), rowBytes = Gl_RowBytes(f, w);
  const size_t sPitch = s->RowPitch(sl), sSlice = s->DepthPitch(sl), dPitch = d->RowPitch(dl), dSlice = d->DepthPitch(dl);
  // Pixel positions go through the same helpers as sizes, so a compressed format counts them in
  // blocks. That is exact because the corners were just checked for alignment.
  const size_t sOffset = b.front * sSlice + Gl_Rows(f, b.top) * sPitch + Gl_RowBytes(f, b.left);
  const size_t dOffset = z * dSlice + Gl_Rows(f, y) * dPitch + Gl_RowBytes(f, x);
  const D3D11_BOX target{x, y, z, x + w, y + h, z + slices};
  // The memory copies of memory-backed and dynamic textures follow every write, as in UpdateSubresource.
  std::vector<uint8_t> read;
  const uint8_t* from = nullptr;
  bool copied = false;  // into the memory copy, by GL
  // `from` always means the start of the whole source subresource, in memory or in the read-back,
  // so sOffset, sPitch and sSlice apply to either. It stays null when GL has already put the box
  // into the destination's memory.
  if (!s->memory.empty()) {
    from = s->memory[sourceSubresource].data();
  } else if (s->gl && device->gl) {
    // A read-back reads the box alone, straight into the memory copy; what GL cannot read so is
    // read whole, and not at all without the memory for it.
    const bool uploads = d->gl && !GlCore_HasCopyImage();
    // When the destination's GL texture can only be filled by an upload, the bytes are needed in
    // `from`, so the direct read into the memory copy isn't tried.
    copied = !d->memory.empty() && !uploads &&
             device->ReadBox(*s, sourceSubresource, b, d->memory[destSubresource].data() + dOffset, dPitch, dSlice);
    if (!copied) {
      try {
        read.resize(sSlice * s->LevelDepth(sl));
      } catch (const std::bad_alloc&) {
        return;
      }
      device->ReadSubresource(*s, sourceSubresource, read.data());
      from = read.data();
    }
  }
  if (d->gl && device->gl) {
    // The GL-to-GL copy doesn't need `from`. Without it, the same box is uploaded from the source
    // bytes, which start at the box's corner but keep the pitches of the whole level.
    if (s->gl && GlCore_HasCopyImage()) {
      const bool s3d = s->target == GL_TEXTURE_3D, d3d = d->target == GL_TEXTURE_3D;
      glCopyImageSubData(s->gl, s->target, static_cast<GLint>(sl), static_cast<GLint>(b.left),
                         static_cast<GLint>(b.top), static_cast<GLint>(s3d ? b.front : sLayer), d->gl, d->target,
                         static_cast<GLint>(dl), static_cast<GLint>(x), static_cast<GLint>(y),
                         static_cast<GLint>(d3d ? z : dLayer), static_cast<GLsizei>(w), static_cast<GLsizei>(h),
                         static_cast<GLsizei>(slices));
    } else if (from) {
      device->UploadSubresource(*d, destSubresource, &target, from + sOffset, static_cast<UINT>(sPitch),
                                static_cast<UINT>(sSlice));
    }
  }
  // After a direct read by ReadBox `from` is null and the memory copy already holds the box, so it
  // isn't written a second time.
  if (!d->memory.empty() && from)
    CopyRows(from + sOffset, sPitch, sSlice, d->memory[destSubresource].data() + dOffset, dPitch, dSlice, rowBytes,
             rows, slices);
}

void Context::ResolveSubresource(ID3D11Resource* dest, UINT destSubresource, ID3D11Resource* source,
                                 UINT sourceSubresource, DXGI_FORMAT format) {
  Trace(traceName, "ResolveSubresource",
        Args(ObjText(dest), ArgText(destSubresource), ObjText(source), ArgText(sourceSubresource),
             ArgText(static_cast<int>(format))));
  TextureData* d = TextureOf(dest);
  TextureData* s = TextureOf(source);
  // Both textures must be GL ones of the same format, as the averaging of samples is done by a GL
  // blit and there is no path through memory.
  if (!device->gl || !d || !s || !d->gl || !s->gl || d->format != s->format) return;
  const UINT level = destSubresource % d->levels, layer = destSubresource / d->levels;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, device->scratchFramebuffers[0]);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, s->target, s->gl, 0);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, device->scratchFramebuffers[1]);
  AttachView(GL_COLOR_ATTACHMENT0, dest, level, layer, d->target == GL_TEXTURE_2D_ARRAY);
  const GLenum buffer = GL_COLOR_ATTACHMENT0;
  glDrawBuffers(1, &buffer);
  // A blit is subject to the scissor test, so it is switched off. The colour mask set here lasts
  // until the next Apply sends the blend state's own.
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // Both rectangles are the same size, the smaller of the two sides, because a blit from a
  // multisampled source can't scale.
  const GLint w = static_cast<GLint>(std::min(s->width, d->LevelWidth(level))),
              h = static_cast<GLint>(std::min(s->height, d->LevelHeight(level)));
  glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

void Context::ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) {
  Trace(traceName, "ClearRenderTargetView",
        Args(ObjText(view), BraceText({color[0], color[1], color[2], color[3]})));
  if (!device->gl || !view) return;
  ID3D11RenderTargetView* one[1] = {view};
  // A key of one entry, for a framebuffer that holds this view alone at attachment 0. The recorded
  // targets aren't touched, and the next draw asks for their framebuffer again.
  std::vector<const void*> key{view};
  device->FramebufferFor(key, one, 1, nullptr);
  // GL clears obey the scissor test and the colour mask, while a Direct3D clear covers the whole
  // view. A draw that wrote red alone would otherwise leave the other channels uncleared.
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearBufferfv(GL_COLOR, 0, color);
}

void Context::ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT value, UINT8 stencil) {
  Trace(traceName, "ClearDepthStencilView", Args(ObjText(view), ArgText(flags), ArgText(value), ArgText(static_cast<unsigned>(stencil))));
  if (!device->gl || !view || !(flags & D3D11_CLEAR_DEPTH)) return;
  // The leading null keeps this key apart from the one-entry key of a colour clear and puts the
  // depth view in second place.
  std::vector<const void*> key{nullptr, view};
  device->FramebufferFor(key, nullptr, 0, view);
  glDisable(GL_SCISSOR_TEST);
  // Clearing depth obeys the depth mask, which Apply turns off for draws without depth writes. It
  // stays on until the next Apply sets it.
  glDepthMask(GL_TRUE);
  glClearBufferfv(GL_DEPTH, 0, &value);
}

// ---- Whole context -------------------------------------------------------------------------------

void Context::ClearState() {
  // Resets the recorded state and sends nothing to GL; the next Apply does that. boundProgram is
  // kept because it mirrors GL and not the recorded state. Strides, offsets and the index format
  // also keep their values, which aren't read while their buffer slots are empty. The destructor
  // uses this to let go of every bound object.
  Trace(traceName, "ClearState", "");
  // The casts are needed: Bind deduces its type from both arguments, and a bare nullptr gives it
  // none.
  Bind(layout, static_cast<InputLayout*>(nullptr));
  for (auto& b : vertexBuffers) Bind(b, static_cast<Buffer*>(nullptr));
  Bind(indexBuffer, static_cast<Buffer*>(nullptr));
  Bind(vs, static_cast<VertexShader*>(nullptr));
  Bind(gs, static_cast<GeometryShader*>(nullptr));
  Bind(ps, static_cast<PixelShader*>(nullptr));
  for (auto& b : vsBuffers) Bind(b, static_cast<Buffer*>(nullptr));
  for (auto& b : psBuffers) Bind(b, static_cast<Buffer*>(nullptr));
  for (auto& v : views) Bind(v, static_cast<ShaderResourceView*>(nullptr));
  for (auto& s : samplers) Bind(s, static_cast<SamplerState*>(nullptr));
  Bind(rasterizer, static_cast<RasterizerState*>(nullptr));
  for (auto& t : targets) Bind(t, static_cast<ID3D11RenderTargetView*>(nullptr));
  Bind(depth, static_cast<ID3D11DepthStencilView*>(nullptr));
  Bind(blend, static_cast<BlendState*>(nullptr));
  Bind(depthState, static_cast<DepthStencilState*>(nullptr));
  // With the topology undefined and no viewport, a draw made right after this is dropped in Apply
  // until both are set again.
  topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
  viewportSet = false;
  for (float& f : blendFactor) f = 1.0f;
  sampleMask = 0xffffffffu;
  stencilRef = 0;
}

void Context::Flush() {
  Trace(traceName, "Flush", "");
  // The back end's end flushes: it may come after something else took the thread's binding.
  if (!device->gl) return;
  // `bound` lives until the end of the if statement, so it is still held while glFlush runs; when
  // it tests false, nothing is flushed.
  if (GlBound bound; bound) glFlush();
}

}  // namespace vzplat::gpu
