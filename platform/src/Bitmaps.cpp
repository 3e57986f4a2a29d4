// Memory device contexts and DIB sections over plain memory: what the image module needs of GDI to
// build bitmaps in a layout of its choice and draw device-independent bitmaps into them.
#include "Bitmaps.h"

#include "WindowInternal.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "vzplat/WinBitmap.h"

namespace vzplat {

namespace {

// A bitmap's layout and pixels, as a DIB section keeps them and as a caller's bitmap arrives.
struct DibLayout {
  int Width = 0;
  int Height = 0;  // rows, always positive
  bool TopDown = false;
  int Bits = 0;
  uint32_t Masks[3] = {0, 0, 0};  // red, green, blue for 16 and 32 bits
  RGBQUAD Colors[256] = {};
  int ColorCount = 0;
  int64_t RowBytes = 0;
};

struct DibSection {
  DibLayout Layout;
  uint8_t* Pixels = nullptr;
  HDC SelectedIn = nullptr;
};

struct MemoryDc {
  DibSection* Selected = nullptr;  // null: the default bitmap
};

// Larger sections than this are refused.
constexpr int64_t kMaxSectionBytes = int64_t{1} << 30;

std::mutex g_lock;
std::set<DibSection*> g_sections;
std::set<MemoryDc*> g_memoryDcs;
// What a new memory device context holds before a section is selected into it, and what
// selecting it back gives; a stock object that is never deleted.
int g_defaultBitmap;

DibSection* SectionOf(HGDIOBJ object) {
  auto it = g_sections.find(static_cast<DibSection*>(object));
  return it == g_sections.end() ? nullptr : *it;
}

MemoryDc* MemoryDcOf(HDC dc) {
  auto it = g_memoryDcs.find(reinterpret_cast<MemoryDc*>(dc));
  return it == g_memoryDcs.end() ? nullptr : *it;
}

int LowestBit(uint32_t m) {
  int n = 0;
  while (n < 32 && !(m >> n & 1)) ++n;
  return n;
}

int RunLength(uint32_t m, int shift) {
  int n = 0;
  while (shift + n < 32 && (m >> (shift + n) & 1)) ++n;
  return n;
}

// Reads the layout of a bitmap description. Compressed and planar bitmaps are not read here.
bool ReadLayout(const BITMAPINFO* info, DibLayout* out) {
  if (info == nullptr) return false;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN ||
      h.biPlanes != 1)
    return false;
  const int bits = h.biBitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  if (h.biCompression != BI_RGB && !(h.biCompression == BI_BITFIELDS && (bits == 16 || bits == 32))) return false;
  out->Width = h.biWidth;
  out->TopDown = h.biHeight < 0;
  out->Height = out->TopDown ? -h.biHeight : h.biHeight;
  out->Bits = bits;
  out->RowBytes = (int64_t{bits} * out->Width + 31) / 32 * 4;
  if (out->RowBytes * out->Height > kMaxSectionBytes) return false;
  // The masks and the colour table follow the 40-byte header.
  const uint8_t* after = reinterpret_cast<const uint8_t*>(info) + sizeof(BITMAPINFOHEADER);
  if (h.biCompression == BI_BITFIELDS) {
    std::memcpy(out->Masks, after, sizeof(out->Masks));
    if (out->Masks[0] == 0 && out->Masks[1] == 0 && out->Masks[2] == 0) return false;
  } else if (bits == 16) {
    out->Masks[0] = 0x7C00, out->Masks[1] = 0x03E0, out->Masks[2] = 0x001F;
  } else if (bits == 32) {
    out->Masks[0] = 0x00FF0000, out->Masks[1] = 0x0000FF00, out->Masks[2] = 0x000000FF;
  }
  if (bits <= 8) {
    const int full = 1 << bits;
    out->ColorCount = h.biClrUsed != 0 && h.biClrUsed < uint32_t(full) ? int(h.biClrUsed) : full;
    std::memcpy(out->Colors, after, sizeof(RGBQUAD) * out->ColorCount);
  }
  return true;
}

// A channel of width bits widened to 8 bits by repeating its bits (31 of 5 bits is 255).
inline uint32_t Widen(uint32_t v, int width) {
  if (width <= 0) return 0;
  if (width >= 8) return v >> (width - 8);
  uint32_t out = 0;
  int filled = 0;
  while (filled < 8) out = out << width | v, filled += width;
  return out >> (filled - 8) & 0xFF;
}

// An 8-bit channel narrowed (or widened) to width bits.
inline uint32_t Narrow(uint32_t c, int width) {
  if (width <= 0) return 0;
  if (width <= 8) return c >> (8 - width);
  const uint32_t wide = c << (width - 8);
  return width - 8 >= 8 ? wide | c << (width - 16) : wide | c >> (16 - width);
}

struct Rgb {
  uint8_t R, G, B;
};

// Reads pixels of one layout; the masks' shifts and widths are found once.
class PixelReader {
 public:
  explicit PixelReader(const DibLayout& l) : l_(l) {
    for (int i = 0; i < 3; ++i) shift_[i] = LowestBit(l.Masks[i]), width_[i] = RunLength(l.Masks[i], shift_[i]);
  }
  int Index(const uint8_t* row, int x) const {
    switch (l_.Bits) {
      case 1:
        return row[x >> 3] >> (7 - (x & 7)) & 1;
      case 4:
        return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
      default:
        return row[x];
    }
  }
  Rgb Read(const uint8_t* row, int x) const {
    if (l_.Bits <= 8) {
      const int i = Index(row, x);
      if (i >= l_.ColorCount) return Rgb{0, 0, 0};
      return Rgb{l_.Colors[i].rgbRed, l_.Colors[i].rgbGreen, l_.Colors[i].rgbBlue};
    }
    if (l_.Bits == 24) return Rgb{row[x * 3 + 2], row[x * 3 + 1], row[x * 3]};
    uint32_t v;
    if (l_.Bits == 16) {
      v = uint32_t(row[x * 2]) | uint32_t(row[x * 2 + 1]) << 8;
    } else {
      std::memcpy(&v, row + int64_t{x} * 4, 4);
    }
    return Rgb{static_cast<uint8_t>(Widen((v & l_.Masks[0]) >> shift_[0], width_[0])),
               static_cast<uint8_t>(Widen((v & l_.Masks[1]) >> shift_[1], width_[1])),
               static_cast<uint8_t>(Widen((v & l_.Masks[2]) >> shift_[2], width_[2]))};
  }
  int Shift(int i) const { return shift_[i]; }
  int Width(int i) const { return width_[i]; }

