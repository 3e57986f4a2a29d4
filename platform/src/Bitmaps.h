// DIB sections for DeleteObject, which serves every kind of GDI object.
#pragma once

#include "vzplat/WinTypes.h"

namespace vzplat {

// true when the object is a bitmap of this module; *result is then DeleteObject's answer.
bool Bitmap_DeleteObject(HGDIOBJ object, BOOL* result);

}  // namespace vzplat
