#include "StandIns_Map.h"

#include "StandIns_Report.h"

bool MapDraw_HasFogLayer() { return false; }
bool MapDraw_HasPanoramaLayer() { return false; }
void MapDraw_ChangeFog() { RtStandIns_Report("MapDraw_ChangeFog()"); }
void MapDraw_ChangePanorama() { RtStandIns_Report("MapDraw_ChangePanorama()"); }
