// The software renderer against pixman and SDL's software renderer, single-threaded, on the same
// pixel buffers (each memory image borrows a buffer that a pixman image and an SDL surface wrap
// without copying). After the runs it prints the rate of each (Mpixel/s, or calls/s for lines and
// shapes) and the speed ratio library / reference with its spread over the repetitions (above 1
// means the library is faster). The libraries round differently, and the references draw circles
// and ellipses as polygons of about one vertex per radius pixel; only throughput is compared. The
// plain copy and the tiles also run as glibc memcpy of the same rows between the same buffers: the
// memory floor, printed beside them (a copy cannot beat it by much); *_Paired calls the three in
// turn, round after round.
#include <benchmark/benchmark.h>
#include <SDL.h>
#include <pixman.h>

#include "../common/BenchPaired.h"
#include "../common/BenchRates.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "RoDudUzi.h"

using namespace VuZor;

namespace {

// One 32-bit picture shared by a memory image and a pixman image.
struct Surface {
  // The memory image, the pixman image and the SDL surface all point into this buffer, so it must
  // not be resized while they live. It is declared first, so it exists before they are made, and
  // the destructor's body releases them before the buffer itself is freed.
  std::vector<uint32_t> bits;
  MEMIMG img{};
  pixman_image_t* pix = nullptr;
  SDL_Surface* sdl = nullptr;
  Surface(int w, int h, bool alpha, uint32_t seed, bool runTable = false) : bits(size_t(w) * h) {
    std::mt19937 rng(seed);
    // A fixed seed gives the same noise on each run, so timings are comparable from run to run. In
    // the surfaces with alpha the fourth byte is random too, so nearly all of their pixels are
    // partly transparent.
    for (uint32_t& v : bits) v = rng();
    // The row pitch is in bytes and the same for all three wrappers: 1280 pixels make 5,120 bytes,
    // with no padding. MemImg_Create reports success with 0.
    if (MemImg_Create(&img, w, h, w * 4, 0, MEMIMG_COLOR_32, 0, alpha, runTable, bits.data()) != 0) std::abort();
    pix = pixman_image_create_bits(alpha ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8, w, h, bits.data(), w * 4);
    sdl = SDL_CreateRGBSurfaceWithFormatFrom(bits.data(), w, h, 32, w * 4,
                                             alpha ? SDL_PIXELFORMAT_ARGB8888 : SDL_PIXELFORMAT_RGB888);
  }
  ~Surface() {
    SDL_FreeSurface(sdl);
    pixman_image_unref(pix);
    MemImg_Release(&img);
  }
};

// The pictures the benchmarks share, built once. A destination keeps what the benchmark before it
// drew, and a source must be left as it was found, which is why the pixman benchmarks that set a
// transform take it off again. The seeds 1 to 9 give each surface different pixels.
struct Scene {
  Surface screen720{1280, 720, false, 1}, screen480{640, 480, false, 2};
  Surface opaque720{1280, 720, false, 3}, alpha720{1280, 720, true, 4}, alpha480{640, 480, true, 5};
  Surface alphaRuns720{1280, 720, true, 6, true};
  Surface sheet{512, 96, false, 7}, small{320, 240, false, 8}, picture{256, 256, false, 9};
  std::vector<MEMIMG> tiles;
  // SDL's software renderer drawing into screen480, with picture as its texture.
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  Scene() {
    MemImg_InitManager();
    // The renderer draws into screen480's own buffer, the one the library and pixman write to. If
    // it could not be made, the texture stays null as well, so the single check on the texture
    // covers both failures.
    renderer = SDL_CreateSoftwareRenderer(screen480.sdl);
    texture = renderer ? SDL_CreateTextureFromSurface(renderer, picture.sdl) : nullptr;
    if (!texture) std::abort();
    // Without blending a textured draw replaces the pixels under it. The renderer's draw mode on
    // the next line does the same for lines and for geometry drawn without a texture.
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    // The table is built once, after the surface's constructor has filled in the pixels; the
    // benchmarks use this surface as a source and leave its pixels alone.
    if (MemImg_BuildRunTable(&alphaRuns720.img) != 0) std::abort();
    tiles.resize(48);
    // The 512 x 96 sheet holds 16 x 3 tiles. Tile 37 is in column 37 % 16 = 5 and row 37 / 16 = 2,
    // so it starts at (160, 64). The pixman and memcpy versions compute the same corner from the
    // same index.
    for (int i = 0; i < 48; i++) MemImg_Derive(&tiles[i], &sheet.img, (i % 16) * 32, (i / 16) * 32, 32, 32);
  }
};
// Built at the first call and kept until the program ends. main makes that first call, so no
// benchmark pays for the building.
Scene& S() {
  static Scene s;
  return s;
}

// Sets the library's blend, tint and clip, which are not tied to an image and stay in force until
// they are set again. Each library benchmark therefore calls this before its loop; otherwise
// Tint_Lib's levels, for example, would carry over into the benchmark that runs next.
void State(int mode, int param, uint32_t brightness, int w, int h) {
  MemImg_SetDrawBlend(mode, param);
  MemImg_SetTintLevels(brightness);
  const MEMIMG_RECT clip = {0, 0, w, h};
  MemImg_SetDrawArea(&clip);
}

// Turns the work of one iteration into the items-per-second rate that PrintRatios reads. The count
// is of pixels for the pictures, but of lines or shapes for those cases. Library and reference
// must pass the same count, or their ratio means nothing.
void Done(benchmark::State& s, int64_t pixels) { s.SetItemsProcessed(s.iterations() * pixels); }

// The callers pair a source with a destination of its own size, so nothing is clipped and the
// source's area is the number of pixels drawn: 921,600 at 1280 x 720. They pass key as 1 for the
// sources with alpha and as 0 for the opaque ones.
void LibPlain(benchmark::State& s, Surface& dst, Surface& src, int mode, int param, uint32_t brightness, int key) {
  State(mode, param, brightness, dst.img.width, dst.img.height);
  for (auto _ : s) MemImg_DrawPlain(&dst.img, &src.img, 0, 0, key, nullptr);
  Done(s, int64_t{src.img.width} * src.img.height);
}

// The counterpart of LibPlain with the same size and pixel count, the operator standing in for the
// blend mode. The mask may be null and stays the caller's to release.
void Pix(benchmark::State& s, Surface& dst, Surface& src, pixman_op_t op, pixman_image_t* mask) {
  const int w = src.img.width, h = src.img.height;
  for (auto _ : s) pixman_image_composite32(op, src.pix, mask, dst.pix, 0, 0, 0, 0, 0, 0, w, h);
  Done(s, int64_t{w} * h);
}

// pixman's colour channels have 16 bits. An 8-bit level is widened by repeating its byte, so 0x80
// becomes 0x8080 and 0xFF becomes 0xFFFF, which is full. The caller must unref the image.
pixman_image_t* Solid(uint16_t r, uint16_t g, uint16_t b, uint16_t a) {
  const pixman_color_t c = {r, g, b, a};
  return pixman_image_create_solid_fill(&c);
}

void CopyScreen_Lib(benchmark::State& s) { LibPlain(s, S().screen720, S().opaque720, 0, 255, 0xFFFFFF, 0); }
void CopyScreen_Pixman(benchmark::State& s) { Pix(s, S().screen720, S().opaque720, PIXMAN_OP_SRC, nullptr); }
void CopyOnceMemcpy() {
  Surface &dst = S().screen720, &src = S().opaque720;
  // Both surfaces are 1280 x 720, so the destination's size is also the right length to read from
  // the source: 3,686,400 bytes.
  std::memcpy(dst.bits.data(), src.bits.data(), dst.bits.size() * 4);
  // Makes the compiler treat the copied pixels as read, so that it cannot drop the copy as having
  // no effect.
  benchmark::ClobberMemory();
}
void CopyScreen_Memcpy(benchmark::State& s) {
  for (auto _ : s) CopyOnceMemcpy();
  Done(s, int64_t(S().screen720.bits.size()));
}

// 1,200 tiles of 32 x 32 from a sheet, laid over a 640 x 480 screen four times.
void TilesOnceLib() {
  Scene& sc = S();
  // A screen holds 20 x 15 = 300 tiles, and the row wraps after 15. Tile 325 takes sheet tile 325
  // % 48 = 37 and lands in column 5 of row 16 % 15 = 1, at (160, 32).
  for (int i = 0; i < 1200; i++) MemImg_DrawPlain(&sc.screen480.img, &sc.tiles[i % 48], (i % 20) * 32, (i / 20 % 15) * 32, 0, nullptr);
}
void TilesOncePixman() {
  Scene& sc = S();
  // pixman needs no derived images: the tile's corner in the sheet is passed as the source offset,
  // and the position on the screen as the destination offset.
  for (int i = 0; i < 1200; i++)
    pixman_image_composite32(PIXMAN_OP_SRC, sc.sheet.pix, nullptr, sc.screen480.pix, (i % 48 % 16) * 32,
                             (i % 48 / 16) * 32, 0, 0, (i % 20) * 32, (i / 20 % 15) * 32, 32, 32);
}
// Each tile row (128 bytes) by memcpy.
void TilesOnceMemcpy() {
  Scene& sc = S();
  uint32_t* screen = sc.screen480.bits.data();
  const uint32_t* sheet = sc.sheet.bits.data();
  // Offsets here are in pixels, since the pointers are to 32-bit values: a sheet row is 512 and a
  // screen row 640. For i = 37 the source starts at 2 * 32 * 512 + 5 * 32 = 32,928 and the target
  // at 1 * 32 * 640 + 17 * 32 = 21,024.
  for (int i = 0; i < 1200; i++) {
    const uint32_t* from = sheet + (i % 48 / 16) * 32 * 512 + (i % 48 % 16) * 32;
    uint32_t* to = screen + (i / 20 % 15) * 32 * 640 + (i % 20) * 32;
    for (int y = 0; y < 32; y++) std::memcpy(to + y * 640, from + y * 512, 128);
  }
  benchmark::ClobberMemory();
}
void Tiles_Lib(benchmark::State& s) {
  State(0, 255, 0xFFFFFF, 640, 480);
  for (auto _ : s) TilesOnceLib();
  // A tile has 32 * 32 = 1,024 pixels, so an iteration counts 1,228,800, four times the screen's
  // 307,200. Pixels drawn over by a later pass count again, in the same way for the library,
  // pixman and memcpy.
  Done(s, 1200 * 1024);
}
void Tiles_Pixman(benchmark::State& s) {
  for (auto _ : s) TilesOncePixman();
  Done(s, 1200 * 1024);
}
void Tiles_Memcpy(benchmark::State& s) {
  for (auto _ : s) TilesOnceMemcpy();
  Done(s, 1200 * 1024);
}

// The library, pixman and memcpy in turn, round after round, for ratios a busy machine moves little.
BenchPaired g_copyPaired, g_tilesPaired;
void CopyScreen_Paired(benchmark::State& s) {
  // The benchmark library may call this function several times, to settle the iteration count and
  // for repetitions, so the three entries are added on the first call alone. The object is global
  // because PrintRatios reads it after the run.
  if (g_copyPaired.Empty()) {
    g_copyPaired.Add("library", [] {
      // Set in each round rather than before the loop, so the entry carries its own state whatever
      // benchmark ran before it. The pixman and memcpy entries do not use this state.
      State(0, 255, 0xFFFFFF, 1280, 720);
      MemImg_DrawPlain(&S().screen720.img, &S().opaque720.img, 0, 0, 0, nullptr);
    });
    g_copyPaired.Add("pixman", [] {
      pixman_image_composite32(PIXMAN_OP_SRC, S().opaque720.pix, nullptr, S().screen720.pix, 0, 0, 0, 0, 0, 0, 1280, 720);
    });
    g_copyPaired.Add("memcpy", CopyOnceMemcpy);
  }
  for (auto _ : s) g_copyPaired.Round();
  // One round is three full copies, so the rate shown for this benchmark is that of the three
  // together. The ratios between them come from g_copyPaired.
  Done(s, 3 * 1280 * 720);
}
void Tiles_Paired(benchmark::State& s) {
  if (g_tilesPaired.Empty()) {
    g_tilesPaired.Add("library", [] {
      State(0, 255, 0xFFFFFF, 640, 480);
      TilesOnceLib();
    });
    g_tilesPaired.Add("pixman", TilesOncePixman);
    g_tilesPaired.Add("memcpy", TilesOnceMemcpy);
  }
  for (auto _ : s) g_tilesPaired.Round();
  Done(s, 3 * 1200 * 1024);
}

void Alpha480_Lib(benchmark::State& s) { LibPlain(s, S().screen480, S().alpha480, 0, 255, 0xFFFFFF, 1); }
// OVER weighs source and destination by the source's alpha, as the blended draw needs; SRC would
// just replace the destination.
void Alpha480_Pixman(benchmark::State& s) { Pix(s, S().screen480, S().alpha480, PIXMAN_OP_OVER, nullptr); }
void Alpha720_Lib(benchmark::State& s) { LibPlain(s, S().screen720, S().alpha720, 0, 255, 0xFFFFFF, 1); }
void Alpha720_Pixman(benchmark::State& s) { Pix(s, S().screen720, S().alpha720, PIXMAN_OP_OVER, nullptr); }
// The same source with its run table, as graphs loaded with one are drawn.
void AlphaRuns720_Lib(benchmark::State& s) { LibPlain(s, S().screen720, S().alphaRuns720, 0, 255, 0xFFFFFF, 1); }
// pixman has no use for the run table, so for it this is Alpha720 again with other random pixels.
void AlphaRuns720_Pixman(benchmark::State& s) { Pix(s, S().screen720, S().alphaRuns720, PIXMAN_OP_OVER, nullptr); }

void Fade_Lib(benchmark::State& s) { LibPlain(s, S().screen720, S().opaque720, 1, 128, 0xFFFFFF, 0); }
void Fade_Pixman(benchmark::State& s) {
  // Without component alpha just the mask's alpha counts, so its zero colour has no effect. 0x8080
  // is 128 * 257, the 16-bit form of the 128 that Fade_Lib passes: the opaque source gets 128/255
  // of the weight and the destination the rest.
  pixman_image_t* mask = Solid(0, 0, 0, 0x8080);
  Pix(s, S().screen720, S().opaque720, PIXMAN_OP_OVER, mask);
  pixman_image_unref(mask);
}

void Add_Lib(benchmark::State& s) { LibPlain(s, S().screen720, S().opaque720, 2, 255, 0xFFFFFF, 0); }
void Add_Pixman(benchmark::State& s) { Pix(s, S().screen720, S().opaque720, PIXMAN_OP_ADD, nullptr); }

void Multiply_Lib(benchmark::State& s) { LibPlain(s, S().screen720, S().opaque720, 4, 0, 0xFFFFFF, 0); }
void Multiply_Pixman(benchmark::State& s) { Pix(s, S().screen720, S().opaque720, PIXMAN_OP_MULTIPLY, nullptr); }

// Each channel scaled by its own level: pixman's source through a component-alpha solid mask.
void Tint_Lib(benchmark::State& s) { LibPlain(s, S().screen720, S().opaque720, 0, 255, 0x8040FF, 0); }
void Tint_Pixman(benchmark::State& s) {
  pixman_image_t* mask = Solid(0x8080, 0x4040, 0xFFFF, 0xFFFF);
  // Makes each mask channel scale its own source channel: red by 128/255, green by 64/255, blue
  // unchanged, as the levels 0x8040FF do in Tint_Lib. Without it the mask's full alpha alone would
  // apply and the case would be a plain copy.
  pixman_image_set_component_alpha(mask, 1);
  Pix(s, S().screen720, S().opaque720, PIXMAN_OP_SRC, mask);
  pixman_image_unref(mask);
}

void Stretch_Lib(benchmark::State& s) {
  State(0, 255, 0xFFFFFF, 640, 480);
  const MEMIMG_RECT r = {0, 0, 640, 480};
  for (auto _ : s) MemImg_DrawExtend(&S().screen480.img, &S().small.img, &r, 0, nullptr);
  // Counts the pixels written, not the 320 x 240 read; Stretch_Pixman counts the same.
  Done(s, 640 * 480);
}
void Stretch_Pixman(benchmark::State& s) {
  pixman_transform_t t;
  // pixman's transform goes from destination to source, so doubling the size takes a scale of 0.5.
  // The centre of the last column, 639.5, maps to 319.75, still inside the 320 pixels of the
  // source.
  pixman_transform_init_scale(&t, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
  pixman_image_set_transform(S().small.pix, &t);
  pixman_image_set_filter(S().small.pix, PIXMAN_FILTER_NEAREST, nullptr, 0);
  for (auto _ : s) pixman_image_composite32(PIXMAN_OP_SRC, S().small.pix, nullptr, S().screen480.pix, 0, 0, 0, 0, 0, 0, 640, 480);
  // The image belongs to the shared scene, so it goes back to being read one to one.
  pixman_image_set_transform(S().small.pix, nullptr);
  Done(s, 640 * 480);
}

// ---- Rotation, free quads, lines, circles and ellipses ----

// pixman's affine transform from destination to source coordinates, rows (a b c) and (d e f).
pixman_transform_t Affine(double a, double b, double c, double d, double e, double f) {
  // The entries become 16.16 fixed point. The last row (0 0 1) keeps the map affine, with no
  // perspective division.
  return {{{pixman_double_to_fixed(a), pixman_double_to_fixed(b), pixman_double_to_fixed(c)},
           {pixman_double_to_fixed(d), pixman_double_to_fixed(e), pixman_double_to_fixed(f)},
           {0, 0, pixman_fixed_1}}};
}
void SetAffine(pixman_image_t* img, const pixman_transform_t& t) {
  pixman_image_set_transform(img, &t);
  // Nearest sampling takes one source pixel for each destination pixel, with no interpolation.
  pixman_image_set_filter(img, PIXMAN_FILTER_NEAREST, nullptr, 0);
}

// 256 x 256 turned by 30 degrees at scale 1.5 about the middle of 640 x 480.
constexpr double kTurn = 30.0, kScale = 1.5;
// 256 * 1.5 = 384 pixels a side, and turning does not change the area: 147,456. The corners reach
// about 262 pixels from the centre, past the 240 to the top and bottom edges, so a little of this
// is clipped. The same figure is used for all three renderers, so their ratios are not affected.
const int64_t kTurnedPixels = 384 * 384;

void Rotate_Lib(benchmark::State& s) {
  State(0, 255, 0xFFFFFF, 640, 480);
  const float angle = float(kTurn * M_PI / 180.0);
  for (auto _ : s)
    MemImg_DrawRotate(&S().screen480.img, &S().picture.img, 320, 240, angle, float(kScale), float(kScale), 0, 0, 0,
                      nullptr);
  Done(s, kTurnedPixels);
}
void Rotate_Pixman(benchmark::State& s) {
  // With c the cosine and n the sine, the map below sends the centre (320, 240) to (128, 128). The
  // point (486.3, 336), which is 192 pixels from the centre along the turned x axis, goes to (144
  // + 48) / 1.5 + 128 = 256, the picture's right edge, and to 128 down.
  const double c = std::cos(kTurn * M_PI / 180.0), n = std::sin(kTurn * M_PI / 180.0);
  pixman_image_t* src = S().picture.pix;
  // A destination point p shows the source at R(-angle) (p - centre) / scale + 128.
  SetAffine(src, Affine(c / kScale, n / kScale, 128 - (c * 320 + n * 240) / kScale, -n / kScale, c / kScale,
                        128 - (-n * 320 + c * 240) / kScale));
  // The turned square's box; outside the source pixman reads nothing, which OVER leaves alone.
  const int half = int(std::ceil(192 * (c + n))) + 1;
  // The source offset equals the destination offset because the transform expects screen
  // coordinates. With half = 263 + 1 = 264 the box is 528 pixels square and starts at (56, -24);
  // pixman clips the part above the screen.
  for (auto _ : s)
    pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, S().screen480.pix, 320 - half, 240 - half, 0, 0,
                             320 - half, 240 - half, 2 * half, 2 * half);
  pixman_image_set_transform(src, nullptr);
  Done(s, kTurnedPixels);
}
void Rotate_SDL(benchmark::State& s) {
  // The rectangle before turning, already at its scaled size. SDL takes the angle in degrees and,
  // given no centre point, turns about the middle of the rectangle, which is (320, 240).
  const SDL_Rect r = {320 - 192, 240 - 192, 384, 384};
  for (auto _ : s) {
    SDL_RenderCopyEx(S().renderer, S().texture, nullptr, &r, kTurn, nullptr, SDL_FLIP_NONE);
    // SDL may queue render commands. The flush makes it draw inside the timed iteration, so the
    // time is not just that of queuing.
    SDL_RenderFlush(S().renderer);
  }
  Done(s, kTurnedPixels);
}

// A free quad over the whole 640 x 480 screen: top-left, top-right, bottom-left, bottom-right.
const int kQuad[8] = {-20, -12, 660, -4, -6, 494, 650, 486};

void Quad_Lib(benchmark::State& s) {
  State(0, 255, 0xFFFFFF, 640, 480);
  for (auto _ : s) MemImg_DrawTransform(&S().screen480.img, &S().picture.img, kQuad, 0, nullptr);
  // The quad's corners lie outside the screen on all sides, so it covers each screen pixel once
  // and the screen's area is the work done.
  Done(s, 640 * 480);
}
// The two triangles each with the affine map of its own corners, as the library splits the quad.
void Quad_Pixman(benchmark::State& s) {
  // Both triangles have the edge from top-right to bottom-left, corners 1 and 2. Quad_SDL's index
  // list splits the quad along the same edge.
  const int tri[2][3] = {{0, 1, 2}, {1, 2, 3}};
  const double uv[4][2] = {{0, 0}, {256, 0}, {0, 256}, {256, 256}};
  pixman_image_t* src = S().picture.pix;
  pixman_transform_t maps[2];
  pixman_triangle_t shapes[2];
  for (int t = 0; t < 2; t++) {
    const int* i = tri[t];
    const double x0 = kQuad[2 * i[0]], y0 = kQuad[2 * i[0] + 1], x1 = kQuad[2 * i[1]], y1 = kQuad[2 * i[1] + 1],
                 x2 = kQuad[2 * i[2]], y2 = kQuad[2 * i[2] + 1];
    // Solves for the affine map that takes the three screen corners to their picture coordinates,
    // by Cramer's rule. For the first triangle det = 680 * 506 - 14 * 8 = 343,968, and the first
    // row is about (0.3766, -0.0104, 7.41), which maps the top-right corner (660, -4) to 256
    // across. det must not be zero, so the corners may not lie on one line.
    const double det = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
    double row[2][3];
    for (int k = 0; k < 2; k++) {
      const double t0 = uv[i[0]][k], t1 = uv[i[1]][k], t2 = uv[i[2]][k];
      row[k][0] = ((t1 - t0) * (y2 - y0) - (t2 - t0) * (y1 - y0)) / det;
      row[k][1] = ((t2 - t0) * (x1 - x0) - (t1 - t0) * (x2 - x0)) / det;
      row[k][2] = t0 - row[k][0] * x0 - row[k][1] * y0;
    }
    maps[t] = Affine(row[0][0], row[0][1], row[0][2], row[1][0], row[1][1], row[1][2]);
    // The corners stay in screen coordinates. The calls below pass zero offsets, so the transform
    // receives the same coordinates.
    shapes[t] = {{pixman_int_to_fixed(int(x0)), pixman_int_to_fixed(int(y0))},
                 {pixman_int_to_fixed(int(x1)), pixman_int_to_fixed(int(y1))},
                 {pixman_int_to_fixed(int(x2)), pixman_int_to_fixed(int(y2))}};
  }
  for (auto _ : s) {
    // An image holds one transform at a time, so each triangle needs a call of its own, and
    // changing the transform is part of the timed work. The a1 mask gives edges without
    // anti-aliasing.
    for (int t = 0; t < 2; t++) {
      SetAffine(src, maps[t]);
      pixman_composite_triangles(PIXMAN_OP_OVER, src, S().screen480.pix, PIXMAN_a1, 0, 0, 0, 0, 1, &shapes[t]);
    }
  }
  pixman_image_set_transform(src, nullptr);
  Done(s, 640 * 480);
}
void Quad_SDL(benchmark::State& s) {
  SDL_Vertex v[4];
  // SDL's texture coordinates run from 0 to 1, where pixman's map above uses picture pixels from 0
  // to 256. The white vertex colours leave the texture's colours as they are.
  const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (int k = 0; k < 4; k++)
    v[k] = {{float(kQuad[2 * k]), float(kQuad[2 * k + 1])}, {255, 255, 255, 255}, {uv[k][0], uv[k][1]}};
  const int index[6] = {0, 1, 2, 1, 2, 3};
  for (auto _ : s) {
    SDL_RenderGeometry(S().renderer, S().texture, v, 4, index, 6);
    SDL_RenderFlush(S().renderer);
  }
  Done(s, 640 * 480);
}

// 10,000 random lines inside 640 x 480.
struct LineSet {
  std::vector<MEMIMG_LINE> lines;
  LineSet() {
    // The values inside the braces are computed from left to right, so the fixed seed gives the
    // same 10,000 lines on each run. The OR sets the colour's fourth byte to full.
    std::mt19937 rng(10000);
    for (int i = 0; i < 10000; i++)
      lines.push_back({int(rng() % 640), int(rng() % 480), int(rng() % 640), int(rng() % 480),
                       uint32_t(rng()) | 0xFF000000u, 0});
  }
};
// Both line benchmarks fetch the set before their loops, so building it is not timed and both draw
// the same lines.
const LineSet& Lines() {
  static LineSet l;
  return l;
}

void Lines_Lib(benchmark::State& s) {
  State(0, 255, 0xFFFFFF, 640, 480);
  const std::vector<MEMIMG_LINE>& l = Lines().lines;
  // The library takes the whole set in one call with a colour for each line. SDL draws with the
  // renderer's current colour, so Lines_SDL has to set it before each line, and that is timed too.
  for (auto _ : s) MemImg_DrawLineSet(&S().screen480.img, l.data(), int(l.size()));
  Done(s, int64_t(l.size()));
}
void Lines_SDL(benchmark::State& s) {
  const std::vector<MEMIMG_LINE>& l = Lines().lines;
  for (auto _ : s) {
    for (const MEMIMG_LINE& e : l) {
      SDL_SetRenderDrawColor(S().renderer, Uint8(e.color >> 16), Uint8(e.color >> 8), Uint8(e.color), 255);
      SDL_RenderDrawLine(S().renderer, e.x1, e.y1, e.x2, e.y2);
    }
    SDL_RenderFlush(S().renderer);
  }
  Done(s, int64_t(l.size()));
}

// 99 circles or ellipses of radius 4 to 200 spread over the screen; an ellipse is 3/5 as tall.
struct Shape {
  // The centre and the two radii in pixels; a circle has rx equal to ry.
  int x, y, rx, ry;
};
std::vector<Shape> Shapes(bool ellipse) {
  std::vector<Shape> v;
  for (int k = 0; k < 99; k++) {
    // Radii run from 4 to 200 in steps of 2, and centres lie within x 40 to 599 and y 40 to 439,
    // so large shapes reach past the screen's edges. For k = 10: r = 24, x = 40 + 970 % 560 = 450,
    // y = 40 + 530 % 400 = 170, and an ellipse has ry = 72 / 5 = 14.
    const int r = 4 + 2 * k;
    v.push_back({40 + (k * 97) % 560, 40 + (k * 53) % 400, r, ellipse ? std::max(2, r * 3 / 5) : r});
  }
  return v;
}
// The references' polygon: about one vertex per pixel of the larger radius, 12 at least.
std::vector<SDL_FPoint> Outline(const Shape& e) {
  const int n = std::max(12, std::max(e.rx, e.ry));
  std::vector<SDL_FPoint> p;
  // The loop runs to n inclusive, so the last point comes back to the first and closes the
  // outline: n edges from n + 1 points. Radius 200 gives 200 edges, and radius 4 gives the minimum
  // of 12.
  for (int i = 0; i <= n; i++) {
    const double a = 2 * M_PI * i / n;
    p.push_back({float(e.x + e.rx * std::cos(a)), float(e.y + e.ry * std::sin(a))});
  }
  return p;
}

void Shapes_Lib(benchmark::State& s, bool ellipse, int fill) {
  State(0, 255, 0xFFFFFF, 640, 480);
  // The shapes are listed before the timed loop here and in both references, and the rate counts
  // shapes, not pixels.
  const std::vector<Shape> v = Shapes(ellipse);
  for (auto _ : s)
    for (const Shape& e : v) {
      if (ellipse) {
        MemImg_DrawOval(&S().screen480.img, e.x, e.y, e.rx, e.ry, 0xFF3080C0u, fill, 0, 0);
      } else {
        MemImg_DrawCircle(&S().screen480.img, e.x, e.y, e.rx, 0xFF3080C0u, fill, 0, 0);
      }
    }
  Done(s, int64_t(v.size()));
}
// Filled: a triangle fan. Outline: the polygon's edges as one-pixel lines (SDL) or thin triangles.
void Shapes_SDL(benchmark::State& s, bool ellipse, int fill) {
  const std::vector<Shape> v = Shapes(ellipse);
  // The vertices are worked out before the timed loop, so SDL is timed on drawing alone and not on
  // sines and cosines.
  std::vector<std::vector<SDL_FPoint>> outlines;
  std::vector<std::vector<SDL_Vertex>> fans;
  for (const Shape& e : v) {
    outlines.push_back(Outline(e));
    std::vector<SDL_Vertex> fan;
    // This reference holds until the next push_back into outlines, which comes after the fan is
    // finished.
    const std::vector<SDL_FPoint>& o = outlines.back();
    // Each edge makes a triangle with the centre, written out as three vertices, because without
    // an index list SDL takes the vertices three at a time. A shape of radius 200 has 200
    // triangles, so 600 vertices. With no texture the texture coordinates are not used.
    for (size_t i = 0; i + 1 < o.size(); i++) {
      fan.push_back({{float(e.x), float(e.y)}, {0xC0, 0x80, 0x30, 255}, {0, 0}});
      fan.push_back({o[i], {0xC0, 0x80, 0x30, 255}, {0, 0}});
      fan.push_back({o[i + 1], {0xC0, 0x80, 0x30, 255}, {0, 0}});
    }
    fans.push_back(std::move(fan));
  }
  SDL_SetRenderDrawColor(S().renderer, 0xC0, 0x80, 0x30, 255);
  for (auto _ : s) {
    for (size_t k = 0; k < v.size(); k++) {
      if (fill) {
        SDL_RenderGeometry(S().renderer, nullptr, fans[k].data(), int(fans[k].size()), nullptr, 0);
      } else {
        SDL_RenderDrawLinesF(S().renderer, outlines[k].data(), int(outlines[k].size()));
      }
    }
    SDL_RenderFlush(S().renderer);
  }
  Done(s, int64_t(v.size()));
}
void Shapes_Pixman(benchmark::State& s, bool ellipse, int fill) {
  const std::vector<Shape> v = Shapes(ellipse);
  // One triangle list for each shape, built before the timed loop, so that a shape is drawn with a
  // single pixman call.
  std::vector<std::vector<pixman_triangle_t>> tris;
  auto fx = [](double d) { return pixman_double_to_fixed(d); };
  for (const Shape& e : v) {
    const std::vector<SDL_FPoint> o = Outline(e);
    std::vector<pixman_triangle_t> t;
    for (size_t i = 0; i + 1 < o.size(); i++) {
      if (fill) {
        t.push_back({{fx(e.x), fx(e.y)}, {fx(o[i].x), fx(o[i].y)}, {fx(o[i + 1].x), fx(o[i + 1].y)}});
      } else {
        // The edge as a band one pixel wide: two triangles toward the centre.
        auto in = [&](SDL_FPoint p) {
          // Moves a point one pixel toward the centre: with the centre at (100, 100), the point
          // (104, 100) goes to (103, 100). The lower bound of 1 on the length keeps the division
          // away from zero.
          const double dx = e.x - p.x, dy = e.y - p.y, l = std::max(1.0, std::hypot(dx, dy));
          return pixman_point_fixed_t{fx(p.x + dx / l), fx(p.y + dy / l)};
        };
        const pixman_point_fixed_t a = {fx(o[i].x), fx(o[i].y)}, b = {fx(o[i + 1].x), fx(o[i + 1].y)};
        // The band between the outer edge a-b and its moved copy, cut along the line from b to the
        // moved a, so the two triangles share that side and leave no gap.
        t.push_back({a, b, in(o[i])});
        t.push_back({b, in(o[i + 1]), in(o[i])});
      }
    }
    tris.push_back(std::move(t));
  }
  pixman_image_t* colour = Solid(0xC0C0, 0x8080, 0x3030, 0xFFFF);
  for (auto _ : s)
    for (const auto& t : tris)
      pixman_composite_triangles(PIXMAN_OP_OVER, colour, S().screen480.pix, PIXMAN_a1, 0, 0, 0, 0, int(t.size()),
                                 t.data());
  pixman_image_unref(colour);
  Done(s, int64_t(v.size()));
}

// Makes the three functions of a case, each with the single State argument that BENCHMARK needs.
// The suffixes matter: PrintRatios finds the rates by them.
#define SHAPE_CASE(name, ellipse, fill)                                              \
  void name##_Lib(benchmark::State& s) { Shapes_Lib(s, ellipse, fill); }             \
  void name##_Pixman(benchmark::State& s) { Shapes_Pixman(s, ellipse, fill); }       \
  void name##_SDL(benchmark::State& s) { Shapes_SDL(s, ellipse, fill); }
SHAPE_CASE(CircleFill, false, 1)
SHAPE_CASE(CircleLine, false, 0)
SHAPE_CASE(EllipseFill, true, 1)
SHAPE_CASE(EllipseLine, true, 0)

struct CaseInfo {
  // The start of the benchmark's name. It must match the registered functions, since a name with
  // no rates is passed over in silence.
  const char* name;
  const char* unit;  // what the rate counts
};
const CaseInfo kCases[] = {{"CopyScreen", "Mpx/s"},  {"Tiles", "Mpx/s"},       {"Alpha480", "Mpx/s"},
                           {"Alpha720", "Mpx/s"},    {"AlphaRuns720", "Mpx/s"}, {"Fade", "Mpx/s"},
                           {"Add", "Mpx/s"},         {"Multiply", "Mpx/s"},     {"Tint", "Mpx/s"},
                           {"Stretch", "Mpx/s"},     {"Rotate", "Mpx/s"},       {"Quad", "Mpx/s"},
                           {"Lines", "Mlines/s"},    {"CircleFill", "k/s"},     {"CircleLine", "k/s"},
                           {"EllipseFill", "k/s"},   {"EllipseLine", "k/s"}};
// The suffixes tried for each case. A case without one of them, such as Lines without pixman, just
// gets no row for it.
const char* const kRefs[] = {"Pixman", "SDL", "Memcpy"};

#define BENCH(fn) BENCHMARK(fn)->Unit(benchmark::kMicrosecond)
// The last semicolon is left to the place of use. The registered names are the function names,
// such as CopyScreen_Lib, and the table looks them up in that form.
#define CASE(name) \
  BENCH(name##_Lib); \
  BENCH(name##_Pixman)
#define CASE3(name) \
  CASE(name);       \
  BENCH(name##_SDL)
CASE(CopyScreen);
BENCH(CopyScreen_Memcpy);
BENCH(CopyScreen_Paired);
CASE(Tiles);
BENCH(Tiles_Memcpy);
BENCH(Tiles_Paired);
CASE(Alpha480);
CASE(Alpha720);
CASE(AlphaRuns720);
CASE(Fade);
CASE(Add);
CASE(Multiply);
CASE(Tint);
CASE(Stretch);
CASE3(Rotate);
CASE3(Quad);
BENCH(Lines_Lib);
BENCH(Lines_SDL);
CASE3(CircleFill);
CASE3(CircleLine);
CASE3(EllipseFill);
CASE3(EllipseLine);

// Each case's rates and the library / reference ratio with its spread over the repetitions.
void PrintRatios(const BenchRateReporter& rep) {
  std::FILE* out = rep.Summary();
  std::fprintf(out, "\n%-12s %-9s %10s  %-7s %10s   %s\n", "case", "unit", "library", "ref", "ref rate",
         "library/ref speed (min-max) [ratio of medians]");
  for (const CaseInfo& c : kCases) {
    // Null when the benchmark has no rates, for instance because a filter on the command line left
    // it out; the case is then skipped.
    const std::vector<double>* lib = rep.Rates(std::string(c.name) + "_Lib");
    if (!lib) continue;
    // The unit's first letter picks the divisor: the Mpx/s and Mlines/s units divide by a million
    // and k/s by a thousand, so 2,000,000,000 pixels a second prints as 2000.00.
    const double scale = c.unit[0] == 'M' ? 1e6 : 1e3;
    for (const char* ref : kRefs) {
      const std::vector<double>* other = rep.Rates(std::string(c.name) + "_" + ref);
      if (!other) continue;
      const std::vector<double> r = BenchRateReporter::Ratios(*lib, *other);
      // The speed is the ratio of the mean rates, so 2000 against 1600 prints 1.25. The range in
      // round brackets comes from the single ratios in r, and the ratio of medians in square
      // brackets is moved less by one outlying repetition.
      std::fprintf(out, "%-12s %-9s %10.2f  %-7s %10.2f   %6.2f (%.2f-%.2f) [%.2f]\n", c.name, c.unit,
             BenchRateReporter::Mean(*lib) / scale, ref, BenchRateReporter::Mean(*other) / scale,
             BenchRateReporter::Mean(*lib) / BenchRateReporter::Mean(*other), BenchRateReporter::Min(r),
             BenchRateReporter::Max(r), BenchRateReporter::Median(*lib) / BenchRateReporter::Median(*other));
    }
  }
  std::fprintf(out, "interleaved single calls (*_Paired), median of the per-round ratios (10th-90th percentile):\n");
  for (const BenchPaired* p : {&g_copyPaired, &g_tilesPaired}) {
    const std::string name = p == &g_copyPaired ? "CopyScreen" : "Tiles";
    p->Print(out, name, "library", "pixman");
    p->Print(out, "  against the floor", "library", "memcpy");
    p->Print(out, "  pixman against the floor", "pixman", "memcpy");
  }
  // How close the reference itself comes to the floor.
  for (const CaseInfo& c : kCases) {
    const std::vector<double>* pix = rep.Rates(std::string(c.name) + "_Pixman");
    const std::vector<double>* floor = rep.Rates(std::string(c.name) + "_Memcpy");
    // Just CopyScreen and Tiles have a memcpy version, so the other cases drop out here. A ratio
    // below 1 means pixman is slower than the bare copy.
    if (!pix || !floor) continue;
    const std::vector<double> r = BenchRateReporter::Ratios(*pix, *floor);
    std::fprintf(out, "%-12s pixman / memcpy floor %6.2f (%.2f-%.2f) [%.2f]\n", c.name,
                 BenchRateReporter::Mean(*pix) / BenchRateReporter::Mean(*floor), BenchRateReporter::Min(r),
                 BenchRateReporter::Max(r), BenchRateReporter::Median(*pix) / BenchRateReporter::Median(*floor));
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  BenchRateReporter reporter;
  // Builds the shared scene before the first benchmark, so that neither its cost nor a failure to
  // set it up falls inside a measurement.
  S();
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Must follow the run, which fills both the reporter's rates and the two paired objects that the
  // summary reads.
  PrintRatios(reporter);
  benchmark::Shutdown();
  return 0;
}
