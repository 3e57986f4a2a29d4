// The graph filters' pixel programs. The packer makes one program per file name of the filter
// archive, choosing the kind with FILTER and its variant with PMA (premultiplied colours) and the
// kind's own switches. Colours are read as bytes and worked on with the software filters' integer
// arithmetic, so the hardware gives the software's pixels; the constants come in the rows R[n] of
// the filter buffer.

#ifdef VZ_D3D9
// Direct3D 9: the registers are the pixel register file; the coordinate sets come as four components.
uniform vec4 PSF[224];
#define R PSF
#define VZ_COORDS vec4
#define TEXC(v) (v).xy
#else
layout(std140) uniform PSCB3 { vec4 R[80]; };
#define VZ_COORDS vec2
#define TEXC(v) (v)
#endif
uniform sampler2D PSTex0;
uniform sampler2D PSTex1;
uniform sampler2D PSTex2;
layout(location = 0) out vec4 Target0;

in VZ_COORDS vsTex0;
in VZ_COORDS vsTex1;
#if defined(MULTI_TAP)
in VZ_COORDS vsTex2;
in VZ_COORDS vsTex3;
in VZ_COORDS vsTex4;
in VZ_COORDS vsTex5;
in VZ_COORDS vsTex6;
in VZ_COORDS vsTex7;
#endif
#define TEX0 TEXC(vsTex0)
#define TEX1 TEXC(vsTex1)
#define TEX2 TEXC(vsTex2)
#define TEX3 TEXC(vsTex3)
#define TEX4 TEXC(vsTex4)
#define TEX5 TEXC(vsTex5)
#define TEX6 TEXC(vsTex6)
#define TEX7 TEXC(vsTex7)

// Where the registers of the layouts that differ between the back ends lie: the Gauss weights, tap
// offsets and integer-destination flag; the channel mix's selectors.
#ifdef VZ_D3D9
#define GAUSS_W(k) R[1 + (k) / 4][(k) % 4]
#define GAUSS_O(k) R[5 + (k)].xy
#define GAUSS_HORIZONTAL (R[6].x != 0.0)
#define GAUSS_BYTES R[21].x
#define MIX_SELECTORS R[1]
#else
#define GAUSS_W(k) R[(k) / 4][(k) % 4]
#define GAUSS_O(k) (((k) & 1) != 0 ? R[4 + (k) / 2].zw : R[4 + (k) / 2].xy)
#define GAUSS_HORIZONTAL (R[4].z != 0.0)
#define GAUSS_BYTES R[12].x
#define MIX_SELECTORS R[0]
#endif
#ifndef HSB_PASS
#define HSB_PASS 0
#endif

#ifndef PMA
#define PMA 0
#endif

ivec4 Bytes(vec4 c) { return ivec4(floor(clamp(c, 0.0, 1.0) * 255.0 + 0.5)); }
vec4 Colour(ivec4 b) { return vec4(clamp(b, 0, 255)) / 255.0; }
// The byte tables of premultiplied images.
int Mul(int c, int a) { return c * a / 255; }
int Div(int c, int a) { return a == 0 ? 0 : min(255, c * 255 / a); }
// Division truncating toward zero whatever the signs.
int Quot(int n, int d) {
  int q = abs(n) / abs(d);
  return (n < 0) != (d < 0) ? -q : q;
}
ivec4 Unpremul(ivec4 p) { return PMA != 0 ? ivec4(Div(p.r, p.a), Div(p.g, p.a), Div(p.b, p.a), p.a) : p; }
ivec4 Premul(ivec4 p) { return PMA != 0 ? ivec4(Mul(p.r, p.a), Mul(p.g, p.a), Mul(p.b, p.a), p.a) : p; }
// Luminance on the scale 4096, as the software filters weigh it.
int Luminance(ivec3 c) { return 1224 * c.r + 2404 * c.g + 466 * c.b; }
// A colour component 0..1 as the software makes a byte of it (truncated).
int ByteOf(float c) {
  float v = c * 255.0;
  return v <= 0.0 ? 0 : v >= 255.0 ? 255 : int(v);
}
ivec4 Source() { return Bytes(texture(PSTex0, TEX0)); }

