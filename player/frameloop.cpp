// A player's frame: input, the reset key, rewind, fast-forward, pacing and
// the demo recording, at each frame end.
#include "player/frameloop.h"

#include <chrono>
#include <thread>

#include "core/hook.h"
#include "core/host.h"
#include "snapshot/rewind.h"
#include "sound/psg.h"
#include "video/avi.h"
#include "video/vdp.h"

uint32_t lastFrameTicks = 0;
PlayerMachineFrame playerMachineFrame = machineRunFrame;

namespace {

using PaceClock = std::chrono::steady_clock;

PaceClock::time_point paceDeadline;   // when the next frame is due
bool paceStarted = false;             // false: the next frame is released at once

// The front end's input call; without one no input arrives.
bool takeInput(PlayerInput frameInput)
{
    return frameInput != nullptr && frameInput();
}

// F9 pressed or released: the sound stops while the machine runs ahead, and
// comes back from the registers the machine has programmed by then; the
// pacing starts afresh from the release, so there is no rush to catch up.
void fastForwardSwitch(bool on)
{
    if (on == timeControl.fastForwarding) return;
    timeControl.fastForwarding = on;
    if (on) {
        hostAudioPause();
        return;
    }
    psgTakeProgrammedRegisters();
    hostAudioResume();
    paceRestart();
}

// F6 held: the machine stands still while its history plays backwards,
// kRewindStepFrames frames per shown frame, each one redrawn from its video
// RAM. The keys go on being read (F6's release ends it). Returns the
// interrupt of the frame end where play goes on.
HookResult rewindWhileHeld(HookResult answer, PlayerInput frameInput)
{
    hostAudioPause();
    while (timeControl.rewindHeld && quitRequested == kQuitNone) {
        rewindStepBack(kRewindStepFrames, answer);
        vdpRedrawPicture(vdp);
        hostPresent(vdp.frameBuffer, vdp.frameWidth, vdp.frameHeight);
        if (runLimits.pacing) paceFrame();
        if (takeInput(frameInput)) {
            answer = HookNmi;
            break;
        }
        if (!timeControlAllowed()) break;
    }
    psgTakeProgrammedRegisters();
    hostAudioResume();
    return answer;
}

} // namespace

FrameEnd playerRunFrame(PlayerInput frameInput)
{
    const FrameEnd end = playerMachineFrame();
    if (end != FrameDone) return end;

    if (takeInput(frameInput)) {
        // The reset key: neither paced nor recorded in a demo, but kept in
        // the history like any frame.
        machinePressReset();
        if (timeControl.history && timeControlAllowed()) rewindCapture(HookNmi);
        return FrameDone;
    }
    if (quitRequested != 0) return FrameQuit;

    const bool allowed = timeControlAllowed();
    if (allowed && timeControl.rewindHeld && rewindFramesHeld() > 0) {
        fastForwardSwitch(false);
        const HookResult answer = rewindWhileHeld(frameState.endInterrupt, frameInput);
        frameState.endInterrupt = answer;
        if (quitRequested != 0) return FrameQuit;
        if (answer == HookNmi) return FrameDone;
    } else {
        fastForwardSwitch(allowed && timeControl.fastForwardHeld);
        if (timeControl.history && allowed) rewindCapture(frameState.endInterrupt);
    }

    if (runLimits.pacing && !timeControl.fastForwarding) paceFrame();

    if (settings.demoRecording && aviIsOpen()) {
        aviWriteVideoFrame();
        psgRender(renderBuffer + kDemoFirstHalfSamples, kDemoSecondHalfSamples);
        if (aviIsOpen()) aviWriteAudioChunk();
    }
    return FrameDone;
}

PaceStep paceStep(int64_t deadline, int64_t now, int64_t period)
{
    if (now <= deadline) return {deadline, deadline + period};
    if (now - deadline > period) return {now, now + period};
    return {now, deadline + period};
}

void paceFrame()
{
    const PaceClock::time_point now = PaceClock::now();
    if (!paceStarted) {
        paceDeadline = now;
        paceStarted = true;
    }
    const auto period = std::chrono::duration_cast<PaceClock::duration>(std::chrono::milliseconds(kFrameMilliseconds));
    const PaceStep step = paceStep(paceDeadline.time_since_epoch().count(), now.time_since_epoch().count(), period.count());
    const PaceClock::time_point release{PaceClock::duration(step.release)};
    if (release > now) std::this_thread::sleep_until(release);
    paceDeadline = PaceClock::time_point{PaceClock::duration(step.nextDeadline)};
    lastFrameTicks = hostTicksMs();
}

void paceRestart()
{
    paceStarted = false;
}
