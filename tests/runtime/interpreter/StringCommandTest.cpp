// The string operation (code 122) on a small game: the sixteen operations as a table, sources
// and destinations of each kind, text files in each encoding, Base64, folder lists, keyword
// queries, the game-folder guard and text input.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/inotify.h>
#include <unistd.h>

#include "DebugWindow.h"
#include "HangGuard.h"
#include "InterpTestUtil.h"
#include "interpreter/CommandHandlers.h"

using namespace interptest;

namespace {

constexpr int32_t S(int32_t n) { return 3000000 + n; }

// The bytes of the blocks of 1 MiB or more allocated while f runs, through the sanitizer runtime's
// allocation hooks (the test build's); SIZE_MAX without them. f runs in every build.
extern "C" __attribute__((weak)) int __sanitizer_install_malloc_and_free_hooks(
    void (*onMalloc)(const volatile void*, size_t), void (*onFree)(const volatile void*));
std::atomic<bool> g_counting{false};
std::atomic<size_t> g_longBytes{0};
bool CountLongBlocks() {
  static const bool hooked =
      __sanitizer_install_malloc_and_free_hooks &&
      __sanitizer_install_malloc_and_free_hooks(
          [](const volatile void*, size_t size) {
            if (g_counting && size >= (size_t{1} << 20)) g_longBytes += size;
          },
          [](const volatile void*) {}) != 0;
  return hooked;
}
template <class F>
size_t LongBlockBytes(F&& f) {
  const bool counted = CountLongBlocks();
  g_longBytes = 0;
  g_counting = counted;
  f();
  g_counting = false;
  return counted ? g_longBytes.load() : SIZE_MAX;
}

class StringTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    Game_CommonEvent named = Event({Wait(0, 100)}, 0);
    named.name = "Shop";
    Load({Event({Wait(0, 100)}, 0), named});
    runner_.commonEventId = 0;
  }
  bool Run(std::vector<int32_t> args, std::vector<std::string> strings = {}) {
    command_ = Cmd(0, std::move(args), std::move(strings));
    runner_.current = &command_;
    return Interp_CmdString(runner_);
  }
  // dest = op(literal source) for a string destination.
  std::string Op(int32_t op, const std::string& dest, const std::string& source, const std::string& with = "") {
    Var_WriteString(S(1), nullptr, dest);
    Run({122, S(1), op, 0}, {source, with});
    return Var_ReadString(S(1), nullptr);
  }
  static std::string Str(int32_t n) { return Var_ReadString(S(n), nullptr); }
  static std::vector<std::string> FirstLines() {
    std::vector<std::string> out;
    for (const std::string& r : VzRun_TakeReports()) out.push_back(r.substr(0, r.find('\n')));
    return out;
  }

  Game_CommandInterpreter runner_;
  Game_EventCommand command_;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(StringTest, OperationsOnLiteralSourcesTable) {
  const std::string unit("\x01\x02\x01", 3);
  const struct {
    int32_t op;
    std::string dest, source, with, expected;
  } rows[] = {
      {0x000, "old", "new", "", "new"},
      {0x100, "old", "new", "", "oldnew"},
      {0xF00, "old", "new", "", "oldnew"},
      {0xC00, "old", "new", "", "new"},
      {0x200, "old", "l1\r\nl2", "", "l1"},
      {0x200, "old", "one", "", "one"},
      {0x400, "old", "\xE3\x81\x82\xE3\x81\x84", "", "\xE3\x81\x82"},
      {0x400, "old", unit + "b", "", unit},
      {0x400, "old", "", "", ""},
      // Lead bytes at the edges of each length: E0 starts three bytes, as in "กข".
      {0x400, "old", "\xE0\xB8\x81\xE0\xB8\x82", "", "\xE0\xB8\x81"},
      {0x400, "old", "\x7F" "b", "", "\x7F"},
      {0x400, "old", "\xDF\xBF" "b", "", "\xDF\xBF"},
      {0x400, "old", "\xEF\xBF\xBD" "b", "", "\xEF\xBF\xBD"},
      {0x400, "old", "\xF0\x9F\x98\x80" "b", "", "\xF0\x9F\x98\x80"},
      {0x40100, "old", "a\xE0\xB8\x81\xE0\xB8\x82", "", "\xE0\xB8\x82"},
      {0x40100, "old", "ab\xE3\x81\x82", "", "\xE3\x81\x82"},
      {0x800, "abcabc", "b", "", "acac"},
      {0x800, "abc", "", "", "abc"},
      {0x900, "aaa", "a", "aa", "aaaaaa"},
      {0x900, "a.b", ".", "\\v[2]", "a4b"},
      {0xA00, "key=value", "=", "", "key"},
      {0xB00, "key=value", "=", "", "value"},
      {0xA00, "key", "#", "", "<<NotFound>>"},
      {0xB00, "key", "#", "", "<<NotFound>>"},
      {0x40000, "old", "a" + unit + "b", "", "a\\b"},
  };
  Var_Running.variableSets[0][2] = 4;
  for (const auto& row : rows)
    EXPECT_EQ(Op(row.op, row.dest, row.source, row.with), row.expected) << std::hex << row.op << " " << row.source;
  EXPECT_TRUE(VzRun_TakeReports().empty());
}

