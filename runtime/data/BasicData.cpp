/*
 * Fills the BasicData global from a game's Game.dat, over built-in defaults. Both read functions
 * put the bytes into the shared Data_File buffer and go on to ReadLoaded, which opens the body,
 * lets ReadBody parse it in file order and then has ClampAfterRead force the values into range.
 * Parsing writes straight into the global, so only a result of 1 tells the caller that the values
 * are complete.
 */
#include "BasicData.h"

#include "DataReader.h"
#include "Globals.h"
#include "MsgCatalogue.h"
#include "RuntimeSystem.h"
#include "interpreter/ErrorReport.h"
#include "interpreter/Variables.h"
#include "interpreter/CommandInterpreter.h"
#include "TextUtil.h"

Game_BasicData BasicData;

namespace {

// A cursor of its own at `at` over the bytes of `b`, which keeps owning them.
Data_Buffer CursorOver(const Data_Buffer& b, int32_t at) {
  Data_Buffer c;
  c.bytes = b.bytes;
  c.size = b.size;
  c.cursor = at;
  c.utf8Flag = b.utf8Flag;
  c.isSave = b.isSave;
  c.formatNumber = b.formatNumber;
  c.endStops = b.endStops;
  return c;
}

const int8_t kDefaultBytes[35] = {32, 8, 8, 1, 60, 1, 0, 3, 0, 0, 0, 6, 6, 0, 0, 4, 4, 1,
                                  0,  1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0};

// Pads the hundredths to two digits: 317 gives "3.17" and 305 gives "3.05".
std::string VersionText(int word) {
  return Text_Format("%d.%02d", {word / 100, word % 100});
}

// Reads the body of the loaded "Game.dat" (cursor at the body). False on a read past the end.
enum ReadResult { kRead, kDamaged, kBadVersion };

ReadResult ReadBody(bool showMessages) {
  Data_Buffer& b = Data_File;
  Game_BasicData& d = BasicData;
  // The fixed indexes used below and in ClampAfterRead need these minimum sizes. Later steps only
  // grow the lists, so the check holds for the whole read.
  if (d.settingBytes.size() < 35 || d.settingWords.size() < 22 || d.strings.size() < 13)
    BasicData_Construct();

  int32_t n1;
  if (!Data_ReadCount(b, &n1, 1)) return kDamaged;
  // A file with fewer bytes than the list leaves the remaining entries at their earlier values.
  if (d.settingBytes.size() < static_cast<size_t>(n1)) d.settingBytes.resize(n1, 0);
  if (!Data_ReadBytes(b, d.settingBytes.data(), n1)) return kDamaged;

  // The language decides the code page of every later text of non-UTF-8 files. A game in
  // another language than Japanese, or one that asks for English messages, shows English; a
  // Japanese game shows the messages in the locale's language (English where it is not Japanese).
  int8_t lang = d.settingBytes[17];
  Game_LanguageNumber = lang >= 1 ? lang : 1;
  RtSys_SetDisplayLanguage(lang >= 2 || d.settingBytes[20] == 1 ? 1 : Msg_LocaleDisplayLanguage());

  int32_t n2;
  if (!Data_ReadCount(b, &n2, 4)) return kDamaged;
  if (d.strings.size() < static_cast<size_t>(n2)) d.strings.resize(n2);
  for (int32_t i = 0; i < n2; ++i)
    if (!Data_ReadString(b, &d.strings[i])) return kDamaged;

  int32_t versionAt, length2;
  if (!Data_ReadInt32(b, &versionAt) || !Data_ReadInt32(b, &length2)) return kDamaged;
  // String 2 is built from two arrays of length2 16-bit offsets each.
  if (length2 < 0 || static_cast<int64_t>(length2) * 4 > b.size) {
    b.overrun = 1;
    return kDamaged;
  }
  // Only the length is known here; the characters follow once the two array offsets have been read
  // after the words.
  d.strings[2].assign(static_cast<size_t>(length2), '\0');

  int32_t n3;
  if (!Data_ReadCount(b, &n3, 2)) return kDamaged;
  if (d.settingWords.size() < static_cast<size_t>(n3)) d.settingWords.resize(n3, 0);
  for (int32_t i = 0; i < n3; ++i)
    if (!Data_ReadInt16(b, &d.settingWords[i])) return kDamaged;

  // This only warns: reading goes on after the box.
  if (showMessages && d.settingWords[18] > BasicData_RuntimeVersion) {
    std::string text = Text_Format(
        RtSys_Msg(u"編集されたゲームデータのバージョンよりGame.exeのバージョンの方が\r\n古いため、クラッシュする可能性があります。\r\nその場合は新しいGame.exeを使用してください。\r\n\r\nゲームデータのバージョン:%s\r\nGame.exeのバージョン:%s"),
        {VersionText(d.settingWords[18]), VersionText(BasicData_RuntimeVersion)});
    App_ShowErrorBox(text, RtSys_Msg(u"エラー"), RtSys_MB_OK);
  }

  int32_t p1, p2;
  if (!Data_ReadInt32(b, &p1) || !Data_ReadInt32(b, &p2)) return kDamaged;
  if (length2 > 0) {
    // Separate cursors walk the two arrays in step and leave the main cursor where it was.
    Data_Buffer xs = CursorOver(b, p1), ys = CursorOver(b, p2);
    for (int32_t j = 0; j < length2; ++j) {
      uint16_t x, y;
      if (!Data_ReadUInt16(xs, &x) || !Data_ReadUInt16(ys, &y)) {
        b.overrun = 1;
        return kDamaged;
      }
      // The sum wraps at 65536, so x = 65000 and y = 1000 give offset 464. The result is an offset
      // from the start of the whole buffer.
      uint16_t at = static_cast<uint16_t>(x + y);
      if (at >= b.size) {
        b.overrun = 1;
        return kDamaged;
      }
      d.strings[2][j] = static_cast<char>(b.bytes[at]);
    }
  }

  if (versionAt < 0 || versionAt >= b.size) {
    b.overrun = 1;
    return kDamaged;
  }
  // The version byte is found through an absolute offset, not at the cursor.
  uint8_t version = b.bytes[versionAt];
  if (version != 0xC2 && version != 0xC3) return kBadVersion;
  return kRead;
}

void ClampAfterRead() {
  Game_BasicData& d = BasicData;
  std::vector<int16_t>& w = d.settingWords;
  for (int i = 1; i <= 14; ++i)
    if (w[i] < 1) w[i] = 1;
  if (w[16] > 1920) w[16] = 1920;
  if (w[16] < 100) w[16] = 100;
  if (w[17] > 1440) w[17] = 1440;
  if (w[17] < 100) w[17] = 100;
  for (int i = 22; i <= 31; ++i) d.settingBytes[i] = 1;
  d.settingBytes[23] = 0;
  // With byte 21 at zero the screen size comes from byte 0 instead, in a 4:3 shape: 32 gives 640
  // by 480. This replaces the size clamped above.
  if (d.settingBytes[21] == 0) {
    w[16] = static_cast<int16_t>(d.settingBytes[0] * 20);
    w[17] = static_cast<int16_t>(d.settingBytes[0] * 15);
  }
  if (d.utf8Flag == 0 && w[15] >= 10000) w[15] = 229;
}

int ReadLoaded(bool showMessages) {
  Data_Header header;
  if (!Data_OpenBody(Data_KindGameDat, &header)) return Data_FailDamaged();
  BasicData.utf8Flag = header.utf8 ? 1 : 0;

  // The language a damaged file names is no more to be trusted than the rest of it: its report
  // speaks the language spoken before.
  const int language = RtSys_GetDisplayLanguage();
  // Saved before ReadBody, which sets both language values early, long before it can know whether
  // the rest is sound.
  const int32_t languageNumber = Game_LanguageNumber;
  ReadResult r = ReadBody(showMessages);
  if (r == kDamaged) {
    RtSys_SetDisplayLanguage(language);
    Game_LanguageNumber = languageNumber;
    return Data_FailDamaged();
  }
  // The buffer is no longer needed on either path, as the parsed values are in BasicData.
  Data_FreeFile();
  if (r == kBadVersion) {
    App_ShowErrorMessage(
        true,
        RtSys_Msg(u"基本情報データ Game.dat が破損しているか、この実行ファイルが古くて読み込めません"),
        "", "");
    return 0;
  }
  ClampAfterRead();
  return 1;
}

}  // namespace

