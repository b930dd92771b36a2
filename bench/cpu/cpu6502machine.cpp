// Runs the workload program (bench/cpu/asm/workload.s) on the whole CSL
// machine for a number of frames, the way a front end does (machineRunFrame:
// the run loop, the bus map, the scanline hook and video), or with "count"
// the same frames through the run loop that counts instructions:
//   cpu6502machine WORKLOAD FRAMES [count]
// Prints the cycles, the final pc and, counting, the instructions, one
// "name: value" per line. bench_cpu_count runs it under callgrind, counting
// host instructions inside cpuRun but outside the scanline hook (what the
// processor's busy loop costs on the machine's bus), and once counting
// without callgrind: both runs must end at the same cycle and pc.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cpu6502.h"
#include "core/frame.h"
#include "core/hook.h"
#include "machine_harness.h"

namespace {

constexpr uint16_t kLoad = 0x4000;       // where the workload is assembled to run
constexpr uint16_t kNoTrap = 0xFFFF;     // a trap address the workload never reaches

bool boot(const char* workload)
{
    if (!harnessBoot(ModelCsl, workload, kLoad)) return false;
    cpu.trapAddress = kNoTrap;
    cycleClock.store(0);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool counting = argc == 4 && std::strcmp(argv[3], "count") == 0;
    if (argc != 3 && !counting) {
        std::fprintf(stderr, "usage: %s WORKLOAD FRAMES [count]\n", argv[0]);
        return 1;
    }
    const uint64_t frames = std::strtoull(argv[2], nullptr, 10);
    if (!boot(argv[1])) return 1;
    uint64_t instructions = 0;
    for (uint64_t frame = 0; frame < frames; ++frame) {
        if (counting) {
            machineFrameStart();
            instructions += cpuExecute(cpu, UINT64_MAX, &scanlineHook);
            if (machineFrameFinish() != FrameDone) return 1;
        } else if (machineRunFrame() != FrameDone) {
            return 1;
        }
    }
    if (counting) std::printf("instructions: %llu\n", static_cast<unsigned long long>(instructions));
    std::printf("cycles: %llu\n", static_cast<unsigned long long>(cycleClock.load()));
    std::printf("pc: %u\n", cpu.pc);
    harnessShutdown();
    return 0;
}
