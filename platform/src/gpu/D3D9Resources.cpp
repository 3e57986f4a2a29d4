// The Direct3D 9 face's resources: the pixels of textures and surfaces (a GL object and memory
// copies kept in step for locks), buffers, vertex declarations and shaders.
#include <algorithm>
#include <cstring>
#include <new>

#include "gpu/D3D9Objects.h"

namespace vzplat::gpu {

// ---- Storage ------------------------------------------------------------------------------------

bool Storage9::Make(const Format9* f, GLenum glTarget, UINT w, UINT h, UINT d, UINT levelCount, UINT faceCount,
                    bool gpu) {
  format = f;
  width = w;
  height = h;
  depth = d;
  levels = levelCount;
  faces = faceCount;
  // Subresources are numbered face by face, sub = face * levels + level. With 3 levels, face 2
  // level 1 is 7, and the other methods undo that as 7 % 3 = 1 for the level and 7 / 3 = 2 for the
  // face. These four arrays share that index.
  memory.assign(Subresources(), {});
  // Tells whether the memory copy holds the subresource's present pixels. Without a GL object the
  // memory is the resource, so it starts true; with one it starts false, and the first lock has to
  // read the pixels back unless it discards them.
  current.assign(Subresources(), !gpu);
  locked.assign(Subresources(), RECT{0, 0, 0, 0});
  lockFlags.assign(Subresources(), 0);
  if (!gpu) return true;
  target = glTarget;
  // GL keeps an error until it is read. Those of earlier calls are drained here, or the check at
  // the end would blame them on this allocation and free a good object.
  while (glGetError() != GL_NO_ERROR) {
  }
  // A renderbuffer takes only a width and a height: levels, faces and swizzles apply to textures,
  // and ReadBack, Write and Upload all return before touching its GL object.
  if (target == GL_RENDERBUFFER) {
    glGenRenderbuffers(1, &gl);
    glBindRenderbuffer(GL_RENDERBUFFER, gl);
    glRenderbufferStorage(GL_RENDERBUFFER, f->internal, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
  } else {
    glGenTextures(1, &gl);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(target, gl);
    glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
    // GL's own default maximum level is 1000: a texture with fewer levels than a full chain would
    // then count as incomplete under a mipmapping filter.
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels) - 1);
    static const GLenum kSwizzle[4] = {GL_TEXTURE_SWIZZLE_R, GL_TEXTURE_SWIZZLE_G, GL_TEXTURE_SWIZZLE_B,
                                       GL_TEXTURE_SWIZZLE_A};
    // An entry of 0 keeps GL's default for the channel, a negative one makes the channel read as
    // zero, and any other is handed to GL as the channel to read.
    for (int i = 0; i < 4; ++i)
      if (f->swizzle[i]) glTexParameteri(target, kSwizzle[i], f->swizzle[i] < 0 ? GL_ZERO : f->swizzle[i]);
    // Null pixels reserve the storage of each level and face without defining what is in it.
    for (UINT level = 0; level < levels; ++level) {
      const GLsizei lw = static_cast<GLsizei>(LevelWidth(level)), lh = static_cast<GLsizei>(LevelHeight(level));
      if (target == GL_TEXTURE_3D) {
        glTexImage3D(target, static_cast<GLint>(level), static_cast<GLint>(f->internal), lw, lh,
                     static_cast<GLsizei>(LevelDepth(level)), 0, f->glFormat, f->type, nullptr);
        continue;
      }
      for (UINT face = 0; face < faces; ++face) {
        const GLenum t = target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : target;
        if (f->compressed)
          glCompressedTexImage2D(t, static_cast<GLint>(level), f->internal, lw, lh, 0,
                                 static_cast<GLsizei>(Slice(level)), nullptr);
        else
          glTexImage2D(t, static_cast<GLint>(level), static_cast<GLint>(f->internal), lw, lh, 0, f->glFormat, f->type,
                       nullptr);
      }
    }
    glBindTexture(target, 0);
  }
  // One check covers all the GL calls above, running out of memory included. Free chooses the kind
  // of object from target, which is why target is set before the first GL call.
  if (glGetError() != GL_NO_ERROR) {
    Free();
    return false;
  }
  return true;
}

