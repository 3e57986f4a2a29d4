// Per-pixel references of the graph filters' arithmetic, written from the rules themselves, for
// the tests of the filter loops, of the front and of vzdraw's pictures.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <vector>

// One 32-bit ARGB pixel: bytes blue, green, red, alpha.
struct Px {
  // The order matters: pixels are built with braces as blue, green, red, alpha, while the HSL code
  // works in red, green, blue.
  int b, g, r, a;
  bool operator==(const Px& o) const { return b == o.b && g == o.g && r == o.r && a == o.a; }
};
inline std::ostream& operator<<(std::ostream& os, const Px& p) {
  return os << "(b" << p.b << " g" << p.g << " r" << p.r << " a" << p.a << ")";
}

// Division cuts off: 100 at alpha 128 gives 50, and RefUnpremul turns that into 99, so a round
// trip can lose a step.
inline int RefPremul(int c, int a) { return c * a / 255; }
inline int RefUnpremul(int c, int a) { return a == 0 ? 0 : std::min(255, c * 255 / a); }
// The weights add up to 4094 and the sum is not scaled back, so white gives 1043970.
inline int RefLum(const Px& p) { return 466 * p.b + 2404 * p.g + 1224 * p.r; }
inline Px RefUnpremulPx(Px p) { return {RefUnpremul(p.b, p.a), RefUnpremul(p.g, p.a), RefUnpremul(p.r, p.a), p.a}; }
inline Px RefPremulPx(Px p, int a) { return {RefPremul(p.b, a), RefPremul(p.g, a), RefPremul(p.r, a), a}; }
// Channels are not masked, so each must lie in 0 to 255. Alpha is made unsigned first because its
// top bit lands in the sign bit.
inline uint32_t Word(Px p) { return p.b | p.g << 8 | p.r << 16 | static_cast<uint32_t>(p.a) << 24; }

// ---- The integer HSL model ----

struct RefHsl {
  int max, min, d, l, s;
  RefHsl(int r, int g, int b) {
    max = std::max({r, g, b});
    min = std::min({r, g, b});
    d = max - min;
    l = (max + min) / 2;
    // Runs from 0 to 256. Red 200, green 100, blue 50 give l = 125 and s = 150 * 256 / 250 = 153.
    // Greys have no spread and skip the division.
    s = d == 0 ? 0 : d * 256 / (l <= 128 ? max + min : 512 - max - min);
  }
};

inline int RefTone(int c, int s, int t) {
  // Missing saturation pulls the channel towards 128: s = 256 leaves it alone, s = 0 gives 128.
  // The next step darkens or lightens it by t.
  c = c + (((128 - c) * (256 - s)) >> 8);
  c = t <= 128 ? 2 * t * c / 256 : c + (255 - c) * (t - 128) * 2 / 256;
  return std::min(c, 255);
}

inline void RefHueColour(int h, int* rgb) {
  // The hue must be 0 to 1535, six sectors of 256. For 300 the sector is 1 and f is 44, giving
  // 211, 255, 0.
  const int f = h % 256;
  const int table[6][3] = {{255, f, 0},       {255 - f, 255, 0}, {0, 255, f},
                           {0, 255 - f, 255}, {f, 0, 255},       {255, 0, 255 - f}};
  for (int i = 0; i < 3; ++i) rgb[i] = table[h / 256][i];
}

inline Px RefHsb(Px p, int mode, int h, int s, int l, bool premul) {
  Px q = premul ? RefUnpremulPx(p) : p;
  int c[3] = {q.r, q.g, q.b};
  // Brightness is applied before the HSL values are taken: 100 at l = 128 becomes 177, and -256
  // gives black.
  for (int& v : c) v = l > 0 ? v + (255 - v) * l / 256 : v * (l + 256) / 256;
  const RefHsl a(c[0], c[1], c[2]);
  int hue;
  if (mode == 1) {
    hue = h;
  } else {
    int own = 0;
    if (a.d != 0) {
      const int hr = (a.max - c[0]) * 256 / a.d, hg = (a.max - c[1]) * 256 / a.d, hb = (a.max - c[2]) * 256 / a.d;
      // The largest channel picks the base: red 0, green 512, blue 1024. Magenta comes out as -256
      // and wraps to 1280.
      own = c[0] == a.max ? hb - hg : c[1] == a.max ? 512 + hr - hb : 1024 + hg - hr;
      if (own < 0) own += 1536;
    }
    hue = (own + h + 1536) % 1536;
  }
  const int sat = std::min(256, ((s + 256) * a.s) >> 8);
  int pure[3];
  RefHueColour(hue, pure);
  Px out{RefTone(pure[2], sat, a.l), RefTone(pure[1], sat, a.l), RefTone(pure[0], sat, a.l), p.a};
  return premul ? RefPremulPx(out, p.a) : out;
}

// The HSB filter as the public filter call takes it: degrees, and saturation and brightness in
// -255..255, turned into the filter's own units on the way.
inline Px RefHsbPublic(Px p, int mode, int degrees, int saturation, int brightness) {
  float hue = static_cast<float>(degrees) / 360.0f;
  hue = mode == 0 ? std::clamp(hue, -0.5f, 0.5f) : std::clamp(hue, 0.0f, 1.0f);
  const float sat = std::clamp(static_cast<float>(saturation) * 100.0f / 255.0f / 100.0f, -1.0f, 1.0f);
  const float bright = std::clamp(static_cast<float>(brightness) * 100.0f / 255.0f / 100.0f, -1.0f, 1.0f);
  int h = static_cast<int>(hue * 6.0f * 256.0f);
  // A full turn of 360 degrees gives 1536, one past the last hue, and so becomes 0.
  if (mode == 1 && h >= 1536) h -= 1536;
  // Positive saturation reaches 1280, negative just -256.
  const int s = static_cast<int>((sat > 0.0f ? sat * 5.0f : sat) * 256.0f), l = static_cast<int>(bright * 256.0f);
  return RefHsb(p, mode, h, s, l, false);
}

// ---- The Gauss blur: both passes over a w x h picture, edges repeated ----

inline int& Channel(Px& p, int ch) { return ch == 0 ? p.b : ch == 1 ? p.g : ch == 2 ? p.r : p.a; }

inline std::vector<Px> RefGauss(std::vector<Px> in, int w, int h, const std::vector<int32_t>& weights) {
  const int n = static_cast<int>(weights.size());
  for (bool across : {true, false}) {
    std::vector<Px> out(in.size());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int ch = 0; ch < 4; ++ch) {
          auto c = [&](int d) {
            const int xx = across ? std::clamp(x + d, 0, w - 1) : x;
            const int yy = across ? y : std::clamp(y + d, 0, h - 1);
            return Channel(in[static_cast<size_t>(yy) * w + xx], ch);
          };
          int sum = 0;
          // Weight k serves distances 2k - 1 and 2k on both sides, four samples in all.
          for (int k = 1; k < n; ++k) sum += weights[k] * (c(-(2 * k - 1)) + c(-2 * k) + c(2 * k - 1) + c(2 * k));
          // Halving the sum makes each weight count for two samples. Weights 32768 and 16384 add
          // up to 65536 that way, so a flat 100 stays 100.
          Channel(out[static_cast<size_t>(y) * w + x], ch) = (c(0) * weights[0] + sum / 2) >> 16;
        }
    in = out;
  }
  return in;
}
