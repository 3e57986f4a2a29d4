// The download command (code 260): prepares one internet request of an event (URL, target file
// inside the game folder, optionally a body to post) and hands it to the shell's download
// request. The command never waits itself; a runner that asked to wait stays on the next line
// while its wait word is not 0.
#include "BasicData.h"
#include "CommandHandlers.h"
#include "ErrorReport.h"
#include "Globals.h"
#include "RuntimeSystem.h"
#include "shell/Download.h"
#include "TextUtil.h"
#include "presentation/TextCodes.h"

namespace {

inline int32_t Arg(const Game_EventCommand& c, size_t n) { return n < c.args.size() ? c.args[n] : 0; }
inline std::string Str(const Game_EventCommand& c, size_t n) { return n < c.strings.size() ? c.strings[n] : std::string(); }

// Value codes only: the message markers stay plain text.
std::string Expand(const Game_CommandInterpreter& r, const std::string& text) {
  return Text_ExpandValueCodes(text, r.mapEventId, r.commonEventId, r.mapId, 1, 0, nullptr, nullptr, 0);
}

bool Utf8Game() { return BasicData.utf8Flag != 0; }

std::string ToCodePage(const std::string& text) { return Text_Utf8ToCodePage(text.c_str(), Game_LanguageLocaleName()); }

}  // namespace

bool Interp_CmdDownload(Game_CommandInterpreter& r) {
  const Game_EventCommand& c = *r.current;
  const bool hasOptions = c.args.size() > 3;
  const int32_t options = hasOptions ? Arg(c, 3) : 0;
  const int32_t flags = Arg(c, 1);

  std::string url = Expand(r, Str(c, 0));
  const std::string target = Text_StripDisplayCodes(Expand(r, Str(c, 1)));
  int32_t* wait = (flags & 2) ? &r.waitDownload : nullptr;
  int32_t variable = Arg(c, 2);
  if (variable >= 1600000 && variable <= 1699999)
    variable = static_cast<int32_t>(15000000 + int64_t{r.commonEventId} * 100 + (variable - 1600000) % 100);

  if (!((options & 0x2) && Utf8Game())) url = ToCodePage(url);
  bool post = false;
  std::string body;
  if (hasOptions) {
    if (options & 0x4) {
      const size_t question = url.find('?');
      if (question != std::string::npos) url = url.substr(0, question + 1) + Util_UrlEncode(url.substr(question + 1));
    }
    if ((options & 0x10) && c.strings.size() >= 3) {
      post = true;
      body = Text_StripDisplayCodes(Expand(r, Str(c, 2)));
      if (!((options & 0x20) && Utf8Game())) body = ToCodePage(body);
      if (options & 0x40) body = Util_UrlEncode(body);
    }
  }
  const bool convert = !(hasOptions && (options & 0x100) && Utf8Game());

  if (!Util_IsSafeRelativePath(target.c_str(), 1)) {
    App_ShowErrorMessage(true, RtSys_Msg(u"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
                         target, Interp_FormatEventLocation());
    return true;
  }
  // Only the refusal of a second download is reported here; a URL without a file name was
  // reported by the download request itself.
  const bool running = Net_IsBusy();
  if (Net_StartDownload(url, target, (flags & 1) != 0, variable, wait, post, body, convert) == 0 && running)
    App_ShowErrorMessage(true, RtSys_Msg(u"前のインターネット接続が未終了です、以下のURLに接続できませんでした"), Str(c, 0),
                         "");
  return true;
}
