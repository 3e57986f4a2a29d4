// The dispatch layer: type 1 reaches the Direct3D 9 bodies and type 2 the Direct3D 11 ones with the
// caller's arguments and results unchanged; any other type answers 0 without calling a body. The
// bodies here record their calls in place of the library's back ends.
#include "GraphicsMockBackEnd.h"
#include "Windows/VzGraphicsHw.h"
#include "Windows/VzWindow.h"
#include "vzplat/WinUser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

using namespace VuZor;

using VzTest::Mock;
using VzTest::MockArg;

namespace {

// An argument of each type that differs from every other position's, so that a dropped, swapped or
// altered argument shows in the recorded call.
const RECT_I kRects[16] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};

template <class T>
T Distinct(int position) {
  if constexpr (std::is_same_v<T, const RECT_I*>)
    return &kRects[position % 4];
  else if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<T>(static_cast<uintptr_t>(0x1000 + 0x10 * position));
  else if constexpr (std::is_floating_point_v<T>)
    return static_cast<T>(position) + static_cast<T>(0.25);
  else
    return static_cast<T>(-3 + 7 * position);
}

struct Row {
  std::string verb;
  std::string body9, body11;  // empty: that back end has no body
  long long answer9, answer11;  // what the dispatcher answers for a missing body
  std::function<long long()> call;  // calls the dispatcher with distinct arguments
  std::string args;                 // those arguments as the bodies record them
};

template <class R, class... A, size_t... I>
Row MakeRow(const char* verb, const char* body9, const char* body11, long long answer9, long long answer11,
            R (*dispatcher)(A...), std::index_sequence<I...>) {
  Row row{verb, body9, body11, answer9, answer11, {}, {}};
  row.call = [dispatcher] { return static_cast<long long>(dispatcher(Distinct<A>(static_cast<int>(I))...)); };
  ((row.args += " " + MockArg(Distinct<A>(static_cast<int>(I)))), ...);
  return row;
}

template <class R, class... A>
Row MakeRow(const char* verb, const char* body9, const char* body11, long long answer9, long long answer11,
            R (*dispatcher)(A...)) {
  return MakeRow(verb, body9, body11, answer9, answer11, dispatcher, std::index_sequence_for<A...>{});
}

