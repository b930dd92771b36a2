// The scanline hook: what the machine itself does at every scanline.
//
// The processor's run loop calls scanlineHook() each time a scanline's 127
// cycles are used up. The hook steps the video processor one line and
// decides which interrupt the processor takes; at the frame-end line it
// counts the frame, holds the frame end's interrupt for the next frame
// (core/frame.h) and ends the processor's run. Everything a program does
// between frames is its own (player/frameloop.h).
#pragma once
#include <cstdint>

#include "core/machine.h"

constexpr int kDemoSplitLine = 156;              // first half of a frame's recorded sound ends here
constexpr int kDemoFirstHalfSamples = 220;       // samples rendered at kDemoSplitLine
constexpr int kDemoSecondHalfSamples = 221;      // samples rendered at the frame-end line

HookResult scanlineHook();
