// Scrolls, the map's shake, the view effect and the frame counter, frame by frame.
#include "MapTestUtil.h"

namespace maptest {
namespace {

using ScrollTest = MapTest;

TEST_F(ScrollTest, ScrollStepsByDistanceAndSpeed) {
  const struct {
    int32_t dx, dy, speed, stepX, stepY;
  } cases[] = {
      {0, 0, 4, 1, 1},          // no distance: both steps 1
      {100, 0, 4, 32, 1},       // 2^(4 + 1)
      {0, -100, 7, 1, 256},
      {300, 400, 4, 19, 25},    // diagonal: the base speed split along the line
      {1000, 0, 9, 512, 1},
      {1000, 0, 10, 1024, 1},
      {12345, 0, 8, 12345 * 32, 1},  // speed 8: the whole distance at once
  };
  for (const auto& c : cases) {
    CurrentMap_StartScroll(c.dx, c.dy, c.speed);
    EXPECT_EQ(CurrentMap.scrollStepX, c.stepX) << c.dx << "," << c.dy << " speed " << c.speed;
    EXPECT_EQ(CurrentMap.scrollStepY, c.stepY) << c.dx << "," << c.dy << " speed " << c.speed;
    EXPECT_EQ(CurrentMap.scrollDirectionX, c.dx > 0 ? 6 : 4);
    EXPECT_EQ(CurrentMap.scrollDirectionY, c.dy > 0 ? 2 : 8);
  }
}

TEST_F(ScrollTest, ScrollsStopAtTheLimitOrWrapOnLoopingMaps) {
  // 20 x 15 tiles of 16 pixels on a 320 x 240 view: the map is one view wide.
  MakeMap(40, 15);
  const int32_t limit = (40 * 16 - 320) * 4;
  CurrentMap.scrollX = limit - 100;
  CurrentMap_StartScroll(1000, 0, 4);
  std::vector<int32_t> seen;
  for (int f = 0; f < 40 && CurrentMap.scrollRemainingX > 0; ++f) {
    CurrentMap_Update();
    seen.push_back(CurrentMap.scrollX);
  }
  EXPECT_EQ(seen[0], limit - 68);
  EXPECT_EQ(seen[3], limit);
  EXPECT_EQ(seen.back(), limit);
  EXPECT_EQ(seen.size(), 32u);  // the remaining distance counts down to 0 at 32 per frame

  CurrentMap.loopX = 1;
  CurrentMap.scrollX = 10;
  CurrentMap_StartScroll(-40, 0, 4);
  CurrentMap_Update();
  EXPECT_EQ(CurrentMap.scrollX, 40 * 16 * 4 - 22);
  CurrentMap.scrollX = limit + 2000;
  CurrentMap_StartScroll(64, 0, 8);
  CurrentMap_Update();
  EXPECT_EQ(CurrentMap.scrollX, limit + 2064);  // right on a looping map: no wrap
  EXPECT_EQ(CurrentMap.scrollRemainingX, 0);
}

TEST_F(ScrollTest, ShakeSwingsPerFrameAndComesToRest) {
  CurrentMap.shakeAmplitudeX = 4;  // low nibble 2
  CurrentMap.shakeSpeedX = 2;
  CurrentMap.shakeFramesX = 3;
  CurrentMap.shakeDirectionX = 1;
  // step = 2 x 4 x 64 / 10 = 51 per frame; turns beyond 4 x 128
  std::vector<int32_t> offsets;
  for (int f = 0; f < 6; ++f) {
    CurrentMap_Update();
    offsets.push_back(CurrentMap.shakeOffsetX);
  }
  EXPECT_EQ(offsets, (std::vector<int32_t>{51, 102, 153, 204, 255, 306}));
  EXPECT_EQ(CurrentMap.shakeFramesX, 0);
  EXPECT_EQ(CurrentMap.shakePixelX, 16 * 306 / 2048);
  // Stopped: it keeps swinging back until it crosses 0, then rests there.
  CurrentMap.shakeDirectionX = -1;
  int frames = 0;
  while (CurrentMap.shakeOffsetX != 0 && frames < 100) {
    CurrentMap_Update();
    ++frames;
  }
  EXPECT_EQ(frames, 6);  // 306 - 6 x 51 reaches 0 on the sixth frame
  CurrentMap_Update();
  EXPECT_EQ(CurrentMap.shakeOffsetX, 0);
  // A frame factor of 2 halves the step; 100000 frames or more never count down.
  App_FrameFactor = 2;
  CurrentMap.shakeFramesY = 100000;
  CurrentMap.shakeAmplitudeY = 2;
  CurrentMap.shakeSpeedY = 2;
  CurrentMap.shakeDirectionY = 1;
  CurrentMap_Update();
  EXPECT_EQ(CurrentMap.shakeOffsetY, 2 * 2 * 64 / 2 / 10);
  EXPECT_EQ(CurrentMap.shakeFramesY, 100000);
  // The largest nibbles: the product needs 64 bits; the offset stays bounded.
  CurrentMap.shakeAmplitudeX = 1 << 15;
  CurrentMap.shakeSpeedX = 1 << 15;
  CurrentMap.shakeFramesX = 100000;
  CurrentMap.shakeDirectionX = 1;
  for (int f = 0; f < 3; ++f) CurrentMap_Update();
  EXPECT_GT(CurrentMap.shakeOffsetX, 0);
  EXPECT_EQ(CurrentMap.shakeDirectionX, -1);
}

TEST_F(ScrollTest, ViewEffectInterpolatesAndTheFrameCounterWraps) {
  Game_CurrentMap& m = CurrentMap;
  m.viewTargetC = 200;
  m.viewStartC = 100;
  m.viewTotalFrames = 4;
  m.viewFramesLeft = 4;
  std::vector<int32_t> zoom;
  for (int f = 0; f < 5; ++f) {
    CurrentMap_Update();
    zoom.push_back(m.viewC);
  }
  EXPECT_EQ(zoom, (std::vector<int32_t>{125, 150, 175, 200, 200}));
  EXPECT_EQ(m.viewStartC, 200);
  m.viewTotalFrames = 0;  // from a save: divided by at least 1
  m.viewFramesLeft = 3;
  m.viewStartA = 50;
  CurrentMap_Update();
  EXPECT_EQ(m.viewA, 0 - (0 - 50) * 2);
  m.frameCounter = 2399999;
  CurrentMap_Update();
  EXPECT_EQ(m.frameCounter, 0);
}

}  // namespace
}  // namespace maptest
