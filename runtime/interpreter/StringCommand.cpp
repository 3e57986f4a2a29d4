// The string operation (code 122): a source text combined into a destination by one of sixteen
// operations, text files and folders of the game folder, keyword queries and text input.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "BasicData.h"
#include "CommandHandlers.h"
#include "CommonEvent.h"
#include "ErrorReport.h"
#include "EscapedText.h"
#include "Globals.h"
#include "RuntimeSystem.h"
#include "ScriptBudget.h"
#include "SystemInfo.h"
#include "TextUtil.h"
#include "Variables.h"
#include "VzFile.h"
#include "VzFileHold.h"
#include "VzFont.h"
#include "VzHandle.h"
#include "VzInputString.h"
#include "VzSound.h"
#include "interpreter/CommandInterpreter.h"
#include "map/MapDrawing.h"
#include "presentation/GameFont.h"
#include "presentation/Picture.h"
#include "presentation/SystemState.h"
#include "presentation/TextCodes.h"
#include "shell/App.h"

namespace {

inline int32_t Arg(const Game_EventCommand& c, size_t n) { return n < c.args.size() ? c.args[n] : 0; }

const char* const kNotFound = "<<NotFound>>";
const char16_t* const kOutsideFolder = u"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)";

std::string Expand(const Game_CommandInterpreter& r, const std::string& text) {
  return Text_ExpandValueCodes(text, r.mapEventId, r.commonEventId, r.mapId, 0, 0, nullptr, nullptr, 0);
}

// A text the command works on before it keeps anything: its expansion may pass what a variable
// holds, since the operation or the expansion before the store can bring it back under that.
// False when even that is too long (the text then holds one byte more than is worked on).
bool ExpandForWork(const Game_CommandInterpreter& r, const std::string& text, std::string* out) {
  *out = Text_ExpandValueCodesUpTo(Var_MaxWorkLength, text, r.mapEventId, r.commonEventId, r.mapId, 0, 0, nullptr,
                                   nullptr, 0);
  return out->size() <= Var_MaxWorkLength;
}

// Whether a text of `size` bytes for `dest` is refused before it is made: a number takes the
// leading digits of any text.
bool RefusedUnmade(Game_CommandInterpreter& r, int32_t dest, size_t size) {
  return !Var_IsNumericId(dest) && Interp_StringTooLong(r, dest, size);
}

// A text too long to work on is refused as a store of it would be, and nothing is stored.
bool RefuseTooLong(Game_CommandInterpreter& r, int32_t dest, std::string&& text) {
  if (!Interp_StringTooLong(r, dest, text.size())) Interp_StoreString(r, dest, std::move(text));
  return true;
}

void Report(const std::string& a, const std::string& b, const std::string& c) { App_ShowErrorMessage(true, a, b, c); }

// A path below the game folder, which the file layer is told of first: it finds such paths from it.
std::string GamePath(const std::string& path) {
  RtSys_SyncFileRoots();
  return Game_FolderPath.empty() ? path : Game_FolderPath + path;
}

// The leading decimal integer (blanks and a sign allowed), saturated; 0 when there is none.
int32_t LeadingInt(const std::string& t) {
  size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  int64_t v = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') v = std::min<int64_t>(v * 10 + (t[i++] - '0'), int64_t{1} << 32);
  v = negative ? -v : v;
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

std::string RemoveAll(std::string t, char what) {
  t.erase(std::remove(t.begin(), t.end(), what), t.end());
  return t;
}

// The byte length of the character at `at`: a whole unit, or a UTF-8 sequence; 0 for a byte
// that begins no character. Never past the end.
size_t CharLength(const std::string& t, size_t at) {
  const uint8_t b = static_cast<uint8_t>(t[at]);
  size_t n;
  if (b == 0x01) {
    const int32_t length = at + 1 < t.size() ? static_cast<int8_t>(t[at + 1]) : 0;
    n = length >= 2 ? static_cast<size_t>(length) + 1 : 1;
  } else {
    n = static_cast<size_t>(Text_Utf8LeadLength(b));
    if (n == 0) return 0;
  }
  return std::min(n, t.size() - at);
}

// The file through the file layer (folders and archives), at most `limit` bytes of it, held in
// *out and charged to the script budget while it is: 1 whole, 0 when it holds more (*out then its
// first `limit` bytes, *size at least limit + 1), -1 when it cannot be opened or read, -2 when it
// was refused (past the budget, no memory, a pending end: reported).
int ReadWholeFile(const std::string& path, int64_t limit, VuZor::FileHold* out, int64_t* size = nullptr) {
  const std::string full = GamePath(path);
  const std::u16string wide = RtSys_MultiByteToWide(65001, full.c_str(), full.size());
  const int handle = VuZor::File_OpenReadW(wide.c_str(), 0);
  if (handle == 0 || handle == -1) return -1;
  const VuZor::FileHold_Status status =
      out->ReadHandle(handle, ScriptBudget_Account(), limit, VuZor::FileHold_Past::KeepFirst);
  VuZor::Handle_Delete(handle);
  switch (status) {
    case VuZor::FileHold_Status::Held: break;
    case VuZor::FileHold_Status::Missing:
    case VuZor::FileHold_Status::Unreadable: return -1;
    case VuZor::FileHold_Status::PastAccount: ScriptBudget_Refuse(ScriptBudget_Cause::Budget, full.c_str()); return -2;
    case VuZor::FileHold_Status::NoMemory: ScriptBudget_Refuse(ScriptBudget_Cause::Memory, full.c_str()); return -2;
    case VuZor::FileHold_Status::TooLarge:
    case VuZor::FileHold_Status::Ended: out->Report(wide.c_str()); return -2;
  }
  if (size) *size = out->Cut() ? std::max(out->FileSize(), limit + 1) : out->Size();
  return out->Cut() ? 0 : 1;
}

// A file's text ends at its first zero byte; each character of a code page takes at most two bytes
// and one or more in UTF-8, and a mark of UTF-8 three: this many bytes without a zero make a text
// longer than any worked on, and a file that holds more is read no further.
constexpr int64_t kLongestTextFile = 2 * (int64_t{Var_MaxWorkLength} + 4);

bool Utf8Game() { return BasicData.utf8Flag != 0; }

// A path from the game's data for a read: refused (in test play with a report) unless it lies
// inside the game folder.
bool ReadPathAllowed(const std::string& path) {
  if (Util_IsSafeRelativePath(path.c_str(), 1)) return true;
  if (App_TestPlay)
    Report(RtSys_Msg(u"[文字列操作] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"),
           RtSys_Msg(kOutsideFolder), Interp_FormatEventLocation());
  return false;
}

// The text of a file. One that would be longer than any text worked on is first offered to
// `refuse`, which refuses it before anything is converted (false returned, as for a file whose
// read was refused); one it takes is made of the bytes read, cut one byte past what is worked on
// (for a number's leading digits, or a watch).
template <class Refuse>
bool ReadTextFile(const Game_EventCommand& c, const std::string& path, std::string* out, Refuse&& refuse) {
  std::string& text = *out;
  VuZor::FileHold file;
  const int read = ReadWholeFile(path, kLongestTextFile, &file);
  if (read == -2) return false;
  if (read < 0) {
    text = "<NoFile>";
    return true;
  }
  // The text ends at its first zero byte; it is made of the bytes held once it is not refused.
  const char* bytes = reinterpret_cast<const char*>(file.Data());
  const size_t length = strnlen(bytes, static_cast<size_t>(file.Size()));
  const bool tooLong = read == 0 && length == static_cast<size_t>(file.Size());
  if (tooLong && refuse()) return false;
  text.assign(bytes, length);
  file.Release();
  const bool bom = text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0;
  bool convert;
  if (c.args.size() >= 5 && Arg(c, 4) != 0)
    convert = Arg(c, 4) == 2;
  else
    convert = !Text_IsValidUtf8(text.c_str());
  if ((convert && !bom) || !Utf8Game()) text = Text_CodePageToUtf8(text.c_str(), Game_LanguageLocaleName());
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  if (tooLong) text.resize(size_t{Var_MaxWorkLength} + 1);
  return true;
}

std::string MapEventFileName(int32_t id) {
  for (size_t i = 0; i < CurrentMap.events.size(); ++i) {
    const Game_Event& e = CurrentMap.events[i];
    if (e.id != id) continue;
    const int32_t tile = Character_GetGraphicTile(e);
    if (tile >= 0) return "<TILE>" + std::to_string(int64_t{tile} + 32);
    std::string name = e.graphicName;
    for (const std::string& chip : CharSprite_OverlayChipNames(e)) name += "\n" + chip;
    return name;
  }
  return kNotFound;
}

bool Keyword(const std::string& source, const char* keyword, std::string* argument) {
  const size_t n = std::char_traits<char>::length(keyword);
  if (source.compare(0, n, keyword) != 0) return false;
  *argument = source.substr(n);
  return true;
}

// "<<...>>" queries: 0 when the source is no query, 1 answered, -1 when the text to measure is too
// long to work on (*result is then that text).
int Query(const Game_CommandInterpreter& r, const std::string& source, std::string* result) {
  if (source.compare(0, 2, "<<") != 0) return 0;
  std::string a;
  if (Keyword(source, "<<GET_SOUNDTIME>>", &a)) {
    int32_t length = -1;
    if (Util_IsSafeRelativePath(a.c_str(), 1)) {
      const int handle = VuZor::Sound_LoadBackgroundTrack(GamePath(a).c_str());
      if (handle != -1) {
        length = static_cast<int32_t>(VuZor::Sound_QueryLength(handle));
        VuZor::Handle_Delete(handle);
      }
    }
    *result = std::to_string(length);
  } else if (Keyword(source, "<<GET_FILE_EXIST>>", &a)) {
    bool found = false;
    if (Util_IsSafeRelativePath(a.c_str(), 1)) {
      const std::string full = GamePath(a);
      const std::u16string wide = RtSys_MultiByteToWide(65001, full.c_str(), full.size());
      VuZor::FILE_FIND_ENTRY entry{};
      const intptr_t find = VuZor::File_StreamFindFirst(wide.c_str(), &entry);
      found = find != -1 && find != 0;
      if (found) VuZor::File_StreamFindClose(find);
    }
    *result = std::string(found ? "1" : "0");
  } else if (Keyword(source, "<<GET_MAPEVENT_ID_FROM_NAME>>", &a)) {
    int32_t id = -1;
    for (const Game_MapEvent& e : CurrentMap.mapData.events)
      if (e.name == a) id = e.id;  // the index keeps the last of equal names
    *result = std::to_string(id);
  } else if (Keyword(source, "<<GET_MAPEVENT_NAME_FROM_ID>>", &a)) {
    const int32_t id = LeadingInt(a);
    *result = kNotFound;
    for (const Game_MapEvent& e : CurrentMap.mapData.events)
      if (e.id == id) *result = e.name;
  } else if (Keyword(source, "<<GET_COMMONEVENT_ID_FROM_NAME>>", &a)) {
    auto found = CommonEvent_NameIndex.find(a);
    *result = found == CommonEvent_NameIndex.end() ? "-1" : std::to_string(found->second);
  } else if (Keyword(source, "<<GET_FILENAME_FROM_PICTURE>>", &a)) {
    *result = Picture_GetName(LeadingInt(a));
  } else if (Keyword(source, "<<GET_TILE_FILENAME>>", &a)) {
    const int32_t n = LeadingInt(a);
    const auto& names = CurrentMap.tileSet.imageNames;
    *result = n >= 0 && n <= 31 && static_cast<size_t>(n) < names.size() ? names[static_cast<size_t>(n)] : kNotFound;
  } else if (Keyword(source, "<<GET_MAPEV_FILENAME>>", &a)) {
    *result = MapEventFileName(LeadingInt(a));
  } else if (Keyword(source, "<<GET_STRING_WIDTH_COUNT>>", &a)) {
    // An escaped backslash, as a unit or written as two backslashes, counts as one character;
    // a single backslash still starts its code.
    std::string t = Util_ReplaceAll(a, "\x01\x02\x01", "X");
    t = Util_ReplaceAll(t, "\\\\", "X");
    if (!ExpandForWork(r, t, result)) return -1;
    t = Text_DecodeEscaped(*result);
    t = Util_ReplaceAll(t, "\r\n", "");
    t = Util_ReplaceAll(t, "\n", "");
    *result = std::to_string(Text_CountHalfWidthUnits(t.c_str()));
  } else {
    return 0;
  }
  return 1;
}

// Writes the destination's text into the file the source names; nothing is stored.
void WriteTextFile(const Game_EventCommand& c, std::string path, const std::string& content) {
  if (path.empty()) {
    if (App_TestPlay)
      Report(RtSys_Msg(u"[文字列操作] テスト専用エラー:書き込み先が空欄です。ファイル出力しませんでした。"),
             Interp_FormatEventLocation(), "");
    return;
  }
  path = Text_StripDisplayCodes(path);
  if (!Util_IsSafeRelativePath(path.c_str(), 1)) {
    if (App_TestPlay)
      Report(RtSys_Msg(u"[文字列操作] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"),
             path, Interp_FormatEventLocation());
    Report(RtSys_Msg(kOutsideFolder), path, Interp_FormatEventLocation());
    return;
  }
  if (!Util_IsSafeWritePath(path.c_str())) {
    Report(RtSys_Msg(u"【文字列操作】Basicdataと名の付くフォルダ内に.datや.projectファイルを出力することはできません。"),
           path, Interp_FormatEventLocation());
    return;
  }
  std::string text = Text_StripDisplayCodes(content);
  if (!Utf8Game()) text = Text_Utf8ToCodePage(text.c_str(), Game_LanguageLocaleName());
  if (c.args.size() >= 5 && Arg(c, 4) == 1 && text.compare(0, 3, "\xEF\xBB\xBF") != 0) text.insert(0, "\xEF\xBB\xBF");
  std::string bytes;  // text mode: each line feed as CR LF
  bytes.reserve(text.size());
  for (char ch : text) {
    if (ch == '\n') bytes += '\r';
    bytes += ch;
  }
  // What a game writes counts against its bound, its folders with it: a game writing file after
  // file stops there, and a write refused makes nothing.
  const std::string full = GamePath(path);
  ScriptBudget_DiskWrite counted(full, static_cast<int64_t>(bytes.size()));
  if (!counted.TakeOrRefuse(path.c_str())) return;
  Util_MakeDirectoryPath(path, Game_FolderPath);
  if (RtSys_WriteWholeFile(full, bytes)) return;
  // The folder and access are named only where the system said one of them was the cause.
  const RtSys_FileError cause = RtSys_LastWriteError();
  const bool folderOrAccess = cause == RtSys_FileError::Denied || cause == RtSys_FileError::Missing;
  Report(RtSys_Msg(u"【テキスト出力】 ファイルを出力できませんでした。"),
         folderOrAccess ? RtSys_Msg(u"フォルダが存在しないか、アクセス制限されている可能性があります")
                        : RtSys_FileErrorText(cause),
         full);
}

// The folder's entries joined by line feeds; false when nothing is to be stored. Entries whose
// text could not be kept are refused (as `dest`'s store) before they are joined.
bool ListFolder(Game_CommandInterpreter& r, int32_t dest, std::string path, std::string* result) {
  path = Text_StripDisplayCodes(path);
  if (!path.empty() && !Util_IsSafeRelativePath(path.c_str(), 1)) {
    if (App_TestPlay)
      Report(RtSys_Msg(u"[文字列操作] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"), path,
             Interp_FormatEventLocation());
    return false;
  }
  // Separators of the game's names only: a "\" in the game folder's own name is a character.
  std::string below = path;
  for (char& ch : below)
    if (ch == '\x01' || ch == '\\') ch = '/';
  std::string full = GamePath(below);
  if (!path.empty() && !RtSys_FileExists(full) && !RtSys_IsDirectory(full)) {
    Report(RtSys_Msg(u"【文字列操作】指定されたフォルダが存在しません。"), path, Interp_FormatEventLocation());
    return false;
  }
  if (full.empty()) full.push_back('.');
  if (!RtSys_IsDirectory(full)) {
    *result = "<<ERROR>>";
    return true;
  }
  // Listed by path: the process's current folder never changes.
  std::vector<std::string> names;
  RtSys_ListDirectory(
      full,
      [](void* user, const std::string& name, bool) {
        if (name != "." && name != "..") static_cast<std::vector<std::string>*>(user)->push_back(name);
      },
      &names);
  // Names that hold no code are stored as they are joined.
  size_t size = names.empty() ? 0 : names.size() - 1;
  bool codes = false;
  for (const std::string& name : names) {
    size += name.size();
    codes = codes || Text_MayHoldCodes(name);
  }
  if (!codes && RefusedUnmade(r, dest, size)) return false;
  result->clear();
  result->reserve(size);
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) *result += '\n';
    *result += names[i];
  }
  return true;
}

