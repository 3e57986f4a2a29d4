// The Direct3D 9 face's draws on GL: the state kept by the device is sent at each draw. Programs of
// the application are GLSL with the device's wrapping; without them the fixed-function vertex
// processing and texture stages become generated GLSL, cached per distinct program.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "WindowInternal.h"
#include "gpu/D3D9Objects.h"
#include "vzplat/D3D9Binding.h"

namespace vzplat::gpu {

namespace {

// ---- Wrapping ---------------------------------------------------------------------------------

// The program with the shading define after its "#version" line and the device's work after its
// main: Direct3D 9's integer pixel centres (half a pixel down-right of GL's) and, on drivers without
// clip control, GL's clip space for vertex programs; the alpha test for pixel programs.
std::string Wrapped(const std::string& source, bool vertex, bool flat, bool flip) {
  // GLSL accepts "#version" only ahead of other code, so the defines go in right after that line
  // and the rest of the source follows them.
  size_t version = source.find("#version");
  size_t lineEnd = version == std::string::npos ? 0 : source.find('\n', version);
  lineEnd = lineEnd == std::string::npos ? source.size() : lineEnd + 1;
  std::string s = source.substr(0, lineEnd);
  s += flat ? "#define VZ_SHADE flat\n" : "#define VZ_SHADE\n";
  // The source's own main is compiled as vz_main, which leaves the name main free for the wrapper
  // below. The "#undef" must come before that wrapper, or it would be renamed as well.
  s += "#define main vz_main\n";
  s += source.substr(lineEnd);
  s += "\n#undef main\n";
  if (vertex) {
    // The shift is scaled by w because GL divides by w afterwards. Without the factor, the half
    // pixel would shrink with distance.
    s += "uniform vec2 vzHalfPixel;\nvoid main() {\n  vz_main();\n  gl_Position.xy += vzHalfPixel * gl_Position.w;\n";
    // Depth runs from 0 to w in Direct3D clip space and from -w to w in GL's, so z = 0 becomes -w
    // and z = w stays w. Negating y comes after the half-pixel shift, so the shift is mirrored
    // together with the picture.
    if (flip) s += "  gl_Position.y = -gl_Position.y;\n  gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;\n";
    s += "}\n";
  } else {
    // The numbers are the D3DCMP values, the same ones CompareFunc indexes by: 8 passes
    // everything, and 1 falls through to false and discards. Alpha is rounded to 0-255 before the
    // test, as the reference is an integer in that range. An alpha of 0.5 becomes floor(128.0) =
    // 128, which passes "greater or equal 128" but fails "greater 128".
    s += "uniform int vzAlphaFunc;\nuniform float vzAlphaRef;\n"
         "void main() {\n  vz_main();\n  if (vzAlphaFunc != 8) {\n"
         "    float a = floor(clamp(Target0.a, 0.0, 1.0) * 255.0 + 0.5);\n"
         "    bool pass = vzAlphaFunc == 2 ? a < vzAlphaRef : vzAlphaFunc == 3 ? a == vzAlphaRef :\n"
         "                vzAlphaFunc == 4 ? a <= vzAlphaRef : vzAlphaFunc == 5 ? a > vzAlphaRef :\n"
         "                vzAlphaFunc == 6 ? a != vzAlphaRef : vzAlphaFunc == 7 ? a >= vzAlphaRef : false;\n"
         "    if (!pass) discard;\n  }\n}\n";
  }
  return s;
}

}  // namespace

// Compiles on first use and keeps the result in the shader's own map, so one application shader
// can hold several GL names. The stored name may be 0 when compiling failed; DrawGl tests for that
// and drops the draw.
GLuint CompileShader9(Device9* device, Shader9& shader, bool flat) {
  // Bit 0 is flat shading and bit 1 the flipped clip space. The flip changes only vertex source,
  // so pixel shaders leave bit 1 clear and don't compile a second, identical variant.
  const int variant = (flat ? 1 : 0) | (shader.vertex && device->flipY ? 2 : 0);
  auto it = shader.compiled.find(variant);
  if (it != shader.compiled.end()) return it->second;
  const GLuint name = Gl_Compile(shader.vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER,
                              Wrapped(shader.source, shader.vertex, flat, device->flipY));
  shader.compiled[variant] = name;
  return name;
}

namespace {

// ---- Fixed-function programs ------------------------------------------------------------------

std::string Num(int v) { return std::to_string(v); }

// The fixed-function vertex processing of the bound format: position (pre-transformed pixels or
// world, view and projection), colours, the coordinates of each stage with its transform, fog.
struct FixedVertexKey {
  // The fields are all char, so the struct has no padding and KeyOf can use its raw bytes as the
  // cache key. A field that alters the generated source must be in here, or two different shaders
  // would share one cache entry.
  char pretransformed;
  char hasColor[2];
  char texSize[8];  // components of each coordinate set present, 0 absent
  char stageSet[8];
  char stageTransform[8];
  char fogMode;  // 0 none, else D3DFOG value; 9 from the specular alpha
  // Lighting of untransformed vertices: lit at all, normal present, enabled lights taken (at most 8),
  // where the diffuse, specular, ambient and emissive colours come from (0 material, 1 first vertex
  // colour, 2 second), specular computed, eye at the origin (else far along -z), normals normalised.
  char lit;
  char hasNormal;
  char lightCount;
  char source[4];
  char specular;
  char localViewer;
  char normalize;
};

// The lighting uniforms (vec4s): global ambient, then the material's diffuse, ambient, specular and
// emissive colours and (power, 0, 0, 0), then seven per light in view space: (position, 1),
// (direction, type), diffuse, specular, ambient, (range, falloff, attenuation 0, attenuation 1),
// (attenuation 2, cos(theta / 2), cos(phi / 2), 0).
constexpr int kLightingHeader = 6, kLightingPerLight = 7, kMaxLights = 8;
// 6 + 7 * 8 = 62 vec4s. The generated GLSL and the array filled in DrawGl both take their size
// from this constant, so a change of layout has to be made in both places.
constexpr int kLightingSize = kLightingHeader + kLightingPerLight * kMaxLights;

// Direct3D 9's lighting equation in view space: emissive + ambient colour x (global ambient + each
// light's ambient), + diffuse colour x each light's diffuse x N.L, and apart the specular colour x each
// light's specular x (N.H)^power; every light's share scaled by its attenuation and spot factor.
std::string FixedLightingSource(const FixedVertexKey& k) {
  // Indexed by the key's source value: 1 and 2 are the D3DMCS values for the first and second
  // vertex colour, which GLSL numbers from 0. Entry 0 is a filler, as 0 picks the material
  // instead.
  static const char* const kVertexColor[3] = {"", "COLOR0", "COLOR1"};
  auto source = [&](int which, const char* material) {
    const int from = k.source[which];
    return from ? std::string(kVertexColor[from]) : std::string(material);
  };
  std::string s;
  s += "  vec3 P = (vzWorldView * vec4(POSITION0, 1.0)).xyz;\n";
  // Without a normal N is zero, so N.L is 0 for every light and the vertex receives ambient and
  // emissive light only.
  s += k.hasNormal ? "  vec3 N = vzNormalMatrix * NORMAL0.xyz;\n" : "  vec3 N = vec3(0.0);\n";
  // The length test keeps a zero normal at zero, since normalising it would divide by zero and
  // spread NaN through the colour.
  if (k.normalize) s += "  if (dot(N, N) > 0.0) N = normalize(N);\n";
  s += "  vec4 Cd = " + source(0, "vzLighting[1]") + ";\n";
  s += "  vec4 Cs = " + source(1, "vzLighting[3]") + ";\n";
  s += "  vec4 Ca = " + source(2, "vzLighting[2]") + ";\n";
  s += "  vec4 Ce = " + source(3, "vzLighting[4]") + ";\n";
  s += "  vec3 ambient = vzLighting[0].rgb, diffuse = vec3(0.0), specular = vec3(0.0);\n";
  // With a distant eye the direction is one constant for all vertices, so it stands outside the
  // loop. With a local viewer it depends on P and is declared inside the loop instead, where the
  // specular code needs it.
  s += k.localViewer ? "" : "  const vec3 toEye = vec3(0.0, 0.0, -1.0);\n";
  // Light types are the D3DLIGHTTYPE values: 3 directional, 2 spot, and the rest handled as point
  // lights. With attenuations 1, 0 and 0.25 at distance 2, fall is 1 + 0 + 1 = 2 and the share is
  // 0.5; past the range it is 0. In a spot's rim the share is graded: with cosines 0.9 inside and
  // 0.7 outside, rho = 0.8 and falloff 1, it is multiplied by 0.5.
  s += "  for (int i = 0; i < " + Num(k.lightCount) + "; ++i) {\n"
       "    int at = " + Num(kLightingHeader) + " + " + Num(kLightingPerLight) + " * i;\n"
       "    vec4 position = vzLighting[at], direction = vzLighting[at + 1], reach = vzLighting[at + 5];\n"
       "    vec4 edge = vzLighting[at + 6];\n"
       "    vec3 toLight;\n"
       "    float share = 1.0;\n"
       "    if (direction.w == 3.0) {\n"
       "      toLight = -normalize(direction.xyz);\n"
       "    } else {\n"
       "      vec3 d = position.xyz - P;\n"
       "      float dist = length(d);\n"
       "      toLight = dist > 0.0 ? d / dist : vec3(0.0);\n"
       "      float fall = reach.z + reach.w * dist + edge.x * dist * dist;\n"
       "      share = dist > reach.x ? 0.0 : fall > 0.0 ? 1.0 / fall : 1.0;\n"
       "      if (direction.w == 2.0) {\n"
       "        float rho = dot(normalize(direction.xyz), -toLight);\n"
       "        share *= rho > edge.y ? 1.0 : rho <= edge.z ? 0.0\n"
       "               : pow(max((rho - edge.z) / (edge.y - edge.z), 0.0), reach.y);\n"
       "      }\n"
       "    }\n"
       "    ambient += vzLighting[at + 4].rgb * share;\n"
       "    float NdotL = dot(N, toLight);\n"
       "    if (NdotL > 0.0) {\n"
       "      diffuse += vzLighting[at + 2].rgb * NdotL * share;\n";
  // Specular sits inside the "NdotL > 0" block, so a surface turned away from a light gets no
  // highlight from it. Leaving the code out when specular is off also avoids the pow for each
  // light.
  if (k.specular) {
    s += k.localViewer ? "      vec3 toEye = dot(P, P) > 0.0 ? normalize(-P) : vec3(0.0, 0.0, -1.0);\n" : "";
    s += "      vec3 H = normalize(toLight + toEye);\n"
         "      float NdotH = dot(N, H);\n"
         "      if (NdotH > 0.0) specular += vzLighting[at + 3].rgb * pow(NdotH, vzLighting[5].x) * share;\n";
  }
  s += "    }\n  }\n";
  // Light is summed unclamped and limited once at the end, so several weak lights add up
  // correctly. Alpha isn't lit: it comes straight from the diffuse source here and from the
  // specular source in the next line.
  s += "  vsColor0 = clamp(vec4(Ce.rgb + Ca.rgb * ambient + Cd.rgb * diffuse, Cd.a), 0.0, 1.0);\n";
  s += "  vsColor1 = clamp(vec4(Cs.rgb * specular, Cs.a), 0.0, 1.0);\n";
  return s;
}

// Builds the source from the key alone, so equal keys give equal text. Uniforms that the chosen
// paths don't use may be declared here; GL then reports location -1 for them and DrawGl skips
// their upload.
std::string FixedVertexSource(const FixedVertexKey& k) {
  std::string s = "#version 330 core\n";
  // The two position inputs exclude each other. The lighting code and the z-based fog modes read
  // POSITION0 and vzWorldView, so they must not be requested for pre-transformed vertices; DrawGl
  // keeps to this when it fills the key.
  s += k.pretransformed ? "in vec4 POSITIONT0;\nuniform vec4 vzViewport;\n"
                        : "in vec3 POSITION0;\nuniform mat4 vzWorldViewProjection;\nuniform mat4 vzWorldView;\n";
  if (k.lit) {
    if (k.hasNormal) s += "in vec3 NORMAL0;\nuniform mat3 vzNormalMatrix;\n";
    s += "uniform vec4 vzLighting[" + Num(kLightingSize) + "];\n";
  }
  if (k.hasColor[0]) s += "in vec4 COLOR0;\n";
  if (k.hasColor[1]) s += "in vec4 COLOR1;\n";
  for (int i = 0; i < 8; ++i)
    if (k.texSize[i]) s += "in vec4 TEXCOORD" + Num(i) + ";\n";
  s += "uniform mat4 vzTextureMatrix[8];\nuniform vec4 vzFog;\n";
  // VZ_SHADE is defined by Wrapped, so this text doesn't compile without it. Only the two colours
  // carry it: texture coordinates and fog are interpolated under flat shading too.
  s += "VZ_SHADE out vec4 vsColor0;\nVZ_SHADE out vec4 vsColor1;\n";
  for (int i = 0; i < 8; ++i) s += "out vec4 vsTex" + Num(i) + ";\n";
  s += "out float vsFog;\nvoid main() {\n";
  if (k.pretransformed) {
    // POSITIONT0.w holds 1/w. The pixel position is turned into -1 to 1 and multiplied by w again,
    // so GL's division gives back the same pixel while textures keep their perspective. In a
    // 640x480 viewport at the origin, pixel (320, 120) becomes (0, 0.5). A stored 0 counts as w =
    // 1 to avoid dividing by it.
    s += "  float w = POSITIONT0.w != 0.0 ? 1.0 / POSITIONT0.w : 1.0;\n"
         "  vec2 p = vec2((POSITIONT0.x - vzViewport.x) / vzViewport.z * 2.0 - 1.0,\n"
         "                1.0 - (POSITIONT0.y - vzViewport.y) / vzViewport.w * 2.0);\n"
         "  gl_Position = vec4(p * w, POSITIONT0.z * w, w);\n";
  } else {
    s += "  gl_Position = vzWorldViewProjection * vec4(POSITION0, 1.0);\n";
  }
  if (k.lit) {
    s += FixedLightingSource(k);
  } else {
    s += k.hasColor[0] ? "  vsColor0 = COLOR0;\n" : "  vsColor0 = vec4(1.0);\n";
    s += k.hasColor[1] ? "  vsColor1 = COLOR1;\n" : "  vsColor1 = vec4(0.0);\n";
  }
  for (int i = 0; i < 8; ++i) {
    const int set = k.stageSet[i];
    std::string c = "vec4(0.0, 0.0, 0.0, 1.0)";
    // A stage may name a set the vertices don't have, or an index past 7. It then reads the
    // constant (0, 0, 0, 1), the value GL gives an attribute with no data.
    if (set >= 0 && set < 8 && k.texSize[set]) {
      c = "TEXCOORD" + Num(set);
      // Sets of fewer components take 1 in the next one, as a transform expects.
      if (k.stageTransform[i] && k.texSize[set] < 4)
        c = k.texSize[set] == 1 ? "vec4(" + c + ".x, 1.0, 0.0, 0.0)"
            : k.texSize[set] == 2 ? "vec4(" + c + ".xy, 1.0, 0.0)"
                                  : "vec4(" + c + ".xyz, 1.0)";
    }
    if (k.stageTransform[i]) c = "vzTextureMatrix[" + Num(i) + "] * " + c;
    s += "  vsTex" + Num(i) + " = " + c + ";\n";
  }
  // vsFog is the share of the fragment's own colour: 1 means no fog. vzFog holds start, end and
  // density in x, y and z.
  switch (k.fogMode) {
    case D3DFOG_LINEAR:
      // With start 10 and end 50, z = 20 gives (50 - 20) / 40 = 0.75. Equal start and end would
      // divide by zero, so the ramp becomes a step at that depth.
      s += "  float z = (vzWorldView * vec4(POSITION0, 1.0)).z;\n"
           "  vsFog = vzFog.y != vzFog.x ? (vzFog.y - z) / (vzFog.y - vzFog.x) : (z < vzFog.x ? 1.0 : 0.0);\n";
      break;
    case D3DFOG_EXP: s += "  float z = (vzWorldView * vec4(POSITION0, 1.0)).z;\n  vsFog = exp(-vzFog.z * z);\n"; break;
    case D3DFOG_EXP2:
      s += "  float z = (vzWorldView * vec4(POSITION0, 1.0)).z;\n  vsFog = exp(-(vzFog.z * z) * (vzFog.z * z));\n";
      break;
    case 9: s += k.hasColor[1] ? "  vsFog = COLOR1.a;\n" : "  vsFog = 1.0;\n"; break;
    default: s += "  vsFog = 1.0;\n"; break;
  }
  s += "}\n";
  return s;
}

template <class T>
std::string KeyOf(const char* prefix, const T& value) {
  // The prefix keeps vertex and pixel keys apart in the one fixedShaders map, and flat from smooth
  // variants. The value's bytes may contain zeros, so the length is passed explicitly instead of
  // relying on a terminator.
  std::string s = prefix;
  s.append(reinterpret_cast<const char*>(&value), sizeof value);
  return s;
}

// The matrix that carries normals as the given one carries positions: the inverse transpose of its
// upper 3x3 (row vectors, sent as they are like the other matrices). A singular matrix gives its
// cofactors, which keep the directions of the normals it does not flatten.
struct NormalMatrix3 {
  float m[9];
};
// Returns nine floats in the same row order as D3DMATRIX, without its translation. For a scale of
// (2, 1, 1) the cofactors are (1, 2, 2) and the determinant is 2, so normals are scaled by (0.5,
// 1, 1) and stay perpendicular to the stretched surface.
NormalMatrix3 NormalMatrix(const D3DMATRIX& a) {
  auto at = [&](int r, int c) { return static_cast<double>(a.m[r % 3][c % 3]); };
  double cof[3][3];
  // Indices wrap modulo 3 in at(), and taking rows and columns in this cyclic order yields the
  // cofactor with its sign already right, so no alternating -1 is needed.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      cof[r][c] = at(r + 1, c + 1) * at(r + 2, c + 2) - at(r + 1, c + 2) * at(r + 2, c + 1);
  const double det = at(0, 0) * cof[0][0] + at(0, 1) * cof[0][1] + at(0, 2) * cof[0][2];
  // Work is done in double so that a small but valid scale isn't mistaken for a singular matrix: a
  // uniform scale of 0.001 has a determinant of only 1e-9, far above this limit.
  const double scale = std::fabs(det) > 1e-30 ? 1.0 / det : 1.0;
  NormalMatrix3 n{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) n.m[r * 3 + c] = static_cast<float>(cof[r][c] * scale);
  return n;
}

// Serves two callers: the texture set sizes in the fixed-function key and the component count of
// float attributes. Since the size is part of the key, a format with other coordinate sizes gets
// another generated shader.
GLint DeclComponents(int type) {
  switch (type) {
    case D3DDECLTYPE_FLOAT1: return 1;
    case D3DDECLTYPE_FLOAT2:
    case D3DDECLTYPE_SHORT2: return 2;
    case D3DDECLTYPE_FLOAT3: return 3;
    default: return 4;
  }
}

// One mapping serves source and destination, colour and alpha. A colour factor used in an alpha
// slot is read by GL as that colour's alpha, so the alpha calls need no table of their own.
GLenum BlendFactor(DWORD b) {
  switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    default: return GL_ONE;
  }
}

GLenum BlendOp(DWORD op) {
  switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

// The table is indexed by the D3DCMP value, which runs from 1 to 8; for example 4 gives GL_LEQUAL.
// Index 0 isn't a Direct3D comparison, and it passes like anything above 8.
GLenum CompareFunc(DWORD f) {
  static const GLenum kFuncs[9] = {GL_ALWAYS, GL_NEVER,   GL_LESS,     GL_EQUAL, GL_LEQUAL,
                                   GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
  return f <= 8 ? kFuncs[f] : GL_ALWAYS;
}

GLenum AddressMode(DWORD mode) {
  switch (mode) {
    case D3DTADDRESS_WRAP: return GL_REPEAT;
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    // GL_MIRROR_CLAMP_TO_EDGE became core in GL 4.4. Older contexts clamp without the mirrored
    // half, so coordinates from 0 to 1 look the same and only negative ones differ.
    case D3DTADDRESS_MIRRORONCE: return epoxy_gl_version() >= 44 ? GL_MIRROR_CLAMP_TO_EDGE : GL_CLAMP_TO_EDGE;
    default: return GL_CLAMP_TO_EDGE;
  }
}

// Sends one slot's Direct3D sampler states to its GL sampler object. Because the state lives there
// and not in the texture, a texture bound to two slots can be filtered differently in each.
void ApplySampler(GLuint sampler, const DWORD* s, bool mipmapped) {
  const DWORD mag = s[D3DSAMP_MAGFILTER], min = s[D3DSAMP_MINFILTER], mip = s[D3DSAMP_MIPFILTER];
  glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, mag == D3DTEXF_POINT || mag == D3DTEXF_NONE ? GL_NEAREST : GL_LINEAR);
  const bool minLinear = min == D3DTEXF_LINEAR || min == D3DTEXF_ANISOTROPIC;
  // Direct3D sets minifying and mip filters separately, whereas GL has one combined value. The mip
  // part is added only for textures with more than one level: a mipmapping filter on a texture
  // without its further levels may leave it incomplete in GL, and it would sample as black.
  GLint minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
  if (mipmapped && mip == D3DTEXF_POINT) minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
  if (mipmapped && mip >= D3DTEXF_LINEAR) minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
  glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, minFilter);
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, static_cast<GLint>(AddressMode(s[D3DSAMP_ADDRESSU])));
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, static_cast<GLint>(AddressMode(s[D3DSAMP_ADDRESSV])));
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, static_cast<GLint>(AddressMode(s[D3DSAMP_ADDRESSW])));
  // The colour is packed as ARGB and GL wants RGBA floats: 0x80FF0000 becomes (1, 0, 0, 0.502).
  const DWORD c = s[D3DSAMP_BORDERCOLOR];
  const float border[4] = {((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f,
                           (c >> 24) / 255.0f};
  glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
  // The value is written back to 1 when the filter isn't anisotropic, since the sampler object
  // still holds what an earlier draw set. The clamp lifts 0 to 1, as GL rejects values below 1.
  if (epoxy_gl_version() >= 46 || epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic"))
    glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                        min == D3DTEXF_ANISOTROPIC ? static_cast<float>(std::clamp<DWORD>(s[D3DSAMP_MAXANISOTROPY], 1, 16))
                                                   : 1.0f);
}

void AttachTo(GLenum target, GLenum attachment, Surface9* s) {
  if (!s) {
    // Attaching texture 0 empties the point, whether a texture or a renderbuffer was there before.
    glFramebufferTexture2D(target, attachment, GL_TEXTURE_2D, 0, 0);
    return;
  }
  Storage9& st = s->Store();
  if (st.target == GL_RENDERBUFFER) {
    glFramebufferRenderbuffer(target, attachment, GL_RENDERBUFFER, st.gl);
  } else {
    // Both APIs order cube faces +X, -X, +Y, -Y, +Z, -Z, so the face number can be added to GL's
    // first face constant.
    const GLenum face = st.target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + s->Face() : GL_TEXTURE_2D;
    glFramebufferTexture2D(target, attachment, face, st.gl, static_cast<GLint>(s->Level()));
  }
}

}  // namespace

