// Shared between the layer's window and input files: what the window's SDL events tell the input
// state, and the messages that finger and input-method events become.
#pragma once

#include "vzplat/WinUser.h"

#include "SdlLoad.h"

#include <vector>

namespace vzplat {

void Input_NoteKey(int scancode, bool down);
void Input_NoteMouseButton(int button, bool down);
bool Input_IsKeyHeld(int scancode);
// A finger event as a WM_TOUCH: the record count and the handle of the records; false when the
// event changes nothing (a finger lifted that was never down).
bool Input_FingerToTouch(const SDL_TouchFingerEvent& e, const RECT& client, WPARAM* wParam, LPARAM* lParam);
// The input-method messages (window left null) that an editing or a committed text sends; none
// for a commit without a composition, which is plain typing.
std::vector<MSG> Input_EditingMessages(const char* textUtf8, int start, int length);
std::vector<MSG> Input_CommitMessages(const char* textUtf8);

}  // namespace vzplat
