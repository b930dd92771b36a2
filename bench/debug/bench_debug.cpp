// The debugger core on the demo cartridge and the free BIOS, headless and
// unpaced (the machine quillon-run builds):
//
//   debug_detached_fps              frames per second of processor time, no
//                                   debugger attached
//   debug_attached_fps              attached, nothing set (provenance, the
//                                   history and the instruction count only)
//   debug_breakpoints_fps           attached with ten breakpoints (one with a
//                                   condition) and a write watchpoint on 16
//                                   bytes of page zero, none stopping; the
//                                   breakpoints on instructions the demo runs
//                                   every frame, from often to seldom
//   debug_hot_breakpoints_fps       the same with the ten breakpoints on the ten
//                                   instructions run most (its wait loops):
//                                   the debugger is asked at most instructions
//   debug_breakpoints_times_realtime  the same against 50 frames per second
//                                   (goal: at least 100)
//   debug_read_watch_fps            attached with one read watchpoint on a byte
//                                   of page zero: every read of that page then
//                                   goes through the checking handler
//   debug_history_frames            frames the history holds after ten minutes
//   debug_history_mib               and the memory it takes
//   debug_checkpoint_every          frames between kept states
//   debug_step_back_mean_ms         a step back from random positions in the
//   debug_step_back_max_ms          last ten minutes (goal: under 50 ms)
//   debug_reverse_continue_ms       a reverse-continue to a breakpoint hit one
//                                   minute of play earlier (goal: under 1 s);
//                                   the breakpoint on an instruction of the
//                                   sample's middle, checked at every pass
//
// Times are the process's processor time, so other work on the host does
// not count (the debugger does nothing while it waits).
//
// Breakpoints sit on instructions the demo runs (sampled from a frame
// stepped instruction by instruction), with hit conditions that are never
// reached, so each one is checked at every pass and none stops.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/boot.h"
#include "core/cpu6502.h"
#include "core/host.h"
#include "core/machine.h"
#include "debug/debugger.h"
#include "sound/psg.h"