// Objects may be released after something else took the thread's binding, or on another thread:
// each deletion binds the context first, or waits for the thread that holds it (Gl_Delete).
void Storage9::Free() {
  Gl_Delete(target == GL_RENDERBUFFER ? GlKind::kRenderbuffer : GlKind::kTexture, gl);
  // With the name zeroed, a second Free, such as the destructor's after a failed Make, can't
  // delete a name that GL has since given to another object.
  gl = 0;
  memory.clear();
}

// The copy is made on first use, filled with zeros, and covers all depth slices of the level.
// Later calls return the same bytes, so a pointer handed out by Lock stays good while the size is
// unchanged. The allocation may throw, which Lock turns into an error code.
std::vector<uint8_t>& Storage9::Memory(UINT sub) {
  std::vector<uint8_t>& m = memory[sub];
  const UINT level = sub % levels;
  const size_t size = static_cast<size_t>(Slice(level)) * LevelDepth(level);
  if (m.size() != size) m.assign(size, 0);
  return m;
}

// Brings the memory copy in step with the GL texture by fetching the whole level, whatever part a
// lock asked for: glGetTexImage has no rectangle.
void Storage9::ReadBack(UINT sub) {
  std::vector<uint8_t>& m = Memory(sub);
  if (!gl || target == GL_RENDERBUFFER) return;
  const UINT level = sub % levels, face = sub / levels;
  const GLenum t = target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : target;
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(target, gl);
  // Alignment 1 makes GL write rows without padding. At its default of 4, a row of 3 one-byte
  // pixels would take 4 bytes and shift the rows after it.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  if (format->compressed)
    glGetCompressedTexImage(t, static_cast<GLint>(level), m.data());
  else
    glGetTexImage(t, static_cast<GLint>(level), format->glFormat, format->type, m.data());
  glBindTexture(target, 0);
  current[sub] = true;
}

// Puts pixels into rectangle r of one subresource. data points at the rectangle's first row, and a
// pitch of 0 means that the rows are tight; an empty rectangle does nothing. When the memory copy
// is out of step only the GL texture takes the rows, and the next lock that needs them reads them
// back.
void Storage9::Write(UINT sub, const RECT& r, const uint8_t* data, UINT pitch) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  const UINT level = sub % levels, face = sub / levels;
  const UINT w = static_cast<UINT>(r.right - r.left), h = static_cast<UINT>(r.bottom - r.top);
  const UINT rowBytes = Format9_RowBytes(*format, w), rows = Format9_Rows(*format, h);
  if (!pitch) pitch = rowBytes;
  // The memory copy takes the rows when it is the resource, or when it is in step with it.
  if (!gl || current[sub]) {
    std::vector<uint8_t>& m = Memory(sub);
    // Compressed formats are stored in rows of blocks 4 pixels high, so pixel row 8 begins at
    // stored row 2.
    const UINT top = format->compressed ? static_cast<UINT>(r.top) / 4 : static_cast<UINT>(r.top);
    const UINT left = Format9_RowBytes(*format, static_cast<UINT>(r.left));
    for (UINT y = 0; y < rows; ++y)
      std::memcpy(m.data() + static_cast<size_t>(top + y) * Pitch(level) + left, data + static_cast<size_t>(y) * pitch,
                  rowBytes);
  }
  if (!gl || target == GL_RENDERBUFFER) return;
  const GLenum t = target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : target;
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(target, gl);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // `count` tight rows (of blocks when compressed) from row `first`.
  auto put = [&](UINT first, UINT count, const uint8_t* pixels) {
    const UINT high = format->compressed ? 4 : 1;
    const GLint y = static_cast<GLint>(static_cast<UINT>(r.top) + first * high);
    // The rectangle may end inside the last block row: with h = 6, first = 1 and count = 1 the
    // height is min(4, 6 - 4) = 2. A height of 4 would reach past the end of a level that is 6
    // high.
    const GLsizei gh = static_cast<GLsizei>(std::min(count * high, h - first * high));
    if (format->compressed)
      glCompressedTexSubImage2D(t, static_cast<GLint>(level), r.left, y, static_cast<GLsizei>(w), gh, format->internal,
                                static_cast<GLsizei>(static_cast<size_t>(count) * rowBytes), pixels);
    else
      glTexSubImage2D(t, static_cast<GLint>(level), r.left, y, static_cast<GLsizei>(w), gh, format->glFormat,
                      format->type, pixels);
  };
  if (pitch == rowBytes) {
    put(0, rows, data);
  } else {
    // GL takes tight rows: they go through a band of a bounded size, never a copy of the whole.
    constexpr size_t kBandBytes = size_t{1} << 20;
    // Rows of 8192 bytes give a band of 128 rows, so 1000 rows go out as seven full bands and one
    // of 104. A row longer than the band size still gets a band of one row, and a small rectangle
    // gets no more rows than it has.
    const UINT bandRows = static_cast<UINT>(std::clamp<size_t>(kBandBytes / std::max<UINT>(rowBytes, 1), 1, rows));
    std::vector<uint8_t> band(static_cast<size_t>(bandRows) * rowBytes);
    for (UINT first = 0; first < rows; first += bandRows) {
      const UINT count = std::min(bandRows, rows - first);
      for (UINT y = 0; y < count; ++y)
        std::memcpy(band.data() + static_cast<size_t>(y) * rowBytes, data + static_cast<size_t>(first + y) * pitch,
                    rowBytes);
      put(first, count, band.data());
    }
  }
  glBindTexture(target, 0);
}

