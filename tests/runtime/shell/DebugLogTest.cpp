// The debug log's bytes, the clipboard copy of the pointed-at choice, the graphics reload's flag
// and the position-warning switch.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "DebugLog.h"
#include "Globals.h"
#include "SystemInfo.h"
#include "VzBase.h"
#include "ShellDebugFixture.h"

using namespace shelltest;

namespace {

// Only carriage returns that run straight into a line feed are dropped: "x\r\r\n\r" gives "x\n\r",
// since no line feed follows the last one, and the lone one in "a\rb\r" stays.
TEST(DebugLogLineEnds, EveryRunOfCarriageReturnsBeforeALineFeedGoesInOnePass) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a\r\nb", "a\nb"},       {"a\r\r\nb", "a\nb"},   {"a\r\r\r\n", "a\n"}, {"a\rb\r", "a\rb\r"},
      {"\r\n\r\n", "\n\n"},     {"x\r\r\n\r", "x\n\r"}, {"\n\r", "\n\r"},     {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Debug_CollapseLineEnds(c.in), c.out) << c.in;
  // Long logs stay linear: a million CRs before one LF.
  EXPECT_EQ(Debug_CollapseLineEnds(std::string(1000000, '\r') + "\n"), "\n");
}

// Binary mode keeps carriage returns as they lie on disk, which the line-end check relies on; a
// file that cannot be opened reads as empty.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(ShellDebug, DebugLogIsSavedWithSingleCrLfAndReported) {
  Debug_Text = "one\r\ntwo\r\r\nthree\nfour";
  Debug_SaveLog();
  EXPECT_EQ(ReadFile(Game_FolderPath + "DebugLog.txt"), "one\r\ntwo\r\nthree\r\nfour");
  // An assertion that ends the test here, because the next line indexes the first report.
  ASSERT_EQ(drawtest::Reports().size(), 1u);
  EXPECT_EQ(drawtest::Reports()[0].rfind("Saved the contents of the debug window to DebugLog.txt", 0), 0u);
}

std::u16string Clipboard() {
  // The call with a null buffer only asks for the size; the second call fills a buffer of that
  // many units, and the returned string ends at the first zero.
  const int size = VuZor::Base_GetClipboardText(nullptr);
  if (size <= 0) return u"";
  std::vector<char16_t> text(static_cast<size_t>(size), 0);
  VuZor::Base_GetClipboardText(text.data());
  return text.data();
}

TEST_F(ShellDebug, F2CopiesTheHighlightedChoiceWhenBothOptionsAllowIt) {
  // A known text put there first, so that a copy that must not happen shows as "before" still
  // being there.
  VuZor::Base_SetClipboardText(u"before");
  SystemInfo.choiceCursor = 2;
  SystemInfo.choiceTexts[2] = "Take it";
  SelectedText_to_ClipBoard_F2 = 1;
  ClipBoard_Use = 0;
  Debug_CopyPointedText();
  EXPECT_EQ(Clipboard(), u"before");
  ClipBoard_Use = 1;
  Debug_CopyPointedText();
  EXPECT_EQ(Clipboard(), u"Take it");
  // No choice window and no string picture under the cursor: nothing changes.
  VuZor::Base_SetClipboardText(u"before");
  // Both options are still on and choiceTexts[2] still holds "Take it", so the cursor of -1 alone
  // prevents the copy.
  SystemInfo.choiceCursor = -1;
  Debug_CopyPointedText();
  EXPECT_EQ(Clipboard(), u"before");
}

TEST_F(ShellDebug, GraphicsReloadMarksTheNextFrameAndPositionWarningFollowsItsFile) {
  SystemInfo.graphicsReloaded = 0;
  App_ReloadAllGraphics();
  EXPECT_EQ(SystemInfo.graphicsReloaded, 1);
  // Cleared again so that the second check can only pass through the hook's own doing.
  SystemInfo.graphicsReloaded = 0;
  App_RestoreGraphicsHook();
  EXPECT_EQ(SystemInfo.graphicsReloaded, 1);

  // The temporary stream closes at the end of the statement, so the empty file exists before the
  // check looks for it.
  std::ofstream(Game_FolderPath + "Game_PosErrorStop.txt") << "";
  App_CheckPositionWarningFile();
  EXPECT_FALSE(Debug_PositionWarningOff());  // only in test play
  App_TestPlay = 1;
  App_CheckPositionWarningFile();
  EXPECT_TRUE(Debug_PositionWarningOff());
  // Test play stays on, so the switch going back off comes from the missing file alone: each check
  // sets it anew.
  std::filesystem::remove(Game_FolderPath + "Game_PosErrorStop.txt");
  App_CheckPositionWarningFile();
  EXPECT_FALSE(Debug_PositionWarningOff());
}

}  // namespace