// ---- Framebuffers -------------------------------------------------------------------------------

// Every draw, clear, copy and present binds its surfaces here first.
bool Device9::BindSurface(GLenum which, Surface9* surface) {
  GlCore_DeleteQueued();
  // Reading and drawing have a framebuffer each, so a copy can have its source and its destination
  // bound at the same time.
  const int index = which == GL_READ_FRAMEBUFFER ? 1 : 0;
  glBindFramebuffer(which, framebuffers[index]);
  // With a surface given, it becomes colour attachment 0 and everything else is emptied. With
  // null, the four render targets and the depth surface of the device are wanted, which is what a
  // draw asks for.
  Surface9* wanted[5] = {surface, nullptr, nullptr, nullptr, nullptr};
  if (!surface) {
    for (int i = 0; i < 4; ++i) wanted[i] = targets[i];
    wanted[4] = depthStencil;
  }
  // Remembers what each attachment point of this framebuffer holds. GL keeps attachments in the
  // framebuffer object, so unchanged points are skipped. Serial 0 stands for an empty point. Code
  // that attaches something without updating this record would leave a stale entry, and the next
  // call would skip the needed change.
  Attached9& a = attached[index];
  for (int i = 0; i < 5; ++i) {
    Surface9* s = wanted[i];
    // Leaving in the middle of the loop keeps the record correct, because points already changed
    // have been noted. The caller must not draw or read after false.
    if (s && !s->Store().OnDevice()) return false;
    const uint64_t serial = s ? s->owner->serial : 0;
    const UINT sub = s ? s->sub : 0;
    if (a.serial[i] == serial && a.sub[i] == sub) continue;
    GLenum attachment = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i);
    if (i == 4) {
      // Depth and stencil change places together: take the old one off both points first.
      glFramebufferRenderbuffer(which, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
      attachment = s && s->Store().format->format == D3DFMT_D24S8 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
    }
    AttachTo(which, attachment, s);
    a.serial[i] = serial;
    a.sub[i] = sub;
  }
  if (which == GL_DRAW_FRAMEBUFFER) {
    GLenum buffers[4];
    // Shader output i goes to attachment i, and GL_NONE drops the output where no target is set.
    // Gaps are allowed: targets 0 and 2 alone give attachment 0, none, attachment 2, none.
    for (int i = 0; i < 4; ++i) buffers[i] = wanted[i] ? GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i) : GL_NONE;
    glDrawBuffers(4, buffers);
  } else {
    glReadBuffer(GL_COLOR_ATTACHMENT0);
  }
  return glCheckFramebufferStatus(which) == GL_FRAMEBUFFER_COMPLETE;
}

