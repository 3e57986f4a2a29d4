// The Direct3D 9 face's lighting of untransformed vertices on EGL (Mesa's llvmpipe), against the
// lighting equation worked out here in double precision: each case lights one flat-shaded triangle,
// whose colour is its first vertex's, and the pixel is compared with the equation at that vertex.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "GpuD3D9TestUtil.h"

using vztest::Gpu9;

namespace {

struct V3 {
  double x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 Unit(V3 a) {
  const double l = std::sqrt(Dot(a, a));
  return l > 0 ? a * (1.0 / l) : a;
}
// A row vector times a Direct3D matrix (w 1 for points, 0 for directions).
V3 Times(V3 v, const D3DMATRIX& m, double w) {
  double r[3];
  for (int j = 0; j < 3; ++j) r[j] = v.x * m.m[0][j] + v.y * m.m[1][j] + v.z * m.m[2][j] + w * m.m[3][j];
  return {r[0], r[1], r[2]};
}
D3DMATRIX Identity() {
  D3DMATRIX m{};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}
D3DVECTOR Vec(V3 v) { return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)}; }
V3 Of(const D3DVECTOR& v) { return {v.x, v.y, v.z}; }
D3DCOLORVALUE Rgb(double r, double g, double b, double a = 1.0) {
  return {static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), static_cast<float>(a)};
}
uint32_t Packed(double r, double g, double b, double a) {
  auto byte = [](double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
  return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}
struct Rgba {
  double c[4];
};
Rgba Unpack(uint32_t p) {
  return {{((p >> 16) & 0xFF) / 255.0, ((p >> 8) & 0xFF) / 255.0, (p & 0xFF) / 255.0, (p >> 24) / 255.0}};
}
Rgba From(const D3DCOLORVALUE& c) { return {{c.r, c.g, c.b, c.a}}; }

// The vertex of the model path's fixed-function draws: position, normal, two colours, one set of
// four coordinates.
struct LitVertex {
  float x, y, z, nx, ny, nz;
  uint32_t diffuse, specular;
  float u, v, s, t;
};
constexpr DWORD kLitFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | 0x20100u;
// The same without colours.
struct BareVertex {
  float x, y, z, nx, ny, nz;
};
constexpr DWORD kBareFvf = D3DFVF_XYZ | D3DFVF_NORMAL;

struct Scene {
  std::vector<std::pair<DWORD, D3DLIGHT9>> lights;  // index, light (world space)
  std::vector<DWORD> enabledUnset;                  // enabled without SetLight
  D3DMATERIAL9 material{};
  uint32_t ambient = 0;
  DWORD colorVertex = TRUE;
  DWORD sources[4] = {D3DMCS_COLOR1, D3DMCS_COLOR2, D3DMCS_MATERIAL, D3DMCS_MATERIAL};  // D, S, A, E
  bool specular = false, localViewer = true, normalize = true, colors = true;
  D3DMATRIX world = Identity(), view = Identity();
  // The first vertex in model space: where it lands on screen is (x, y) after world x view.
  V3 position{0, 0, 0.5}, normal{0, 0, -1};
  uint32_t diffuse = 0xFFFFFFFF, specularColor = 0;
  bool fog = false;
  float fogStart = 0, fogEnd = 1;
  uint32_t fogColor = 0;
};

D3DLIGHT9 Directional(V3 direction, D3DCOLORVALUE diffuse, D3DCOLORVALUE ambient = {}, D3DCOLORVALUE specular = {}) {
  D3DLIGHT9 l{};
  l.Type = D3DLIGHT_DIRECTIONAL;
  l.Direction = Vec(direction);
  l.Diffuse = diffuse;
  l.Ambient = ambient;
  l.Specular = specular;
  return l;
}
D3DLIGHT9 Point(V3 position, D3DCOLORVALUE diffuse, float range, float a0, float a1, float a2,
                D3DCOLORVALUE ambient = {}) {
  D3DLIGHT9 l{};
  l.Type = D3DLIGHT_POINT;
  l.Position = Vec(position);
  l.Diffuse = diffuse;
  l.Ambient = ambient;
  l.Range = range;
  l.Attenuation0 = a0;
  l.Attenuation1 = a1;
  l.Attenuation2 = a2;
  return l;
}
D3DLIGHT9 Spot(V3 position, V3 direction, D3DCOLORVALUE diffuse, float theta, float phi, float falloff) {
  D3DLIGHT9 l = Point(position, diffuse, 100.0f, 1.0f, 0.0f, 0.0f);
  l.Type = D3DLIGHT_SPOT;
  l.Direction = Vec(direction);
  l.Theta = theta;
  l.Phi = phi;
  l.Falloff = falloff;
  return l;
}

// Direct3D 9's lighting of one vertex, in world space: the eye sits at the view's origin and looks
// along its +z. Gives the diffuse and specular outputs, each channel clamped to 0-1.
void Equation(const Scene& s, Rgba* diffuseOut, Rgba* specularOut) {
  // World-space vertex and normal; the normal through the world's tangents, so that a scaling world
  // turns it as the surface turns.
  const V3 p = Times(s.position, s.world, 1);
  V3 t1 = Unit(Cross(s.normal, std::fabs(s.normal.x) < 0.9 ? V3{1, 0, 0} : V3{0, 1, 0}));
  V3 t2 = Cross(Unit(s.normal), t1);
  // The tangents' cross product carries the world's determinant, which the inverse transpose has not.
  const D3DMATRIX& w = s.world;
  const double det = w.m[0][0] * (w.m[1][1] * w.m[2][2] - w.m[1][2] * w.m[2][1]) -
                     w.m[0][1] * (w.m[1][0] * w.m[2][2] - w.m[1][2] * w.m[2][0]) +
                     w.m[0][2] * (w.m[1][0] * w.m[2][1] - w.m[1][1] * w.m[2][0]);
  V3 n = Cross(Times(t1, s.world, 0), Times(t2, s.world, 0)) * (std::sqrt(Dot(s.normal, s.normal)) / det);
  if (s.normalize) n = Unit(n);
  // The eye: inverse of the view's rigid motion.
  const D3DMATRIX& v = s.view;
  const V3 translation{v.m[3][0], v.m[3][1], v.m[3][2]};
  auto back = [&](V3 d) {  // times the transposed rotation
    return V3{d.x * v.m[0][0] + d.y * v.m[0][1] + d.z * v.m[0][2], d.x * v.m[1][0] + d.y * v.m[1][1] + d.z * v.m[1][2],
              d.x * v.m[2][0] + d.y * v.m[2][1] + d.z * v.m[2][2]};
  };
  const V3 eye = back(translation * -1.0);
  const V3 forward = back({0, 0, 1});
  const V3 toEye = s.localViewer ? Unit(eye - p) : forward * -1.0;

  const Rgba vertexDiffuse = Unpack(s.diffuse), vertexSpecular = Unpack(s.specularColor);
  auto source = [&](int which, const D3DCOLORVALUE& material) {
    if (s.colorVertex && s.colors && s.sources[which] == D3DMCS_COLOR1) return vertexDiffuse;
    if (s.colorVertex && s.colors && s.sources[which] == D3DMCS_COLOR2) return vertexSpecular;
    return From(material);
  };
  const Rgba cd = source(0, s.material.Diffuse), cs = source(1, s.material.Specular);
  const Rgba ca = source(2, s.material.Ambient), ce = source(3, s.material.Emissive);
  const Rgba global = Unpack(s.ambient);

  double amb[3] = {global.c[0], global.c[1], global.c[2]}, dif[3] = {}, spe[3] = {};
  auto shine = [&](const D3DLIGHT9& l) {
    V3 toLight;
    double share = 1;
    if (l.Type == D3DLIGHT_DIRECTIONAL) {
      toLight = Unit(Of(l.Direction)) * -1.0;
    } else {
      const V3 d = Of(l.Position) - p;
      const double dist = std::sqrt(Dot(d, d));
      toLight = Unit(d);
      share = dist > l.Range ? 0 : 1 / (l.Attenuation0 + l.Attenuation1 * dist + l.Attenuation2 * dist * dist);
      if (l.Type == D3DLIGHT_SPOT) {
        const double rho = Dot(Unit(Of(l.Direction)), toLight * -1.0);
        const double inner = std::cos(l.Theta / 2), outer = std::cos(l.Phi / 2);
        share *= rho > inner ? 1 : rho <= outer ? 0 : std::pow((rho - outer) / (inner - outer), l.Falloff);
      }
    }
    const double lambert = Dot(n, toLight);
    const double la[3] = {l.Ambient.r, l.Ambient.g, l.Ambient.b}, ld[3] = {l.Diffuse.r, l.Diffuse.g, l.Diffuse.b},
                 ls[3] = {l.Specular.r, l.Specular.g, l.Specular.b};
    const double highlight = lambert > 0 ? std::max(0.0, Dot(n, Unit(toLight + toEye))) : 0;
    for (int c = 0; c < 3; ++c) {
      amb[c] += la[c] * share;
      if (lambert > 0) dif[c] += ld[c] * lambert * share;
      if (highlight > 0) spe[c] += ls[c] * std::pow(highlight, s.material.Power) * share;
    }
  };
  for (const auto& [index, light] : s.lights) shine(light);
  for (size_t i = 0; i < s.enabledUnset.size(); ++i) shine(Directional({0, 0, 1}, Rgb(1, 1, 1, 0)));
  for (int c = 0; c < 3; ++c) {
    diffuseOut->c[c] = std::clamp(ce.c[c] + ca.c[c] * amb[c] + cd.c[c] * dif[c], 0.0, 1.0);
    specularOut->c[c] = s.specular ? std::clamp(cs.c[c] * spe[c], 0.0, 1.0) : 0.0;
  }
  diffuseOut->c[3] = cd.c[3];
  specularOut->c[3] = cs.c[3];
}

class GpuD3D9Lighting : public ::testing::Test {
 protected:
  void SetUp() override {
    vzplat::Gpu_SetHeadless(true);
    ASSERT_EQ(gpu.Make(64, 48), D3D_OK) << "no GL on EGL";
    device = gpu.device;
    vztest::SelectVertexColour(device);
    device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  }

  // Draws the scene's triangle on a black target and gives the pixel just inside its first vertex.
  uint32_t Draw(const Scene& s) {
    IDirect3DDevice9* d = device;
    for (DWORD i = 0; i < 16; ++i) d->LightEnable(i, FALSE);
    for (const auto& [index, light] : s.lights) {
      d->SetLight(index, &light);
      d->LightEnable(index, TRUE);
    }
    for (DWORD index : s.enabledUnset) d->LightEnable(index, TRUE);
    d->SetMaterial(&s.material);
    d->SetRenderState(D3DRS_LIGHTING, TRUE);
    d->SetRenderState(D3DRS_AMBIENT, s.ambient);
    d->SetRenderState(D3DRS_COLORVERTEX, s.colorVertex);
    static const D3DRENDERSTATETYPE kSources[4] = {D3DRS_DIFFUSEMATERIALSOURCE, D3DRS_SPECULARMATERIALSOURCE,
                                                   D3DRS_AMBIENTMATERIALSOURCE, D3DRS_EMISSIVEMATERIALSOURCE};
    for (int i = 0; i < 4; ++i) d->SetRenderState(kSources[i], s.sources[i]);
    d->SetRenderState(D3DRS_SPECULARENABLE, s.specular);
    d->SetRenderState(D3DRS_LOCALVIEWER, s.localViewer);
    d->SetRenderState(D3DRS_NORMALIZENORMALS, s.normalize);
    d->SetRenderState(D3DRS_FOGENABLE, s.fog);
    d->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    d->SetRenderState(D3DRS_FOGCOLOR, s.fogColor);
    DWORD bits;
    std::memcpy(&bits, &s.fogStart, 4);
    d->SetRenderState(D3DRS_FOGSTART, bits);
    std::memcpy(&bits, &s.fogEnd, 4);
    d->SetRenderState(D3DRS_FOGEND, bits);
    const D3DMATRIX identity = Identity();
    d->SetTransform(D3DTS_WORLD, &s.world);
    d->SetTransform(D3DTS_VIEW, &s.view);
    d->SetTransform(D3DTS_PROJECTION, &identity);
    EXPECT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);

    // The other two corners lie right of and below the first on screen: model-space offsets that
    // world x view carries to (+0.5, 0) and (0, -0.5).
    D3DMATRIX wv{};
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k) wv.m[i][j] += s.world.m[i][k] * s.view.m[k][j];
    const V3 onScreen = Times(s.position, wv, 1);
    const V3 corners[3] = {s.position, Back(wv, onScreen + V3{0.5, 0, 0}), Back(wv, onScreen + V3{0, -0.5, 0})};
    if (s.colors) {
      LitVertex v[3];
      for (int i = 0; i < 3; ++i)
        v[i] = {static_cast<float>(corners[i].x), static_cast<float>(corners[i].y), static_cast<float>(corners[i].z),
                static_cast<float>(s.normal.x), static_cast<float>(s.normal.y), static_cast<float>(s.normal.z),
                i ? 0xFF00FF00u : s.diffuse, i ? 0xFF0000FFu : s.specularColor, 0, 0, 1, 1};
      d->SetFVF(kLitFvf);
      EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(LitVertex)), D3D_OK);
    } else {
      BareVertex v[3];
      for (int i = 0; i < 3; ++i)
        v[i] = {static_cast<float>(corners[i].x), static_cast<float>(corners[i].y), static_cast<float>(corners[i].z),
                static_cast<float>(s.normal.x), static_cast<float>(s.normal.y), static_cast<float>(s.normal.z)};
      d->SetFVF(kBareFvf);
      EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(BareVertex)), D3D_OK);
    }
    const std::vector<uint32_t> p = gpu.Pixels();
    const int x = static_cast<int>((onScreen.x + 1) * 32) + 3, y = static_cast<int>((1 - onScreen.y) * 24) + 3;
    return p.empty() ? 0 : p[static_cast<size_t>(y) * 64 + x];
  }

  // The model-space point that world x view (a rotation, scaling and translation) carries to q.
  static V3 Back(const D3DMATRIX& m, V3 q) {
    const V3 r = q - V3{m.m[3][0], m.m[3][1], m.m[3][2]};
    // Solve r = x * rows by Cramer's rule.
    const V3 a{m.m[0][0], m.m[0][1], m.m[0][2]}, b{m.m[1][0], m.m[1][1], m.m[1][2]}, c{m.m[2][0], m.m[2][1], m.m[2][2]};
    const double det = Dot(a, Cross(b, c));
    return {Dot(r, Cross(b, c)) / det, Dot(a, Cross(r, c)) / det, Dot(a, Cross(b, r)) / det};
  }

  // The pixel against the equation: diffuse plus (when on) specular, then fog.
  void Expect(const Scene& s, const std::string& name) {
    Rgba diffuse{}, specular{};
    Equation(s, &diffuse, &specular);
    double rgb[3];
    const double f = s.fog ? std::clamp((s.fogEnd - Times(s.position, s.world, 1).z) / (s.fogEnd - s.fogStart), 0.0, 1.0)
                           : 1.0;
    const Rgba fogColor = Unpack(s.fogColor);
    for (int c = 0; c < 3; ++c) {
      const double lit = std::min(1.0, diffuse.c[c] + specular.c[c]);
      rgb[c] = fogColor.c[c] + (lit - fogColor.c[c]) * f;
    }
    const uint32_t want = Packed(rgb[0], rgb[1], rgb[2], diffuse.c[3]);
    const uint32_t got = Draw(s);
    for (int shift = 0; shift < 32; shift += 8)
      EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((want >> shift) & 0xFF), 2)
          << name << ": got " << std::hex << got << " want " << want;
  }

  Gpu9 gpu;
  IDirect3DDevice9* device = nullptr;
};

