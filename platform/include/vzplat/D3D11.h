// The Direct3D 11 and DXGI interfaces that the layer's device serves ("d3d11.dll", "dxgi.dll"):
// the records, enumerations and format numbers the Direct3D 11 back end uses, and exactly the
// methods it calls. Shaders are GLSL text (see vzplat/GpuBinding.h for how programs meet the
// device's slots).
#pragma once

#include "vzplat/Com.h"

// An eight-bit unsigned value, as wide as the stencil part of DXGI_FORMAT_D24_UNORM_S8_UINT;
// ClearDepthStencilView takes its stencil value in it.
typedef uint8_t UINT8;

// ---- Results -------------------------------------------------------------------------------------

#define DXGI_ERROR_INVALID_CALL ((HRESULT)0x887A0001L)
// In DXGI this ends an enumeration: a loop counts its index up from 0 and stops when the
// enumerating call answers this code, so it is an expected result there and not a failure to
// report.
#define DXGI_ERROR_NOT_FOUND ((HRESULT)0x887A0002L)
#define DXGI_ERROR_MORE_DATA ((HRESULT)0x887A0003L)
#define DXGI_ERROR_UNSUPPORTED ((HRESULT)0x887A0004L)
// In DXGI the device is lost for good after this: its resources, views and states have to be
// released and made again on a new device. Retrying the same call cannot help.
#define DXGI_ERROR_DEVICE_REMOVED ((HRESULT)0x887A0005L)
// Unlike a removed device, this is a passing state: a fullscreen switch answered with it may be
// tried again later.
#define DXGI_ERROR_NOT_CURRENTLY_AVAILABLE ((HRESULT)0x887A0022L)
// A success code: the top bit is clear (0x087A0001 against 0x887A0001 for the invalid call), so a
// test for failure lets it through. Code that wants to stop drawing for a hidden window has to
// compare with this value itself.
#define DXGI_STATUS_OCCLUDED ((HRESULT)0x087A0001L)

// ---- Formats -------------------------------------------------------------------------------------

typedef enum DXGI_FORMAT {
  // The numbers are DXGI's own and have gaps, so a table indexed by format needs room up to 115,
  // or a switch. In ResizeBuffers, DXGI reads UNKNOWN as "keep the present format".
  DXGI_FORMAT_UNKNOWN = 0,
  DXGI_FORMAT_R32G32B32A32_FLOAT = 2,
  DXGI_FORMAT_R32G32B32_FLOAT = 6,
  DXGI_FORMAT_R16G16B16A16_FLOAT = 10,
  DXGI_FORMAT_R16G16B16A16_UNORM = 11,
  DXGI_FORMAT_R32G32_FLOAT = 16,
  DXGI_FORMAT_R8G8B8A8_UNORM = 28,
  DXGI_FORMAT_R8G8B8A8_UINT = 30,
  DXGI_FORMAT_R16G16_FLOAT = 34,
  DXGI_FORMAT_R16G16_UNORM = 35,
  // Storage without an interpretation, for a depth texture that is also sampled: the texture is
  // made typeless, the depth view names D32_FLOAT and the shader view R32_FLOAT. A texture made as
  // D32_FLOAT could not have the shader view.
  DXGI_FORMAT_R32_TYPELESS = 39,
  DXGI_FORMAT_D32_FLOAT = 40,
  DXGI_FORMAT_R32_FLOAT = 41,
  DXGI_FORMAT_R32_UINT = 42,
  // The same arrangement with stencil: D24_UNORM_S8_UINT for the depth view, R24_UNORM_X8_TYPELESS
  // for a shader view that reads the 24 depth bits and leaves the stencil bits out.
  DXGI_FORMAT_R24G8_TYPELESS = 44,
  DXGI_FORMAT_D24_UNORM_S8_UINT = 45,
  DXGI_FORMAT_R24_UNORM_X8_TYPELESS = 46,
  DXGI_FORMAT_R8G8_UNORM = 49,
  DXGI_FORMAT_R16_FLOAT = 54,
  DXGI_FORMAT_D16_UNORM = 55,
  DXGI_FORMAT_R16_UNORM = 56,
  DXGI_FORMAT_R16_UINT = 57,
  DXGI_FORMAT_R8_UNORM = 61,
  // The BC formats store blocks of 4 by 4 texels, 8 bytes a block for BC1 and 16 for BC2, BC3 and
  // BC7. Pitches count rows of blocks: a BC1 level 256 texels wide has 64 blocks in a row, so 512
  // bytes, and a BC3 level 1024.
  DXGI_FORMAT_BC1_UNORM = 71,
  DXGI_FORMAT_BC2_UNORM = 74,
  DXGI_FORMAT_BC3_UNORM = 77,
  // Packed 16-bit texels: DXGI names the components from the lowest bits upwards, so blue takes
  // the low five bits here and red the high five.
  DXGI_FORMAT_B5G6R5_UNORM = 85,
  DXGI_FORMAT_B5G5R5A1_UNORM = 86,
  // Blue comes first in memory, the reverse of R8G8B8A8. Data written for one order shows red and
  // blue exchanged in the other.
  DXGI_FORMAT_B8G8R8A8_UNORM = 87,
  DXGI_FORMAT_B8G8R8X8_UNORM = 88,
  DXGI_FORMAT_BC7_UNORM = 98,
  // The same blocks as BC7_UNORM, but sampling turns the colours from sRGB to linear; choosing the
  // wrong one of the two changes brightness and raises no error.
  DXGI_FORMAT_BC7_UNORM_SRGB = 99,
  DXGI_FORMAT_B4G4R4A4_UNORM = 115,
} DXGI_FORMAT;

// A fraction and not a rounded rate: 60000 / 1001 is 59.94 Hz, which integer division would cut to
// 59. Check for a zero Denominator before dividing.
typedef struct DXGI_RATIONAL {
  UINT Numerator;
  UINT Denominator;
} DXGI_RATIONAL;

// Count 1 with Quality 0 means no multisampling. For a larger Count, Quality has to be below the
// number of levels that CheckMultisampleQualityLevels gives for the format.
typedef struct DXGI_SAMPLE_DESC {
  UINT Count;
  UINT Quality;
} DXGI_SAMPLE_DESC;

// A 64-bit id in two halves, the high one signed. Two adapters are the same only if both halves
// agree.
typedef struct _LUID {
  DWORD LowPart;
  LONG HighPart;
} LUID;

// ---- DXGI records ------------------------------------------------------------------------------

