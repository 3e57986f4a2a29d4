// Game as the user starts it: a game runs its frames and ends; a folder without a game, a
// "Game.dat" that does not read, a bad argument or a missing display is one line and an error.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <png.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../../tools/RunCommand.h"
#include "CommonEventWriter.h"
#include "DatabaseWriter.h"
#include "GameDatWriter.h"
#include "ImageFiles.h"
#include "SaveGameFiles.h"
#include "TavoWriter.h"
#include "TempFolder.h"
#include "WallLine.h"
#include "vzplat/Fonts.h"
#include "vzplat/WinUser.h"
#include "xvfb/XwdScreen.h"
#if VZ_TEST_X11
#include "xvfb/CloseRequest.h"
#include "xvfb/WindowList.h"
#endif

namespace fs = std::filesystem;

namespace {

struct Result {
  int status;
  std::string out;  // standard output and error
};

class GameRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.Make("vz-game"));
    root_ = temp_.path();
    fs::create_directories(root_ / "locks");
  }
  void TearDown() override { temp_.Remove(); }
  // A copy of the demo game's data folder.
  void MakeGame(const fs::path& folder) {
    fs::create_directories(folder);
    fs::copy(fs::path(DEMO_GAME_DIR) / "Data", folder / "Data", fs::copy_options::recursive);
  }
  // Runs Game from `cwd` with the environment's display settings replaced by `env`. The time limit
  // only turns a hang into a failure: a sanitizer build on a loaded machine takes its time.
  Result Run(const fs::path& cwd, const std::string& args, const std::string& env = "SDL_VIDEODRIVER=dummy",
             int timeoutSeconds = 300, const std::string& program = GAME_PATH) {
    int st = -1;
    std::string cmd = "cd '" + cwd.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " +
                      "-u VZ_GAME_FRAMES SDL_AUDIODRIVER=dummy VZ_LOCK_DIR='" + (root_ / "locks").string() + "' " +
                      env + " timeout " + std::to_string(timeoutSeconds) + " " + program + " " + args + " 2>&1";
    Result r{-1, tooltest::RunCommand(cmd, &st)};
    r.status = st != -1 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
  }
  vztest::TempFolder temp_;
  fs::path root_;
};

TEST_F(GameRun, PlaysAGameFolderForSomeFrames) {
  MakeGame(root_ / "game");
  Result r = Run(root_, "-f game --frames 3");
  EXPECT_EQ(r.status, 0) << r.out;
  // On the machine's own sound output (SDL tries its drivers; this machine may have no sound card)
  // nothing is said on standard error.
  r = Run(root_, "-f game --frames 3", "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "");
  // Without -f, the current folder when it holds a game.
  r = Run(root_ / "game", "--frames 3");
  EXPECT_EQ(r.status, 0) << r.out;
  // A folder whose path holds "\", a character of its name: not the folders it would part it into.
  MakeGame(root_ / "a\\b" / "g");
  fs::create_directories(root_ / "a" / "b" / "g");
  r = Run(root_, "-f 'a\\b/g' --frames 3");
  EXPECT_EQ(r.status, 0) << r.out;
  r = Run(root_ / "a\\b" / "g", "--frames 3");
  EXPECT_EQ(r.status, 0) << r.out;
  // A game whose data is an archive.
  fs::create_directories(root_ / "packed");
  std::vector<tavo::Node> data;
  ASSERT_TRUE(tavo::ReadFolder((fs::path(DEMO_GAME_DIR) / "Data").string(), &data));
  ASSERT_TRUE(tavo::WriteFile((root_ / "packed" / "Data.tavo").string(), data, tavo::Options()));
  r = Run(root_, "-f packed --frames 3");
  EXPECT_EQ(r.status, 0) << r.out;
  // Started from a folder that does not hold the game.
  fs::create_directories(root_ / "elsewhere");
  r = Run(root_ / "elsewhere", "-f ../packed --frames 3");
  EXPECT_EQ(r.status, 0) << r.out;
  // Packed with a key of its own: played with the key in either form; without it, or with
  // another, the line says the key is wrong.
  tavo::Options keyed;
  keyed.keyString = "own key";
  ASSERT_TRUE(tavo::WriteFile((root_ / "packed" / "Data.tavo").string(), data, keyed));
  for (const char* key : {"--key 'own key'", "'--key=own key'"}) {
    r = Run(root_, std::string("-f packed --frames 3 ") + key);
    EXPECT_EQ(r.status, 0) << key << "\n" << r.out;
  }
  // A read error: written to the error log too, and the line says where that is.
  const std::string log = " (error log: " + fs::canonical(root_ / "packed").string() + "/Game_ErrorLog.txt)\n";
  r = Run(root_, "-f packed --frames 3 --key=other");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Game: Read Error: Wrong key for Data.tavo in \"packed\": its tables do not unscramble with the key given" + log);
  r = Run(root_, "-f packed --frames 3");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Game: Read Error: Wrong key for Data.tavo in \"packed\": its tables do not unscramble with the default key "
                   "(give the game's with --key TEXT)" + log);
}

// ---- Gradient window pictures whose size comes from the game's variables ----

void WriteBytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<std::streamsize>(bytes.size()));
}

Game_EventCommand Command(std::vector<int32_t> args, std::vector<std::string> strings = {}) {
  Game_EventCommand c;
  c.args = std::move(args);
  c.strings = std::move(strings);
  return c;
}
constexpr int32_t Variable(int32_t n) { return 2000000 + n; }
// Variable n = a (calc 0: + b, 2: * b).
Game_EventCommand SetVariable(int32_t n, int32_t a, int32_t b, int calc) {
  return Command({121, Variable(n), a, b, calc << 12});
}

struct GradientPicture {
  const char* code;
  int32_t x, y, width, height, zoom;
  int zoomMode;  // 0: both axes, 1: down only, 2: across only
  bool tiled = false;  // a window image whose edges and centre are tiled
};

// The picture command showing a window picture (a shape code or a window image): operands that
// are variable ids are read from the variables; colour (100, 100, 100) from its three channel
// operands.
Game_EventCommand ShowWindowPicture(int32_t number, const GradientPicture& g) {
  return Command({150, (3 << 4) | (g.zoomMode << 20) | (g.tiled ? 1 << 27 : 0), number, 0, g.width, g.height, 1, 255, g.x, g.y, g.zoom, 0, 0,
                  1 << 25, 0, 0, 100, 100, 100},
                 {g.code});
}

// A game of an empty map and one parallel common event of the commands given.
void WriteOneEventGame(const fs::path& folder, const std::vector<Game_EventCommand>& commands) {
  const fs::path basic = folder / "Data" / "BasicData";
  WriteBytes(basic / "Game.dat", gdw::MakeGameDat(gdw::DefaultGameDatContent()));
  std::vector<Game_DbTypeData> sys(24, gdw::NumberTypeData(1, 1));
  std::vector<Game_DbTypeDef> sysDefs(24, gdw::NumberTypeDef("sys", 1, 1));
  sys[14] = gdw::NumberTypeData(1, 20);
  sysDefs[14] = gdw::NumberTypeDef("Variables", 1, 20);
  savegame::AddMapRows(sys, sysDefs);
  savegame::WriteMapAndTileSet([&](const std::string& name, const std::vector<uint8_t>& bytes) {
    WriteBytes(folder / name, bytes);
  });
  WriteBytes(basic / "SysDataBase.dat", gdw::MakeDatabaseDat(sys));
  WriteBytes(basic / "SysDataBase.project", gdw::MakeDatabaseProject(sysDefs));
  for (const char* db : {"DataBase", "CDataBase"}) {
    WriteBytes(basic / (std::string(db) + ".dat"), gdw::MakeDatabaseDat({gdw::NumberTypeData(1, 1)}));
    WriteBytes(basic / (std::string(db) + ".project"), gdw::MakeDatabaseProject({gdw::NumberTypeDef("T", 1, 1)}));
  }
  Game_CommonEvent e;
  e.trigger = 0x03;
  e.conditionVariable = Variable(19);
  e.conditionValue = 0;
  e.commands = commands;
  e.commands.push_back(Command({0}));
  WriteBytes(basic / "CommonEvent.dat", gdw::MakeCommonEventFile({e}));
}

// The same game whose event sets the variables and shows the window pictures.
void WriteGradientGame(const fs::path& folder, const std::vector<Game_EventCommand>& setUp,
                       const std::vector<GradientPicture>& pictures) {
  std::vector<Game_EventCommand> commands = setUp;
  for (size_t i = 0; i < pictures.size(); ++i)
    commands.push_back(ShowWindowPicture(static_cast<int32_t>(i + 1), pictures[i]));
  commands.push_back(Command({180, 100000}));
  WriteOneEventGame(folder, commands);
}

// A placement's truncation toward zero, held to the int range.
int64_t TruncHeld(double v) {
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int64_t>(v);
}

// The screen the pictures leave on a black screen by the gradient rule, one picture over the one
// before: a top-left anchored box from its position to the position plus the zoomed size,
// rounded half up; n = its length bands one pixel each from the near edge, band i in
// start - i * (start - end) / n, then the end colour from the last band to the far edge.
std::vector<uint32_t> GradientScreen(const std::vector<GradientPicture>& pictures) {
  std::vector<uint32_t> screen(640 * 480, 0);
  for (const GradientPicture& g : pictures) {
    const bool vertical = g.code[5] == 'Y';
    const double zx = g.zoomMode == 1 ? 100 : g.zoom, zy = g.zoomMode == 2 ? 100 : g.zoom;
    const int64_t l = g.x, t = g.y;
    const int64_t r = TruncHeld(g.x + 10000.0 + static_cast<double>(g.width) * zx / 100 + 0.5) - 10000;
    const int64_t b = TruncHeld(g.y + 10000.0 + static_cast<double>(g.height) * zy / 100 + 0.5) - 10000;
    const int64_t a = vertical ? t : l, z = vertical ? b : r, n = z - a;
    int64_t start[3], end[3];
    for (int k = 0; k < 3; ++k) {
      start[k] = std::min((g.code[7 + k] - '0') * 29, 255);
      end[k] = std::min((g.code[11 + k] - '0') * 29, 255);
    }
    for (int64_t y = std::max<int64_t>(t, 0); y < std::min<int64_t>(b, 480); ++y)
      for (int64_t x = std::max<int64_t>(l, 0); x < std::min<int64_t>(r, 640); ++x) {
        const int64_t i = (vertical ? y : x) - a;
        uint32_t rgb = 0;
        for (int k = 0; k < 3; ++k)
          rgb = rgb << 8 | static_cast<uint32_t>(i >= n - 1 ? end[k] : start[k] - (i * (start[k] - end[k])) / n);
        screen[static_cast<size_t>(y * 640 + x)] = rgb;
      }
  }
  return screen;
}

// A PNG's pixels as 0xRRGGBB, row by row; empty when it does not read.
std::vector<uint32_t> ReadPngPixels(const fs::path& file, int* width, int* height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return {};
  *width = static_cast<int>(image.width), *height = static_cast<int>(image.height);
  std::vector<uint32_t> px(bytes.size() / 3);
  for (size_t i = 0; i < px.size(); ++i)
    px[i] = static_cast<uint32_t>(bytes[3 * i] << 16 | bytes[3 * i + 1] << 8 | bytes[3 * i + 2]);
  return px;
}

// Gradients 2^31 - 1 wide and high and 65,536 wide at 65,536 % (sizes and zoom from variables),
// each placed so that a change of its colour falls on the screen, and two of ordinary size: each
// renderer ends its frames (the timeout only turns a hang into a failure) and shows the rule's
// pixels.
class GameGradients : public GameRun {
 protected:
  void PlayTiledWindow(const std::vector<const char*>& renderers, const std::string& env, int limit);
  // Each run of Game ends within `limit` seconds or is taken for a hang.
  void Play(const std::vector<const char*>& renderers, const std::string& env, int limit) {
    auto stepAt = [](int32_t middle, int64_t n) { return static_cast<int32_t>(middle - (100 * n + 254) / 255); };
    const int64_t huge = INT32_MAX, zoomed = 42949673;  // 65,536 x 655.36, rounded half up
    const std::vector<GradientPicture> pictures = {
        {"<GRADX-999-000>", stepAt(320, huge), 0, INT32_MAX, 100, 100, 0},
        {"<GRADX-909-090>", stepAt(300, zoomed), 110, 65536, 100, 65536, 2},
        {"<GRADY-099-900>", 560, stepAt(240, huge), 60, INT32_MAX, 100, 1},
        {"<GRADX-159-804>", 40, 300, 200, 60, 100, 0},
        {"<GRADY-333-717>", 300, 250, 100, 150, 100, 0},
    };
    // The sizes and the zoom as the game's variables: 2^31 - 1 is 65,535 x 32,768 + 32,767.
    const std::vector<Game_EventCommand> setUp = {SetVariable(0, 65535, 32768, 2),
                                                  SetVariable(0, Variable(0), 32767, 0), SetVariable(1, 65536, 0, 0)};
    std::vector<GradientPicture> shown = pictures;
    shown[0].width = shown[2].height = Variable(0);
    shown[1].zoom = Variable(1);
    WriteGradientGame(root_ / "game", setUp, shown);
    const std::vector<uint32_t> want = GradientScreen(pictures);
    for (const char* renderer : renderers) {
      SCOPED_TRACE(renderer);
      const fs::path shot = root_ / (std::string(renderer) + ".png"), report = root_ / (std::string(renderer) + ".json");
      const Result r = Run(root_,
                           std::string("-f game --fast --frames 6 --renderer ") + renderer + " --shot 6 '" +
                               shot.string() + "' --report '" + report.string() + "'",
                           env, limit);
      ASSERT_EQ(r.status, 0) << r.out;
      std::ifstream in(report);
      const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_NE(json.find(std::string("\"renderer\":\"") + renderer + "\""), std::string::npos)
          << "the run did not draw on " << renderer;
      EXPECT_NE(json.find("\"normal\":[2147483647,65536,"), std::string::npos) << json.substr(0, 200);
      int w = 0, h = 0;
      const std::vector<uint32_t> got = ReadPngPixels(shot, &w, &h);
      ASSERT_EQ(w, 640);
      ASSERT_EQ(h, 480);
      int wrong = 0;
      for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
          const uint32_t g = got[static_cast<size_t>(y * 640 + x)], e = want[static_cast<size_t>(y * 640 + x)];
          if (g != e && ++wrong <= 5)
            ADD_FAILURE() << "at " << x << "," << y << std::hex << ": " << g << ", not " << e;
        }
      EXPECT_EQ(wrong, 0);
    }
  }
};