// ---- The HSL model of the tone filters ----

int Tone(int c, int s, int t) {
  c += ((128 - c) * (256 - s)) >> 8;
  c = t <= 128 ? (2 * t * c) >> 8 : c + (((255 - c) * (t - 128) * 2) >> 8);
  return min(c, 255);
}
ivec3 HueColour(int h) {
  int f = h & 255;
  int sextant = h >> 8;
  if (sextant == 0) return ivec3(255, f, 0);
  if (sextant == 1) return ivec3(255 - f, 255, 0);
  if (sextant == 2) return ivec3(0, 255, f);
  if (sextant == 3) return ivec3(0, 255 - f, 255);
  if (sextant == 4) return ivec3(f, 0, 255);
  return ivec3(255, 0, 255 - f);
}

#if FILTER == 1  // Mono
void main() {
  ivec4 p = Source();
  int y = Luminance(p.rgb);
  ivec3 offset = ivec3(R[1].xyz * 255.0 * 4096.0);
  Target0 = Colour(ivec4(clamp((y + offset) >> 12, 0, 255), p.a));
}

#elif FILTER == 2  // BrightClip: GREATER, FILL
void main() {
  ivec4 p = Source();
  int limit = int(R[0].x * 255.0 * 4096.0);
  int lum = Luminance(Unpremul(p).rgb);
  bool clipped = GREATER != 0 ? lum > limit : lum < limit;
  if (!clipped) {
    Target0 = Colour(p);
  } else {
#if FILL
    Target0 = Colour(Premul(ivec4(ByteOf(R[2].x), ByteOf(R[2].y), ByteOf(R[2].z), ByteOf(R[2].w))));
#else
    discard;
#endif
  }
}

#elif FILTER == 3  // BrightnessScale
void main() {
  ivec4 p = Unpremul(Source());
  int lo = int(floor(R[0].x * 255.0 + 0.5));
  int range = int(floor(255.0 / R[0].y + 0.5));
  int k = 1044480 / range;
  int mx = max(p.r, max(p.g, p.b)), mn = min(p.r, min(p.g, p.b));
  int sum = mx + mn, d = mx - mn, l = sum >> 1;
  int s = d == 0 ? 0 : (d * 256) / (l <= 128 ? sum : 512 - sum);
  ivec3 pure = ivec3(255, 0, 0);
  if (d != 0) {
    int qr = ((mx - p.r) * 256) / d, qg = ((mx - p.g) * 256) / d, qb = ((mx - p.b) * 256) / d;
    if (p.r == mx)
      pure = qb > qg ? ivec3(255, qb - qg, 0) : ivec3(255, 0, qg - qb);
    else if (p.g == mx)
      pure = qr > qb ? ivec3(0, 255, qr - qb) : ivec3(qb - qr, 255, 0);
    else
      pure = qg > qr ? ivec3(qg - qr, 0, 255) : ivec3(0, qr - qg, 255);
  }
  int t = clamp(((l - lo) * k) >> 12, 0, 255);
  Target0 = Colour(Premul(ivec4(Tone(pure.r, s, t), Tone(pure.g, s, t), Tone(pure.b, s, t), p.a)));
}

#elif FILTER == 4  // Hsb: HLOCK sets the hue; HSB_PASS 1 only changes the brightness (into a work graph
                   // of straight colours) and 2 the hue and saturation of that, 0 both at once
void main() {
#if HSB_PASS == 2
  ivec4 p = Source();
  ivec3 c = p.rgb;
#else
  ivec4 p = Unpremul(Source());
  int l = int(R[0].z * 256.0);
  ivec3 c = l > 0 ? p.rgb + (((255 - p.rgb) * l) >> 8) : (p.rgb * (l + 256)) >> 8;
#endif
#if HSB_PASS == 1
  Target0 = Colour(ivec4(c, p.a));
}
#else
  int h = int(R[0].x * 256.0);
  int sat = int(R[0].y * 256.0);
#if HLOCK
  if (h >= 1536) h -= 1536;
