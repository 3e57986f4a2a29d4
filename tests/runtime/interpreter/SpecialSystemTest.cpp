// The special system command (10001): the chip image table, copies, folders and screenshots kept
// inside the game folder, and the restart.
#include <fcntl.h>
#include <stdio.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <thread>

#include "DescriptorsTaken.h"
#include "InterpTestUtil.h"
#include "RoVirozeru.h"
#include "RuntimeSystem.h"
#include "ScriptBudget.h"
#include "shell/App.h"
#include "shell/GameIni.h"
#include "shell/Save.h"
#include "Database.h"
#include "interpreter/Variables.h"
#include "SystemInfo.h"
#include "ToolScreen.h"
#include "VzSystemWin.h"
#include "interpreter/CommandHandlers.h"
#include "interpreter/ErrorReport.h"
#include "presentation/SystemState.h"
#include "shell/GameInput.h"
#include "vzplat/TestHooks.h"

using namespace interptest;
namespace fs = std::filesystem;

namespace {

class SpecialSystemTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    Load({Event({Wait(0, 100)}, 0)});
    ErrorReport_SetServices(&RecordingServices());
    Reports().clear();
    SystemInfo.sceneState = 1;
  }
  void TearDown() override {
    Interp_RestartHook = saved_;
    GameTest::TearDown();
  }
  static std::vector<std::string>& Reports() { return RecordedReports(); }
  void Run(int32_t service, const std::string& text) {
    Game_EventCommand c;
    c.args = {10001, service};
    c.strings.push_back(text);
    Interp_Construct(runner_);
    runner_.ownCommands = {c};
    runner_.commands = &runner_.ownCommands;
    runner_.current = &runner_.ownCommands[0];
    runner_.mapEventId = -1;
    runner_.commonEventId = 0;
    EXPECT_TRUE(Interp_CmdSpecialSystem(runner_));
  }
  fs::path Game() const { return folder_.path(); }
  void Put(const std::string& name, const std::string& text) {
    fs::create_directories((Game() / name).parent_path());
    std::ofstream(Game() / name, std::ios::binary) << text;
  }
  std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool Reported(const std::string& part) {
    for (const std::string& r : Reports())
      if (r.find(part) != std::string::npos) return true;
    return false;
  }

  Game_CommandInterpreter runner_;
  Interp_RestartFunction saved_ = Interp_RestartHook;
};

TEST_F(SpecialSystemTest, ChipImageEntriesReadTheirFieldsAndGrowTheTable) {
  struct Case {
    const char* text;
    size_t entry;
    const char* name;
    int32_t x, y, patterns, frames;
  };
  // A lone number is read three times: the missing commas leave the rest as it was.
  const Case cases[] = {
      {"a.png=>5", 6, "a.png", 5, 5, 1, 1},
      {"b.png=>2,3,4/5,6", 3, "b.png", 3, 4, 5, 6},
      {"c.png=>1,-2,7/0,-3", 2, "c.png", -2, 7, 1, 1},
      {"d.png=>3,8,9/4", 4, "d.png", 8, 9, 4, 1},
      {"e.png=>7,1,2/3,4,99", 8, "e.png", 1, 2, 3, 4},
  };
  const Game_SystemState& s = SystemState;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    SystemInfo.mapRedrawFlag = 0;
    const size_t before = s.imageTileNames.size();
    Run(20, k.text);
    ASSERT_EQ(s.imageTileNames.size(), std::max(before, k.entry + 1));
    for (const auto* v : {&s.imageTileX, &s.imageTileY, &s.imageTileFrameCounts, &s.imageTileFramePeriods})
      EXPECT_EQ(v->size(), s.imageTileNames.size());
    EXPECT_EQ(s.imageTileNames[k.entry], k.name);
    EXPECT_EQ(s.imageTileX[k.entry], k.x);
    EXPECT_EQ(s.imageTileY[k.entry], k.y);
    EXPECT_EQ(s.imageTileFrameCounts[k.entry], k.patterns);
    EXPECT_EQ(s.imageTileFramePeriods[k.entry], k.frames);
    EXPECT_EQ(SystemInfo.mapRedrawFlag, 1);
  }
  EXPECT_TRUE(Reports().empty());
  EXPECT_EQ(s.imageTileNames[1], "");  // grown entries are empty

  // Numbers 0 and below store nothing and say nothing; "RESET" empties the table without a redraw.
  SystemInfo.mapRedrawFlag = 0;
  Run(20, "z.png=>0,1,1/1,1");
  Run(20, "z.png=>-4");
  EXPECT_EQ(s.imageTileNames.size(), 9u);
  EXPECT_TRUE(Reports().empty());
  Run(20, "RESET");
  for (const auto* v : {&s.imageTileX, &s.imageTileY, &s.imageTileFrameCounts, &s.imageTileFramePeriods})
    EXPECT_TRUE(v->empty());
  EXPECT_TRUE(s.imageTileNames.empty());
  EXPECT_EQ(SystemInfo.mapRedrawFlag, 0);
}

