// The scanline hook and the frame: which interrupt the processor gets at
// which line, where a frame's run ends, the player's frame (pacing, the
// reset key, quitting) and the desktop's message-box pause.
#include <gtest/gtest.h>

#include <SDL.h>
#include <vector>

#include "core/cpu6502.h"
#include "core/frame.h"
#include "core/hook.h"
#include "core/host.h"
#include "core/machine.h"
#include "desktop/desktophost.h"
#include "machine_harness.h"
#include "player/frameloop.h"
#include "startup_support.h"
#include "video/framehash.h"
#include "video/vdp.h"

namespace {

constexpr uint16_t kIrqCount = 0x00;   // counter_bios: maskable interrupts taken
constexpr uint16_t kNmiCount = 0x01;   // counter_bios: non-maskable interrupts taken

class Hook : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(harnessBoot(ModelCreatiVision, STARTUP_FIXTURE_DIR "/counter_bios.rom", 0xF800));
    }
    void TearDown() override
    {
        harnessShutdown();
        quitRequested = 0;
        pendingVdpInterrupt = 0;
        runLimits = RunLimits{};
        settings = Settings{};
    }
    // Calls the hook until the video processor's line counter shows `line`;
    // every answer on the way must be HookNone.
    void advanceTo(int line)
    {
        for (int guard = 0; vdp.line != line; ++guard) {
            ASSERT_LT(guard, kLinesPerFrame) << "line counter never reached " << line;
            ASSERT_EQ(scanlineHook(), HookNone) << "at line " << vdp.line;
        }
    }
};

// With the video processor's interrupt enable clear, the only maskable
// interrupt is the one held at the frame-end line of every frame, where the
// hook ends the processor's run.
TEST_F(Hook, FrameEndHoldsAnIrqEvenWithTheVdpInterruptDisabled)
{
    ASSERT_EQ(vdp.registers[1] & 0x20, 0);
    std::vector<int> frameEndLines;
    for (int call = 0; call < 3 * kLinesPerFrame; ++call) {
        const HookResult answer = scanlineHook();
        ASSERT_NE(answer, HookIrq) << "at line " << vdp.line;
        ASSERT_NE(answer, HookNmi) << "at line " << vdp.line;
        if (answer == HookQuit) {
            frameEndLines.push_back(vdp.line);
            EXPECT_TRUE(frameState.ended);
            EXPECT_EQ(frameState.endInterrupt, HookIrq);
            frameState = FrameState{};
        }
    }
    EXPECT_EQ(frameEndLines, (std::vector<int>{kFrameLine, kFrameLine, kFrameLine}));
    EXPECT_EQ(runLimits.framesRun, 3u);
}

// The same through the processor: the counter BIOS enables interrupts and
// counts them; the video processor's own interrupt is never enabled.
TEST_F(Hook, ProcessorTakesOneIrqPerFrame)
{
    harnessRunFrames(5);   // the fifth frame end stops the run instead
    EXPECT_EQ(machineMemory.image[kIrqCount], 4);
    EXPECT_EQ(machineMemory.image[kNmiCount], 0);
    EXPECT_EQ(runLimits.framesRun, 5u);
}

TEST_F(Hook, PendingControlPortInterruptIsAnsweredAtTheNextCall)
{
    advanceTo(100);
    pendingVdpInterrupt = 1;
    EXPECT_EQ(scanlineHook(), HookIrq);
    EXPECT_EQ(vdp.line, 101);
    EXPECT_EQ(pendingVdpInterrupt, 0);
    EXPECT_EQ(scanlineHook(), HookNone);
}

// A quit asked by the frame's input (Escape, the window closed) ends the
// run at that frame end, unpaced; the next frame does not run at all.
TEST_F(Hook, QuitRequestEndsTheRunAtTheFrameEndWithoutPacing)
{
    runLimits.pacing = true;
    const PlayerInput askQuit = [] {
        quitRequested = 1;
        return false;
    };
    // A frame released just now: pacing would have to wait ~20 ms and
    // would move the release time.
    lastFrameTicks = hostTicksMs();
    const uint32_t released = lastFrameTicks;
    EXPECT_EQ(playerRunFrame(askQuit), FrameQuit);
    EXPECT_EQ(vdp.line, kFrameLine);
    EXPECT_EQ(lastFrameTicks, released);
    const uint64_t cycles = cycleClock.load();
    EXPECT_EQ(machineRunFrame(), FrameQuit);
    EXPECT_EQ(runLimits.framesRun, 1u);
    EXPECT_EQ(cycleClock.load(), cycles);
    hostUseHeadless();
}

