// The pictures' test harness: a small game loaded as vzrun loads it, with the media library
// started headless on its software renderer (640 x 480, 32 bits), image files written into the
// game's data folder, and short ways to show, step and read pictures.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "ImageFiles.h"
#include "RoDudUzi.h"
#include "RoVirozeru.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzBase.h"
#include "VzSystemWin.h"
#include "VzWindowPublic.h"
#include "presentation/Picture.h"
#include "presentation/SystemState.h"
#include "runtime/interpreter/InterpTestUtil.h"

namespace picturetest {

using vztest::Rgba;

// Keyword arguments of a show, with the values a plain show uses.
struct Show {
  int32_t cellsX = 1, cellsY = 1, x = 0, y = 0, pattern = 1, opacity = 255, flags = 0, frames = 0;
  int32_t zoomX = 100, zoomY = 100, angle = 0, anchor = 0, colour = 0x646464, delay = 0, relative = 0;
  int32_t kind = 0;
};

class PictureTest : public interptest::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    setenv("VZ_LOCK_DIR", (folder_.path() / "locks").c_str(), 1);
    VuZor::Base_SetCharFormat(65001);
    VuZor::Window_ChangeWindowMode(1);
    VuZor::Window_SetAlwaysRunFlag(1);
    VuZor::Graphics_SetScreenMode(640, 480, 32, 60);
    ASSERT_EQ(VuZor::System_Init(), 0);
    Load({interptest::Event({interptest::Wait(0, 1)}, 0)});
    PictureList_Construct();
  }
  void TearDown() override {
    PictureList_Clear(true);
    VuZor::System_End();
    GameTest::TearDown();
  }

  // An image file of the game's data folder, pixels row by row from the top.
  void WriteImage(const std::string& name, int w, int h, const std::vector<Rgba>& px) {
    interptest::WriteBytes(folder_.path() / "Data" / name, Bytes(vztest::BmpBytes(w, h, px)));
  }
  // A w x h image whose pixel (x, y) has its own colour (never black, the colour key).
  static Rgba At(int x, int y) { return Rgba{40 + x * 8 % 200, 50 + y * 8 % 200, 90 + (x + y) % 100}; }
  void WritePattern(const std::string& name, int w, int h) {
    std::vector<Rgba> px;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) px.push_back(At(x, y));
    WriteImage(name, w, h, px);
  }
  static std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

  static Game_Picture& Make(int32_t number) {
    IndexedSeq<Game_Picture>& list = PictureList.pictures;
    const size_t at = static_cast<size_t>(PictureList_FindIndex(number));
    if (at >= list.size() || list[at].number != number) {
      Game_Picture p;
      p.number = number;
      list.insert(at, p);
    }
    PictureList_RebuildIndex(PictureList);
    return list[static_cast<size_t>(PictureList_FindIndex(number))];
  }
  static Game_Picture& ShowOn(int32_t number, const std::string& name, const Show& s = Show()) {
    Game_Picture& p = Make(number);
    Picture_Show(p, s.cellsX, s.cellsY, s.x, s.y, s.pattern, s.opacity, s.flags, s.frames, s.zoomX, s.zoomY, s.angle,
                 s.anchor, s.colour, s.delay, s.relative, s.kind, name);
    return p;
  }
  static Game_Picture* Find(int32_t number) { return PictureList_Find(number); }
  static std::vector<int32_t> Numbers() {
    std::vector<int32_t> out;
    for (const Game_Picture& p : PictureList.pictures) out.push_back(p.number);
    return out;
  }
  static std::vector<std::string> FirstLines() {
    std::vector<std::string> out;
    for (const std::string& r : VzRun_TakeReports()) out.push_back(r.substr(0, r.find('\n')));
    return out;
  }
  static void Update(int frames = 1) {
    for (int i = 0; i < frames; ++i) PictureList_Update();
  }

  // The back screen: cleared to a colour, read pixel by pixel (0xRRGGBB).
  static void ClearScreen(uint32_t rgb) {
    VuZor::Graphics_SetBlendMode(0, 255);
    VuZor::Graphics_SetDrawBrightness(255, 255, 255);
    VuZor::Graphics_DrawBox(0, 0, 640, 480, rgb, 1);
  }
  static uint32_t Pixel(int x, int y) {
    const VuZor::MEMIMG* s = VuZor::Graphics_GetSoftScreenImage();
    const uint8_t* row = s->pixels + static_cast<ptrdiff_t>(y) * s->store->pitch;
    return *reinterpret_cast<const uint32_t*>(row + x * 4) & 0xFFFFFF;
  }
};

inline uint32_t Rgb(const Rgba& c) { return static_cast<uint32_t>(c.r << 16 | c.g << 8 | c.b); }

}  // namespace picturetest
