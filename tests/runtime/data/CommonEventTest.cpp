// Common events: "CommonEvent.dat" in its versions and record parts, ".common" files, the name
// index, the reload, and files that are cut short or lie about their counts.
#include <filesystem>

#include "CommonEvent.h"
#include "CommonEventWriter.h"
#include "Database.h"
#include "DataTestUtil.h"
#include "EscapedText.h"
#include "SystemInfo.h"

namespace {

using datatest::DataTest;
namespace fs = std::filesystem;

const char kDatPath[] = "Data/BasicData/CommonEvent.dat";

Game_CommonEvent MakeEvent(const std::string& name, int32_t code = 101) {
  Game_CommonEvent e;
  e.name = name;
  e.trigger = 0x31;
  e.conditionVariable = 2000005;
  e.conditionValue = -7;
  e.storedByte1 = 9;
  e.storedByte2 = 10;
  Game_EventCommand c;
  c.args = {code, 1, 2};
  c.strings = {"s"};
  e.commands = {c, Game_EventCommand{}};
  e.extraBytes = {1, 2, 3};
  e.extraText = "extra";
  e.textListA = std::vector<std::string>(12, "A");
  e.byteListB = {4, 5};
  e.textTableC = std::vector<std::vector<std::string>>(10, {"c1", "c2"});
  e.numberTableD = std::vector<std::vector<int32_t>>(11, {8});
  e.numberListE = {1, 2, 3, 4, 5, 6};
  for (int i = 0; i < 100; ++i) e.selfVariableNames[static_cast<size_t>(i)] = std::string("v").append(std::to_string(i));
  e.settingF = 77;
  e.textG = "G";
  e.returnSlot = 12;
  e.returnSlotName = "ret";
  return e;
}

size_t BoxCount() {
  size_t n = 0;
  RtSys_ShownMessageBoxes(&n);
  return n;
}

std::string LastBoxText() {
  size_t n = 0;
  const RtSys_MessageBoxRecord* boxes = RtSys_ShownMessageBoxes(&n);
  return n ? boxes[n - 1].text : std::string();
}

class CommonEventTest : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    RtSys_SetDisplayLanguage(0);  // the messages are compared in Japanese
  }
  int Load(const std::vector<Game_CommonEvent>& events, const gdw::CommonEventFileOptions& o = {}) {
    datatest::WriteFile(kDatPath, gdw::MakeCommonEventFile(events, o));
    return CommonEvent_LoadFile("BasicData/CommonEvent.dat");
  }
};

TEST_F(CommonEventTest, RoundTripEveryVersionPlainAndScrambled) {
  const std::vector<Game_CommonEvent> events = {MakeEvent("first"), MakeEvent(""),
                                                MakeEvent("三番目")};
  const struct {
    uint8_t version, trailing;
    bool plain;
    uint8_t seeds[3];
  } cases[] = {{0x8F, 0x8F, true, {0, 0, 0}},
               {0x90, 0x90, true, {3, 0, 0}},
               {0xC9, 0x90, false, {0x11, 0x22, 0x33}},
               {0x90, 0x8F, false, {0, 0, 0x40}}};
  for (const auto& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.version));
    gdw::CommonEventFileOptions o;
    o.version = k.version;
    o.trailing = k.trailing;
    o.file.plain = k.plain;
    std::copy(k.seeds, k.seeds + 3, o.file.seeds);
    o.record.storedId = 55;  // the stored id is replaced by the index
    CommonEvent_ResizeTable(7);
    ASSERT_EQ(Load(events, o), 1);
    ASSERT_EQ(CommonEvent_Table.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      const Game_CommonEvent& e = CommonEvent_Table[i];
      const Game_CommonEvent& w = events[i];
      EXPECT_EQ(e.id, static_cast<int32_t>(i));
      EXPECT_EQ(e.name, w.name);
      EXPECT_EQ(e.trigger, w.trigger);
      EXPECT_EQ(e.conditionVariable, w.conditionVariable);
      EXPECT_EQ(e.conditionValue, w.conditionValue);
      EXPECT_EQ(e.storedByte1, 9);
      EXPECT_EQ(e.storedByte2, 10);
      ASSERT_EQ(e.commands.size(), 2u);
      EXPECT_EQ(e.commands[0].args, w.commands[0].args);
      EXPECT_EQ(e.commands[0].strings, w.commands[0].strings);
      EXPECT_EQ(e.commands[1].args[0], -1);
      EXPECT_EQ(e.extraBytes, w.extraBytes);
      EXPECT_EQ(e.extraText, "extra");
      EXPECT_EQ(e.textListA, w.textListA);
      EXPECT_EQ(e.byteListB, w.byteListB);
      EXPECT_EQ(e.textTableC, w.textTableC);
      EXPECT_EQ(e.numberTableD, w.numberTableD);
      EXPECT_EQ(e.numberListE, w.numberListE);
      EXPECT_EQ(e.selfVariableNames, w.selfVariableNames);
      EXPECT_EQ(e.settingF, 77);
      EXPECT_EQ(e.textG, "G");
      EXPECT_EQ(e.returnSlot, 12);
      EXPECT_EQ(e.returnSlotName, "ret");
    }
    EXPECT_EQ(BoxCount(), 0u);
    EXPECT_EQ(datatest::g_endCalls, 0);
  }
}