void Device9::ReleaseGl() {
  // The end may come after something else took the thread's binding, or on another thread.
  std::vector<GlName> names;
  // Programs that failed to link are in the map with name 0. The variants compiled for application
  // shaders aren't collected here, since they are kept in each Shader9.
  for (auto& [key, program] : programs) names.push_back({GlKind::kProgram, program.gl});
  for (auto& [key, shader] : fixedShaders) names.push_back({GlKind::kShader, shader});
  for (GLuint f : framebuffers) names.push_back({GlKind::kFramebuffer, f});
  for (GLuint s : samplers) names.push_back({GlKind::kSampler, s});
  names.insert(names.end(), {{GlKind::kBuffer, streamBuffer}, {GlKind::kBuffer, indexBuffer},
                             {GlKind::kVertexArray, vertexArray}});
  // The names are gathered first and handed over in one call; the maps are cleared and the members
  // zeroed right after it, so no deleted name can be bound again.
  Gl_Delete(names);
  programs.clear();
  fixedShaders.clear();
  framebuffers[0] = framebuffers[1] = 0;
  std::fill(std::begin(samplers), std::end(samplers), 0u);
  streamBuffer = indexBuffer = vertexArray = 0;
}

// ---- The draw -----------------------------------------------------------------------------------

void Device9::DrawGl(D3DPRIMITIVETYPE type, UINT count, const uint8_t* vertexData, UINT stride, UINT vertexCount,
                     const void* indexData, D3DFORMAT indexFormat, UINT indexCount, INT baseVertex) {
  // Two sources of vertices are supported. With vertexData set, vertices and indices are caller
  // memory and are uploaded for this draw. With it null, the bound streams are used and indexData
  // isn't a pointer but the number of the first index. Any early return leaves the draw undone
  // without reporting an error.
  if (!BindSurface(GL_DRAW_FRAMEBUFFER, nullptr)) return;
  const DWORD* rs = renderStates;
  const bool flat = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;

  // The elements fed to the vertex stage.
  int fvfStride = 0;
  // A vertex declaration takes precedence over the FVF code. The pointers that element() returns
  // point into this vector, so they are valid only until the end of this draw.
  const std::vector<Element9> elements = declaration ? declaration->elements : FvfElements(fvf, &fvfStride);
  auto element = [&](const std::string& name) -> const Element9* {
    for (const Element9& e : elements)
      if (e.name == name) return &e;
    return nullptr;
  };

  // Vertex stage.
  std::string vertexKey;
  GLuint vertexName = 0;
  // Must start zeroed: fields that don't apply, such as the lighting ones of an unlit draw, then
  // have the same bytes in each key and don't split the cache.
  FixedVertexKey fixed{};
  if (vertexShader) {
    vertexName = CompileShader9(this, vertexShader->shader, flat);
    vertexKey = std::string("S") + std::to_string(vertexShader->shader.serial);
  } else {
    fixed.pretransformed = element("POSITIONT0") != nullptr;
    fixed.hasColor[0] = element("COLOR0") != nullptr;
    fixed.hasColor[1] = element("COLOR1") != nullptr;
    for (int i = 0; i < 8; ++i)
      if (const Element9* e = element("TEXCOORD" + Num(i))) fixed.texSize[i] = static_cast<char>(DeclComponents(e->type));
    for (int i = 0; i < 8; ++i) {
      fixed.stageSet[i] = static_cast<char>(stageStates[i][D3DTSS_TEXCOORDINDEX] & 0xFFFF);
      fixed.stageTransform[i] = stageStates[i][D3DTSS_TEXTURETRANSFORMFLAGS] != D3DTTFF_DISABLE;
    }
    // Pre-transformed vertices skip lighting, as they have no view-space position to light. Their
    // lighting fields stay 0.
    if (rs[D3DRS_LIGHTING] && !fixed.pretransformed) {
      fixed.lit = 1;
      fixed.hasNormal = element("NORMAL0") != nullptr;
      // Only the number of lights enters the key, so moving or recolouring a light needs no new
      // shader. The upload further down walks the same map with the same limit, which keeps the
      // loop count and the filled entries in step.
      for (const auto& [index, on] : lightEnabled)
        if (on && fixed.lightCount < kMaxLights) ++fixed.lightCount;
      // A colour source names a vertex colour only while vertex colours are on and the vertex has it.
      static const int kSources[4] = {D3DRS_DIFFUSEMATERIALSOURCE, D3DRS_SPECULARMATERIALSOURCE,
                                      D3DRS_AMBIENTMATERIALSOURCE, D3DRS_EMISSIVEMATERIALSOURCE};
      for (int i = 0; i < 4; ++i) {
        const DWORD from = rs[kSources[i]];
        // COLOR1 and COLOR2 are 1 and 2, so "from - 1" indexes hasColor. The comparison comes
        // first because the material value 0 would otherwise index -1.
        const bool present = (from == D3DMCS_COLOR1 || from == D3DMCS_COLOR2) && fixed.hasColor[from - 1];
        fixed.source[i] = static_cast<char>(rs[D3DRS_COLORVERTEX] && present ? from : 0);
      }
      fixed.specular = rs[D3DRS_SPECULARENABLE] ? 1 : 0;
      fixed.localViewer = rs[D3DRS_LOCALVIEWER] ? 1 : 0;
      fixed.normalize = rs[D3DRS_NORMALIZENORMALS] ? 1 : 0;
    }
    if (rs[D3DRS_FOGENABLE]) {
      // Table fog wins over vertex fog when both are set, though either is computed per vertex
      // here. Pre-transformed vertices use mode 9 whatever is set, since they carry no view-space
      // depth.
      const DWORD mode = rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE ? rs[D3DRS_FOGTABLEMODE] : rs[D3DRS_FOGVERTEXMODE];
      fixed.fogMode = static_cast<char>(fixed.pretransformed ? 9 : mode);
    }
    vertexKey = KeyOf(flat ? "VF" : "VG", fixed);
    auto it = fixedShaders.find(vertexKey);
    if (it == fixedShaders.end())
      it = fixedShaders.emplace(vertexKey, Gl_Compile(GL_VERTEX_SHADER, Wrapped(FixedVertexSource(fixed), true, flat, flipY)))
               .first;
    vertexName = it->second;
  }

  // Pixel stage.
  std::string pixelKey;
  GLuint pixelName = 0;
  if (pixelShader) {
    pixelName = CompileShader9(this, pixelShader->shader, flat);
    pixelKey = std::string("S") + std::to_string(pixelShader->shader.serial);
  } else {
    // Zeroed for the same reason as the vertex key: its raw bytes become the cache key, and the
    // stages past the count must not differ between equal setups.
    D3D9_STAGE_GLSL p{};
    p.factorRegister = -1;
    p.specular = rs[D3DRS_SPECULARENABLE] ? 1 : 0;
    p.fog = rs[D3DRS_FOGENABLE] ? 1 : 0;
    // The first disabled stage ends the cascade, even if later ones are enabled. With stage 0
    // disabled the count is 0 and no stage is described.
    for (int i = 0; i < 8 && stageStates[i][D3DTSS_COLOROP] != D3DTOP_DISABLE; ++i) {
      const DWORD* st = stageStates[i];
      D3D9_STAGE_GLSL_STAGE& g = p.stages[p.count++];
      g.colorOp = static_cast<int>(st[D3DTSS_COLOROP]);
      g.colorArg1 = static_cast<int>(st[D3DTSS_COLORARG1]);
      g.colorArg2 = static_cast<int>(st[D3DTSS_COLORARG2]);
      g.alphaOp = static_cast<int>(st[D3DTSS_ALPHAOP]);
      g.alphaArg1 = static_cast<int>(st[D3DTSS_ALPHAARG1]);
      g.alphaArg2 = static_cast<int>(st[D3DTSS_ALPHAARG2]);
      g.toTemp = st[D3DTSS_RESULTARG] == D3DTA_TEMP ? 1 : 0;
      // The fixed-function vertex stage hands each stage its own set; a vertex program hands its sets.
      g.coords = vertexShader ? static_cast<int>(st[D3DTSS_TEXCOORDINDEX] & 0xFFFF) : i;
      // A stage without a texture reads white, as Direct3D 9's fixed function does.
      const D3DRESOURCETYPE kind = textures[i] ? textures[i]->GetType() : D3DRTYPE_SURFACE;
      g.sampler = kind == D3DRTYPE_CUBETEXTURE ? 1 : kind == D3DRTYPE_VOLUMETEXTURE ? 2 : kind == D3DRTYPE_TEXTURE ? 0 : -1;
      g.unit = i;
    }
    pixelKey = KeyOf(flat ? "PF" : "PG", p);
    auto it = fixedShaders.find(pixelKey);
    if (it == fixedShaders.end())
      it = fixedShaders.emplace(pixelKey, Gl_Compile(GL_FRAGMENT_SHADER, Wrapped(D3D9_StageGlsl(p), false, flat, flipY)))
               .first;
    pixelName = it->second;
  }
  // A failed compile was cached as 0 above, so later draws with the same state end here without
  // compiling again.
  if (!vertexName || !pixelName) return;

  // The linked program.
  const std::string programKey = vertexKey + "|" + pixelKey;
  auto found = programs.find(programKey);
  if (found == programs.end()) {
    Program9 made;
    made.gl = glCreateProgram();
    glAttachShader(made.gl, vertexName);
    glAttachShader(made.gl, pixelName);
    glLinkProgram(made.gl);
    GLint ok = 0;
    glGetProgramiv(made.gl, GL_LINK_STATUS, &ok);
    // The failed program is still stored, with name 0. Its log is therefore printed once per key,
    // and later draws return at the check after the lookup.
    if (!ok) {
      char log[2048] = {};
      glGetProgramInfoLog(made.gl, sizeof(log) - 1, nullptr, log);
      std::fprintf(stderr, "GLSL program does not link: %s\n", log);
      glDeleteProgram(made.gl);
      made.gl = 0;
    } else {
      GLint n = 0;
      glGetProgramiv(made.gl, GL_ACTIVE_ATTRIBUTES, &n);
      // Inputs are stored by name because names such as "TEXCOORD0" are what links a program to a
      // vertex format; the draw looks them up among the elements. GL also lists built-in inputs,
      // whose location is -1, and the draw skips those.
      for (GLint i = 0; i < n; ++i) {
        char name[128] = {};
        GLint size = 0;
        GLenum kind = 0;
        glGetActiveAttrib(made.gl, static_cast<GLuint>(i), sizeof(name) - 1, nullptr, &size, &kind, name);
        const bool integer = kind == GL_INT || kind == GL_INT_VEC2 || kind == GL_INT_VEC3 || kind == GL_INT_VEC4 ||
                             kind == GL_UNSIGNED_INT || kind == GL_UNSIGNED_INT_VEC4;
        made.inputs[name] = {glGetAttribLocation(made.gl, name), integer};
      }
      // glUniform1i writes to the program in use, so it has to be current before the sampler units
      // are assigned. Units are kept in the program and need setting only once after linking.
      glUseProgram(made.gl);
      glGetProgramiv(made.gl, GL_ACTIVE_UNIFORMS, &n);
      static const char* const kFiles[6] = {"VSF", "VSI", "VSB", "PSF", "PSI", "PSB"};
      for (GLint i = 0; i < n; ++i) {
        char name[128] = {};
        GLint size = 0;
        GLenum kind = 0;
        glGetActiveUniform(made.gl, static_cast<GLuint>(i), sizeof(name) - 1, nullptr, &size, &kind, name);
        std::string base = name;
        // GL reports a uniform array as "VSF[0]", so the suffix is removed before comparing.
        if (base.size() > 3 && base.compare(base.size() - 3, 3, "[0]") == 0) base.resize(base.size() - 3);
        for (int f = 0; f < 6; ++f)
          if (base == kFiles[f]) {
            made.registers[f] = glGetUniformLocation(made.gl, base.c_str());
            // For an array, GL reports the size it considers active, which can be smaller than
            // declared. Uploads then cover only that many registers.
            made.registerCount[f] = size;
          }
        // "PSTex3" is tied to unit 3 and "VSTex2" to unit 18. The texture loop below fills the
        // same units from the slots of the same number.
        int slot = -1;
        if (std::sscanf(name, "PSTex%d", &slot) == 1 && slot >= 0 && slot < 16)
          glUniform1i(glGetUniformLocation(made.gl, name), slot);
        else if (std::sscanf(name, "VSTex%d", &slot) == 1 && slot >= 0 && slot < 4)
          glUniform1i(glGetUniformLocation(made.gl, name), 16 + slot);
      }
      // A name the program doesn't use gives -1, and each upload below tests for that, so
      // fixed-function and application programs can share one path.
      made.halfPixel = glGetUniformLocation(made.gl, "vzHalfPixel");
      made.alphaFunc = glGetUniformLocation(made.gl, "vzAlphaFunc");
      made.alphaRef = glGetUniformLocation(made.gl, "vzAlphaRef");
      made.factor = glGetUniformLocation(made.gl, "vzFactor");
      made.fogColor = glGetUniformLocation(made.gl, "vzFogColor");
      made.viewport = glGetUniformLocation(made.gl, "vzViewport");
      made.fog = glGetUniformLocation(made.gl, "vzFog");
      made.worldViewProjection = glGetUniformLocation(made.gl, "vzWorldViewProjection");
      made.worldView = glGetUniformLocation(made.gl, "vzWorldView");
      made.textureMatrix = glGetUniformLocation(made.gl, "vzTextureMatrix");
      made.normalMatrix = glGetUniformLocation(made.gl, "vzNormalMatrix");
      made.lighting = glGetUniformLocation(made.gl, "vzLighting");
    }
    found = programs.emplace(programKey, made).first;
  }
  Program9& program = found->second;
  if (!program.gl) return;
  glUseProgram(program.gl);

  // Registers, when they changed since this program last took them.
  for (int f = 0; f < 6; ++f) {
    // Uniform values belong to the program, not to the context. Each program therefore remembers
    // which version of a register file it last received, and switching between two programs
    // doesn't resend unchanged registers.
    if (program.registers[f] < 0 || program.registerVersion[f] == registerVersion[f]) continue;
    program.registerVersion[f] = registerVersion[f];
    const GLint loc = program.registers[f];
    const GLsizei n = program.registerCount[f];
    const uint32_t* data = registers[f].data();
    // Files 0-2 are the vertex stage's floats, integers and booleans, and 3-5 the pixel stage's.
    // Float and integer registers are four words wide and booleans one, so the file must hold at
    // least n * 4 or n words.
    if (f == 0 || f == 3) glUniform4fv(loc, n, reinterpret_cast<const float*>(data));
    else if (f == 1 || f == 4) glUniform4iv(loc, n, reinterpret_cast<const GLint*>(data));
    else glUniform1iv(loc, n, reinterpret_cast<const GLint*>(data));
  }
  const float vpw = static_cast<float>(viewport.Width), vph = static_cast<float>(viewport.Height);
  // Down a 256th of a pixel less than half: a triangle edge on Direct3D 9's pixel centres then breaks
  // ties by its top-left rule (a top edge takes its row, a bottom edge not), where GL's rasteriser,
  // counting rows from the bottom, takes the bottom one.
  if (program.halfPixel >= 0) glUniform2f(program.halfPixel, 1.0f / vpw, -(1.0f - 1.0f / 128.0f) / vph);
  // With the alpha test off, 8 is sent, which lets the generated test pass everything. The
  // reference stays on the 0-255 scale to which the shader rounds alpha.
  if (program.alphaFunc >= 0) glUniform1i(program.alphaFunc, rs[D3DRS_ALPHATESTENABLE] ? static_cast<GLint>(rs[D3DRS_ALPHAFUNC]) : 8);
  if (program.alphaRef >= 0) glUniform1f(program.alphaRef, static_cast<float>(rs[D3DRS_ALPHAREF] & 0xFF));
  auto color = [](DWORD c, float out[4]) {
    out[0] = ((c >> 16) & 0xFF) / 255.0f;
    out[1] = ((c >> 8) & 0xFF) / 255.0f;
    out[2] = (c & 0xFF) / 255.0f;
    out[3] = (c >> 24) / 255.0f;
  };
  float c[4];
  if (program.factor >= 0) {
    color(rs[D3DRS_TEXTUREFACTOR], c);
    glUniform4fv(program.factor, 1, c);
  }
  if (program.fogColor >= 0) {
    color(rs[D3DRS_FOGCOLOR] | 0xFF000000u, c);
    glUniform4fv(program.fogColor, 1, c);
  }
  if (program.viewport >= 0)
    glUniform4f(program.viewport, static_cast<float>(viewport.X), static_cast<float>(viewport.Y), vpw, vph);
  if (program.fog >= 0) {
    float start, end, density;
    // These states hold the bits of a float in a DWORD. Copying the bytes recovers the value,
    // where a cast would convert the integer: 1.0f is stored as 0x3F800000.
    std::memcpy(&start, &rs[D3DRS_FOGSTART], 4);
    std::memcpy(&end, &rs[D3DRS_FOGEND], 4);
    std::memcpy(&density, &rs[D3DRS_FOGDENSITY], 4);
    glUniform4f(program.fog, start, end, density, 0.0f);
  }
  // Matrices are Direct3D's row-vector ones sent as they are: GLSL then reads their transposes,
  // so `M * v` computes Direct3D's `v * M`.
  auto multiply = [](const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r{};
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
  };
  if (program.worldView >= 0 || program.worldViewProjection >= 0) {
    // With row vectors the first transform stands on the left: world, then view, then projection.
    // Swapping the operands would apply them in the wrong order.
    const D3DMATRIX wv = multiply(world, view);
    const D3DMATRIX wvp = multiply(wv, projection);
    if (program.worldView >= 0) glUniformMatrix4fv(program.worldView, 1, GL_FALSE, &wv.m[0][0]);
    if (program.worldViewProjection >= 0) glUniformMatrix4fv(program.worldViewProjection, 1, GL_FALSE, &wvp.m[0][0]);
  }
  if (program.normalMatrix >= 0) {
    const NormalMatrix3 n = NormalMatrix(multiply(world, view));
    glUniformMatrix3fv(program.normalMatrix, 1, GL_FALSE, n.m);
  }
  if (program.lighting >= 0) {
    // Zeroed so that unused light entries hold defined values. The order has to match the indices
    // in FixedLightingSource, for instance ambient at 2 and specular at 3.
    float l[kLightingSize][4]{};
    auto put = [](float out[4], const D3DCOLORVALUE& c) {
      out[0] = c.r;
      out[1] = c.g;
      out[2] = c.b;
      out[3] = c.a;
    };
    color(rs[D3DRS_AMBIENT], l[0]);
    put(l[1], material.Diffuse);
    put(l[2], material.Ambient);
    put(l[3], material.Specular);
    put(l[4], material.Emissive);
    l[5][0] = material.Power;
    // Lights are kept in world space and reach view space through the view matrix of the draw.
    auto transform = [&](const D3DVECTOR& v, float w, float out[4]) {
      const float in[4] = {v.x, v.y, v.z, w};
      for (int j = 0; j < 3; ++j) {
        out[j] = 0.0f;
        for (int i = 0; i < 4; ++i) out[j] += in[i] * view.m[i][j];
      }
    };
    int n = 0;
    for (const auto& [index, on] : lightEnabled) {
      if (!on || n == kMaxLights) continue;
      const D3DLIGHT9& light = lights[index];
      float(*b)[4] = l + kLightingHeader + kLightingPerLight * n++;
      transform(light.Position, 1.0f, b[0]);
      b[0][3] = 1.0f;
      transform(light.Direction, 0.0f, b[1]);
      b[1][3] = static_cast<float>(light.Type);
      put(b[2], light.Diffuse);
      put(b[3], light.Specular);
      put(b[4], light.Ambient);
      b[5][0] = light.Range;
      b[5][1] = light.Falloff;
      b[5][2] = light.Attenuation0;
      b[5][3] = light.Attenuation1;
      b[6][0] = light.Attenuation2;
      // The shader compares cosines, which spares it an acos per vertex. A narrower angle has the
      // larger cosine, so the inner cone's value is the upper limit of the rim.
      b[6][1] = std::cos(light.Theta / 2.0f);
      b[6][2] = std::cos(light.Phi / 2.0f);
    }
    glUniform4fv(program.lighting, kLightingSize, &l[0][0]);
  }
  // All eight matrices are read from the address of the first, so they must lie next to each other
  // in memory.
  if (program.textureMatrix >= 0) glUniformMatrix4fv(program.textureMatrix, 8, GL_FALSE, &textureMatrix[0].m[0][0]);

  // Textures and samplers: pixel samplers on units 0-15, vertex samplers on 16-19.
  for (int slot = 0; slot < 20; ++slot) {
    Resource9* r = ResourceOf(textures[slot]);
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(slot));
    if (!r || !r->store.OnDevice()) {
      // Which sampler type the program has on this unit isn't known here, so all three targets are
      // emptied. A texture left from an earlier draw would otherwise still be sampled.
      glBindTexture(GL_TEXTURE_2D, 0);
      glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
      glBindTexture(GL_TEXTURE_3D, 0);
      glBindSampler(static_cast<GLuint>(slot), 0);
      continue;
    }
    glBindTexture(r->store.target, r->store.gl);
    ApplySampler(samplers[slot], samplerStates[slot], r->store.levels > 1);
    glBindSampler(static_cast<GLuint>(slot), samplers[slot]);
  }

  // Render states.
  glViewport(static_cast<GLint>(viewport.X), static_cast<GLint>(viewport.Y), static_cast<GLsizei>(viewport.Width),
             static_cast<GLsizei>(viewport.Height));
  glDepthRange(viewport.MinZ, viewport.MaxZ);
  if (rs[D3DRS_SCISSORTESTENABLE]) {
    glEnable(GL_SCISSOR_TEST);
    // y is passed on unflipped, as for the viewport, because surfaces keep their top row first. An
    // inverted rectangle gets size 0 and clips everything; GL would refuse a negative size and
    // keep the previous scissor.
    glScissor(scissor.left, scissor.top, std::max<LONG>(0, scissor.right - scissor.left),
              std::max<LONG>(0, scissor.bottom - scissor.top));
  } else {
    glDisable(GL_SCISSOR_TEST);
  }
  if (rs[D3DRS_ALPHABLENDENABLE]) {
    glEnable(GL_BLEND);
    // Unless separate alpha blending is on, alpha takes the colour's factors and operation, and
    // the alpha states are ignored.
    const bool separate = rs[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
    glBlendFuncSeparate(BlendFactor(rs[D3DRS_SRCBLEND]), BlendFactor(rs[D3DRS_DESTBLEND]),
                        BlendFactor(separate ? rs[D3DRS_SRCBLENDALPHA] : rs[D3DRS_SRCBLEND]),
                        BlendFactor(separate ? rs[D3DRS_DESTBLENDALPHA] : rs[D3DRS_DESTBLEND]));
    glBlendEquationSeparate(BlendOp(rs[D3DRS_BLENDOP]), BlendOp(separate ? rs[D3DRS_BLENDOPALPHA] : rs[D3DRS_BLENDOP]));
  } else {
    glDisable(GL_BLEND);
  }
  const DWORD mask = rs[D3DRS_COLORWRITEENABLE];
  // Bits 0 to 3 are red, green, blue and alpha: a mask of 7 writes the colours and leaves the
  // target's alpha alone.
  glColorMask(mask & 1, (mask >> 1) & 1, (mask >> 2) & 1, (mask >> 3) & 1);
  if (rs[D3DRS_ZENABLE] && depthStencil) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(CompareFunc(rs[D3DRS_ZFUNC]));
    glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
  } else {
    // GL also writes no depth while the test is disabled, so the depth mask needn't be touched in
    // this branch.
    glDisable(GL_DEPTH_TEST);
  }
  float bias = 0.0f;
  std::memcpy(&bias, &rs[D3DRS_DEPTHBIAS], 4);
  if (bias != 0.0f && depthStencil) {
    // Direct3D 9's bias is in depth units; GL's in steps of the depth buffer.
    const float steps = depthStencil->Store().format->format == D3DFMT_D16 ? 65535.0f : 16777215.0f;
    glEnable(GL_POLYGON_OFFSET_FILL);
    // A bias of 0.0001 is about 6.6 steps in a 16-bit buffer but about 1678 in a 24-bit one, so
    // the factor has to follow the depth format.
    glPolygonOffset(0.0f, bias * steps);
  } else {
    glDisable(GL_POLYGON_OFFSET_FILL);
  }
  glDisable(GL_STENCIL_TEST);
  // Dithering and multisampling are on in a new GL context, so they have to be turned off
  // explicitly. With sRGB conversion off, colours reach the target as the shader computed them.
  glDisable(GL_DITHER);
  glDisable(GL_MULTISAMPLE);
  glDisable(GL_FRAMEBUFFER_SRGB);
  // Direct3D's front faces are clockwise on the screen: GL's clockwise in these window coordinates, as
  // the Direct3D 11 face takes them, unless the programs flip y for want of clip control.
  glFrontFace(flipY ? GL_CCW : GL_CW);
  if (rs[D3DRS_CULLMODE] == D3DCULL_NONE) {
    glDisable(GL_CULL_FACE);
  } else {
    glEnable(GL_CULL_FACE);
    // D3DCULL_CW removes clockwise triangles, and the winding chosen above makes those GL's front
    // faces.
    glCullFace(rs[D3DRS_CULLMODE] == D3DCULL_CW ? GL_FRONT : GL_BACK);
  }
  const DWORD fill = rs[D3DRS_FILLMODE];
  glPolygonMode(GL_FRONT_AND_BACK, fill == D3DFILL_POINT ? GL_POINT : fill == D3DFILL_WIREFRAME ? GL_LINE : GL_FILL);
  // Direct3D takes a flat-shaded primitive's colour from its first vertex, while GL takes it from
  // the last unless told otherwise.
  glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  Gl_SinglePixelPoints();

  // Vertices: caller memory through the stream buffer, or the bound buffers.
  glBindVertexArray(vertexArray);
  if (vertexData) {
    glBindBuffer(GL_ARRAY_BUFFER, streamBuffer);
    // Allocating anew for each draw lets the driver keep the old storage for draws still in flight
    // instead of waiting for them. The count is widened before the multiplication so that a large
    // upload doesn't overflow 32 bits.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertexCount) * stride, vertexData, GL_STREAM_DRAW);
  }
  uint32_t enabled = 0;
  for (auto& [name, input] : program.inputs) {
    if (input.location < 0 || input.location >= 32) continue;
    const GLuint location = static_cast<GLuint>(input.location);
    const Element9* e = element(name);
    // Lets a vertex program that asks for POSITION0 run on a format holding pre-transformed
    // positions.
    if (!e && name == "POSITION0") e = element("POSITIONT0");
    GLuint buffer = streamBuffer;
    UINT elementStride = stride, offset = static_cast<UINT>(e ? e->offset : 0);
    if (e && !vertexData) {
      VertexBuffer9* vb = streams[e->stream];
      if (!vb || !vb->Sync()) e = nullptr;
      else {
        buffer = vb->gl;
        elementStride = streamStrides[e->stream];
        offset += streamOffsets[e->stream];
      }
    } else if (e && e->stream != 0) {
      e = nullptr;
    }
    if (!e) {
      glDisableVertexAttribArray(location);
      // A disabled attribute reads this constant. It is context state that other code may have
      // changed, so it is set again each time.
      glVertexAttrib4f(location, 0.0f, 0.0f, 0.0f, 1.0f);
      continue;
    }
    // The attribute call records whichever buffer is bound at that moment, so the bind must come
    // first. The pointer argument is then a byte offset into that buffer.
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    const void* at = reinterpret_cast<const void*>(static_cast<uintptr_t>(offset));
    switch (e->type) {
      // A D3DCOLOR lies in memory as blue, green, red, alpha. GL_BGRA reorders it to RGBA, and GL
      // allows that size only with normalisation on.
      case D3DDECLTYPE_D3DCOLOR: glVertexAttribPointer(location, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, elementStride, at); break;
      case D3DDECLTYPE_UBYTE4: glVertexAttribPointer(location, 4, GL_UNSIGNED_BYTE, GL_FALSE, elementStride, at); break;
      case D3DDECLTYPE_UBYTE4N: glVertexAttribPointer(location, 4, GL_UNSIGNED_BYTE, GL_TRUE, elementStride, at); break;
      case D3DDECLTYPE_SHORT2: glVertexAttribPointer(location, 2, GL_SHORT, GL_FALSE, elementStride, at); break;
      case D3DDECLTYPE_SHORT4: glVertexAttribPointer(location, 4, GL_SHORT, GL_FALSE, elementStride, at); break;
      default: glVertexAttribPointer(location, DeclComponents(e->type), GL_FLOAT, GL_FALSE, elementStride, at); break;
    }
    glEnableVertexAttribArray(location);
    enabled |= 1u << location;
  }
  // Enabled arrays persist in the vertex array object. One left on from an earlier program could
  // point into a buffer that is too short or gone, so inputs not used by this draw are turned off.
  for (GLuint i = 0; i < 32; ++i)
    if ((enabledInputs & (1u << i)) && !(enabled & (1u << i))) glDisableVertexAttribArray(i);
  enabledInputs = enabled;

  const GLenum mode = Mode9(type);
  // A buffered draw starting at index 0 arrives with a null indexData, so the index count has to
  // be tested too.
  if (indexData || indexCount) {
    const GLenum indexType = indexFormat == D3DFMT_INDEX32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    const size_t indexBytes = indexFormat == D3DFMT_INDEX32 ? 4 : 2;
    const void* at = nullptr;
    if (vertexData) {
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indexCount * indexBytes), indexData, GL_STREAM_DRAW);
    } else {
      // An index buffer must be bound on the device here, as the pointer is used without a test.
      // The GL binding belongs to the vertex array object and so has to follow glBindVertexArray.
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices->Sync());
      // Turns the first index into a byte offset: index 100 with 16-bit indices lies at byte 200.
      at = reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(indexData) * indexBytes);
    }
    glDrawElementsBaseVertex(mode, static_cast<GLsizei>(indexCount), indexType, at, baseVertex);
  } else {
    // Without indices, baseVertex is simply the first vertex, and count is a number of vertices,
    // not of primitives.
    glDrawArrays(mode, baseVertex, static_cast<GLsizei>(count));
  }
  glBindVertexArray(0);
  // A bound sampler object overrides the texture's own parameters, so leaving these would affect
  // whatever samples from the same units next.
  for (int i = 0; i < 20; ++i) glBindSampler(static_cast<GLuint>(i), 0);
  for (Surface9* t : targets)
    if (t) t->Store().Touched(t->sub);
}

