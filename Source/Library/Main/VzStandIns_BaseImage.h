// Stand-ins for the image module's Windows Imaging Component decoder, which the module's start and
// end call before that decoder exists. Each does nothing and returns its neutral result; the
// decoder's module replaces this file.
#pragma once

namespace VuZor {

int BaseImage_InitWIC();  // 0; the WIC-ready flag stays 0, so no WIC loader is offered
int BaseImage_TermWIC();

}  // namespace VuZor
