// The scanline hook: the heartbeat of the emulator.
//
// The processor's run loop calls scanlineHook() each time a scanline's 127
// cycles are used up. The hook steps the video processor one line and
// decides which interrupt the processor takes; once per frame, at the
// frame-end line, it takes one host event, ends the run when asked, holds
// the frame to 20 ms of real time and feeds a demo recording.
#pragma once
#include <cstdint>

#include "core/machine.h"

constexpr int kDemoSplitLine = 156;              // first half of a frame's recorded sound ends here
constexpr int kDemoFirstHalfSamples = 220;       // samples rendered at kDemoSplitLine
constexpr int kDemoSecondHalfSamples = 221;      // samples rendered at the frame-end line
constexpr uint32_t kMessageBoxPauseMs = 5000;    // a message box stays this long before the run ends

HookResult scanlineHook();

// Holds the current frame until kFrameMilliseconds have passed since the
// previous frame was released (by the host's millisecond ticks), then
// records the release time. Sleeps for most of the wait and polls only in
// the last millisecond.
void hookPaceFrame();

// The tick count at which the previous frame was released (0 at start).
extern uint32_t lastFrameTicks;