void StartTextInput(Game_CommandInterpreter& r, const Game_EventCommand& c, int32_t flags, int32_t dest,
                    const std::string& prefix) {
  SystemInfo.stringInputActive = 1;
  SystemState.stringInputState = 1;
  const int32_t scale = App_ScreenWidth == 320 && App_ScreenHeight == 240 ? 2 : 1;
  VuZor::Font_SetDefaultSize(SystemState.baseFontSize * scale);
  VuZor::Font_SetDefaultFontName(GameFont_TextInputFaceName().c_str(), -1);
  VuZor::Font_SetDefaultThickness(SystemState.fontThickness);
  const int8_t antialias = BasicData.settingBytes.size() > 2 ? BasicData.settingBytes[2] : 0;
  VuZor::Font_SetDefaultType(antialias == 0 ? 2 : 0);
  VuZor::InputString_SetImeEnabled(1);
  int64_t maximum = Interp_ResolveValue(r, Arg(c, 3));
  if (Interp_DataVersionWord() < 230 || !Utf8Game()) maximum = maximum * 3 / 2;
  maximum = std::clamp<int64_t>(maximum, 4, 5000);
  const bool cancel = (flags >> 12) & 1;
  r.inputHandle = VuZor::InputString_CreateField(static_cast<int>(maximum), cancel ? 1 : 0, 0, 0, 0, 0);
  r.inputNoCancel = cancel ? 0 : 1;
  VuZor::InputString_SetActive(r.inputHandle);
  if ((flags >> 13) & 1)
    VuZor::InputString_SetText(Text_UnescapeBackslashes(Interp_ResolveString(r, dest)).c_str(), r.inputHandle);
  r.inputVariable = dest;
  r.inputPrefix = prefix;
}

