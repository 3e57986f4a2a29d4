// The library's own 3D calculation (distance, cone and pan of a buffer against the listener) and
// the volume and pan arithmetic of an output that takes one volume and one pan per buffer.
#include <cmath>

#include "VzSound3D.h"

namespace VuZor {

namespace {

// Turns a source's place relative to the listener into a volume factor and a pan factor, then
// folds channel levels, buffer pan and those factors into one volume and one pan. Sound_Calc3D
// comes first for a 3D buffer, since its two results are inputs of Sound_CalcVolumePan. Both work
// on their arguments alone; the shared listener starts as a copy of the defaults.
const SOUND_LISTENER kDefaultListener = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0},
                                         5.0f * 3.14159265358979f / 6.0f, 11.0f * 3.14159265358979f / 6.0f, 1.0f, 0.75f};

}  // namespace

SOUND_LISTENER Sound_Listener = kDefaultListener;

void Sound_Calc3D(const SOUND_LISTENER* l, const float position[3], float radius, float* volume, float* pan) {
  float d[3] = {position[0] - l->Position[0], position[1] - l->Position[1], position[2] - l->Position[2]};
  float distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (distance < 1e-13f) distance = 1e-13f;
  // Falls in a straight line to 0 at the radius. A radius of 0 always takes the first branch,
  // because distance is at least 1e-13, so nothing divides by zero.
  float attenuation = distance > radius ? 0.0f : 1.0f - distance / radius;
  float u[3] = {d[0] / distance, d[1] / distance, d[2] / distance};
  float cosine = l->Front[0] * u[0] + l->Front[1] * u[1] + l->Front[2] * u[2];
  // Rounding can carry the product just past 1 for a source straight ahead.
  cosine = cosine > 1.0f ? 1.0f : cosine < -1.0f ? -1.0f : cosine;
  // Doubled because the cone angles are full angles: a source 90 degrees off the front gives 180,
  // between 150 and 330, so the default cone factor is 1 - 0.25 / 6, about 0.958.
  float angle = 2.0f * std::acos(cosine);
  float cone;
  if (angle < l->InnerAngle) cone = l->InnerVolume;
  else if (angle > l->OuterAngle) cone = l->OuterVolume;
  else
    cone = l->InnerVolume +
           (angle - l->InnerAngle) / (l->OuterAngle - l->InnerAngle) * (l->OuterVolume - l->InnerVolume);
  *volume = cone * attenuation;
  float p = l->Right[0] * u[0] + l->Right[1] * u[1] + l->Right[2] * u[2];
  *pan = p > 0.8f ? 0.8f : p < -0.8f ? -0.8f : p;
}

void Sound_CalcVolumePan(const int volume[2], int bufferPan, int is3D, float volume3D, float pan3D, int* outVolume,
                         int* outPan) {
  int level[2];
  if (!is3D) {
    level[0] = level[1] = volume[0];
  } else {
    double gain[2] = {std::pow(10.0, volume[0] / 2000.0), std::pow(10.0, volume[1] / 2000.0)};
    if (pan3D < 0) gain[0] *= 1.0 + pan3D;
    if (pan3D > 0) gain[1] *= 1.0 - pan3D;
    for (int i = 0; i < 2; ++i) {
      double g = gain[i] * volume3D;
      double db = g > 0 ? 100.0 * 20.0 * std::log10(g) : -3.4028235e38;
      level[i] = db < -10000.0 ? -10000 : db > 0.0 ? 0 : static_cast<int>(db);
    }
  }
  int vl = (level[0] < -10000 ? -10000 : level[0] > 0 ? 0 : level[0]) + 10000;
  int vr = (level[1] < -10000 ? -10000 : level[1] > 0 ? 0 : level[1]) + 10000;
  // At full volume a pan of 5000 gives left 5000 and right 10000, which come out as volume 0 and
  // pan 5000.
  int leftWeight = bufferPan >= 0 ? 10000 - bufferPan : 10000;
  int rightWeight = bufferPan >= 0 ? 10000 : 10000 + bufferPan;
  int left = vl * leftWeight / 10000, right = vr * rightWeight / 10000;
  if (left > right) {
    *outPan = -10000 - static_cast<int>(-10000.0f / static_cast<float>(left) * static_cast<float>(right));
    *outVolume = left - 10000;
  } else if (left < right) {
    *outPan = 10000 - static_cast<int>(10000.0f / static_cast<float>(right) * static_cast<float>(left));
    *outVolume = right - 10000;
  } else {
    *outPan = 0;
    *outVolume = left - 10000;
  }
}

}  // namespace VuZor
