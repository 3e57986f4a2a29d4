// The demo game played through by `Game` as a player would, headless: a scripted key file starts
// a new game, talks, answers a choice, walks through the gatehouse, saves, goes back to the title,
// continues from the save and reaches the ending. The runs check the game's own variables (its
// end flag among them) and where the player stands at the checkpoints, and the back screen's hash
// at named frames against the hashes recorded with tests/demo/record-playthrough.sh.
#include <linux/landlock.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DatabaseWriter.h"
#include "Random.h"
#include "TempFolder.h"
#include "WallLine.h"
#include "runtime/SaveFileTestUtil.h"
#include "tools/RunCommand.h"
#include "xvfb/XwdScreen.h"

namespace {

namespace fs = std::filesystem;

const fs::path kData = fs::path(DEMO_TEST_DATA);

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The normal variables' names in their order, from the demo's system database source (type 14).
std::map<std::string, size_t> VariableNames() {
  std::map<std::string, size_t> names;
  std::istringstream in(Read(fs::path(DEMO_SOURCE_DIR) / "database" / "system.txt"));
  std::string line;
  bool inside = false;
  size_t index = 0;
  while (std::getline(in, line)) {
    if (line.rfind("type 14 ", 0) == 0) inside = true;
    else if (inside && line.rfind("end", 0) == 0) break;
    const size_t data = line.find("data \"");
    if (!inside || data == std::string::npos) continue;
    const size_t start = data + 6, close = line.find('"', start);
    if (close != std::string::npos) names[line.substr(start, close - start)] = index++;
  }
  return names;
}

// What a run of the player reports at its end.
struct Report {
  std::vector<long> normal;  // the normal variables
  long map = -1;
  long x = -1, y = -1;  // the player's tile
};

// The integer after `key` at or after `from`; false when the key is missing.
bool NumberAfter(const std::string& json, const std::string& key, size_t from, long* out, size_t* end = nullptr) {
  const size_t at = json.find(key, from);
  if (at == std::string::npos) return false;
  char* stop = nullptr;
  *out = std::strtol(json.c_str() + at + key.size(), &stop, 10);
  if (end) *end = static_cast<size_t>(stop - json.c_str());
  return stop != json.c_str() + at + key.size();
}

bool ParseReport(const std::string& json, Report* r) {
  size_t at = json.find("\"normal\":[");
  if (at == std::string::npos) return false;
  at += 10;
  while (at < json.size() && json[at] != ']') {
    char* stop = nullptr;
    r->normal.push_back(std::strtol(json.c_str() + at, &stop, 10));
    at = static_cast<size_t>(stop - json.c_str());
    if (at < json.size() && json[at] == ',') ++at;
    else break;
  }
  const size_t map = json.find("\"map\":{\"id\":");
  if (map == std::string::npos || !NumberAfter(json, "\"map\":{\"id\":", map, &r->map)) return false;
  const size_t player = json.find("\"player\":{\"id\":-2,", map);
  if (player == std::string::npos) return false;
  // Half tiles in the report.
  if (!NumberAfter(json, "\"x\":", player, &r->x) || !NumberAfter(json, "\"y\":", player, &r->y)) return false;
  r->x /= 2;
  r->y /= 2;
  return true;
}

struct Checkpoint {
  long frame = 0;
  long map = -1, x = -1, y = -1;
  std::map<std::string, long> variables;
};

std::vector<Checkpoint> Checkpoints() {
  std::vector<Checkpoint> out;
  std::istringstream in(Read(kData / "checkpoints.txt"));
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    Checkpoint c;
    words >> c.frame;
    for (std::string w; words >> w;) {
      if (w == "map") words >> c.map;
      else if (w == "x") words >> c.x;
      else if (w == "y") words >> c.y;
      else if (auto eq = w.find('='); eq != std::string::npos) c.variables[w.substr(0, eq)] = std::stol(w.substr(eq + 1));
    }
    out.push_back(c);
  }
  return out;
}

struct NamedFrame {
  std::string name;
  long frame = 0;
  std::string hash;  // "-" until recorded
};

std::vector<NamedFrame> NamedFrames() {
  std::vector<NamedFrame> out;
  std::istringstream in(Read(kData / "frames.txt"));
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    NamedFrame f;
    words >> f.name >> f.frame >> f.hash;
    out.push_back(f);
  }
  return out;
}

