#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include "DataFileWriter.h"
#include "DataTestUtil.h"
#include "EscapedText.h"
#include "SystemInfo.h"
#include "VzSystemWin.h"
#include "vzplat/WinUser.h"

using namespace datatest;

namespace {

std::vector<uint8_t> Body(std::initializer_list<uint8_t> bytes) { return std::vector<uint8_t>(bytes); }

// A small body of records: int32 7, string "ab", int16 -2.
std::vector<uint8_t> RecordBody() {
  return Body({7, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 0, 0xFE, 0xFF});
}

bool ReadRecords(int32_t* i, std::string* s, int16_t* w) {
  return Data_ReadInt32(Data_File, i) && Data_ReadString(Data_File, s) &&
         Data_ReadInt16(Data_File, w);
}

}  // namespace

TEST(DataScramble, MsvcRandMatchesThePlatformGenerator) {
  Data_MsvcRandom r;
  r.Seed(1);
  const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
  for (int v : expected) EXPECT_EQ(r.Next(), v);
  r.Seed(0);
  EXPECT_EQ(r.Next(), 38);
  gdw::MsvcRand w(1);
  EXPECT_EQ(w.Next(), 41);
}

TEST(DataScramble, SkipReachesTheStateOfAsManyValues) {
  for (uint64_t n : {0, 1, 2, 3, 5, 64, 1000, 40001}) {
    Data_MsvcRandom stepped, skipped;
    stepped.Seed(77);
    skipped.Seed(77);
    for (uint64_t i = 0; i < n; ++i) stepped.Next();
    skipped.Skip(n);
    EXPECT_EQ(skipped.state, stepped.state) << n;
  }
}

TEST(DataScramble, IsItsOwnInverseAndMatchesTheWriter) {
  // Lengths around the 32- and 128-value runs of the vector passes (every byte, every 2nd, every
  // 5th) and the byte sum's 64-byte steps, with every vector width the processor has.
  for (int level : {2, 1, 0}) {
    Data_SetScrambleVectors(level);
    for (size_t size : {34, 35, 36, 66, 67, 163, 164, 165, 259, 260, 261, 643, 644, 645, 1000, 5003}) {
      std::mt19937 gen(5);
      std::vector<uint8_t> original(size);
      for (uint8_t& b : original) b = static_cast<uint8_t>(gen());
      const uint8_t seeds[3] = {7, 200, 33};
      uint8_t sum = 0;
      for (size_t i = 3; i < size; ++i) sum = static_cast<uint8_t>(sum + original[i]);
      EXPECT_EQ(Data_ByteSum(original.data(), 3, static_cast<int32_t>(size)), sum) << "level " << level << " size " << size;
      std::vector<uint8_t> data = original;
      gdw::ScrambleRange(data.data(), 3, data.size(), seeds);
      EXPECT_NE(data, original) << size;
      EXPECT_EQ(0, Data_DescrambleAndCheck(data.data(), 3, static_cast<int32_t>(data.size()), 3, seeds,
                                           0, nullptr, ""));
      EXPECT_EQ(data, original) << "level " << level << " size " << size;
    }
  }
  Data_SetScrambleVectors(2);
}

// A scramble done in parts, one after another at any boundaries, is the scramble of the whole.
TEST(DataScramble, PartsMakeTheWholeScramble) {
  for (int level : {2, 1, 0}) {
    Data_SetScrambleVectors(level);
    std::mt19937 gen(11);
    for (int round = 0; round < 40; ++round) {
      const size_t size = 20 + gen() % 3000;
      std::vector<uint8_t> original(size);
      for (uint8_t& b : original) b = static_cast<uint8_t>(gen());
      const uint8_t seeds[3] = {static_cast<uint8_t>(gen()), static_cast<uint8_t>(gen() | 1), static_cast<uint8_t>(gen())};
      std::vector<uint8_t> whole = original;
      gdw::ScrambleRange(whole.data(), 20, whole.size(), seeds);
      std::vector<uint8_t> parts = original;
      for (int32_t from = 20; from < static_cast<int32_t>(size);) {
        const int32_t to = std::min<int32_t>(static_cast<int32_t>(size), from + 1 + static_cast<int32_t>(gen() % 700));
        Data_ScramblePart(parts.data(), 20, from, to, seeds);
        from = to;
      }
      ASSERT_EQ(parts, whole) << "level " << level << " size " << size;
    }
  }
  Data_SetScrambleVectors(2);
}

