// The picture list need not be in number order: a copy leaves the replaced picture behind its
// replacement until the next update, and what is copied or shown beside it in that frame, or
// while a delayed command keeps the replaced one, may come after it. The list is checked step by
// step against a plain list that walks its positions one by one as the rules of the list say:
// the lookup's sampled start and forward scan, the mask marking to the end of the list, the copy's
// walk, the walks of the picture command, the update and a save's order.
#include <algorithm>
#include <random>
#include <sstream>

#include "CommandHandlers.h"
#include "PictureTestUtil.h"
#include "interpreter/Variables.h"
#include "runtime/SaveBufferTestUtil.h"

namespace picturetest {
namespace {

constexpr int32_t kRange = 1 << 24;
constexpr int32_t kChannels = 1 << 25;  // the colour as three operands (a colour word is read as a variable)
constexpr int32_t kForever = 2147483647;
constexpr int32_t kForeverVariable = 7;  // a delay this long is given through a variable
constexpr Rgba kTheEnd{200, 30, 30};

// A list of plain records in a vector, each command walking it position by position.
class PlainList {
 public:
  struct Parked {
    int32_t delay, kind, x;  // kind: 0 show, 2 move, 3 erase
  };
  struct Pic {
    int32_t number = -1;
    bool dead = false, erasing = false, named = false;
    int32_t mask = 0, x = 0, shift = 0;
    std::vector<Parked> parked;
  };
  std::vector<Pic> list;

  // The sampled start, then forward while the number there is below the one sought.
  size_t Find(int32_t number) const {
    size_t start = 0;
    for (int k = 0; k < 31; ++k) {
      if (keys_[k] >= number) break;
      start = static_cast<size_t>(int64_t{k + 1} * indexed_ / 32);
    }
    start = std::min(start, list.size());
    while (start < list.size() && list[start].number < number) ++start;
    return start;
  }
  void Show(int32_t first, int32_t last, int32_t x, int32_t delay) {
    const size_t at = Find(first);
    for (int64_t i = 0; i <= int64_t{last} - first; ++i) {
      const size_t q = at + static_cast<size_t>(i);
      const int32_t number = static_cast<int32_t>(first + i);
      if (q >= list.size() || list[q].number != number) {
        Pic fresh;
        fresh.number = number;
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(q), fresh);
      }
      if (delay >= 1)
        list[q].parked.push_back({delay, 0, x});
      else
        ShowAtOnce(list[q], x);
    }
    Rebuild();
  }
  void Move(int32_t first, int32_t last, int32_t x, int32_t delay) {
    Walk(first, last, [&](Pic& p) {
      if (delay >= 1)
        p.parked.push_back({delay, 2, x});
      else
        p.x = x;
    });
  }
  void Erase(int32_t first, int32_t last, int32_t delay) {
    Walk(first, last, [&](Pic& p) {
      if (delay >= 1)
        p.parked.push_back({delay, 3, 0});
      else
        EraseAtOnce(p);
    });
  }
  void Cancel(int32_t first, int32_t last) {
    Walk(first, last, [](Pic& p) { p.parked.clear(); });
  }
  void Mask(int32_t first, int32_t last, int32_t on) {
    for (size_t q = Find(first); q < list.size(); ++q)
      if (list[q].number >= first && list[q].number <= last) list[q].mask = on;
  }
  void Shift(int32_t first, int32_t last, int32_t x) {
    for (size_t q = Find(first); q < list.size(); ++q) {
      if (list[q].number > last) break;
      if (list[q].number >= first) list[q].shift = x;
    }
  }
  void Copy(int32_t first, int32_t last, int32_t source, bool erase) {
    if (list.empty()) return;
    const size_t at = std::min(Find(source), list.size() - 1);
    if (list[at].number != source || (source == first && source == last)) return;
    const Pic copy = list[at];
    if (erase) EraseAtOnce(list[at]);
    int64_t count = int64_t{last} - first + 1, k = 0;
    size_t p = std::max<size_t>(Find(first), 1) - 1;
    while (count > 0 && p <= list.size()) {
      const int32_t number = static_cast<int32_t>(first + k);
      const size_t put = p;
      if (p < list.size() && list[p].number == number) {
        EraseAtOnce(list[p]);
        p += 2;
      } else if (p == list.size() || list[p].number > last || list[p].number >= first) {
        p += 1;
      } else {
        ++p;
        continue;
      }
      Pic made = copy;
      made.number = number;
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(put), made);
      ++k;
      --count;
    }
  }
  void Update() {
    for (Pic& p : list) {
      std::vector<Parked> kept;
      for (Parked c : p.parked) {
        if (c.delay >= 1) {
          --c.delay;
          kept.push_back(c);
        } else if (c.kind == 0) {
          ShowAtOnce(p, c.x);
        } else if (c.kind == 2) {
          p.x = c.x;
        } else {
          EraseAtOnce(p);
        }
      }
      p.parked = kept;
    }
    std::erase_if(list, [](const Pic& p) { return p.dead && p.parked.empty(); });
    Rebuild();
  }
  // Parked commands are not saved; the load drops the dead and those never shown, and keeps the
  // order.
  void SaveAndLoad() {
    for (Pic& p : list) p.parked.clear();
    std::erase_if(list, [](const Pic& p) { return p.dead || !p.named; });
    Rebuild();
  }