TEST_F(StringTest, SourcesDestinationsAndStoreBack) {
  Var_Running.variableSets[0][1] = 5;
  // A literal is expanded, and the result once more.
  Var_WriteString(S(2), nullptr, "\\v[1]");
  Run({122, S(3), 0, 0}, {"\\s[2]"});
  EXPECT_EQ(Str(3), "5");
  // A number destination takes the leading integer.
  Run({122, V(4), 0, 0}, {"12abc"});
  Run({122, V(5), 0, 0}, {"abc"});
  EXPECT_EQ(Var_Running.variableSets[0][4], 12);
  EXPECT_EQ(Var_Running.variableSets[0][5], 0);
  // First line out of a string variable (kind 1): the rest goes back joined by bare line feeds.
  Var_WriteString(S(6), nullptr, "l1\r\nl2\r\nl3");
  Run({122, S(7), 0x301, S(6)});
  EXPECT_EQ(Str(7), "l1");
  EXPECT_EQ(Str(6), "l2\nl3");
  // Kind 2 through a number variable that names the string; an indirect destination.
  Var_Running.variableSets[0][8] = S(6);
  Var_Running.variableSets[0][9] = S(10);
  Run({122, V(9), 0x412, V(8)});
  EXPECT_EQ(Str(10), "l");
  EXPECT_EQ(Str(6), "2\nl3");
  Run({122, S(11), 0x40101, S(6)});
  EXPECT_EQ(Str(11), "3");
  EXPECT_EQ(Str(6), "2\nl");
  // A byte that begins no character is reported and moves alone.
  Var_WriteString(S(12), nullptr, "\x80xyz");
  Run({122, S(13), 0x401, S(12)});
  EXPECT_EQ(Str(12), "xyz");
  EXPECT_EQ(FirstLines(), (std::vector<std::string>{
                              "【文字列操作】処理に失敗しました。ファイル読み込み時の文字コードが違う可能性があります(内部処理はUTF-8)"}));
}