#endif
  int mx = max(c.r, max(c.g, c.b)), mn = min(c.r, min(c.g, c.b));
  int sum = mx + mn, d = mx - mn, lightness = sum >> 1;
  ivec3 o;
  if (d == 0) {
    int v = Tone(128, 256, lightness);
    o = ivec3(v);
  } else {
    int s = (d * 256) / (lightness <= 128 ? sum : 512 - sum);
    int hue = h;
#if !HLOCK
    int hr = ((mx - c.r) * 256) / d, hg = ((mx - c.g) * 256) / d, hb = ((mx - c.b) * 256) / d;
    int own = c.r == mx ? hb - hg : c.g == mx ? 512 + hr - hb : 1024 + hg - hr;
    if (own < 0) own += 1536;
    hue = own + h;
    if (hue < 0) hue += 1536;
    if (hue >= 1536) hue -= 1536;
#endif
    int s2 = min(256, ((sat + 256) * s) >> 8);
    ivec3 pure = HueColour(clamp(hue, 0, 1535));
    o = ivec3(Tone(pure.r, s2, lightness), Tone(pure.g, s2, lightness), Tone(pure.b, s2, lightness));
  }
  Target0 = Colour(Premul(ivec4(o, p.a)));
}
#endif

#elif FILTER == 5  // Invert
void main() {
  ivec4 p = Source();
  if (PMA != 0)
    Target0 = Colour(Premul(ivec4(255 - Unpremul(p).rgb, p.a)));
  else
    Target0 = Colour(ivec4(255 - p.rgb, p.a));
}

#elif FILTER == 6  // Level: the gamma curve in the second texture, one value per texel
int LevelOf(int c, int lo, int range, int outLo, int outRange) {
  int t;
  if (range == 0) {
    t = c <= lo ? 0 : 255;
  } else {
    t = clamp(((c - lo) * 256) / range, 0, 255);
    if (c < lo) t = 0;
  }
  int g = Bytes(texelFetch(PSTex1, ivec2(t, 0), 0)).r;
  return (g * outRange + outLo * 256) >> 8;
}
void main() {
  ivec4 p = Unpremul(Source());
  // The levels arrive as whole steps of 1 / 255: the software's truncation of each is redone.
  float lo01 = R[0].x;
  float hi01 = floor((R[0].x + (R[0].y > 0.0 ? 1.0 / R[0].y : 0.0)) * 255.0 + 0.5) / 255.0;
  int lo = int(lo01 * 255.0);
  int range = int(hi01 * 255.0) - lo;
  int outLo = int(R[0].z * 255.0);
  int outRange = int(R[0].w * 255.0) - outLo;
  ivec3 o = ivec3(LevelOf(p.r, lo, range, outLo, outRange), LevelOf(p.g, lo, range, outLo, outRange),
                  LevelOf(p.b, lo, range, outLo, outRange));
  Target0 = Colour(Premul(ivec4(o, p.a)));
}

#elif FILTER == 7  // TwoColor
ivec4 FillColour(vec4 c) { return Premul(ivec4(ByteOf(c.x), ByteOf(c.y), ByteOf(c.z), ByteOf(c.w))); }
void main() {
  ivec4 p = Source();
  int limit = int(floor(R[0].w * 255.0 + 0.5)) * 4096;
  Target0 = Colour(Luminance(Unpremul(p).rgb) < limit ? FillColour(R[1]) : FillColour(R[2]));
}

#elif FILTER == 8  // GradientMap: REVERSE; the map graph's width in R[1].x
void main() {
  ivec4 p = Source();
  int i = Luminance(Unpremul(p).rgb) >> 12;
  int x = (((REVERSE != 0) ? 255 - i : i) * int(R[1].x)) >> 8;
  ivec4 m = Bytes(texelFetch(PSTex1, ivec2(x, 0), 0));
  Target0 = Colour(Premul(m));
}

