#include "DataTestUtil.h"
#include "DebugWindow.h"

using namespace datatest;

class DebugWindowTest : public DataTest {};

TEST_F(DebugWindowTest, OpeningEmptiesTheTextAndTheNextUpdateShowsIt) {
  Debug_Text = "written while closed\r\n";
  Debug_Window.monitorRect = {0, 0, 1920, 1080};
  Debug_ShowTextWindow(nullptr);
  EXPECT_EQ(Debug_Window.openFlag, 1);
  EXPECT_EQ(Debug_Window.updatePendingFlag, 1);
  EXPECT_TRUE(Debug_Text.empty());
  EXPECT_TRUE(Debug_GetDialogView().visible);

  Debug_Text = "one\r\ntwo\r\nthree";
  Debug_SetDialogHorizontalScroll(20);
  Debug_UpdateTextWindow();
  EXPECT_EQ(Debug_Window.updatePendingFlag, 0);
  EXPECT_EQ(Debug_GetDialogView().text, "one\r\ntwo\r\nthree");
  EXPECT_EQ(Debug_GetDialogView().firstVisibleLine, 2);   // the last line in view
  EXPECT_EQ(Debug_GetDialogView().horizontalScroll, 3);   // 20 / 6 characters
  EXPECT_TRUE(Debug_GetDialogView().redraw);
}

TEST_F(DebugWindowTest, ShowsTheLastTwoThousandBytesCutAtACharacter) {
  Debug_ShowTextWindow(nullptr);
  Debug_Text = std::string(2000, 'a');
  Debug_UpdateTextWindow();
  EXPECT_EQ(Debug_GetDialogView().text.size(), 2000u);

  // Shift-JIS text (the game language's code page): the cut never splits a character.
  Game_LanguageNumber = 1;
  Debug_Text.assign(1, 'x');
  for (int i = 0; i < 1200; ++i) Debug_Text += "\x82\xA0";  // 2401 bytes
  Debug_UpdateTextWindow();
  const std::string& shown = Debug_GetDialogView().text;
  EXPECT_EQ(shown.size(), 2000u);
  EXPECT_EQ(static_cast<unsigned char>(shown[0]), 0x82);
  Debug_Text = "xx";
  for (int i = 0; i < 1200; ++i) Debug_Text += "\x82\xA0";  // 2402 bytes: the cut falls inside
  Debug_UpdateTextWindow();
  EXPECT_EQ(Debug_GetDialogView().text.size(), 2000u);
  EXPECT_EQ(static_cast<unsigned char>(Debug_GetDialogView().text[0]), 0x82);
  Debug_Text = "\r\n";
  for (int i = 0; i < 1200; ++i) Debug_Text += "\x82\xA0";
  Debug_Text.insert(3, 1, 'y');  // one odd byte after the line break: the cut moves by one
  Debug_UpdateTextWindow();
  EXPECT_EQ(Debug_GetDialogView().text.size(), 2000u);
}

// A game that reports or traces every frame does not grow the debug text without end: past its
// limit the oldest lines go, whole, and what the window mirrors to standard error goes on from
// where it was, nothing repeated or left out.
TEST_F(DebugWindowTest, TheDebugTextKeepsItsNewestLinesPastItsLimit) {
  Debug_Window.monitorRect = {0, 0, 1920, 1080};
  Debug_ShowTextWindow(nullptr);
  auto line = [](int n) {
    std::string s = "L" + std::to_string(n) + " ";
    s.resize(998, 'x');
    return s + "\r\n";
  };
  auto lines = [&](int from, int to) {
    std::string s;
    for (int n = from; n < to; ++n) s += line(n);
    return s;
  };
  for (int n = 0; n < 3000; ++n) Debug_AppendText(line(n));
  testing::internal::CaptureStderr();
  Debug_UpdateTextWindow();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), lines(0, 3000));
  for (int n = 3000; n < 5000; ++n) Debug_AppendText(line(n));
  EXPECT_LE(Debug_Text.size(), Debug_TextLimit);
  EXPECT_GE(Debug_Text.size(), Debug_TextLimit / 2);
  EXPECT_EQ(Debug_Text, lines(5000 - static_cast<int>(Debug_Text.size() / 1000), 5000));
  testing::internal::CaptureStderr();
  Debug_UpdateTextWindow();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), lines(3000, 5000));
  Debug_CloseTextWindow();
}

