// One frame of the machine per call: the held frame-end interrupt in, the
// processor's run to the frame end, and how the run stopped out.
#include "core/frame.h"

#include "core/cpu6502.h"
#include "core/debughook.h"

FrameState frameState;

void machineFrameStart()
{
    if (debugHook.attached) [[unlikely]] debugHookFrameStart();
    frameState.ended = false;
    const HookResult held = frameState.endInterrupt;
    frameState.endInterrupt = HookNone;
    if (held != HookNone) cpuInterrupt(cpu, held);
}

FrameEnd machineFrameFinish()
{
    if (frameState.ended) return FrameDone;
    if (quitRequested == kQuitMessageBox) return FrameMessageBox;
    if (quitRequested == kQuitAtFrameEnd) return FrameQuit;
    return FrameStopped;
}

FrameEnd machineRunFrame()
{
    if (quitRequested == kQuitAtFrameEnd) return FrameQuit;
    if (quitRequested == kQuitMessageBox) return FrameMessageBox;
    machineFrameStart();
    cpuRun(cpu);
    return machineFrameFinish();
}

void machinePressReset()
{
    frameState.endInterrupt = HookNmi;
}

void machineFrameClear()
{
    frameState = FrameState{};
}
