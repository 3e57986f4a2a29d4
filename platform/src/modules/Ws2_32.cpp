#include "modules/ModuleTables.h"
#include "vzplat/WinSock.h"

namespace vzplat {

// ws2_32.dll: the socket calls of the network handles.
static const ProcEntry kProcs[] = {
    VZ_PROC(WSAGetLastError), VZ_PROC(WSACleanup), VZ_PROC(WSAAsyncSelect), VZ_PROC(accept),
    VZ_PROC(recv),            VZ_PROC(send),       VZ_PROC(closesocket),
};

const ModuleTable kWs2_32Module = {"ws2_32.dll", kProcs, sizeof(kProcs) / sizeof(kProcs[0])};

}  // namespace vzplat