TEST_F(DebugWindowTest, UpdatingAClosedWindowOnlyClearsThePendingFlag) {
  Debug_Window.updatePendingFlag = 1;
  Debug_Text = "text";
  Debug_UpdateTextWindow();
  EXPECT_EQ(Debug_Window.updatePendingFlag, 0);
  EXPECT_TRUE(Debug_GetDialogView().text.empty());

  Debug_ShowTextWindow(nullptr);
  Debug_TextWindowProc(Debug_Window.debugWindow, 0x0010 /* WM_CLOSE */, 0, 0);
  EXPECT_EQ(Debug_Window.openFlag, 0);
  EXPECT_NE(Debug_Window.debugWindow, nullptr);  // the handle stays set
  EXPECT_FALSE(Debug_GetDialogView().exists);
  Debug_Text = "after";
  Debug_UpdateTextWindow();
  EXPECT_TRUE(Debug_GetDialogView().text.empty());
  EXPECT_EQ(Debug_Text, "after");  // the text survives closing
}

TEST_F(DebugWindowTest, SaveButtonWritesDebugLog) {
  Debug_ShowTextWindow(nullptr);
  Debug_Text = "ab\r\nline2\r\n";
  Debug_TextWindowProc(Debug_Window.debugWindow, 0x0111 /* WM_COMMAND */, 1005, 0);
  // CR LF made LF, then written in text mode: one CR LF per line, never CR CR LF.
  EXPECT_EQ(ReadText("DebugLog.txt"), "ab\r\nline2\r\n");
}

TEST_F(DebugWindowTest, MaximiseTrackingAndMonitorList) {
  App_SysCommandHook(nullptr, 0x0112, 0xF030, 0);
  EXPECT_EQ(Debug_Window.virtualFullScreenFlag, 1);
  App_SysCommandHook(nullptr, 0x0112, 0xF122, 0);  // low bits belong to the system
  EXPECT_EQ(Debug_Window.virtualFullScreenFlag, 0);
  App_SysCommandHook(nullptr, 0x0112, 0xF020, 0);  // minimise: unchanged
  EXPECT_EQ(Debug_Window.virtualFullScreenFlag, 0);
  EXPECT_EQ(App_SysCommandHook(nullptr, 0x0100, 0xF030, 0), 0);
  EXPECT_EQ(Debug_Window.virtualFullScreenFlag, 0);

  RtSys_Rect rects[2];
  Debug_MonitorList list = {rects, 0, 2};
  RtSys_Rect a = {0, 0, 100, 100}, b = {100, 0, 200, 100}, c = {200, 0, 300, 100};
  EXPECT_EQ(App_EnumMonitorProc(nullptr, nullptr, &a, reinterpret_cast<intptr_t>(&list)), 1);
  EXPECT_EQ(App_EnumMonitorProc(nullptr, nullptr, &b, reinterpret_cast<intptr_t>(&list)), 1);
  EXPECT_EQ(App_EnumMonitorProc(nullptr, nullptr, &c, reinterpret_cast<intptr_t>(&list)), 1);
  EXPECT_EQ(list.count, 2);
  EXPECT_EQ(rects[1].left, 100);
}

TEST(DebugWindowTemplate, HoldsTheCaptionControlsAndSizes) {
  const Debug_DialogTemplate& t = Debug_GetDialogTemplate();
  EXPECT_EQ(t.resourceId, 103);
  EXPECT_STREQ(t.caption, "デバッグウィンドウ");
  EXPECT_EQ(t.width, 132);
  EXPECT_EQ(t.height, 295);
  ASSERT_EQ(t.controlCount, 3);
  EXPECT_EQ(t.controls[0].id, 1001);
  EXPECT_EQ(t.controls[2].id, 1005);
  EXPECT_STREQ(t.controls[2].text, "ログ保存");
  EXPECT_STREQ(t.controls[1].text, " F3:デバッグウィンドウ切換");
}
