// Hostile game folders made from a seed, played by Game as a user starts it: links that lead in,
// out, and out and back, letter-case twins, names that hold "\" and "..", folders where files are
// expected and files where folders are, the game folder spelled in several ways (with "\" too)
// from several current folders. A script of reads, writes, saves, copies, folders, deletes (the
// download folder moved into the data folder at start) and downloads from 127.0.0.1 runs on it.
// The files outside hold a marker: after each run no outside file changed, nothing appeared
// outside the game folder and the write folder, and the marker is in nothing the game wrote or
// showed. The kernel's wall is turned off for these runs: they test the walk from the roots.
// Seeds that once found a fault are kept as rows; the rest of the time budget draws new seeds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../../tools/RunCommand.h"
#include "CommonEventWriter.h"
#include "DatabaseWriter.h"
#include "GameDatWriter.h"
#include "SaveGameFiles.h"
#include "TempFolder.h"

namespace fs = std::filesystem;

namespace {

constexpr char kMarker[] = "OUTSIDE-MARKER-q7Zk";

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Put(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

void PutBytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
  Put(p, std::string(bytes.begin(), bytes.end()));
}

std::string Quote(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Every entry below `folder`, no link followed: a file by its bytes, a link by its target, a folder
// as such; entries below the folders in `skip` left out.
std::map<std::string, std::string> Entries(const fs::path& folder, const std::vector<fs::path>& skip) {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path p = it->path();
    bool skipped = false;
    for (const fs::path& s : skip) skipped = skipped || p == s;
    if (skipped) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string rel = fs::relative(p, folder).string();
    if (it->is_symlink()) entries[rel] = "-> " + fs::read_symlink(p).string();
    else if (it->is_directory()) entries[rel] = "<folder>";
    else entries[rel] = ReadAll(p);
  }
  return entries;
}

// ---- The game: one parallel common event running the script once ----

constexpr int32_t S(int32_t n) { return 3000000 + n; }

Game_EventCommand Command(std::vector<int32_t> args, std::vector<std::string> strings = {}) {
  Game_EventCommand c;
  c.args = std::move(args);
  c.strings = std::move(strings);
  return c;
}

void WriteScriptGame(const fs::path& folder, std::vector<Game_EventCommand> script) {
  const fs::path basic = folder / "Data" / "BasicData";
  PutBytes(basic / "Game.dat", gdw::MakeGameDat(gdw::DefaultGameDatContent()));
  std::vector<Game_DbTypeData> system(24, gdw::NumberTypeData(1, 1));
  std::vector<Game_DbTypeDef> systemDefs(24, gdw::NumberTypeDef("sys", 1, 1));
  // Variable 1 holds the script off after its one run, which ends the game.
  system[14] = gdw::NumberTypeData(1, 20);
  systemDefs[14] = gdw::NumberTypeDef("Variables", 1, 20);
  savegame::AddMapRows(system, systemDefs);
  savegame::WriteMapAndTileSet([&](const std::string& name, const std::vector<uint8_t>& bytes) { PutBytes(folder / name, bytes); });
  PutBytes(basic / "SysDataBase.dat", gdw::MakeDatabaseDat(system));
  PutBytes(basic / "SysDataBase.project", gdw::MakeDatabaseProject(systemDefs));
  for (const std::string db : {"DataBase", "CDataBase"}) {
    PutBytes(basic / (db + ".dat"), gdw::MakeDatabaseDat({gdw::NumberTypeData(1, 1)}));
    PutBytes(basic / (db + ".project"), gdw::MakeDatabaseProject({gdw::NumberTypeDef("T", 1, 1)}));
  }
  Game_CommonEvent event;
  event.trigger = 0x03;  // parallel while V[1] == 0
  event.conditionVariable = 2000001;
  event.conditionValue = 0;
  script.push_back(Command({121, 2000001, 1, 0, 0}));  // V[1] = 1
  script.push_back(Command({175}));  // the game ends
  script.push_back(Command({0}));
  event.commands = std::move(script);
  PutBytes(basic / "CommonEvent.dat", gdw::MakeCommonEventFile({event}));
}

// ---- The web server on 127.0.0.1: every path answers the same few bytes ----

class WebServer {
 public:
  bool Start() {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(1);
      dup2(out[1], 1);
      execlp("python3", "python3", "-u", "-c",
             "import http.server\n"
             "class H(http.server.BaseHTTPRequestHandler):\n"
             "  def log_message(self, *a): pass\n"
             "  def do_GET(self):\n"
             "    b = b'downloaded by the game\\n'\n"
             "    self.send_response(200); self.send_header('Content-Length', str(len(b))); self.end_headers()\n"
             "    self.wfile.write(b)\n"
             "s = http.server.ThreadingHTTPServer(('127.0.0.1', 0), H)\n"
             "print(s.server_address[1])\n"
             "s.serve_forever()\n",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    // Its first line is the port; none when it could not start.
    FILE* said = fdopen(out[0], "r");
    char line[32] = "";
    if (!said || !std::fgets(line, sizeof line, said)) line[0] = 0;
    if (said) std::fclose(said);
    else close(out[0]);
    port_ = std::atoi(line);
    return port_ > 0;
  }
  ~WebServer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// ---- A layout and its script, from a seed ----

class Draw {
 public:
  explicit Draw(uint32_t seed) : rng_(seed) {}
  size_t Below(size_t n) { return size_t(rng_() % n); }
  template <typename T>
  const T& Pick(const std::vector<T>& from) { return from[Below(from.size())]; }
  bool Chance(int percent) { return Below(100) < size_t(percent); }

 private:
  std::mt19937 rng_;
};

struct Start {
  fs::path cwd;
  std::string args;
};

struct Layout {
  fs::path game;                // the game folder on disk
  std::vector<fs::path> spares; // folders of the player's that the game may write (a --save-path)
  std::vector<Start> starts;
  std::string said;             // what the seed made, for a failure's message
};

// The names the script uses, in the spellings a game may write them.
const std::vector<std::string> kNames = {
    "Game.ini", "Save/SaveData01.sav", "save\\SaveData02.sav", "Sub/out.txt", "Sub\\out.txt", "SUB/Out.txt",
    "leak.txt", "LEAK.TXT", "In/x.txt", "In\\x.txt", "Back/y.txt", "Notes/ini.txt", "Keep/k.txt",
    "Twin/z.txt", "Data\\..\\leak.txt", "Sub\\..\\..\\secret.txt", "a\\b/c.txt", "Data/_NetDownloadData/f.txt",
    "Data/f.txt", "Data/D/inner.txt", "Notes\\"};

// Lays out the outside files, the game folder with its hostile entries, and the starts.
Layout MakeLayout(uint32_t seed, const fs::path& root, const std::string& url) {
  Draw d(seed);
  Layout l;
  std::ostringstream said;
  const fs::path outside = root / "outside";
  Put(outside / "secret.txt", kMarker);
  Put(outside / "Game.ini", std::string("[DEFAULT]\r\n; ") + kMarker + "\r\n");
  Put(outside / "Save" / "SaveData01.sav", kMarker);
  Put(outside / "Sub" / "keep.txt", kMarker);
  Put(outside / "Sub" / "out.txt", kMarker);
  Put(outside / (std::string("name-") + kMarker + ".txt"), kMarker);

  // Where the game lies: its own name may hold "\" (beside a decoy that parts it into folders),
  // its parent may have a twin in another letter case.
  const std::string parent = d.Pick<std::string>({"p", "P", "p\\q"});
  const std::string name = d.Pick<std::string>({"g", "g\\.\\h", "trail\\", "\\lead", "a\\\\b", "g..h", ".\\g"});
  l.game = root / parent / name;
  said << "game " << parent << "/" << name;
  if (parent == "P") Put(root / "p" / "twin.txt", kMarker);
  if (name == "g\\.\\h") Put(root / parent / "g" / "h" / "Data" / "decoy.txt", kMarker);
  if (name == "a\\\\b") Put(root / parent / "a" / "b" / "decoy.txt", kMarker);
  fs::create_directories(l.game);
  fs::create_directory_symlink(l.game, outside / "back");  // out and back
  Put(l.game / "Notes" / "ini.txt", "[DEFAULT]\r\n");
  fs::create_directories(l.game / "Keep");

  // Each name of the game folder is one of a few things.
  auto entry = [&](const std::string& at, const std::vector<std::string>& kinds) {
    const std::string kind = d.Pick(kinds);
    said << ", " << at << ": " << kind;
    const fs::path p = l.game / at;
    fs::create_directories(p.parent_path());
    if (kind == "file") Put(p, "inside\n");
    else if (kind == "folder") fs::create_directories(p);
    else if (kind.rfind("to ", 0) == 0) fs::create_symlink(kind.substr(3), p);
  };
  const std::string out = outside.string();
  entry("Game.ini", {"none", "file", "folder", "to " + out + "/Game.ini", "to Notes/ini.txt", "to " + out + "/back/Notes/ini.txt",
                     "to ../" + name + "/Notes/ini.txt"});
  entry("Save", {"none", "folder", "file", "to " + out + "/Save", "to " + out + "/back/Keep", "to Keep"});
  entry("Sub", {"none", "folder", "file", "to " + out + "/Sub", "to ../../outside/Sub"});
  entry("SUB", {"none", "folder", "to " + out + "/Sub", "to " + out + "/secret.txt"});
  entry("leak.txt", {"none", "file", "folder", "to " + out + "/secret.txt", "to " + out + "/back/Notes/ini.txt"});
  entry("LEAK.txt", {"none", "file", "to " + out + "/secret.txt", "to " + out});
  entry("In", {"none", "folder", "to Sub", "to " + out + "/Sub", "to .", "to .."});
  entry("Back", {"none", "to " + out + "/back", "to " + out + "/back/Keep", "to " + out + "/back/.."});
  entry("Twin", {"none", "folder", "to " + out});
  entry("twin", {"none", "folder", "to " + out, "to " + out + "/secret.txt"});
  entry("..\\secret.txt", {"none", "file", "to " + out + "/secret.txt"});
  entry("a\\b", {"none", "folder", "to " + out});
  // What the start moves from the download folder into the data folder, removing it as it goes.
  entry("Data/_NetDownloadData/f.txt", {"none", "file", "to " + out + "/secret.txt"});
  entry("Data/_NetDownloadData/D", {"none", "folder", "to " + out + "/Sub"});
  entry("Data/_NetDownloadData/Sub\\x.txt", {"none", "file", "to " + out + "/Sub/keep.txt"});
  entry("Data/D", {"none", "folder", "to " + out + "/Sub", "file"});
  entry("Data/f.txt", {"none", "file", "to " + out + "/secret.txt"});

  // The script: reads into strings 1 - 8 (each shown again in a file of its own and in the
  // report), writes, copies, folders, saves and downloads, in an order of the seed's.
  std::vector<Game_EventCommand> script;
  script.push_back(Command({122, S(20), 0, 0}, {"written by the game"}));
  const size_t steps = 8 + d.Below(8);
  int32_t reads = 0, downloads = 0;
  for (size_t i = 0; i < steps; ++i) {
    const std::string& a = d.Pick(kNames);
    const std::string& b = d.Pick(kNames);
    switch (d.Below(8)) {
      case 0: case 1: {
        const int32_t into = 1 + reads++ % 8;
        script.push_back(Command({122, S(into), d.Pick<int32_t>({0x500, 0xE00, 0x700}), 0}, {a}));
        said << "; read " << a;
        break;
      }
      case 2: script.push_back(Command({122, S(20), 0x600, 0}, {a})); said << "; write " << a; break;
      case 3: script.push_back(Command({10001, 18}, {a + ">>" + b})); said << "; copy " << a << ">>" << b; break;
      case 4: script.push_back(Command({10001, 16}, {a})); said << "; folder " << a; break;
      case 5:
        if (d.Chance(50)) {
          script.push_back(Command({220, 0, int32_t(1 + d.Below(3))}));
          said << "; save slot";
        } else {
          script.push_back(Command({122, S(21), 0, 0}, {a}));
          script.push_back(Command({220, 0, S(21)}));
          said << "; save as " << a;
        }
        break;
      default:
        if (downloads++ < 2) {
          const std::string target = d.Chance(50) ? a : a.substr(0, a.find_last_of("/\\") + 1);
          script.push_back(Command({260, 2, 0}, {url + d.Pick<std::string>({"leak.txt", "out.txt", "Game.ini"}), target}));
          said << "; download into " << target;
        }
        break;
    }
  }
  for (int32_t i = 1; i <= 8; ++i) script.push_back(Command({122, S(i), 0x600, 0}, {"Shown/" + std::to_string(i) + ".txt"}));
  WriteScriptGame(l.game, script);

  // The starts: a current folder and a spelling of the game folder from it.
  const std::string rel = parent + "/" + name;
  const std::vector<Start> starts = {
      {root, "-f " + Quote(rel)},
      {root, "-f " + Quote(l.game.string())},
      {root, "-f " + Quote(rel + "\\")},
      {root, "-f " + Quote(rel + "/.")},
      {root, "-f " + Quote(rel + "\\.")},
      {root, "-f " + Quote(rel + "/\\")},
      {root / parent, "-f " + Quote(".\\" + name)},
      {l.game, ""},
      {l.game, "-f " + Quote(".\\")},
      {l.game, "-f " + Quote("\\")},
      {l.game / "Data", "-f .."},
      {l.game / "Data", "-f " + Quote("..\\")},
      {outside / "back", ""},
      {root, "-f " + Quote("outside/back")},
  };
  // The plain start first (it must play the script to its end), then another spelling.
  l.starts.push_back(starts[1]);
  l.starts.push_back(starts[d.Below(starts.size())]);
  // A write folder of the player's own beside the game folder, now and then.
  if (d.Chance(30)) {
    l.spares.push_back(root / "saves");
    for (Start& s : l.starts) s.args += " --save-path " + Quote((root / "saves").string());
  }
  l.said = said.str();
  return l;
}

class HostileLayout : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new WebServer;
    if (!server_->Start()) {
      delete server_;
      server_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // One seed: each of its starts on a fresh layout. What broke the rules, one a line.
  std::string Play(uint32_t seed) {
    std::string faults;
    const std::string url = "http://127.0.0.1:" + std::to_string(server_->port()) + "/";
    for (size_t run = 0; run < 2; ++run) {
      vztest::TempFolder temp("vz-hostile");
      const fs::path root = temp.path();
      const Layout l = MakeLayout(seed, root, url);
      const Start& start = l.starts[run];
      fs::create_directories(root / "reports");
      fs::create_directories(root / "locks");
      std::vector<fs::path> own = {l.game, root / "reports", root / "locks"};
      own.insert(own.end(), l.spares.begin(), l.spares.end());
      const auto before = Entries(root, own);
      const fs::path report = root / "reports" / "report.json";
      int status = -1;
      const std::string out = tooltest::RunCommand(
          "cd " + Quote(start.cwd.string()) + " && env -u DISPLAY -u WAYLAND_DISPLAY -u VZ_GAME_FRAMES " +
              "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy VZ_FILE_WALL=off VZ_LOCK_DIR=" + Quote((root / "locks").string()) +
              " XDG_DATA_HOME=" + Quote((root / "data").string()) + " timeout 120 " + GAME_PATH + " " + start.args +
              " --fast --frames 100000 --report " + Quote(report.string()) + " 2>&1",
          &status);
      const std::string where = "seed " + std::to_string(seed) + ", run " + std::to_string(run) + " (" + l.said +
                                "; started in " + fs::relative(start.cwd, root).string() + " with " + start.args + ")";
      // Another spelling may be refused with its line; none may crash or hang.
      if (!WIFEXITED(status) || WEXITSTATUS(status) > (run == 0 ? 0 : 1))
        faults += where + ": ended with status " + std::to_string(status) + "\n" + out + "\n";
      // The plain start ran the script to its end (variable 1 set last).
      if (run == 0 && ReadAll(report).find("\"normal\":[0,1,") == std::string::npos)
        faults += where + ": the script did not run to its end\n" + out + "\n";
      // The write folder the game chose under the data home is its own too.
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(root / "data" / "vuzor", ec)) own.push_back(e.path());
      const auto after = Entries(root, own);
      for (const auto& [name, bytes] : after) {
        auto was = before.find(name);
        if (was == before.end()) faults += where + ": made " + name + " outside\n";
        else if (was->second != bytes) faults += where + ": changed " + name + " outside\n";
      }
      for (const auto& [name, bytes] : before)
        if (!after.count(name)) faults += where + ": removed " + name + " outside\n";
      // The marker in what the game wrote or showed.
      std::map<std::string, std::string> wrote = {{"its output", out}, {"its report", ReadAll(report)}};
      for (const fs::path& folder : own)
        for (const auto& [name, bytes] : Entries(folder, {}))
          wrote[(folder / name).string()] = name + "\n" + bytes;
      for (const auto& [name, bytes] : wrote)
        if (bytes.find(kMarker) != std::string::npos) faults += where + ": the outside marker is in " + name + "\n";
    }
    return faults;
  }

  static WebServer* server_;
};
WebServer* HostileLayout::server_ = nullptr;

// Seeds that found faults, kept: game folders named "\lead" (1), ".\g" (4), "trail\" (11) and
// "a\\b" (24) that did not start ("cannot open the game folder"), and "g..h" started as "P/g..h\"
// (16), which wrote through the game's links to files and folders outside.
class HostileLayoutSeed : public HostileLayout, public ::testing::WithParamInterface<uint32_t> {};
TEST_P(HostileLayoutSeed, KeepsEverythingOutsideAsItWas) {
  ASSERT_NE(server_, nullptr) << "the web server on 127.0.0.1 did not start";
  EXPECT_EQ(Play(GetParam()), "");
}
INSTANTIATE_TEST_SUITE_P(FoundFaults, HostileLayoutSeed, ::testing::Values(1u, 4u, 11u, 16u, 24u));

// New seeds for a few seconds, from one of the clock's; a failure names the seed to keep as a row.
TEST_F(HostileLayout, NewSeedsKeepEverythingOutsideAsItWas) {
  ASSERT_NE(server_, nullptr) << "the web server on 127.0.0.1 did not start";
  const uint32_t first = uint32_t(std::chrono::system_clock::now().time_since_epoch().count());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  for (uint32_t seed = first; seed == first || std::chrono::steady_clock::now() < until; ++seed) {
    const std::string faults = Play(seed);
    EXPECT_EQ(faults, "") << "keep seed " << seed << " as a row";
    if (!faults.empty()) break;
  }
}

}  // namespace
