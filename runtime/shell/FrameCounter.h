// How fast the game runs, and what the window caption shows of it: the frame counter with the
// play clock (once per game frame) and the status line (once per drawn frame), which keeps the
// caption in the form the caption mode asks for, shows a notice after the window's scale changed,
// draws the replay clock and, in test play while F8 is held, an overlay of debug data.
#pragma once

#include <cstdint>
#include <string>

// Counts a game frame (with counted false only reads) and advances the play clock; returns the
// internal frame rate, the frames of the last two completed half seconds.
int32_t Debug_CountFrame(bool counted);
// Once per drawn frame, near the end of the frame's drawing.
void Debug_DrawStatus();

// The update-time text of the detailed caption for a time in microseconds: "16.0ms||||..." .
std::string Debug_UpdateTimeText(int64_t microseconds);
// The replay clock's text for a frame count: hours, minutes and seconds at 60 frames a second.
std::string Debug_ReplayClockText(int32_t frames);

// Both routines' own memory back to a fresh process (tests).
void Debug_ResetFrameCounter();