// Sends pixels from the memory copy to the GL texture, the whole level when rect is null. It
// leaves the current flag as it found it; Unlock sets that itself.
void Storage9::Upload(UINT sub, const RECT* rect) {
  if (!gl || target == GL_RENDERBUFFER) return;
  const UINT level = sub % levels;
  std::vector<uint8_t>& m = Memory(sub);
  // A volume goes up whole and ignores the rectangle, since Write works through the 2D calls and
  // knows no depth.
  if (target == GL_TEXTURE_3D) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(target, gl);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage3D(target, static_cast<GLint>(level), 0, 0, 0, static_cast<GLsizei>(LevelWidth(level)),
                    static_cast<GLsizei>(LevelHeight(level)), static_cast<GLsizei>(LevelDepth(level)), format->glFormat,
                    format->type, m.data());
    glBindTexture(target, 0);
    return;
  }
  RECT r = rect ? *rect : RECT{0, 0, static_cast<LONG>(LevelWidth(level)), static_cast<LONG>(LevelHeight(level))};
  if (format->compressed) {
    // GL takes compressed data only in whole blocks, except at the level's edge. In a level 10
    // wide, a rectangle from 5 to 9 grows to 4 on the left and to min(12, 10) = 10 on the right.
    r.left &= ~3;
    r.top &= ~3;
    r.right = std::min<LONG>((r.right + 3) & ~3, static_cast<LONG>(LevelWidth(level)));
    r.bottom = std::min<LONG>((r.bottom + 3) & ~3, static_cast<LONG>(LevelHeight(level)));
  }
  const UINT top = format->compressed ? static_cast<UINT>(r.top) / 4 : static_cast<UINT>(r.top);
  const uint8_t* from = m.data() + static_cast<size_t>(top) * Pitch(level) +
                        Format9_RowBytes(*format, static_cast<UINT>(r.left));
  // The memory copy stays as it is: only the GL object takes the rows.
  const bool keep = current[sub];
  // The source rows lie in the memory copy itself: with the flag set, Write would memcpy them onto
  // themselves, which memcpy does not allow.
  current[sub] = false;
  Write(sub, r, from, Pitch(level));
  current[sub] = keep;
}

