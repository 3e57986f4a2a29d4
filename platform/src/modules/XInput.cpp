#include "modules/ModuleTables.h"
#include "vzplat/WinInput.h"

namespace vzplat {

// xinput1_4.dll (and the older names the library tries after it): game controllers.
static const ProcEntry kProcs[] = {
    VZ_PROC(XInputGetState),
    VZ_PROC(XInputSetState),
};

const ModuleTable kXInputModule = {"xinput1_4.dll", kProcs, sizeof(kProcs) / sizeof(kProcs[0])};

// Imm32.dll: the desktop's input method.
static const ProcEntry kImmProcs[] = {
    VZ_PROC(ImmGetContext),           VZ_PROC(ImmReleaseContext),    VZ_PROC(ImmAssociateContext),
    VZ_PROC(ImmGetCompositionStringW), VZ_PROC(ImmSetCompositionStringW), VZ_PROC(ImmGetCandidateListW),
    VZ_PROC(ImmGetCandidateListCountW), VZ_PROC(ImmNotifyIME),     VZ_PROC(ImmGetOpenStatus),
    VZ_PROC(ImmSetOpenStatus),        VZ_PROC(ImmGetConversionStatus),
};

const ModuleTable kImm32Module = {"Imm32.dll", kImmProcs, sizeof(kImmProcs) / sizeof(kImmProcs[0])};

}  // namespace vzplat