TEST_F(CommonEventTest, RecordEndingAfterEachPart) {
  const Game_CommonEvent w = MakeEvent("p");
  for (int parts = 1; parts <= 5; ++parts) {
    SCOPED_TRACE(parts);
    gdw::CommonEventFileOptions o;
    o.record.parts = parts;
    CommonEvent_ConstructTable();
    ASSERT_EQ(Load({w, w}, o), 1);
    const Game_CommonEvent& e = CommonEvent_Table[1];
    EXPECT_EQ(e.name, "p");
    EXPECT_EQ(e.extraText, "extra");
    if (parts == 1) {
      EXPECT_EQ(e.textListA, std::vector<std::string>(11));
      EXPECT_EQ(e.byteListB, std::vector<uint8_t>(10));
      EXPECT_EQ(e.textTableC.size(), 10u);
      EXPECT_EQ(e.numberTableD.size(), 10u);
      EXPECT_EQ(e.numberListE, std::vector<int32_t>(5));
    } else {
      EXPECT_EQ(e.textListA, w.textListA);
      EXPECT_EQ(e.numberListE, w.numberListE);
    }
    EXPECT_EQ(e.selfVariableNames[3], parts >= 3 ? "v3" : "");
    EXPECT_EQ(e.textG, parts >= 4 ? "G" : "");
    EXPECT_EQ(e.returnSlot, parts >= 5 ? 12 : -1);
    EXPECT_EQ(BoxCount(), 0u);
  }
}

TEST_F(CommonEventTest, UnexpectedPartBytes) {
  const Game_CommonEvent w = MakeEvent("x");
  const struct {
    int part, value, parts;
    int boxes;
    int32_t returnSlot;
    const char* textG;
  } cases[] = {
      {1, 0x7F, 2, 1, -1, ""},     // read as part 2, box once
      {3, 0x95, 5, 1, -1, ""},     // box, record ends after part 3
      {2, 0x91, 5, 1, -1, ""},     // box, ends after part 2
      {4, 0x93, 5, 1, -1, "G"},    // box, ends after part 4
      {5, 0x00, 5, 1, 12, "G"},    // any last byte but 0x92: box, the record is whole
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.part);
    gdw::CommonEventFileOptions o;
    o.record.parts = k.parts;
    o.record.partBytes[static_cast<size_t>(k.part - 1)] = k.value;
    // After an early end the writer's remaining parts would be unread: write only up to it.
    if (k.part < k.parts && k.value != 0x7F) o.record.parts = k.part;
    RtSys_ClearShownMessageBoxes();
    CommonEvent_ConstructTable();
    ASSERT_EQ(Load({w, MakeEvent("next")}, o), 1);
    EXPECT_EQ(static_cast<int>(BoxCount()), 2 * k.boxes);  // once per record
    // Logged as every read error told in a box is, and the box says where.
    EXPECT_EQ(LastBoxText(), "コモンイベントファイルの読み込みに失敗しました。\r\n"
                             "データのバージョンが違う可能性があります、最新ツールでロードしてください。" + datatest::kLogNote);
    EXPECT_EQ(CommonEvent_Table[0].returnSlot, k.returnSlot);
    EXPECT_EQ(CommonEvent_Table[0].textG, k.textG);
    EXPECT_EQ(CommonEvent_Table[1].name, "next");
  }
}

