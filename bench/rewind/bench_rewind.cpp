// Fast-forward and the rewind history: the free BIOS and the demo cartridge
// on the machine library alone (no window, no audio device), as the program
// runs them while F9 is held and while it keeps its history.
//
//   rewind_fast_forward_fps            frames per second of processor time
//                                      with F9 held (pacing switched on, so
//                                      the frame end's own skip is measured)
//                                      and the history kept at every frame
//   rewind_fast_forward_times_realtime the same against 50 frames per second
//   rewind_fast_forward_wall_fps       frames per second of wall time
//   rewind_capture_us_per_frame        mean time of one frame end's capture
//   rewind_capture_us_worst            the slowest capture of the minute
//   rewind_history_mib_per_minute      differences held after 3000 frames
//                                      (60 s), plus the newest state and the
//                                      scratch the capture writes into
//   rewind_frames_held                 frames that can be stepped back then
//   rewind_step_back_us_per_frame      mean time to step back one frame
//                                      through that whole minute
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "core/boot.h"
#include "core/cpu6502.h"
#include "core/host.h"
#include "core/machine.h"
#include "player/frameloop.h"
#include "quiet_stdout.h"
#include "snapshot/rewind.h"
#include "sound/psg.h"

namespace {

constexpr uint64_t kFastFrames = 20000;     // 400 s of emulated time
constexpr int kMinuteFrames = 3000;         // 60 s
constexpr double kRealFramesPerSecond = 50.0;
constexpr int kSampleRate = 44100;
constexpr double kMiB = 1024.0 * 1024.0;

double seconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

bool boot()
{
    QuietStdout quiet;
    bootReleaseMachine();
    settings = Settings{};
    settings.biosPath = BENCH_BIOS;
    settings.romPath = BENCH_CARTRIDGE;
    runLimits = RunLimits{};
    timeControl = TimeControl{};
    rewindRelease();
    psgInit(kPsgClockHz, kSampleRate);
    if (!bootCreateMachine() || !bootLoadImages(false)) return false;
    cpuReset(cpu);
    return true;
}

// The capture, timed at every frame end in place of the hook's own.
double captureSeconds = 0;
double captureWorst = 0;
bool timedCapture()
{
    const auto start = std::chrono::steady_clock::now();
    rewindCapture(HookIrq);
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    captureSeconds += spent;
    captureWorst = std::max(captureWorst, spent);
    return false;
}

// Runs frames as the desktop's frame loop does.
void runFrames(uint64_t frames, PlayerInput frameInput = nullptr)
{
    for (uint64_t frame = 0; frame < frames; ++frame) {
        if (playerRunFrame(frameInput) != FrameDone) return;
    }
}

} // namespace

int main()
{
    if (!boot()) {
        std::fprintf(stderr, "bench_rewind: the demo cartridge did not start (%s, %s)\n", BENCH_BIOS, BENCH_CARTRIDGE);
        return 1;
    }
    timeControl.history = true;
    timeControl.fastForwardHeld = true;
    runLimits.pacing = true;
    const double cpuStart = seconds(CLOCK_THREAD_CPUTIME_ID);
    const double wallStart = seconds(CLOCK_MONOTONIC);
    runFrames(kFastFrames);
    const double cpuSpent = seconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
    const double wallSpent = seconds(CLOCK_MONOTONIC) - wallStart;
    if (runLimits.framesRun < kFastFrames || !timeControl.fastForwarding) {
        std::fprintf(stderr, "bench_rewind: fast-forward did not run\n");
        return 1;
    }
    const double fastFps = kFastFrames / cpuSpent;

    // A minute of play, each frame end's capture timed on its own.
    if (!boot()) return 1;
    runLimits.pacing = false;
    runFrames(kMinuteFrames + 1, timedCapture);   // the first capture is the base state
    const int held = rewindFramesHeld();
    const double capturedFrames = kMinuteFrames + 1;
    const size_t stateBytes = rewindStateBytes();
    const double historyMiB = (static_cast<double>(rewindBytesHeld()) + 2.0 * static_cast<double>(stateBytes)) / kMiB;

    const auto backStart = std::chrono::steady_clock::now();
    HookResult answer = HookNone;
    const int stepped = rewindStepBack(held, answer);
    const double backSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - backStart).count();
    hostUseHeadless();
    bootReleaseMachine();
    rewindRelease();

    std::printf("rewind_fast_forward_frames: %llu\n", static_cast<unsigned long long>(kFastFrames));
    std::printf("rewind_fast_forward_fps: %.0f\n", fastFps);
    std::printf("rewind_fast_forward_times_realtime: %.1f\n", fastFps / kRealFramesPerSecond);
    std::printf("rewind_fast_forward_wall_fps: %.0f\n", kFastFrames / wallSpent);
    std::printf("rewind_capture_us_per_frame: %.2f\n", 1e6 * captureSeconds / capturedFrames);
    std::printf("rewind_capture_us_worst: %.1f\n", 1e6 * captureWorst);
    std::printf("rewind_history_mib_per_minute: %.2f\n", historyMiB);
    std::printf("rewind_frames_held: %d\n", held);
    std::printf("rewind_step_back_us_per_frame: %.2f\n", stepped > 0 ? 1e6 * backSeconds / stepped : 0.0);
    return 0;
}