#elif FILTER == 9  // Replacement
void main() {
  ivec4 p = Source();
  ivec4 target = Bytes(R[0]);
  ivec4 replacement = Bytes(R[1]);
  bool match = PMA != 0 ? p.a == target.a && Unpremul(p).rgb == target.rgb : p == target;
  Target0 = Colour(match ? Premul(replacement) : p);
}

#elif FILTER == 10  // PremultipliedAlpha
void main() {
  ivec4 p = Source();
  Target0 = Colour(ivec4((p.rgb * p.a) >> 8, p.a));
}

#elif FILTER == 11  // InterpolatedAlpha
void main() {
  ivec4 p = Source();
  Target0 = p.a == 0 ? vec4(0.0) : Colour(ivec4(min(ivec3(255), p.rgb * 255 / p.a), p.a));
}

#elif FILTER == 12  // YuvToRgb: CHROMA (a chroma graph in the second texture), RRA (alpha from the right half);
                    // R[1].x 1 for a movie player's luminance plane, R[1].y 1 for its chroma plane
int YuvByte(int v) { return v < 0 ? 0 : v > 255 * 32768 ? 255 : v >> 15; }
ivec2 Chroma(vec2 at) {
#if CHROMA
  ivec2 size = textureSize(PSTex1, 0);
  ivec2 c = clamp(ivec2(floor(at * vec2(size))), ivec2(0), size - 1);
  ivec4 uv = Bytes(texelFetch(PSTex1, c, 0));
  return ivec2((R[1].y != 0.0 ? uv.r : uv.b) - 128, uv.g - 128);
#else
  return ivec2(0);
#endif
}
// The movie players' planes hold video-range samples: their own colour conversion's factors, in
// single precision, truncated.
int VideoByte(float v) { return clamp(int(v), 0, 255); }
void main() {
  ivec2 uv = Chroma(TEX0 * R[0].xy);
  // A colour graph holds the luminance in blue (and U, V in blue and green), a plane in its first
  // channels.
  // Without a chroma graph or the right half no register is written: a colour graph then.
  bool plane = (CHROMA != 0 || RRA != 0) && R[1].x != 0.0;
  int luma = plane ? Source().r : Source().b;
#if RRA
  ivec4 right = Bytes(texture(PSTex0, TEX0 + vec2(R[0].z, 0.0)));
  int lumaA = plane ? right.r : right.b;
  int vA = Chroma(TEX0 * R[0].xy + vec2(R[0].w, 0.0)).y;
#endif
  if (plane) {
    float y = float(luma - 16) * 1.164, u = float(uv.x), v = float(uv.y);
    int alpha = 255;
#if RRA
    alpha = VideoByte(float(vA) * 1.596 + float(lumaA - 16) * 1.164);
#endif
    Target0 = Colour(ivec4(VideoByte(v * 1.596 + y), VideoByte(y - u * 0.391 - v * 0.813), VideoByte(u * 2.018 + y),
                           alpha));
    return;
  }
  int y = luma * 32768;
  int alpha = 255;
#if RRA
  alpha = YuvByte(lumaA * 32768 + vA * 45940);
#endif
  Target0 = Colour(ivec4(YuvByte(y + uv.y * 45940), YuvByte(y - uv.x * 11272 - uv.y * 23396),
                         YuvByte(y + uv.x * 58064), alpha));
}

#elif FILTER == 13  // FloatColorScale
void main() { Target0 = texture(PSTex0, TEX0) * R[0] + R[1]; }

#elif FILTER == 14  // Gauss: TAPS weights in R[0..3], tap offsets two to a row from R[4]; R[12].x 1 for an
                    // integer destination
