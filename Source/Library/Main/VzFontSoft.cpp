// Text in the software renderer: glyphs copied from the memory cache into memory images, strings
// drawn onto the software screen directly or through a scratch image that the blit kernels blend,
// scale or turn.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "RoVirozeruDraw.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzASyncLoad.h"
#include "VzBase.h"
#include "VzFontInternal.h"

namespace VuZor {

namespace {

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// The anti-aliased edge blend of a body level b (1..14) over an outline level e: the colour between
// the edge and the text colour by the body's share of the coverage, per field.
uint32_t BlendField(uint32_t text, uint32_t edge, uint32_t mask, int shift, int f) {
  const int t = int((text & mask) >> shift), e = int((edge & mask) >> shift);
  return uint32_t(e + (((t - e) * f) >> 8)) << shift & mask;
}

struct SAVED_AREA {
  int Area[4];
  MEMIMG_RECT Soft;
};

// Where vertical text starts in a scratch image as wide as the measured text. The first line's shift
// moves vertical ink left by SizeAdjustHeight / 2 where it moves horizontal ink up, so starting at
// width - Height would push the em's lower rows (the baseline, descenders) off the image's left edge;
// this start keeps in the same rows of the em that a horizontal line keeps.
int VerticalStart(const FONT_RECORD* font, int width) {
  return Font_SatInt(int64_t(width) - font->Height + 2 * int64_t(font->SizeAdjustHeight / 2));
}

SAVED_AREA SaveArea() {
  SAVED_AREA s;
  std::copy(DrawState.drawArea, DrawState.drawArea + 4, s.Area);
  s.Soft = MemImg_DrawState.clipRect;
  return s;
}

void SetArea(const MEMIMG_RECT& r) {
  DrawState.drawArea[0] = r.left, DrawState.drawArea[1] = r.top;
  DrawState.drawArea[2] = r.right, DrawState.drawArea[3] = r.bottom;
  for (int i = 0; i < 4; ++i) DrawState.drawAreaF[i] = static_cast<float>(DrawState.drawArea[i]);
  MemImg_SetDrawArea(&r);
}

void RestoreArea(const SAVED_AREA& s) {
  std::copy(s.Area, s.Area + 4, DrawState.drawArea);
  for (int i = 0; i < 4; ++i) DrawState.drawAreaF[i] = static_cast<float>(DrawState.drawArea[i]);
  MemImg_SetDrawArea(&s.Soft);
}

MEMIMG_RECT ScreenRect() {
  int width = 0, height = 0;
  FontGraphicsFront.QueryScreenState(&width, &height, nullptr);
  return MEMIMG_RECT{0, 0, width, height};
}

// Makes the scratch image's colour key differ from the colours the text is written in.
void SetScratchKey(MEMIMG* scratch, bool antialiased, uint32_t color, uint32_t edgeColor) {
  if (!scratch->store) return;
  if (antialiased) {
    scratch->store->colorKey = 0;
    return;
  }
  // Compared with the colours as written (brightness applied), so that no text pixel reads as the key.
  const uint32_t text = Font_PackedColor(color), edge = Font_PackedColor(edgeColor);
  uint32_t key = scratch->store->colorKey;
  while (key == text || key == edge) ++key;
  scratch->store->colorKey = key;
}

// Strings drawn through the scratch image, kept as the scratch held them after writing: a text
// drawn again unchanged (a message standing on the screen) costs one blit. The key holds all that
// the scratch's pixels depend on; any change to any font empties the store.
struct DRAWN_KEY {
  const FONT_RECORD* Font = nullptr;
  std::u16string Text;
  // The colours as given, with all that turns them into what is written: the draw brightness,
  // the screen's depth and whether the hardware draws.
  uint32_t Color = 0, EdgeColor = 0, Brightness = 0;
  int ScreenDepth = 0, Hardware = 0;
  int Vertical = 0;
  const COLOR_FORMAT* Format = nullptr;
  int ColorType = 0, UseAlpha = 0;
  FONT_LAYOUT_FIELDS Fields{};
  bool operator==(const DRAWN_KEY&) const = default;
};

struct DRAWN_KEY_HASH {
  size_t operator()(const DRAWN_KEY& k) const {
    size_t h = std::hash<std::u16string>()(k.Text);
    const uint64_t parts[] = {uint64_t(reinterpret_cast<uintptr_t>(k.Font)), k.Color, k.EdgeColor, k.Brightness,
                              uint64_t(k.ScreenDepth) << 1 | uint64_t(k.Hardware), uint64_t(k.Vertical),
                              uint64_t(reinterpret_cast<uintptr_t>(k.Format)), uint64_t(k.ColorType),
                              uint64_t(k.UseAlpha)};
    for (uint64_t p : parts) h = (h ^ p) * 0x100000001B3ull;
    for (int m : k.Fields) h = (h ^ uint64_t(uint32_t(m))) * 0x100000001B3ull;
    return h;
  }
};

struct DRAWN_TEXT {
  MEMIMG Image{};
  std::vector<uint8_t> Pixels;
  int Width = 0, Height = 0;  // the string's measured size
  const DRAWN_KEY* Key = nullptr;
};

constexpr size_t kDrawnBytesLimit = 8u << 20;

struct DRAWN_STORE {
  std::unordered_map<DRAWN_KEY, DRAWN_TEXT, DRAWN_KEY_HASH> Map;
  size_t Bytes = 0;
  // The strings in the order they were asked for since the frame began.
  FONT_KEPT_ORDER<DRAWN_TEXT> Order;
  unsigned Changes = 0;  // Font_KeptTextChanges when last emptied
  void Clear() {
    for (auto& e : Map) MemImg_Release(&e.second.Image);
    Map.clear();
    Bytes = 0;
    Order.Clear();
  }
};

// Never destroyed: the library may end from a static object's destructor, after this one's.
DRAWN_STORE& Drawn() {
  static DRAWN_STORE& store = *new DRAWN_STORE;
  return Font_FreshStore(store);
}

std::atomic<unsigned> g_keptTextChanges{0};

const DRAWN_TEXT* FindDrawn(const DRAWN_KEY& key) {
  DRAWN_STORE& d = Drawn();
  if (d.Map.empty()) return nullptr;
  if (const DRAWN_TEXT* next = d.Order.Next(); next && *next->Key == key) {
    d.Order.Hit();
    return next;
  }
  auto it = d.Map.find(key);
  if (it == d.Map.end()) return nullptr;
  d.Order.Note(&it->second);
  return &it->second;
}

// Copies the written area of the scratch (its origin at 0, 0) into a kept image of the same kind.
void KeepDrawn(DRAWN_KEY&& key, const MEMIMG& scratch, const MEMIMG_RECT& area, int width, int height) {
  DRAWN_STORE& d = Drawn();
  const MEMIMG_STORE& from = *scratch.store;
  const size_t rowBytes = size_t(area.right) * size_t(from.bytesPerPixel);
  const size_t bytes = rowBytes * size_t(area.bottom);
  if (bytes > kDrawnBytesLimit / 8) return;
  if (d.Bytes + bytes > kDrawnBytesLimit) d.Clear();
  DRAWN_TEXT kept;
  kept.Width = width, kept.Height = height;
  kept.Pixels.resize(bytes);
  if (MemImg_Create(&kept.Image, area.right, area.bottom, int(rowBytes), from.colorKey, from.colorType, 0, from.useAlpha,
                    0, kept.Pixels.data()) < 0 ||
      kept.Image.store->format != from.format || kept.Image.store->bytesPerPixel != from.bytesPerPixel) {
    if (kept.Image.store) kept.Image.initTag = MEMIMG_INIT_TAG;
    MemImg_Release(&kept.Image);
    return;
  }
  kept.Image.store->useColorKey = from.useColorKey;
  for (int row = 0; row < area.bottom; ++row)
    std::memcpy(kept.Pixels.data() + size_t(row) * rowBytes, scratch.pixels + int64_t(row) * from.pitch, rowBytes);
  d.Bytes += bytes;
  auto placed = d.Map.emplace(std::move(key), std::move(kept));
  DRAWN_TEXT& entry = placed.first->second;
  // The vector's buffer moved with it: the image still points at it.
  entry.Image.pixels = entry.Pixels.data();
  entry.Key = &placed.first->first;
  d.Order.Note(&entry);
}

}  // namespace

void Font_NoteFrameBegun() {
  Drawn().Order.At = 0;
  Font_NoteWidthsFrameBegun();
}

unsigned Font_KeptTextChanges() { return g_keptTextChanges.load(std::memory_order_acquire); }

void Font_ForgetKeptText() {
  g_keptTextChanges.fetch_add(1, std::memory_order_acq_rel);
  // A loader thread sets fonts up while the main thread may be drawing from the stores.
  if (ASyncLoad_IsLoaderThread()) return;
  Drawn().Clear();
  Font_ForgetKeptWidths();
}

void Font_WriteGlyphSoft(FONT_RECORD* font, const FONT_GLYPH_ENTRY* e, int penX, int penY, int along, int lineOffset,
                         int vertical, MEMIMG* dest, const MEMIMG_RECT* clip, uint32_t color, uint32_t edgeColor) {
  if (!dest || !dest->store || !font->MemCacheImage) return;
  const int w = e->Width, h = e->Height;
  // In 64 bits: the pen comes from the caller; the box is clipped before it is an int again.
  int64_t left, top, right = 0;
  if (!vertical) {
    left = int64_t(penX) + along + e->DrawX;
    top = int64_t(penY) + lineOffset + e->DrawY;
  } else {
    right = int64_t(penX) - lineOffset + font->Height - e->DrawY;
    top = int64_t(penY) + along + e->DrawX;
    left = right - h;
  }
  const int64_t boxRight = vertical ? right : left + w, boxBottom = top + (vertical ? w : h);
  MEMIMG_RECT image = {0, 0, dest->width, dest->height};
  if (clip) Graphics_ClipRect(&image, clip);
  MEMIMG_RECT box = {Font_SatInt(std::max<int64_t>(left, image.left)), Font_SatInt(std::max<int64_t>(top, image.top)),
                     Font_SatInt(std::min<int64_t>(boxRight, image.right)),
                     Font_SatInt(std::min<int64_t>(boxBottom, image.bottom))};
  if (box.right <= box.left || box.bottom <= box.top) return;

  const MEMIMG_STORE* store = dest->store;
  const int bpp = store->bytesPerPixel;
  const bool alpha16 = bpp == 4 && store->colorType == MEMIMG_COLOR_16;
  const COLOR_FORMAT* f = store->format;
  const int type = font->FontType;
  const bool edgeType = (type & 1) != 0, aa = (type & 2) != 0;
  if (aa && bpp < 4) return;  // anti-aliased glyphs need an alpha channel
  const int cell = font->CellSize;
  const uint8_t* cellRows = font->MemCacheImage + size_t(e->SlotIndex) * cell * font->MemCachePitch;
  const uint32_t colorBits = f->RedMask | f->GreenMask | f->BlueMask;
  const uint32_t alphaShift = alpha16 ? 16 : 24;

  for (int y = box.top; y < box.bottom; ++y) {
    uint8_t* row = dest->pixels + int64_t(y) * store->pitch;
    for (int x = box.left; x < box.right; ++x) {
      const int gx = int(vertical ? y - top : x - left);
      const int gy = int(vertical ? right - 1 - x : y - top);
      uint8_t* p = row + int64_t(x) * bpp;
      if (type == VZ_FONTTYPE_NORMAL) {
        if (!((cellRows[gy * font->MemCachePitch + (gx >> 3)] >> (7 - (gx & 7))) & 1)) continue;
        if (bpp == 1) *p = static_cast<uint8_t>(color);
        else if (bpp == 2) Put16(p, color);
        else Put32(p, color);
        continue;
      }
      const int s = cellRows[gy * font->MemCachePitch + gx];
      if (type == VZ_FONTTYPE_EDGE) {
        if (s != 1 && s != 2) continue;
        const uint32_t c = s == 1 ? color : edgeColor;
        if (bpp == 1) *p = static_cast<uint8_t>(c);
        else if (bpp == 2) Put16(p, c);
        else Put32(p, c);
        continue;
      }
      if (!aa) continue;
      const uint32_t low = alpha16 ? 0xFFFFu : 0xFFFFFFFFu;
      if (!edgeType) {
        if (s) Put32(p, (color & low & colorBits) | uint32_t(16 * s) << alphaShift);
        continue;
      }
      const int b = s & 15, o = s >> 4;
      uint32_t out;
      if (b == 15) {
        out = (color & colorBits) | 255u << alphaShift;
      } else if (b >= 1) {
        const int a = 16 * b + (15 - b) * o;
        const int share = (b * 4096) / a;
        out = BlendField(color, edgeColor, f->RedMask, f->RedShift, share) |
              BlendField(color, edgeColor, f->GreenMask, f->GreenShift, share) |
              BlendField(color, edgeColor, f->BlueMask, f->BlueShift, share) | uint32_t(a) << alphaShift;
      } else if (o) {
        out = (edgeColor & colorBits) | uint32_t(16 * o) << alphaShift;
      } else {
        continue;
      }
      Put32(p, out);
    }
  }
}

int Font_DrawSoft(int x, int y, const char16_t* text, int length, uint32_t color, FONT_RECORD* font,
                  uint32_t edgeColor, int vertical) {
  const bool aa = (font->FontType & 2) != 0;
  MEMIMG* screen = DrawState.softTarget;
  const int mode = DrawState.blendMode, param = DrawState.blendParam;
  if ((mode == 0 || (mode == 1 && param == 255)) && !aa) {
    const MEMIMG_RECT area = {DrawState.drawArea[0], DrawState.drawArea[1], DrawState.drawArea[2],
                              DrawState.drawArea[3]};
    Font_RenderString(1, x, y, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, text, color, screen, &area, font, edgeColor, length,
                      vertical, nullptr);
    return 0;
  }
  MEMIMG* scratch = Graphics_GetFontScratchMemImg(aa ? 1 : 0);
  const DRAWN_TEXT* drawn = nullptr;
  DRAWN_KEY key;
  if (length < 0) length = Graphics_WideStrLen(text);
  if (scratch && MemImg_IsValid(scratch) && text) {
    // Field by field into the key itself: a key built aside and moved in is read back whole before
    // its separate stores reach the cache, a wait on every string.
    key.Font = font;
    key.Text.assign(text, size_t(length));
    key.Color = color;
    key.EdgeColor = edgeColor;
    key.Brightness = uint32_t(DrawState.brightness) & 0xFFFFFF;
    key.ScreenDepth = Graphics_GetScreenBitDepth();
    key.Hardware = FontGraphicsFront.UsesHardware();
    key.Vertical = vertical;
    key.Format = scratch->store->format;
    key.ColorType = scratch->store->colorType;
    key.UseAlpha = scratch->store->useAlpha;
    key.Fields = Font_LayoutFields(font);
    drawn = FindDrawn(key);
  }
  int size[2] = {0, 0};
  if (drawn) {
    size[0] = drawn->Width, size[1] = drawn->Height;
  } else {
    Font_RenderString(0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, text, color, nullptr, nullptr, font, edgeColor, length,
                      vertical, size);
  }
  const int w = size[0], h = size[1];
  if (!screen || !scratch || !MemImg_IsValid(scratch)) return 0;
  const SAVED_AREA saved = SaveArea();
  const int brightness = DrawState.brightness & 0xFFFFFF;
  const int wholeRight = w + (font->Italic ? font->CellSize / 2 : 0);
  MEMIMG_RECT area = {0, 0, wholeRight, h};
  const MEMIMG_RECT screenRect = ScreenRect();
  Graphics_ClipRect(&area, &screenRect);
  SetArea(area);
  SetScratchKey(scratch, aa, color, edgeColor);
  // Only a string that the screen did not cut is kept or taken from the kept ones.
  const bool keepable = area.left == 0 && area.top == 0 && area.right == wholeRight && area.bottom == h &&
                        area.right > 0 && area.bottom > 0 && area.right <= scratch->width &&
                        area.bottom <= scratch->height;
  const MEMIMG* source = scratch;
  if (drawn && keepable) {
    source = &drawn->Image;
  } else {
    MemImg_Clear(scratch, &area, scratch->store->colorKey);
    Font_RenderString(1, vertical ? VerticalStart(font, w) : 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, text, color, scratch, &area,
                      font, edgeColor, length, vertical, nullptr);
    if (!drawn && keepable && !key.Text.empty()) KeepDrawn(std::move(key), *scratch, area, w, h);
  }
  const int x0 = vertical ? Font_SatInt(int64_t(x) - VerticalStart(font, w)) : x;
  MEMIMG_RECT target = {x0, y, Font_SatInt(int64_t(x0) + (area.right - area.left)), Font_SatInt(int64_t(y) + h)};
  const MEMIMG_RECT before = {saved.Area[0], saved.Area[1], saved.Area[2], saved.Area[3]};
  Graphics_ClipRect(&target, &before);
  SetArea(target);
  // The colours already carry the brightness: the blit must not apply it again.
  Font_SetDrawBrightness(0xFFFFFF);
  MemImg_DrawPlain(screen, source, x0, y, 1, DrawState.softBlendGraph);
  RestoreArea(saved);
  Font_SetDrawBrightness(brightness);
  return 0;
}

int Font_RenderToMemImage(FONT_RECORD* font, const char16_t* text, int length, uint32_t color, uint32_t edgeColor,
                          int vertical, MEMIMG** image, int size[2], MEMIMG_RECT* rect, MEMIMG_RECT* savedArea,
                          int* savedBrightness) {
  Font_RenderString(0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, text, color, nullptr, nullptr, font, edgeColor, length,
                    vertical, size);
  const bool aa = (font->FontType & 2) != 0;
  MEMIMG* scratch = Graphics_GetFontScratchMemImg(aa ? 1 : 0);
  *image = scratch;
  *savedArea = MEMIMG_RECT{DrawState.drawArea[0], DrawState.drawArea[1], DrawState.drawArea[2], DrawState.drawArea[3]};
  *savedBrightness = DrawState.brightness & 0xFFFFFF;
  const MEMIMG_RECT screenRect = ScreenRect();
  *rect = MEMIMG_RECT{0, 0, size[0], size[1]};
  Graphics_ClipRect(rect, &screenRect);
  SetArea(*rect);
  if (!scratch || !MemImg_IsValid(scratch)) return 0;
  SetScratchKey(scratch, aa, color, edgeColor);
  MEMIMG_RECT clear = {rect->left, rect->top, rect->right + 4, rect->bottom + 4};
  Graphics_ClipRect(&clear, &screenRect);
  MemImg_Clear(scratch, &clear, scratch->store->colorKey);
  Font_RenderString(1, vertical ? VerticalStart(font, size[0]) : 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, text, color, scratch,
                    rect, font, edgeColor, length, vertical, nullptr);
  Font_SetDrawBrightness(0xFFFFFF);
  return 0;
}

int Font_DrawScaledSoft(int x, int y, double scaleX, double scaleY, const char16_t* text, int length, uint32_t color,
                        FONT_RECORD* font, uint32_t edgeColor, int vertical) {
  const SAVED_AREA saved = SaveArea();
  MEMIMG* scratch = nullptr;
  int size[2] = {0, 0}, brightness = 0xFFFFFF;
  MEMIMG_RECT rect{}, area{};
  Font_RenderToMemImage(font, text, length, color, edgeColor, vertical, &scratch, size, &rect, &area, &brightness);
  MEMIMG* screen = DrawState.softTarget;
  if (scratch && screen && MemImg_IsValid(scratch)) {
    if (vertical) x = Font_ToInt(x - std::trunc(VerticalStart(font, size[0]) * scaleX));
    MEMIMG_RECT target = {x, y, Font_ToInt(x + std::floor((rect.right - rect.left) * scaleX) + 3),
                          Font_ToInt(y + std::floor((rect.bottom - rect.top) * scaleY) + 3)};
    Graphics_ClipRect(&target, &area);
    SetArea(target);
    const MEMIMG_RECT screenRect = ScreenRect();
    const MEMIMG_RECT stretched = {x, y, Font_ToInt(x + std::floor(screenRect.right * scaleX) + 3),
                                   Font_ToInt(y + std::floor(screenRect.bottom * scaleY) + 3)};
    MemImg_DrawExtend(screen, scratch, &stretched, 1, DrawState.softBlendGraph);
  }
  RestoreArea(saved);
  Font_SetDrawBrightness(brightness);
  return 0;
}

int Font_DrawRotatedSoft(int x, int y, double scaleX, double scaleY, double centerX, double centerY, double angle,
                         const char16_t* text, int length, uint32_t color, FONT_RECORD* font, uint32_t edgeColor,
                         int vertical) {
  const SAVED_AREA saved = SaveArea();
  MEMIMG* scratch = nullptr;
  int size[2] = {0, 0}, brightness = 0xFFFFFF;
  MEMIMG_RECT rect{}, area{};
  Font_RenderToMemImage(font, text, length, color, edgeColor, vertical, &scratch, size, &rect, &area, &brightness);
  RestoreArea(saved);
  MEMIMG* screen = DrawState.softTarget;
  MEMIMG view{};
  if (scratch && screen && MemImg_IsValid(scratch))
    MemImg_Derive(&view, scratch, 0, 0, rect.right - rect.left, rect.bottom - rect.top);
  if (MemImg_IsValid(&view)) {
    const double w = size[0], h = size[1];
    if (angle != 0.0) {
      const double dx = (w * 0.5 - centerX) * scaleX, dy = (h * 0.5 - centerY) * scaleY;
      float sine = 0.0f, cosine = 1.0f;
      Base_SinCosF(static_cast<float>(angle), &sine, &cosine);
      MemImg_DrawRotate(screen, &view, Font_ToInt(x + dx * cosine - dy * sine), Font_ToInt(y + dx * sine + dy * cosine),
                        static_cast<float>(angle), static_cast<float>(scaleX), static_cast<float>(scaleY), 1, 0, 0,
                        DrawState.softBlendGraph);
    } else if (scaleX != 1.0 || scaleY != 1.0) {
      const int left = Font_ToInt(x - scaleX * centerX), top = Font_ToInt(y - scaleY * centerY);
      const MEMIMG_RECT target = {left, top, Font_ToInt(left + w * scaleX), Font_ToInt(top + h * scaleY)};
      MemImg_DrawExtend(screen, &view, &target, 1, DrawState.softBlendGraph);
    } else {
      MemImg_DrawPlain(screen, &view, Font_ToInt(x - centerX), Font_ToInt(y - centerY), 1, DrawState.softBlendGraph);
    }
    MemImg_Release(&view);
  }
  Font_SetDrawBrightness(brightness);
  return 0;
}

}  // namespace VuZor
