// One frame of the machine per call.
//
// machineRunFrame() runs the processor from where the previous call left it
// to the next frame end (the video processor's line kFrameLine) and returns.
// What the machine does on its own during the frame (the video processor's
// lines, the interrupts, the devices) happens inside; everything a program
// does around the machine (input, pacing, rewind, recording, pictures on a
// screen) is the front end's, between two calls.
//
// The frame end gives the processor a maskable interrupt. It is held and
// delivered as the next call begins, before any instruction runs, so
// frames run one call at a time go exactly as one long run. The reset key
// is given between calls: machinePressReset() turns the held interrupt of
// the frame end just run into the non-maskable one.
#pragma once
#include <cstdint>

#include "core/machine.h"

// How a call ended.
enum FrameEnd {
    FrameDone = 0,        // the frame ran to its end
    FrameQuit,            // a quit request stands (quitRequested 1): nothing ran
    FrameMessageBox,      // a device put up its error box (quitRequested 2): the run ends
    FrameStopped,         // the monitor's "q" ended the run in the middle of the frame
};

// The interrupt the last frame end gives, and whether the processor has
// reached that frame end. Part of the machine's state: a copy of the
// machine taken between two calls includes `endInterrupt`.
struct FrameState {
    HookResult endInterrupt = HookNone;   // delivered when the next call begins
    bool ended = false;                   // the scanline hook reached the frame end
};
extern FrameState frameState;

// Runs the machine to the next frame end. With a quit request or a message
// box standing, runs nothing and says so.
FrameEnd machineRunFrame();

// The reset key, given between two frames: the frame end just run gives the
// non-maskable interrupt instead of the maskable one.
void machinePressReset();

// Forgets the held interrupt (a new machine, before its first frame).
void machineFrameClear();

// --- For tools that step the processor themselves --------------------------
// The two halves of machineRunFrame around the processor's own run
// (cpuExecute with a hook that ends in scanlineHook): the start delivers the
// held interrupt; the finish says how the run stopped.
void machineFrameStart();
FrameEnd machineFrameFinish();
