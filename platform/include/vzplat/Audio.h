// The layer's sound output: the default render device through SDL audio, or a null output. Both
// ask the library for frames through one render callback; the played-sample clock counts the frames
// rendered. The null output renders only when pulled (tests and tools pull it exactly), unless it
// stands in for a missing device, when a pacing thread pulls it in real time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vzplat {

struct AudioFormat {
  uint16_t channels;
  uint32_t rate;
  uint16_t containerBits;  // 16 or 32 (or 24 for the null output)
  uint16_t validBits;
  bool isFloat;
};

// Fills count frames at data (frames of channels x containerBits / 8 bytes, zeroed beforehand).
typedef void (*AudioRenderProc)(void* user, uint8_t* data, uint32_t count);

// Selects the null output for the next opens, in the given format (null: back to the device).
void Audio_UseNullOutput(const AudioFormat* format);
// Lets the next opens use SDL's dummy driver as a device (a smoke test of the SDL path).
void Audio_AllowDummyDriver(bool allow);

// Opens the output: the selected null output, else the default device (float32 or signed 16-bit
// stereo at the device's rate), else a paced null output (float32 stereo 48 kHz) when no device
// opens. format and bufferFrames describe what opened; name (UTF-8) names it. 0, or -1.
int Audio_Open(AudioRenderProc render, void* user, AudioFormat* format, uint32_t* bufferFrames, char* name,
               size_t nameSize);
void Audio_Close();
int Audio_IsOpen();
// 1 while the open output is a null output; Audio_IsPulled: one that renders only when pulled.
int Audio_IsNull();
int Audio_IsPulled();
// The frames rendered since the open, in frames of the output rate (frequency).
int Audio_GetClock(int64_t* position, int64_t* frequency);
// Renders count frames of the null output into data (null: a scratch area): 0, or -1 when no
// null output is open or it is paced by its own thread.
int Audio_PullNull(void* data, uint32_t count);
// For the paced null output (no device): renders, from the calling thread, the 10 ms blocks due
// by the time since the open (the clock up to two blocks ahead), and from then on the output's own
// pacing thread ends: a thread that wakes every few milliseconds anyway keeps it rendered without
// wake-ups of its own. 0, or -1 when no paced null output is open.
int Audio_RenderSilenceDue();
// 1 once after a render device was added or removed since the last call.
int Audio_TakeDeviceChanged();
// Test hook: raises the device-changed flag as a device arrival would.
void Audio_SignalDeviceChanged();

}  // namespace vzplat