typedef enum DXGI_MODE_SCANLINE_ORDER { DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED = 0 } DXGI_MODE_SCANLINE_ORDER;
typedef enum DXGI_MODE_SCALING { DXGI_MODE_SCALING_UNSPECIFIED = 0 } DXGI_MODE_SCALING;
typedef enum DXGI_MODE_ROTATION {
  DXGI_MODE_ROTATION_UNSPECIFIED = 0,
  DXGI_MODE_ROTATION_IDENTITY = 1
} DXGI_MODE_ROTATION;
// After Present, DISCARD leaves the back buffer's contents undefined, so a frame has to be drawn
// in full; SEQUENTIAL keeps them.
typedef enum DXGI_SWAP_EFFECT { DXGI_SWAP_EFFECT_DISCARD = 0, DXGI_SWAP_EFFECT_SEQUENTIAL = 1 } DXGI_SWAP_EFFECT;
typedef enum DXGI_SCALING { DXGI_SCALING_STRETCH = 0, DXGI_SCALING_NONE = 1 } DXGI_SCALING;
typedef enum DXGI_ALPHA_MODE { DXGI_ALPHA_MODE_UNSPECIFIED = 0 } DXGI_ALPHA_MODE;
typedef enum DXGI_GPU_PREFERENCE {
  DXGI_GPU_PREFERENCE_UNSPECIFIED = 0,
  DXGI_GPU_PREFERENCE_MINIMUM_POWER = 1,
  DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE = 2
} DXGI_GPU_PREFERENCE;

typedef UINT DXGI_USAGE;
#define DXGI_USAGE_SHADER_INPUT 0x10u
#define DXGI_USAGE_RENDER_TARGET_OUTPUT 0x20u
// Goes in the Flags of a swap chain record and in the flags of ResizeBuffers; in DXGI it lets a
// switch to fullscreen change the display mode to fit the buffers.
#define DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH 2u
// Flags for MakeWindowAssociation: this one keeps DXGI from watching the window's messages at all,
// the next stops just its Alt+Enter switch.
#define DXGI_MWA_NO_WINDOW_CHANGES 1u
#define DXGI_MWA_NO_ALT_ENTER 2u

typedef struct DXGI_MODE_DESC {
  UINT Width;
  UINT Height;
  DXGI_RATIONAL RefreshRate;
  DXGI_FORMAT Format;
  DXGI_MODE_SCANLINE_ORDER ScanlineOrdering;
  DXGI_MODE_SCALING Scaling;
} DXGI_MODE_DESC;

// Carries the window, the windowed state and the refresh rate in one record. It goes into
// CreateSwapChain and comes back from GetDesc, also for a chain that was made from a
// DXGI_SWAP_CHAIN_DESC1.
typedef struct DXGI_SWAP_CHAIN_DESC {
  DXGI_MODE_DESC BufferDesc;
  DXGI_SAMPLE_DESC SampleDesc;
  DXGI_USAGE BufferUsage;
  UINT BufferCount;
  HWND OutputWindow;
  BOOL Windowed;
  DXGI_SWAP_EFFECT SwapEffect;
  UINT Flags;
} DXGI_SWAP_CHAIN_DESC;

// Has no window, refresh rate or windowed flag: CreateSwapChainForHwnd takes the window as an
// argument and the rest in a DXGI_SWAP_CHAIN_FULLSCREEN_DESC, where null stands for a windowed
// chain.
typedef struct DXGI_SWAP_CHAIN_DESC1 {
  UINT Width;
  UINT Height;
  DXGI_FORMAT Format;
  BOOL Stereo;
  DXGI_SAMPLE_DESC SampleDesc;
  DXGI_USAGE BufferUsage;
  UINT BufferCount;
  DXGI_SCALING Scaling;
  DXGI_SWAP_EFFECT SwapEffect;
  DXGI_ALPHA_MODE AlphaMode;
  UINT Flags;
} DXGI_SWAP_CHAIN_DESC1;

typedef struct DXGI_SWAP_CHAIN_FULLSCREEN_DESC {
  DXGI_RATIONAL RefreshRate;
  DXGI_MODE_SCANLINE_ORDER ScanlineOrdering;
  DXGI_MODE_SCALING Scaling;
  BOOL Windowed;
} DXGI_SWAP_CHAIN_FULLSCREEN_DESC;

typedef struct DXGI_ADAPTER_DESC {
  WCHAR Description[128];
  UINT VendorId;
  UINT DeviceId;
  UINT SubSysId;
  UINT Revision;
  // The three memory sizes are in bytes and as wide as SIZE_T; storing them in a UINT would cut
  // off sizes from 4 GiB up.
  SIZE_T DedicatedVideoMemory;
  SIZE_T DedicatedSystemMemory;
  SIZE_T SharedSystemMemory;
  LUID AdapterLuid;
} DXGI_ADAPTER_DESC;

// What GetDesc1 adds: DXGI_ADAPTER_FLAG_SOFTWARE marks a rasterizer that runs on the processor.
enum DXGI_ADAPTER_FLAG { DXGI_ADAPTER_FLAG_NONE = 0, DXGI_ADAPTER_FLAG_REMOTE = 1, DXGI_ADAPTER_FLAG_SOFTWARE = 2 };
// Derived from the shorter record, so a pointer to it also fits GetDesc of IDXGIAdapter. That call
// knows nothing of Flags, so read Flags only after GetDesc1.
struct DXGI_ADAPTER_DESC1 : DXGI_ADAPTER_DESC {
  UINT Flags;
};

typedef struct DXGI_OUTPUT_DESC {
  WCHAR DeviceName[32];
  // Desktop coordinates, so the size is right - left by bottom - top, and left or top may be
  // negative for a monitor placed left of or above the primary one.
  RECT DesktopCoordinates;
  BOOL AttachedToDesktop;
  DXGI_MODE_ROTATION Rotation;
  HMONITOR Monitor;
} DXGI_OUTPUT_DESC;

// ---- Direct3D 11 enumerations --------------------------------------------------------------------

typedef enum D3D_FEATURE_LEVEL {
  // Major version in the top hex digit of the four, minor in the next: 0xb100 is 11.1. The numbers
  // rise with the level, so "at least 10.1" is a plain >= comparison.
  D3D_FEATURE_LEVEL_10_0 = 0xa000,
  D3D_FEATURE_LEVEL_10_1 = 0xa100,
  D3D_FEATURE_LEVEL_11_0 = 0xb000,
  D3D_FEATURE_LEVEL_11_1 = 0xb100
} D3D_FEATURE_LEVEL;

typedef enum D3D_DRIVER_TYPE {
  // In Direct3D 11 an explicit adapter must come with UNKNOWN; HARDWARE goes with a null adapter
  // and picks the default one. An adapter together with HARDWARE is an invalid argument.
  D3D_DRIVER_TYPE_UNKNOWN = 0,
  D3D_DRIVER_TYPE_HARDWARE = 1,
} D3D_DRIVER_TYPE;

// The caller's promise to use the device from one thread, which fits the rule stated at the
// interfaces below.
#define D3D11_CREATE_DEVICE_SINGLETHREADED 0x1u
#define D3D11_SDK_VERSION 7u

// Decides how data gets in and out. DEFAULT is filled by UpdateSubresource or copies, IMMUTABLE
// has to get its data at creation, DYNAMIC is written through Map, and STAGING can be mapped for
// reading but not bound to the pipeline, so a read-back copies into it first.
typedef enum D3D11_USAGE {
  D3D11_USAGE_DEFAULT = 0,
  D3D11_USAGE_IMMUTABLE = 1,
  D3D11_USAGE_DYNAMIC = 2,
  D3D11_USAGE_STAGING = 3
} D3D11_USAGE;

