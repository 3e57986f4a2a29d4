/*
 * Gives -1 as the base font size and lets a transition preparation pass without effect or report.
 */
#include "StandIns_Presentation.h"

#include "StandIns_Report.h"

int SysState_BaseFontSize() { return -1; }
void Screen_PrepareTransition() {}
