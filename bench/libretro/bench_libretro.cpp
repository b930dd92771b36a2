// The libretro core as a frontend drives it: the demo cartridge on the free
// BIOS through retro_run (input read, one frame run, the picture handed
// over, 882 samples of sound rendered and handed over), against the same
// machine run by the library's own loop in this program, as bench_machine
// runs it headless.
//
//   libretro_fps                 frames per second of processor time
//                                through retro_run (median of the rounds)
//   libretro_machine_fps         the machine library's own loop here, as
//                                bench_machine runs it headless
//                                (playerRunFrame, no sound rendered), in
//                                turns with the core
//   libretro_times_machine       the median of the rounds' ratios of the
//                                two (goal: 0.9 or more)
//   libretro_state_bytes         the size of a save state
//   libretro_serialize_us        one retro_serialize, mean
//   libretro_unserialize_us      one retro_unserialize, mean
//   libretro_state_round_trip_us the two together (goal: under 50)
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/boot.h"
#include "core/cpu6502.h"
#include "core/host.h"
#include "core/machine.h"
#include "frontend.h"
#include "player/frameloop.h"

namespace {

constexpr int kRounds = 10;            // the two runs take turns, so load on the host hits both alike
constexpr int kFramesPerRound = 1000;  // 20 s of emulated time
constexpr int kStateRounds = 20000;
constexpr double kMicroseconds = 1e6;

double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The machine library's loop in this program (the core keeps its own copy
// of the library inside it): what bench_machine measures headless.
bool bootMachine()
{
    settings = Settings{};
    settings.biosPath = BENCH_BIOS;
    settings.romPath = BENCH_CARTRIDGE;
    hostUseHeadless();
    runLimits = RunLimits{};
    runLimits.pacing = false;
    if (!bootCreateMachine() || !bootLoadImagesQuietly(false)) return false;
    cpuReset(cpu);
    return true;
}

int fail(const char* what)
{
    std::fprintf(stderr, "bench_libretro: %s\n%s", what, frontend.log.c_str());
    return 1;
}

} // namespace

int main()
{
    std::string error;
    frontend.keepPictures = false;
    frontend.systemDirectory = "/nonexistent";   // the core's own free BIOS
    frontend.saveDirectory = "/tmp";
    if (!frontendOpen(BENCH_CORE, error)) return fail(error.c_str());
    if (!frontendLoad(BENCH_CARTRIDGE)) return fail("the core refused the demo cartridge");
    if (!bootMachine()) return fail("the machine library did not start the demo cartridge");

    std::vector<double> coreFps, machineFps, ratios;
    for (int round = 0; round < kRounds; ++round) {
        const double t0 = cpuSeconds();
        frontendRun(kFramesPerRound);
        const double t1 = cpuSeconds();
        for (int frame = 0; frame < kFramesPerRound; ++frame)
            if (playerRunFrame(nullptr) != FrameDone) return fail("the machine library stopped early");
        const double t2 = cpuSeconds();
        coreFps.push_back(kFramesPerRound / (t1 - t0));
        machineFps.push_back(kFramesPerRound / (t2 - t1));
        ratios.push_back(coreFps.back() / machineFps.back());
    }
    bootReleaseMachine();

    const size_t stateBytes = frontend.core.serializeSize();
    double serializeUs = 0, unserializeUs = 0;
    if (stateBytes != 0) {
        std::vector<uint8_t> state(stateBytes);
        double saving = 0, loading = 0;
        for (int i = 0; i < kStateRounds; ++i) {
            const double t0 = cpuSeconds();
            const bool saved = frontend.core.serialize(state.data(), state.size());
            const double t1 = cpuSeconds();
            const bool loaded = frontend.core.unserialize(state.data(), state.size());
            const double t2 = cpuSeconds();
            if (!saved || !loaded) return fail("a save state failed");
            saving += t1 - t0;
            loading += t2 - t1;
        }
        serializeUs = saving / kStateRounds * kMicroseconds;
        unserializeUs = loading / kStateRounds * kMicroseconds;
    }
    frontendClose();

    std::printf("libretro_frames: %d\n", kRounds * kFramesPerRound);
    std::printf("libretro_fps: %.0f\n", median(coreFps));
    std::printf("libretro_machine_fps: %.0f\n", median(machineFps));
    std::printf("libretro_times_machine: %.2f\n", median(ratios));
    if (stateBytes == 0) {
        std::printf("libretro_state_bytes: 0 (the core offers no save states)\n");
        return 0;
    }
    std::printf("libretro_state_bytes: %zu\n", stateBytes);
    std::printf("libretro_serialize_us: %.2f\n", serializeUs);
    std::printf("libretro_unserialize_us: %.2f\n", unserializeUs);
    std::printf("libretro_state_round_trip_us: %.2f\n", serializeUs + unserializeUs);
    return 0;
}
