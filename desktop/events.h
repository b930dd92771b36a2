// Host events and hot keys: the desktop's SDL keyboard and joystick events
// into the key matrix, function keys into emulator actions.
#pragma once
#include <cstdint>

#include <SDL.h>

#include "io/keytable.h"

// Applies one host event to the machine; returns 1 for the reset key.
int applyHostEvent(const SDL_Event& event, KeyLayout layout);

// Take at most one event from the host queue and apply it; 1 means reset.
int handleHostEvent();        // console models (cslMode picks the CSL keys)
int handleHostEventSalora();  // Salora model

// Holds the emulation, audio paused, until F2 is pressed again.
void waitWhilePaused();

// While the video trace is stopped: waits for F11 (run on, the trace stops
// stopping) or F12 (stop again at the next access); other events are dropped.
void traceStepWait();

// The host's first joystick, opened at start-up when one is present.
void joystickOpen();
void joystickClose();