TEST_F(SpecialSystemTest, ChipImageTextsWithoutArrowOrBeyondTheLastEntryAreReported) {
  Run(20, "reset");  // only the upper-case word resets
  EXPECT_TRUE(Reported("[MapSetting Error] Not found \"=>\""));
  Reports().clear();
  Run(20, "big.png=>" + std::to_string(kInterp_ChipImageLastEntry));
  EXPECT_TRUE(Reported("[MapSetting Error] Number out of range"));
  EXPECT_TRUE(SystemState.imageTileNames.empty());
  Run(20, "big.png=>2147483647");
  EXPECT_TRUE(SystemState.imageTileNames.empty());
  Reports().clear();
  Run(20, "last.png=>" + std::to_string(kInterp_ChipImageLastEntry - 1));
  EXPECT_TRUE(Reports().empty());
  ASSERT_EQ(SystemState.imageTileNames.size(), static_cast<size_t>(kInterp_ChipImageLastEntry + 1));
  EXPECT_EQ(SystemState.imageTileNames.back(), "last.png");
}

TEST_F(SpecialSystemTest, CopiesStayInsideTheGameFolderAndNeverLoseTheirFiles) {
  Put("a.txt", "source");
  Put("keep.txt", "kept");
  Put("Data/BasicData/Game.dat", "game data");
  // The name outside is this folder's own: the folder above is shared with every other program.
  const fs::path escaped = Game().parent_path() / (Game().filename().string() + "-escaped.txt");
  struct Case {
    std::string text;
    const char* report;  // part of the report, "" none
    const char* file;    // the file then expected (relative to the game folder), "" none
    const char* content;
  };
  const Case cases[] = {
      {"a.txt>>b.txt", "", "b.txt", "source"},
      {"a.txt>>c>>d.txt", "", "c>>d.txt", "source"},  // split at the first ">>"
      {"a.txt>>keep.txt", "", "keep.txt", "source"},  // the destination is replaced
      {"a.txt b.txt", "[Copy Error] Not found \">>\"", "", ""},
      {"../a.txt>>e.txt", "ゲームフォルダ外部", "", ""},
      {"a.txt>>../" + escaped.filename().string(), "ゲームフォルダ外部", "", ""},
      {"a.txt>>" + escaped.string(), "ゲームフォルダ外部", "", ""},
      {"a.txt>>Data/BasicData/Game.dat", "Basicdata", "Data/BasicData/Game.dat", "game data"},
      {"missing.txt>>b.txt", "", "b.txt", "source"},  // no source: the destination stays
      {"a.txt>>A.TXT", "", "a.txt", "source"},        // itself under another spelling
      {"Data>>f.txt", "", "", ""},                    // a folder is no file to copy
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    Reports().clear();
    Run(18, k.text);
    if (*k.report) {
      EXPECT_TRUE(Reported(k.report));
    } else {
      EXPECT_TRUE(Reports().empty());
    }
    if (*k.file) {
      EXPECT_EQ(Read(Game() / k.file), k.content);
    }
  }
  EXPECT_FALSE(fs::exists(escaped));
  EXPECT_FALSE(fs::exists(Game() / "e.txt"));
  EXPECT_FALSE(fs::exists(Game() / "f.txt"));

  // A source that is a link leading out of the game folder (or found through a folder that is one)
  // is not read, and the report says so; a destination whose folder is such a link says that.
  const fs::path secret = Game().parent_path() / (Game().filename().string() + "-secret.txt");
  const fs::path elsewhere = Game().parent_path() / (Game().filename().string() + "-elsewhere");
  std::ofstream(secret) << "secret";
  fs::create_directories(elsewhere);
  fs::create_symlink(secret, Game() / "out.txt");
  fs::create_symlink("../" + secret.filename().string(), Game() / "rel.txt");
  fs::create_symlink(Game().parent_path(), Game() / "Up");
  fs::create_symlink(elsewhere, Game() / "Out");
  const std::string kLinkOut = "コピー元はゲームフォルダの外に通じるリンクのため、読み込みません";
  const struct {
    std::string text, said, named;
  } outside[] = {
      {"out.txt>>g.txt", kLinkOut, "out.txt"},
      {"rel.txt>>g.txt", kLinkOut, "rel.txt"},
      {"Up/" + secret.filename().string() + ">>g.txt", kLinkOut,
       "Up/" + secret.filename().string()},
      {"a.txt>>Out/g.txt", "ゲームフォルダの外に通じるフォルダがあります", "Out/g.txt"},
  };
  for (const auto& k : outside) {
    SCOPED_TRACE(k.text);
    Reports().clear();
    Run(18, k.text);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "【ファイルコピー】ファイルをコピーできませんでした。\n" + k.said + "\n" + k.named);
  }
  EXPECT_FALSE(fs::exists(Game() / "g.txt"));
  EXPECT_TRUE(fs::is_empty(elsewhere));
  fs::remove(secret);
  fs::remove_all(elsewhere);
}

