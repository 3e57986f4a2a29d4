// What the Direct3D 9 model files share among themselves.
#pragma once

#include "ZaDezoz.h"

namespace VuZor {

// Pixel register 22 of layer 0: the model's multiply-alpha-into-colour flag and the front's additive tint
// (the front's own tint setter writes the register with the flag cleared).
void Model_D3D9_WriteTintRegister(const MDL_MODEL* model);

}  // namespace VuZor