// Bits that combine, for example 0x28 for a texture that is drawn to and then sampled. A view can
// be made only for a use named here at creation; in Direct3D 11 CONSTANT_BUFFER may not be
// combined with other bits.
typedef enum D3D11_BIND_FLAG {
  D3D11_BIND_VERTEX_BUFFER = 0x1,
  D3D11_BIND_INDEX_BUFFER = 0x2,
  D3D11_BIND_CONSTANT_BUFFER = 0x4,
  D3D11_BIND_SHADER_RESOURCE = 0x8,
  D3D11_BIND_STREAM_OUTPUT = 0x10,
  D3D11_BIND_RENDER_TARGET = 0x20,
  D3D11_BIND_DEPTH_STENCIL = 0x40,
} D3D11_BIND_FLAG;

typedef enum D3D11_CPU_ACCESS_FLAG { D3D11_CPU_ACCESS_WRITE = 0x10000, D3D11_CPU_ACCESS_READ = 0x20000 } D3D11_CPU_ACCESS_FLAG;

// A cube map is a 2D texture with TEXTURECUBE set and six array slices, one for each face.
typedef enum D3D11_RESOURCE_MISC_FLAG {
  D3D11_RESOURCE_MISC_GENERATE_MIPS = 0x1,
  D3D11_RESOURCE_MISC_TEXTURECUBE = 0x4,
} D3D11_RESOURCE_MISC_FLAG;

// WRITE_DISCARD gives fresh memory with undefined contents, so the whole range in use has to be
// written again. NO_OVERWRITE keeps the contents and is the caller's promise not to touch parts
// that earlier draws may still read. The usual stream buffer appends with NO_OVERWRITE and starts
// over with DISCARD when it is full.
typedef enum D3D11_MAP {
  D3D11_MAP_READ = 1,
  D3D11_MAP_WRITE = 2,
  D3D11_MAP_READ_WRITE = 3,
  D3D11_MAP_WRITE_DISCARD = 4,
  D3D11_MAP_WRITE_NO_OVERWRITE = 5
} D3D11_MAP;

// Bits: both together, 0x3, clear depth and stencil in one call; the part not named keeps its
// values.
typedef enum D3D11_CLEAR_FLAG { D3D11_CLEAR_DEPTH = 0x1, D3D11_CLEAR_STENCIL = 0x2 } D3D11_CLEAR_FLAG;

typedef enum D3D11_PRIMITIVE_TOPOLOGY {
  D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED = 0,
  D3D11_PRIMITIVE_TOPOLOGY_POINTLIST = 1,
  D3D11_PRIMITIVE_TOPOLOGY_LINELIST = 2,
  D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP = 3,
  D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4,
  // A strip of n vertices gives n - 2 triangles, against n / 3 for a list: six vertices make four
  // triangles or two.
  D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP = 5
} D3D11_PRIMITIVE_TOPOLOGY;

typedef enum D3D11_INPUT_CLASSIFICATION {
  D3D11_INPUT_PER_VERTEX_DATA = 0,
  D3D11_INPUT_PER_INSTANCE_DATA = 1
} D3D11_INPUT_CLASSIFICATION;
// As AlignedByteOffset, places an element right after the one before it in the same slot. A
// R32G32B32_FLOAT at 0 takes 12 bytes, so a following R8G8B8A8_UNORM lands at 12 and the next
// element at 16.
#define D3D11_APPEND_ALIGNED_ELEMENT 0xffffffffu

// Fill, cull, comparison, stencil, blend and address values do not start at 0, so a state record
// that is merely zeroed is not valid: these fields have to be set one by one.
typedef enum D3D11_FILL_MODE { D3D11_FILL_WIREFRAME = 2, D3D11_FILL_SOLID = 3 } D3D11_FILL_MODE;
typedef enum D3D11_CULL_MODE { D3D11_CULL_NONE = 1, D3D11_CULL_FRONT = 2, D3D11_CULL_BACK = 3 } D3D11_CULL_MODE;

// The value less one is a set of bits: 1 passes on less, 2 on equal, 4 on greater. LESS_EQUAL is
// 4, less one is 3 = 1 + 2; NOT_EQUAL is 6, less one is 5 = 1 + 4. The new value stands on the
// left: LESS passes when it is below the stored one.
typedef enum D3D11_COMPARISON_FUNC {
  D3D11_COMPARISON_NEVER = 1,
  D3D11_COMPARISON_LESS = 2,
  D3D11_COMPARISON_EQUAL = 3,
  D3D11_COMPARISON_LESS_EQUAL = 4,
  D3D11_COMPARISON_GREATER = 5,
  D3D11_COMPARISON_NOT_EQUAL = 6,
  D3D11_COMPARISON_GREATER_EQUAL = 7,
  D3D11_COMPARISON_ALWAYS = 8
} D3D11_COMPARISON_FUNC;

typedef enum D3D11_DEPTH_WRITE_MASK { D3D11_DEPTH_WRITE_MASK_ZERO = 0, D3D11_DEPTH_WRITE_MASK_ALL = 1 } D3D11_DEPTH_WRITE_MASK;

// The SAT forms stop at the ends, the plain ones wrap: from 255, INCR_SAT stays at 255 and INCR
// goes to 0; from 0, DECR_SAT stays at 0 and DECR goes to 255.
typedef enum D3D11_STENCIL_OP {
  D3D11_STENCIL_OP_KEEP = 1,
  D3D11_STENCIL_OP_ZERO = 2,
  D3D11_STENCIL_OP_REPLACE = 3,
  D3D11_STENCIL_OP_INCR_SAT = 4,
  D3D11_STENCIL_OP_DECR_SAT = 5,
  D3D11_STENCIL_OP_INVERT = 6,
  D3D11_STENCIL_OP_INCR = 7,
  D3D11_STENCIL_OP_DECR = 8
} D3D11_STENCIL_OP;

// Direct3D 11 refuses the _COLOR factors in the alpha fields of a blend record; the _ALPHA ones
// take their place there. Mind the gap between 11 and 14 when indexing a table by these values.
typedef enum D3D11_BLEND {
  D3D11_BLEND_ZERO = 1,
  D3D11_BLEND_ONE = 2,
  D3D11_BLEND_SRC_COLOR = 3,
  D3D11_BLEND_INV_SRC_COLOR = 4,
  D3D11_BLEND_SRC_ALPHA = 5,
  D3D11_BLEND_INV_SRC_ALPHA = 6,
  D3D11_BLEND_DEST_ALPHA = 7,
  D3D11_BLEND_INV_DEST_ALPHA = 8,
  D3D11_BLEND_DEST_COLOR = 9,
  D3D11_BLEND_INV_DEST_COLOR = 10,
  D3D11_BLEND_SRC_ALPHA_SAT = 11,
  // Multiplies by the constant colour given to OMSetBlendState, so the result also depends on that
  // call and not on the state object alone.
  D3D11_BLEND_BLEND_FACTOR = 14,
  D3D11_BLEND_INV_BLEND_FACTOR = 15
} D3D11_BLEND;

