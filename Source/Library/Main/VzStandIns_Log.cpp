// Neutral stand-ins; see VzStandIns_Log.h.
#include "VzStandIns_Log.h"

namespace VuZor {

int Log_AddText(const char*) { return 0; }
int Log_AddTextUtf16(const char16_t*) { return 0; }
int Log_AddFormatUtf16(const char16_t*, ...) { return 0; }

// Answers -1 where the log calls answer 0, and leaves the request untouched.
int ASyncLoad_RequestMainThread(ASYNCLOAD_MAIN_REQUEST*) { return -1; }

}  // namespace VuZor