// Hands out a pointer into the memory copy, never into GL; Unlock sends the changes on. Each
// subresource takes one lock at a time. A right edge of 0 marks it as unlocked, which works
// because an accepted rectangle has right > left >= 0 and so a right edge of at least 1.
HRESULT Storage9::Lock(UINT sub, const RECT* rect, DWORD flags, INT* pitch, void** bits) {
  if (sub >= Subresources() || locked[sub].right != 0) return D3DERR_INVALIDCALL;
  const UINT level = sub % levels;
  RECT r = rect ? *rect : RECT{0, 0, static_cast<LONG>(LevelWidth(level)), static_cast<LONG>(LevelHeight(level))};
  if (r.left < 0 || r.top < 0 || r.right <= r.left || r.bottom <= r.top ||
      static_cast<UINT>(r.right) > LevelWidth(level) || static_cast<UINT>(r.bottom) > LevelHeight(level))
    return D3DERR_INVALIDCALL;
  // The memory copy a lock hands out is made at the first lock: without the memory, the answer of
  // a device short of it.
  std::vector<uint8_t>* memory = nullptr;
  try {
    // The local pointer hides the member of the same name, while Memory still works on the member.
    // This runs before the lock is recorded, so a failed allocation leaves the subresource
    // unlocked.
    memory = &Memory(sub);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  std::vector<uint8_t>& m = *memory;
  // A read-only lock needs the old pixels too. Once fetched they stay in step, as Write updates
  // both sides, so later locks skip this slow transfer.
  if (gl && !current[sub] && !(flags & D3DLOCK_DISCARD)) ReadBack(sub);
  locked[sub] = r;
  lockFlags[sub] = flags;
  // The caller gets the address of the rectangle's corner but the pitch of the whole level, so
  // stepping by the pitch lands on the same column of the next row.
  const UINT top = format->compressed ? static_cast<UINT>(r.top) / 4 : static_cast<UINT>(r.top);
  *pitch = static_cast<INT>(Pitch(level));
  *bits = m.data() + static_cast<size_t>(top) * Pitch(level) + Format9_RowBytes(*format, static_cast<UINT>(r.left));
  return D3D_OK;
}

// Ends the lock and, unless it was read-only, uploads what was locked. A resource without a GL
// object needs no more than clearing the mark, since the caller wrote straight into it.
HRESULT Storage9::Unlock(UINT sub) {
  if (sub >= Subresources() || locked[sub].right == 0) return D3DERR_INVALIDCALL;
  const RECT r = locked[sub];
  const DWORD flags = lockFlags[sub];
  locked[sub] = RECT{0, 0, 0, 0};
  if (gl && !(flags & D3DLOCK_READONLY)) {
    // A discarding lock did not read the old pixels: the whole memory copy becomes the pixels.
    Upload(sub, (flags & D3DLOCK_DISCARD) ? nullptr : &r);
    current[sub] = true;
  }
  return D3D_OK;
}

// ---- Resources ----------------------------------------------------------------------------------

GlUse9::GlUse9(bool gl) : glMode(gl) {
  if (glMode) GlCore_Acquire(nullptr);
}
// Pairs with the acquire in the constructor. A base's destructor runs after the body of the
// derived one, so ~Resource9 and the shaders' destructors delete their GL objects while the core
// is still held.
GlUse9::~GlUse9() {
  if (glMode) GlCore_Release();
}

// Counts from 1, so 0 is not handed out as a serial.
uint64_t Serial9() {
  static uint64_t next = 0;
  return ++next;
}

Resource9::Resource9(Device9* d) : GlUse9(d->gl), device(d), serial(Serial9()) {}

Resource9::~Resource9() { store.Free(); }

// Finds the Resource9 part of a texture known only by its base interface. The casts go through the
// exact interface and class that GetType names, so the compiler can adjust the pointer between
// base classes; a reinterpreting cast would not. Null and unknown types give null.
Resource9* ResourceOf(IDirect3DBaseTexture9* t) {
  if (!t) return nullptr;
  switch (t->GetType()) {
    case D3DRTYPE_TEXTURE: return static_cast<Texture9*>(static_cast<IDirect3DTexture9*>(t));
    case D3DRTYPE_CUBETEXTURE: return static_cast<CubeTexture9*>(static_cast<IDirect3DCubeTexture9*>(t));
    case D3DRTYPE_VOLUMETEXTURE: return static_cast<VolumeTexture9*>(static_cast<IDirect3DVolumeTexture9*>(t));
    default: return nullptr;
  }
}

// Resources in the default pool can be locked only when they were made dynamic; those of other
// pools always can.
bool Resource9::Lockable() const { return pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC); }

