// The scanline hook and frame pacing.
//
// A frame is 313 scanlines; the video processor's frame flag rises when its
// line counter reaches 235, and that is where the hook does its once-a-frame
// work. The processor receives a maskable interrupt at that line of every
// frame, whether or not the video processor's interrupt enable is set; at
// any other line it receives one only when the video processor asks for it.
#include "core/hook.h"

#include <chrono>
#include <thread>

#include "core/host.h"
#include "snapshot/rewind.h"
#include "sound/psg.h"
#include "video/avi.h"
#include "video/vdp.h"

uint32_t lastFrameTicks = 0;

namespace {

using PaceClock = std::chrono::steady_clock;

PaceClock::time_point paceDeadline;   // when the next frame is due
bool paceStarted = false;             // false: the next frame is released at once

bool frameLimitReached()
{
    return runLimits.stopAfterFrames != 0 && runLimits.framesRun >= runLimits.stopAfterFrames;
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
    hookPaceRestart();
}

// F6 held: the machine stands still while its history plays backwards,
// kRewindStepFrames frames per shown frame, each one redrawn from its video
// RAM. The keys go on being read (F6's release ends it). Returns the
// answer for the frame end where play goes on.
HookResult rewindWhileHeld(HookResult answer)
{
    hostAudioPause();
    while (timeControl.rewindHeld && quitRequested == 0) {
        rewindStepBack(kRewindStepFrames, answer);
        vdpRedrawPicture(vdp);
        hostPresent(vdp.frameBuffer, vdp.frameWidth, vdp.frameHeight);
        if (runLimits.pacing) hookPaceFrame();
        if (hostFrameInput()) {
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

PaceStep hookPaceStep(int64_t deadline, int64_t now, int64_t period)
{
    if (now <= deadline) return {deadline, deadline + period};
    if (now - deadline > period) return {now, now + period};
    return {now, deadline + period};
}

void hookPaceFrame()
{
    const PaceClock::time_point now = PaceClock::now();
    if (!paceStarted) {
        paceDeadline = now;
        paceStarted = true;
    }
    const auto period = std::chrono::duration_cast<PaceClock::duration>(std::chrono::milliseconds(kFrameMilliseconds));
    const PaceStep step = hookPaceStep(paceDeadline.time_since_epoch().count(), now.time_since_epoch().count(), period.count());
    const PaceClock::time_point release{PaceClock::duration(step.release)};
    if (release > now) std::this_thread::sleep_until(release);
    paceDeadline = PaceClock::time_point{PaceClock::duration(step.nextDeadline)};
    lastFrameTicks = hostTicksMs();
}

void hookPaceRestart()
{
    paceStarted = false;
}

HookResult scanlineHook()
{
    if (quitRequested == 2) {
        // A message box is on screen: leave it there a moment, then stop.
        hostSleepMs(kMessageBoxPauseMs);
        return HookQuit;
    }

    HookResult answer = vdpStepLine(vdp) ? HookIrq : HookNone;
    if (pendingVdpInterrupt) {
        pendingVdpInterrupt = 0;
        answer = HookIrq;
    }

    if (settings.demoRecording && vdp.line == kDemoSplitLine)
        psgRender(renderBuffer, kDemoFirstHalfSamples);

    if (vdp.line != kFrameLine) return answer;

    // Frame end.
    ++runLimits.framesRun;
    if (hostFrameInput()) {
        // The reset key: neither paced nor recorded in a demo, but kept in
        // the history like any frame.
        if (timeControl.history && timeControlAllowed()) rewindCapture(HookNmi);
        return HookNmi;
    }
    if (quitRequested != 0) return HookQuit;
    if (frameLimitReached()) {
        runLimits.heldInterrupt = HookIrq;
        return HookQuit;
    }

    HookResult frameAnswer = HookIrq;
    const bool allowed = timeControlAllowed();
    if (allowed && timeControl.rewindHeld && rewindFramesHeld() > 0) {
        fastForwardSwitch(false);
        frameAnswer = rewindWhileHeld(frameAnswer);
        if (quitRequested != 0) return HookQuit;
        if (frameAnswer == HookNmi) return frameAnswer;
    } else {
        fastForwardSwitch(allowed && timeControl.fastForwardHeld);
        if (timeControl.history && allowed) rewindCapture(HookIrq);
    }

    if (runLimits.pacing && !timeControl.fastForwarding) hookPaceFrame();

    if (settings.demoRecording && aviIsOpen()) {
        aviWriteVideoFrame();
        psgRender(renderBuffer + kDemoFirstHalfSamples, kDemoSecondHalfSamples);
        if (aviIsOpen()) aviWriteAudioChunk();
    }
    return frameAnswer;
}