D3DMATERIAL9 Material(D3DCOLORVALUE diffuse, D3DCOLORVALUE ambient, D3DCOLORVALUE specular = {},
                      D3DCOLORVALUE emissive = {}, float power = 0) {
  return {diffuse, ambient, specular, emissive, power};
}

TEST_F(GpuD3D9Lighting, DirectionalPointAndSpotLightsFollowTheEquation) {
  // The vertex at (0, 0, 0.5) faces the eye (normal -z); lights in front of it.
  const D3DMATERIAL9 grey = Material(Rgb(0.8, 0.6, 0.4, 0.75), Rgb(0.5, 0.5, 1.0), {}, Rgb(0.05, 0.1, 0.0));
  struct Case {
    const char* name;
    D3DLIGHT9 light;
  };
  const Case cases[] = {
      {"directional at an angle", Directional({0.6, 0, 0.8}, Rgb(1, 0.9, 0.7), Rgb(0.2, 0.1, 0.3))},
      {"directional from behind: ambient only", Directional({0, 0.6, -0.8}, Rgb(1, 1, 1), Rgb(0.3, 0.3, 0.3))},
      {"point with three attenuation terms", Point({0.3, 0.2, -0.4}, Rgb(1, 1, 1), 5, 0.5f, 0.4f, 0.3f, Rgb(0.2, 0.2, 0))},
      {"point three units away: the distance squared counts", Point({1.0, 1.0, -2.2}, Rgb(0.5, 0.6, 0.7), 10, 0.2f, 0.1f, 0.05f)},
      {"point out of range: not even its ambient", Point({0.3, 0.2, -0.4}, Rgb(1, 1, 1), 0.9f, 1, 0, 0, Rgb(0.5, 0.5, 0.5))},
      {"spot inside the inner cone", Spot({0, 0, -1}, {0, 0, 1}, Rgb(0.9, 0.8, 0.7), 0.4f, 1.0f, 2)},
      {"spot in the penumbra with falloff 2", Spot({0, 0, -1}, Unit({0.4, 0, 1}), Rgb(1, 1, 1), 0.4f, 1.2f, 2)},
      {"spot in the penumbra with falloff 0.5", Spot({0, 0, -1}, Unit({0.4, 0, 1}), Rgb(1, 1, 1), 0.4f, 1.2f, 0.5f)},
      {"spot outside the outer cone", Spot({0, 0, -1}, Unit({1, 0, 1}), Rgb(1, 1, 1), 0.4f, 1.0f, 1)},
      // Directions are taken as directions whatever their length; the range is a distance.
      {"directional given at twice its length", Directional({1.2, 0, 1.6}, Rgb(0.5, 0.45, 0.35), Rgb(0.2, 0.1, 0.3))},
      {"spot given at twice its length", Spot({0, 0, -1}, Unit({0.4, 0, 1}) * 2.0, Rgb(1, 1, 1), 0.4f, 1.2f, 2)},
      {"point three away with range 2: nothing", Point({0, 0, -2.5}, Rgb(1, 1, 1), 2, 1, 0, 0, Rgb(0.5, 0.5, 0.5))},
  };
  for (const Case& c : cases) {
    Scene s;
    s.material = grey;
    s.ambient = 0x00302010;
    s.colorVertex = FALSE;
    s.lights = {{2, c.light}};
    Expect(s, c.name);
  }
  // Several lights add up; the spot edge-on factors multiply the point attenuation; a light enabled
  // without being set shines white along +z (from behind this vertex: nothing), and a disabled one
  // counts for nothing.
  Scene s;
  s.material = grey;
  s.colorVertex = FALSE;
  s.lights = {{0, Directional({0.6, 0, 0.8}, Rgb(0.3, 0.2, 0.1))},
              {3, Point({-0.3, 0.2, -0.4}, Rgb(0.4, 0.5, 0.6), 5, 0.5f, 0.4f, 0.3f, Rgb(0.1, 0.1, 0.1))},
              {7, Spot({0, 0, -1}, Unit({0.4, 0, 1}), Rgb(0.5, 0.5, 0.5), 0.4f, 1.2f, 2)}};
  s.enabledUnset = {9};
  Expect(s, "three lights and a default one");
  s.normal = {0, 0, 1};
  s.lights.clear();
  Expect(s, "the default light on a normal along +z");
}

