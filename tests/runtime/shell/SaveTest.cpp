// Save files on a small game with a map: the layout of a written file checked against an
// independent scrambler, a whole state saved and loaded back, the damaged-file outcomes, every
// truncation and many bit flips, a full disk, names from scripts, and the three commands.
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>

#include "BasicData.h"
#include "DataReader.h"
#include "RuntimeSystem.h"
#include "ScriptBudget.h"
#include "interpreter/CommandHandlers.h"
#include "InterpTestUtil.h"
#include "MapWriter.h"
#include "SaveBufferTestUtil.h"
#include "SaveFileTestUtil.h"
#include "SaveGameFiles.h"
#include "TileSetWriter.h"
#include "presentation/Picture.h"
#include "shell/GameFrame.h"
#include "shell/GameState.h"
#include "shell/Scene.h"
#include "shell/Save.h"
#include "vzplat/TestHooks.h"

using namespace interptest;
namespace fs = std::filesystem;

namespace {

constexpr int64_t kNow = 1765000000;
int g_endCode = 0;

std::vector<uint8_t> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// What a file of `bytes` takes on the file system of the current folder: whole blocks, at least one.
int64_t OnDisk(int64_t bytes) {
  struct statvfs disk {};
  EXPECT_EQ(statvfs(".", &disk), 0);
  const int64_t block = static_cast<int64_t>(disk.f_frsize);
  return (std::max<int64_t>(bytes, 1) + block - 1) / block * block;
}

std::vector<uint8_t> Plain(std::vector<uint8_t> f) { return vztest::SavePlain(std::move(f)); }
std::vector<uint8_t> Scrambled(std::vector<uint8_t> plain, const uint8_t key[3], int check = -1) {
  return vztest::SaveScrambled(std::move(plain), key, check);
}

void PutInt16(std::vector<uint8_t>& f, size_t at, int16_t v) {
  f[at] = static_cast<uint8_t>(v);
  f[at + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
}

int64_t FixedNow() { return kNow; }

class SaveTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    WriteGame({Event({Wait(0, 100)}, 0)}, AddMapRows);
    WriteMapAndTileSet();
    VzRun_Options options;
    std::string error;
    ASSERT_TRUE(VzRun_LoadGame(options, &error)) << error;
    ASSERT_TRUE(VzRun_SetupMap(1, 2, 1, &error)) << error;
    Data_SetEndProcessHandler([](int code) { g_endCode = code; });
    g_endCode = 0;
    services_ = SysValue_GetServices();
    services_.calendarTime = FixedNow;
    SysValue_SetServices(&services_);
    Save_ConstructStore();
  }
  void TearDown() override {
    vzplat::File_SetWriteLimit(-1);
    SysValue_SetServices(nullptr);
    Save_DestroyStore();
    GameTest::TearDown();
  }

  static void AddMapRows(std::vector<Game_DbTypeData>& sys, std::vector<Game_DbTypeDef>& defs) {
    savegame::AddMapRows(sys, defs);
  }
  static void WriteMapAndTileSet() { savegame::WriteMapAndTileSet(WriteBytes); }

  // The running game changed in every part a save holds.
  static void Play() {
    Var_Running.variableSets[0][3] = 33;
    Var_Running.variableSets[1][2] = -7;
    Var_Running.stringVars.assign(2, "");
    Var_Running.stringVars[1] = "ひとつ";
    Var_Running.commonSelfInts[0][4] = 44;
    Var_Running.commonSelfStrings[0][1] = "self";
    Character_PlaceAt(Player, 5, 4, 0);
    Character_PlaceAt(Player.followers[1], 4, 1, 0);
    Player.direction = 4;
    Character_PlaceAt(CurrentMap.events[1], 6, 2, 0);
    CurrentMap.events[1].direction = 8;
    SystemState.messageSpeed = 77;
    SystemState.playerShadow = 3;
    Db_WriteInt(Db_ChangeableDb, 0, 2, 1, 99);
    Game_Picture p;
    p.number = 4;
    p.fileName = "Pic.png";
    p.opacityTo = 128;
    PictureList.pictures.push_back(p);
  }