namespace {

constexpr uint64_t kSpeedFrames = 3000;             // one minute of machine time per speed figure
constexpr int kTenMinutes = 10 * 60 * 50;           // frames of history for the step-back figure
constexpr int kOneMinute = 60 * 50;                 // frames a reverse-continue crosses
constexpr int kStepBackSamples = 40;
constexpr int kBreakpoints = 10;
constexpr int kSampleSteps = 4000;                  // instructions stepped to find busy addresses
constexpr double kRealFramesPerSecond = 50.0;
constexpr int kSampleRate = 44100;
constexpr char kNeverHit[] = ">= 4000000000";      // a hit condition never reached

double seconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

bool boot()
{
    settings = Settings{};
    settings.biosPath = BENCH_BIOS;
    settings.romPath = BENCH_CARTRIDGE;
    hostUseHeadless();
    runLimits = RunLimits{};
    runLimits.pacing = false;
    if (!bootCreateMachine() || !bootLoadImagesQuietly(false)) return false;
    psgInit(kPsgClockHz, kSampleRate);
    cpuReset(cpu);
    return true;
}

// Frames per second of processor time over `frames` frames from here.
double framesPerSecond(uint64_t frames)
{
    const double start = seconds(CLOCK_PROCESS_CPUTIME_ID);
    for (uint64_t i = 0; i < frames; ++i) {
        const DebugRunResult r = debugRunFrame();
        if (r.end != FrameDone || r.stop.reason != DebugStopNone) return 0;
    }
    return static_cast<double>(frames) / (seconds(CLOCK_PROCESS_CPUTIME_ID) - start);
}

// Addresses the program runs often: a frame stepped an instruction at a
// time, the most frequent first.
std::vector<uint16_t> busyAddresses()
{
    std::vector<int> counts(0x10000, 0);
    for (int i = 0; i < kSampleSteps; ++i) {
        debugStepInstruction();
        if (debugRunFrames(2).stop.reason != DebugStopStep) break;
        ++counts[cpu.pc];
    }
    std::vector<uint16_t> addresses;
    for (int a = 0; a < 0x10000; ++a) {
        if (counts[a] > 0) addresses.push_back(static_cast<uint16_t>(a));
    }
    std::sort(addresses.begin(), addresses.end(), [&](uint16_t x, uint16_t y) { return counts[x] > counts[y]; });
    return addresses;
}

// Ten of the sampled addresses: the first ten (`hot`), or ten spread from
// the most run to the least.
bool setBreakpoints(const std::vector<uint16_t>& busy, bool hot)
{
    for (int i = 0; i < kBreakpoints; ++i) {
        DebugBreakSpec spec;
        const size_t at = hot ? static_cast<size_t>(i) : busy.size() * static_cast<size_t>(i + 1) / (kBreakpoints + 1);
        spec.address = busy[at];
        if (i == 0) spec.condition = "[$10] + A == $1FF && X != Y";   // never holds: A and [$10] are bytes
        else spec.hitCondition = kNeverHit;
        std::string error;
        if (debugBreakAdd(spec, &error) == 0) {
            std::fprintf(stderr, "bench_debug: %s\n", error.c_str());
            return false;
        }
    }
    DebugBreakSpec watch;
    watch.kind = DebugWatchCpu;
    watch.address = 0x0000;
    watch.length = 0x10;         // page zero's first bytes, written all the time
    watch.access = DebugAccessWrite;
    watch.hitCondition = kNeverHit;
    std::string error;
    if (debugBreakAdd(watch, &error) == 0) {
        std::fprintf(stderr, "bench_debug: %s\n", error.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main()
{
    if (!boot()) {
        std::fprintf(stderr, "bench_debug: the demo cartridge did not start (%s, %s)\n", BENCH_BIOS, BENCH_CARTRIDGE);
        return 1;
    }
    const double detached = framesPerSecond(kSpeedFrames);
    debugAttach();
    const double attached = framesPerSecond(kSpeedFrames);
    const std::vector<uint16_t> busy = busyAddresses();
    if (busy.size() < static_cast<size_t>(kBreakpoints) || !setBreakpoints(busy, false)) {
        std::fprintf(stderr, "bench_debug: too few busy addresses (%zu)\n", busy.size());
        return 1;
    }
    debugContinue();
    const double breakpoints = framesPerSecond(kSpeedFrames);
    debugBreakClear();
    setBreakpoints(busy, true);
    const double hot = framesPerSecond(kSpeedFrames);
    if (detached <= 0 || attached <= 0 || breakpoints <= 0 || hot <= 0) {
        std::fprintf(stderr, "bench_debug: a run stopped where none should\n");
        return 1;
    }
    std::printf("debug_detached_fps: %.0f\n", detached);
    std::printf("debug_attached_fps: %.0f\n", attached);
    std::printf("debug_breakpoints_fps: %.0f\n", breakpoints);
    std::printf("debug_breakpoints_times_realtime: %.1f\n", breakpoints / kRealFramesPerSecond);
    std::printf("debug_hot_breakpoints_fps: %.0f\n", hot);
    debugBreakClear();
    DebugBreakSpec readWatch;
    readWatch.kind = DebugWatchCpu;
    readWatch.address = 0x0010;
    readWatch.access = DebugAccessRead;
    readWatch.hitCondition = kNeverHit;
    debugBreakAdd(readWatch, nullptr);
    std::printf("debug_read_watch_fps: %.0f\n", framesPerSecond(kSpeedFrames));
    debugBreakClear();

    // A breakpoint that stops at its first hit only, on an instruction run
    // a few times a frame, then a minute of play past it: the
    // reverse-continue crosses the whole minute.
    DebugBreakSpec spec;
    spec.address = busy[busy.size() / 2];
    spec.hitCondition = "== 1";
    const int id = debugBreakAdd(spec, nullptr);
    debugContinue();
    const DebugRunResult first = debugRunFrames(10);
    const uint64_t hit = debugPosition();
    if (id == 0 || first.stop.reason != DebugStopBreakpoint) {
        std::fprintf(stderr, "bench_debug: the breakpoint was not hit\n");
        return 1;
    }
    debugContinue();
    for (int i = 0; i < kOneMinute; ++i) debugRunFrame();
    const double start = seconds(CLOCK_PROCESS_CPUTIME_ID);
    const DebugStop stop = debugReverseContinue();
    const double took = seconds(CLOCK_PROCESS_CPUTIME_ID) - start;
    if (stop.reason != DebugStopBreakpoint || debugPosition() != hit) {
        std::fprintf(stderr, "bench_debug: the reverse-continue did not land on the hit (%s at %llu, not %llu)\n",
                     debugStopReasonName(stop.reason), static_cast<unsigned long long>(debugPosition()),
                     static_cast<unsigned long long>(hit));
        return 1;
    }
    std::printf("debug_reverse_continue_ms: %.1f\n", took * 1000);
    debugBreakClear();
    debugContinue();

    // Ten minutes of play (the history keeps no more), then step backs from
    // positions all over them.
    for (int i = 0; i < kTenMinutes + 100; ++i) debugRunFrame();
    std::printf("debug_history_frames: %d\n", debugHistoryFrames());
    std::printf("debug_history_mib: %.1f\n", static_cast<double>(debugHistoryBytes()) / (1 << 20));
    std::printf("debug_checkpoint_every: %d\n", debugCheckpointEvery());
    const uint64_t oldest = debugOldestPosition();
    const uint64_t newest = debugPosition();
    std::mt19937_64 random(1);
    double total = 0, worst = 0;
    for (int i = 0; i < kStepBackSamples; ++i) {
        const uint64_t position = oldest + 1 + random() % (newest - oldest - 1);
        if (!debugSeek(position)) {
            std::fprintf(stderr, "bench_debug: cannot go to position %llu\n", static_cast<unsigned long long>(position));
            return 1;
        }
        const double start = seconds(CLOCK_PROCESS_CPUTIME_ID);
        const bool back = debugStepBack();
        const double took = seconds(CLOCK_PROCESS_CPUTIME_ID) - start;
        if (!back || debugPosition() != position - 1) {
            std::fprintf(stderr, "bench_debug: a step back did not land one instruction back\n");
            return 1;
        }
        total += took;
        worst = std::max(worst, took);
    }
    std::printf("debug_step_back_mean_ms: %.2f\n", total / kStepBackSamples * 1000);
    std::printf("debug_step_back_max_ms: %.2f\n", worst * 1000);

    debugDetach();
    bootReleaseMachine();
    return 0;
}
