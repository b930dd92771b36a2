// Runs a raw 6502 binary on a flat 64 KiB RAM with the emulator's own
// instruction code, until the program counter stops moving (a jump or
// branch to itself) or, when COUNT is given, COUNT instructions have run:
//   cpu6502bench FILE LOAD START [COUNT]   (LOAD and START hexadecimal)
// Prints the final pc, the instruction and cycle counts, the time taken and
// the speed (on this thread's processor time), one "name: value" per line. Public 6502 test programs report
// their result this way: their success and failure traps are jumps to
// themselves at known addresses.
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/cpu6502.h"

namespace {
constexpr uint64_t kSliceInstructions = 100000000;  // between checks of the stop condition

// Processor time of this thread, so that other work on the host does not
// change the figures.
double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s FILE LOAD START [COUNT]\n", argv[0]);
        return 1;
    }
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    const std::vector<uint8_t> program((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const unsigned long load = std::strtoul(argv[2], nullptr, 16);
    const unsigned long start = std::strtoul(argv[3], nullptr, 16);
    const uint64_t count = argc == 5 ? std::strtoull(argv[4], nullptr, 10) : UINT64_MAX;
    if (load > 0xFFFF || start > 0xFFFF || program.size() > 0x10000 - load) {
        std::fprintf(stderr, "program does not fit in 64 KiB at %s\n", argv[2]);
        return 1;
    }
    std::vector<uint8_t> memory(0x10000, 0);
    std::copy(program.begin(), program.end(), memory.begin() + static_cast<long>(load));

    Cpu6502 c{};
    c.cyclesPerLine = kCyclesPerLine;
    c.cyclesLeft = kCyclesPerLine;
    c.p = 0x24;
    c.s = 0xFF;
    c.pc = static_cast<uint16_t>(start);
    cycleClock.store(0);

    uint64_t instructions = 0;
    const double begin = cpuSeconds();
    while (instructions < count) {
        const uint64_t slice = std::min(kSliceInstructions, count - instructions);
        const uint64_t ran = cpuRunFlat(c, memory.data(), slice);
        instructions += ran;
        if (ran < slice) break;
    }
    const double seconds = cpuSeconds() - begin;
    const uint64_t cycles = cycleClock.load();
    std::printf("final_pc: %04X\n", c.pc);
    std::printf("instructions: %llu\n", static_cast<unsigned long long>(instructions));
    std::printf("cycles: %llu\n", static_cast<unsigned long long>(cycles));
    std::printf("seconds: %.3f\n", seconds);
    std::printf("mips: %.1f\n", instructions / seconds / 1e6);
    std::printf("emulated_mhz: %.1f\n", cycles / seconds / 1e6);
    return 0;
}