ivec4 Texel(ivec2 at, ivec2 size) { return Bytes(texelFetch(PSTex0, clamp(at, ivec2(0), size - 1), 0)); }
vec4 Tap(int k, float sign) {
  return texture(PSTex0, TEX0 + sign * GAUSS_O(k));
}
void main() {
  if (GAUSS_BYTES != 0.0) {
    // The software's fixed-point sum over bytes: each texel fetched whole (at the edges the last one,
    // as the clamping sampler gives it), the pairs' sum halved and the whole truncated.
    ivec2 size = textureSize(PSTex0, 0);
    ivec2 at = ivec2(floor(TEX0 * vec2(size)));
    ivec2 step = GAUSS_HORIZONTAL ? ivec2(1, 0) : ivec2(0, 1);
    ivec4 pairs = ivec4(0);
    for (int k = 1; k < TAPS; ++k) {
      int w = int(GAUSS_W(k) * 65536.0);
      ivec2 near = step * (2 * k - 1), far = step * (2 * k);
      ivec4 q = Texel(at - near, size) + Texel(at - far, size) + Texel(at + near, size) + Texel(at + far, size);
      pairs += w * q;
    }
    ivec4 centre = Texel(at, size) * int(GAUSS_W(0) * 65536.0);
    Target0 = Colour((centre + (pairs >> 1)) >> 16);
    return;
  }
  // Float colours (shadow maps): the weighted pairs as the bilinear samples between them give them.
  vec4 sum = Tap(0, 1.0) * GAUSS_W(0);
  for (int k = 1; k < TAPS; ++k) sum += GAUSS_W(k) * (Tap(k, 1.0) + Tap(k, -1.0));
  Target0 = sum;
}

#elif FILTER == 15  // DownScale: DIVISOR; each output pixel the box average of its block
void main() {
  // The coordinate is the block's centre, a texel edge: rounded, as a floor would take the texel
  // left of or above it wherever the interpolation lands a little short.
  ivec2 size = textureSize(PSTex0, 0);
  ivec2 first = ivec2(floor(TEX0 * vec2(size) + 0.5)) - ivec2(DIVISOR / 2);
  ivec4 sum = ivec4(0);
  for (int j = 0; j < DIVISOR; ++j)
    for (int i = 0; i < DIVISOR; ++i)
      sum += Bytes(texelFetch(PSTex0, clamp(first + ivec2(i, j), ivec2(0), size - 1), 0));
  int shift = DIVISOR == 2 ? 2 : DIVISOR == 4 ? 4 : 6;
  Target0 = Colour(sum >> shift);
}

#elif FILTER == 16  // Bicubic: the 4 x 4 texels around the sample, Keys' kernel with a = -0.5
float Cubic(float x) {
  x = abs(x);
  if (x < 1.0) return (1.5 * x - 2.5) * x * x + 1.0;
  if (x < 2.0) return ((-0.5 * x + 2.5) * x - 4.0) * x + 2.0;
  return 0.0;
}
void main() {
  // Every texel and its weight come from the one position of the first tap (1.5 texels before the
  // sample's): the other pairs land on texel edges wherever the sample lands on a texel centre, and a
  // pair rounded to the other side there would give a weight to the wrong texel.
  vec2 at = TEX0 * R[0].xy + 1.0;
  vec2 base = floor(at);
  vec2 f = at - base;
  ivec2 first = ivec2(base) - 1;
  ivec2 last = textureSize(PSTex0, 0) - 1;
  vec4 sum = vec4(0.0);
  for (int j = 0; j < 4; ++j) {
    float wy = Cubic(float(j - 1) - f.y);
    for (int i = 0; i < 4; ++i)
      sum += wy * Cubic(float(i - 1) - f.x) * texelFetch(PSTex0, clamp(first + ivec2(i, j), ivec2(0), last), 0);
  }
  Target0 = clamp(sum, 0.0, 1.0);
}

#elif FILTER == 17  // Lanczos3: the 6 x 6 texels around the sample
float Lanczos(float x) {
  x = abs(x);
  if (x < 1e-5) return 1.0;
  if (x >= 3.0) return 0.0;
  float px = 3.14159265358979 * x;
  return 3.0 * sin(px) * sin(px / 3.0) / (px * px);
}
void main() {
  // As the bicubic: all from the first tap's position, 0.5 texels left of and 2.5 above the sample's.
  vec2 at = TEX0 * R[0].xy + vec2(0.0, 2.0);
  vec2 base = floor(at);
  vec2 f = at - base;
  ivec2 first = ivec2(base) - 2;
  ivec2 last = textureSize(PSTex0, 0) - 1;
  vec4 sum = vec4(0.0);
  float total = 0.0;
  for (int j = 0; j < 6; ++j) {
    float wy = Lanczos(float(j - 2) - f.y);
    for (int i = 0; i < 6; ++i) {
      float w = wy * Lanczos(float(i - 2) - f.x);
      sum += w * texelFetch(PSTex0, clamp(first + ivec2(i, j), ivec2(0), last), 0);
      total += w;
    }
  }
  Target0 = clamp(sum / total, 0.0, 1.0);
}

