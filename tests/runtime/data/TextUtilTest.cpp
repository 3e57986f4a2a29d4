#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "DataTestUtil.h"
#include "EscapedText.h"
#include "ScriptBudget.h"
#include "TextUtil.h"
#include "VzFile.h"
#include "VzHandle.h"
#include "vzplat/TestHooks.h"
#include "vzplat/WinUser.h"

using namespace datatest;

TEST(TextConversions, RingKeepsTenResultsPerThread) {
  const char* first = Util_IntToText(1);
  std::vector<const char*> more;
  for (int i = 2; i <= 10; ++i) more.push_back(Util_IntToText(i));
  EXPECT_STREQ(first, "1");  // still valid after nine further calls
  const char* eleventh = Util_IntToText(11);
  EXPECT_EQ(eleventh, first);  // the eleventh call reuses the first slot
  EXPECT_STREQ(first, "11");

  // Another thread has rings of its own: its calls do not disturb this thread's results.
  const char16_t* mine = Text_Utf8ToWide("mine");
  std::thread t([] {
    for (int i = 0; i < 25; ++i) Text_Utf8ToWide("theirs");
  });
  t.join();
  EXPECT_EQ(std::u16string(mine), u"mine");
}

TEST(TextConversions, CodePagesAndUtf8) {
  int32_t length = -1;
  EXPECT_EQ(Text_CodePageToUtf8("", "ENU_USA.1252", &length), "");
  EXPECT_EQ(length, 0);
  EXPECT_EQ(Text_CodePageToUtf8("abc", "ENU_USA.1252", &length), "abc");
  EXPECT_EQ(length, 3);
  EXPECT_EQ(Text_CodePageToUtf8("\xE9", "DEU_DEU.1252"), "\xC3\xA9");
  EXPECT_EQ(Text_CodePageToUtf8("\x82\xA0", "jpn_jpn.932"), "\xE3\x81\x82");
  EXPECT_STREQ(Text_Utf8ToCodePage("\xE3\x81\x82x", "jpn_jpn.932"), "\x82\xA0x");
  EXPECT_STREQ(Text_WideToCodePage(u"\uFEFFab", "ENU_USA.1252"), "ab");
  EXPECT_STREQ(Text_WideToCodePage(u"\uFEFF", "ENU_USA.1252"), "?");
  EXPECT_STREQ(Text_WideToUtf8(u"\u3042"), "\xE3\x81\x82");
  EXPECT_EQ(std::u16string(Text_Utf8ToWide("\xE3\x81\x82")), u"\u3042");
  // Broken UTF-8 becomes the replacement character, never a cut text.
  EXPECT_EQ(std::u16string(Text_Utf8ToWide("a\xFF" "b")), u"a\uFFFDb");

  EXPECT_EQ(Text_LocaleCodePage("jpn_jpn.932"), 932u);
  EXPECT_EQ(Text_LocaleCodePage("ENU_USA.1252"), 1252u);
  EXPECT_EQ(Text_LocaleCodePage("936"), 936u);
  EXPECT_EQ(Text_LocaleCodePage("abc"), 0u);
}

TEST(TextConversions, LegacyTextKeepsEscapeUnits) {
  // "あ", a unit 01 03 x y, "い" (Shift-JIS 82 A2).
  const char text[] = "\x82\xA0\x01\x03xy\x82\xA2";
  EXPECT_EQ(Text_LegacyToUtf8(text, "jpn_jpn.932"), "\xE3\x81\x82\x01\x03xy\xE3\x81\x84");
  // A length byte of 16 or more sends the whole text through the plain conversion.
  EXPECT_EQ(Text_LegacyToUtf8("a\x01\x10z", "ENU_USA.1252"), "a\x01\x10z");
  // A unit cut by the end keeps what is there and reads no further.
  EXPECT_EQ(Text_LegacyToUtf8("a\x01\x05x", "ENU_USA.1252"), "a\x01\x05x");
}