 private:
  const DibLayout& l_;
  int shift_[3];
  int width_[3];
};

// Writes pixels into a section: a colour goes to the nearest palette entry of a palette layout;
// indices pass unchanged between two layouts with the same colour table.
class PixelWriter {
 public:
  PixelWriter(const DibLayout& target, const DibLayout& source) : t_(target), layout_(target) {
    sameTable_ = target.Bits <= 8 && source.Bits <= 8 && source.ColorCount <= target.ColorCount &&
                 std::memcmp(source.Colors, target.Colors, sizeof(RGBQUAD) * source.ColorCount) == 0;
  }
  bool SameTable() const { return sameTable_; }
  void WriteIndex(uint8_t* row, int x, int index) const {
    switch (t_.Bits) {
      case 1: {
        const int bit = 7 - (x & 7);
        row[x >> 3] = static_cast<uint8_t>((row[x >> 3] & ~(1 << bit)) | (index & 1) << bit);
        break;
      }
      case 4:
        row[x >> 1] = static_cast<uint8_t>((x & 1) ? (row[x >> 1] & 0xF0) | (index & 0x0F)
                                                   : (row[x >> 1] & 0x0F) | (index & 0x0F) << 4);
        break;
      default:
        row[x] = static_cast<uint8_t>(index);
        break;
    }
  }
  void Write(uint8_t* row, int x, Rgb c) const {
    if (t_.Bits <= 8) {
      WriteIndex(row, x, Nearest(c));
      return;
    }
    if (t_.Bits == 24) {
      row[x * 3] = c.B, row[x * 3 + 1] = c.G, row[x * 3 + 2] = c.R;
      return;
    }
    const uint32_t v = Narrow(c.R, layout_.Width(0)) << layout_.Shift(0) |
                       Narrow(c.G, layout_.Width(1)) << layout_.Shift(1) |
                       Narrow(c.B, layout_.Width(2)) << layout_.Shift(2);
    if (t_.Bits == 16) {
      row[x * 2] = static_cast<uint8_t>(v), row[x * 2 + 1] = static_cast<uint8_t>(v >> 8);
    } else {
      std::memcpy(row + int64_t{x} * 4, &v, 4);
    }
  }

