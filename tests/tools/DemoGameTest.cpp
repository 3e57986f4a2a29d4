// The demo game and its builder: the built folder reads back through the runtime's readers
// (gamedata-dump), scripts compile to the commands the interpreter runs, and faulty sources
// stop the build with the file and line at fault.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TempFolder.h"
#include "RunCommand.h"
#include "WavWriter.h"

namespace {

namespace fs = std::filesystem;

using tooltest::RunCommand;

std::string Dump(const std::string& folder, const std::string& kind, int* status) {
  return RunCommand(std::string(GAMEDATA_DUMP_PATH) + " '" + folder + "' " + kind + " 2>&1", status);
}

struct Cmd {
  std::vector<long> args;
  int indent;
};

// The commands of every list in a dump, in order (lists end with code -1).
std::vector<Cmd> Commands(const std::string& json) {
  static const std::string kOpen = "{\"arguments\":[", kIndent = "],\"indent\":";
  std::vector<Cmd> out;
  for (size_t at = json.find(kOpen); at != std::string::npos; at = json.find(kOpen, at + 1)) {
    const size_t from = at + kOpen.size();
    const size_t to = json.find_first_not_of("-0123456789,", from);
    if (to == std::string::npos || json.compare(to, kIndent.size(), kIndent) != 0) continue;
    const size_t digits = to + kIndent.size();
    if (digits >= json.size() || !std::isdigit(static_cast<unsigned char>(json[digits]))) continue;
    Cmd c;
    c.indent = std::stoi(json.substr(digits));
    std::string list = json.substr(from, to - from);
    size_t start = 0;
    while (start < list.size()) {
      size_t comma = list.find(',', start);
      if (comma == std::string::npos) comma = list.size();
      c.args.push_back(std::stol(list.substr(start, comma - start)));
      start = comma + 1;
    }
    out.push_back(c);
  }
  return out;
}

// Checks the block structure of command lists: every branch (111, 112) is followed by its cases
// (401, 420) and every choice (102) by its cases (402), each closed by 499, every loop (170, 179)
// closed by 498, each at the opener's indent, bodies one indent deeper, and every list ends
// with -1 at indent 0 outside any block.
std::string CheckStructure(const std::vector<Cmd>& commands) {
  struct Open {
    bool loop;
    int indent;
    long caseCode;
  };
  std::vector<Open> open;
  long caseNext = 0;
  for (size_t i = 0; i < commands.size(); ++i) {
    const Cmd& c = commands[i];
    const long code = c.args.empty() ? 0 : c.args[0];
    const std::string at = "command " + std::to_string(i) + " (code " + std::to_string(code) + ")";
    const int body = open.empty() ? 0 : open.back().indent + 1;
    if (caseNext && code != caseNext) return at + ": a branch does not start with a case";
    caseNext = 0;
    if (code == -1) {
      if (!open.empty() || c.indent != 0) return at + ": a list ends inside a block";
      continue;
    }
    const bool closesOrCase = !open.empty() && c.indent == open.back().indent &&
                              ((open.back().loop && code == 498) ||
                               (!open.back().loop && (code == open.back().caseCode || code == 420 || code == 499)));
    if (closesOrCase) {
      if (code == 498 || code == 499) open.pop_back();
      continue;
    }
    if (c.indent != body) return at + ": indent " + std::to_string(c.indent) + ", expected " + std::to_string(body);
    if (code == 401 || code == 402 || code == 420 || code == 498 || code == 499)
      return at + ": a closing command outside its block";
    if (code == 111 || code == 112 || code == 102) {
      caseNext = code == 102 ? 402 : 401;
      open.push_back({false, c.indent, caseNext});
    } else if (code == 170 || code == 179) {
      open.push_back({true, c.indent, 0});
    }
  }
  return open.empty() ? "" : "the last list ends inside a block";
}

// The commands of a dump are the expected ones, in a well-formed structure.
void ExpectCommands(const std::string& json, const std::vector<Cmd>& expected) {
  const std::vector<Cmd> got = Commands(json);
  ASSERT_EQ(got.size(), expected.size()) << json;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].args, expected[i].args) << "command " << i;
    EXPECT_EQ(got[i].indent, expected[i].indent) << "command " << i;
  }
  EXPECT_EQ(CheckStructure(got), "");
}

TEST(DemoGame, TheBuiltFolderReadsBackThroughTheRuntimesReaders) {
  const std::string game = DEMO_GAME_DIR;
  int status = -1;
  for (const char* kind : {"basic", "databases", "commonevents", "maps", "tilesets"}) {
    const std::string out = Dump(game, kind, &status);
    EXPECT_EQ(status, 0) << kind << ": " << out;
    EXPECT_EQ(out.rfind(std::string("{\"kind\":\"") + kind + "\"", 0), 0u) << out;
  }

  const std::string basic = Dump(game, "basic", &status);
  EXPECT_NE(basic.find("\"utf8Flag\":1"), std::string::npos);
  EXPECT_EQ(basic.find("\"strings\":[\"\""), std::string::npos) << "the game has a title";
  // The demo speaks English to every player and steps whole tiles (settings 20 and 8).
  const size_t bytesAt = basic.find("\"settingBytes\":[");
  ASSERT_NE(bytesAt, std::string::npos) << basic;
  std::vector<int> settings;
  for (size_t at = bytesAt + 16; at < basic.size() && basic[at - 1] != ']'; at = basic.find_first_of(",]", at) + 1)
    settings.push_back(std::atoi(basic.c_str() + at));
  ASSERT_GT(settings.size(), 20u) << basic;
  EXPECT_EQ(settings[20], 1) << "the demo asks for English messages";
  EXPECT_EQ(settings[8], 1) << "the demo steps whole tiles";

  // The interpreter needs normal variables: system type 14 with rows, and at least 16 types.
  const std::string dbs = Dump(game, "databases", &status);
  EXPECT_NE(dbs.find("\"typeName\":\"Normal variables\""), std::string::npos);

  // Every map the system database lists was read (the dump takes them from type 0).
  const std::string maps = Dump(game, "maps", &status);
  EXPECT_NE(maps.find("\"path\":\"Data/MapData/"), std::string::npos) << maps;

  const std::string common = Dump(game, "commonevents", &status);
  const std::vector<Cmd> commonCommands = Commands(common);
  EXPECT_FALSE(commonCommands.empty());
  EXPECT_EQ(CheckStructure(commonCommands), "");
  EXPECT_EQ(CheckStructure(Commands(maps)), "");
}

