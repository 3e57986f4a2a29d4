// The Direct3D 9 and DirectDraw 7 interfaces that the layer's device serves ("d3d9.dll", and
// DirectDraw 7 through CoCreateInstance): the records, enumerations and format codes the Direct3D 9
// back end uses, and exactly the methods it calls. Shaders are GLSL text ending in a NUL byte (see
// vzplat/D3D9Binding.h for how programs meet the device's registers and samplers).
#pragma once

#include "vzplat/Com.h"

// ---- Results -------------------------------------------------------------------------------------

#define D3D_OK S_OK
// Failure codes carry the top bit, so the cast to the signed HRESULT makes them negative and
// FAILED() sees them. The upper half 0x8876 is shared by the Direct3D and DirectDraw codes; the
// lower half tells them apart, so 0x8876086C is code 0x86C, or 2156.
#define D3DERR_WRONGTEXTUREFORMAT ((HRESULT)0x88760818L)
#define D3DERR_DRIVERINTERNALERROR ((HRESULT)0x88760827L)
#define D3DERR_NOTFOUND ((HRESULT)0x88760866L)
#define D3DERR_MOREDATA ((HRESULT)0x88760867L)
// Lost and not-reset are different states in Direct3D 9: the first means the device cannot be
// restored yet, the second that it can be now. Code that polls TestCooperativeLevel has to tell
// them apart.
#define D3DERR_DEVICELOST ((HRESULT)0x88760868L)
#define D3DERR_DEVICENOTRESET ((HRESULT)0x88760869L)
#define D3DERR_NOTAVAILABLE ((HRESULT)0x8876086AL)
// This code and D3DERR_WASSTILLDRAWING sit in the lower number range because Direct3D 9 shares
// their values with DirectDraw.
#define D3DERR_OUTOFVIDEOMEMORY ((HRESULT)0x8876017CL)
#define D3DERR_INVALIDCALL ((HRESULT)0x8876086CL)
#define D3DERR_WASSTILLDRAWING ((HRESULT)0x8876021CL)
// The usual COM answer for a class id that nobody registered, which is what CoCreateInstance below
// has to report for classes other than DirectDraw 7.
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
// An alias of E_FAIL, so a comparison cannot tell it from any other general failure.
#define DDERR_GENERIC E_FAIL

#define D3D_SDK_VERSION 32u

// ---- Formats -------------------------------------------------------------------------------------

#define VZ_MAKEFOURCC(a, b, c, d) \
  ((DWORD)(BYTE)(a) | ((DWORD)(BYTE)(b) << 8) | ((DWORD)(BYTE)(c) << 16) | ((DWORD)(BYTE)(d) << 24))

// Packed names list channels from the highest bit to the lowest, which on a little-endian machine
// is the reverse of memory order: A8R8G8B8 lies in memory as B, G, R, A, while A8B8G8R8 lies as R,
// G, B, A. Mixing the two up swaps red and blue.
typedef enum _D3DFORMAT {
  D3DFMT_UNKNOWN = 0,
  D3DFMT_R8G8B8 = 20,
  D3DFMT_A8R8G8B8 = 21,
  D3DFMT_X8R8G8B8 = 22,
  D3DFMT_R5G6B5 = 23,
  D3DFMT_X1R5G5B5 = 24,
  D3DFMT_A1R5G5B5 = 25,
  D3DFMT_A4R4G4B4 = 26,
  D3DFMT_R3G3B2 = 27,
  D3DFMT_A8 = 28,
  D3DFMT_A8R3G3B2 = 29,
  D3DFMT_X4R4G4B4 = 30,
  D3DFMT_A2B10G10R10 = 31,
  D3DFMT_A8B8G8R8 = 32,
  D3DFMT_X8B8G8R8 = 33,
  D3DFMT_G16R16 = 34,
  D3DFMT_A2R10G10B10 = 35,
  D3DFMT_A16B16G16R16 = 36,
  D3DFMT_L8 = 50,
  D3DFMT_A8L8 = 51,
  D3DFMT_V8U8 = 60,
  D3DFMT_D32 = 71,
  D3DFMT_D24S8 = 75,
  D3DFMT_D24X8 = 77,
  D3DFMT_D16 = 80,
  D3DFMT_L16 = 81,
  // The index formats serve CreateIndexBuffer and DrawIndexedPrimitiveUP, not textures; they tell
  // whether an index takes two bytes or four.
  D3DFMT_INDEX16 = 101,
  D3DFMT_INDEX32 = 102,
  D3DFMT_R16F = 111,
  D3DFMT_G16R16F = 112,
  D3DFMT_A16B16G16R16F = 113,
  D3DFMT_R32F = 114,
  D3DFMT_G32R32F = 115,
  D3DFMT_A32B32G32R32F = 116,
  // The macro puts the first character in the lowest byte: 'D' 0x44, 'X' 0x58, 'T' 0x54, '1' 0x31
  // give 0x31545844, which reads "DXT1" in little-endian memory. Such codes are far above the
  // small numbers before them, so a table indexed by format cannot cover both.
  D3DFMT_DXT1 = VZ_MAKEFOURCC('D', 'X', 'T', '1'),
  // DXT2 and DXT4 have the block layouts of DXT3 and DXT5; they differ only in declaring the
  // colour already multiplied by alpha.
  D3DFMT_DXT2 = VZ_MAKEFOURCC('D', 'X', 'T', '2'),
  D3DFMT_DXT3 = VZ_MAKEFOURCC('D', 'X', 'T', '3'),
  D3DFMT_DXT4 = VZ_MAKEFOURCC('D', 'X', 'T', '4'),
  D3DFMT_DXT5 = VZ_MAKEFOURCC('D', 'X', 'T', '5'),
  // Not a format: it makes the enumeration need 32 bits, so that it has the width of a DWORD in
  // the records.
  D3DFMT_FORCE_DWORD = 0x7fffffff
} D3DFORMAT;

// Packed as 0xAARRGGBB, so opaque red is 0xFFFF0000. This matches A8R8G8B8 and the D3DCOLOR vertex
// element.
typedef DWORD D3DCOLOR;

