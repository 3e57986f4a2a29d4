// Operations of the later game-data files (databases, common events, random numbers and the
// replay record) that the globals and the system information call before those readers exist.
// Each does nothing and returns the neutral result; those readers replace this file.
#pragma once

#include <cstdint>
#include <string>

// The replay record global (`Game_Replay`).
void Replay_Construct();
void Replay_Destroy();
// The three database globals `Db_SystemDb`, `Db_UserDb`, `Db_ChangeableDb`, in this order.
void Db_ConstructGlobals();
void Db_DestroyGlobals();
// A text cell of the system database (database kind 2).
std::string Db_ReadSystemString(int32_t type, int32_t data, int32_t item);
// Loads the three databases (`Db_LoadAll`), rebuilds their name indexes, and sets each
// database's three links to the three databases.
void Db_LoadAll(bool showMessages);
void Db_BuildNameIndex();
void Db_LinkAll();
