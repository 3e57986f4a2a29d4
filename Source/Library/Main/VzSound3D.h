// The library's own 3D calculation and the one-volume-one-pan arithmetic.
#pragma once

namespace VuZor {

struct SOUND_LISTENER {
  float Position[3];
  float Front[3];
  float Right[3];
  float InnerAngle;  // full cone angles, radians
  float OuterAngle;
  float InnerVolume;
  float OuterVolume;
};

extern SOUND_LISTENER Sound_Listener;

// The volume factor (cone x distance) and the pan factor (-0.8 .. 0.8) of a source at position.
void Sound_Calc3D(const SOUND_LISTENER* listener, const float position[3], float radius, float* volume, float* pan);

// One volume and one pan (hundredths of a decibel) from channel volumes 0 and 1, the buffer's pan and,
// for a 3D buffer, its 3D factors.
void Sound_CalcVolumePan(const int volume[2], int bufferPan, int is3D, float volume3D, float pan3D, int* outVolume,
                         int* outPan);

}  // namespace VuZor