// The pool decides which copies are legal: UpdateSurface and UpdateTexture read from SYSTEMMEM and
// write to DEFAULT, and GetRenderTargetData goes the other way. DEFAULT resources do not outlive a
// lost device, while MANAGED ones are backed by a system copy.
typedef enum _D3DPOOL { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2, D3DPOOL_SCRATCH = 3 } D3DPOOL;

#define D3DUSAGE_RENDERTARGET 0x1u
#define D3DUSAGE_DEPTHSTENCIL 0x2u
#define D3DUSAGE_WRITEONLY 0x8u
#define D3DUSAGE_DYNAMIC 0x200u
#define D3DUSAGE_AUTOGENMIPMAP 0x400u
// A question for CheckDeviceFormat, asking whether the vertex stage can sample the format; it is
// not a usage to create a texture with.
#define D3DUSAGE_QUERY_VERTEXTEXTURE 0x100000u

typedef enum _D3DRESOURCETYPE {
  D3DRTYPE_SURFACE = 1,
  D3DRTYPE_VOLUME = 2,
  D3DRTYPE_TEXTURE = 3,
  D3DRTYPE_VOLUMETEXTURE = 4,
  D3DRTYPE_CUBETEXTURE = 5,
  D3DRTYPE_VERTEXBUFFER = 6,
  D3DRTYPE_INDEXBUFFER = 7
} D3DRESOURCETYPE;

// From 2 upwards the value is the sample count itself. NONMASKABLE is the exception: there the
// quality level picks the mode, so 1 must not be read as one sample.
typedef enum _D3DMULTISAMPLE_TYPE {
  D3DMULTISAMPLE_NONE = 0,
  D3DMULTISAMPLE_NONMASKABLE = 1,
  D3DMULTISAMPLE_2_SAMPLES = 2,
  D3DMULTISAMPLE_4_SAMPLES = 4,
  D3DMULTISAMPLE_8_SAMPLES = 8,
  D3DMULTISAMPLE_16_SAMPLES = 16
} D3DMULTISAMPLE_TYPE;

typedef enum _D3DDEVTYPE { D3DDEVTYPE_HAL = 1, D3DDEVTYPE_REF = 2, D3DDEVTYPE_SW = 3 } D3DDEVTYPE;
// With DISCARD the back buffer's content is undefined after Present, so a frame must be drawn in
// full; COPY keeps it.
typedef enum _D3DSWAPEFFECT { D3DSWAPEFFECT_DISCARD = 1, D3DSWAPEFFECT_FLIP = 2, D3DSWAPEFFECT_COPY = 3 } D3DSWAPEFFECT;
typedef enum _D3DBACKBUFFER_TYPE { D3DBACKBUFFER_TYPE_MONO = 0 } D3DBACKBUFFER_TYPE;
typedef enum _D3DSCANLINEORDERING { D3DSCANLINEORDERING_PROGRESSIVE = 1 } D3DSCANLINEORDERING;
// The order +X, -X, +Y, -Y, +Z, -Z is also that of OpenGL's cube map face targets, so a face
// number works as an offset from the first target.
typedef enum _D3DCUBEMAP_FACES {
  D3DCUBEMAP_FACE_POSITIVE_X = 0,
  D3DCUBEMAP_FACE_NEGATIVE_X = 1,
  D3DCUBEMAP_FACE_POSITIVE_Y = 2,
  D3DCUBEMAP_FACE_NEGATIVE_Y = 3,
  D3DCUBEMAP_FACE_POSITIVE_Z = 4,
  D3DCUBEMAP_FACE_NEGATIVE_Z = 5
} D3DCUBEMAP_FACES;

#define D3DPRESENTFLAG_LOCKABLE_BACKBUFFER 0x1u
#define D3DPRESENT_INTERVAL_DEFAULT 0x0u
#define D3DPRESENT_INTERVAL_ONE 0x1u
// A flag in the top bit rather than a count of intervals; treating the field as a signed number
// would make it negative.
#define D3DPRESENT_INTERVAL_IMMEDIATE 0x80000000u

#define D3DCREATE_MULTITHREADED 0x4u
// Direct3D 9 wants exactly one of the three vertex processing flags in a CreateDevice call; other
// creation flags are combined with it.
#define D3DCREATE_SOFTWARE_VERTEXPROCESSING 0x20u
#define D3DCREATE_HARDWARE_VERTEXPROCESSING 0x40u
#define D3DCREATE_MIXED_VERTEXPROCESSING 0x80u

#define D3DLOCK_READONLY 0x10u
// NOOVERWRITE promises not to touch data that earlier draws still use, and DISCARD gives up the
// old content for fresh memory. Both avoid waiting for the device and are meant for
// D3DUSAGE_DYNAMIC resources: the usual pattern appends with NOOVERWRITE and wraps round with
// DISCARD.
#define D3DLOCK_NOOVERWRITE 0x1000u
#define D3DLOCK_DISCARD 0x2000u
#define D3DLOCK_NOSYSLOCK 0x800u

#define D3DCLEAR_TARGET 0x1u
#define D3DCLEAR_ZBUFFER 0x2u
#define D3DCLEAR_STENCIL 0x4u

#define D3DADAPTER_DEFAULT 0u

// ---- Records -------------------------------------------------------------------------------------

typedef struct _D3DCOLORVALUE {
  float r, g, b, a;
} D3DCOLORVALUE;

typedef struct _D3DVECTOR {
  float x, y, z;
} D3DVECTOR;

// Indexed as m[row][column] under the row-vector convention, so a translation stands in m[3][0] to
// m[3][2]. GLSL matrices are built from columns, so a shader that takes these rows as columns has
// to multiply in the matching order.
typedef struct _D3DMATRIX {
  float m[4][4];
} D3DMATRIX;

// Corners, not a size: x2 and y2 lie one past the last pixel, so 0, 0, 4, 4 covers 16 pixels.
typedef struct _D3DRECT {
  LONG x1, y1, x2, y2;
} D3DRECT;

// Right, Bottom and Back are exclusive. The depth pair comes last, after the four RECT-like
// fields, which matters for positional initialisers.
typedef struct _D3DBOX {
  UINT Left, Top, Right, Bottom, Front, Back;
} D3DBOX;

typedef struct _D3DVIEWPORT9 {
  DWORD X, Y, Width, Height;
  float MinZ, MaxZ;
} D3DVIEWPORT9;

