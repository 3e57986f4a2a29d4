// Windows, window classes and the message queue over SDL2.
//
// The layer keeps its own model of every window (styles, window rectangle, visibility) and shows
// it through one SDL window: the SDL window is the client area, the frame is what the style says
// a Windows frame measures, so window and client rectangles, AdjustWindowRectEx and the sizes the
// library computes stay consistent whatever the desktop's decorations are. SDL events become the
// window messages the library's window procedure expects.
#include "vzplat/WinUser.h"
#include "vzplat/WinBase.h"
#include "vzplat/WinSock.h"

#include "InputInternal.h"
#include "Utf.h"
#include "WindowInternal.h"

#include "SdlLoad.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace vzplat {

namespace {

// The map key is the lower-cased name, while name keeps the spelling given at registration, which
// each window of the class then copies into its className.
struct WindowClass {
  std::u16string name;
  WNDCLASSEXW wc;
};

// One window of the model, stored by value in g_windows. Its fields are read and changed under
// g_lock; the pointer that Find returns lets functions alter the record in place.
struct Window {
  HWND hwnd = nullptr;
  std::u16string className;
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  // The visible flag is what counts. WS_VISIBLE can be missing here while the window is shown,
  // because SetWindowLongPtrW strips the bit and sets the flag instead; GetWindowLongPtrW puts the
  // two together again.
  DWORD style = 0;
  DWORD exStyle = 0;
  std::u16string title;
  RECT rect{};           // window rectangle, screen coordinates
  RECT restoreRect{};    // window rectangle before maximising
  RECT reported{};       // client rectangle (screen) last told to the window procedure
  // While false, ReportGeometry sends both WM_MOVE and WM_SIZE whatever the rectangles say.
  // ShowWindow clears it when it restores a window.
  bool reportedValid = false;
  bool visible = false;
  bool minimized = false;
  bool maximized = false;
  bool topmost = false;
  // A pending repaint is this flag and not a queued message: PeekMessageW makes WM_PAINT from it
  // again and again until BeginPaint clears it.
  bool needsPaint = false;
  // Set before WM_DESTROY is sent. From then on IsWindow and PostMessageW treat the window as
  // gone, while Find and CallProc still reach it, so that its procedure can finish.
  bool destroying = false;
  LONG_PTR userData = 0;
  DWORD thread = 0;
  // Null for a window created away from the video thread. Window_EnsureGlWindow replaces this
  // pointer together with sdlId, so a copy kept elsewhere can go stale.
  SDL_Window* sdl = nullptr;
  Uint32 sdlId = 0;
  HICON icon = nullptr;
  bool swapChainFull = false;  // a swap chain in full-screen state shows the window full screen
  bool marksClass = false;     // holds the double-start lock of its class
};

// The receiving thread is stored beside the message because a thread message has no window from
// which it could be found.
struct Posted {
  MSG msg;
  DWORD thread;
};

// due is a time on the NowMs clock. PeekMessageW compares it on each call and makes the WM_TIMER
// then, so no timer message waits in g_posted.
struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT elapse;
  TIMERPROC proc;
  DWORD thread;
  uint64_t due;
};

// One lock for the whole model; never held while a window procedure runs.
std::recursive_mutex g_lock;
std::map<std::u16string, WindowClass> g_classes;  // key: lower-cased name
std::map<UINT_PTR, Window> g_windows;             // key: window id
UINT_PTR g_nextWindowId = 1;
// One queue serves every thread, in order of posting; PeekMessageW picks out the entries of its
// own thread.
std::deque<Posted> g_posted;
// Kept apart from g_posted so that the quit is handed out after the thread's matching posted
// messages. A second PostQuitMessage on the same thread replaces the exit code.
std::map<DWORD, int> g_quit;  // thread -> exit code of a pending WM_QUIT
std::vector<Timer> g_timers;
UINT_PTR g_nextTimerId = 1;
HWND g_active = nullptr;
thread_local int t_comCount = 0;
// SystemParametersInfoW stores this value and gives it back; focus handling does not consult it.
UINT g_foregroundLockTimeout = 200000;

// CreateWindowExW restarts its ids at 1 before reaching this value, so no window of the model gets
// it.
constexpr UINT_PTR kForeignWindowId = 0xFFFFF;  // a window of another process (lock file held)

// The low four bits are a fixed tag: id 1 becomes 0x18, id 2 becomes 0x28. No handle made here is
// null or equals the special value -1.
HWND ToHwnd(UINT_PTR id) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(id << 4 | 0x8)); }

// A handle without the tag gives 0, an id that is not handed out, so null and (HWND)-1 end as "not
// found" in Find.
UINT_PTR FromHwnd(HWND hwnd) {
  uintptr_t v = reinterpret_cast<uintptr_t>(hwnd);
  if ((v & 0xF) != 0x8) return 0;
  return v >> 4;
}

// The caller must hold g_lock. The pointer stays good while other windows come and go, since
// std::map does not move its nodes, but it dies when this window is erased. After the lock has
// been released, for instance to run a window procedure, look the window up again.
Window* Find(HWND hwnd) {
  auto it = g_windows.find(FromHwnd(hwnd));
  return it == g_windows.end() ? nullptr : &it->second;
}

// Folds the letters A to Z alone; class names that differ in the case of other letters count as
// different classes.
std::u16string Lower(const std::u16string& s) {
  std::u16string r = s;
  for (auto& c : r)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return r;
}

std::u16string FromW(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }

