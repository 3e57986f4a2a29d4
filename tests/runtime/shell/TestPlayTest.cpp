// The test-play list screens on scripted input: the picture list's pages, its remembered page and
// its ways out, and the variable list's pages over a system database with many names.
#include <gtest/gtest.h>

#include <algorithm>

#include "Database.h"
#include "Picture.h"
#include "SystemInfo.h"
#include "ShellDebugFixture.h"

using namespace shelltest;

namespace {

class ListScreens : public ShellDebug {
 protected:
  void SetUp() override {
    ShellDebug::SetUp();
    App_TestPlay = 1;
    PictureList.pictures.clear();
  }
  void TearDown() override {
    PictureList.pictures.clear();
    ShellDebug::TearDown();
  }
  static void AddPictures(int count) {
    for (int i = 0; i < count; ++i) {
      Game_Picture p;
      p.number = i + 1;
      p.fileName = "pic.png";
      p.imageWidth = 32;
      p.imageHeight = 16;
      PictureList.pictures.push_back(p);
    }
    PictureList_RebuildIndex(PictureList);
  }
  // One scripted poll per pass: what each pass finds pressed.
  static void Script(std::vector<std::function<void(GameInput_StateRecord&)>> passes) {
    Fake().poll = [passes](int n) {
      if (n <= static_cast<int>(passes.size())) passes[static_cast<size_t>(n - 1)](Game_InputState);
      else Game_InputState.cancelHeld = 1;  // a script that ran out leaves the list
    };
  }
  static int Presents() { return static_cast<int>(std::count(Fake().calls.begin(), Fake().calls.end(), "present")); }
};

TEST_F(ListScreens, PicturePagesTurnByKeysAndWheelAndThePageIsRemembered) {
  AddPictures(25);  // (480 - 28) / 40 = 11 a page: pages 0, 1, 2
  Script({[](auto& s) { s.newDirection = 2; }, [](auto& s) { s.wheel = -1; },
          [](auto& s) { s.newDirection = 2; },  // the last page: nothing further
          [](auto& s) { s.wheel = 1; }, [](auto& s) { s.newDirection = 2; }, [](auto& s) { s.ctrlPressed = 1; }});
  Debug_ShowPictureList();
  EXPECT_EQ(Presents(), 5);
  EXPECT_EQ(Debug_PictureListPage(), 2);

  // Decide on the last page leaves, and the next opening starts at the first page.
  Fake() = FakeWindow();
  Script({[](auto& s) { s.decidePressed = 1; }});
  Debug_ShowPictureList();
  EXPECT_EQ(Presents(), 1);
  EXPECT_EQ(Debug_PictureListPage(), 0);
}

TEST_F(ListScreens, HoldingDownTurnsPagesAfterTwelvePassesButNotPastTheLast) {
  AddPictures(12);
  std::vector<std::function<void(GameInput_StateRecord&)>> passes(30, [](auto& s) { s.fourWay = 2; });
  passes.push_back([](auto& s) { s.mouseRightHeld = 1; });
  Script(passes);
  Debug_ShowPictureList();
  EXPECT_EQ(Presents(), 2);  // the first page, and the second after 13 passes
  EXPECT_EQ(Fake().polls, 31);
  EXPECT_EQ(Debug_PictureListPage(), 1);
}

TEST_F(ListScreens, EmptyListAndOutsideTestPlay) {
  Script({[](auto& s) { s.mouseLeftPressed = 1; }});
  Debug_ShowPictureList();
  EXPECT_EQ(Presents(), 1);
  EXPECT_EQ(Fake().polls, 1);

  App_TestPlay = 0;
  Fake() = FakeWindow();
  Debug_ShowPictureList();
  Debug_ShowVariableList(true);
  EXPECT_EQ(Fake().pumps, 0);
}

TEST_F(ListScreens, ClosingTheWindowEndsTheProgram) {
  AddPictures(3);
  Fake().pumpsUntilClose = 2;
  SystemInfo.sceneState = 1;
  Debug_ShowPictureList();
  EXPECT_EQ(SystemInfo.sceneState, -1);
  EXPECT_EQ(Fake().polls, 1);
}

TEST_F(ListScreens, VariableListFlowsInColumnsAndPagesOnDecide) {
  // 200 named normal variables: 44 in the first column under the title, then 46 a column, two
  // columns a page.
  Db_SystemDb.typeData.resize(15);
  Db_SystemDb.typeDefs.resize(15);
  Db_SystemDb.typeData[14].rows.resize(200);
  Db_SystemDb.typeDefs[14].dataNames.assign(200, "name");
  Var_Running.variableSets.resize(10);
  Var_Running.variableSets[0].assign(200, 7);
  Script(std::vector<std::function<void(GameInput_StateRecord&)>>(3, [](auto& s) { s.decidePressed = 1; }));
  Debug_ShowVariableList(true);
  EXPECT_EQ(Fake().polls, 3);  // two full pages, then the end
  EXPECT_EQ(Debug_VariableListOffset(), 0);

  // A held decide turns a page every pass once held for more than 30.
  Fake() = FakeWindow();
  Script(std::vector<std::function<void(GameInput_StateRecord&)>>(40, [](auto& s) { s.decideHeld = 1; }));
  Debug_ShowVariableList(true);
  EXPECT_EQ(Fake().polls, 33);
}

TEST_F(ListScreens, VariableListWithoutNamedTypesShowsOnlyTitles) {
  Db_SystemDb.typeData.clear();
  Db_SystemDb.typeDefs.clear();
  Script({[](auto& s) { s.mouseLeftPressed = 1; }});
  Debug_ShowVariableList(true);
  EXPECT_EQ(Fake().polls, 1);
  EXPECT_EQ(Presents(), 1);
}

}  // namespace
