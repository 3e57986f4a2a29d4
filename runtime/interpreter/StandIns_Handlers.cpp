// Command handlers whose commands are not built yet: each does nothing and lets the runner go
// on. The handlers' own modules replace them one by one.
#include "CommandHandlers.h"

bool Interp_CmdScreenTone(Game_CommandInterpreter&) { return true; }
bool Interp_CmdPrepareTransition(Game_CommandInterpreter&) { return true; }
bool Interp_CmdSaveLoad(Game_CommandInterpreter&) { return true; }
bool Interp_CmdReadSaveValue(Game_CommandInterpreter&) { return true; }
bool Interp_CmdWriteSaveValue(Game_CommandInterpreter&) { return true; }
bool Interp_CmdDownload(Game_CommandInterpreter&) { return true; }
bool Interp_CmdScroll(Game_CommandInterpreter&) { return true; }