 private:
  // Colours are matched at 5 bits a channel, each cell once: a large picture costs no more than
  // the cells it uses.
  int Nearest(Rgb c) const {
    const int cell = (c.R >> 3) << 10 | (c.G >> 3) << 5 | c.B >> 3;
    if (cells_.empty()) cells_.assign(32768, 0xFFFF);
    uint16_t& known = cells_[size_t(cell)];
    if (known != 0xFFFF) return known;
    const int r = int(Widen(uint32_t(c.R >> 3), 5)), g = int(Widen(uint32_t(c.G >> 3), 5)),
              b = int(Widen(uint32_t(c.B >> 3), 5));
    int best = 0;
    int64_t bestDistance = INT64_MAX;
    for (int i = 0; i < t_.ColorCount; ++i) {
      const int dr = r - t_.Colors[i].rgbRed, dg = g - t_.Colors[i].rgbGreen, db = b - t_.Colors[i].rgbBlue;
      const int64_t d = int64_t{dr} * dr + int64_t{dg} * dg + int64_t{db} * db;
      if (d < bestDistance) best = i, bestDistance = d;
    }
    known = uint16_t(best);
    return best;
  }
  const DibLayout& t_;
  PixelReader layout_;
  bool sameTable_ = false;
  mutable std::vector<uint16_t> cells_;
};

// A section row by its row from the top.
uint8_t* SectionRow(const DibSection& s, int y) {
  const int64_t stored = s.Layout.TopDown ? y : s.Layout.Height - 1 - y;
  return s.Pixels + stored * s.Layout.RowBytes;
}

// The section a drawing call writes into: the one selected into a memory device context.
bool IsMemoryDc(HDC dc) {
  std::lock_guard<std::mutex> lock(g_lock);
  return MemoryDcOf(dc) != nullptr;
}

DibSection* TargetOf(HDC dc) {
  MemoryDc* m = MemoryDcOf(dc);
  return m != nullptr ? m->Selected : nullptr;
}

// Draws source pixel (sourceX(i), sourceRow(j)) at (xDest + i, yDest + j) for i < width, j < height,
// within the section; rows are counted from the top, and rows outside [firstRow, endRow) are not
// in the caller's bits. Returns the rows drawn.
template <typename SourceX, typename SourceRow>
int Draw(DibSection* target, int xDest, int yDest, int width, int height, const DibLayout& source, const uint8_t* bits,
         int64_t firstScan, int64_t scans, SourceX sourceX, SourceRow sourceRow) {
  const PixelReader reader(source);
  const PixelWriter writer(target->Layout, source);
  int drawn = 0;
  for (int j = 0; j < height; ++j) {
    const int64_t dy = int64_t{yDest} + j;
    if (dy < 0 || dy >= target->Layout.Height) continue;
    const int64_t sy = sourceRow(j);
    if (sy < 0 || sy >= source.Height) continue;
    const int64_t scan = (source.TopDown ? sy : source.Height - 1 - sy) - firstScan;
    if (scan < 0 || scan >= scans) continue;
    const uint8_t* in = bits + scan * source.RowBytes;
    uint8_t* out = SectionRow(*target, static_cast<int>(dy));
    for (int i = 0; i < width; ++i) {
      const int64_t dx = int64_t{xDest} + i;
      const int64_t sx = sourceX(i);
      if (dx < 0 || dx >= target->Layout.Width || sx < 0 || sx >= source.Width) continue;
      if (writer.SameTable())
        writer.WriteIndex(out, static_cast<int>(dx), reader.Index(in, static_cast<int>(sx)));
      else
        writer.Write(out, static_cast<int>(dx), reader.Read(in, static_cast<int>(sx)));
    }
    ++drawn;
  }
  return drawn;
}

}  // namespace