// A 1 x 1 RGBA PNG, as zlib and the PNG layout make it.
const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00"
    "\x0d\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\xf0\x1f\x00\x05\x00\x01\xff\x89\x99\x3d\x1d\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    70);

// An 8 x 8 baseline JPEG, as ffmpeg writes one.
const std::string kJpeg(
    "\xff\xd8\xff\xe0\x00\x10\x4a\x46\x49\x46\x00\x01\x02\x00\x00\x01\x00\x01\x00\x00\xff\xfe\x00\x10\x4c\x61\x76\x63\x35\x39\x2e\x33\x37\x2e\x31\x30"
    "\x30\x00\xff\xdb\x00\x43\x00\x08\x3e\x3e\x49\x3e\x49\x55\x55\x55\x55\x55\x55\x64\x5d\x64\x68\x68\x68\x64\x64\x64\x64\x68\x68\x68\x70\x70\x70\x83"
    "\x83\x83\x70\x70\x70\x68\x68\x70\x70\x7c\x7c\x83\x83\x8f\x93\x8f\x87\x87\x83\x87\x93\x93\x9b\x9b\x9b\xba\xba\xb2\xb2\xd9\xd9\xe0\xff\xff\xff\xff"
    "\xc4\x00\x4c\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x06\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x06\x07\x10\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x11\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\xff\xc0\x00\x11\x08\x00\x08\x00\x08\x03\x01\x22\x00\x02\x11\x00\x03\x11\x00\xff\xda\x00\x0c\x03\x01\x00\x02\x11\x03\x11\x00"
    "\x3f\x00\x8b\x00\x51\x7f\x7f\xff\xd9",
    225);

// A short mono WAV of `samples` rising values, as the tools write one.
std::string Wav(int samples) {
  std::vector<int16_t> pcm(static_cast<size_t>(samples));
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(i * 64);
  std::string bytes;
  Wav_FileBytes(WavFormat{1, 8000, 16, false}, pcm.data(), pcm.size() * sizeof(int16_t), &bytes);
  return bytes;
}

std::string Text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class DemoBuilder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.Make("vz-demo-builder"));
    root_ = temp_.path();
    Put("game.txt", "title \"T\"\n");
    Put("database/system.txt",
        "type 0 \"Maps\"\n  item \"File\" text\nend\n"
        "type 4 \"Strings\"\n  data \"Name\"\nend\n"
        "type 14 \"Variables\"\n  data \"A\"\n  data \"B\"\n  rows 10\nend\n");
    Put("database/changeable.txt", "type 0 \"Bag\"\n  item \"Count\" number\n  data \"Herb\" 3\nend\n");
  }
  void TearDown() override { temp_.Remove(); }

  void Put(const std::string& relative, const std::string& text) {
    fs::create_directories((root_ / "src" / relative).parent_path());
    std::ofstream(root_ / "src" / relative) << text;
  }
  // Builds the sources and dumps one kind of the built game; empty (and a failure) when either
  // step fails.
  std::string BuiltDump(const std::string& kind) {
    int status = -1;
    const std::string built = Build(&status);
    if (status != 0) {
      ADD_FAILURE() << built;
      return "";
    }
    const std::string json = Dump((root_ / "game").string(), kind, &status);
    if (status != 0) ADD_FAILURE() << json;
    return status == 0 ? json : "";
  }
  std::string Build(int* status) {
    return RunCommand(std::string(DEMO_BUILDER_PATH) + " '" + (root_ / "src").string() + "' '" + (root_ / "game").string() + "' 2>&1", status);
  }

  vztest::TempFolder temp_;
  fs::path root_;
};

TEST_F(DemoBuilder, ScriptsCompileToTheCommandsTheInterpreterRuns) {
  Put("commonevents.txt",
      "common 0 \"E\" auto when V[A] == 0\n"
      "  V[A] = 1\n"
      "  loop V[B]\n"
      "    if V[A] > 5\n"
      "      break\n"
      "    elif V[A] & 0x3\n"
      "      continue\n"
      "    else\n"
      "      V[A] += 1\n"
      "    end\n"
      "  end\n"
      "  loop\n"
      "    exit\n"
      "  end\n"
      "  V[0..9] = 0\n"
      "  V[B] = V[A] % -3 clamp\n"
      "  V[B] -= 1000000 * 2000000\n"
      "  V[B] = random 1 6\n"
      "  V[B] = sin V[A]\n"
      "  cdb[Bag, Herb, Count] += 1\n"
      "  cdb[0, 1, 0] = 2\n"
      "  S[Name] += S[1] + self[5]\n"
      "  if S[Name] contains \"x\"\n"
      "  elif S[0] == S[1]\n"
      "  end\n"
      "  wait 30\n"
      "  cmd 150 7 V[B] \"pic\"\n"
      "end\n"
      "common 2 \"P\" parallel when @1600003 != 4\n"
      "end\n");
  const std::string json = BuiltDump("commonevents");
  ASSERT_FALSE(json.empty());

  const std::vector<Cmd> expected = {
      {{121, 2000000, 1, 0, 0}, 0},
      {{179, 2000001}, 0},
      {{111, 2, 2000000, 5, 0x10, 2000000, 3, 0x16}, 1},
      {{401, 1}, 1},
      {{171}, 2},
      {{401, 2}, 1},
      {{176}, 2},
      {{420, 0}, 1},
      {{121, 2000000, 1, 0, 0x100}, 2},
      {{499}, 1},
      {{498}, 0},
      {{170}, 0},
      {{172}, 1},
      {{498}, 0},
      {{121, 2000000, 0, 0, 0x10000, 9}, 0},
      {{121, 2000001, 2000000, -3, 0x4001}, 0},
      {{121, 2000001, 1000000, 2000000, 0x220C}, 0},
      {{121, 2000001, 1, 6, 0x6000}, 0},
      {{121, 2000001, 2000000, 0, 0x0A00}, 0},
      {{121, 1100000000, 1, 0, 0x100, 0, 0, 0}, 0},
      {{121, 1100000100, 2, 0, 0}, 0},
      {{121, 3000000, 3000001, 1600005, 0x100}, 0},
      {{112, 2, 3000000 | (2 << 28), 3000000 | (1 << 24), 0, 3000001}, 0},
      {{401, 1}, 0},
      {{401, 2}, 0},
      {{499}, 0},
      {{180, 30}, 0},
      {{150, 7, 2000001}, 0},
      {{-1}, 0},
      {{-1}, 0},  // common event 1: left out, a default event
      {{-1}, 0},
  };
  ExpectCommands(json, expected);
  // Triggers: auto with "equal" (0x21); parallel while "not equal" (0x52) on its own slot.
  EXPECT_NE(json.find("\"name\":\"E\",\"triggerByte\":33,\"conditionVariable\":2000000,\"conditionValue\":0"), std::string::npos);
  EXPECT_NE(json.find("\"name\":\"P\",\"triggerByte\":82,\"conditionVariable\":1600003,\"conditionValue\":4"), std::string::npos);
  EXPECT_NE(json.find("\"strings\":[\"x\",\"\"]"), std::string::npos);
  EXPECT_NE(json.find("\"strings\":[\"pic\"]"), std::string::npos);
}