// SUBTRACT is source minus destination, REV_SUBTRACT destination minus source. MIN and MAX compare
// the unweighted colours and ignore the blend factors.
typedef enum D3D11_BLEND_OP {
  D3D11_BLEND_OP_ADD = 1,
  D3D11_BLEND_OP_SUBTRACT = 2,
  D3D11_BLEND_OP_REV_SUBTRACT = 3,
  D3D11_BLEND_OP_MIN = 4,
  D3D11_BLEND_OP_MAX = 5
} D3D11_BLEND_OP;

// One bit for each channel: red 1, green 2, blue 4, alpha 8. 0x7 would leave the destination's
// alpha alone.
#define D3D11_COLOR_WRITE_ENABLE_ALL 0xF

// Filter numbers as the back end writes them: bit 0 mip linear, bit 2 magnification linear, bit 4
// minification linear, 0x55 anisotropic, bit 7 comparison.
typedef enum D3D11_FILTER {
  D3D11_FILTER_MIN_MAG_MIP_POINT = 0x00,
  D3D11_FILTER_MIN_MAG_POINT_MIP_LINEAR = 0x01,
  D3D11_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT = 0x04,
  D3D11_FILTER_MIN_POINT_MAG_MIP_LINEAR = 0x05,
  D3D11_FILTER_MIN_LINEAR_MAG_MIP_POINT = 0x10,
  D3D11_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR = 0x11,
  // Traced by the bits: 0x14 = 0x10 + 0x04, linear minification and magnification with the mip bit
  // clear.
  D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT = 0x14,
  D3D11_FILTER_MIN_MAG_MIP_LINEAR = 0x15,
  // 0x55 holds the three linear bits (0x15) plus 0x40, so code that takes a filter apart has to
  // look for anisotropic first, or it would see plain trilinear.
  D3D11_FILTER_ANISOTROPIC = 0x55,
  D3D11_FILTER_COMPARISON_MIN_MAG_MIP_POINT = 0x80,
  D3D11_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR = 0x95,
  // 0x80 + 0x55: with the comparison bit masked off, the ordinary filter number remains.
  D3D11_FILTER_COMPARISON_ANISOTROPIC = 0xd5
} D3D11_FILTER;

// What a coordinate outside 0 to 1 reads, for 1.25: WRAP 0.25, MIRROR 0.75, CLAMP the edge at 1,
// BORDER the sampler's BorderColor. MIRROR_ONCE mirrors once about 0 and clamps beyond that, so
// -0.25 reads 0.25 and 1.25 the edge.
typedef enum D3D11_TEXTURE_ADDRESS_MODE {
  D3D11_TEXTURE_ADDRESS_WRAP = 1,
  D3D11_TEXTURE_ADDRESS_MIRROR = 2,
  D3D11_TEXTURE_ADDRESS_CLAMP = 3,
  D3D11_TEXTURE_ADDRESS_BORDER = 4,
  D3D11_TEXTURE_ADDRESS_MIRROR_ONCE = 5
} D3D11_TEXTURE_ADDRESS_MODE;

// As a sampler's MaxLOD it sets no upper limit, so the smallest mip level stays within reach.
#define D3D11_FLOAT32_MAX 3.402823466e+38f

typedef enum D3D11_SRV_DIMENSION {
  D3D11_SRV_DIMENSION_UNKNOWN = 0,
  D3D11_SRV_DIMENSION_BUFFER = 1,
  D3D11_SRV_DIMENSION_TEXTURE2D = 4,
  D3D11_SRV_DIMENSION_TEXTURE2DARRAY = 5,
  D3D11_SRV_DIMENSION_TEXTURE2DMS = 6,
  D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY = 7,
  D3D11_SRV_DIMENSION_TEXTURE3D = 8,
  D3D11_SRV_DIMENSION_TEXTURECUBE = 9
} D3D11_SRV_DIMENSION;

typedef enum D3D11_RTV_DIMENSION {
  D3D11_RTV_DIMENSION_UNKNOWN = 0,
  D3D11_RTV_DIMENSION_TEXTURE2D = 4,
  D3D11_RTV_DIMENSION_TEXTURE2DARRAY = 5,
  D3D11_RTV_DIMENSION_TEXTURE2DMS = 6,
  D3D11_RTV_DIMENSION_TEXTURE2DMSARRAY = 7,
  D3D11_RTV_DIMENSION_TEXTURE3D = 8
} D3D11_RTV_DIMENSION;

// Numbered apart from the other two view enumerations: a plain 2D texture is 3 here but 4 for
// shader and render target views, so a value must not be carried over by a cast.
typedef enum D3D11_DSV_DIMENSION {
  D3D11_DSV_DIMENSION_UNKNOWN = 0,
  D3D11_DSV_DIMENSION_TEXTURE2D = 3,
  D3D11_DSV_DIMENSION_TEXTURE2DARRAY = 4,
  D3D11_DSV_DIMENSION_TEXTURE2DMS = 5,
  D3D11_DSV_DIMENSION_TEXTURE2DMSARRAY = 6
} D3D11_DSV_DIMENSION;

// CheckFormatSupport returns these bits combined: test each with &. A format can be drawn to
// (0x4000) without being blendable (0x8000), so blending into it needs its own test.
typedef enum D3D11_FORMAT_SUPPORT {
  D3D11_FORMAT_SUPPORT_BUFFER = 0x1,
  D3D11_FORMAT_SUPPORT_IA_VERTEX_BUFFER = 0x2,
  D3D11_FORMAT_SUPPORT_IA_INDEX_BUFFER = 0x4,
  D3D11_FORMAT_SUPPORT_TEXTURE2D = 0x20,
  D3D11_FORMAT_SUPPORT_TEXTURE3D = 0x40,
  D3D11_FORMAT_SUPPORT_TEXTURECUBE = 0x80,
  D3D11_FORMAT_SUPPORT_SHADER_LOAD = 0x100,
  D3D11_FORMAT_SUPPORT_SHADER_SAMPLE = 0x200,
  D3D11_FORMAT_SUPPORT_MIP = 0x1000,
  D3D11_FORMAT_SUPPORT_RENDER_TARGET = 0x4000,
  D3D11_FORMAT_SUPPORT_BLENDABLE = 0x8000,
  D3D11_FORMAT_SUPPORT_DEPTH_STENCIL = 0x10000,
  D3D11_FORMAT_SUPPORT_CPU_LOCKABLE = 0x20000,
  D3D11_FORMAT_SUPPORT_MULTISAMPLE_RESOLVE = 0x40000,
  D3D11_FORMAT_SUPPORT_DISPLAY = 0x80000,
  D3D11_FORMAT_SUPPORT_MULTISAMPLE_RENDERTARGET = 0x200000,
} D3D11_FORMAT_SUPPORT;

// ---- Direct3D 11 records -------------------------------------------------------------------------

