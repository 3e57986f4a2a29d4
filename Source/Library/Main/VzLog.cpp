// The library's log: "Log.txt" with stamps and indents, and the on-screen log.
#include "VzLog.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzChar.h"
#include "VzFile.h"
#include "VzFont.h"
#include "VzLogListener.h"
#include "VzMemory.h"
#include "VzSystemWin.h"
#include "VzThread.h"
#include "VzWindowPublic.h"
#include "Windows/VzGraphicsHw.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>

namespace VuZor {

namespace {

// Turns text in several character formats into stamped, indented lines of a log file, and
// separately draws a grid of coloured text on the screen. The text and format writers end in
// Log_Write, mostly by way of WriteConverted; it shows the text to the listener, opens the log
// when needed, and builds and appends the line under g_log.lock. Opening, closing and changing the
// folder are serialised by g_openMutex, while the open flag tells writers that g_log.lock exists.
// The on-screen half keeps its own state in g_screen, which must be initialised before drawing;
// Log_DrawScreenLog sees to that itself.
const char kModule[] = "VzLog";

// File log. The disabled flag, the indent level and the open flag are read without the lock.
struct LogState {
  // Zero from static initialisation, so the log is on until Log_SetLogDisabled(0) is called.
  std::atomic<int> disabled;
  std::atomic<int> open;
  std::atomic<int> indent;
  // Exists only while open is set: Log_OpenFile initialises it and Log_CloseFile deletes it.
  CRITSECT lock;
  // While set, the next text gets neither stamp nor indent, so a line can be written in several
  // pieces.
  int continuation;  // the last text did not end with a line feed
  int startTime;
};
LogState g_log;
std::atomic<LogListener> g_logListener{nullptr};
void* g_logListenerUser = nullptr;

// Kept for the whole process: the folder is fixed at the first use, and once this run has created
// "Log.txt", opening the log again (after it was closed) appends instead of wiping the run's lines.
char16_t g_logFolder[LOG_FOLDER_BYTES / sizeof(char16_t)];
// Survives Log_CloseFile; only Log_SetFolder clears it, which makes the next opening create the
// file anew.
int g_logFileCreated;
// Recursive because Log_SetFolder holds it while calling Log_CloseFile, which takes it again.
std::recursive_mutex g_openMutex;

// On-screen log.
struct ScreenLogState {
  int started;
  int fontSize;
  int fontHandle;  // -1 none, -2 creation failed
  // 1 asks Log_CreateScreenLogFont to make the font at the next draw.
  int createFont;  // also the font handle's deleted-flag int
  int lineCount;
  int tabWidth;
  int line;
  int column;
  // The extra unit of each row keeps room for the terminating zero that the drawing loop stops at.
  char16_t text[SCREEN_LOG_LINES][SCREEN_LOG_LINE_CHARS + 1];
  uint32_t color[SCREEN_LOG_LINES][SCREEN_LOG_LINE_CHARS + 1][2];  // colour, edge colour
};
ScreenLogState g_screen = {0, 16, -1, 1, 0, 4, 0, 0, {}, {}};

size_t Length16(const char16_t* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// Converts text of the given format to the wide format and writes it. Short texts convert on the
// stack; longer ones get a buffer of the size the conversion reports.
int WriteConverted(int errorCode, const void* text, int format) {
  if (!text) return errorCode != 0 ? -1 : 0;
  int wide = Char_GetCurrentWideFormat();
  if (format == wide) return Log_Write(errorCode, static_cast<const char16_t*>(text));
  char16_t local[512];
  // With no buffer this call only measures; sizes here are bytes, so texts needing up to 1024
  // bytes fit the 512 units of local.
  int needed = Char_ConvertString(text, -1, format, nullptr, 0x7fffffff, wide);
  if (needed <= 0) return errorCode != 0 ? -1 : 0;
  char16_t* buffer = local;
  if (static_cast<size_t>(needed) > sizeof(local)) {
    buffer = static_cast<char16_t*>(Memory_Alloc(needed + 16, kModule, __LINE__));
    if (!buffer) return -1;
  }
  Char_ConvertString(text, -1, format, buffer, buffer == local ? sizeof(local) : needed + 16, wide);
  int r = Log_Write(errorCode, buffer);
  // Freed only after Log_Write has returned, since the listener and the line builder read the text
  // from it.
  if (buffer != local) Memory_Free(buffer);
  return r;
}

// Formats a UTF-16 format text into 1024 units with a line feed after it.
void FormatUtf16Line(char16_t* buffer, const char16_t* format, va_list args) {
  int n = Char_VFormat(CHAR_CODE_FORMAT_UTF16LE, 1, Char_GetCurrentCharFormat(), Char_GetCurrentWideFormat(), buffer,
                       1023, format, args);
  // A failed format leaves an empty line, not an index before the buffer. The limit of 1023 leaves
  // two units in the callers' 1025 for the line feed and the zero.
  if (n < 0) n = 0;
  buffer[n] = u'\n';
  buffer[n + 1] = 0;
}

// Writes the digits without a terminator and returns their count. They come out lowest first and
// are copied back reversed: 305 yields 5, 0, 3 and is stored as "305". The do-while makes 0 give
// one digit.
int PutDecimal(char16_t* out, int value) {
  char16_t digits[12];
  int n = 0;
  unsigned v = static_cast<unsigned>(value);
  do {
    digits[n++] = static_cast<char16_t>(u'0' + v % 10);
    v /= 10;
  } while (v);
  for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  return n;
}

}  // namespace

int Log_AddText(const char* text) { return WriteConverted(0, text, Char_GetCurrentCharFormat()); }

int Log_AddTextAnsi(const char* text) { return WriteConverted(0, text, CHAR_CODE_FORMAT_SHIFTJIS); }

int Log_AddTextUtf16(const char16_t* text) { return WriteConverted(0, text, CHAR_CODE_FORMAT_UTF16LE); }

int Log_AddTextWide(const char16_t* text) { return WriteConverted(0, text, Char_GetCurrentWideFormat()); }

int Log_AddTextWithErrorCode(int errorCode, const char16_t* text) {
  return WriteConverted(errorCode, text, CHAR_CODE_FORMAT_UTF16LE);
}

// Lets a failing function log its reason and return -1 in a single statement.
int Log_AddTextFail(const char* text) {
  Log_AddText(text);
  return -1;
}

// Formats in code page 932 on the stack, then takes the converting path of Log_AddTextAnsi. The
// limit of 2048 leaves two bytes for the line feed and the zero.
int Log_AddFormatAnsi(const char* format, ...) {
  char buffer[2048 + 2];
  va_list args;
  va_start(args, format);
  int n = Char_VFormat(CHAR_CODE_FORMAT_SHIFTJIS, 0, CHAR_CODE_FORMAT_SHIFTJIS, Char_GetCurrentWideFormat(), buffer,
                       2048, format, args);
  va_end(args);
  if (n < 0) n = 0;
  buffer[n] = '\n';
  buffer[n + 1] = 0;
  return Log_AddTextAnsi(buffer);
}

int Log_AddFormatUtf16(const char16_t* format, ...) {
  char16_t buffer[1024 + 1];
  va_list args;
  va_start(args, format);
  FormatUtf16Line(buffer, format, args);
  va_end(args);
  return Log_AddTextUtf16(buffer);
}

// Formats directly in the wide format, so it calls Log_Write without a conversion.
int Log_AddFormatLine(const char16_t* format, ...) {
  char16_t buffer[2048 + 2];
  va_list args;
  va_start(args, format);
  int wide = Char_GetCurrentWideFormat();
  int n = Char_VFormat(wide, 1, Char_GetCurrentCharFormat(), wide, buffer, 2048, format, args);
  va_end(args);
  if (n < 0) n = 0;
  buffer[n] = u'\n';
  buffer[n + 1] = 0;
  return Log_Write(0, buffer);
}

int Log_AddFormatWithErrorCode(int errorCode, const char16_t* format, ...) {
  char16_t buffer[1024 + 1];
  va_list args;
  va_start(args, format);
  FormatUtf16Line(buffer, format, args);
  va_end(args);
  return Log_AddTextWithErrorCode(errorCode, buffer);
}

void Log_SetListener(LogListener listener, void* user) {
  // The listener is cleared before its user pointer changes and stored last, so a writer loading
  // it in between finds none and skips the call.
  g_logListener.store(nullptr);
  g_logListenerUser = user;
  g_logListener.store(listener);
}

int Log_Write(int errorCode, const char16_t* text) {
  const int result = errorCode != 0 ? -1 : 0;
  // Comes before the disabled check, so the listener also sees texts while the file log is off,
  // and before the lock, so it does not run inside g_log.lock.
  if (LogListener listener = g_logListener.load(); listener && text) listener(text, g_logListenerUser);
  if (g_log.disabled) return result;
  // Opening must precede entering the lock, because Log_OpenFile is what initialises it. A null
  // text still opens the log but writes no line.
  if (!g_log.open && Log_OpenFile() < 0) return -1;
  if (!text) return result;

  Thread_CritSectEnter(&g_log.lock, kModule, __LINE__);
  const size_t length = Length16(text);
  const int indent = g_log.indent;
  // Worst case: each unit is a line feed that grows to two, plus the tabs. The 16 covers up to ten
  // digits of the stamp, the colon and the terminating zero.
  const size_t units = static_cast<size_t>(indent) + length * 2 + 16;
  char16_t local[1024];
  char16_t* line = local;
  if (units > 1023) {
    line = static_cast<char16_t*>(Memory_Alloc(units * sizeof(char16_t), kModule, __LINE__));
    if (!line) {
      Thread_CritSectLeave(&g_log.lock);
      return -1;
    }
  }

  size_t pos = 0;
  if (!g_log.continuation) {
    // The mask clears the sign bit, so the stamp is at most 2147483647, which is ten digits.
    int elapsed = (System_GetMillisecondCount() - g_log.startTime) & 0x7FFFFFFF;
    pos += PutDecimal(line, elapsed);
    line[pos++] = u':';
    for (int i = 0; i < indent; ++i) line[pos++] = u'\t';
  }
  // Lone line feeds become CR LF up to the first line feed that already has its CR; the rest is
  // taken as it is.
  bool converting = true;
  for (size_t i = 0; i < length; ++i) {
    char16_t c = text[i];
    if (converting && c == u'\n') {
      // For "a\nb\r\nc\n" the first line feed gains a CR, the second already has one and ends the
      // conversion, and the third is written bare. A line feed at index 0 gains a CR, as there is
      // no unit before it to look at.
      if (i == 0 || text[i - 1] != u'\r')
        line[pos++] = u'\r';
      else
        converting = false;
    }
    line[pos++] = c;
  }
  line[pos] = 0;
  // An empty text leaves this set, whether it wrote only a stamp or nothing, so the next text
  // continues the same line.
  g_log.continuation = !(pos > 0 && line[pos - 1] == u'\n');

  // 1552 units: the longest folder of 1535, a separator, the 7 of "Log.txt" and the zero fit
  // uncut.
  char16_t path[LOG_FOLDER_BYTES / sizeof(char16_t) + 16];
  Log_GetFilePath(path, sizeof(path));
  Log_AppendToFile(path, line);

  if (line != local) Memory_Free(line);
  Thread_CritSectLeave(&g_log.lock);
  return result;
}

// Takes effect on the next line that starts with a stamp. Opening the log resets the level to 0,
// so indents made before that are lost.
int Log_Indent() {
  g_log.indent++;
  return 0;
}

int Log_Unindent() {
  int level = g_log.indent;
  // A failed exchange reloads level and tries again, so concurrent calls each take off one step
  // and the level does not drop below 0.
  while (level > 0 && !g_log.indent.compare_exchange_weak(level, level - 1)) {
  }
  return 0;
}

int Log_SetLogDisabled(int outputOn) {
  g_log.disabled = outputOn == 0 ? 1 : 0;
  return 0;
}

int Log_OpenFile() {
  if (g_log.open || g_log.disabled) return 0;
  std::lock_guard<std::recursive_mutex> guard(g_openMutex);
  // Checked again under the mutex, since another thread may have opened the log while this one
  // waited; a second pass would initialise a lock already in use.
  if (g_log.open) return 0;
  char16_t path[LOG_FOLDER_BYTES / sizeof(char16_t) + 16];
  Log_GetFilePath(path, sizeof(path));
  Thread_CritSectInit(&g_log.lock);
  if (!g_logFileCreated) {
    Log_CreateFile(path);
    g_logFileCreated = 1;
  }
  g_log.indent = 0;
  g_log.continuation = 0;
  g_log.startTime = System_GetMillisecondCount();
  // Set last: a writer that sees it enters g_log.lock at once, so the lock and the start time must
  // be ready.
  g_log.open = 1;
  return 0;
}

// Closing is not final: the next text written while the log is on opens it again, appends to the
// same file and counts its stamps from zero.
int Log_CloseFile() {
  std::lock_guard<std::recursive_mutex> guard(g_openMutex);
  if (!g_log.open) return 0;
  // Cleared before the lock is deleted, so a writer checking it from then on goes to Log_OpenFile
  // and waits there for the mutex.
  g_log.open = 0;
  Thread_CritSectDelete(&g_log.lock);
  return 0;
}

int Log_GetFilePath(char16_t* buffer, size_t bufferSize) {
  const size_t capacity = bufferSize / sizeof(char16_t);
  if (!buffer || capacity == 0) return -1;
  // Asked for only while the folder is empty, so a later change of the current folder does not
  // move the log.
  if (g_logFolder[0] == 0) File_StreamGetDir(g_logFolder, sizeof(g_logFolder));
  g_logFolder[sizeof(g_logFolder) / sizeof(g_logFolder[0]) - 1] = 0;
  size_t pos = 0;
  // A path too long for the buffer is cut, not refused; pos + 1 keeps a unit for the zero.
  // "C:\Game" gives "C:\Game\Log.txt", and an empty folder gives just "Log.txt".
  for (size_t i = 0; g_logFolder[i] && pos + 1 < capacity; ++i) buffer[pos++] = g_logFolder[i];
  if (pos > 0 && buffer[pos - 1] != u'\\' && buffer[pos - 1] != u'/' && pos + 1 < capacity) buffer[pos++] = u'\\';
  for (const char16_t* n = LOG_FILE_NAME; *n && pos + 1 < capacity; ++n) buffer[pos++] = *n;
  buffer[pos] = 0;
  return 0;
}

int Log_SetFolder(const char16_t* folder) {
  constexpr size_t capacity = sizeof(g_logFolder) / sizeof(g_logFolder[0]);
  const size_t length = folder ? Length16(folder) : 0;
  if (length >= capacity) return -1;
  std::lock_guard<std::recursive_mutex> guard(g_openMutex);
  // Compares unit by unit, so another letter case or a trailing separator counts as a different
  // folder. The same folder leaves the open log and its file alone.
  if (Length16(g_logFolder) == length && std::equal(g_logFolder, g_logFolder + length, folder)) return 0;
  Log_CloseFile();
  std::copy(folder, folder + length, g_logFolder);
  g_logFolder[length] = 0;
  g_logFileCreated = 0;
  return 0;
}

// ---- On-screen log --------------------------------------------------------------------------------

int Log_InitScreenLog() {
  if (!Log_IsScreenReady()) return -1;
  // Repeated calls keep the text and the font; only the first call, or one after Log_EndScreenLog,
  // resets them.
  if (!g_screen.started) {
    g_screen.started = 1;
    g_screen.fontSize = 16;
    g_screen.fontHandle = -1;
    g_screen.createFont = 1;
    g_screen.lineCount = 0;
    g_screen.tabWidth = 4;
    g_screen.line = 0;
    g_screen.column = 0;
    std::memset(g_screen.text, 0, sizeof(g_screen.text));
    std::memset(g_screen.color, 0, sizeof(g_screen.color));
  }
  return 0;
}

int Log_IsScreenReady() {
  if (!Window_GetMainWindowHandle()) return 0;
  switch (Graphics_GetApiType()) {
    case 0:
    case 1:
      return GraphicsHw_GetDirectDraw() ? 1 : 0;
    case 2:
      return Graphics_D3D11_HasDevice() ? 1 : 0;
    default:
      return 0;
  }
}

int Log_GetScreenLogState() { return g_screen.lineCount; }

int Log_CreateScreenLogFont() {
  if (!g_screen.createFont) return 0;
  FONT_CREATE_PARAMS params;
  Font_InitCreateParams(&params);
  int font = Font_Create(&params, nullptr, 16, 4, VZ_FONTTYPE_EDGE, -1, -1, 0, -1, 0);
  if (font < 0) {
    // A failure also clears createFont below, so creation is not tried again for each frame.
    // Drawing goes on with the negative handle.
    g_screen.fontHandle = -2;
  } else {
    g_screen.fontHandle = font;
    // Ties the flag to the font's deletion, so a font deleted elsewhere can be made again at the
    // next draw.
    Font_SetDeleteNotify(font, &g_screen.createFont);
  }
  g_screen.createFont = 0;
  return 0;
}

int Log_DrawScreenLog() {
  if (!g_screen.started && Log_InitScreenLog() < 0) return -1;
  RECT_I area;
  Graphics_GetDrawArea(&area);
  // An empty draw area is replaced by the configured screen size, starting at 0, 0.
  if (area.right <= area.left || area.bottom <= area.top) {
    int w = 0, h = 0;
    Graphics_GetConfiguredScreenSize(&w, &h);
    area.left = area.top = 0;
    area.right = w;
    area.bottom = h;
  }
  Log_CreateScreenLogFont();
  int lineHeight = g_screen.fontHandle >= 0 ? Font_GetSize(g_screen.fontHandle) : -1;
  // Keeps the divisor below positive when there is no usable font size. With 16, an area 480 high
  // shows 30 lines; one 1440 high would hold 90 and is capped at 80.
  if (lineHeight <= 0) lineHeight = g_screen.fontSize;
  int lines = (area.bottom - area.top) / lineHeight;
  if (lines > SCREEN_LOG_LINES) lines = SCREEN_LOG_LINES;
  for (int i = 0; i < lines; ++i) {
    const char16_t* text = g_screen.text[i];
    const uint32_t(*color)[2] = g_screen.color[i];
    int x = area.left;
    int y = area.top + i * lineHeight;
    // Splits the row into runs of equal colour and edge colour, one draw call per run. Four
    // characters coloured A A B B give runs 0 to 2 and 2 to 4. Starting end at start + 1 makes
    // each pass advance.
    for (int start = 0; text[start];) {
      int end = start + 1;
      while (text[end] && color[end][0] == color[start][0] && color[end][1] == color[start][1]) ++end;
      int run = end - start;
      Font_DrawStringWide(x, y, text + start, run, color[start][0], g_screen.fontHandle, color[start][1], 0);
      // Measured with the font used for drawing, so the next run starts where this one ends.
      x += Font_GetStringWidthWide(text + start, 0, run, g_screen.fontHandle, 0);
      start = end;
    }
  }
  return 0;
}

int Log_EndScreenLog() {
  if (!g_screen.started) return 0;
  if (g_screen.fontHandle >= 0) Font_DeleteHandle(g_screen.fontHandle);
  g_screen.fontHandle = -1;
  // Set after the deletion, so the next start of the screen log makes a new font, also when the
  // last creation had failed.
  g_screen.createFont = 1;
  g_screen.started = 0;
  return 0;
}

}  // namespace VuZor
