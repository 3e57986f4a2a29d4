// vzimage decodes images made by other tools into the pixels the readers prescribe, describes them,
// converts them with the writers (read back by Pillow) and fails with one line on bad input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "tools/RunCommand.h"

namespace fs = std::filesystem;

namespace {

// One line of manifest.txt, read as five fields split at white space, so neither name nor file can
// hold a space. The name is also the stem of the file with the expected pixels, name + ".rgba".
struct Case {
  std::string name, file;
  int width, height, tolerance;
};

// A file that cannot be opened gives an empty string rather than an error, so callers notice it
// through the size or content they compare.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The folder and the case list are static: made once before the first test and shared by all, so
// each test picks output names that do not clash with a fixture or another test.
class VzImage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(folder_.Make("vzimage-test"));
    dir_ = folder_.path();
    int status = 0;
    tooltest::RunCommand("/usr/bin/python3 " + VZ_FIXTURE_SCRIPT + " " + dir_.string() + " 2>&1", &status);
    ASSERT_EQ(status, 0) << "the fixture script needs python3 with Pillow";
    std::ifstream manifest(dir_ / "manifest.txt");
    Case c;
    while (manifest >> c.name >> c.file >> c.width >> c.height >> c.tolerance) cases_.push_back(c);
  }
  static void TearDownTestSuite() { folder_.Remove(); }
  // The arguments reach a shell as plain text, split at spaces. Standard error is joined to the
  // returned output so that tests can check messages. The status is in the form wait() gives, so
  // an exit code has to be taken out with WEXITSTATUS, while 0 means a normal exit with code 0.
  static std::string Run(const std::string& args, int* status) {
    return tooltest::RunCommand(std::string(VZIMAGE_PATH) + " " + args + " 2>&1", status);
  }
  static vztest::TempFolder folder_;
  static fs::path dir_;
  static std::vector<Case> cases_;
};
vztest::TempFolder VzImage::folder_;
fs::path VzImage::dir_;
std::vector<Case> VzImage::cases_;

TEST_F(VzImage, DecodesEveryFixtureToThePrescribedPixels) {
  // An unreadable or cut-off manifest leaves few or no cases, and the loop below would then pass
  // without having tested anything.
  ASSERT_GT(cases_.size(), 100u);
  for (const Case& c : cases_) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir_ / (c.name + ".out");
    int status = 0;
    std::string said = Run("decode " + (dir_ / c.file).string() + " " + out.string(), &status);
    ASSERT_EQ(status, 0) << said;
    const std::string got = ReadAll(out), want = ReadAll(dir_ / (c.name + ".rgba"));
    // Four bytes a pixel, with the width widened first so the product is not computed in int: 6 by
    // 4 pixels make 96 bytes.
    ASSERT_EQ(got.size(), size_t(c.width) * c.height * 4);
    ASSERT_EQ(got.size(), want.size());
    int bad = 0, first = -1;
    // The bytes go through uint8_t because char may be signed: 255 against 0 would otherwise count
    // as a difference of 1. The first index is kept only when bad is still 0, and byte 27 is then
    // reported as pixel 6, channel 3.
    for (size_t i = 0; i < got.size(); ++i)
      if (std::abs(int(uint8_t(got[i])) - int(uint8_t(want[i]))) > c.tolerance && bad++ == 0) first = int(i);
    EXPECT_EQ(bad, 0) << "first difference at pixel " << first / 4 << " channel " << first % 4;
  }
}

TEST_F(VzImage, InfoPrintsOneJsonObjectWithTheSize) {
  int status = 0;
  std::string out = Run("info " + (dir_ / "tga_2_24_20.tga").string(), &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out.front(), '{');
  EXPECT_NE(out.find("\"width\": 6"), std::string::npos) << out;
  EXPECT_NE(out.find("\"height\": 4"), std::string::npos) << out;
  // Six pixels of three bytes make 18; rows padded to a multiple of 4 would give 20.
  EXPECT_NE(out.find("\"pitch\": 18"), std::string::npos) << out;  // not rounded to 4
  out = Run("info " + (dir_ / "dds_argb_mips.dds").string(), &status);
  EXPECT_NE(out.find("\"mipLevelCount\": 4"), std::string::npos) << out;
}