TEST_F(GameGradients, OnTheSoftwareRendererHeadless) {
  Play({"software"}, "SDL_VIDEODRIVER=dummy", 300);
  PlayTiledWindow({"software"}, "SDL_VIDEODRIVER=dummy", 300);
}

// A tiled window picture 23,000 x 23,000 from variables, its skin nine flat cells of 16 x 16: the
// tiled fill of each part has almost 2,048 tiles a side, and the screen, inside its centre, shows
// the centre cell's colour all over. Each renderer ends its frames.
void GameGradients::PlayTiledWindow(const std::vector<const char*>& renderers, const std::string& env, int limit) {
  const fs::path& root = root_;
  auto cell = [](int n) { return vztest::Rgba{20 + n * 25, 200 - n * 20, 40 + (n % 3) * 60}; };
  std::vector<vztest::Rgba> px;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x) px.push_back(cell(y / 16 * 3 + x / 16));
  const std::string bmp = vztest::BmpBytes(48, 48, px);
  WriteGradientGame(root / "game", {SetVariable(0, 23000, 0, 0)},
                    {{"skin.bmp", -100, -100, Variable(0), Variable(0), 100, 0, true}});
  WriteBytes(root / "game" / "Data" / "skin.bmp", std::vector<uint8_t>(bmp.begin(), bmp.end()));
  const vztest::Rgba c = cell(4);
  const uint32_t want = static_cast<uint32_t>(c.r << 16 | c.g << 8 | c.b);
  for (const char* renderer : renderers) {
    SCOPED_TRACE(renderer);
    const fs::path shot = root / (std::string(renderer) + "-tiled.png");
    const Result r = Run(
        root, std::string("-f game --fast --frames 6 --renderer ") + renderer + " --shot 6 '" + shot.string() + "'",
        env, limit);
    ASSERT_EQ(r.status, 0) << r.out;
    int w = 0, h = 0;
    const std::vector<uint32_t> got = ReadPngPixels(shot, &w, &h);
    ASSERT_EQ(got.size(), size_t{640 * 480});
    EXPECT_EQ(std::count(got.begin(), got.end(), want), 640 * 480);
  }
}

// The hardware back ends draw in the window's GL context, which the dummy video driver lacks: on
// an X server of its own (Xvfb); without a display the test skips.
TEST_F(GameGradients, OnTheHardwareBackEndsOnADisplay) {
  const char* display = std::getenv("DISPLAY");
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (!display || !*display || (driver && std::string(driver) == "dummy")) GTEST_SKIP() << "needs a display";
  Play({"d3d11", "d3d9"}, std::string("DISPLAY=") + display + " SDL_VIDEODRIVER=x11", 300);
  PlayTiledWindow({"d3d11", "d3d9"}, std::string("DISPLAY=") + display + " SDL_VIDEODRIVER=x11", 300);
}

TEST_F(GameRun, NoGameIsOneLineAndAnError) {
  fs::create_directories(root_ / "empty");
  fs::create_directories(root_ / "nodat" / "Data");
  // A game whose archive was cut short (a download that stopped half-way): named as the archive.
  fs::create_directories(root_ / "cut");
  std::vector<tavo::Node> data;
  ASSERT_TRUE(tavo::ReadFolder((fs::path(DEMO_GAME_DIR) / "Data").string(), &data));
  ASSERT_TRUE(tavo::WriteFile((root_ / "cut" / "Data.tavo").string(), data, tavo::Options()));
  fs::resize_file(root_ / "cut" / "Data.tavo", fs::file_size(root_ / "cut" / "Data.tavo") / 2);
  const std::string cut = fs::canonical(root_ / "cut").string();
  struct Case {
    fs::path cwd;
    std::string args;
    std::string said;
  } cases[] = {
      {root_, "-f empty --frames 3",
       "Game: Error: No game in \"empty\" (no \"Data/\" folder and no \"Data.tavo\" archive)\n"},
      {root_ / "empty", "--frames 3",
       "Game: Error: No game in \"" + fs::canonical(root_ / "empty").string() +
           "\" (no \"Data/\" folder and no \"Data.tavo\" archive); name its folder with -f FOLDER\n"},
      {root_, "-f nodat --frames 3",
       "Game: Read Error: Cannot read Data/BasicData/Game.dat in \"nodat\" (error log: " +
           fs::canonical(root_ / "nodat").string() + "/Game_ErrorLog.txt)\n"},
      {root_, "-f missing --frames 3", "Game: Error: The game folder \"missing\" does not exist\n"},
      {root_, "-f cut/Data.tavo --frames 3", "Game: Error: The game folder \"cut/Data.tavo\" is a file, not a folder\n"},
      {root_, "-f cut --frames 3",
       "Game: Read Error: The archive " + cut + "/Data.tavo of the game in \"cut\" is cut short or damaged: put a good "
       "copy back, or install the game again (error log: " + cut + "/Game_ErrorLog.txt)\n"},
  };
  for (const Case& c : cases) {
    Result r = Run(c.cwd, c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_EQ(r.out, c.said) << c.args;
  }
  EXPECT_FALSE(fs::exists(root_ / "empty" / "Log.txt"));
}

// A game folder named with "\" where its name has none is no folder: the start refuses it, and
// nothing of what the game's links lead to is read or written. Folders whose own names hold "\"
// (leading, trailing, doubled, or "g\.\h" beside "g/h") are game folders like any other and play.
TEST_F(GameRun, BackslashesInTheGameFolderAreCharactersOfItsName) {
  const fs::path out = root_ / "out", game = root_ / "Par" / "G";
  fs::create_directories(out / "saves");
  std::ofstream(out / "settings.ini") << "outside settings\r\n";
  const auto ship = [&](const fs::path& folder) {
    fs::remove(folder / "Game.ini");
    fs::create_symlink(fs::relative(out / "settings.ini", folder), folder / "Game.ini");
    if (!fs::exists(fs::symlink_status(folder / "Save"))) fs::create_symlink(fs::relative(out / "saves", folder), folder / "Save");
  };
  const auto outside = [&] {
    std::ifstream in(out / "settings.ini", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {}) + (fs::is_empty(out / "saves") ? "" : " and saves");
  };
  MakeGame(game);
  ship(game);
  const struct {
    fs::path cwd;
    std::string spelling;
  } refused[] = {{root_ / "Par", "G\\"},  {root_ / "Par", "G\\\\"}, {root_ / "Par", "G/\\"},
                 {root_ / "Par", "G\\."}, {root_, "PAR/G\\"},        {root_, "Par\\G"},
                 {game, ".\\"},           {game, "\\"},              {game / "Data", "..\\"}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.spelling + " from " + c.cwd.string());
    Result r = Run(c.cwd, "-f '" + c.spelling + "' --frames 3");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out, "Game: Error: The game folder \"" + c.spelling + "\" does not exist\n");
    EXPECT_EQ(outside(), "outside settings\r\n");
  }
  fs::create_directories(root_ / "g" / "h");
  for (const std::string name : {"\\lead", "trail\\", "a\\\\b", "g\\.\\h"}) {
    SCOPED_TRACE(name);
    MakeGame(root_ / name);
    ship(root_ / name);
    const bool inside = name == "g\\.\\h";  // unpacked from an archive and entered
    Result r = inside ? Run(root_ / name, "--frames 3") : Run(root_, "-f '" + name + "' --frames 3");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root_ / name / "Game.ini")));
    EXPECT_EQ(outside(), "outside settings\r\n");
  }
  for (const char* twin : {"lead", "trail", "a/b", "g/h"}) EXPECT_FALSE(fs::exists(root_ / twin / "Game.ini")) << twin;
}

