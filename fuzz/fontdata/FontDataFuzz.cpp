// Makes a font from arbitrary bytes as a font data image ("FNTF") and, when one is made, caches,
// measures and draws every glyph it names into a memory image. The first byte picks the edge
// size (0 to 7) and vertical text (bit 3); the rest is the image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "RoVirozeruScreen.h"
#include "VzBase.h"
#include "VzFontInternal.h"
#include "VzLog.h"

using namespace VuZor;

namespace {

MEMIMG g_target;

void SetUp() {
  static const bool ready = [] {
    Log_SetLogDisabled(0);
    Base_SetWideCharFormat(1200);
    Base_SetCharFormat(65001);
    GraphicsScreen.colorDepth = 32;
    MemImg_InitManager();
    Font_InitFontManager();
    std::atexit([] {
      Font_Terminate();
      MemImg_Release(&g_target);
    });
    MemImg_Create(&g_target, 256, 128, -1, 0, MEMIMG_COLOR_32, 0, 1, 0, nullptr);
    return true;
  }();
  (void)ready;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUp();
  if (size < 1 || size > (1u << 20)) return 0;
  const int edge = data[0] & 7, vertical = (data[0] >> 3) & 1;
  const int handle = Font_CreateFromFontData(nullptr, data + 1, int(size - 1), edge, -1, 0);
  if (handle <= 0) return 0;
  FONT_RECORD* font = Font_GetRecord(handle);
  // The codes of its glyph records (as the cache reads them), as text with a line feed.
  std::vector<char16_t> text;
  for (int i = 0; i < font->FontFileGlyphCount && text.size() < 120; ++i) {
    const uint8_t* g = font->FontFileGlyphInfo + 32 * i;
    const uint32_t code = uint32_t(g[0]) | uint32_t(g[1]) << 8 | uint32_t(g[2]) << 16 | uint32_t(g[3]) << 24;
    if (code >= 0x10000 && code <= 0x10FFFF) {
      text.push_back(char16_t(0xD800 + ((code - 0x10000) >> 10)));
      text.push_back(char16_t(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else if (code < 0x10000 && code != 0) {
      text.push_back(char16_t(code));
    }
    if (i == 3) text.push_back(u'\n');
  }
  text.push_back(0);
  const MEMIMG_RECT clip = {0, 0, 256, 128};
  Font_RenderString(0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, text.data(), 0xFFFFFF, nullptr, nullptr, font, 0, -1,
                    vertical, nullptr);
  Font_RenderString(1, 8, 8, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, text.data(), 0xFFFFFF, &g_target, &clip, font, 0xFF,
                    -1, vertical, nullptr);
  Font_DeleteHandle(handle);
  return 0;
}