TEST_F(StringTest, TextFilesBase64AndTheGuard) {
  Var_WriteString(S(1), nullptr, "a\nb\\c[2]x");
  EXPECT_TRUE(Run({122, S(1), 0x600, 0}, {"dir/out.txt"}));
  EXPECT_EQ(ReadFile("dir/out.txt"), "a\r\nb\\c[2]x");
  Run({122, S(1), 0x600, 0, 1}, {"bom.txt"});
  EXPECT_EQ(ReadFile("bom.txt"), "\xEF\xBB\xBF" "a\r\nb\\c[2]x");
  // Read back, its codes expanded as every result is; the mark is dropped whatever the fifth
  // argument says.
  const std::string expanded = std::string("a\nb\x01\x06\x02\x0E\x0E\x10\x01x", 11);
  Run({122, S(2), 0x500, 0}, {"dir/out.txt"});
  EXPECT_EQ(Str(2), expanded);
  Run({122, S(3), 0x500, 0, 2}, {"bom.txt"});
  EXPECT_EQ(Str(3), expanded);
  // Code-page text, chosen and detected.
  WriteBytes("enc/sjis.txt", {0x82, 0xA0, 'z'});
  Run({122, S(4), 0x500, 0, 2}, {"enc/sjis.txt"});
  Run({122, S(5), 0x500, 0}, {"enc/sjis.txt"});
  EXPECT_EQ(Str(4), "\xE3\x81\x82z");
  EXPECT_EQ(Str(5), "\xE3\x81\x82z");
  Run({122, S(6), 0x500, 0}, {"missing.txt"});
  Run({122, S(7), 0x500, 0}, {"<<NOPE>>"});
  EXPECT_EQ(Str(6), "<NoFile>");
  EXPECT_EQ(Str(7), "<NoFile>");
  WriteBytes("bin/three.bin", {'a', 'b', 'c'});
  Run({122, S(8), 0xE00, 0}, {"bin/three.bin"});
  EXPECT_EQ(Str(8), "YWJj");
  EXPECT_TRUE(VzRun_TakeReports().empty());

  // Paths outside the game folder are neither read nor written; nothing is stored.
  App_TestPlay = 1;
  Var_WriteString(S(9), nullptr, "keep");
  // The name outside is this folder's own: the folder above is shared with every other program.
  const std::string up = folder_.path().filename().string() + "-up.txt";
  for (const std::string& bad : {std::string("/etc/passwd"), "../" + up, "a/../../" + up, std::string("C:x.txt")}) {
    Run({122, S(9), 0x500, 0}, {bad});
    Run({122, S(9), 0xE00, 0}, {bad});
    Run({122, S(9), 0x600, 0}, {bad});
  }
  EXPECT_EQ(Str(9), "keep");
  EXPECT_FALSE(std::filesystem::exists(folder_.path().parent_path() / up));
  VzRun_TakeReports();
  // The BasicData rule: no ".dat" or ".project" anywhere in the path of a file there.
  Run({122, S(9), 0x600, 0}, {"Data/BasicData/x.dat"});
  Run({122, S(9), 0x600, 0}, {"Data/basicdata/a.Dat.txt"});
  Run({122, S(9), 0x600, 0}, {"Data/BasicData/notes.txt"});
  EXPECT_EQ(FirstLines(), (std::vector<std::string>(
                              2, "【文字列操作】Basicdataと名の付くフォルダ内に.datや.projectファイルを出力することはできません。")));
  EXPECT_FALSE(std::filesystem::exists("Data/BasicData/x.dat"));
  EXPECT_EQ(ReadFile("Data/BasicData/notes.txt"), "keep");
  // An empty path in test play.
  Run({122, S(9), 0x600, 0}, {""});
  EXPECT_EQ(FirstLines(), (std::vector<std::string>{
                              "[文字列操作] テスト専用エラー:書き込み先が空欄です。ファイル出力しませんでした。"}));
}

// A read through a link that leads out of the game folder finds nothing there, and does not even
// list the folder it leads to in search of a name in another letter case.
TEST_F(StringTest, AReadThroughALinkOutListsNothingThere) {
  namespace fs = std::filesystem;
  const fs::path outside = folder_.path().parent_path() / (folder_.path().filename().string() + "-listed");
  fs::create_directories(outside / "sub");
  std::ofstream(outside / "sub" / "x.txt") << "theirs";
  fs::create_directory_symlink(outside, "Pic");
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, outside.c_str(), IN_ACCESS), 0);
  ASSERT_GE(inotify_add_watch(watch, (outside / "sub").c_str(), IN_ACCESS), 0);
  for (const char* name : {"Pic/Sub/X.txt", "pic/SUB/x.TXT", "Pic/sub/x.txt"}) {
    SCOPED_TRACE(name);
    Run({122, S(1), 0x500, 0}, {name});
    EXPECT_NE(Str(1), "theirs");
    char events[4096];
    EXPECT_LE(read(watch, events, sizeof events), 0) << "a folder outside was listed";
  }
  close(watch);
  fs::remove_all(outside);
}