// A missing file is named, and said to be missing; the table keeps what it held.
TEST_F(CommonEventTest, MissingFileKeepsTheTable) {
  CommonEvent_ResizeTable(4);
  CommonEvent_Table[2].name = "kept";
  EXPECT_EQ(CommonEvent_LoadFile("BasicData/CommonEvent.dat"), 0);
  EXPECT_EQ(LastBoxText(), std::string("コモンイベントデータ ") + kDatPath + " がありません" + datatest::kLogNote);
  EXPECT_EQ(CommonEvent_Table.size(), 4u);
  EXPECT_EQ(CommonEvent_Table[2].name, "kept");
}

// What no good file holds is damage, as a file cut short is: a record that cannot be read (its
// lead byte or a part byte 0, a negative count, an empty command list). The file is renamed
// ".broken", reported and the program ended.
TEST_F(CommonEventTest, UnreadableRecordsAreDamage) {
  const Game_CommonEvent w = MakeEvent("n");
  gdw::Bytes rec;
  gdw::WriteCommonEventRecord(rec, w);
  const size_t nameEnd = 1 + 4 + 1 + 4 + 4 + 2 + 4 + 2;
  auto patched = [&](size_t at, int32_t v) {
    std::vector<uint8_t> b = rec.data;
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    return b;
  };
  auto file = [](const std::vector<std::vector<uint8_t>>& records) {
    gdw::Bytes body;
    body.U8(0x90);
    body.I32(static_cast<int32_t>(records.size()));
    for (const auto& r : records) body.Raw(r);
    body.U8(0x90);
    return gdw::MakeDataFile(gdw::FileKind::CommonEvent, body.data);
  };
  gdw::Bytes leadZero, partZero;
  gdw::WriteCommonEventRecord(leadZero, MakeEvent("bad"), {5, 0, -1, {-1, -1, -1, -1, -1}});
  gdw::WriteCommonEventRecord(partZero, MakeEvent("bad"), {5, 1, -1, {-1, 0, -1, -1, -1}});
  std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
      {"no commands", file({rec.data, patched(nameEnd, 0)})},
      {"a negative command count", file({patched(nameEnd, -3)})},
      {"lead byte 0", file({rec.data, leadZero.data})},
      {"part byte 2 is 0", file({partZero.data})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    fs::remove_all("Data");
    datatest::WriteFile(kDatPath, c.second);
    datatest::g_endCalls = 0;
    RtSys_ClearShownMessageBoxes();
    EXPECT_EQ(CommonEvent_LoadFile("BasicData/CommonEvent.dat"), 0);
    EXPECT_EQ(datatest::g_endCalls, 1);
    EXPECT_EQ(LastBoxText(), std::string("ファイル ") + kDatPath + " が改竄されたか、破損している可能性があります。\nファイル名を " +
                                 kDatPath + ".broken に変更しました。\n正常なファイルに戻すか、ゲームを入れ直してください。" + datatest::kLogNote);
    EXPECT_TRUE(fs::exists(std::string(kDatPath) + ".broken"));
    EXPECT_FALSE(fs::exists(kDatPath));
  }
}