// A steady clock, so setting the system time neither fires nor delays timers. Cut to a DWORD for
// MSG.time, the value wraps after about 49.7 days.
uint64_t NowMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Rectangles from callers may lie at the ends of the coordinate range: their arithmetic is done
// wide and stops at the range's ends.
LONG Sat(int64_t v) { return static_cast<LONG>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
// A rectangle from -2147483648 to 2147483647 is 4294967295 wide; the result stops at 2147483647
// instead of turning negative.
int RectW(const RECT& r) { return Sat(int64_t{r.right} - r.left); }
int RectH(const RECT& r) { return Sat(int64_t{r.bottom} - r.top); }

// Frame thickness of a style, as Windows 10 draws it: 8 pixels of sizing border, 3 of a fixed
// dialog frame, 1 of a thin border, a 23-pixel caption (17 for tool windows).
RECT Insets(DWORD style, DWORD exStyle) {
  // The RECT returned holds four thicknesses, not coordinates. An ordinary overlapped window
  // (sizing border and caption) gives left 8, top 8 + 23 = 31, right 8, bottom 8, so a 640x480
  // client area needs a 656x519 window.
  int b = 0;
  // The sizing border is tested first because it wins over the thinner frames when a style asks
  // for several.
  if (style & WS_THICKFRAME) b = 8;
  else if ((style & WS_CAPTION) == WS_CAPTION || (style & WS_DLGFRAME)) b = 3;
  else if (style & WS_BORDER) b = 1;
  if (exStyle & WS_EX_CLIENTEDGE) b += 2;
  int top = b;
  // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so both bits are compared; testing for a
  // non-zero result would give a caption to a window with a plain border.
  if ((style & WS_CAPTION) == WS_CAPTION) top += (exStyle & WS_EX_TOOLWINDOW) ? 17 : 23;
  return RECT{b, top, b, b};
}

// The client rectangle in screen coordinates is derived on each call and not stored. Window
// {100,100,756,619} with insets 8, 31, 8, 8 gives {108,131,748,611}, which is 640x480.
RECT ClientOf(const Window& w) {
  RECT in = Insets(w.style, w.exStyle);
  RECT c{Sat(int64_t{w.rect.left} + in.left), Sat(int64_t{w.rect.top} + in.top), Sat(int64_t{w.rect.right} - in.right),
         Sat(int64_t{w.rect.bottom} - in.bottom)};
  // A window smaller than its frame gets an empty client area, not a negative one: 10 pixels wide
  // with 8-pixel borders puts left at 8 and right at 2, and right is moved to 8.
  if (c.right < c.left) c.right = c.left;
  if (c.bottom < c.top) c.bottom = c.top;
  return c;
}

// The inverse of ClientOf, for sizes that come from SDL, which knows the client area alone. Style
// and exStyle must already be those the frame is to be measured with.
void SetRectFromClient(Window& w, const RECT& client) {
  RECT in = Insets(w.style, w.exStyle);
  w.rect = RECT{Sat(int64_t{client.left} - in.left), Sat(int64_t{client.top} - in.top),
                Sat(int64_t{client.right} + in.right), Sat(int64_t{client.bottom} + in.bottom)};
}

// Shows the model of one window through its SDL window. Called with the lock held, on the thread
// that owns the SDL video.
void SyncSdl(Window& w) {
  // On another thread the change stays in the model, and a later call on the video thread shows
  // it.
  if (!w.sdl || !Video_IsVideoThread() || WindowLost_IsGone(w.sdl)) return;
  RECT in = Insets(w.style, w.exStyle);
  RECT c = ClientOf(w);
  bool bordered = in.top > 0 || in.left > 0;
  SDL_SetWindowBordered(w.sdl, bordered ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowResizable(w.sdl, (w.style & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowAlwaysOnTop(w.sdl, w.topmost ? SDL_TRUE : SDL_FALSE);
  // A window without a caption whose client area covers a whole display is shown as a full-screen
  // window: borderless, or with a sizing frame that lies beyond the display's edges.
  int display = -1;
  // A window with a caption is left out: even when its client area matches a display exactly, it
  // stays an ordinary window.
  if (!bordered || (w.style & WS_CAPTION) != WS_CAPTION) {
    for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
      // The client area is compared, so a sizing frame may hang over the edges: window
      // {-8,-8,1928,1088} without a caption has client {0,0,1920,1080} and matches a 1920x1080
      // display at the origin.
      RECT b;
      if (Desktop_DisplayBounds(i, &b) && b.left == c.left && b.top == c.top && RectW(b) == RectW(c) &&
          RectH(b) == RectH(c))
        display = i;
    }
  }
  // A display whose mode was changed shows its full-screen window in that mode.
  SDL_DisplayMode mode{};
  unsigned format = 0;
  const bool changedMode =
      display >= 0 && Desktop_ChangedSdlMode(display, &mode.w, &mode.h, &mode.refresh_rate, &format);
  mode.format = format;
  // The first kind switches the display to the mode set on the window; the second keeps the
  // desktop's mode and stretches the window over it.
  const Uint32 fullKind = changedMode ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP;
  Uint32 flags = SDL_GetWindowFlags(w.sdl);
  // A hidden or minimised window must not hold the display, whatever its rectangle or swap chain
  // asks for.
  bool wantFull = (display >= 0 || w.swapChainFull) && w.visible && !w.minimized;
  bool isFull = (flags & SDL_WINDOW_FULLSCREEN) != 0;
  // SDL_WINDOW_FULLSCREEN_DESKTOP contains the SDL_WINDOW_FULLSCREEN bit, so masking with it tells
  // the two kinds apart. A window in the wrong kind leaves full screen here and enters it again
  // below.
  if (isFull && (!wantFull || (flags & SDL_WINDOW_FULLSCREEN_DESKTOP) != fullKind)) {
    SDL_SetWindowFullscreen(w.sdl, 0);
    isFull = false;
  }
  // Size and position are pushed for normal windows alone; pushing them while the window is
  // minimised or maximised would work against that state. Values SDL already has are not sent
  // again.
  if (!wantFull && !w.minimized && !w.maximized) {
    // The model allows an empty client area, but an SDL window needs at least one pixel each way.
    int cw = std::max(1, RectW(c)), ch = std::max(1, RectH(c));
    int sw = 0, sh = 0, sx = 0, sy = 0;
    SDL_GetWindowSize(w.sdl, &sw, &sh);
    if (sw != cw || sh != ch) SDL_SetWindowSize(w.sdl, cw, ch);
    SDL_GetWindowPosition(w.sdl, &sx, &sy);
    if (sx != c.left || sy != c.top) SDL_SetWindowPosition(w.sdl, c.left, c.top);
  }
  if (w.visible && !(flags & SDL_WINDOW_SHOWN)) SDL_ShowWindow(w.sdl);
  if (!w.visible && (flags & SDL_WINDOW_SHOWN)) SDL_HideWindow(w.sdl);
  if (wantFull && !isFull) {
    // A swap chain's full screen covers the display under the window's centre.
    RECT full = c;
    // display is still negative when the swap chain alone asks for full screen. A client area
    // {100,100,740,580} has its centre at (420,340), and the display holding that point is taken;
    // if none does, the client rectangle itself is used.
    if (display < 0)
      for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
        RECT b;
        const LONG cx = (c.left + c.right) / 2, cy = (c.top + c.bottom) / 2;
        if (Desktop_DisplayBounds(i, &b) && cx >= b.left && cx < b.right && cy >= b.top && cy < b.bottom) full = b;
      }
    // The move comes before the full-screen request because SDL fills the display on which the
    // window lies.
    SDL_SetWindowPosition(w.sdl, full.left, full.top);
    // Without a window manager the full-screen request alone leaves the window at its size.
    SDL_SetWindowSize(w.sdl, std::max(1, RectW(full)), std::max(1, RectH(full)));
    // The mode has to be set first, since SDL_SetWindowFullscreen switches to the mode stored on
    // the window.
    if (changedMode) SDL_SetWindowDisplayMode(w.sdl, &mode);
    SDL_SetWindowFullscreen(w.sdl, fullKind);
  }
}

// Every message reaches a window procedure through here. The procedure pointer is copied under the
// lock and called after the inner block has released it, so callers must not hold g_lock
// themselves: the mutex is recursive, and an outer hold would last through the call. An unknown
// window yields 0, which WM_NCCREATE handling in CreateWindowExW takes as a refusal.
LRESULT CallProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    Window* w = Find(hwnd);
    if (!w) return 0;
    proc = w->proc;
  }
  return proc ? proc(hwnd, message, wParam, lParam) : DefWindowProcW(hwnd, message, wParam, lParam);
}

// Tells the window procedure about a moved or resized client area, as Windows does after
// SetWindowPos, MoveWindow and ShowWindow.
void ReportGeometry(HWND hwnd) {
  // Compares the present client rectangle with the one last reported and sends what differs: a
  // window moved by 100 pixels gets WM_MOVE alone. Calling it without a change sends nothing, so
  // it can follow any operation that may have touched the rectangle.
  RECT c{};
  RECT before{};
  bool valid = false;
  bool minimized = false, maximized = false;
  {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    Window* w = Find(hwnd);
    if (!w || w->destroying) return;
    c = ClientOf(*w);
    before = w->reported;
    valid = w->reportedValid;
    minimized = w->minimized;
    maximized = w->maximized;
    // Recorded before the messages go out. If the procedure answers with SetWindowPos, the nested
    // report compares with this rectangle and does not repeat it.
    w->reported = c;
    w->reportedValid = true;
  }
  if (minimized) return;
  if (!valid || before.left != c.left || before.top != c.top)
    CallProc(hwnd, WM_MOVE, 0, MAKELPARAM(c.left, c.top));
  // The size travels as two 16-bit halves: 640x480 arrives as 0x01E00280, width in the low word.
  if (!valid || RectW(before) != RectW(c) || RectH(before) != RectH(c))
    CallProc(hwnd, WM_SIZE, maximized ? SIZE_MAXIMIZED : SIZE_RESTORED, MAKELPARAM(RectW(c), RectH(c)));
}

// The caller holds g_lock and names the receiving thread. The message is queued without checking
// the window, and MSG.time is the moment of posting.
void PostLocked(HWND hwnd, DWORD thread, UINT message, WPARAM wParam, LPARAM lParam) {
  Posted p{};
  p.msg.hwnd = hwnd;
  p.msg.message = message;
  p.msg.wParam = wParam;
  p.msg.lParam = lParam;
  p.msg.time = static_cast<DWORD>(NowMs());
  p.thread = thread;
  g_posted.push_back(p);
}

// Null for an event without a window, for a window already destroyed, and for an id that
// Window_EnsureGlWindow has replaced; event handling then drops the event or falls back.
Window* FindBySdlId(Uint32 id) {
  for (auto& [key, w] : g_windows)
    if (w.sdl && w.sdlId == id) return &w;
  return nullptr;
}

// SDL gives the state as of its last pump, not as of the event being translated, so messages made
// in one pass can carry the same keys.
WPARAM MouseKeys() {
  Uint32 b = SDL_GetMouseState(nullptr, nullptr);
  SDL_Keymod m = SDL_GetModState();
  WPARAM k = 0;
  if (b & SDL_BUTTON_LMASK) k |= MK_LBUTTON;
  if (b & SDL_BUTTON_RMASK) k |= MK_RBUTTON;
  if (b & SDL_BUTTON_MMASK) k |= MK_MBUTTON;
  if (m & KMOD_SHIFT) k |= MK_SHIFT;
  if (m & KMOD_CTRL) k |= MK_CONTROL;
  return k;
}

// A user resize: the window procedure may correct the proposed rectangle (WM_SIZING), which is
// then shown; WM_SIZE follows.
void OnUserResize(HWND hwnd, int cw, int ch) {
  // Works in three locked steps with the procedure called between them, and looks the window up
  // anew in each. The proposed rectangle lives on this stack frame, so the procedure can change it
  // in place while WM_SIZING is being handled.
  RECT proposed{};
  {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    Window* w = Find(hwnd);
    if (!w) return;
    RECT c = ClientOf(*w);
    // SDL can report one change both as RESIZED and as SIZE_CHANGED, and also reports sizes that
    // SyncSdl set. A size the model already has ends here, which keeps such echoes from becoming
    // WM_SIZING.
    if (RectW(c) == cw && RectH(c) == ch) return;
    RECT in = Insets(w->style, w->exStyle);
    // The top left corner stays and the frame is added: a client area of 800x600 with insets 8,
    // 31, 8, 8 becomes a window of 816x639.
    proposed = RECT{w->rect.left, w->rect.top, w->rect.left + cw + in.left + in.right,
                    w->rect.top + ch + in.top + in.bottom};
  }
  bool maximized = false;
  {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    Window* w = Find(hwnd);
    if (!w) return;
    // The size of a maximised window is taken as given, so the procedure is not offered a chance
    // to alter it.
    maximized = w->maximized;
  }
  // SDL reports a drag as a stream of sizes, not as one modal loop, so no WM_ENTERSIZEMOVE /
  // WM_EXITSIZEMOVE pair brackets it: each size is proposed to the window procedure on its own.
  if (!maximized) CallProc(hwnd, WM_SIZING, WMSZ_BOTTOMRIGHT, reinterpret_cast<LPARAM>(&proposed));
  {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    // The procedure ran without the lock and may have destroyed the window.
    Window* w = Find(hwnd);
    if (!w) return;
    w->rect = proposed;
    // Carries a size the procedure corrected back to the SDL window; if it left the proposal
    // alone, the sizes agree and nothing is resized.
    SyncSdl(*w);
  }
  ReportGeometry(hwnd);
}