// A game folder whose own name holds a "\" (a character of a name there) lists its folders as any
// other: a "\" separates only in the names the game gives below it.
TEST_F(StringTest, AGameFolderNamedWithABackslashListsItsFolders) {
  const std::string game = Game_FolderPath + "g\\h";
  std::filesystem::create_directories(game + "/list/sub/deeper");
  std::filesystem::create_directories("g/h/list/other");  // what the name would be, read as two
  Game_FolderPath = game + "/";
  Run({122, S(1), 0x700, 0}, {"list"});
  EXPECT_EQ(Str(1), "sub");
  Run({122, S(2), 0x700, 0}, {"list\\sub"});
  EXPECT_EQ(Str(2), "deeper");
  EXPECT_TRUE(FirstLines().empty());
}

TEST_F(StringTest, FolderListsAndQueries) {
  WriteBytes("list/a.txt", {'1'});
  std::filesystem::create_directories("list/sub");
  const std::filesystem::path before = std::filesystem::current_path();
  Run({122, S(1), 0x700, 0}, {"list"});
  std::string names = Str(1);
  std::vector<std::string> lines;
  for (size_t at = 0, next; at <= names.size(); at = next + 1) {
    next = names.find('\n', at);
    if (next == std::string::npos) next = names.size();
    lines.push_back(names.substr(at, next - at));
  }
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"a.txt", "sub"}));
  EXPECT_EQ(std::filesystem::current_path(), before);
  Run({122, S(2), 0x700, 0}, {"list/a.txt"});
  EXPECT_EQ(Str(2), "<<ERROR>>");
  Run({122, S(3), 0x700, 0}, {""});
  EXPECT_NE(Str(3).find("list"), std::string::npos);
  Var_WriteString(S(4), nullptr, "keep");
  Run({122, S(4), 0x700, 0}, {"nothere"});
  EXPECT_EQ(Str(4), "keep");
  EXPECT_EQ(FirstLines(), (std::vector<std::string>{"【文字列操作】指定されたフォルダが存在しません。"}));

  Var_Running.variableSets[0][2] = 7;
  const struct {
    std::string query, expected;
  } rows[] = {
      {"<<GET_COMMONEVENT_ID_FROM_NAME>>Shop", "1"},
      {"<<GET_COMMONEVENT_ID_FROM_NAME>>None", "-1"},
      {"<<GET_FILE_EXIST>>list/a.txt", "1"},
      {"<<GET_FILE_EXIST>>list/b.txt", "0"},
      {"<<GET_FILE_EXIST>>/etc/passwd", "0"},
      {"<<GET_SOUNDTIME>>list/a.txt", "-1"},
      {"<<GET_TILE_FILENAME>>32", "<<NotFound>>"},
      {"<<GET_TILE_FILENAME>>-1", "<<NotFound>>"},
      {"<<GET_MAPEVENT_ID_FROM_NAME>>x", "-1"},
      {"<<GET_MAPEVENT_NAME_FROM_ID>>3", "<<NotFound>>"},
      {"<<GET_MAPEV_FILENAME>>3", "<<NotFound>>"},
      {"<<GET_FILENAME_FROM_PICTURE>>1", "<<NotFound>>"},
      // ab, a wide character, \E (drawn as nothing), an escaped backslash, the value 7.
      {"<<GET_STRING_WIDTH_COUNT>>ab\xE3\x81\x82\\E\\\\\\v[2]\r\n", "6"},
  };
  for (const auto& row : rows) {
    Run({122, S(5), 0x500, 0}, {row.query});
    EXPECT_EQ(Str(5), row.expected) << row.query;
  }
}