  static std::string SlotPath(int n) { return "Save/SaveData0" + std::to_string(n) + ".sav"; }
  static std::vector<std::string> SaveFolderFiles() {
    std::vector<std::string> names;
    if (!fs::exists("Save")) return names;
    for (const auto& e : fs::directory_iterator("Save")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  SysValue_Services services_{};
};

TEST(SaveNames, NumberAndPrefixFormTheName) {
  const std::pair<int32_t, const char*> cases[] = {
      {1, "Save/SaveData01.sav"},  {9, "Save/SaveData09.sav"},   {10, "Save/SaveData10.sav"},
      {99, "Save/SaveData99.sav"}, {100, "Save/SaveData100.sav"}, {1000, "Save/SaveData1000.sav"},
      {-1, "Save/SaveData-01.sav"}, {0, "Save/SaveData"}};
  for (const auto& [n, name] : cases) EXPECT_EQ(Save_FileName(n, "Save/SaveData"), name) << n;
}

TEST_F(SaveTest, AWrittenFileHasTheHeaderTheScrambleAndTheSectionsInOrder) {
  Play();
  ASSERT_TRUE(Save_ToSlot(1, "Save/SaveData"));
  const std::vector<uint8_t> file = ReadFile(SlotPath(1));
  ASSERT_GT(file.size(), 40u);

  // Keys from the generator seeded with the time; the filler continues after the third pass.
  vztest::SaveLcg g{static_cast<uint32_t>(kNow)};
  uint8_t key[3];
  for (uint8_t& k : key) k = static_cast<uint8_t>((g.Next() >> 4) & 0xFF);
  EXPECT_EQ(file[0], key[0]);
  EXPECT_EQ(file[3], key[1]);
  EXPECT_EQ(file[9], key[2]);
  vztest::SaveLcg filler{key[2]};
  for (size_t i = 20; i < file.size(); i += 5) filler.Next();
  for (int i = 0; i < 20; ++i) {
    const uint8_t expected = static_cast<uint8_t>((filler.Next() >> 8) & 0xFF);
    if (i != 0 && i != 2 && i != 3 && i != 6 && i != 8 && i != 9) {
      EXPECT_EQ(file[i], expected) << "filler " << i;
    }
  }
  EXPECT_EQ(file[6], 'U');
  EXPECT_EQ(file[8], 0);

  const std::vector<uint8_t> plain = Plain(file);
  uint8_t sum = 0;
  for (size_t i = 20; i < plain.size(); ++i) sum = static_cast<uint8_t>(sum + plain[i]);
  EXPECT_EQ(file[2], sum);

  // Start marker, title with its zero, format 140, then the sections as their writers write them.
  const std::string title = BasicData.strings[0];
  size_t at = 20;
  EXPECT_EQ(plain[at++], 0x19);
  EXPECT_EQ(plain[at] | plain[at + 1] << 8, static_cast<int>(title.size() + 1));
  at += 2;
  EXPECT_EQ(std::string(plain.begin() + static_cast<long>(at), plain.begin() + static_cast<long>(at + title.size())), title);
  at += title.size();
  EXPECT_EQ(plain[at++], 0);
  EXPECT_EQ(plain[at] | plain[at + 1] << 8, 140);
  at += 2;
  Data_Save.formatNumber = 140;
  const std::vector<uint8_t> sections = vztest::Written([] {
    CurrentMap_Save();
    SysState_Save(SystemState);
    Var_Save(Var_Running);
    Player_Save();
    PictureList_Save(PictureList);
    Data_SaveBufferMode = 1;
    Data_WriteUInt8(Data_Save, 0x6F);
    Data_WriteInt32(Data_Save, static_cast<int32_t>(Db_ChangeableDb.typeData.size()));
    for (Game_DbTypeData& t : Db_ChangeableDb.typeData) Db_WriteTypeData(t);
    Data_SaveBufferMode = 0;
    Data_WriteUInt8(Data_Save, 0);     // no replay
    Data_WriteUInt8(Data_Save, 0x19);  // end marker, the last byte
  });
  ASSERT_EQ(plain.size(), at + sections.size());
  EXPECT_TRUE(std::equal(sections.begin(), sections.end(), plain.begin() + static_cast<long>(at)));
}

// The sections of a save, applied to the running game as the load does once the file's check
// passed, from a buffer of just their bytes: false, with the running game as it was, when they do
// not read.
bool ApplySections(std::vector<uint8_t> bytes) {
  bytes.shrink_to_fit();  // a read past them meets the end of their block
  vztest::StartReading(bytes, 140, bytes.size());
  Game_State unused;
  const bool applied = State_Restore(unused, true);
  Data_Save = Data_Buffer();
  return applied;
}

// Applying a save's sections is whole or not at all by itself, not only behind the file's check:
// sections that end right before their replay flag, and variables the reader refuses (more common
// events than a save holds) followed by sections that read, leave the running game as it was.
TEST_F(SaveTest, SectionsThatDoNotReadLeaveTheRunningGameAsItWas) {
  Play();
  Var_Running.commonSelfStrings.clear();  // the variables' block then ends with their count, 0
  ASSERT_TRUE(Save_ToSlot(1, "Save/SaveData"));
  const std::vector<uint8_t> plain = Plain(ReadFile(SlotPath(1)));
  const size_t at = 20 + 1 + 2 + (plain[21] | plain[22] << 8) + 2;  // marker, title, format
  const std::vector<uint8_t> whole(plain.begin() + static_cast<long>(at), plain.end() - 1);  // no end marker
  const std::vector<uint8_t> variables = vztest::Written([] {
    CurrentMap_Save();
    SysState_Save(SystemState);
    Var_Save(Var_Running);
  });
  ASSERT_TRUE(std::equal(variables.begin(), variables.end(), whole.begin()));
  std::vector<uint8_t> tooMany = whole;
  const size_t count = variables.size() - 4;
  tooMany[count] = 0x11;  // 10001, little-endian; the bytes after it are the player's section
  tooMany[count + 1] = 0x27;
  tooMany.resize(tooMany.size() + 10001, 0);  // as many bytes as the count asks for

  Var_Running.variableSets[0][3] = 44;
  SystemState.messageSpeed = 12;
  const std::string before = VzRun_VariablesJson() + VzRun_MapJson();
  const std::pair<const char*, std::vector<uint8_t>> refused[] = {{"no replay flag", {whole.begin(), whole.end() - 1}},
                                                                  {"10,001 common events", tooMany}};
  for (const auto& [what, bytes] : refused) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(ApplySections(bytes));
    EXPECT_EQ(VzRun_VariablesJson() + VzRun_MapJson(), before);
    EXPECT_EQ(SystemState.messageSpeed, 12);
  }
  EXPECT_TRUE(ApplySections(whole));
  EXPECT_EQ(Var_Running.variableSets[0][3], 33);
  EXPECT_EQ(SystemState.messageSpeed, 77);
}

TEST_F(SaveTest, AWholeStateComesBackFieldByField) {
  Play();
  const std::string before = VzRun_VariablesJson() + VzRun_MapJson();
  const Game_SystemState savedSystem = SystemState;
  ASSERT_TRUE(Save_ToSlot(2, "Save/SaveData"));
  // Everything changes after the save.
  Var_Running.variableSets[0][3] = 0;
  Var_Running.stringVars[1] = "x";
  Character_PlaceAt(Player, 0, 0, 0);
  Character_PlaceAt(CurrentMap.events[1], 0, 0, 0);
  SystemState.messageSpeed = 1;
  Db_WriteInt(Db_ChangeableDb, 0, 2, 1, 0);
  PictureList.pictures.clear();

  // Loaded three times: each load remakes the fonts and the icons, and the leak check at the
  // program's end sees nothing left of the ones before.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Save_LoadFile(2, true, false, "Save/SaveData"));
  EXPECT_EQ(VzRun_VariablesJson() + VzRun_MapJson(), before);
  EXPECT_EQ(Player.followers[1].halfX, 8);
  EXPECT_EQ(SystemState.messageSpeed, savedSystem.messageSpeed);
  EXPECT_EQ(Player.ShadowNumber(), 3);
  EXPECT_EQ(Db_ReadInt(Db_ChangeableDb, 0, 2, 1), 99);
  ASSERT_EQ(PictureList.pictures.size(), 1u);
  EXPECT_EQ(PictureList.pictures[0].fileName, "Pic.png");
  EXPECT_EQ(PictureList.pictures[0].opacityTo, 128);
  EXPECT_EQ(SystemState.currentSaveNumber, 2);  // system value 25
  EXPECT_TRUE(SaveDataStore.states.empty()) << "a load into the game clears the store";
}

// ---- Damaged files ----------------------------------------------------------------------------

enum class Outcome { Silent, Broken, AnotherGame, Exit };

TEST_F(SaveTest, EachDamageHasItsOutcome) {
  ASSERT_TRUE(Save_ToSlot(1, "Save/SaveData"));
  const std::vector<uint8_t> good = Plain(ReadFile(SlotPath(1)));
  const uint8_t key[3] = {0x31, 0x07, 0xC2};
  const size_t formatAt = 20 + 1 + 2 + BasicData.strings[0].size() + 1;
  // A check byte that is not the file's own sum, which changes from run to run with what the file
  // holds (a count of the clock among it): a fixed byte matched it one run in 256.
  const int wrong = Scrambled(good, key) == Scrambled(good, key, 0x5A) ? 0xA5 : 0x5A;
  struct Case {
    const char* what;
    std::function<std::vector<uint8_t>()> make;
    Outcome outcome;
  };
  const std::vector<Case> cases = {
      {"shorter than 21 bytes", [&] { return std::vector<uint8_t>(good.begin(), good.begin() + 20); }, Outcome::Silent},
      {"title length past the end", [&] {
         auto f = std::vector<uint8_t>(good.begin(), good.begin() + 24);
         PutInt16(f, 21, 500);
         return Scrambled(f, key);
       }, Outcome::Silent},
      {"negative title length", [&] { auto f = good; PutInt16(f, 21, -3); return Scrambled(f, key); }, Outcome::Silent},
      {"start marker", [&] { auto f = good; f[20] = 0x18; return Scrambled(f, key); }, Outcome::Broken},
      {"another title", [&] { auto f = good; f[23] ^= 0x20; return Scrambled(f, key); }, Outcome::AnotherGame},
      {"format 141", [&] { auto f = good; PutInt16(f, formatAt, 141); return Scrambled(f, key); }, Outcome::AnotherGame},
      {"end marker", [&] { auto f = good; if (!f.empty()) f.back() = 0x18; return Scrambled(f, key); }, Outcome::Broken},
      {"200 bytes after the end", [&] { auto f = good; f.resize(f.size() + 200, 0); return Scrambled(f, key); }, Outcome::Broken},
      {"199 bytes after the end", [&] {
         auto f = good;
         f.resize(f.size() + 199, 7);
         return Scrambled(f, key, Scrambled(good, key)[2]);  // summed up to the end marker only
       }, Outcome::Silent},
      {"check byte", [&] { return Scrambled(good, key, wrong); }, Outcome::Exit},
      // Any key byte that is not 0 makes the file scrambled and checked, whatever the others are.
      {"check byte, key 0 0 x", [&] {
         const uint8_t zeros[3] = {0, 0, 0xC2};
         return Scrambled(good, zeros, wrong);
       }, Outcome::Exit},
      {"check byte, key x 0 x", [&] {
         const uint8_t zero[3] = {0x31, 0, 0xC2};
         return Scrambled(good, zero, wrong);
       }, Outcome::Exit},
      {"plain, check byte not compared", [&] {
         const uint8_t none[3] = {0, 0, 0};
         return Scrambled(good, none, wrong);
       }, Outcome::Silent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("Save");
    WriteBytes(SlotPath(3), c.make());
    Save_ClearStore();
    g_endCode = 0;
    VzRun_TakeReports();
    const bool loaded = Save_LoadFile(3, false, false, "Save/SaveData");
    const std::vector<std::string> reports = VzRun_TakeReports();
    const bool fine = std::string(c.what).find("199") != std::string::npos || std::string(c.what).find("plain") != std::string::npos;
    EXPECT_EQ(loaded, fine);
    switch (c.outcome) {
      case Outcome::Silent:
        EXPECT_TRUE(reports.empty());
        EXPECT_EQ(SaveFolderFiles(), std::vector<std::string>{"SaveData03.sav"});
        break;
      case Outcome::Broken:
        ASSERT_EQ(reports.size(), 1u);
        // Each report names the file and its new name; the band shows the sentence from its start,
        // both paths below the game folder.
        EXPECT_EQ(reports[0].rfind("セーブデータ Save/SaveData03.sav は破損していたため、"
                                   "Save/SaveData03.sav.broken に名前を変更しました", 0),
                  0u)
            << reports[0];
        EXPECT_EQ(SaveFolderFiles(), std::vector<std::string>{"SaveData03.sav.broken"});
        break;
      case Outcome::AnotherGame:
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find("SaveData03.sav.anotherGame"), std::string::npos) << reports[0];
        EXPECT_EQ(SaveFolderFiles(), std::vector<std::string>{"SaveData03.sav.anotherGame"});
        break;
      case Outcome::Exit:
        EXPECT_EQ(g_endCode, 1);
        EXPECT_EQ(SaveFolderFiles(), std::vector<std::string>{"SaveData03.sav.broken"});
        break;
    }
    if (c.outcome != Outcome::Exit) {
      EXPECT_EQ(g_endCode, 0);
    }
  }
}

// A save of another game, or of a newer player, is set aside and told in whole sentences (a line
// on standard error joins them): what became of the file, and that it is kept, not that the
// player's own save is to go.
TEST_F(SaveTest, ASaveSetAsideAsAnotherGamesIsToldInWholeSentences) {
  ASSERT_TRUE(Save_ToSlot(1, "Save/SaveData"));
  const std::vector<uint8_t> good = Plain(ReadFile(SlotPath(1)));
  const uint8_t key[3] = {0x31, 0x07, 0xC2};
  const size_t formatAt = 20 + 1 + 2 + BasicData.strings[0].size() + 1;
  auto title = good;
  title[23] ^= 0x20;
  auto newer = good;
  PutInt16(newer, formatAt, 141);
  RtSys_SetDisplayLanguage(1);
  for (const auto& file : {Scrambled(title, key), Scrambled(newer, key)}) {
    fs::remove_all("Save");
    WriteBytes(SlotPath(3), file);
    VzRun_TakeReports();
    EXPECT_FALSE(Save_LoadFile(3, false, false, "Save/SaveData"));
    const std::vector<std::string> reports = VzRun_TakeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("is set aside under a new name.\nThe file is kept as \""), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find("SaveData03.sav.anotherGame\": play it with the game or the player version that saved it"),
              std::string::npos)
        << reports[0];
  }
  RtSys_SetDisplayLanguage(0);
}