// A long copy ends at a close asked for meanwhile, as the frame's loops do: the destination stays
// as it was and the game, ending, reports nothing. A short copy is still made.
TEST_F(SpecialSystemTest, ALongCopyEndsAtACloseAndTheDestinationStays) {
  Put("big.bin", std::string(size_t{3} << 20, 'b'));
  Put("small.txt", "small");
  Put("dest.bin", "old");
  ASSERT_TRUE(Tool_StartHeadlessScreen(64, 48));
  VuZor::System_RequestQuit();
  Reports().clear();
  Run(18, "big.bin>>dest.bin");
  Run(18, "small.txt>>small2.txt");
  VuZor::System_ClearQuitRequest();
  VuZor::System_End();
  EXPECT_EQ(Read(Game() / "dest.bin"), "old");
  EXPECT_EQ(Read(Game() / "small2.txt"), "small");
  EXPECT_TRUE(Reports().empty());
  Run(18, "big.bin>>dest.bin");
  EXPECT_EQ(fs::file_size(Game() / "dest.bin"), size_t{3} << 20);
}

TEST_F(SpecialSystemTest, FoldersAndScreenshotsAreMadeOnlyInsideTheGameFolder) {
  // Names outside are this folder's own: the folder above is shared with every other program.
  const std::string own = Game().filename().string();
  Run(16, "Made");
  EXPECT_TRUE(fs::is_directory(Game() / "Made"));
  Run(16, "../" + own + "-MadeOutside");
  EXPECT_FALSE(fs::exists(Game().parent_path() / (own + "-MadeOutside")));
  EXPECT_TRUE(Reported("ゲームフォルダ外部"));

  ASSERT_TRUE(Tool_StartHeadlessScreen(64, 48));
  App_ScreenWidth = 64;
  App_ScreenHeight = 48;
  Run(17, "shot.jpg");
  Reports().clear();
  Run(17, "../" + own + "-shot.jpg");
  EXPECT_TRUE(Reported("ゲームフォルダ外部"));
  // Past what a game may write the picture is made but never takes the file's place.
  Put("old.jpg", "old");
  const auto files = std::distance(fs::directory_iterator(Game()), fs::directory_iterator());
  Reports().clear();
  ScriptBudget_ForgetFiles();
  ScriptBudget_SetDiskLimit(10);
  Run(17, "old.jpg");
  ScriptBudget_SetDiskLimit(-1);
  EXPECT_TRUE(Reported("【ファイル】old.jpg は書き込まれません"));
  EXPECT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Read(Game() / "old.jpg"), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(Game()), fs::directory_iterator()), files);
  VuZor::System_End();
  App_ScreenWidth = 640;
  App_ScreenHeight = 480;
  const std::string jpeg = Read(Game() / "shot.jpg");
  ASSERT_GE(jpeg.size(), 3u);
  EXPECT_EQ(jpeg.substr(0, 3), "\xFF\xD8\xFF");
  EXPECT_FALSE(fs::exists(Game().parent_path() / (own + "-shot.jpg")));
}