#elif FILTER == 18  // Blend: OP, the blend graph in the second texture, the ratio in R[0].x
int LightMix(int s, int b) { return min(255, ((((256 - b) * s + b * 256) * 2) >> 8) - 255); }
int Op(int s, int b) {
#if OP == 0
  return b;
#elif OP == 2
  return (b * s) >> 8;
#elif OP == 3
  return max(0, s - b);
#elif OP == 4
  return min(255, s + b);
#elif OP == 5
  return min(255, 255 - (((255 - b) * (255 - s)) >> 8));
#elif OP == 6
  return s < 128 ? (2 * s * b) >> 8 : LightMix(s, b);
#elif OP == 7
  return b < 255 ? min(255, s * 256 / (255 - b)) : 255;
#elif OP == 8
  return max(0, Quot((s - 255) * 256, b + 1) + 255);
#elif OP == 9
  return min(s, b);
#elif OP == 10
  return max(s, b);
#elif OP == 11
  float bf = float(b) / 255.0;
  float e = b < 128 ? 2.0 * (1.0 - bf) : 0.5 / bf;
  return clamp(int(pow(float(s) / 255.0, e) * 255.0), 0, 255);
#elif OP == 12
  return b < 128 ? (2 * s * b) >> 8 : LightMix(s, b);
#elif OP == 13
  return min(255, (((128 - b) * s + b * 128) * 2) >> 8);
#else
  return s;
#endif
}
void main() {
  ivec4 sp = Source();
  ivec4 bp = Bytes(texture(PSTex1, TEX1));
  int ratio = int(R[0].x * 256.0);
  int sa = sp.a, ba = bp.a;
  ivec3 s = Unpremul(sp).rgb, b = Unpremul(bp).rgb;
  ivec3 c;
  int alpha = sa;
#if OP <= 13
  int k = ba * ratio;
  c = ivec3(((Op(s.r, b.r) - s.r) * k + s.r * 65536) >> 16, ((Op(s.g, b.g) - s.g) * k + s.g * 65536) >> 16,
            ((Op(s.b, b.b) - s.b) * k + s.b * 65536) >> 16);
#elif OP == 16
  int m = (ba * sa) >> 8;
  alpha = ((m - sa) * ratio * 255 + sa * 65536) >> 16;
  c = s;
#else
  int bw = (ba * ratio) >> 8;
  int a = sa * (256 - bw) + bw * 256;
#if OP == 14
  if (a == 0) {
    Target0 = vec4(0.0);
    return;
  }
  c = (s * sa * (256 - bw) + b * bw * 256) / a;
  alpha = a >> 8;
#else
  alpha = a >> 8;
  if (alpha == 0) {
    Target0 = vec4(0.0);
    return;
  }
  c = min(ivec3(255), (b * bw + s * sa) / alpha);
#endif
#endif
  Target0 = Colour(Premul(ivec4(c, alpha)));
}

#elif FILTER == 19  // The channel mix: SEL_R..SEL_A name the channel of each output (0-3 the source, 4-7 the
                    // blend graph); SELECTORS_FROM_REGISTER takes them from R[0] (each + 0.5), any other
                    // selector giving 0
int Pick(ivec4 s, ivec4 b, int sel) {
  if (sel < 0 || sel > 7) return 0;
  ivec4 from = sel < 4 ? s : b;
  int c = sel & 3;
  return c == 0 ? from.r : c == 1 ? from.g : c == 2 ? from.b : from.a;
}
void main() {
  ivec4 s = Source();
  ivec4 b = Bytes(texture(PSTex1, TEX1));
#if SELECTORS_FROM_REGISTER
  ivec4 sel = ivec4(floor(MIX_SELECTORS));
#else
  ivec4 sel = ivec4(SEL_R, SEL_G, SEL_B, SEL_A);
#endif
  Target0 = Colour(ivec4(Pick(s, b, sel.x), Pick(s, b, sel.y), Pick(s, b, sel.z), Pick(s, b, sel.w)));
}

