// The message box of the layer: a small window of its own drawn with the layer's fonts (FreeType
// faces found through fontconfig, another installed face for each character the first lacks), so
// that a text in any language reads whatever X fonts the desktop has. Return, Space, Escape, the
// arrow keys, Tab and the mouse work as they do in a Windows message box; a termination signal
// closes it as Escape would.
#include "vzplat/Fonts.h"
#include "vzplat/WinUser.h"

#include "Utf.h"
#include "WindowInternal.h"

#include "SdlLoad.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#define SDL_GetWindowSurface(...) VZ_SDL(SDL_GetWindowSurface)(__VA_ARGS__)
#define SDL_UpdateWindowSurface(...) VZ_SDL(SDL_UpdateWindowSurface)(__VA_ARGS__)
#define SDL_ConvertPixels(...) VZ_SDL(SDL_ConvertPixels)(__VA_ARGS__)
#define SDL_LockSurface(...) VZ_SDL(SDL_LockSurface)(__VA_ARGS__)
#define SDL_UnlockSurface(...) VZ_SDL(SDL_UnlockSurface)(__VA_ARGS__)
#define SDL_PushEvent(...) VZ_SDL(SDL_PushEvent)(__VA_ARGS__)

namespace vzplat {

namespace {

constexpr uint32_t kWhite = 0xFFFFFFu, kBlack = 0x000000u, kFooter = 0xF0F0F0u, kFace = 0xE1E1E1u,
                   kEdge = 0xADADADu, kFocus = 0x0078D7u;
constexpr int kMargin = 24, kMaxTextWidth = 600, kMinWidth = 240, kButtonGap = 8, kFooterPad = 11;

struct Glyph {
  PlatFont* font = nullptr;
  uint32_t code = 0;
  int advance = 0;
};

// The primary face and, per character it lacks, the face fontconfig finds for it.
class Fonts {
 public:
  Fonts() : primary_(FontCreate(kDialogFace, kDialogCellHeight, 400, false, DEFAULT_CHARSET)) {
    if (primary_) FontGetTextMetrics(primary_, &metrics_);
  }
  ~Fonts() {
    for (auto& [family, font] : fallbacks_) FontDelete(font);
    FontDelete(primary_);
  }
  bool Ok() const { return primary_ != nullptr; }
  const FontTextMetrics& Metrics() const { return metrics_; }

  Glyph Of(uint32_t code) {
    Glyph g;
    g.code = code;
    g.font = primary_;
    if (FontGlyphIndex(primary_, code, 0) == 0) {
      auto known = byCode_.find(code);
      if (known == byCode_.end()) known = byCode_.emplace(code, FallbackFor(code)).first;
      if (known->second) g.font = known->second;
    }
    FontGlyphMetrics m{};
    if (FontGetGlyph(g.font, code, GGO_GRAY8_BITMAP, &m, 0, nullptr) != GDI_ERROR) g.advance = m.CellIncX;
    return g;
  }

 private:
  PlatFont* FallbackFor(uint32_t code) {
    const std::u16string family = FontFamilyCovering(code);
    if (family.empty()) return nullptr;
    auto it = fallbacks_.find(family);
    if (it == fallbacks_.end()) it = fallbacks_.emplace(family, FontCreate(family.c_str(), kDialogCellHeight, 400, false, DEFAULT_CHARSET)).first;
    return it->second;
  }