TEST_F(GpuD3D9Lighting, ColourSourcesTakeVertexColoursOnlyWhenThereAndAllowed) {
  Scene base;
  base.material = Material(Rgb(0.2, 0.4, 0.6, 0.5), Rgb(0.3, 0.3, 0.3), Rgb(0.5, 0.5, 0.5), Rgb(0.1, 0.0, 0.2), 4);
  base.ambient = 0x00404040;
  base.diffuse = 0xC0FF8040;
  base.specularColor = 0x8020A0E0;
  base.specular = true;
  base.lights = {{0, Directional(Unit({0.5, -0.3, 0.8}), Rgb(0.9, 0.9, 0.9), Rgb(0.1, 0.2, 0.3), Rgb(1, 1, 1))}};
  struct Case {
    const char* name;
    DWORD colorVertex;
    DWORD sources[4];
    bool colors;
  };
  const Case cases[] = {
      {"diffuse and specular from the vertex", TRUE, {D3DMCS_COLOR1, D3DMCS_COLOR2, D3DMCS_MATERIAL, D3DMCS_MATERIAL}, true},
      {"ambient from the first colour, emissive from the second", TRUE,
       {D3DMCS_MATERIAL, D3DMCS_MATERIAL, D3DMCS_COLOR1, D3DMCS_COLOR2}, true},
      {"sources crossed over", TRUE, {D3DMCS_COLOR2, D3DMCS_COLOR1, D3DMCS_COLOR2, D3DMCS_COLOR1}, true},
      {"vertex colours off: the material", FALSE, {D3DMCS_COLOR1, D3DMCS_COLOR2, D3DMCS_COLOR1, D3DMCS_COLOR2}, true},
      {"no colours in the vertex: the material", TRUE, {D3DMCS_COLOR1, D3DMCS_COLOR2, D3DMCS_COLOR1, D3DMCS_COLOR2}, false},
  };
  for (const Case& c : cases) {
    Scene s = base;
    s.colorVertex = c.colorVertex;
    std::memcpy(s.sources, c.sources, sizeof s.sources);
    s.colors = c.colors;
    Expect(s, c.name);
  }
}

