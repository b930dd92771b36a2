// Runs a 6502 program on a headless machine, as its own process:
//   core_machine_runner MODEL PROGRAM.bin LOAD MAX_INSTRUCTIONS [-t] [-s START]
// MODEL is cv, csl or salora; LOAD is hexadecimal. Programs that start with
// the test jump table (JMP start, JMP irq, JMP nmi) get their IRQ and NMI
// vectors pointed at it. -t enters the monitor before the first
// instruction; -s starts at START (hexadecimal) instead of the reset
// vector. The run goes through the real run loop without the scanline
// hook, so it is deterministic.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/cpu6502.h"
#include "machine_harness.h"

namespace {
constexpr uint8_t kOpcodeJmp = 0x4C;
}

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s cv|csl|salora PROGRAM LOAD MAX [-t] [-s START]\n", argv[0]);
        return 2;
    }
    const std::string modelName = argv[1];
    const MachineModel model = modelName == "csl"      ? ModelCsl
                               : modelName == "salora" ? ModelSalora
                                                       : ModelCreatiVision;
    const auto load = static_cast<uint16_t>(std::strtoul(argv[3], nullptr, 16));
    const uint64_t limit = std::strtoull(argv[4], nullptr, 10);
    if (!harnessBoot(model, argv[2], load)) return 2;

    uint8_t* image = machineMemory.image;
    if (image[load] == kOpcodeJmp && image[load + 3] == kOpcodeJmp && image[load + 6] == kOpcodeJmp) {
        const uint16_t irq = static_cast<uint16_t>(load + 3);
        const uint16_t nmi = static_cast<uint16_t>(load + 6);
        image[0xFFFE] = static_cast<uint8_t>(irq);
        image[0xFFFF] = static_cast<uint8_t>(irq >> 8);
        image[0xFFFA] = static_cast<uint8_t>(nmi);
        image[0xFFFB] = static_cast<uint8_t>(nmi >> 8);
    }
    for (int i = 5; i < argc; ++i) {
        if (std::strcmp(argv[i], "-t") == 0) cpu.traceOn = 1;
        if (std::strcmp(argv[i], "-s") == 0 && i + 1 < argc)
            cpu.pc = static_cast<uint16_t>(std::strtoul(argv[++i], nullptr, 16));
    }
    cpuExecute(cpu, limit);
    std::fflush(stdout);
    harnessShutdown();
    return 0;
}