 private:
  static void ShowAtOnce(Pic& p, int32_t x) {
    p.dead = p.erasing = false;
    p.named = true;
    p.x = x;
  }
  static void EraseAtOnce(Pic& p) {
    if (!p.erasing) p.erasing = p.dead = true;
  }
  template <typename Each>
  void Walk(int32_t first, int32_t last, Each each) {
    for (size_t q = Find(first); q < list.size() && list[q].number <= last; ++q) each(list[q]);
  }
  void Rebuild() {
    indexed_ = static_cast<int32_t>(list.size());
    if (indexed_ <= 0) return;
    for (int k = 0; k < 31; ++k) keys_[k] = list[static_cast<size_t>(int64_t{indexed_} * (k + 1) / 32)].number;
  }

  int32_t indexed_ = 0;
  int32_t keys_[32] = {};
};

// One command run by a runner: operands as the event data holds them (code first).
template <typename Handler>
void RunCommand(Handler handler, std::vector<int32_t> args, std::vector<std::string> strings = {}) {
  Game_EventCommand c = interptest::Cmd(0, std::move(args), std::move(strings));
  Game_CommandInterpreter r;
  r.current = &c;
  EXPECT_TRUE(handler(r));
}

int32_t Delay(int32_t delay) { return delay == kForever ? interptest::V(kForeverVariable) : delay; }

