// Runs the debugger's test program on a headless console with the monitor
// on from the first instruction, frames as a player's front end runs them:
//   debug_session_runner PROGRAM.bin LABELS FRAMES
// The monitor reads its commands from standard input; the program's jump
// table (JMP start, JMP irq) gives the IRQ vector.
#include <cstdio>
#include <cstdlib>

#include "core/cpu6502.h"
#include "core/labels.h"
#include "machine_harness.h"

namespace {
constexpr uint16_t kLoad = 0x4000;        // where the program sits
constexpr uint16_t kIrqEntry = 0x4003;    // its jump table's second entry
constexpr uint16_t kIrqVector = 0xFFFE;
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PROGRAM LABELS FRAMES\n", argv[0]);
        return 2;
    }
    if (!harnessBoot(ModelCreatiVision, argv[1], kLoad)) return 2;
    size_t count = 0;
    if (!labelsLoad(argv[2], count)) return 2;
    machineMemory.image[kIrqVector] = static_cast<uint8_t>(kIrqEntry);
    machineMemory.image[kIrqVector + 1] = static_cast<uint8_t>(kIrqEntry >> 8);
    cpu.traceOn = 1;
    harnessRunFrames(std::strtoull(argv[3], nullptr, 10));
    std::printf("\nframes run: %llu\n", static_cast<unsigned long long>(runLimits.framesRun));
    std::fflush(stdout);
    harnessShutdown();
    return 0;
}
