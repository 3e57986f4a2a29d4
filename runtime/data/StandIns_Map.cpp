#include "StandIns_Map.h"

void CurrentMap_Construct() {}
void CurrentMap_Destroy() {}
void Player_Construct() {}