TEST(DataScramble, OneNonZeroSeedRunsAllThreePasses) {
  std::vector<uint8_t> data(40, 0);
  const uint8_t seeds[3] = {1, 0, 0};
  Data_DescrambleAndCheck(data.data(), 0, 40, 3, seeds, 0, nullptr, "");
  std::vector<uint8_t> expected(40, 0);
  Data_MsvcRandom r1, r0a, r0b;
  r1.Seed(1);
  r0a.Seed(0);
  r0b.Seed(0);
  for (int i = 0; i < 40; ++i) expected[i] ^= static_cast<uint8_t>(r1.Next() >> 12);
  for (int i = 0; i < 40; i += 2) expected[i] ^= static_cast<uint8_t>(r0a.Next() >> 12);
  for (int i = 0; i < 40; i += 5) expected[i] ^= static_cast<uint8_t>(r0b.Next() >> 12);
  EXPECT_EQ(data, expected);

  std::vector<uint8_t> untouched(40, 9);
  const uint8_t zeros[3] = {0, 0, 0};
  Data_DescrambleAndCheck(untouched.data(), 0, 40, 3, zeros, 0, nullptr, "");
  EXPECT_EQ(untouched, std::vector<uint8_t>(40, 9));
}

TEST(DataScramble, WriterModeStoresTheSumBeforeScrambling) {
  std::vector<uint8_t> data = {1, 2, 3, 250};
  const uint8_t seeds[3] = {4, 5, 6};
  uint8_t check = 0;
  Data_DescrambleAndCheck(data.data(), 0, 4, 3, seeds, -1, &check, "");
  EXPECT_EQ(check, static_cast<uint8_t>(1 + 2 + 3 + 250));
}

// Every kind, plain and scrambled: the reader finds each field where the writer put it.
TEST(DataHeader, TableOfEveryKind) {
  struct Case {
    gdw::FileKind writerKind;
    Data_FileKind kind;
    int32_t size;
    bool hasCheck;
    bool canBePlain;
  };
  const Case cases[] = {
      {gdw::FileKind::GameDat, Data_KindGameDat, 10, false, true},
      {gdw::FileKind::Database, Data_KindDatabase, 10, true, true},
      {gdw::FileKind::CommonEvent, Data_KindCommonEvent, 10, true, true},
      {gdw::FileKind::TileSet, Data_KindTileSet, 10, true, true},
      {gdw::FileKind::Map, Data_KindMap, 20, true, true},
      {gdw::FileKind::Save, Data_KindSave, 20, true, false},
  };
  for (const Case& c : cases) {
    for (bool plain : {true, false}) {
      for (bool utf8 : {true, false}) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " plain " << plain << " utf8 " << utf8);
        gdw::DataFileOptions o;
        o.plain = plain;
        o.utf8 = utf8;
        o.seeds[0] = 11;
        o.seeds[1] = plain && c.kind == Data_KindGameDat ? 'M' : 22;
        o.seeds[2] = 33;
        std::vector<uint8_t> body = RecordBody();
        std::vector<uint8_t> file = gdw::MakeDataFile(c.writerKind, body, o);
        Data_Header h;
        ASSERT_TRUE(Data_ParseHeader(file.data(), static_cast<int32_t>(file.size()), c.kind, &h));
        EXPECT_EQ(h.plain, plain && c.canBePlain);
        EXPECT_EQ(h.utf8, utf8);
        EXPECT_EQ(h.seeds[0], 11);
        EXPECT_EQ(h.seeds[1], o.seeds[1]);
        EXPECT_EQ(h.seeds[2], 33);
        EXPECT_EQ(h.hasCheck, c.hasCheck);
        EXPECT_EQ(h.bodyFrom, c.size);
        EXPECT_EQ(Data_GetHeaderLayout(c.kind).headerSize, c.size);
        if (c.hasCheck) {
          EXPECT_EQ(h.check, gdw::ByteSum(body.data(), 0, body.size()));
        }

        // Loaded and opened, the body reads back and passes its sum.
        Data_LoadBytes(file.data(), file.size(), "");
        Data_Header opened;
        ASSERT_TRUE(Data_OpenBody(c.kind, &opened));
        EXPECT_EQ(Data_File.utf8Flag, utf8 ? 1 : 0);
        int32_t i = 0;
        std::string s;
        int16_t w = 0;
        if (utf8) {
          ASSERT_TRUE(ReadRecords(&i, &s, &w));
          EXPECT_EQ(i, 7);
          EXPECT_EQ(s, "ab");
          EXPECT_EQ(w, -2);
        } else {
          ASSERT_TRUE(Data_Skip(Data_File, static_cast<int32_t>(body.size())));
        }
        EXPECT_TRUE(Data_FinishBody(opened));
        EXPECT_EQ(g_endCalls, 0);
      }
    }
  }
}

