// The desktop host: what the machine's host calls do in the `quillon`
// program. A finished frame goes to the window; the frame's input is one
// SDL event, or in network play the exchange of key packets with the peer;
// the audio device is paused while machine state is read or replaced; the
// video trace waits on the event queue for its step keys. The rewind
// history is kept from the first frame on.
#include "core/desktophost.h"

#include "core/host.h"
#include "core/machine.h"
#include "io/events.h"
#include "net/netlink.h"
#include "snapshot/rewind.h"
#include "sound/audio.h"
#include "video/display.h"

namespace {

// A finished frame goes to the window, but not on a video driver that shows
// nothing (there is nothing to scale or upload for), and while F9 is held
// at most once per host refresh, so presenting never limits the speed.
void desktopPresent(const uint32_t* pixels, int width, int height)
{
    static uint32_t lastPresentTicks = 0;
    if (display.offscreen) return;
    if (timeControl.fastForwarding) {
        const uint32_t now = hostTicksMs();
        if (now - lastPresentTicks < kFastForwardPresentMs) return;
        lastPresentTicks = now;
    }
    displayPresent(pixels, width, height);
}

// Input for the frame: one host event, or the network link's exchange.
// Returns true when the reset key was pressed (here or at the peer).
bool desktopFrameInput()
{
    if (settings.saloraMode) return handleHostEventSalora() != 0;
    if (settings.playerNumber != 0) {
        if (netPollEvent() != 0) {
            netExchange();
            return true;
        }
        return netExchange() == kNetResetAnswer;
    }
    return handleHostEvent() != 0;
}

} // namespace

void desktopHostInstall()
{
    host.present = desktopPresent;
    host.frameInput = desktopFrameInput;
    host.audioPause = audioPause;
    host.audioResume = audioResume;
    host.traceStepWait = traceStepWait;
    // The desktop keeps the rewind history for F6.
    timeControl.history = true;
}
