// Arbitrary "Game.ini" texts through the options reader, and proxy texts a game's script may set
// (after a zero byte of the input: the proxy, another zero byte, its port); the options are then
// written and read again. The text written must read back every option as it stood, a text option
// that would not read back written empty.
#include <cstddef>
#include <cstdint>
#include <string>

#include "../../tests/runtime/shell/GameIniOptions.h"

namespace {

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t zero = input.find('\0');
  gameini::Options o = gameini::Parse(input.substr(0, zero));
  if (zero != std::string::npos) {
    const std::string rest = input.substr(zero + 1);
    const size_t second = rest.find('\0');
    App_ProxyAddress = o.proxy = rest.substr(0, second);
    App_ProxyPort = o.port = second == std::string::npos ? std::string() : rest.substr(second + 1);
  }
  // Start-up keeps these three of the five read out as the options the writer writes.
  SoftModeFlag = o.soft;
  WindowModeFlag = o.window;
  SEandBGM = o.sound;
  const gameini::Options back = gameini::Parse(Config_FormatGameIni(o.start, o.skip));
  Check(back.start == o.start && back.soft == o.soft && back.window == o.window && back.sound == o.sound &&
        back.skip == o.skip && back.shot == o.shot && back.f12 == o.f12 && back.display == o.display &&
        back.oldDx == o.oldDx && back.clip == o.clip && back.mainText == o.mainText && back.selected == o.selected &&
        back.checksCertificates == o.checksCertificates);
  Check(back.proxy == (Config_ReadsBackAsWritten(o.proxy) ? o.proxy : std::string()));
  Check(back.port == (Config_ReadsBackAsWritten(o.port) ? o.port : std::string()));
  Config_ResetOptions();
  return 0;
}