typedef struct D3D11_BUFFER_DESC {
  // In bytes. Direct3D 11 wants a multiple of 16 for a constant buffer: 20 bytes of data need a
  // ByteWidth of 32.
  UINT ByteWidth;
  D3D11_USAGE Usage;
  UINT BindFlags;
  UINT CPUAccessFlags;
  UINT MiscFlags;
  UINT StructureByteStride;
} D3D11_BUFFER_DESC;

// MipLevels 0 asks for the full chain down to 1 by 1: 256 by 64 gives nine levels. Subresource
// numbers, as Map and the copies take them, are mip + slice * MipLevels: with nine levels, mip 2
// of slice 1 is 11.
typedef struct D3D11_TEXTURE2D_DESC {
  UINT Width;
  UINT Height;
  UINT MipLevels;
  UINT ArraySize;
  DXGI_FORMAT Format;
  DXGI_SAMPLE_DESC SampleDesc;
  D3D11_USAGE Usage;
  UINT BindFlags;
  UINT CPUAccessFlags;
  UINT MiscFlags;
} D3D11_TEXTURE2D_DESC;

// Depth halves from mip to mip like Width and Height. There are no array slices, so the
// subresource number is simply the mip level.
typedef struct D3D11_TEXTURE3D_DESC {
  UINT Width;
  UINT Height;
  UINT Depth;
  UINT MipLevels;
  DXGI_FORMAT Format;
  D3D11_USAGE Usage;
  UINT BindFlags;
  UINT CPUAccessFlags;
  UINT MiscFlags;
} D3D11_TEXTURE3D_DESC;

// At creation an array of these gives one entry for each subresource, the mips of slice 0 first,
// then those of slice 1. SysMemPitch is the byte distance between rows; SysMemSlicePitch, between
// depth slices, matters for 3D textures.
typedef struct D3D11_SUBRESOURCE_DATA {
  const void* pSysMem;
  UINT SysMemPitch;
  UINT SysMemSlicePitch;
} D3D11_SUBRESOURCE_DATA;

// Valid between Map and Unmap. RowPitch may be larger than the packed row, so copy row by row and
// step the destination by RowPitch; one block copy would shear the picture.
typedef struct D3D11_MAPPED_SUBRESOURCE {
  void* pData;
  UINT RowPitch;
  UINT DepthPitch;
} D3D11_MAPPED_SUBRESOURCE;

// Right, bottom and back lie just outside the box: left 16 and right 48 cover 32 texels. For a
// buffer, left and right are byte offsets, with top and front 0 and bottom and back 1.
typedef struct D3D11_BOX {
  UINT left;
  UINT top;
  UINT front;
  UINT right;
  UINT bottom;
  UINT back;
} D3D11_BOX;

// Measured in pixels from the target's top left corner, y downwards. MinDepth and MaxDepth lie
// within 0 to 1.
typedef struct D3D11_VIEWPORT {
  FLOAT TopLeftX;
  FLOAT TopLeftY;
  FLOAT Width;
  FLOAT Height;
  FLOAT MinDepth;
  FLOAT MaxDepth;
} D3D11_VIEWPORT;

// MipLevels counts from MostDetailedMip, not from 0; in Direct3D 11, 0xffffffff takes the levels
// from there to the end.
typedef struct D3D11_TEX2D_SRV {
  UINT MostDetailedMip;
  UINT MipLevels;
} D3D11_TEX2D_SRV;
typedef struct D3D11_TEX2D_ARRAY_SRV {
  UINT MostDetailedMip;
  UINT MipLevels;
  UINT FirstArraySlice;
  UINT ArraySize;
} D3D11_TEX2D_ARRAY_SRV;
typedef struct D3D11_TEX2DMS_SRV {
  // Multisampled textures have a single mip level, so there is nothing to choose; the field just
  // keeps the record from being empty.
  UINT UnusedField_NothingToDefine;
} D3D11_TEX2DMS_SRV;
typedef struct D3D11_TEX3D_SRV {
  UINT MostDetailedMip;
  UINT MipLevels;
} D3D11_TEX3D_SRV;
typedef struct D3D11_TEXCUBE_SRV {
  UINT MostDetailedMip;
  UINT MipLevels;
} D3D11_TEXCUBE_SRV;

// ViewDimension says which member of the union is in use, and it has to fit the texture. Format
// may differ from the texture's where that is typeless.
typedef struct D3D11_SHADER_RESOURCE_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D11_SRV_DIMENSION ViewDimension;
  union {
    D3D11_TEX2D_SRV Texture2D;
    D3D11_TEX2D_ARRAY_SRV Texture2DArray;
    D3D11_TEX2DMS_SRV Texture2DMS;
    D3D11_TEX3D_SRV Texture3D;
    D3D11_TEXCUBE_SRV TextureCube;
  };
} D3D11_SHADER_RESOURCE_VIEW_DESC;

typedef struct D3D11_TEX2D_RTV {
  UINT MipSlice;
} D3D11_TEX2D_RTV;
typedef struct D3D11_TEX2D_ARRAY_RTV {
  UINT MipSlice;
  UINT FirstArraySlice;
  UINT ArraySize;
} D3D11_TEX2D_ARRAY_RTV;
typedef struct D3D11_TEX2DMS_RTV {
  UINT UnusedField_NothingToDefine;
} D3D11_TEX2DMS_RTV;

// One mip level is drawn to at a time, hence MipSlice and no count of levels. In Direct3D 11 a
// null record in CreateRenderTargetView means mip 0 in the resource's own format.
typedef struct D3D11_RENDER_TARGET_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D11_RTV_DIMENSION ViewDimension;
  union {
    D3D11_TEX2D_RTV Texture2D;
    D3D11_TEX2D_ARRAY_RTV Texture2DArray;
    D3D11_TEX2DMS_RTV Texture2DMS;
  };
} D3D11_RENDER_TARGET_VIEW_DESC;

typedef struct D3D11_TEX2D_DSV {
  UINT MipSlice;
} D3D11_TEX2D_DSV;
typedef struct D3D11_TEX2D_ARRAY_DSV {
  UINT MipSlice;
  UINT FirstArraySlice;
  UINT ArraySize;
} D3D11_TEX2D_ARRAY_DSV;
typedef struct D3D11_TEX2DMS_DSV {
  UINT UnusedField_NothingToDefine;
} D3D11_TEX2DMS_DSV;

typedef struct D3D11_DEPTH_STENCIL_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D11_DSV_DIMENSION ViewDimension;
  // Stands before the union, unlike in the other two view records, so positional initialisers do
  // not carry over. Zero gives a view that may be written.
  UINT Flags;
  union {
    D3D11_TEX2D_DSV Texture2D;
    D3D11_TEX2D_ARRAY_DSV Texture2DArray;
    D3D11_TEX2DMS_DSV Texture2DMS;
  };
} D3D11_DEPTH_STENCIL_VIEW_DESC;

// SemanticName and SemanticIndex together name one input, so TEXCOORD with 0 and with 1 are two.
// InstanceDataStepRate is 0 for per-vertex data; for per-instance data it is the number of
// instances drawn before the element moves on.
typedef struct D3D11_INPUT_ELEMENT_DESC {
  LPCSTR SemanticName;
  UINT SemanticIndex;
  DXGI_FORMAT Format;
  UINT InputSlot;
  UINT AlignedByteOffset;
  D3D11_INPUT_CLASSIFICATION InputSlotClass;
  UINT InstanceDataStepRate;
} D3D11_INPUT_ELEMENT_DESC;

