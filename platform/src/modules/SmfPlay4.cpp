/*
 * Builds the SmfPlay4.dll table of MIDI player calls: device, playlist, playback control,
 * rendering and sound sources. Calls such as SMP4AddDlsW and SMP4AddDlsA are separate entries, one
 * for each text form.
 */
#include "modules/ModuleTables.h"

#include "vzplat/Midi.h"

namespace vzplat {

// SmfPlay4.dll: the outside MIDI player library, over FluidSynth.
static const ProcEntry kProcs[] = {
    VZ_PROC(SMP4OpenDevice),        VZ_PROC(SMP4CloseDevice),       VZ_PROC(SMP4AddDlsW),
    VZ_PROC(SMP4AddDlsA),           VZ_PROC(SMP4Play),              VZ_PROC(SMP4Stop),
    VZ_PROC(SMP4Pause),             VZ_PROC(SMP4Restart),           VZ_PROC(SMP4SetMasterTempo),
    VZ_PROC(SMP4SetMasterVolume),   VZ_PROC(SMP4SetMasterPitch),    VZ_PROC(SMP4GetPlayerStatus),
    VZ_PROC(SMP4AddListFromFileW),  VZ_PROC(SMP4AddListFromFileA),  VZ_PROC(SMP4AddListFromMemory),
    VZ_PROC(SMP4DeleteListItem),    VZ_PROC(SMP4ClearList),         VZ_PROC(SMP4EnumList),
    VZ_PROC(SMP4GetSmfInformation), VZ_PROC(SMP4SetOutputRate),     VZ_PROC(SMP4Render),
    VZ_PROC(SMP4PrepareDevice),     VZ_PROC(SMP4TakeSoundFontFailure), VZ_PROC(SMP4SetMemoryAccount),
};

// The count follows the array, so adding a call above needs no other edit here.
const ModuleTable kSmfPlay4Module = {"SmfPlay4.dll", kProcs, sizeof(kProcs) / sizeof(kProcs[0])};

}  // namespace vzplat