// ---- Presentation -----------------------------------------------------------------------------

HRESULT Device9::PresentTo(const RECT* source, const RECT* dest, HWND overrideWindow) {
  // Without GL, presenting succeeds and does nothing, so the application's loop carries on.
  if (!gl) return D3D_OK;
  HWND target = overrideWindow ? overrideWindow : window;
  int w = 0, h = 0;
  GlCore_WindowSize(target, &w, &h);
  if (w <= 0 || h <= 0) return D3D_OK;  // headless: nothing shows
  const RECT from = source ? *source
                           : RECT{0, 0, static_cast<LONG>(params.BackBufferWidth), static_cast<LONG>(params.BackBufferHeight)};
  const RECT to = dest ? *dest : RECT{0, 0, w, h};
  if (!BindSurface(GL_READ_FRAMEBUFFER, backBuffer)) return D3DERR_INVALIDCALL;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // The scissor limits both the clear and the blit, and the colour mask limits the clear. Both may
  // be left over from the last draw, and the next draw sets them again.
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // A windowed present to a rectangle shows around it what the window's border repaint last put
  // there (black before any), as a window that keeps its pixels would.
  COLORREF around = dest && params.Windowed ? Window_LastFillColor(target) : 0;
  // COLORREF keeps red in the lowest byte, the reverse of a D3DCOLOR: 0x000000FF is red.
  const float fill[4] = {(around & 0xFF) / 255.0f, ((around >> 8) & 0xFF) / 255.0f, ((around >> 16) & 0xFF) / 255.0f,
                         1.0f};
  glClearBufferfv(GL_COLOR, 0, fill);
  // The window's own framebuffer has its first row at the bottom.
  const bool same = from.right - from.left == to.right - to.left && from.bottom - from.top == to.bottom - to.top;
  // Passing the target's top as h - to.top turns the picture over: in a window 600 high, a
  // full-size target runs from y = 600 down to 0. At equal size nearest filtering copies pixels
  // exactly, and linear is kept for scaling.
  glBlitFramebuffer(from.left, from.top, from.right, from.bottom, to.left, h - to.top, to.right, h - to.bottom,
                    GL_COLOR_BUFFER_BIT, same ? GL_NEAREST : GL_LINEAR);
  // Only the immediate interval swaps without waiting; any other value is treated as one refresh.
  GlCore_SwapWindow(target, params.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
  return D3D_OK;
}

}  // namespace vzplat::gpu