TEST(DataHeader, ShorterThanItsHeaderIsRefused) {
  std::vector<uint8_t> bytes(19, 0);
  Data_Header h;
  EXPECT_FALSE(Data_ParseHeader(bytes.data(), 19, Data_KindMap, &h));
  EXPECT_TRUE(Data_ParseHeader(bytes.data(), 19, Data_KindDatabase, &h));
}

class DataSum : public DataTest {};

TEST_F(DataSum, MismatchRenamesPastExistingBrokenNamesAndEnds) {
  gdw::DataFileOptions o;
  o.plain = false;
  o.seeds[0] = 3;
  std::vector<uint8_t> file = gdw::MakeDataFile(gdw::FileKind::CommonEvent, RecordBody(), o);
  file[12] ^= 0x40;  // one body byte changed after scrambling
  WriteFile("x.dat", file);
  WriteText("x.dat.broken", "old");
  WriteText("x.dat.brokenx", "older");

  Data_LoadBytes(file.data(), file.size(), "x.dat");
  Data_Header h;
  ASSERT_TRUE(Data_OpenBody(Data_KindCommonEvent, &h));
  ASSERT_TRUE(Data_Skip(Data_File, static_cast<int32_t>(RecordBody().size())));
  EXPECT_FALSE(Data_FinishBody(h));
  EXPECT_EQ(g_endCalls, 1);
  EXPECT_EQ(g_lastExitCode, 1);
  EXPECT_EQ(Data_LastBrokenName(), "x.dat.brokenxx");
  EXPECT_FALSE(std::filesystem::exists("x.dat"));
  EXPECT_EQ(ReadText("x.dat.broken"), "old");
  EXPECT_EQ(ReadText("x.dat.brokenx"), "older");
  EXPECT_EQ(ReadText("x.dat.brokenxx").size(), file.size());
  // The next start that looks for the file names the last of the names, and why it went there.
  EXPECT_EQ(Data_SetAsideMessage("x.dat"),
            "x.dat がありません。以前の起動で破損が見つかったため、x.dat.brokenxx に移してあります。"
            "正常なファイルに戻すか、ゲームを入れ直してください。");
  EXPECT_EQ(Data_MissingFileMessage("x.dat", "own"), Data_SetAsideMessage("x.dat"));
  EXPECT_EQ(Data_MissingFileMessage("z.dat", "own"), "own");  // never set aside
  WriteText("x.dat", "back");
  EXPECT_EQ(Data_SetAsideMessage("x.dat"), "");  // put back: it is not missing
}

