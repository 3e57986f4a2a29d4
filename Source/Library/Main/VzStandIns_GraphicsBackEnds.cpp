// Stand-ins for the Direct3D back ends' bodies, which do not exist on this platform: each answers as
// a back end without a device. Kept in a file of their own so that a test can supply its own.
#include "Windows/VzGraphicsHw.h"

namespace VuZor {

namespace {
template <class... T>
void Ignore(const T&...) {}
}  // namespace

#define VZ_HW_BODY(result, body, params, args, none) \
  result body params {                                \
    Ignore args;                                      \
    return none;                                      \
  }
#define VZ_HW_BOTH(result, verb, body9, body11, params, args, none) \
  VZ_HW_BODY(result, Graphics_D3D9_##body9, params, args, none)     \
  VZ_HW_BODY(result, Graphics_D3D11_##body11, params, args, none)
#define VZ_HW_SHARE9(result, verb, body9, body11, params, args, none) \
  VZ_HW_BODY(result, Graphics_D3D11_##body11, params, args, none)
#define VZ_HW_SHARE11(result, verb, body9, body11, params, args, none) \
  VZ_HW_BODY(result, Graphics_D3D9_##body9, params, args, none)
#define VZ_HW_SHARE9_BUILT11(...)
#define VZ_HW_SHARE11_BUILT(...)
#define VZ_HW_BUILT(...)
#define VZ_HW_ONLY9_BUILT(...)
#define VZ_HW_ONLY11_BUILT(...)
#define VZ_HW_BUILT11 VZ_HW_SHARE11
#define VZ_HW_ONLY9(result, verb, body9, answer11, params, args, none) \
  VZ_HW_BODY(result, Graphics_D3D9_##body9, params, args, none)
#define VZ_HW_ONLY11(result, verb, body11, answer9, params, args, none) \
  VZ_HW_BODY(result, Graphics_D3D11_##body11, params, args, none)
#include "Windows/VzGraphicsHwList.h"
#undef VZ_HW_BODY
#undef VZ_HW_BOTH
#undef VZ_HW_SHARE9
#undef VZ_HW_SHARE11
#undef VZ_HW_BUILT11
#undef VZ_HW_SHARE9_BUILT11
#undef VZ_HW_SHARE11_BUILT
#undef VZ_HW_BUILT
#undef VZ_HW_ONLY9_BUILT
#undef VZ_HW_ONLY11_BUILT
#undef VZ_HW_ONLY9
#undef VZ_HW_ONLY11

}  // namespace VuZor