// What a file of `bytes` takes on the file system of the game folder: whole blocks, at least one, as
// the system tells its block.
int64_t OnDisk(const fs::path& folder, int64_t bytes) {
  struct statvfs disk {};
  EXPECT_EQ(statvfs(folder.c_str(), &disk), 0);
  const int64_t block = static_cast<int64_t>(disk.f_frsize);
  return (std::max<int64_t>(bytes, 1) + block - 1) / block * block;
}

// Copies and folders count what they make against what a game may write: a copy past it is refused
// and not made, a folder made takes a block (one already there under another spelling takes
// nothing), and past the bound no folder is made.
TEST_F(SpecialSystemTest, CopiesAndFoldersCountWhatTheyMake) {
  struct Back {
    ~Back() {
      ScriptBudget_ForgetFiles();
      ScriptBudget_SetDiskLimit(-1);
    }
  } back;
  const int64_t block = OnDisk(Game(), 1);
  Put("src.bin", std::string(5000, 's'));
  ScriptBudget_ForgetFiles();
  ScriptBudget_SetDiskLimit(OnDisk(Game(), 5000) + block);
  Run(18, "src.bin>>c1.bin");
  EXPECT_EQ(ScriptBudget_DiskUsed(), OnDisk(Game(), 5000));
  Run(18, "src.bin>>c1.bin");  // the same file again: nothing more
  EXPECT_TRUE(Reports().empty());
  Run(18, "src.bin>>c2.bin");
  EXPECT_TRUE(Reported("【ファイル】c2.bin は書き込まれません"));
  EXPECT_FALSE(fs::exists(Game() / "c2.bin"));
  EXPECT_EQ(ScriptBudget_DiskUsed(), OnDisk(Game(), 5000));
  Reports().clear();
  Run(16, "Made");
  Run(16, "MADE");
  EXPECT_TRUE(Reports().empty());
  EXPECT_TRUE(fs::is_directory(Game() / "Made"));
  EXPECT_FALSE(fs::exists(Game() / "MADE"));
  EXPECT_EQ(ScriptBudget_DiskUsed(), OnDisk(Game(), 5000) + block);
  Run(16, "Other");
  EXPECT_TRUE(Reported("【ファイル】Other は書き込まれません"));
  EXPECT_FALSE(fs::exists(Game() / "Other"));
  EXPECT_EQ(ScriptBudget_DiskUsed(), OnDisk(Game(), 5000) + block);
}

