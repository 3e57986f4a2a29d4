// What a game's script holds where it draws counts against the script budget: the mask's kept
// names and their bytes. And random picture, filter, string, mask and variable commands with extreme
// numbers, run through the dispatcher frame after frame and drawn, under a small script budget and
// a cap on the memory the program's operator new hands out: in the sanitizer build nothing may stop
// the process, memory short anywhere but inside a command is a failure, and the budget's count
// comes back to nothing when what it counted is let go. A hunt longer than the test command's few
// seconds: VZ_FUZZ_SECONDS, VZ_FUZZ_SEED, VZ_FUZZ_CAP_MB, VZ_FUZZ_VERBOSE, VZ_FUZZ_DUMP (the commands).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "GameFont.h"
#include "GameMask.h"
#include "HangGuard.h"
#include "PictureTestUtil.h"
#include "ScriptBudget.h"
#include "ShortOfMemory.h"
#include "VzMemory.h"
#include "interpreter/CommandInterpreter.h"

namespace {

using interptest::Cmd;
using interptest::V;

constexpr int32_t S(int32_t n) { return 3000000 + n; }
// Past this many bytes live (the program's own included), operator new fails: the machine's memory
// as the script meets it, a little above what the program holds before the commands run.
constexpr size_t kMemoryCap = size_t{16} << 20;

class ScriptFuzz {
 public:
  explicit ScriptFuzz(uint32_t seed) : rng_(seed) {}