namespace {

// Fills a description from the owner's storage and flags. Texture levels and surfaces share it, so
// the type is a surface even when a texture is asked.
void LevelDesc(const Resource9& r, UINT level, D3DSURFACE_DESC* desc) {
  desc->Format = r.store.format->format;
  desc->Type = D3DRTYPE_SURFACE;
  desc->Usage = r.usage;
  desc->Pool = r.pool;
  desc->MultiSampleType = D3DMULTISAMPLE_NONE;
  desc->MultiSampleQuality = 0;
  desc->Width = r.store.LevelWidth(level);
  desc->Height = r.store.LevelHeight(level);
}

HRESULT LockLevel(Resource9& r, const std::string& name, const char* method, UINT sub, D3DLOCKED_RECT* locked,
                  const RECT* rect, DWORD flags) {
  // When Failure_Take returns true the real lock is skipped and the result it put in hr is the
  // answer. The methods below follow the same pattern, and the trace line is written either way.
  HRESULT hr = D3D_OK;
  if (!Failure_Take(method, &hr)) {
    if (!locked || !r.Lockable()) hr = D3DERR_INVALIDCALL;
    else hr = r.store.Lock(sub, rect, flags, &locked->Pitch, &locked->pBits);
  }
  VZ_TRACE9(name, method, Args(ArgText(sub), RectText(rect), Hex9(flags)), ResultText(hr));
  return hr;
}

HRESULT UnlockLevel(Resource9& r, const std::string& name, const char* method, UINT sub) {
  HRESULT hr = D3D_OK;
  if (!Failure_Take(method, &hr)) hr = r.store.Unlock(sub);
  VZ_TRACE9(name, method, ArgText(sub), ResultText(hr));
  return hr;
}

// The surface of a subresource, made on first request; its references are the container's.
HRESULT LevelSurface(Device9* d, IUnknown* container, Resource9* owner, std::vector<Surface9*>& surfaces, UINT sub,
                     IDirect3DSurface9** out) {
  if (!out || sub >= surfaces.size()) return D3DERR_INVALIDCALL;
  // The vector keeps the pointer, so asking again for the same level gives the same surface. The
  // AddRef that follows counts on the container, not on the surface.
  if (!surfaces[sub]) surfaces[sub] = MakeLevelSurface(d, container, owner, sub);
  surfaces[sub]->AddRef();
  *out = surfaces[sub];
  return D3D_OK;
}

}  // namespace

Texture9::Texture9(Device9* d) : Resource9(d) { traceName = Record_Name("Texture9"); }
Texture9::~Texture9() {
  // Deleted outright and not released: a level surface passes Release on to its container, which
  // is this object, already being destroyed.
  for (Surface9* s : surfaces) delete s;
}

HRESULT Texture9::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  if (!desc || level >= store.levels) return D3DERR_INVALIDCALL;
  LevelDesc(*this, level, desc);
  return D3D_OK;
}

HRESULT Texture9::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("GetSurfaceLevel", &hr)) {
    // The table is sized at the first request and not in the constructor, where the storage has no
    // levels yet.
    if (surfaces.empty()) surfaces.assign(store.levels, nullptr);
    hr = LevelSurface(device, static_cast<IDirect3DTexture9*>(this), this, surfaces, level, surface);
  } else if (surface) {
    *surface = nullptr;
  }
  VZ_TRACE9(traceName, "GetSurfaceLevel", ArgText(level), ResultText(hr, SUCCEEDED(hr) ? *surface : nullptr));
  return hr;
}

HRESULT Texture9::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  return LockLevel(*this, traceName, "LockRect", level, locked, rect, flags);
}

HRESULT Texture9::UnlockRect(UINT level) { return UnlockLevel(*this, traceName, "UnlockRect", level); }