typedef struct _D3DMATERIAL9 {
  D3DCOLORVALUE Diffuse, Ambient, Specular, Emissive;
  float Power;
} D3DMATERIAL9;

typedef enum _D3DLIGHTTYPE { D3DLIGHT_POINT = 1, D3DLIGHT_SPOT = 2, D3DLIGHT_DIRECTIONAL = 3 } D3DLIGHTTYPE;

// Attenuation is 1 / (A0 + A1 * d + A2 * d * d) at distance d, up to Range: with 1, 0 and 0.25 a
// light at distance 2 has strength 1 / (1 + 1) = 0.5. All three at zero would divide by zero.
// Theta and Phi are the full inner and outer cone angles of a spot light in radians.
typedef struct _D3DLIGHT9 {
  D3DLIGHTTYPE Type;
  D3DCOLORVALUE Diffuse, Specular, Ambient;
  D3DVECTOR Position, Direction;
  float Range, Falloff, Attenuation0, Attenuation1, Attenuation2, Theta, Phi;
} D3DLIGHT9;

// Step from row to row by Pitch, not by width times pixel size, as rows may be padded. In DXT
// formats a row is a row of 4 by 4 blocks: a DXT1 level 256 wide has 64 blocks of 8 bytes, so its
// Pitch is at least 512 and covers four pixel rows.
typedef struct _D3DLOCKED_RECT {
  INT Pitch;
  void* pBits;
} D3DLOCKED_RECT;

// The texel row y of slice z starts at pBits + z * SlicePitch + y * RowPitch; both steps are in
// bytes and may include padding.
typedef struct _D3DLOCKED_BOX {
  INT RowPitch;
  INT SlicePitch;
  void* pBits;
} D3DLOCKED_BOX;

typedef struct _D3DSURFACE_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  DWORD MultiSampleQuality;
  UINT Width, Height;
} D3DSURFACE_DESC;

typedef struct _D3DDISPLAYMODE {
  UINT Width, Height, RefreshRate;
  D3DFORMAT Format;
} D3DDISPLAYMODE;

// Size is to be set to sizeof(D3DDISPLAYMODEEX) by the caller before the record is passed on.
typedef struct _D3DDISPLAYMODEEX {
  UINT Size;
  UINT Width, Height, RefreshRate;
  D3DFORMAT Format;
  D3DSCANLINEORDERING ScanLineOrdering;
} D3DDISPLAYMODEEX;

// CreateDevice takes this record through a non-const pointer because Direct3D 9 writes back the
// values it settled on: in windowed mode a zero width or height becomes that of the window's
// client area. FullScreen_RefreshRateInHz has to be 0 when Windowed is set.
typedef struct _D3DPRESENT_PARAMETERS_ {
  UINT BackBufferWidth, BackBufferHeight;
  D3DFORMAT BackBufferFormat;
  UINT BackBufferCount;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  DWORD MultiSampleQuality;
  D3DSWAPEFFECT SwapEffect;
  HWND hDeviceWindow;
  BOOL Windowed;
  BOOL EnableAutoDepthStencil;
  D3DFORMAT AutoDepthStencilFormat;
  DWORD Flags;
  UINT FullScreen_RefreshRateInHz;
  UINT PresentationInterval;
} D3DPRESENT_PARAMETERS;

typedef struct _D3DADAPTER_IDENTIFIER9 {
  char Driver[512];
  char Description[512];
  char DeviceName[32];
  LARGE_INTEGER DriverVersion;
  DWORD VendorId, DeviceId, SubSysId, Revision;
  GUID DeviceIdentifier;
  DWORD WHQLLevel;
} D3DADAPTER_IDENTIFIER9;

// Eight bytes per element, with Offset in bytes from the start of the vertex in its stream. A
// position of three floats at 0, a D3DCOLOR at 12 and two floats at 16 make a vertex of 24 bytes,
// which is then the stride for SetStreamSource.
typedef struct _D3DVERTEXELEMENT9 {
  WORD Stream;
  WORD Offset;
  BYTE Type;
  BYTE Method;
  BYTE Usage;
  BYTE UsageIndex;
} D3DVERTEXELEMENT9;

// D3DCOLOR and UBYTE4N both scale four bytes to 0..1, but D3DCOLOR also swaps red and blue to undo
// its packed order. UBYTE4 keeps the values 0..255, as blend indices need. Missing components of
// the shorter float types read as 0, and a missing fourth as 1.
typedef enum _D3DDECLTYPE {
  D3DDECLTYPE_FLOAT1 = 0,
  D3DDECLTYPE_FLOAT2 = 1,
  D3DDECLTYPE_FLOAT3 = 2,
  D3DDECLTYPE_FLOAT4 = 3,
  D3DDECLTYPE_D3DCOLOR = 4,
  D3DDECLTYPE_UBYTE4 = 5,
  D3DDECLTYPE_SHORT2 = 6,
  D3DDECLTYPE_SHORT4 = 7,
  D3DDECLTYPE_UBYTE4N = 8,
  D3DDECLTYPE_UNUSED = 17
} D3DDECLTYPE;
#define D3DDECLMETHOD_DEFAULT 0
// Usage and UsageIndex together name the shader input: TEXCOORD with index 1 feeds the GLSL input
// TEXCOORD1. A shader input and its element meet through this name, not through their order.
typedef enum _D3DDECLUSAGE {
  D3DDECLUSAGE_POSITION = 0,
  D3DDECLUSAGE_BLENDWEIGHT = 1,
  D3DDECLUSAGE_BLENDINDICES = 2,
  D3DDECLUSAGE_NORMAL = 3,
  D3DDECLUSAGE_PSIZE = 4,
  D3DDECLUSAGE_TEXCOORD = 5,
  D3DDECLUSAGE_TANGENT = 6,
  D3DDECLUSAGE_BINORMAL = 7,
  D3DDECLUSAGE_TESSFACTOR = 8,
  D3DDECLUSAGE_POSITIONT = 9,
  D3DDECLUSAGE_COLOR = 10,
  D3DDECLUSAGE_FOG = 11,
  D3DDECLUSAGE_DEPTH = 12,
  D3DDECLUSAGE_SAMPLE = 13
} D3DDECLUSAGE;
// CreateVertexDeclaration gets no element count, so stream 0xFF is what ends the array; without it
// the reader would run past the end. The macro expands to a braced initialiser and so fits only
// inside an array's initialiser list.
#define D3DDECL_END() {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0}