TEST_F(DataSum, ChangesThatKeepTheSumPassAndZeroSeedsAreNeverChecked) {
  // Two body bytes changed by +1 and -1 keep the sum (a plain file with a seed is checked).
  gdw::DataFileOptions o;
  o.seeds[2] = 9;
  std::vector<uint8_t> file = gdw::MakeDataFile(gdw::FileKind::Database, RecordBody(), o);
  file[10] = static_cast<uint8_t>(file[10] + 1);
  file[11] = static_cast<uint8_t>(file[11] - 1);
  Data_LoadBytes(file.data(), file.size(), "");
  Data_Header h;
  ASSERT_TRUE(Data_OpenBody(Data_KindDatabase, &h));
  Data_File.cursor = Data_File.size;
  EXPECT_TRUE(Data_FinishBody(h));

  // Seeds 0, 0, 0 on a file that is not plain: stored as is, the wrong check byte is not seen.
  gdw::DataFileOptions z;
  z.plain = false;
  z.checkDelta = 5;
  file = gdw::MakeDataFile(gdw::FileKind::Database, RecordBody(), z);
  Data_LoadBytes(file.data(), file.size(), "");
  ASSERT_TRUE(Data_OpenBody(Data_KindDatabase, &h));
  int32_t i;
  std::string s;
  int16_t w;
  ASSERT_TRUE(ReadRecords(&i, &s, &w));
  EXPECT_EQ(i, 7);
  EXPECT_TRUE(Data_FinishBody(h));

  // A plain file whose seeds are not all 0 is checked.
  gdw::DataFileOptions p;
  p.seeds[1] = 1;
  p.checkDelta = 1;
  file = gdw::MakeDataFile(gdw::FileKind::TileSet, RecordBody(), p);
  Data_LoadBytes(file.data(), file.size(), "");
  ASSERT_TRUE(Data_OpenBody(Data_KindTileSet, &h));
  EXPECT_TRUE(h.plain);
  ASSERT_TRUE(ReadRecords(&i, &s, &w));
  EXPECT_EQ(g_endCalls, 0);
  EXPECT_FALSE(Data_FinishBody(h));
  EXPECT_EQ(g_endCalls, 1);
}

// The sum covers the body up to the end of the last record read: bytes that follow it are not
// part of it, so a file with a tail is whole.
TEST_F(DataSum, BytesAfterTheLastRecordAreNotSummed) {
  gdw::DataFileOptions o;
  o.plain = false;
  o.seeds[0] = 3;
  for (uint8_t tail : {1, 0x80, 0xFF}) {
    std::vector<uint8_t> file = gdw::MakeDataFile(gdw::FileKind::CommonEvent, RecordBody(), o);
    file.insert(file.end(), {tail, 2, 3});
    Data_LoadBytes(file.data(), file.size(), "");
    Data_Header h;
    ASSERT_TRUE(Data_OpenBody(Data_KindCommonEvent, &h));
    int32_t i;
    std::string s;
    int16_t w;
    ASSERT_TRUE(ReadRecords(&i, &s, &w));
    EXPECT_LT(Data_File.cursor, Data_File.size);
    EXPECT_TRUE(Data_FinishBody(h)) << int(tail);
  }
  EXPECT_EQ(g_endCalls, 0);
}

TEST_F(DataSum, RenameAttemptsAreBoundedWhenEveryNameIsTaken) {
  WriteText("y.dat", "y");
  std::string name = "y.dat.broken";
  for (int i = 0; i < 80; ++i, name += "x") WriteText(name, "taken");
  Data_ReportDamagedFile("y.dat");
  EXPECT_EQ(g_endCalls, 1);
  EXPECT_EQ(Data_LastBrokenName(), "");
  EXPECT_EQ(ReadText("y.dat"), "y");
  // The box says the file may be damaged, and nothing of a new name, in either language, with
  // what to do about it.
  RtSys_SetDisplayLanguage(1);
  Data_ReportDamagedFile("y.dat");
  size_t count = 0;
  const RtSys_MessageBoxRecord* box = RtSys_ShownMessageBoxes(&count);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(box[0].text, "ファイル y.dat が改竄されたか、破損している可能性があります。\n"
                         "正常なファイルに戻すか、ゲームを入れ直してください。" + kLogNote);
  EXPECT_EQ(box[1].text, "The file y.dat may have been tampered with or damaged.\n"
                         "Put a good copy back, or install the game again.\n(error log: Game_ErrorLog.txt)");
}

