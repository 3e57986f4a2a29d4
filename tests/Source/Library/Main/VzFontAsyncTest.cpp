// Fonts made on a loader thread: the handle is handed out at once, any use finishes the set-up
// first, and a set-up that fails leaves no handle behind.
#include <gtest/gtest.h>

#include "FontTestUtil.h"
#include "VzASyncLoad.h"
#include "VzThread.h"

using namespace VuZor;
using namespace fonttest;

namespace {

class AsyncFonts : public FontManagerTest {};

TEST_F(AsyncFonts, QueuedCreationsFinishOnFirstUse) {
  ASSERT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), 0);
  ASSERT_EQ(ASyncLoad_SetupThreads(2), 0);
  System_SetAsyncLoadFlag(1);
  const int byName = Font_CreateByName("VzTest Sans", 20, 4, 0, 0, 0, 0, -1);
  const std::vector<uint8_t> data = MakeFontData(1, 0, {{'A', 0, 0, 5, {"#"}}});
  const int fromData = Font_CreateFromFontData(nullptr, data.data(), int(data.size()), 0, -1, 1);
  const int bad = Font_CreateByName("No Such Face", 20, 4, 0, 0, 0, 0, -1);
  System_SetAsyncLoadFlag(0);
  ASSERT_GT(byName, 0);
  ASSERT_GT(fromData, 0);
  ASSERT_GT(bad, 0);  // handed out at once; the failed set-up removes it
  EXPECT_EQ(Font_GetSize(byName), 20);
  EXPECT_EQ(Font_GetStringWidthWide(u"A", 0, -1, fromData, 0), 5);
  EXPECT_EQ(Font_IsValidHandle(bad), 0);  // finished now: it failed and is gone
  ASyncLoad_CloseThreads();
  ASyncLoad_Terminate();
}

// Fonts set up and failing on several loader threads at once, while the main thread measures:
// each set-up forgets what was kept of texts and widths, which the main thread goes on using.
TEST_F(AsyncFonts, SetUpsOnLoaderThreadsWhileTheMainThreadMeasures) {
  const std::vector<uint8_t> data = MakeFontData(1, 0, {{'A', 0, 0, 5, {"#"}}, {'B', 0, 0, 2, {"#"}}});
  const int measured = Font_CreateFromFontData(nullptr, data.data(), int(data.size()), 0, -1, 0);
  ASSERT_GT(measured, 0);
  ASSERT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), 0);
  ASyncLoad_SetThreadCount(4);
  ASSERT_EQ(ASyncLoad_SetupThreads(8), 0);
  System_SetAsyncLoadFlag(1);
  std::vector<int> made, failed;
  for (int i = 0; i < 12; ++i) {
    made.push_back(Font_CreateFromFontData(nullptr, data.data(), int(data.size()), 0, -1, 1));
    failed.push_back(Font_CreateByName("No Such Face", 20, 4, 0, 0, 0, 0, -1));
  }
  System_SetAsyncLoadFlag(0);
  const char* texts[] = {"AB", "BA", "AAB"};
  const int widths[] = {7, 7, 12};
  for (int pass = 0; ASyncLoad_GetDataCount() > 0 && pass < 100000; ++pass) {
    EXPECT_EQ(Font_GetStringWidth(texts[pass % 3], -1, measured, 0), widths[pass % 3]);
    ASyncLoad_ProcessMainRequests();
  }
  for (int h : made) EXPECT_EQ(Font_GetStringWidthWide(u"AB", 0, -1, h, 0), 7);
  for (int h : failed) EXPECT_EQ(Font_IsValidHandle(h), 0);
  ASyncLoad_CloseThreads();
  ASyncLoad_Terminate();
}

}  // namespace
