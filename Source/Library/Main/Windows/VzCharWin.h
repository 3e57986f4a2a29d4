// The Windows calls of the character-code module: code-page conversion for the code-page tables,
// the OEM code page and the current folder, all through the Windows function table.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VuZor {

// Converts one zero-terminated code-page text with invalid characters rejected; returns the UTF-16
// units written including the terminator, 0 when the text is invalid or the function is missing.
int CharWin_CodePageToUtf16(int codePage, const char* text, char16_t* out, int outUnits);
// The system's OEM code page; 0 when the function is missing.
unsigned CharWin_GetOEMCP();
// 0 or -1.
int CharWin_SetCurrentDirectory(const char16_t* path);
// The folder as UTF-16 into out (outUnits units, terminated); the length, 0 on failure.
unsigned CharWin_GetCurrentDirectory(char16_t* out, unsigned outUnits);

}  // namespace VuZor