  PlatFont* primary_;
  FontTextMetrics metrics_{};
  std::map<std::u16string, PlatFont*> fallbacks_;
  std::map<uint32_t, PlatFont*> byCode_;
};

typedef std::vector<Glyph> Line;

std::vector<uint32_t> CodePoints(const std::u16string& text) {
  std::vector<uint32_t> codes;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    codes.push_back(c);
  }
  return codes;
}

int WidthOf(const Line& line) {
  int w = 0;
  for (const Glyph& g : line) w += g.advance;
  return w;
}

// The text in lines: its own line breaks (CR LF, LF or CR), and wherever a line would pass the
// widest a box grows, a break at its last space, or before the character that passes.
std::vector<Line> LayOut(Fonts& fonts, const std::u16string& text) {
  std::vector<Line> lines(1);
  const std::vector<uint32_t> codes = CodePoints(text);
  for (size_t i = 0; i < codes.size(); ++i) {
    uint32_t c = codes[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < codes.size() && codes[i + 1] == '\n') ++i;
      lines.emplace_back();
      continue;
    }
    if (c == '\t') c = ' ';
    if (c < 0x20 || c == 0x7F) continue;
    Line& line = lines.back();
    line.push_back(fonts.Of(c));
    if (WidthOf(line) <= kMaxTextWidth || line.size() == 1) continue;
    size_t cut = line.size() - 1;
    for (size_t k = line.size() - 1; k > 0; --k)
      if (line[k - 1].code == ' ') {
        cut = k;
        break;
      }
    Line rest(line.begin() + static_cast<long>(cut), line.end());
    line.erase(line.begin() + static_cast<long>(cut), line.end());
    while (!line.empty() && line.back().code == ' ') line.pop_back();
    lines.push_back(rest);
  }
  return lines;
}

struct Canvas {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0xRRGGBB
  void Fill(int x, int y, int w, int h, uint32_t colour) {
    for (int r = std::max(0, y); r < std::min(height, y + h); ++r)
      for (int c = std::max(0, x); c < std::min(width, x + w); ++c) pixels[static_cast<size_t>(r) * width + c] = colour;
  }
  void Frame(int x, int y, int w, int h, int thickness, uint32_t colour) {
    Fill(x, y, w, thickness, colour);
    Fill(x, y + h - thickness, w, thickness, colour);
    Fill(x, y, thickness, h, colour);
    Fill(x + w - thickness, y, thickness, h, colour);
  }
  // Black ink over what is there, by the glyph's 65 coverage levels.
  void Draw(const Line& line, int x, int baseline) {
    std::vector<uint8_t> bits;
    for (const Glyph& g : line) {
      FontGlyphMetrics m{};
      const uint32_t size = FontGetGlyph(g.font, g.code, GGO_GRAY8_BITMAP, &m, 0, nullptr);
      if (size != GDI_ERROR && size > 0) {
        bits.resize(size);
        FontGetGlyph(g.font, g.code, GGO_GRAY8_BITMAP, &m, size, bits.data());
        const unsigned pitch = (m.BlackBoxX + 3) & ~3u;
        for (unsigned r = 0; r < m.BlackBoxY; ++r)
          for (unsigned c = 0; c < m.BlackBoxX; ++c) {
            const int px = x + m.OriginX + static_cast<int>(c), py = baseline - m.OriginY + static_cast<int>(r);
            const unsigned a = bits[r * pitch + c];
            if (a == 0 || px < 0 || py < 0 || px >= width || py >= height) continue;
            uint32_t& p = pixels[static_cast<size_t>(py) * width + px];
            auto mix = [&](int shift) {
              const unsigned under = (p >> shift) & 0xFF, ink = (kBlack >> shift) & 0xFF;
              return ((under * (64 - a) + ink * a) / 64) << shift;
            };
            p = mix(16) | mix(8) | mix(0);
          }
      }
      x += g.advance;
    }
  }
};

struct Layout {
  std::vector<Line> text;
  std::vector<Line> labels;
  std::vector<SDL_Rect> buttons;
  int width = 0, height = 0, lineHeight = 0, ascent = 0, textTop = 0;
};