// Input-method messages are sent, as Windows sends them: each reads the composition as it stands.
void SendImeMessages(HWND hwnd, const std::vector<MSG>& messages) {
  // To be called without g_lock. If one message makes the program destroy the window, CallProc
  // ignores the rest.
  for (const MSG& m : messages) CallProc(hwnd, m.message, m.wParam, m.lParam);
}

}  // namespace

// ---- Closes the pump has yet to take -------------------------------------------------------------

namespace {

// The windows (SDL ids) whose close SDL reported, until the translation takes the event: between
// two pumps they say that the program is asked to end, and a close SDL could not queue (its queue
// full after a long frame) still reaches its window. Watched as SDL reads the events, on any thread.
std::mutex g_closeLock;
// Holds each id at most once, so a close box clicked repeatedly between two pumps counts as one
// close.
std::vector<Uint32> g_closesSeen;
// Says whether g_closesSeen has entries, so that Window_ClosePending can answer the usual "no"
// without taking a lock.
std::atomic<bool> g_anyCloseSeen{false};
// When the loops that ask next read the window system's events (milliseconds of the coarse clock).
std::atomic<int64_t> g_nextCloseLook{0};
constexpr int64_t kCloseLookMs = 20;

// Runs inside SDL's event delivery, possibly on another thread, and takes g_closeLock alone.
// Elsewhere g_closeLock is taken while g_lock is held, so asking for g_lock here under g_closeLock
// could deadlock. SDL ignores the return value of a watch.
int OnCloseEvent(void*, SDL_Event* e) {
  if (e->type != SDL_WINDOWEVENT || e->window.event != SDL_WINDOWEVENT_CLOSE) return 1;
  std::lock_guard<std::mutex> lock(g_closeLock);
  if (std::find(g_closesSeen.begin(), g_closesSeen.end(), e->window.windowID) == g_closesSeen.end())
    g_closesSeen.push_back(e->window.windowID);
  g_anyCloseSeen = true;
  return 1;
}

// Called when the queued close event has become a message; otherwise the TakeCloses pass at the
// end of the translation would post a second close for the same click.
void ForgetClose(Uint32 id) {
  std::lock_guard<std::mutex> lock(g_closeLock);
  g_closesSeen.erase(std::remove(g_closesSeen.begin(), g_closesSeen.end(), id), g_closesSeen.end());
  g_anyCloseSeen = !g_closesSeen.empty();
}

// Empties the list in one swap, so the caller can post messages under g_lock without holding
// g_closeLock as well.
std::vector<Uint32> TakeCloses() {
  std::lock_guard<std::mutex> lock(g_closeLock);
  std::vector<Uint32> taken;
  taken.swap(g_closesSeen);
  g_anyCloseSeen = false;
  return taken;
}

bool CloseSeen(Uint32 id) {
  std::lock_guard<std::mutex> lock(g_closeLock);
  return std::find(g_closesSeen.begin(), g_closesSeen.end(), id) != g_closesSeen.end();
}

// The coarse clock is cheap to read and advances in steps of some milliseconds, enough for a 20 ms
// interval. 12 s and 345678901 ns give 12345.
int64_t CoarseMilliseconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

void Window_WatchCloses() { SDL_AddEventWatch(OnCloseEvent, nullptr); }

// Lets a long-running loop ask whether its window is to close without taking any message. A
// termination signal answers true even for a null window; otherwise the answer holds until the
// translation takes the close.
bool Window_ClosePending(HWND window) {
  if (Process_TerminationSignal() != 0) return true;
  if (!window) return false;
  // The events wait in the window system's connection until something reads them: read here, on
  // the thread that owns the windows, at most every few milliseconds; the pump still takes them.
  const int64_t now = CoarseMilliseconds();
  // After a look at 1000 ms the next is due at 1020. Relaxed order is enough because the value
  // merely spaces the pumps and guards no other data.
  if (now >= g_nextCloseLook.load(std::memory_order_relaxed) && Video_IsVideoThread()) {
    g_nextCloseLook.store(now + kCloseLookMs, std::memory_order_relaxed);
    SDL_PumpEvents();
  }
  // The cheap test comes first, so a loop that asks very often seldom touches g_lock.
  if (!g_anyCloseSeen.load(std::memory_order_relaxed) && !WindowLost_OtherGone(nullptr)) return false;
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  const Window* w = Find(window);
  // A window without an SDL window has no close box and reports no pending close here.
  return w && w->sdl && (CloseSeen(w->sdlId) || WindowLost_IsGone(w->sdl));
}

// ---- SDL events into window messages ------------------------------------------------------------

void Window_TranslateSdlEvents() {
  // Called by every PeekMessageW. Threads other than the video thread return at once and live on
  // what is already in g_posted.
  if (!Video_IsVideoThread()) return;
  // A termination signal closes every window once, as SDL_QUIT does below; a signal that came
  // before any window existed closes the first ones made.
  static bool signalDelivered = false;
  if (!signalDelivered && Process_TerminationSignal() != 0) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    for (auto& [key, win] : g_windows) {
      PostLocked(win.hwnd, win.thread, WM_SYSCOMMAND, SC_CLOSE, 0);
      // Set inside the loop, so that with no window open the signal stays undelivered for a later
      // call.
      signalDelivered = true;
    }
  }
  SDL_Event e;
  // One pump a pass: SDL_PollEvent would pump again for every event taken and once more for the
  // empty queue, each pump asking the device monitors with system calls. A message loop asks
  // three times in a row whether its queue is empty, and a key check pumps once more: a burst
  // within 100 microseconds is pumped once (events already queued are still taken below).
  static std::chrono::steady_clock::time_point lastPump{};
  const auto now = std::chrono::steady_clock::now();
  if (now - lastPump >= std::chrono::microseconds(100)) {
    SDL_PumpEvents();
    lastPump = now;
  }
  Ime_DropCancelledComposition();
  Ibus_Pump();
  while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
    // Each event takes the lock for itself. Branches that run a window procedure unlock first, and
    // w must not be used after that.
    std::unique_lock<std::recursive_mutex> lock(g_lock);
    Window* w = nullptr;
    switch (e.type) {
      case SDL_WINDOWEVENT: {
        w = FindBySdlId(e.window.windowID);
        if (!w) break;
        // Handle and thread are copied because they are still needed when the lock, and with it
        // the right to use w, has been given up.
        HWND h = w->hwnd;
        DWORD t = w->thread;
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            // Posted as the system menu's command, so the program can stop it at WM_SYSCOMMAND or
            // at WM_CLOSE; if it passes both on, DefWindowProcW destroys the window.
            PostLocked(h, t, WM_SYSCOMMAND, SC_CLOSE, 0);
            ForgetClose(e.window.windowID);
            break;
          // Activation is sent, as Windows sends it: the window procedure sees it inside the
          // PeekMessage call, never as a message the pump takes from the queue.
          case SDL_WINDOWEVENT_FOCUS_GAINED: {
            // Set before the messages are sent, so a procedure that calls GetForegroundWindow
            // while handling them sees its own window. Losing the focus sends the same two
            // messages in reverse order.
            g_active = h;
            WPARAM minimized = w->minimized ? 1 : 0;
            lock.unlock();
            Ibus_Focus(h, true);
            CallProc(h, WM_ACTIVATEAPP, TRUE, 0);
            CallProc(h, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, minimized), 0);
            break;
          }
          case SDL_WINDOWEVENT_FOCUS_LOST: {
            // When the focus passes between two windows of the program, the other one may already
            // be recorded; it must not be cleared then.
            if (g_active == h) g_active = nullptr;
            WPARAM minimized = w->minimized ? 1 : 0;
            lock.unlock();
            Ibus_Focus(h, false);
            CallProc(h, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, minimized), 0);
            CallProc(h, WM_ACTIVATEAPP, FALSE, 0);
            break;
          }
          case SDL_WINDOWEVENT_MINIMIZED:
            // ShowWindow sets the flag and sends WM_SIZE itself, so SDL's report of the same
            // minimising finds nothing left to do.
            if (!w->minimized) {
              w->minimized = true;
              PostLocked(h, t, WM_SIZE, SIZE_MINIMIZED, 0);
            }
            break;
          case SDL_WINDOWEVENT_MAXIMIZED: {
            // After ShowWindow the flag is already set and rect is already the maximised one.
            // Saving it again would lose the rectangle to which the window must return.
            if (!w->maximized) {
              w->restoreRect = w->rect;
              w->maximized = true;
            }
            w->minimized = false;
            int cw = 0, ch = 0, x = 0, y = 0;
            // The desktop decides how large a maximised window really is, so the model takes its
            // rectangle from SDL here.
            SDL_GetWindowSize(w->sdl, &cw, &ch);
            SDL_GetWindowPosition(w->sdl, &x, &y);
            SetRectFromClient(*w, RECT{x, y, x + cw, y + ch});
            lock.unlock();
            ReportGeometry(h);
            CallProc(h, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(cw, ch));
            break;
          }
          case SDL_WINDOWEVENT_RESTORED: {
            bool wasMin = w->minimized, wasMax = w->maximized;
            w->minimized = false;
            // A window that was maximised before it was minimised comes back maximised and keeps
            // its rectangle. Just leaving the maximised state itself brings back restoreRect.
            if (wasMax && !wasMin) {
              w->maximized = false;
              w->rect = w->restoreRect;
              SyncSdl(*w);
            }
            RECT c = ClientOf(*w);
            w->needsPaint = true;
            lock.unlock();
            ReportGeometry(h);
            // Minimising does not change the reported rectangle, so ReportGeometry may find no
            // difference after a restore. The message is sent here regardless, to end the
            // SIZE_MINIMIZED state in the program.
            CallProc(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(RectW(c), RectH(c)));
            break;
          }
          case SDL_WINDOWEVENT_RESIZED:
          case SDL_WINDOWEVENT_SIZE_CHANGED: {
            if (w->minimized) break;
            // In full screen SDL reports the display's size. Taking it over would overwrite the
            // rectangle the program gave its window.
            if (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_FULLSCREEN) break;
            lock.unlock();
            OnUserResize(h, e.window.data1, e.window.data2);
            break;
          }
          case SDL_WINDOWEVENT_MOVED: {
            if (w->minimized || (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_FULLSCREEN)) break;
            RECT c = ClientOf(*w);
            // The echo of a position the model already has, such as one SyncSdl has just set.
            if (c.left == e.window.data1 && c.top == e.window.data2) break;
            // Both edges shift by the same distance, so the size stays: a client area reported at
            // (150,120) instead of (108,131) moves the window by 42 and -11.
            int dx = e.window.data1 - c.left, dy = e.window.data2 - c.top;
            w->rect.left += dx;
            w->rect.right += dx;
            w->rect.top += dy;
            w->rect.bottom += dy;
            lock.unlock();
            ReportGeometry(h);
            break;
          }
          case SDL_WINDOWEVENT_EXPOSED:
            w->needsPaint = true;
            break;
          case SDL_WINDOWEVENT_ENTER:
            // Lets the procedure choose the cursor as soon as the pointer enters, before the first
            // motion.
            PostLocked(h, t, WM_SETCURSOR, reinterpret_cast<WPARAM>(h), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
            break;
          default:
            break;
        }
        break;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        // Noted before the window is looked up, so that the record of held keys stays right for
        // keys that belong to no window of the model.
        Input_NoteKey(e.key.keysym.scancode, e.type == SDL_KEYDOWN);
        w = FindBySdlId(e.key.windowID);
        if (!w) break;
        int vk = Window_VirtualKeyFromSdl(e.key.keysym.sym, e.key.keysym.scancode);
        // The input method sees the key after its key message (which a composition passes over).
        if (vk == 0) {
          // A key without a virtual key code makes no message, but the input method still gets it.
          Ibus_Key(w->hwnd, e.key);
          break;
        }
        // When Alt itself is released the modifier bit may already be off; the test for VK_MENU
        // still makes that a system key message.
        bool alt = (e.key.keysym.mod & KMOD_ALT) != 0 || vk == VK_MENU;
        UINT msg = e.type == SDL_KEYDOWN ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
        // Low word: repeat count 1. Bits 16 to 23: the low byte of SDL's scan code, which is not a
        // PC keyboard's number. Bit 29 marks Alt, bit 30 a key that was already down, bit 31 a
        // release. The A key (SDL code 4) gives 0x00040001 when pressed and 0xC0040001 when
        // released.
        LPARAM lp = 1 | (static_cast<LPARAM>(e.key.keysym.scancode & 0xFF) << 16);
        if (alt) lp |= 1 << 29;
        if (e.key.repeat) lp |= 1 << 30;
        if (e.type == SDL_KEYUP) lp |= static_cast<LPARAM>(3u << 30);
        PostLocked(w->hwnd, w->thread, msg, static_cast<WPARAM>(vk), lp);
        Ibus_Key(w->hwnd, e.key);
        break;
      }
      case SDL_TEXTINPUT: {
        w = FindBySdlId(e.text.windowID);
        if (!w) break;
        // A non-empty list means the text is told as input-method messages; with an empty one it
        // becomes plain character messages below. It is one or the other, so text is not entered
        // twice.
        std::vector<MSG> ime = Input_CommitMessages(e.text.text);
        if (!ime.empty()) {
          HWND h = w->hwnd;
          lock.unlock();
          SendImeMessages(h, ime);
          break;
        }
        std::u16string text = Utf8ToUtf16(e.text.text);
        UINT msg = (SDL_GetModState() & KMOD_ALT) ? WM_SYSCHAR : WM_CHAR;
        // One message per UTF-16 unit: U+1F600 arrives as two, 0xD83D and then 0xDE00, and the
        // receiver joins them.
        for (char16_t c : text) PostLocked(w->hwnd, w->thread, msg, c, 1);
        break;
      }
      case SDL_TEXTEDITING: {
        w = FindBySdlId(e.edit.windowID);
        if (!w) break;
        std::vector<MSG> ime = Input_EditingMessages(e.edit.text, e.edit.start, e.edit.length);
        HWND h = w->hwnd;
        lock.unlock();
        SendImeMessages(h, ime);
        break;
      }
      case SDL_FINGERDOWN:
      case SDL_FINGERUP:
      case SDL_FINGERMOTION: {
        w = FindBySdlId(e.tfinger.windowID);
        // A touch that names no window of the model goes to the active one.
        if (!w && g_active) w = Find(g_active);
        if (!w) break;
        WPARAM wp = 0;
        LPARAM lp = 0;
        if (Input_FingerToTouch(e.tfinger, ClientOf(*w), &wp, &lp)) PostLocked(w->hwnd, w->thread, WM_TOUCH, wp, lp);
        break;
      }
      case SDL_MOUSEMOTION: {
        w = FindBySdlId(e.motion.windowID);
        if (!w) break;
        Window_NoteCursorInWindow(ClientOf(*w), e.motion.x, e.motion.y);
        // Comes before the move, so the cursor is settled when the program handles WM_MOUSEMOVE.
        PostLocked(w->hwnd, w->thread, WM_SETCURSOR, reinterpret_cast<WPARAM>(w->hwnd),
                   MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        PostLocked(w->hwnd, w->thread, WM_MOUSEMOVE, MouseKeys(), MAKELPARAM(e.motion.x, e.motion.y));
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        w = FindBySdlId(e.button.windowID);
        if (!w) break;
        bool down = e.type == SDL_MOUSEBUTTONDOWN;
        Input_NoteMouseButton(e.button.button, down);
        UINT msg = 0;
        if (e.button.button == SDL_BUTTON_LEFT) msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
        else if (e.button.button == SDL_BUTTON_RIGHT) msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        else if (e.button.button == SDL_BUTTON_MIDDLE) msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
        // Other buttons are noted for the input state above but have msg 0 and post nothing.
        if (msg) PostLocked(w->hwnd, w->thread, msg, MouseKeys(), MAKELPARAM(e.button.x, e.button.y));
        break;
      }
      case SDL_MOUSEWHEEL: {
        w = FindBySdlId(e.wheel.windowID);
        if (!w) break;
        POINT p{};
        lock.unlock();
        GetCursorPos(&p);
        lock.lock();
        // The lock was released for GetCursorPos, so the earlier pointer may be dead and the
        // window is looked up again.
        w = FindBySdlId(e.wheel.windowID);
        if (!w) break;
        int dy = e.wheel.y, dx = e.wheel.x;
        // With reversed scrolling SDL delivers the signs turned round; this turns them back, so
        // that up is positive.
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
          dy = -dy;
          dx = -dx;
        }
        // One notch is WHEEL_DELTA, 120: two notches up send 240, one down sends -120, which is
        // 0xFF88 in the high word. The position is in screen coordinates, unlike the client
        // coordinates of the move and button messages.
        if (dy)
          PostLocked(w->hwnd, w->thread, WM_MOUSEWHEEL, MAKEWPARAM(MouseKeys(), dy * WHEEL_DELTA), MAKELPARAM(p.x, p.y));
        if (dx)
          PostLocked(w->hwnd, w->thread, WM_MOUSEHWHEEL, MAKEWPARAM(MouseKeys(), dx * WHEEL_DELTA), MAKELPARAM(p.x, p.y));
        break;
      }
      case SDL_CONTROLLERDEVICEADDED:
      case SDL_CONTROLLERDEVICEREMOVED:
      case SDL_JOYDEVICEADDED:
      case SDL_JOYDEVICEREMOVED:
        // SDL announces a game controller as a joystick too, so plugging one in can post this
        // message more than once.
        for (auto& [key, win] : g_windows)
          PostLocked(win.hwnd, win.thread, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
        break;
      case SDL_DISPLAYEVENT:
        for (auto& [key, win] : g_windows)
          PostLocked(win.hwnd, win.thread, WM_DISPLAYCHANGE, 32, 0);
        break;
      case SDL_QUIT:
        // Ctrl+C in the terminal, or the desktop ending the session: every window is asked to close.
        for (auto& [key, win] : g_windows) PostLocked(win.hwnd, win.thread, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
      default:
        break;
    }
  }
  // Every event read so far is taken: a close seen that was not among them found SDL's queue full.
  for (Uint32 id : TakeCloses()) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (Window* w = FindBySdlId(id)) PostLocked(w->hwnd, w->thread, WM_SYSCOMMAND, SC_CLOSE, 0);
  }
  // A window another program destroyed is closed as its close box closes it.
  while (SDL_Window* lost = WindowLost_Take()) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    // The pointer is just compared, not used, because its window no longer exists on the desktop.
    for (auto& [key, win] : g_windows)
      if (win.sdl == lost) PostLocked(win.hwnd, win.thread, WM_SYSCOMMAND, SC_CLOSE, 0);
  }
}