// The frame hashes a run printed with --hashes: frame number -> hash.
// Lines of two words, a frame number and a hash (a "frame" word before them is allowed).
std::map<long, std::string> Hashes(const std::string& out) {
  std::map<long, std::string> hashes;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    if (!w.empty() && w[0] == "frame") w.erase(w.begin());
    if (!w.empty() && w[0].size() > 1 && w[0].back() == ':') w[0].pop_back();
    if (w.size() != 2 || w[0].empty() || w[0].find_first_not_of("0123456789") != std::string::npos) continue;
    hashes[std::stol(w[0])] = w[1];
  }
  return hashes;
}

// The player raises the kernel's wall (Landlock) around itself where the kernel offers one, asked
// of the kernel here: the demo plays behind it, and the report says it stood.
void ExpectTheWallStood(const std::string& report) {
  if (syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) <= 0) {
    std::printf("this kernel has no Landlock: the demo played without the kernel's wall\n");
    return;
  }
  EXPECT_NE(report.find("\"wall\":\"up: Landlock "), std::string::npos) << report.substr(report.find("\"wall\""));
}

class DemoPlaythrough : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.Make("vz-playthrough"));
    root_ = temp_.path();
    fs::copy(DEMO_GAME_DIR, root_ / "DemoGame", fs::copy_options::recursive);
  }
  void TearDown() override { temp_.Remove(); }

  // Runs the script once for `frames` frames from a fresh start, with a report after each of
  // `reportFrames`; the printed output.
  std::string Play(long frames, const std::vector<long>& reportFrames, const std::string& extra = "",
                   const fs::path& keys = kData / "playthrough.keys", const std::string& game = "DemoGame") {
    const fs::path saves = root_ / "saves";
    fs::create_directories(saves);
    std::string reports;
    for (long f : reportFrames) reports += " --report-at " + std::to_string(f) + " '" + ReportFile(f).string() + "'";
    int status = -1;
    const std::string out = tooltest::RunCommand(
        std::string(GAME_PATH) + " -f '" + (root_ / game).string() + "' --fast --frames " +
            std::to_string(frames) + " --input '" + keys.string() + "'" + reports +
            " --save-path '" + saves.string() + "' " + extra + " 2>&1",
        &status);
    EXPECT_EQ(status, 0) << out;
    return out;
  }
  fs::path ReportFile(long frame) const { return root_ / ("report-" + std::to_string(frame) + ".json"); }
  // The reports at the checkpoints hold the map, the player's place and the variables they list.
  void CheckCheckpoints(const std::vector<Checkpoint>& checkpoints, const std::map<std::string, size_t>& names) {
    for (const Checkpoint& c : checkpoints) {
      SCOPED_TRACE("after frame " + std::to_string(c.frame));
      const std::string json = Read(ReportFile(c.frame));
      Report r;
      ASSERT_TRUE(ParseReport(json, &r)) << json;
      EXPECT_EQ(r.map, c.map);
      if (c.x >= 0) {
        EXPECT_EQ(r.x, c.x);
      }
      if (c.y >= 0) {
        EXPECT_EQ(r.y, c.y);
      }
      for (const auto& [name, value] : c.variables) {
        ASSERT_TRUE(names.count(name)) << "no variable named " << name;
        ASSERT_LT(names.at(name), r.normal.size());
        EXPECT_EQ(r.normal[names.at(name)], value) << "V[" << name << "]";
      }
    }
  }

  vztest::TempFolder temp_;
  fs::path root_;
};

TEST_F(DemoPlaythrough, FromTheTitleToTheEndingAndBack) {
  const std::map<std::string, size_t> names = VariableNames();
  ASSERT_FALSE(names.empty());
  std::vector<Checkpoint> checkpoints = Checkpoints();
  ASSERT_FALSE(checkpoints.empty());
  const std::vector<NamedFrame> named = NamedFrames();
  std::vector<long> reportFrames;
  for (const Checkpoint& c : checkpoints) reportFrames.push_back(c.frame);
  const std::string hashOutput = Play(checkpoints.back().frame, reportFrames, "--hashes");
  CheckCheckpoints(checkpoints, names);
  ExpectTheWallStood(Read(ReportFile(checkpoints.back().frame)));

  // The named frames' hashes, each recorded from a screenshot a person looked at.
  const std::map<long, std::string> hashes = Hashes(hashOutput);
  for (const NamedFrame& f : named) {
    auto it = hashes.find(f.frame);
    ASSERT_NE(it, hashes.end()) << "no hash printed for frame " << f.frame << " (" << f.name << ")";
    EXPECT_EQ(it->second, f.hash) << f.name << " (frame " << f.frame << ") looks different from its recorded screenshot"
                                  << " (tests/demo/record-playthrough.sh records it)";
  }
}

