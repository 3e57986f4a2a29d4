// The library's log: "Log.txt" in the folder current at its first use, UTF-8 with a byte-order mark,
// each line stamped with the milliseconds since the log opened and indented by the nesting level,
// CR LF line ends. Beside it the on-screen log that the presentation draws while it holds lines.
//
// Writers return 0, or -1 on failure; those with an error code return -1 when the code is not 0.
#pragma once

#include <cstddef>

namespace VuZor {

#define LOG_FILE_NAME u"Log.txt"
#define LOG_FOLDER_BYTES 3072
#define SCREEN_LOG_LINES 80
#define SCREEN_LOG_LINE_CHARS 255

int Log_AddText(const char* text);        // the library's char format
int Log_AddTextAnsi(const char* text);    // code page 932
int Log_AddTextUtf16(const char16_t* text);
int Log_AddTextWide(const char16_t* text);  // the library's wide format
int Log_AddTextWithErrorCode(int errorCode, const char16_t* text);  // UTF-16
int Log_AddTextFail(const char* text);    // logs, then returns -1
// printf-style; each appends "\n".
int Log_AddFormatAnsi(const char* format, ...);
int Log_AddFormatUtf16(const char16_t* format, ...);
int Log_AddFormatLine(const char16_t* format, ...);  // wide format
int Log_AddFormatWithErrorCode(int errorCode, const char16_t* format, ...);

// The one writer behind all of the above: text in the wide format.
int Log_Write(int errorCode, const char16_t* text);

int Log_Indent();
int Log_Unindent();
// outputOn 0 turns the log off (nothing written, no file created); any other value turns it on.
int Log_SetLogDisabled(int outputOn);
int Log_OpenFile();
int Log_CloseFile();
// Folder (fixed at first use) + separator + "Log.txt", in the wide format; size in bytes.
int Log_GetFilePath(char16_t* buffer, size_t bufferSize);
// The log's folder from now on, in place of the folder current at its first use: a program that
// never changes its current folder names the folder it writes to. Empty: that rule again. Another
// folder than the log's so far starts a new "Log.txt" there at the next line. -1 for a folder
// longer than the log keeps.
int Log_SetFolder(const char16_t* folder);

// Windows side (VzLogWin).
int Log_CreateFile(const char16_t* path);
int Log_AppendToFile(const char16_t* path, const char16_t* line);

// On-screen log.
int Log_InitScreenLog();
int Log_IsScreenReady();
int Log_GetScreenLogState();  // the line count; drawn only while not 0
int Log_CreateScreenLogFont();
int Log_DrawScreenLog();
int Log_EndScreenLog();

}  // namespace VuZor
