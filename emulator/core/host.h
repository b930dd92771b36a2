// The host: what the machine needs from the program it runs in.
//
// The machine library knows nothing of windows, sound devices or input
// events. Where the machine must reach outside (show a finished frame, hold
// the sound thread off while its state is replaced, wait for the video
// trace's step key), and where a player's frame takes its input
// (core/frameloop.h), it calls through the `host` record.
// A program fills in the calls it serves before it runs the machine; the
// others keep the headless defaults: frames go nowhere, no input arrives,
// there is no sound thread to hold and no key to wait for.
//
// Time is the one thing every host shares: a steady millisecond clock and a
// sleep, from the standard library.
#pragma once
#include <cstdint>

struct Host {
    // Shows a finished picture: pixels 0x00RRGGBB, `width` per row.
    void (*present)(const uint32_t* pixels, int width, int height);
    // Takes the frame's input (host keys, joystick, a network peer's keys)
    // into the machine, at a frame end of playerRunFrame. Returns true when
    // the reset key was pressed.
    bool (*frameInput)();
    // Holds the sound thread off while machine state is read or replaced,
    // and lets it play again.
    void (*audioPause)();
    void (*audioResume)();
    // Blocks while the video trace is stopped, until the host's step or
    // continue key; returns at once where no key can arrive.
    void (*traceStepWait)();
};
extern Host host;

// Puts every call back to its headless default.
void hostUseHeadless();

void hostPresent(const uint32_t* pixels, int width, int height);
bool hostFrameInput();
void hostAudioPause();
void hostAudioResume();
void hostTraceStepWait();

// Milliseconds on a steady clock (wraps after 49 days, like any tick count).
uint32_t hostTicksMs();
void hostSleepMs(uint32_t milliseconds);
