// The desktop program's side of the host calls: SDL's window, audio device
// and event queue, and the two-player link.
#pragma once
#include <cstdint>

// Points every host call at the desktop's own.
void desktopHostInstall();

// The frame's input in the desktop: one host event, or in network play the
// exchange of key packets with the peer. Returns true when the reset key
// was pressed (here or at the peer). Handed to playerRunFrame.
bool desktopFrameInput();

// Shows a finished picture in the window with the message line over it
// (desktop/overlay.h); `pixels` are only read.
void desktopShow(const uint32_t* pixels, int width, int height);
// Shows the machine's last picture again, with the message line as it is
// now (while paused, or after a hot key said something).
void desktopRedraw();

// The desktop's frame loop: one player's frame after another (the machine's
// frame, the host's input and the speed keys at its end) until the run
// ends; a device's message box stays on screen kMessageBoxPauseMs first.
void desktopRun();