TEST(TextTests, ValidUtf8) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"", true}, {"abc", true}, {"\xE3\x81\x82", true}, {"\xF0\x9F\x98\x80", true},
      {"\x80", false}, {"\xF8\x80\x80\x80\x80", false}, {"\xE3\x81", false}, {"\xC3" "a", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Text_IsValidUtf8(c.text), c.valid) << c.text;
  EXPECT_FALSE(Text_IsValidUtf8(nullptr));
}

TEST(TextTests, WellFormedUtf8CharLength) {
  struct Case {
    std::string bytes;
    size_t length;
  } cases[] = {
      {"a", 1}, {"\xC3\xA9", 2}, {"\xE3\x81\x82", 3}, {"\xF0\x9F\x98\x80", 4}, {"\xEF\xBF\xBD", 3},
      {"\x80", 0}, {"\xC0\xAF", 0}, {"\xC1\xBF", 0}, {"\xE0\x80\xAF", 0}, {"\xE0\x9F\xBF", 0},  // overlong
      {"\xED\xA0\x80", 0}, {"\xED\x9F\xBF", 3},                                                    // surrogates
      {"\xF4\x90\x80\x80", 0}, {"\xF4\x8F\xBF\xBF", 4}, {"\xF5\x80\x80\x80", 0},              // past U+10FFFF
      {"\xE3\x81", 0}, {"\xE3" "a" "\x82", 0}, {"\xFF", 0},                                          // cut or broken
  };
  for (const Case& c : cases) EXPECT_EQ(Text_Utf8CharLength(c.bytes.data(), c.bytes.size()), c.length) << c.bytes;
  EXPECT_EQ(Text_Utf8CharLength("\xE3\x81\x82", 2), 0u);  // the size given ends it
  EXPECT_EQ(Text_Utf8CharLength(nullptr, 3), 0u);
}

TEST(TextTests, HalfWidthUnits) {
  struct Case {
    const char* text;
    int32_t units;
  } cases[] = {
      {"abc", 3}, {"\xE3\x81\x82", 2}, {"\xEF\xBD\xB1", 1}, {"\xEF\xBD\xA1", 2}, {"a\tb", 3},
      {"\xEF\xBE\x9F", 1}, {"\xEF\xBF\xA0", 2}, {"\xC3\xA9", 2}, {"", 0},
      {"\xE3\x81", 2},   // cut at the end: counted, not read past
      {"a\x01\x01\x01", 1},  // control bytes at the end count nothing
  };
  for (const Case& c : cases) EXPECT_EQ(Text_CountHalfWidthUnits(c.text), c.units) << c.text;
}