// A whole save whose changeable database asks more memory than a game may hold is refused in a
// report that names it, and stays where it is for a later try. It is measured alone, as at a fresh
// start: a running game that holds all its budget but the file's bytes still reads it.
TEST_F(SaveTest, ASaveTooLargeForTheBudgetIsRefusedAndKept) {
  ASSERT_TRUE(Save_ToSlot(1, "Save/SaveData"));
  const int64_t file = static_cast<int64_t>(fs::file_size(SlotPath(1)));
  for (bool room : {false, true}) {
    SCOPED_TRACE(room);
    Save_ClearStore();
    VzRun_TakeReports();
    ScriptBudget_SetLimit(room ? ScriptBudget_Used() + file : 64);
    const bool loaded = Save_LoadFile(1, false, false, "Save/SaveData");
    ScriptBudget_SetLimit(-1);
    const std::vector<std::string> reports = VzRun_TakeReports();
    EXPECT_EQ(loaded, room);
    ASSERT_EQ(reports.size(), room ? 0u : 1u);
    if (!room) {
      EXPECT_NE(reports[0].find("Save/SaveData01.sav"), std::string::npos) << reports[0];
      EXPECT_EQ(reports[0].find(".broken"), std::string::npos) << reports[0];
    }
    EXPECT_EQ(SaveFolderFiles(), std::vector<std::string>{"SaveData01.sav"});
    EXPECT_EQ(g_endCode, 0);
  }
}

// A save set aside as damaged keeps its count where it went: the next save at its name counts
// beside it, and one that would take the two past the bound is refused with nothing made.
TEST_F(SaveTest, ASaveSetAsideKeepsItsCountAndTheNextCountsBeside) {
  struct DiskLimitBack {
    ~DiskLimitBack() {
      ScriptBudget_ForgetFiles();
      ScriptBudget_SetDiskLimit(-1);
    }
  } back;
  Play();
  ScriptBudget_ForgetFiles();
  ASSERT_TRUE(Save_ToSlot(4, "Save/SaveData"));
  const int64_t one = ScriptBudget_DiskUsed();
  const int64_t file = OnDisk(static_cast<int64_t>(fs::file_size(SlotPath(4))));
  std::vector<uint8_t> other(40, 0);
  other[20] = 0x11;  // not a start marker, plain
  WriteBytes(SlotPath(4), other);
  VzRun_TakeReports();
  EXPECT_FALSE(Save_LoadFile(4, false, false, "Save/SaveData"));
  ASSERT_TRUE(fs::exists(SlotPath(4) + ".broken"));
  ScriptBudget_SetDiskLimit(one + file / 2);
  VzRun_TakeReports();
  EXPECT_FALSE(Save_ToSlot(4, "Save/SaveData"));
  const std::vector<std::string> reports = VzRun_TakeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].rfind("【ファイル】Save/SaveData04.sav は書き込まれません", 0), 0u) << reports[0];
  EXPECT_FALSE(fs::exists(SlotPath(4)));
  ScriptBudget_SetDiskLimit(-1);
  ASSERT_TRUE(Save_ToSlot(4, "Save/SaveData"));
  EXPECT_EQ(ScriptBudget_DiskUsed(), one + file);
}

// A damaged save that cannot be moved aside (a file of the player's own outside the game's folders,
// as a tool names one; a folder that takes no renames is the same) stays where it is, named with
// what the player may do, and the load fails while the game goes on: a changed check byte too,
// which would otherwise end the game at every load of it.
TEST_F(SaveTest, ADamagedSaveThatCannotBeMovedStaysAndTheGameGoesOn) {
  ASSERT_TRUE(Save_ToSlot(1, "Save/SaveData"));
  const std::vector<uint8_t> good = Plain(ReadFile(SlotPath(1)));
  vztest::ScratchFolder other;
  ASSERT_TRUE(other.Enter("vz-save-own"));
  fs::current_path(folder_.path());
  const std::string own = other.path().string() + "/mine.sav";
  RtSys_AddOwnFiles({own});
  const uint8_t key[3] = {0x31, 0x07, 0xC2};
  const int wrong = Scrambled(good, key) == Scrambled(good, key, 0x5A) ? 0xA5 : 0x5A;
  auto marker = good;
  marker.back() = 0x18;
  for (const std::vector<uint8_t>& file : {Scrambled(good, key, wrong), Scrambled(marker, key)}) {
    WriteBytes(own, file);
    VzRun_TakeReports();
    g_endCode = 0;
    EXPECT_FALSE(Save_LoadFile(0, true, false, own, false));
    const std::vector<std::string> reports = VzRun_TakeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("セーブデータ " + own +
                              " は破損しています。ファイル名を .broken に変更できなかったため、元の場所に残っています。"
                              "ロードは行われず、ゲームはそのまま続きます。削除するか、フォルダの外に移してください"),
              std::string::npos)
        << reports[0];
    EXPECT_EQ(g_endCode, 0);
    EXPECT_EQ(ReadFile(own), file);
  }
}

