// The desktop program's side of the host calls: SDL's window, audio device
// and event queue, and the two-player link.
#pragma once

// Points every host call at the desktop's own.
void desktopHostInstall();
