// Save states in memory (stateSave, stateLoad) on the machine library
// alone: the demo cartridge on the free BIOS after a few seconds of play,
// and a freshly reset machine of the Salora map (48 KiB of memory in the
// state instead of 1 KiB). Each figure is the mean over many rounds.
//
//   state_bytes_console             size of a console save state
//   state_save_us_console           one stateSave
//   state_load_us_console           one stateLoad (checks included)
//   state_save_and_load_us_console  one of each, back to back
//   state_bytes_salora              size of a Salora save state
//   state_save_and_load_us_salora   one of each, back to back
#include <chrono>
#include <cstdio>
#include <vector>

#include "core/boot.h"
#include "core/cpu6502.h"
#include "core/frame.h"
#include "core/machine.h"
#include "quiet_stdout.h"
#include "snapshot/state.h"
#include "sound/psg.h"

namespace {

constexpr int kRounds = 5000;
constexpr uint64_t kPlayFrames = 250;   // five seconds into the demo
constexpr int kSampleRate = 44100;

bool boot(bool salora)
{
    QuietStdout quiet;
    bootReleaseMachine();
    settings = Settings{};
    settings.biosPath = BENCH_BIOS;
    settings.romPath = BENCH_CARTRIDGE;
    settings.saloraMode = salora ? 1 : 0;
    runLimits = RunLimits{};
    runLimits.pacing = false;
    if (!bootCreateMachine()) return false;
    stateReset();
    psgInit(kPsgClockHz, kSampleRate);
    if (salora) return true;
    if (!bootLoadImages(false)) return false;
    cpuReset(cpu);
    for (uint64_t frame = 0; frame < kPlayFrames; ++frame) machineRunFrame();
    return true;
}

using Clock = std::chrono::steady_clock;

double microsecondsPerRound(const Clock::time_point& start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kRounds;
}

struct Timing {
    size_t bytes = 0;
    double save = 0;
    double load = 0;
    double both = 0;
};

bool measure(Timing& t)
{
    std::vector<uint8_t> buffer(stateSaveSize());
    t.bytes = buffer.size();
    auto start = Clock::now();
    for (int i = 0; i < kRounds; ++i)
        if (!stateSave(buffer.data(), buffer.size())) return false;
    t.save = microsecondsPerRound(start);
    start = Clock::now();
    for (int i = 0; i < kRounds; ++i)
        if (!stateLoad(buffer.data(), buffer.size())) return false;
    t.load = microsecondsPerRound(start);
    start = Clock::now();
    for (int i = 0; i < kRounds; ++i)
        if (!stateSave(buffer.data(), buffer.size()) || !stateLoad(buffer.data(), buffer.size())) return false;
    t.both = microsecondsPerRound(start);
    return true;
}

}  // namespace

int main()
{
    Timing console;
    Timing salora;
    if (!boot(false) || !measure(console)) {
        std::fprintf(stderr, "bench_state: the demo cartridge did not start or its state did not load (%s, %s)\n",
                     BENCH_BIOS, BENCH_CARTRIDGE);
        return 1;
    }
    if (!boot(true) || !measure(salora)) {
        std::fprintf(stderr, "bench_state: the Salora machine's state did not load\n");
        return 1;
    }
    bootReleaseMachine();

    std::printf("state_bytes_console: %zu\n", console.bytes);
    std::printf("state_save_us_console: %.2f\n", console.save);
    std::printf("state_load_us_console: %.2f\n", console.load);
    std::printf("state_save_and_load_us_console: %.2f\n", console.both);
    std::printf("state_bytes_salora: %zu\n", salora.bytes);
    std::printf("state_save_and_load_us_salora: %.2f\n", salora.both);
    return 0;
}
