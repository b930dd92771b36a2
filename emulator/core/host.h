// The host: what the machine needs from the program it runs in.
//
// The machine library knows nothing of windows, sound devices or input
// events. Where the machine must reach outside (show a finished frame, hold
// the sound thread off while its state is replaced, wait for the video
// trace's step key), it calls through the `host` record. Input is not the
// machine's business: a player's front end hands it to its frame loop
// (player/frameloop.h).
// A program fills in the calls it serves before it runs the machine; the
// others keep the headless defaults: frames go nowhere, there is no sound
// thread to hold and no key to wait for.
//
// Time is the one thing every host shares: a steady millisecond clock and a
// sleep, from the standard library.
#pragma once
#include <cstdint>

struct Host {
    // Shows a finished picture: pixels 0x00RRGGBB, `width` per row.
    void (*present)(const uint32_t* pixels, int width, int height);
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
void hostAudioPause();
void hostAudioResume();
void hostTraceStepWait();

// Milliseconds on a steady clock (wraps after 49 days, like any tick count).
uint32_t hostTicksMs();
void hostSleepMs(uint32_t milliseconds);