TEST(TextTests, MovieNamesUrlsReplaceAndChipNumbers) {
  EXPECT_TRUE(Util_IsMovieFileName("A.MP4"));
  EXPECT_TRUE(Util_IsMovieFileName("b.Ogv"));
  EXPECT_TRUE(Util_IsMovieFileName(".avi"));
  EXPECT_FALSE(Util_IsMovieFileName("c.mp3"));
  EXPECT_FALSE(Util_IsMovieFileName("mp4"));
  EXPECT_FALSE(Util_IsMovieFileName("d.mpeg"));

  EXPECT_EQ(Util_UrlEncode("a b&c/\xC3\xA9"), "a+b&c%2F%C3%A9");
  EXPECT_EQ(Util_UrlEncode("*-._=~"), "*-._=%7E");

  EXPECT_EQ(Util_ReplaceAll("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(Util_ReplaceAll("abcabc", "bc", ""), "aa");
  EXPECT_EQ(Util_ReplaceAll("abc", "", "x"), "abc");

  EXPECT_EQ(Util_Base64Encode("", 0), "");
  EXPECT_EQ(Util_Base64Encode("f", 1), "Zg==");
  EXPECT_EQ(Util_Base64Encode("fo", 2), "Zm8=");
  EXPECT_EQ(Util_Base64Encode("foobar", 6), "Zm9vYmFy");
  EXPECT_EQ(Util_Base64Encode("\xFF\xFE", 2), "//4=");

  EXPECT_STREQ(Util_IntToText(-2147483647 - 1), "-2147483648");

  const int32_t in[] = {0, 7, 8, -11, -34};
  const int32_t out[] = {0, 7, 32, 8, 31};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Tileset_ConvertChipNumber(in[i]), out[i]);
  EXPECT_EQ(Tileset_ConvertChipNumber(-5), 0);
  EXPECT_EQ(Tileset_ConvertChipNumber(-35), 0);
  EXPECT_EQ(Tileset_ConvertChipNumber(-1), 0);
}

TEST(TextTests, FormatTakesItsValuesSafely) {
  EXPECT_EQ(Text_Format("%s is %d", {"x", 5}), "x is 5");
  EXPECT_EQ(Text_Format("%d.%02d", {3, 7}), "3.07");
  EXPECT_EQ(Text_Format("%.2i%%", {4}), "04%");
  EXPECT_EQ(Text_Format("%s %s", {"only"}), "only ");  // a missing value formats as nothing
  EXPECT_EQ(Text_Format("%n%s", {"a"}), "%na");       // other specifiers stay as written
  EXPECT_EQ(Text_CutAtCharBoundary("a\xE3\x81\x82", 3), "a");
  EXPECT_EQ(Text_TailAtCharBoundary("\xE3\x81\x82" "b", 3), "b");
}

class PathGuard : public DataTest {};

// Attack paths against the game folder: every one is refused, by its text or, through a link, by
// the file layer; ordinary paths pass.
TEST_F(PathGuard, RefusesEveryWayOutOfTheGameFolder) {
  std::filesystem::create_directories("game/Save");
  std::filesystem::create_directories("outside");
  std::filesystem::create_directory_symlink("../outside", "game/link");
  std::filesystem::create_directory_symlink("../outside", "game/Data2");
  std::filesystem::create_symlink("/etc/passwd", "game/pw");
  Game_FolderPath = (dir_ / "game").string() + "/";

  struct Case {
    const char* path;
    bool safe;
  } cases[] = {
      {"Save/a.txt", true},
      {"a//b", true},
      {"", true},
      {"new/folder/file.txt", true},
      {"/etc/passwd", false},
      {"\\etc\\passwd", false},
      {"//server/share", false},
      {"\\\\server\\share", false},
      {"C:\\x", false},
      {"C:x", false},
      {"a%20b", false},
      {"a/./b", false},
      {"a\\.\\b", false},
      {"a/../b", false},
      {"..\\x", false},
      {"../x", false},
      {"x..y", false},
      {"..x", false},
      {"Save/../../x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Util_IsSafeRelativePath(c.path, 1), c.safe) << c.path;
    EXPECT_EQ(Util_IsSafeRelativePath(c.path, 0), c.safe) << c.path;
  }
  EXPECT_FALSE(Util_IsSafeRelativePath(nullptr, 1));
  // Through a link that leads out (in any letter case) nothing is read or written; a link at the
  // name is replaced by a writer and finds nothing for a reader.
  std::ofstream("outside/a.txt") << "theirs";
  for (const char* path : {"link/a.txt", "LINK/A.txt", "data2/a.txt", "pw"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(RtSys_ReadWholeFile(Game_FolderPath + path, 100), "");
  }
  for (const char* path : {"link/a.txt", "LINK/b.txt", "data2/a.txt"})
    EXPECT_FALSE(RtSys_WriteWholeFile(Game_FolderPath + path, "x")) << path;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("outside"), std::filesystem::directory_iterator()), 1);
  std::ifstream in("outside/a.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "theirs");
}

// Every writer of the runtime keeps what it writes inside the write folder: a file there that is a
// link leading out (as a downloaded game may ship "Game.ini" or a save, pointing at the player's own
// files) is replaced itself, a folder on the way that leads out takes nothing, a link inside is
// written through, and a tool's own path outside the folders is written as named.
TEST_F(PathGuard, WritersKeepWhatTheyWriteInsideTheWriteFolder) {
  namespace fs = std::filesystem;
  WriteText("outside/victim.txt", "victim");
  fs::create_directories("game/sub");
  fs::create_directory_symlink("../outside", "game/Save");
  Game_FolderPath = (dir_ / "game").string() + "/";
  const std::string game = Game_FolderPath;
  struct Writer {
    const char* name;
    bool (*write)(const std::string& path);
    const char* throughInside;  // what a link inside leads to holds after the write; "" the link is replaced
  } writers[] = {
      {"replace", [](const std::string& p) { return RtSys_ReplaceFile(p, "new", 3, true); }, "new"},
      {"whole", [](const std::string& p) { return RtSys_WriteWholeFile(p, "new"); }, "new"},
      {"move",
       [](const std::string& p) {
         return RtSys_WriteWholeFile(Game_FolderPath + "t.tmp", "new") && RtSys_MoveIntoPlace(Game_FolderPath + "t.tmp", p);
       },
       "new"},
      {"append", [](const std::string& p) { return RtSys_AppendToFile(p, "new", true); }, "minenew"},
  };
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    for (const char* name : {"game/out.txt", "game/in.txt"}) fs::remove(name);
    fs::create_symlink(dir_ / "outside/victim.txt", "game/out.txt");
    fs::create_symlink("sub/mine.txt", "game/in.txt");
    WriteText("game/sub/mine.txt", "mine");
    ASSERT_TRUE(w.write(game + "out.txt"));
    EXPECT_FALSE(fs::is_symlink("game/out.txt"));
    EXPECT_EQ(ReadText("game/out.txt"), "new");
    EXPECT_FALSE(w.write(game + "Save/victim.txt"));
    EXPECT_FALSE(w.write(game + "save/new.txt"));
    ASSERT_TRUE(w.write(game + "in.txt"));
    EXPECT_EQ(fs::is_symlink("game/in.txt"), *w.throughInside != 0);
    EXPECT_EQ(ReadText("game/sub/mine.txt"), *w.throughInside ? w.throughInside : "mine");
    EXPECT_EQ(ReadText("game/in.txt"), *w.throughInside ? w.throughInside : "new");
  }
  // The error log is such a writer too.
  fs::create_symlink(dir_ / "outside/victim.txt", "game/Game_ErrorLog.txt");
  EXPECT_TRUE(Util_AppendErrorLog("line"));
  EXPECT_EQ(ReadText("game/Game_ErrorLog.txt"), "line\r\n");
  // Nothing is made, copied, moved or deleted through the folder that leads out.
  EXPECT_FALSE(RtSys_CreateDirectory(game + "Save/made"));
  EXPECT_FALSE(RtSys_CopyFile(game + "out.txt", game + "Save/copy.txt"));
  EXPECT_FALSE(RtSys_RenameNoReplace(game + "Save/victim.txt", game + "victim.txt"));
  EXPECT_FALSE(RtSys_RenameNoReplace(game + "out.txt", game + "Save/moved.txt"));
  EXPECT_FALSE(RtSys_DeleteFile(game + "Save/victim.txt"));
  EXPECT_EQ(ReadText("outside/victim.txt"), "victim");
  EXPECT_EQ(std::distance(fs::directory_iterator("outside"), fs::directory_iterator()), 1);
  // What the game's own folders hold as they are: made, copied, moved and deleted.
  EXPECT_TRUE(RtSys_CreateDirectory(game + "made"));
  EXPECT_TRUE(RtSys_CopyFile(game + "out.txt", game + "made/copy.txt"));
  EXPECT_TRUE(RtSys_RenameNoReplace(game + "made/copy.txt", game + "moved.txt"));
  EXPECT_TRUE(RtSys_DeleteFile(game + "moved.txt"));
  // A tool's output named outside the game folder: written once the player names it as theirs.
  const std::string tool = (dir_ / "outside/tool.txt").string();
  EXPECT_FALSE(RtSys_ReplaceFile(tool, "tool", 4, false));
  RtSys_AddOwnFiles({tool});
  EXPECT_TRUE(RtSys_ReplaceFile(tool, "tool", 4, false));
  EXPECT_EQ(ReadText("outside/tool.txt"), "tool");
}

TEST_F(PathGuard, WritersMayNotPutDataFilesIntoABasicdataFolder) {
  std::filesystem::create_directories("BasicData");
  struct Case {
    const char* path;
    bool safe;
  } cases[] = {
      {"BasicData/a.dat", false},
      {"basicdata/x.project", false},
      {"Data\\BASICDATA\\a.DAT", false},
      {"MyBasicDataCopy/a.dat", false},
      {"BasicData/a.Dat.txt", false},
      {"BasicData/a.txt", true},
      {"a.dat", true},
      {"Other/a.dat", true},
      {"../BasicData/a.txt", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Util_IsSafeWritePath(c.path), c.safe) << c.path;
}

// A game folder's own names are the system's: "*", "?" and "\" are characters there and a "."
// may end one. The folder is found and listed as the folder it is, never as a pattern matching its
// neighbours ("axb", "v1.0"), also where a "\" follows its name; a pattern below it names nothing.
TEST_F(PathGuard, AGameFolderNamedWithPatternCharactersIsFoundAndListed) {
  auto collect = [](void* user, const std::string& name, bool isFolder) {
    static_cast<std::vector<std::string>*>(user)->push_back(name + (isFolder ? "/" : ""));
  };
  for (const char* neighbour : {"axb", "qzx", "v1.0", "any_/v2", "trail"}) {
    std::filesystem::create_directories(dir_ / neighbour / "Other");
    WriteText(dir_ / neighbour / "other.ttf", "x");
  }
  for (const char* name : {"a*b", "q?x", "v1.0.", "any?/v2.", "trail\\"}) {
    SCOPED_TRACE(name);
    const std::string game = (dir_ / name).string();
    std::filesystem::create_directories(game + "/Data");
    WriteText(game + "/font.ttf", "x");
    Game_FolderPath = game + "/";
    EXPECT_TRUE(RtSys_IsDirectory(game));
    EXPECT_TRUE(RtSys_FileExists(Game_FolderPath + "font.ttf"));
    EXPECT_FALSE(RtSys_FileExists(Game_FolderPath + "other.ttf"));
    if (game.find_first_of("*?") != std::string::npos) {
      // Its name stays its own where a "\" follows it as a separator: no pattern there either.
      EXPECT_TRUE(RtSys_FileExists(game + "\\font.ttf"));
      EXPECT_TRUE(RtSys_IsDirectory(game + "\\Data\\"));
    }
    for (const std::string& folder : {game, Game_FolderPath}) {
      std::vector<std::string> names;
      EXPECT_TRUE(RtSys_ListDirectory(folder, collect, &names)) << folder;
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, (std::vector<std::string>{"Data/", "font.ttf"})) << folder;
    }
    std::vector<std::string> names;
    EXPECT_FALSE(RtSys_ListDirectory(Game_FolderPath + "D*", collect, &names));
    EXPECT_FALSE(RtSys_FileExists(Game_FolderPath + "f*.ttf"));
  }
}

class TextFiles : public DataTest {};

TEST_F(TextFiles, WriteTextFileWritesLineEndsAsCrLf) {
  EXPECT_TRUE(Util_WriteTextFile("a\nb\r\nc", "out.txt"));
  EXPECT_EQ(ReadText("out.txt"), "a\r\nb\r\r\nc");
  EXPECT_FALSE(Util_WriteTextFile("x", "no/such/folder/out.txt"));
  size_t n = 0;
  const RtSys_MessageBoxRecord* boxes = RtSys_ShownMessageBoxes(&n);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(boxes[0].caption, "書き込みエラー");
  EXPECT_EQ(boxes[0].text.rfind("no/such/folder/out.txtに書き込めませんでした。", 0), 0u);
}

// A whole-file read takes eight megabytes a step (the first one byte more) and between two looks at
// a pending close or signal, which ends it as a failed read (what was read kept); a file read in one
// step never looks, so what a game reads as it ends is read.
TEST_F(TextFiles, ALongWholeFileReadStopsAtAPendingEnd) {
  const size_t step = size_t{8} << 20;
  Game_FolderPath = dir_.string() + "/";
  RtSys_SyncFileRoots();
  const std::string big = Game_FolderPath + "big.bin", one = Game_FolderPath + "step.bin";
  std::ofstream(big, std::ios::binary) << std::string(2 * step + 5, 'b');
  std::ofstream(one, std::ios::binary) << std::string(step, 's');
  auto read = [](const std::string& path, std::string* bytes) {
    const int handle = VuZor::File_OpenReadW(Text_Utf8ToWide(path.c_str()), 0);
    const int result = RtSys_ReadOpenFile(handle, INT32_MAX, bytes, VuZor::File_GetSizeByPath(path.c_str()));
    VuZor::Handle_Delete(handle);
    return result;
  };
  std::string bytes;
  EXPECT_EQ(read(big, &bytes), 1);
  EXPECT_EQ(bytes.size(), 2 * step + 5);
  vzplat::Process_SetTerminationSignalForTest(SIGTERM);
  EXPECT_EQ(read(big, &bytes), -1);
  EXPECT_EQ(bytes.size(), step + 1);
  // Without the hint the read grows by what it has: it still looks only at each step's end.
  const int handle = VuZor::File_OpenReadW(Text_Utf8ToWide(big.c_str()), 0);
  EXPECT_EQ(RtSys_ReadOpenFile(handle, INT32_MAX, &bytes), -1);
  VuZor::Handle_Delete(handle);
  EXPECT_EQ(bytes.size(), step + 1);
  EXPECT_EQ(read(one, &bytes), 1);
  EXPECT_EQ(bytes.size(), step);
  EXPECT_EQ(RtSys_ReadWholeFile(big, INT32_MAX).size(), step + 1);
  vzplat::Process_SetTerminationSignalForTest(0);
  Game_FolderPath.clear();
  RtSys_SyncFileRoots();
}

// The message names the cause the system gave; access permissions only where they are it.
TEST_F(TextFiles, AFailedWriteSaysWhatTheSystemSaid) {
  std::filesystem::create_directories("taken.txt");  // a folder where the file would go
  std::ofstream("plain") << "a file where a folder would go";
  struct Case {
    const char* path;
    long long writeLimit;  // -1: none
    const char* said;
  } cases[] = {
      {"no/such/folder/out.txt", -1, "フォルダが存在しません"},
      {"full.txt", 0, "ディスクの空き容量がありません"},
      {"taken.txt", -1, "taken.txtに書き込めませんでした。\r\nその名前のフォルダがあるため、ファイルを置けません。"},
      {"plain/out.txt", -1, "フォルダがあるべき場所に「plain」という名前のファイルがあります"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    RtSys_ClearShownMessageBoxes();
    vzplat::File_SetWriteLimit(c.writeLimit);
    EXPECT_FALSE(Util_WriteTextFile("x", c.path));
    vzplat::File_SetWriteLimit(-1);
    size_t n = 0;
    const RtSys_MessageBoxRecord* boxes = RtSys_ShownMessageBoxes(&n);
    ASSERT_EQ(n, 1u);
    EXPECT_NE(boxes[0].text.find(c.said), std::string::npos) << boxes[0].text;
    EXPECT_EQ(boxes[0].text.find("アクセス"), std::string::npos) << boxes[0].text;
  }
  EXPECT_FALSE(std::filesystem::exists("full.txt"));
}

// What stands at a path whose write failed tells the cause only where it is in the way: a file at
// the file's own name is not, and the system's cause stands.
TEST_F(TextFiles, AFileAtItsOwnNameIsNoCauseOfAFailedWrite) {
  std::ofstream("plain") << "a file";
  EXPECT_FALSE(RtSys_WriteWholeFile("no/such/folder/out.txt", "x"));
  std::string inTheWay = "untouched";
  EXPECT_EQ(RtSys_WriteErrorAt("plain", &inTheWay), RtSys_FileError::Missing);
  EXPECT_EQ(RtSys_WriteErrorAt("plain/deeper/out.txt", &inTheWay), RtSys_FileError::FileInWay);
  EXPECT_EQ(inTheWay, "plain");
}

TEST_F(TextFiles, MoveFolderTreeMovesEverythingAndRefusesLongPaths) {
  WriteText("src/a.txt", "a");
  WriteText("src/sub/b.txt", "b");
  WriteText("src/.hidden", "h");
  WriteText("dst/a.txt", "old");
  EXPECT_TRUE(Util_MoveFolderTree("src", "dst/"));
  EXPECT_EQ(ReadText("dst/a.txt"), "a");
  EXPECT_EQ(ReadText("dst/sub/b.txt"), "b");
  EXPECT_FALSE(std::filesystem::exists("src/a.txt"));
  EXPECT_FALSE(std::filesystem::exists("src/sub"));
  EXPECT_TRUE(std::filesystem::exists("src/.hidden"));
  EXPECT_TRUE(std::filesystem::exists("src"));

  EXPECT_FALSE(Util_MoveFolderTree("missing", "dst"));
  EXPECT_FALSE(Util_MoveFolderTree("dst", "DST"));
  EXPECT_FALSE(Util_MoveFolderTree(nullptr, "dst"));
  std::string longName(300, 'n');
  std::filesystem::create_directories("dst/" + longName.substr(0, 200));
  EXPECT_FALSE(Util_MoveFolderTree(("dst/" + longName).c_str(), "x"));
  EXPECT_FALSE(Util_MoveFolderTree("dst", ("x/" + longName).c_str()));
  EXPECT_TRUE(std::filesystem::exists("dst/a.txt"));
}

// A move within one disk renames: a file of any size lands on a disk short of its floor, the same
// file, and counts nothing. What must be copied (another disk) is a game's write: counted, and
// refused past the bound or the floor before anything of it is written, the refusal said once
// with where the file lands; the move stops there and what was not moved stays.
class MoveTree : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    Game_FolderPath = dir_.generic_string() + "/";
    RtSys_SyncFileRoots();
    ScriptBudget_ForgetFiles();
    // A disk of 64 MiB with 6 MiB free: below the 15 % (9.6 MiB) the player keeps.
    vzplat::File_SetDiskSize(int64_t{64} << 20, int64_t{6} << 20, 10000, 5000);
    ScriptBudget_SetDiskFloor(-1, -1);
  }
  void TearDown() override {
    vzplat::File_SetRenameAcrossDisks(false);
    vzplat::File_SetDiskSize(-1, -1, -1, -1);
    ScriptBudget_SetDiskFloor(0, 0);
    ScriptBudget_SetDiskLimit(-1);
    ScriptBudget_ForgetFiles();
    DataTest::TearDown();
  }
  static void Sparse(const std::string& path, uintmax_t bytes) {
    WriteText(path, "");
    std::filesystem::resize_file(path, bytes);
  }
  static ino_t Inode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  }
};

