// The scanline hook and frame pacing.
//
// A frame is 313 scanlines; the video processor's frame flag rises when its
// line counter reaches 235, and that is where the hook does its once-a-frame
// work. The processor receives a maskable interrupt at that line of every
// frame, whether or not the video processor's interrupt enable is set; at
// any other line it receives one only when the video processor asks for it.
#include "core/hook.h"

#include "core/host.h"
#include "sound/psg.h"
#include "video/avi.h"
#include "video/vdp.h"

uint32_t lastFrameTicks = 0;

namespace {

// Poll the tick counter without sleeping once the frame is this close to
// its release: a sleep may overshoot by a fraction of a millisecond, and
// the release must land in the first millisecond it is allowed.
constexpr uint32_t kSpinMilliseconds = 1;

bool frameLimitReached()
{
    return runLimits.stopAfterFrames != 0 && runLimits.framesRun >= runLimits.stopAfterFrames;
}

} // namespace

void hookPaceFrame()
{
    for (;;) {
        const uint32_t elapsed = hostTicksMs() - lastFrameTicks;
        if (elapsed >= kFrameMilliseconds) break;
        const uint32_t remaining = kFrameMilliseconds - elapsed;
        if (remaining > kSpinMilliseconds) hostSleepMs(remaining - kSpinMilliseconds);
    }
    lastFrameTicks = hostTicksMs();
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
    if (hostFrameInput()) return HookNmi;   // the reset key: neither paced nor recorded
    if (quitRequested != 0 || frameLimitReached()) return HookQuit;

    if (runLimits.pacing) hookPaceFrame();

    if (settings.demoRecording && aviIsOpen()) {
        aviWriteVideoFrame();
        psgRender(renderBuffer + kDemoFirstHalfSamples, kDemoSecondHalfSamples);
        if (aviIsOpen()) aviWriteAudioChunk();
    }
    return HookIrq;
}