// Told before the scene runs (start-up, a title reset), in a box, a damaged file is written to the
// error log as a report is: its three lines and the dashes; the box ends with where the log is.
TEST_F(DataSum, ADamagedFileToldInABoxIsLogged) {
  Util_ClearErrorLog();
  WriteText("z.dat", "z");
  SystemInfo.sceneState = 0;
  Data_ReportDamagedFile("z.dat");
  size_t count = 0;
  const RtSys_MessageBoxRecord* box = RtSys_ShownMessageBoxes(&count);
  ASSERT_EQ(count, 1u);
  const std::string told = "ファイル z.dat が改竄されたか、破損している可能性があります。\nファイル名を z.dat.broken に変更しました。\n"
                           "正常なファイルに戻すか、ゲームを入れ直してください。";
  EXPECT_EQ(box[0].text, told + kLogNote);
  EXPECT_EQ(ReadText("Game_ErrorLog.txt"), told + "\r\n\r\n\r\n--------------------\r\n");
}

// Without a handler of its own, a reader that stops the program ends the media library first.
class DataEndProcessDeathTest : public DataTest {};

TEST_F(DataEndProcessDeathTest, DefaultEndsTheLibraryBeforeTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (VuZor::System_Init() != 0) std::_Exit(4);
        std::atexit([] {
          if (VuZor::System_IsInitialized()) std::_Exit(3);
        });
        Data_SetEndProcessHandler(nullptr);
        Data_EndProcess(1);
        std::_Exit(5);
      },
      ::testing::ExitedWithCode(1), "");
}