TEST_F(StringTest, OneTextInputAtATime) {
  Var_WriteString(S(1), nullptr, "pre");
  EXPECT_TRUE(Run({122, S(1), 0x103, 10}));
  EXPECT_EQ(Str(1), "");  // emptied now; the runner stores the prefix and the typed text
  EXPECT_EQ(runner_.inputPrefix, "pre");
  EXPECT_EQ(runner_.inputVariable, S(1));
  EXPECT_EQ(SystemState.stringInputState, 1);
  Game_CommandInterpreter second;
  Game_EventCommand c = Cmd(0, {122, S(2), 3, 10});
  second.current = &c;
  EXPECT_FALSE(Interp_CmdString(second));
  SystemInfo.stringInputActive = 0;
  runner_.inputHandle = 0;
}

// A text doubled again and again stops at the bound of a string variable: the store that would
// pass it is refused with a report and the variable keeps what it held; replacing and value codes
// that would grow a text without end stop there too.
TEST_F(StringTest, TextsStopAtTheLongestAVariableHolds) {
  const size_t bound = Var_MaxStringLength;
  Var_WriteString(S(1), nullptr, std::string(bound / 8, 'x'));
  for (int i = 0; i < 6; ++i) Run({122, S(1), 0x100 | 1, S(1)});  // S1 += S1
  EXPECT_EQ(Str(1).size(), bound);
  const std::vector<std::string> lines = FirstLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "文字列が長すぎるため格納できませんでした（33554432 バイト、上限 16777216 バイト）");

  Var_WriteString(S(2), nullptr, std::string(bound / 2, 'x'));
  EXPECT_EQ(Op(0x900, std::string(64, 'a'), "a", "\\s[2]\\s[2]").size(), 64u);  // kept as it was
  EXPECT_EQ(Op(0x000, "kept", std::string(40, 'z') + "\\s[2]\\s[2]\\s[2]\\s[2]"), "kept");
  EXPECT_EQ(FirstLines().size(), 2u);
}

// A text doubled past that bound is refused before it is built: no long block is allocated. One
// that fits, or a long text copied, is built once, right into its variable.
TEST_F(StringTest, LongTextsAreBuiltOnceAndNeverWhenRefused) {
  const size_t bound = Var_MaxStringLength;
  Var_WriteString(S(1), nullptr, std::string(bound / 2 + 1, 'x'));
  const size_t refused = LongBlockBytes([&] { Run({122, S(1), 0x100 | 1, S(1)}); });  // S1 += S1
  if (refused == SIZE_MAX) GTEST_SKIP() << "no allocation hooks in this build";
  EXPECT_EQ(refused, 0u);
  EXPECT_EQ(Str(1).size(), bound / 2 + 1);
  EXPECT_EQ(FirstLines(), std::vector<std::string>{"文字列が長すぎるため格納できませんでした（16777218 バイト、上限 16777216 バイト）"});

  Var_WriteString(S(2), nullptr, std::string(bound / 4, 'y'));
  EXPECT_LE(LongBlockBytes([&] { Run({122, S(2), 0x100 | 1, S(2)}); }), bound / 2 + 64);  // S2 += S2
  EXPECT_EQ(Str(2), std::string(bound / 2, 'y'));
  EXPECT_LE(LongBlockBytes([&] { Run({122, S(3), 0x000 | 1, S(2)}); }), bound / 2 + 64);  // S3 = S2
  EXPECT_EQ(Str(3), Str(2));
  EXPECT_LE(LongBlockBytes([&] { Run({122, S(3), 0x900, 0}, {"q", "z"}); }), bound / 2 + 64);  // replace q by z
  EXPECT_EQ(Str(3), Str(2));
  EXPECT_TRUE(FirstLines().empty());
}

