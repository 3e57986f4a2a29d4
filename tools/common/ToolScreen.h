// The media library started headless on its software renderer for tools that draw, and its
// back screen written as PNG.
#pragma once

#include <string>

namespace VuZor {
struct BASEIMAGE;
}

// SDL's dummy video, a null sound output, a window of width x height at 32 bits, drawing to the
// back screen. False when the library does not start.
bool Tool_StartHeadlessScreen(int width, int height);
// The back screen as an image view: the software screen the draws went to, or on a hardware back
// end its pixels read back through the front's lock, valid until Tool_ReleaseBackScreen. False when
// there is none or it cannot be read.
bool Tool_ViewBackScreen(VuZor::BASEIMAGE* view);
void Tool_ReleaseBackScreen();
// An image (a view of the back screen) as PNG, the file the user named (see Tool_WriteOutput).
bool Tool_WriteImagePng(const std::string& path, const VuZor::BASEIMAGE& image);
// The back screen (before any present) as PNG, put in place whole; a file the caller has named as
// its own already.
bool Tool_WriteScreenPng(const std::string& path);
