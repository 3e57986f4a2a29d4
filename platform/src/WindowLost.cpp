// A window of ours that another program destroys (a desktop's "kill window", `xdotool windowclose`)
// leaves SDL asking the X server about a window that is gone: Xlib's default answer to the error
// ends the process on the spot, and showing the window again waits forever for it to appear. The
// server's word that the window went, and its errors about our own windows, are taken here: the
// layer leaves the window alone from then on and closes it as its close box would, so the game
// ends in its own order.
#include "WindowInternal.h"

#include "SdlLoad.h"

#include <SDL_syswm.h>
#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#define SDL_GetWindowWMInfo(...) VZ_SDL(SDL_GetWindowWMInfo)(__VA_ARGS__)
#define SDL_EventState(...) VZ_SDL(SDL_EventState)(__VA_ARGS__)

namespace vzplat {
namespace {

#if defined(SDL_VIDEO_DRIVER_X11)

struct Known {
  unsigned long xid;
  Display* display;
  SDL_Window* sdl;  // null once the layer destroyed it itself
  bool gone;
  bool told;
  bool lost;  // gone while the layer held it, and not yet let go
};

// Taken by the error handler, which runs inside an Xlib call on any thread: nothing that holds it
// calls Xlib.
std::mutex g_lock;
std::vector<Known> g_known;
std::atomic<bool> g_watching{false};
std::atomic<bool> g_untold{false};
XErrorHandler g_previous = nullptr;
int (*g_putBackEvent)(Display*, XEvent*) = nullptr;
int (*g_sync)(Display*, Bool) = nullptr;
Bool (*g_queryExtension)(Display*, const char*, int*, int*, int*) = nullptr;
// The first error number of the GL extension (0: not asked yet, -1: none): a swap into a gone
// window is refused with its "bad drawable" or "bad window", and that is how the loss may show first.
std::atomic<int> g_glxErrors{0};
constexpr int kGlxBadDrawable = 2, kGlxBadWindow = 12;

bool SaysGone(int error) {
  if (error == BadWindow || error == BadDrawable) return true;
  const int glx = g_glxErrors;
  return glx > 0 && (error == glx + kGlxBadDrawable || error == glx + kGlxBadWindow);
}

// While a window the layer held is lost, SDL goes on with what it was doing for it and meets
// errors about what it could not learn of it or make for it: the frame it translates from, the
// graphics context or pixmap of its picture. Those say that a resource is not there; any other
// error is a fault of its own.
bool FollowsALoss(int error) { return SaysGone(error) || error == BadGC || error == BadPixmap; }

// Called with the lock held.
void MarkGone(Known& k) {
  k.gone = true;
  if (k.sdl) k.lost = true;
  if (k.sdl && !k.told) g_untold = true;
}

int OnXError(Display* display, XErrorEvent* e) {
  {
    std::lock_guard<std::mutex> lock(g_lock);
    bool anyLost = false;
    for (Known& k : g_known) {
      anyLost = anyLost || k.lost;
      if (k.xid != e->resourceid) continue;
      if (SaysGone(e->error_code)) {
        MarkGone(k);
        return 0;
      }
      if (k.gone) return 0;  // whatever else a request about the gone window meets
    }
    if (anyLost && FollowsALoss(e->error_code)) return 0;
  }
  return g_previous ? g_previous(display, e) : 0;
}

// Runs as SDL reads the server's events, before the events SDL makes of them are handed on.
int OnSdlEvent(void*, SDL_Event* e) {
  if (e->type != SDL_SYSWMEVENT || !e->syswm.msg || e->syswm.msg->subsystem != SDL_SYSWM_X11) return 1;
  const XEvent& x = e->syswm.msg->msg.x11.event;
  if (x.type != DestroyNotify) return 1;
  std::lock_guard<std::mutex> lock(g_lock);
  for (Known& k : g_known)
    if (k.xid == x.xdestroywindow.window) MarkGone(k);
  return 1;
}

bool XidOf(SDL_Window* window, unsigned long* xid, Display** display) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  *xid = static_cast<unsigned long>(info.info.x11.window);
  *display = info.info.x11.display;
  return *xid != 0 && *display != nullptr;
}

#endif

}  // namespace

