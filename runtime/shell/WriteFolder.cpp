// Where the player's files go when the game folder takes none: a folder of the game's own under
// the user's data folder, made and checked from that folder's descriptor.
#include <cstdio>
#include <string>
#include <vector>

#include "Globals.h"
#include "RuntimeSystem.h"
#include "Startup.h"
#include "TextUtil.h"
#include "VzBase.h"

namespace {

// Names the folder's game: a folder whose file names another game is never written for this one.
constexpr const char* kMarker = ".vuzor-game";
// The longest name a folder may have on the file systems the player runs on.
constexpr size_t kNameMax = 255;

// The folder and every missing folder above it, each from its parent; false (with the one that
// could not be made) when one of them cannot be made. Only for the player's own paths, outside the
// roots: they name no game's folder.
bool MakeFolders(const std::string& folder, std::string* failed, std::string* why) {
  for (size_t at = folder.find('/', 1); at != std::string::npos; at = folder.find('/', at + 1)) {
    const std::string part = folder.substr(0, at);
    if (!RtSys_MakeOwnFolder(part)) {
      *failed = part;
      *why = RtSys_LastSystemErrorText();
      return false;
    }
  }
  return true;
}

// The length of the UTF-8 character at `at` when it is a whole one and no control character; 0
// otherwise.
size_t PlainCharacter(const std::string& s, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = byte(at);
  if (c < 0x80) return c >= 0x20 && c != 0x7F ? 1 : 0;
  const size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (length == 0 || at + length > s.size()) return 0;
  for (size_t i = 1; i < length; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  // Overlong forms, surrogates, past U+10FFFF and the C1 controls.
  const unsigned char next = byte(at + 1);
  if ((c == 0xE0 && next < 0xA0) || (c == 0xED && next >= 0xA0) || (c == 0xF0 && next < 0x90) ||
      (c == 0xF4 && next >= 0x90) || (c == 0xC2 && next < 0xA0))
    return 0;
  return length;
}

// The game folder's last name as one plain name of at most `room` bytes: no separator of either
// kind, no leading "." (no "." or ".." and nothing hidden), no control character and no broken
// character, cut where a character starts.
std::string SafeName(const std::string& gameFolder, size_t room) {
  std::string name = gameFolder;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  name = name.substr(name.find_last_of('/') + 1);
  std::string safe;
  for (size_t at = 0; at < name.size();) {
    const size_t length = PlainCharacter(name, at);
    const bool separator = length == 1 && (name[at] == '/' || name[at] == '\\');
    const std::string piece = length == 0 || separator ? std::string("_") : name.substr(at, length);
    at += length == 0 ? 1 : length;
    if (piece == "." && safe.empty()) continue;
    if (safe.size() + piece.size() > room) break;
    safe += piece;
  }
  return safe.empty() ? std::string("game") : safe;
}

std::string Hex(const uint8_t* bytes, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    out += two;
  }
  return out;
}

// The name earlier versions gave the folder: the last name as it was and a 32-bit hash of the
// path as given (their start value kept, a digit short of FNV's). Empty when that name was no name
// inside the data folder.
std::string OldName(const std::string& gameFolder) {
  std::string name = gameFolder;
  while (!name.empty() && name.back() == '/') name.pop_back();
  name = name.substr(name.find_last_of('/') + 1);
  if (name.empty()) name = "game";
  if (name == "." || name == ".." || name.find('\\') != std::string::npos) return std::string();
  uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : gameFolder) hash = (hash ^ c) * 1099511628211ull;
  char tail[16];
  std::snprintf(tail, sizeof tail, "-%08x", static_cast<unsigned>(hash & 0xFFFFFFFFu));
  name += tail;
  return name.size() <= kNameMax ? name : std::string();
}

// Whether the folder's marker names a game: not when there is none, or when it holds nothing (a
// crash or a full disk while it was written; the folder was made for the game that wrote it).
bool MarkerHoldsAName(const std::string& folder) {
  const int64_t size = RtSys_FileSize(folder + kMarker);
  return size > 1 || (size == 1 && RtSys_ReadWholeFile(folder + kMarker, 2) != "\n");
}

// Whether the folder's marker, if it names a game, names `game`.
bool MarkerNames(const std::string& folder, const std::string& game, std::string* named) {
  if (!MarkerHoldsAName(folder)) return true;
  std::string text = RtSys_ReadWholeFile(folder + kMarker, 4 * 4096 + 2);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  *named = text;
  return text == game;
}

// Moves what the folder of the old name holds into `folder`: the whole folder when `folder` is not
// there yet, else each entry that takes no name already there (what would replace one stays where
// it is). Nothing of a folder that is another game's, nothing into one.
void TakeOldFolder(const std::string& old, const std::string& folder, const std::string& game) {
  std::string named;
  if (!RtSys_IsDirectory(old) || !MarkerNames(old + "/", game, &named)) return;
  const std::string to = folder.substr(0, folder.size() - 1);
  if (!RtSys_FileExists(to) && RtSys_RenameNoReplace(old, to)) return;
  if (!RtSys_IsDirectory(folder) || !MarkerNames(folder, game, &named)) return;
  std::vector<std::string> names;
  RtSys_ListDirectory(
      old, [](void* user, const std::string& name, bool) { static_cast<std::vector<std::string>*>(user)->push_back(name); },
      &names);
  for (const std::string& name : names)
    if (name != kMarker) RtSys_RenameNoReplace(old + "/" + name, folder + name);
  RtSys_RemoveDirectory(old);
}