// The variable operation's text (code 121) joined past the bound is refused before it is made, as
// its expansion reports it (a byte past what is kept): `S[0] += S[0]` on a long text allocates no
// long block. Parts that may hold a code are joined and expanded, and what that makes is kept.
TEST_F(StringTest, JoinedTextsPastTheBoundAreRefusedBeforeTheyAreMade) {
  const size_t bound = Var_MaxStringLength;
  auto join = [&](int32_t dest, int32_t a, int32_t b, int assign) {
    command_ = Cmd(0, {121, dest, a, b, Ops(assign, 0)});
    runner_.current = &command_;
    EXPECT_TRUE(Interp_CmdVariable(runner_));
  };
  Var_WriteString(S(1), nullptr, std::string(bound / 2 + 1, 'x'));
  const size_t refused = LongBlockBytes([&] { join(S(1), S(1), 0, 1); });  // S1 += S1
  if (refused == SIZE_MAX) GTEST_SKIP() << "no allocation hooks in this build";
  EXPECT_EQ(refused, 0u);
  EXPECT_EQ(Str(1).size(), bound / 2 + 1);
  EXPECT_EQ(FirstLines(), std::vector<std::string>{"文字列が長すぎるため格納できませんでした（16777217 バイト、上限 16777216 バイト）"});
  EXPECT_EQ(LongBlockBytes([&] { join(S(2), S(1), S(1), 0); }), 0u);  // S2 = S1 + S1
  EXPECT_EQ(FirstLines().size(), 1u);
  EXPECT_TRUE(Str(2).empty());
  // Exactly the bound is kept, made once.
  Var_WriteString(S(3), nullptr, std::string(bound / 2, 'y'));
  EXPECT_LE(LongBlockBytes([&] { join(S(3), S(3), 0, 1); }), bound + 64);
  EXPECT_EQ(Str(3), std::string(bound, 'y'));
  // A code split over two parts is found in the joined text: "\v" + "[1]..." stands for 7.
  Var_Running.variableSets[0][1] = 7;
  Var_WriteString(S(4), nullptr, std::string(bound / 2 - 1, 'z') + "\\v");
  Var_WriteString(S(5), nullptr, "[1]" + std::string(bound / 2, 'z'));
  join(S(6), S(4), S(5), 0);
  EXPECT_TRUE(SameText(Str(6), std::string(bound / 2 - 1, 'z') + "7" + std::string(bound / 2, 'z')));
  EXPECT_TRUE(FirstLines().empty());
  // The database command's append (code 250) alike: a text cell read once, the join never made.
  Game_DbTypeData& user = Db_UserDb.typeData[0];
  user.itemKinds = {1000, 2000};
  for (Game_DbDataRow& row : user.rows) row.strings = {std::string(bound, 'c')};
  command_ = Cmd(0, {250, 0, 1, 1, 2 | 1 << 4 | 2 << 8, 0}, {"y"});  // user cell (1, 1) += "y"
  runner_.current = &command_;
  EXPECT_LE(LongBlockBytes([&] { Interp_CmdDatabase(runner_); }), bound + 64);
  EXPECT_EQ(Db_ReadString(Db_UserDb, 0, 1, 1).size(), bound);
  EXPECT_EQ(FirstLines(), std::vector<std::string>{"文字列が長すぎるため格納できませんでした（16777217 バイト、上限 16777216 バイト）"});
}

