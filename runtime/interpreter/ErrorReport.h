// The runtime error report: errors of a game's data during play are shown over the screen on a
// dark band with the running event's location, logged to "Game_ErrorLog.txt" and to the debug
// text, and acknowledged by the player. Nothing stops the game.
#pragma once

#include <cstdint>
#include <string>

struct Game_CommandInterpreter;

// Shows three lines (UTF-8, any may be empty); with flushSaves pending save files are written
// first. Returns once the player acknowledged the report, at once when the report is dropped
// (return to the title under way, scene state 0 or below) and early when the program ends.
void App_ShowErrorMessage(bool flushSaves, const std::string& line1, const std::string& line2,
                          const std::string& line3);
// The same for the player's own messages, sentences that name a file inside them ("The save data
// PATH is damaged ..."): the band takes only the game folder's text out of each line, wherever it
// stands, so that it shows the sentence whole with the paths below the folder.
void App_ShowErrorSentence(bool flushSaves, const std::string& line1, const std::string& line2,
                           const std::string& line3);
// The same with a caption before its line on standard error, as a message box's line has one: a
// report that is shown in a box at one moment and on the band at another reads alike.
void App_ShowCaptionedErrorMessage(const std::string& caption, bool flushSaves, const std::string& line1,
                                   const std::string& line2, const std::string& line3);

// Writes the lines to "Game_ErrorLog.txt" as a shown report writes them, for what is told in a
// message box instead (before the scene runs).
void App_LogErrorMessage(const std::string& line1, const std::string& line2, const std::string& line3);
// An error told without stopping the game: logged as a report is, and a line on standard error
// where reports are echoed there.
void App_LogErrorNotice(const std::string& line);
// A read error of the game's files told in a message box: written to the error log as a report is,
// and the box (and so its line on standard error) ends with where the log is. The box's answer.
int App_ShowErrorBox(const std::string& text, const std::string& caption, unsigned type);
// An error that may come while no scene shows reports (the start, a title reset, the end): told
// on the band while one does (its lines the player's own sentences, as App_ShowErrorSentence
// shows them), else in a message box (the lines joined), logged either way.
void App_ShowErrorAnyTime(const std::string& caption, bool flushSaves, const std::string& line1,
                          const std::string& line2, const std::string& line3);

// The location of the executing runner (or of the current location values when none executes).
std::string Interp_FormatEventLocation();

// The chain of runners from `runner`: through its callers (upward) or from the outermost caller
// down through first children. A null runner gives "".
std::string Interp_FormatCallStack(const Game_CommandInterpreter* runner, bool upward);

// What the report needs of the window, drawing, input and shell. Until services are installed
// the report only logs (and counts as acknowledged at once): tools and headless runs. The game
// installs the media library's with ErrorReport_UseScreenServices; tests install fakes, whose
// null entries do nothing.
struct ErrorReport_Services {
  int (*isClosePosted)();
  int (*maskInUse)();
  void (*setMaskEnabled)(bool enabled);
  void (*flushSaves)();
  void (*setFontName)(const char* faceUtf8);
  void (*setFontSize)(int size);
  void (*setFontType)(int type);
  void (*setFontThickness)(int thickness);
  uint32_t (*screenColor)(int red, int green, int blue);
  void (*setBlendMode)(int mode, int parameter);
  void (*drawBox)(int x1, int y1, int x2, int y2, uint32_t color, int fill);
  void (*setDrawBrightness)(int red, int green, int blue);
  int (*stringWidth)(const char* text, int byteLength);
  void (*drawString)(int x, int y, const char* text, uint32_t color);
  void (*present)();
  void (*updateDebugWindow)();
  int (*processMessages)();  // -1 when the program is ending
  void (*pollInput)();       // fills Game_InputState
  void (*handleFunctionKeys)();
  void (*waitMilliseconds)(int milliseconds);
  int (*baseFontSize)();
  // Reports of one cause repeated within a frame are shown once; at the frame's end this gets the
  // cause (the report's first two lines; "" for reports beyond the causes a frame tells apart)
  // and the line that counts them. May be null.
  void (*noteRepeats)(const char* cause, const char* note);
  int (*lineHeight)();  // the distance between the rows of the default font
};

// A frame's reports: between these, repeats of one cause are collapsed; the end logs each cause's
// count and starts anew. The frame loops bracket every frame with them.
void ErrorReport_BeginFrame();
void ErrorReport_EndFrame();

// The services in use (null: none); Set with nullptr removes them.
const ErrorReport_Services* ErrorReport_GetServices();
void ErrorReport_SetServices(const ErrorReport_Services* services);
// On: every report shown is also one line on standard error (the player's program sets it; tools
// report their own way).
void ErrorReport_EchoToStandardError(bool echo);
// Installs the services of the media library, the shell and the presentation.
void ErrorReport_UseScreenServices();
