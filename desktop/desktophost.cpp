// The desktop host: what the machine's host calls do in the `quillon`
// program, and its frame loop. A finished frame goes to the window, with
// the message line over it; the frame's input is one SDL event, or in
// network play the exchange of key packets with the peer; the audio device
// is paused while machine state is read or replaced; the video trace waits
// on the event queue for its step keys. The rewind history is kept from
// the first frame on.
#include "desktop/desktophost.h"

#include <cstdint>
#include <vector>

#include "core/host.h"
#include "core/machine.h"
#include "desktop/audio.h"
#include "desktop/debugwin.h"
#include "desktop/dapserver.h"
#include "desktop/display.h"
#include "desktop/events.h"
#include "desktop/menu.h"
#include "desktop/netlink.h"
#include "desktop/overlay.h"
#include "player/frameloop.h"
#include "snapshot/rewind.h"

namespace {

constexpr char kRewindHeldText[] = "<< REWIND (F6)";
constexpr char kFastForwardHeldText[] = ">> FAST FORWARD (F9)";
constexpr char kSpeedKeysRefusedText[] = "F6 AND F9 ARE OFF NOW";

std::vector<uint32_t> shownPicture;   // the picture with the message line, for the window

// The message line now: a held one (the pause), F6 or F9 for as long as
// they are held, else the last said one while it lasts.
OverlayLine desktopMessage()
{
    OverlayLine line = overlayNow();
    if (line.held) return line;
    if (timeControl.rewindHeld || timeControl.fastForwardHeld) {
        if (!timeControlAllowed()) return {kSpeedKeysRefusedText, kOverlayOpaque, true};
        return {timeControl.rewindHeld ? kRewindHeldText : kFastForwardHeldText, kOverlayOpaque, true};
    }
    return line;
}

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
    desktopShow(pixels, width, height);
}

} // namespace

bool desktopFrameInput()
{
    menuRunPending();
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

void desktopHostInstall()
{
    host.present = desktopPresent;
    host.audioPause = audioPause;
    host.audioResume = audioResume;
    host.traceStepWait = traceStepWait;
    // The desktop keeps the rewind history for F6.
    timeControl.history = true;
}

void desktopShow(const uint32_t* pixels, int width, int height)
{
    const OverlayLine line = desktopMessage();
    if (line.opacity == 0) {
        displayPresent(pixels, width, height);
        return;
    }
    shownPicture.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    overlayCompose(pixels, shownPicture.data(), width, height, line.text, line.opacity);
    displayPresent(shownPicture.data(), width, height);
}

void desktopRedraw()
{
    if (display.offscreen || machineMemory.frameBuffer == nullptr) return;
    desktopShow(machineMemory.frameBuffer, kFrameWidth, kFrameHeight);
}

void desktopRun()
{
    if (debugWindowAtStart && !display.offscreen) debugWindowOpen();
    for (;;) {
        if (!dapServerBeforeFrame()) return;
        if (!debugWindowWhileStopped()) return;
        const FrameEnd end = playerRunFrame(desktopFrameInput);
        const bool stoppedForAdapter = dapServerAfterFrame();
        const bool stoppedForWindow = debugWindowAfterFrame(end);
        if (stoppedForAdapter || stoppedForWindow) continue;
        if (end == FrameMessageBox) {
            // A message box is on screen: leave it there a moment, then stop.
            hostSleepMs(kMessageBoxPauseMs);
            return;
        }
        if (end != FrameDone) return;
    }
}
