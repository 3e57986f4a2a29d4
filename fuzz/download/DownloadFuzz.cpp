// What a download works out from a game's texts and a server's answer, without a transfer: the
// URL's file name, the query and body encoded as the command's options ask, the content type and
// body a POST sends, and the received bytes as the text a string variable gets, in the game
// language's code page, stored into one. Input: a flag byte (language in bits 0-2, convert in bit
// 3), the URL's length, the POST data's length, then the URL, the POST data and the answer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Globals.h"
#include "TextUtil.h"
#include "interpreter/Variables.h"
#include "shell/Download.h"

#include "../FuzzSetUp.h"

namespace {

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_SetUpGameData();
  if (size < 3) return 0;
  const uint8_t flags = data[0];
  const size_t urlLength = std::min<size_t>(data[1], size - 3);
  const size_t postLength = std::min<size_t>(data[2], size - 3 - urlLength);
  const char* text = reinterpret_cast<const char*>(data + 3);
  const std::string url(text, urlLength), post(text + urlLength, postLength);
  const std::string received(text + urlLength + postLength, size - 3 - urlLength - postLength);
  Game_LanguageNumber = flags & 7;

  const std::string name = Net_FileNameOf(url);
  // A name never leads out of the folder the target names.
  Check(name.size() <= 255 && name.find_first_of("/\\:") == std::string::npos && name != "." && name != ".." &&
        name.find('\0') == std::string::npos);

  const size_t question = url.find('?');
  if (question != std::string::npos) Util_UrlEncode(url.substr(question + 1));
  std::string type, body;
  Net_SplitPostData(post, &type, &body);
  Util_UrlEncode(body);
  Text_Utf8ToCodePage(body.c_str(), Game_LanguageLocaleName());

  const std::string got = Net_ResponseText(received, (flags & 8) != 0);
  Check(got.find('\0') == std::string::npos);
  Var_WriteString(3000000 + 2, nullptr, got);
  Check(Var_ReadString(3000000 + 2, nullptr) == got);
  Var_WriteString(3000000 + 2, nullptr, std::string());
  Fuzz_EndInput();
  return 0;
}
