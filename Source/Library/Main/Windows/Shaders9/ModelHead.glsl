// The Direct3D 9 model programs: the shared lit source (Shaders/Lit*.glsl) with VZ_D3D9, reading the
// device's constant registers. This text goes in front of it; ModelTail.glsl after it. Registers
// (four floats each): vertex 1 global ambient x material ambient + emissive, 2-5 projection, 6-9
// view, 10 fog terms, 11-13 material, 14 + 7i lights 0-3, 42 outline width, 43 colour sources, 44-55
// shadow-map view-projections, 88-89 texture transform, 94 on the world or bone rows; pixel 1
// ambient, 2-4 material, 5 factor colour (b, g, r, a), 8 fog colour, 22 (multiply alpha into colour,
// additive r, g, b), 23-26 shadow-map parameters (five per map; the back end keeps them clear of light
// 3's 18-20), 32 + 7i lights 0-5. Vertex bools 0-3: fog mode linear, exp, exp2, fog on; 4 + 3i,
// 5 + 3i, 6 + 3i: light i on, point or spot, spot.

#ifdef VZ_VERTEX
uniform vec4 VSF[256];
uniform bool VSB[16];
in vec3 POSITION0;
in vec3 NORMAL0;
in vec4 COLOR0;
in vec4 COLOR1;
in vec4 TEXCOORD0;
in vec4 TEXCOORD1;
in vec3 TANGENT0;
in vec3 BINORMAL0;
in vec4 BLENDINDICES0;
in vec4 BLENDWEIGHT0;
in vec4 BLENDINDICES1;
in vec4 BLENDWEIGHT1;
#define BONE(i) VSF[94u + (i)]
vec4 ProjectionColumns[4];
vec4 ViewColumns[3];
vec4 WorldColumns[3];
vec4 OutlineWidth;
float DiffuseFromVertex, SpecularFromVertex, SpecularEnable;
vec4 ShadowColumns[12];
vec4 TexColumns[2];
int FogMode;
#else
uniform vec4 PSF[224];
vec4 FactorColor, AddColor;
vec4 ShadowParams[6];
float MulAlphaToColor;
const float AlphaTestRef = -1.0;    // the device tests alpha
#endif

void LoadRegisters();
