/*
 * Keeps one hook for the program; setting another replaces it, and with null a report is dropped.
 */
#include "StandIns_Report.h"

namespace {
RtStandIns_Hook g_hook = nullptr;
}  // namespace

void RtStandIns_SetHook(RtStandIns_Hook hook) { g_hook = hook; }

void RtStandIns_Report(const std::string& call) {
  if (g_hook) g_hook(call);
}
