/*
 * Opens a connection of its own, sends one ClientMessage over it and closes it again.
 */
#include "CloseRequest.h"

#include <X11/Xlib.h>

namespace vztest {

bool SendCloseRequest(unsigned long window) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  const bool sent = XSendEvent(display, window, False, NoEventMask, &e) != 0;
  XSync(display, False);
  XCloseDisplay(display);
  return sent;
}

}  // namespace vztest
