#include "modules/ModuleTables.h"

#include "vzplat/Clipboard.h"

namespace vzplat {

// User32.dll: every function the layer implements, under its Windows name.
static const ProcEntry kProcs[] = {
    {"OpenClipboard", reinterpret_cast<void*>(&OpenClipboard)},
    {"CloseClipboard", reinterpret_cast<void*>(&CloseClipboard)},
    {"EmptyClipboard", reinterpret_cast<void*>(&EmptyClipboard)},
    {"SetClipboardData", reinterpret_cast<void*>(&SetClipboardData)},
    {"GetClipboardData", reinterpret_cast<void*>(&GetClipboardData)},
    {"IsClipboardFormatAvailable", reinterpret_cast<void*>(&IsClipboardFormatAvailable)},
};

const ModuleTable kUser32Module = {"User32.dll", kProcs, sizeof(kProcs) / sizeof(kProcs[0])};

}  // namespace vzplat
