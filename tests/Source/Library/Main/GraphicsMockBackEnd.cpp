#include "GraphicsMockBackEnd.h"

#include "RoVirozeruScreen.h"
#include "VzGraphFilter.h"
#include "Windows/VzGraphFilterD3D11.h"
#include "Windows/VzGraphFilterD3D9.h"
#include "Windows/VzSystemWin.h"

namespace VzTest {

MockBackEnd& Mock() {
  static MockBackEnd mock;
  return mock;
}

// Returns copies in the order of the calls. The back end number leads the text, so the prefix "9 "
// leaves out the Direct3D 11 calls, and an empty prefix returns the whole log.
std::vector<std::string> MockBackEnd::Calls(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& c : calls)
    if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
  return out;
}

int MockRecord(const std::string& call) {
  MockBackEnd& m = Mock();
  m.calls.push_back(call);
  // The key is the text up to the second space: "9 FillGraph 3 4" gives "9 FillGraph". A call
  // without arguments has no second space, so find returns npos and substr keeps the whole text.
  const std::string body = call.substr(0, call.find(' ', call.find(' ') + 1));
  auto it = m.answers.find(body);
  // An answer set for this body wins over the general one.
  return it != m.answers.end() ? it->second : m.answer;
}

}  // namespace VzTest

namespace VuZor {
using VzTest::MockCall;
// Turns a bracketed argument list into trailing call arguments: (a, b) becomes ", a, b" and ()
// becomes nothing. Without __VA_OPT__, a body without arguments would be left with a stray comma
// after its tag.
#define VZ_HW_COMMA_ARGS(...) __VA_OPT__(, ) __VA_ARGS__
// Defines one complete function. The params and args arrive with their own brackets, so args
// placed right after VZ_HW_COMMA_ARGS forms a call of that macro.
#define VZ_MOCK(result, tag, body, params, args) \
  result body params { return MockCall<result>(tag VZ_HW_COMMA_ARGS args); }
// The VZ_HW_ macros decide what each entry of the list expands to, so they have to stand before
// the include. This one makes a body for each back end from the same parameters. Verb and none are
// accepted to fit the entry's shape but not used.
#define VZ_HW_BOTH(result, verb, body9, body11, params, args, none) \
  VZ_MOCK(result, "9 " #body9, Graphics_D3D9_##body9, params, args)  \
  VZ_MOCK(result, "11 " #body11, Graphics_D3D11_##body11, params, args)
// Makes only the Direct3D 11 body, so body9 is ignored.
#define VZ_HW_SHARE9(result, verb, body9, body11, params, args, none) \
  VZ_MOCK(result, "11 " #body11, Graphics_D3D11_##body11, params, args)
#define VZ_HW_SHARE11(result, verb, body9, body11, params, args, none) \
  VZ_MOCK(result, "9 " #body9, Graphics_D3D9_##body9, params, args)
// The fourth parameter is an answer here and not a body name, and it is dropped.
#define VZ_HW_ONLY9(result, verb, body9, answer11, params, args, none) \
  VZ_MOCK(result, "9 " #body9, Graphics_D3D9_##body9, params, args)
#define VZ_HW_ONLY11(result, verb, body11, answer9, params, args, none) \
  VZ_MOCK(result, "11 " #body11, Graphics_D3D11_##body11, params, args)
#include "Windows/VzGraphicsHwList.h"

// The two flushes take different parameters, which an entry of the list could not express, because
// it passes one parameter list to both back ends.
int Graphics_D3D9_FlushVertexBatch(int l) { return MockCall<int>("9 FlushVertexBatch", l); }
int Graphics_D3D11_FlushVertexBatch(int c, int l) { return MockCall<int>("11 FlushVertexBatch", c, l); }
// Built in the back end: the mock stands in for it, so that the back end's code is not linked here.
// Its start answers as a back end that cannot start.
int Graphics_D3D11_ReapplyUserBlendState() { return MockCall<int>("11 ReapplyUserBlendState"); }
int Graphics_D3D9_ReapplyUserBlendState() { return MockCall<int>("9 ReapplyUserBlendState"); }
int Graphics_D3D9_EndSceneIfOpen() { return MockCall<int>("9 EndSceneIfOpen"); }
int Graphics_D3D9_DeviceTestCooperativeLevel() { return MockCall<int>("9 DeviceTestCooperativeLevel"); }
int Graphics_D3D9_DeviceSetDialogBoxMode(int flag) { return MockCall<int>("9 DeviceSetDialogBoxMode", flag); }
int Graphics_D3D9_RestoreIfDeviceLost() { return MockCall<int>("9 RestoreIfDeviceLost"); }
void* Graphics_D3D9_GetDirectDrawObject() { return nullptr; }
// A Theora movie's surface calls: the mock has no surface to lock.
int Graphics_D3D9_SurfaceLockRectAsync(IDirect3DSurface9*, D3DLOCKED_RECT*, const RECT*, DWORD, int) { return -1; }
int Graphics_D3D9_SurfaceUnlockRectAsync(IDirect3DSurface9*, int) { return -1; }
// The description is not filled in, so a caller has to check the result before reading it.
HRESULT Graphics_D3D9_SurfaceGetDesc(IDirect3DSurface9*, D3DSURFACE_DESC*) { return E_FAIL; }
// Before start-up, as the back end's: hardware on, Direct3D 11 forbidden; the Ex choice kept.
int g_mockUseEx = 1;
// Once the system is initialised this answers -1 and changes nothing. Otherwise any nonzero flag
// is stored as 1. The stored choice lies outside MockBackEnd, so Reset does not restore it and it
// carries over to later tests.
int Graphics_D3D9_SetUseEx(int flag) {
  if (System_IsInitialized()) return -1;
  GraphicsHw_SetUseHardware(1);
  GraphicsHw_SetUseDirect3D11(0);
  g_mockUseEx = flag != 0;
  return 0;
}
int Graphics_D3D9_GetUseEx() { return g_mockUseEx; }
// The start goes through System_Trace and not through MockRecord, so it is missing from the mock's
// calls and cannot be given another answer.
int Graphics_D3D9_InitEntry() { return System_Trace("Graphics_D3D9_InitEntry", -1); }
int Graphics_D3D9_AfterStartup() { return -1; }
void Graphics_D3D9_Shutdown() {}
// Setup changes and flips fail with a fixed -1, while the release and shutdown bodies succeed, so
// clean-up code can run through.
int Graphics_D3D9_RestoreOrChangeSetup(int, int, int, int, int) { return -1; }
int Graphics_D3D9_ScreenFlip() { return -1; }
int Graphics_D3D9_ReleaseDeviceObjects() { return 0; }
int Graphics_D3D9_SetDialogBoxMode(int) { return 0; }
int Graphics_D3D11_InitEntry() { return System_Trace("Graphics_D3D11_InitEntry", -1); }
int Graphics_D3D11_AfterStartup() { return -1; }
int Graphics_D3D11_Terminate() { return 0; }
int Graphics_D3D11_RestoreOrChangeSetup(int, int, int, int, int) { return -1; }
int Graphics_D3D11_ScreenFlip() { return -1; }
int Graphics_D3D11_ReleaseDeviceObjects() { return 0; }
// Unlike the fixed answers around it, this one is recorded with its argument.
int Graphics_D3D11_SetFullscreenState(int full) { return MockCall<int>("11 SetFullscreenState", full); }
// The graph filters' Direct3D 11 bodies: the shaders are never ready here, so the software bodies run
// in one pass and nothing is drawn.
int GraphicsHw_ShadersReady() { return 0; }
// The pass count is the one field written here. The rest of the run info stays as the caller left
// it.
int GraphFilter_D3D11_BeginRectBlt(FILTER_RUN_INFO* info, const FILTER_RUN_PARAMS*) {
  info->PassCount = 1;
  return 0;
}
// Answers 0 without writing through the two int pointers, so the caller keeps whatever values it
// had stored there.
int GraphFilter_D3D11_PrepareWorkScreen(FILTER_RUN_INFO*, int*, int*) { return 0; }
int GraphFilter_D3D11_CheckDest(FILTER_RUN_INFO*, int, int) { return 0; }
// The filter bodies ignore their arguments, but the parameter types still matter. A definition
// with other types would be a separate overload, and the call to the declared function would not
// link.
int GraphFilter_D3D11_Mono(FILTER_RUN_INFO*, float, float) { return 0; }
int GraphFilter_D3D11_Gauss(FILTER_RUN_INFO*, int, float, const float*) { return 0; }
int GraphFilter_D3D11_DownScale(FILTER_RUN_INFO*, int) { return 0; }
int GraphFilter_D3D11_BrightClip(FILTER_RUN_INFO*, int, float, int, const FLOAT_COLOR*, int) { return 0; }
int GraphFilter_D3D11_BrightnessScale(FILTER_RUN_INFO*, int, int, int) { return 0; }
int GraphFilter_D3D11_Hsb(FILTER_RUN_INFO*, int, float, float, float, int) { return 0; }
int GraphFilter_D3D11_Invert(FILTER_RUN_INFO*, int) { return 0; }
int GraphFilter_D3D11_Level(FILTER_RUN_INFO*, float, float, float, float, float, int) { return 0; }
int GraphFilter_D3D11_TwoColor(FILTER_RUN_INFO*, float, const FLOAT_COLOR*, const FLOAT_COLOR*, int) { return 0; }
int GraphFilter_D3D11_GradientMap(FILTER_RUN_INFO*, int, int, int) { return 0; }
int GraphFilter_D3D11_Replacement(FILTER_RUN_INFO*, uint32_t, uint32_t, int) { return 0; }
int GraphFilter_D3D11_PremultipliedAlpha(FILTER_RUN_INFO*) { return 0; }
int GraphFilter_D3D11_InterpolatedAlpha(FILTER_RUN_INFO*) { return 0; }
int GraphFilter_D3D11_YuvToRgb(FILTER_RUN_INFO*, int) { return 0; }
int GraphFilter_D3D11_Bicubic(FILTER_RUN_INFO*, int, int) { return 0; }
int GraphFilter_D3D11_Lanczos3(FILTER_RUN_INFO*, int, int) { return 0; }
int GraphFilter_D3D11_Ssao(FILTER_RUN_INFO*, int, float, float, float, float, int, float, int) { return 0; }
int GraphFilter_D3D11_FloatColorScale(FILTER_RUN_INFO*, float, float, float, float, float, float, float, float) {
  return 0;
}
int GraphFilter_D3D11_Blend(FILTER_RUN_INFO*) { return 0; }
int GraphFilter_D3D11_RgbaMix(FILTER_RUN_INFO*, int, int, int, int, int) { return 0; }
int Graphics_D3D9_AfterSetDrawScreen(int t) { return MockCall<int>("9 AfterSetDrawScreen", t); }
int Graphics_D3D11_AfterSetDrawScreen(int t) { return MockCall<int>("11 AfterSetDrawScreen", t); }
// The answer is thrown away because the function returns nothing, so setting one for this body has
// no effect.
void Graphics_D3D9_ApplyShadowMapConstants() { MockCall<int>("9 ApplyShadowMapConstants"); }
void Graphics_D3D11_ApplyShadowMapConstants() { MockCall<int>("11 ApplyShadowMapConstants"); }
void Graphics_D3D9_ApplyShadowMapTextures() { MockCall<int>("9 ApplyShadowMapTextures"); }
int Graphics_D3D9_PurgeSysMemTextureCache() { return MockCall<int>("9 PurgeSysMemTextureCache"); }
int Graphics_D3D9_PurgeSysMemSurfaceCache() { return MockCall<int>("9 PurgeSysMemSurfaceCache"); }
void Graphics_D3D11_ApplyShadowMapTextures() { MockCall<int>("11 ApplyShadowMapTextures"); }
// The mask's Direct3D 11 bodies, which the mask dispatchers reach.
int Mask_D3D11_CreateScreenStage1(int w, int h) { return MockCall<int>("11 Mask_CreateScreenStage1", w, h); }
int Mask_D3D11_CreateScreenStage2(int w, int h) { return MockCall<int>("11 Mask_CreateScreenStage2", w, h); }
int Mask_D3D11_ReleaseScreenSurfaces() { return MockCall<int>("11 Mask_ReleaseScreenSurfaces"); }
int Mask_D3D11_ReleaseAll() { return MockCall<int>("11 Mask_ReleaseAll"); }
// A RECT_I pointer picks the MockArg overload that prints the four edges, or "null", so a test can
// compare the area itself and not an address.
int Mask_D3D11_BeginMaskedDraw(const RECT_I* r) { return MockCall<int>("11 Mask_BeginMaskedDraw", r); }
int Mask_D3D11_DrawMaskedScreen(const RECT_I* r) { return MockCall<int>("11 Mask_DrawMaskedScreen", r); }
int Mask_D3D11_SelectDrawTarget() { return MockCall<int>("11 Mask_SelectDrawTarget"); }
int Mask_D3D11_FillScreen(int flag) { return MockCall<int>("11 Mask_FillScreen", flag); }
int Mask_D3D11_UpdateTexture(const RECT_I* r) { return MockCall<int>("11 Mask_UpdateTexture", r); }
// The graph filters' and the mask's Direct3D 9 bodies, likewise: nothing drawn, the mask calls recorded.
int GraphFilter_D3D9_BeginRectBlt(FILTER_RUN_INFO* info, const FILTER_RUN_PARAMS*) {
  info->PassCount = 1;
  return 0;
}
int GraphFilter_D3D9_PrepareWorkScreen(FILTER_RUN_INFO*, int*, int*) { return 0; }
// Has no Direct3D 11 counterpart among these bodies.
int GraphFilter_D3D9_EndRectBlt() { return 0; }
int GraphFilter_D3D9_CheckDest(FILTER_RUN_INFO*, int, int) { return 0; }
int GraphFilter_D3D9_Mono(FILTER_RUN_INFO*, float, float) { return 0; }
int GraphFilter_D3D9_Gauss(FILTER_RUN_INFO*, int, float, const float*) { return 0; }
int GraphFilter_D3D9_DownScale(FILTER_RUN_INFO*, int) { return 0; }
int GraphFilter_D3D9_BrightClip(FILTER_RUN_INFO*, int, float, int, const FLOAT_COLOR*, int) { return 0; }
int GraphFilter_D3D9_BrightnessScale(FILTER_RUN_INFO*, int, int, int) { return 0; }
int GraphFilter_D3D9_Hsb(FILTER_RUN_INFO*, int, float, float, float, int) { return 0; }
int GraphFilter_D3D9_Invert(FILTER_RUN_INFO*, int) { return 0; }
int GraphFilter_D3D9_Level(FILTER_RUN_INFO*, float, float, float, float, float, int) { return 0; }
int GraphFilter_D3D9_TwoColor(FILTER_RUN_INFO*, float, const FLOAT_COLOR*, const FLOAT_COLOR*, int) { return 0; }
int GraphFilter_D3D9_GradientMap(FILTER_RUN_INFO*, int, int, int) { return 0; }
int GraphFilter_D3D9_Replacement(FILTER_RUN_INFO*, uint32_t, uint32_t, int) { return 0; }
int GraphFilter_D3D9_PremultipliedAlpha(FILTER_RUN_INFO*) { return 0; }
int GraphFilter_D3D9_InterpolatedAlpha(FILTER_RUN_INFO*) { return 0; }
int GraphFilter_D3D9_YuvToRgb(FILTER_RUN_INFO*, int) { return 0; }
int GraphFilter_D3D9_Bicubic(FILTER_RUN_INFO*, int, int) { return 0; }
int GraphFilter_D3D9_Lanczos3(FILTER_RUN_INFO*, int, int) { return 0; }
int GraphFilter_D3D9_Blend(FILTER_RUN_INFO*) { return 0; }
int GraphFilter_D3D9_RgbaMix(FILTER_RUN_INFO*, int, int, int, int, int) { return 0; }
// The mask calls carry the same names as those of Direct3D 11 and differ only in the leading
// number, so "9 Mask_" selects just these.
int Mask_D3D9_CreateScreenStage1(int w, int h) { return MockCall<int>("9 Mask_CreateScreenStage1", w, h); }
int Mask_D3D9_CreateScreenStage2(int w, int h) { return MockCall<int>("9 Mask_CreateScreenStage2", w, h); }
int Mask_D3D9_ReleaseScreenSurfaces() { return MockCall<int>("9 Mask_ReleaseScreenSurfaces"); }
int Mask_D3D9_ReleaseAll() { return MockCall<int>("9 Mask_ReleaseAll"); }
int Mask_D3D9_BeginMaskedDraw(const RECT_I* r) { return MockCall<int>("9 Mask_BeginMaskedDraw", r); }
int Mask_D3D9_DrawMaskedScreen(const RECT_I* r) { return MockCall<int>("9 Mask_DrawMaskedScreen", r); }
int Mask_D3D9_SelectDrawTarget() { return MockCall<int>("9 Mask_SelectDrawTarget"); }
int Mask_D3D9_FillScreen(int flag) { return MockCall<int>("9 Mask_FillScreen", flag); }
int Mask_D3D9_UpdateTexture(const RECT_I* r) { return MockCall<int>("9 Mask_UpdateTexture", r); }
}  // namespace VuZor