// The death test above starts the library: with the machine-wide lock folder it would fail while
// any game runs on the machine.
TEST(DataEndProcess, TestsLockInAFolderOfTheirOwn) {
  const char* folder = std::getenv("VZ_LOCK_DIR");
  ASSERT_NE(folder, nullptr);
  const std::filesystem::path locks(folder);
  EXPECT_EQ(locks.filename(), "locks");
  EXPECT_EQ(locks.parent_path().filename().string().rfind("vz-test-", 0), 0u) << folder;
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST(DataReads, EveryReadIsBoundedByWhatRemains) {
  std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6};
  Data_Buffer b;
  b.bytes = bytes.data();
  b.size = 6;
  struct Case {
    const char* what;
    int32_t cursor;
    bool (*read)(Data_Buffer&);
    bool ok;
  };
  const Case cases[] = {
      {"int32 at 2", 2, [](Data_Buffer& x) { int32_t v; return Data_ReadInt32(x, &v); }, true},
      {"int32 at 3", 3, [](Data_Buffer& x) { int32_t v; return Data_ReadInt32(x, &v); }, false},
      {"int16 at 5", 5, [](Data_Buffer& x) { int16_t v; return Data_ReadInt16(x, &v); }, false},
      {"byte at 6", 6, [](Data_Buffer& x) { uint8_t v; return Data_ReadUInt8(x, &v); }, false},
      {"bytes 7", 0, [](Data_Buffer& x) { uint8_t v[8]; return Data_ReadBytes(x, v, 7); }, false},
      {"negative skip", 0, [](Data_Buffer& x) { return Data_Skip(x, -1); }, false},
      {"cursor past the end", 9, [](Data_Buffer& x) { uint8_t v; return Data_ReadUInt8(x, &v); }, false},
      {"negative cursor", -1, [](Data_Buffer& x) { uint8_t v; return Data_ReadUInt8(x, &v); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    b.cursor = c.cursor;
    b.overrun = 0;
    EXPECT_EQ(c.read(b), c.ok);
    EXPECT_EQ(b.overrun, c.ok ? 0 : 1);
    if (!c.ok) {
      EXPECT_EQ(b.cursor, c.cursor);
    }
  }
}

TEST(DataReads, StringsAndCountsAreBoundedBeforeUse) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool ok;
    std::string text;
  };
  const Case strings[] = {
      {{3, 0, 0, 0, 'a', 'b', 0}, true, "ab"},
      {{0, 0, 0, 0}, true, ""},
      {{4, 0, 0, 0, 'a', 'b', 0}, false, ""},            // longer than what remains
      {{0xFF, 0xFF, 0xFF, 0x7F, 'a'}, false, ""},        // huge
      {{0xFF, 0xFF, 0xFF, 0xFF, 'a'}, false, ""},        // negative
      {{3, 0, 0}, false, ""},                            // length cut short
      {{4, 0, 0, 0, 'a', 0, 'b', 0}, true, "a"},         // text ends at its first zero
  };
  for (const Case& c : strings) {
    Data_Buffer b;
    std::vector<uint8_t> bytes = c.bytes;
    b.bytes = bytes.data();
    b.size = static_cast<int32_t>(bytes.size());
    b.utf8Flag = 1;
    std::string out = "unchanged";
    EXPECT_EQ(Data_ReadString(b, &out), c.ok);
    if (c.ok) {
      EXPECT_EQ(out, c.text);
      EXPECT_EQ(b.cursor, b.size);
    } else {
      EXPECT_EQ(out, "unchanged");
      EXPECT_EQ(b.cursor, 0);
      EXPECT_EQ(b.overrun, 1);
    }
  }

  std::vector<uint8_t> counted = {3, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
  Data_Buffer b;
  b.bytes = counted.data();
  b.size = static_cast<int32_t>(counted.size());
  int32_t n = -5;
  EXPECT_FALSE(Data_ReadCount(b, &n, 4));  // 3 x 4 bytes do not fit in 8
  EXPECT_EQ(n, -5);
  EXPECT_EQ(b.cursor, 0);
  b.overrun = 0;
  EXPECT_TRUE(Data_ReadCount(b, &n, 2));
  EXPECT_EQ(n, 3);
  counted[3] = 0x80;  // negative
  b.cursor = 0;
  EXPECT_FALSE(Data_ReadCount(b, &n, 0));
}

TEST(DataSaveBuffer, ShortReadSetsTheOverrunFlagAndWritersMeasure) {
  Data_ResetReaders();
  std::vector<uint8_t> save(10, 0);
  Data_Save.bytes = save.data();
  Data_Save.size = 10;
  Data_Save.cursor = 8;
  int32_t v;
  EXPECT_FALSE(Data_ReadInt32(Data_Save, &v));
  EXPECT_EQ(Data_Save.overrun, 1);

  // Record readers that serve both buffers follow the save-buffer mode.
  EXPECT_EQ(&Data_RecordBuffer(), &Data_File);
  Data_SaveBufferMode = 1;
  EXPECT_EQ(&Data_RecordBuffer(), &Data_Save);
  Data_SaveBufferMode = 0;

  Data_Buffer w;
  w.measuring = true;
  EXPECT_TRUE(Data_WriteInt32(w, 5));
  EXPECT_TRUE(Data_WriteString(w, "abc"));
  EXPECT_TRUE(Data_WriteUInt8(w, 1));
  EXPECT_EQ(w.cursor, 4 + 4 + 4 + 1);
  std::vector<uint8_t> out(w.cursor);
  w.measuring = false;
  w.bytes = out.data();
  w.size = static_cast<int32_t>(out.size());
  w.cursor = 0;
  EXPECT_TRUE(Data_WriteInt32(w, 5));
  EXPECT_TRUE(Data_WriteString(w, "abc"));
  EXPECT_TRUE(Data_WriteUInt8(w, 1));
  EXPECT_FALSE(Data_WriteInt16(w, 1));
  EXPECT_EQ(w.overrun, 1);
  EXPECT_EQ(out, (std::vector<uint8_t>{5, 0, 0, 0, 4, 0, 0, 0, 'a', 'b', 'c', 0, 1}));
  Data_ResetReaders();
}

TEST(DataReads, CodePageTextIsConvertedAndSaveTextKeepsEscapeUnits) {
  Data_ResetReaders();
  Game_LanguageNumber = 1;  // Japanese: code page 932
  // "あ" in Shift-JIS, then an escape unit 01 02 01 between two letters.
  std::vector<uint8_t> bytes = {3, 0, 0, 0, 0x82, 0xA0, 0, 6, 0, 0, 0, 'a', 1, 2, 1, 'b', 0};
  Data_Buffer b;
  b.bytes = bytes.data();
  b.size = static_cast<int32_t>(bytes.size());
  std::string s;
  ASSERT_TRUE(Data_ReadString(b, &s));
  EXPECT_EQ(s, "\xE3\x81\x82");
  b.isSave = true;
  ASSERT_TRUE(Data_ReadString(b, &s));
  EXPECT_EQ(s, std::string("a\x01\x02\x01") + "b");
}

// Paths are the runtime's UTF-8 text, whatever the library's char format is.
TEST_F(DataSum, LoadsAFileWhoseNameIsNotAscii) {
  WriteText("マップ.dat", "abc");
  ASSERT_EQ(Data_LoadFile("マップ.dat"), 1);
  EXPECT_EQ(Data_File.size, 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Data_File.bytes), 3), "abc");
  EXPECT_EQ(Data_LoadFile("ない.dat"), 0);
}