Layout Arrange(Fonts& fonts, const std::u16string& text, const std::vector<std::string>& labels) {
  Layout l;
  const FontTextMetrics& m = fonts.Metrics();
  l.ascent = m.Ascent;
  l.lineHeight = m.Height + 4;
  l.text = LayOut(fonts, text);
  int textWidth = 0;
  for (const Line& line : l.text) textWidth = std::max(textWidth, WidthOf(line));
  const int buttonHeight = m.Height + 10;
  int buttonsWidth = 0;
  std::vector<int> widths;
  for (const std::string& label : labels) {
    l.labels.push_back(LayOut(fonts, Utf8ToUtf16(label.c_str()))[0]);
    widths.push_back(std::max(88, WidthOf(l.labels.back()) + 24));
    buttonsWidth += widths.back() + (widths.size() > 1 ? kButtonGap : 0);
  }
  l.width = std::max({textWidth + 2 * kMargin, buttonsWidth + 2 * kFooterPad, kMinWidth});
  l.textTop = kMargin;
  const int footerTop = kMargin + static_cast<int>(l.text.size()) * l.lineHeight + kMargin;
  l.height = footerTop + buttonHeight + 2 * kFooterPad;
  int x = l.width - kFooterPad - buttonsWidth;
  for (int w : widths) {
    l.buttons.push_back(SDL_Rect{x, footerTop + kFooterPad, w, buttonHeight});
    x += w + kButtonGap;
  }
  return l;
}

void Paint(const Layout& l, int focus, int pressed, Canvas* canvas) {
  canvas->width = l.width;
  canvas->height = l.height;
  canvas->pixels.assign(static_cast<size_t>(l.width) * l.height, kWhite);
  const int footerTop = l.buttons.empty() ? l.height : l.buttons[0].y - kFooterPad;
  canvas->Fill(0, footerTop, l.width, l.height - footerTop, kFooter);
  for (size_t i = 0; i < l.text.size(); ++i)
    canvas->Draw(l.text[i], kMargin, l.textTop + static_cast<int>(i) * l.lineHeight + l.ascent);
  for (size_t i = 0; i < l.buttons.size(); ++i) {
    const SDL_Rect& b = l.buttons[i];
    canvas->Fill(b.x, b.y, b.w, b.h, static_cast<int>(i) == pressed ? kEdge : kFace);
    canvas->Frame(b.x, b.y, b.w, b.h, static_cast<int>(i) == focus ? 2 : 1, static_cast<int>(i) == focus ? kFocus : kEdge);
    const int labelX = b.x + (b.w - WidthOf(l.labels[i])) / 2;
    canvas->Draw(l.labels[i], labelX, b.y + (b.h - l.lineHeight + 4) / 2 + l.ascent);
  }
}