// One rule for every writer: a file that is a link to a file inside the game folder stays a link
// and its target gets the new content; a link that leads out of the folder is replaced by the file
// itself and what it leads to is left alone.
TEST_F(SpecialSystemTest, EveryWriterWritesThroughALinkInsideAndReplacesOneLeadingOut) {
  const fs::path outside = Game().parent_path() / (Game().filename().string() + "-outside");
  fs::create_directories(outside);
  ASSERT_TRUE(Tool_StartHeadlessScreen(64, 48));
  App_ScreenWidth = 64;
  App_ScreenHeight = 48;
  Var_WriteString(3000001, nullptr, "text");
  Game_CommandInterpreter& runner = runner_;
  const auto text = [&runner] {
    Interp_Construct(runner);
    runner.ownCommands = {Cmd(0, {122, 3000001, 0x600, 0}, {"Notes/out.txt"})};
    runner.commands = &runner.ownCommands;
    runner.current = &runner.ownCommands[0];
    runner.mapEventId = -1;
    runner.commonEventId = 0;
    Interp_CmdString(runner);
  };
  struct Writer {
    const char* name;
    fs::path file;
    std::function<bool()> write;
  } writers[] = {
      {"Game.ini", Game() / "Game.ini", [] { return Config_WriteGameIni(1, 0) == 1; }},
      {"save", fs::path(Save_FullPath("SaveData01.sav")), [] { return Save_WriteFile(false, "SaveData01.sav", false); }},
      {"script text", Game() / "Notes/out.txt", [&text] { return text(), true; }},
      {"CSV", Game() / "Notes/party.csv", [] { return Db_WriteCsvFile(Db_ChangeableDb, "Notes/party.csv", 0, 0, 1); }},
      {"JPEG screenshot", Game() / "shot.jpg", [this] { return Run(17, "shot.jpg"), true; }},
  };
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    fs::create_directories(w.file.parent_path());
    const fs::path mine = Game() / "Keep" / w.file.filename();
    Put(fs::relative(mine, Game()).string(), "mine");
    fs::create_symlink(fs::relative(mine, w.file.parent_path()), w.file);
    ASSERT_TRUE(w.write());
    EXPECT_TRUE(fs::is_symlink(w.file));
    const std::string written = Read(mine);
    EXPECT_NE(written, "mine");
    EXPECT_FALSE(written.empty());

    fs::remove(w.file);
    const fs::path victim = outside / w.file.filename();
    std::ofstream(victim, std::ios::binary) << "victim";
    fs::create_symlink(victim, w.file);
    ASSERT_TRUE(w.write());
    EXPECT_FALSE(fs::is_symlink(w.file));
    EXPECT_EQ(Read(w.file).size(), written.size());
    EXPECT_EQ(Read(victim), "victim");
  }
  VuZor::System_End();
  App_ScreenWidth = 640;
  App_ScreenHeight = 480;
  fs::remove_all(outside);
}

// A folder traded for a link out of the game folder while texts are written into it: a write that
// fails says so, never that it broke the rule of Basicdata folders, and nothing goes outside.
TEST_F(SpecialSystemTest, AWriteIntoAFolderTradedMeanwhileIsNoBasicdataFile) {
  const fs::path outside = Game().parent_path() / (Game().filename().string() + "-traded");
  fs::create_directories(outside);
  fs::create_directories(Game() / "Sub");
  fs::create_directory_symlink(outside, Game() / "Swap");
  Var_WriteString(3000001, nullptr, "text");
  Interp_Construct(runner_);
  runner_.ownCommands = {Cmd(0, {122, 3000001, 0x600, 0}, {"Sub/out.txt"})};
  runner_.commands = &runner_.ownCommands;
  runner_.mapEventId = -1;
  runner_.commonEventId = 0;
  std::atomic<bool> done{false};
  const std::string sub = (Game() / "Sub").string(), swap = (Game() / "Swap").string();
  std::thread trader([&] {
    while (!done) renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
  });
  for (int i = 0; i < 300; ++i) {
    runner_.current = &runner_.ownCommands[0];
    Interp_CmdString(runner_);
  }
  done = true;
  trader.join();
  for (const std::string& r : Reports()) EXPECT_EQ(r.find("Basicdata"), std::string::npos) << r;
  EXPECT_TRUE(fs::is_empty(outside));
  fs::remove_all(outside);
}

