/*
 * Both calls do no work, keep no state and return 0.
 */
#include "VzStandIns_BaseImage.h"

namespace VuZor {

int BaseImage_InitWIC() { return 0; }
int BaseImage_TermWIC() { return 0; }

}  // namespace VuZor