// A device's message box ends the run at the next line, the video processor
// not stepped; the desktop leaves it on screen five seconds before it stops.
TEST_F(Hook, MessageBoxEndsTheFrameAndTheDesktopWaitsFiveSeconds)
{
    advanceTo(50);
    quitRequested = 2;
    EXPECT_EQ(scanlineHook(), HookQuit);
    EXPECT_EQ(vdp.line, 50);
    EXPECT_FALSE(frameState.ended);
    EXPECT_EQ(machineRunFrame(), FrameMessageBox);
    EXPECT_EQ(vdp.line, 50);

    const uint32_t before = hostTicksMs();
    desktopRun();
    EXPECT_GE(hostTicksMs() - before, kMessageBoxPauseMs);
    EXPECT_EQ(vdp.line, 50);
}

// Frames are released on a 20 ms grid that starts at the first release:
// none leaves before its place on the grid (by the host's millisecond ticks,
// which may cut the first release's fraction of a millisecond).
TEST_F(Hook, PacingHoldsEachFrameToTwentyMilliseconds)
{
    runLimits.pacing = true;
    paceRestart();
    std::vector<uint32_t> releases;
    while (releases.size() < 6) {
        ASSERT_EQ(playerRunFrame(nullptr), FrameDone);
        releases.push_back(lastFrameTicks);
    }
    for (size_t i = 1; i < releases.size(); ++i)
        EXPECT_GE(releases[i] - releases[0] + 1, i * kFrameMilliseconds) << "frame " << i;
}

// The deadline rule on its own clock counts.
TEST(PaceStep, ReleasesAtTheDeadlineAndKeepsTheGridUnlessAWholeFrameLate)
{
    constexpr int64_t kPeriod = 20;
    struct Case {
        const char* name;
        int64_t deadline, now;
        PaceStep expected;
    };
    const Case cases[] = {
        {"early: sleeps to the deadline", 1000, 990, {1000, 1020}},
        {"on time", 1000, 1000, {1000, 1020}},
        {"late by less than a frame: at once, the grid kept", 1000, 1015, {1015, 1020}},
        {"late by exactly a frame: still on the grid", 1000, 1020, {1020, 1020}},
        {"late by more than a frame: the grid moves to now", 1000, 1021, {1021, 1041}},
    };
    for (const Case& c : cases) {
        const PaceStep step = paceStep(c.deadline, c.now, kPeriod);
        EXPECT_EQ(step.release, c.expected.release) << c.name;
        EXPECT_EQ(step.nextDeadline, c.expected.nextDeadline) << c.name;
    }
}

// A long run on an injected clock: every frame's work and every sleep's
// overshoot vary, yet frame n is due exactly n periods after the first, and
// no frame is released before its deadline.
TEST(PaceStep, NoDriftOverALongRunWithJitter)
{
    constexpr int64_t kPeriod = 20000;       // microseconds
    constexpr int64_t kMaxWork = 15000;      // a frame's emulation
    constexpr int64_t kMaxOvershoot = 3000;  // a sleep that wakes late
    constexpr int kFrames = 100000;
    uint32_t noise = 12345;
    auto next = [&noise](int64_t limit) {
        noise = noise * 1103515245u + 12345u;
        return static_cast<int64_t>((noise >> 8) % static_cast<uint32_t>(limit + 1));
    };
    const int64_t start = 5000000;
    int64_t deadline = start;
    int64_t clock = start;
    for (int n = 0; n < kFrames; ++n) {
        const PaceStep step = paceStep(deadline, clock, kPeriod);
        ASSERT_GE(step.release, deadline) << "frame " << n;
        clock = step.release > clock ? step.release + next(kMaxOvershoot) : clock;
        deadline = step.nextDeadline;
        clock += next(kMaxWork);
    }
    EXPECT_EQ(deadline, start + static_cast<int64_t>(kFrames) * kPeriod);
}

// Each call runs to the next frame end: 235 lines into the run for the
// first, one whole frame for each after it.
TEST_F(Hook, EachFrameRunStopsAtTheNextFrameEnd)
{
    for (const int lines : {kFrameLine, kLinesPerFrame}) {
        int calls = 1;
        while (scanlineHook() != HookQuit) {
            ++calls;
            ASSERT_LT(calls, 3 * kLinesPerFrame);
        }
        EXPECT_EQ(calls, lines);
        EXPECT_EQ(vdp.line, kFrameLine);
        frameState.ended = false;
    }
    EXPECT_EQ(runLimits.framesRun, 2u);

    const uint64_t before = cycleClock.load();
    EXPECT_EQ(machineRunFrame(), FrameDone);
    EXPECT_EQ(vdp.line, kFrameLine);
    EXPECT_EQ(runLimits.framesRun, 3u);
    // One frame's cycles, give or take an instruction's overrun at each end
    // and the interrupt entry.
    const int64_t cycles = static_cast<int64_t>(cycleClock.load() - before);
    EXPECT_NEAR(cycles, int64_t{kLinesPerFrame} * kCyclesPerLine, 16);
}

