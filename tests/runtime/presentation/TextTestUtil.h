// The harness of the text and window tests: a small game in a scratch folder (interptest's), the
// media library started headless on a 640 x 480 32-bit software screen, the project's test face
// (tests/data/fonts) installed beside the system's faces and named as the game's four font
// slots, and a colour table of five colours in the system database.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BasicData.h"
#include "Database.h"
#include "RoVirozeru.h"
#include "TempFolder.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzBase.h"
#include "VzBaseImage.h"
#include "VzFont.h"
#include "Windows/VzSystemWin.h"
#include "Windows/VzWindow.h"
#include "presentation/GameFont.h"
#include "presentation/RichText.h"
#include "presentation/SystemState.h"
#include "presentation/TextLayout.h"
#include "runtime/interpreter/InterpTestUtil.h"

namespace texttest {

constexpr int kScreenW = 640, kScreenH = 480;
constexpr const char* kFace = "VzTest Sans";

// The colours of system database type 12, rows 0 to 4.
struct Rgb {
  int r, g, b;
};
const std::vector<Rgb> kColors = {{255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};

inline std::string U(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// Control units as the value-code expander writes them.
inline std::string Unit(int code) { return U({1, 2, code}); }
inline std::string Unit2(int code, int value, bool end) {  // two digits
  return U({1, end ? 5 : 4, code, value / 64 + 14, value % 64 + 14}) + (end ? U({1}) : "");
}
inline std::string Unit3(int code, int value, bool end) {  // three digits
  return U({1, end ? 6 : 5, code, value / 4096 + 14, value / 64 % 64 + 14, value % 64 + 14}) + (end ? U({1}) : "");
}

class TextTest : public interptest::GameTest {
 protected:
  // The test face joins the installed faces through a configuration of the test's own, one file
  // per process: the tests run as parallel processes.
  static void SetUpTestSuite() {
    const std::string path =
        (vztest::TempFolder::Base() / ("vz-text-fonts-" + std::to_string(getpid()) + ".conf")).string();
    std::ofstream(path) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                           "<fontconfig>\n  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
                           "  <dir>" + VZ_TEST_DATA + "/fonts</dir>\n</fontconfig>\n";
    setenv("FONTCONFIG_FILE", path.c_str(), 1);
  }
  static void TearDownTestSuite() {
    if (const char* path = std::getenv("FONTCONFIG_FILE")) std::remove(path);
    unsetenv("FONTCONFIG_FILE");
  }

  void SetUp() override {
    interptest::GameTest::SetUp();
    Load({interptest::Event({interptest::Wait(0, 1)}, 0)});
    if (HasFatalFailure()) return;
    for (int i = 3; i <= 6; ++i) BasicData.strings[static_cast<size_t>(i)] = kFace;
    SetColors(kColors);
    VuZor::Window_ResetState();
    VuZor::Window_ChangeWindowMode(1);
    VuZor::Graphics_ResetModuleState();
    VuZor::Base_SetCharFormat(65001);
    ASSERT_EQ(VuZor::Graphics_SetScreenMode(kScreenW, kScreenH, 32, 0), 0);
    ASSERT_EQ(VuZor::System_Init(), 0);
    VuZor::Graphics_SetDrawTarget(-2);
    GameFont_SetupFallbacks();
    SystemState.baseFontSize = 24;
  }

  void TearDown() override {
    VuZor::System_End();
    VuZor::Window_ResetState();
    VuZor::Graphics_ResetModuleState();
    interptest::GameTest::TearDown();
  }

  static void SetColors(const std::vector<Rgb>& colors) {
    Game_DbTypeData& t = Db_SystemDb.typeData.at(12);
    t.itemKinds = {1000, 1001, 1002};
    t.rows.assign(colors.size(), Game_DbDataRow());
    for (size_t i = 0; i < colors.size(); ++i) t.rows[i].ints = {colors[i].r, colors[i].g, colors[i].b};
  }

  // The width of a text in the slot-0 face at a pixel size (the library's measure).
  static int Width(const std::string& text, int size, int outline = 0) {
    GameFont_Create(0, size, Text_GetFontThickness(), outline, -1);
    return VuZor::Font_GetStringWidth(text.c_str(), static_cast<int>(text.size()),
                                      GameFont_Handle(0, size, outline, -1), 0);
  }

  // A layout of the text, laid out once.
  static Game_TextLayout LaidOut(const std::string& text, bool choiceLines = false) {
    Game_TextLayout l;
    Text_ConstructLayout(l);
    l.choiceLines = choiceLines ? 1 : 0;
    l.sourceText = text;
    Text_DrawRich(l, false, 0.0, 1.0, 1.0);
    return l;
  }


 public:
  // The back screen's pixel (0xRRGGBB).
  static uint32_t Pixel(int x, int y) {
    const VuZor::MEMIMG* s = VuZor::Graphics_GetSoftScreenImage();
    return reinterpret_cast<const uint32_t*>(s->pixels + y * s->store->pitch)[x] & 0xFFFFFF;
  }
  static void Clear() { VuZor::Graphics_ClearTargetAll(); }
};

}  // namespace texttest
