#include "StandIns_Presentation.h"

#include "StandIns_Report.h"

int ScreenMask_InUseFlag() { return 0; }
int SysState_BaseFontSize() { return -1; }

int32_t Graphics_MakeRenderTarget(int32_t, int32_t, bool) { return -1; }
void SoftImage_Delete(int32_t) {}

int32_t SysState_CaptureScreen(int32_t) { return 0; }
void GameMask_RecreateScreen() {}

void GameMask_ReleaseAll() {}
void SysState_UpdateTone() {}
void SysState_DrawTone(int32_t, int32_t, int32_t) {}
void SysState_ApplyScreenFilter(int32_t) {}
