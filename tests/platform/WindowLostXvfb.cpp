// Windows of the layer on a real X server (run on Xvfb), one of them destroyed by another client:
// the errors that follow from its loss about resources that are not the window (the frame it was
// translated from, the graphics context of its picture) are taken, every other error reaches the
// handler that was there before the layer's, and once the lost window is let go so do they all.
#include "vzplat/WinUser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

// After the test framework: Xlib's macros (Bool, Status) would change its names. (Xproto.h's BOOL is
// the layer's too: the request of the error, TranslateCoords, is written as its number.)
#include <X11/Xlib.h>

using namespace vzplat;

namespace {

std::vector<int> g_reached;  // the codes of the errors that reached the handler before the layer's
int Record(Display*, XErrorEvent* e) {
  g_reached.push_back(e->error_code);
  return 0;
}

std::vector<HWND> g_closeAsked;
LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Kept open: the test lets the lost window go when it has looked at what comes before.
  if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE) {
    g_closeAsked.push_back(window);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// The top-level window named so on the server, or 0.
Window Named(Display* d, const char* name) {
  Window root = 0, parent = 0, *children = nullptr, found = 0;
  unsigned count = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* title = nullptr;
    if (XFetchName(d, children[i], &title) && title) {
      if (std::strcmp(title, name) == 0) found = children[i];
      XFree(title);
    }
  }
  if (children) XFree(children);
  return found;
}

// An error as the server would send it about `resource`, handed to `handler`.
void Feed(XErrorHandler handler, Display* d, unsigned long resource, int code) {
  XErrorEvent e{};
  e.type = 0;
  e.display = d;
  e.resourceid = resource;
  e.error_code = static_cast<unsigned char>(code);
  e.request_code = 40;  // TranslateCoords
  handler(d, &e);
}

bool PumpUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 500 && !done(); ++i) {
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

TEST(WindowLost, AfterALossOnlyTheErrorsOfAGoneResourceAreTakenAndOnlyUntilTheWindowIsLetGo) {
  Display* own = XOpenDisplay(nullptr);
  ASSERT_NE(own, nullptr) << "needs a display";
  XSetErrorHandler(Record);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = u"LostTest";
  ASSERT_NE(RegisterClassExW(&wc), 0);
  ASSERT_FALSE(Window_IsHeadless());
  // The game's window and another one (a debug text window) whose loss does not end the program.
  HWND kept = CreateWindowExW(0, u"LostTest", u"kept", WS_POPUP | WS_VISIBLE, 10, 10, 200, 100, nullptr, nullptr,
                              nullptr, nullptr);
  HWND other = CreateWindowExW(0, u"LostTest", u"other", WS_POPUP | WS_VISIBLE, 300, 10, 200, 100, nullptr, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(other, nullptr);
  Window otherId = 0;
  ASSERT_TRUE(PumpUntil([&] { return (otherId = Named(own, "other")) != 0; }));
  const XErrorHandler layers = XSetErrorHandler(Record);
  XSetErrorHandler(layers);
  ASSERT_NE(layers, &Record) << "the layer watches the server's errors";

  // Before a loss an error about any resource is no business of the layer's.
  constexpr unsigned long kForeign = 0x7fff0001;
  Feed(layers, own, kForeign, BadWindow);
  EXPECT_EQ(g_reached, (std::vector<int>{BadWindow}));
  g_reached.clear();

  XDestroyWindow(own, otherId);
  XSync(own, False);
  ASSERT_TRUE(PumpUntil([&] { return !g_closeAsked.empty(); }));
  EXPECT_EQ(g_closeAsked, (std::vector<HWND>{other}));

  const struct {
    int code;
    bool taken;
  } cases[] = {{BadWindow, true}, {BadDrawable, true}, {BadGC, true},     {BadPixmap, true},
               {BadAlloc, false}, {BadValue, false},   {BadMatch, false}, {BadLength, false},
               {BadImplementation, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    g_reached.clear();
    Feed(layers, own, kForeign, c.code);
    EXPECT_EQ(g_reached, c.taken ? std::vector<int>{} : std::vector<int>{c.code});
  }
  // About the gone window itself, whatever the error.
  g_reached.clear();
  Feed(layers, own, otherId, BadAlloc);
  EXPECT_TRUE(g_reached.empty());

  // Let go while another lost window is still held, the errors of a loss are still taken.
  const Window keptId = Named(own, "kept");
  ASSERT_NE(keptId, 0u);
  XDestroyWindow(own, keptId);
  XSync(own, False);
  ASSERT_TRUE(PumpUntil([&] { return g_closeAsked.size() == 2; }));
  g_reached.clear();
  EXPECT_TRUE(DestroyWindow(other));
  EXPECT_TRUE(g_reached.empty());
  Feed(layers, own, kForeign, BadWindow);
  EXPECT_TRUE(g_reached.empty());

  // Once every lost window is let go, it leaves nothing to say: its own requests met their errors,
  // and from then on an error about another resource is a fault again.
  EXPECT_TRUE(DestroyWindow(kept));
  EXPECT_TRUE(g_reached.empty());
  Feed(layers, own, kForeign, BadWindow);
  EXPECT_EQ(g_reached, (std::vector<int>{BadWindow}));
  UnregisterClassW(u"LostTest", nullptr);
  XCloseDisplay(own);
}

}  // namespace