// The messages end with the system's own reason where it gave one.
std::string CannotMake(const std::string& folder, const std::string& failed, const std::string& why) {
  if (why.empty())
    return failed + "/" == folder
               ? Text_FormatOne(RtSys_Msg(u"プレイヤー設定・セーブ・スクリーンショット用のフォルダ \"%s\" を作成できません"), folder)
               : Text_Format(RtSys_Msg(u"プレイヤー設定・セーブ・スクリーンショット用のフォルダ \"%s\" を作成できません（\"%s\" を作成できません）"),
                             {folder, failed});
  return failed + "/" == folder
             ? Text_Format(RtSys_Msg(u"プレイヤー設定・セーブ・スクリーンショット用のフォルダ \"%s\" を作成できません（%s）"), {folder, why})
             : Text_Format(RtSys_Msg(u"プレイヤー設定・セーブ・スクリーンショット用のフォルダ \"%s\" を作成できません（\"%s\" を作成できません：%s）"),
                           {folder, failed, why});
}

std::string CannotWrite(const std::string& folder, const std::string& why = std::string()) {
  return why.empty()
             ? Text_FormatOne(RtSys_Msg(u"プレイヤー設定・セーブ・スクリーンショット用のフォルダ \"%s\" に書き込めません"), folder)
             : Text_Format(RtSys_Msg(u"プレイヤー設定・セーブ・スクリーンショット用のフォルダ \"%s\" に書き込めません（%s）"), {folder, why});
}

// The game's folder under the data folder's "vuzor" (made by name: it is the player's own), found
// and made from that folder's descriptor; "" with *error set when it cannot be used.
std::string GameFolderUnder(const std::string& gameFolder, const std::string& dataHome, std::string* error) {
  std::string game = gameFolder;
  while (game.size() > 1 && game.back() == '/') game.pop_back();
  uint8_t digest[32];
  if (VuZor::Base_Sha256(game.data(), game.size(), digest) != 0) {
    *error = RtSys_Msg(u"プレイヤー設定・セーブ・スクリーンショット用のフォルダの名前を決められません（ハッシュ関数を使えません）");
    return std::string();
  }
  // Appended to a "-": GCC 12 warns of an overlap that cannot happen in "-" + a string made here.
  std::string tail = "-";
  tail += Hex(digest, 8);
  std::string home = dataHome;
  if (!home.empty() && home.back() != '/') home += '/';
  const std::string vuzor = home + "vuzor/";
  const std::string folder = vuzor + SafeName(gameFolder, kNameMax - tail.size()) + tail + "/";
  std::string failed, why;
  if (!MakeFolders(vuzor, &failed, &why)) {
    *error = CannotMake(folder, failed, why);
    return std::string();
  }
  // Everything below happens under "vuzor" as the write folder: each name is taken from its
  // descriptor, and no link leads out of it.
  const std::string before = App_WriteFolderPath;
  RtSys_SetWriteFolder(vuzor);
  const std::string old = OldName(gameFolder);
  if (!old.empty()) TakeOldFolder(vuzor + old, folder, game);
  std::string named;
  if (!RtSys_IsDirectory(folder) && !RtSys_CreateDirectory(folder) && !RtSys_IsDirectory(folder)) {
    *error = CannotMake(folder, folder.substr(0, folder.size() - 1), std::string());
  } else if (!MarkerNames(folder, game, &named)) {
    *error = Text_Format(RtSys_Msg(u"フォルダ \"%s\" は別のゲーム（\"%s\"）のプレイヤー設定・セーブ用のため、このゲームでは使いません。移動してから起動してください"),
                         {folder, named});
  } else if (!MarkerHoldsAName(folder) && !RtSys_WriteWholeFile(folder + kMarker, game + "\n")) {
    *error = CannotWrite(folder);
  } else if (!RtSys_FolderWritable(folder)) {
    *error = CannotWrite(folder);
  }
  RtSys_SetWriteFolder(before);
  return error->empty() ? folder : std::string();
}

}  // namespace

std::string App_ChooseWriteFolder(const std::string& gameFolder, const std::string& dataHome,
                                  const std::string& savePath, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  error->clear();
  if (savePath.empty()) {
    if (RtSys_FolderWritable(gameFolder)) return gameFolder;
    return GameFolderUnder(gameFolder, dataHome, error);
  }
  std::string folder = RtSys_ResolvePath(savePath);
  if (folder.empty()) folder = savePath;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  std::string failed, why;
  if (!MakeFolders(folder, &failed, &why)) {
    *error = CannotMake(folder, failed, why);
    return std::string();
  }
  if (!RtSys_OwnFolderWritable(folder)) {
    *error = CannotWrite(folder, RtSys_LastSystemErrorText());
    return std::string();
  }
  return folder;
}