// The named commands write the operands the interpreter reads: choices with their cases, the
// transfer, sounds by row name or file, pictures, tone and flash, saves, calls, keys, routes with
// their steps, and the party.
TEST_F(DemoBuilder, NamedCommandsWriteTheirOperands) {
  Put("database/system.txt",
      "type 0 \"Maps\"\n  item \"File\" text\n  data \"Home\" \"MapData/Home.mps\"\nend\n"
      "type 1 \"Music\"\n  item \"File\" text\n  data \"Theme\" \"BGM/T.mid\"\n  data \"Song\" \"BGM/S.ogg\"\nend\n"
      "type 3 \"Effects\"\n  item \"File\" text\n  data \"Ding\" \"SE/D.wav\"\nend\n"
      "type 14 \"Variables\"\n  data \"A\"\n  rows 10\nend\n");
  Put("tilesets.txt", "tileset 0 \"Set\"\n  chip 0 floor\nend\n");
  Put("maps/Home.txt",
      "tileset 0\nsize 2 2\nlegend \".\" floor\nlayer 0\n  \"..\"\n  \"..\"\nend\n"
      "event 1 \"Walker\" 0 0\n  page action graphic \"C.png\" move route speed 4 frequency 5 through range 0 1\n"
      "    moves repeat skip: left*2 wait 30 jump 1 -1\n    route player wait: up face_left\n  end\nend\n");
  Put("commonevents.txt",
      "common 0 \"Helper\" call\nend\n"
      "common 1 \"E\" call\n"
      "  choice \"Yes\" \"No\" \"Maybe\" cancel\n"
      "  case 1\n    V[A] = 1\n  case cancel\n  end\n"
      "  choice \"A\" \"B\" cancel 2\n  case 2\n  end\n"
      "  choice \"Only\"\n  case 1\n  end\n"
      "  transfer player \"Home\" 3 4 transition\n"
      "  transfer this 5 6\n"
      "  music \"Song\" fade 30 volume 80\n"
      "  music stop\n"
      "  se file \"SE/X.wav\"\n"
      "  se \"Ding\" delay 5\n"
      "  picture show 3 \"P.png\" x 10 y 20 center opacity 128 frames 15\n"
      "  picture show 4 \"Skin.png\" window 100 50\n"
      "  picture text 5 \"Hi\" zoom 50\n"
      "  picture move 3 x 40 frames 10 green 150\n"
      "  picture erase 3 frames 5\n"
      "  tone 50 60 150 frames 20\n"
      "  flash 200 200 200\n"
      "  transition prepare\n  transition\n"
      "  save 1\n  load V[A]\n  title\n  quit\n  close_message\n"
      "  erase\n  erase 4 frames 30\n"
      "  call \"Helper\"\n"
      "  key V[A] wait cancel\n"
      "  party join \"M.png\"\n  party leave 2\n  party hide\n  party show\n"
      "  label \"top\"\n  goto \"top\"\n"
      "end\n");
  // The pictures and graphics the sources name are files of the game.
  for (const char* name : {"art/C.png", "art/P.png", "art/Skin.png", "art/M.png"}) Put(name, kPng);
  Put("sound/SE/X.wav", Wav(8));
  const std::string json = BuiltDump("commonevents");
  ASSERT_FALSE(json.empty());
  const std::vector<Cmd> expected = {
      {{-1}, 0},
      // Choice k leaves k + 1; a bare cancel has its own case after the last choice.
      {{102, 3 | (5 << 4)}, 0},
      {{402, 2}, 0},
      {{121, 2000000, 1, 0, 0}, 1},
      {{402, 5}, 0},
      {{499}, 0},
      {{102, 2 | (3 << 4)}, 0},
      {{402, 3}, 0},
      {{499}, 0},
      {{102, 1 | (1 << 4)}, 0},
      {{402, 2}, 0},
      {{499}, 0},
      {{130, -1, 3, 4, 0, 0x10}, 0},
      {{130, -2, 5, 6, -1, 0}, 0},
      {{140, 1 << 8, 30, 0, 0, 80, 0, 0}, 0},
      {{140, 0xFFFF << 8, 0, 0, 0, 0, 0, 0}, 0},
      {{140, (2 << 4) | (2 << 24), 0, 0, 0, 0, 0, 0}, 0},
      {{140, 2 << 4, 0, 0, 5, 0, 0, 0}, 0},
      {{150, 1 << 8, 3, 15, 1, 1, 1, 128, 10, 20, 100, 0, 0, 1 << 25, 0, 0, 100, 100, 100}, 0},
      {{150, 3 << 4, 4, 0, 100, 50, 1, 255, 0, 0, 100, 0, 0, 1 << 25, 0, 0, 100, 100, 100}, 0},
      {{150, 2 << 4, 5, 0, 1, 1, 1, 255, 0, 0, 50, 0, 0, 1 << 25, 0, 0, 100, 100, 100}, 0},
      {{150, 1, 3, 10, 1, 1, -1000000, -1000000, 40, 0, -1000000, -1000000, 0, 1 << 25, 0, 0, 100, 150, 100}, 0},
      {{150, 2, 3, 5, 0}, 0},
      {{151, 0, 20, 50, 60, 150}, 0},
      {{151, 1 << 24, 0, 200, 200, 200}, 0},
      {{161}, 0},
      {{162}, 0},
      {{220, 0, 1}, 0},
      {{220, 1, 2000000}, 0},
      {{174}, 0},
      {{175}, 0},
      {{105}, 0},
      {{173, -1, 0}, 0},
      {{173, 4, 30}, 0},
      {{210, 500000, 0}, 0},
      {{123, 2000000, (1 << 7) | (1 << 5), 0}, 0},
      {{270, 1, 2}, 0},
      {{270, 0, 2}, 0},
      {{270, 0x54, 0}, 0},
      {{270, 0x64, 0}, 0},
      {{212}, 0},
      {{213}, 0},
      {{-1}, 0},
  };
  ExpectCommands(json, expected);
  EXPECT_NE(json.find("\"strings\":[\"Yes\",\"No\",\"Maybe\"]"), std::string::npos) << json;
  EXPECT_NE(json.find("\"strings\":[\"SE/X.wav\"]"), std::string::npos) << json;

  // The page's own route: its settings and steps; the route command embeds its route.
  int status = -1;
  const std::string maps = Dump((root_ / "game").string(), "maps", &status);
  ASSERT_EQ(status, 0) << maps;
  EXPECT_NE(maps.find("\"route\":{\"moveType\":1,\"animationSpeed\":3,\"moveSpeed\":4,\"moveFrequency\":5,"
                      "\"optionBits\":11,\"routeFlags\":3,\"commands\":[{\"code\":1,\"arguments\":[],\"text\":\"\"},"
                      "{\"code\":1,\"arguments\":[],\"text\":\"\"},{\"code\":47,\"arguments\":[30],\"text\":\"\"},"
                      "{\"code\":21,\"arguments\":[1,-1],\"text\":\"\"}]}"),
            std::string::npos)
      << maps;
  EXPECT_NE(maps.find("{\"arguments\":[201,-2],\"indent\":0,\"strings\":[],\"routes\":[{\"moveType\":0,"
                      "\"animationSpeed\":3,\"moveSpeed\":3,\"moveFrequency\":3,\"optionBits\":3,\"routeFlags\":4,"
                      "\"commands\":[{\"code\":3,\"arguments\":[],\"text\":\"\"},{\"code\":9,\"arguments\":[],\"text\":\"\"}]}]}"),
            std::string::npos)
      << maps;
  // Its contact range reaches one half tile further down and up.
  EXPECT_NE(maps.find("\"rangeBytes\":[0,0,1]"), std::string::npos) << maps;
}