// Stores the rest of the source back where it came from (first line, first and last character).
void StoreBack(Game_CommandInterpreter& r, int32_t kind, int32_t operand, const std::string& rest, bool byText) {
  if (kind == 1) {
    Interp_StoreString(r, operand, rest);
  } else if (kind == 2) {
    const bool throughValue = byText ? Interp_ResolveString(r, operand) == "<<ERROR>>" : Var_IsNumericId(operand);
    Interp_StoreString(r, throughValue ? Interp_ResolveValue(r, operand) : operand, rest);
  }
}

}  // namespace

bool Interp_CmdString(Game_CommandInterpreter& r) {
  const Game_EventCommand c = *r.current;
  const int32_t flags = Arg(c, 2);
  const int32_t kind = flags & 15;
  int32_t op = flags & 0x40F00;
  switch (op) {
    case 0x000: case 0x100: case 0x200: case 0x300: case 0x400: case 0x500: case 0x600: case 0x700:
    case 0x800: case 0x900: case 0xA00: case 0xB00: case 0xE00: case 0xF00: case 0x40000: case 0x40100:
      break;
    default: op = 0; break;
  }
  auto destination = [&]() { return (flags & 0x10) ? Interp_ResolveValue(r, Arg(c, 1)) : Arg(c, 1); };
  const bool readsDestination = op == 0x100 || op == 0x600 || op == 0x800 || op == 0x900 || op == 0xA00 ||
                                op == 0xB00 || op == 0xF00;
  // Long texts are read where they are stored and copied only by the operations that change them:
  // a text moves once per operation, into its destination.
  std::string currentText, sourceText;
  const std::string* currentRead = &currentText;
  const std::string* sourceRead = &sourceText;
  auto own = [](const std::string*& read, std::string& text) -> std::string& {
    if (read != &text) text = *read, read = &text;
    return text;
  };
  if (readsDestination) currentRead = &Interp_ResolveStringRef(r, destination(), &currentText);
  const int32_t operand = Arg(c, 3);
  if (kind == 3) {
    if (SystemInfo.stringInputActive) return false;
    StartTextInput(r, c, flags, destination(), *currentRead);
    currentText.clear();
    currentRead = &currentText;
    op = -1;  // the destination is emptied now; the runner stores the typed text
  } else if (kind == 0) {
    if (!ExpandForWork(r, c.strings.empty() ? std::string() : c.strings[0], &sourceText))
      return RefuseTooLong(r, destination(), std::move(sourceText));
  } else if (kind == 2 && Var_IsNumericId(operand)) {
    sourceRead = &Interp_ResolveStringRef(r, Interp_ResolveValue(r, operand), &sourceText);
  } else {
    sourceRead = &Interp_ResolveStringRef(r, operand, &sourceText);
  }
  // The operations below that store, or change a text, work on copies; the others only read.
  if (op != 0x000 && op != 0x100 && op != 0x600 && op != 0xF00) {
    own(currentRead, currentText);
    own(sourceRead, sourceText);
  }
  std::string& current = currentText;
  std::string& source = sourceText;

  switch (op) {
    case 0x200:
    case 0x300: {
      source = RemoveAll(std::move(source), '\r');
      const int32_t feed = Text_FindInEscaped(source, "\n", 0);
      std::string rest;
      if (feed >= 0) {
        rest = source.substr(static_cast<size_t>(feed) + 1);
        source.resize(static_cast<size_t>(feed));
      }
      if (op == 0x300) StoreBack(r, kind, operand, rest, false);
      break;
    }
    case 0x400: {
      size_t n = 0;
      if (!source.empty()) {
        n = CharLength(source, 0);
        if (n == 0) {
          Report(RtSys_Msg(u"【文字列操作】処理に失敗しました。ファイル読み込み時の文字コードが違う可能性があります(内部処理はUTF-8)"),
                 source, Interp_FormatEventLocation());
          n = 1;  // the stray byte moves as one character
        }
      }
      const std::string rest = source.substr(n);
      source.resize(n);
      StoreBack(r, kind, operand, rest, true);
      break;
    }
    case 0x40100: {
      size_t last = 0;
      for (size_t i = 0; i < source.size();) {
        last = i;
        i += std::max<size_t>(1, CharLength(source, i));
      }
      const std::string rest = source.substr(0, last);
      source.erase(0, last);
      StoreBack(r, kind, operand, rest, true);
      break;
    }
    case 0x500: {
      source = Text_StripDisplayCodes(source);
      std::string result;
      const int query = Query(r, source, &result);
      if (query < 0) return RefuseTooLong(r, destination(), std::move(result));
      // A file too long for any text is refused unread past that, as a text one byte past what
      // is kept.
      if (query == 0) {
        if (!ReadPathAllowed(source)) return true;
        const int32_t dest = destination();
        if (!ReadTextFile(c, source, &result, [&] { return RefusedUnmade(r, dest, Var_MaxStringLength + 1); }))
          return true;
      }
      source = result;
      break;
    }
    case 0xE00: {
      source = Text_StripDisplayCodes(source);
      if (!ReadPathAllowed(source)) return true;
      // Four characters for every three bytes: a file whose text could not be kept is refused
      // before it is read whole.
      VuZor::FileHold bytes;
      int64_t size = 0;
      int read = ReadWholeFile(source, int64_t{Var_MaxStringLength} / 4 * 3, &bytes, &size);
      if (read == 0) {
        if (RefusedUnmade(r, destination(), static_cast<size_t>((size + 2) / 3 * 4))) return true;
        read = ReadWholeFile(source, INT32_MAX - 1, &bytes);
      }
      if (read == -2) return true;
      source = read == 1 ? Util_Base64Encode(bytes.Data(), static_cast<int32_t>(bytes.Size())) : "<NoFile>";
      break;
    }
    case 0x600:
      WriteTextFile(c, *sourceRead, *currentRead);
      return true;
    case 0x700: {
      std::string result;
      if (!ListFolder(r, destination(), source, &result)) return true;
      source = result;
      break;
    }
    case 0x800:
      Text_RemoveAllInEscaped(current, source);
      source.clear();
      break;
    case 0x900: {
      const std::string with = Expand(r, c.strings.size() > 1 ? c.strings[1] : std::string());
      Text_ReplaceAllInEscaped(current, source, with, Var_MaxStringLength);  // past it: refused when stored
      source.clear();
      break;
    }
    case 0xA00:
    case 0xB00: {
      source = RemoveAll(std::move(source), '\r');
      const int32_t at = Text_FindInEscaped(current, source, 0);
      if (at < 0)
        current = kNotFound;
      else if (op == 0xA00)
        current.resize(static_cast<size_t>(at));
      else
        current.erase(0, static_cast<size_t>(at) + source.size());
      source.clear();
      break;
    }
    case 0x40000:
      current.clear();
      source = Text_DecodeEscaped(source);
      break;
    default: break;
  }

  // The source expanded: itself when it holds no code.
  std::string expandedText;
  const bool expands = Text_HasCodes(*sourceRead);
  if (expands) expandedText = Expand(r, *sourceRead);
  const std::string& expanded = expands ? expandedText : *sourceRead;
  const int32_t dest = destination();
  const bool number = Var_IsNumericId(dest);
  // A text too long to store is refused before it is made.
  if (!number && Interp_StringTooLong(r, dest, currentRead->size() + expanded.size())) return true;
  std::string result;
  if (expanded.empty() && currentRead == &currentText) {
    result = std::move(currentText);
  } else if (currentRead->empty() && (&expanded == &expandedText || &expanded == &sourceText)) {
    result = std::move(&expanded == &expandedText ? expandedText : sourceText);
  } else {
    result.reserve(currentRead->size() + expanded.size());
    result.append(*currentRead).append(expanded);
  }
  if (number)
    Interp_StoreValue(r, dest, LeadingInt(result));
  else
    Interp_StoreString(r, dest, std::move(result));
  return true;
}
