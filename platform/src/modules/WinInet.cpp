#include "modules/ModuleTables.h"
#include "vzplat/WinInet.h"

namespace vzplat {

// wininet.dll: the HTTP client calls of the download worker.
static const ProcEntry kProcs[] = {
    VZ_PROC(InternetOpenA),    VZ_PROC(InternetCrackUrlA), VZ_PROC(InternetConnectA), VZ_PROC(HttpOpenRequestA),
    VZ_PROC(HttpSendRequestA), VZ_PROC(HttpQueryInfoA),    VZ_PROC(InternetReadFile), VZ_PROC(InternetCloseHandle),
};

const ModuleTable kWinInetModule = {"wininet.dll", kProcs, sizeof(kProcs) / sizeof(kProcs[0])};

}  // namespace vzplat