TEST_F(MoveTree, RenamesWithinADiskAndCountsAndFloorsWhatItCopies) {
  Sparse("src/big.bin", 200'000'000);
  WriteText("src/sub/b.txt", "b");
  WriteText("dst/big.bin", "old");
  const ino_t big = Inode("src/big.bin"), sub = Inode("src/sub");
  std::string failure;
  EXPECT_TRUE(Util_MoveFolderTree((Game_FolderPath + "src").c_str(), (Game_FolderPath + "dst").c_str(), &failure));
  EXPECT_EQ(failure, "");
  EXPECT_EQ(Inode("dst/big.bin"), big);
  EXPECT_EQ(Inode("dst/sub"), sub);
  EXPECT_EQ(std::filesystem::file_size("dst/big.bin"), 200'000'000u);
  EXPECT_EQ(ReadText("dst/sub/b.txt"), "b");
  EXPECT_FALSE(std::filesystem::exists("src/big.bin") || std::filesystem::exists("src/sub"));
  EXPECT_EQ(ScriptBudget_DiskUsed(), 0);

  // Another disk: a file that would leave the disk below its floor is not copied, and the move
  // stops there.
  vzplat::File_SetRenameAcrossDisks(true);
  vzplat::File_SetDiskSize(int64_t{64} << 20, int64_t{58} << 20, 10000, 5000);
  Sparse("src/a.bin", uintmax_t{50} << 20);
  WriteText("src/z.txt", "z");
  EXPECT_FALSE(Util_MoveFolderTree((Game_FolderPath + "src").c_str(), (Game_FolderPath + "dst").c_str(), &failure));
  // 10,066,320 bytes kept free; 52,428,800 more would leave 1,677,712 (1.6 MiB) too few.
  EXPECT_EQ(failure, "【ファイル】" + Game_FolderPath + "dst/a.bin は書き込まれません：ディスクに残す空き（9.6 MiB）を下回ります。"
                     "そのディスクの空きをあと 1.6 MiB 増やすと書き込めます。");
  EXPECT_FALSE(std::filesystem::exists("dst/a.bin"));
  EXPECT_TRUE(std::filesystem::exists("src/a.bin") && std::filesystem::exists("src/z.txt"));
  EXPECT_EQ(ScriptBudget_DiskUsed(), 0);

  // Past the bound alike; what fits is copied and counted, a folder it makes too, and one that is
  // there takes what is merged into it.
  std::filesystem::remove("src/a.bin");
  WriteText("src/sub/e.txt", "e");
  WriteText("src/y/c.txt", "c");
  struct statvfs disk {};
  ASSERT_EQ(statvfs(".", &disk), 0);
  const int64_t block = static_cast<int64_t>(disk.f_frsize);
  ScriptBudget_SetDiskLimit(3 * block);
  failure.clear();
  EXPECT_FALSE(Util_MoveFolderTree((Game_FolderPath + "src").c_str(), (Game_FolderPath + "dst").c_str(), &failure));
  EXPECT_EQ(failure, "【ファイル】" + Game_FolderPath + "dst/z.txt は書き込まれません：ゲームが書き出せる量（0 MiB）を超えます。");
  EXPECT_EQ(ReadText("dst/sub/e.txt"), "e");
  EXPECT_EQ(ReadText("dst/sub/b.txt"), "b");
  EXPECT_EQ(ReadText("dst/y/c.txt"), "c");
  EXPECT_EQ(ScriptBudget_DiskUsed(), 3 * block);
  ScriptBudget_SetDiskLimit(-1);
  failure.clear();
  EXPECT_TRUE(Util_MoveFolderTree((Game_FolderPath + "src").c_str(), (Game_FolderPath + "dst").c_str(), &failure));
  EXPECT_EQ(ReadText("dst/z.txt"), "z");
  EXPECT_EQ(ScriptBudget_DiskUsed(), 4 * block);
  EXPECT_FALSE(std::filesystem::exists("src/z.txt") || std::filesystem::exists("src/y") ||
               std::filesystem::exists("src/sub"));
}