// Flexible vertex formats.
#define D3DFVF_XYZ 0x002u
// Positions already in screen space, with 1/w as the fourth float; the fixed-function pipeline
// skips transformation and lighting for them.
#define D3DFVF_XYZRHW 0x004u
// The position type is a field of several bits, so mask first and then compare for equality: (fvf
// & mask) == D3DFVF_XYZ. Testing a single bit would also match other position types that contain
// it.
#define D3DFVF_POSITION_MASK 0x400Eu
#define D3DFVF_NORMAL 0x010u
#define D3DFVF_DIFFUSE 0x040u
#define D3DFVF_SPECULAR 0x080u
// The number of coordinate sets is a count, not a set of flags: 0x142 is XYZ, DIFFUSE and TEX1,
// and (0x142 & 0xF00) >> 8 gives 1. With the default two floats per set, that vertex takes 12 + 4
// + 8 = 24 bytes.
#define D3DFVF_TEXCOUNT_MASK 0xF00u
#define D3DFVF_TEXCOUNT_SHIFT 8
#define D3DFVF_TEX1 0x100u
#define D3DFVF_TEX2 0x200u
#define D3DFVF_TEX8 0x800u

// The draw calls count primitives, not vertices. Ten triangles need 30 vertices as a list but 12
// as a strip or fan; ten lines need 20 as a list and 11 as a strip.
typedef enum _D3DPRIMITIVETYPE {
  D3DPT_POINTLIST = 1,
  D3DPT_LINELIST = 2,
  D3DPT_LINESTRIP = 3,
  D3DPT_TRIANGLELIST = 4,
  D3DPT_TRIANGLESTRIP = 5,
  D3DPT_TRIANGLEFAN = 6
} D3DPRIMITIVETYPE;

// Further texture stages follow TEXTURE0 by addition, so stage 2 is 18; the gap up to WORLD leaves
// room for them.
typedef enum _D3DTRANSFORMSTATETYPE {
  D3DTS_VIEW = 2,
  D3DTS_PROJECTION = 3,
  D3DTS_TEXTURE0 = 16,
  D3DTS_WORLD = 256
} D3DTRANSFORMSTATETYPE;

// ---- Render, stage and sampler states --------------------------------------------------------------

typedef enum _D3DRENDERSTATETYPE {
  D3DRS_ZENABLE = 7,
  D3DRS_FILLMODE = 8,
  D3DRS_SHADEMODE = 9,
  D3DRS_ZWRITEENABLE = 14,
  D3DRS_ALPHATESTENABLE = 15,
  D3DRS_SRCBLEND = 19,
  D3DRS_DESTBLEND = 20,
  D3DRS_CULLMODE = 22,
  D3DRS_ZFUNC = 23,
  // Compared as an integer from 0 to 255, so an alpha of one half is about 128 and not 0.5.
  D3DRS_ALPHAREF = 24,
  D3DRS_ALPHAFUNC = 25,
  D3DRS_DITHERENABLE = 26,
  D3DRS_ALPHABLENDENABLE = 27,
  D3DRS_FOGENABLE = 28,
  D3DRS_SPECULARENABLE = 29,
  D3DRS_FOGCOLOR = 34,
  D3DRS_FOGTABLEMODE = 35,
  // FOGSTART, FOGEND, FOGDENSITY and DEPTHBIAS are floats, yet SetRenderState takes a DWORD: the
  // bits must be copied, not converted. 1.0f is passed as 0x3F800000; a plain cast would pass 1,
  // which reads back as almost zero.
  D3DRS_FOGSTART = 36,
  D3DRS_FOGEND = 37,
  D3DRS_FOGDENSITY = 38,
  D3DRS_TEXTUREFACTOR = 60,
  D3DRS_LIGHTING = 137,
  D3DRS_AMBIENT = 139,
  D3DRS_FOGVERTEXMODE = 140,
  D3DRS_COLORVERTEX = 141,
  D3DRS_LOCALVIEWER = 142,
  D3DRS_NORMALIZENORMALS = 143,
  D3DRS_DIFFUSEMATERIALSOURCE = 145,
  D3DRS_SPECULARMATERIALSOURCE = 146,
  D3DRS_AMBIENTMATERIALSOURCE = 147,
  D3DRS_EMISSIVEMATERIALSOURCE = 148,
  // A mask with red in bit 0, green in bit 1, blue in bit 2 and alpha in bit 3, so 0xF writes
  // every channel and 0x7 leaves alpha alone.
  D3DRS_COLORWRITEENABLE = 168,
  D3DRS_BLENDOP = 171,
  D3DRS_SCISSORTESTENABLE = 174,
  D3DRS_DEPTHBIAS = 195,
  // While this is off, alpha blends with the colour factors and operation, and the three states
  // after it have no effect.
  D3DRS_SEPARATEALPHABLENDENABLE = 206,
  D3DRS_SRCBLENDALPHA = 207,
  D3DRS_DESTBLENDALPHA = 208,
  D3DRS_BLENDOPALPHA = 209
} D3DRENDERSTATETYPE;

// Stages run in order from 0, each one's result being CURRENT for the next, until the first stage
// whose COLOROP is DISABLE; stages after that one do not run, whatever they hold.
typedef enum _D3DTEXTURESTAGESTATETYPE {
  D3DTSS_COLOROP = 1,
  D3DTSS_COLORARG1 = 2,
  D3DTSS_COLORARG2 = 3,
  D3DTSS_ALPHAOP = 4,
  D3DTSS_ALPHAARG1 = 5,
  D3DTSS_ALPHAARG2 = 6,
  // The low 16 bits choose the coordinate set and the high 16 bits can ask for generated
  // coordinates, so the value has to be split before it is used as an index.
  D3DTSS_TEXCOORDINDEX = 11,
  D3DTSS_TEXTURETRANSFORMFLAGS = 24,
  // Chooses CURRENT or TEMP as the stage's destination; TEMP requires D3DPMISCCAPS_TSSARGTEMP.
  D3DTSS_RESULTARG = 28
} D3DTEXTURESTAGESTATETYPE;

