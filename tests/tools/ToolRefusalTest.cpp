// Every tool refuses a folder, an unreadable file and a file of the wrong kind with one line that
// names it and a failing status, instead of ending with an exception or running as if given
// nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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

// An image the loading front refuses is named with the reason its bytes give.
TEST(ToolRefusalTest, ImagesAreRefusedWithTheirReason) {
  std::ofstream("empty.png").flush();
  std::ofstream("noise.bin", std::ios::binary) << std::string(64, '\x5A');
  const std::string signature("\x89PNG\r\n\x1A\n", 8);
  std::ofstream("short.png", std::ios::binary) << signature << std::string("\0\0\0\x0DIHDR\0\0", 10);
  // 100,000 pixels a side: 40 GB of pixels from 33 bytes.
  std::ofstream("huge.png", std::ios::binary)
      << signature << std::string("\0\0\0\x0DIHDR\0\x01\x86\xA0\0\x01\x86\xA0\x08\x06\0\0\0\0\0\0\0", 25);
  std::ifstream good(VZ_TEST_DATA + "/../../fuzz/image/corpus/pil_rgba.png", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(good)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 100u);
  // Damaged pixel data: a byte of the last data chunk changed, every length intact.
  std::string damaged = bytes;
  damaged[damaged.size() - 20] = static_cast<char>(damaged[damaged.size() - 20] ^ 0x55);
  std::ofstream("damaged.png", std::ios::binary) << damaged;
  struct Case {
    std::string file, said;
  } cases[] = {
      {"missing.png", "vzimage: missing.png: cannot be read"},
      {"empty.png", "vzimage: empty.png: is empty"},
      {"noise.bin", "vzimage: noise.bin: is not an image of a format the loading front reads"},
      {"short.png", "vzimage: short.png: is a PNG file whose header is damaged or truncated"},
      {"huge.png",
       "vzimage: huge.png: is not loaded: its picture of 100000 x 100000 pixels passes what a picture may have (16384 a "
       "side, 8192 x 4096 in all)."},
      {"damaged.png", "vzimage: damaged.png: is a PNG image of 13 x 7 whose data is damaged or truncated"},
  };
  for (const Case& c : cases) {
    tooltest::ToolResult r = tooltest::RunTool(VZIMAGE_PATH, "info " + c.file);
    EXPECT_EQ(r.status, 1) << c.file << "\n" << r.out;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << c.file << "\n" << r.out;
    EXPECT_EQ(Lines(r.out), 1) << c.file << "\n" << r.out;
  }
}

}  // namespace