// Every writer's message names what the system said: no space left, no descriptor left, a name too
// long, a folder that is not there, a place that takes no file; access permissions only for the last,
// and for a text file whose folder cannot be there, which says the folder may be missing or closed.
TEST_F(SpecialSystemTest, EveryWriterNamesTheCauseTheSystemGave) {
  ASSERT_TRUE(Tool_StartHeadlessScreen(64, 48));
  App_ScreenWidth = 64;
  App_ScreenHeight = 48;
  RtSys_SetMessageBoxesOnScreen(false);
  RtSys_ClearShownMessageBoxes();
  Put("a.txt", "source");
  fs::create_directories(Game() / "Taken.jpg");  // a folder where the picture would go
  Var_WriteString(3000001, nullptr, "text");
  Game_CommandInterpreter& runner = runner_;
  const auto text = [&runner](const std::string& name) {
    Interp_Construct(runner);
    runner.ownCommands = {Cmd(0, {122, 3000001, 0x600, 0}, {name})};
    runner.commands = &runner.ownCommands;
    runner.current = &runner.ownCommands[0];
    runner.mapEventId = -1;
    runner.commonEventId = 0;
    Interp_CmdString(runner);
  };
  const auto withoutDescriptors = [](const std::function<void()>& write) {
    ASSERT_TRUE(vztest::WithoutDescriptors(write));
  };
  const auto diskFull = [](const std::function<void()>& write) {
    vzplat::File_SetWriteLimit(0);
    write();
    vzplat::File_SetWriteLimit(-1);
  };
  const std::string longName = std::string(256, 'n') + ".txt";
  struct Case {
    const char* what;
    std::function<void()> write;
    std::vector<std::string> said;  // parts of the report, or of the message box
    bool access = false;            // whether access is named
  } cases[] = {
      {"text, disk full", [&] { diskFull([&] { text("Notes/out.txt"); }); },
       {"【テキスト出力】", "ディスクの空き容量がありません"}},
      {"text, name too long", [&] { text("Notes/" + longName); }, {"【テキスト出力】", "ファイル名が長すぎます"}},
      {"text, its folder a file", [&] { text("a.txt/out.txt"); },
       {"【テキスト出力】", "フォルダが存在しないか、アクセス制限されている可能性があります"}, true},
      {"Game.ini, disk full", [&] { diskFull([] { Config_WriteGameIni(1, 0); }); },
       {"Game.iniに書き込めませんでした。\r\nディスクの空き容量がありません。"}},
      {"save, disk full", [&] { diskFull([] { Save_WriteFile(true, "SaveData01.sav", false); }); },
       {"セーブ処理エラー：ハードディスク容量が足りませんでした"}},
      {"save, no descriptor", [&] { withoutDescriptors([] { Save_WriteFile(true, "SaveData01.sav", false); }); },
       {"を保存できませんでした（開いているファイルが多すぎます）"}},
      {"screenshot, no folder", [this] { Run(17, "missing/shot.jpg"); },
       {"【スクリーンショット】", "フォルダが存在しません", "missing/shot.jpg"}},
      {"screenshot, a folder in its place", [this] { Run(17, "Taken.jpg"); },
       {"【スクリーンショット】", "書き込みが許可されていません"}},
      {"screenshot, name too long", [&] { Run(17, longName); }, {"【スクリーンショット】", "ファイル名が長すぎます"}},
      {"copy, no folder", [this] { Run(18, "a.txt>>missing/b.txt"); },
       {"【ファイルコピー】", "フォルダが存在しません", "missing/b.txt"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Reports().clear();
    RtSys_ClearShownMessageBoxes();
    k.write();
    std::string said;
    for (const std::string& r : Reports()) said += r + "\n";
    size_t boxes = 0;
    const RtSys_MessageBoxRecord* box = RtSys_ShownMessageBoxes(&boxes);
    for (size_t i = 0; i < boxes; ++i) said += box[i].text + "\n";
    for (const std::string& part : k.said) EXPECT_NE(said.find(part), std::string::npos) << part << " in\n" << said;
    EXPECT_EQ(said.find("アクセス") != std::string::npos, k.access) << said;
  }
  VuZor::System_End();
  App_ScreenWidth = 640;
  App_ScreenHeight = 480;
  RtSys_ClearShownMessageBoxes();
  EXPECT_FALSE(fs::exists(Game() / "missing"));
}

struct RestartCall {
  bool called = false;
  std::u16string executable;
  std::vector<std::string> args;
  std::string folder;
  std::vector<std::string> settings;
};
RestartCall g_restart;

// The restart starts the program again as it was started, and carries what the game wrote into it:
// the program it starts takes the count over from its environment and goes on from there.
TEST_F(SpecialSystemTest, TheRestartWritesTheOptionsAndStartsTheSameProgramAgain) {
  g_restart = RestartCall();
  Interp_RestartHook = [](const std::u16string& e, const std::vector<std::string>& a, const std::string& f,
                          const std::vector<std::string>& s) { g_restart = {true, e, a, f, s}; };
  App_StartArguments = {"-f", "my game", "--frames", "5"};
  App_StartFolder = "/somewhere";
  SystemState.frameSkipLevel = 2;
  ScriptBudget_ForgetFiles();
  Put("src.bin", std::string(5000, 's'));
  Run(18, "src.bin>>copy.bin");
  const int64_t written = ScriptBudget_DiskUsed();
  ASSERT_GT(written, 0);
  Run(14, "");
  ASSERT_TRUE(g_restart.called);
  EXPECT_EQ(g_restart.executable, RtSys_ExecutablePath());
  EXPECT_EQ(g_restart.args, App_StartArguments);
  EXPECT_EQ(g_restart.folder, "/somewhere");
  const std::string ini = Read(Game() / "Game.ini");
  EXPECT_NE(ini.find("Start=0"), std::string::npos) << ini;
  EXPECT_NE(ini.find("FrameSkip=2"), std::string::npos) << ini;
  App_StartArguments.clear();
  App_StartFolder.clear();
  // The new program's start, in this process: a fresh count, then what the restart carried.
  ASSERT_EQ(g_restart.settings.size(), 1u);
  const std::string prefix = std::string(ScriptBudget_CarriedVariable) + "=";
  ASSERT_EQ(g_restart.settings[0].rfind(prefix, 0), 0u) << g_restart.settings[0];
  ScriptBudget_ForgetFiles();
  ScriptBudget_TakeOverDiskCount(g_restart.settings[0].c_str() + prefix.size());
  EXPECT_EQ(ScriptBudget_DiskUsed(), written);
  Run(18, "src.bin>>copy.bin");
  EXPECT_EQ(ScriptBudget_DiskUsed(), written);
  ScriptBudget_ForgetFiles();
}

// A started program gets the arguments as they stand, and this program's environment with the
// settings given in place of the variables they name.
TEST_F(SpecialSystemTest, AStartedProgramGetsItsArgumentsWithoutAShell) {
  // A shell would split the name at the blank and run the substitution.
  const std::string name = "a b;$(touch x)";
  ASSERT_TRUE(RtSys_StartProgram(u"/usr/bin/touch", {name}, Game().string()));
  for (int i = 0; i < 500 && !fs::exists(Game() / name); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(Game() / name));
  EXPECT_FALSE(fs::exists(Game() / "x"));
  EXPECT_FALSE(fs::exists(Game() / "a"));
  EXPECT_FALSE(RtSys_StartProgram(u"/no/such/program", {}, ""));
  const vztest::EnvSet home("HOME", "/home/before"), kept("VZ_KEPT", "kept");
  // The environment the program was given, as given (a shell would keep one of two of a name).
  ASSERT_TRUE(RtSys_StartProgram(u"/bin/sh", {"-c", "cat /proc/$$/environ > said.tmp && mv said.tmp said.txt"},
                                 Game().string(), {"VZ_CARRIED=goes on", "HOME=/home/after"}));
  for (int i = 0; i < 500 && !fs::exists(Game() / "said.txt"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::istringstream said(Read(Game() / "said.txt"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(said, line, '\0');)
    for (const char* name : {"HOME=", "VZ_CARRIED=", "VZ_KEPT="})
      if (line.rfind(name, 0) == 0) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"HOME=/home/after", "VZ_CARRIED=goes on", "VZ_KEPT=kept"}));
}

}  // namespace