#elif FILTER == 20  // SSAO, pass 0: the occlusion of each pixel from the depth (second texture), the
                    // kernel R[10..73] turned by the 4 x 4 noise (third texture)
// R[0] = (radius, bias, intensity, unused), R[1] = (near, far, texture width, height), R[6..9] the
// inverse projection's columns, R[2..5] the projection's.
mat4 Columns(int first) { return mat4(R[first], R[first + 1], R[first + 2], R[first + 3]); }
vec3 ViewPosition(vec2 uv) {
  float depth = texture(PSTex1, uv).r;
  vec4 clip = vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth, 1.0);
  // The rows hold the matrix's columns: the row-vector product is the column-vector one of the transpose.
  vec4 view = clip * Columns(6);
  return view.xyz / view.w;
}
void main() {
  vec3 p = ViewPosition(TEX0);
  vec3 dx = dFdx(p), dy = dFdy(p);
  vec3 n = normalize(cross(dy, dx));
  if (any(isnan(n))) n = vec3(0.0, 0.0, -1.0);
  vec2 noiseAt = gl_FragCoord.xy / 4.0;
  vec3 random = vec3(texture(PSTex2, noiseAt).r * 2.0 - 1.0, texture(PSTex2, noiseAt.yx).r * 2.0 - 1.0, 0.0);
  vec3 t = normalize(random - n * dot(random, n) + vec3(1e-4, 0.0, 0.0));
  vec3 bt = cross(n, t);
  mat3 basis = mat3(t, bt, n);
  float radius = R[0].x > 0.0 ? R[0].x : 0.5;
  float occlusion = 0.0;
  for (int i = 0; i < 64; ++i) {
    vec3 at = p + basis * R[10 + i].xyz * radius;
    vec4 clip = vec4(at, 1.0) * Columns(2);
    vec2 uv = vec2(clip.x / clip.w * 0.5 + 0.5, 0.5 - clip.y / clip.w * 0.5);
    float sceneZ = ViewPosition(uv).z;
    float range = smoothstep(0.0, 1.0, radius / max(abs(p.z - sceneZ), 1e-5));
    occlusion += (sceneZ <= at.z - R[0].y ? 1.0 : 0.0) * range;
  }
  float a = clamp(1.0 - occlusion / 64.0 * max(R[0].z, 0.0), 0.0, 1.0);
  Target0 = vec4(a, a, a, 1.0);
}

#elif FILTER == 21  // SSAO, pass 1: the occlusion blurred over 4 x 4 pixels of like depth (R[0].x apart at most)
void main() {
  vec2 texel = 1.0 / R[1].xy;
  float centre = texture(PSTex1, TEX1).r;
  float sum = 0.0, count = 0.0;
  for (int j = -2; j < 2; ++j)
    for (int i = -2; i < 2; ++i) {
      vec2 o = (vec2(i, j) + 0.5) * texel;
      float d = texture(PSTex1, TEX1 + o).r;
      if (abs(d - centre) <= R[0].x) {
        sum += texture(PSTex0, TEX0 + o).r;
        count += 1.0;
      }
    }
  float a = count > 0.0 ? sum / count : texture(PSTex0, TEX0).r;
  Target0 = vec4(a, a, a, 1.0);
}

#elif FILTER == 22  // SSAO, pass 2: the composite graph (second texture) darkened toward R[0] by the occlusion
void main() {
  float occlusion = 1.0 - texture(PSTex0, TEX0).r;
  vec4 c = texture(PSTex1, TEX1);
  float k = clamp(occlusion * R[1].x, 0.0, 1.0);
  Target0 = vec4(mix(c.rgb, R[0].rgb, k), c.a);
}
#endif