bool Bitmap_DeleteObject(HGDIOBJ object, BOOL* result) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (object == &g_defaultBitmap) {
    *result = TRUE;
    return true;
  }
  DibSection* s = SectionOf(object);
  if (s == nullptr) return false;
  // A section still selected into a device context stays, as on Windows.
  if (s->SelectedIn != nullptr) {
    *result = FALSE;
    return true;
  }
  g_sections.erase(s);
  std::free(s->Pixels);
  delete s;
  *result = TRUE;
  return true;
}

HDC CreateCompatibleDC(HDC) {
  std::lock_guard<std::mutex> lock(g_lock);
  MemoryDc* m = new MemoryDc;
  g_memoryDcs.insert(m);
  return reinterpret_cast<HDC>(m);
}

BOOL DeleteDC(HDC dc) {
  std::lock_guard<std::mutex> lock(g_lock);
  MemoryDc* m = MemoryDcOf(dc);
  if (m == nullptr) return Desktop_DeleteDisplayDc(dc) ? TRUE : FALSE;
  if (m->Selected != nullptr) m->Selected->SelectedIn = nullptr;
  g_memoryDcs.erase(m);
  delete m;
  return TRUE;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
  if (bits != nullptr) *bits = nullptr;
  DibSection* s = new DibSection;
  // Colours by palette index of a device context and file mappings have no use here.
  if (usage != DIB_RGB_COLORS || section != nullptr || !ReadLayout(info, &s->Layout)) {
    delete s;
    return nullptr;
  }
  s->Pixels = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(s->Layout.RowBytes * s->Layout.Height), 1));
  if (s->Pixels == nullptr) {
    delete s;
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(g_lock);
    g_sections.insert(s);
  }
  if (bits != nullptr) *bits = s->Pixels;
  return reinterpret_cast<HBITMAP>(s);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  std::unique_lock<std::mutex> lock(g_lock);
  MemoryDc* m = MemoryDcOf(dc);
  if (m == nullptr) {
    lock.unlock();
    return Present_SelectObject(dc, object);  // a window's context keeps a brush
  }
  DibSection* s = nullptr;
  if (object != &g_defaultBitmap) {
    s = SectionOf(object);
    // Only bitmaps are kept; a section is selected into one device context at a time.
    if (s == nullptr || (s->SelectedIn != nullptr && s->SelectedIn != dc)) return nullptr;
  }
  HGDIOBJ previous = m->Selected != nullptr ? static_cast<HGDIOBJ>(m->Selected) : &g_defaultBitmap;
  if (m->Selected != nullptr) m->Selected->SelectedIn = nullptr;
  m->Selected = s;
  if (s != nullptr) s->SelectedIn = dc;
  return previous;
}

int GetObjectW(HANDLE object, int size, LPVOID buffer) {
  std::lock_guard<std::mutex> lock(g_lock);
  BITMAP b{};
  b.bmPlanes = 1;
  if (object == &g_defaultBitmap) {  // one monochrome pixel
    b.bmWidth = b.bmHeight = 1;
    b.bmWidthBytes = 2;
    b.bmBitsPixel = 1;
  } else if (const DibSection* s = SectionOf(object)) {
    b.bmWidth = s->Layout.Width;
    b.bmHeight = s->Layout.Height;
    b.bmWidthBytes = static_cast<LONG>(s->Layout.RowBytes);
    b.bmBitsPixel = static_cast<WORD>(s->Layout.Bits);
    b.bmBits = s->Pixels;
  } else {
    return 0;
  }
  if (buffer == nullptr) return sizeof(BITMAP);
  if (size < static_cast<int>(sizeof(BITMAP))) return 0;
  std::memcpy(buffer, &b, sizeof(b));
  return sizeof(BITMAP);
}

