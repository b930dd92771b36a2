// The scanline hook: the heartbeat of the emulator.
//
// The processor's run loop calls scanlineHook() each time a scanline's 127
// cycles are used up. The hook steps the video processor one line and
// decides which interrupt the processor takes; once per frame, at the
// frame-end line, it takes one host event, ends the run when asked, keeps
// the rewind history, plays it backwards while F6 is held, holds the frame
// to 20 ms of real time (not while F9 is held) and feeds a demo recording.
#pragma once
#include <cstdint>

#include "core/machine.h"

constexpr int kDemoSplitLine = 156;              // first half of a frame's recorded sound ends here
constexpr int kDemoFirstHalfSamples = 220;       // samples rendered at kDemoSplitLine
constexpr int kDemoSecondHalfSamples = 221;      // samples rendered at the frame-end line
constexpr uint32_t kMessageBoxPauseMs = 5000;    // a message box stays this long before the run ends

HookResult scanlineHook();

// Frame pacing against an absolute deadline: each frame is due
// kFrameMilliseconds after the previous frame's deadline, not after its
// release, so oversleeping never accumulates into drift. A frame that ends
// before its deadline sleeps until it (one sleep on the steady clock, no
// polling); one that ends late is released at once and the next deadline
// stays on the grid, so the run catches up; one more than a whole frame
// late moves the grid to now instead of racing through the backlog.
struct PaceStep {
    int64_t release;       // when to release this frame (== now: at once)
    int64_t nextDeadline;  // when the next frame is due
};
// The rule above on plain clock counts: `deadline` of the frame ending at
// `now`, frames `period` apart.
PaceStep hookPaceStep(int64_t deadline, int64_t now, int64_t period);

// Holds the current frame until its deadline and records the release time
// in lastFrameTicks. The first frame after start or hookPaceRestart() is
// released at once and starts the grid.
void hookPaceFrame();
void hookPaceRestart();

// The tick count at which the previous frame was released (0 at start).
extern uint32_t lastFrameTicks;