// While a save's sections are read with the end able to stop them, the read looks at a pending end
// each time it passes another 4 MiB and stops there as at the buffer's end, saying why; without
// that scope (what a load does once it is sure), or with no end pending, every text is read.
TEST(DataReaderEnd, ASavesReadStopsWithinAFewMegabytesOnceTheEndIsPending) {
  constexpr int kTexts = 16;
  std::vector<uint8_t> bytes;
  for (int i = 0; i < kTexts; ++i) {
    const uint32_t length = (1u << 20) + 1;
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<uint8_t>(length >> (8 * k)));
    bytes.insert(bytes.end(), length - 1, 't');
    bytes.push_back(0);
  }
  struct Read {
    int texts;
    bool ended;
  };
  Data_Save = Data_Buffer();
  Data_Save.storage = bytes;
  Data_Save.bytes = Data_Save.storage.data();
  Data_Save.size = static_cast<int32_t>(bytes.size());
  Data_Save.utf8Flag = 1;
  // Each read from the start of the same buffer, as the steps of one load read it.
  auto read = [&](bool stops) {
    Data_Save.cursor = 0;
    Data_Save.ended = false;
    Read r{0, false};
    {
      std::optional<Data_SaveReadStopsAtEnd> scope;
      if (stops) scope.emplace();
      std::string text;
      while (r.texts < kTexts && Data_ReadString(Data_Save, &text)) ++r.texts;
    }
    r.ended = Data_Save.ended;
    return r;
  };
  vzplat::Process_SetTerminationSignalForTest(SIGTERM);
  const Read stopped = read(true), whole = read(false);
  // A data file is read whole whatever comes.
  Data_LoadBytes(bytes.data(), bytes.size(), "Data/BasicData/Game.dat");
  Data_File.utf8Flag = 1;
  int fileTexts = 0;
  for (std::string text; fileTexts < kTexts && Data_ReadString(Data_File, &text);) ++fileTexts;
  vzplat::Process_SetTerminationSignalForTest(0);
  EXPECT_EQ(fileTexts, kTexts);
  Data_FreeFile();
  EXPECT_GE(stopped.texts, 1);
  EXPECT_LE(stopped.texts, 5);
  EXPECT_TRUE(stopped.ended);
  EXPECT_EQ(whole.texts, kTexts);
  EXPECT_FALSE(whole.ended);
  const Read running = read(true);
  EXPECT_EQ(running.texts, kTexts);
  EXPECT_FALSE(running.ended);
  Data_Save = Data_Buffer();
}
