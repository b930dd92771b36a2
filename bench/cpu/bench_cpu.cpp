// Processor speed on the workload program (bench/cpu/asm/workload.s):
//   cpu_flat_mips / cpu_flat_mhz  — the instruction code on a flat RAM
//   cpu_mhz                       — through the CSL machine's bus map
//   machine_mhz                   — the whole machine: run loop, bus map,
//                                   scanline hook and video, unpaced
// Times are processor time of the benchmark thread. The real console runs
// at about 2 MHz.
#include <ctime>
#include <cstdio>
#include <vector>

#include "core/cpu6502.h"
#include "machine_harness.h"

namespace {

constexpr uint16_t kLoad = 0x4000;
constexpr uint64_t kMachineInstructions = 60000000;  // bus-map run length
constexpr uint64_t kMachineFrames = 3000;            // whole-machine run length (60 s of emulated time)

// Processor time of this thread: the figure does not depend on what else
// the host is running at the same time.
double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

}  // namespace

int main()
{
    // Flat RAM, the workload to its end.
    if (!harnessBoot(ModelCsl, CPU_WORKLOAD, kLoad)) return 1;
    std::vector<uint8_t> flat(machineMemory.image, machineMemory.image + kAddressSpaceSize);
    Cpu6502 c = cpu;
    c.trapAddress = 0xFFFF;
    cycleClock.store(0);
    double begin = cpuSeconds();
    const uint64_t flatInstructions = cpuRunFlat(c, flat.data(), UINT64_MAX);
    double seconds = cpuSeconds() - begin;
    std::printf("cpu_flat_mips: %.1f\n", flatInstructions / seconds / 1e6);
    std::printf("cpu_flat_mhz: %.1f\n", cycleClock.load() / seconds / 1e6);

    // The CSL bus map, no hook.
    if (!harnessBoot(ModelCsl, CPU_WORKLOAD, kLoad)) return 1;
    cpu.trapAddress = 0xFFFF;
    begin = cpuSeconds();
    cpuExecute(cpu, kMachineInstructions);
    seconds = cpuSeconds() - begin;
    std::printf("cpu_mhz: %.1f\n", cycleClock.load() / seconds / 1e6);

    // The whole machine with the scanline hook, frame pacing off.
    if (!harnessBoot(ModelCsl, CPU_WORKLOAD, kLoad)) return 1;
    cpu.trapAddress = 0xFFFF;
    begin = cpuSeconds();
    harnessRunFrames(kMachineFrames);
    seconds = cpuSeconds() - begin;
    std::printf("machine_mhz: %.1f\n", cycleClock.load() / seconds / 1e6);
    harnessShutdown();
    return 0;
}