int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc, UINT startScan,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
  DibLayout source;
  if (bits == nullptr || usage != DIB_RGB_COLORS || !ReadLayout(info, &source) || width > 0x7FFFFFFF ||
      height > 0x7FFFFFFF)
    return 0;
  if (!IsMemoryDc(dc))
    return Present_SetDIBitsToDevice(dc, xDest, yDest, width, height, xSrc, ySrc, startScan, lines, bits, info);
  std::lock_guard<std::mutex> lock(g_lock);
  DibSection* target = TargetOf(dc);
  if (target == nullptr) return 0;
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  // The source rectangle's y is counted from the bottom row of a bottom-up bitmap.
  const int64_t top = source.TopDown ? ySrc : int64_t{source.Height} - ySrc - h;
  Draw(
      target, xDest, yDest, w, h, source, static_cast<const uint8_t*>(bits), startScan, lines,
      [&](int i) { return int64_t{xSrc} + i; }, [&](int j) { return top + j; });
  return static_cast<int>(lines);
}

int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
  DibLayout source;
  if (bits == nullptr || usage != DIB_RGB_COLORS || rop != SRCCOPY || !ReadLayout(info, &source) || destWidth == 0 ||
      destHeight == 0 || srcWidth == 0 || srcHeight == 0)
    return 0;
  if (!IsMemoryDc(dc))
    return Present_StretchDIBits(dc, xDest, yDest, destWidth, destHeight, xSrc, ySrc, srcWidth, srcHeight, bits, info);
  std::lock_guard<std::mutex> lock(g_lock);
  DibSection* target = TargetOf(dc);
  if (target == nullptr) return 0;
  // Opposite signs of the source and destination sizes mirror; each destination pixel takes the
  // source pixel under its centre.
  const int64_t dw = destWidth < 0 ? -int64_t{destWidth} : destWidth;
  const int64_t dh = destHeight < 0 ? -int64_t{destHeight} : destHeight;
  const int64_t x0 = destWidth < 0 ? int64_t{xDest} + destWidth + 1 : xDest;
  const int64_t y0 = destHeight < 0 ? int64_t{yDest} + destHeight + 1 : yDest;
  if (x0 < INT32_MIN || y0 < INT32_MIN || dw > 0x7FFFFFFF || dh > 0x7FFFFFFF) return 0;
  const bool flipX = (destWidth < 0) != (srcWidth < 0), flipY = (destHeight < 0) != (srcHeight < 0);
  const int64_t sw = srcWidth < 0 ? -int64_t{srcWidth} : srcWidth;
  const int64_t sh = srcHeight < 0 ? -int64_t{srcHeight} : srcHeight;
  // The source rectangle's first column and row (from the top), wherever its size points.
  const int64_t left = srcWidth < 0 ? int64_t{xSrc} + srcWidth + 1 : xSrc;
  const int64_t ySrcTop = srcHeight < 0 ? int64_t{ySrc} + srcHeight + 1 : ySrc;
  const int64_t top = source.TopDown ? ySrcTop : int64_t{source.Height} - ySrcTop - sh;
  const int drawn = Draw(
      target, static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(dw), static_cast<int>(dh), source,
      static_cast<const uint8_t*>(bits), 0, source.Height,
      [&](int i) {
        const int64_t k = (2 * int64_t{i} + 1) * sw / (2 * dw);
        return left + (flipX ? sw - 1 - k : k);
      },
      [&](int j) {
        const int64_t k = (2 * int64_t{j} + 1) * sh / (2 * dh);
        return top + (flipY ? sh - 1 - k : k);
      });
  return drawn;
}

}  // namespace vzplat
