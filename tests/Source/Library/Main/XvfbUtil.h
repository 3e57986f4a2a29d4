// What the tests on an X server share: pumping the library's messages for a while, and the
// colours of the server's screen read with Pillow's screen grab (VZ_PIL_PYTHON).
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "VzSystemWin.h"
#include "vzplat/WinUser.h"

namespace vztest {

inline void PumpFor(int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    VuZor::System_ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

#ifdef VZ_PIL_PYTHON
// The colours of the server's screen at the points, as "r g b" lines.
inline std::vector<std::string> Screenshot(const std::vector<POINT>& points) {
  std::string script = "from PIL import ImageGrab\nim = ImageGrab.grab()\n";
  for (const POINT& p : points)
    script += "print(*im.getpixel((" + std::to_string(p.x) + ", " + std::to_string(p.y) + "))[:3])\n";
  std::vector<std::string> lines;
  FILE* pipe = popen((std::string(VZ_PIL_PYTHON) + " -c '" + script + "'").c_str(), "r");
  if (!pipe) return lines;
  char buf[256];
  while (fgets(buf, sizeof buf, pipe)) {
    std::string line = buf;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    lines.push_back(line);
  }
  pclose(pipe);
  return lines;
}
#endif

}  // namespace vztest
