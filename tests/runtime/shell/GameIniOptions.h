// Every "Game.ini" option as the reader leaves it, for the options file's tests and fuzz target.
#pragma once

#include <cstdint>
#include <string>

#include "Globals.h"
#include "shell/Download.h"
#include "shell/GameIni.h"

namespace gameini {

struct Options {
  int32_t start, soft, window, sound, skip;
  std::string proxy, port;
  int32_t shot, f12, display, oldDx, clip, mainText, selected;
  bool checksCertificates;
};

// The options the text gives, every other option at its default first.
inline Options Parse(const std::string& text) {
  Options o{};
  Config_ResetOptions();
  Config_ParseGameIniText(text, &o.start, &o.soft, &o.window, &o.sound, &o.skip);
  o.proxy = App_ProxyAddress;
  o.port = App_ProxyPort;
  o.shot = ScreenShotFlag;
  o.f12 = F12_Reset;
  o.display = Display_Number;
  o.oldDx = Old_DirectX_Use;
  o.clip = ClipBoard_Use;
  o.mainText = MainText_to_ClipBoard;
  o.selected = SelectedText_to_ClipBoard_F2;
  o.checksCertificates = HttpsCertificateCheck != 0;
  return o;
}

}  // namespace gameini
