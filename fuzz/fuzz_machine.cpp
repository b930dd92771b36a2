// The whole machine running arbitrary bytes as a program, with arbitrary
// video register, video RAM and memory writes between frames.
//
// Input layout:
//   byte 0  bits 0-1: model (0 and 3 console, 1 CSL, 2 Salora)
//           bits 2-3: frames to run, minus one
//           bit 4:    fast loading (the cassette deck is reachable)
//   byte 1  number n of write commands that follow (at most kMaxCommands)
//   then    n commands of 4 bytes: kind and frame, address low, address
//           high, value. Kind (bits 0-1): 0 video register (address & 7),
//           1 video RAM byte through the ports, 2 processor bus write,
//           3 raw memory image write. Bits 2-3: the frame before which the
//           command is applied.
//   rest    the program, loaded at 0x4000 with the reset vector pointing to
//           it (an empty program is a single NOP)
//
// The real run loop and scanline hook run one instruction at a time. The
// processor ends the process on an undocumented opcode, as the real console
// would lock up; so before each instruction the opcode about to be fetched
// is looked up without side effects, and the run ends instead when it is
// undocumented, when it would be fetched from a device register, or when pc
// reaches the monitor's trap address. A message box (from the cassette
// deck) ends the run at the next scanline without the five-second pause.
//
// Every frame drawn, every sound sample rendered and every device access the
// program makes runs under AddressSanitizer and UndefinedBehaviorSanitizer;
// the check here is that none of them reaches outside its memory.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bus.h"
#include "core/cpu6502.h"
#include "core/frame.h"
#include "core/hook.h"
#include "core/machine.h"
#include "fuzz_support.h"
#include "io/deck.h"
#include "io/printer.h"
#include "machine_harness.h"
#include "salora/floppy.h"
#include "sound/psg.h"
#include "video/vdp.h"

namespace {

constexpr uint16_t kLoadAddress = 0x4000;
constexpr size_t kMaxProgram = 0x4000;
constexpr int kMaxCommands = 64;
constexpr uint16_t kTrapAddress = 0xFFFF;      // the monitor would take over here
constexpr uint64_t kMaxStepsPerFrame = 40000;  // more than a frame's 39,751 cycles allow
constexpr int kFrameSamples = 882;             // 20 ms at 44100 samples per second
constexpr uint8_t kNop = 0xEA;
constexpr int kPageShift = 12;

std::string tapePath;

// The byte an opcode fetch at `address` reads, when reading it has no side
// effect; -1 when the fetch would reach a device (or an unmapped address,
// whose 0xFF is undocumented anyway).
int peekOpcode(uint16_t address)
{
    const uint8_t* image = machineMemory.image;
    const int page = address >> kPageShift;
    switch (machineModel()) {
    case ModelCsl:
        if (page == 0x1 || page == 0x2) return -1;
        return image[address];
    case ModelSalora:
        if (address >= 0x1000 && address < 0x1200) return -1;
        if (address >= 0x2000 && address < 0x2100) return -1;
        return image[address];
    case ModelCreatiVision:
        break;
    }
    if (address < 0x0400) return image[address];
    if (page == 0x1 || page == 0x2 || page == 0xE) return -1;
    if (cartridgeMap.pageMapped[page]) return image[address & cartridgeMap.pageMask[page]];
    if (address >= 0xF800) return image[address];
    return -1;
}

// The scanline hook, except that a message box ends the run at once.
HookResult fuzzHook()
{
    if (quitRequested != 0) return HookQuit;
    return scanlineHook();
}

void applyCommand(const uint8_t* command)
{
    const uint16_t address = static_cast<uint16_t>(command[1] | (command[2] << 8));
    const uint8_t value = command[3];
    switch (command[0] & 3) {
    case 0:
        vdpWriteControl(vdp, value);
        vdpWriteControl(vdp, static_cast<uint8_t>(0x80 | (address & 7)));
        break;
    case 1:
        vdpWriteControl(vdp, static_cast<uint8_t>(address));
        vdpWriteControl(vdp, static_cast<uint8_t>(0x40 | ((address >> 8) & 0x3F)));
        vdpWriteData(vdp, value);
        break;
    case 2:
        busWrite(address, value);
        break;
    case 3:
        machineMemory.image[address] = value;
        break;
    }
}

// Runs until one more frame has ended, an instruction at a time, as
// machineRunFrame does; false when the run ended instead.
bool runFrame()
{
    machineFrameStart();
    for (uint64_t step = 0; step < kMaxStepsPerFrame; ++step) {
        if (cpu.pc == kTrapAddress) return false;
        const int opcode = peekOpcode(cpu.pc);
        if (opcode < 0 || cpuOpcodeCycles(static_cast<uint8_t>(opcode)) == 0) return false;
        cpuExecute(cpu, 1, fuzzHook);
        if (quitRequested != 0) return false;
        if (frameState.ended) return machineFrameFinish() == FrameDone;
    }
    fuzzFail("a frame did not end after %llu instructions", static_cast<unsigned long long>(kMaxStepsPerFrame));
}

void resetDevices()
{
    deckFlush();
    cassetteDeck = CassetteDeck{};
    printerClose();
    printerPort = PrinterPort{};
    static const uint8_t kTape[] = {0x00, 0x00, 0xFF, 0xA5, 0x01, 0xA5, 0x99, 0x5A, 0x00, 0x40, 0x04, 0x00, 0x10, 0x20};
    fuzzWriteFile(tapePath, kTape, sizeof kTape);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tapePath = fuzzScratchPath("tape.cas");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const int modelBits = data[0] & 3;
    const MachineModel model = modelBits == 1 ? ModelCsl : modelBits == 2 ? ModelSalora : ModelCreatiVision;
    const int frames = 1 + ((data[0] >> 2) & 3);
    const size_t commandCount = std::min<size_t>({data[1], size_t(kMaxCommands), (size - 2) / 4});
    const uint8_t* commands = data + 2;
    const uint8_t* program = commands + 4 * commandCount;
    const size_t programSize = std::min(size - 2 - 4 * commandCount, kMaxProgram);

    resetDevices();
    std::vector<uint8_t> bytes(program, program + programSize);
    if (bytes.empty()) bytes.push_back(kNop);
    if (!harnessBootImage(model, bytes, kLoadAddress)) fuzzFail("the harness refused a program of %zu bytes", bytes.size());
    settings.cassettePath = tapePath;
    settings.printerPath = "/dev/null";
    settings.floppyPath = fuzzScratchPath("floppy.bin");
    settings.romPath = fuzzScratchPath("cart.bin");
    settings.fastLoad = (data[0] >> 4) & 1;
    if (model == ModelSalora) floppyLoad(settings.floppyPath);
    psgInit(kPsgClockHz, 44100);
    cpu.trapAddress = kTrapAddress;

    static int16_t samples[kFrameSamples];
    for (int frame = 0; frame < frames; ++frame) {
        for (size_t c = 0; c < commandCount; ++c)
            if (((commands[4 * c] >> 2) & 3) == frame) applyCommand(commands + 4 * c);
        const bool ended = runFrame();
        psgRender(samples, kFrameSamples);
        if (!ended) break;
    }
    harnessShutdown();
    return 0;
}