// A version byte at either end that names no format is another version, not damage: the load
// fails, the file stays where it is (with a seed whose sum would be checked), and the player is
// told which file it is, in a box and in the error log.
TEST_F(CommonEventTest, AnotherVersionFailsNamingTheFileAndStays) {
  const std::string told = std::string("コモンイベントファイル ") + kDatPath +
                           " は、このプレイヤーが読めないバージョンです。\n正常なファイルに戻すか、ゲームを入れ直してください。";
  const struct {
    uint8_t version, trailing;
  } versions[] = {{0xC9, 0xC9}, {0x91, 0x90}, {0x00, 0x90}, {0x90, 0x8E}, {0x8F, 0x00}};
  for (const auto& v : versions) {
    SCOPED_TRACE(std::to_string(v.version) + ", " + std::to_string(v.trailing));
    fs::remove_all("Data");
    Util_ClearErrorLog();
    datatest::g_endCalls = 0;
    RtSys_ClearShownMessageBoxes();
    SystemInfo.lastErrorText.clear();
    gdw::CommonEventFileOptions o;
    o.version = v.version;
    o.trailing = v.trailing;
    o.file.seeds[2] = 7;
    EXPECT_EQ(Load({MakeEvent("a"), MakeEvent("b")}, o), 0);
    EXPECT_EQ(datatest::g_endCalls, 0);
    EXPECT_EQ(BoxCount(), 1u);
    EXPECT_EQ(LastBoxText().rfind(told, 0), 0u) << LastBoxText();
    EXPECT_NE(datatest::ReadText("Game_ErrorLog.txt").find(told), std::string::npos);
    EXPECT_TRUE(fs::exists(kDatPath));
    EXPECT_FALSE(fs::exists(std::string(kDatPath) + ".broken"));
  }
  // The versions that are: 0xC9 with trailing 0x8F reads.
  fs::remove_all("Data");
  datatest::g_endCalls = 0;
  gdw::CommonEventFileOptions o;
  o.version = 0xC9;
  o.trailing = 0x8F;
  EXPECT_EQ(Load({MakeEvent("a")}, o), 1);
  EXPECT_EQ(datatest::g_endCalls, 0);
}

// Files cut short or whose counts promise more than the file holds are damaged files: renamed
// ".broken", reported, the program ended; none is read past its end, and no table is made for
// more events than the file could hold.
TEST_F(CommonEventTest, CutAndLyingFilesAreDamaged) {
  const std::vector<uint8_t> good = gdw::MakeCommonEventFile({MakeEvent("a"), MakeEvent("b")});
  std::vector<std::vector<uint8_t>> cases;
  for (size_t cut = 10; cut < good.size(); cut += 37) cases.emplace_back(good.begin(), good.begin() + cut);
  cases.emplace_back(good.begin(), good.end() - 1);  // no trailing byte
  gdw::CommonEventFileOptions lie;
  lie.countOverride = 1000000;
  cases.push_back(gdw::MakeCommonEventFile({MakeEvent("a")}, lie));
  lie.countOverride = 2;  // the trailing byte is then read as a record
  cases.push_back(gdw::MakeCommonEventFile({MakeEvent("a")}, lie));
  // A small record with one count at a time made larger than the file: the name length, the
  // command count, the extra-byte count and the count of text list A.
  Game_CommonEvent small;
  small.name = "a";
  small.extraBytes.clear();
  const std::vector<uint8_t> plain = gdw::MakeCommonEventFile({small});
  for (size_t at : {16u, 22u, 34u, 39u}) {
    std::vector<uint8_t> b = plain;
    b[10 + 5 + at + 3] = 0x40;
    cases.push_back(b);
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    fs::remove_all("Data");
    datatest::WriteFile(kDatPath, cases[i]);
    datatest::g_endCalls = 0;
    CommonEvent_ResizeTable(3);
    EXPECT_EQ(CommonEvent_LoadFile("BasicData/CommonEvent.dat"), 0);
    EXPECT_EQ(datatest::g_endCalls, 1);
    EXPECT_TRUE(fs::exists(std::string(kDatPath) + ".broken"));
    EXPECT_FALSE(fs::exists(kDatPath));
    EXPECT_LE(CommonEvent_Table.size(), 3u);
  }
}