CubeTexture9::CubeTexture9(Device9* d) : Resource9(d) { traceName = Record_Name("CubeTexture9"); }
CubeTexture9::~CubeTexture9() {
  for (Surface9* s : surfaces) delete s;
}

HRESULT CubeTexture9::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  if (!desc || level >= store.levels) return D3DERR_INVALIDCALL;
  LevelDesc(*this, level, desc);
  return D3D_OK;
}

HRESULT CubeTexture9::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("GetCubeMapSurface", &hr)) {
    if (surfaces.empty()) surfaces.assign(store.Subresources(), nullptr);
    // The cast to UINT turns a negative face into a huge number, so one comparison rejects both
    // ends.
    hr = static_cast<UINT>(face) < 6 && level < store.levels
             ? LevelSurface(device, static_cast<IDirect3DCubeTexture9*>(this), this, surfaces,
                            static_cast<UINT>(face) * store.levels + level, surface)
             : D3DERR_INVALIDCALL;
  } else if (surface) {
    *surface = nullptr;
  }
  VZ_TRACE9(traceName, "GetCubeMapSurface", Args(ArgText(static_cast<int>(face)), ArgText(level)),
            ResultText(hr, SUCCEEDED(hr) ? *surface : nullptr));
  return hr;
}

HRESULT CubeTexture9::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                               DWORD flags) {
  // The level is checked here because LockLevel sees only the combined index: with 3 levels, face
  // 0 level 3 would come out as 3, which is face 1 level 0.
  if (static_cast<UINT>(face) >= 6 || level >= store.levels) return D3DERR_INVALIDCALL;
  return LockLevel(*this, traceName, "LockRect", static_cast<UINT>(face) * store.levels + level, locked, rect, flags);
}

HRESULT CubeTexture9::UnlockRect(D3DCUBEMAP_FACES face, UINT level) {
  if (static_cast<UINT>(face) >= 6 || level >= store.levels) return D3DERR_INVALIDCALL;
  return UnlockLevel(*this, traceName, "UnlockRect", static_cast<UINT>(face) * store.levels + level);
}

VolumeTexture9::VolumeTexture9(Device9* d) : Resource9(d) { traceName = Record_Name("VolumeTexture9"); }

HRESULT VolumeTexture9::LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("LockBox", &hr)) {
    if (!locked || !Lockable() || level >= store.levels || box) {
      hr = D3DERR_INVALIDCALL;  // only whole levels are locked here
    } else {
      // A volume has one face, so the level is the subresource index, and the null rectangle locks
      // the full width and height of all its slices.
      hr = store.Lock(level, nullptr, flags, &locked->RowPitch, &locked->pBits);
      locked->SlicePitch = static_cast<INT>(store.Slice(level));
    }
  }
  VZ_TRACE9(traceName, "LockBox", Args(ArgText(level), Hex9(flags)), ResultText(hr));
  return hr;
}

HRESULT VolumeTexture9::UnlockBox(UINT level) { return UnlockLevel(*this, traceName, "UnlockBox", level); }

// ---- Surfaces -----------------------------------------------------------------------------------

Surface9::Surface9(Device9* d) : Resource9(d) { owner = this; }

// Makes the surface that stands for one subresource of a texture. It has no pixels of its own:
// owner and sub say where they are, and pool and usage are copied for GetDesc. The texture that
// asked for it deletes it.
Surface9* MakeLevelSurface(Device9* d, IUnknown* container, Resource9* owner, UINT sub) {
  auto* s = new Surface9(d);
  s->traceName = Record_Name("Surface9");
  s->container = container;
  s->owner = owner;
  s->sub = sub;
  s->pool = owner->pool;
  s->usage = owner->usage;
  return s;
}

// A level surface shares its container's count, so holding the surface keeps the texture alive,
// and the last Release on either ends both. A surface without a container counts for itself.
ULONG Surface9::AddRef() { return container ? container->AddRef() : ComObject<IDirect3DSurface9>::AddRef(); }
ULONG Surface9::Release() { return container ? container->Release() : ComObject<IDirect3DSurface9>::Release(); }

