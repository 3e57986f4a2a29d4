// What a running game sounds like: the mixer's output pulled frame by frame from the library's
// silent output while the game runs, written as WAV.
#pragma once

#include <string>

// After the library has started: loads the MIDI library when the game asks for it, as start-up
// does, and begins keeping the mix (the output's format, 48 kHz 16-bit stereo).
void VzRunSound_Start();
// One game frame's share of the mix (the output's rate / the game's frame rate).
void VzRunSound_AfterFrame();
// Writes what was kept; false when the file cannot be written.
bool VzRunSound_Write(const std::string& path);