// A value written into a save file that cannot then be written is said to be lost, naming the file
// and why, whichever write finds it: the flush after the frame, another file's turn in the store,
// or the flush at the end, when no scene shows reports (a message box then). The store lets the
// value go: the game reads what the file holds.
TEST_F(SaveTest, AValueThatCannotBeKeptIsSaidToBeLost) {
  Play();
  ASSERT_TRUE(Save_ToSlot(1, "Save/SaveData"));
  const std::vector<uint8_t> file = ReadFile(SlotPath(1));
  // The band shows the path below the game folder, the box (and the log) whole.
  const std::string lost = SlotPath(1) + " に書き込んだ値は、ファイルを保存できなかったため失われました。ファイルは前のままです";
  RtSys_SetMessageBoxesOnScreen(false);
  struct Case {
    const char* what;
    std::function<void()> write;
    bool running;  // a scene shows reports
  } cases[] = {
      {"the flush", [] { Save_FlushPending(); }, true},
      {"another file's turn", [] { Save_ReadFileValue(2, V(3), "Save/SaveData"); }, true},
      {"the flush at the end", [] { Save_FlushPending(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Save_ClearStore();
    Save_WriteFileValue(1, V(3), 77, "Save/SaveData");
    ASSERT_EQ(Save_ReadFileValue(1, V(3), "Save/SaveData"), 77);
    // The file would no longer load: its write is refused.
    ScriptBudget_SetLimit(64);
    VzRun_TakeReports();
    RtSys_ClearShownMessageBoxes();
    const int32_t scene = SystemInfo.sceneState;
    if (!c.running) SystemInfo.sceneState = -1;
    c.write();
    SystemInfo.sceneState = scene;
    ScriptBudget_SetLimit(-1);
    std::vector<std::string> said = VzRun_TakeReports();
    size_t boxes = 0;
    const RtSys_MessageBoxRecord* box = RtSys_ShownMessageBoxes(&boxes);
    EXPECT_EQ(boxes, c.running ? 0u : 1u);
    for (size_t i = 0; i < boxes; ++i) said.push_back(box[i].text);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find(lost), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("保存すると読み込めないファイルになります（メモリ 0 MB まで）"), std::string::npos) << said[0];
    EXPECT_EQ(ReadFile(SlotPath(1)), file);
    EXPECT_EQ(Save_ReadFileValue(1, V(3), "Save/SaveData"), 33);
  }
  RtSys_ClearShownMessageBoxes();

  // A file where the save folder should be: the loss says which file is in the way.
  Save_ClearStore();
  Save_WriteFileValue(1, V(3), 77, "Save/SaveData");
  fs::remove_all("Save");
  std::ofstream("Save") << 'x';
  VzRun_TakeReports();
  Save_FlushPending();
  const std::vector<std::string> said = VzRun_TakeReports();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find(lost), std::string::npos) << said[0];
  EXPECT_NE(said[0].find("フォルダがあるべき場所に「Save」という名前のファイルがあります"), std::string::npos) << said[0];
}

// A save that cannot be written names the save by its full path inside the sentence that says what
// keeps it from being written: a file that stands where its folder should be.
TEST_F(SaveTest, ASaveThatCannotBeWrittenNamesItsPathAndTheFileInTheWay) {
  std::ofstream("Save") << 'x';
  // A save, a value written into a save that is not there yet (its file is made at once), and the
  // store's own write.
  const std::function<bool()> writes[] = {
      [] { return Save_ToSlot(1, "Save/SaveData"); },
      [] { return Save_WriteFileValue(1, V(3), 5, "Save/SaveData"), false; },
      [] { return Save_WriteFile(true, SlotPath(1), false); },
  };
  std::vector<std::string> said;
  for (const auto& write : writes) {
    VzRun_TakeReports();
    EXPECT_FALSE(write());
    const std::vector<std::string> reports = VzRun_TakeReports();
    ASSERT_EQ(reports.size(), 1u);
    said.push_back(reports[0]);
  }
  for (const std::string& report : said)
    EXPECT_EQ(report.rfind("エラー：セーブデータ " + SlotPath(1) +
                               " を保存できませんでした（フォルダがあるべき場所に「Save」という名前のファイルがあります）\n",
                           0),
              0u)
        << report;
  // The log keeps the path whole.
  std::ifstream log(Game_FolderPath + "Game_ErrorLog.txt", std::ios::binary);
  const std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(logged.find("エラー：セーブデータ " + Game_FolderPath + SlotPath(1) + " を保存できませんでした（"), std::string::npos)
      << logged;
  EXPECT_EQ(ReadFile("Save"), std::vector<uint8_t>{'x'});
}

// A save the system refuses (a folder the player may not write) says to check the access
// permissions of the file it names inside the sentence, not after it. Root writes anywhere, so
// the write is tried in a child that gives up root's right to pass file permissions.
TEST_F(SaveTest, ASaveTheSystemRefusesNamesItsPathInsideTheSentence) {
  fs::create_directories("Save");
  const std::string expected = "エラー：セーブデータ " + SlotPath(1) +
                               " が保存できませんでした、ファイルのアクセス権限を確認してください\n";
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(out[0]);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3] = {};
    if (chmod("Save", 0500) != 0 || syscall(SYS_capget, &header, caps) != 0) _exit(2);
    caps[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
    if (syscall(SYS_capset, &header, caps) != 0) _exit(2);
    VzRun_TakeReports();
    const bool saved = Save_WriteFile(true, SlotPath(1), false);
    std::string said;
    for (const std::string& r : VzRun_TakeReports()) said += r + "\x1f";
    if (write(out[1], said.data(), said.size()) != static_cast<ssize_t>(said.size())) _exit(1);
    _exit(saved ? 1 : 0);
  }
  close(out[1]);
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  chmod("Save", 0700);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 2) << "the folder was not made read-only";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save was refused";
  EXPECT_EQ(said.rfind(expected, 0), 0u) << said;
  EXPECT_EQ(said.find("\x1f"), said.size() - 1) << "one report: " << said;
  EXPECT_FALSE(fs::exists(SlotPath(1)));
}

TEST_F(SaveTest, ATakenNameGetsAnXAndOnlySaveFilesAreMoved) {
  std::vector<uint8_t> other(40, 0);
  other[20] = 0x11;  // not a start marker, plain
  WriteBytes(SlotPath(4), other);
  WriteBytes(SlotPath(4) + ".broken", {1});
  EXPECT_FALSE(Save_LoadFile(4, false, false, "Save/SaveData"));
  EXPECT_TRUE(fs::exists(SlotPath(4) + ".brokenx"));
  EXPECT_FALSE(fs::exists(SlotPath(4)));
  // A damaged file whose name does not end in ".sav" is reported and left where it is.
  WriteBytes("Save/notes.txt", other);
  VzRun_TakeReports();
  EXPECT_FALSE(Save_LoadFile(0, false, false, "Save/notes.txt"));
  EXPECT_EQ(VzRun_TakeReports().size(), 1u);
  EXPECT_TRUE(fs::exists("Save/notes.txt"));
}

// Every cut of a file fails and leaves the running game as it was; flipped bits never crash and
// never size anything beyond the file (the sanitizers watch).
TEST_F(SaveTest, TruncationsAndBitFlipsNeverHarmTheRunningGame) {
  Play();
  ASSERT_TRUE(Save_ToSlot(1, "Save/SaveData"));
  const std::vector<uint8_t> file = ReadFile(SlotPath(1));
  Play();
  Var_Running.variableSets[0][3] = 1234;
  const std::string running = VzRun_VariablesJson() + VzRun_MapJson();
  // A name that is not a save file's: a damaged one stays where it is, so one file serves all; in
  // memory where the system offers it, as thousands of small writes follow.
  vztest::TempFolder inMemory;
  const std::string cutFolder = fs::is_directory("/dev/shm") && inMemory.Make("vz-save-cut", "/dev/shm")
                                    ? inMemory.string()
                                    : folder_.path().string();
  const std::string cut = cutFolder + "/cut.bin";
  for (size_t n = 0; n < file.size(); ++n) {
    WriteBytes(cut, std::vector<uint8_t>(file.begin(), file.begin() + static_cast<long>(n)));
    ASSERT_FALSE(Save_LoadFile(0, true, false, cut, false)) << n;
    ASSERT_EQ(VzRun_VariablesJson() + VzRun_MapJson(), running) << n;
  }
  EXPECT_EQ(g_endCode, 0);
  // Flips in the plain form (keys 0), so each reaches the readers instead of the check byte; the
  // top bit of a count's high bytes makes it negative or far too large.
  std::vector<uint8_t> plain = Plain(file);
  plain[0] = plain[3] = plain[9] = 0;
  for (size_t i = 20; i < plain.size(); ++i) {
    std::vector<uint8_t> f = plain;
    f[i] ^= 0x80;
    WriteBytes(cut, f);
    Save_ClearStore();
    Save_LoadFile(0, false, false, cut, false);
  }
  EXPECT_EQ(g_endCode, 0);
}

