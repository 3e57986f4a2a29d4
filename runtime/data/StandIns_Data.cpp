#include "StandIns_Data.h"

void Replay_Construct() {}
void Replay_Destroy() {}
void Db_ConstructGlobals() {}
void Db_DestroyGlobals() {}
void CommonEvent_ConstructTable() {}
void CommonEvent_DestroyTable() {}
std::string Db_ReadSystemString(int32_t, int32_t, int32_t) { return std::string(); }
