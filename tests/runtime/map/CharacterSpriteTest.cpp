// Character sprites against the drawing rules: the cell for every sheet kind, direction and
// movement, the placement on the bottom centre with the shadow under it, the view scale and the
// zoom, overlays, opacity and blend, the bush cut, flash and blink, tiles as graphics, and the
// reports. Expected pixels come from the sheets' colour formulas placed by the rules' arithmetic.
#include "Database.h"
#include "PrivateFolder.h"
#include "map/MapDrawing.h"
#include "runtime/map/MapDrawFixture.h"

namespace mapdraw {
namespace {

const auto* const g_folder = vztest::UsePrivateFolder("vz-sprite-test");
constexpr uint32_t kBackground = 0x204060;

class CharacterSpriteTest : public MapDraw {
 protected:
  void SetUp() override {
    MapDraw::SetUp();
    MakeGame(128, 96, 8, 6, 100000);
    Db_SystemDb.typeData.resize(14);
    Game_DbTypeData& shadows = Db_SystemDb.typeData[9];
    shadows.itemKinds = {2000};
    shadows.rows.assign(2, Game_DbDataRow());
    shadows.rows[0].strings = {""};
    shadows.rows[1].strings = {"Shadow.png"};
    // The player at tile (2, 2): its chip stands on (40, 48), the bottom centre of its tile.
    Character_PlaceAt(Player, 2, 2, 0);
    Player.SetShadowNumber(1);
  }
  void TearDown() override {
    CharSprite_Destroy(sprite_);
    MapDraw::TearDown();
  }
  // Binds the sprite to the player with the graphic and draws it on a cleared screen.
  void Show(const std::string& graphic) {
    Character_SetGraphic(Player, graphic);
    CharSprite_Init(sprite_, &Player);
    Redraw();
  }
  void Redraw() {
    Clear(kBackground);
    VuZor::Graphics_SetBlendMode(0, 255);
    CharSprite_Draw(sprite_);
  }
  Game_CharacterSprite sprite_;
};

TEST_F(CharacterSpriteTest, TheCellFollowsTheKindDirectionPatternAndMovement) {
  struct Case {
    const char* sheet;
    int direction, pattern;
    bool moving;
    int override;
    int col, row;  // the sheet cell shown
  };
  const Case cases[] = {
      {"Hero.png", 2, 1, false, 0, 1, 0},    {"Hero.png", 4, 0, true, 0, 0, 1},     {"Hero.png", 9, 2, false, 0, 5, 3},
      {"Hero.png", 6, 1, false, 5, 4, 0},    {"Hero.png", 6, 1, false, 25, 1, 2},   {"HeroT.png", 6, 1, false, 0, 0, 2},
      {"HeroT.png", 6, 1, true, 0, 2, 2},    {"HeroT.png", 1, 0, true, 0, 5, 0},    {"HeroTX.png", 8, 2, false, 0, 2, 3},
      {"HeroTX.png", 8, 2, true, 0, 5, 3},   {"HeroTX.png", 3, 0, true, 0, 9, 1},
  };
  for (const Case& c : cases) {
    Player.direction = static_cast<int16_t>(c.direction);
    Player.pattern = static_cast<int16_t>(c.pattern);
    Player.forcedWalkAnim = c.moving ? 1 : 0;
    Player.cellOverride = c.override;
    Show(c.sheet);
    EXPECT_EQ(Pixel(40, 32), Chip(c.col, c.row)) << c.sheet << " facing " << c.direction << " pattern " << c.pattern;
    EXPECT_EQ(Player.cellWidth, 24);
    EXPECT_EQ(Player.cellHeight, 32);
  }
  // A single image shows itself whatever the facing.
  Player.direction = 8;
  Show("Hero$.png");
  EXPECT_EQ(Pixel(40, 32), Single());
  EXPECT_EQ(sprite_.cell, 1);
  // Four directions: a "T" sheet of three patterns has four cells a row; facing left it stands in
  // cell 5 and walks with pattern 1 in cell 7.
  Player.eightDirections = 0;
  Player.direction = 4;
  Player.pattern = 1;
  Player.forcedWalkAnim = 0;
  Player.cellOverride = 0;
  Character_SetGraphic(Player, "HeroT.png");
  CharSprite_LoadOverlayChips(Player);
  EXPECT_EQ(CharSprite_Columns(Player), 4);
  EXPECT_EQ(CharSprite_CurrentChip(Player), 5);
  Player.betweenCellsPrev2 = 1;
  CharSprite_LoadOverlayChips(Player);
  EXPECT_EQ(CharSprite_CurrentChip(Player), 7);
}

TEST_F(CharacterSpriteTest, TheChipStandsOnItsBottomCentreOverItsShadow) {
  Player.height = 16;  // raised: the shadow narrows by min(16 / 4, 4 x 8 / 5) and flattens by min(16 / 8, 8 / 2)
  Show("Hero.png");
  // Chip: 24 x 32 with its bottom centre at (40, 48 - 16).
  EXPECT_EQ(Pixel(28, 0), Chip(1, 0));
  EXPECT_EQ(Pixel(51, 31), Chip(1, 0));
  EXPECT_EQ(Pixel(27, 10), kBackground);
  EXPECT_EQ(Pixel(52, 10), kBackground);
  EXPECT_EQ(Pixel(40, 32), kBackground);
  // Shadow cell 2 (facing down, pattern 1), 16 x 8, in (40 - 8 + 4, 48 - 8 + 2) - (40 + 8 - 4, 48 - 2).
  EXPECT_EQ(Pixel(36, 42), ShadowCell(1, 0));
  EXPECT_EQ(Pixel(43, 45), ShadowCell(1, 0));
  EXPECT_EQ(Pixel(35, 42), kBackground);
  EXPECT_EQ(Pixel(44, 45), kBackground);
  EXPECT_EQ(Pixel(40, 41), kBackground);
  EXPECT_EQ(Pixel(40, 46), kBackground);
  // Shadow 255 and a shadow of an empty name show none.
  for (uint8_t none : {uint8_t{255}, uint8_t{0}}) {
    Player.SetShadowNumber(none);
    Redraw();
    EXPECT_EQ(Pixel(40, 44), kBackground) << int{none};
  }
}

TEST_F(CharacterSpriteTest, ScaleTwoAndTheZoomMoveTheChipFromTheCentre) {
  MakeGame(320, 240, 20, 15, 100000);
  Db_SystemDb.typeData[9].rows[1].strings = {""};
  Character_PlaceAt(Player, 4, 3, 0);  // bottom centre (72, 64) in game pixels
  struct Case {
    int zoom, a, b;
  };
  for (const Case& z : {Case{100, 0, 0}, Case{150, 0, 0}, Case{150, 100, 40}, Case{50, 160, 120}}) {
    CurrentMap.viewC = z.zoom;
    CurrentMap.viewA = z.a;
    CurrentMap.viewB = z.b;
    Show("Hero.png");
    const int x = 72 + (72 - z.a) * (z.zoom - 100) / 100, y = 64 + (64 - z.b) * (z.zoom - 100) / 100;
    const int ax = 12 * z.zoom / 100, ay = 32 * z.zoom / 100;
    const int left = (x - ax) * 2, top = (y - ay) * 2, right = (x + ax) * 2, bottom = y * 2;
    EXPECT_EQ(Pixel(left, top), Chip(1, 0)) << z.zoom;
    EXPECT_EQ(Pixel(right - 1, bottom - 1), Chip(1, 0)) << z.zoom;
    EXPECT_EQ(Pixel(left - 1, top), kBackground) << z.zoom;
    EXPECT_EQ(Pixel(right, bottom - 1), kBackground) << z.zoom;
    EXPECT_EQ(Pixel(left, bottom), kBackground) << z.zoom;
  }
}

TEST_F(CharacterSpriteTest, OverlaysShareTheCellAndAWrongSizeIsReportedOnce) {
  Character_SetOverlayChip(Player, "Hat.png", 5);
  Show("Hero.png");
  EXPECT_EQ(Pixel(30, 16), HatCell(1, 0));  // the top 4 rows of cell (1, 0)
  EXPECT_EQ(Pixel(30, 19), HatCell(1, 0));
  EXPECT_EQ(Pixel(30, 20), Chip(1, 0));
  EXPECT_EQ(CharSprite_OverlayChipNames(Player), (std::vector<std::string>{"", "", "", "", "Hat.png"}));
  EXPECT_TRUE(drawtest::Reports().empty());
  Character_SetOverlayChip(Player, "HatWide.png", 2);
  Redraw();
  Redraw();
  ASSERT_EQ(drawtest::Reports().size(), 1u);
  EXPECT_NE(drawtest::Reports()[0].find("W150 H128 (base 144 x 128)"), std::string::npos) << drawtest::Reports()[0];
  EXPECT_NE(drawtest::Reports()[0].find("HatWide.png"), std::string::npos);
  EXPECT_EQ(Pixel(30, 16), HatCell(1, 0));  // the other overlay still draws
  EXPECT_EQ(Pixel(30, 30), Chip(1, 0));
}

TEST_F(CharacterSpriteTest, OpacityBlendAndTheBushCut) {
  Db_SystemDb.typeData[9].rows[1].strings = {""};
  struct Case {
    int opacity, blend, end;
    uint32_t want;
  };
  const uint32_t chip = Chip(1, 0);
  const Case cases[] = {
      {255, 0, 0, chip},
      {128, 0, 0, Mix(chip, kBackground, 128)},
      {0, 0, 0, kBackground},
      {255, 0, 300, chip},          // an offset beyond 255 draws opaque
      {255, 0, -300, kBackground},  // and below 0 nothing
      {200, 0, -100, Mix(chip, kBackground, 100)},
      {255, 1, 0, 0x000000u},       // additive: filled in below
  };
  for (const Case& c : cases) {
    Player.opacity = static_cast<int16_t>(c.opacity);
    Player.blendMode = static_cast<int16_t>(c.blend);
    Player.opacityOffsetEnd = c.end;
    Show("Hero.png");
    uint32_t want = c.want;
    if (c.blend == 1)
      for (int shift : {0, 8, 16})
        want |= std::min<uint32_t>(255, Channel(chip, shift) + Channel(kBackground, shift)) << shift;
    EXPECT_TRUE(Near(Pixel(40, 32), want)) << "opacity " << c.opacity << " blend " << c.blend << " end " << c.end;
  }
  // In a bush (both feet cells' tiles carry 0x40): the lowest T/2 = 8 rows at a third of the
  // opacity, the rest opaque; jumping or raised characters are not in the bush.
  Player.opacity = 255;
  Player.blendMode = 0;
  Player.opacityOffsetEnd = 0;
  CurrentMap.tileAttributes[0] = 0x40;
  Show("Hero.png");
  EXPECT_TRUE(Near(Pixel(40, 40), Mix(chip, kBackground, 85)));
  EXPECT_TRUE(Near(Pixel(40, 47), Mix(chip, kBackground, 85)));
  EXPECT_EQ(Pixel(40, 39), chip);
  Player.height = 1;
  Redraw();
  EXPECT_EQ(Pixel(40, 46), chip);  // raised by one pixel, out of the bush
  EXPECT_EQ(Pixel(40, 47), kBackground);
}

TEST_F(CharacterSpriteTest, FlashAndBlinkTintTheChip) {
  Db_SystemDb.typeData[9].rows[1].strings = {""};
  const uint32_t chip = Chip(1, 0);
  // Flash red +100 %, green 0, blue -100 %, at full strength: the blue is taken away, the red
  // added again on a second, additive pass.
  Player.flashColor = (200 << 16) | (100 << 8) | 0;
  Player.flashFrames = 10;
  Player.flashLeft = 10;
  Show("Hero.png");
  EXPECT_TRUE(Near(Pixel(40, 32), Rgb(std::min<int>(255, 2 * Channel(chip, 16)), Channel(chip, 8), 0)));
  // Half way: offsets of floor(50 x 2.55) = 127 and floor(-50 x 2.55) = -128.
  Player.flashLeft = 5;
  Redraw();
  EXPECT_TRUE(Near(Pixel(40, 32), Rgb(std::min<int>(255, Channel(chip, 16) + Channel(chip, 16) * 127 / 255),
                                      Channel(chip, 8), Channel(chip, 0) * 127 / 255)));
  // Blink mode 1 at phase 0 is at full strength; at the end of its period it has faded.
  Player.flashLeft = 0;
  Player.blinkColor = (100 << 16) | (0 << 8) | 100;
  Player.blinkPeriod = 20;
  Player.blinkMode = 1;
  Player.blinkPhase = 0;
  Redraw();
  EXPECT_TRUE(Near(Pixel(40, 32), Rgb(Channel(chip, 16), 0, Channel(chip, 0))));
  Player.blinkPhase = 20;
  Redraw();
  EXPECT_EQ(Pixel(40, 32), chip);
}

TEST_F(CharacterSpriteTest, TilesAsGraphicsAndMissingSheets) {
  Player.tileGraphic = 3;
  Show("");
  // A 16 x 16 tile standing on (40, 48).
  EXPECT_EQ(Pixel(32, 32), Tile(3));
  EXPECT_EQ(Pixel(47, 47), Tile(3));
  EXPECT_EQ(Pixel(31, 40), kBackground);
  EXPECT_EQ(CharSprite_CurrentChip(Player), 4);
  EXPECT_EQ(Player.cellWidth, 16);
  // A chip sheet that is not there is reported by the loader and nothing of the character drawn.
  Player.tileGraphic = -1;
  Show("Nobody.png");
  ASSERT_EQ(drawtest::Reports().size(), 1u);
  EXPECT_EQ(sprite_.loadFailed, 1);
  EXPECT_EQ(Pixel(40, 44), kBackground);
  EXPECT_EQ(Pixel(40, 32), kBackground);
  // The sprite's move takes the character's back pointer along.
  Game_CharacterSprite moved;
  CharSprite_Copy(moved, sprite_);
  EXPECT_EQ(Player.sprite, &moved);
  CharSprite_Destroy(moved);
  EXPECT_EQ(Player.sprite, nullptr);
}

}  // namespace
}  // namespace mapdraw