// A save that names a map the game does not list (no row of the map table: a number past it, or
// none at all) could not be set up: the load refuses it as damaged before anything is applied,
// names the file where it was moved, and the running game goes on as it was.
TEST_F(SaveTest, ASaveNamingAMapTheGameDoesNotListIsRefusedAsDamaged) {
  Play();
  ASSERT_TRUE(Save_ToSlot(1, "Save/SaveData"));
  std::vector<uint8_t> plain = Plain(ReadFile(SlotPath(1)));
  plain[0] = plain[3] = plain[9] = 0;  // plain: no check byte, so the map number alone is wrong
  const size_t mapAt = 20 + 1 + 2 + BasicData.strings[0].size() + 1 + 2;
  ASSERT_EQ(plain[mapAt], 1);  // the running game stands on map 1
  Var_Running.variableSets[0][3] = 1234;
  const std::string running = VzRun_VariablesJson() + VzRun_MapJson();
  for (const int32_t map : {2, -1, 0x7FFFFFFF}) {
    SCOPED_TRACE(map);
    std::vector<uint8_t> f = plain;
    for (int i = 0; i < 4; ++i) f[mapAt + i] = static_cast<uint8_t>(static_cast<uint32_t>(map) >> (8 * i));
    fs::remove_all("Save");
    WriteBytes(SlotPath(3), f);
    VzRun_TakeReports();
    EXPECT_FALSE(Save_LoadFile(3, true, false, "Save/SaveData"));
    const std::vector<std::string> reports = VzRun_TakeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(".broken"), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find("Save/SaveData03.sav.broken"), std::string::npos) << reports[0];
    EXPECT_EQ(SaveFolderFiles(), std::vector<std::string>{"SaveData03.sav.broken"});
    EXPECT_EQ(SystemInfo.sceneState, 1);
    EXPECT_EQ(g_endCode, 0);
    EXPECT_EQ(VzRun_VariablesJson() + VzRun_MapJson(), running);
  }
  // The same save on map 0, which the game lists, loads.
  std::vector<uint8_t> f = plain;
  f[mapAt] = 0;
  WriteBytes(SlotPath(3), f);
  EXPECT_TRUE(Save_LoadFile(3, true, false, "Save/SaveData"));
  EXPECT_EQ(CurrentMap.mapId, 0);
  EXPECT_EQ(Var_Running.variableSets[0][3], 33);
}

TEST_F(SaveTest, AFullDiskInTheMiddleOfAWriteKeepsTheOldSave) {
  ASSERT_TRUE(Save_ToSlot(1, "Save/SaveData"));
  const std::vector<uint8_t> old = ReadFile(SlotPath(1));
  Play();
  VzRun_TakeReports();
  vzplat::File_SetWriteLimit(static_cast<long long>(old.size() / 2));
  EXPECT_FALSE(Save_ToSlot(1, "Save/SaveData"));
  vzplat::File_SetWriteLimit(-1);
  const std::vector<std::string> reports = VzRun_TakeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find(RtSys_Msg(u"セーブ処理エラー：ハードディスク容量が足りませんでした")), std::string::npos)
      << reports[0];
  EXPECT_EQ(ReadFile(SlotPath(1)), old);
  EXPECT_EQ(SaveFolderFiles(), std::vector<std::string>{"SaveData01.sav"}) << "no temporary file stays";
}

// What an earlier run left under the temporary name (a file, or a link, which is not followed) is
// replaced: the save is written and no temporary file stays.
TEST_F(SaveTest, ATemporaryFileLeftByAnEarlierRunIsReplaced) {
  ASSERT_TRUE(Save_ToSlot(1, "Save/SaveData"));
  const std::vector<uint8_t> first = ReadFile(SlotPath(1));
  vztest::ScratchFolder other;
  const fs::path outside = fs::path(other.path()) / "Outside.bin";
  std::ofstream(outside) << "outside";
  for (bool link : {false, true}) {
    const std::string leftover = SlotPath(1) + ".tmp";
    if (link)
      fs::create_symlink(outside, leftover);
    else
      std::ofstream(leftover) << "left over";
    Play();
    ASSERT_TRUE(Save_ToSlot(1, "Save/SaveData")) << link;
    EXPECT_NE(ReadFile(SlotPath(1)), first) << link;
    EXPECT_EQ(SaveFolderFiles(), std::vector<std::string>{"SaveData01.sav"}) << link;
    EXPECT_EQ(ReadFile(outside), std::vector<uint8_t>({'o', 'u', 't', 's', 'i', 'd', 'e'})) << link;
  }
}

// A game that ships a save as a link to a file elsewhere has the link replaced by the save, the
// file it named left as it was; one whose "Save" folder is a link elsewhere saves nothing there
// (the save fails with its report), as does a save value flushed into it.
// A damaged save in a write folder of its own is named by its full path, where it lies and where
// it was moved, so that the player finds it.
TEST_F(SaveTest, ADamagedSaveIsNamedByItsFullPath) {
  ASSERT_TRUE(Save_ToSlot(1, "Save/SaveData"));
  const std::vector<uint8_t> good = Plain(ReadFile(SlotPath(1)));
  vztest::ScratchFolder other;
  ASSERT_TRUE(other.Enter("vz-save-writefolder"));
  fs::current_path(folder_.path());
  const std::string saves = other.path().string() + "/Save/";
  RtSys_SetWriteFolder(other.path().string() + "/");
  const uint8_t key[3] = {0x31, 0x07, 0xC2};
  auto tail = good;
  tail.resize(tail.size() + 200, 0);
  WriteBytes(saves + "SaveData03.sav", Scrambled(tail, key));
  const int wrong = Scrambled(good, key) == Scrambled(good, key, 0x5A) ? 0xA5 : 0x5A;
  WriteBytes(saves + "SaveData04.sav", Scrambled(good, key, wrong));
  Save_ClearStore();
  VzRun_TakeReports();
  EXPECT_FALSE(Save_LoadFile(3, false, false, "Save/SaveData"));
  EXPECT_FALSE(Save_LoadFile(4, false, false, "Save/SaveData"));
  EXPECT_EQ(g_endCode, 1);
  const std::vector<std::string> reports = VzRun_TakeReports();
  RtSys_SetWriteFolder("");
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(reports[0].find(saves + "SaveData03.sav.broken"), std::string::npos) << reports[0];
  EXPECT_NE(reports[1].find(saves + "SaveData04.sav "), std::string::npos) << reports[1];
  EXPECT_NE(reports[1].find(saves + "SaveData04.sav.broken"), std::string::npos) << reports[1];
  EXPECT_TRUE(fs::exists(saves + "SaveData04.sav.broken"));
}

// The floor is the disk's: a save refused for it in a write folder of its own (a save path) is
// named by its full path there, and nothing of it is made.
TEST_F(SaveTest, ASaveRefusedForTheFloorIsNamedWhereItLands) {
  vztest::ScratchFolder other;
  ASSERT_TRUE(other.Enter("vz-save-floor"));
  fs::current_path(folder_.path());
  RtSys_SetWriteFolder(other.path().string() + "/");
  struct Back {
    ~Back() {
      ScriptBudget_SetDiskFloor(0, 0);
      vzplat::File_SetDiskSize(-1, -1, -1, -1);
      RtSys_SetWriteFolder("");
    }
  } back;
  // A disk of 64 MiB with 9 MiB free, short of the 9.6 MiB kept.
  vzplat::File_SetDiskSize(int64_t{64} << 20, int64_t{9} << 20, 10000, 5000);
  ScriptBudget_SetDiskFloor(-1, -1);
  VzRun_TakeReports();
  Save_ToSlot(1, "Save/SaveData");
  const std::vector<std::string> reports = VzRun_TakeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].rfind("【ファイル】" + other.path().string() + "/Save/SaveData01.sav は書き込まれません：ディスクに残す空き（9.6 MiB）", 0), 0u)
      << reports[0];
  EXPECT_FALSE(fs::exists(other.path() / "Save"));
}