class PictureListTest : public PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    Var_Running.variableSets[0][kForeverVariable] = kForever;
    WritePattern("a.bmp", 16, 8);
    WriteImage("TheEnd.bmp", 24, 12, std::vector<Rgba>(24 * 12, kTheEnd));
    VzRun_TakeReports();
  }

  // The picture command and the effect command as a game's script gives them.
  static void Show(int32_t first, int32_t last, int32_t x, int32_t delay, const std::string& name = "<SQUARE>") {
    // A window picture's size, an image's divisions.
    const bool window = name[0] == '<';
    const int32_t size = window ? 4 : 1;
    RunCommand(Interp_CmdPicture, {150, (window ? 3 << 4 : 0) | kRange, first, 0, size, size, 1, 255, x, 0, 100, 0, 0,
                                   kChannels, Delay(delay), last, 100, 100, 100},
               {name});
  }
  static void Move(int32_t first, int32_t last, int32_t x, int32_t delay) {
    RunCommand(Interp_CmdPicture, {150, 1 | kRange, first, 0, 0, 0, Picture_Keep, Picture_Keep, x, 300, 100, 0, 0,
                                   kChannels, Delay(delay), last, 100, 100, 100});
  }
  static void Erase(int32_t first, int32_t last, int32_t delay) {
    RunCommand(Interp_CmdPicture, {150, 2 | kRange, first, 0, Delay(delay), 0, last});
  }
  static void Cancel(int32_t first, int32_t last) { RunCommand(Interp_CmdPicture, {150, 3 | kRange, first, last}); }
  static void Effect(int32_t target, int32_t code, int32_t first, int32_t last, int32_t p1) {
    RunCommand(Interp_CmdEffect, {290, target | code << 4, 0, first, last, p1, 0, 0});
  }
  static void SaveAndLoad() {
    std::vector<uint8_t> bytes = vztest::Written([] { PictureList_Save(PictureList); });
    PictureList_Clear(true);
    vztest::StartReading(bytes, 140, bytes.size());
    ASSERT_TRUE(PictureList_Load(PictureList, true));
    Data_Save = Data_Buffer();
  }

  static std::string Describe(int32_t number, bool dead, bool erasing, int32_t mask, int32_t x, int32_t shift,
                              size_t parked) {
    std::ostringstream out;
    out << number << (dead ? " dead" : "") << (erasing ? " erasing" : "") << " mask " << mask << " x " << x
        << " shift " << shift << " parked " << parked;
    return out.str();
  }
  // The same pictures in the same order, and every lookup around them the same.
  static void ExpectSame(const PlainList& plain, const std::string& step) {
    std::vector<std::string> real, want;
    for (const Game_Picture& p : PictureList.pictures)
      real.push_back(Describe(p.number, p.dead, p.erasing, p.maskMode, static_cast<int32_t>(p.xTo), p.shiftXTo,
                              p.delayCommands.size()));
    for (const PlainList::Pic& p : plain.list)
      want.push_back(Describe(p.number, p.dead, p.erasing, p.mask, p.x, p.shift, p.parked.size()));
    ASSERT_EQ(real, want) << step;
    for (int32_t n = -2; n <= 16; ++n)
      ASSERT_EQ(static_cast<size_t>(PictureList_FindIndex(n)), plain.Find(n)) << step << ", lookup of " << n;
  }
  static std::vector<int32_t> LiveShowing(const std::string& name) {
    std::vector<int32_t> out;
    for (const Game_Picture& p : PictureList.pictures)
      if (!p.dead && p.fileName == name) out.push_back(p.number);
    return out;
  }
};

// The two scripts of the report, as a game gives them: after copies of 1 onto 5, then onto 5..6,
// the new 6 stands behind the replaced 5 that is still in the list, and a move in that frame
// must find it; and copies onto pictures where one keeps a delayed command put 4 before a 2,
// after which a show of "TheEnd" onto 3 and the erase of 2..3 must reach the same picture.
TEST_F(PictureListTest, TheReportedScriptsReachThePictureTheyName) {
  Show(1, 1, 0, 0, "a.bmp");
  Show(5, 5, 0, 0, "a.bmp");
  Update();
  RunCommand(Interp_CmdEffect, {290, 240, 0, 5, 5, 1, 0, 0});
  RunCommand(Interp_CmdEffect, {290, 240, 0, 5, 6, 1, 0, 0});
  Move(6, 6, 300, 0);
  Update();
  ASSERT_NE(Find(6), nullptr);
  EXPECT_EQ(Find(6)->xTo, 300);
  EXPECT_EQ(Find(6)->yTo, 300);
  EXPECT_FALSE(Find(6)->dead);

  PictureList_Clear(true);
  for (int32_t n = 1; n <= 4; ++n) Show(n, n, 0, 0, "a.bmp");
  Update();
  Move(2, 2, 50, kForever);
  RunCommand(Interp_CmdEffect, {290, 240, 0, 2, 4, 1, 0, 0});
  RunCommand(Interp_CmdEffect, {290, 240, 0, 2, 4, 1, 0, 0});
  Show(3, 3, 0, 0, "TheEnd.bmp");
  Erase(2, 3, 0);
  Erase(1, 1, 0);
  Update(3);
  EXPECT_EQ(LiveShowing("TheEnd.bmp"), std::vector<int32_t>{});
  ClearScreen(0);
  PictureList_DrawLayer(0);
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 24; ++x) ASSERT_NE(Pixel(x, y), Rgb(kTheEnd)) << x << ", " << y;
}

