/*
 * Walks the window tree from the root over one shared connection and picks windows by owner or by
 * name. Both public functions take the lock first, then get the connection, which is opened at the
 * first need, and hand a visitor to the recursive walk. Properties are read afresh for each
 * window, so one that vanishes midway simply fails its test.
 */
#include "WindowList.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace vztest {
namespace {

// Held for the whole of a public call; it guards g_display and keeps two threads from using the
// connection at once.
std::mutex g_lock;
Display* g_display = nullptr;

// Windows come and go while the tree is walked: their errors are expected.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

Display* Connection() {
  if (g_display) return g_display;
  // Other clients of the server (the game being tested) may be closing just then: try again.
  for (int i = 0; i < 50 && !g_display; ++i) {
    // Up to 50 tries 100 ms apart, so about five seconds before giving up; a later call starts
    // over.
    g_display = XOpenDisplay(nullptr);
    if (!g_display) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Xlib's default handler ends the process on an error such as BadWindow. The handler set here
  // applies to the whole process, not just to this connection.
  if (g_display) XSetErrorHandler(IgnoreErrors);
  return g_display;
}

bool CardinalProperty(Display* d, Window w, Atom property, unsigned long* value) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // Asks for one 32-bit unit. Xlib hands format 32 items back as unsigned long, even where that is
  // 64 bits wide, hence the cast below.
  const bool ok = XGetWindowProperty(d, w, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
                      Success &&
                  type == XA_CARDINAL && format == 32 && count == 1;
  if (ok) *value = *reinterpret_cast<unsigned long*>(data);
  if (data) XFree(data);
  return ok;
}

// The window's name as the window manager shows it: _NET_WM_NAME (UTF-8), else WM_NAME.
std::string NameOf(Display* d, Window w) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string name;
  // The length counts 32-bit units, so 4096 allows a name of up to 16384 bytes.
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 4096, False,
                         XInternAtom(d, "UTF8_STRING", False), &type, &format, &count, &after, &data) == Success &&
      data && format == 8) {
    name.assign(reinterpret_cast<const char*>(data), count);
  }
  if (data) XFree(data);
  if (!name.empty()) return name;
  char* plain = nullptr;
  if (XFetchName(d, w, &plain) && plain) {
    name = plain;
    XFree(plain);
  }
  return name;
}

// Every window below `w`, depth first, while `visit` asks for more.
void Walk(Display* d, Window w, const std::function<bool(Window)>& visit, bool* more) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &count)) return;
  for (unsigned i = 0; i < count && *more; ++i) {
    *more = visit(children[i]);
    // `more` is shared by all levels, so one refusal ends every loop on the way back up.
    if (*more) Walk(d, children[i], visit, more);
  }
  if (children) XFree(children);
}

bool Viewable(Display* d, Window w) {
  XWindowAttributes a{};
  return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ViewableWindowsOf(pid_t process) {
  std::lock_guard<std::mutex> hold(g_lock);
  std::vector<std::pair<std::string, std::string>> windows;
  Display* d = Connection();
  if (!d) return windows;
  const Atom pid = XInternAtom(d, "_NET_WM_PID", False);
  bool more = true;
  Walk(d, DefaultRootWindow(d), [&](Window w) {
    unsigned long owner = 0;
    if (CardinalProperty(d, w, pid, &owner) && owner == static_cast<unsigned long>(process) && Viewable(d, w))
      windows.emplace_back(std::to_string(w), NameOf(d, w));
    return true;
  }, &more);
  return windows;
}

std::string ViewableWindowNamed(const std::string& name) {
  std::lock_guard<std::mutex> hold(g_lock);
  Display* d = Connection();
  if (!d) return "";
  std::string found;
  bool more = true;
  Walk(d, DefaultRootWindow(d), [&](Window w) {
    if (NameOf(d, w) == name && Viewable(d, w)) found = std::to_string(w);
    // Stops the walk at the first match.
    return found.empty();
  }, &more);
  return found;
}

}  // namespace vztest