TEST_F(GpuD3D9Lighting, SpecularHighlightsFollowTheViewerAndTheSwitch) {
  Scene s;
  s.material = Material(Rgb(0.3, 0.3, 0.3), Rgb(0, 0, 0), Rgb(0.9, 0.7, 0.5), {}, 6);
  s.colorVertex = FALSE;
  s.position = {-0.4, 0.3, 0.5};
  s.normal = Unit({0.3, 0, -1});
  // Attenuation halves the light, highlight included.
  s.lights = {{1, Point({0.4, 0.1, -0.6}, Rgb(0.5, 0.5, 0.5), 10, 2, 0, 0)}};
  s.lights[0].second.Specular = Rgb(1, 1, 1);
  for (bool local : {true, false})
    for (bool on : {true, false}) {
      s.localViewer = local;
      s.specular = on;
      Expect(s, std::string(local ? "local viewer" : "distant viewer") + (on ? ", specular on" : ", specular off"));
    }
  // A light behind the surface gives no highlight, whatever the half vector.
  s.specular = true;
  s.lights[0].second.Position = {-0.4f, 0.3f, 1.5f};
  Expect(s, "light behind the surface");
}

TEST_F(GpuD3D9Lighting, NormalsTurnWithTheWorldAndViewAndAreNormalisedOnRequest) {
  Scene base;
  base.material = Material(Rgb(1, 1, 1), Rgb(0, 0, 0));
  base.colorVertex = FALSE;
  base.lights = {{0, Directional(Unit({0.5, 0.4, 0.75}), Rgb(1, 1, 1))}};
  base.normal = Unit({0.6, 0.2, -1});
  // A world that stretches x by 2, squeezes y by half and turns 30 degrees about z (determinant 1):
  // a normal must turn the other way from its surface's stretch.
  D3DMATRIX world = Identity();
  const double c = std::cos(0.5236), s = std::sin(0.5236);
  world.m[0][0] = static_cast<float>(2 * c);
  world.m[0][1] = static_cast<float>(2 * s);
  world.m[1][0] = static_cast<float>(-0.5 * s);
  world.m[1][1] = static_cast<float>(0.5 * c);
  world.m[3][0] = 0.1f;
  for (bool normalize : {true, false}) {
    Scene sc = base;
    sc.world = world;
    sc.normalize = normalize;
    Expect(sc, normalize ? "stretched world, normalised" : "stretched world, not normalised");
  }
  // A world that doubles x and y: the normal shrinks where the surface stretches, and keeps that
  // length unless normalising is on.
  for (bool normalize : {true, false}) {
    Scene sc = base;
    sc.world = Identity();
    sc.world.m[0][0] = sc.world.m[1][1] = 2.0f;
    sc.normalize = normalize;
    Expect(sc, normalize ? "doubled world, normalised" : "doubled world, not normalised");
  }
  // A normal of half length is used as it is unless normalising is on.
  for (bool normalize : {true, false}) {
    Scene sc = base;
    sc.normal = base.normal * 0.5;
    sc.normalize = normalize;
    Expect(sc, normalize ? "short normal, normalised" : "short normal, as it is");
  }
  // A view that turns and moves the scene: lights stay where the world has them, and the local
  // viewer sits at the camera. World = the view's inverse keeps the triangle where it was on screen.
  Scene sc = base;
  sc.material = Material(Rgb(0.6, 0.6, 0.6), Rgb(0, 0, 0), Rgb(1, 1, 1), {}, 5);
  sc.specular = true;
  sc.lights = {{0, Point({1.2, -0.5, 2.0}, Rgb(0.7, 0.7, 0.7), 10, 1, 0, 0)},
               {1, Directional(Unit({0.2, -0.4, 0.9}), Rgb(0.3, 0.2, 0.4))}};
  sc.lights[0].second.Specular = Rgb(0.8, 0.8, 0.8);
  const double a = 0.7;  // about y
  D3DMATRIX view = Identity();
  view.m[0][0] = static_cast<float>(std::cos(a));
  view.m[0][2] = static_cast<float>(-std::sin(a));
  view.m[2][0] = static_cast<float>(std::sin(a));
  view.m[2][2] = static_cast<float>(std::cos(a));
  view.m[3][0] = 0.3f;
  view.m[3][1] = -0.2f;
  view.m[3][2] = 1.1f;
  D3DMATRIX inverse = Identity();  // transposed rotation, then the translation taken back
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) inverse.m[i][j] = view.m[j][i];
  const V3 t = Times({view.m[3][0], view.m[3][1], view.m[3][2]}, inverse, 0) * -1.0;
  inverse.m[3][0] = static_cast<float>(t.x);
  inverse.m[3][1] = static_cast<float>(t.y);
  inverse.m[3][2] = static_cast<float>(t.z);
  sc.view = view;
  sc.world = inverse;
  Expect(sc, "turned and moved view");
}