// Random scripts of shows, moves, erases and cancels (at once, delayed, or delayed for good),
// copies and moves of pictures onto shown numbers, mask ranges and effects, frame updates and
// saves with loads, on a few numbers so that copies meet replaced pictures often.
TEST_F(PictureListTest, RandomScriptsLeaveWhatThePlainListLeaves) {
  std::mt19937 random(98);
  auto pick = [&](int32_t low, int32_t high) { return low + static_cast<int32_t>(random() % (high - low + 1)); };
  auto delay = [&] {
    const int32_t roll = pick(0, 19);
    return roll < 12 ? 0 : roll < 17 ? pick(1, 3) : kForever;
  };
  int unordered = 0;
  for (int script = 0; script < 150; ++script) {
    PictureList_Clear(true);
    PlainList plain;
    for (int step = 0; step < 120; ++step) {
      const int32_t first = pick(1, 12), last = first + (pick(0, 2) == 0 ? pick(1, 3) : 0);
      std::ostringstream what;
      what << "script " << script << " step " << step << ": ";
      switch (pick(0, 11)) {
        case 0:
        case 1: {
          const int32_t x = pick(0, 999), d = delay();
          what << "show " << first << ".." << last << " x " << x << " delay " << d;
          Show(first, last, x, d);
          plain.Show(first, last, x, d);
          break;
        }
        case 2: {
          const int32_t x = pick(0, 999), d = delay();
          what << "move " << first << ".." << last << " x " << x << " delay " << d;
          Move(first, last, x, d);
          plain.Move(first, last, x, d);
          break;
        }
        case 3: {
          const int32_t d = delay();
          what << "erase " << first << ".." << last << " delay " << d;
          Erase(first, last, d);
          plain.Erase(first, last, d);
          break;
        }
        case 4:
          what << "cancel " << first << ".." << last;
          Cancel(first, last);
          plain.Cancel(first, last);
          break;
        case 5:
        case 6:
        case 7: {
          const int32_t source = pick(1, 12);
          const bool erase = pick(0, 3) == 0;
          what << (erase ? "move-copy " : "copy ") << source << " onto " << first << ".." << last;
          Effect(0, erase ? 16 : 15, first, last, source);
          plain.Copy(first, last, source, erase);
          break;
        }
        case 8: {
          const int32_t on = pick(0, 1);
          what << "mask " << on << " on " << first << ".." << last + 2;
          Effect(3, on ? 1 : 2, first, last + 2, 0);
          plain.Mask(first, last + 2, on);
          break;
        }
        case 9: {
          const int32_t x = pick(1, 99);
          what << "shift " << x << " on " << first << ".." << last;
          Effect(0, 2, first, last, x);
          plain.Shift(first, last, x);
          break;
        }
        case 10:
          what << "update";
          Update();
          plain.Update();
          break;
        default:
          if (pick(0, 3) == 0) {
            what << "save and load";
            SaveAndLoad();
            plain.SaveAndLoad();
          } else {
            what << "update";
            Update();
            plain.Update();
          }
          break;
      }
      ASSERT_NO_FATAL_FAILURE(ExpectSame(plain, what.str()));
      for (size_t i = 1; i < plain.list.size(); ++i) unordered += plain.list[i].number < plain.list[i - 1].number;
    }
  }
  VzRun_TakeReports();
  EXPECT_GT(unordered, 100) << "the scripts put higher numbers before lower ones often enough to tell";
}

// A picture moved onto a number whose picture showed the same image: at the end of that frame
// the replaced picture gives the image up under its number, and the copy that now has that number
// and shows the image keeps it, as any live picture would.
TEST_F(PictureListTest, APictureMovedOntoTheNumberThatGaveUpItsImageKeepsIt) {
  Show(1, 1, 0, 0, "a.bmp");
  Show(3, 3, 0, 0, "a.bmp");
  Update();
  Effect(0, 16, 3, 3, 1);
  Update();
  ASSERT_EQ(Numbers(), std::vector<int32_t>{3});
  const Game_Picture& moved = *Find(3);
  EXPECT_FALSE(moved.dead);
  EXPECT_EQ(Picture_CachedImageCount(), 1);
  int w = 0, h = 0;
  EXPECT_EQ(VuZor::Graphics_QueryGraphSize(moved.graph, &w, &h), 0) << "the image is not deleted";
  ClearScreen(0);
  PictureList_DrawLayer(0);
  EXPECT_EQ(Pixel(5, 3), Rgb(At(5, 3)));
}

}  // namespace
}  // namespace picturetest