// ---- Window classes -----------------------------------------------------------------------------

ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
  if (!wc || !wc->lpszClassName || !wc->lpszClassName[0] || IS_INTRESOURCE(wc->lpszClassName)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  std::u16string key = Lower(wc->lpszClassName);
  // Compared by lower-cased name, so "Main" and "MAIN" collide.
  if (g_classes.count(key)) {
    SetLastError(1410);  // ERROR_CLASS_ALREADY_EXISTS
    return 0;
  }
  WindowClass c;
  c.name = wc->lpszClassName;
  c.wc = *wc;
  // Both strings belong to the caller and may be gone after this call; the copied structure must
  // not keep pointers to them. The name lives on in c.name.
  c.wc.lpszClassName = nullptr;
  c.wc.lpszMenuName = nullptr;
  g_classes[key] = c;
  // The atom tells the caller that registration worked. It is not stored, and the functions here
  // that take a class name refuse an atom in its place.
  static ATOM next = 0xC000;
  return next++;
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
  if (!className || IS_INTRESOURCE(className)) return FALSE;
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  std::u16string key = Lower(className);
  auto it = g_classes.find(key);
  if (it == g_classes.end()) {
    SetLastError(1411);  // ERROR_CLASS_DOES_NOT_EXIST
    return FALSE;
  }
  // A window finds its class again by name, in SetClassLongPtrW for one, so a class stays
  // registered while any window uses it.
  for (auto& [id, w] : g_windows)
    if (Lower(w.className) == key) {
      SetLastError(1412);  // ERROR_CLASS_HAS_WINDOWS
      return FALSE;
    }
  g_classes.erase(it);
  return TRUE;
}