// Files written by the four writers read back in Pillow with the pixels they were given.
TEST_F(VzImage, ConvertWritesFilesThatPillowReads) {
  // The source is the name of a Case, and mode is the Pillow mode the written file must open in,
  // so a palette image has to stay "P" and not merely show the right colours.
  struct Want {
    const char* source;
    const char* ext;
    const char* mode;
    int tolerance;
  };
  // JPEG is lossy, so only that row allows a difference; the others must match exactly.
  const Want wants[] = {{"png_rgba8", "png", "RGBA", 0}, {"bmp_24", "png", "RGB", 0},
                        {"png_rgb8", "bmp", "RGB", 0},   {"png_pal8", "bmp", "P", 0},
                        {"jpeg_rgb", "jpg", "RGB", 16},    {"png_rgba8", "dds", "RGBA", 0}};
  for (const Want& w : wants) {
    SCOPED_TRACE(std::string(w.source) + " to " + w.ext);
    // Pointing into cases_ is fine because the list no longer changes once the suite is set up.
    const Case* c = nullptr;
    for (const Case& k : cases_)
      if (k.name == w.source) c = &k;
    ASSERT_NE(c, nullptr);
    const fs::path out = dir_ / (std::string("written_") + w.source + "." + w.ext);
    int status = 0;
    std::string said = Run("convert " + (dir_ / c->file).string() + " " + out.string(), &status);
    ASSERT_EQ(status, 0) << said;
    // Each round reuses this file, so the status is checked before it is read; otherwise the
    // pixels of the round before could be compared.
    const fs::path raw = dir_ / "pillow.rgba";
    // Python strings use single quotes here because the whole script stands between double quotes
    // on the shell's command line. A wrong mode fails the assert, which makes the exit status
    // nonzero and prints the mode found.
    std::string script = "from PIL import Image; im = Image.open('" + out.string() + "'); assert im.mode == '" +
                         w.mode + "', im.mode; open('" + raw.string() +
                         "', 'wb').write(im.convert('RGBA').tobytes())";
    said = tooltest::RunCommand("/usr/bin/python3 -c \"" + script + "\" 2>&1", &status);
    ASSERT_EQ(status, 0) << said;
    const std::string got = ReadAll(raw), want = ReadAll(dir_ / (c->name + ".rgba"));
    ASSERT_EQ(got.size(), want.size());
    const bool alpha = std::string(w.mode) == "RGBA";
    int bad = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      // Converting a mode without alpha to RGBA fills alpha with 255, so that is expected at every
      // fourth byte (3, 7, 11 and so on) whatever the source held.
      const int expect = (i % 4 == 3 && !alpha) ? 255 : uint8_t(want[i]);
      if (std::abs(int(uint8_t(got[i])) - expect) > w.tolerance) ++bad;
    }
    EXPECT_EQ(bad, 0);
  }
}

TEST_F(VzImage, FailsWithOneLineOnBadInput) {
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // tool runs.
  std::ofstream(dir_ / "junk.bin") << "this is no image at all";
  int status = 0;
  std::string out = Run("decode " + (dir_ / "junk.bin").string() + " " + (dir_ / "junk.out").string(), &status);
  EXPECT_NE(status, 0);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  out = Run("info " + (dir_ / "missing.png").string(), &status);
  EXPECT_NE(status, 0);
  out = Run("convert " + (dir_ / "png_rgb8.png").string() + " " + (dir_ / "no" / "such" / "x.png").string(), &status);
  EXPECT_NE(status, 0);
  EXPECT_FALSE(fs::exists(dir_ / "no"));
  out = Run("convert " + (dir_ / "png_rgb8.png").string() + " " + (dir_ / "x.gif").string(), &status);
  EXPECT_NE(status, 0);
}