TEST_F(DemoBuilder, MapsAndTileSetsBuildFromTheirLegends) {
  Put("database/system.txt",
      "type 0 \"Maps\"\n  item \"File\" text\n  data \"Room\" \"MapData/Room.mps\"\nend\n"
      "type 14 \"Variables\"\n  rows 5\nend\n");
  Put("tilesets.txt", "tileset 0 \"Set\"\n  chip 0 floor\n  chip 2 wall block tag 7\nend\n");
  Put("maps/Room.txt",
      "name \"Room\"\ntileset 0\nsize 3 2\nlegend \"#\" wall\nlegend \".\" floor\nlegend \"a\" 200000\n"
      "layer 0\n  \"#.#\"\n  \"..#\"\nend\nlayer 2\n  \"aaa\"\n  \"...\"\nend\n"
      "event 4 \"Late\" 2 1\n  page\n  end\nend\n"
      "event 3 \"Door\" 0 1\n  page touch when self[1] >= 2 and V[0] != -1\n    V[1] = self[1]\n  end\nend\n");
  int status = -1;
  const std::string built = Build(&status);
  ASSERT_EQ(status, 0) << built;
  const std::string game = (root_ / "game").string();
  const std::string maps = Dump(game, "maps", &status);
  ASSERT_EQ(status, 0) << maps;
  // Layers are [x][y]; layer 1 was not given and stays empty.
  EXPECT_NE(maps.find("\"layers\":[[[2,0],[0,0],[2,2]],[[100000,100000],[100000,100000],[100000,100000]],"
                      "[[200000,0],[200000,0],[200000,0]]]"),
            std::string::npos)
      << maps;
  // Events sorted by id; the condition reads the event's own self variable.
  EXPECT_LT(maps.find("\"name\":\"Door\""), maps.find("\"name\":\"Late\""));
  EXPECT_NE(maps.find("\"startTrigger\":3,\"conditionFlags\":[17,81,32,32],\"leftOperands\":[1100001,2000000,0,0],"
                      "\"rightOperands\":[2,-1,0,0]"),
            std::string::npos)
      << maps;
  EXPECT_NE(maps.find("{\"arguments\":[121,2000001,1100001,0,0],\"indent\":0"), std::string::npos);

  const std::string sets = Dump(game, "tilesets", &status);
  ASSERT_EQ(status, 0) << sets;
  // Tile ids 32 + chip: chip 2 blocks and carries tag 7; chip 1 was not named.
  EXPECT_NE(sets.find("\"tagNumbers\":[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,0,0,7]"),
            std::string::npos)
      << sets;
  EXPECT_NE(sets.find(",0,0,0,0,15]"), std::string::npos) << sets;
}

// Cells of an autotile legend take the shapes that join them to their neighbours of the same
// autotile (the outside joins); pictures under art/ land under Data/.
TEST_F(DemoBuilder, AutotileLegendsJoinTheirNeighboursAndPicturesAreCopied) {
  Put("database/system.txt",
      "type 0 \"Maps\"\n  item \"File\" text\n  data \"Pond\" \"MapData/Pond.mps\"\nend\n"
      "type 14 \"Variables\"\n  rows 5\nend\n");
  Put("tilesets.txt", "tileset 0 \"Set\"\n  autotile 1 \"MapChip/W.png\" block\n  chip 0 grass\nend\n");
  Put("maps/Pond.txt",
      "name \"Pond\"\ntileset 0\nsize 3 2\nlegend \"~\" autotile 1\nlegend \".\" grass\n"
      "layer 0\n  \"~~.\"\n  \"~..\"\nend\n");
  Put("art/MapChip/W.png", kPng);
  int status = -1;
  ASSERT_EQ((Build(&status), status), 0);
  const std::string maps = Dump((root_ / "game").string(), "maps", &status);
  // (0, 0) joins all but its lower right corner, (0, 1) loses its right side, (1, 0) its right
  // side and what is below it.
  EXPECT_NE(maps.find("\"layers\":[[[204443,204141],[204120,0],[0,0]],"), std::string::npos) << maps;
  const std::string sets = Dump((root_ / "game").string(), "tilesets", &status);
  EXPECT_NE(sets.find("\"MapChip/W.png\""), std::string::npos) << sets;
  EXPECT_TRUE(fs::exists(root_ / "game" / "Data" / "MapChip" / "W.png"));
}