// Two returns to the title in a row: each starts the game as the first start did. Three rounds of
// New game, close the opening message, the menu's "Back to title", each 280 frames long; the
// title after each return reports what the first title reported (the variables, the map, where
// everyone stands), and the second and third rounds draw the same frames once the fade of the
// round before has left the screen.
TEST_F(DemoPlaythrough, TwoTitleResetsInARowStartTheGameAsTheFirstStartDid) {
  constexpr long kRound = 280, kTitleShown = 69;
  const fs::path keys = root_ / "rounds.keys";
  {
    std::ofstream out(keys);
    const std::pair<long, const char*> round[] = {{70, "ok"},    {180, "ok"},   {200, "cancel"},
                                                  {230, "down"}, {240, "down"}, {260, "ok"}};
    for (long k = 0; k < 3; ++k)
      for (const auto& [frame, key] : round) out << frame + k * kRound << "-" << frame + k * kRound + 1 << " " << key << "\n";
  }
  const std::vector<long> reports = {kTitleShown, 250, kTitleShown + kRound, kTitleShown + 2 * kRound};
  const std::map<long, std::string> hashes = Hashes(Play(3 * kRound, reports, "--hashes", keys));
  auto withoutFrames = [&](long frame) {
    std::string json = Read(ReportFile(frame));
    const size_t comma = json.find(',');
    EXPECT_EQ(json.rfind("{\"frames\":" + std::to_string(frame) + ",", 0), 0u) << json.substr(0, 40);
    return comma == std::string::npos ? json : json.substr(comma);
  };
  // The round itself changed the game: it was played, and the clock event counted its frames.
  Report playing;
  ASSERT_TRUE(ParseReport(Read(ReportFile(250)), &playing));
  const std::map<std::string, size_t> names = VariableNames();
  EXPECT_EQ(playing.map, 1);
  EXPECT_EQ(playing.normal.at(names.at("Scene")), 2);
  EXPECT_GT(playing.normal.at(names.at("Frames")), 0);
  const std::string first = withoutFrames(kTitleShown);
  EXPECT_EQ(withoutFrames(kTitleShown + kRound), first);
  EXPECT_EQ(withoutFrames(kTitleShown + 2 * kRound), first);
  ASSERT_EQ(hashes.size(), size_t(3 * kRound));
  long differing = 0;
  for (long f = 10; f <= kRound; ++f) differing += hashes.at(kRound + f) != hashes.at(2 * kRound + f);
  EXPECT_EQ(differing, 0) << "frames of the third round differ from the second's";
  EXPECT_EQ(hashes.at(kTitleShown), hashes.at(kTitleShown + 2 * kRound));
}

// The menu's "Save" saves before it says a word, and what it says comes from the file: a window
// closed on its message has saved already, and a save that could not be made (its "Save" folder a
// link out of the folder of the player's files) is said to have failed and is not counted.
TEST_F(DemoPlaythrough, TheMenuSavesBeforeItSpeaksAndSaysWhenTheSaveFailed) {
  const std::map<std::string, size_t> names = VariableNames();
  // The playthrough chooses "Save" at frame 1030 and closes the message at 1080.
  constexpr long kMessageShown = 1060;
  const fs::path save = root_ / "saves" / "Save" / "SaveData01.sav";
  Play(kMessageShown, {kMessageShown});
  EXPECT_TRUE(fs::exists(save)) << "the save waits for its message to close";
  Report saved;
  ASSERT_TRUE(ParseReport(Read(ReportFile(kMessageShown)), &saved));
  EXPECT_EQ(saved.normal.at(names.at("Saves")), 1);

  fs::remove_all(root_ / "saves");
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside);
  fs::create_directories(root_ / "saves");
  fs::create_directory_symlink(outside, root_ / "saves" / "Save");
  Play(kMessageShown, {kMessageShown});
  const std::string json = Read(ReportFile(kMessageShown));
  Report failed;
  ASSERT_TRUE(ParseReport(json, &failed));
  EXPECT_EQ(failed.normal.at(names.at("Saves")), 0) << "a failed save is counted as made";
  EXPECT_EQ(failed.normal.at(names.at("Saved")), 0);
  EXPECT_NE(json.find("leads out of the game folder"), std::string::npos) << json;
  EXPECT_TRUE(fs::is_empty(outside));
}