// A file whose text no variable could keep is refused before it is read whole: a text file read
// only as far as any text worked on could reach (its text ends at a zero byte before that), and
// Base64 for a file of more than three quarters of the bound not read at all. A number takes the
// leading digits of what was read, and a watched variable is given the text cut a byte past what
// is worked on, which its store refuses by that length. What was read is measured where the build
// counts allocations; the rest holds in every build.
TEST_F(StringTest, FilesTooLongForAnyTextAreRefusedUnread) {
  const size_t bound = Var_MaxStringLength;
  const size_t longest = 2 * (size_t{Var_MaxWorkLength} + 4);
  std::ofstream("long.txt", std::ios::binary) << "123" << std::string(longest, 'a');
  Var_WriteString(S(1), nullptr, "kept");
  const size_t read = LongBlockBytes([&] { Run({122, S(1), 0x500, 0}, {"long.txt"}); });
  if (read != SIZE_MAX) {
    EXPECT_LE(read, longest + 64);
  }
  EXPECT_EQ(Str(1), "kept");
  EXPECT_EQ(FirstLines(), std::vector<std::string>{"文字列が長すぎるため格納できませんでした（16777217 バイト、上限 16777216 バイト）"});
  Run({122, V(1), 0x500, 0}, {"long.txt"});
  EXPECT_EQ(Var_Running.variableSets[0][1], 123);
  Debug_Window.openFlag = 1;
  Debug_VariableWatchSet.insert(S(4));
  Run({122, S(4), 0x500, 0}, {"long.txt"});
  Debug_Window.openFlag = 0;
  Debug_VariableWatchSet.clear();
  Debug_Text.clear();
  EXPECT_TRUE(Str(4).empty());
  EXPECT_EQ(FirstLines(), std::vector<std::string>{"文字列が長すぎるため格納できませんでした（33554433 バイト、上限 16777216 バイト）"});
  {
    std::ofstream out("zero.txt", std::ios::binary);
    out << "short" << '\0' << std::string(longest, 'a');
  }
  Run({122, S(2), 0x500, 0}, {"zero.txt"});
  EXPECT_EQ(Str(2), "short");

  std::ofstream("fits.bin", std::ios::binary) << std::string(bound / 4 * 3, 'b');
  std::ofstream("over.bin", std::ios::binary) << std::string(bound / 4 * 3 + 1, 'b');
  const size_t encoded = LongBlockBytes([&] { Run({122, S(3), 0xE00, 0}, {"over.bin"}); });
  if (encoded != SIZE_MAX) {
    EXPECT_LE(encoded, bound / 4 * 3 + 64);
  }
  EXPECT_TRUE(Str(3).empty());
  EXPECT_EQ(FirstLines(), std::vector<std::string>{"文字列が長すぎるため格納できませんでした（16777220 バイト、上限 16777216 バイト）"});
  Run({122, S(3), 0xE00, 0}, {"fits.bin"});
  EXPECT_EQ(Str(3).size(), bound);
  EXPECT_TRUE(FirstLines().empty());
}

// A file a command reads is charged to the game's budget while it is held: one that does not fit
// what is left is refused unread, with the budget's report, and nothing stays charged.
TEST_F(StringTest, AFileReadPastTheBudgetIsRefused) {
  std::ofstream("budget.txt", std::ios::binary) << std::string(100000, 'c');
  Var_WriteString(S(1), nullptr, "kept");
  const int64_t before = ScriptBudget_Used();
  ScriptBudget_SetLimit(before + 50000);
  for (int32_t op : {0x500, 0xE00}) {
    SCOPED_TRACE(op);
    Run({122, S(1), op, 0}, {"budget.txt"});
    EXPECT_EQ(Str(1), "kept");
    // (Reports of one cause within a frame are one.)
    const std::vector<std::string> lines = FirstLines();
    ASSERT_EQ(lines.size(), op == 0x500 ? 1u : lines.size());
    for (const std::string& line : lines) EXPECT_NE(line.find("budget.txt は実行されません"), std::string::npos) << line;
    EXPECT_EQ(ScriptBudget_Used(), before);
  }
  ScriptBudget_SetLimit(-1);
  Run({122, S(1), 0x500, 0}, {"budget.txt"});
  EXPECT_EQ(Str(1).size(), 100000u);
}

// A long variable's text that a code of a literal source stands for is read where it is stored:
// the text made of it is made once, whether it is stored or refused as too long (the doubling of
// the longest text a variable holds, as a loop of them does it).
TEST_F(StringTest, CodesOfLongVariablesAreMadeOnce) {
  const size_t bound = Var_MaxStringLength;
  const std::string x(bound - 8, 'x');
  Var_WriteString(S(1), nullptr, x);
  const size_t copied = LongBlockBytes([&] { Run({122, S(2), 0x000, 0}, {"\\s[1]"}); });  // S2 = "\s[1]"
  if (copied == SIZE_MAX) GTEST_SKIP() << "no allocation hooks in this build";
  EXPECT_LE(copied, bound + 64);
  EXPECT_TRUE(SameText(Str(2), x));
  EXPECT_LE(LongBlockBytes([&] { Run({122, S(2), 0x000, 0}, {"ab\\v[1]\\s[1]cd"}); }), bound + 64);
  EXPECT_TRUE(SameText(Str(2), "ab0" + x + "cd"));
  EXPECT_TRUE(FirstLines().empty());
  for (int i = 0; i < 3; ++i)
    EXPECT_LE(LongBlockBytes([&] { Run({122, S(1), 0x100, 0}, {"\\s[1]"}); }), bound + 64);  // S1 += "\s[1]"
  EXPECT_EQ(FirstLines().size(), 3u);
  EXPECT_TRUE(SameText(Str(1), x));
}