HRESULT Surface9::GetDesc(D3DSURFACE_DESC* desc) {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("GetDesc", &hr)) {
    if (!desc) {
      hr = D3DERR_INVALIDCALL;
    } else {
      // The format and size come from the owner, which is the surface itself when it stands alone;
      // usage and pool are then set from the surface's own fields.
      LevelDesc(*owner, Level(), desc);
      desc->Usage = usage;
      desc->Pool = pool;
    }
  }
  VZ_TRACE9(traceName, "GetDesc", "ptr", ResultText(hr));
  return hr;
}

HRESULT Surface9::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("LockRect", &hr)) {
    // A level surface follows its texture's rule. Of those standing alone, depth-stencil surfaces
    // can't be locked, render targets only when lockable is set, and others always.
    const bool allowed = container ? owner->Lockable()
                                   : (usage & D3DUSAGE_DEPTHSTENCIL) ? false
                                   : (usage & D3DUSAGE_RENDERTARGET) ? lockable
                                                                     : true;
    hr = locked && allowed ? Store().Lock(sub, rect, flags, &locked->Pitch, &locked->pBits) : D3DERR_INVALIDCALL;
  }
  VZ_TRACE9(traceName, "LockRect", Args(RectText(rect), Hex9(flags)), ResultText(hr));
  return hr;
}

HRESULT Surface9::UnlockRect() {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("UnlockRect", &hr)) hr = Store().Unlock(sub);
  VZ_TRACE9(traceName, "UnlockRect", "", ResultText(hr));
  return hr;
}

// ---- Buffers ------------------------------------------------------------------------------------

template <class I>
Buffer9<I>::~Buffer9() {
  Gl_Delete(GlKind::kBuffer, gl);
}

template <class I>
bool Buffer9<I>::Answers(REFIID id) {
  if constexpr (std::is_same_v<I, IDirect3DVertexBuffer9>)
    return id == IID_IDirect3DVertexBuffer9 || id == IID_IDirect3DResource9;
  else
    return id == IID_IDirect3DIndexBuffer9 || id == IID_IDirect3DResource9;
}

template <class I>
D3DRESOURCETYPE Buffer9<I>::GetType() {
  return std::is_same_v<I, IDirect3DVertexBuffer9> ? D3DRTYPE_VERTEXBUFFER : D3DRTYPE_INDEXBUFFER;
}

template <class I>
HRESULT Buffer9<I>::Lock(UINT offset, UINT size, void** data, DWORD flags) {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("Lock", &hr)) {
    if (!data || locked || offset > bytes.size()) {
      hr = D3DERR_INVALIDCALL;
    } else {
      // A size of 0 means up to the end. In a buffer of 100 bytes, a lock at offset 40 with size 0
      // or 80 covers 60 bytes.
      if (size == 0 || offset + size > bytes.size()) size = static_cast<UINT>(bytes.size()) - offset;
      locked = true;
      lockFlags = flags;
      *data = bytes.data() + offset;
      if (!(flags & D3DLOCK_READONLY)) {
        // Writing locks add up in one range until Sync sends it: 0 to 16 and then 64 to 80 give 0
        // to 80. The gap goes up too, with the bytes it already had. An empty range (dirtyTo <=
        // dirtyFrom) means nothing is waiting, so its old start must not count.
        dirtyFrom = dirtyTo > dirtyFrom ? std::min(dirtyFrom, offset) : offset;
        dirtyTo = std::max(dirtyTo, offset + size);
      }
    }
  }
  VZ_TRACE9(this->traceName, "Lock", Args(ArgText(offset), ArgText(size), Hex9(flags)), ResultText(hr));
  return hr;
}

template <class I>
HRESULT Buffer9<I>::Unlock() {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("Unlock", &hr)) {
    // Nothing is uploaded here: the range noted by Lock waits for Sync, so several locks can cost
    // one transfer.
    if (!locked) hr = D3DERR_INVALIDCALL;
    locked = false;
  }
  VZ_TRACE9(this->traceName, "Unlock", "", ResultText(hr));
  return hr;
}