DWORD SetClassLongW(HWND window, int index, LONG value) {
  return static_cast<DWORD>(SetClassLongPtrW(window, index, value));
}

// Changes the class record for windows created later; existing windows keep the icon they copied
// at creation. Any index but the two handled changes nothing and returns 0.
ULONG_PTR SetClassLongPtrW(HWND window, int index, LONG_PTR value) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  Window* w = Find(window);
  if (!w) return 0;
  auto it = g_classes.find(Lower(w->className));
  if (it == g_classes.end()) return 0;
  ULONG_PTR old = 0;
  if (index == GCL_HICON) {
    old = reinterpret_cast<ULONG_PTR>(it->second.wc.hIcon);
    it->second.wc.hIcon = reinterpret_cast<HICON>(value);
  } else if (index == GCL_HCURSOR) {
    old = reinterpret_cast<ULONG_PTR>(it->second.wc.hCursor);
    it->second.wc.hCursor = reinterpret_cast<HCURSOR>(value);
  }
  return old;
}

// ---- Window life ---------------------------------------------------------------------------------

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND, HMENU, HINSTANCE instance, LPVOID param) {
  // Creation has three stages: the model entry and its SDL window under the lock, then WM_NCCREATE
  // and WM_CREATE without it, then the first geometry report and showing. After each run of the
  // procedure the window may be gone, hence the repeated IsWindow tests.
  if (!className || IS_INTRESOURCE(className)) return nullptr;
  if (!Video_Init()) return nullptr;
  HWND hwnd = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    auto it = g_classes.find(Lower(className));
    if (it == g_classes.end()) {
      SetLastError(1407);  // ERROR_CANNOT_FIND_WND_CLASS
      return nullptr;
    }
    // CW_USEDEFAULT in x decides for y as well, and in width for height, whatever those hold.
    if (x == CW_USEDEFAULT) x = y = 100;
    if (width == CW_USEDEFAULT) {
      width = 640;
      height = 480;
    }
    Window w;
    UINT_PTR id = g_nextWindowId++;
    if (g_nextWindowId >= kForeignWindowId) g_nextWindowId = 1;
    w.hwnd = ToHwnd(id);
    w.className = it->second.name;
    w.proc = it->second.wc.lpfnWndProc;
    w.instance = instance;
    // WS_VISIBLE is held back: the window starts hidden, and ShowWindow at the end shows it once
    // the procedure has accepted it.
    w.style = style & ~WS_VISIBLE;
    w.exStyle = exStyle;
    w.title = FromW(windowName);
    w.rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
    w.topmost = (exStyle & WS_EX_TOPMOST) != 0;
    w.thread = GetCurrentThreadId();
    w.icon = it->second.wc.hIcon;
    // On another thread the window exists in the model alone: it has a rectangle and receives
    // messages but shows nothing.
    if (Video_IsVideoThread()) {
      RECT c = ClientOf(w);
      Uint32 flags = SDL_WINDOW_HIDDEN;
      if (style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
      RECT in = Insets(w.style, w.exStyle);
      if (in.top == 0 && in.left == 0) flags |= SDL_WINDOW_BORDERLESS;
      // SDL is given the client rectangle, not the window rectangle, in keeping with the rest of
      // the model.
      w.sdl = SDL_CreateWindow(Utf16ToUtf8(w.title.c_str()).c_str(), c.left, c.top, std::max(1, RectW(c)),
                               std::max(1, RectH(c)), flags);
      // Nothing has been entered in the model yet, so there is nothing to undo.
      if (!w.sdl) return nullptr;
      w.sdlId = SDL_GetWindowID(w.sdl);
      WindowLost_Note(w.sdl);
      SDL_SetWindowMinimumSize(w.sdl, 1, 1);
    }
    // A window without a display is no copy that a second one could be confused with: it marks
    // nothing, so headless tools and tests run beside a game and beside each other (a program that
    // must run once claims its class itself).
    w.marksClass = !Window_IsHeadless();
    if (w.marksClass) Window_ClassLockAcquire(w.className);
    hwnd = w.hwnd;
    // Entered before the first message, so that the procedure can already use the handle while it
    // handles WM_NCCREATE.
    g_windows[id] = w;
  }
  // Carries the position and size after the defaults were filled in, but the caller's full style
  // including WS_VISIBLE. The strings are the caller's own, so a procedure that needs them later
  // must copy them.
  CREATESTRUCTW cs{};
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.cx = width;
  cs.cy = height;
  cs.x = x;
  cs.y = y;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  // WM_NCCREATE refuses with 0, WM_CREATE with -1, and the second is not sent after a refusal of
  // the first. In both cases DestroyWindow still sends WM_DESTROY and WM_NCDESTROY, so those
  // handlers must cope with a window that was not fully set up.
  if (!CallProc(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) ||
      CallProc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  if (!IsWindow(hwnd)) return nullptr;
  // Nothing has been reported yet unless the procedure moved the window itself, so this normally
  // sends both WM_MOVE and WM_SIZE.
  ReportGeometry(hwnd);
  if (style & WS_VISIBLE) ShowWindow(hwnd, (style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOW);
  return IsWindow(hwnd) ? hwnd : nullptr;
}

// Marks the window, lets its procedure run with a working handle, then removes every trace of it
// from the model. The order matters: the final messages need the entry that the second half
// erases.
BOOL DestroyWindow(HWND window) {
  {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    Window* w = Find(window);
    if (!w || w->destroying) return FALSE;
    // A second call, for example from within WM_DESTROY, stops at the test above and returns
    // FALSE.
    w->destroying = true;
    if (w->sdl && !WindowLost_IsGone(w->sdl)) SDL_HideWindow(w->sdl);
  }
  CallProc(window, WM_DESTROY, 0, 0);
  CallProc(window, WM_NCDESTROY, 0, 0);
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  Window* w = Find(window);
  if (!w) return TRUE;
  if (w->sdl) {
    // Those who keep the SDL pointer are told while it is still valid; SDL_DestroyWindow comes
    // after them.
    Present_ForgetWindow(w->sdl);
    Gpu_ForgetWindow(w->sdl);
    WindowLost_Forget(w->sdl);
    SDL_DestroyWindow(w->sdl);
    WindowLost_Settle();
  }
  // Copied because the erase below destroys the record that w points to.
  std::u16string cls = w->className;
  const bool marked = w->marksClass;
  g_windows.erase(FromHwnd(window));
  // Only what it took: a claim of its class by the program stays.
  if (marked) Window_ClassLockRelease(cls);
  // A changed display mode lasts while the program shows something, as a temporary one does.
  if (g_windows.empty()) Desktop_ForgetChangedModes();
  if (g_active == window) g_active = nullptr;
  // Messages still waiting would otherwise be dispatched to a dead handle. A quit lives in g_quit
  // and survives, so PostQuitMessage called during WM_DESTROY still ends the loop.
  g_posted.erase(std::remove_if(g_posted.begin(), g_posted.end(),
                                [&](const Posted& p) { return p.msg.hwnd == window; }),
                 g_posted.end());
  g_timers.erase(std::remove_if(g_timers.begin(), g_timers.end(), [&](const Timer& t) { return t.hwnd == window; }),
                 g_timers.end());
  return TRUE;
}

BOOL IsWindow(HWND window) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  // Keeps the handle FindWindowW returns for another process valid to this test. Functions that go
  // through Find do not know it and report failure.
  if (FromHwnd(window) == kForeignWindowId) return TRUE;
  Window* w = Find(window);
  return w && !w->destroying ? TRUE : FALSE;
}

BOOL IsIconic(HWND window) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  Window* w = Find(window);
  return w && w->minimized ? TRUE : FALSE;
}