TEST_F(CommonEventTest, ScrambledFileWithAChangedByteFailsItsSum) {
  gdw::CommonEventFileOptions o;
  o.file.plain = false;
  o.file.seeds[0] = 0x5A;
  o.file.checkDelta = 1;
  EXPECT_EQ(Load({MakeEvent("a")}, o), 0);
  EXPECT_EQ(datatest::g_endCalls, 1);
  EXPECT_TRUE(fs::exists(std::string(kDatPath) + ".broken"));
}

TEST_F(CommonEventTest, ShiftJisTextAndCutsAtTheReadingBuffers) {
  Game_CommonEvent e = MakeEvent("\x83\x65\x83\x58\x83\x67");  // "テスト" in code page 932
  e.selfVariableNames[0] = std::string(400, 'n');
  e.textG = std::string(3000, 'g');
  e.commands[0].strings = {"\x82\xa0"};  // "あ"
  gdw::CommonEventFileOptions o;
  o.file.utf8 = false;
  ASSERT_EQ(Load({e}, o), 1);
  const Game_CommonEvent& r = CommonEvent_Table[0];
  EXPECT_EQ(r.name, "テスト");
  EXPECT_EQ(r.commands[0].strings[0], "あ");
  EXPECT_EQ(r.selfVariableNames[0], std::string(259, 'n'));
  EXPECT_EQ(r.textG, std::string(2047, 'g'));

  // UTF-8 names longer than 511 bytes are cut at a character boundary.
  std::string longName;
  for (int i = 0; i < 200; ++i) longName += "あ";
  ASSERT_EQ(Load({MakeEvent(longName)}), 1);
  EXPECT_EQ(CommonEvent_Table[0].name, longName.substr(0, 510));
}

TEST_F(CommonEventTest, NameIndexTakesTheHighestIndex) {
  ASSERT_EQ(Load({MakeEvent("A"), MakeEvent(""), MakeEvent("A"), MakeEvent("B")}), 1);
  CommonEvent_BuildNameIndex();
  EXPECT_EQ(CommonEvent_NameIndex.size(), 2u);
  EXPECT_EQ(CommonEvent_NameIndex.at("A"), 2);
  EXPECT_EQ(CommonEvent_NameIndex.at("B"), 3);
}

TEST_F(CommonEventTest, ReloadRebuildsTableAndIndexes) {
  ASSERT_EQ(Load({MakeEvent("one"), MakeEvent("two")}), 1);
  CommonEvent_Table.clear();
  CommonFile_Index["x.common"] = 5;
  CommonEvent_NameIndex["stale"] = 9;
  // The running game's changeable database and its start-up shape survive the reload.
  Db_ChangeableDb.typeData.resize(3);
  Db_StartupRowCounts = {4, 5, 6};
  CommonEvent_Reload();
  EXPECT_EQ(Db_ChangeableDb.typeData.size(), 3u);
  EXPECT_EQ(Db_StartupRowCounts, (std::vector<int32_t>{4, 5, 6}));
  EXPECT_TRUE(CommonFile_Index.empty());
  ASSERT_EQ(CommonEvent_Table.size(), 2u);
  EXPECT_EQ(CommonEvent_NameIndex.size(), 2u);
  EXPECT_EQ(CommonEvent_NameIndex.at("two"), 1);
}

TEST_F(CommonEventTest, ReadingIntoAnEntryKeepsWhatTheRecordLacks) {
  ASSERT_EQ(Load({MakeEvent("full")}), 1);
  gdw::CommonEventFileOptions o;
  o.record.parts = 2;
  Game_CommonEvent shorter = MakeEvent("short");
  shorter.extraBytes = {7};
  ASSERT_EQ(Load({shorter}, o), 1);
  const Game_CommonEvent& e = CommonEvent_Table[0];
  EXPECT_EQ(e.name, "short");
  EXPECT_EQ(e.selfVariableNames[5], "v5");  // part 3 absent: kept
  EXPECT_EQ(e.returnSlot, 12);
  EXPECT_EQ(e.extraBytes, (std::vector<uint8_t>{7, 2, 3}));  // never shortened
}

