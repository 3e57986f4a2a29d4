// The text renderer: the one layout of a string, measured or drawn glyph by glyph, through the
// graphics front for texture caches and image glyphs, or straight into a memory image.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "RoVirozeruDraw.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzBase.h"
#include "VzFontInternal.h"
#include "VzMemory.h"

namespace VuZor {

namespace {

const char kModule[] = "VzFont";

constexpr int kStaticChars = 1024;
// Filled by Font_PrecacheString and read by the layout loop of Font_RenderString, so they must
// stay untouched for the length of a call.
uint32_t g_codes[kStaticChars], g_selectors[kStaticChars];

// The graphics front's text-drawing flag, set for the length of one call.
struct TEXT_DRAWING_SCOPE {
  // The destructor clears the flag on every way out of Font_RenderString, early returns included.
  // It sets 0 rather than the former value, so scopes must not be nested.
  TEXT_DRAWING_SCOPE() { Graphics_TextDrawingFlag = 1; }
  ~TEXT_DRAWING_SCOPE() { Graphics_TextDrawingFlag = 0; }
};

struct COLOR_FORMS {
  uint32_t Packed;  // in the screen's format (0xRRGGBB when the hardware draws)
  int Rgb;          // 0xRRGGBB, for the draw brightness
};

// A screen colour code taken apart, the draw brightness applied, and packed again.
COLOR_FORMS DecodeColor(uint32_t code, bool hardware) {
  int channel[3];
  const COLOR_FORMAT* f = nullptr;
  if (hardware) {
    channel[0] = (code >> 16) & 255, channel[1] = (code >> 8) & 255, channel[2] = code & 255;
  } else {
    f = MemImg_GetFormat(Graphics_GetScreenBitDepth() != 16 ? MEMIMG_COLOR_32 : MEMIMG_COLOR_16, 0, 0);
    const uint32_t masks[3] = {f->RedMask, f->GreenMask, f->BlueMask};
    const int shifts[3] = {f->RedShift, f->GreenShift, f->BlueShift};
    const int bits[3] = {f->RedBits, f->GreenBits, f->BlueBits};
    // Stretches a channel to 0 to 255 whatever its width: with 5 bits, 31 becomes 255 and 16
    // becomes 16 * 255 / 31 = 131.
    for (int i = 0; i < 3; ++i) channel[i] = int(((code & masks[i]) >> shifts[i]) * 255 / ((1u << bits[i]) - 1));
  }
  COLOR_FORMS out;
  const int brightness = DrawState.brightness & 0xFFFFFF;
  if (brightness != 0xFFFFFF) {
    const int b[3] = {(brightness >> 16) & 255, (brightness >> 8) & 255, brightness & 255};
    // A brightness of 255 leaves the channel as it is; 200 at brightness 128 becomes 100.
    for (int i = 0; i < 3; ++i) channel[i] = channel[i] * b[i] / 255;
    if (hardware) {
      out.Packed = uint32_t(channel[0] << 16 | channel[1] << 8 | channel[2]);
    } else {
      // Keeps the upper bits of each channel, the reverse of the stretching above: 131 in a 5-bit
      // field becomes 131 >> 3 = 16.
      out.Packed = uint32_t(channel[0] >> (8 - f->RedBits)) << f->RedShift |
                   uint32_t(channel[1] >> (8 - f->GreenBits)) << f->GreenShift |
                   uint32_t(channel[2] >> (8 - f->BlueBits)) << f->BlueShift;
    }
  } else {
    // At full brightness the code is kept as given, without a round trip through 8 bits.
    out.Packed = code;
  }
  out.Packed &= hardware ? 0xFFFFFFu : (f->RedMask | f->GreenMask | f->BlueMask);
  out.Rgb = channel[0] << 16 | channel[1] << 8 | channel[2];
  return out;
}

// The brightness is what colours the white glyph textures. Skipping an unchanged value spares an
// update of the graphics state for each glyph. rgb must have no bits above the lower 24, or the
// comparison cannot match.
void SetBrightnessIfDiffers(int rgb) {
  if ((DrawState.brightness & 0xFFFFFF) != rgb) Font_SetDrawBrightness(rgb);
}

// One layout call's constants for the glyph draws through the graphics front.
struct HW_LAYOUT {
  FONT_RECORD* Font;
  // Start of the text, with the size-adjust shift already included.
  double PenX, PenY;
  bool IntPen, Scaled, Rotated, Vertical;
  double Sx, Sy;
  float Sin, Cos;
  float CenterX, CenterY;
  // Half-pixel correction added to quad corners: -0.5 when the hardware does not align pixel
  // centres, otherwise 0.
  double Bias;
  int Rgb, EdgeRgb;
};

struct QUAD {
  float X[4], Y[4];  // top-left, top-right, bottom-right, bottom-left of the picture
};

int DrawQuad(const QUAD& q, double bias, int graph) {
  const float b = static_cast<float>(bias);
  return FontGraphicsFront.DrawQuadGraphF(q.X[0] + b, q.Y[0] + b, q.X[1] + b, q.Y[1] + b, q.X[2] + b, q.Y[2] + b,
                                          q.X[3] + b, q.Y[3] + b, graph, 1);
}

// A glyph box turned for vertical text: the picture's top-left lands on (right, top).
QUAD VerticalQuad(double left, double top, double right, double bottom) {
  // The picture's top edge runs down the right side of the box and its left edge lies along the
  // top, a quarter turn clockwise.
  QUAD q;
  q.X[0] = float(right), q.Y[0] = float(top);
  q.X[1] = float(right), q.Y[1] = float(bottom);
  q.X[2] = float(left), q.Y[2] = float(bottom);
  q.X[3] = float(left), q.Y[3] = float(top);
  return q;
}

// Draws one plane of a glyph (graph: the cache texture, its outline plane or the image glyph's
// graph). outline: the outline plane, whose texture coordinates lie half the texture to the right.
void DrawGlyphPlane(const HW_LAYOUT& l, const FONT_GLYPH_ENTRY* e, double along, double lineOffset, int graph,
                    bool outline) {
  const FONT_GRAPHICS_FRONT& g = FontGraphicsFront;
  const FONT_RECORD* font = l.Font;
  const bool image = e->IsImage != 0;
  // The first pixel inside the one-pixel cell border, matching the cellX + 1 and cellY + 1 at
  // which Font_RasterizeGlyph writes.
  const int srcX = e->CellX * font->CellSize + 1, srcY = e->CellY * font->CellSize + 1;
  const int w = e->Width, h = e->Height;
  const double sx = l.Sx, sy = l.Sy;

  if (l.Rotated) {
    double left, top;
    // Works in unscaled glyph units: along and lineOffset already contain the scale, so it is
    // divided out here and applied again in corner. With a scale of 2, an along of 30 becomes 15
    // and then 30 again. Scale factors must not be zero.
    if (!l.Vertical) left = along / sx + e->DrawX, top = lineOffset / sy + e->DrawY;
    else left = along / sy + e->DrawX, top = lineOffset / sx + e->DrawY;
    double right = left + w, bottom = top + h;
    // Cached glyphs take their cell border along, so the box grows by the same pixel on each side
    // as the texture coordinates below. Image glyphs have no border.
    if (!image) left -= 1, top -= 1, right += 1, bottom += 1;
    const double a = l.Vertical ? sy : sx, b = l.Vertical ? sx : sy;
    const double penX = l.PenX + (l.IntPen ? l.Bias : 0.0), penY = l.PenY + (l.IntPen ? l.Bias : 0.0);
    // Scales about the centre, rotates, then moves to the pen, so the centre point itself lands
    // exactly on the pen position. Vertical text needs no separate turn here, because
    // Font_RenderString has already added a quarter turn to the angle.
    auto corner = [&](double px, double py, float* outX, float* outY) {
      const double dx = a * (px - l.CenterX), dy = b * (py - l.CenterY);
      *outX = static_cast<float>(penX + dx * l.Cos - dy * l.Sin);
      *outY = static_cast<float>(penY + dx * l.Sin + dy * l.Cos);
    };
    QUAD q;
    corner(left, top, &q.X[0], &q.Y[0]);
    corner(right, top, &q.X[1], &q.Y[1]);
    corner(right, bottom, &q.X[2], &q.Y[2]);
    corner(left, bottom, &q.X[3], &q.Y[3]);
    if (image) {
      DrawQuad(q, 0.0, graph);
      return;
    }
    const float u0 = float(srcX - 1) * font->InvTextureWidth + (outline ? 0.5f : 0.0f);
    const float u1 = float(srcX + w + 1) * font->InvTextureWidth + (outline ? 0.5f : 0.0f);
    const float v0 = float(srcY - 1) * font->InvTextureHeight, v1 = float(srcY + h + 1) * font->InvTextureHeight;
    // The vertices go in as top-left, top-right, bottom-left, bottom-right, so the last two
    // corners of the quad change places.
    float corners[16] = {q.X[0], q.Y[0], u0, v0, q.X[1], q.Y[1], u1, v0, q.X[3], q.Y[3], u0, v1, q.X[2], q.Y[2], u1, v1};
    // Both planes are drawn from CacheGraph; the offset of 0.5 in u selects the outline half.
    DRAW_QUAD_LIST list = {1, corners, font->CacheGraph, 1};
    g.DrawGraphQuadList(&list);
    return;
  }

  if (!l.Vertical) {
    const double x = l.PenX + along, y = l.PenY + lineOffset;
    if (l.Scaled) {
      if (image) {
        g.DrawStretchGraphF(float(x + e->DrawX * sx), float(y + e->DrawY * sy), float(x + e->DrawX * sx + w * sx),
                            float(y + e->DrawY * sy + h * sy), graph, 1);
      } else {
        // Draws the glyph with its border, (w + 2) x (h + 2) source pixels, and starts one scaled
        // pixel earlier to make up for it. Interpolation at the glyph's edge then meets the cell's
        // own border, not a hard cut.
        const double left = x + (e->DrawX - 1) * sx, top = y + (e->DrawY - 1) * sy;
        g.DrawStretchGraphPart(float(left), float(top), float(left + (w + 2) * sx), float(top + (h + 2) * sy), srcX - 1,
                               srcY - 1, w + 2, h + 2, graph, 1);
      }
    } else if (l.IntPen) {
      // Pen and offset are truncated separately, so the start of the text does not change the
      // spacing between its glyphs: pen 10 and an offset of 7.9 give 17 before DrawX. On whole
      // pixels no border is needed.
      const int ix = Font_ToInt(std::trunc(l.PenX) + std::trunc(along) + e->DrawX);
      const int iy = Font_ToInt(std::trunc(l.PenY) + std::trunc(lineOffset) + e->DrawY);
      if (image) g.DrawImageAt(ix, iy, graph, 1);
      else g.DrawGraphPart(ix, iy, srcX, srcY, w, h, graph, 1, 0, 0);
    } else {
      // At a fractional position the border is drawn too, one pixel up and to the left, as in the
      // scaled case.
      const float fx = float(x + e->DrawX), fy = float(y + e->DrawY);
      if (image) g.DrawImageAtF(fx, fy, graph, 1);
      else g.DrawGraphPartF(fx - 1.0f, fy - 1.0f, srcX - 1, srcY - 1, w + 2, h + 2, graph, 1, 0, 0);
    }
    return;
  }

  // Vertical: the glyph turned a quarter clockwise, lines running down, later lines to the left.
  const double right = l.PenX - lineOffset + (font->Height - e->DrawY) * sx;
  // DrawX moves the turned glyph down the line, while its distance from the top of the font
  // becomes a distance from the right: with Height 24, DrawY 4 and scale 1 on the first line, the
  // right side is 20 pixels from the pen.
  const double top = l.PenY + along + e->DrawX * sy;
  if (image) {
    DrawQuad(VerticalQuad(right - h * sx, top, right, top + w * sy), l.Bias, graph);
    return;
  }
  // The same box widened by the cell border on all four sides, to match the w + 2 by h + 2 source
  // area cut out below.
  const double bRight = l.PenX - lineOffset + (font->Height - e->DrawY + 1) * sx;
  const double bTop = l.PenY + along + (e->DrawX - 1) * sy;
  const double bLeft = bRight - (h + 2) * sx, bBottom = bTop + (w + 2) * sy;
  if (!l.Scaled && l.IntPen) {
    // The whole texture turned, its top-left placed so that the glyph lands in its box.
    int texWidth = 0, texHeight = 0;
    g.QueryGraphSize(graph, &texWidth, &texHeight);
    // After the turn, texture rows run leftwards and columns run downwards. Adding srcY and
    // subtracting srcX therefore puts the glyph's first pixel at (right, top).
    const double tlX = right + srcY, tlY = top - srcX;
    QUAD q;
    q.X[0] = float(tlX), q.Y[0] = float(tlY);
    q.X[1] = float(tlX), q.Y[1] = float(tlY + texWidth);
    q.X[2] = float(tlX - texHeight), q.Y[2] = float(tlY + texWidth);
    q.X[3] = float(tlX - texHeight), q.Y[3] = float(tlY);
    // The quad carries the complete cache texture, so the draw area is narrowed to this glyph's
    // box or its neighbours would appear as well. The box is clipped to the caller's area first,
    // and that area is restored afterwards.
    const int saved[4] = {DrawState.drawArea[0], DrawState.drawArea[1], DrawState.drawArea[2], DrawState.drawArea[3]};
    MEMIMG_RECT box = {Font_ToInt(std::trunc(right) - h - 1), Font_ToInt(top), Font_ToInt(std::trunc(right) + 1),
                       Font_ToInt(std::trunc(top) + w)};
    const MEMIMG_RECT area = {saved[0], saved[1], saved[2], saved[3]};
    Graphics_ClipRect(&box, &area);
    g.SetClipArea(box.left, box.top, box.right, box.bottom);
    DrawQuad(q, l.Bias, graph);
    g.SetClipArea(saved[0], saved[1], saved[2], saved[3]);
    return;
  }
  // A temporary graph covering the glyph and its border, so the quad can show just this cell. It
  // is made for each draw and deleted at the end, unless its creation failed with a negative
  // handle.
  const int derived = g.DeriveGraph(srcX - 1, srcY - 1, w + 2, h + 2, graph);
  // Integer positions with a scale also limit drawing to the truncated box with a pixel to spare
  // on each side; fractional positions draw the quad without this limit.
  if (l.Scaled && l.IntPen) {
    const int saved[4] = {DrawState.drawArea[0], DrawState.drawArea[1], DrawState.drawArea[2], DrawState.drawArea[3]};
    MEMIMG_RECT box = {Font_ToInt(std::trunc(bLeft) - 1), Font_ToInt(std::trunc(bTop) - 1),
                       Font_ToInt(std::trunc(bRight) + 1), Font_ToInt(std::trunc(bBottom) + 1)};
    const MEMIMG_RECT area = {saved[0], saved[1], saved[2], saved[3]};
    Graphics_ClipRect(&box, &area);
    g.SetClipArea(box.left, box.top, box.right, box.bottom);
    DrawQuad(VerticalQuad(bLeft, bTop, bRight, bBottom), l.Bias, derived);
    g.SetClipArea(saved[0], saved[1], saved[2], saved[3]);
  } else {
    DrawQuad(VerticalQuad(bLeft, bTop, bRight, bBottom), l.Bias, derived);
  }
  if (derived >= 0) g.DeleteGraphHandle(derived, 0);
}

// Draws one glyph in its colours, outline first and body over it. An active blend graph is
// switched off meanwhile and put back with its border and range, which are read before the switch.
void DrawGlyphHw(const HW_LAYOUT& l, const FONT_GLYPH_ENTRY* e, double along, double lineOffset) {
  const FONT_GRAPHICS_FRONT& g = FontGraphicsFront;
  const int blendGraph = DrawState.blendGraph;
  const int border = DrawState.blendGraphBorder, range = DrawState.blendGraphRange;
  if (blendGraph > 0) g.SetBlendGraphSimple(-1, 0, 0);
  const bool edge = (l.Font->FontType & 1) != 0;
  if (e->IsImage) {
    // A font without an edge has its brightness set once in Font_RenderString; edge fonts
    // alternate between two colours and so set it for each glyph. For an image glyph SlotIndex
    // holds the graph handle.
    if (edge) SetBrightnessIfDiffers(l.Rgb);
    DrawGlyphPlane(l, e, along, lineOffset, e->SlotIndex, false);
  } else {
    if (edge) {
      SetBrightnessIfDiffers(l.EdgeRgb);
      // The rotated path reaches the outline through shifted texture coordinates on CacheGraph.
      // The other paths use EdgeCacheGraph, where the same cell coordinates apply to the outline.
      const int outlineGraph = l.Rotated ? l.Font->CacheGraph : l.Font->EdgeCacheGraph;
      DrawGlyphPlane(l, e, along, lineOffset, outlineGraph, true);
      SetBrightnessIfDiffers(l.Rgb);
    }
    DrawGlyphPlane(l, e, along, lineOffset, l.Font->CacheGraph, false);
  }
  if (blendGraph > 0) g.SetBlendGraphSimple(blendGraph, border, range);
}

}  // namespace

// The result includes the draw brightness in force at the time of the call, so a packed colour
// goes out of date when the brightness changes.
uint32_t Font_PackedColor(uint32_t code) { return DecodeColor(code, FontGraphicsFront.UsesHardware() != 0).Packed; }

// Stores the value, then passes it on to whichever side draws: the hardware's diffuse colour or
// the software tint levels.
void Font_SetDrawBrightness(int rgb) {
  DrawState.brightness = rgb;
  if (FontGraphicsFront.UsesHardware()) FontGraphicsFront.UpdateDiffuseColor();
  else MemImg_SetTintLevels(static_cast<uint32_t>(rgb));
}

// Measuring and drawing run through the same loop, so a measured size matches what is drawn;
// measuring also fills the cache. The return value is the longest line along the writing
// direction, which is a height for vertical text. Unsupported combinations and a failed allocation
// give -1; empty text, or text that cannot be prepared, gives 0.
int Font_RenderString(int draw, int x, int y, float xf, float yf, int intPosition, int scale, double scaleX,
                      double scaleY, int rotate, float centerX, float centerY, double angle, const char16_t* text,
                      uint32_t color, MEMIMG* dest, const MEMIMG_RECT* clip, FONT_RECORD* font, uint32_t edgeColor,
                      int length, int vertical, int* size) {
  const FONT_GRAPHICS_FRONT& g = FontGraphicsFront;
  if (size) size[0] = size[1] = 0;
  if (font->TextureCache && !g.HasDevice()) return -1;
  TEXT_DRAWING_SCOPE drawingFlag;
  if ((dest || !font->TextureCache) && (scale || rotate)) return -1;
  // Drawing into a memory image, or from a memory cache, works on whole pixels, so xf and yf are
  // ignored there.
  if (dest || !font->TextureCache) intPosition = 1;
  const double sx = scale && font->TextureCache ? scaleX : 1.0, sy = scale && font->TextureCache ? scaleY : 1.0;
  float sine = 0.0f, cosine = 1.0f;
  if (rotate) Base_SinCosF(static_cast<float>(angle) + (vertical ? 1.5707963267948966f : 0.0f), &sine, &cosine);
  const bool hardware = g.UsesHardware() != 0;
  // Both colours are decoded before drawing starts, because DecodeColor applies the current
  // brightness and the loop replaces it with the text colours.
  const COLOR_FORMS text_ = DecodeColor(color, hardware), edge_ = DecodeColor(edgeColor, hardware);
  if (!text || text[0] == 0) return 0;
  if (length < 0) length = Graphics_WideStrLen(text);

  uint32_t* block = nullptr;
  uint32_t *codes = g_codes, *selectors = g_selectors;
  if (length > kStaticChars) {
    // Eight bytes per unit: one 32-bit code and one 32-bit selector.
    block = static_cast<uint32_t*>(Memory_Alloc(size_t(length) * 8, kModule, __LINE__));
    if (!block) return -1;
    codes = block;
    selectors = block + length;
  }
  int count = 0;
  if (Font_PrecacheString(font, text, length, codes, selectors, &count) != 0) {
    Memory_Free(block);
    return 0;
  }

  // Vertical text swaps the axes, so advances along the line scale with sy and the distance
  // between lines with sx.
  const double advanceScale = vertical ? sy : sx;
  const double lineAdvance =
      (font->LineSpacingValid ? font->LineSpacing : font->Height - font->SizeAdjustHeight) * (vertical ? sx : sy);
  // Moves the text back by half the size adjustment. For an adjustment of 6 and sy = 1.5 this is
  // -4.5, cut to -4 for integer positions.
  double shift = -(font->SizeAdjustHeight / 2) * sy;
  if (intPosition) shift = std::trunc(shift);
  double penX = intPosition ? x : xf, penY = intPosition ? y : yf;
  if (vertical) penX += shift;
  else penY += shift;

  // The glyph draws leave a text colour in the brightness, so the caller's value is kept here and
  // put back after the loop.
  const int oldBrightness = DrawState.brightness & 0xFFFFFF;
  HW_LAYOUT layout{};
  if (draw) {
    layout.Font = font;
    layout.PenX = penX, layout.PenY = penY;
    layout.IntPen = intPosition != 0;
    layout.Scaled = scale != 0;
    layout.Rotated = rotate != 0;
    layout.Vertical = vertical != 0;
    layout.Sx = sx, layout.Sy = sy;
    layout.Sin = sine, layout.Cos = cosine;
    layout.CenterX = centerX, layout.CenterY = centerY;
    layout.Bias = hardware && !g.IsPixelCentreAligned() ? -0.5 : 0.0;
    layout.Rgb = text_.Rgb, layout.EdgeRgb = edge_.Rgb;
    if (!(font->FontType & 1)) SetBrightnessIfDiffers(text_.Rgb);
  }

  double along = 0.0, lineOffset = 0.0, longest = 0.0;
  for (int i = 0; i < count; ++i) {
    const uint32_t code = codes[i];
    // A line feed has no glyph. A character that cannot be cached gives a null entry without a log
    // message, and layout goes on with no width for it.
    FONT_GLYPH_ENTRY* entry = code == 10 ? nullptr : Font_FindGlyph(font, code, selectors[i], 1, 0);
    // Spaces are laid out but not drawn, even if the font gives them pixels.
    if (draw && entry && code != 32 && code != Font_Manager().IdeographicSpace && (entry->Width || entry->Height)) {
      if (entry->IsImage || font->TextureCache)
        DrawGlyphHw(layout, entry, along, lineOffset);
      else if (dest)
        Font_WriteGlyphSoft(font, entry, Font_ToInt(penX), Font_ToInt(penY), Font_ToInt(along), Font_ToInt(lineOffset),
                            vertical, dest, clip,
                            text_.Packed, edge_.Packed);
    }
    if (code == 10) {
      along = 0.0;
      lineOffset += lineAdvance;
    } else {
      // Positions add up as unrounded doubles, so a fractional scale does not build up a rounding
      // error along the line; the draw code rounds them per glyph.
      along += (double(entry ? entry->Advance : 0) + font->Spacing) * advanceScale;
    }
    if (font->KerningPairCount && i + 1 < count) {
      const uint32_t next = codes[i + 1];
      const FONT_KERNING_PAIR* pair = nullptr;
      // Uses the run of pairs stored with the entry; without an entry, the font's whole list is
      // searched for the first pair that begins with this code.
      if (entry) {
        for (int k = 0; k < entry->KerningCount && !pair; ++k)
          if (entry->KerningFirst[k].Second == next) pair = &entry->KerningFirst[k];
      } else {
        uint32_t k = 0;
        while (k < font->KerningPairCount && font->KerningPairs[k].First != code) ++k;
        for (; k < font->KerningPairCount && font->KerningPairs[k].First == code && !pair; ++k)
          if (font->KerningPairs[k].Second == next) pair = &font->KerningPairs[k];
      }
      if (pair) along += pair->Amount * advanceScale;
    }
    // Taken after spacing and kerning, so the spacing behind the last character counts towards the
    // length. Starting from 0, the result cannot be negative.
    longest = std::max(longest, along);
  }

  if (draw) SetBrightnessIfDiffers(oldBrightness);
  if (size) {
    // One line height plus the offset of the last line: with Height 20, no adjustment, a line
    // spacing of 24 and scale 1, two lines give 44. A line feed at the end adds a line too.
    const int total =
        Font_ToInt(std::trunc((font->Height - font->SizeAdjustHeight) * (vertical ? sx : sy)) + std::trunc(lineOffset));
    size[0] = vertical ? total : Font_ToInt(longest);
    size[1] = vertical ? Font_ToInt(longest) : total;
  }
  Memory_Free(block);
  return Font_ToInt(longest);
}

}  // namespace VuZor