TEST_F(DemoBuilder, FaultySourcesStopTheBuildAtTheirLine) {
  struct Case {
    const char* file;
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"commonevents.txt", "common 0 \"E\"\n  V[Nope] = 1\nend\n", "commonevents.txt:2: no normal variable named \"Nope\""},
      {"commonevents.txt", "common 0 \"E\"\n  loop\n    V[0] = 1\n", "commonevents.txt:2: this block has no \"end\""},
      {"commonevents.txt", "common 0 \"E\"\n  break\nend\n", "commonevents.txt:2: break outside of a loop"},
      {"commonevents.txt", "common 0 \"E\"\n  else\nend\n", "commonevents.txt:2: \"else\" outside of an if"},
      {"commonevents.txt", "common 0 \"E\"\n  wait 1000000\nend\n", "commonevents.txt:2: a number of 1000000 or more"},
      {"commonevents.txt", "common 0 \"E\"\n  5 = V[0]\nend\n", "commonevents.txt:2: a number cannot be assigned to"},
      {"commonevents.txt", "common 0 \"E\"\n  S[0] = V[1]\nend\n", "commonevents.txt:2: a text variable takes texts"},
      {"commonevents.txt", "common 0 \"E\"\n  if V[0] == 1\n  elif S[0] == \"a\"\n  end\nend\n",
       "commonevents.txt:3: one if compares either numbers or texts"},
      {"commonevents.txt", "common 0 \"E\" auto\nend\n", "commonevents.txt:1: an auto common event needs a condition"},
      {"commonevents.txt", "common 0 \"E\n", "commonevents.txt:1: a text has no closing quote"},
      {"commonevents.txt", "common 0 \"E\"\n  V[0] = 99999999999\nend\n", "commonevents.txt:2: the number 9999999999... is too large"},
      {"database/user.txt", "type 0 \"T\"\n  item \"N\" number\n  data \"R\" 1 2\nend\n",
       "database/user.txt:3: more values than the type has items (1)"},
      {"maps/M.txt", "tileset 0\n", "maps/M.txt:1: there is no tile set 0 (the sources have no tilesets.txt)"},
      {"maps/M.txt", "size 2 1\nlayer 0\n  \"...\"\nend\n", "maps/M.txt:3: the row has 3 characters; the map is 2 wide"},
      {"game.txt", "tile_size 24\n", "game.txt:1: the tile size is 16, 32, 40 or 48"},
      {"commonevents.txt", "common 0 \"E\"\n  choice \"A\"\n  case 2\n  end\nend\n", "commonevents.txt:3: the choice number"},
      {"commonevents.txt", "common 0 \"E\"\n  choice \"A\"\n  case cancel\n  end\nend\n",
       "commonevents.txt:3: this choice has no cancel case"},
      {"commonevents.txt", "common 0 \"E\"\n  route player: sideways\nend\n", "commonevents.txt:2: unknown route step \"sideways\""},
      {"commonevents.txt", "common 0 \"E\"\n  call \"Nobody\"\nend\n", "commonevents.txt:2: no common event named \"Nobody\""},
      {"commonevents.txt", "common 0 \"E\"\n  music \"Nothing\"\nend\n", "commonevents.txt:2: system type 1 has no row named \"Nothing\""},
      {"commonevents.txt", "common 0 \"E\"\n  mesage \"Hi\"\nend\n", "commonevents.txt:2: unknown command \"mesage\""},
      // A picture, graphic or tile-set image that art/ does not hold (names are found in any
      // letter case, as the game finds them).
      {"commonevents.txt", "common 0 \"E\"\n  picture show 1 \"Picture/Eldr.png\"\nend\n",
       "commonevents.txt:2: the picture file \"Picture/Eldr.png\" is not in the game: art/ has no Picture/Eldr.png"},
      {"commonevents.txt", "common 0 \"E\"\n  party join \"CharaChip/Mia.png\"\nend\n",
       "commonevents.txt:2: the graphic file \"CharaChip/Mia.png\" is not in the game"},
      {"tilesets.txt", "tileset 0 \"S\"\n  image \"MapChip/Gone.png\"\nend\n",
       "tilesets.txt:2: the base image file \"MapChip/Gone.png\" is not in the game"},
  };
  for (const Case& k : cases) {
    SetUp();  // fresh sources
    Put(k.file, k.text);
    int status = -1;
    const std::string out = Build(&status);
    EXPECT_NE(status, 0) << k.file << ": " << k.text;
    EXPECT_NE(out.find(k.message), std::string::npos) << "expected: " << k.message << "\ngot: " << out;
    EXPECT_FALSE(fs::exists(root_ / "game")) << "nothing is written when a source is at fault";
    TearDown();
  }

  // A map event's graphic.
  int status = -1;
  std::string out;
  SetUp();
  Put("tilesets.txt", "tileset 0 \"Set\"\n  chip 0 floor\nend\n");
  Put("maps/M.txt", "tileset 0\nsize 1 1\nevent 0 \"A\" 0 0\n  page action graphic \"CharaChip/Eldr.png\"\n  end\nend\n");
  EXPECT_NE(Build(&status).find("maps/M.txt:4: the graphic file \"CharaChip/Eldr.png\" is not in the game"), std::string::npos);
  EXPECT_NE(status, 0);
  TearDown();

  // The pictures named in another letter case and with the other separator are found, as the game
  // finds them.
  SetUp();
  Put("art/CharaChip/Elder.png", kPng);
  Put("commonevents.txt", "common 0 \"E\"\n  picture show 1 \"charachip\\\\ELDER.png\"\nend\n");
  EXPECT_EQ((Build(&status), status), 0);
  TearDown();

  // A source file that cannot be read is named with why.
  SetUp();
  fs::remove(root_ / "src" / "game.txt");
  out = Build(&status);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find((root_ / "src" / "game.txt").string() + ": cannot read the file (" + std::strerror(ENOENT) + ")"),
            std::string::npos)
      << out;
  TearDown();

  // A source folder that is not there is named.
  SetUp();
  out = RunCommand(std::string(DEMO_BUILDER_PATH) + " '" + (root_ / "nowhere").string() + "' '" +
                       (root_ / "game").string() + "' 2>&1",
                   &status);
  EXPECT_EQ(status >> 8, 1);
  EXPECT_EQ(out.rfind("demo-builder: " + (root_ / "nowhere").string() + ": no such folder", 0), 0u) << out;
  TearDown();

  // A map list entry without its map source.
  SetUp();
  Put("database/system.txt", "type 0 \"Maps\"\n  item \"File\" text\n  data \"X\" \"MapData/Gone.mps\"\nend\n");
  EXPECT_NE(Build(&status).find("map 0 is the file \"MapData/Gone.mps\", but maps/ has no source"), std::string::npos);
  EXPECT_NE(status, 0);
}

