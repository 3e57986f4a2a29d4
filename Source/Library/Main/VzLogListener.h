// A listener of the library's log for the tools: it sees every text written, also while the log is
// off, on the writer's thread, so a tool can show the reasons of failed calls. nullptr removes it.
#pragma once

namespace VuZor {

using LogListener = void (*)(const char16_t* text, void* user);
void Log_SetListener(LogListener listener, void* user);

}  // namespace VuZor
