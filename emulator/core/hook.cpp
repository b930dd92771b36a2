// The scanline hook.
//
// A frame is 313 scanlines; the video processor's frame flag rises when its
// line counter reaches 235, and that is where a frame ends. The processor
// receives a maskable interrupt at that line of every frame, whether or not
// the video processor's interrupt enable is set; at any other line it
// receives one only when the video processor asks for it.
#include "core/hook.h"

#include "core/frame.h"
#include "sound/psg.h"
#include "video/vdp.h"

HookResult scanlineHook()
{
    // A message box is on screen: the run ends where it was put up.
    if (quitRequested == kQuitMessageBox) return HookQuit;

    HookResult answer = vdpStepLine(vdp) ? HookIrq : HookNone;
    if (pendingVdpInterrupt) {
        pendingVdpInterrupt = 0;
        answer = HookIrq;
    }

    if (settings.demoRecording && vdp.line == kDemoSplitLine)
        psgRender(renderBuffer, kDemoFirstHalfSamples);

    if (vdp.line != kFrameLine) return answer;

    // Frame end: the run stops here and the interrupt waits for the next frame.
    ++runLimits.framesRun;
    frameState.endInterrupt = HookIrq;
    frameState.ended = true;
    return HookQuit;
}
