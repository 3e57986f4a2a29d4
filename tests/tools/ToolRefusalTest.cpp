// Every tool refuses a folder, an unreadable file and a file of the wrong kind with one line that
// names it and a failing status, instead of ending with an exception or running as if given
// nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "PrivateFolder.h"
#include "RunCommand.h"

namespace {

const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("toolrefusaltest");

namespace fs = std::filesystem;

int Lines(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

TEST(ToolRefusalTest, FoldersUnreadableFilesAndWrongKinds) {
  fs::create_directories("folder");
  // Random bytes: some are refused by every reader at once, some look like MPEG audio without one
  // frame; neither is a sound.
  std::mt19937 random(7);
  for (int n = 0; n < 16; ++n) {
    std::ofstream noise("noise" + std::to_string(n) + ".bin", std::ios::binary);
    for (int i = 0; i < 4096; ++i) noise.put(static_cast<char>(random()));
  }
  int notSound = 0;
  for (int n = 0; n < 16; ++n) {
    const std::string name = "noise" + std::to_string(n) + ".bin";
    tooltest::ToolResult r = tooltest::RunTool(VZSOUND_PATH, "decode " + name + " out.wav");
    EXPECT_EQ(r.status, 1) << name << "\n" << r.out;
    EXPECT_EQ(Lines(r.out), 1) << r.out;
    EXPECT_NE(r.out.find(name), std::string::npos) << r.out;
    notSound += r.out.find("is not a sound file of a kind the game reads") != std::string::npos;
  }
  EXPECT_GT(notSound, 0);
  std::ofstream("script.txt") << "# nothing\n";
  fs::create_directories("game/Data");
  struct Case {
    std::string tool, args, said;
  } cases[] = {
      {VZSOUND_PATH, "decode folder out.wav", "vzsound: folder: is a folder"},
      {VZSOUND_PATH, "decode missing.ogg out.wav", "vzsound: missing.ogg: cannot be read"},
      {VZDRAW_PATH, "folder out.png", "vzdraw: folder: is a folder, not a script"},
      {VZDRAW_PATH, "missing.txt out.png", "vzdraw: missing.txt: cannot be read"},
      {VZMIX_PATH, "folder out.wav --seconds 1", "vzmix: folder: is a folder, not a script"},
      {VZMIX_PATH, "missing.txt out.wav --seconds 1", "vzmix: missing.txt: cannot be read"},
      {VZRUN_PATH, "game --input folder", "folder: is a folder"},
      {VZRUN_PATH, "game --input missing.txt", "missing.txt: cannot be read"},
      {VZIMAGE_PATH, "info folder", "vzimage: folder: is a folder"},
  };
  for (const Case& c : cases) {
    tooltest::ToolResult r = tooltest::RunTool(c.tool, c.args);
    EXPECT_EQ(r.status, c.tool == VZRUN_PATH ? 2 : 1) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << c.args << "\n" << r.out;
    EXPECT_EQ(Lines(r.out), 1) << c.args << "\n" << r.out;
  }
  EXPECT_FALSE(fs::exists("out.wav"));
  EXPECT_FALSE(fs::exists("out.png"));
}

}  // namespace