typedef enum _D3DSAMPLERSTATETYPE {
  D3DSAMP_ADDRESSU = 1,
  D3DSAMP_ADDRESSV = 2,
  D3DSAMP_ADDRESSW = 3,
  D3DSAMP_BORDERCOLOR = 4,
  D3DSAMP_MAGFILTER = 5,
  D3DSAMP_MINFILTER = 6,
  // D3DTEXF_NONE here turns mipmapping off, so only the largest level in use is sampled; for
  // MINFILTER and MAGFILTER the plain choice is POINT.
  D3DSAMP_MIPFILTER = 7,
  D3DSAMP_MAXANISOTROPY = 10
} D3DSAMPLERSTATETYPE;

// The samplers of the vertex stage follow the displacement-map sampler.
#define D3DDMAPSAMPLER 256u
// Comes to 257, so the four vertex samplers are 257 to 260 and the shader's VSTex2 is sampler 259.
// SetTexture and SetSamplerState take these numbers beside 0 to 15 for the pixel stage; a table
// indexed directly by sampler number would need a mapping.
#define D3DVERTEXTEXTURESAMPLER0 (D3DDMAPSAMPLER + 1)

typedef enum _D3DTEXTUREADDRESS {
  D3DTADDRESS_WRAP = 1,
  D3DTADDRESS_MIRROR = 2,
  D3DTADDRESS_CLAMP = 3,
  D3DTADDRESS_BORDER = 4,
  // Mirrors once about zero and then clamps: -0.25 reads at 0.25, and -3 reads at the edge.
  D3DTADDRESS_MIRRORONCE = 5
} D3DTEXTUREADDRESS;

typedef enum _D3DTEXTUREFILTERTYPE {
  D3DTEXF_NONE = 0,
  D3DTEXF_POINT = 1,
  D3DTEXF_LINEAR = 2,
  D3DTEXF_ANISOTROPIC = 3
} D3DTEXTUREFILTERTYPE;

// The 2X and 4X forms scale the product before it is clamped to 1, so 0.5 * 0.5 gives 0.5 with
// MODULATE2X. The BLEND operations give arg1 * a + arg2 * (1 - a) and differ only in where a comes
// from: the diffuse colour, the texture, the texture factor or CURRENT.
typedef enum _D3DTEXTUREOP {
  D3DTOP_DISABLE = 1,
  D3DTOP_SELECTARG1 = 2,
  D3DTOP_SELECTARG2 = 3,
  D3DTOP_MODULATE = 4,
  D3DTOP_MODULATE2X = 5,
  D3DTOP_MODULATE4X = 6,
  D3DTOP_ADD = 7,
  D3DTOP_SUBTRACT = 10,
  D3DTOP_BLENDDIFFUSEALPHA = 12,
  D3DTOP_BLENDTEXTUREALPHA = 13,
  D3DTOP_BLENDFACTORALPHA = 14,
  D3DTOP_BLENDCURRENTALPHA = 16
} D3DTEXTUREOP;

// An argument is a source number in the low four bits plus optional modifier bits. 0x12 is TEXTURE
// with COMPLEMENT: masking gives 2, and the value used is 1 - texture. The sources are numbers,
// not flags, and DIFFUSE is 0, so compare after masking.
#define D3DTA_SELECTMASK 0x0000000fu
#define D3DTA_DIFFUSE 0x00000000u
#define D3DTA_CURRENT 0x00000001u
#define D3DTA_TEXTURE 0x00000002u
#define D3DTA_TFACTOR 0x00000003u
#define D3DTA_SPECULAR 0x00000004u
#define D3DTA_TEMP 0x00000005u
#define D3DTA_COMPLEMENT 0x00000010u
#define D3DTA_ALPHAREPLICATE 0x00000020u

typedef enum _D3DTEXTURETRANSFORMFLAGS {
  D3DTTFF_DISABLE = 0,
  D3DTTFF_COUNT2 = 2,
  D3DTTFF_COUNT3 = 3,
  D3DTTFF_COUNT4 = 4
} D3DTEXTURETRANSFORMFLAGS;

// Values start at 1, so a zeroed state is not a valid factor. SRCALPHA with INVSRCALPHA is
// ordinary transparency: source alpha 0.25 gives 0.25 * source + 0.75 * destination.
typedef enum _D3DBLEND {
  D3DBLEND_ZERO = 1,
  D3DBLEND_ONE = 2,
  D3DBLEND_SRCCOLOR = 3,
  D3DBLEND_INVSRCCOLOR = 4,
  D3DBLEND_SRCALPHA = 5,
  D3DBLEND_INVSRCALPHA = 6,
  D3DBLEND_DESTALPHA = 7,
  D3DBLEND_INVDESTALPHA = 8,
  D3DBLEND_DESTCOLOR = 9,
  D3DBLEND_INVDESTCOLOR = 10,
  D3DBLEND_SRCALPHASAT = 11
} D3DBLEND;

// SUBTRACT is source minus destination and REVSUBTRACT the reverse. MIN and MAX compare the
// unscaled colours and ignore the blend factors.
typedef enum _D3DBLENDOP {
  D3DBLENDOP_ADD = 1,
  D3DBLENDOP_SUBTRACT = 2,
  D3DBLENDOP_REVSUBTRACT = 3,
  D3DBLENDOP_MIN = 4,
  D3DBLENDOP_MAX = 5
} D3DBLENDOP;

// The incoming value stands on the left: LESS passes when the new depth is below the stored one,
// or the pixel's alpha below the reference. The order is that of OpenGL's comparison functions,
// whose numbering starts at GL_NEVER, where this one starts at 1.
typedef enum _D3DCMPFUNC {
  D3DCMP_NEVER = 1,
  D3DCMP_LESS = 2,
  D3DCMP_EQUAL = 3,
  D3DCMP_LESSEQUAL = 4,
  D3DCMP_GREATER = 5,
  D3DCMP_NOTEQUAL = 6,
  D3DCMP_GREATEREQUAL = 7,
  D3DCMP_ALWAYS = 8
} D3DCMPFUNC;