// A result that fits is stored whole, whatever length its text passes on the way: the source is
// expanded, worked on and expanded again before anything is kept.
TEST_F(StringTest, ResultsThatFitAreStoredWhole) {
  const size_t bound = Var_MaxStringLength;
  Var_Running.variableSets[0][0] = 5;
  Var_Running.variableSets[0][1] = 123;
  const std::string a(bound - 3, 'a');
  Var_WriteString(S(2), nullptr, a);
  // The first expansion passes the bound by two bytes until \v[1] is replaced; assigning and
  // appending to an empty text store the whole bound.
  for (int32_t op : {0x000, 0x100, 0xF00}) {
    EXPECT_TRUE(SameText(Op(op, "", "\\v[1]\\s[2]"), "123" + a)) << std::hex << op;
  }
  // Twice the bound after the first expansion; the second takes each copy in whole.
  Var_WriteString(S(2), nullptr, "\\v[" + std::string(bound - 4, 'a') + "]");
  EXPECT_EQ(Op(0x000, "kept", "\\s[2]\\s[2]"), "55");
  // The last character and the width of a text past the bound.
  Var_WriteString(S(2), nullptr, std::string(bound, 'a'));
  EXPECT_EQ(Op(0x40100, "kept", "\\s[2]XY"), "Y");
  EXPECT_EQ(Op(0x500, "kept", "<<GET_STRING_WIDTH_COUNT>>\\s[2]XY"), std::to_string(bound + 2));
  EXPECT_TRUE(FirstLines().empty());
  // Past twice the bound the text is not worked on: it is refused as too long, not cut and then
  // brought under the bound by the second expansion.
  Var_WriteString(S(2), nullptr, "\\v[" + std::string(bound - 4, 'a') + "]");
  EXPECT_EQ(Op(0x000, "kept", "\\s[2]\\s[2]\\s[2]"), "kept");
  EXPECT_EQ(FirstLines(), std::vector<std::string>{"文字列が長すぎるため格納できませんでした（33554433 バイト、上限 16777216 バイト）"});
}

// Texts as long as a variable holds with millions of occurrences or codes: each operation ends,
// with the result worked out on its own; a replacement that grows the text stops one step past
// the bound, and the store refuses that length.
TEST_F(StringTest, LongTextsAreWorkedOnInOnePass) {
  const vztest::HangGuard guard("the string operation on long texts", std::chrono::seconds(600));
  const size_t bound = Var_MaxStringLength;
  Var_Running.variableSets[0][1] = 7;
  EXPECT_EQ(Op(0x800, std::string(bound, 'a'), "a"), "");
  EXPECT_EQ(Op(0x800, std::string(bound / 2, 'a') + std::string(bound / 2, 'b'), "ab"), "");
  EXPECT_TRUE(SameText(Op(0x900, std::string(bound, 'a'), "a", "b"), std::string(bound, 'b')));
  EXPECT_TRUE(SameText(Op(0x900, std::string(bound / 2, 'a'), "aaaa", "\\v[1]"), std::string(bound / 8, '7')));
  EXPECT_TRUE(FirstLines().empty());
  EXPECT_EQ(Op(0x900, std::string(bound - 2, 'a'), "a", "aa").size(), bound - 2);
  EXPECT_EQ(FirstLines(), std::vector<std::string>{"文字列が長すぎるため格納できませんでした（16777217 バイト、上限 16777216 バイト）"});
  std::string codes;
  for (size_t i = 0; i < bound / 5; ++i) codes += "\\v[1]";
  EXPECT_TRUE(SameText(Op(0x000, "", codes), std::string(bound / 5, '7')));
}

}  // namespace
