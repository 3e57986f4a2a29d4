// Global memory blocks and the clipboard over SDL (dummy video driver), and the empty clipboard
// without a display.
#include "vzplat/Clipboard.h"
#include "vzplat/Registry.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace vzplat;

namespace {

// Checks the global memory calls on their own, then uses them to carry text into and out of the
// clipboard, first with SDL video down and then with it up. Text goes in as a movable block of
// UTF-16 units ending in a zero, reaches SDL as UTF-8 and comes back as a new block. Clipboard
// calls count only between a successful open and its close. The helper copies the terminator too
// and hands an unlocked block to its caller, who must give it to the clipboard or free it.
HGLOBAL TextBlock(const std::u16string& text) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(WCHAR));
  memcpy(GlobalLock(block), text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  GlobalUnlock(block);
  return block;
}

TEST(GlobalMemory, FixedAndMoveableBlocks) {
  HGLOBAL fixed = GlobalAlloc(GPTR, 10);
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(GlobalLock(fixed), fixed);  // a fixed block's handle is its memory
  EXPECT_EQ(static_cast<char*>(fixed)[9], 0);
  EXPECT_EQ(GlobalSize(fixed), 10u);
  HGLOBAL moveable = GlobalAlloc(GHND, 6);
  void* memory = GlobalLock(moveable);
  ASSERT_NE(memory, nullptr);
  EXPECT_NE(memory, moveable);
  EXPECT_EQ(GlobalUnlock(moveable), FALSE);  // lock count back to 0
  EXPECT_EQ(GlobalFree(moveable), nullptr);
  EXPECT_EQ(GlobalFree(fixed), nullptr);
  // Null means success for this call, so getting the handle back is how failure shows.
  EXPECT_EQ(GlobalFree(fixed), fixed);  // already freed: the handle comes back
  EXPECT_EQ(GlobalSize(fixed), 0u);
  EXPECT_EQ(GlobalLock(fixed), nullptr);
}

TEST(Clipboard, EmptyWithoutDisplay) {
  Clipboard_Reset();
  ASSERT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_FALSE(OpenClipboard(nullptr));  // already open
  EXPECT_TRUE(EmptyClipboard());
  // The call reports success although nothing is kept: the next two lines find no format and no
  // data.
  EXPECT_NE(SetClipboardData(CF_UNICODETEXT, TextBlock(u"x")), nullptr);
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
  EXPECT_TRUE(CloseClipboard());
  EXPECT_FALSE(CloseClipboard());
  EXPECT_FALSE(EmptyClipboard());  // not open
}

TEST(Clipboard, UnicodeTextRoundTripThroughSdl) {
  Clipboard_Reset();
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  const std::u16string text = u"日本語 text \U0001F600";
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  HGLOBAL refused = TextBlock(u"ignored");
  EXPECT_EQ(SetClipboardData(CF_TEXT, refused), nullptr);  // only Unicode text; the block stays ours
  EXPECT_EQ(GlobalFree(refused), nullptr);
  HGLOBAL block = TextBlock(text);
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), block);
  CloseClipboard();

  char* utf8 = SDL_GetClipboardText();
  // The last character is two UTF-16 units in the block but must arrive as one four-byte UTF-8
  // sequence, not as two encoded surrogates.
  EXPECT_STREQ(utf8, "日本語 text \xF0\x9F\x98\x80");
  SDL_free(utf8);

  // Text set behind the layer's back must win over the block handed over earlier.
  SDL_SetClipboardText("from elsewhere");
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  HANDLE got = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(got))), u"from elsewhere");
  // 14 characters and the terminator make 15 units, so 30 bytes.
  EXPECT_EQ(GlobalSize(got), sizeof(u"from elsewhere"));
  GlobalUnlock(got);
  EmptyClipboard();
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  CloseClipboard();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST(Clipboard, ReachableThroughTheRegistry) {
  HMODULE user = LoadLibraryA("user32.dll");
  ASSERT_NE(user, nullptr);
  for (const char* name : {"OpenClipboard", "CloseClipboard", "EmptyClipboard", "SetClipboardData",
                           "GetClipboardData", "IsClipboardFormatAvailable"})
    EXPECT_NE(GetProcAddress(user, name), nullptr) << name;
}

}  // namespace