// A link is never moved (moved, a relative one leads elsewhere) nor entered: one to a file inside
// is copied by what it holds, one to a folder goes, and what either leads to stays.
TEST_F(MoveTree, LinksAreNeitherMovedNorEntered) {
  vzplat::File_SetDiskSize(-1, -1, -1, -1);
  WriteText("real.txt", "r");
  WriteText("keep/k.txt", "k");
  std::filesystem::create_directories("src");
  std::filesystem::create_symlink("../real.txt", "src/file");
  std::filesystem::create_directory_symlink("../keep", "src/folder");
  std::filesystem::create_directories("dst/folder");  // the name it would be merged into
  std::string failure;
  EXPECT_TRUE(Util_MoveFolderTree((Game_FolderPath + "src").c_str(), (Game_FolderPath + "dst").c_str(), &failure));
  EXPECT_EQ(failure, "");
  EXPECT_FALSE(std::filesystem::is_symlink("dst/file"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status("src/file")));
  EXPECT_EQ(ReadText("dst/file"), "r");
  EXPECT_EQ(ReadText("real.txt"), "r");
  EXPECT_EQ(ReadText("keep/k.txt"), "k");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status("src/folder")));
  EXPECT_FALSE(std::filesystem::exists("dst/k.txt") || std::filesystem::exists("dst/folder/k.txt"));
  EXPECT_TRUE(std::filesystem::is_empty("dst/folder"));
}

TEST(TextClipboard, RefusesEmptyText) {
  EXPECT_FALSE(Util_CopyTextToClipboard(""));
  EXPECT_TRUE(Util_CopyTextToClipboard("\xE3\x81\x82z"));
}
