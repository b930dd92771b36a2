// Whole machine: the free BIOS and the demo cartridge on the machine the
// program builds at start-up (memory, video processor, audio device on
// SDL's dummy driver, images loaded, processor reset), run unpaced for a
// fixed number of frames. The demo keeps sprites, a tune and the picture
// moving, so every frame drives the processor, the video processor and
// renderer, the sound queue, the scanline hook and the player's frame.
//
//   machine_fps                  headless (no window): frames per second of
//                                the emulation thread's processor time
//   machine_times_realtime       the same against the real 50 frames per second
//   machine_wall_fps             headless, frames per second of wall time
//                                (includes whatever else the host is doing)
//   machine_display_fps          the whole start-up with a window on SDL's
//                                dummy video driver: every frame is also
//                                scaled and presented in software
//   machine_display_times_realtime
//
// The audio callback (psgRender) runs on its own thread at the real sample
// rate and is not counted here; its cost per sample is bench_psg's figure.
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include <SDL.h>

#include "core/cpu6502.h"
#include "core/loader.h"
#include "core/machine.h"
#include "desktop/desktophost.h"
#include "desktop/startup.h"
#include "player/frameloop.h"
#include "quiet_stdout.h"

namespace {

constexpr uint64_t kFrames = 10000;          // 200 s of emulated time
constexpr uint64_t kDisplayFrames = 2000;    // 40 s
constexpr double kRealFramesPerSecond = 50.0;
constexpr uint16_t kConsoleBiosAddress = 0xF800;

double seconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct Run {
    bool ok = false;
    double cpuSeconds = 0;
    double wallSeconds = 0;
};

Run runFrames(bool withDisplay, uint64_t frames)
{
    Run run;
    QuietStdout quiet;
    settings = Settings{};
    settings.biosPath = BENCH_BIOS;
    settings.romPath = BENCH_CARTRIDGE;
    runLimits = RunLimits{};
    runLimits.pacing = false;

    bool started;
    if (withDisplay) {
        started = machineStart() != 0;
    } else {
        // What start-up does, without the window.
        started = SDL_Init(SDL_INIT_AUDIO) == 0 && machineCreate() != 0 &&
                  loadBios(settings.biosPath, machineMemory.image + kConsoleBiosAddress) != 0 &&
                  loadCartridge(settings.romPath) != 0;
    }
    if (started) {
        cpuReset(cpu);
        SDL_PauseAudio(0);
        // The window's run takes its input as the program does; the bare
        // machine's has no window to take it from.
        const PlayerInput frameInput = withDisplay ? desktopFrameInput : nullptr;
        const double cpuStart = seconds(CLOCK_THREAD_CPUTIME_ID);
        const double wallStart = seconds(CLOCK_MONOTONIC);
        while (runLimits.framesRun < frames && playerRunFrame(frameInput) == FrameDone) {
        }
        run.cpuSeconds = seconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
        run.wallSeconds = seconds(CLOCK_MONOTONIC) - wallStart;
        run.ok = runLimits.framesRun >= frames;
    }
    machineShutdown();
    return run;
}

}  // namespace

int main()
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const Run headless = runFrames(false, kFrames);
    const Run display = runFrames(true, kDisplayFrames);
    if (!headless.ok || !display.ok) {
        std::fprintf(stderr, "bench_machine: the demo cartridge did not run (%s, %s)\n", BENCH_BIOS, BENCH_CARTRIDGE);
        return 1;
    }
    const double fps = kFrames / headless.cpuSeconds;
    const double displayFps = kDisplayFrames / display.cpuSeconds;
    std::printf("machine_frames: %llu\n", static_cast<unsigned long long>(kFrames));
    std::printf("machine_fps: %.0f\n", fps);
    std::printf("machine_times_realtime: %.1f\n", fps / kRealFramesPerSecond);
    std::printf("machine_wall_fps: %.0f\n", kFrames / headless.wallSeconds);
    std::printf("machine_display_fps: %.0f\n", displayFps);
    std::printf("machine_display_times_realtime: %.1f\n", displayFps / kRealFramesPerSecond);
    return 0;
}