// Names the winding that is thrown away, as seen on screen: D3DCULL_CCW keeps the clockwise
// triangles. A vertical flip of the image reverses the winding and with it the needed mode.
typedef enum _D3DCULL { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 } D3DCULL;
typedef enum _D3DFILLMODE { D3DFILL_POINT = 1, D3DFILL_WIREFRAME = 2, D3DFILL_SOLID = 3 } D3DFILLMODE;
typedef enum _D3DSHADEMODE { D3DSHADE_FLAT = 1, D3DSHADE_GOURAUD = 2 } D3DSHADEMODE;
// The factor is the share of the unfogged colour. LINEAR gives (end - d) / (end - start): with 10
// and 50, distance 20 gives 30 / 40 = 0.75. EXP gives e^-(d * density), and EXP2 squares the
// exponent's product.
typedef enum _D3DFOGMODE { D3DFOG_NONE = 0, D3DFOG_EXP = 1, D3DFOG_EXP2 = 2, D3DFOG_LINEAR = 3 } D3DFOGMODE;
// COLOR1 is the vertex's diffuse colour and COLOR2 its specular colour; these apply only while
// D3DRS_COLORVERTEX is on.
typedef enum _D3DMATERIALCOLORSOURCE {
  D3DMCS_MATERIAL = 0,
  D3DMCS_COLOR1 = 1,
  D3DMCS_COLOR2 = 2
} D3DMATERIALCOLORSOURCE;

// ---- Capabilities ------------------------------------------------------------------------------

#define D3DVS_VERSION(major, minor) (0xFFFE0000u | ((major) << 8) | (minor))
// The upper half marks the stage, so versions compare by size only within one stage: pixel shader
// 3.0 is 0xFFFF0300 and 2.0 is 0xFFFF0200, but even vertex shader 3.0, 0xFFFE0300, is below both.
#define D3DPS_VERSION(major, minor) (0xFFFF0000u | ((major) << 8) | (minor))

#define D3DPMISCCAPS_MASKZ 0x2u
#define D3DPMISCCAPS_CULLNONE 0x10u
#define D3DPMISCCAPS_CULLCW 0x20u
#define D3DPMISCCAPS_CULLCCW 0x40u
#define D3DPMISCCAPS_COLORWRITEENABLE 0x80u
#define D3DPMISCCAPS_TSSARGTEMP 0x400u
#define D3DPMISCCAPS_BLENDOP 0x800u
#define D3DPMISCCAPS_SEPARATEALPHABLEND 0x20000u

#define D3DPTEXTURECAPS_PERSPECTIVE 0x1u
// A restriction, unlike most bits here: when it is clear, sizes need not be powers of two. Set
// together with NONPOW2CONDITIONAL, other sizes are allowed under limits such as clamped
// addressing and no mipmaps.
#define D3DPTEXTURECAPS_POW2 0x2u
#define D3DPTEXTURECAPS_ALPHA 0x4u
#define D3DPTEXTURECAPS_SQUAREONLY 0x20u
#define D3DPTEXTURECAPS_NONPOW2CONDITIONAL 0x100u
#define D3DPTEXTURECAPS_CUBEMAP 0x800u
#define D3DPTEXTURECAPS_VOLUMEMAP 0x2000u
#define D3DPTEXTURECAPS_MIPMAP 0x4000u

#define D3DPTFILTERCAPS_MINFPOINT 0x100u
#define D3DPTFILTERCAPS_MINFLINEAR 0x200u
#define D3DPTFILTERCAPS_MINFANISOTROPIC 0x400u
#define D3DPTFILTERCAPS_MIPFPOINT 0x10000u
#define D3DPTFILTERCAPS_MIPFLINEAR 0x20000u
#define D3DPTFILTERCAPS_MAGFPOINT 0x1000000u
#define D3DPTFILTERCAPS_MAGFLINEAR 0x2000000u

typedef struct _D3DCAPS9 {
  D3DDEVTYPE DeviceType;
  UINT AdapterOrdinal;
  DWORD Caps, Caps2, Caps3;
  DWORD PresentationIntervals;
  DWORD DevCaps;
  DWORD PrimitiveMiscCaps;
  DWORD RasterCaps;
  DWORD ZCmpCaps;
  DWORD SrcBlendCaps, DestBlendCaps;
  DWORD AlphaCmpCaps;
  DWORD ShadeCaps;
  DWORD TextureCaps;
  DWORD TextureFilterCaps;
  DWORD CubeTextureFilterCaps;
  DWORD VolumeTextureFilterCaps;
  DWORD TextureAddressCaps;
  DWORD VolumeTextureAddressCaps;
  DWORD LineCaps;
  DWORD MaxTextureWidth, MaxTextureHeight;
  DWORD MaxVolumeExtent;
  DWORD MaxTextureRepeat;
  DWORD MaxTextureAspectRatio;
  DWORD MaxAnisotropy;
  float MaxVertexW;
  DWORD StencilCaps;
  DWORD FVFCaps;
  DWORD TextureOpCaps;
  DWORD MaxTextureBlendStages;
  DWORD MaxSimultaneousTextures;
  DWORD VertexProcessingCaps;
  DWORD MaxActiveLights;
  DWORD MaxUserClipPlanes;
  DWORD MaxVertexBlendMatrices;
  DWORD MaxVertexBlendMatrixIndex;
  float MaxPointSize;
  DWORD MaxPrimitiveCount;
  // A limit no greater than 0xFFFF means that 32-bit indices are not supported.
  DWORD MaxVertexIndex;
  DWORD MaxStreams;
  DWORD MaxStreamStride;
  DWORD VertexShaderVersion;
  DWORD MaxVertexShaderConst;
  DWORD PixelShaderVersion;
  DWORD DevCaps2;
  // Bounds the index for SetRenderTarget: with 4, targets 0 to 3 can be bound at once.
  DWORD NumSimultaneousRTs;
  DWORD StretchRectFilterCaps;
  DWORD VertexTextureFilterCaps;
  DWORD MaxVShaderInstructionsExecuted;
  DWORD MaxPShaderInstructionsExecuted;
} D3DCAPS9;

// ---- Interfaces --------------------------------------------------------------------------------

struct IDirect3DDevice9;
struct IDirect3DSurface9;

