// The text-input module's side of the window procedure: the input method's six messages.
#pragma once

#include "VzWinAPI.h"

namespace VuZor {

// The result the window procedure returns for WM_IME_STARTCOMPOSITION, WM_IME_ENDCOMPOSITION,
// WM_IME_COMPOSITION, WM_IME_SETCONTEXT, WM_IME_NOTIFY and WM_IME_REQUEST.
LRESULT InputString_OnImeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace VuZor