// The result is Src * SrcBlend op Dest * DestBlend, with colour and alpha worked out apart. With
// SRC_ALPHA, INV_SRC_ALPHA and ADD, a source alpha of 0.25 gives 0.25 of the source plus 0.75 of
// the destination. The write mask applies even when BlendEnable is off.
typedef struct D3D11_RENDER_TARGET_BLEND_DESC {
  BOOL BlendEnable;
  D3D11_BLEND SrcBlend;
  D3D11_BLEND DestBlend;
  D3D11_BLEND_OP BlendOp;
  D3D11_BLEND SrcBlendAlpha;
  D3D11_BLEND DestBlendAlpha;
  D3D11_BLEND_OP BlendOpAlpha;
  BYTE RenderTargetWriteMask;
} D3D11_RENDER_TARGET_BLEND_DESC;

typedef struct D3D11_BLEND_DESC {
  BOOL AlphaToCoverageEnable;
  // When false, RenderTarget[0] serves for the eight targets and the other entries are ignored.
  BOOL IndependentBlendEnable;
  D3D11_RENDER_TARGET_BLEND_DESC RenderTarget[8];
} D3D11_BLEND_DESC;

// One of the three operations runs for a sample: StencilFailOp if the stencil test fails,
// StencilDepthFailOp if it passes and depth fails, StencilPassOp if both pass.
typedef struct D3D11_DEPTH_STENCILOP_DESC {
  D3D11_STENCIL_OP StencilFailOp;
  D3D11_STENCIL_OP StencilDepthFailOp;
  D3D11_STENCIL_OP StencilPassOp;
  D3D11_COMPARISON_FUNC StencilFunc;
} D3D11_DEPTH_STENCILOP_DESC;

typedef struct D3D11_DEPTH_STENCIL_DESC {
  // Turning this off stops depth writes as well as the test. To write depth without testing, leave
  // it on with D3D11_COMPARISON_ALWAYS.
  BOOL DepthEnable;
  D3D11_DEPTH_WRITE_MASK DepthWriteMask;
  D3D11_COMPARISON_FUNC DepthFunc;
  BOOL StencilEnable;
  // Applied to both the reference value and the stored one before they are compared; the write
  // mask limits which bits an operation may change.
  BYTE StencilReadMask;
  BYTE StencilWriteMask;
  D3D11_DEPTH_STENCILOP_DESC FrontFace;
  D3D11_DEPTH_STENCILOP_DESC BackFace;
} D3D11_DEPTH_STENCIL_DESC;

// FrontCounterClockwise decides which winding counts as front, so changing it swaps the effect of
// CULL_FRONT and CULL_BACK. It also decides which of the two stencil faces applies.
typedef struct D3D11_RASTERIZER_DESC {
  D3D11_FILL_MODE FillMode;
  D3D11_CULL_MODE CullMode;
  BOOL FrontCounterClockwise;
  // A whole number of steps of the depth format, not a depth value: the same number shifts further
  // in a 16-bit buffer than in a 24-bit one. SlopeScaledDepthBias adds more for steep triangles.
  INT DepthBias;
  FLOAT DepthBiasClamp;
  FLOAT SlopeScaledDepthBias;
  BOOL DepthClipEnable;
  BOOL ScissorEnable;
  BOOL MultisampleEnable;
  BOOL AntialiasedLineEnable;
} D3D11_RASTERIZER_DESC;

// MaxAnisotropy counts only for the anisotropic filters, ComparisonFunc only for the comparison
// ones and BorderColor only with BORDER addressing.
typedef struct D3D11_SAMPLER_DESC {
  D3D11_FILTER Filter;
  D3D11_TEXTURE_ADDRESS_MODE AddressU;
  D3D11_TEXTURE_ADDRESS_MODE AddressV;
  D3D11_TEXTURE_ADDRESS_MODE AddressW;
  FLOAT MipLODBias;
  UINT MaxAnisotropy;
  D3D11_COMPARISON_FUNC ComparisonFunc;
  FLOAT BorderColor[4];
  FLOAT MinLOD;
  FLOAT MaxLOD;
} D3D11_SAMPLER_DESC;

// ---- Interface ids -------------------------------------------------------------------------------

VZ_DEFINE_IID(IID_ID3D11Device, 1);
// Each number is added to the first field of the shared id, so 2 gives 0x56a20002. Numbers must
// stay unique: two interfaces with the same one would compare equal in IsEqualGUID. 0 belongs to
// IID_IUnknown.
VZ_DEFINE_IID(IID_ID3D11DeviceContext, 2);
VZ_DEFINE_IID(IID_ID3D11Resource, 3);
VZ_DEFINE_IID(IID_ID3D11Buffer, 4);
VZ_DEFINE_IID(IID_ID3D11Texture2D, 5);
VZ_DEFINE_IID(IID_ID3D11Texture3D, 6);
VZ_DEFINE_IID(IID_ID3D11View, 7);
VZ_DEFINE_IID(IID_ID3D11ShaderResourceView, 8);
VZ_DEFINE_IID(IID_ID3D11RenderTargetView, 9);
VZ_DEFINE_IID(IID_ID3D11DepthStencilView, 10);
VZ_DEFINE_IID(IID_ID3D11VertexShader, 11);
VZ_DEFINE_IID(IID_ID3D11PixelShader, 12);
VZ_DEFINE_IID(IID_ID3D11GeometryShader, 13);
VZ_DEFINE_IID(IID_ID3D11InputLayout, 14);
VZ_DEFINE_IID(IID_ID3D11BlendState, 15);
VZ_DEFINE_IID(IID_ID3D11DepthStencilState, 16);
VZ_DEFINE_IID(IID_ID3D11RasterizerState, 17);
VZ_DEFINE_IID(IID_ID3D11SamplerState, 18);
// The DXGI ids start at 30, which leaves 19 to 29 free after the Direct3D 11 ones; 42 gives
// 0x56a2002a.
VZ_DEFINE_IID(IID_IDXGIObject, 30);
VZ_DEFINE_IID(IID_IDXGIFactory, 31);
VZ_DEFINE_IID(IID_IDXGIFactory1, 32);
VZ_DEFINE_IID(IID_IDXGIFactory2, 33);
VZ_DEFINE_IID(IID_IDXGIFactory6, 34);
VZ_DEFINE_IID(IID_IDXGIAdapter, 35);
VZ_DEFINE_IID(IID_IDXGIAdapter1, 36);
VZ_DEFINE_IID(IID_IDXGIAdapter2, 37);
VZ_DEFINE_IID(IID_IDXGIAdapter3, 38);
VZ_DEFINE_IID(IID_IDXGIAdapter4, 39);
VZ_DEFINE_IID(IID_IDXGIOutput, 40);
VZ_DEFINE_IID(IID_IDXGIOutput1, 41);
VZ_DEFINE_IID(IID_IDXGISwapChain, 42);
VZ_DEFINE_IID(IID_IDXGISwapChain1, 43);
VZ_DEFINE_IID(IID_IDXGIDevice, 44);
VZ_DEFINE_IID(IID_IDXGIDevice1, 45);