// Each identifier gets a number of its own, from 0x900 to 0x911. A new interface needs an unused
// one, since QueryInterface tells interfaces apart by identifier alone.
VZ_DEFINE_IID(IID_IDirect3D9, 0x900);
VZ_DEFINE_IID(IID_IDirect3D9Ex, 0x901);
VZ_DEFINE_IID(IID_IDirect3DDevice9, 0x902);
VZ_DEFINE_IID(IID_IDirect3DDevice9Ex, 0x903);
VZ_DEFINE_IID(IID_IDirect3DTexture9, 0x904);
VZ_DEFINE_IID(IID_IDirect3DCubeTexture9, 0x905);
VZ_DEFINE_IID(IID_IDirect3DVolumeTexture9, 0x906);
VZ_DEFINE_IID(IID_IDirect3DSurface9, 0x907);
VZ_DEFINE_IID(IID_IDirect3DBaseTexture9, 0x908);
VZ_DEFINE_IID(IID_IDirect3DResource9, 0x909);
VZ_DEFINE_IID(IID_IDirect3DVertexBuffer9, 0x90a);
VZ_DEFINE_IID(IID_IDirect3DIndexBuffer9, 0x90b);
VZ_DEFINE_IID(IID_IDirect3DSwapChain9, 0x90c);
VZ_DEFINE_IID(IID_IDirect3DVertexDeclaration9, 0x90d);
VZ_DEFINE_IID(IID_IDirect3DVertexShader9, 0x90e);
VZ_DEFINE_IID(IID_IDirect3DPixelShader9, 0x90f);
VZ_DEFINE_IID(IID_IDirectDraw7, 0x910);
VZ_DEFINE_IID(CLSID_DirectDraw7, 0x911);

// GetType tells the holder of a base pointer which derived interface stands behind it, and so
// which cast is valid.
struct IDirect3DResource9 : IUnknown {
  virtual D3DRESOURCETYPE GetType() = 0;
};

struct IDirect3DBaseTexture9 : IDirect3DResource9 {
  virtual DWORD GetLevelCount() = 0;
};

struct IDirect3DSurface9 : IDirect3DResource9 {
  virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
  virtual HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
  virtual HRESULT UnlockRect() = 0;
};

struct IDirect3DTexture9 : IDirect3DBaseTexture9 {
  virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
  // Hands out a COM reference that the caller must release, even though the surface is part of the
  // texture.
  virtual HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) = 0;
  virtual HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
  virtual HRESULT UnlockRect(UINT level) = 0;
};

struct IDirect3DCubeTexture9 : IDirect3DBaseTexture9 {
  virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
  virtual HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) = 0;
  virtual HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                           DWORD flags) = 0;
  virtual HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) = 0;
};

struct IDirect3DVolumeTexture9 : IDirect3DBaseTexture9 {
  virtual HRESULT LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) = 0;
  virtual HRESULT UnlockBox(UINT level) = 0;
};

struct IDirect3DVertexBuffer9 : IDirect3DResource9 {
  // In Direct3D 9 an offset and size of 0 lock the whole buffer; both are in bytes, not vertices.
  virtual HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
  virtual HRESULT Unlock() = 0;
};

struct IDirect3DIndexBuffer9 : IDirect3DResource9 {
  virtual HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
  virtual HRESULT Unlock() = 0;
};

// Shaders and declarations have no methods of their own: they are handles that the device creates
// and takes back in its Set calls, with IUnknown for their lifetime.
struct IDirect3DVertexDeclaration9 : IUnknown {};
struct IDirect3DVertexShader9 : IUnknown {};
struct IDirect3DPixelShader9 : IUnknown {};

// Declared but not defined, so callers of Present can pass only a pointer to it, normally null.
struct RGNDATA;

struct IDirect3DSwapChain9 : IUnknown {
  virtual HRESULT Present(const RECT* source, const RECT* dest, HWND window, const RGNDATA* dirty, DWORD flags) = 0;
  virtual HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) = 0;
};