class CommonFileTest : public CommonEventTest {};

TEST_F(CommonFileTest, LoadsAtTheFirstIndexAndGrowsTheTable) {
  CommonEvent_ResizeTable(10);
  const Game_EventCommand* firstCommand = &CommonEvent_Table[0].commands[0];
  const std::vector<Game_EventCommand>* list9 = &CommonEvent_Table[9].commands;
  datatest::WriteFile("ins.common", gdw::MakeCommonFile({MakeEvent(""), MakeEvent("X"), MakeEvent("Y")}));
  ASSERT_EQ(CommonEvent_LoadCommonFile("ins.common", 10), 3);
  ASSERT_EQ(CommonEvent_Table.size(), 13u);
  for (int i = 10; i < 13; ++i) EXPECT_EQ(CommonEvent_Table[static_cast<size_t>(i)].id, i);
  EXPECT_EQ(CommonEvent_Table[11].name, "X");
  EXPECT_EQ(CommonEvent_Table[12].returnSlot, 12);
  // Runners hold command lists of events already in the table: growth never moves them.
  for (int k = 0; k < 50; ++k) ASSERT_EQ(CommonEvent_LoadCommonFile("ins.common", static_cast<int32_t>(CommonEvent_Table.size())), 3);
  EXPECT_EQ(&CommonEvent_Table[0].commands[0], firstCommand);
  EXPECT_EQ(&CommonEvent_Table[9].commands, list9);
  EXPECT_EQ(CommonEvent_Table.size(), 163u);
}

TEST_F(CommonFileTest, MagicSelectsTheTextEncoding) {
  gdw::CommonFileOptions o;
  o.utf8 = false;
  datatest::WriteFile("sjis.common", gdw::MakeCommonFile({MakeEvent("\x83\x65\x83\x58\x83\x67")}, o));
  datatest::WriteFile("utf8.common", gdw::MakeCommonFile({MakeEvent("テスト")}));
  ASSERT_EQ(CommonEvent_LoadCommonFile("sjis.common", 1), 1);
  ASSERT_EQ(CommonEvent_LoadCommonFile("utf8.common", 2), 1);
  EXPECT_EQ(CommonEvent_Table[1].name, "テスト");
  EXPECT_EQ(CommonEvent_Table[2].name, "テスト");
}

TEST_F(CommonFileTest, BadFilesAreRefusedAndChangeNothing) {
  const std::vector<uint8_t> good = gdw::MakeCommonFile({MakeEvent("a"), MakeEvent("b")});
  std::vector<std::vector<uint8_t>> cases;
  std::vector<uint8_t> wrongMagic = good;
  wrongMagic[0] = 0x6E;
  cases.push_back(wrongMagic);
  cases.emplace_back(good.begin(), good.begin() + 3);
  for (size_t cut = 8; cut < good.size(); cut += 53) cases.emplace_back(good.begin(), good.begin() + cut);
  gdw::CommonFileOptions lie;
  lie.countOverride = 0x7FFFFFFF;
  cases.push_back(gdw::MakeCommonFile({MakeEvent("a")}, lie));
  lie.countOverride = -1;
  lie.record.leadByte = 0;
  cases.push_back(gdw::MakeCommonFile({MakeEvent("a")}, lie));
  EXPECT_EQ(CommonEvent_LoadCommonFile("missing.common", 1), -1);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    datatest::WriteFile("bad.common", cases[i]);
    CommonEvent_ConstructTable();
    EXPECT_EQ(CommonEvent_LoadCommonFile("bad.common", 1), -1);
    EXPECT_EQ(CommonEvent_Table.size(), 1u);
    EXPECT_TRUE(fs::exists("bad.common"));  // never renamed
  }
  EXPECT_EQ(datatest::g_endCalls, 0);
}

}  // namespace