// ---- Direct3D 11 interfaces ----------------------------------------------------------------------
// Only the methods the back end calls. Every object lives on the thread that made the device.

struct ID3D11DeviceChild : IUnknown {};
// Single inheritance lets a buffer or texture pointer go straight into calls that take a resource.
// The destructor of IUnknown is protected, so objects are given up through Release and cannot be
// deleted through these types.
struct ID3D11Resource : ID3D11DeviceChild {};
struct ID3D11Buffer : ID3D11Resource {};
struct ID3D11Texture2D : ID3D11Resource {
  virtual void GetDesc(D3D11_TEXTURE2D_DESC* desc) = 0;
};
struct ID3D11Texture3D : ID3D11Resource {};
struct ID3D11View : ID3D11DeviceChild {
  // By COM's rule the pointer handed out carries a reference of its own, which the caller has to
  // release; leaving it keeps the texture alive.
  virtual void GetResource(ID3D11Resource** resource) = 0;
};
struct ID3D11ShaderResourceView : ID3D11View {};
struct ID3D11RenderTargetView : ID3D11View {
  virtual void GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* desc) = 0;
};
struct ID3D11DepthStencilView : ID3D11View {};
struct ID3D11VertexShader : ID3D11DeviceChild {};
struct ID3D11PixelShader : ID3D11DeviceChild {};
struct ID3D11GeometryShader : ID3D11DeviceChild {};
// Stages the back end only ever clears: no object of theirs is made.
struct ID3D11HullShader : ID3D11DeviceChild {};
struct ID3D11DomainShader : ID3D11DeviceChild {};
struct ID3D11ComputeShader : ID3D11DeviceChild {};
struct ID3D11ClassInstance : ID3D11DeviceChild {};
struct ID3D11ClassLinkage : ID3D11DeviceChild {};
struct ID3D11InputLayout : ID3D11DeviceChild {};
struct ID3D11BlendState : ID3D11DeviceChild {};
struct ID3D11DepthStencilState : ID3D11DeviceChild {};
struct ID3D11RasterizerState : ID3D11DeviceChild {};
struct ID3D11SamplerState : ID3D11DeviceChild {};

// Holds the pipeline's state: a setter's binding stays until it is replaced or ClearState drops
// it, and a draw uses whatever is bound at that moment, so setters come before the draw.
struct ID3D11DeviceContext : ID3D11DeviceChild {
  virtual void VSSetConstantBuffers(UINT first, UINT count, ID3D11Buffer* const* buffers) = 0;
  // Fills slots first to first + count - 1; a null entry empties its slot. In Direct3D 11 a
  // texture cannot be read and drawn to at once, so unbind it here before making it a render
  // target.
  virtual void PSSetShaderResources(UINT first, UINT count, ID3D11ShaderResourceView* const* views) = 0;
  virtual void PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const* instances, UINT count) = 0;
  virtual void PSSetSamplers(UINT first, UINT count, ID3D11SamplerState* const* samplers) = 0;
  virtual void VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const* instances, UINT count) = 0;
  // baseVertex is added to each index after it is read and may be negative: index 5 with a
  // baseVertex of 100 fetches vertex 105. This lets several meshes share one vertex buffer without
  // changing their indices.
  virtual void DrawIndexed(UINT indexCount, UINT firstIndex, INT baseVertex) = 0;
  virtual void Draw(UINT vertexCount, UINT firstVertex) = 0;
  // Check the result before using the record; a successful call needs an Unmap with the same
  // resource and subresource before a draw or copy uses it.
  virtual HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                      D3D11_MAPPED_SUBRESOURCE* mapped) = 0;
  virtual void Unmap(ID3D11Resource* resource, UINT subresource) = 0;
  virtual void PSSetConstantBuffers(UINT first, UINT count, ID3D11Buffer* const* buffers) = 0;
  virtual void IASetInputLayout(ID3D11InputLayout* layout) = 0;
  // The three arrays run in parallel with count entries each; strides and offsets are in bytes.
  virtual void IASetVertexBuffers(UINT first, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                                  const UINT* offsets) = 0;
  // The format gives the index size, R16_UINT or R32_UINT; the offset is in bytes, while
  // firstIndex of DrawIndexed counts indices.
  virtual void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) = 0;
  virtual void GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const* instances, UINT count) = 0;
  virtual void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) = 0;
  // Sets the targets and the depth view together: target slots from count up are emptied, and a
  // null depth view unbinds depth. Pass the depth view again when only the colour target changes.
  virtual void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depth) = 0;
  // A null factor stands for 1, 1, 1, 1. sampleMask has one bit for each sample, so 0xffffffff
  // writes them all and 0 draws nothing.
  virtual void OMSetBlendState(ID3D11BlendState* state, const FLOAT factor[4], UINT sampleMask) = 0;
  virtual void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) = 0;
  virtual void RSSetState(ID3D11RasterizerState* state) = 0;
  virtual void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) = 0;
  // Copies the whole resource, so both must have the same kind, size and compatible formats;
  // nothing is scaled.
  virtual void CopyResource(ID3D11Resource* dest, ID3D11Resource* source) = 0;
  // A box of one subresource (the whole subresource for a null box) into another at (x, y, z);
  // textures of the same format and sample count, or buffers.
  virtual void CopySubresourceRegion(ID3D11Resource* dest, UINT destSubresource, UINT x, UINT y, UINT z,
                                     ID3D11Resource* source, UINT sourceSubresource, const D3D11_BOX* box) = 0;
  // rowPitch and depthPitch describe the caller's data, not the texture. In Direct3D 11 the data
  // is taken before the call returns, so the caller may free it afterwards. A null box means the
  // whole subresource.
  virtual void UpdateSubresource(ID3D11Resource* dest, UINT subresource, const D3D11_BOX* box, const void* data,
                                 UINT rowPitch, UINT depthPitch) = 0;
  // Fills the whole view; viewport and scissor do not limit it.
  virtual void ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) = 0;
  virtual void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth, UINT8 stencil) = 0;
  // Averages a multisampled subresource into a single-sampled one of the same size. This has to
  // come before sampling the picture as an ordinary texture.
  virtual void ResolveSubresource(ID3D11Resource* dest, UINT destSubresource, ID3D11Resource* source,
                                  UINT sourceSubresource, DXGI_FORMAT format) = 0;
  virtual void HSSetShader(ID3D11HullShader* shader, ID3D11ClassInstance* const* instances, UINT count) = 0;
  virtual void DSSetShader(ID3D11DomainShader* shader, ID3D11ClassInstance* const* instances, UINT count) = 0;
  virtual void CSSetShader(ID3D11ComputeShader* shader, ID3D11ClassInstance* const* instances, UINT count) = 0;
  // Drops the bindings along with the references they hold, useful before ResizeBuffers, which
  // fails while back buffers are still held.
  virtual void ClearState() = 0;
  // Sends the queued commands on without waiting for them to finish.
  virtual void Flush() = 0;
};