// The device is a state machine: Set calls stay in force until changed, and a draw uses whatever
// is bound at that moment. Draws belong between BeginScene and EndScene, and Present follows
// EndScene.
struct IDirect3DDevice9 : IUnknown {
  virtual HRESULT TestCooperativeLevel() = 0;
  virtual HRESULT GetDeviceCaps(D3DCAPS9* caps) = 0;
  virtual HRESULT GetSwapChain(UINT index, IDirect3DSwapChain9** swapChain) = 0;
  virtual HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) = 0;
  virtual HRESULT SetDialogBoxMode(BOOL enable) = 0;
  // A level count of 0 asks for the full chain down to 1 by 1: 256 by 64 gives 9 levels, as the
  // larger side decides.
  virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                IDirect3DTexture9** texture, HANDLE* shared) = 0;
  virtual HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                      D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture,
                                      HANDLE* shared) = 0;
  virtual HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DCubeTexture9** texture, HANDLE* shared) = 0;
  virtual HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                     IDirect3DVertexBuffer9** buffer, HANDLE* shared) = 0;
  virtual HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DIndexBuffer9** buffer, HANDLE* shared) = 0;
  virtual HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample,
                                     DWORD quality, BOOL lockable, IDirect3DSurface9** surface, HANDLE* shared) = 0;
  virtual HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                            D3DMULTISAMPLE_TYPE multisample, DWORD quality, BOOL discard,
                                            IDirect3DSurface9** surface, HANDLE* shared) = 0;
  virtual HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                const POINT* destPoint) = 0;
  virtual HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) = 0;
  // The destination has to be a SYSTEMMEM surface of the same size and format, and the source must
  // not be multisampled; resolve it with StretchRect first. The caller waits for the device to
  // finish drawing.
  virtual HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) = 0;
  virtual HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                              const RECT* destRect, D3DTEXTUREFILTERTYPE filter) = 0;
  virtual HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) = 0;
  virtual HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                              IDirect3DSurface9** surface, HANDLE* shared) = 0;
  // Binding target 0 also resets the viewport to the whole target in Direct3D 9, so SetViewport
  // must come afterwards. Null unbinds a target other than 0.
  virtual HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) = 0;
  virtual HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) = 0;
  // Returns a reference to release, or D3DERR_NOTFOUND when no depth surface is bound.
  virtual HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) = 0;
  virtual HRESULT BeginScene() = 0;
  virtual HRESULT EndScene() = 0;
  // With no rectangles it clears the viewport's area, not necessarily the whole target.
  virtual HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) = 0;
  virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
  virtual HRESULT SetViewport(const D3DVIEWPORT9* viewport) = 0;
  virtual HRESULT SetMaterial(const D3DMATERIAL9* material) = 0;
  virtual HRESULT GetMaterial(D3DMATERIAL9* material) = 0;
  virtual HRESULT SetLight(DWORD index, const D3DLIGHT9* light) = 0;
  virtual HRESULT LightEnable(DWORD index, BOOL enable) = 0;
  virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
  virtual HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) = 0;
  virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) = 0;
  virtual HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) = 0;
  virtual HRESULT SetScissorRect(const RECT* rect) = 0;
  virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) = 0;
  // baseVertex is added to each index after it is read, so index 5 with base 100 fetches vertex
  // 105; minIndex is counted before that addition. This lets several meshes share a vertex buffer
  // with 16-bit indices.
  virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT vertices,
                                       UINT startIndex, UINT count) = 0;
  // The data comes from the caller's memory, and Direct3D 9 leaves stream 0 unbound afterwards;
  // the indexed form also clears the index buffer. Bind both again before the next buffered draw.
  virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data, UINT stride) = 0;
  virtual HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices, UINT count,
                                         const void* indices, D3DFORMAT indexFormat, const void* data,
                                         UINT stride) = 0;
  virtual HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** decl) = 0;
  virtual HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) = 0;
  virtual HRESULT SetFVF(DWORD fvf) = 0;
  // The parameter keeps its byte-code type, so callers cast their text. No length is passed, which
  // leaves the closing NUL as the only mark of the end.
  virtual HRESULT CreateVertexShader(const DWORD* code, IDirect3DVertexShader9** shader) = 0;
  virtual HRESULT SetVertexShader(IDirect3DVertexShader9* shader) = 0;
  virtual HRESULT SetVertexShaderConstantF(UINT first, const float* data, UINT count) = 0;
  virtual HRESULT SetVertexShaderConstantI(UINT first, const int* data, UINT count) = 0;
  virtual HRESULT SetVertexShaderConstantB(UINT first, const BOOL* data, UINT count) = 0;
  virtual HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) = 0;
  virtual HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) = 0;
  virtual HRESULT CreatePixelShader(const DWORD* code, IDirect3DPixelShader9** shader) = 0;
  virtual HRESULT SetPixelShader(IDirect3DPixelShader9* shader) = 0;
  // Counted as for the vertex stage, but PSF has only 224 registers, so a range that fits there
  // may not fit here.
  virtual HRESULT SetPixelShaderConstantF(UINT first, const float* data, UINT count) = 0;
  virtual HRESULT SetPixelShaderConstantI(UINT first, const int* data, UINT count) = 0;
  virtual HRESULT SetPixelShaderConstantB(UINT first, const BOOL* data, UINT count) = 0;
  virtual HRESULT Present(const RECT* source, const RECT* dest, HWND window, const RGNDATA* dirty) = 0;
};

struct IDirect3DDevice9Ex : IDirect3DDevice9 {
  virtual HRESULT SetMaximumFrameLatency(UINT latency) = 0;
};

struct IDirect3D9 : IUnknown {
  virtual UINT GetAdapterCount() = 0;
  virtual HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) = 0;
  virtual UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) = 0;
  // mode runs from 0 to one below GetAdapterModeCount for the same adapter and format; a count
  // taken for another format does not apply.
  virtual HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) = 0;
  virtual HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) = 0;
  virtual HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                    D3DRESOURCETYPE resourceType, D3DFORMAT format) = 0;
  // On success the count written bounds the quality to use: with 3 levels, MultiSampleQuality may
  // be 0 to 2.
  virtual HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed,
                                             D3DMULTISAMPLE_TYPE multisample, DWORD* qualityLevels) = 0;
  virtual HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                         D3DFORMAT targetFormat, D3DFORMAT depthFormat) = 0;
  virtual HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) = 0;
  virtual HMONITOR GetAdapterMonitor(UINT adapter) = 0;
  virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* params,
                               IDirect3DDevice9** device) = 0;
};

struct IDirect3D9Ex : IDirect3D9 {
  // mode describes the full-screen display mode and is null for a windowed device.
  virtual HRESULT CreateDeviceEx(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                                 D3DPRESENT_PARAMETERS* params, D3DDISPLAYMODEEX* mode,
                                 IDirect3DDevice9Ex** device) = 0;
};

// The two entry points fail differently: this one returns null, while the Ex form returns an
// HRESULT and hands the object out through its parameter. The signatures match the functions in
// namespace vzplat below.
typedef IDirect3D9* (*PFN_Direct3DCreate9)(UINT sdkVersion);
typedef HRESULT (*PFN_Direct3DCreate9Ex)(UINT sdkVersion, IDirect3D9Ex** object);

// ---- DirectDraw 7 (vertical-blank waits only) ----------------------------------------------------

#define DDSCL_NORMAL 0x8u
// Returns from WaitForVerticalBlank when the blanking interval begins; the event parameter is not
// used and is passed as null.
#define DDWAITVB_BLOCKBEGIN 0x1u
// The union of the in-process server 0x1, in-process handler 0x2, local server 0x4 and remote
// server 0x10 contexts.
#define CLSCTX_ALL 0x17u

// An object made through CoCreateInstance needs Initialize first, with null for the primary
// display driver, then SetCooperativeLevel, before it is put to use.
struct IDirectDraw7 : IUnknown {
  virtual HRESULT Initialize(GUID* driver) = 0;
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
  virtual HRESULT WaitForVerticalBlank(DWORD flags, HANDLE event) = 0;
};

namespace vzplat {

// d3d9.dll.
IDirect3D9* Direct3DCreate9(UINT sdkVersion);
// Offered only when a recording script says "d3d9ex yes".
HRESULT Direct3DCreate9Ex(UINT sdkVersion, IDirect3D9Ex** object);

// ole32.dll: the DirectDraw 7 class only; any other class is not registered.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);

}  // namespace vzplat