template <class I>
GLuint Buffer9<I>::Sync() {
  // Brings the GL buffer up to date and returns its name, or 0 when the buffer lives in memory
  // only. Call it before GL reads the buffer, as locks change only the bytes in memory.
  if (!gl) return 0;
  if (dirtyTo > dirtyFrom) {
    const GLenum target = std::is_same_v<I, IDirect3DVertexBuffer9> ? GL_ARRAY_BUFFER : GL_ELEMENT_ARRAY_BUFFER;
    // The binding is left in place. For an index buffer it is part of the bound vertex array
    // object, so a sync changes that object's state.
    glBindBuffer(target, gl);
    glBufferSubData(target, dirtyFrom, dirtyTo - dirtyFrom, bytes.data() + dirtyFrom);
    dirtyFrom = dirtyTo = 0;
  }
  return gl;
}

// The template's methods are defined in this source file, so these two instantiations are what
// other sources link against; a third interface would need its own line here.
template struct Buffer9<IDirect3DVertexBuffer9>;
template struct Buffer9<IDirect3DIndexBuffer9>;

// ---- Declarations and shaders ---------------------------------------------------------------------

VertexDeclaration9::VertexDeclaration9() { traceName = Record_Name("VertexDeclaration9"); }

VertexShader9::VertexShader9(Device9* d) : GlUse9(d->gl) { traceName = Record_Name("VertexShader9"); }
namespace {
// Collects all compiled variants for a single Gl_Delete, since each call has to bind the context
// or wait for the thread that holds it.
void DeleteCompiled(const std::map<int, GLuint>& compiled) {
  std::vector<GlName> names;
  for (auto& [variant, name] : compiled) names.push_back({GlKind::kShader, name});
  Gl_Delete(names);
}
}  // namespace

VertexShader9::~VertexShader9() { DeleteCompiled(shader.compiled); }

PixelShader9::PixelShader9(Device9* d) : GlUse9(d->gl) { traceName = Record_Name("PixelShader9"); }
PixelShader9::~PixelShader9() { DeleteCompiled(shader.compiled); }

// Turns a flexible vertex format code into a list of elements in stream 0. Offsets build up in the
// order of the add calls, so that order has to stay the one the format fixes: position, normal,
// diffuse, specular, texture sets. XYZ with diffuse and one set of two floats gives offsets 0, 12
// and 16 and a stride of 24.
std::vector<Element9> FvfElements(DWORD fvf, int* stride) {
  std::vector<Element9> e;
  int offset = 0;
  auto add = [&](const char* name, int type, int bytes) {
    e.push_back({name, 0, offset, type});
    offset += bytes;
  };
  if ((fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZ) add("POSITION0", D3DDECLTYPE_FLOAT3, 12);
  else if ((fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW) add("POSITIONT0", D3DDECLTYPE_FLOAT4, 16);
  if (fvf & D3DFVF_NORMAL) add("NORMAL0", D3DDECLTYPE_FLOAT3, 12);
  if (fvf & D3DFVF_DIFFUSE) add("COLOR0", D3DDECLTYPE_D3DCOLOR, 4);
  if (fvf & D3DFVF_SPECULAR) add("COLOR1", D3DDECLTYPE_D3DCOLOR, 4);
  const UINT sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  for (UINT i = 0; i < sets && i < 8; ++i) {
    // Two bits per set from bit 16: 0 two floats, 1 three, 2 four, 3 one.
    static const int kTypes[4] = {D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4, D3DDECLTYPE_FLOAT1};
    static const int kBytes[4] = {8, 12, 16, 4};
    // Set 1 reads bits 18 and 19. Set 7 reads bits 30 and 31, the last of the DWORD, which is why
    // the loop stops at 8 sets.
    const int size = (fvf >> (16 + 2 * i)) & 3;
    static const char* const kNames[8] = {"TEXCOORD0", "TEXCOORD1", "TEXCOORD2", "TEXCOORD3",
                                          "TEXCOORD4", "TEXCOORD5", "TEXCOORD6", "TEXCOORD7"};
    add(kNames[i], kTypes[size], kBytes[size]);
  }
  if (stride) *stride = offset;
  return e;
}

}  // namespace vzplat::gpu
