// Shared between the layer's window and input files: what the window's SDL events tell the input
// state, and the messages that finger and input-method events become.
#pragma once

#include "vzplat/WinUser.h"

#include "SdlLoad.h"

#include <string>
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
// A composition with its cursor (units), an attribute byte a unit and its clause offsets (0, each
// clause's start, the end); an empty text ends it.
std::vector<MSG> Input_CompositionMessages(const std::u16string& text, int cursor, std::vector<BYTE> attrs,
                                           std::vector<DWORD> clauses);
// A composition the program cancelled is dropped by the input method here, at the pump, unless
// the program has set it back since.
void Ime_DropCancelledComposition();
// The candidate list opened or changed (shown with candidates) or closed.
std::vector<MSG> Input_CandidateMessages(std::vector<std::u16string> list, int selection, int pageSize, bool shown);

// ---- The IBus client (Ibus.cpp) ----
// Started when an IBus daemon answers, with one input context that draws nothing itself (the
// library draws the composition and the candidates); while it runs SDL's own text input is off.
bool Ibus_Start();
void Ibus_Stop();
bool Ibus_Active();
// Runs what the client's main context has ready, without blocking.
void Ibus_Pump();
// A key for the input context; when it does not take the key, its character is posted as WM_CHAR
// to the window. False when the client is not running (the caller leaves typing to SDL).
bool Ibus_Key(HWND window, const SDL_KeyboardEvent& e);
void Ibus_Focus(HWND window, bool in);
// The context's composition dropped; false when the client is not running.
bool Ibus_Reset();
// While detached the window's keys do not go to the context (the characters are posted directly);
// attached, the context's messages go to the window.
void Ibus_SetAttached(HWND window, bool attached);
void Ibus_SetCursorRect(HWND window, int x, int y, int width, int height);

}  // namespace vzplat
