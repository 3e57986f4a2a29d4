#include "StandIns_Data.h"

void Replay_Construct() {}
void Replay_Destroy() {}
void Db_ConstructGlobals() {}
void Db_DestroyGlobals() {}
std::string Db_ReadSystemString(int32_t, int32_t, int32_t) { return std::string(); }
void Db_LoadAll(bool) {}
void Db_BuildNameIndex() {}
void Db_LinkAll() {}
