// Folder and whole-file operations of the file layer: reached through kernel32 as the library finds
// it, names in any case, nothing replaced by a rename, and a system without a function fails the
// operation.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "PrivateFolder.h"
#include "VzFile.h"
#include "VzFileOps.h"
#include "vzplat/Registry.h"

using namespace VuZor;
namespace fs = std::filesystem;

namespace {

// Each operation is checked twice: by its return value, then by looking at the disk through
// std::filesystem, which bypasses the file layer. Those checks use the exact on-disk spelling,
// while the calls vary case and slashes, so a wrong name lookup shows up as a missing or extra
// file. The fixture starts each test with an empty Save folder, and the tests build their own
// files in it with Append.
const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("vzfileopstest");

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// True only if the open, the whole write and the close all succeed. The close comes first in the
// condition, so a short write still closes the file.
bool Append(const char16_t* path, const std::string& bytes, int create) {
  void* file = File_AppendOpen(path, create);
  if (!file) return false;
  uint32_t written = 0;
  File_WriteOnlyWrite(file, bytes.data(), uint32_t(bytes.size()), &written);
  return File_WriteOnlyClose(file) != 0 && written == bytes.size();
}

class FileOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all("Save");
    fs::create_directory("Save");
  }
  // Runs even after a failed ASSERT, so functions hidden by one test don't stay hidden for the
  // next.
  void TearDown() override {
    vzplat::Registry_ResetHidden();
    fs::remove_all("Save");
  }
};

TEST_F(FileOpsTest, AppendMoveCopyAndDelete) {
  EXPECT_FALSE(Append(u"save\\Log.txt", "x", 0)) << "only made when asked to";
  EXPECT_FALSE(fs::exists("Save/Log.txt"));
  ASSERT_TRUE(Append(u"save\\Log.txt", "one\n", 1));
  // With create at 0 this succeeds only if the other spelling finds the existing Log.txt.
  ASSERT_TRUE(Append(u"SAVE/log.TXT", "two\n", 0));
  EXPECT_EQ(Read("Save/Log.txt"), "one\ntwo\n");

  ASSERT_TRUE(Append(u"Save/Other.txt", "other", 1));
  // The target differs from Other.txt only in case, so it must count as taken.
  EXPECT_EQ(File_MoveNoReplace(u"save/log.txt", u"Save/OTHER.txt"), -1);
  EXPECT_EQ(Read("Save/Other.txt"), "other");
  EXPECT_EQ(File_MoveNoReplace(u"save/log.txt", u"SAVE/Log.txt.broken"), 0);
  EXPECT_EQ(Read("Save/Log.txt.broken"), "one\ntwo\n");
  EXPECT_FALSE(fs::exists("Save/Log.txt"));

  // The last argument set to 1 refuses an existing target; 0 overwrites it under its existing
  // spelling.
  EXPECT_EQ(File_CopyFile(u"Save/Other.txt", u"save/log.txt.BROKEN", 1), -1);
  EXPECT_EQ(Read("Save/Log.txt.broken"), "one\ntwo\n");
  EXPECT_EQ(File_CopyFile(u"Save/Other.txt", u"save/log.txt.BROKEN", 0), 0);
  EXPECT_EQ(Read("Save/Log.txt.broken"), "other");

  EXPECT_EQ(File_DeleteFile(u"save/other.TXT"), 0);
  EXPECT_FALSE(fs::exists("Save/Other.txt"));
  EXPECT_EQ(File_DeleteFile(u"save/other.TXT"), -1);
}

TEST_F(FileOpsTest, FoldersAndPaths) {
  EXPECT_EQ(File_CreateFolder(u"save/Slot1"), 0);
  EXPECT_TRUE(fs::is_directory("Save/Slot1"));
  EXPECT_EQ(File_CreateFolder(u"SAVE/SLOT1"), -1);
  EXPECT_EQ(File_CreateFolder(u"Missing/Slot1"), -1);
  EXPECT_EQ(File_RemoveFolder(u"save\\slot1"), 0);
  EXPECT_FALSE(fs::exists("Save/Slot1"));
  EXPECT_EQ(File_RemoveFolder(u"save\\slot1"), -1);

  char16_t buffer[4096];
  std::string cwd = fs::canonical(fs::current_path()).string();
  // Widening char by char holds only for an ASCII working directory.
  std::u16string expected(cwd.begin(), cwd.end());
  expected += u"/Save/New";
  // SAVE takes its disk spelling, x cancels out without existing, and the absent New stays as
  // written.
  EXPECT_EQ(File_GetRealPath(u"SAVE/./x/../New", buffer, sizeof(buffer)), int(expected.size()));
  EXPECT_EQ(std::u16string(buffer), expected);
  // Sizes are in bytes: 8 holds four char16_t, too few even for "/Save".
  EXPECT_EQ(File_GetRealPath(u"SAVE", buffer, 8), -1) << "a path that does not fit";

  std::string exe = fs::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(File_GetExecutablePath(buffer, sizeof(buffer)), int(exe.size()));
  EXPECT_EQ(std::u16string(buffer), std::u16string(exe.begin(), exe.end()));
  EXPECT_EQ(File_GetExecutablePath(buffer, 8), -1) << "a cut path is no path";
}

TEST_F(FileOpsTest, ASystemWithoutTheFunctionFailsTheOperation) {
  // Made before the functions are hidden, so a missing source can't explain the failures below.
  ASSERT_TRUE(Append(u"Save/a.txt", "a", 1));
  for (const char* name : {"MoveFileW", "CreateDirectoryW", "RemoveDirectoryW", "CopyFileW", "GetModuleFileNameW",
                           "VzGetRealPathW"})
    vzplat::Registry_HideProc("kernel32.dll", name, true);
  char16_t buffer[4096];
  EXPECT_EQ(File_MoveNoReplace(u"Save/a.txt", u"Save/b.txt"), -1);
  EXPECT_EQ(File_CopyFile(u"Save/a.txt", u"Save/b.txt", 0), -1);
  EXPECT_EQ(File_CreateFolder(u"Save/Sub"), -1);
  EXPECT_EQ(File_GetRealPath(u"Save", buffer, sizeof(buffer)), -1);
  EXPECT_EQ(File_GetExecutablePath(buffer, sizeof(buffer)), -1);
  EXPECT_TRUE(fs::exists("Save/a.txt"));
  EXPECT_FALSE(fs::exists("Save/b.txt"));
  EXPECT_FALSE(fs::exists("Save/Sub"));
}

}  // namespace