void WindowLost_Watch() {
#if defined(SDL_VIDEO_DRIVER_X11)
  const char* driver = SDL_GetCurrentVideoDriver();
  if (g_watching || !driver || std::strcmp(driver, "x11") != 0) return;
  // The Xlib SDL loaded; kept open. SDL's own handler (which hands on to Xlib's) stays behind ours.
  void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!xlib) return;
  auto set = reinterpret_cast<XErrorHandler (*)(XErrorHandler)>(dlsym(xlib, "XSetErrorHandler"));
  if (!set) return;
  g_putBackEvent = reinterpret_cast<int (*)(Display*, XEvent*)>(dlsym(xlib, "XPutBackEvent"));
  g_sync = reinterpret_cast<int (*)(Display*, Bool)>(dlsym(xlib, "XSync"));
  g_queryExtension =
      reinterpret_cast<Bool (*)(Display*, const char*, int*, int*, int*)>(dlsym(xlib, "XQueryExtension"));
  g_previous = set(OnXError);
  // The server's events reach the watch as SDL reads them; the translation passes them over.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  SDL_AddEventWatch(OnSdlEvent, nullptr);
  g_watching = true;
#endif
}

void WindowLost_Note(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  unsigned long xid = 0;
  Display* display = nullptr;
  if (!g_watching || !window || !XidOf(window, &xid, &display)) return;
  if (g_glxErrors == 0 && g_queryExtension) {
    int opcode = 0, event = 0, error = 0;
    g_glxErrors = g_queryExtension(display, "GLX", &opcode, &event, &error) && error > 0 ? error : -1;
  }
  std::lock_guard<std::mutex> lock(g_lock);
  for (Known& k : g_known)
    if (k.xid == xid) {
      k = Known{xid, display, window, false, false, false};
      return;
    }
  g_known.push_back(Known{xid, display, window, false, false, false});
#else
  (void)window;
#endif
}

void WindowLost_Forget(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (!g_watching || !window) return;
  // Its number stays known: destroying a window that is already gone answers with an error too.
  XEvent unmapped{};
  {
    std::lock_guard<std::mutex> lock(g_lock);
    for (Known& k : g_known) {
      if (k.sdl != window) continue;
      k.sdl = nullptr;
      if (!k.gone) continue;
      unmapped.xunmap.type = UnmapNotify;
      unmapped.xunmap.display = k.display;
      unmapped.xunmap.event = k.xid;
      unmapped.xunmap.window = k.xid;
    }
  }
  // SDL hides a window it destroys and waits for the server to say the window is unmapped, which
  // it never says of a gone one: the answer is put in the queue beforehand (an unknown window's
  // when SDL asks nothing).
  if (unmapped.type == UnmapNotify && g_putBackEvent) g_putBackEvent(unmapped.xunmap.display, &unmapped);
#else
  (void)window;
#endif
}

void WindowLost_Settle() {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (!g_watching) return;
  Display* display = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    for (const Known& k : g_known)
      if (k.lost && !k.sdl) display = k.display;
  }
  if (!display) return;
  // What SDL asked about the window and its picture up to its destroy is answered first, while
  // those errors are still the loss's.
  if (g_sync) g_sync(display, False);
  std::lock_guard<std::mutex> lock(g_lock);
  for (Known& k : g_known)
    if (!k.sdl) k.lost = false;
#endif
}

bool WindowLost_IsGone(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (!g_watching || !window) return false;
  std::lock_guard<std::mutex> lock(g_lock);
  for (const Known& k : g_known)
    if (k.sdl == window) return k.gone;
#else
  (void)window;
#endif
  return false;
}

bool WindowLost_OtherGone(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (!g_untold) return false;
  std::lock_guard<std::mutex> lock(g_lock);
  for (const Known& k : g_known)
    if (k.gone && k.sdl && k.sdl != window && !k.told) return true;
#else
  (void)window;
#endif
  return false;
}

SDL_Window* WindowLost_Take() {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (!g_untold) return nullptr;
  std::lock_guard<std::mutex> lock(g_lock);
  for (Known& k : g_known)
    if (k.gone && k.sdl && !k.told) {
      k.told = true;
      return k.sdl;
    }
  g_untold = false;
#endif
  return nullptr;
}

}  // namespace vzplat
