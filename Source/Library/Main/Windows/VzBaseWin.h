// Clipboard text through the Windows function table, with the main window as the clipboard owner.
#pragma once

namespace VuZor {

// Null buffer: the size in bytes of the clipboard's text block plus 1; else copies the text and
// returns 0. -1 when the clipboard cannot be opened or holds no Unicode text.
int System_GetClipboardText(char16_t* buffer);
// Puts the text on the clipboard as Unicode text. Returns 0.
int System_SetClipboardText(const char16_t* text);

}  // namespace VuZor
