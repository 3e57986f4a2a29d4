// The player's and the author's keyboard tools, once per game frame: window size and full-screen
// toggles, the drawing rate, the caption's information, the cursor lock, a reset to the title,
// screenshots and, in test play, the debug text window, the picture and variable lists and a
// reload of the game's data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Runs the keys newly pressed in this frame's input record. The frame loop calls it once per
// frame after the game frame and before the frame counter.
void Debug_HandleFunctionKeys();

// The screenshot on its own (the last step of the call above): writes the PNG, shows the notice
// and waits for the player. Returns the file name written, empty when it did not run.
std::string Debug_TakeScreenshot();

// The file name of a screenshot taken at that local time.
std::string Debug_ScreenshotName(int year, int month, int day, int hour, int minute, int second);
// The lines of the notice after the screenshot `name` was written: that it was taken, the name,
// and where it went when the player's files go to a folder of their own (not the game's).
std::vector<std::string> Debug_ScreenshotNoticeLines(const std::string& name);

// What the shell's debug tools need of the window, the message pump and the clock beyond the
// window calls the system values use (SysValue_Services). The game uses the media library's;
// tests install fakes (a null entry does nothing, or reads 0).
struct Debug_Services {
  void (*setTitle)(const char* utf8);
  void (*setIcon)(int id);
  int (*processMessages)();  // -1 when the window is closing
  void (*pollInput)();
  void (*waitMilliseconds)(int milliseconds);
  void (*present)();
  int (*printScreenDown)();  // the key as the system sees it right now
  void (*localTime)(int fields[6]);  // year, month (1-12), day, hour, minute, second
  void (*openTextWindow)();
  void (*closeTextWindow)();
  void (*showPictureList)();
  void (*showVariableList)(bool resetOffset);
  void (*reloadAllGraphics)();
  void (*copyPointedText)();
  void (*reloadGameData)();  // common events, databases, tile sets and the map
};
// Null restores the library's.
void Debug_SetServices(const Debug_Services* services);
const Debug_Services& Debug_GetServices();

// The Windows-key latch and the re-entry guard back to their start (tests).
void Debug_ResetFunctionKeys();
