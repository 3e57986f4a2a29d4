// The media library started headless on its software renderer for tools that draw, and its
// back screen written as PNG.
#pragma once

#include <string>

// SDL's dummy video, a null sound output, a window of width x height at 32 bits, drawing to the
// back screen. False when the library does not start.
bool Tool_StartHeadlessScreen(int width, int height);
// The back screen (the software screen the draws went to, before any present) as PNG.
bool Tool_WriteScreenPng(const std::string& path);