  // A number a script may give: the edges of the 32-bit range and of the lists' bounds, or one
  // that works, so that commands get far enough for the edges to matter.
  int32_t Number() {
    static const int32_t kEdges[] = {0,          1,         -1,        2,         7,          100,       255,
                                     1000,       3000,      9999,      100000,    1 << 20,    1 << 30,   -(1 << 30),
                                     INT32_MAX,  INT32_MIN, INT32_MAX - 1, INT32_MIN + 1, 65535, -100000, 2000000};
    switch (Pick(3)) {
      case 0: return static_cast<int32_t>(Pick(200)) - 50;
      case 1: return kEdges[Pick(sizeof(kEdges) / sizeof(kEdges[0]))];
      default: return Pick(4) == 0 ? static_cast<int32_t>(rng_()) : kEdges[Pick(sizeof(kEdges) / sizeof(kEdges[0]))];
    }
  }
  // A picture number: near the small numbers most of the time, so that ranges meet.
  int32_t PictureNumber() { return Pick(3) == 0 ? Number() : static_cast<int32_t>(Pick(40)) - 5; }
  // The other end of a range from `first`: a few numbers on, now and then thousands. Ranges of
  // hundreds of thousands of pictures are the range commands' own matter: here they would take the
  // few seconds of the whole run in one command.
  int32_t RangeEnd(int32_t first) {
    const int64_t span = Pick(4) == 0 ? Pick(3000) : Pick(40);
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{first} + (Pick(2) ? span : -span), INT32_MIN, INT32_MAX));
  }
  uint32_t Pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }

  std::string Name() {
    switch (Pick(6)) {
      case 0: return "p.bmp";
      case 1: return "";
      case 2: return "<SQUARE>";
      case 3: return "missing.png";
      case 4: return std::string(size_t{1} << (8 + Pick(9)), 'n');
      default: return "p.bmp";
    }
  }
  std::string Text() {
    switch (Pick(6)) {
      case 0: return "x";
      case 1: return "\\s[1]\\s[1]\\s[2]";
      case 2: return std::string(size_t{1} << (8 + Pick(17)), 't');
      case 3: return "<<GET_STRING_WIDTH_COUNT>>\\s[1]";
      case 4: return "a\nb\nc";
      default: return "\\v[0]";
    }
  }

  Game_EventCommand Command() {
    switch (Pick(7)) {
      case 0:
      case 1: {  // show (or move, erase, cancel) one picture or a range
        std::vector<int32_t> a(26);
        for (int32_t& v : a) v = Number();
        a[0] = 150;
        const int32_t kind = Pick(4) == 0 ? static_cast<int32_t>(Pick(4)) : 0;
        a[1] = kind | static_cast<int32_t>(Pick(5)) << 4 | static_cast<int32_t>(Pick(16)) << 8 |
               static_cast<int32_t>(Pick(16)) << 12 | static_cast<int32_t>(Pick(5)) << 20 |
               static_cast<int32_t>(Pick(2)) << 24 | static_cast<int32_t>(Pick(4)) << 25;
        a[2] = PictureNumber();
        a[15] = RangeEnd(a[2]);
        a[6] = a[4] = a[5] = Pick(2) ? 1 : Number();
        a[12] = S(static_cast<int32_t>(Pick(4)));
        if (Pick(2)) a[14] = static_cast<int32_t>(Pick(3));  // a delay of a few frames, or any
        return Cmd(0, a, {Name()});
      }
      case 2: {  // an effect over a range of pictures
        const int32_t kind = static_cast<int32_t>(Pick(32));
        const int32_t first = PictureNumber();
        return Cmd(0, {290, kind << 4, Number(), first, RangeEnd(first), Number(), Number(), Number()});
      }
      case 3: {  // a string operation
        static const int32_t kOps[] = {0x000, 0x100, 0x200, 0x400, 0x800, 0x900, 0xA00, 0xB00, 0x40000, 0x40100};
        const int32_t dest = Pick(4) == 0 ? Number() : S(static_cast<int32_t>(Pick(8) ? Pick(8) : Pick(1000000)));
        const int32_t op = kOps[Pick(sizeof(kOps) / sizeof(kOps[0]))] | static_cast<int32_t>(Pick(3));
        if (Pick(3) == 0)  // the text of a variable doubled or copied on: what fills the budget
          return Cmd(0, {122, Pick(2) ? S(1) : S(static_cast<int32_t>(Pick(100000))), static_cast<int32_t>(Pick(2)) << 8 | 1, S(1)});
        return Cmd(0, {122, dest, op, S(static_cast<int32_t>(Pick(8)))}, {Text(), Text()});
      }
      case 4: {  // the mask: fill, draw a named image, mark characters
        const int32_t kind = 3 + static_cast<int32_t>(Pick(6));
        return Cmd(0, {290, kind << 4 | 3, Number(), Number(), Number(), Number(), Number(), static_cast<int32_t>(Pick(2))},
                   {Name()});
      }
      case 5: {  // a variable operation over a range of IDs
        const int32_t n = static_cast<int32_t>(Pick(2) ? Pick(30) : Pick(20000));
        const int32_t first = Pick(2) ? V(0) : Number();
        return Cmd(0, {121, first, Number(), Number(), 0x10000 | static_cast<int32_t>(Pick(16)) << 8, n});
      }
      default:  // a wait between them
        return Cmd(0, {180, static_cast<int32_t>(Pick(2))});
    }
  }

 private:
  std::mt19937 rng_;
};