BOOL IsZoomed(HWND window) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  Window* w = Find(window);
  return w && w->maximized ? TRUE : FALSE;
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
  {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    // An empty string here means that any class matches. Titles are compared exactly, and among
    // several matches the window with the lowest id wins.
    std::u16string cls = className && !IS_INTRESOURCE(className) ? Lower(className) : u"";
    for (auto& [id, w] : g_windows) {
      if (w.destroying) continue;
      if (!cls.empty() && Lower(w.className) != cls) continue;
      if (windowName && w.title != windowName) continue;
      return w.hwnd;
    }
  }
  // A window of the class in another process shows as its held lock file.
  if (className && !IS_INTRESOURCE(className) && className[0] && !windowName && !Window_IsHeadless() &&
      Window_ClassLockHeldElsewhere(className))
    return ToHwnd(kForeignWindowId);
  return nullptr;
}

// Returns whether the window was visible before, not whether the call worked. The model and SDL
// change under the lock; the messages follow after it.
BOOL ShowWindow(HWND window, int cmd) {
  bool wasVisible = false;
  bool sizeMsg = false;
  WPARAM sizeType = SIZE_RESTORED;
  {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    Window* w = Find(window);
    if (!w) return FALSE;
    wasVisible = w->visible;
    switch (cmd) {
      case SW_HIDE:
        w->visible = false;
        w->style &= ~WS_VISIBLE;
        break;
      case SW_MINIMIZE:
      case SW_SHOWMINIMIZED:
      case SW_SHOWMINNOACTIVE:
        w->visible = true;
        w->style |= WS_VISIBLE;
        if (!w->minimized) {
          // Set before SDL is asked, so the event SDL sends back finds the state already reached
          // and posts no second WM_SIZE.
          w->minimized = true;
          sizeMsg = true;
          sizeType = SIZE_MINIMIZED;
          if (w->sdl && Video_IsVideoThread() && !WindowLost_IsGone(w->sdl)) SDL_MinimizeWindow(w->sdl);
        }
        break;
      case SW_SHOWMAXIMIZED: {
        w->visible = true;
        w->style |= WS_VISIBLE;
        if (!w->maximized) {
          w->restoreRect = w->rect;
          w->maximized = true;
          // A maximised window's client area fills the work area below its caption; the
          // sizing border lies outside the work area.
          MONITORINFO mi{};
          mi.cbSize = sizeof(mi);
          GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &mi);
          RECT in = Insets(w->style, w->exStyle);
          // The top uses the border's thickness, in.left, because in.top also contains the
          // caption, which must stay on screen. With insets 8, 31, 8, 8 and a work area
          // {0,0,1920,1040} the window is {-8,-8,1928,1048} and its client area {0,23,1920,1040}.
          w->rect = RECT{mi.rcWork.left - in.left, mi.rcWork.top - in.left, mi.rcWork.right + in.right,
                         mi.rcWork.bottom + in.bottom};
          if (w->sdl && Video_IsVideoThread() && !WindowLost_IsGone(w->sdl)) SDL_MaximizeWindow(w->sdl);
        }
        w->minimized = false;
        break;
      }
      case SW_RESTORE:
      case SW_SHOWNORMAL:
        w->visible = true;
        w->style |= WS_VISIBLE;
        if (w->minimized || w->maximized) {
          // A window that was minimised but not maximised still has its normal rectangle in rect,
          // and restoreRect may be old.
          if (w->maximized) w->rect = w->restoreRect;
          w->minimized = false;
          w->maximized = false;
          // The last report may equal the restored rectangle, and the program would then not hear
          // that it is no longer minimised. This forces WM_MOVE and WM_SIZE.
          w->reportedValid = false;
          if (w->sdl && Video_IsVideoThread() && !WindowLost_IsGone(w->sdl)) SDL_RestoreWindow(w->sdl);
        }
        break;
      default:  // SW_SHOW, SW_SHOWNA, SW_SHOWNOACTIVATE
        // Leaves the minimised and maximised states as they are: a minimised window shown this way
        // stays minimised.
        w->visible = true;
        w->style |= WS_VISIBLE;
        break;
    }
    if (w->visible && !wasVisible) w->needsPaint = true;
    SyncSdl(*w);
  }
  // ReportGeometry sends nothing for a minimised window, so this one message is sent directly.
  if (sizeMsg) CallProc(window, WM_SIZE, sizeType, 0);
  else ReportGeometry(window);
  return wasVisible ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND window) {
  bool paint = false;
  {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    Window* w = Find(window);
    if (!w) return FALSE;
    paint = w->needsPaint && w->visible;
  }
  // Goes straight to the procedure, ahead of anything queued. Unless the procedure calls
  // BeginPaint the flag stays set and PeekMessageW delivers another WM_PAINT.
  if (paint) CallProc(window, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL InvalidateRect(HWND window, const RECT*, BOOL) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  Window* w = Find(window);
  if (!w) return FALSE;
  // The rectangle is ignored: the whole client area is repainted, as BeginPaint reports it.
  // Several calls before a paint merge into one.
  w->needsPaint = true;
  return TRUE;
}

BOOL BringWindowToTop(HWND window) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  Window* w = Find(window);
  if (!w) return FALSE;
  if (w->sdl && w->visible && Video_IsVideoThread() && !WindowLost_IsGone(w->sdl)) SDL_RaiseWindow(w->sdl);
  return TRUE;
}

BOOL SetForegroundWindow(HWND window) { return BringWindowToTop(window); }

HWND GetForegroundWindow() {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  return g_active;
}

// Changes the record alone: no activation messages are sent and the window is not raised. An
// unknown handle leaves the active window as it was.
HWND SetActiveWindow(HWND window) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  HWND old = g_active;
  if (Find(window)) g_active = window;
  return old;
}

HWND GetDesktopWindow() { return ToHwnd(kForeignWindowId - 1); }

DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  if (processId) *processId = static_cast<DWORD>(getpid());
  Window* w = Find(window);
  return w ? w->thread : 0;
}

BOOL AttachThreadInput(DWORD, DWORD, BOOL) { return TRUE; }

// ---- Geometry -----------------------------------------------------------------------------------

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  {
    // The flags are applied in a fixed order: topmost, move, size, show, hide. Hiding comes last
    // and so wins if both are given. Of the insertion positions, only the two topmost values have
    // an effect.
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    Window* w = Find(window);
    if (!w) return FALSE;
    if (!(flags & SWP_NOZORDER)) {
      if (insertAfter == HWND_TOPMOST) w->topmost = true;
      else if (insertAfter == HWND_NOTOPMOST) w->topmost = false;
    }
    if (!(flags & SWP_NOMOVE)) {
      // The size is read before the rectangle is replaced, so a move keeps it: {100,100,756,619}
      // moved to (200,50) becomes {200,50,856,569}.
      int wdt = RectW(w->rect), hgt = RectH(w->rect);
      w->rect = RECT{x, y, x + wdt, y + hgt};
    }
    if (!(flags & SWP_NOSIZE)) {
      // Measured from the corner the move has just set; a negative size counts as zero.
      w->rect.right = w->rect.left + std::max(0, cx);
      w->rect.bottom = w->rect.top + std::max(0, cy);
    }
    if (flags & SWP_SHOWWINDOW) {
      if (!w->visible) w->needsPaint = true;
      w->visible = true;
      w->style |= WS_VISIBLE;
    }
    if (flags & SWP_HIDEWINDOW) {
      w->visible = false;
      w->style &= ~WS_VISIBLE;
    }
    // A call that carries a size asks for a repaint even if the size is the same; a pure move
    // leaves the flag as it was.
    if (!(flags & SWP_NOREDRAW)) w->needsPaint = w->needsPaint || !(flags & SWP_NOSIZE);
    SyncSdl(*w);
  }
  ReportGeometry(window);
  return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL GetClientRect(HWND window, LPRECT rect) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  Window* w = Find(window);
  if (!w || !rect) return FALSE;
  RECT c = ClientOf(*w);
  // A minimised window reports an empty client area although its rectangle is kept for the
  // restore.
  if (w->minimized) c = RECT{0, 0, 0, 0};
  *rect = RECT{0, 0, RectW(c), RectH(c)};
  return TRUE;
}

// A minimised window is reported at (-32000,-32000), 160 by 28, the place where Windows parks such
// windows. The real rectangle stays in the model.
BOOL GetWindowRect(HWND window, LPRECT rect) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  Window* w = Find(window);
  if (!w || !rect) return FALSE;
  *rect = w->minimized ? RECT{-32000, -32000, -32000 + 160, -32000 + 28} : w->rect;
  return TRUE;
}

// Uses the same Insets as ClientOf, so a window made with the result gets exactly the client area
// asked for: {0,0,640,480} for an overlapped window becomes {-8,-31,648,488}. A menu adds 20
// pixels at the top.
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) {
  if (!rect) return FALSE;
  RECT in = Insets(style, exStyle);
  rect->left = Sat(int64_t{rect->left} - in.left);
  rect->top = Sat(int64_t{rect->top} - in.top - (menu ? 20 : 0));
  rect->right = Sat(int64_t{rect->right} + in.right);
  rect->bottom = Sat(int64_t{rect->bottom} + in.bottom);
  return TRUE;
}

BOOL ClientToScreen(HWND window, LPPOINT point) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  Window* w = Find(window);
  if (!w || !point) return FALSE;
  RECT c = ClientOf(*w);
  point->x += c.left;
  point->y += c.top;
  return TRUE;
}

BOOL ScreenToClient(HWND window, LPPOINT point) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  Window* w = Find(window);
  if (!w || !point) return FALSE;
  RECT c = ClientOf(*w);
  point->x -= c.left;
  point->y -= c.top;
  return TRUE;
}