// Makes the objects that the context binds. On success, the pointer written out is a reference the
// caller owns and has to release.
struct ID3D11Device : IUnknown {
  virtual HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                               ID3D11Buffer** buffer) = 0;
  // A null data pointer leaves the contents undefined and is refused for IMMUTABLE. Otherwise the
  // array needs MipLevels * ArraySize entries: a cube map with nine levels takes 54.
  virtual HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                  ID3D11Texture2D** texture) = 0;
  virtual HRESULT CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                  ID3D11Texture3D** texture) = 0;
  virtual HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                           ID3D11ShaderResourceView** view) = 0;
  virtual HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                         ID3D11RenderTargetView** view) = 0;
  virtual HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                         ID3D11DepthStencilView** view) = 0;
  // The shader code is the vertex program's GLSL text: elements are matched by semantic name and
  // index against its declared inputs (vzplat/GpuBinding.h).
  virtual HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* code,
                                    SIZE_T codeSize, ID3D11InputLayout** layout) = 0;
  // Pass the text's length in codeSize; linkage is null where no class linkage is used.
  virtual HRESULT CreateVertexShader(const void* code, SIZE_T codeSize, ID3D11ClassLinkage* linkage,
                                     ID3D11VertexShader** shader) = 0;
  virtual HRESULT CreateGeometryShader(const void* code, SIZE_T codeSize, ID3D11ClassLinkage* linkage,
                                       ID3D11GeometryShader** shader) = 0;
  virtual HRESULT CreatePixelShader(const void* code, SIZE_T codeSize, ID3D11ClassLinkage* linkage,
                                    ID3D11PixelShader** shader) = 0;
  // State objects cannot be changed once made: another setting needs another object, so they are
  // best kept and reused instead of being made for each draw.
  virtual HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) = 0;
  virtual HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state) = 0;
  virtual HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) = 0;
  virtual HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) = 0;
  virtual HRESULT CheckFormatSupport(DXGI_FORMAT format, UINT* support) = 0;
  // Zero levels with a successful result means that the sample count is not available for this
  // format, so test the number and not just the result.
  virtual HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount, UINT* levels) = 0;
};

// ---- DXGI interfaces -----------------------------------------------------------------------------

struct IDXGIObject : IUnknown {};

struct IDXGIOutput : IDXGIObject {
  virtual HRESULT GetDesc(DXGI_OUTPUT_DESC* desc) = 0;
  // Blocks the calling thread until the output's next vertical blank.
  virtual HRESULT WaitForVBlank() = 0;
};
struct IDXGIOutput1 : IDXGIOutput {};

struct IDXGIAdapter : IDXGIObject {
  virtual HRESULT EnumOutputs(UINT index, IDXGIOutput** output) = 0;
  virtual HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) = 0;
};
// The numbered interfaces add to the ones before them. Ask for a later one through QueryInterface
// with its id; a downward cast would take for granted that the object supports it.
struct IDXGIAdapter1 : IDXGIAdapter {
  virtual HRESULT GetDesc1(DXGI_ADAPTER_DESC1* desc) = 0;
};
struct IDXGIAdapter2 : IDXGIAdapter1 {};
struct IDXGIAdapter3 : IDXGIAdapter2 {};
struct IDXGIAdapter4 : IDXGIAdapter3 {};

struct IDXGISwapChain : IDXGIObject {
  // A syncInterval of 0 shows the frame without waiting, 1 waits for the next vertical blank, 2
  // for every second one. Check for DXGI_STATUS_OCCLUDED and DXGI_ERROR_DEVICE_REMOVED here, since
  // drawing calls return nothing.
  virtual HRESULT Present(UINT syncInterval, UINT flags) = 0;
  // The id chooses the interface written to surface, so it must match the pointer's type. The
  // caller gets a reference and has to release it before ResizeBuffers.
  virtual HRESULT GetBuffer(UINT index, REFIID id, void** surface) = 0;
  // DXGI wants a chain back in windowed mode before its last reference is released.
  virtual HRESULT SetFullscreenState(BOOL fullscreen, IDXGIOutput* target) = 0;
  virtual HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) = 0;
  // References to the back buffers, their views included, have to be gone first, or DXGI answers
  // DXGI_ERROR_INVALID_CALL. A count of 0 and an UNKNOWN format keep the present ones; a width or
  // height of 0 takes the window's client size. Get the buffer and make its view again afterwards.
  virtual HRESULT ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT flags) = 0;
  virtual HRESULT GetContainingOutput(IDXGIOutput** output) = 0;
};
struct IDXGISwapChain1 : IDXGISwapChain {};

struct IDXGIFactory : IDXGIObject {
  virtual HRESULT EnumAdapters(UINT index, IDXGIAdapter** adapter) = 0;
  // Call it after the swap chain is made, on the factory that made it, or DXGI's own Alt+Enter
  // handling may remain.
  virtual HRESULT MakeWindowAssociation(HWND window, UINT flags) = 0;
  virtual HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain) = 0;
};
struct IDXGIFactory1 : IDXGIFactory {};
struct IDXGIFactory2 : IDXGIFactory1 {
  virtual HRESULT CreateSwapChainForHwnd(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                         const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreenDesc,
                                         IDXGIOutput* restrictToOutput, IDXGISwapChain1** swapChain) = 0;
};
struct IDXGIFactory6 : IDXGIFactory2 {
  // Like EnumAdapters, but sorted by preference, so index 0 is the best match; id names the
  // adapter interface to hand out.
  virtual HRESULT EnumAdapterByGpuPreference(UINT index, DXGI_GPU_PREFERENCE preference, REFIID id,
                                             void** adapter) = 0;
};

struct IDXGIDevice : IDXGIObject {};
struct IDXGIDevice1 : IDXGIDevice {
  // Limits how many frames may be queued ahead of the display: a lower number shortens the delay
  // from input to picture, a higher one evens out the frame rate.
  virtual HRESULT SetMaximumFrameLatency(UINT maxLatency) = 0;
};

// ---- The modules' entry points (fetched by name) -------------------------------------------------

typedef HRESULT(WINAPI* PFN_D3D11_CREATE_DEVICE)(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType,
                                                 HMODULE software, UINT flags, const D3D_FEATURE_LEVEL* levels,
                                                 UINT levelCount, UINT sdkVersion, ID3D11Device** device,
                                                 D3D_FEATURE_LEVEL* level, ID3D11DeviceContext** context);
// Looked up by name at run time, so the compiler cannot check the function against this type:
// parameters and calling convention have to be kept in step by hand. The id chooses which factory
// interface comes back.
typedef HRESULT(WINAPI* PFN_CREATE_DXGI_FACTORY)(REFIID id, void** factory);
typedef HRESULT(WINAPI* PFN_CREATE_DXGI_FACTORY2)(UINT flags, REFIID id, void** factory);