constexpr uint64_t kLongRunFrames = 12;

// One processor run through every frame end: the frame end's interrupt
// given at once, as a run that never stops at a frame would, up to the last
// frame end, whose interrupt stays held.
HookResult throughFrameEnds()
{
    const HookResult answer = scanlineHook();
    if (answer != HookQuit || !frameState.ended) return answer;
    if (runLimits.framesRun >= kLongRunFrames) return HookQuit;
    frameState.ended = false;
    const HookResult frameEnd = frameState.endInterrupt;
    frameState.endInterrupt = HookNone;
    return frameEnd;
}

// The machine runs one frame per call; frames run one call at a time, and
// in the front ends' pieces of several calls, go exactly as one long run of
// the processor: the frame end holds its interrupt for the next call.
TEST_F(Hook, FramesRunInPiecesGoAsOneLongRun)
{
    cpuExecute(cpu, UINT64_MAX, throughFrameEnds);
    ASSERT_EQ(runLimits.framesRun, kLongRunFrames);
    const Cpu6502 whole = cpu;
    const uint64_t wholeClock = cycleClock.load();
    const uint8_t wholeIrqs = machineMemory.image[kIrqCount];
    const size_t pixels = static_cast<size_t>(kFrameWidth) * kFrameHeight;
    const auto wholeHash = frameHash(machineMemory.frameBuffer, pixels);
    EXPECT_EQ(wholeIrqs, kLongRunFrames - 1) << "the last frame end's interrupt is held";

    for (const bool harnessPieces : {false, true}) {
        SCOPED_TRACE(harnessPieces ? "pieces of frames through the harness" : "one machineRunFrame per frame");
        ASSERT_TRUE(harnessBoot(ModelCreatiVision, STARTUP_FIXTURE_DIR "/counter_bios.rom", 0xF800));
        if (harnessPieces) {
            for (uint64_t piece : {1, 2, 1, 3, 5}) harnessRunFrames(piece);
        } else {
            for (uint64_t frame = 0; frame < kLongRunFrames; ++frame) ASSERT_EQ(machineRunFrame(), FrameDone);
        }
        EXPECT_EQ(runLimits.framesRun, kLongRunFrames);
        EXPECT_EQ(machineMemory.image[kIrqCount], wholeIrqs);
        EXPECT_EQ(cycleClock.load(), wholeClock);
        EXPECT_EQ(frameHash(machineMemory.frameBuffer, pixels), wholeHash);
        EXPECT_EQ(cpu.pc, whole.pc);
        EXPECT_EQ(cpu.s, whole.s);
        EXPECT_EQ(cpu.p, whole.p);
        EXPECT_EQ(cpu.cyclesLeft, whole.cyclesLeft);
    }
}

// The reset key (F3), taken with the input at a frame end, reaches the
// processor as a non-maskable interrupt in place of that frame end's
// maskable one; the frame is not paced.
TEST(HookResetKey, ResetKeyGivesAnNmiAtTheFrameEnd)
{
    struct Case {
        MachineModel model;
        const char* bios;
        uint16_t address;
    };
    const Case cases[] = {
        {ModelCreatiVision, STARTUP_FIXTURE_DIR "/counter_bios.rom", 0xF800},
        {ModelSalora, STARTUP_FIXTURE_DIR "/counter_bios16k.rom", 0xC000},
    };
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    desktopHostInstall();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        ASSERT_TRUE(harnessBoot(c.model, c.bios, c.address));
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

        // One player's frame first: the frame end's interrupt becomes the NMI.
        SDL_Event press{};
        press.type = SDL_KEYDOWN;
        press.key.state = SDL_PRESSED;
        press.key.keysym.sym = SDLK_F3;
        press.key.keysym.scancode = SDL_SCANCODE_F3;
        ASSERT_EQ(SDL_PushEvent(&press), 1);
        runLimits.pacing = true;
        lastFrameTicks = hostTicksMs();
        const uint32_t released = lastFrameTicks;
        EXPECT_EQ(playerRunFrame(desktopFrameInput), FrameDone);
        EXPECT_EQ(vdp.line, kFrameLine);
        EXPECT_EQ(frameState.endInterrupt, HookNmi);
        EXPECT_EQ(lastFrameTicks, released) << "a reset frame is not paced";
        runLimits.pacing = false;

        // Then through the processor: one NMI counted, IRQs for the other frames.
        ASSERT_TRUE(harnessBoot(c.model, c.bios, c.address));
        ASSERT_EQ(SDL_PushEvent(&press), 1);
        harnessRunFrames(3, desktopFrameInput);
        EXPECT_EQ(machineMemory.image[kNmiCount], 1);
        EXPECT_EQ(machineMemory.image[kIrqCount], 1);
        harnessShutdown();
        settings = Settings{};
    }
    hostUseHeadless();
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

} // namespace