TEST_F(SaveTest, LinksShippedWithTheGameCarryNoSaveOutOfItsFolder) {
  vztest::ScratchFolder other;
  ASSERT_TRUE(other.Enter("vz-save-outside"));
  const fs::path outside = other.path();
  fs::current_path(folder_.path());
  WriteBytes(outside / "bashrc", {'m', 'i', 'n', 'e'});
  fs::create_directories("Save");
  fs::create_symlink(outside / "bashrc", SlotPath(1));
  ASSERT_TRUE(Save_ToSlot(1, "Save/SaveData"));
  EXPECT_FALSE(fs::is_symlink(SlotPath(1)));
  EXPECT_TRUE(Save_LoadFile(1, false, false, "Save/SaveData"));
  EXPECT_EQ(SaveFolderFiles(), std::vector<std::string>{"SaveData01.sav"});

  fs::remove_all("Save");
  fs::create_directory_symlink(outside, "Save");
  VzRun_TakeReports();
  EXPECT_FALSE(Save_ToSlot(2, "Save/SaveData"));
  const std::vector<std::string> said = VzRun_TakeReports();
  ASSERT_EQ(said.size(), 1u);
  // The player can see the folder: the report says where it leads, not that it is not there.
  EXPECT_NE(said[0].find(RtSys_FileErrorText(RtSys_FileError::Outside)), std::string::npos) << said[0];
  Save_WriteFileValue(3, V(1), 5, "Save/SaveData");
  Save_FlushPending();
  Save_WriteFileValue(0, V(1), 5, "Save/Deeper/Named.sav");
  Save_FlushPending();
  EXPECT_EQ(ReadFile(outside / "bashrc"), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
  fs::remove("Save");
  fs::remove_all(outside);
}

// A save reached through a link out of the write folder (the save itself, or the "Save" folder) is
// a save that is not there: nothing of it is read, a damaged one there neither ends the game nor is
// moved, and a value written into it makes a fresh save in the folder. A link inside still reads.
TEST_F(SaveTest, ASaveReachedThroughALinkOutOfTheFolderIsNotRead) {
  vztest::ScratchFolder other;
  ASSERT_TRUE(other.Enter("vz-save-outside"));
  const fs::path outside = other.path();
  fs::current_path(folder_.path());
  Play();
  ASSERT_TRUE(Save_ToSlot(1, "Save/SaveData"));
  const std::vector<uint8_t> good = ReadFile(SlotPath(1));
  const uint8_t key[3] = {0x31, 0x07, 0xC2};
  const std::vector<uint8_t> plain = Plain(good);
  const std::vector<uint8_t> damaged = Scrambled(plain, key, Scrambled(plain, key)[2] ^ 0x55);
  WriteBytes(outside / "SaveData01.sav", good);
  WriteBytes(outside / "SaveData03.sav", damaged);
  const auto outsideUntouched = [&] {
    EXPECT_EQ(ReadFile(outside / "SaveData01.sav"), good);
    EXPECT_EQ(ReadFile(outside / "SaveData03.sav"), damaged);
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 2);
  };
  const auto notRead = [&](int n) {
    SCOPED_TRACE(n);
    Save_ClearStore();
    VzRun_TakeReports();
    EXPECT_FALSE(Save_LoadFile(n, false, false, "Save/SaveData"));
    EXPECT_EQ(Save_ReadFileValue(n, V(3), "Save/SaveData"), 0);
    EXPECT_FALSE(Save_LoadFile(n, true, false, "Save/SaveData"));
    EXPECT_TRUE(VzRun_TakeReports().empty());
    EXPECT_EQ(g_endCode, 0);
    outsideUntouched();
  };

  fs::create_directories("Kept");
  fs::copy_file(SlotPath(1), "Kept/mine.sav");
  fs::create_symlink("../Kept/mine.sav", SlotPath(4));
  fs::create_symlink(outside / "SaveData01.sav", SlotPath(2));
  fs::create_symlink("../../" + outside.filename().string() + "/SaveData03.sav", SlotPath(3));
  Save_ClearStore();
  EXPECT_EQ(Save_ReadFileValue(4, V(3), "Save/SaveData"), 33);
  notRead(2);
  notRead(3);
  EXPECT_EQ(SaveFolderFiles(), (std::vector<std::string>{"SaveData01.sav", "SaveData02.sav", "SaveData03.sav",
                                                         "SaveData04.sav"}));
  // A value written into the save that is not read: a save of its own in the folder.
  Save_WriteFileValue(2, V(4), 5, "Save/SaveData");
  Save_FlushPending();
  Save_ClearStore();
  EXPECT_FALSE(fs::is_symlink(SlotPath(2)));
  EXPECT_EQ(Save_ReadFileValue(2, V(4), "Save/SaveData"), 5);
  EXPECT_EQ(Save_ReadFileValue(2, V(3), "Save/SaveData"), 0);
  outsideUntouched();

  fs::remove_all("Save");
  fs::create_directory_symlink(outside, "Save");
  notRead(1);
  notRead(3);
  fs::remove("Save");
  fs::remove_all(outside);
}

// Saves made within one second share their key, and a save's scramble is then kept for the next
// ones: each file, longer or shorter than the last, and one of the next second (another key),
// reads back whole through the scrambler written out here and through a load with its check.
TEST_F(SaveTest, SavesWithinOneSecondAreEachScrambledWhole) {
  static int64_t now = kNow;
  services_.calendarTime = [] { return now; };
  SysValue_SetServices(&services_);
  const std::pair<int64_t, size_t> saves[] = {{0, 10}, {0, 30000}, {0, 500}, {1, 500}, {1, 70000}, {0, 30001}};
  uint8_t lastKey[3] = {0, 0, 0};
  int64_t lastSecond = -1;
  for (size_t i = 0; i < std::size(saves); ++i) {
    const auto [second, length] = saves[i];
    SCOPED_TRACE(i);
    now = kNow + second;
    const std::string text(length, static_cast<char>('a' + i));
    Var_Running.stringVars.assign(2, "");
    Var_Running.stringVars[1] = text;
    ASSERT_TRUE(Save_ToSlot(1, "Save/SaveData"));
    const std::vector<uint8_t> file = ReadFile(SlotPath(1));
    const uint8_t key[3] = {file[0], file[3], file[9]};
    if (lastSecond >= 0) {
      EXPECT_EQ(std::equal(key, key + 3, lastKey), second == lastSecond) << "one key a second";
    }
    std::copy(key, key + 3, lastKey);
    lastSecond = second;
    const std::vector<uint8_t> plain = Plain(file);
    uint8_t sum = 0;
    for (size_t at = 20; at < plain.size(); ++at) sum = static_cast<uint8_t>(sum + plain[at]);
    EXPECT_EQ(file[2], sum);
    EXPECT_EQ(plain.back(), 0x19);
    EXPECT_NE(std::search(plain.begin(), plain.end(), text.begin(), text.end()), plain.end());
    Save_ClearStore();
    EXPECT_EQ(Save_ReadFileString(1, 3000001, "Save/SaveData"), text);
  }
  EXPECT_EQ(g_endCode, 0);
}

// A key with any one byte set, the others 0, scrambles the file and sets its check byte: each such
// save reads back through a load with its check.
TEST_F(SaveTest, AKeyOfOneByteScramblesTheFile) {
  static int64_t now = kNow;
  services_.calendarTime = [] { return now; };
  SysValue_SetServices(&services_);
  Play();
  for (int alone = 0; alone < 3; ++alone) {
    SCOPED_TRACE(alone);
    uint8_t key[3] = {0, 0, 0};
    // The first second from kNow whose key, from the generator seeded with it, holds that byte alone.
    for (now = kNow;; ++now) {
      vztest::SaveLcg g{static_cast<uint32_t>(now)};
      for (uint8_t& k : key) k = static_cast<uint8_t>((g.Next() >> 4) & 0xFF);
      if (key[alone] != 0 && key[(alone + 1) % 3] == 0 && key[(alone + 2) % 3] == 0) break;
    }
    ASSERT_TRUE(Save_ToSlot(1, "Save/SaveData"));
    const std::vector<uint8_t> file = ReadFile(SlotPath(1));
    ASSERT_GT(file.size(), 40u);
    EXPECT_EQ((std::vector<uint8_t>{file[0], file[3], file[9]}), (std::vector<uint8_t>{key[0], key[1], key[2]}));
    const std::vector<uint8_t> plain = Plain(file);
    EXPECT_EQ(plain[20], 0x19) << "the start marker, read through the scramble of that key";
    uint8_t sum = 0;
    for (size_t at = 20; at < plain.size(); ++at) sum = static_cast<uint8_t>(sum + plain[at]);
    EXPECT_EQ(file[2], sum);
    Save_ClearStore();
    EXPECT_EQ(Save_ReadFileValue(1, V(3), "Save/SaveData"), 33);
  }
  EXPECT_EQ(g_endCode, 0);
}