TEST_F(GpuD3D9Lighting, VertexFogMixesTheLitColourAfterTheSpecular) {
  Scene s;
  s.material = Material(Rgb(0.7, 0.5, 0.3), Rgb(0.2, 0.2, 0.2), Rgb(1, 1, 1), {}, 2);
  s.ambient = 0x00202020;
  s.colorVertex = FALSE;
  s.specular = true;
  s.lights = {{0, Directional({0, 0, 1}, Rgb(1, 1, 1), {}, Rgb(0.3, 0.3, 0.3))}};
  s.fog = true;
  s.fogStart = 0.2f;
  s.fogEnd = 0.9f;
  s.fogColor = 0x002060A0;
  Expect(s, "linear fog at a depth of 0.5");
}

TEST_F(GpuD3D9Lighting, LightingOffPassesTheVertexColoursAndPretransformedVerticesAreNeverLit) {
  Scene s;
  s.material = Material(Rgb(0, 0, 0), Rgb(0, 0, 0));
  s.diffuse = 0xFF336699;
  const uint32_t lit = Draw(s);  // black material, no light: black
  EXPECT_EQ(lit & 0xFFFFFF, 0u);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  LitVertex v[3] = {{0, 0, 0.5f, 0, 0, -1, 0xFF336699, 0, 0, 0, 1, 1},
                    {0.5f, 0, 0.5f, 0, 0, -1, 0xFF336699, 0, 0, 0, 1, 1},
                    {0, -0.5f, 0.5f, 0, 0, -1, 0xFF336699, 0, 0, 0, 1, 1}};
  device->SetFVF(kLitFvf);
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(LitVertex));
  EXPECT_EQ(gpu.Pixels()[27 * 64 + 35], 0xFF336699u);
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  vztest::Quad9(device, 4.5f, 4.5f, 10.5f, 10.5f, 0xFF996633);
  EXPECT_EQ(gpu.Pixels()[6 * 64 + 6], 0xFF996633u);
}

}  // namespace