void BasicData_Construct() {
  Game_BasicData& d = BasicData;
  d.settingBytes.assign(kDefaultBytes, kDefaultBytes + 35);
  d.settingWords.assign(22, 0);
  // Fills words 1 to 14 in pairs of powers of two: i = 3 sets words 7 and 8 to 8, and i = 6 sets
  // words 13 and 14 to 64.
  for (int i = 0; i <= 6; ++i) {
    d.settingWords[2 * i + 1] = static_cast<int16_t>(1 << i);
    d.settingWords[2 * i + 2] = static_cast<int16_t>(1 << i);
  }
  d.settingWords[15] = 10000;
  d.settingWords[16] = 640;
  d.settingWords[17] = 480;
  d.settingWords[18] = 317;
  // Marks that no file has been read; ReadLoaded sets 1 or 0.
  d.utf8Flag = -1;
  d.strings.assign(13, std::string());
  d.strings[0] = RtSys_Msg(u"新規ゲーム名");
  d.strings[1] = "0000-0000";
}

void BasicData_Destroy() { BasicData = Game_BasicData(); }

int BasicData_ReadGameDat(const std::string& path, bool showMessages, int) {
  if (Data_LoadFile(path) != 1) {
    if (showMessages) {
      std::string text = Data_MissingFileMessage(
          path, Text_FormatOne(
                    RtSys_Msg(u"基本情報データ %s が見つかりません。\r\n\r\n以下のどちらかの理由が考えられます。\r\n\r\n・ファイルが存在しない。\r\n・暗号化ファイルとGame.exeのバージョンが異なる。"),
                    path));
      App_ShowErrorBox(text, RtSys_Msg(u"読み込みエラー"), RtSys_MB_OKCANCEL);
    }
    return 0;
  }
  return ReadLoaded(showMessages);
}

int BasicData_ReadGameDatBytes(const uint8_t* bytes, size_t size, const std::string& fileName,
                               bool showMessages) {
  // Buffer sizes and cursors are 32-bit signed, so a larger input is refused before loading.
  if (size > static_cast<size_t>(INT32_MAX)) return 0;
  Data_LoadBytes(bytes, size, fileName);
  return ReadLoaded(showMessages);
}