// ---- Names from scripts, values and commands ---------------------------------------------------

TEST_F(SaveTest, NamesLeavingTheSaveFolderAreRefusedBeforeAnyFileIsTouched) {
  vztest::ScratchFolder other;
  ASSERT_TRUE(other.Enter("vz-save-outside"));
  const fs::path outside = other.path();
  fs::current_path(folder_.path());
  fs::create_directory_symlink(outside, "Link");
  WriteBytes(outside / "victim.sav", {1, 2, 3});
  for (const std::string& name : {(outside / "abs.sav").string(), std::string("../abs.sav"), std::string("C:abs.sav"),
                                 std::string("Link/abs.sav")}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(Save_ToSlot(0, name));
    EXPECT_FALSE(fs::exists(outside / "abs.sav"));
  }
  // A climb that stays in the write folder is refused too: it would replace the player's options.
  WriteBytes(folder_.path() / "Game.ini", {7});
  EXPECT_FALSE(Save_ToSlot(0, "Save/../Game.ini"));
  EXPECT_EQ(ReadFile(folder_.path() / "Game.ini"), (std::vector<uint8_t>{7}));
  EXPECT_FALSE(Save_LoadFile(0, false, false, (outside / "victim.sav").string()));
  Save_WriteFileValue(0, V(1), 5, (outside / "victim.sav").string());
  Save_FlushPending();
  EXPECT_EQ(ReadFile(outside / "victim.sav"), (std::vector<uint8_t>{1, 2, 3}));
  // A tool may name any path it registers as its own.
  RtSys_AddOwnFiles({(outside / "tool.sav").string()});
  State_CopyFromRunning(SaveDataStore.states[(outside / "tool.sav").string()]);
  EXPECT_TRUE(Save_WriteFile(false, (outside / "tool.sav").string()));
  EXPECT_TRUE(Save_LoadFile(0, true, false, (outside / "tool.sav").string(), false));
  // One whose folder is not there fails for that, not for leading out of the game's folders.
  const std::string lost = (outside / "gone" / "tool.sav").string();
  RtSys_AddOwnFiles({lost});
  SystemInfo.titleResetFlag = 0;  // as the next frame's start clears what the load stopped
  VzRun_TakeReports();
  EXPECT_FALSE(Save_WriteRunningGame(lost));
  const std::vector<std::string> reports = VzRun_TakeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find(RtSys_FileErrorText(RtSys_FileError::Missing)), std::string::npos) << reports[0];
  fs::remove_all(outside);
}

TEST_F(SaveTest, ValuesAreReadAndWrittenWithoutTouchingTheRunningGame) {
  // A missing save: 0, and system value 24 reads 0.
  EXPECT_EQ(Save_ReadFileValue(7, V(3), "Save/SaveData"), 0);
  EXPECT_EQ(Save_ReadFileValue(7, 9000024, "Save/SaveData"), 0);
  EXPECT_EQ(Save_ReadFileString(-1, 3000001, "Save/SaveData"), RtSys_Msg(u"ERROR -1番目以下のデータを読みに行っています"));
  EXPECT_EQ(Save_ReadFileValue(-1, V(3), "Save/SaveData"), 0);

  // Writing into a missing save makes the file at once and the whole save at the flush.
  Save_WriteFileValue(8, V(3), 42, "Save/SaveData");
  Save_WriteFileString(8, 3000001, "two", "Save/SaveData");
  EXPECT_EQ(fs::file_size(SlotPath(8)), 0u);
  EXPECT_EQ(Var_Running.variableSets[0][3], 0);
  EXPECT_TRUE(Save_FlushPending());
  EXPECT_GT(fs::file_size(SlotPath(8)), 40u);
  Save_ClearStore();
  EXPECT_EQ(Save_ReadFileValue(8, V(3), "Save/SaveData"), 42);
  EXPECT_EQ(Save_ReadFileString(8, 3000001, "Save/SaveData"), "two");
  EXPECT_EQ(Save_ReadFileValue(8, 9000024, "Save/SaveData"), 1);
  EXPECT_EQ(Save_ReadFileValue(8, 1100005, "Save/SaveData"), 0);

  // Into an existing save (whose map tiles stay the map file's): the other values stay.
  Play();
  SystemState.mapTilesNotSaved = 1;
  ASSERT_TRUE(Save_ToSlot(1, "Save/SaveData"));
  Save_ClearStore();
  Save_WriteFileValue(1, V(4), 5, "Save/SaveData");
  Save_FlushPending();
  Save_ClearStore();
  EXPECT_EQ(Save_ReadFileValue(1, V(3), "Save/SaveData"), 33);
  EXPECT_EQ(Save_ReadFileValue(1, V(4), "Save/SaveData"), 5);
  EXPECT_EQ(Save_ReadFileValue(1, 1100000000 + 2 * 100 + 1, "Save/SaveData"), 99);
}

TEST_F(SaveTest, TheCommandsSaveLoadAndMoveValuesBySlotAndByName) {
  // String variable 0 names a file; V1 counts runs.
  Var_Running.stringVars.assign(1, "Save/Named.sav");
  Var_Running.variableSets[0][2] = 61;
  std::vector<Game_EventCommand> list = {
      Cmd(0, {220, 0, 3}),                 // save into slot 3
      Cmd(0, {222, V(2), 9, V(5)}),        // V2 into V5 of slot 9
      Cmd(0, {220, 0, 3000000}),           // save under the name
      Cmd(0, {221, V(6), 3000000, V(2)}),  // V2 of the named file into V6
  };
  Game_CommandInterpreter& r = SystemState.mainRunner;
  for (Game_EventCommand& c : list) {
    r.current = &c;
    if (c.args[0] == 220) Interp_CmdSaveLoad(r);
    if (c.args[0] == 221) Interp_CmdReadSaveValue(r);
    if (c.args[0] == 222) Interp_CmdWriteSaveValue(r);
  }
  EXPECT_TRUE(fs::exists(SlotPath(3)));
  EXPECT_TRUE(fs::exists("Save/Named.sav"));
  EXPECT_TRUE(fs::exists("Save/SaveData09.sav")) << "made at once, filled at the next flush";
  EXPECT_EQ(Var_Running.variableSets[0][6], 61);
  Save_FlushPending();
  Save_ClearStore();
  EXPECT_EQ(Save_ReadFileValue(9, V(5), "Save/SaveData"), 61);

  // Loading by slot brings the saved V2 back; a parallel runner may not load.
  Var_Running.variableSets[0][2] = 0;
  Game_EventCommand load = Cmd(0, {220, 1, 3});
  r.current = &load;
  r.parallel = 1;
  VzRun_TakeReports();
  Interp_CmdSaveLoad(r);
  EXPECT_EQ(VzRun_TakeReports().size(), 1u);
  EXPECT_EQ(Var_Running.variableSets[0][2], 0);
  r.parallel = 0;
  Interp_CmdSaveLoad(SystemState.mainRunner);
  EXPECT_EQ(Var_Running.variableSets[0][2], 61);
  EXPECT_EQ(Interp_LoadedThisFrame, 1);

  // An absolute name from a script is refused with the game-folder message.
  Var_Running.stringVars.assign(1, (folder_.path() / "Save" / "abs.sav").string());
  Game_EventCommand save = Cmd(0, {220, 0, 3000000});
  SystemState.mainRunner.current = &save;
  SystemInfo.titleResetFlag = 0;
  VzRun_TakeReports();
  Interp_CmdSaveLoad(SystemState.mainRunner);
  const std::vector<std::string> reports = VzRun_TakeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find(RtSys_Msg(u"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)")),
            std::string::npos);
  EXPECT_FALSE(fs::exists("Save/abs.sav"));
}

