// What the common-event speed-up pass needs of the window: pumping its messages while a large
// table is prepared, and the title that tells the player the pass was switched off. Tools and
// tests run without them (null entries do nothing); the game installs the library's.
#pragma once

#include <string>

struct Interp_PassServices {
  int (*processMessages)();
  void (*setWindowTitle)(const std::string& textUtf8);
  void (*waitMilliseconds)(int milliseconds);
};
// Null removes them.
void Interp_SetPassServices(const Interp_PassServices* services);
