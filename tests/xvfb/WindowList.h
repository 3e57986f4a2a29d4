// The windows on the display DISPLAY names, looked at through one connection that the test program
// keeps open. A poll that started a client (xdotool) every few milliseconds would have the X server
// open and close connections all the time, and Xvfb drops a connection that arrives while another
// one is being closed: a game starting meanwhile could not open the display.
#pragma once

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace vztest {

// The viewable windows of the process (by their _NET_WM_PID) with their names, in the order of the
// window tree; empty when there are none or the display cannot be opened.
std::vector<std::pair<std::string, std::string>> ViewableWindowsOf(pid_t process);

// The first viewable window of any process whose name is `name`; "" when there is none.
std::string ViewableWindowNamed(const std::string& name);

}  // namespace vztest