// What a game writes counts against a bound of its own, whoever writes it: past it the command is
// refused with a message naming the file and the bound, and what the file held before stays byte for
// byte (a save's earlier file included); within it the same command writes, counted by what lands
// on the disk (a folder at a block).
TEST_F(SaveTest, EveryWriterCountsAgainstWhatAGameMayWrite) {
  Play();
  SystemInfo.titleResetFlag = 0;
  SystemInfo.sceneState = 1;
  std::ofstream("src.bin", std::ios::binary) << std::string(5000, 's');
  Var_Running.stringVars[1] = std::string(5000, 'w');
  fs::create_directories("out");
  ASSERT_TRUE(Save_ToSlot(1, "Save/SaveData"));
  ASSERT_TRUE(Save_ToSlot(2, "Save/SaveData"));
  Save_ClearStore();
  Var_Running.variableSets[0][3] = 34;  // each save now differs from the one before
  std::ofstream("out/t.txt") << "old";
  std::ofstream("out/c.bin") << "old";
  std::ofstream("out/d.csv") << "old";
  struct Case {
    const char* file;
    Game_EventCommand command;
  } cases[] = {
      {"out/t.txt", Cmd(0, {122, 3000001, 0x600, 0}, {"out/t.txt"})},
      {"out/c.bin", Cmd(0, {10001, 18}, {"src.bin>>out/c.bin"})},
      {"out/d.csv", Cmd(0, {251, 0, 0, 0, 1 << 12, 5}, {"out/d.csv"})},
      {"Save/SaveData01.sav", Cmd(0, {220, 0, 1})},
      {"Save/SaveData02.sav", Cmd(0, {222, V(3), 2, V(3)})},
      {"out/f", Cmd(0, {10001, 16}, {"out/f"})},
  };
  struct DiskLimitBack {
    ~DiskLimitBack() { ScriptBudget_SetDiskLimit(-1); }
  } back;
  Game_CommandInterpreter& r = SystemState.mainRunner;
  auto run = [&](Game_EventCommand& c) {
    r.current = &c;
    switch (c.args[0]) {
      case 122: Interp_CmdString(r); break;
      case 220: Interp_CmdSaveLoad(r); break;
      case 222: Interp_CmdWriteSaveValue(r), Save_FlushPending(); break;
      case 251: Interp_CmdDatabaseCsv(r); break;
      default: Interp_CmdSpecialSystem(r); break;
    }
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.file);
    const bool folder = std::string(c.file) == "out/f";
    const std::vector<uint8_t> before = folder ? std::vector<uint8_t>() : ReadFile(c.file);
    ScriptBudget_ForgetFiles();
    ScriptBudget_SetDiskLimit(10);
    VzRun_TakeReports();
    run(c.command);
    const std::vector<std::string> reports = VzRun_TakeReports();
    ASSERT_EQ(reports.size(), 1u);
    const std::string refused = std::string("【ファイル】") + c.file + " は書き込まれません：ゲームが書き出せる量（0 MiB）を超えます。";
    // A value written into a save is said to be lost, and why.
    if (c.command.args[0] == 222)
      EXPECT_NE(reports[0].find(std::string(c.file) + " に書き込んだ値は、ファイルを保存できなかったため失われました"),
                std::string::npos) << reports[0];
    else
      EXPECT_EQ(reports[0].substr(0, reports[0].find('\n')), refused);
    EXPECT_NE(reports[0].find(refused), std::string::npos) << reports[0];
    EXPECT_EQ(fs::exists(c.file), !folder);
    if (!folder) {
      EXPECT_EQ(ReadFile(c.file), before);
    }
    EXPECT_EQ(ScriptBudget_DiskUsed(), 0);
    ScriptBudget_SetDiskLimit(-1);
    run(c.command);
    EXPECT_TRUE(VzRun_TakeReports().empty());
    EXPECT_EQ(fs::is_directory(c.file), folder);
    if (!folder) {
      EXPECT_NE(ReadFile(c.file), before);
    }
    const int64_t bytes = folder ? 0 : static_cast<int64_t>(fs::file_size(c.file));
    EXPECT_EQ(ScriptBudget_DiskUsed(), OnDisk(bytes));
  }
  EXPECT_EQ(std::distance(fs::directory_iterator("out"), fs::directory_iterator()), 4);
  // A value written into a slot without a file: the empty file it makes first counts too.
  ScriptBudget_ForgetFiles();
  ScriptBudget_SetDiskLimit(10);
  Save_ClearStore();
  Game_EventCommand value = Cmd(0, {222, V(3), 5, V(3)});
  r.current = &value;
  Interp_CmdWriteSaveValue(r);
  EXPECT_FALSE(fs::exists(SlotPath(5)));
  EXPECT_FALSE(VzRun_TakeReports().empty());
  ScriptBudget_SetDiskLimit(-1);
  Save_ClearStore();
  Interp_CmdWriteSaveValue(r);
  EXPECT_EQ(fs::file_size(SlotPath(5)), 0u);
  EXPECT_EQ(ScriptBudget_DiskUsed(), OnDisk(0));
  // Room for that empty file and no more: the flush is refused, the value said to be lost with why,
  // and the empty file goes with it.
  Save_FlushPending();
  ScriptBudget_ForgetFiles();
  ScriptBudget_SetDiskLimit(OnDisk(0));
  Save_ClearStore();
  Game_EventCommand six = Cmd(0, {222, V(3), 6, V(3)});
  r.current = &six;
  Interp_CmdWriteSaveValue(r);
  ASSERT_TRUE(fs::exists(SlotPath(6)));
  VzRun_TakeReports();
  Save_FlushPending();
  const std::vector<std::string> said = VzRun_TakeReports();
  ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(said);
  EXPECT_NE(said[0].find("Save/SaveData06.sav に書き込んだ値は、ファイルを保存できなかったため失われました"), std::string::npos) << said[0];
  EXPECT_NE(said[0].find("【ファイル】Save/SaveData06.sav は書き込まれません"), std::string::npos) << said[0];
  EXPECT_FALSE(fs::exists(SlotPath(6)));
  EXPECT_EQ(Save_ReadFileValue(6, V(3), "Save/SaveData"), 0);
}

// The game frame's two update orders, on the same small game with its map: a parallel common
// event gives the player a route of two steps up in the first frame. From editor version 231 the
// characters step before the runners, so the route starts moving the player one frame later than
// in the older order, where one combined character pass follows the runners.
class GameFrameOrder : public SaveTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    Game_EventCommand route = Cmd(0, {201, -2});
    Game_MoveRoute r;
    r.routeFlags = 0;
    Game_MoveCommand up;
    up.code = 3;
    r.commands = {up, up};
    route.routes = {r};
    WriteGame({Event({route, Wait(0, 1000)})}, AddMapRows);
    WriteMapAndTileSet();
    VzRun_Options options;
    std::string error;
    ASSERT_TRUE(VzRun_LoadGame(options, &error)) << error;
    ASSERT_TRUE(VzRun_SetupMap(1, 2, 3, &error)) << error;
    Save_ConstructStore();
  }
  void TearDown() override {
    Save_DestroyStore();
    GameTest::TearDown();
  }
  // The player's vertical position in quarter pixels after each of `frames` game frames.
  std::vector<int32_t> Walk(int16_t version, int frames) {
    BasicData.settingWords.at(15) = version;
    Game_Scene scene;
    scene.timing.drawFlag = 0;
    std::vector<int32_t> ys;
    for (int i = 0; i < frames; ++i) {
      Scene_UpdateFrame(scene);
      ys.push_back(Player.quarterY);
    }
    return ys;
  }
};

TEST_F(GameFrameOrder, FromVersion231TheCharactersStepBeforeTheRunners) {
  const int32_t start = Player.quarterY;
  const std::vector<int32_t> current = Walk(231, 12);
  EXPECT_EQ(current[0], start) << "the route was given after this frame's step";
  EXPECT_LT(current.back(), start);
  TearDown();
  SetUp();
  ASSERT_EQ(Player.quarterY, start);
  const std::vector<int32_t> older = Walk(230, 12);
  EXPECT_LT(older[0], start) << "the combined pass follows the runners";
  // The same walk, one frame apart.
  for (size_t i = 1; i < older.size(); ++i) EXPECT_EQ(current[i], older[i - 1]) << "frame " << i + 1;
}

}  // namespace