LONG GetWindowLongW(HWND window, int index) { return static_cast<LONG>(GetWindowLongPtrW(window, index)); }

LONG SetWindowLongW(HWND window, int index, LONG value) {
  LONG_PTR v = value;
  // A style with the top bit set, such as WS_POPUP, is negative as a LONG; going through DWORD
  // keeps the sign from spreading into the upper half.
  if (index == GWL_STYLE || index == GWL_EXSTYLE) v = static_cast<LONG_PTR>(static_cast<DWORD>(value));
  return static_cast<LONG>(SetWindowLongPtrW(window, index, v));
}

LONG_PTR GetWindowLongPtrW(HWND window, int index) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  Window* w = Find(window);
  if (!w) return 0;
  switch (index) {
    case GWL_STYLE: {
      // The show state is added from the flags, so a caller sees bits that are not necessarily in
      // the stored style.
      DWORD s = w->style | (w->visible ? WS_VISIBLE : 0) | (w->minimized ? WS_MINIMIZE : 0) |
                (w->maximized ? WS_MAXIMIZE : 0);
      return static_cast<LONG_PTR>(static_cast<LONG>(s));
    }
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(static_cast<LONG>(w->exStyle | (w->topmost ? WS_EX_TOPMOST : 0)));
    case GWLP_USERDATA:
      return w->userData;
    case GWL_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->proc);
    default:
      return 0;
  }
}

LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  Window* w = Find(window);
  if (!w) return 0;
  // Read before anything changes, since callers expect the previous value. The lock is recursive,
  // so the nested call may take it again.
  LONG_PTR old = GetWindowLongPtrW(window, index);
  switch (index) {
    case GWL_STYLE: {
      DWORD s = static_cast<DWORD>(value);
      bool show = (s & WS_VISIBLE) != 0;
      if (show && !w->visible) w->needsPaint = true;
      // A style written without WS_VISIBLE hides the window, so callers should start from the
      // value they read.
      w->visible = show;
      // The minimised and maximised bits are dropped: those states change through ShowWindow and
      // SDL's events. The window rectangle stays the same, so a different frame alters the client
      // area, which the procedure learns at the next geometry report.
      w->style = s & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
      SyncSdl(*w);
      break;
    }
    case GWL_EXSTYLE:
      w->exStyle = static_cast<DWORD>(value) & ~WS_EX_TOPMOST;  // topmost changes through SetWindowPos
      SyncSdl(*w);
      break;
    case GWLP_USERDATA:
      w->userData = value;
      break;
    case GWL_WNDPROC:
      // Takes effect with the next message, because CallProc reads the pointer for each one.
      w->proc = reinterpret_cast<WNDPROC>(value);
      break;
    default:
      break;
  }
  return old;
}

BOOL SetWindowTextW(HWND window, LPCWSTR text) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  Window* w = Find(window);
  if (!w) return FALSE;
  w->title = FromW(text);
  if (w->sdl && Video_IsVideoThread()) SDL_SetWindowTitle(w->sdl, Utf16ToUtf8(w->title.c_str()).c_str());
  return TRUE;
}

// ---- Messages -----------------------------------------------------------------------------------

namespace {

bool FilterMatch(UINT message, UINT lo, UINT hi) {
  // Zero for both limits means no filter; otherwise both ends belong to the range.
  if (lo == 0 && hi == 0) return true;
  return message >= lo && message <= hi;
}

// hwnd null: any window of the thread and thread messages; (HWND)-1: thread messages only.
bool WindowMatch(HWND msgWindow, HWND filter) {
  if (!filter) return true;
  if (filter == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) return msgWindow == nullptr;
  return msgWindow == filter;
}

}  // namespace

// Looks in a fixed order: posted messages, then the quit, then painting, then timers. The first
// match is returned, and a message that does not match stays in place for another call.
BOOL PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMsg) {
  if (!msg) return FALSE;
  // Must run before the lock is taken: it can send messages to window procedures, which may create
  // or destroy windows.
  Window_TranslateSdlEvents();
  Sockets_Poll();
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  DWORD thread = GetCurrentThreadId();
  bool remove = (removeMsg & PM_REMOVE) != 0;
  for (auto it = g_posted.begin(); it != g_posted.end(); ++it) {
    if (it->thread != thread || !WindowMatch(it->msg.hwnd, window) || !FilterMatch(it->msg.message, filterMin, filterMax))
      continue;
    *msg = it->msg;
    if (remove) g_posted.erase(it);
    return TRUE;
  }
  // WM_QUIT belongs to no window, so a call that asks for one particular window does not see it.
  bool threadMessages = !window || window == reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
  auto q = g_quit.find(thread);
  if (q != g_quit.end() && threadMessages && FilterMatch(WM_QUIT, filterMin, filterMax)) {
    *msg = MSG{};
    msg->message = WM_QUIT;
    msg->wParam = static_cast<WPARAM>(q->second);
    msg->time = static_cast<DWORD>(NowMs());
    if (remove) g_quit.erase(q);
    return TRUE;
  }
  if (FilterMatch(WM_PAINT, filterMin, filterMax)) {
    for (auto& [id, w] : g_windows) {
      // Painting waits until no posted message matches, so many changes end in one repaint. As
      // long as a matching window stays unpainted, an unfiltered call does not get to the timers
      // below.
      if (w.thread != thread || !w.needsPaint || !w.visible || w.destroying || !WindowMatch(w.hwnd, window)) continue;
      *msg = MSG{};
      msg->hwnd = w.hwnd;
      msg->message = WM_PAINT;
      msg->time = static_cast<DWORD>(NowMs());
      return TRUE;  // stays until the window is validated
    }
  }
  if (FilterMatch(WM_TIMER, filterMin, filterMax)) {
    uint64_t now = NowMs();
    for (auto& t : g_timers) {
      if (t.thread != thread || t.due > now || !WindowMatch(t.hwnd, window)) continue;
      *msg = MSG{};
      msg->hwnd = t.hwnd;
      msg->message = WM_TIMER;
      msg->wParam = t.id;
      // DispatchMessageW calls this address in place of the window procedure; without a callback
      // it is 0.
      msg->lParam = reinterpret_cast<LPARAM>(t.proc);
      msg->time = static_cast<DWORD>(now);
      // Counted from now and not from the missed time, so ticks do not pile up: a 50 ms timer due
      // at 1000 and seen at 1180 gives one message and is next due at 1230.
      if (remove) t.due = now + t.elapse;
      return TRUE;
    }
  }
  return FALSE;
}

BOOL GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax) {
  if (!msg) return -1;
  for (;;) {
    if (PeekMessageW(msg, window, filterMin, filterMax, PM_REMOVE)) return msg->message == WM_QUIT ? FALSE : TRUE;
    // With a null event SDL leaves what arrives in its queue for the next translation. The wait is
    // limited to 5 ms because messages posted by other threads and due timers do not wake it.
    if (Video_IsVideoThread()) SDL_WaitEventTimeout(nullptr, 5);
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg) return FALSE;
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return FALSE;
  // Printable characters arrive as text input; the keys that type control characters are made here.
  WPARAM c = 0;
  // The modifiers as the window's key events left them (events a test pushes included).
  bool ctrl = Input_IsKeyHeld(SDL_SCANCODE_LCTRL) || Input_IsKeyHeld(SDL_SCANCODE_RCTRL);
  bool alt = Input_IsKeyHeld(SDL_SCANCODE_LALT) || Input_IsKeyHeld(SDL_SCANCODE_RALT);
  switch (msg->wParam) {
    case VK_RETURN: c = 13; break;
    case VK_BACK: c = 8; break;
    case VK_TAB: c = 9; break;
    case VK_ESCAPE: c = 27; break;
    default:
      // Gives the control characters 1 to 26: Ctrl+C is 67 - 65 + 1 = 3. With Alt held as well no
      // character is made, since that pair stands for AltGr, whose characters come as text.
      if (ctrl && !alt && msg->wParam >= 'A' && msg->wParam <= 'Z') c = msg->wParam - 'A' + 1;
      break;
  }
  if (!c) return TRUE;
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  Window* w = Find(msg->hwnd);
  // The character goes before anything posted later, as Windows puts it at the head of the queue.
  Posted p{};
  // Copied whole, so the character keeps the window, key data and time of its key press.
  p.msg = *msg;
  p.msg.message = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  p.msg.wParam = c;
  p.thread = w ? w->thread : GetCurrentThreadId();
  g_posted.push_front(p);
  return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg) return 0;
  // A timer with a callback bypasses the window procedure, and therefore works without a window
  // too.
  if (msg->message == WM_TIMER && msg->lParam) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
    return 0;
  }
  if (!msg->hwnd) return 0;
  return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  if (!window) {
    // Without a window the message goes to the calling thread's own queue entries.
    PostLocked(nullptr, GetCurrentThreadId(), message, wParam, lParam);
    return TRUE;
  }
  Window* w = Find(window);
  if (!w || w->destroying) {
    SetLastError(1400);  // ERROR_INVALID_WINDOW_HANDLE
    return FALSE;
  }
  PostLocked(window, w->thread, message, wParam, lParam);
  return TRUE;
}

// The thread id is not checked; the message waits until a thread with that id asks for it.
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  PostLocked(nullptr, threadId, message, wParam, lParam);
  return TRUE;
}

// Runs the procedure at once on the calling thread, even if another thread created the window.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return CallProc(window, message, wParam, lParam);
}

