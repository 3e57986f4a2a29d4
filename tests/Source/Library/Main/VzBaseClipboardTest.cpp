// Clipboard text through the function table: empty without a display, and a round trip over SDL's
// clipboard with the dummy video driver.
#include "VzBase.h"
#include "VzBaseWin.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace VuZor;

namespace {

TEST(BaseClipboard, EmptyWithoutDisplay) {
  ASSERT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  EXPECT_EQ(System_GetClipboardText(nullptr), -1);
  EXPECT_EQ(Base_SetClipboardText(u"x"), 0);
  char16_t buffer[4] = {u'q'};
  EXPECT_EQ(Base_GetClipboardText(buffer), -1);
  EXPECT_EQ(buffer[0], u'q');
}

TEST(BaseClipboard, SizeThenTextRoundTrip) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  EXPECT_EQ(Base_SetClipboardText(u"テキスト"), 0);
  int size = System_GetClipboardText(nullptr);
  EXPECT_EQ(size, 5 * 2 + 1);  // the text block plus 1
  std::vector<char16_t> buffer((size + 1) / 2, u'q');
  EXPECT_EQ(System_GetClipboardText(buffer.data()), 0);
  EXPECT_EQ(std::u16string(buffer.data()), u"テキスト");
  SDL_SetClipboardText("");
  EXPECT_EQ(Base_GetClipboardText(nullptr), -1);  // no Unicode text on it
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
