// The Windows function table: filled from the platform registry, missing libraries and functions
// left empty (and the DPI call skipped), loaded once, cleared by the unloader, and the A fallback
// of the wrappers on a system without the Unicode API.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "PrivateFolder.h"
#include "VzMemory.h"
#include "VzWinAPI.h"
#include "vzplat/Registry.h"
#include "vzplat/WinUser.h"

using namespace VuZor;

namespace {

const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("vzwinapitest");

class WinAPITest : public ::testing::Test {
 protected:
  void SetUp() override {
    WinAPI_Unload();
    vzplat::Registry_ResetHidden();
  }
  void TearDown() override {
    WinAPI_Unload();
    vzplat::Registry_ResetHidden();
    WinAPI_Load();
  }
};

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// First in the file: nothing in this process has used the table yet.
TEST_F(WinAPITest, FirstUseLoadsTheTableAndSetsDpiAwarenessOnlyWhenPresent) {
  vzplat::Registry_HideModule("shcore.dll", true);
  vzplat::Registry_HideProc("kernel32.dll", "Sleep", true);
  WinAPI_LoadOnFirstUse();
  EXPECT_EQ(WinAPIData.LoadedFlag, 1);
  EXPECT_NE(WinAPIData.Kernel32Module, nullptr);
  EXPECT_NE(WinAPIData.VirtualAlloc, nullptr);
  EXPECT_NE(WinAPIData.timeGetTime, nullptr);
  EXPECT_EQ(WinAPIData.Sleep, nullptr) << "a function the system lacks stays empty";
  EXPECT_EQ(WinAPIData.ShcoreModule, nullptr);
  EXPECT_EQ(WinAPIData.SetProcessDpiAwareness, nullptr);
  EXPECT_EQ(WinAPIData.MfplatModule, nullptr) << "no Media Foundation here";
  EXPECT_EQ(WinAPIData.MFStartup, nullptr);
  int awareness = -1;
  vzplat::GetProcessDpiAwareness(nullptr, &awareness);
  EXPECT_EQ(awareness, 0) << "the DPI call was skipped";

  WinAPI_Unload();
  vzplat::Registry_ResetHidden();
  WinAPI_LoadOnFirstUse();
  ASSERT_NE(WinAPIData.SetProcessDpiAwareness, nullptr);
  vzplat::GetProcessDpiAwareness(nullptr, &awareness);
  EXPECT_EQ(awareness, 1) << "system DPI aware";
}

TEST_F(WinAPITest, SecondLoadLoadsNothing) {
  ASSERT_EQ(WinAPI_Load(), 0);
  auto sleep = WinAPIData.Sleep;
  WinAPIData.Sleep = nullptr;
  EXPECT_EQ(WinAPI_Load(), 0);
  EXPECT_EQ(WinAPIData.Sleep, nullptr);
  WinAPIData.Sleep = sleep;
}

TEST_F(WinAPITest, UnloadClearsEveryHandleAndEntryButTheUnicodeFlag) {
  WinAPI_Load();
  ASSERT_EQ(WinAPIData.UnicodeAvailable, 1);
  EXPECT_EQ(WinAPI_Unload(), 0);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&WinAPIData);
  size_t tableBytes = offsetof(WINAPI_DATA, LoadedFlag);
  size_t nonZero = 0;
  for (size_t i = 0; i < tableBytes; ++i) nonZero += bytes[i] != 0;
  EXPECT_EQ(nonZero, 0u);
  EXPECT_EQ(WinAPIData.LoadedFlag, 0);
  EXPECT_EQ(WinAPIData.UnicodeAvailable, 1);
  EXPECT_EQ(WinAPI_Unload(), 0) << "unloading twice is harmless";
}

// Without GetCurrentDirectoryW the Unicode test fails and the wrappers call the A functions with
// converted text; 83 characters and more go through a tracked block.
TEST_F(WinAPITest, WithoutTheUnicodeApiTheWrappersTakeTheAFunctions) {
  vzplat::Registry_HideProc("kernel32.dll", "GetCurrentDirectoryW", true);
  WinAPI_Load();
  ASSERT_EQ(WinAPIData.UnicodeAvailable, 0);

  // Below this program's own folder, which goes when the tests end.
  std::string folder = std::filesystem::current_path().string() + "/" + std::string(90, 'd');
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  std::string backslashed = folder;
  for (char& c : backslashed)
    if (c == '/') c = '\\';

  int blocks = Memory_GetAllocCount();
  EXPECT_NE(WinAPI_SetCurrentDirectory(Wide(backslashed).c_str()), 0);
  EXPECT_EQ(Memory_GetAllocCount(), blocks) << "the text block was given back";
  char16_t buffer[1024] = {};
  EXPECT_EQ(WinAPI_GetCurrentDirectory(1024, buffer), 2 * folder.size()) << "twice the A function's result";
  EXPECT_EQ(std::u16string(buffer), Wide(folder));

  char16_t text[] = u"MiXeD Ab";
  EXPECT_EQ(WinAPI_CharLowerBuff(text, 5), 5u);
  EXPECT_EQ(std::u16string(text), u"mixed Ab");
  EXPECT_EQ(WinAPI_lstrlen(u"abcd"), 4);
  EXPECT_LT(WinAPI_lstrcmp(u"abc", u"abd"), 0);
  char16_t copy[4];
  WinAPI_lstrcpyn(copy, u"abcdef", 4);
  EXPECT_EQ(std::u16string(copy), u"abc");

  vzplat::Registry_ResetHidden();
  WinAPI_Unload();
  WinAPI_Load();
  EXPECT_EQ(WinAPIData.UnicodeAvailable, 1);
  EXPECT_EQ(WinAPI_GetCurrentDirectory(1024, buffer), folder.size());
}

TEST_F(WinAPITest, CoCreateInstanceWithoutComFails) {
  WinAPI_Load();
  CLSID classId = {};
  IID interfaceId = {};
  void* object = &classId;
  EXPECT_TRUE(FAILED(WinAPI_CoCreateInstanceAsync(&classId, nullptr, 1, &interfaceId, &object, 0)));
  EXPECT_EQ(object, nullptr);
  EXPECT_TRUE(FAILED(WinAPI_CoCreateInstanceAsync(&classId, nullptr, 1, &interfaceId, &object, 1)))
      << "not a loader thread: the main-thread request is refused";
}

}  // namespace