TEST_F(GameRun, ArgumentsAreCheckedAndHelpEndsWell) {
  MakeGame(root_ / "game");
  Result help = Run(root_, "--help");
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"  -f FOLDER", "  --key TEXT", "  --frames N", "  --version", "  --help"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  // The version, as players and packagers ask for it: one line, status 0, wherever it is given.
  for (const char* args : {"--version", "-f game --version", "--version --bogus"}) {
    const Result version = Run(root_, args);
    EXPECT_EQ(version.status, 0) << args;
    EXPECT_EQ(version.out, "Game (VuZor Player) 0.1.0\n") << args;
  }
  struct Case {
    std::string args;
    std::string said;
  } cases[] = {{"-f game --frames abc", "--frames needs a count of frames: abc"},
               {"-f game --frames -1", "--frames needs a count of frames: -1"},
               {"-f game --frames 5x", "--frames needs a count of frames: 5x"},
               {"-f game --frames", "--frames needs a count of frames"},
               {"-f game --bogus", "unknown argument: --bogus"},
               {"-f game --key", "--key needs a value"},
               {"-f game --renderer opengl", "--renderer needs software, d3d11 or d3d9: opengl"},
               {"-f", "-f needs a folder"},
               // A number past what a count holds, for every option that takes one.
               {"-f game --frames 99999999999999999999",
                "--frames needs a count of frames: 99999999999999999999 is past the largest, 9223372036854775807"},
               {"-f game --shot 9223372036854775808 a.png",
                "--shot needs a frame (from 1) and an OUT.png: 9223372036854775808 is past the largest, 9223372036854775807"},
               {"-f game --report-at 99999999999999999999 a.json",
                "--report-at needs a frame (from 1) and a FILE: 99999999999999999999 is past the largest, 9223372036854775807"},
               // Digits only: none at all, no blank before them, no sign.
               {"-f game --frames ''", "--frames needs a count of frames: "},
               {"-f game --frames ' 5'", "--frames needs a count of frames:  5"},
               {"-f game --frames +5", "--frames needs a count of frames: +5"},
               {"-f game --shot ' 3' a.png", "--shot needs a frame (from 1) and an OUT.png:  3"},
               // Another option where a value belongs: never taken as the value.
               {"--shot 10 -f game",
                "--shot needs a frame (from 1) and an OUT.png, not the option -f (a name that begins with \"-\" is written ./-f)"},
               {"-f game --shot --fast a.png", "--shot needs a frame (from 1) and an OUT.png, not the option --fast"},
               {"-f --frames 3", "-f needs a folder, not the option --frames (a name that begins with \"-\" is written ./--frames)"},
               {"-f game --frames --fast", "--frames needs a count of frames, not the option --fast"},
               {"-f game --report -h", "--report needs a file, not the option -h (a name that begins with \"-\" is written ./-h)"},
               {"-f game --save-path --hashes",
                "--save-path needs a folder, not the option --hashes (a name that begins with \"-\" is written ./--hashes)"},
               {"-f game --input --fast", "--input needs a file, not the option --fast (a name that begins with \"-\" is written ./--fast)"},
               {"-f game --key --fast", "--key needs a value, not the option --fast (a key that begins with \"-\" is written --key=--fast)"}};
  for (const Case& c : cases) {
    Result r = Run(root_, c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(r.out.rfind("Game: " + c.said + "\nusage: Game", 0), 0u) << c.args << "\n" << r.out;
  }
  // The largest count is one, and a value that only looks like an option is one when written so.
  fs::create_directories(root_ / "-f");
  const Result largest = Run(root_, "-f game --frames 2 --shot 9223372036854775807 ./-f/a.png --key=--fast");
  EXPECT_EQ(largest.status, 1) << largest.out;
  EXPECT_NE(largest.out.find("before frame 9223372036854775807: ./-f/a.png is not written"), std::string::npos) << largest.out;
  for (const char* frames : {"abc", "99999999999999999999"}) {
    const Result env = Run(root_, "-f game", std::string("SDL_VIDEODRIVER=dummy VZ_GAME_FRAMES=") + frames);
    EXPECT_EQ(env.status, 1) << frames;
    EXPECT_EQ(env.out.rfind(std::string("Game: VZ_GAME_FRAMES is not a count of frames: ") + frames, 0), 0u) << env.out;
  }
  const Result blank = Run(root_, "-f game", "SDL_VIDEODRIVER=dummy VZ_GAME_FRAMES=' 7'");
  EXPECT_EQ(blank.status, 1);
  EXPECT_EQ(blank.out.rfind("Game: VZ_GAME_FRAMES is not a count of frames:  7", 0), 0u) << blank.out;
}

// Memory running short anywhere in a frame's step, outside the commands too (the map, the windows,
// the drawing, a transfer): the step ends, reported, and the game goes on with its next frames.
// The steps after frames 20 to 139 each fail one allocation, the first to the 120th, on the title
// screen and, after the decide key, on the way into the village.
TEST_F(GameRun, AFrameStepShortOfMemoryEndsAloneAndTheGameGoesOn) {
  MakeGame(root_ / "game");
  std::ofstream(root_ / "keys.txt") << "# New game\n50-51 ok\n";
  Result r = Run(root_, "-f game --fast --frames 150 --input keys.txt --report out.json",
                 "SDL_VIDEODRIVER=dummy LANG=C.UTF-8 LC_ALL=C.UTF-8 VZ_FAIL_PASSES=20:120", 300,
                 FAILING_ALLOCATION_GAME_PATH);
  ASSERT_EQ(r.status, 0) << r.out;
  auto count = [](const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
    return n;
  };
  const size_t failed = count(r.out, "FailingAllocationGame: allocation ");
  EXPECT_GT(failed, 10u) << r.out;
  std::ifstream in(root_ / "out.json");
  const std::string report((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(report.rfind("{\"frames\":150,", 0), 0u) << report;
  EXPECT_NE(report.find("\"map\":{\"id\":1,"), std::string::npos) << "the party reached the village";
  EXPECT_GE(count(report, "The rest of this frame could not get memory"), 1u) << report;
}

// Automated play on the demo game: the frame hashes are the same from run to run, keys from a
// script move the player, a report and screenshots are written, and "Game.ini" lands in the
// save folder when one is given.
TEST_F(GameRun, AutomatedPlayIsRepeatableAndReports) {
  MakeGame(root_ / "game");
  // An older report, longer than the new one, is written over whole.
  std::ofstream(root_ / "first.json") << std::string(100000, 'x');
  const std::string base = "-f game --fast --frames 120 --hashes ";
  Result first = Run(root_, base + "--report first.json --report-at 60 middle.json --shot 120 shot.png");
  Result second = Run(root_, base + "--report second.json");
  ASSERT_EQ(first.status, 0) << first.out;
  ASSERT_EQ(second.status, 0) << second.out;
  EXPECT_EQ(first.out, second.out);
  size_t lines = 0;
  for (char c : first.out) lines += c == '\n';
  EXPECT_EQ(lines, 120u) << first.out;  // --fast draws every frame
  EXPECT_EQ(first.out.rfind("1 ", 0), 0u);
  EXPECT_NE(first.out.find("\n120 "), std::string::npos);
  auto read = [&](const char* name) {
    std::ifstream in(root_ / name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string report = read("first.json");
  EXPECT_EQ(report.rfind("{\"frames\":120,\"variables\":", 0), 0u) << report;
  EXPECT_EQ(vztest::WithoutThreadsOutsideTheWall(report), vztest::WithoutThreadsOutsideTheWall(read("second.json")));
  EXPECT_EQ(read("middle.json").rfind("{\"frames\":60,\"variables\":", 0), 0u) << read("middle.json");
  EXPECT_EQ(read("shot.png").rfind("\x89PNG\r\n\x1a\n", 0), 0u);
  EXPECT_TRUE(fs::exists(root_ / "game" / "Game.ini"));
  // Behind the kernel's wall, where the kernel has one: the files named for output are written
  // there in place, nothing beside them.
  if (syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) > 0) {
    EXPECT_NE(report.find(",\"wall\":\"up: Landlock "), std::string::npos) << report;
  }
  for (const auto& entry : fs::directory_iterator(root_))
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  // The title's music (MIDI) and its sounds load without an error report.
  EXPECT_NE(report.find(",\"reports\":[]}"), std::string::npos) << report;
  // The player starts where the system database's type 7 says (map 0 at tile (10, 7); three
  // columns, the fewest that name a start), in half tiles.
  EXPECT_NE(report.find("\"map\":{\"id\":0,\"player\":{\"id\":-2,\"x\":20,\"y\":14,"), std::string::npos)
      << report;

  // The same run with the decide key pressed on the title's menu: "New game" transfers the party
  // to the village.
  std::ofstream(root_ / "keys.txt") << "# New game\n50-51 ok\n";
  fs::create_directories(root_ / "saves");
  Result moved = Run(root_, base + "--input keys.txt --report moved.json --save-path saves");
  ASSERT_EQ(moved.status, 0) << moved.out;
  EXPECT_NE(moved.out, first.out);
  EXPECT_NE(report.find("\"map\":{\"id\":0,"), std::string::npos) << report;
  EXPECT_NE(read("moved.json").find("\"map\":{\"id\":1,"), std::string::npos) << read("moved.json");
  EXPECT_NE(read("moved.json").find(",\"reports\":[]}"), std::string::npos) << read("moved.json");
  EXPECT_TRUE(fs::exists(root_ / "saves" / "Game.ini"));

  const struct {
    std::string args, said;
  } bad[] = {{"-f game --shot 0 a.png", "--shot needs a frame (from 1) and an OUT.png: 0"},
             {"-f game --report", "--report needs a file"},
             {"-f game --report-at 5", "--report-at needs a frame (from 1) and a FILE"},
             {"-f game --input", "--input needs a file"}};
  for (const auto& c : bad) {
    Result r = Run(root_, c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(r.out.rfind("Game: " + c.said + "\n", 0), 0u) << r.out;
  }
  Result folder = Run(root_, "-f game --frames 1 --input saves");
  EXPECT_EQ(folder.status, 1);
  EXPECT_NE(folder.out.find("saves: is a folder"), std::string::npos) << folder.out;
}

// A game folder that ships links at the names the player gives --shot, --report and --report-at
// (to a file outside, to nowhere) has each file written at the name typed, the link replaced, with
// the kernel's wall and without; what the links lead to is untouched and nothing appears outside.
// A folder link of the game's on the way, a pipe at the name and a folder that exists only in
// another letter case are refused before the game starts, the line naming the path as typed; the
// pipe is never opened for writing. A file that cannot be made where named ends the run with an
// error status.
TEST_F(GameRun, OutputFilesAreWrittenAtTheNamesTypedNeverThroughTheGamesLinks) {
  MakeGame(root_ / "game");
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "victim.txt") << "victim";
  // Each entry's name and its first bytes.
  auto listing = [](const fs::path& folder) {
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      std::ifstream in(entry.path(), std::ios::binary);
      char start[16] = {};
      in.read(start, sizeof start);
      entries.push_back(entry.path().filename().string() + ": " + std::string(start, size_t(in.gcount())));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
  };
  auto read = [&](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::vector<std::string> before = listing(outside);
  for (const char* env : {"SDL_VIDEODRIVER=dummy", "SDL_VIDEODRIVER=dummy VZ_FILE_WALL=off"}) {
    SCOPED_TRACE(env);
    fs::create_symlink(outside / "victim.txt", root_ / "game/shot.png");
    fs::create_symlink(outside / "made.json", root_ / "game/rep.json");
    fs::create_symlink(outside / "victim.txt", root_ / "game/at.json");
    const Result r = Run(root_, "-f game --fast --frames 3 --shot 2 game/shot.png --report game/rep.json --report-at 1 game/at.json", env);
    EXPECT_EQ(r.status, 0) << r.out;
    for (const char* name : {"shot.png", "rep.json", "at.json"}) EXPECT_FALSE(fs::is_symlink(root_ / "game" / name)) << name;
    EXPECT_EQ(read(root_ / "game/shot.png").rfind("\x89PNG\r\n\x1a\n", 0), 0u);
    EXPECT_EQ(read(root_ / "game/rep.json").rfind("{\"frames\":3,", 0), 0u) << read(root_ / "game/rep.json");
    EXPECT_EQ(read(root_ / "game/at.json").rfind("{\"frames\":1,", 0), 0u) << read(root_ / "game/at.json");
    EXPECT_EQ(listing(outside), before);
    for (const char* name : {"shot.png", "rep.json", "at.json"}) fs::remove(root_ / "game" / name);
  }

  fs::create_directory_symlink(outside, root_ / "game/Shots");
  ASSERT_EQ(mkfifo((root_ / "game/pipe.json").c_str(), 0644), 0);
  fs::create_directories(root_ / "out/plain");
  std::ofstream(root_ / "out/e.png") << "kept";
  // A reader waits on the pipe, so that an open for writing would go through, and would be seen.
  const int reader = open((root_ / "game/pipe.json").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, (root_ / "game/pipe.json").c_str(), IN_CLOSE_WRITE | IN_MODIFY), 0);
  const struct {
    std::string options, said;
  } refused[] = {
      {"--shot 1 game/Shots/a.png", "game/Shots/a.png: a folder on the way is a link in the game's folders"},
      {"--report-at 1 game/pipe.json", "game/pipe.json: it is not a regular file"},
      {"--report OUT/PLAIN/r.json", "OUT/PLAIN/r.json: its folder does not exist"},
      // A path ending in "/" names a folder, as the system reads it: no file is written without it.
      {"--shot 1 out/e.png/", "out/e.png/: Not a directory: the path ends in \"/\""},
      {"--report out/plain/n.json/", "out/plain/n.json/: Not a directory: the path ends in \"/\""},
  };
  for (const auto& c : refused) {
    const Result r = Run(root_, "-f game --fast --frames 3 " + c.options);
    EXPECT_EQ(r.status, 1) << c.options;
    EXPECT_EQ(r.out, "Game: cannot write " + c.said + "\n");
  }
  char events[4096];
  EXPECT_LT(::read(watch, events, sizeof events), 0) << "the pipe was opened for writing";
  char byte;
  EXPECT_LE(::read(reader, &byte, 1), 0);
  close(watch);
  close(reader);
  EXPECT_TRUE(fs::is_fifo(root_ / "game/pipe.json"));
  EXPECT_TRUE(fs::is_empty(root_ / "out/plain"));
  EXPECT_EQ(read(root_ / "out/e.png"), "kept");
  EXPECT_EQ(listing(outside), before);

  const Result r = Run(root_, "-f game --fast --frames 3 --report /proc/self/vz-report.json");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Game: cannot write /proc/self/vz-report.json\n");
}

// A shot or a report whose frame the run never reaches (past --frames, or after the game quit) is
// no file at all, with the kernel's wall and without: the run says which and ends with status 1,
// as for an output that cannot be written. One whose frame came is written whole as ever.
TEST_F(GameRun, AnOutputWhoseFrameNeverComesIsNotMadeAndFailsTheRun) {
  MakeGame(root_ / "game");
  for (const char* env : {"SDL_VIDEODRIVER=dummy", "SDL_VIDEODRIVER=dummy VZ_FILE_WALL=off"}) {
    SCOPED_TRACE(env);
    const Result r = Run(root_, "-f game --fast --frames 5 --shot 10 x.png --report-at 10 r.json --report-at 5 five.json", env);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Game: the run ended after frame 5, before frame 10: x.png is not written\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Game: the run ended after frame 5, before frame 10: r.json is not written\n"), std::string::npos)
        << r.out;
    EXPECT_FALSE(fs::exists(root_ / "x.png"));
    EXPECT_FALSE(fs::exists(root_ / "r.json"));
    std::ifstream five(root_ / "five.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(five), {}).rfind("{\"frames\":5,", 0), 0u);
    fs::remove(root_ / "five.json");
  }
  // The title's Quit, long before frame 2000.
  std::ofstream(root_ / "quit.keys") << "90-93 down\n100-103 down\n110-113 ok\n";
  const Result r = Run(root_, "-f game --fast --frames 3000 --input quit.keys --shot 2000 late.png");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find(", before frame 2000: late.png is not written\n"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(root_ / "late.png"));
}

// "Start" is 1 in "Game.ini" while a start is under way: a start that died there leaves it, and
// the next start says so once and starts in a window; a clean start writes it back to 0.
TEST_F(GameRun, AStartThatDiedIsNamedOnTheNextStartOnce) {
  MakeGame(root_ / "game");
  const fs::path ini = root_ / "game" / "Game.ini";
  std::ofstream(ini, std::ios::binary) << "[DEFAULT]\r\r\nStart=1\r\nWindowModeFlag=0\r\n";
  auto read = [&] {
    std::ifstream in(ini, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // In English, as the demo asks for its messages.
  const std::string env = "SDL_VIDEODRIVER=dummy LANG=C LC_ALL=C";
  const std::string said = "Starting up, initializing system: A failed start-up was detected last time.";
  Result first = Run(root_, "-f game --frames 3", env);
  EXPECT_EQ(first.status, 0) << first.out;
  EXPECT_NE(first.out.find(said), std::string::npos) << first.out;
  EXPECT_NE(read().find("\r\nStart=0\r\n"), std::string::npos) << read();
  EXPECT_NE(read().find("\r\nWindowModeFlag=1\r\n"), std::string::npos) << read();
  Result second = Run(root_, "-f game --frames 3", env);
  EXPECT_EQ(second.status, 0) << second.out;
  EXPECT_EQ(second.out.find(said), std::string::npos) << second.out;
  // In software mode the marker is never written.
  std::ofstream(ini, std::ios::binary) << "[DEFAULT]\r\r\nStart=0\r\nSoftModeFlag=1\r\n";
  EXPECT_EQ(Run(root_, "-f game --frames 3", env).status, 0);
  EXPECT_NE(read().find("\r\nStart=0\r\n"), std::string::npos) << read();
}

// A display number beyond the machine's displays starts on the display the library takes.
TEST_F(GameRun, ADisplayNumberBeyondTheDisplaysStillStarts) {
  MakeGame(root_ / "game");
  std::ofstream(root_ / "game" / "Game.ini", std::ios::binary) << "[DEFAULT]\r\r\nDisplay_Number=9\r\n";
  Result r = Run(root_, "-f game --frames 3 --shot 3 shot.png");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "");
  std::error_code e;
  EXPECT_GT(fs::file_size(root_ / "shot.png", e), 0u) << e.message();  // made empty at the start
}

// A write folder that cannot be made is one line naming it, and an error.
TEST_F(GameRun, AWriteFolderThatCannotBeMadeIsOneLine) {
  MakeGame(root_ / "game");
  std::ofstream(root_ / "file") << "x";
  Result r = Run(root_, "-f game --frames 3 --save-path file/saves", "SDL_VIDEODRIVER=dummy LANG=C.UTF-8");
  EXPECT_EQ(r.status, 1);
  const std::string folder = fs::canonical(root_).string();
  EXPECT_EQ(r.out, "Game: Error: Cannot make the folder \"" + folder + "/file/saves/\" for the player's options, saves and "
                   "screenshots: \"" + folder + "/file\" cannot be made (Not a directory)\n");
  // A missing one is made, with its parents.
  r = Run(root_, "-f game --frames 3 --save-path new/deeper/saves");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(fs::exists(root_ / "new" / "deeper" / "saves" / "Game.ini"));
}

// A start by the game's own restart goes on with the count the restart carried in its environment:
// a game that wrote nearly all it may before it may write no more after; a start without it writes.
TEST_F(GameRun, AStartGoesOnWithTheCountTheRestartCarried) {
  WriteOneEventGame(root_ / "game", {Command({122, 3000001, 0, 0}, {"written"}),
                                     Command({122, 3000001, 0x600, 0}, {"out.txt"})});
  const std::string nearlyAll = std::to_string((int64_t{2} << 30) - 100);
  Result r = Run(root_, "-f game --frames 3", "SDL_VIDEODRIVER=dummy LANG=C.UTF-8 VZ_GAME_WRITTEN=" + nearlyAll);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("[File] out.txt is not written: it would pass what a game may write (2048 MiB)."),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(fs::exists(root_ / "game" / "out.txt"));
  // The player keeps its floor free: on a disk short of it nothing a game writes lands.
  struct statvfs disk {};
  ASSERT_EQ(statvfs(root_.c_str(), &disk), 0);
  const uint64_t floor = std::min<uint64_t>(disk.f_blocks * disk.f_frsize / 100 * 15, uint64_t{4} << 30);
  if (disk.f_bavail * disk.f_frsize < floor + (uint64_t{1} << 30)) GTEST_SKIP() << "the disk is short of the floor";
  r = Run(root_, "-f game --frames 3", "SDL_VIDEODRIVER=dummy LANG=C.UTF-8");
  EXPECT_EQ(r.status, 0) << r.out;
  std::ifstream in(root_ / "game" / "out.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "written");
}

// In test play the library's log goes where the player writes its files, from its first line: the
// game folder, or the folder --save-path names; never the current folder. Outside test play there
// is none.
TEST_F(GameRun, TestPlayWritesTheLibrarysLogIntoTheWriteFolder) {
  MakeGame(root_ / "game");
  fs::create_directories(root_ / "cwd");
  const fs::path places[] = {root_ / "game", root_ / "saves", root_ / "cwd"};
  const struct {
    std::string args;
    int at;  // the place the log goes to, -1 none
  } cases[] = {{"-f ../game --frames 3 Test_Of_Main", 0},
               {"-f ../game --frames 3 Test_Of_Main --save-path ../saves", 1},
               {"-f ../game --frames 3", -1}};
  for (const auto& c : cases) {
    for (const fs::path& p : places) fs::remove(p / "Log.txt");
    Result r = Run(root_ / "cwd", c.args);
    EXPECT_EQ(r.status, 0) << c.args << "\n" << r.out;
    for (int i = 0; i < 3; ++i) {
      std::ifstream in(places[i] / "Log.txt", std::ios::binary);
      const std::string log(std::istreambuf_iterator<char>(in), {});
      EXPECT_EQ(in.is_open(), i == c.at) << c.args << ": " << places[i];
      // Its first line is the first thing the library did: open the file layer for "Game.dat".
      if (i == c.at) {
        EXPECT_EQ(log.rfind("\xEF\xBB\xBF" "0:ファイルアクセス処理の初期化...成功\r\n", 0), 0u) << log.substr(0, 200);
      }
    }
  }
}

// What starts Game as a player whose game folder may refuse files: as root, only without the
// capability that overrides a folder's permissions. Placed last in Run's environment.
std::string AsPlayer() { return geteuid() == 0 ? " setpriv --bounding-set -dac_override,-dac_read_search" : ""; }

// A user's files out of every game's reach, and links to them that a downloaded game (or its write
// folder, or a --save-path folder) ships at the names a start writes: whatever folder Game starts
// from, each of those files keeps its bytes and its mode, the one beside it named as a replace's
// leftover stays, and the link at the name of the test of whether a folder takes files stays too.
// A game folder that takes no files is not chosen as the write folder, which is then made below the
// user's data folder, here a link to another disk as dotfiles often make it.
TEST_F(GameRun, AStartTouchesNothingOutThroughTheLinksItsFoldersShip) {
  const fs::path home = root_ / "home", game = home / "Games" / "g", locked = home / "Games" / "ro";
  const fs::path saves = home / "saves", disk = root_ / "disk" / "share";
  MakeGame(game);
  MakeGame(locked);
  fs::create_directories(saves);
  fs::create_directories(disk);
  fs::create_directories(home / ".local");
  fs::create_symlink(disk, home / ".local" / "share");
  fs::create_directories(home / ".ssh");
  const std::vector<fs::path> mine = {home / ".bashrc", home / ".bashrc.tmp", home / ".ssh" / "authorized_keys",
                                      home / ".ssh" / "authorized_keys.tmp", home / "notes.txt", home / "notes.txt.tmp"};
  for (const fs::path& f : mine) {
    std::ofstream(f) << "the user's " << f.filename().string();
    fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write);
  }
  const auto ship = [&](const fs::path& folder) {
    for (const char* name : {".vz-write-probe", "Log.txt", "Game.ini"}) fs::remove(folder / name);
    const std::string up = fs::relative(home, folder).string();
    fs::create_symlink(up + "/.bashrc", folder / ".vz-write-probe");
    fs::create_symlink(home / ".ssh" / "authorized_keys", folder / "Log.txt");
    fs::create_symlink(up + "/notes.txt", folder / "Game.ini");
  };
  const std::string env = "SDL_VIDEODRIVER=dummy HOME='" + home.string() + "' XDG_DATA_HOME=" + AsPlayer();
  const std::string test = " --frames 3 Test_Of_Main";
  ship(locked);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  struct Unlock {
    fs::path folder;
    ~Unlock() { fs::permissions(folder, fs::perms::owner_all); }
  } unlock{locked};
  // The read-only game's write folder, made at a first start from each of several folders: one
  // the data folder's link lies below, or not.
  for (const fs::path& cwd : {home, home / ".local", home / "Games", fs::path("/")}) {
    SCOPED_TRACE("first start from " + cwd.string());
    fs::remove_all(disk / "vuzor");
    Result first = Run(cwd, "-f '" + locked.string() + "'" + test, env);
    ASSERT_EQ(first.status, 0) << first.out;
    ASSERT_TRUE(fs::is_directory(disk / "vuzor"));
  }
  std::vector<fs::path> made;
  for (const auto& entry : fs::directory_iterator(disk / "vuzor")) made.push_back(entry.path());
  ASSERT_EQ(made.size(), 1u);
  const fs::path xdg = home / ".local" / "share" / "vuzor" / made[0].filename();
  EXPECT_TRUE(fs::is_regular_file(xdg / "Game.ini"));

  const struct {
    fs::path folder;  // where the links are shipped
    std::string args;
  } cases[] = {{game, "-f '" + game.string() + "'" + test},
               {xdg, "-f '" + locked.string() + "'" + test},
               {saves, "-f '" + game.string() + "'" + test + " --save-path '" + saves.string() + "'"}};
  for (const auto& c : cases) {
    for (const fs::path& cwd : {fs::path("/"), home, home / "Games", c.folder}) {
      SCOPED_TRACE(c.args + " from " + cwd.string());
      ship(c.folder);
      Result r = Run(cwd, c.args, env);
      EXPECT_EQ(r.status, 0) << r.out;
      for (const fs::path& f : mine) {
        std::ifstream in(f);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's " + f.filename().string()) << f;
        EXPECT_EQ(fs::status(f).permissions(), fs::perms::owner_read | fs::perms::owner_write) << f;
      }
      EXPECT_TRUE(fs::is_symlink(c.folder / ".vz-write-probe"));
      EXPECT_TRUE(fs::is_regular_file(c.folder / "Game.ini"));
    }
  }
  // The read-only game folder was never the write folder.
  for (const char* name : {".vz-write-probe", "Log.txt", "Game.ini"}) EXPECT_TRUE(fs::is_symlink(locked / name)) << name;
}

// In test play with a write folder of its own, the library's log is written from its first line
// where that folder's root finds "Log.txt": another process that keeps putting a link to a file
// outside at that name has the link replaced, and the file it leads to stays as it was.
TEST_F(GameRun, TheLogNeverFollowsALinkPutAtItsName) {
  MakeGame(root_ / "game");
  fs::create_directories(root_ / "saves");
  std::ofstream(root_ / "outside.txt") << "theirs";
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const std::string log = (root_ / "saves" / "Log.txt").string(), spare = (root_ / "saves" / "spare").string();
    const std::string outside = (root_ / "outside.txt").string();
    while (!stop) {
      unlink(spare.c_str());
      if (symlink(outside.c_str(), spare.c_str()) == 0) rename(spare.c_str(), log.c_str());
    }
  });
  for (int run = 0; run < 3; ++run) {
    Result r = Run(root_, "-f game --frames 3 Test_Of_Main --save-path saves");
    EXPECT_EQ(r.status, 0) << r.out;
  }
  stop = true;
  swapper.join();
  std::ifstream in(root_ / "outside.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "theirs");
}

// Sets a byte of the settings of a copy's "Game.dat" (written plain by the demo's builder).
// Folder names Linux allows are game folders like any other, the game folder's own and those above
// it: a name that ends in "." (as Windows would drop it), and "*" or "?" anywhere in the path (as
// Windows would take them for patterns). Named with -f or started inside, each plays, and its
// saves land in it. A current folder that is gone is named as the system tells it.
TEST_F(GameRun, FolderNamesLinuxAllowsArePlayed) {
  const struct {
    std::string name;
    bool inside;  // started inside it, without -f
  } cases[] = {{"v1.0.", false}, {"v1.0.", true}, {"dots..", true}, {"a*b", false},
               {"q?x", true},     {"star*/inner", false}, {"any?/v2.", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + (c.inside ? " from inside" : ""));
    if (!fs::exists(root_ / c.name)) MakeGame(root_ / c.name);
    fs::remove(root_ / c.name / "Game.ini");
    const Result r = c.inside ? Run(root_ / c.name, "--frames 3") : Run(root_, "-f '" + c.name + "' --frames 3");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(fs::is_regular_file(root_ / c.name / "Game.ini")) << r.out;
  }
  // A pattern is no name: "a*b" is not "axb", nor "v1.0" "v1.0.".
  MakeGame(root_ / "axb");
  fs::remove_all(root_ / "a*b");
  Result r = Run(root_, "-f 'a*b' --frames 3");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Game: Error: The game folder \"a*b\" does not exist\n");
  MakeGame(root_ / "v1.0");
  fs::remove_all(root_ / "v1.0.");
  r = Run(root_, "-f v1.0. --frames 3");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Game: Error: The game folder \"v1.0.\" does not exist\n");
  // Started inside a folder removed since: named as the shell that started it knew it.
  const fs::path gone = root_ / "gone";
  fs::create_directories(gone);
  int st = -1;
  const std::string out = tooltest::RunCommand("cd '" + gone.string() + "' && rmdir '" + gone.string() +
                                                   "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " + GAME_PATH
                                                   + " --frames 3 2>&1",
                                               &st);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << out;
  EXPECT_EQ(out, "Game: Error: The game folder \"" + gone.string() + "\" does not exist\n");
}

void SetGameDatSetting(const fs::path& folder, size_t index, int8_t value) {
  const fs::path dat = folder / "Data" / "BasicData" / "Game.dat";
  std::string bytes;
  {
    std::ifstream in(dat, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(bytes.size(), 14 + index);
  ASSERT_EQ(bytes.substr(7, 2), "OM") << "a plain Game.dat";
  ASSERT_LT(index, static_cast<size_t>(static_cast<uint8_t>(bytes[10])));
  bytes[14 + index] = static_cast<char>(value);
  std::ofstream(dat, std::ios::binary) << bytes;
}

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Word `index` of the setting words of a plain "Game.dat": after its setting bytes, its strings
// and the two ints that say where string 2 is made from.
void SetGameDatWord(const fs::path& folder, size_t index, int16_t value) {
  const fs::path dat = folder / "Data" / "BasicData" / "Game.dat";
  std::string bytes = ReadAll(dat);
  ASSERT_EQ(bytes.substr(7, 2), "OM") << "a plain Game.dat";
  auto int32At = [&](size_t at) {
    int32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  size_t at = 10;
  at += 4 + static_cast<size_t>(int32At(at));
  const int32_t strings = int32At(at);
  at += 4;
  for (int32_t i = 0; i < strings; ++i) at += 4 + static_cast<size_t>(int32At(at));
  at += 8;
  ASSERT_LT(index, static_cast<size_t>(int32At(at)));
  at += 4 + 2 * index;
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
  std::ofstream(dat, std::ios::binary) << bytes;
}

// The start clears what earlier starts left in the error log, and keeps what it said itself
// before that: here that the game's data is of a newer editor than the player (it plays on).
TEST_F(GameRun, AStartKeepsWhatItSaidBeforeItClearedTheLog) {
  MakeGame(root_ / "newer");
  SetGameDatWord(root_ / "newer", 18, 999);
  std::ofstream(root_ / "newer" / "Game_ErrorLog.txt") << "said by an earlier start\r\n";
  const Result r = Run(root_, "-f newer --frames 3", "SDL_VIDEODRIVER=dummy LANG=C.UTF-8");
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string log = ReadAll(root_ / "newer" / "Game_ErrorLog.txt");
  EXPECT_EQ(log.find("said by an earlier start"), std::string::npos) << log;
  EXPECT_EQ(log.rfind("The version of Game.exe is older than the version of the edited", 0), 0u) << log;
  EXPECT_NE(r.out.find("(error log: " + fs::canonical(root_ / "newer").string() + "/Game_ErrorLog.txt)"),
            std::string::npos)
      << r.out;
}

// Every failure a player can meet is one line on standard error in the player's language (the
// locale's, as the game does not ask for English), with an error status when it ends the game: a
// damaged "Game.dat" (moved aside, and the line names where), the next start that finds it set
// aside, a map missing after "New game", no common events (the file named), no tile sets, a missing
// title music (the game goes on), no display.
TEST_F(GameRun, EveryFailureIsOneLineInThePlayersLanguage) {
  const std::string dummy = "SDL_VIDEODRIVER=dummy ";
  const std::string dat = "Data/BasicData/Game.dat";
  const std::string tiles = "Data/BasicData/TileSetData.dat";
  auto damage = [](const fs::path& game) {
    std::fstream f(game / "Data" / "BasicData" / "Game.dat", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(20);
    f << "not the bytes it was written with";
  };
  auto pack = [](const fs::path& game) {
    std::vector<tavo::Node> data;
    ASSERT_TRUE(tavo::ReadFolder((game / "Data").string(), &data));
    ASSERT_TRUE(tavo::WriteFile((game / "Data.tavo").string(), data, tavo::Options()));
    fs::remove_all(game / "Data");
  };
  // A version byte no reader knows.
  auto otherVersion = [](const fs::path& file) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(10);
    f.put(static_cast<char>(0xC0));
  };
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> prepare;
    std::string args, display;
    int status;
    std::vector<std::string> english, japanese;  // what the line holds ("@" the game folder)
  } cases[] = {
      {"damaged Game.dat", damage, "--frames 3", dummy, 1,
       {"Game: Read Error: The file @/" + dat + " may have been tampered with or damaged. It was renamed @/" + dat +
        ".broken. Put a good copy back, or install the game again. (error log: @/Game_ErrorLog.txt)\n"},
       {"Game: 読み込みエラー: ファイル @/" + dat + " が改竄されたか、破損している可能性があります。 ファイル名を @/" + dat +
        ".broken に変更しました。 正常なファイルに戻すか、ゲームを入れ直してください。 （エラーログ: @/Game_ErrorLog.txt）\n"}},
      // A file read from an archive is named in it: the archive stays as it is.
      {"damaged CommonEvent.dat in Data.tavo",
       [&](const fs::path& game) {
         fs::resize_file(game / "Data" / "BasicData" / "CommonEvent.dat", 40);
         pack(game);
       },
       "--frames 3", dummy, 1,
       {"Game: Read Error: The file BasicData/CommonEvent.dat in the archive @/Data.tavo may have been tampered with "
        "or damaged. Put a good copy back, or install the game again."},
       {"Game: 読み込みエラー: ファイル BasicData/CommonEvent.dat（アーカイブ @/Data.tavo の中）が改竄されたか、破損している"
        "可能性があります。 正常なファイルに戻すか、ゲームを入れ直してください。"}},
      // The tile sets are read once the title reset has set the scene running: a damaged one is told
      // as an error of the running game (its band and the error log), not in the read-error box,
      // and its line has the box's caption all the same.
      {"damaged TileSetData.dat",
       [](const fs::path& game) { fs::resize_file(game / "Data" / "BasicData" / "TileSetData.dat", 40); },
       "--frames 3", dummy, 1,
       {"Game: Read Error: The file @/" + tiles + " may have been tampered with or damaged. It was renamed @/" +
        tiles + ".broken. Put a good copy back, or install the game again. (error log: @/Game_ErrorLog.txt)"},
       {"Game: 読み込みエラー: ファイル @/" + tiles + " が改竄されたか、破損している可能性があります。 ファイル名を @/" +
        tiles + ".broken に変更しました。 正常なファイルに戻すか、ゲームを入れ直してください。 （エラーログ: @/Game_ErrorLog.txt）"}},
      {"set aside earlier",
       [&](const fs::path& game) {
         damage(game);
         Run(root_, "-f " + game.filename().string() + " --frames 3");
       },
       "--frames 3", dummy, 1,
       {"Game: Read Error: @/" + dat + " is missing: an earlier start found it damaged and set it aside as @/" + dat +
        ".broken.", "(error log: @/Game_ErrorLog.txt)\n"},
       {"Game: 読み込みエラー: @/" + dat + " がありません。以前の起動で破損が見つかったため、@/" + dat + ".broken に移してあります。",
        "（エラーログ: @/Game_ErrorLog.txt）\n"}},
      {"map missing after New game",
       [&](const fs::path& game) {
         fs::remove(game / "Data" / "MapData" / "Village.mps");
         std::ofstream(root_ / "newgame.txt") << "50-51 ok\n";
       },
       "--fast --frames 200 --input newgame.txt", dummy, 1,
       {"Game: Read Error: ", "Data/MapData/Village.mps"},
       {"Game: 読み込みエラー: ", "Data/MapData/Village.mps"}},
      {"title music missing", [](const fs::path& game) { fs::remove(game / "Data" / "BGM" / "Title.mid"); },
       "--fast --frames 100", dummy, 0, {"Game: ", "BGM/Title.mid", "(error log: @/Game_ErrorLog.txt)"},
       {"Game: ", "BGM/Title.mid", "（エラーログ: @/Game_ErrorLog.txt）"}},
      // Without tile sets no map can be shown: a missing file is named, and a map whose tile set
      // the file does not hold (it is of a version the reader does not know) says so.
      {"no CommonEvent.dat", [](const fs::path& game) { fs::remove(game / "Data" / "BasicData" / "CommonEvent.dat"); },
       "--frames 3", dummy, 1,
       {"Game: Read Error: The common event data @/Data/BasicData/CommonEvent.dat is missing (error log: @/Game_ErrorLog.txt)\n"},
       {"Game: 読み込みエラー: コモンイベントデータ @/Data/BasicData/CommonEvent.dat がありません （エラーログ: @/Game_ErrorLog.txt）\n"}},
      // A version the player does not read is named too, and stays where it is.
      {"CommonEvent.dat of another version",
       [&](const fs::path& game) { otherVersion(game / "Data" / "BasicData" / "CommonEvent.dat"); },
       "--frames 3", dummy, 1,
       {"Game: Read Error: The common event file @/Data/BasicData/CommonEvent.dat is of a version this player cannot read. "
        "Put a good copy back, or install the game again. (error log: @/Game_ErrorLog.txt)\n"},
       {"Game: 読み込みエラー: コモンイベントファイル @/Data/BasicData/CommonEvent.dat は、このプレイヤーが読めないバージョンです。 "
        "正常なファイルに戻すか、ゲームを入れ直してください。 （エラーログ: @/Game_ErrorLog.txt）\n"}},
      {"CommonEvent.dat of another version in Data.tavo",
       [&](const fs::path& game) {
         otherVersion(game / "Data" / "BasicData" / "CommonEvent.dat");
         pack(game);
       },
       "--frames 3", dummy, 1,
       {"Game: Read Error: The common event file BasicData/CommonEvent.dat in the archive @/Data.tavo is of a version "
        "this player cannot read."},
       {"Game: 読み込みエラー: コモンイベントファイル BasicData/CommonEvent.dat（アーカイブ @/Data.tavo の中）は、"
        "このプレイヤーが読めないバージョンです。"}},
      {"no TileSetData.dat", [&](const fs::path& game) { fs::remove(game / tiles); }, "--frames 3", dummy, 1,
       {"Game: Read Error: The tile set data @/" + tiles +
        " was not found. No map can be shown without it, so the game ends. (error log: @/Game_ErrorLog.txt)\n"},
       {"Game: 読み込みエラー: タイルセットデータ @/" + tiles +
        " が見つかりません。マップを表示できないため、ゲームを終了します。 （エラーログ: @/Game_ErrorLog.txt）\n"}},
      {"TileSetData.dat of an unknown version",
       [&](const fs::path& game) { otherVersion(game / tiles); },
       "--frames 3", dummy, 1,
       {"Game: Read Error: The map file @/Data/MapData/Title.mps uses tile set 1, which @/" + tiles +
        " does not hold (error log: @/Game_ErrorLog.txt)\n"},
       {"Game: 読み込みエラー: マップファイル @/Data/MapData/Title.mps が使うタイルセット 1 は @/" + tiles +
        " にありません （エラーログ: @/Game_ErrorLog.txt）\n"}},
      {"no display", [](const fs::path&) {}, "--frames 3", "", 1,
       {"Game: No display could be opened (", "); to run without one, set SDL_VIDEODRIVER=dummy"},
       {"Game: ディスプレイを開けませんでした（", "）。ディスプレイなしで動かすには SDL_VIDEODRIVER=dummy を設定してください"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    for (const bool japanese : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (japanese ? ", Japanese" : ", English"));
      const fs::path game = root_ / ("game" + std::to_string(++n));
      MakeGame(game);
      SetGameDatSetting(game, 20, 0);  // a Japanese game: its messages follow the locale
      c.prepare(game);
      const Result r = Run(root_, "-f " + game.filename().string() + " " + c.args,
                           c.display + (japanese ? "LANG=ja_JP.UTF-8" : "LANG=C.UTF-8"));
      EXPECT_EQ(r.status, c.status) << r.out;
      EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
      for (std::string part : japanese ? c.japanese : c.english) {
        for (size_t at = part.find('@'); at != std::string::npos; at = part.find('@'))
          part.replace(at, 1, fs::canonical(game).string());
        EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
      }
    }
  }
  // The start-up's double-start warning is never what a missing display says.
  EXPECT_EQ(Run(root_, "-f game1 --frames 3", "LANG=C.UTF-8").out.find("Task Manager"), std::string::npos);
}

// Every data file a game reads, found damaged and set aside as ".broken" at an earlier start (moved
// aside here as that start moves it, or damaged and played once): the next start names the file,
// where it went and that it was damaged, in the read-error box (its one line here) and in the
// error log, and ends with status 1.
TEST_F(GameRun, AMissingOrSetAsideDataFileIsNamedWithItsReason) {
  const std::string english = "SDL_VIDEODRIVER=dummy LANG=C.UTF-8";
  auto data = [](const fs::path& game, const std::string& file) { return fs::canonical(game).string() + "/Data/" + file; };
  auto setAside = [](const std::string& path, const fs::path& game) {
    return "Game: Read Error: " + path + " is missing: an earlier start found it damaged and set it aside as " + path +
           ".broken. Put a good copy back, or install the game again. (error log: " + fs::canonical(game).string() +
           "/Game_ErrorLog.txt)\n";
  };
  int n = 0;
  for (const char* file : {"BasicData/Game.dat", "BasicData/CommonEvent.dat", "BasicData/TileSetData.dat",
                           "BasicData/DataBase.dat", "BasicData/DataBase.project", "BasicData/SysDataBase.dat",
                           "BasicData/SysDataBase.project", "BasicData/CDataBase.dat", "BasicData/CDataBase.project",
                           "MapData/Title.mps"}) {
    for (const bool damaged : {false, true}) {
      SCOPED_TRACE(std::string(file) + (damaged ? ", damaged and played" : ", moved aside"));
      if (damaged && std::string(file) == "BasicData/Game.dat") continue;  // the test above
      const fs::path game = root_ / ("aside" + std::to_string(++n));
      MakeGame(game);
      const fs::path path = game / "Data" / file;
      if (damaged) {
        // Cut short: a ".project" file has no check of its own, and a plain file none that runs.
        fs::resize_file(path, 40);
        EXPECT_EQ(Run(root_, "-f " + game.filename().string() + " --frames 5", english).status, 1);
        ASSERT_TRUE(fs::exists(path.string() + ".broken"));
      } else {
        fs::rename(path, path.string() + ".broken");
      }
      const Result r = Run(root_, "-f " + game.filename().string() + " --frames 5", english);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, setAside(data(game, file), game));
      // The log this start leaves says it too, with the path whole, whether the start ends before
      // it clears the log of the starts before or after.
      EXPECT_NE(ReadAll(game / "Game_ErrorLog.txt").find(data(game, file) + " is missing: an earlier start found it damaged"),
                std::string::npos);
    }
  }
}

// Whether the game wrote the report `file`: it is made empty at the start, before the kernel's
// wall goes up, and written when its frame comes.
bool Written(const fs::path& file) {
  std::error_code e;
  return fs::file_size(file, e) > 0 && !e;
}

// 64 bytes from a generator seeded with `seed` over the middle of a file, or with `tail` over its
// end but for the last 6 bytes.
void DamageBytes(const fs::path& file, unsigned seed, bool tail) {
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::mt19937 generator(seed);
  const size_t n = 64, start = bytes.size() <= n + 6 ? 0 : tail ? bytes.size() - n - 6 : bytes.size() / 2 - n / 2;
  for (size_t i = start; i < start + n && i < bytes.size(); ++i) bytes[i] = static_cast<char>(generator() & 0xFF);
  std::ofstream(file, std::ios::binary) << bytes;
}

// Random bytes in the middle of a data file are damage the player is told of once, in the
// player's words: the start that meets them names the file and where it was set aside (status 1),
// the next start that it is missing because of that. Here they hit the system database's records
// (in a header they would name another version, which is no damage), make a common event
// unreadable and give the title map, at its end, an event no map holds. (In a map's tile block
// they are no damage: every number loads, see the test after this one.)
TEST_F(GameRun, RandomBytesInADataFileAreDamageSetAsideOnce) {
  const std::string english = "SDL_VIDEODRIVER=dummy LANG=C.UTF-8";
  const struct {
    const char* file;
    unsigned seed;
    bool tail;
  } cases[] = {{"BasicData/SysDataBase.dat", 1, false}, {"BasicData/SysDataBase.dat", 2, false},
               {"BasicData/CommonEvent.dat", 1, false}, {"BasicData/CommonEvent.dat", 3, false},
               {"MapData/Title.mps", 1, true}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " seed " + std::to_string(c.seed) + (c.tail ? " at the end" : ""));
    const fs::path game = root_ / ("random" + std::to_string(++n));
    MakeGame(game);
    DamageBytes(game / "Data" / c.file, c.seed, c.tail);
    const std::string path = fs::canonical(game).string() + "/Data/" + c.file;
    const std::string args = "-f " + game.filename().string() + " --fast --frames 5";
    Result r = Run(root_, args, english);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    EXPECT_EQ(r.out.rfind("Game: Read Error: The file " + path + " may have been tampered with or damaged. It was renamed " +
                              path + ".broken.",
                          0),
              0u)
        << r.out;
    EXPECT_TRUE(fs::exists(path + ".broken"));
    // Logged as every report is, also when told in a box before the scene runs.
    EXPECT_NE(ReadAll(game / "Game_ErrorLog.txt").find("Data/" + std::string(c.file) + " may have been tampered with"),
              std::string::npos);
    r = Run(root_, args, english);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Game: Read Error: " + path + " is missing: an earlier start found it damaged and set it aside as " +
                         path + ".broken. Put a good copy back, or install the game again. (error log: " +
                         fs::canonical(game).string() + "/Game_ErrorLog.txt)\n");
  }
}

// Rewrites the title map of a copy of the demo (a plain map file): `rows` rows high, the rows
// added filled as the first row is, and the tile (layer, x, y) set to `tile`.
void EditTitleMap(const fs::path& game, int32_t rows, int layer, int32_t x, int32_t y, int32_t tile) {
  const fs::path file = game / "Data" / "MapData" / "Title.mps";
  std::string bytes = ReadAll(file);
  auto i32 = [&](size_t at) {
    int32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  ASSERT_EQ(bytes.substr(10, 5), "TAVOM") << "a plain map file";
  const size_t header = 25 + 4 + static_cast<size_t>(i32(25));  // after the name
  const int32_t width = i32(header + 4), height = i32(header + 8);
  const size_t tiles = header + 16;
  ASSERT_TRUE(width > x && rows > y && rows >= height);
  std::vector<int32_t> cells;
  for (int l = 0; l < 3; ++l)
    for (int32_t cx = 0; cx < width; ++cx)
      for (int32_t cy = 0; cy < rows; ++cy)
        cells.push_back(i32(tiles + 4 * ((static_cast<size_t>(l) * width + cx) * height + std::min(cy, height - 1))));
  cells[(static_cast<size_t>(layer) * width + x) * rows + y] = tile;
  std::string block(cells.size() * 4, '\0');
  std::memcpy(block.data(), cells.data(), block.size());
  bytes.replace(tiles, static_cast<size_t>(width) * height * 12, block);
  std::memcpy(bytes.data() + header + 8, &rows, 4);
  std::ofstream(file, std::ios::binary) << bytes;
}

// A map cell holding a negative tile number loads with its map: the game plays, and the cell is
// told when it is drawn, where it lies on the map, and the game ends as the report says; a cell
// never drawn never stops the game. The map file stays where it is either way.
TEST_F(GameRun, ANegativeTileNumberIsToldWhenItsCellIsDrawn) {
  const std::string english = "SDL_VIDEODRIVER=dummy LANG=C.UTF-8";
  const fs::path shown = root_ / "shown", hidden = root_ / "hidden";
  MakeGame(shown);
  EditTitleMap(shown, 15, 0, 3, 3, -5);
  Result r = Run(root_, "-f shown --fast --frames 5", english);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("The map is shown with a tile number that does not exist. Overwrite that spot with a chip "
                       "currently in use"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("currently in use => Tile ID -5 Position (Layer 1 X:3 Y:3)"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("tampered"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(shown / "Data" / "MapData" / "Title.mps"));
  EXPECT_FALSE(fs::exists(shown / "Data" / "MapData" / "Title.mps.broken"));
  // 40 rows: the view over the title shows rows 0 to 15, never row 39.
  MakeGame(hidden);
  EditTitleMap(hidden, 40, 2, 5, 39, -5);
  r = Run(root_, "-f hidden --fast --frames 30", english);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(fs::exists(hidden / "Data" / "MapData" / "Title.mps"));
  EXPECT_FALSE(fs::exists(hidden / "Data" / "MapData" / "Title.mps.broken"));
}

// Starts Game in the background with its output into a file; its process id.
pid_t Launch(const fs::path& cwd, const std::string& args, const std::string& env, const fs::path& out) {
  const pid_t child = fork();
  if (child == 0) {
    const std::string cmd = "cd '" + cwd.string() + "' && exec env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " +
                            "-u VZ_GAME_FRAMES SDL_AUDIODRIVER=dummy " + env + " " + GAME_PATH + " " + args + " >'" +
                            out.string() + "' 2>&1";
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

// Waits for the process to end: its exit status, -1 when it is still running after `seconds`
// (it is then killed).
int WaitForEnd(pid_t child, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int st = 0;
  while (waitpid(child, &st, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(child, SIGKILL);
      waitpid(child, &st, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Whether the process ended; its exit status then in *status (minus the signal's number when a
// signal ended it).
bool Ended(pid_t child, int* status) {
  int st = 0;
  if (waitpid(child, &st, WNOHANG) != child) return false;
  *status = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
  return true;
}

// SIGTERM, SIGINT and SIGHUP end the game as closing its window does, at any moment: in the frame
// loop and while the error banner waits for a key: "Game.ini" says the start finished, and the
// status is 128 + the signal. (The wait is only a guard against a hang: a sanitizer build's exit
// under a loaded machine takes seconds, and how fast the end comes is no test's to judge.)
TEST_F(GameRun, SignalsEndTheGameCleanlyAtAnyMoment) {
  struct Case {
    int signal;
    bool banner;  // the title's music is missing: its report waits for a key
  } cases[] = {{SIGTERM, false}, {SIGTERM, true}, {SIGINT, true}, {SIGHUP, false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("signal " + std::to_string(c.signal) + (c.banner ? " during the banner" : " on the title"));
    const fs::path game = root_ / ("game" + std::to_string(++n)), out = root_ / "out.txt";
    MakeGame(game);
    if (c.banner) fs::remove(game / "Data" / "BGM" / "Title.mid");
    const pid_t child = Launch(root_, "-f " + game.filename().string(), "SDL_VIDEODRIVER=dummy", out);
    ASSERT_GT(child, 0);
    // The start is through once "Game.ini" says so; the banner once its line is out.
    for (int i = 0; i < 600; ++i) {
      const bool started = ReadAll(game / "Game.ini").find("Start=0") != std::string::npos;
      if (started && (!c.banner || ReadAll(out).find("Title.mid") != std::string::npos)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    fs::remove(game / "Game.ini");
    kill(child, c.signal);
    EXPECT_EQ(WaitForEnd(child, 300.0), 128 + c.signal) << ReadAll(out);
    EXPECT_NE(ReadAll(game / "Game.ini").find("Start=0"), std::string::npos) << "Game.ini was not written";
  }
}

// Without a display a game marks its folder as it does on one: a second copy of the same game,
// however its folder is named, is refused with the line that says so, another game runs beside
// it, and once the first ends the game starts again.
TEST_F(GameRun, ASecondCopyOfAGameIsRefusedWithoutADisplayToo) {
  MakeGame(root_ / "first");
  MakeGame(root_ / "second");
  const std::string env = "SDL_VIDEODRIVER=dummy VZ_LOCK_DIR='" + (root_ / "locks").string() + "'";
  const pid_t first = Launch(root_, "-f first", env, root_ / "first.txt");
  ASSERT_GT(first, 0);
  int status = -2;
  for (int i = 0; i < 1200 && ReadAll(root_ / "first" / "Game.ini").find("Start=0") == std::string::npos &&
                  !Ended(first, &status);
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_NE(ReadAll(root_ / "first" / "Game.ini").find("Start=0"), std::string::npos)
      << "the first copy ended with " << status << "\n" << ReadAll(root_ / "first.txt");
  const struct {
    fs::path cwd;
    std::string args;
  } copies[] = {{root_, "-f first --frames 3"}, {root_ / "first", "--frames 3"}, {root_ / "second", "-f ../first --frames 3"}};
  for (const auto& c : copies) {
    const Result again = Run(c.cwd, c.args);
    EXPECT_EQ(again.status, 1) << c.args << "\n" << again.out;
    EXPECT_NE(again.out.find("is already running\n"), std::string::npos) << c.args << "\n" << again.out;
  }
  EXPECT_EQ(Run(root_, "-f first --frames 3").out, "Game: Error: The game in \"first\" is already running\n");
  const Result other = Run(root_, "-f second --frames 3");
  EXPECT_EQ(other.status, 0) << other.out;
  kill(first, SIGTERM);
  EXPECT_EQ(WaitForEnd(first, 300.0), 128 + SIGTERM) << ReadAll(root_ / "first.txt");
  const Result after = Run(root_, "-f first --frames 3");
  EXPECT_EQ(after.status, 0) << after.out;
  // A lock folder that cannot be made is no copy running: the game runs, unmarked.
  std::ofstream(root_ / "file") << 'x';
  const Result unmarked =
      Run(root_, "-f first --frames 3", "SDL_VIDEODRIVER=dummy VZ_LOCK_DIR='" + (root_ / "file" / "locks").string() + "'");
  EXPECT_EQ(unmarked.status, 0) << unmarked.out;
  EXPECT_EQ(unmarked.out, "");
}

// Games with a frame that would run for minutes, after a frame of waiting (the report after frame 1
// says the long one is near): a loop of copies of a 16 MiB text that stays within the frame's
// command budget, and an endless loop of blurs of a picture.
enum LongFrame { kTextCopies, kBlurs };

void WriteLongFrameGame(const fs::path& folder, LongFrame kind) {
  auto inLoop = [](Game_EventCommand c) {
    c.indent = 1;
    return c;
  };
  constexpr int32_t kText0 = 3000000, kText1 = 3000001;
  std::vector<Game_EventCommand> commands = {Command({180, 1})};
  if (kind == kTextCopies) {
    commands.push_back(Command({122, kText0, 0, 0}, {"x"}));
    commands.push_back(Command({179, 24}));
    commands.push_back(inLoop(Command({121, kText0, kText0, 0, 1 << 8})));  // S[0] += S[0]
    commands.push_back(Command({498}));
    commands.push_back(Command({170}));
    commands.push_back(inLoop(Command({121, kText1, kText0, 0, 0})));  // S[1] = S[0]
    commands.push_back(Command({498}));
  } else {
    std::vector<vztest::Rgba> px;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) px.push_back({x, y, (x ^ y) & 255});
    const std::string bmp = vztest::BmpBytes(256, 256, px);
    WriteBytes(folder / "Data" / "Big.bmp", std::vector<uint8_t>(bmp.begin(), bmp.end()));
    commands.push_back(Command({150, 0, 1, 0, 1, 1, 1, 255, 0, 0, 100, 0, 0, 1 << 25, 0, 0, 100, 100, 100}, {"Big.bmp"}));
    commands.push_back(Command({170}));
    commands.push_back(inLoop(Command({290, 368, 0, 1, 1, 16, 0, 0})));  // a blur of picture 1
    commands.push_back(Command({498}));
  }
  WriteOneEventGame(folder, commands);
}

// Game's arguments for such a game, the report's file to follow: the report after frame 1, and a
// frame limit the game never reaches, which makes it a run without a player (the report of what
// the minimal database lacks is acknowledged at once).
const char kLongFrameArguments[] = " --frames 100000 --report-at 1 ";

// Waits until the long frame of a game of WriteLongFrameGame runs: false, the game ended (or
// stopped), when it did not come.
bool WaitForTheLongFrame(pid_t child, const fs::path& report, int* status) {
  for (int i = 0; i < 1200 && !Written(report); ++i) {
    if (Ended(child, status)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  if (Written(report) && !Ended(child, status)) return true;
  *status = WaitForEnd(child, 0);
  return false;
}

// A termination signal ends a frame that would run for minutes as it ends any other: "Game.ini"
// written, 128 + the signal. (The wait is only a guard against a hang; the frame would outlast it
// many times over.)
TEST_F(GameRun, ASignalEndsAFrameThatWouldRunForMinutes) {
  const struct {
    const char* what;
    LongFrame kind;
    int signal;
  } cases[] = {{"text copies, SIGTERM", kTextCopies, SIGTERM}, {"blurs, SIGTERM", kBlurs, SIGTERM},
               {"blurs, SIGINT", kBlurs, SIGINT}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path game = root_ / ("game" + std::to_string(++n)), out = root_ / "out.txt", report = root_ / "frame1.json";
    fs::remove(report);
    WriteLongFrameGame(game, c.kind);
    const pid_t child = Launch(root_, "-f " + game.filename().string() + kLongFrameArguments + report.string(),
                               "SDL_VIDEODRIVER=dummy", out);
    ASSERT_GT(child, 0);
    int status = -2;
    ASSERT_TRUE(WaitForTheLongFrame(child, report, &status)) << "ended with " << status << "\n" << ReadAll(out);
    fs::remove(game / "Game.ini");
    kill(child, c.signal);
    EXPECT_EQ(WaitForEnd(child, 60.0), 128 + c.signal) << ReadAll(out);
    EXPECT_NE(ReadAll(game / "Game.ini").find("Start=0"), std::string::npos) << "Game.ini was not written";
  }
}

// A word as the message box draws it: black on white by the face's 65 coverage levels, in a box
// of the word's advances by the cell height; each pixel 0xRRGGBB.
struct Word {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

Word DrawWord(const std::u16string& text) {
  Word w;
  vzplat::PlatFont* font = vzplat::FontCreate(vzplat::kDialogFace, vzplat::kDialogCellHeight, 400, false, DEFAULT_CHARSET);
  if (!font) return w;
  vzplat::FontTextMetrics m{};
  vzplat::FontGetTextMetrics(font, &m);
  struct Placed {
    vzplat::FontGlyphMetrics g;
    std::vector<uint8_t> bits;
    int x;
  };
  std::vector<Placed> glyphs;
  for (char16_t c : text) {
    Placed p{};
    const uint32_t size = vzplat::FontGetGlyph(font, c, GGO_GRAY8_BITMAP, &p.g, 0, nullptr);
    p.bits.resize(size);
    if (size > 0) vzplat::FontGetGlyph(font, c, GGO_GRAY8_BITMAP, &p.g, size, p.bits.data());
    p.x = w.width;
    w.width += p.g.CellIncX;
    glyphs.push_back(p);
  }
  w.height = m.Height;
  w.pixels.assign(static_cast<size_t>(w.width) * w.height, 0xFFFFFF);
  for (const Placed& p : glyphs) {
    const unsigned pitch = (p.g.BlackBoxX + 3) & ~3u;
    for (unsigned r = 0; r < p.g.BlackBoxY && !p.bits.empty(); ++r)
      for (unsigned c = 0; c < p.g.BlackBoxX; ++c) {
        const int x = p.x + p.g.OriginX + static_cast<int>(c), y = m.Ascent - p.g.OriginY + static_cast<int>(r);
        if (x < 0 || y < 0 || x >= w.width || y >= w.height) continue;
        // Ink over what is there: glyphs that reach into a neighbour's cell darken it further.
        uint32_t& pixel = w.pixels[static_cast<size_t>(y) * w.width + x];
        const uint32_t v = (pixel & 0xFF) * (64u - p.bits[r * pitch + c]) / 64u;
        pixel = v << 16 | v << 8 | v;
      }
  }
  vzplat::FontDelete(font);
  return w;
}

// Whether the word stands on the screen pixel for pixel.
bool OnScreen(const vztest::XwdScreen& screen, const Word& w) {
  if (w.width == 0 || screen.width < static_cast<uint32_t>(w.width) || screen.height < static_cast<uint32_t>(w.height))
    return false;
  for (uint32_t y = 0; y + w.height <= screen.height; ++y)
    for (uint32_t x = 0; x + w.width <= screen.width; ++x) {
      bool same = true;
      for (int r = 0; r < w.height && same; ++r)
        for (int c = 0; c < w.width && same; ++c)
          same = screen.At(x + c, y + r) == w.pixels[static_cast<size_t>(r) * w.width + c];
      if (same) return true;
    }
  return false;
}

// A damaged "Game.dat" on a real display: the message box shows its text, drawn legibly in the
// player's language (the same words as the layer's font draws them), Return closes it and the
// game ends with an error; a SIGTERM while the box waits ends the game with status 143; a box
// another program destroys answers as Return does. (Run on an X server whose screen the test can read.)
TEST(GameDialog, ADamagedGameDatShowsALegibleBoxThatKeysAndSignalsClose) {
  const char* display = std::getenv("DISPLAY");
  const char* screenFile = std::getenv("VZ_XVFB_SCREEN");
  if (!display || !*display || !screenFile) GTEST_SKIP() << "needs a display whose screen can be read";
  int st = -1;
  tooltest::RunCommand("xdotool version 2>&1", &st);
  if (st != 0) GTEST_SKIP() << "needs xdotool";
  const vztest::TempFolder temp("vz-game-dialog");
  ASSERT_FALSE(temp.empty());
  const fs::path root = temp.path();
  enum End { kReturn, kSignal, kDestroyed };
  struct Case {
    const char* locale;
    std::u16string word;
    End end;
  } cases[] = {{"C.UTF-8", u"tampered", kReturn}, {"ja_JP.UTF-8", u"改竄されたか、破損している", kReturn},
               {"C.UTF-8", u"damaged.", kSignal}, {"C.UTF-8", u"damaged.", kDestroyed}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + (c.end == kSignal ? ", SIGTERM" : c.end == kReturn ? ", Return" : ", destroyed"));
    const fs::path game = root / ("game" + std::to_string(++n));
    fs::create_directories(game);
    fs::copy(fs::path(DEMO_GAME_DIR) / "Data", game / "Data", fs::copy_options::recursive);
    SetGameDatSetting(game, 20, 0);
    {
      std::fstream f(game / "Data" / "BasicData" / "Game.dat", std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(20);
      f << "not the bytes it was written with";
    }
    const Word word = DrawWord(c.word);
    ASSERT_GT(word.width, 0);
    const pid_t child = Launch(root, "-f " + game.filename().string(),
                               std::string("DISPLAY=") + display + " SDL_VIDEODRIVER=x11 LANG=" + c.locale, root / "out.txt");
    bool shown = false;
    for (int i = 0; i < 300 && !shown; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      vztest::XwdScreen screen;
      shown = vztest::ReadXwd(ReadAll(screenFile), &screen) && OnScreen(screen, word);
    }
    EXPECT_TRUE(shown) << "the box's text is not on the screen\n" << ReadAll(root / "out.txt");
    if (c.end == kSignal) {
      kill(child, SIGTERM);
      EXPECT_EQ(WaitForEnd(child, 300.0), 143) << ReadAll(root / "out.txt");
    } else {
      const std::string done = tooltest::RunCommand(
          c.end == kReturn ? "xdotool mousemove 640 512 key Return 2>&1"
                           : "w=$(xdotool search --onlyvisible --pid " + std::to_string(child) +
                                 " | head -n1) && xdotool windowclose \"$w\" 2>&1",
          &st);
      EXPECT_EQ(st, 0) << done;
      EXPECT_EQ(WaitForEnd(child, 300.0), 1) << ReadAll(root / "out.txt");
      EXPECT_EQ(ReadAll(root / "out.txt").find("X Error"), std::string::npos) << ReadAll(root / "out.txt");
    }
  }
}

// What the tests on a real display lack here: "a display", "Xlib" (to watch the windows) or
// "xdotool"; empty when nothing.
std::string WhatARealDisplayTestLacks() {
  const char* display = std::getenv("DISPLAY");
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (!display || !*display || (driver && std::string(driver) == "dummy")) return "a display";
#if !VZ_TEST_X11
  return "Xlib";
#endif
  int st = -1;
  tooltest::RunCommand("xdotool version 2>&1", &st);
  return st == 0 ? "" : "xdotool";
}

// A game window that another program destroys (a desktop's "kill window") ends the game as its
// close box does, on the plain window and on the hardware device's GL window: status 0, "Game.ini"
// written, no X error. Also when the window was moved or resized just before (as a window manager
// does around a full-screen change), so that the game learns of the move only after the window
// went. (Run on an X server of its own with xdotool; without them the test skips.)
TEST(GameWindowGone, AWindowDestroyedFromOutsideEndsTheGameAsClosingItDoes) {
  const std::string missing = WhatARealDisplayTestLacks();
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing;
  const char* display = std::getenv("DISPLAY");
  int st = -1;
  const vztest::TempFolder temp("vz-game-gone");
  ASSERT_FALSE(temp.empty());
  const fs::path root = temp.path();
  const struct {
    const char* renderer;
    const char* before;  // xdotool's commands on the window before it is closed
  } cases[] = {{"software", ""}, {"d3d11", ""}, {"software", "windowsize \"$w\" 800 600 "},
               {"d3d11", "windowmove \"$w\" 10 10 "}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string renderer = c.renderer;
    SCOPED_TRACE(renderer + " " + c.before);
    const fs::path game = root / (renderer + std::to_string(++n)), out = root / "out.txt",
                   frame = root / (renderer + std::to_string(n) + ".json");
    fs::create_directories(game);
    fs::copy(fs::path(DEMO_GAME_DIR) / "Data", game / "Data", fs::copy_options::recursive);
    // Frame 30 is well past the start, where the hardware device makes its window again with GL.
    const pid_t child = Launch(root, "-f " + game.filename().string() + " --renderer " + renderer + " --report-at 30 " +
                                         frame.string(),
                               std::string("DISPLAY=") + display + " SDL_VIDEODRIVER=x11", out);
    ASSERT_GT(child, 0);
    for (int i = 0; i < 1200 && !Written(frame); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(Written(frame)) << ReadAll(out);
    fs::remove(game / "Game.ini");
    const std::string closed = tooltest::RunCommand("w=$(xdotool search --onlyvisible --pid " + std::to_string(child) +
                                                        " | head -n1) && xdotool " + c.before + "windowclose \"$w\" 2>&1",
                                                    &st);
    EXPECT_EQ(st, 0) << closed;
    EXPECT_EQ(WaitForEnd(child, 300.0), 0) << ReadAll(out);
    EXPECT_EQ(ReadAll(out).find("X Error"), std::string::npos) << ReadAll(out);
    EXPECT_NE(ReadAll(game / "Game.ini").find("Start=0"), std::string::npos) << "Game.ini was not written";
  }
}

// The visible windows of a process and their names. Polled through the test program's own
// connection: a client started for every look would make a game starting meanwhile fail to open
// the display (tests/xvfb/WindowList.h).
std::vector<std::pair<std::string, std::string>> WindowsOf(pid_t child) {
#if VZ_TEST_X11
  return vztest::ViewableWindowsOf(child);
#else
  (void)child;
  return {};
#endif
}

// The first visible window of that name, of any process ("" while there is none).
std::string AnyWindowNamed(const std::string& name) {
#if VZ_TEST_X11
  return vztest::ViewableWindowNamed(name);
#else
  (void)name;
  return "";
#endif
}

// Every way the game ends, on a real display on one renderer: a data file found damaged after the
// window opened, and a missing map, each show their box, which waits for the player (Return closes
// it, the game ends with status 1 and the damaged file is set aside); SIGTERM ends it with 143,
// closing its window and the title's Quit with 0, "Game.ini" written. (Run on an X server of its
// own with xdotool; without them the test skips.)
void EveryWayOfEndingEndsWithItsStatus(const std::string& renderer) {
  const std::string missing = WhatARealDisplayTestLacks();
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing;
  const char* display = std::getenv("DISPLAY");
  int st = -1;
  const vztest::TempFolder temp("vz-game-ends");
  ASSERT_FALSE(temp.empty());
  const fs::path root = temp.path(), out = root / "out.txt";
  enum End { kBox, kSignal, kClose, kQuit };
  struct Case {
    const char* what;
    End end;
    const char* file;  // below "Data/": damaged, or removed
    bool removed;
  } cases[] = {{"damaged common events", kBox, "BasicData/CommonEvent.dat", false},
               {"damaged user database", kBox, "BasicData/DataBase.dat", false},
               {"damaged system database", kBox, "BasicData/SysDataBase.dat", false},
               {"damaged changeable database", kBox, "BasicData/CDataBase.dat", false},
               {"missing map", kBox, "MapData/Title.mps", true},
               {"SIGTERM", kSignal, nullptr, false},
               {"closed window", kClose, nullptr, false},
               {"the title's Quit", kQuit, nullptr, false}};
  // The title's third choice: down, down, confirm, each held for a few frames once the choices show.
  std::ofstream(root / "quit.keys") << "90-93 down\n100-103 down\n110-113 ok\n";
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(renderer + ", " + c.what);
    const fs::path game = root / ("game" + std::to_string(++n)), report = root / ("report" + std::to_string(n));
    fs::create_directories(game);
    fs::copy(fs::path(DEMO_GAME_DIR) / "Data", game / "Data", fs::copy_options::recursive);
    const fs::path file = c.file ? game / "Data" / c.file : fs::path();
    if (c.removed) {
      fs::remove(file);
    } else if (c.file) {
      std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(static_cast<std::streamoff>(fs::file_size(file) / 2));
      f << std::string(20, 'X');
    }
    std::string args = "-f " + game.filename().string() + " --renderer " + renderer;
    if (c.end == kQuit) args += " --input quit.keys --frames 1200 --report " + report.string();
    else if (c.end != kBox) args += " --report-at 30 " + report.string();
    const pid_t child =
        Launch(root, args, std::string("DISPLAY=") + display + " SDL_VIDEODRIVER=x11 LANG=C.UTF-8", out);
    ASSERT_GT(child, 0);
    int status = -2;
    bool ended = false;
    if (c.end == kBox) {
      std::string box;
      for (int i = 0; i < 600 && box.empty() && !(ended = Ended(child, &status)); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        box = AnyWindowNamed("Read Error");
      }
      ASSERT_FALSE(box.empty()) << "no box; the game ended with " << status << "\n" << ReadAll(out);
      // The box waits for the player.
      std::this_thread::sleep_for(std::chrono::seconds(1));
      ASSERT_FALSE(Ended(child, &status)) << "the game ended by itself with " << status << "\n" << ReadAll(out);
      const std::string pressed = tooltest::RunCommand(
          "xdotool windowfocus --sync " + box + " key Return 2>&1", &st);
      EXPECT_EQ(st, 0) << pressed;
      EXPECT_EQ(WaitForEnd(child, 300.0), 1) << ReadAll(out);
      if (!c.removed) {
        EXPECT_TRUE(fs::exists(file.string() + ".broken")) << "the damaged file was not set aside";
      }
    } else {
      if (c.end != kQuit) {
        for (int i = 0; i < 1200 && !Written(report) && !(ended = Ended(child, &status)); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(Written(report)) << "ended with " << status << "\n" << ReadAll(out);
        fs::remove(game / "Game.ini");
      }
      if (c.end == kSignal) {
        kill(child, SIGTERM);
      } else if (c.end == kClose) {
        const std::string closed = tooltest::RunCommand("w=$(xdotool search --onlyvisible --pid " +
                                                            std::to_string(child) +
                                                            " | head -n1) && xdotool windowclose \"$w\" 2>&1",
                                                        &st);
        EXPECT_EQ(st, 0) << closed;
      }
      EXPECT_EQ(WaitForEnd(child, 300.0), c.end == kSignal ? 128 + SIGTERM : 0) << ReadAll(out);
      EXPECT_NE(ReadAll(game / "Game.ini").find("Start=0"), std::string::npos) << "Game.ini was not written";
      const std::string json = ReadAll(report);
      EXPECT_NE(json.find("\"renderer\":\"" + renderer + "\""), std::string::npos) << json;
      if (c.end == kQuit) {
        EXPECT_EQ(json.rfind("{\"frames\":1200,", 0), std::string::npos) << "no Quit: " << json;
      }
    }
    EXPECT_EQ(ReadAll(out).find("X Error"), std::string::npos) << ReadAll(out);
    EXPECT_EQ(ReadAll(out).find("Assertion"), std::string::npos) << ReadAll(out);
  }
}

TEST(GameEnds, EveryWayEndsWithItsStatusOnTheSoftwareRenderer) { EveryWayOfEndingEndsWithItsStatus("software"); }
TEST(GameEnds, EveryWayEndsWithItsStatusOnDirect3D11) { EveryWayOfEndingEndsWithItsStatus("d3d11"); }
TEST(GameEnds, EveryWayEndsWithItsStatusOnDirect3D9) { EveryWayOfEndingEndsWithItsStatus("d3d9"); }

// The id of the process's visible window of that name ("" while there is none).
std::string WindowNamed(pid_t child, const std::string& name) {
  for (const auto& [id, title] : WindowsOf(child))
    if (title == name) return id;
  return "";
}

// What ends a game before its window opens shows in the message box as well (a game started from
// a file manager says why): the box waits for the player, Return closes it, the game ends with
// status 1 and its one line is on standard error once; SIGTERM, SIGINT or SIGHUP while the box
// waits end the game with 128 + the signal's number. (Run on an X server of its own.)
TEST(GameBoxes, AnErrorBeforeTheWindowShowsItsBoxToo) {
  const std::string missing = WhatARealDisplayTestLacks();
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing;
  const char* display = std::getenv("DISPLAY");
  int st = -1;
  const vztest::TempFolder temp("vz-game-boxes");
  ASSERT_FALSE(temp.empty());
  const fs::path root = temp.path(), out = root / "out.txt";
  fs::create_directories(root / "empty");
  fs::create_directories(root / "aside");
  fs::copy(fs::path(DEMO_GAME_DIR) / "Data", root / "aside" / "Data", fs::copy_options::recursive);
  const fs::path dat = root / "aside" / "Data" / "BasicData" / "Game.dat";
  fs::rename(dat, dat.string() + ".broken");
  const std::string datPath = fs::canonical(root / "aside").string() + "/Data/BasicData/Game.dat";
  const std::string noGame = "Game: Error: No game in \"empty\" (no \"Data/\" folder and no \"Data.tavo\" archive)\n";
  const std::string setAside = "Game: Read Error: " + datPath + " is missing: an earlier start found it damaged and set it aside as " +
                               datPath + ".broken. Put a good copy back, or install the game again. (error log: " +
                               fs::canonical(root / "aside").string() + "/Game_ErrorLog.txt)\n";
  const struct {
    const char* folder;
    const char* caption;
    std::string line;
    int signal;  // sent while the box waits; 0: Return pressed
  } cases[] = {
      {"empty", "Error", noGame, 0},
      {"aside", "Read Error", setAside, 0},
      {"empty", "Error", noGame, SIGTERM},
      {"aside", "Read Error", setAside, SIGINT},
      {"aside", "Read Error", setAside, SIGHUP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + (c.signal ? ", signal " + std::to_string(c.signal) : ", Return"));
    const pid_t child = Launch(root, std::string("-f ") + c.folder,
                               std::string("DISPLAY=") + display + " SDL_VIDEODRIVER=x11 LANG=C.UTF-8", out);
    ASSERT_GT(child, 0);
    std::string box;
    int status = -2;
    for (int i = 0; i < 600 && box.empty() && !Ended(child, &status); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      box = WindowNamed(child, c.caption);
    }
    ASSERT_FALSE(box.empty()) << "no box; the game ended with " << status << "\n" << ReadAll(out);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_FALSE(Ended(child, &status)) << "the box did not wait: " << status << "\n" << ReadAll(out);
    if (c.signal) {
      kill(child, c.signal);
    } else {
      const std::string pressed = tooltest::RunCommand("xdotool windowfocus --sync " + box + " key Return 2>&1", &st);
      EXPECT_EQ(st, 0) << pressed;
    }
    EXPECT_EQ(WaitForEnd(child, 300.0), c.signal ? 128 + c.signal : 1) << ReadAll(out);
    const std::string said = ReadAll(out);
    const size_t at = said.find(c.line);
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find(c.line, at + 1), std::string::npos) << "said twice:\n" << said;
    EXPECT_EQ(said.find("X Error"), std::string::npos) << said;
  }
}

// The game's common events damaged in their middle: their box ends the game.
void DamageCommonEvents(const fs::path& game) {
  const fs::path file = game / "Data" / "BasicData" / "CommonEvent.dat";
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(fs::file_size(file) / 2));
  f << std::string(20, 'X');
}

// The first tile set's separator made wrong (after its name and 32 image names; the file is
// plain): its box lets the game go on.
void WrongTileSetSeparator(const fs::path& game) {
  const fs::path file = game / "Data" / "BasicData" / "TileSetData.dat";
  std::string bytes = ReadAll(file);
  size_t at = 15;
  for (int i = 0; i < 33; ++i) {
    int32_t length = 0;
    std::memcpy(&length, bytes.data() + at, 4);
    at += 4 + static_cast<size_t>(length);
  }
  ASSERT_EQ(static_cast<uint8_t>(bytes[at]), 0xFF);
  bytes[at] = 0;
  std::ofstream(file, std::ios::binary) << bytes;
}

// A copy of the demo game in `game` (below `root`), changed by `prepare`, started on the display in
// English with its output into `out`.
pid_t LaunchDemoCopy(const fs::path& root, const fs::path& game, const std::function<void(const fs::path&)>& prepare,
                     const char* display, const fs::path& out) {
  fs::create_directories(game);
  fs::copy(fs::path(DEMO_GAME_DIR) / "Data", game / "Data", fs::copy_options::recursive);
  prepare(game);
  return Launch(root, "-f " + game.filename().string(),
                std::string("DISPLAY=") + display + " SDL_VIDEODRIVER=x11 LANG=C.UTF-8", out);
}
#if VZ_TEST_X11
// A window of another program on the display closed from outside: by the window manager's close
// request, or destroyed (a desktop's "kill window").
void CloseFromOutside(const std::string& window, bool destroy) {
  if (!destroy) {
    EXPECT_TRUE(vztest::SendCloseRequest(std::stoul(window)));
    return;
  }
  int st = -1;
  const std::string closed = tooltest::RunCommand("xdotool windowclose " + window + " 2>&1", &st);
  EXPECT_EQ(st, 0) << closed;
}
#endif

// Closing the game's window while a message box waits ends the game, as the window manager's close
// button does at any other moment: after the box of a damaged file, whose error ends the game, with
// status 1 (so too when another program destroys the window); after a box that lets the game go on
// (a tile set whose separator is wrong), with status 0 and "Game.ini" written. A termination signal
// while either box waits ends the game with 128 + its number, "Game.ini" written after the second.
// (Run on an X server of its own with xdotool and an X client that sends the close request.)
TEST(GameBoxes, ClosingTheWindowOrASignalWhileABoxWaitsEndsTheGame) {
#if !VZ_TEST_X11
  GTEST_SKIP() << "needs Xlib to send the close request";
#else
  const std::string missing = WhatARealDisplayTestLacks();
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing;
  const char* display = std::getenv("DISPLAY");
  const vztest::TempFolder temp("vz-game-close-box");
  ASSERT_FALSE(temp.empty());
  const fs::path root = temp.path(), out = root / "out.txt";
  enum End { kCloseRequest, kDestroyed, kSigterm, kSighup };
  const struct {
    const char* what;
    std::function<void(const fs::path&)> prepare;
    const char* box;  // its caption
    End end;
    int status;
  } cases[] = {{"a damaged file's box, closed", DamageCommonEvents, "Read Error", kCloseRequest, 1},
               {"a damaged file's box, destroyed", DamageCommonEvents, "Read Error", kDestroyed, 1},
               {"a damaged file's box, SIGTERM", DamageCommonEvents, "Read Error", kSigterm, 128 + SIGTERM},
               {"a box the game goes on after, closed", WrongTileSetSeparator, "", kCloseRequest, 0},
               {"a box the game goes on after, SIGHUP", WrongTileSetSeparator, "", kSighup, 128 + SIGHUP}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path game = root / ("game" + std::to_string(++n));
    const pid_t child = LaunchDemoCopy(root, game, c.prepare, display, out);
    ASSERT_GT(child, 0);
    // The box and the game's window beside it.
    std::string box, window;
    int status = -2;
    for (int i = 0; i < 600 && (box.empty() || window.empty()) && !Ended(child, &status); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const auto windows = WindowsOf(child);
      box = window = "";
      if (windows.size() != 2) continue;
      for (const auto& [id, name] : windows) (name == c.box ? box : window) = id;
    }
    ASSERT_FALSE(box.empty() || window.empty()) << "no box beside the window; ended with " << status << "\n"
                                                 << ReadAll(out);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_FALSE(Ended(child, &status)) << "the box did not wait: " << status << "\n" << ReadAll(out);
    fs::remove(game / "Game.ini");
    if (c.end == kCloseRequest || c.end == kDestroyed) CloseFromOutside(window, c.end == kDestroyed);
    else kill(child, c.end == kSigterm ? SIGTERM : SIGHUP);
    // (A generous wait: only a guard against a hang.)
    EXPECT_EQ(WaitForEnd(child, 300.0), c.status) << ReadAll(out);
    if (*c.box == 0) {  // the game went on: it ends as at any other moment
      EXPECT_NE(ReadAll(game / "Game.ini").find("Start=0"), std::string::npos) << "Game.ini was not written";
    }
    EXPECT_EQ(ReadAll(out).find("X Error"), std::string::npos) << ReadAll(out);
  }
#endif
}

// While an error waits for the player during the start (a box of the start-up, whether it ends the
// game or not, or the error band of the first frame), the game's window is captioned with the
// game's title, not the start-up's progress, which would make the game look hung. (Run on an X
// server of its own with xdotool.)
TEST(GameBoxes, WhileAnErrorWaitsTheCaptionNamesTheGame) {
  const std::string missing = WhatARealDisplayTestLacks();
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing;
  const char* display = std::getenv("DISPLAY");
  const vztest::TempFolder temp("vz-game-caption");
  ASSERT_FALSE(temp.empty());
  const fs::path root = temp.path(), out = root / "out.txt";
  const struct {
    const char* what;
    std::function<void(const fs::path&)> prepare;
    const char* box;  // its caption; null: the band, which waits in the game's window
  } cases[] = {{"a damaged file's box", DamageCommonEvents, "Read Error"},
               {"a box the game goes on after", WrongTileSetSeparator, ""},
               {"the band of a missing sound",
                [](const fs::path& game) { fs::remove(game / "Data" / "BGM" / "Title.mid"); }, nullptr}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path game = root / ("game" + std::to_string(++n));
    const pid_t child = LaunchDemoCopy(root, game, c.prepare, display, out);
    ASSERT_GT(child, 0);
    // The error waits (the box beside the window, or the band's line said), and the window's
    // caption names the game. (A generous wait: only a guard against a hang.)
    std::string caption;
    int status = -2;
    for (int i = 0; i < 600 && caption.rfind("VuZor Demo: The Meadow", 0) != 0 && !Ended(child, &status); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const auto windows = WindowsOf(child);
      const bool waits = c.box ? windows.size() == 2 : ReadAll(out).find("Title.mid") != std::string::npos;
      if (!waits) continue;
      for (const auto& [id, name] : windows)
        if (!c.box || name != c.box) caption = name;
    }
    EXPECT_EQ(caption.rfind("VuZor Demo: The Meadow", 0), 0u) << "the caption: \"" << caption << "\"; ended with "
                                                               << status << "\n" << ReadAll(out);
    kill(child, SIGTERM);
    EXPECT_EQ(WaitForEnd(child, 300.0), 128 + SIGTERM) << ReadAll(out);
  }
}

// Closing the game's window while a frame would run for minutes ends the game as at any other
// moment, status 0 and "Game.ini" written: the window manager's close request during a frame of
// text copies (on the software renderer and on the hardware device's GL window) and one of blurs,
// and another program destroying the window. (Run on an X server of its own with xdotool and an X
// client that sends the close request.)
TEST(GameLongFrame, ClosingTheWindowEndsAFrameThatWouldRunForMinutes) {
#if !VZ_TEST_X11
  GTEST_SKIP() << "needs Xlib to send the close request";
#else
  const std::string missing = WhatARealDisplayTestLacks();
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing;
  const char* display = std::getenv("DISPLAY");
  const vztest::TempFolder temp("vz-game-long-frame");
  ASSERT_FALSE(temp.empty());
  const fs::path root = temp.path(), out = root / "out.txt", report = root / "frame1.json";
  const struct {
    const char* what;
    LongFrame kind;
    const char* renderer;
    bool destroyed;  // else closed by the window manager's request
  } cases[] = {{"text copies, closed", kTextCopies, "software", false},
               {"text copies on the GL window, closed", kTextCopies, "d3d11", false},
               {"blurs, closed", kBlurs, "software", false},
               {"text copies, destroyed", kTextCopies, "software", true}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path game = root / ("game" + std::to_string(++n));
    fs::remove(report);
    WriteLongFrameGame(game, c.kind);
    const pid_t child = Launch(root,
                               "-f " + game.filename().string() + " --renderer " + c.renderer + kLongFrameArguments +
                                   report.string(),
                               std::string("DISPLAY=") + display + " SDL_VIDEODRIVER=x11", out);
    ASSERT_GT(child, 0);
    int status = -2;
    ASSERT_TRUE(WaitForTheLongFrame(child, report, &status)) << "ended with " << status << "\n" << ReadAll(out);
    const auto windows = WindowsOf(child);
    ASSERT_EQ(windows.size(), 1u) << ReadAll(out);
    fs::remove(game / "Game.ini");
    CloseFromOutside(windows[0].first, c.destroyed);
    EXPECT_EQ(WaitForEnd(child, 60.0), 0) << ReadAll(out);
    EXPECT_NE(ReadAll(game / "Game.ini").find("Start=0"), std::string::npos) << "Game.ini was not written";
    EXPECT_EQ(ReadAll(out).find("X Error"), std::string::npos) << ReadAll(out);
  }
#endif
}

// On a display a game marks its window class, named after its folder: a second copy of the same
// game is refused with a box and a line that say so, while another game runs beside it. (Run on an
// X server of its own with xdotool; without a display there is nothing to mark and the test skips.)
TEST(GameOnDisplay, ASecondCopyOfAGameIsRefusedAnotherGameRuns) {
  const std::string missing = WhatARealDisplayTestLacks();
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing;
  const vztest::TempFolder temp("vz-game-display");
  ASSERT_FALSE(temp.empty());
  const fs::path root = temp.path();
  for (const char* name : {"first", "second"}) {
    fs::create_directories(root / name);
    fs::copy(fs::path(DEMO_GAME_DIR) / "Data", root / name / "Data", fs::copy_options::recursive);
  }
  fs::create_directories(root / "locks");
  const std::string env = std::string("DISPLAY=") + std::getenv("DISPLAY") + " SDL_VIDEODRIVER=x11 LANG=C.UTF-8 VZ_LOCK_DIR='" +
                          (root / "locks").string() + "'";
  // The first copy runs until its class is marked; the second copy and the other game start then.
  const pid_t first = Launch(root, "-f first --frames 100000", env, root / "first.txt");
  ASSERT_GT(first, 0);
  auto marked = [&] {
    for (const auto& entry : fs::directory_iterator(root / "locks"))
      if (entry.path().extension() == ".lock") return true;
    return false;
  };
  int status = -2;
  for (int i = 0; i < 1200 && !marked() && !Ended(first, &status); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(marked()) << "the first copy ended with " << status << "\n" << ReadAll(root / "first.txt");
  // The second copy's box waits for Return.
  const pid_t second = Launch(root, "-f first --frames 3", env, root / "second.txt");
  ASSERT_GT(second, 0);
  std::string box;
  for (int i = 0; i < 1200 && box.empty() && !Ended(second, &status); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    box = AnyWindowNamed("Error");
  }
  ASSERT_FALSE(box.empty()) << "no box; the second copy ended with " << status << "\n" << ReadAll(root / "second.txt");
  int st = -1;
  const std::string pressed = tooltest::RunCommand("xdotool windowfocus --sync " + box + " key Return 2>&1", &st);
  EXPECT_EQ(st, 0) << pressed;
  EXPECT_EQ(WaitForEnd(second, 300.0), 1) << ReadAll(root / "second.txt");
  EXPECT_NE(ReadAll(root / "second.txt").find("Game: Error: The game in \"first\" is already running\n"), std::string::npos)
      << ReadAll(root / "second.txt");
  const pid_t other = Launch(root, "-f second --frames 3", env, root / "other.txt");
  ASSERT_GT(other, 0);
  EXPECT_EQ(WaitForEnd(other, 300.0), 0) << ReadAll(root / "other.txt");
  kill(first, SIGTERM);
  EXPECT_EQ(WaitForEnd(first, 300.0), 128 + SIGTERM) << ReadAll(root / "first.txt");
}

}  // namespace