void Show(SDL_Window* window, const Canvas& canvas) {
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (!surface) return;
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  const int w = std::min(surface->w, canvas.width), h = std::min(surface->h, canvas.height);
  if (w > 0 && h > 0) {
    // The canvas's rows as the surface's, then converted in place into its format.
    std::vector<uint32_t> rows(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
      std::copy_n(canvas.pixels.begin() + static_cast<long>(y) * canvas.width, w, rows.begin() + static_cast<long>(y) * w);
    SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_RGB888, rows.data(), w * 4, surface->format->format, surface->pixels,
                      surface->pitch);
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  SDL_UpdateWindowSurface(window);
}

int ButtonAt(const Layout& l, int x, int y) {
  for (size_t i = 0; i < l.buttons.size(); ++i) {
    const SDL_Rect& b = l.buttons[i];
    if (x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

bool Dialog_JapaneseLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = getenv(name);
    if (!value || !*value) continue;
    std::string language(value, std::strcspn(value, "_.@"));
    for (char& c : language) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return language == "ja" || language == "japanese";
  }
  return false;
}

int Dialog_MessageBox(const std::u16string& text, const std::u16string& caption, const std::vector<DialogButton>& buttons,
                      int escapeId) {
  if (buttons.empty() || !Video_IsVideoThread()) return 0;
  Fonts fonts;
  if (!fonts.Ok()) return 0;
  std::vector<std::string> labels;
  for (const DialogButton& b : buttons) labels.push_back(b.label);
  const Layout layout = Arrange(fonts, text, labels);
  const Uint32 flags = SDL_WINDOW_SHOWN | SDL_WINDOW_ALWAYS_ON_TOP;
  SDL_Window* window = SDL_CreateWindow(Utf16ToUtf8(caption.c_str()).c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        layout.width, layout.height, flags);
  if (!window) return 0;
  // The box's drawing must not cost the program its GL binding (a framebuffer that SDL makes a GL
  // renderer's takes it), nor make the box's window again unnoticed: the surface is had first.
  SDL_Window* const glWindow = VZ_SDL(SDL_GL_GetCurrentWindow)();
  const SDL_GLContext glContext = VZ_SDL(SDL_GL_GetCurrentContext)();
  SDL_GetWindowSurface(window);
  const Uint32 id = SDL_GetWindowID(window);
  WindowLost_Note(window);
  SDL_RaiseWindow(window);
  int focus = 0, pressed = -1, answer = 0;
  Canvas canvas;
  bool dirty = true;
  // Events of other windows wait for the box to close, as a modal box leaves them queued.
  std::vector<SDL_Event> others;
  while (answer == 0) {
    // A box another program destroyed answers as a signal does; so does a box whose program's
    // window is being closed (its close box, or another program destroying it): the program's
    // own close comes after it.
    if (Process_TerminationSignal() != 0 || WindowLost_IsGone(window) || WindowLost_OtherGone(window)) {
      answer = escapeId ? escapeId : buttons[0].id;
      break;
    }
    if (dirty) {
      Paint(layout, focus, pressed, &canvas);
      Show(window, canvas);
      dirty = false;
    }
    SDL_Event e;
    if (!SDL_WaitEventTimeout(&e, 50)) continue;
    const Uint32 windowOf = e.type == SDL_WINDOWEVENT ? e.window.windowID
                            : e.type == SDL_KEYDOWN || e.type == SDL_KEYUP ? e.key.windowID
                            : e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP ? e.button.windowID
                            : e.type == SDL_MOUSEMOTION ? e.motion.windowID
                            : e.type == SDL_TEXTINPUT ? e.text.windowID
                                                      : 0;
    if (windowOf != id) {
      // The quit SDL makes of the box's own close box is the box's; any other event is kept but
      // the server's own, whose message SDL keeps only until the next one.
      if (e.type != SDL_QUIT && e.type != SDL_TEXTINPUT && e.type != SDL_TEXTEDITING && e.type != SDL_SYSWMEVENT)
        others.push_back(e);
      if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)
        answer = escapeId ? escapeId : buttons[0].id;  // kept above, the close reaches its window
      continue;
    }
    const int count = static_cast<int>(buttons.size());
    switch (e.type) {
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE && escapeId) answer = escapeId;
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) dirty = true;
        break;
      case SDL_KEYDOWN:
        switch (e.key.keysym.sym) {
          case SDLK_RETURN:
          case SDLK_KP_ENTER:
          case SDLK_SPACE:
            answer = buttons[static_cast<size_t>(focus)].id;
            break;
          case SDLK_ESCAPE:
            if (escapeId) answer = escapeId;
            break;
          case SDLK_LEFT:
          case SDLK_UP:
            focus = (focus + count - 1) % count;
            dirty = true;
            break;
          case SDLK_RIGHT:
          case SDLK_DOWN:
            focus = (focus + 1) % count;
            dirty = true;
            break;
          case SDLK_TAB:
            focus = (e.key.keysym.mod & KMOD_SHIFT) ? (focus + count - 1) % count : (focus + 1) % count;
            dirty = true;
            break;
          default:
            break;
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT) {
          pressed = ButtonAt(layout, e.button.x, e.button.y);
          if (pressed >= 0) focus = pressed;
          dirty = true;
        }
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT) {
          if (pressed >= 0 && ButtonAt(layout, e.button.x, e.button.y) == pressed)
            answer = buttons[static_cast<size_t>(pressed)].id;
          pressed = -1;
          dirty = true;
        }
        break;
      default:
        break;
    }
  }
  WindowLost_Forget(window);
  SDL_DestroyWindow(window);
  if (glContext) Gpu_RestoreBinding(glWindow, glContext);
  for (SDL_Event& e : others) SDL_PushEvent(&e);
  return answer;
}

}  // namespace vzplat
