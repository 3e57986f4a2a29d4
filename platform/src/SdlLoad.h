// SDL is loaded when video starts, not when the program starts: programs that never open a window
// (the headless tools, most tests) never map the window system's libraries. Include this instead
// of <SDL.h>; every SDL call below goes through the loaded library.
#pragma once

#include <SDL.h>

#include <string>

namespace vzplat {

// The loaded library; null when it cannot be loaded (then video counts as unavailable). With
// `load` false only a library already in the process is taken.
void* Sdl_Library(bool load);
// Why the library could not be loaded ("" when it was, or was not tried).
std::string Sdl_LoadError();
// A function of the loaded library (loading it); null when missing.
void* Sdl_Symbol(const char* name);
// What SDL_WasInit says, and 0 while the library is not in the process: asking loads nothing.
Uint32 Sdl_WasInit(Uint32 flags);

}  // namespace vzplat

// Each call site looks its function up once.
#define VZ_SDL(name) \
  (reinterpret_cast<decltype(&::name)>([] { static void* const f = vzplat::Sdl_Symbol(#name); return f; }()))

// Goes to the function that loads nothing; the macros below load the library at their first call.
// Being function-like, they all replace a name only where a parenthesis follows, so taking the
// address of an SDL function bypasses them and needs SDL at link time.
#define SDL_WasInit(...) vzplat::Sdl_WasInit(__VA_ARGS__)
// From here on the pointer comes from VZ_SDL and is called unchecked. It is null when the library
// or the function is missing, so callers must first know that the library loaded.
#define SDL_AddEventWatch(...) VZ_SDL(SDL_AddEventWatch)(__VA_ARGS__)
#define SDL_CloseAudioDevice(...) VZ_SDL(SDL_CloseAudioDevice)(__VA_ARGS__)
#define SDL_CreateRenderer(...) VZ_SDL(SDL_CreateRenderer)(__VA_ARGS__)
#define SDL_CreateTexture(...) VZ_SDL(SDL_CreateTexture)(__VA_ARGS__)
#define SDL_CreateWindow(...) VZ_SDL(SDL_CreateWindow)(__VA_ARGS__)
// Removes a watch only when both the callback and its user data match those given to
// SDL_AddEventWatch.
#define SDL_DelEventWatch(...) VZ_SDL(SDL_DelEventWatch)(__VA_ARGS__)
// Frees the renderer's textures too, so destroy a texture before its renderer, not after.
#define SDL_DestroyRenderer(...) VZ_SDL(SDL_DestroyRenderer)(__VA_ARGS__)
#define SDL_DestroyTexture(...) VZ_SDL(SDL_DestroyTexture)(__VA_ARGS__)
#define SDL_DestroyWindow(...) VZ_SDL(SDL_DestroyWindow)(__VA_ARGS__)
#define SDL_DisableScreenSaver(...) VZ_SDL(SDL_DisableScreenSaver)(__VA_ARGS__)
#define SDL_EnableScreenSaver(...) VZ_SDL(SDL_EnableScreenSaver)(__VA_ARGS__)
// Memory that SDL allocated must go back through the same library's allocator, not through free or
// delete.
#define SDL_free(...) VZ_SDL(SDL_free)(__VA_ARGS__)
#define SDL_GameControllerClose(...) VZ_SDL(SDL_GameControllerClose)(__VA_ARGS__)
#define SDL_GameControllerGetAttached(...) VZ_SDL(SDL_GameControllerGetAttached)(__VA_ARGS__)
// Sticks range from -32768 to 32767, so negating the lowest value overflows 16 bits; triggers run
// from 0 to 32767. An error also reads as 0.
#define SDL_GameControllerGetAxis(...) VZ_SDL(SDL_GameControllerGetAxis)(__VA_ARGS__)
#define SDL_GameControllerGetButton(...) VZ_SDL(SDL_GameControllerGetButton)(__VA_ARGS__)
#define SDL_GameControllerOpen(...) VZ_SDL(SDL_GameControllerOpen)(__VA_ARGS__)
#define SDL_GameControllerRumble(...) VZ_SDL(SDL_GameControllerRumble)(__VA_ARGS__)
#define SDL_GameControllerUpdate(...) VZ_SDL(SDL_GameControllerUpdate)(__VA_ARGS__)
// The caller owns the returned text and releases it with SDL_free.
#define SDL_GetClipboardText(...) VZ_SDL(SDL_GetClipboardText)(__VA_ARGS__)
#define SDL_GetCurrentAudioDriver(...) VZ_SDL(SDL_GetCurrentAudioDriver)(__VA_ARGS__)
// Null until a video driver is initialised, so test the result before comparing names.
#define SDL_GetCurrentVideoDriver(...) VZ_SDL(SDL_GetCurrentVideoDriver)(__VA_ARGS__)
// Reports the library loaded at run time, which may differ from the headers compiled against; a
// function the headers declare can be missing from it.
#define SDL_GetVersion(...) VZ_SDL(SDL_GetVersion)(__VA_ARGS__)
#define SDL_GetDefaultAudioInfo(...) VZ_SDL(SDL_GetDefaultAudioInfo)(__VA_ARGS__)
#define SDL_GetDesktopDisplayMode(...) VZ_SDL(SDL_GetDesktopDisplayMode)(__VA_ARGS__)
#define SDL_GetDisplayBounds(...) VZ_SDL(SDL_GetDisplayBounds)(__VA_ARGS__)
#define SDL_GetDisplayMode(...) VZ_SDL(SDL_GetDisplayMode)(__VA_ARGS__)
#define SDL_GetDisplayUsableBounds(...) VZ_SDL(SDL_GetDisplayUsableBounds)(__VA_ARGS__)
// Needs the loaded library itself, so it cannot explain a failed load; Sdl_LoadError does that.
#define SDL_GetError(...) VZ_SDL(SDL_GetError)(__VA_ARGS__)
// Desktop coordinates, where SDL_GetMouseState gives them relative to the focused window.
#define SDL_GetGlobalMouseState(...) VZ_SDL(SDL_GetGlobalMouseState)(__VA_ARGS__)
#define SDL_GetModState(...) VZ_SDL(SDL_GetModState)(__VA_ARGS__)
#define SDL_GetMouseState(...) VZ_SDL(SDL_GetMouseState)(__VA_ARGS__)
#define SDL_GetNumDisplayModes(...) VZ_SDL(SDL_GetNumDisplayModes)(__VA_ARGS__)
#define SDL_GetNumVideoDisplays(...) VZ_SDL(SDL_GetNumVideoDisplays)(__VA_ARGS__)
// Counts pixels, which on a high-density display can exceed the size SDL_GetWindowSize gives.
#define SDL_GetRendererOutputSize(...) VZ_SDL(SDL_GetRendererOutputSize)(__VA_ARGS__)
// A 32-bit millisecond count that wraps after about 49.7 days. Compare times by unsigned
// subtraction: from 4294967290 to 10 gives 16.
#define SDL_GetTicks(...) VZ_SDL(SDL_GetTicks)(__VA_ARGS__)
#define SDL_GetWindowFlags(...) VZ_SDL(SDL_GetWindowFlags)(__VA_ARGS__)
#define SDL_GetWindowID(...) VZ_SDL(SDL_GetWindowID)(__VA_ARGS__)
#define SDL_GetWindowPosition(...) VZ_SDL(SDL_GetWindowPosition)(__VA_ARGS__)
#define SDL_GetWindowSize(...) VZ_SDL(SDL_GetWindowSize)(__VA_ARGS__)
#define SDL_HasClipboardText(...) VZ_SDL(SDL_HasClipboardText)(__VA_ARGS__)
#define SDL_HideWindow(...) VZ_SDL(SDL_HideWindow)(__VA_ARGS__)
// Subsystems are reference counted: each successful call needs one SDL_QuitSubSystem with the same
// flags.
#define SDL_InitSubSystem(...) VZ_SDL(SDL_InitSubSystem)(__VA_ARGS__)
#define SDL_IsGameController(...) VZ_SDL(SDL_IsGameController)(__VA_ARGS__)
#define SDL_IsScreenSaverEnabled(...) VZ_SDL(SDL_IsScreenSaverEnabled)(__VA_ARGS__)
#define SDL_IsTextInputActive(...) VZ_SDL(SDL_IsTextInputActive)(__VA_ARGS__)
#define SDL_JoystickClose(...) VZ_SDL(SDL_JoystickClose)(__VA_ARGS__)
#define SDL_JoystickGetAttached(...) VZ_SDL(SDL_JoystickGetAttached)(__VA_ARGS__)
#define SDL_JoystickGetAxis(...) VZ_SDL(SDL_JoystickGetAxis)(__VA_ARGS__)
#define SDL_JoystickGetButton(...) VZ_SDL(SDL_JoystickGetButton)(__VA_ARGS__)
// Turns a device index, which can shift as devices come and go, into an id that stays with the
// device while it is connected.
#define SDL_JoystickGetDeviceInstanceID(...) VZ_SDL(SDL_JoystickGetDeviceInstanceID)(__VA_ARGS__)
// A bit mask: up 1, right 2, down 4, left 8, so up and right together read 3 and centred reads 0.
#define SDL_JoystickGetHat(...) VZ_SDL(SDL_JoystickGetHat)(__VA_ARGS__)
#define SDL_JoystickGetProduct(...) VZ_SDL(SDL_JoystickGetProduct)(__VA_ARGS__)
#define SDL_JoystickGetVendor(...) VZ_SDL(SDL_JoystickGetVendor)(__VA_ARGS__)
#define SDL_JoystickName(...) VZ_SDL(SDL_JoystickName)(__VA_ARGS__)
#define SDL_JoystickNumAxes(...) VZ_SDL(SDL_JoystickNumAxes)(__VA_ARGS__)
#define SDL_JoystickNumButtons(...) VZ_SDL(SDL_JoystickNumButtons)(__VA_ARGS__)
#define SDL_JoystickNumHats(...) VZ_SDL(SDL_JoystickNumHats)(__VA_ARGS__)
// Takes a device index from 0 to SDL_NumJoysticks() - 1; the reading calls take the pointer
// returned here.
#define SDL_JoystickOpen(...) VZ_SDL(SDL_JoystickOpen)(__VA_ARGS__)
#define SDL_MasksToPixelFormatEnum(...) VZ_SDL(SDL_MasksToPixelFormatEnum)(__VA_ARGS__)
#define SDL_MaximizeWindow(...) VZ_SDL(SDL_MaximizeWindow)(__VA_ARGS__)
#define SDL_MinimizeWindow(...) VZ_SDL(SDL_MinimizeWindow)(__VA_ARGS__)
#define SDL_NumJoysticks(...) VZ_SDL(SDL_NumJoysticks)(__VA_ARGS__)
// Returns 0 on failure. An opened device starts paused and stays silent until SDL_PauseAudioDevice
// is called with 0.
#define SDL_OpenAudioDevice(...) VZ_SDL(SDL_OpenAudioDevice)(__VA_ARGS__)
#define SDL_PauseAudioDevice(...) VZ_SDL(SDL_PauseAudioDevice)(__VA_ARGS__)
#define SDL_PeepEvents(...) VZ_SDL(SDL_PeepEvents)(__VA_ARGS__)
#define SDL_PollEvent(...) VZ_SDL(SDL_PollEvent)(__VA_ARGS__)
// Belongs on the thread that initialised video; SDL_PollEvent and SDL_WaitEventTimeout pump as
// well, so the same holds for them.
#define SDL_PumpEvents(...) VZ_SDL(SDL_PumpEvents)(__VA_ARGS__)
#define SDL_QuitSubSystem(...) VZ_SDL(SDL_QuitSubSystem)(__VA_ARGS__)
#define SDL_RaiseWindow(...) VZ_SDL(SDL_RaiseWindow)(__VA_ARGS__)
#define SDL_RenderClear(...) VZ_SDL(SDL_RenderClear)(__VA_ARGS__)
#define SDL_RenderCopyEx(...) VZ_SDL(SDL_RenderCopyEx)(__VA_ARGS__)
#define SDL_RenderFillRect(...) VZ_SDL(SDL_RenderFillRect)(__VA_ARGS__)
// The back buffer's content is undefined afterwards: call SDL_RenderReadPixels before this, and
// draw the whole next frame anew.
#define SDL_RenderPresent(...) VZ_SDL(SDL_RenderPresent)(__VA_ARGS__)
#define SDL_RenderReadPixels(...) VZ_SDL(SDL_RenderReadPixels)(__VA_ARGS__)
#define SDL_RestoreWindow(...) VZ_SDL(SDL_RestoreWindow)(__VA_ARGS__)
#define SDL_SetClipboardText(...) VZ_SDL(SDL_SetClipboardText)(__VA_ARGS__)
// Some hints are read only while a subsystem starts or a window is created, so those must be set
// earlier.
#define SDL_SetHint(...) VZ_SDL(SDL_SetHint)(__VA_ARGS__)
#define SDL_SetRenderDrawColor(...) VZ_SDL(SDL_SetRenderDrawColor)(__VA_ARGS__)
#define SDL_SetTextInputRect(...) VZ_SDL(SDL_SetTextInputRect)(__VA_ARGS__)
#define SDL_SetTextureScaleMode(...) VZ_SDL(SDL_SetTextureScaleMode)(__VA_ARGS__)
#define SDL_SetWindowAlwaysOnTop(...) VZ_SDL(SDL_SetWindowAlwaysOnTop)(__VA_ARGS__)
#define SDL_SetWindowBordered(...) VZ_SDL(SDL_SetWindowBordered)(__VA_ARGS__)
#define SDL_SetWindowDisplayMode(...) VZ_SDL(SDL_SetWindowDisplayMode)(__VA_ARGS__)
// Flags of 0 return the window to windowed mode.
#define SDL_SetWindowFullscreen(...) VZ_SDL(SDL_SetWindowFullscreen)(__VA_ARGS__)
#define SDL_SetWindowMinimumSize(...) VZ_SDL(SDL_SetWindowMinimumSize)(__VA_ARGS__)
#define SDL_SetWindowMouseRect(...) VZ_SDL(SDL_SetWindowMouseRect)(__VA_ARGS__)
#define SDL_SetWindowPosition(...) VZ_SDL(SDL_SetWindowPosition)(__VA_ARGS__)
#define SDL_SetWindowResizable(...) VZ_SDL(SDL_SetWindowResizable)(__VA_ARGS__)
#define SDL_SetWindowSize(...) VZ_SDL(SDL_SetWindowSize)(__VA_ARGS__)
#define SDL_SetWindowTitle(...) VZ_SDL(SDL_SetWindowTitle)(__VA_ARGS__)
#define SDL_ShowCursor(...) VZ_SDL(SDL_ShowCursor)(__VA_ARGS__)
#define SDL_ShowWindow(...) VZ_SDL(SDL_ShowWindow)(__VA_ARGS__)
#define SDL_StartTextInput(...) VZ_SDL(SDL_StartTextInput)(__VA_ARGS__)
#define SDL_StopTextInput(...) VZ_SDL(SDL_StopTextInput)(__VA_ARGS__)
// The pitch is in bytes, not pixels: a row of 640 pixels of 4 bytes has a pitch of 2560.
#define SDL_UpdateTexture(...) VZ_SDL(SDL_UpdateTexture)(__VA_ARGS__)
#define SDL_WaitEventTimeout(...) VZ_SDL(SDL_WaitEventTimeout)(__VA_ARGS__)
#define SDL_WarpMouseGlobal(...) VZ_SDL(SDL_WarpMouseGlobal)(__VA_ARGS__)