// Every file under art/ the player shows as a picture is packed, movies too; a picture file
// whose bytes are no such form, or a named file the player does not show, stops the build.
TEST_F(DemoBuilder, PicturesOfEveryFormThePlayerShowsArePackedAndOthersAreNamed) {
  const std::string ogg = std::string("OggS\0\x02", 6) + std::string(40, '\0');
  Put("art/Picture/intro.ogv", ogg);
  Put("art/Picture/photo.JPG", kJpeg);
  Put("art/Picture/P.png", kPng);
  // A 1 x 1 uncompressed 24-bit TGA: the form has no signature, only a header that holds together.
  Put("art/Picture/T.tga", std::string("\0\0\x02\0\0\0\0\0\0\0\0\0\x01\0\x01\0\x18\0\xFF\0\0", 21));
  Put("art/Picture/notes.txt", "not shown");
  Put("commonevents.txt",
      "common 0 \"E\"\n  picture show 1 \"Picture/intro.ogv\"\n  picture show 2 \"Picture/photo.jpg\"\n"
      "  picture show 3 \"Picture/P.png\"\nend\n");
  int status = -1;
  std::string out = Build(&status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(fs::file_size(root_ / "game" / "Data" / "Picture" / "intro.ogv"), ogg.size());
  EXPECT_TRUE(fs::exists(root_ / "game" / "Data" / "Picture" / "photo.JPG"));
  EXPECT_TRUE(fs::exists(root_ / "game" / "Data" / "Picture" / "T.tga"));
  EXPECT_FALSE(fs::exists(root_ / "game" / "Data" / "MapData")) << "a game of no maps gets no map folder";
  EXPECT_FALSE(fs::exists(root_ / "game" / "Data" / "Picture" / "notes.txt"));

  struct Case {
    const char* file;
    std::string bytes;
    const char* message;
  };
  const std::string common = "common 0 \"E\"\n  picture show 1 \"Picture/P.png\"\nend\n";
  const Case cases[] = {
      {"art/Picture/P.png", "picture bytes", "art/Picture/P.png: not an image: its bytes are none of PNG, BMP, JPEG"},
      {"art/Picture/P.png", kPng.substr(0, 12) + "IDAT", "art/Picture/P.png: not an image"},
      {"art/Picture/T.tga", std::string("\0\0\x02\0\0\0\0\0\0\0\0\0\x01\0\x01\0\x08\0\xFF", 19),
       "art/Picture/T.tga: not an image"},
      {"art/Picture/T.tga", "picture bytes but longer", "art/Picture/T.tga: not an image"},
      {"art/Picture/intro.ogv", "picture bytes", "art/Picture/intro.ogv: not a movie: its bytes are none of Ogg"},
      {"commonevents.txt", "common 0 \"E\"\n  picture show 1 \"Picture/notes.txt\"\nend\n",
       "commonevents.txt:2: the picture file \"Picture/notes.txt\" is not in the game: art/Picture/notes.txt is not a "
       "form the player shows (pictures: PNG"},
  };
  Put("commonevents.txt", common);
  for (const Case& k : cases) {
    fs::remove_all(root_ / "game");
    std::ifstream in(root_ / "src" / k.file, std::ios::binary);
    const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Put(k.file, k.bytes);
    out = Build(&status);
    EXPECT_EQ(status >> 8, 1) << k.file;
    EXPECT_NE(out.find(k.message), std::string::npos) << "expected: " << k.message << "\ngot: " << out;
    EXPECT_FALSE(fs::exists(root_ / "game"));
    Put(k.file, good);
  }
}

// A missing tile set names where it was looked for; a map the map list does not name builds
// with a warning, since no move of the game can reach it.
TEST_F(DemoBuilder, MapsSayWhatTheyLackAndAMapNoListNamesIsSaid) {
  Put("tilesets.txt", "tileset 0 \"Set\"\n  chip 0 floor\nend\n");
  Put("maps/Cave.txt", "tileset 1\nsize 1 1\n");
  int status = -1;
  std::string out = Build(&status);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("maps/Cave.txt:1: there is no tile set 1 in tilesets.txt"), std::string::npos) << out;

  Put("maps/Cave.txt", "tileset 0\nsize 1 1\n");
  Put("maps/Room.txt", "tileset 0\nsize 1 1\n");
  Put("database/system.txt",
      "type 0 \"Maps\"\n  item \"File\" text\n  data \"Room\" \"mapdata\\\\room.mps\"\nend\n");
  out = Build(&status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("demo-builder: warning: maps/Cave.txt: the map list (database/system.txt, type 0) does not "
                     "name MapData/Cave.mps, so the game cannot reach it by name"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Room.txt: the map list"), std::string::npos) << "a map listed in another case is found" << out;
  EXPECT_TRUE(fs::exists(root_ / "game" / "Data" / "MapData" / "Cave.mps"));
}

// A built folder another program or a shared copy filled with links: nothing outside it is
// written, made or removed, and each refused file is named.
TEST_F(DemoBuilder, NothingIsWrittenOrRemovedThroughALinkInTheOutputFolder) {
  Put("database/system.txt",
      "type 0 \"Maps\"\n  item \"File\" text\n  data \"Room\" \"MapData/Room.mps\"\nend\n");
  Put("tilesets.txt", "tileset 0 \"Set\"\n  chip 0 floor\nend\n");
  Put("maps/Room.txt", "tileset 0\nsize 1 1\n");
  const fs::path game = root_ / "game", outside = root_ / "outside";
  fs::create_directories(outside / "maps");
  fs::create_directories(game / "Data" / "BasicData");
  std::ofstream(outside / "target.txt") << "kept";
  std::ofstream(outside / "tiles.dat") << "kept";
  std::ofstream(outside / "maps" / "stale.mps") << "kept";
  fs::create_symlink(outside / "target.txt", game / "Data" / "BasicData" / "Game.dat.part");
  fs::create_symlink(outside / "tiles.dat", game / "Data" / "BasicData" / "TileSetData.dat");
  fs::create_directory_symlink(outside / "maps", game / "Data" / "MapData");
  auto text = [](const fs::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  int status = -1;
  std::string out = Build(&status);
  EXPECT_EQ(status >> 8, 1) << out;
  EXPECT_EQ(text(outside / "target.txt"), "kept");
  EXPECT_EQ(text(outside / "tiles.dat"), "kept");
  EXPECT_EQ(text(outside / "maps" / "stale.mps"), "kept");
  EXPECT_FALSE(fs::exists(outside / "maps" / "Room.mps"));
  for (const char* refused : {"Data/BasicData/TileSetData.dat: not written: a link", "Data/MapData/Room.mps: not written: a link"})
    EXPECT_NE(out.find((game / refused).string()), std::string::npos) << refused << "\n" << out;
  // The link at a temporary-looking name is left alone; the file beside it is written.
  EXPECT_TRUE(fs::is_symlink(game / "Data" / "BasicData" / "Game.dat.part"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(game / "Data" / "BasicData" / "Game.dat")));

  // With the links gone, the build goes through; a stale map that is a link goes as a link, and
  // what it leads to stays.
  fs::remove(game / "Data" / "BasicData" / "TileSetData.dat");
  fs::remove(game / "Data" / "MapData");
  fs::create_directories(game / "Data" / "MapData");
  fs::create_symlink(outside / "maps" / "stale.mps", game / "Data" / "MapData" / "Old.mps");
  std::ofstream(game / "Data" / "MapData" / "Gone.mps") << "stale";
  out = Build(&status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(game / "Data" / "MapData" / "Room.mps")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(game / "Data" / "MapData" / "Old.mps")));
  EXPECT_FALSE(fs::exists(game / "Data" / "MapData" / "Gone.mps"));
  EXPECT_EQ(text(outside / "maps" / "stale.mps"), "kept");
  EXPECT_EQ(fs::file_size(game / "Data" / "BasicData" / "TileSetData.dat") > 0, true);
}

// The folder built into is not reached through another user's link in a shared folder, whatever
// the kernel's setting for those links: nothing is built there, and nothing there goes as stale.
TEST_F(DemoBuilder, AnOutputFolderThroughAnotherUsersLinkInASharedFolderIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "a link of another user's is made by the superuser only";
  const fs::path shared = root_ / "shared", victim = root_ / "victim";
  fs::create_directories(shared);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  fs::create_directories(victim / "Data" / "MapData");
  std::ofstream(victim / "Data" / "MapData" / "Mine.mps") << "mine";
  fs::create_directory_symlink(victim, shared / "game");
  ASSERT_EQ(lchown((shared / "game").c_str(), 4242, 4242), 0);
  int status = -1;
  const std::string out = RunCommand(std::string(DEMO_BUILDER_PATH) + " '" + (root_ / "src").string() + "' '" +
                                         (shared / "game").string() + "' 2>&1",
                                     &status);
  EXPECT_NE(status, 0) << out;
  EXPECT_TRUE(fs::exists(victim / "Data" / "MapData" / "Mine.mps"));
  EXPECT_FALSE(fs::exists(victim / "Data" / "BasicData"));
}

// The sources another user hands over, links and all: a link that stays inside is read, by the
// name the sources spell; one that leads out is refused with its name, and nothing is built
// (root building a stranger's sources must not pack another user's file, nor write outside).
TEST_F(DemoBuilder, SourceLinksAreFollowedOnlyInsideAndOutputsAreNamedAsSpelled) {
  // "out" as long as "src": a link from the top to it agrees with the source folder's path up to
  // its length, and must still be told apart.
  const fs::path src = root_ / "src", game = root_ / "game", outside = root_ / "out";
  fs::create_directories(outside);
  std::ofstream(outside / "secret.wav", std::ios::binary) << Wav(4);
  std::ofstream(outside / "secret.png", std::ios::binary) << kPng;
  std::ofstream(outside / "user.txt") << "type 0 \"Bag\"\nend\n";
  // The issue's own layout: sound/ is a link to x/y, whose file links back up to the top.
  fs::create_directories(src / "x" / "y");
  fs::create_directory_symlink("x/y", src / "sound");
  Put("top.wav", Wav(6));
  fs::create_symlink("../../top.wav", src / "x" / "y" / "in.wav");
  fs::create_symlink((src / "top.wav").string(), src / "x" / "y" / "whole.wav");  // from the top, still inside
  int status = -1;
  std::string out = Build(&status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(Text(game / "Data" / "in.wav"), Wav(6));
  EXPECT_EQ(Text(game / "Data" / "whole.wav"), Wav(6));
  EXPECT_FALSE(fs::exists(game / "top.wav"));
  EXPECT_FALSE(fs::exists(root_ / "top.wav"));

  struct Case {
    const char* name;
    std::string target;  // the link's text
    bool folder;
  };
  const Case cases[] = {
      {"sound/evil.wav", "../../../out/secret.wav", false},  // climbs out through x/y
      {"sound/abs.wav", (outside / "secret.wav").string(), false},
      {"art/Picture/P.png", (outside / "secret.png").string(), false},
      {"database/user.txt", "../../out/user.txt", false},
      {"art/Shared", outside.string(), true},
  };
  for (const Case& k : cases) {
    fs::remove_all(game);
    fs::path link = src / k.name;
    if (std::string(k.name).rfind("sound/", 0) == 0) link = src / "x" / "y" / fs::path(k.name).filename();
    fs::create_directories(link.parent_path());
    if (k.folder) fs::create_directory_symlink(k.target, link);
    else fs::create_symlink(k.target, link);
    out = Build(&status);
    EXPECT_EQ(status >> 8, 1) << k.name << "\n" << out;
    EXPECT_NE(out.find((src / k.name).string() + ": a link that leads out of the source folder"), std::string::npos)
        << k.name << "\n" << out;
    EXPECT_FALSE(fs::exists(game)) << k.name;
    fs::remove(link);
  }
  EXPECT_EQ(Text(outside / "secret.wav"), Wav(4));

  // A folder link back up would list the sources without end: refused.
  fs::create_directory_symlink("..", src / "art" / "loop");
  out = Build(&status);
  EXPECT_EQ(status >> 8, 1) << out;
  EXPECT_NE(out.find((src / "art" / "loop").string() + ": a link to a folder that holds it"), std::string::npos) << out;
}

// A build into a folder below art/ (or a built game kept there) is never packed again.
TEST_F(DemoBuilder, BuiltGamesAmongTheSourcesAreLeftOut) {
  Put("art/Picture/P.png", kPng);
  const fs::path src = root_ / "src", out = src / "art" / "out";
  const std::string command = std::string(DEMO_BUILDER_PATH) + " '" + src.string() + "' '" + out.string() + "' 2>&1";
  int status = -1;
  std::string first = RunCommand(command, &status);
  ASSERT_EQ(status, 0) << first;
  EXPECT_NE(first.find(" 1 picture(s)"), std::string::npos) << first;
  // The output folder, though it holds no game yet, and a copy of a build elsewhere below art/.
  fs::create_directories(src / "art" / "copy");
  fs::copy(out, src / "art" / "copy", fs::copy_options::recursive);
  fs::remove_all(out / "Data" / "BasicData");
  for (int run = 0; run < 2; ++run) {
    const std::string again = RunCommand(command, &status);
    ASSERT_EQ(status, 0) << again;
    EXPECT_NE(again.find(" 1 picture(s)"), std::string::npos) << again;
    EXPECT_NE(again.find("warning: art/out: the folder being built, left out of the sources"), std::string::npos) << again;
    EXPECT_NE(again.find("warning: art/copy: a built game (it holds Data/BasicData/Game.dat), left out"), std::string::npos)
        << again;
  }
  EXPECT_FALSE(fs::exists(out / "Data" / "out"));
  EXPECT_FALSE(fs::exists(out / "Data" / "copy"));
}

// What the player would refuse in play stops the build, at the file and line that holds it: a
// picture past the player's bound or that does not decode, a sound no decoder takes, a MIDI file
// the player cannot read, a sound file a script names that the sources lack.
TEST_F(DemoBuilder, PicturesAndSoundsThePlayerWouldRefuseStopTheBuild) {
  // A BMP header of 40000 x 40000 32-bit pixels: more than any bound of the player's.
  std::string huge("BM\0\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x40\x9c\0\0\x40\x9c\0\0\x01\0\x20\0", 30);
  huge += std::string(24, '\0') + std::string(16, '\x7f');
  std::string damaged = kPng;
  damaged[damaged.size() - 20] ^= 0x55;  // inside the compressed pixels
  struct Case {
    const char* file;
    std::string bytes;
    const char* message;
  };
  const Case cases[] = {
      {"art/Picture/Huge.bmp", huge, "art/Picture/Huge.bmp: the player would not show it: it holds more pixels than"},
      {"art/Picture/Bad.png", damaged, "art/Picture/Bad.png: the player would not show it: its readers cannot decode it"},
      {"sound/SE/Text.wav", "this is a text, not a sound\n", "sound/SE/Text.wav: the player would not play it: no decoder"},
      {"sound/BGM/Text.mid", "MThd but not a song", "sound/BGM/Text.mid: the player would not play it: it is no Standard MIDI"},
      {"commonevents.txt", "common 0 \"E\"\n  se file \"SE/None.wav\"\nend\n",
       "commonevents.txt:2: the sound file \"SE/None.wav\" is not in the game: sound/ has no SE/None.wav"},
  };
  for (const Case& k : cases) {
    SetUp();
    Put("sound/SE/Good.wav", Wav(16));
    Put(k.file, k.bytes);
    int status = -1;
    const std::string out = Build(&status);
    EXPECT_EQ(status >> 8, 1) << k.file << "\n" << out;
    EXPECT_NE(out.find(k.message), std::string::npos) << "expected: " << k.message << "\ngot: " << out;
    EXPECT_FALSE(fs::exists(root_ / "game")) << k.file;
    TearDown();
  }
  // What the player takes builds: a named sound in another letter case, a real MIDI file.
  SetUp();
  Put("sound/SE/Good.wav", Wav(16));
  Put("sound/BGM/Song.mid", std::string("MThd\0\0\0\x06\0\0\0\x01\0\x60MTrk\0\0\0\x0c\0\x90\x3c\x40\x60\x80\x3c\x40\0\xff\x2f\0", 34));
  Put("commonevents.txt", "common 0 \"E\"\n  se file \"se\\\\good.WAV\"\nend\n");
  int status = -1;
  const std::string out = Build(&status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(Text(root_ / "game" / "Data" / "BGM" / "Song.mid").size(), 34u);
}

}  // namespace

TEST(DemoBuilderHelp, HelpEndsWellAndOptionsAreNamed) {
  int status = -1;
  std::string help = RunCommand(std::string(DEMO_BUILDER_PATH) + " --help", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(help.find("  --help"), std::string::npos);
  EXPECT_NE(help.find("demo/README.md"), std::string::npos);
  std::string bad = RunCommand(std::string(DEMO_BUILDER_PATH) + " --bogus a b 2>&1", &status);
  EXPECT_NE(status, 0);
  EXPECT_EQ(bad.rfind("demo-builder: unknown option: --bogus\n", 0), 0u) << bad;
}