void PostQuitMessage(int exitCode) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  g_quit[GetCurrentThreadId()] = exitCode;
}

// The end of the closing chain: SC_CLOSE sends WM_CLOSE, and WM_CLOSE destroys the window. A
// program that handles either message itself and does not pass it on stays open.
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_NCCREATE:
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of a system command are reserved for Windows' own use and must be masked
      // off before comparing: 0xF063 is still SC_CLOSE, 0xF060.
      switch (wParam & 0xFFF0) {
        case SC_CLOSE:
          SendMessageW(window, WM_CLOSE, 0, 0);
          break;
        case SC_MINIMIZE:
          ShowWindow(window, SW_MINIMIZE);
          break;
        case SC_MAXIMIZE:
          ShowWindow(window, SW_SHOWMAXIMIZED);
          break;
        case SC_RESTORE:
          ShowWindow(window, SW_RESTORE);
          break;
        default:
          break;
      }
      return 0;
    case WM_SYSKEYDOWN:
      // Posted, not sent, so the closing starts after the present key message has been dealt with.
      if (wParam == VK_F1 + 3) PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);  // Alt+F4
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // The empty paint clears needsPaint; otherwise PeekMessageW would deliver WM_PAINT for this
      // window without end.
      BeginPaint(window, &ps);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_NCHITTEST:
      return HTCLIENT;
    case WM_ERASEBKGND:
      return 1;
    default:
      return 0;
  }
}

int TranslateAcceleratorW(HWND, HACCEL, LPMSG) { return 0; }

BOOL IsDialogMessageW(HWND, LPMSG) { return FALSE; }

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  if (window && !Find(window)) return 0;
  elapse = std::max<UINT>(USER_TIMER_MINIMUM_MS, elapse);
  // The timer belongs to the thread that sets it, which is the one whose PeekMessageW will deliver
  // it.
  DWORD thread = GetCurrentThreadId();
  if (window) {
    // Setting a window's timer again with the same id restarts it with the new interval and
    // callback instead of adding a second one.
    for (auto& t : g_timers)
      if (t.hwnd == window && t.id == id) {
        t.elapse = elapse;
        t.proc = proc;
        t.due = NowMs() + elapse;
        return id ? id : 1;
      }
  } else {
    // Without a window the id passed in is ignored and a fresh one returned, which the caller
    // needs for KillTimer.
    id = g_nextTimerId++;
  }
  g_timers.push_back(Timer{window, id, elapse, proc, thread, NowMs() + elapse});
  return window ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  // Window and id must both match, so two windows may use the same id. For a timer without a
  // window, pass null and the id SetTimer returned.
  auto it = std::find_if(g_timers.begin(), g_timers.end(), [&](const Timer& t) { return t.hwnd == window && t.id == id; });
  if (it == g_timers.end()) return FALSE;
  g_timers.erase(it);
  return TRUE;
}

// ---- Painting -----------------------------------------------------------------------------------

HDC BeginPaint(HWND window, LPPAINTSTRUCT paint) {
  HDC dc = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    Window* w = Find(window);
    if (!w || !paint) return nullptr;
    // Cleared before drawing starts, so an InvalidateRect made during the painting leads to
    // another WM_PAINT and is not lost.
    w->needsPaint = false;
    RECT c = ClientOf(*w);
    *paint = PAINTSTRUCT{};
    paint->rcPaint = RECT{0, 0, RectW(c), RectH(c)};
  }
  // Called after the lock is released. EndPaint gives this device context back, so the two calls
  // must be paired.
  dc = GetDC(window);
  paint->hdc = dc;
  return dc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
  if (paint && paint->hdc) ReleaseDC(window, paint->hdc);
  return TRUE;
}

// ---- COM and the rest ----------------------------------------------------------------------------

HRESULT CoInitializeEx(LPVOID, DWORD) { return t_comCount++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
  // An extra call does not take the count below zero, so the next CoInitializeEx on this thread
  // still counts as the first.
  if (t_comCount > 0) --t_comCount;
}

void DragAcceptFiles(HWND, BOOL) {}

BOOL WINNLSEnableIME(HWND, BOOL) { return TRUE; }

BOOL RegisterTouchWindow(HWND window, ULONG) { return IsWindow(window); }

BOOL SystemParametersInfoW(UINT action, UINT param, PVOID data, UINT) {
  switch (action) {
    case SPI_SETSCREENSAVEACTIVE:
      if (Video_Init()) {
        if (param) SDL_EnableScreenSaver();
        else SDL_DisableScreenSaver();
      }
      return TRUE;
    case SPI_GETSCREENSAVEACTIVE:
      if (data) *static_cast<BOOL*>(data) = Video_Init() && SDL_IsScreenSaverEnabled() ? TRUE : FALSE;
      return TRUE;
    case SPI_GETWORKAREA: {
      if (!data) return FALSE;
      MONITORINFO mi{};
      mi.cbSize = sizeof(mi);
      // The work area is that of the monitor holding the screen's origin, or of the primary one if
      // none does.
      POINT origin{0, 0};
      if (!GetMonitorInfoW(MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY), &mi)) return FALSE;
      *static_cast<RECT*>(data) = mi.rcWork;
      return TRUE;
    }
    case SPI_GETFOREGROUNDLOCKTIMEOUT:
      if (data) *static_cast<DWORD*>(data) = g_foregroundLockTimeout;
      return TRUE;
    case SPI_SETFOREGROUNDLOCKTIMEOUT:
      // The new timeout is the pointer argument's own value; it is not an address to read from.
      g_foregroundLockTimeout = static_cast<DWORD>(reinterpret_cast<uintptr_t>(data));
      return TRUE;
    default:
      return FALSE;
  }
}

int Window_CountWindows() {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  return static_cast<int>(g_windows.size());
}

// The size SDL shows, which in full screen can differ from the client area of the model.
BOOL Window_GetShownClientSize(HWND window, int* width, int* height) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  Window* w = Find(window);
  if (!w || !w->sdl || !Video_IsVideoThread()) return FALSE;
  SDL_GetWindowSize(w->sdl, width, height);
  return TRUE;
}

bool Window_FindClientOrigin(HWND window, POINT* origin) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  Window* w = Find(window);
  if (!w) return false;
  RECT c = ClientOf(*w);
  *origin = POINT{c.left, c.top};
  return true;
}

// Takes screen coordinates; the right and bottom edges lie outside. Where windows overlap, the one
// with the lowest id is returned, whichever is in front.
SDL_Window* Window_SdlWindowAtPoint(int x, int y) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  for (auto& [id, w] : g_windows) {
    RECT c = ClientOf(w);
    if (w.sdl && w.visible && x >= c.left && x < c.right && y >= c.top && y < c.bottom) return w.sdl;
  }
  return nullptr;
}

SDL_Window* Window_SdlWindowOf(HWND window) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  Window* w = Find(window);
  return w ? w->sdl : nullptr;
}

// The program's first window still open: the one a device without a window of its own draws in.
HWND Window_First() {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  for (auto& [id, w] : g_windows)
    if (!w.destroying) return w.hwnd;
  return nullptr;
}

// Hardware drawing needs a GL window: a window made without GL gets its SDL window made again with
// it, the same in every other respect. Null when the video driver has no GL (dummy).
SDL_Window* Window_EnsureGlWindow(HWND window) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  Window* w = Find(window);
  if (!w || !w->sdl || !Video_IsVideoThread()) return nullptr;
  Uint32 flags = SDL_GetWindowFlags(w->sdl);
  if (flags & SDL_WINDOW_OPENGL) return w->sdl;
  RECT c = ClientOf(*w);
  // Made hidden; SyncSdl below shows it with the state of the model. Of the old flags just these
  // two are carried over, since the rest follows from the model.
  Uint32 wanted = SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL | (flags & (SDL_WINDOW_RESIZABLE | SDL_WINDOW_BORDERLESS));
  SDL_Window* gl = SDL_CreateWindow(Utf16ToUtf8(w->title.c_str()).c_str(), c.left, c.top, std::max(1, RectW(c)),
                                    std::max(1, RectH(c)), wanted);
  // The new window is made before the old one is touched, so after a failure the program keeps a
  // working window.
  if (!gl) return nullptr;
  Present_ForgetWindow(w->sdl);
  WindowLost_Forget(w->sdl);
  SDL_DestroyWindow(w->sdl);
  w->sdl = gl;
  // Events still queued under the old id match no window any more. Pointers to the old SDL window
  // are dead from here on, and callers must use the one returned.
  w->sdlId = SDL_GetWindowID(gl);
  WindowLost_Note(gl);
  SDL_SetWindowMinimumSize(gl, 1, 1);
  SyncSdl(*w);
  return gl;
}

// The callback runs with g_lock held and in the middle of a walk over g_windows, so it must not
// create or destroy windows.
void Window_ForEachSdlWindow(void (*fn)(SDL_Window*, const RECT& client)) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  for (auto& [id, w] : g_windows)
    if (w.sdl) fn(w.sdl, ClientOf(w));
}

void Window_SetSwapChainFullscreen(HWND window, bool full) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  Window* w = Find(window);
  if (!w || w->swapChainFull == full) return;
  // Affects how the window is shown and leaves its rectangle alone, so clearing the flag brings
  // the window back at its former size and place.
  w->swapChainFull = full;
  SyncSdl(*w);
}

void Window_SyncAllToDisplays() {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  for (auto& [id, w] : g_windows) SyncSdl(w);
}


}  // namespace vzplat
