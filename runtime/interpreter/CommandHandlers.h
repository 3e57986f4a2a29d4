// The command handlers that the dispatcher calls by code. Each takes the running runner and
// returns true to go on (for the commands whose result decides, false runs the command again
// next frame).
#pragma once

#include <string>

#include "CommandInterpreter.h"

bool Interp_CmdMessage(Game_CommandInterpreter& runner);                // 101
bool Interp_PrepareWindowText(Game_CommandInterpreter& runner, Game_EventCommand command);
bool Interp_CmdDebugText(Game_CommandInterpreter& runner);              // 106
bool Interp_CmdConditionString(Game_CommandInterpreter& runner);        // 112
bool Interp_CmdString(Game_CommandInterpreter& runner);                 // 122
bool Interp_CmdKeyInput(Game_CommandInterpreter& runner);               // 123
void Interp_ReadKeyInput(Game_CommandInterpreter& runner);
bool Interp_CmdVariablePlus(Game_CommandInterpreter& runner);           // 124
// Assignment operators 0 - 8 of the variable operation: saturated sums, exact quotients.
int32_t Interp_AssignInt(int32_t assign, int32_t current, int32_t value);
// The out-of-map warning of code 124 shows again (module start; tests).
void Interp_ResetOutOfMapWarning();
bool Interp_CmdInputLock(Game_CommandInterpreter& runner);              // 125
bool Interp_CmdInputEnable(Game_CommandInterpreter& runner);            // 126
bool Interp_CmdTransfer(Game_CommandInterpreter& runner);               // 130
bool Interp_CmdSound(Game_CommandInterpreter& runner);                  // 140
bool Interp_CmdPicture(Game_CommandInterpreter& runner);                // 150
bool Interp_CmdScreenTone(Game_CommandInterpreter& runner);             // 151
bool Interp_CmdPrepareTransition(Game_CommandInterpreter& runner);      // 162
// The prepare-transition command's work: the screen captured when nothing covers it, then the
// configured transition started; false (nothing started) while a transition runs.
bool Screen_PrepareTransition();
bool Interp_CmdEraseEvent(Game_CommandInterpreter& runner);             // 173
bool Interp_CmdEndGame(Game_CommandInterpreter& runner);                // 175
bool Interp_CmdMoveRoute(Game_CommandInterpreter& runner);              // 201
bool Interp_CmdCallEvent(Game_CommandInterpreter& runner);              // 210
bool Interp_CmdJumpToLabel(Game_CommandInterpreter& runner);            // 213
bool Interp_CmdSaveLoad(Game_CommandInterpreter& runner);               // 220
bool Interp_CmdReadSaveValue(Game_CommandInterpreter& runner);          // 221
bool Interp_CmdWriteSaveValue(Game_CommandInterpreter& runner);         // 222
// A file name from an event: every escaped backslash and every doubled backslash becomes one.
std::string Interp_OneBackslash(const std::string& path);
bool Interp_CmdSetTiles(Game_CommandInterpreter& runner);               // 242
// The four shape digits of an autotile cell from whether its eight neighbours join it (nine
// flags row by row from the top left; the centre is not read).
int32_t Tile_MakeAutotileCode(const bool joins[9]);
bool Interp_CmdDatabase(Game_CommandInterpreter& runner);               // 250
bool Interp_CmdDatabaseCsv(Game_CommandInterpreter& runner);            // 251
bool Interp_CmdDatabaseInsertRemove(Game_CommandInterpreter& runner);   // 252
bool Interp_CmdDownload(Game_CommandInterpreter& runner);               // 260
bool Interp_CmdParty(Game_CommandInterpreter& runner);                  // 270
bool Interp_CmdScroll(Game_CommandInterpreter& runner);                 // 281
bool Interp_CmdEffect(Game_CommandInterpreter& runner);                 // 290
// The character (1), map-zoom (2) and mask (3) targets of the effect command.
void Interp_ScreenEffect(Game_CommandInterpreter& runner, int32_t target, int32_t kind);
bool Interp_CmdInsertCommon(Game_CommandInterpreter& runner);           // 300
bool Interp_CmdSpecialSystem(Game_CommandInterpreter& runner);          // 10001
// The last step of the restart service: start the executable with the arguments in the folder, its
// environment with the `settings` ("NAME=value") in place, and end this process. Tests put their
// own in its place.
using Interp_RestartFunction = void (*)(const std::u16string& executable, const std::vector<std::string>& args,
                                        const std::string& folder, const std::vector<std::string>& settings);
extern Interp_RestartFunction Interp_RestartHook;
// The highest chip image entry: image-tile indices stop at 99,999 + 33.
constexpr int64_t kInterp_ChipImageLastEntry = 100032;
