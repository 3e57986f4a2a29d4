// Panorama and fog against their rules: parallax against the map's scroll, scrolling speeds by the
// frame factor, the wrap of the image in four parts, the settings a file-name text carries, the
// fog's blend kinds and opacity, the view scale, and the reports. Expected pixels come from the
// images' colour formulas placed by the rules' offsets.
#include "Database.h"
#include "PrivateFolder.h"
#include "map/MapDrawing.h"
#include "runtime/map/MapDrawFixture.h"

namespace mapdraw {
namespace {

const auto* const g_folder = vztest::UsePrivateFolder("vz-panorama-test");
constexpr uint32_t kBackground = 0x102030;

class PanoramaFogTest : public MapDraw {
 protected:
  void SetUp() override {
    MapDraw::SetUp();
    MakeGame(64, 48, 8, 6, 100000);
    Db_SystemDb.typeData.resize(14);
    Game_DbTypeData& t = Db_SystemDb.typeData[13];
    t.itemKinds = {2000, 1000, 1001, 1002};
    t.rows.assign(4, Game_DbDataRow());
    t.rows[0].strings = {"Sky.png"};
    t.rows[0].ints = {0, 0, 2};
    t.rows[1].strings = {"Fog.png"};
    t.rows[1].ints = {0, 0, 0};
    t.rows[2].strings = {"Gone.png"};
    t.rows[2].ints = {0, 0, 0};
    t.rows[3].strings = {"Sky.png"};
    t.rows[3].ints = {-100, 0, 0};
    MapDraw_ResetPanoramaAndFog(panorama_, fog_);
  }
  void TearDown() override {
    MapDraw_Panorama = nullptr;
    MapDraw_Fog = nullptr;
    MapDraw::TearDown();
  }
  // Every screen pixel shows image pixel ((x - ox) mod w, (y - oy) mod h) at scale 1.
  void ExpectWrapped(int ox, int oy, uint32_t (*image)(int, int), const char* what) {
    int bad = 0;
    for (int y = 0; y < Height() && bad < 3; ++y)
      for (int x = 0; x < Width() && bad < 3; ++x) {
        const uint32_t want = image(((x - ox) % 80 + 80) % 80, ((y - oy) % 60 + 60) % 60);
        if (Pixel(x, y) != want) {
          ++bad;
          ADD_FAILURE() << what << ": " << x << "," << y << " shows " << std::hex << Pixel(x, y) << " not " << want;
        }
      }
  }
  Game_Panorama panorama_;
  Game_Fog fog_;
};

TEST_F(PanoramaFogTest, ParallaxMovesThePanoramaAgainstTheMapAndTheImageWraps) {
  SystemState.panoramaNumber = 0;
  CurrentMap.scrollX = 400;  // the map scrolled 100 pixels right; divisor 2
  Clear(kBackground);
  MapDraw_DrawPanorama();
  EXPECT_EQ(SystemState.panoramaImage, "Sky.png");
  EXPECT_EQ(SystemState.panoramaParallax, 2);
  // -2 x 400 / 2 = -400 eighths: 50 pixels to the left, that is 30 to the right in an 80-wide image.
  EXPECT_EQ(panorama_.offsetX, 240);
  ExpectWrapped(30, 0, SkyPixel, "parallax");
  // The map's shake moves it too, in pixels added to eighths as they are.
  CurrentMap.scrollX = 0;
  CurrentMap.shakePixelY = 16;
  MapDraw_ScrollPanorama();
  EXPECT_EQ(panorama_.offsetY, 16);
  Clear(kBackground);
  MapDraw_DrawPanorama();
  ExpectWrapped(0, 2, SkyPixel, "shake");
}

// A sum below zero (the map scrolled far right against divisor 2) still gives an offset inside
// the image: its floor remainder, not the remainder with the sign of the sum.
TEST_F(PanoramaFogTest, ANegativeSumWrapsToItsFloorRemainder) {
  SystemState.panoramaNumber = 0;
  CurrentMap.scrollX = 4 * 1001;
  Clear(kBackground);
  MapDraw_DrawPanorama();
  // 640 + (-2 x 4004 / 2) + 640 = -2724 = -5 x 640 + 476.
  EXPECT_EQ(panorama_.offsetX, 476);
  ExpectWrapped(476 / 8, 0, SkyPixel, "negative sum");
}

TEST_F(PanoramaFogTest, SpeedsByTheFrameFactorAndNegativeSumsStayInsideTheImage) {
  SystemState.panoramaNumber = 0;
  SystemState.fogNumber = 1;
  MapDraw_DrawPanorama();
  MapDraw_DrawFog();
  SystemState.panoramaSpeedX = 1;
  SystemState.fogSpeedX = 1;
  App_FrameFactor = 2;
  const int32_t p0 = panorama_.offsetX, f0 = fog_.offsetX;
  MapDraw_ScrollPanorama();
  MapDraw_ScrollFog();
  EXPECT_EQ(panorama_.offsetX - p0, 2);
  EXPECT_EQ(fog_.offsetX - f0, 0);
  // Scrolling left by 100 eighths a frame for many frames: the offset stays within the image and
  // the picture still wraps whole.
  App_FrameFactor = 1;
  SystemState.panoramaNumber = 3;
  MapDraw_DrawPanorama();
  EXPECT_EQ(SystemState.panoramaSpeedX, -100);
  for (int i = 0; i < 77; ++i) MapDraw_ScrollPanorama();
  Clear(kBackground);
  MapDraw_DrawPanorama();
  EXPECT_GE(panorama_.offsetX, 0);
  EXPECT_LT(panorama_.offsetX, 640);
  EXPECT_LT(std::abs(panorama_.scrollX), 2 * 640);
  ExpectWrapped(panorama_.offsetX / 8, 0, SkyPixel, "scrolled left");
}

TEST_F(PanoramaFogTest, FileNameTextsCarryTheSpeedsAndTheDivisor) {
  SystemState.panoramaImage = "sky.png\n3\n-2\n5000";
  App_PanoramaByFileName = 1;
  MapDraw_DrawPanorama();
  EXPECT_EQ(App_PanoramaByFileName, 0);
  EXPECT_EQ(SystemState.panoramaImage, "sky.png");
  EXPECT_EQ(SystemState.panoramaSpeedX, 3);
  EXPECT_EQ(SystemState.panoramaSpeedY, -2);
  EXPECT_EQ(SystemState.panoramaParallax, 999);
  EXPECT_EQ(SystemState.panoramaNumber, -2);
  EXPECT_EQ(panorama_.number, -2);
  EXPECT_NE(panorama_.entry, -1);
  EXPECT_TRUE(drawtest::Reports().empty());
  // Carriage-return line ends: the panorama drops them, the fog keeps them in the name.
  SystemState.fogImage = "Fog.png\r\n7\r\n";
  App_FogByFileName = 1;
  MapDraw_DrawFog();
  EXPECT_EQ(SystemState.fogSpeedX, 7);
  ASSERT_EQ(drawtest::Reports().size(), 2u);  // the loader's, then the fog's
  EXPECT_NE(drawtest::Reports()[1].find("Fog.png\r"), std::string::npos);
  EXPECT_EQ(fog_.entry, -1);
  // An image smaller than the screen is reported and shown anyway.
  drawtest::Reports().clear();
  SystemState.panoramaImage = "Small.png";
  App_PanoramaByFileName = 1;
  MapDraw_DrawPanorama();
  ASSERT_EQ(drawtest::Reports().size(), 1u);
  EXPECT_NE(drawtest::Reports()[0].find("W40 H30 (required 64x48"), std::string::npos) << drawtest::Reports()[0];
  EXPECT_NE(panorama_.entry, -1);
}

TEST_F(PanoramaFogTest, ChangesByNumberAndTheirReports) {
  SystemState.panoramaNumber = 2;  // names a missing image
  SystemState.panoramaImage = "old.png";
  MapDraw_DrawPanorama();
  ASSERT_GE(drawtest::Reports().size(), 1u);
  EXPECT_NE(drawtest::Reports().back().find("Changed to panorama image 2, but the image does not exist!"),
            std::string::npos);
  EXPECT_EQ(SystemState.panoramaImage, "");
  EXPECT_EQ(panorama_.number, 2);
  EXPECT_EQ(panorama_.entry, -1);
  // Number -1 draws nothing and clears the name.
  SystemState.panoramaNumber = -1;
  SystemState.panoramaImage = "x.png";
  Clear(kBackground);
  MapDraw_DrawPanorama();
  EXPECT_EQ(SystemState.panoramaImage, "");
  EXPECT_EQ(Pixel(10, 10), kBackground);
  // The interpreter's change reaches the registered object.
  SystemState.fogNumber = 1;
  ASSERT_TRUE(MapDraw_HasFogLayer());
  MapDraw_ChangeFog();
  EXPECT_EQ(fog_.number, 1);
  EXPECT_EQ(fog_.width, 80);
}

TEST_F(PanoramaFogTest, TheFogBlendsByItsKindAndOpacity) {
  SystemState.fogNumber = 1;
  struct Case {
    int kind, opacity;
  };
  for (const Case& c : {Case{0, 128}, Case{1, 300}, Case{2, 255}, Case{5, 300}, Case{0, -5}}) {
    SystemState.fogDrawType = c.kind;
    SystemState.fogOpacity = c.opacity;
    Clear(kBackground);
    MapDraw_DrawFog();
    const uint32_t f = FogPixel(20, 10), d = kBackground;
    const int a = std::clamp(c.opacity, 0, 255);
    uint32_t want = 0;
    for (int shift : {0, 8, 16}) {
      const int s = static_cast<int>(Channel(f, shift)), b = static_cast<int>(Channel(d, shift));
      int v = b;
      if (c.kind < 1) v = b + (s - b) * a / 255;
      if (c.kind == 1) v = std::min(255, b + s * a / 255);
      if (c.kind == 2) v = std::max(0, b - s * a / 255);
      if (c.kind > 2) v = b * s / 255;
      want |= static_cast<uint32_t>(v) << shift;
    }
    EXPECT_TRUE(Near(Pixel(20, 10), want)) << "kind " << c.kind << " opacity " << c.opacity;
  }
}

TEST_F(PanoramaFogTest, ScaleTwoStretchesThePartsAndRaisesHalfPixelOffsets) {
  MakeGame(320, 240, 20, 15, 100000);
  MapDraw_ResetPanoramaAndFog(panorama_, fog_);
  SystemState.panoramaNumber = 0;
  Db_SystemDb.typeData[13].rows[0].ints = {0, 0, 0};
  MapDraw_DrawPanorama();
  panorama_.offsetX = 5;  // 5 eighths: raised to a whole pixel
  Clear(kBackground);
  MapDraw_DrawPanorama();
  EXPECT_EQ(panorama_.offsetX, 8);
  // Main part at x = 8 x 2 / 8 = 2 on the screen, each image pixel two screen pixels wide; the
  // image's last column before it. The stretched blit mixes an image's alpha of 255 by its own
  // rounding, hence the tolerance.
  auto near = [&](int x, int y, uint32_t want) { EXPECT_TRUE(Near(Pixel(x, y), want, 1)) << x << "," << y; };
  near(2, 0, SkyPixel(0, 0));
  near(3, 1, SkyPixel(0, 0));
  near(4, 0, SkyPixel(1, 0));
  near(1, 0, SkyPixel(79, 0));
  near(0, 2, SkyPixel(79, 1));
  near(159, 119, SkyPixel(78, 59));
  EXPECT_EQ(Pixel(161, 0), kBackground);  // an 80-pixel image covers 160 screen pixels
}

}  // namespace
}  // namespace mapdraw
