/*
 * Builds the gdi32.dll table that pairs function names with addresses, covering device contexts,
 * bitmaps, drawing and font resources. The entry array is static to its file, so Modules.cpp
 * reaches it through kGdi32Module.
 */
#include "modules/ModuleTables.h"

#include "vzplat/Fonts.h"
#include "vzplat/Present.h"
#include "vzplat/WinBitmap.h"
#include "vzplat/WinUser.h"

namespace vzplat {

// gdi32.dll: every function the layer implements, under its Windows name.
static const ProcEntry kProcs[] = {
    {"GetDeviceCaps", reinterpret_cast<void*>(&GetDeviceCaps)},
    {"GetStockObject", reinterpret_cast<void*>(&GetStockObject)},
    {"CreateSolidBrush", reinterpret_cast<void*>(&CreateSolidBrush)},
    {"DeleteObject", reinterpret_cast<void*>(&DeleteObject)},
    {"CreateCompatibleDC", reinterpret_cast<void*>(&CreateCompatibleDC)},
    {"DeleteDC", reinterpret_cast<void*>(&DeleteDC)},
    {"CreateDCW", reinterpret_cast<void*>(&CreateDCW)},
    {"CreateDIBSection", reinterpret_cast<void*>(&CreateDIBSection)},
    {"SelectObject", reinterpret_cast<void*>(&SelectObject)},
    {"GetObjectW", reinterpret_cast<void*>(&GetObjectW)},
    {"SetDIBitsToDevice", reinterpret_cast<void*>(&SetDIBitsToDevice)},
    {"StretchDIBits", reinterpret_cast<void*>(&StretchDIBits)},
    {"Rectangle", reinterpret_cast<void*>(&Rectangle)},
    {"AddFontResourceExW", reinterpret_cast<void*>(&AddFontResourceExW)},
    {"RemoveFontResourceExW", reinterpret_cast<void*>(&RemoveFontResourceExW)},
};

// The count is derived from the array, so a new entry needs no second edit. With the fifteen
// entries above, the total size divided by the size of one gives 15.
const ModuleTable kGdi32Module = {"gdi32.dll", kProcs, sizeof(kProcs) / sizeof(kProcs[0])};

}  // namespace vzplat
