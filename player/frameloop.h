// A player's frame: what a front end with a player in front of it does
// around each machine frame, the same in every such front end.
//
// playerRunFrame() runs one machine frame (core/frame.h) and then, at its
// end, takes the frame's input through the call the front end hands it
// (host keys, joystick, a network peer's keys: the machine library knows
// nothing of them), gives the reset key to the machine, keeps the
// rewind history, plays it backwards while F6 is held, switches
// fast-forward with F9, holds the frame to 20 ms of real time (not while
// fast-forwarding) and writes the demo recording's frame. The front end's
// own loop calls it once per frame and decides everything else: when to
// stop, pausing, what to show the player.
//
// This is the players' library (player/), not the machine's: the desktop
// program and the page link it; quillon-run and the libretro core, which
// have no player of their own in front of them, do not need it.
#pragma once
#include <cstdint>

#include "core/frame.h"

constexpr uint32_t kMessageBoxPauseMs = 5000;    // a message box stays this long before the run ends

// The frame's input, called at each frame end (and at each shown frame of a
// rewind): takes the host's keys, joystick or peer's keys into the machine
// and returns true when the reset key was pressed. Null: no input arrives.
using PlayerInput = bool (*)();

// One frame and its end. FrameQuit also when the frame's input asked to
// quit (nothing more is done at that frame end).
FrameEnd playerRunFrame(PlayerInput frameInput);

// The machine's part of playerRunFrame: machineRunFrame, unless a debugger
// runs the machine instead. Its run may stop inside the frame
// (FrameStopped): nothing of the frame end is done then, and the next call
// goes on from there.
using PlayerMachineFrame = FrameEnd (*)();
extern PlayerMachineFrame playerMachineFrame;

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
PaceStep paceStep(int64_t deadline, int64_t now, int64_t period);

// Holds the current frame until its deadline and records the release time
// in lastFrameTicks. The first frame after start or paceRestart() is
// released at once and starts the grid.
void paceFrame();
void paceRestart();

// The tick count at which the previous frame was released (0 at start).
extern uint32_t lastFrameTicks;
