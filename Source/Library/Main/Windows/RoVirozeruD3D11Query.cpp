// The device query on its own, so that a test's recording back end can answer it instead.
#include "RoVirozeruD3D11.h"

namespace VuZor {

int Graphics_D3D11_HasDevice() { return D3D11Platform.Device ? 1 : 0; }

}  // namespace VuZor
