// The picture record's save form: the bytes of the current format against a writer of the test's
// own, every older format's record read with its fields present or absent, records cut at every
// byte, counts that lie, the list record, and texts and lists too long for their 16-bit fields.
#include <cstring>

#include "DataReader.h"
#include "EventWriter.h"
#include "PictureTestUtil.h"
#include "runtime/SaveBufferTestUtil.h"

namespace picturetest {
namespace {

// ---- The record as the format describes it, written independently of the player --------------

struct Out : gdw::Bytes {
  void I16(int v) {
    U8(static_cast<uint8_t>(v & 0xFF));
    U8(static_cast<uint8_t>((v >> 8) & 0xFF));
  }
};

// Field values: 1000 + k for the k-th int of the record after the text, so that every field is
// told apart from its neighbours.
struct Values {
  int32_t number = 7;
  int erasing = 0, dead = 0, anchor = 3, isString = 0, isWindow = 0;
  std::string text = "pic/a.png";
  std::vector<std::vector<int32_t>> filters = {{2, 16, 0, 0, 0}, {3}};
  int followsMap = 1, tiled = 1, freeTransform = 1;
  int32_t captureKind = 0;  // 1 or more drops the picture on load
  int32_t Int(int k) const { return 1000 + k; }
};

std::vector<uint8_t> Record(const Values& v, int format) {
  Out o;
  o.I32(v.number);
  o.U8(v.erasing);
  o.U8(v.dead);
  o.I16(v.anchor);
  o.U8(v.isString);
  o.U8(v.isWindow);
  o.I16(static_cast<int>(v.text.size() + 1));
  for (char c : v.text) o.U8(static_cast<uint8_t>(c));
  o.U8(0);
  int k = 0;
  auto ints = [&](int n) {
    for (int i = 0; i < n; ++i) o.I32(v.Int(k++));
  };
  ints(12 + 6);
  if (format >= 105) ints(18);
  if (format >= 107) o.U8(v.followsMap);
  if (format >= 114) {
    o.U8(v.tiled);
    o.U8(v.freeTransform);
    ints(8);
  }
  if (format >= 115) ints(4);
  if (format >= 116) ints(5);
  if (format >= 117) ints(6);
  if (format >= 115) ints(6);
  if (format >= 118) ints(3);
  if (format >= 129) ints(16 + 1 + 4);
  if (format >= 135) ints(5);
  if (format >= 137) {
    o.I32(static_cast<int32_t>(v.filters.size()));
    for (const auto& f : v.filters) {
      o.I32(static_cast<int32_t>(f.size()));
      for (int32_t x : f) o.I32(x);
    }
    ints(1);
    o.I32(v.captureKind);
    ++k;
    ints(5);
  }
  return o.data;
}

// The picture the record above describes (format 140), field by field.
Game_Picture Described(const Values& v) {
  Game_Picture p;
  p.number = v.number;
  p.erasing = static_cast<uint8_t>(v.erasing);
  p.dead = static_cast<uint8_t>(v.dead);
  p.anchorTo = static_cast<int16_t>(v.anchor);
  p.isStringPicture = static_cast<uint8_t>(v.isString);
  p.isWindowPicture = static_cast<uint8_t>(v.isWindow);
  (v.isString ? p.textLayout.sourceText : p.fileName) = v.text;
  int k = 0;
  auto next = [&]() { return v.Int(k++); };
  p.xTo = next(), p.yTo = next(), p.cellsX = next(), p.cellsY = next(), p.patternTo = next();
  p.opacityTo = next(), p.blendTo = next(), p.framesLeft = next(), p.framesTotal = next();
  p.zoomXTo = next(), p.zoomYTo = next(), p.angleTo = next();
  for (int32_t& t : p.tintTo) t = next();
  for (int32_t& t : p.tintFrom) t = next();
  for (int32_t* f : {&p.effectTintTo, &p.effectTintFrom, &p.effectTintLeft, &p.effectTintTotal, &p.shiftXTo,
                     &p.shiftYTo, &p.shiftXFrom, &p.shiftYFrom, &p.shiftLeft, &p.shiftTotal, &p.zoomPointXTo,
                     &p.zoomPointXFrom, &p.zoomPointYTo, &p.zoomPointYFrom, &p.pointZoomLeft, &p.pointZoomTotal,
                     &p.pointZoomTo, &p.pointZoomFrom})
    *f = next();
  p.followsMap = static_cast<uint8_t>(v.followsMap);
  p.tiledWindowParts = static_cast<uint8_t>(v.tiled);
  p.freeTransform = static_cast<uint8_t>(v.freeTransform);
  for (double& c : p.cornerXTo) c = next();
  for (double& c : p.cornerYTo) c = next();
  for (int32_t* f : {&p.blinkColour, &p.blinkPeriod, &p.blinkPhase, &p.blinkMode, &p.zoomPulseX, &p.zoomPulseY,
                     &p.zoomPulsePhase, &p.zoomPulsePeriod, &p.zoomPulsePause, &p.cellAnimFirst, &p.cellAnimLast,
                     &p.cellAnimWait, &p.cellAnimInterval, &p.cellAnimMode, &p.cellAnimCell, &p.shownAt[1],
                     &p.shownAt[2], &p.shownAt[3], &p.movedAt[1], &p.movedAt[2], &p.movedAt[3], &p.shapeKind,
                     &p.shapeParam, &p.shapeFilled, &p.localOffsetXTo, &p.localOffsetXFrom, &p.localOffsetYTo,
                     &p.localOffsetYFrom, &p.localOffsetTotal, &p.localOffsetLeft, &p.zoomScaleXTo,
                     &p.zoomScaleXFrom, &p.zoomScaleYTo, &p.zoomScaleYFrom, &p.zoomScaleTotal, &p.zoomScaleLeft,
                     &p.angleShiftTo, &p.angleShiftFrom, &p.angleShiftTotal, &p.angleShiftLeft, &p.nearestSampling,
                     &p.opacityShiftTo, &p.opacityShiftFrom, &p.opacityShiftTotal, &p.opacityShiftLeft,
                     &p.moviePosition, &p.moviePlaying, &p.movieLoop, &p.movieVolume, &p.movieRate})
    *f = next();
  p.filters = v.filters;
  for (int32_t* f : {&p.maskMode, &p.captureKind, &p.cutEnabled, &p.cutX, &p.cutWidth, &p.cutY, &p.cutHeight})
    *f = next();
  p.captureKind = v.captureKind;
  return p;
}

using vztest::StartReading;
using vztest::Written;

class PictureSaveTest : public PictureTest {
 protected:
  void TearDown() override {
    Data_Save = Data_Buffer();
    PictureTest::TearDown();
  }
};

TEST_F(PictureSaveTest, CurrentFormatIsTheDescribedLayoutAndReadsBack) {
  const Values v;
  Game_Picture p = Described(v);
  p.xFrom = 55;  // From values and the drawn state are not saved
  p.widthTo = 33;
  p.shownAt[0] = 99;
  const std::vector<uint8_t> bytes = Written([&] { Picture_Save(p); });
  EXPECT_EQ(bytes, Record(v, 140));

  std::vector<uint8_t> in = bytes;
  StartReading(in, 140, in.size());
  Game_Picture q;
  ASSERT_TRUE(Picture_Load(q, false));
  EXPECT_EQ(Data_Save.cursor, Data_Save.size);
  q.xFrom = 55;
  q.widthTo = 33;
  q.shownAt[0] = 99;
  // Read back, the record writes the same bytes again.
  EXPECT_EQ(Written([&] { Picture_Save(q); }), bytes);
  EXPECT_EQ(q.anchorFrom, q.anchorTo);
  EXPECT_EQ(q.movieRestorePending, 1);
}

TEST_F(PictureSaveTest, OlderFormatsCarryTheirOwnFields) {
  const Values v;
  const Game_Picture all = Described(v);
  // A field that each format step adds, and the format that brings it.
  struct Probe {
    const char* name;
    int since;
    double (*get)(const Game_Picture&);
  };
  const Probe probes[] = {
      {"tint", 0, [](const Game_Picture& p) { return double(p.tintFrom[2]); }},
      {"effect tint", 105, [](const Game_Picture& p) { return double(p.effectTintTo); }},
      {"point zoom", 105, [](const Game_Picture& p) { return double(p.pointZoomFrom); }},
      {"map following", 107, [](const Game_Picture& p) { return double(p.followsMap); }},
      {"free transform", 114, [](const Game_Picture& p) { return double(p.cornerYTo[3]); }},
      {"blink", 115, [](const Game_Picture& p) { return double(p.blinkMode); }},
      {"zoom pulse", 116, [](const Game_Picture& p) { return double(p.zoomPulsePause); }},
      {"cell animation", 117, [](const Game_Picture& p) { return double(p.cellAnimCell); }},
      {"locations", 115, [](const Game_Picture& p) { return double(p.movedAt[3]); }},
      {"shape", 118, [](const Game_Picture& p) { return double(p.shapeFilled); }},
      {"local offset", 129, [](const Game_Picture& p) { return double(p.localOffsetLeft); }},
      {"sampling", 129, [](const Game_Picture& p) { return double(p.nearestSampling); }},
      {"opacity shift", 129, [](const Game_Picture& p) { return double(p.opacityShiftLeft); }},
      {"movie", 135, [](const Game_Picture& p) { return double(p.movieRate); }},
      {"filters", 137, [](const Game_Picture& p) { return double(p.filters.size()); }},
      {"cut", 137, [](const Game_Picture& p) { return double(p.cutHeight); }},
  };
  const Game_Picture fresh;
  for (int format : {100, 104, 105, 107, 114, 115, 116, 117, 118, 129, 135, 137, 140}) {
    std::vector<uint8_t> bytes = Record(v, format);
    StartReading(bytes, static_cast<int16_t>(format), bytes.size());
    Game_Picture q;
    ASSERT_TRUE(Picture_Load(q, false)) << format;
    EXPECT_EQ(Data_Save.cursor, Data_Save.size) << format;
    EXPECT_EQ(q.patternTo, all.patternTo) << format;
    EXPECT_EQ(q.framesLeft, all.framesLeft) << format;
    for (const Probe& pr : probes) {
      // Where an older record has fewer ints, the ints after them are numbered lower: only
      // presence is compared, and a present field must hold a value of the record.
      if (format >= pr.since) {
        EXPECT_NE(pr.get(q), pr.get(fresh)) << pr.name << " in format " << format;
      } else {
        EXPECT_EQ(pr.get(q), pr.get(fresh)) << pr.name << " in format " << format;
      }
    }
    if (format >= 137) {
      EXPECT_EQ(q.filters, all.filters) << format;
    }
    EXPECT_EQ(q.movieRestorePending, format >= 135 ? 1 : 0) << format;
  }
}

TEST_F(PictureSaveTest, ARecordCutAtAnyByteFailsAndMarksTheSaveBroken) {
  Values v;
  v.isString = 1;
  v.text = "\xE3\x81\x82 text";
  for (int format : {100, 105, 107, 114, 115, 116, 117, 118, 129, 135, 137, 140}) {
    std::vector<uint8_t> whole = Record(v, format);
    for (size_t n = 0; n < whole.size(); ++n) {
      std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
      StartReading(cut, static_cast<int16_t>(format), n);
      Game_Picture q;
      ASSERT_FALSE(Picture_Load(q, false)) << format << " cut at " << n;
      ASSERT_EQ(Data_Save.overrun, 1) << format << " cut at " << n;
    }
    // Whole, it reads to its last byte.
    StartReading(whole, static_cast<int16_t>(format), whole.size());
    Game_Picture q;
    EXPECT_TRUE(Picture_Load(q, false)) << format;
    EXPECT_EQ(Data_Save.cursor, Data_Save.size) << format;
  }
}

TEST_F(PictureSaveTest, LengthsAndCountsThatLieAreRefusedBeforeAnythingIsSized) {
  const Values v;
  const std::vector<uint8_t> good = Record(v, 140);
  // The filter count stands before the two filters (4 + 20 and 4 + 4 bytes) and the 28 bytes of
  // the record's tail.
  const size_t filterCountAt = good.size() - 28 - 24 - 8 - 4;
  struct Lie {
    const char* what;
    size_t at;
    int32_t value;
    int bytes;
  } lies[] = {
      {"negative text length", 10, -1, 2},
      {"text length past the end", 10, 32000, 2},
      {"negative filter count", filterCountAt, -1, 4},
      {"filter count past the end", filterCountAt, 0x7FFFFFFF, 4},
      {"negative filter length", filterCountAt + 4, -5, 4},
      {"filter length past the end", filterCountAt + 4, 0x40000000, 4},
  };
  ASSERT_EQ(good[filterCountAt], 2) << "the test's own offset of the filter count";
  for (const Lie& lie : lies) {
    std::vector<uint8_t> bytes = good;
    for (int i = 0; i < lie.bytes; ++i) bytes[lie.at + i] = static_cast<uint8_t>((uint32_t(lie.value) >> (8 * i)) & 0xFF);
    StartReading(bytes, 140, bytes.size());
    Game_Picture q;
    EXPECT_FALSE(Picture_Load(q, false)) << lie.what;
    EXPECT_EQ(Data_Save.overrun, 1) << lie.what;
    EXPECT_LE(q.filters.size(), 1u) << lie.what;
  }
}

// A list record: its count, then the records of the values in the given format.
std::vector<uint8_t> ListRecord(const std::vector<Values>& pictures, int format) {
  Out o;
  o.I16(static_cast<int>(pictures.size()));
  for (const Values& v : pictures) {
    const std::vector<uint8_t> r = Record(v, format);
    o.data.insert(o.data.end(), r.begin(), r.end());
  }
  return o.data;
}

std::vector<int32_t> NumbersOf(const Game_PictureList& list) {
  std::vector<int32_t> numbers;
  for (const Game_Picture& p : list.pictures) numbers.push_back(p.number);
  return numbers;
}

TEST_F(PictureSaveTest, TheListRecordKeepsTheLivePicturesInOrder) {
  Values a, b, c;
  a.number = -5, b.number = 3, c.number = 100000;
  b.dead = 1;
  Values shot;
  shot.number = 9;
  shot.text = "<SCREENSHOT>";
  shot.captureKind = 2;
  std::vector<uint8_t> bytes = ListRecord({a, b, shot, c}, 137);
  StartReading(bytes, 137, bytes.size());
  Game_PictureList list;
  ASSERT_TRUE(PictureList_Load(list, false));
  EXPECT_EQ(NumbersOf(list), std::vector<int32_t>({-5, 100000})) << "dead and captured pictures are dropped";
  EXPECT_EQ(list.indexedCount, 2);
  EXPECT_EQ(PictureList_FindIndex(list, 7), 1);
  // A list out of order (copies leave one) comes back in the saved order, which decides what is
  // drawn over what; the lookup scans on from its sampled start.
  std::vector<uint8_t> unordered = ListRecord({c, a}, 137);
  StartReading(unordered, 137, unordered.size());
  Game_PictureList kept;
  ASSERT_TRUE(PictureList_Load(kept, false));
  EXPECT_EQ(NumbersOf(kept), std::vector<int32_t>({100000, -5}));
  EXPECT_EQ(PictureList_FindIndex(kept, 7), 0);
  EXPECT_EQ(PictureList_FindIndex(kept, 100001), 2);

  // A list of many pictures, as a save holds it, is read and written back byte for byte, in order.
  std::vector<Values> pictures(1200);
  std::vector<int32_t> want;
  for (size_t i = 0; i < pictures.size(); ++i) {
    pictures[i].number = static_cast<int32_t>(i) * 3 - 1800;
    pictures[i].text = "pic/" + std::to_string(pictures[i].number) + ".png";
    want.push_back(pictures[i].number);
  }
  std::vector<uint8_t> many = ListRecord(pictures, 140);
  StartReading(many, 140, many.size());
  Game_PictureList big;
  ASSERT_TRUE(PictureList_Load(big, false));
  EXPECT_EQ(NumbersOf(big), want);
  EXPECT_EQ(Written([&] { PictureList_Save(big); }), many);
  EXPECT_EQ(PictureList_FindIndex(big, -1), 600);

  // A negative count fails without marking the save broken; a count the bytes cannot hold fails
  // before the list grows.
  std::vector<uint8_t> negative{0xFF, 0xFF};
  StartReading(negative, 137, 2);
  Game_PictureList none;
  EXPECT_FALSE(PictureList_Load(none, false));
  EXPECT_EQ(Data_Save.overrun, 0);
  std::vector<uint8_t> lying{0xFF, 0x7F, 1, 2, 3};
  StartReading(lying, 137, lying.size());
  EXPECT_FALSE(PictureList_Load(none, false));
  EXPECT_EQ(Data_Save.overrun, 1);
  EXPECT_TRUE(none.pictures.empty());
}

TEST_F(PictureSaveTest, LegacyTextIsConvertedAndAnEmptyTextIsItsTerminatorOnly) {
  Values v;
  v.isString = 1;
  v.text = "\x83\x65";  // katakana TE in the game's Japanese code page
  std::vector<uint8_t> bytes = Record(v, 140);
  StartReading(bytes, 140, bytes.size(), 0);
  Game_Picture q;
  ASSERT_TRUE(Picture_Load(q, false));
  EXPECT_EQ(q.textLayout.sourceText, "\xE3\x83\x86");

  Game_Picture empty;
  empty.isStringPicture = 1;
  const std::vector<uint8_t> written = Written([&] { Picture_Save(empty); });
  EXPECT_EQ(written[10], 1);
  EXPECT_EQ(written[11], 0);
  EXPECT_EQ(written[12], 0);
}

TEST_F(PictureSaveTest, TooLongATextOrListIsCutToItsFieldAndReportedOnce) {
  Game_PictureList list;
  list.pictures.resize(32768);
  for (size_t i = 0; i < list.pictures.size(); ++i) {
    list.pictures[i].number = static_cast<int32_t>(i);
    list.pictures[i].fileName = "a.png";
  }
  Game_Picture& longest = list.pictures[1];
  longest.isStringPicture = 1;
  for (int i = 0; i < 12000; ++i) longest.textLayout.sourceText += "\xE3\x81\x82";  // 36,000 bytes
  list.pictures[2].fileName = std::string(40000, 'a');
  std::vector<uint8_t> bytes = Written([&] { PictureList_Save(list); });
  EXPECT_EQ(FirstLines(),
            std::vector<std::string>({"【セーブ】ピクチャのデータがセーブできる長さを超えたため、切り詰めて保存しました"}));

  StartReading(bytes, 140, bytes.size());
  Game_PictureList back;
  ASSERT_TRUE(PictureList_Load(back, false));
  ASSERT_EQ(back.pictures.size(), 32767u);
  const std::string& text = back.pictures[1].textLayout.sourceText;
  EXPECT_EQ(text.size(), 32766u - 32766u % 3) << "cut at a character boundary";
  EXPECT_EQ(text, longest.textLayout.sourceText.substr(0, text.size()));
  EXPECT_EQ(back.pictures[2].fileName.size(), 32766u);
  EXPECT_EQ(back.pictures.back().number, 32766);
}

}  // namespace
}  // namespace picturetest