std::vector<Row> Rows() {
  std::vector<Row> rows;
#define VZ_HW_BOTH(result, verb, body9, body11, params, args, none) \
  rows.push_back(MakeRow(#verb, #body9, #body11, 0, 0, GraphicsHw_##verb));
#define VZ_HW_SHARE9 VZ_HW_BOTH
#define VZ_HW_SHARE11 VZ_HW_BOTH
#define VZ_HW_ONLY9(result, verb, body9, answer11, params, args, none) \
  rows.push_back(MakeRow(#verb, #body9, "", 0, answer11, GraphicsHw_##verb));
#define VZ_HW_ONLY11(result, verb, body11, answer9, params, args, none) \
  rows.push_back(MakeRow(#verb, "", #body11, answer9, 0, GraphicsHw_##verb));
#include "Windows/VzGraphicsHwList.h"
#undef VZ_HW_BOTH
#undef VZ_HW_SHARE9
#undef VZ_HW_SHARE11
#undef VZ_HW_ONLY9
#undef VZ_HW_ONLY11
  return rows;
}

class GraphicsHw : public ::testing::Test {
 protected:
  void SetUp() override {
    Mock().Reset();
    Mock().answer = -7;  // no dispatcher invents this
  }
  void TearDown() override { GRAPHICS_API_TYPE = 0; }
};

TEST_F(GraphicsHw, EachTypeReachesItsOwnBodiesWithTheArgumentsAndResultUnchanged) {
  const std::vector<Row> rows = Rows();
  EXPECT_GE(rows.size(), 60u);
  for (int type : {1, 2}) {
    GRAPHICS_API_TYPE = type;
    for (const Row& row : rows) {
      Mock().calls.clear();
      const std::string& body = type == 1 ? row.body9 : row.body11;
      const long long result = row.call();
      if (body.empty()) {
        EXPECT_TRUE(Mock().calls.empty()) << row.verb;
        EXPECT_EQ(result, type == 1 ? row.answer9 : row.answer11) << row.verb;
        continue;
      }
      EXPECT_EQ(Mock().calls, std::vector<std::string>{(type == 1 ? "9 " : "11 ") + body + row.args}) << row.verb;
      EXPECT_EQ(static_cast<int32_t>(result), Mock().answer) << row.verb;
    }
  }
}

TEST_F(GraphicsHw, NoBackEndAnswersZeroAndCallsNothing) {
  for (int type : {0, 3, -1}) {
    GRAPHICS_API_TYPE = type;
    for (const Row& row : Rows()) EXPECT_EQ(row.call(), 0) << type << " " << row.verb;
    EXPECT_EQ(GraphicsHw_FlushVertexBatch(1), 0);
    GraphicsHw_ApplyShadowMapConstants();
    GraphicsHw_ApplyShadowMapTextures();
    EXPECT_EQ(GraphicsHw_AfterSetDrawScreen(-2), 0);
    EXPECT_TRUE(Mock().calls.empty()) << type;
  }
}

TEST_F(GraphicsHw, TheDispatchersOutsideTheListRouteTheirOwnWay) {
  GRAPHICS_API_TYPE = 1;
  EXPECT_EQ(GraphicsHw_FlushVertexBatch(1), Mock().answer);
  EXPECT_EQ(GraphicsHw_AfterSetDrawScreen(-4), Mock().answer);
  GraphicsHw_ApplyShadowMapConstants();
  GraphicsHw_ApplyShadowMapTextures();
  GRAPHICS_API_TYPE = 2;
  // The Direct3D 11 flush takes a leading command: always -1, flush everything.
  EXPECT_EQ(GraphicsHw_FlushVertexBatch(0), Mock().answer);
  EXPECT_EQ(GraphicsHw_AfterSetDrawScreen(-2), Mock().answer);
  GraphicsHw_ApplyShadowMapConstants();
  GraphicsHw_ApplyShadowMapTextures();
  const std::vector<std::string> want = {
      "9 FlushVertexBatch 1",          "9 AfterSetDrawScreen -4",  "9 ApplyShadowMapConstants",
      "9 ApplyShadowMapTextures",      "11 FlushVertexBatch -1 0", "11 AfterSetDrawScreen -2",
      "11 ApplyShadowMapConstants",    "11 ApplyShadowMapTextures"};
  EXPECT_EQ(Mock().calls, want);
}

TEST_F(GraphicsHw, TheTypeIsReadAfreshOnEveryCall) {
  GRAPHICS_API_TYPE = 2;
  GraphicsHw_HasDevice();
  GRAPHICS_API_TYPE = 1;
  GraphicsHw_HasDevice();
  EXPECT_EQ(Mock().calls, (std::vector<std::string>{"11 HasDevice", "9 HasDevice"}));
  EXPECT_EQ(Graphics_GetApiType(), 1);
}

}  // namespace

namespace {

LRESULT CALLBACK PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return vzplat::DefWindowProcW(window, message, wParam, lParam);
}

// Without a back end the front screen is still shown: its target arms the main window's 32 ms timer.
TEST_F(GraphicsHw, TheFrontScreenArmsThePresentTimerWithoutABackEnd) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = u"GraphicsHwTest";
  ASSERT_NE(vzplat::RegisterClassExW(&wc), 0);
  HWND window = vzplat::CreateWindowExW(0, u"GraphicsHwTest", u"", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr,
                                        nullptr);
  ASSERT_NE(window, nullptr);
  WindowState.MainWindow = window;
  struct Case {
    int type, target;
    BOOL armed;
  } cases[] = {{0, -4, TRUE}, {0, -2, FALSE}, {3, -4, FALSE}, {-1, -4, FALSE}};
  for (const Case& c : cases) {
    GRAPHICS_API_TYPE = c.type;
    EXPECT_EQ(GraphicsHw_AfterSetDrawScreen(c.target), 0);
    EXPECT_EQ(vzplat::KillTimer(window, GRAPHICS_PRESENT_TIMER_ID), c.armed) << c.type << " " << c.target;
  }
  EXPECT_TRUE(Mock().calls.empty());
  WindowState.MainWindow = nullptr;
  vzplat::DestroyWindow(window);
  vzplat::UnregisterClassW(u"GraphicsHwTest", nullptr);
}

}  // namespace
