// The library's calls of the graphics, image, font, mask and filter modules that take numbers, texts
// and handles, as script functions. Parameter records the plain entry points fill from the current
// settings are filled so here; no asynchronous marker is passed.
#include "DrawCalls.h"

#include "RoVirozeru.h"
#include "RoVirozeruCapture.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruLoad.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VeRiru.h"
#include "VzBaseImage.h"
#include "VzFont.h"
#include "VzGraphFilter.h"
#include "Windows/VzGraphicsHwDisplay.h"

#include <string>

using namespace VuZor;
using vzscript::Args;

namespace vzdraw {

namespace {

// Colours are read with Int instead of IntArg and reduced modulo 2^32, because a colour with its
// top bit set does not fit in an int: 0xFF0000FF is 4278190335, above the int limit of 2147483647.
// A script may also write -1, which becomes 0xFFFFFFFF.
uint32_t Color(const Args& a, size_t i) { return static_cast<uint32_t>(a.Int(i)); }
// Narrows a fraction for library parameters of type float. Calls that use a.Float directly hand
// the value on in the type Float returns, so swapping one for the other changes the precision the
// library receives.
float F(const Args& a, size_t i) { return static_cast<float>(a.Float(i)); }

// How many parameters a filter (or a blend, for a blend run) takes after its fixed ones; -1 for an
// id the library refuses itself. The bright clip takes its fill colour and alpha when it fills;
// without the fill they may be given or left out, as the library does not read them then.
int FilterParamCount(const Args& a, size_t first, int type, bool blendRun) {
  // Blend ids and filter ids are separate numberings, so the same number means different things
  // depending on blendRun. Blend runs return inside this block and never reach the filter table or
  // the bright clip rule below.
  if (blendRun) {
    // The range test covers negative ids as well as ids past the last blend. The -1 is a signal to
    // Filter to skip its count check, not a number of parameters.
    if (type < 0 || type > VZ_GRAPH_BLEND_LAST) return -1;
    // Four parameters belong to the RGBA mix and to its counterpart, which lies
    // VZ_GRAPH_BLEND_PREMUL_FIRST higher. Other blends in range take none, so one extra argument
    // is enough to have such a call refused.
    return type == VZ_GRAPH_BLEND_RGBA_MIX || type == VZ_GRAPH_BLEND_RGBA_MIX + VZ_GRAPH_BLEND_PREMUL_FIRST ? 4 : 0;
  }
  // This test must come before the table lookup, since a negative id would index in front of
  // kCounts.
  if (type < 0 || type > VZ_GRAPH_FILTER_LAST) return -1;
  // Indexed by filter id, so the order of the entries is the order of the ids. There are 21
  // entries, for kinds 0 to 20, and a new filter needs its entry at its own position. No entry may
  // exceed 8, the number of slots Filter can pass on.
  static const int kCounts[] = {2, 2, 1, 3, 2, 4, 0, 5, 5, 2, 8, 0, 0, 0, 1, 0, 1, 2, 2, 7, 8};
  // Ids from VZ_GRAPH_FILTER_PREMUL_FIRST upward have no entries of their own and share those of
  // lower ids by subtracting 18. An id of 25 in that range would use entry 7 and take five
  // parameters. If the ids are renumbered, this offset and the table have to change together.
  const int kind = type >= VZ_GRAPH_FILTER_PREMUL_FIRST ? type - 18 : type;
  // More than three own parameters means the fill colour and alpha are being given, whatever the
  // fill flag says, so exactly five are required. With first = 2, a call of 7 arguments passes,
  // while one of 6, which gives only one of the two, is refused.
  if (kind == VZ_GRAPH_FILTER_BRIGHT_CLIP && a.Size() > first + 3) return 5;
  // Reached for the bright clip with at most three own parameters, so the size test holds just
  // when the third, the fill flag, is the last argument. It also keeps IntArg from reading an
  // argument that is not there. A nonzero flag demands five parameters, and the call is then
  // refused because its fill colour and alpha are absent.
  if (kind == VZ_GRAPH_FILTER_BRIGHT_CLIP && a.Size() > first + 2 && a.IntArg(first + 2) != 0) return 5;
  return kCounts[kind];
}

// A filter's own parameters after its fixed ones: integers, but for the two filters that take
// fractions. A call with more or fewer than its filter takes is refused.
int Filter(const Args& a, size_t first, int type, bool blendRun,
           int (*run)(const Args&, size_t, int, int, int, int, int, int, int, int)) {
  // The count can depend on the arguments themselves, as with the bright clip, so it is worked out
  // for each call and cannot be a fixed number given at registration.
  const int count = FilterParamCount(a, first, type, blendRun);
  // For an id out of range the check is skipped, so the call goes on and the library gives its own
  // answer to the bad id. Without the sign test, -1 turned into size_t would wrap and demand first
  // - 1 arguments.
  if (count >= 0) a.Expect(first + static_cast<size_t>(count));
  // Slots for which the script gave no value stay zero, so run is never handed an uninitialised
  // number.
  int v[8] = {};
  // With first = 3 and two own parameters, arguments 3 and 4 land in v[0] and v[1] and the other
  // six slots stay zero. The limit of 8 matters for ids that skipped the count check: their calls
  // may carry more arguments than v has room for, and the surplus is dropped.
  for (size_t i = first; i < a.Size() && i - first < 8; ++i) v[i - first] = a.IntArg(i);
  // All eight slots are passed whatever the filter takes. run is a plain function pointer, so the
  // lambdas given for it cannot capture anything; they receive the argument list again and read
  // the fixed arguments from it themselves.
  return run(a, first, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
}

}  // namespace

// Adds the drawing functions to a script under the library's own names. Calls with a fixed number
// of arguments go through reg; those whose number depends on a type go straight to
// script.Register, check their size with Expect and wrap their result in a Value. The registered
// bodies capture nothing, so they stay valid after this function returns.
void RegisterDrawing(vzscript::Script& script) {
  // The count has to be one more than the highest argument index its body reads. Change both
  // together when a parameter is added or removed.
  auto reg = [&](const char* name, size_t count, std::function<int64_t(const Args&)> body) {
    // Results are widened to int64_t from whatever type the library call returns. A signed -1
    // stays -1, while an unsigned 32-bit 0xFFFFFFFF would reach the script as 4294967295.
    script.RegisterInt(name, count, std::move(body));
  };

  // ---- Screen, start-up selections and presentation ----
  reg("Graphics_SetScreenMode", 4,
      [](const Args& a) { return Graphics_SetScreenMode(a.IntArg(0), a.IntArg(1), a.IntArg(2), a.IntArg(3)); });
  reg("Graphics_SetEmulation320x240", 1, [](const Args& a) { return Graphics_SetEmulation320x240(a.IntArg(0)); });
  reg("Graphics_SetHardwareWanted", 1, [](const Args& a) { return Graphics_SetHardwareWanted(a.IntArg(0)); });
  reg("Graphics_SetVsyncWait", 1, [](const Args& a) { return Graphics_SetVsyncWait(a.IntArg(0)); });
  reg("Graphics_SetFullScreenResMode", 1, [](const Args& a) { return Graphics_SetFullScreenResMode(a.IntArg(0)); });
  reg("Graphics_SetFullScreenFilterMode", 2,
      [](const Args& a) { return Graphics_SetFullScreenFilterMode(a.IntArg(0), a.IntArg(1)); });
  // Functions without arguments register a count of 0 and leave their Args parameter unnamed.
  reg("Graphics_GetScreenBitDepth", 0, [](const Args&) { return Graphics_GetScreenBitDepth(); });
  reg("Graphics_PresentScreen", 0, [](const Args&) { return Graphics_PresentScreen(); });
  reg("Graphics_ScreenFlip", 0, [](const Args&) { return Graphics_ScreenFlip(); });
  reg("Graphics_ClearTargetAll", 0, [](const Args&) { return Graphics_ClearTargetAll(); });
  reg("Graphics_ClearTarget", 4, [](const Args& a) {
    // The library takes this rectangle by pointer, so the four numbers are gathered in a local
    // record in the order of its members. The record lives just for the length of the call.
    const RECT_I r{a.IntArg(0), a.IntArg(1), a.IntArg(2), a.IntArg(3)};
    return Graphics_ClearTarget(&r);
  });

  // ---- Draw target and drawing state ----
  reg("Graphics_SetDrawTarget", 1, [](const Args& a) { return Graphics_SetDrawTarget(a.IntArg(0)); });
  reg("Graphics_GetDrawTarget", 0, [](const Args&) { return Graphics_GetDrawTarget(); });
  reg("Graphics_SetRenderTargetSlot", 4, [](const Args& a) {
    return Graphics_SetRenderTargetSlot(a.IntArg(0), a.IntArg(1), a.IntArg(2), a.IntArg(3));
  });
  reg("Graphics_SetClipArea", 4,
      [](const Args& a) { return Graphics_SetClipArea(a.IntArg(0), a.IntArg(1), a.IntArg(2), a.IntArg(3)); });
  reg("Graphics_SetBlendMode", 2, [](const Args& a) { return Graphics_SetBlendMode(a.IntArg(0), a.IntArg(1)); });
  reg("Graphics_SetDrawBrightness", 3,
      [](const Args& a) { return Graphics_SetDrawBrightness(a.IntArg(0), a.IntArg(1), a.IntArg(2)); });
  reg("Graphics_SetAdditiveTint", 3,
      [](const Args& a) { return Graphics_SetAdditiveTint(a.IntArg(0), a.IntArg(1), a.IntArg(2)); });
  reg("Graphics_SetAlphaTest", 2, [](const Args& a) { return Graphics_SetAlphaTest(a.IntArg(0), a.IntArg(1)); });
  reg("Graphics_SetSamplingMode", 1, [](const Args& a) { return Graphics_SetSamplingMode(a.IntArg(0)); });
  reg("Graphics_SetTransparentKey", 3,
      [](const Args& a) { return Graphics_SetTransparentKey(a.IntArg(0), a.IntArg(1), a.IntArg(2)); });
  reg("Graphics_SetBlendGraphSimple", 3,
      [](const Args& a) { return Graphics_SetBlendGraphSimple(a.IntArg(0), a.IntArg(1), a.IntArg(2)); });
  script.Register("Graphics_SetBlendGraph", [](const Args& a) {
    // The graph, the blend type and that type's parameters (type 0: one, type 1: two).
    const int type = a.IntArg(1);
    // Graph, type and one parameter make three arguments. The size is checked before argument 2 is
    // read, so a short call is refused for its count.
    if (type == 0) {
      a.Expect(3);
      return vzscript::Value::Int(Graphics_SetBlendGraph(a.IntArg(0), 0, a.IntArg(2)));
    }
    // Type 1 has one parameter more, so a complete call is graph, 1 and two numbers, four
    // arguments in total.
    if (type == 1) {
      a.Expect(4);
      return vzscript::Value::Int(Graphics_SetBlendGraph(a.IntArg(0), 1, a.IntArg(2), a.IntArg(3)));
    }
    // Other types are passed on without parameters, which leaves it to the library to accept or
    // reject the number. Extra arguments are refused here, so a new type with parameters needs a
    // branch of its own above.
    a.Expect(2);
    return vzscript::Value::Int(Graphics_SetBlendGraph(a.IntArg(0), type));
  });
  reg("Graphics_SetTextureAddressMode", 3,
      [](const Args& a) { return Graphics_SetTextureAddressMode(a.IntArg(0), a.IntArg(1), a.IntArg(2)); });
  reg("Graphics_EnableFog", 1, [](const Args& a) { return Graphics_EnableFog(a.IntArg(0)); });
  reg("Graphics_SetZBufferEnable", 1, [](const Args& a) { return Graphics_SetZBufferEnable(a.IntArg(0)); });
  reg("Graphics_ResetDrawState", 0, [](const Args&) { return Graphics_ResetDrawState(); });

  // ---- Graphs ----
  reg("Graphics_MakeEmptyGraph", 3,
      [](const Args& a) { return Graphics_MakeEmptyGraph(a.IntArg(0), a.IntArg(1), a.IntArg(2)); });
  reg("Graphics_MakeRenderTarget", 3,
      [](const Args& a) { return Graphics_MakeRenderTarget(a.IntArg(0), a.IntArg(1), a.IntArg(2)); });
  reg("Graphics_DeriveGraph", 5, [](const Args& a) {
    return Graphics_DeriveGraph(a.IntArg(0), a.IntArg(1), a.IntArg(2), a.IntArg(3), a.IntArg(4));
  });
  // The library call has a second parameter, which is fixed at 0 here, so scripts give the handle
  // alone.
  reg("Graphics_DeleteGraphHandle", 1, [](const Args& a) { return Graphics_DeleteGraphHandle(a.IntArg(0), 0); });
  reg("Graphics_DeleteAllGraphs", 0, [](const Args&) { return Graphics_DeleteAllGraphs(); });
  reg("Graphics_SetCreateOptionA", 1, [](const Args& a) { return Graphics_SetCreateOptionA(a.IntArg(0)); });
  reg("Graphics_SetCreateOptionB", 1, [](const Args& a) { return Graphics_SetCreateOptionB(a.IntArg(0)); });
  reg("Graphics_SetCreateOptionC", 1, [](const Args& a) { return Graphics_SetCreateOptionC(a.IntArg(0)); });
  reg("Graphics_SetCreateOptionD", 1, [](const Args& a) { return Graphics_SetCreateOptionD(a.IntArg(0)); });
  // The last library parameter is a pointer, which a script has no means to supply. It is fixed at
  // null, and the script's five numbers fill the rest.
  reg("Graphics_FillGraph", 5, [](const Args& a) {
    return Graphics_FillGraph(a.IntArg(0), a.IntArg(1), a.IntArg(2), a.IntArg(3), a.IntArg(4), nullptr);
  });
  reg("Graphics_FillGraphRect", 9, [](const Args& a) {
    return Graphics_FillGraphRect(a.IntArg(0), a.IntArg(1), a.IntArg(2), a.IntArg(3), a.IntArg(4), a.IntArg(5),
                                  a.IntArg(6), a.IntArg(7), a.IntArg(8));
  });
  reg("Graphics_MakeGraphFromSoftImage", 1, [](const Args& a) { return Graphics_MakeGraphFromSoftImage(a.IntArg(0)); });
  reg("Graphics_CaptureScreenToGraph", 5, [](const Args& a) {
    return Graphics_CaptureScreenToGraph(a.IntArg(0), a.IntArg(1), a.IntArg(2), a.IntArg(3), a.IntArg(4));
  });
  reg("Graphics_GetPixelColor", 2, [](const Args& a) { return Graphics_GetPixelColor(a.IntArg(0), a.IntArg(1)); });
  // The c_str() pointer is taken inside the call expression, so even if Path returns a temporary
  // string, it lives until the library call is done. Storing the pointer in a local first would
  // lose that guarantee. The same holds for the other Path and Text arguments.
  reg("Graphics_SaveScreenImage", 9, [](const Args& a) {
    return Graphics_SaveScreenImage(a.IntArg(0), a.IntArg(1), a.IntArg(2), a.IntArg(3), a.Path(4).c_str(), a.IntArg(5),
                                    a.IntArg(6), a.IntArg(7), a.IntArg(8));
  });
  // One more number comes first than in Graphics_SaveScreenImage, so the path moves from argument
  // 4 to 5 and the later numbers shift with it.
  reg("Graphics_SaveGraphImage", 10, [](const Args& a) {
    return Graphics_SaveGraphImage(a.IntArg(0), a.IntArg(1), a.IntArg(2), a.IntArg(3), a.IntArg(4), a.Path(5).c_str(),
                                   a.IntArg(6), a.IntArg(7), a.IntArg(8), a.IntArg(9));
  });
  reg("Graphics_SaveScreenAsJpeg", 7, [](const Args& a) {
    return Graphics_SaveScreenAsJpeg(a.IntArg(0), a.IntArg(1), a.IntArg(2), a.IntArg(3), a.Path(4).c_str(), a.IntArg(5),
                                     a.IntArg(6));
  });
  reg("Graphics_SaveGraphAsPng", 7, [](const Args& a) {
    return Graphics_SaveGraphAsPng(a.IntArg(0), a.IntArg(1), a.IntArg(2), a.IntArg(3), a.IntArg(4), a.Path(5).c_str(),
                                   a.IntArg(6));
  });

  // ---- Displays ----
  reg("Graphics_GetDisplayCount", 0, [](const Args&) { return Graphics_GetDisplayCount(); });
  reg("Graphics_GetDisplayModeCount", 1, [](const Args& a) { return Graphics_GetDisplayModeCount(a.IntArg(0)); });
  reg("Graphics_SetDisplayIndex", 1, [](const Args& a) { return Graphics_SetDisplayIndex(a.IntArg(0)); });
  reg("Graphics_QueryRefreshRate", 0, [](const Args&) { return Graphics_QueryRefreshRate(); });

  // ---- Loading graphs and graph movies ----
  reg("Graphics_LoadImageAsGraph", 2,
      [](const Args& a) { return Graphics_LoadImageAsGraph(a.Path(0).c_str(), a.IntArg(1)); });
  reg("Graphics_LoadImageAsGraphEx", 4, [](const Args& a) {
    return Graphics_LoadImageAsGraphEx(a.Path(0).c_str(), a.IntArg(1), a.IntArg(2), a.IntArg(3));
  });
  // The file name comes first here, ahead of the two numbers. It is read with Path, as file names
  // are throughout, while font names and drawn strings use Text.
  reg("Graphics_ReloadFileIntoGraph", 3,
      [](const Args& a) { return Graphics_ReloadFileIntoGraph(a.Path(0).c_str(), a.IntArg(1), a.IntArg(2)); });
  reg("Graphics_LoadBlendImage", 1, [](const Args& a) { return Graphics_LoadBlendImage(a.Path(0).c_str()); });
  reg("Graphics_PlayGraphMovie", 3,
      [](const Args& a) { return Graphics_PlayGraphMovie(a.IntArg(0), a.IntArg(1), a.IntArg(2)); });
  reg("Graphics_PauseGraphMovie", 2, [](const Args& a) { return Graphics_PauseGraphMovie(a.IntArg(0), a.IntArg(1)); });
  reg("Graphics_SeekGraphMovie", 2, [](const Args& a) { return Graphics_SeekGraphMovie(a.IntArg(0), a.IntArg(1)); });
  reg("Graphics_TellGraphMovie", 1, [](const Args& a) { return Graphics_TellGraphMovie(a.IntArg(0)); });
  reg("Graphics_GetGraphMovieState", 1, [](const Args& a) { return Graphics_GetGraphMovieState(a.IntArg(0)); });
  reg("Graphics_GetGraphMovieFrame", 1, [](const Args& a) { return Graphics_GetGraphMovieFrame(a.IntArg(0)); });
  reg("Graphics_GetGraphMovieFrameTime", 1, [](const Args& a) { return Graphics_GetGraphMovieFrameTime(a.IntArg(0)); });
  reg("Graphics_SetGraphMovieVolume", 2,
      [](const Args& a) { return Graphics_SetGraphMovieVolume(a.IntArg(0), a.IntArg(1)); });
  // The rate may be a fraction and is handed on as Float returns it, without narrowing to float.
  reg("Graphics_SetGraphMovieRate", 2, [](const Args& a) { return Graphics_SetGraphMovieRate(a.IntArg(0), a.Float(1)); });

  // ---- Image draws ----
  reg("Graphics_DrawImageAt", 4,
      [](const Args& a) { return Graphics_DrawImageAt(a.IntArg(0), a.IntArg(1), a.IntArg(2), a.IntArg(3)); });
  // Only the position takes fractions in this form; the two arguments after it are still integers.
  reg("Graphics_DrawImageAtF", 4,
      [](const Args& a) { return Graphics_DrawImageAtF(F(a, 0), F(a, 1), a.IntArg(2), a.IntArg(3)); });
  reg("Graphics_DrawStretchGraph", 6, [](const Args& a) {
    return Graphics_DrawStretchGraph(a.IntArg(0), a.IntArg(1), a.IntArg(2), a.IntArg(3), a.IntArg(4), a.IntArg(5));
  });
  reg("Graphics_DrawStretchGraphF", 6, [](const Args& a) {
    return Graphics_DrawStretchGraphF(F(a, 0), F(a, 1), F(a, 2), F(a, 3), a.IntArg(4), a.IntArg(5));
  });
  reg("Graphics_DrawGraphTurned", 6, [](const Args& a) {
    return Graphics_DrawGraphTurned(a.IntArg(0), a.IntArg(1), a.IntArg(2), a.IntArg(3), a.IntArg(4), a.IntArg(5));
  });
  reg("Graphics_DrawGraphTurnedF", 6, [](const Args& a) {
    return Graphics_DrawGraphTurnedF(F(a, 0), F(a, 1), a.IntArg(2), a.IntArg(3), a.IntArg(4), a.IntArg(5));
  });
  reg("Graphics_DrawGraphPart", 10, [](const Args& a) {
    return Graphics_DrawGraphPart(a.IntArg(0), a.IntArg(1), a.IntArg(2), a.IntArg(3), a.IntArg(4), a.IntArg(5),
                                  a.IntArg(6), a.IntArg(7), a.IntArg(8), a.IntArg(9));
  });
  reg("Graphics_DrawGraphPartF", 10, [](const Args& a) {
    return Graphics_DrawGraphPartF(F(a, 0), F(a, 1), a.IntArg(2), a.IntArg(3), a.IntArg(4), a.IntArg(5), a.IntArg(6),
                                   a.IntArg(7), a.IntArg(8), a.IntArg(9));
  });
  // Unlike Graphics_DrawStretchGraph, this call takes fractions for its first four arguments
  // although its name has no F at the end. The remaining six are integers.
  reg("Graphics_DrawStretchGraphPart", 10, [](const Args& a) {
    return Graphics_DrawStretchGraphPart(F(a, 0), F(a, 1), F(a, 2), F(a, 3), a.IntArg(4), a.IntArg(5), a.IntArg(6),
                                         a.IntArg(7), a.IntArg(8), a.IntArg(9));
  });
  // The position is narrowed to float, but arguments 2 and 3 keep the precision of Float. The Fast
  // form below narrows all four.
  reg("Graphics_DrawRotatedGraphF", 8, [](const Args& a) {
    return Graphics_DrawRotatedGraphF(F(a, 0), F(a, 1), a.Float(2), a.Float(3), a.IntArg(4), a.IntArg(5), a.IntArg(6),
                                      a.IntArg(7));
  });
  reg("Graphics_DrawRotatedGraphFastF", 8, [](const Args& a) {
    return Graphics_DrawRotatedGraphFastF(F(a, 0), F(a, 1), F(a, 2), F(a, 3), a.IntArg(4), a.IntArg(5), a.IntArg(6),
                                          a.IntArg(7));
  });
  // The first four arguments are integers and the next three are fractions. The F forms further
  // down take fractions for all seven and end with five integers instead of four, hence 12
  // arguments instead of 11.
  reg("Graphics_DrawRotatedGraphCentered", 11, [](const Args& a) {
    return Graphics_DrawRotatedGraphCentered(a.IntArg(0), a.IntArg(1), a.IntArg(2), a.IntArg(3), a.Float(4),
                                             a.Float(5), a.Float(6), a.IntArg(7), a.IntArg(8), a.IntArg(9),
                                             a.IntArg(10));
  });
  reg("Graphics_DrawRotatedGraphCenteredFast", 11, [](const Args& a) {
    return Graphics_DrawRotatedGraphCenteredFast(a.IntArg(0), a.IntArg(1), a.IntArg(2), a.IntArg(3), F(a, 4), F(a, 5),
                                                 F(a, 6), a.IntArg(7), a.IntArg(8), a.IntArg(9), a.IntArg(10));
  });
  reg("Graphics_DrawRotatedGraphCenteredF", 12, [](const Args& a) {
    return Graphics_DrawRotatedGraphCenteredF(F(a, 0), F(a, 1), F(a, 2), F(a, 3), a.Float(4), a.Float(5), a.Float(6),
                                              a.IntArg(7), a.IntArg(8), a.IntArg(9), a.IntArg(10), a.IntArg(11));
  });
  reg("Graphics_DrawRotatedGraphCenteredFastF", 12, [](const Args& a) {
    return Graphics_DrawRotatedGraphCenteredFastF(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 6),
                                                  a.IntArg(7), a.IntArg(8), a.IntArg(9), a.IntArg(10), a.IntArg(11));
  });
  // Eight fractions come first, then two integers. Graphics_DrawQuadGraphBase takes the same list
  // with one more integer at the end.
  reg("Graphics_DrawQuadGraphF", 10, [](const Args& a) {
    return Graphics_DrawQuadGraphF(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 6), F(a, 7), a.IntArg(8),
                                   a.IntArg(9));
  });
  reg("Graphics_DrawQuadGraphBase", 11, [](const Args& a) {
    return Graphics_DrawQuadGraphBase(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 6), F(a, 7),
                                      a.IntArg(8), a.IntArg(9), a.IntArg(10));
  });
  // The two fractions sit in the middle, at 6 and 7, with integers on both sides. Reading them
  // with IntArg would lose their fractional part.
  reg("Graphics_DrawTiledGraph", 10, [](const Args& a) {
    return Graphics_DrawTiledGraph(a.IntArg(0), a.IntArg(1), a.IntArg(2), a.IntArg(3), a.IntArg(4), a.IntArg(5),
                                   a.Float(6), a.Float(7), a.IntArg(8), a.IntArg(9));
  });
  reg("Graphics_DrawGraphWithBlendImage", 7, [](const Args& a) {
    return Graphics_DrawGraphWithBlendImage(a.IntArg(0), a.IntArg(1), a.IntArg(2), a.IntArg(3), a.IntArg(4),
                                            a.IntArg(5), a.IntArg(6));
  });

  // ---- Shapes ----
  reg("Graphics_DrawLine", 6, [](const Args& a) {
    return Graphics_DrawLine(a.IntArg(0), a.IntArg(1), a.IntArg(2), a.IntArg(3), Color(a, 4), a.IntArg(5));
  });
  reg("Graphics_DrawThickLine", 6, [](const Args& a) {
    return Graphics_DrawThickLine(a.IntArg(0), a.IntArg(1), a.IntArg(2), a.IntArg(3), Color(a, 4), a.IntArg(5));
  });
  reg("Graphics_DrawBox", 6, [](const Args& a) {
    return Graphics_DrawBox(a.IntArg(0), a.IntArg(1), a.IntArg(2), a.IntArg(3), Color(a, 4), a.IntArg(5));
  });
  // Takes no integer after the colour, unlike Graphics_DrawBox, so a sixth argument does not
  // belong here.
  reg("Graphics_DrawFilledBox", 5, [](const Args& a) {
    return Graphics_DrawFilledBox(a.IntArg(0), a.IntArg(1), a.IntArg(2), a.IntArg(3), Color(a, 4));
  });
  reg("Graphics_DrawOutlineBox", 5, [](const Args& a) {
    return Graphics_DrawOutlineBox(a.IntArg(0), a.IntArg(1), a.IntArg(2), a.IntArg(3), Color(a, 4));
  });
  reg("Graphics_DrawCircle", 6, [](const Args& a) {
    return Graphics_DrawCircle(a.IntArg(0), a.IntArg(1), a.IntArg(2), Color(a, 3), a.IntArg(4), a.IntArg(5));
  });
  reg("Graphics_DrawOval", 7, [](const Args& a) {
    return Graphics_DrawOval(a.IntArg(0), a.IntArg(1), a.IntArg(2), a.IntArg(3), Color(a, 4), a.IntArg(5), a.IntArg(6));
  });
  reg("Graphics_DrawTriangle", 8, [](const Args& a) {
    return Graphics_DrawTriangle(a.IntArg(0), a.IntArg(1), a.IntArg(2), a.IntArg(3), a.IntArg(4), a.IntArg(5),
                                 Color(a, 6), a.IntArg(7));
  });

  // ---- Colours and soft images ----
  reg("BaseImage_GetScreenColor", 3,
      [](const Args& a) { return BaseImage_GetScreenColor(a.IntArg(0), a.IntArg(1), a.IntArg(2)); });
  reg("SoftImage_Create", 2, [](const Args& a) { return SoftImage_Create(a.IntArg(0), a.IntArg(1)); });
  reg("SoftImage_Delete", 1, [](const Args& a) { return SoftImage_Delete(a.IntArg(0)); });
  reg("SoftImage_GetDrawScreen", 5, [](const Args& a) {
    return SoftImage_GetDrawScreen(a.IntArg(0), a.IntArg(1), a.IntArg(2), a.IntArg(3), a.IntArg(4));
  });

  // ---- Fonts ----
  reg("Font_CreateByName", 8, [](const Args& a) {
    return Font_CreateByName(a.Text(0).c_str(), a.IntArg(1), a.IntArg(2), a.IntArg(3), a.IntArg(4), a.IntArg(5),
                             a.IntArg(6), a.IntArg(7));
  });
  reg("Font_DeleteHandle", 1, [](const Args& a) { return Font_DeleteHandle(a.IntArg(0)); });
  reg("Font_SetDefaultFontName", 2,
      [](const Args& a) { return Font_SetDefaultFontName(a.Text(0).c_str(), a.IntArg(1)); });
  reg("Font_SetDefaultSize", 1, [](const Args& a) { return Font_SetDefaultSize(a.IntArg(0)); });
  reg("Font_SetDefaultType", 1, [](const Args& a) { return Font_SetDefaultType(a.IntArg(0)); });
  reg("Font_SetDefaultThickness", 1, [](const Args& a) { return Font_SetDefaultThickness(a.IntArg(0)); });
  reg("Font_SetDefaultSpacing", 1, [](const Args& a) { return Font_SetDefaultSpacing(a.IntArg(0)); });
  reg("Font_SetSpacing", 2, [](const Args& a) { return Font_SetSpacing(a.IntArg(0), a.IntArg(1)); });
  reg("Font_SetLineSpacing", 2, [](const Args& a) { return Font_SetLineSpacing(a.IntArg(0), a.IntArg(1)); });
  reg("Font_SetCacheCharCount", 1, [](const Args& a) { return Font_SetCacheCharCount(a.IntArg(0)); });
  reg("Font_GetDefaultFontHandle", 0, [](const Args&) { return Font_GetDefaultFontHandle(); });
  reg("Font_GetSize", 1, [](const Args& a) { return Font_GetSize(a.IntArg(0)); });
  // The two colours are not adjacent: argument 4, an integer, stands between them. Graphics
  // colours and these share the Color helper, so -1 works here too.
  reg("Font_DrawString", 7, [](const Args& a) {
    return Font_DrawString(a.IntArg(0), a.IntArg(1), a.Text(2).c_str(), Color(a, 3), a.IntArg(4), Color(a, 5),
                           a.IntArg(6));
  });
  // Without the integers at 4 and 6 of Font_DrawString, the second colour directly follows the
  // first.
  reg("Font_DrawStringDefault", 5, [](const Args& a) {
    return Font_DrawStringDefault(a.IntArg(0), a.IntArg(1), a.Text(2).c_str(), Color(a, 3), Color(a, 4));
  });
  // The position is narrowed to float while arguments 2 and 3 are not, and the text follows at 4,
  // after the four fractions.
  reg("Font_DrawStringScaled", 9, [](const Args& a) {
    return Font_DrawStringScaled(F(a, 0), F(a, 1), a.Float(2), a.Float(3), a.Text(4).c_str(), Color(a, 5), a.IntArg(6),
                                 Color(a, 7), a.IntArg(8));
  });
  // The text comes last here, at 11, where the other string draws have it before the colours. A
  // script that changes from one of them to this call has to reorder its arguments, not just add
  // some.
  reg("Font_DrawStringRotated", 12, [](const Args& a) {
    return Font_DrawStringRotated(a.IntArg(0), a.IntArg(1), a.Float(2), a.Float(3), a.Float(4), a.Float(5), a.Float(6),
                                  Color(a, 7), a.IntArg(8), Color(a, 9), a.IntArg(10), a.Text(11).c_str());
  });
  reg("Font_GetStringWidth", 4, [](const Args& a) {
    return Font_GetStringWidth(a.Text(0).c_str(), a.IntArg(1), a.IntArg(2), a.IntArg(3));
  });

  // ---- Masks ----
  reg("Mask_MakeScreen", 0, [](const Args&) { return Mask_MakeScreen(); });
  reg("Mask_DeleteScreen", 0, [](const Args&) { return Mask_DeleteScreen(); });
  reg("Mask_SetEnabled", 1, [](const Args& a) { return Mask_SetEnabled(a.IntArg(0)); });
  reg("Mask_FillScreen", 1, [](const Args& a) { return Mask_FillScreen(a.IntArg(0)); });
  reg("Mask_DrawToScreen", 4,
      [](const Args& a) { return Mask_DrawToScreen(a.IntArg(0), a.IntArg(1), a.IntArg(2), a.IntArg(3)); });
  reg("Mask_LoadImage", 1, [](const Args& a) { return Mask_LoadImage(a.Path(0).c_str()); });
  reg("Mask_DeleteHandle", 1, [](const Args& a) { return Mask_DeleteHandle(a.IntArg(0)); });
  reg("Mask_DeleteAll", 0, [](const Args&) { return Mask_DeleteAll(); });
  reg("Mask_IsEnabled", 0, [](const Args&) { return Mask_IsEnabled(); });
  // The bracket the drawing front puts around a masked draw.
  reg("Mask_BeginDraw", 4,
      [](const Args& a) { return Mask_BeginDraw(a.IntArg(0), a.IntArg(1), a.IntArg(2), a.IntArg(3)); });
  // Nothing here ties this call to Mask_BeginDraw or remembers its arguments. A script that uses
  // the pair has to call both itself, in order, and give the four numbers each time.
  reg("Mask_EndDraw", 4,
      [](const Args& a) { return Mask_EndDraw(a.IntArg(0), a.IntArg(1), a.IntArg(2), a.IntArg(3)); });

  // ---- Filters: the graph (or the two graphs, or the rectangle), the filter and its parameters ----
  script.Register("GraphFilter_Apply", [](const Args& a) {
    const int graph = a.IntArg(0), type = a.IntArg(1);
    // This filter mixes integers and fractions, and Filter would read them all as integers, so it
    // is handled before the general path. Two fixed arguments and seven of its own make nine.
    if (type == VZ_GRAPH_FILTER_SSAO) {
      a.Expect(9);
      return vzscript::Value::Int(GraphFilter_Apply(graph, type, a.IntArg(2), a.Float(3), a.Float(4), a.Float(5),
                                                    a.Float(6), a.IntArg(7), a.Float(8)));
    }
    // All eight of its own parameters are fractions, which with graph and type makes ten
    // arguments. A scale of 0.5 has to arrive as 0.5, which the integer slots of Filter cannot
    // carry.
    if (type == VZ_GRAPH_FILTER_FLOAT_COLOR_SCALE) {
      a.Expect(10);
      return vzscript::Value::Int(GraphFilter_Apply(graph, type, a.Float(2), a.Float(3), a.Float(4), a.Float(5),
                                                    a.Float(6), a.Float(7), a.Float(8), a.Float(9)));
    }
    // The remaining filters take integers. Their own parameters start at index 2, after the graph
    // and the type, so a filter with two parameters is called with four arguments.
    return vzscript::Value::Int(Filter(a, 2, type, false, [](const Args& b, size_t, int p0, int p1, int p2, int p3, int p4, int p5,
                                                int p6, int p7) {
      return GraphFilter_Apply(b.IntArg(0), b.IntArg(1), p0, p1, p2, p3, p4, p5, p6, p7);
    }));
  });
  script.Register("GraphFilter_Blt", [](const Args& a) {
    // Two graphs come before the type, which puts the type at 2 and the filter's own parameters
    // from 3 on. Both indexes must agree with the fixed arguments the lambda reads.
    return vzscript::Value::Int(Filter(a, 3, a.IntArg(2), false, [](const Args& b, size_t, int p0, int p1, int p2, int p3, int p4, int p5,
                                                int p6, int p7) {
      return GraphFilter_Blt(b.IntArg(0), b.IntArg(1), b.IntArg(2), p0, p1, p2, p3, p4, p5, p6, p7);
    }));
  });
  script.Register("GraphFilter_RectBlt", [](const Args& a) {
    // The type is the ninth argument, at index 8, and the filter's own parameters start at 9. A
    // filter with two parameters therefore needs 11 arguments.
    return vzscript::Value::Int(Filter(a, 9, a.IntArg(8), false, [](const Args& b, size_t, int p0, int p1, int p2, int p3, int p4, int p5,
                                                int p6, int p7) {
      return GraphFilter_RectBlt(b.IntArg(0), b.IntArg(1), b.IntArg(2), b.IntArg(3), b.IntArg(4), b.IntArg(5),
                                 b.IntArg(6), b.IntArg(7), b.IntArg(8), p0, p1, p2, p3, p4, p5, p6, p7);
    }));
  });
  // The dispatcher itself, as test tooling: the blend-run flag, the graphs, the blend level, the
  // type, the rectangles and the four blend parameters, then the type's own parameters.
  script.Register("GraphFilter_Run", [](const Args& a) {
    // Argument 0 decides whether the type at index 5 is looked up as a blend or as a filter. The
    // 18 fixed arguments are 0 to 17, so an RGBA mix in a blend run needs 22 arguments, and a
    // filter with eight parameters needs 26.
    return vzscript::Value::Int(Filter(a, 18, a.IntArg(5), a.IntArg(0) != 0, [](const Args& b, size_t, int p0, int p1,
                                                                               int p2, int p3, int p4, int p5, int p6,
                                                                               int p7) {
      return GraphFilter_Run(b.IntArg(0), b.IntArg(1), b.IntArg(2), b.IntArg(3), b.IntArg(4), b.IntArg(5), b.IntArg(6),
                             b.IntArg(7), b.IntArg(8), b.IntArg(9), b.IntArg(10), b.IntArg(11), b.IntArg(12),
                             b.IntArg(13), b.IntArg(14), b.IntArg(15), b.IntArg(16), b.IntArg(17), p0, p1, p2, p3, p4,
                             p5, p6, p7);
    }));
  });
}

}  // namespace vzdraw
