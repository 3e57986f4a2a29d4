#include "StandIns_Shell.h"

int32_t WindowModeFlag = 1;
int32_t App_ScreenWidth = 640;
int32_t App_ScreenHeight = 480;
int32_t App_ScreenScale = 1;
int32_t App_ConfiguredAlwaysRun = 0;

void Net_InitRequest() {}
void Net_DestroyRequest() {}
void Save_ConstructStore() {}
void Save_DestroyStore() {}
void Save_FlushPending() {}

GameInput_StateRecord Game_InputState;
void GameInput_Poll() {}
void Debug_HandleFunctionKeys() {}
