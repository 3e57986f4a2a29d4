// The graph filter front: three public forms that end in one run, which resolves the graphs, clips
// the rectangle, reads the filter's parameters and calls the filter body once per pass; and the
// software temporaries every body reads its pixels into and writes its result back from.
#include "VzGraphFilter.h"
#include "RoVirozeru.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzGraphFilterUtil.h"
#include "Windows/VzGraphFilterHw.h"
#include "Windows/VzGraphicsHw.h"
#include "Windows/VzSystemWin.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <limits>

namespace VuZor {

namespace {

// Carries out one image filter or two-image blend on a rectangle of a graph, writing to another
// graph, the same one or the screen. The public forms wrap their variable arguments and hand them
// to RunV, which checks the handles and the id before it reads an argument, clips in 64 bits and
// fills one FILTER_RUN_INFO. CallBody passes that record to the chosen body between the hardware
// begin and end calls, and the output of one pass becomes the input of the next. A body that works
// in software calls GraphFilter_PrepareImages, computes into DestImage and ends with
// GraphFilter_WriteBack, which frees the temporaries.
FILTER_SHADER_TABLE ResetTable() {
  FILTER_SHADER_TABLE t;
  std::fill(std::begin(t.Handle), std::end(t.Handle), -1);
  return t;
}

// A graph, else a shadow map, with its size; the record is null for a shadow map.
bool ResolveTarget(int handle, GRAPH_RECORD** record, int* width, int* height) {
  *record = Graphics_GetGraphRecord(handle);
  // The record settles it for a graph; a null one is no failure yet, because a shadow map has a
  // size but no graph record.
  if (*record) {
    *width = (*record)->Width;
    *height = (*record)->Height;
    return true;
  }
  // The handle type is tested first, so the size query is reached for a shadow map alone. Callers
  // that get true must still expect a null record.
  return Handle_Resolve(handle, HANDLE_TYPE_SHADOWMAP) && Graphics_QueryGraphSize(handle, width, height) == 0;
}

// A graph that shows a movie shows its current frame.
void UpdateMovie(const GRAPH_RECORD* record) {
  // The record is null for a shadow map and Orig is tested too, so the call may be made for
  // whatever ResolveTarget accepted. A Movie of -1 means the image has none.
  if (record && record->Orig && record->Orig->Movie != -1) Movie_Update(record->Orig->Movie, 0);
}

// Rounds up to 2, 4 or 8: 3 gives 4, 5 gives 8, 100 gives 8, and zero or a negative gives 2. RunV
// divides by this value, so it must not become zero.
int DownScaleDivisor(int divisor) { return divisor <= 2 ? 2 : divisor <= 4 ? 4 : 8; }

// 255 becomes 100 and 51 becomes 20. Nothing is clamped, so a negative or larger input goes
// through in proportion.
float PercentOf255(int v) { return static_cast<float>(v) * 100.0f / 255.0f; }

// A screen colour code and an alpha as a colour of 0..1 components.
FLOAT_COLOR ScreenColorF(int code, int alpha) {
  int r = 0, g = 0, b = 0;
  // The code is in the screen's own pixel format, so it has to be unpacked before the channels can
  // be scaled.
  BaseImage_UnpackScreenColor(static_cast<uint32_t>(code), &r, &g, &b);
  FLOAT_COLOR c;
  BaseImage_MakeColorF(&c, static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
                       static_cast<float>(b) / 255.0f, static_cast<float>(alpha) / 255.0f);
  return c;
}

// The parameters that follow the id, converted as the bodies take them.
void ReadParams(int blendRun, int type, va_list args, FILTER_RUN_PARAMS* p) {
  // Of the blends, just the channel mix, ids 1 and 18, has trailing arguments: four selectors in
  // the order red, green, blue, alpha. The other blends leave the list unread.
  if (blendRun) {
    if (type == VZ_GRAPH_BLEND_RGBA_MIX || type == VZ_GRAPH_BLEND_RGBA_MIX + VZ_GRAPH_BLEND_PREMUL_FIRST)
      for (int& source : p->RgbaSource) source = va_arg(args, int);
    return;
  }
  // Folds the premultiplied ids onto their plain ones, 21 to 3 and 28 to 10, so both variants take
  // the same argument list.
  const int kind = type >= VZ_GRAPH_FILTER_PREMUL_FIRST ? type - 18 : type;
  switch (kind) {
    case VZ_GRAPH_FILTER_MONO: {
      // Each va_arg must run in the caller's order. Declarators and separate statements are
      // sequenced, while two va_arg calls inside one function call's arguments would not be.
      const int cb = va_arg(args, int), cr = va_arg(args, int);
      p->Mono.Cb = PercentOf255(cb);
      p->Mono.Cr = PercentOf255(cr);
      break;
    }
    case VZ_GRAPH_FILTER_GAUSS:
      p->Gauss.KernelWidth = va_arg(args, int);
      // The caller gives hundredths as an int: 250 becomes a spread of 2.5.
      p->Gauss.Spread = static_cast<float>(va_arg(args, int)) / 100.0f;
      break;
    case VZ_GRAPH_FILTER_DOWN_SCALE: p->DownScaleDivisor = DownScaleDivisor(va_arg(args, int)); break;
    case VZ_GRAPH_FILTER_BRIGHT_CLIP:
      p->BrightClip.CompareKind = va_arg(args, int);
      p->BrightClip.ClipLevel = static_cast<float>(va_arg(args, int));
      p->BrightClip.FillFlag = va_arg(args, int);
      // The colour and alpha are read just when the fill flag is set, so a caller that passes 0
      // may leave them out. Reading them regardless would fetch arguments that were never passed.
      if (p->BrightClip.FillFlag) {
        const int color = va_arg(args, int), alpha = va_arg(args, int);
        p->BrightClip.FillColor = ScreenColorF(color, alpha);
      }
      break;
    case VZ_GRAPH_FILTER_BRIGHT_SCALE:
      p->BrightScale.LowLevel = va_arg(args, int);
      p->BrightScale.HighLevel = va_arg(args, int);
      break;
    case VZ_GRAPH_FILTER_HSB:
      p->Hsb.HueMode = va_arg(args, int);
      p->Hsb.Hue = static_cast<float>(va_arg(args, int));
      p->Hsb.Saturation = PercentOf255(va_arg(args, int));
      p->Hsb.Brightness = PercentOf255(va_arg(args, int));
      break;
    case VZ_GRAPH_FILTER_LEVEL:
      p->Level.InLow = static_cast<float>(va_arg(args, int));
      p->Level.InHigh = static_cast<float>(va_arg(args, int));
      // Gamma also comes in hundredths, 220 for 2.2, while the four levels around it keep their
      // scale.
      p->Level.Gamma = static_cast<float>(va_arg(args, int)) / 100.0f;
      p->Level.OutLow = static_cast<float>(va_arg(args, int));
      p->Level.OutHigh = static_cast<float>(va_arg(args, int));
      break;
    case VZ_GRAPH_FILTER_TWO_COLOR: {
      p->TwoColor.Threshold = static_cast<float>(va_arg(args, int));
      // All four ints are taken before either colour is built, which keeps the order dark, dark
      // alpha, light, light alpha.
      const int dark = va_arg(args, int), darkAlpha = va_arg(args, int);
      const int light = va_arg(args, int), lightAlpha = va_arg(args, int);
      p->TwoColor.DarkColor = ScreenColorF(dark, darkAlpha);
      p->TwoColor.LightColor = ScreenColorF(light, lightAlpha);
      break;
    }
    case VZ_GRAPH_FILTER_GRADIENT_MAP:
      p->GradientMap.MapGraph = va_arg(args, int);
      p->GradientMap.ReverseFlag = va_arg(args, int);
      break;
    case VZ_GRAPH_FILTER_REPLACEMENT: {
      uint32_t c[2] = {0, 0};
      for (uint32_t& color : c) {
        const int r = va_arg(args, int), g = va_arg(args, int), b = va_arg(args, int), a = va_arg(args, int);
        // PackPixel takes blue first, the arguments come red first, hence the swap. The first four
        // ints make the target colour, the next four the new one.
        color = PackPixel(b, g, r, a);
      }
      p->Replacement.TargetColor = c[0];
      p->Replacement.NewColor = c[1];
      break;
    }
    case VZ_GRAPH_FILTER_YUV_TO_RGB:
    // These kinds take no argument. The -1 must be set by hand, because the cleared parameters
    // would otherwise hold 0 as the chroma graph.
    case VZ_GRAPH_FILTER_YUV_TO_RGB_RH: p->ChromaGraph = -1; break;
    case VZ_GRAPH_FILTER_YUV_TO_RGB_UV:
    case VZ_GRAPH_FILTER_YUV_TO_RGB_UV_RH: p->ChromaGraph = va_arg(args, int); break;
    case VZ_GRAPH_FILTER_BICUBIC_SCALE:
    case VZ_GRAPH_FILTER_LANCZOS3_SCALE:
      p->Scale.Width = va_arg(args, int);
      p->Scale.Height = va_arg(args, int);
      break;
    case VZ_GRAPH_FILTER_SSAO:
      p->Ssao.DepthGraph = va_arg(args, int);
      // A float passed through an ellipsis arrives as a double, so it has to be read as one and
      // then narrowed. Reading a float here would be undefined behaviour.
      for (float& v : p->Ssao.Param) v = static_cast<float>(va_arg(args, double));
      p->Ssao.Color = va_arg(args, int);
      p->Ssao.Param5 = static_cast<float>(va_arg(args, double));
      break;
    case VZ_GRAPH_FILTER_FLOAT_COLOR_SCALE:
      for (float& v : p->FloatColorScale) v = static_cast<float>(va_arg(args, double));
      break;
    // Invert and the two alpha conversions land here: they have no parameters.
    default: break;
  }
}

// For the luminance graph's W x H the chroma graph is W, W / 2 or W / 4 by H, H / 2 or H / 4.
bool ChromaSizeAccepted(int chromaGraph, int width, int height) {
  int cw = 0, ch = 0;
  if (Graphics_QueryGraphSize(chromaGraph, &cw, &ch) != 0) return false;
  // Width and height are judged apart, so half width with full height is accepted. The divisions
  // round down: for a width of 101 the chroma widths 101, 50 and 25 pass and 51 does not.
  const bool w = cw == width || cw == width / 2 || cw == width / 4;
  const bool h = ch == height || ch == height / 2 || ch == height / 4;
  return w && h;
}

// Unpacks the group that ReadParams filled for the same id. The two switches must agree: a kind
// whose parameters were not read there would reach its body with zeros.
int CallBody(FILTER_RUN_INFO* info, FILTER_RUN_PARAMS* p, int premultiplied) {
  const int type = info->Type;
  if (info->BlendRun) {
    if (type == VZ_GRAPH_BLEND_RGBA_MIX || type == VZ_GRAPH_BLEND_RGBA_MIX + VZ_GRAPH_BLEND_PREMUL_FIRST)
      return GraphFilter_RgbaMix(info, p->RgbaSource[0], p->RgbaSource[1], p->RgbaSource[2], p->RgbaSource[3],
                                 premultiplied);
    return GraphFilter_Blend(info, premultiplied);
  }
  // The premultiplied ids fold as in ReadParams. The bodies learn of the difference through the
  // premultiplied argument, and info->Type keeps the unfolded id.
  switch (type >= VZ_GRAPH_FILTER_PREMUL_FIRST ? type - 18 : type) {
    case VZ_GRAPH_FILTER_MONO: return GraphFilter_Mono(info, p->Mono.Cb, p->Mono.Cr);
    case VZ_GRAPH_FILTER_GAUSS: return GraphFilter_Gauss(info, p->Gauss.KernelWidth, p->Gauss.Spread);
    case VZ_GRAPH_FILTER_DOWN_SCALE: return GraphFilter_DownScale(info, p->DownScaleDivisor);
    case VZ_GRAPH_FILTER_BRIGHT_CLIP:
      return GraphFilter_BrightClip(info, p->BrightClip.CompareKind, p->BrightClip.ClipLevel, p->BrightClip.FillFlag,
                                    &p->BrightClip.FillColor, premultiplied);
    case VZ_GRAPH_FILTER_BRIGHT_SCALE:
      return GraphFilter_BrightnessScale(info, p->BrightScale.LowLevel, p->BrightScale.HighLevel, premultiplied);
    case VZ_GRAPH_FILTER_HSB:
      return GraphFilter_Hsb(info, p->Hsb.HueMode, p->Hsb.Hue, p->Hsb.Saturation, p->Hsb.Brightness, premultiplied);
    case VZ_GRAPH_FILTER_INVERT: return GraphFilter_Invert(info, premultiplied);
    case VZ_GRAPH_FILTER_LEVEL:
      return GraphFilter_Level(info, p->Level.InLow, p->Level.InHigh, p->Level.Gamma, p->Level.OutLow,
                               p->Level.OutHigh, premultiplied);
    case VZ_GRAPH_FILTER_TWO_COLOR:
      return GraphFilter_TwoColor(info, p->TwoColor.Threshold, &p->TwoColor.DarkColor, &p->TwoColor.LightColor,
                                  premultiplied);
    case VZ_GRAPH_FILTER_GRADIENT_MAP:
      return GraphFilter_GradientMap(info, p->GradientMap.MapGraph, p->GradientMap.ReverseFlag, premultiplied);
    case VZ_GRAPH_FILTER_REPLACEMENT:
      return GraphFilter_Replacement(info, p->Replacement.TargetColor, p->Replacement.NewColor, premultiplied);
    case VZ_GRAPH_FILTER_PREMUL_ALPHA: return GraphFilter_PremultipliedAlpha(info);
    case VZ_GRAPH_FILTER_INTERP_ALPHA: return GraphFilter_InterpolatedAlpha(info);
    // One body serves the four kinds; a chroma graph of -1 stands for the two that name no
    // separate chroma graph, and info->Type still tells the rest apart.
    case VZ_GRAPH_FILTER_YUV_TO_RGB:
    case VZ_GRAPH_FILTER_YUV_TO_RGB_UV:
    case VZ_GRAPH_FILTER_YUV_TO_RGB_RH:
    case VZ_GRAPH_FILTER_YUV_TO_RGB_UV_RH: return GraphFilter_YuvToRgb(info, p->ChromaGraph);
    case VZ_GRAPH_FILTER_BICUBIC_SCALE: return GraphFilter_Bicubic(info, p->Scale.Width, p->Scale.Height);
    case VZ_GRAPH_FILTER_LANCZOS3_SCALE: return GraphFilter_Lanczos3(info, p->Scale.Width, p->Scale.Height);
    case VZ_GRAPH_FILTER_SSAO:
      return GraphFilter_Ssao(info, p->Ssao.DepthGraph, p->Ssao.Param[0], p->Ssao.Param[1], p->Ssao.Param[2],
                              p->Ssao.Param[3], p->Ssao.Color, p->Ssao.Param5, p->Ssao.DepthGraph);
    case VZ_GRAPH_FILTER_FLOAT_COLOR_SCALE: {
      const float* f = p->FloatColorScale;
      return GraphFilter_FloatColorScale(info, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]);
    }
  }
  // RunV lets through filter ids 0 to 28, and each of them has a case above, so this is reached
  // only if an id is added without its case.
  return -1;
}

// Needed for the blend position, which the clip may push out of range: a source left of
// -2147483648 adds 2147483648 to it, and the cast must then give 2147483647 instead of wrapping.
int32_t ToInt32(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Gives -1 for a handle, id, rectangle or chroma graph it refuses and for a pass that could not be
// set up. Gives 0 when the passes ran, and also when clipping left nothing to do. A body's own
// result goes to GraphFilterHw_CheckDest and does not change the return value.
int RunV(int blendRun, int sourceGraph, int blendGraph, int destGraph, int blendLevel, int type, int sourceLeft,
         int sourceTop, int sourceRight, int sourceBottom, int blendLeft, int blendTop, int blendParam1,
         int blendParam2, int blendParam3, int blendParam4, int destLeft, int destTop, va_list args) {
  GRAPH_RECORD* sourceRecord = nullptr;
  int sourceWidth = 0, sourceHeight = 0;
  if (!ResolveTarget(sourceGraph, &sourceRecord, &sourceWidth, &sourceHeight)) return -1;
  UpdateMovie(sourceRecord);

  GRAPH_RECORD* destRecord = nullptr;
  int destWidth = 0, destHeight = 0;
  // The screen has no graph record, so its configured size is used and destRecord stays null.
  if (destGraph == DRAW_SCREEN_BACK)
    Graphics_GetConfiguredScreenSize(&destWidth, &destHeight);
  else if (!ResolveTarget(destGraph, &destRecord, &destWidth, &destHeight))
    return -1;

  GRAPH_RECORD* drawTargetRecord = nullptr;
  const int drawTarget = Graphics_GetDrawTarget();
  // The record is kept just for a multisampled draw target; for other targets the bodies see null.
  if (Graphics_IsMultisampledGraph(drawTarget) == 1) drawTargetRecord = Graphics_GetGraphRecord(drawTarget);

  // A rectangle that is empty or reversed as passed is an error, unlike one that becomes empty
  // through clipping, which returns 0 further down.
  if (sourceLeft >= sourceRight || sourceTop >= sourceBottom) return -1;

  GRAPH_RECORD* blendRecord = nullptr;
  if (blendRun) {
    // The blend image must be a graph with a record; a shadow map is accepted as source or
    // destination but not here.
    blendRecord = Graphics_GetGraphRecord(blendGraph);
    if (!blendRecord) return -1;
    // The unsigned cast turns a negative id into a huge one, so a single comparison rejects both
    // ends of the range.
    if (static_cast<unsigned>(type) > VZ_GRAPH_BLEND_LAST) return -1;
    UpdateMovie(blendRecord);
  } else if (static_cast<unsigned>(type) > VZ_GRAPH_FILTER_LAST) {
    return -1;
  }
  // Out-of-range levels are held to the ends: 300 gives 1.0 and -5 gives 0.
  const float level = static_cast<float>(std::clamp(blendLevel, 0, 255)) / 255.0f;

  FILTER_RUN_PARAMS params{};
  // Must follow the id check, since the id decides how many arguments are read and of which type,
  // and must precede the clip, which needs the down-scale divisor.
  ReadParams(blendRun, type, args, &params);
  const bool downScale = !blendRun && type == VZ_GRAPH_FILTER_DOWN_SCALE;

  // Clipping in 64 bits: positions come from game data.
  int64_t sl = sourceLeft, st = sourceTop, sr = sourceRight, sb = sourceBottom;
  int64_t bl = blendLeft, bt = blendTop, dl = destLeft, dt = destTop;
  // Cutting the source on the left moves the other two positions by the same amount, so pixels
  // stay paired. A source left of -10 with destination 5 and blend 0 becomes 0, 15 and 10.
  if (sl < 0) {
    dl -= sl;
    bl -= sl;
    sl = 0;
  }
  if (st < 0) {
    dt -= st;
    bt -= st;
    st = 0;
  }
  // Comes after the source cut, because that cut may already have brought the destination inside:
  // source -10 with destination -4 gives 0 and 6, and nothing is cut here. With source 0 and
  // destination -20 the source and blend positions move on by 20.
  if (dl < 0) {
    sl -= dl;
    bl -= dl;
    dl = 0;
  }
  if (dt < 0) {
    st -= dt;
    bt -= dt;
    dt = 0;
  }
  // The right and bottom edges did not move with the left and top ones, so a destination far
  // outside can push left past right; then nothing is visible.
  if (sr <= sl || sb <= st) return 0;
  sr = std::min<int64_t>(sr, sourceWidth);
  sb = std::min<int64_t>(sb, sourceHeight);
  // A rectangle wholly off the source or the destination is no error. The test also guarantees
  // that at least one destination pixel remains for the fit below.
  if (sl >= sourceWidth || st >= sourceHeight || sr <= 0 || sb <= 0 || dl >= destWidth || dt >= destHeight) return 0;
  int64_t width = sr - sl, height = sb - st;
  if (width <= 0 || height <= 0) return 0;

  // What fits into the destination; a down-scale fits its reduced size.
  const int64_t d = downScale ? params.DownScaleDivisor : 1;
  // Source 0 to 100 at destination 50 in a width of 80 is cut to 30 pixels. With a divisor of 2
  // and destination 40, the 50 reduced pixels do not fit, so the source is cut to (80 - 40) * 2 =
  // 80.
  if (width / d + dl > destWidth) {
    width = (destWidth - dl) * d;
    sr = sl + width;
  }
  if (height / d + dt > destHeight) {
    height = (destHeight - dt) * d;
    sb = st + height;
  }
  if (width <= 0 || height <= 0) return 0;

  // The whole source graph is compared, not the clipped rectangle. As this follows the clip, a
  // rectangle with nothing visible has already returned 0.
  if (!blendRun && (type == VZ_GRAPH_FILTER_YUV_TO_RGB_UV || type == VZ_GRAPH_FILTER_YUV_TO_RGB_UV_RH) &&
      !ChromaSizeAccepted(params.ChromaGraph, sourceWidth, sourceHeight))
    return -1;
  const int premultiplied = blendRun ? type >= VZ_GRAPH_BLEND_PREMUL_FIRST : type >= VZ_GRAPH_FILTER_PREMUL_FIRST;

  // Cleared so that the three images start without pixels, which lets the release calls run on
  // images a body never made.
  FILTER_RUN_INFO info{};
  info.BilinearFlag = 1;
  info.AlphaBlendFlag = 0;  // the filter-output setting has no setter and the in-place rule gives 0 too
  info.BlendRun = blendRun;
  info.Type = type;
  info.SourceGraph = sourceGraph;
  info.BlendGraph = blendRun ? blendGraph : -1;
  info.DestGraph = destGraph;
  info.InPlaceDownScale = downScale ? 1 : 0;
  info.BlendLevel = level;
  info.PassIndex = 0;
  // After the clip these edges lie between 0 and the graphs' sizes, so a plain cast loses nothing.
  // The blend position is not clipped against its own graph and therefore goes through ToInt32.
  info.SourceLeft = static_cast<int32_t>(sl);
  info.SourceTop = static_cast<int32_t>(st);
  info.SourceRight = static_cast<int32_t>(sr);
  info.SourceBottom = static_cast<int32_t>(sb);
  info.DownScaleDivisor = static_cast<int32_t>(d);
  info.BlendLeft = ToInt32(bl);
  info.BlendTop = ToInt32(bt);
  info.BlendParam1 = blendParam1;
  info.BlendParam2 = blendParam2;
  info.BlendParam3 = blendParam3;
  info.BlendParam4 = blendParam4;
  info.DestLeft = static_cast<int32_t>(dl);
  info.DestTop = static_cast<int32_t>(dt);
  info.SourceRecord = sourceRecord;
  info.DestRecord = destRecord;
  info.BlendRecord = blendRecord;
  info.DrawTargetRecord = drawTargetRecord;

  // From here on, failures leave the loop by break instead of returning, so that the matching
  // GraphFilterHw_EndRectBlt still runs. PassCount is zero before this call, and the loop below
  // relies on it.
  GraphFilterHw_BeginRectBlt(&info, &params);
  int source = sourceGraph, lastDest = destGraph, result = 0, pass = 0;
  for (; pass < info.PassCount; ++pass) {
    // The previous pass left its own graphs in the record, so the caller's handles are put back
    // before the next one is prepared.
    info.SourceGraph = sourceGraph;
    info.DestGraph = destGraph;
    info.PassIndex = pass;
    int dest = destGraph;
    // Gets source and dest by address and may redirect them, so the body must be given the values
    // they hold afterwards.
    if (GraphFilterHw_PrepareWorkScreen(&info, &source, &dest) < 0) break;
    GRAPH_RECORD* record;
    int w, h;
    // Just checks that the destination chosen for this pass still resolves; the record and size
    // are not used.
    if (dest != DRAW_SCREEN_BACK && !ResolveTarget(dest, &record, &w, &h)) break;
    info.SourceGraph = source;
    info.DestGraph = dest;
    result = CallBody(&info, &params, premultiplied);
    lastDest = dest;
    // The software down-scale clears in its body, before it writes its result back.
    if (pass == 0 && downScale && sourceGraph == destGraph && GraphicsHw_ShadersReady() == 1)
      GraphFilter_ClearSourceRect(&info);
    // Chains the passes: if pass 0 was sent to a work graph, pass 1 reads that graph.
    source = dest;
  }
  GraphFilterHw_EndRectBlt();
  // The final check sees the caller's handles in the record and gets the graph last written, with
  // its body's result, as separate arguments.
  info.SourceGraph = sourceGraph;
  info.DestGraph = destGraph;
  GraphFilterHw_CheckDest(&info, lastDest, result);
  // The count falls short of PassCount only when a break ended the loop early.
  return pass == info.PassCount ? 0 : -1;
}

}  // namespace

FILTER_SHADER_TABLE FilterShaderTable = ResetTable();

// Marks all entries as not made. No handle is deleted here, and the Level filter's gamma graph and
// stored gamma are forgotten along with the shaders.
int GraphFilter_ResetShaderHandles() {
  FilterShaderTable = ResetTable();
  return 0;
}

// ---- Public forms ----

int GraphFilter_Run(int blendRun, int sourceGraph, int blendGraph, int destGraph, int blendLevel, int type,
                    int sourceLeft, int sourceTop, int sourceRight, int sourceBottom, int blendLeft, int blendTop,
                    int blendParam1, int blendParam2, int blendParam3, int blendParam4, int destLeft, int destTop,
                    ...) {
  // destTop is the last named parameter, so the filter's own arguments start right after it. RunV
  // consumes the list, and va_end has to be called in the function that called va_start.
  va_list args;
  va_start(args, destTop);
  const int result = RunV(blendRun, sourceGraph, blendGraph, destGraph, blendLevel, type, sourceLeft, sourceTop,
                          sourceRight, sourceBottom, blendLeft, blendTop, blendParam1, blendParam2, blendParam3,
                          blendParam4, destLeft, destTop, args);
  va_end(args);
  return result;
}

int GraphFilter_Apply(int graph, int filterType, ...) {
  int width = 0, height = 0;
  // The size becomes the source rectangle. A failed query returns before va_start, so no argument
  // list is left open.
  if (Graphics_QueryGraphSize(graph, &width, &height) != 0) return -1;
  va_list args;
  va_start(args, filterType);
  // The graph is source and destination at once, the blend graph is -1 and the positions are 0.
  // For a down-scale the reduced image therefore ends up at the top left.
  const int result = RunV(0, graph, -1, graph, 0, filterType, 0, 0, width, height, 0, 0, 0, 0, 0, 0, 0, 0, args);
  va_end(args);
  return result;
}

int GraphFilter_Blt(int sourceGraph, int destGraph, int filterType, ...) {
  int width = 0, height = 0;
  // The rectangle is the whole source; a smaller destination is no error, RunV cuts off what does
  // not fit.
  if (Graphics_QueryGraphSize(sourceGraph, &width, &height) != 0) return -1;
  va_list args;
  va_start(args, filterType);
  const int result =
      RunV(0, sourceGraph, -1, destGraph, 0, filterType, 0, 0, width, height, 0, 0, 0, 0, 0, 0, 0, 0, args);
  va_end(args);
  return result;
}

int GraphFilter_RectBlt(int sourceGraph, int destGraph, int sourceLeft, int sourceTop, int sourceRight,
                        int sourceBottom, int destLeft, int destTop, int filterType, ...) {
  va_list args;
  va_start(args, filterType);
  // The rectangle is passed on unchecked; RunV refuses an empty one and clips the rest.
  const int result = RunV(0, sourceGraph, -1, destGraph, 0, filterType, sourceLeft, sourceTop, sourceRight,
                          sourceBottom, 0, 0, 0, 0, 0, 0, destLeft, destTop, args);
  va_end(args);
  return result;
}

// ---- Software temporaries ----

int GraphFilter_ReadGraphImage(int graph, BASEIMAGE* image, const BASEIMAGE_RECT* rect) {
  // Stays null for the screen, which sends it past the tile loop to the single lock at the end.
  GRAPH_RECORD* record = nullptr;
  if (graph != DRAW_SCREEN_BACK) {
    record = Graphics_GetGraphRecord(graph);
    if (!record) return -1;
  }
  BASEIMAGE_RECT r{};
  if (rect) {
    r = *rect;
  } else {
    int width = 0, height = 0;
    if (Graphics_QueryGraphSize(graph, &width, &height) != 0) return -1;
    r = {0, 0, width, height};
  }
  // The caller owns the image from here on success. Each later failure releases it first, so -1
  // never leaves pixels behind.
  if (BaseImage_MakeARGB8(r.right - r.left, r.bottom - r.top, image) != 0) return -1;

  if (record && record->Orig && record->Orig->Desc.IsHardware) {
    // A graph in device textures is read tile by tile; tiles outside the rectangle are skipped.
    const GRAPH_ORIG_IMAGE* orig = record->Orig;
    for (int i = 0; i < orig->TileCount; ++i) {
      const GRAPH_TEXTURE_TILE& tile = orig->Tiles[i];
      // Tiles are placed in the original image, while the rectangle counts from this graph's part
      // of it. With UseX 100, a tile at X 0 that uses 256 pixels starts at -100; columns 0 to 50
      // of the graph are then columns 100 to 150 of the tile.
      const int tx = tile.X - record->UseX, ty = tile.Y - record->UseY;
      const int left = std::max(r.left, tx), top = std::max(r.top, ty);
      const int right = std::min(r.right, tx + tile.UsedWidth), bottom = std::min(r.bottom, ty + tile.UsedHeight);
      if (left >= right || top >= bottom) continue;
      const RECT_I part{left - tx, top - ty, right - tx, bottom - ty};
      BASEIMAGE view{};
      // The last argument picks the tile, and the rectangle is relative to that tile. A failed
      // lock is not unlocked.
      if (Graphics_LockDrawTargetRect(&part, &view, graph, 0, 0, 1, i) != 0) {
        BaseImage_Release(image);
        return -1;
      }
      BaseImage_BltAll(left - r.left, top - r.top, &view, image);
      // Each tile is unlocked before the next is locked, after its pixels have been copied out of
      // the view.
      Graphics_UnlockDrawTarget();
    }
    return 0;
  }
  const RECT_I whole{r.left, r.top, r.right, r.bottom};
  BASEIMAGE view{};
  if (Graphics_LockDrawTargetRect(&whole, &view, graph, 0, 0, 1, 0) != 0) {
    BaseImage_Release(image);
    return -1;
  }
  BaseImage_BltAll(0, 0, &view, image);
  Graphics_UnlockDrawTarget();
  return 0;
}

void GraphFilter_ReleaseImages(FILTER_RUN_INFO* info) {
  BaseImage_Release(&info->SourceImage);
  BaseImage_Release(&info->BlendImage);
  BaseImage_Release(&info->DestImage);
}

// A negative width or height stands for the size of the rectangle read; a body whose result has
// another size, such as a reduced one, passes both. On failure the temporaries are already
// released, so the body just returns.
int GraphFilter_PrepareImages(FILTER_RUN_INFO* info, int makeBlankDest, int width, int height,
                              const BASEIMAGE_RECT* readRect) {
  const BASEIMAGE_RECT read =
      readRect ? *readRect : BASEIMAGE_RECT{info->SourceLeft, info->SourceTop, info->SourceRight, info->SourceBottom};
  // One negative value replaces both, so a single dimension cannot be left to the default.
  if (width < 0 || height < 0) {
    width = read.right - read.left;
    height = read.bottom - read.top;
  }
  // Kept in the record because GraphFilter_WriteBack takes the size of the rectangle it writes
  // from there.
  info->DestWidth = width;
  info->DestHeight = height;
  bool ok = GraphFilter_ReadGraphImage(info->SourceGraph, &info->SourceImage, &read) == 0;
  if (ok && info->BlendRun) ok = GraphFilter_ReadGraphImage(info->BlendGraph, &info->BlendImage, &read) == 0;
  if (ok) {
    // A new image suits a body that writes the whole result itself; otherwise the destination's
    // present pixels are read, so that those the body leaves alone survive the write back.
    if (makeBlankDest) {
      ok = BaseImage_MakeARGB8(width, height, &info->DestImage) == 0;
    } else {
      const BASEIMAGE_RECT dest{info->DestLeft, info->DestTop, info->DestLeft + width, info->DestTop + height};
      ok = GraphFilter_ReadGraphImage(info->DestGraph, &info->DestImage, &dest) == 0;
    }
  }
  // Reading a huge graph takes long: the program's end, come meanwhile, is not kept waiting for
  // the filter too.
  if (!ok || System_IsQuitPending()) {
    GraphFilter_ReleaseImages(info);
    return -1;
  }
  return 0;
}

// Every body that prepared its images successfully must end here or in GraphFilter_ReleaseImages,
// or the temporaries leak. The two inputs go first, which frees their memory before the result is
// copied.
int GraphFilter_WriteBack(FILTER_RUN_INFO* info) {
  BaseImage_Release(&info->SourceImage);
  BaseImage_Release(&info->BlendImage);
  if (!info->DestImage.Pixels) return 0;
  if (info->DestGraph == DRAW_SCREEN_BACK) {
    int mode = 0, param = 0;
    // The caller's blend mode is saved because the write needs its own; it is put back right after
    // the blit.
    Graphics_GetBlendMode(&mode, &param);
    // Overwrite (14) has no case in the software renderer, whose draw targets carry no alpha: there
    // the plain write of the colour is the same overwrite.
    const bool software = !Graphics_UsesHardware();
    // Changes the image's format description, not its pixels, so the alpha byte no longer counts
    // as alpha in the blit.
    if (software) BaseImage_MakeColorFormatXRGB8(&info->DestImage.Format);
    Graphics_SetBlendMode(software ? 0 : 14, 255);
    Graphics_BlitBaseImageToScreen(info->DestLeft, info->DestTop, &info->DestImage);
    Graphics_SetBlendMode(mode, param);
  } else {
    const RECT_I rect{0, 0, info->DestWidth, info->DestHeight};
    Graphics_BltBaseImageToGraph(&rect, info->DestLeft, info->DestTop, info->DestGraph, &info->DestImage, nullptr, 0,
                                 0, 0, nullptr);
  }
  BaseImage_Release(&info->DestImage);
  return 0;
}

// In a software down-scale this must come after the source has been read and before the result is
// written, since both may cover the same pixels.
int GraphFilter_ClearSourceRect(const FILTER_RUN_INFO* info) {
  const int width = info->SourceRight - info->SourceLeft, height = info->SourceBottom - info->SourceTop;
  BASEIMAGE clear{};
  if (BaseImage_MakeARGB8(width, height, &clear) != 0) return -1;
  BaseImage_Fill(&clear, 0, 0, 0, 0);
  const RECT_I rect{0, 0, width, height};
  Graphics_BltBaseImageToGraph(&rect, info->SourceLeft, info->SourceTop, info->SourceGraph, &clear, nullptr, 0, 0, 0,
                               nullptr);
  BaseImage_Release(&clear);
  return 0;
}

// ---- Hardware-only kinds: nothing without the back end's shaders ----

int GraphFilter_Bicubic(FILTER_RUN_INFO* info, int width, int height) {
  // Without shaders this still reports success and leaves the destination as it was; the same
  // holds for the three functions below.
  if (GraphicsHw_ShadersReady() == 1) GraphFilterHw_Bicubic(info, width, height);
  return 0;
}

int GraphFilter_Lanczos3(FILTER_RUN_INFO* info, int width, int height) {
  if (GraphicsHw_ShadersReady() == 1) GraphFilterHw_Lanczos3(info, width, height);
  return 0;
}

int GraphFilter_Ssao(FILTER_RUN_INFO* info, int depthGraph, float p1, float p2, float p3, float p4, int color,
                     float p5, int compositeGraph) {
  if (GraphicsHw_ShadersReady() == 1)
    GraphFilterHw_Ssao(info, depthGraph, p1, p2, p3, p4, color, p5, compositeGraph);
  return 0;
}

int GraphFilter_FloatColorScale(FILTER_RUN_INFO* info, float r1, float g1, float b1, float a1, float r2, float g2,
                                float b2, float a2) {
  // The two groups of four arrive in the order in which ReadParams stored the eight doubles.
  if (GraphicsHw_ShadersReady() == 1) GraphFilterHw_FloatColorScale(info, r1, g1, b1, a1, r2, g2, b2, a2);
  return 0;
}

}  // namespace VuZor