// A save with one byte changed (its check byte) in a save folder the player may not change: it cannot
// be moved aside, so "Continue" says that it stayed and the game goes on at its title, as often as
// it is chosen, where it ended the game each time.
TEST_F(DemoPlaythrough, ADamagedSaveInAFolderThatTakesNoChangesStaysAndTheTitleGoesOn) {
  constexpr long kSaved = 1060;
  Play(kSaved, {});
  const fs::path folder = root_ / "saves" / "Save", save = folder / "SaveData01.sav";
  std::string file = Read(save);
  ASSERT_GT(file.size(), 20u);
  file[2] = static_cast<char>(file[2] ^ 0x01);
  std::ofstream(save, std::ios::binary | std::ios::trunc) << file;
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  struct Unlock {
    fs::path folder;
    ~Unlock() { fs::permissions(folder, fs::perms::owner_all); }
  } unlock{folder};
  const fs::path keys = root_ / "continue.keys";
  std::ofstream(keys) << "70-71 down\n85-86 ok\n150-151 ok\n";
  // As a player: root's capability to change any folder is given up.
  const std::string player = geteuid() == 0 ? "setpriv --bounding-set -dac_override,-dac_read_search " : "";
  int status = -1;
  const std::string out = tooltest::RunCommand(
      player + GAME_PATH + std::string(" -f '") + (root_ / "DemoGame").string() + "' --fast --frames 260 --input '" +
          keys.string() + "' --save-path '" + (root_ / "saves").string() + "' --report '" + ReportFile(260).string() +
          "' 2>&1",
      &status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_EQ(Read(save), file);
  EXPECT_FALSE(fs::exists(folder / "SaveData01.sav.broken"));
  EXPECT_NE(out.find(save.string() + " is damaged. It could not be renamed to .broken and stays where it was"),
            std::string::npos)
      << out;
  Report title;
  ASSERT_TRUE(ParseReport(Read(ReportFile(260)), &title)) << out;
  EXPECT_EQ(title.map, 0);
  EXPECT_EQ(title.normal.at(VariableNames().at("Scene")), 1);
}

// The keys of a key file (as Game reads them) held in frame `frame`, as the eight flags the replay
// records: up, down, left, right, decide, cancel, sub, trigger.
void KeysAt(const fs::path& keys, long frame, bool flags[8]) {
  static const char* const kNames[7] = {"up", "down", "left", "right", "ok", "cancel", "sub"};
  for (int k = 0; k < 8; ++k) flags[k] = false;
  std::istringstream in(Read(keys));
  for (std::string line; std::getline(in, line);) {
    long from = 0, to = 0;
    char name[16] = {};
    if (std::sscanf(line.c_str(), "%ld-%ld %15s", &from, &to, name) != 3 || frame < from || frame > to) continue;
    for (int k = 0; k < 7; ++k) flags[k] = flags[k] || std::string(name) == kNames[k];
  }
}

// A play recorded by the replay recorder comes back frame for frame. The demo, built with one more
// common event (Shift on the title replays slot 1), is played from the title into the village and
// saved from the menu. The replay recorder records the same keys, and the record goes into that
// save. A second run presses Shift on the title at frame 10: the game starts again and plays the
// record, so after frame 10 + n it stands where the first run stood after frame n (variables, map,
// everyone's place). When the record runs out the replay ends and the game is back on its title.
TEST_F(DemoPlaythrough, AReplayOfASavePlaysTheSameFramesAgain) {
  const fs::path source = root_ / "source";
  fs::copy(DEMO_SOURCE_DIR, source, fs::copy_options::recursive);
  // (Always running: a parallel event's start condition is looked at only when the main runner
  // starts an event, and the title's event runs on.)
  std::ofstream(source / "commonevents.txt", std::ios::app) << "\ncommon 8 \"Replay\" parallel\n"
                                                               "  if V[Scene] == 1\n"
                                                               "    key V[Key] sub\n"
                                                               "    if V[Key] != 0\n"
                                                               "      replay 1\n"
                                                               "    end\n"
                                                               "  end\n"
                                                               "end\n";
  fs::remove_all(root_ / "DemoGame");
  int status = -1;
  const std::string built = tooltest::RunCommand(std::string(DEMO_BUILDER_PATH) + " '" + source.string() + "' '" +
                                                     (root_ / "DemoGame").string() + "' 2>&1",
                                                 &status);
  ASSERT_EQ(status, 0) << built;

  // New game, close the opening message, walk up, the menu's "Save", close its message.
  const fs::path record = root_ / "record.keys", replay = root_ / "replay.keys";
  std::ofstream(record) << "70-71 ok\n180-181 ok\n200-263 up\n300-301 cancel\n330-331 ok\n380-381 ok\n";
  std::ofstream(replay) << "10-10 sub\n";
  constexpr long kRecorded = 400, kShift = 10;
  const std::vector<long> frames = {120, 250, 290};
  Play(kRecorded, frames, "", record);
  std::map<long, std::string> recorded;
  for (long f : frames) recorded[f] = Read(ReportFile(f));

  // The record of those frames, in place of the save's empty one (the byte before its end marker).
  Game_Replay keys;
  Replay_Construct(keys);
  for (long f = 1; f <= kRecorded; ++f) {
    bool flags[8];
    KeysAt(record, f, flags);
    Replay_RecordFrame(keys, flags);
  }
  Replay_FlushRun(keys);
  const fs::path save = root_ / "saves" / "Save" / "SaveData01.sav";
  const std::string file = Read(save);
  std::vector<uint8_t> plain = vztest::SavePlain(std::vector<uint8_t>(file.begin(), file.end()));
  ASSERT_GE(plain.size(), 22u);
  ASSERT_EQ(plain[plain.size() - 2], 0);     // no replay record
  ASSERT_EQ(plain[plain.size() - 1], 0x19);  // the end marker
  const std::vector<uint8_t> block = gdw::MakeReplayBlock(keys.codes, keys.values);
  plain.insert(plain.erase(plain.end() - 2), block.begin(), block.end());
  const uint8_t key[3] = {0x21, 0x43, 0x65};
  const std::vector<uint8_t> withRecord = vztest::SaveScrambled(plain, key);
  std::ofstream(save, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(withRecord.data()), static_cast<std::streamsize>(withRecord.size()));

  std::vector<long> later;
  for (long f : frames) later.push_back(f + kShift);
  const long end = kRecorded + kShift + 60;
  later.push_back(end);
  Play(end, later, "", replay);
  auto withoutFrames = [](const std::string& json) {
    return vztest::WithoutThreadsOutsideTheWall(json.substr(std::min(json.find(','), json.size())));
  };
  for (long f : frames) {
    EXPECT_NE(recorded[f].find("\"map\":{\"id\":1,"), std::string::npos) << recorded[f];  // in the village
    EXPECT_EQ(withoutFrames(Read(ReportFile(f + kShift))), withoutFrames(recorded[f])) << "frame " << f;
  }
  const std::string last = Read(ReportFile(end));
  Report title;
  ASSERT_TRUE(ParseReport(last, &title));
  EXPECT_EQ(title.map, 0);  // the title map
  EXPECT_EQ(title.normal.at(VariableNames().at("Scene")), 1);
  EXPECT_NE(last.find("\"reports\":[\"The replay data has ended\\n\\n\"]"), std::string::npos) << last;  // in English, as the demo asks
}

// Counts the screen's pixels of one colour in an X server's screen file; -1 when it holds none yet.
long CountScreenPixels(const std::string& xwd, uint8_t red, uint8_t green, uint8_t blue) {
  vztest::XwdScreen screen;
  if (!vztest::ReadXwd(xwd, &screen)) return -1;
  const uint32_t colour = uint32_t(red) << 16 | uint32_t(green) << 8 | blue;
  long count = 0;
  for (uint32_t pixel : screen.pixels) count += pixel == colour;
  return count;
}

// The player started as ./play.sh starts it, on a real display: its window shows the title
// screen. The game's name is drawn in one colour of its own, 7203 pixels of the title picture;
// the window shows the title once most of them are on the screen.
class DemoOnDisplay : public DemoPlaythrough {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    screen_ = std::getenv("VZ_XVFB_SCREEN") ? std::getenv("VZ_XVFB_SCREEN") : "";
    if (!display || !*display || (driver && std::string(driver) == "dummy") || screen_.empty())
      GTEST_SKIP() << "needs a display whose screen can be read (tests/xvfb/run-on-xvfb.sh with VZ_XVFB_FBDIR=1)";
    DemoPlaythrough::SetUp();
  }
  void TearDown() override {
    if (child_ > 0) {
      kill(child_, SIGTERM);
      int st = 0;
      waitpid(child_, &st, 0);
    }
    DemoPlaythrough::TearDown();
  }
  // Starts the player as ./play.sh does, with `extra` arguments.
  void Launch(std::vector<std::string> extra = {}) {
    start_ = std::chrono::steady_clock::now();
    std::vector<std::string> args = {GAME_PATH, "-f", (root_ / "DemoGame").string(), "--save-path", root_.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    child_ = fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  // Seconds since the launch until the title's name is on the screen: the name is drawn in one
  // colour of its own, 7203 pixels of the title picture, and most of them must show. -1 when the
  // player ended first or 90 seconds went by (a loaded machine stretches the start).
  double WaitForTheTitle() {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
      if (CountScreenPixels(Read(screen_), 255, 245, 220) >= 7203 / 2) return seconds;
      int st = 0;
      if (seconds > 90 || waitpid(child_, &st, WNOHANG) == child_) return -1;
    }
  }
  // Runs to its end a player started with --frames; its exit status.
  int WaitForTheEnd() {
    int st = 0;
    waitpid(child_, &st, 0);
    child_ = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }

  // The playthrough on "d3d11" or "d3d9" beside the software renderer (below).
  void PlayToTheEnding(const std::string& renderer);

  std::string screen_;
  pid_t child_ = -1;
  std::chrono::steady_clock::time_point start_;
};

// The whole playthrough on a hardware back end in the display's GL context: the same variables and places at
// every checkpoint as the headless software run, and the named frames' screenshots agreeing with the
// software renderer's. Anti-aliased text differs by design: the software blends a fully covered glyph
// pixel at 240/256, the hardware glyph texture at 255/255, so a message's letters come out a few to
// 30 levels brighter; pixels more than 2 levels apart may therefore cover 2 % of the screen, those
// more than 32 levels apart (a wrong tile, sprite or window would make thousands) 0.1 %.
void DemoOnDisplay::PlayToTheEnding(const std::string& renderer) {
  const std::map<std::string, size_t> names = VariableNames();
  const std::vector<Checkpoint> checkpoints = Checkpoints();
  ASSERT_FALSE(checkpoints.empty());
  std::vector<long> reportFrames;
  for (const Checkpoint& c : checkpoints) reportFrames.push_back(c.frame);
  auto shots = [&](const std::string& tag) {
    std::string args;
    for (const NamedFrame& f : NamedFrames())
      args += " --shot " + std::to_string(f.frame) + " '" + (root_ / (tag + std::to_string(f.frame) + ".png")).string() + "'";
    return args;
  };
  // The software run beside it, on a copy of the game (one copy of a game runs at a time) with saves of
  // its own.
  fs::copy(root_ / "DemoGame", root_ / "DemoGameSoftware", fs::copy_options::recursive);
  std::thread software([&] {
    Play(checkpoints.back().frame, {}, "--renderer software --save-path '" + (root_ / "saves-sw").string() + "'" +
                                           shots("sw"), kData / "playthrough.keys", "DemoGameSoftware");
  });
  // The display's GL is a software rasterizer, where the automatic choice takes the software
  // renderer: the hardware back ends are asked for by name.
  if (renderer == "d3d9") {
    // As a player asks for it: "Old_DirectX_Use=1" in the "Game.ini" the game ships with skips
    // Direct3D 11 in the hardware back ends' order.
    fs::copy(root_ / "DemoGame", root_ / "DemoGameD3D9", fs::copy_options::recursive);
    std::ofstream(root_ / "DemoGameD3D9" / "Game.ini", std::ios::binary) << "[DEFAULT]\r\nOld_DirectX_Use=1\n";
    Play(checkpoints.back().frame, reportFrames,
         "--renderer d3d11 --save-path '" + (root_ / "saves-d3d9").string() + "'" + shots("hw"),
         kData / "playthrough.keys", "DemoGameD3D9");
  } else {
    Play(checkpoints.back().frame, reportFrames, "--renderer d3d11" + shots("hw"));
  }
  software.join();
  CheckCheckpoints(checkpoints, names);
  EXPECT_NE(Read(ReportFile(checkpoints.back().frame)).find("\"renderer\":\"" + renderer + "\""), std::string::npos)
      << "the run did not draw on " << renderer;
  ExpectTheWallStood(Read(ReportFile(checkpoints.back().frame)));
  for (const NamedFrame& f : NamedFrames()) {
    const std::string hw = (root_ / ("hw" + std::to_string(f.frame) + ".png")).string();
    const std::string sw = (root_ / ("sw" + std::to_string(f.frame) + ".png")).string();
    int status = -1;
    const std::string out = tooltest::RunCommand(
        std::string(VZ_PIL_PYTHON) + " -c 'import sys\nfrom PIL import Image\n"
        "a = Image.open(sys.argv[1]).convert(\"RGB\"); b = Image.open(sys.argv[2]).convert(\"RGB\")\n"
        "assert a.size == b.size\n"
        "d = [max(abs(x - y) for x, y in zip(p, q)) for p, q in zip(a.getdata(), b.getdata())]\n"
        "print(sum(1 for v in d if v > 2), sum(1 for v in d if v > 32))' '" +
            hw + "' '" + sw + "' 2>&1",
        &status);
    ASSERT_EQ(status, 0) << out;
    char* rest = nullptr;
    const long slight = std::strtol(out.c_str(), &rest, 10), far = std::strtol(rest, nullptr, 10);
    EXPECT_LE(slight, 640 * 480 / 50) << f.name << " (frame " << f.frame << "): " << slight
                                      << " pixels differ; compare " << hw << " with " << sw;
    EXPECT_LE(far, 640 * 480 / 1000) << f.name << " (frame " << f.frame << "): " << far
                                     << " pixels differ by more than 32 levels; compare " << hw << " with " << sw;
  }
}

TEST_F(DemoOnDisplay, PlaysToTheEndingOnDirect3D11) { PlayToTheEnding("d3d11"); }

// The same on Direct3D 9, chosen by the game's "Game.ini".
TEST_F(DemoOnDisplay, PlaysToTheEndingOnDirect3D9) { PlayToTheEnding("d3d9"); }

// Started as ./play.sh starts it. The display's GL is Mesa's software rasterizer (Xvfb has no
// other): the automatic choice draws on the software renderer.
TEST_F(DemoOnDisplay, TheWindowShowsTheTitleScreen) {
  const fs::path report = root_ / "title-report.json";
  Launch({"--report", report.string()});
  const double seconds = WaitForTheTitle();
  ASSERT_GE(seconds, 0) << "the title's name did not show";
  std::printf("the title screen showed %.2f s after the launch\n", seconds);
  ASSERT_EQ(kill(child_, SIGTERM), 0);
  EXPECT_EQ(WaitForTheEnd(), 128 + SIGTERM);
  EXPECT_NE(Read(report).find("\"renderer\":\"software\""), std::string::npos) << Read(report);
}

// The game window on a real display played with the keyboard as a person would (xdotool's key
// presses through the X server): the confirm key starts a new game and closes its opening
// message, the up arrow walks the hero up the path, and F4 turns the window into a full screen
// and back, on Direct3D 11's swap chain. The game runs until the test ends it as a player's SIGTERM
// would. A loaded machine stretches every frame and the window manager's answers: each key is held
// until the game has run frames with it down (the game's reports every few frames say how far it
// is), and each step waits for what the game shows, never for a fixed time.
TEST_F(DemoOnDisplay, KeysWalkTheHeroAndF4TogglesTheFullScreen) {
  int status = -1;
  tooltest::RunCommand("xdotool version 2>&1", &status);
  if (status != 0) GTEST_SKIP() << "needs xdotool";
  const fs::path report = root_ / "keys-report.json";
  // A report every few frames: where the game is, and how many frames it has run.
  constexpr long kEvery = 10, kLastReport = 30000;
  const fs::path reports = root_ / "reports";
  fs::create_directories(reports);
  std::vector<std::string> args = {"--renderer", "d3d11", "--report", report.string()};
  for (long f = kEvery; f <= kLastReport; f += kEvery) {
    args.push_back("--report-at");
    args.push_back(std::to_string(f));
    args.push_back((reports / (std::to_string(f) + ".json")).string());
  }
  Launch(args);
  ASSERT_GE(WaitForTheTitle(), 0) << "the title's name did not show";
  // The newest report: each file is made empty at the start (before the kernel's wall goes up) and
  // written when its frame comes; one caught half-written does not parse and is read again.
  long newest = 0;
  auto written = [&](long frame) {
    std::error_code e;
    return fs::file_size(reports / (std::to_string(frame) + ".json"), e) > 0 && !e;
  };
  auto latest = [&](Report* r) {
    while (newest + kEvery <= kLastReport && written(newest + kEvery)) newest += kEvery;
    if (newest == 0) return false;
    *r = Report();
    return ParseReport(Read(reports / (std::to_string(newest) + ".json")), r);
  };
  auto framesRun = [&] {
    Report r;
    latest(&r);
    return newest;
  };
  // Waits (up to a minute of a loaded machine) until `done` holds of the newest report.
  auto waitFor = [&](const std::function<bool(const Report&)>& done) {
    for (int i = 0; i < 1200; ++i) {
      Report r;
      if (latest(&r) && done(r)) return true;
      int st = 0;
      if (waitpid(child_, &st, WNOHANG) == child_) {
        child_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  const std::string window =
      tooltest::RunCommand("xdotool search --pid " + std::to_string(child_) + " 2>/dev/null | head -n 1", &status);
  ASSERT_FALSE(window.empty());
  const std::string id = window.substr(0, window.find('\n'));
  // The game reads the keys' state once a frame: a key is held down until the game has run
  // `frames` frames past the report after the press, then let up for as long.
  auto press = [&](const char* key, long frames) {
    tooltest::RunCommand(std::string("xdotool keydown ") + key, &status);
    EXPECT_EQ(status, 0) << key;
    const long from = framesRun();
    EXPECT_TRUE(waitFor([&](const Report&) { return newest >= from + kEvery + frames; })) << key;
    tooltest::RunCommand(std::string("xdotool keyup ") + key, &status);
    EXPECT_EQ(status, 0) << key;
    const long up = framesRun();
    EXPECT_TRUE(waitFor([&](const Report&) { return newest >= up + kEvery + frames; })) << key;
  };
  auto geometry = [&] {
    const std::string g = tooltest::RunCommand("xdotool getwindowgeometry " + id, &status);
    const size_t at = g.find("Geometry: ");
    return at == std::string::npos ? g : g.substr(at + 10, g.find('\n', at) - at - 10);
  };
  // The window manager answers in its own time, which a loaded machine stretches: wait for the size.
  auto geometryBecomes = [&](const std::string& want) {
    std::string got = geometry();
    for (int i = 0; i < 600 && got != want; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      got = geometry();
    }
    return got;
  };
  // "New game" (the choices show a few frames after the title's name): pressed again until the
  // village is the map.
  for (int i = 0; i < 5; ++i) {
    press("Return", 2);
    if (waitFor([](const Report& r) { return r.map == 1; })) break;
  }
  Report village;
  ASSERT_TRUE(latest(&village) && village.map == 1) << "no new game: still on the title";
  // The opening message waits for a confirm (one press ends its typing, the next closes it); the
  // hero walks only once it is closed.
  bool walked = false;
  for (int i = 0; i < 10 && !walked; ++i) {
    press("Up", 20);
    Report r;
    walked = latest(&r) && r.y < 15;
    if (!walked) press("Return", 2);
  }
  EXPECT_TRUE(walked) << "the hero did not walk up from the village's start";
  EXPECT_EQ(geometry(), "640x480");
  // The player may size the window: it gives the window manager no largest size.
  const std::string hints = tooltest::RunCommand("xprop -id " + id + " WM_NORMAL_HINTS 2>&1", &status);
  EXPECT_EQ(status, 0) << hints;
  EXPECT_EQ(hints.find("maximum size"), std::string::npos) << hints;
  // F4 acts when a frame finds it down after a frame that found it up: the key is held until the
  // window has changed, and left up for a few frames before the next press.
  auto pressF4Until = [&](const std::string& want) {
    tooltest::RunCommand("xdotool keydown F4", &status);
    EXPECT_EQ(status, 0);
    const std::string got = geometryBecomes(want);
    tooltest::RunCommand("xdotool keyup F4", &status);
    EXPECT_EQ(status, 0);
    const long up = framesRun();
    EXPECT_TRUE(waitFor([&](const Report&) { return newest >= up + 2 * kEvery; }));
    return got;
  };
  EXPECT_EQ(pressF4Until("1280x1024"), "1280x1024") << "F4 did not fill the display";
  EXPECT_EQ(pressF4Until("640x480"), "640x480") << "the second F4 did not bring the window back";
  ASSERT_EQ(kill(child_, SIGTERM), 0);
  EXPECT_EQ(WaitForTheEnd(), 128 + SIGTERM);
  EXPECT_NE(Read(report).find("\"renderer\":\"d3d11\""), std::string::npos) << Read(report);
  Report r;
  ASSERT_TRUE(ParseReport(Read(report), &r)) << Read(report);
  EXPECT_EQ(r.map, 1) << "no new game: still on the title";
  EXPECT_EQ(r.x, 7);
  EXPECT_LT(r.y, 15) << "the hero did not walk up from the village's start";
}

}  // namespace