class ScriptBudgetDrawTest : public picturetest::PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    WritePattern("p.bmp", 16, 12);
    // Text at the size the game's font set-up gives it, so that what lies off the screen is not drawn.
    FontTable.textPercentage = 100;
    ErrorReport_SetServices(&interptest::RecordingServices());
  }
  void TearDown() override {
    ErrorReport_SetServices(nullptr);
    FontTable.textPercentage = 0;
    PictureTest::TearDown();
    ScriptBudget_SetLimit(-1);
  }

  // The commands as one event, run for a few frames with the pictures updated and drawn.
  // The cap holds while the frames run, not while the harness sets them up.
  static void Run(std::vector<Game_EventCommand> commands, int frames, size_t memoryCap) {
    Game_CommandInterpreter runner;
    interptest::StartOwnRunner(runner, std::move(commands));
    // Each step of the frame on its own, so that an allocation failing where nothing takes it as a
    // command's failure names the step; told once the cap is lifted, as telling it takes memory.
    const char* failedStep = nullptr;
    auto step = [&](const char* what, auto&& work) {
      try {
        work();
      } catch (const std::bad_alloc&) {
        if (!failedStep) failedStep = what;
      }
    };
    {
      vztest::MemoryCap cap(memoryCap);
      for (int f = 0; f < frames; ++f) {
        step("the frame's start", [] { ErrorReport_BeginFrame(); });
        SystemInfo.commandCounter = 0;
        step("the commands", [&] {
          if (runner.commands) Interp_Run(runner);
        });
        step("the pictures' update", [] { PictureList_Update(); });
        step("the pictures' drawing", [] {
          for (int32_t layer = -2; layer <= 1; ++layer) PictureList_DrawLayer(layer);
        });
        step("the frame's end", [] { ErrorReport_EndFrame(); });
      }
    }
    if (failedStep) ADD_FAILURE() << "short of memory in " << failedStep << ", and nothing took it as a command's failure";
    Interp_Destroy(runner);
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

TEST_F(ScriptBudgetDrawTest, RandomCommandsWithExtremeNumbersNeverStopTheGame) {
  // A few seconds in the test command; longer hunts set VZ_FUZZ_SECONDS (and VZ_FUZZ_SEED).
  const char* secondsText = std::getenv("VZ_FUZZ_SECONDS");
  const int seconds = secondsText ? std::max(1, std::atoi(secondsText)) : 4;
  // The last case may start as the time runs out.
  vztest::HangGuard guard("the random commands", std::chrono::seconds(600 + seconds));
  ScriptBudget_SetLimit(int64_t{8} << 20);
  // What the game's databases hold stays counted throughout.
  const int64_t held = ScriptBudget_Used();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  const char* seedText = std::getenv("VZ_FUZZ_SEED");
  uint32_t seed = seedText ? static_cast<uint32_t>(std::strtoul(seedText, nullptr, 10)) : 20261215u;
  int cases = 0, failedAllocations = 0, refusals = 0;
  const char* capText = std::getenv("VZ_FUZZ_CAP_MB");
  const size_t memoryCap = capText ? static_cast<size_t>(std::max(1, std::atoi(capText))) << 20 : kMemoryCap;
  for (; cases < 3 || std::chrono::steady_clock::now() < until; ++cases, ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const auto caseStart = std::chrono::steady_clock::now();
    ScriptFuzz fuzz(seed);
    std::vector<Game_EventCommand> commands;
    const uint32_t count = 4 + fuzz.Pick(20);
    for (uint32_t i = 0; i < count; ++i) commands.push_back(fuzz.Command());
    if (std::getenv("VZ_FUZZ_DUMP"))
      for (const Game_EventCommand& c : commands) {
        std::string line;
        for (int32_t a : c.args) line += std::to_string(a) + " ";
        for (size_t k = 0; k < c.strings.size(); ++k) {
          const std::string& t = c.strings[k];
          line += "'" + t.substr(0, 40) + (t.size() > 40 ? "...(" + std::to_string(t.size()) + ")" : "") + "' ";
        }
        std::printf("  %s\n", line.c_str());
      }
    Run(std::move(commands), 3, memoryCap);
    if (std::getenv("VZ_FUZZ_VERBOSE"))
      std::printf("seed %u: %zu pictures, %lld used, %zu live (%lld library), %zu reports, %.0f ms\n", seed, PictureList.pictures.size(),
                  static_cast<long long>(ScriptBudget_Used()), vztest::g_liveBytes.load(), static_cast<long long>(VuZor::Memory_GetAllocTotal()), interptest::RecordedReports().size(),
                  std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - caseStart).count());
    EXPECT_LE(ScriptBudget_Used(), ScriptBudget_Limit());
    for (const std::string& r : interptest::RecordedReports()) {
      if (r.find("メモリを確保できなかった") != std::string::npos) ++failedAllocations;
      if (r.find("ゲームが保持できる量") != std::string::npos) ++refusals;
    }
    (void)VzRun_TakeReports();
    interptest::RecordedReports().clear();
    // What a case made is let go before the next: the budget's count goes back with it.
    PictureList_Clear(true);
    GameMask_ReleaseAll(ScreenMask);
    Var_Reset(Var_Running);
  }
  RecordProperty("cases", cases);
  if (std::getenv("VZ_FUZZ_VERBOSE"))
    std::printf("%d cases, %d commands short of memory, %d refused past the budget\n", cases, failedAllocations, refusals);
  ScreenMask = Game_ScreenMask();
  EXPECT_EQ(ScriptBudget_Used(), held);
}

}  // namespace