// --help names every command and option and ends well; a wrong argument is named; the library's
// complaint about a file it cannot write goes into no "Log.txt" in the current folder or beside
// the image, only into the folder --log names.
TEST_F(VzImage, HelpArgumentsAndNoLog) {
  int status = 0;
  for (const char* flag : {"--help", "-h"}) {
    std::string help = Run(flag, &status);
    EXPECT_EQ(status, 0) << flag;
    for (const char* option : {"  info IN", "  decode IN OUT", "  convert IN OUT", "  --log FOLDER", "  --help"})
      EXPECT_NE(help.find(option), std::string::npos) << flag << " " << option;
  }
  const std::string png = (dir_ / "png_rgb8.png").string();
  // Hides the outer Case within this test.
  struct Case {
    std::string args, said;
  } cases[] = {
      {"", "needs a command"},
      {"show " + png, "unknown command: show"},
      {"info", "info needs IN"},
      {"convert " + png, "convert needs IN and OUT"},
      {"info " + png + " extra", "unexpected argument: extra"},
      {"info " + png + " --loud", "unknown option: --loud"},
      {"info " + png + " --log", "--log needs a folder"},
  };
  for (const Case& c : cases) {
    std::string out = Run(c.args, &status);
    EXPECT_EQ(WEXITSTATUS(status), 2) << c.args;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the newline makes the message end there, though more lines may follow.
    EXPECT_EQ(out.rfind("vzimage: " + c.said + "\n", 0), 0u) << c.args << "\n" << out;
  }
  const fs::path here = dir_ / "here";
  fs::create_directories(here / "logs");
  // Running from inside "here" makes it the current folder, where a stray Log.txt would land. The
  // output's folder does not exist, so the write has to fail.
  const std::string cd = "cd " + here.string() + " && " + VZIMAGE_PATH + " convert " + png + " no/such/x.bmp";
  tooltest::RunCommand(cd + " 2>/dev/null", &status);
  EXPECT_NE(status, 0);
  EXPECT_FALSE(fs::exists(here / "Log.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "Log.txt"));
  // The same failure with --log must leave a log, which shows that the missing Log.txt above was
  // not just a lack of anything to report.
  tooltest::RunCommand(cd + " --log logs 2>/dev/null", &status);
  EXPECT_NE(status, 0);
  EXPECT_TRUE(fs::exists(here / "logs" / "Log.txt"));
  EXPECT_FALSE(fs::exists(here / "Log.txt"));
}

// A converted image is put in place as the player's outputs are: a new file renamed over the name
// (a second name of a file outside is let go, not written through, and nothing beside it is
// touched), never through another user's link in a shared sticky folder.
TEST_F(VzImage, ConvertedFilesArePutInPlaceAsTheUsersOutputs) {
  const std::string png = (dir_ / "png_rgb8.png").string();
  const fs::path out = dir_ / "put", outside = dir_ / "put-outside";
  fs::create_directories(out);
  fs::create_directories(outside);
  int status = 0;
  for (const char* ext : {".bmp", ".png", ".jpg", ".dds"}) {
    SCOPED_TRACE(ext);
    const fs::path target = out / (std::string("x") + ext), victim = outside / (std::string("v") + ext);
    std::ofstream(victim) << "victim";
    std::ofstream(target.string() + ".tmp") << "left";
    // The target starts as a second name of the victim's data. Writing into it would change the
    // victim, while a rename over it leaves the target a file of its own with a link count of 1.
    fs::create_hard_link(victim, target);
    const std::string said = Run("convert " + png + " " + target.string(), &status);
    EXPECT_EQ(status, 0) << said;
    EXPECT_EQ(ReadAll(victim), "victim");
    EXPECT_EQ(fs::hard_link_count(target), 1u);
    // "victim" is six bytes long, so a larger file must hold new content.
    EXPECT_GT(fs::file_size(target), 6u);
    EXPECT_EQ(ReadAll(target.string() + ".tmp"), "left");
  }
  // The skip leaves the test here, after the hard link checks have already run for every user.
  if (geteuid() != 0) GTEST_SKIP() << "a link of another user's is made by the superuser only";
  const fs::path shared = dir_ / "put-shared", theirs = dir_ / "put-theirs";
  fs::create_directories(shared);
  fs::create_directories(theirs);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  fs::create_directory_symlink(theirs, shared / "sp");
  // lchown changes the owner of the link itself, where chown would follow it and change the folder
  // it points to.
  ASSERT_EQ(lchown((shared / "sp").c_str(), 4242, 4242), 0);
  for (const char* ext : {".bmp", ".png", ".jpg", ".dds"}) {
    SCOPED_TRACE(ext);
    const std::string said = Run("convert " + png + " " + (shared / "sp" / (std::string("x") + ext)).string(), &status);
    EXPECT_NE(status, 0) << said;
  }
  EXPECT_TRUE(fs::is_empty(theirs));
}

}  // namespace
