// What a game's script holds where it draws counts against the script budget: the mask's kept
// names and their bytes.
#include <algorithm>
#include <string>
#include <vector>

#include "GameMask.h"
#include "PictureTestUtil.h"
#include "ScriptBudget.h"

namespace {

class ScriptBudgetDrawTest : public picturetest::PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    WritePattern("p.bmp", 16, 12);
    ErrorReport_SetServices(&interptest::RecordingServices());
  }
  void TearDown() override {
    ErrorReport_SetServices(nullptr);
    PictureTest::TearDown();
    ScriptBudget_SetLimit(-1);
  }
};

// The mask's kept names count their bytes: a draw under a name that would pass the budget is
// refused and draws nothing; names let go give their bytes back.
TEST_F(ScriptBudgetDrawTest, MaskNamesCountAgainstTheBudget) {
  ScriptBudget_SetLimit(int64_t{5} << 20);
  const int64_t start = ScriptBudget_Used();
  for (char c : {'a', 'b', 'c'}) GameMask_Load(ScreenMask, 0, 0, 0, 0, std::string(size_t{1} << 20, c));
  EXPECT_EQ(ScreenMask.masksByName.size(), 2u);  // two names of 1 MiB, each kept twice
  EXPECT_LE(ScriptBudget_Used(), ScriptBudget_Limit());
  const std::vector<std::string>& shown = interptest::RecordedReports();
  EXPECT_NE(std::find_if(shown.begin(), shown.end(),
                         [](const std::string& l) { return l.find("メモリ不足の疑いがあります") != std::string::npos; }),
            shown.end());
  // Short names are kept beside them up to the count kept.
  for (int i = 0; i < 100; ++i) GameMask_Load(ScreenMask, 0, 0, 0, 0, "m" + std::to_string(i) + ".png");
  EXPECT_EQ(ScreenMask.masksByName.size(), GameMask_KeptMasks);
  EXPECT_LT(ScriptBudget_Used() - start, int64_t{1} << 20);
  GameMask_ReleaseAll(ScreenMask);
  EXPECT_EQ(ScriptBudget_Used(), start);
  (void)VzRun_TakeReports();
}

}  // namespace
