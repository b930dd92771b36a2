/*
 * Builds a ready-to-run emulated machine from a program image and steps it frame by frame. The
 * file loader only reads bytes and hands them to the image loader, which tears down the previous
 * machine, restores the global settings, creates a new one, copies the program in and resets the
 * processor. All state lives in the emulator's globals, so one machine exists at a time and each
 * boot replaces the last.
 */
#include "machine_harness.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/boot.h"
#include "core/cpu6502.h"
#include "player/frameloop.h"
#include "snapshot/state.h"

namespace {

constexpr uint16_t kVectorsStart = 0xFFFA;   // NMI, reset, IRQ vectors
constexpr uint16_t kVectorNmi = 0xFFFA;
constexpr uint16_t kVectorReset = 0xFFFC;
constexpr uint16_t kVectorIrq = 0xFFFE;
constexpr uint8_t kOpcodeRti = 0x40;
constexpr uint16_t kFirstCartridgePage = 0x4; // pages that can hold cartridge ROM
constexpr uint16_t kLastCartridgePage = 0xF;

// Stores the low byte first, as the 6502 reads its vectors: 0x8000 at 0xFFFC becomes 00 at 0xFFFC
// and 80 at 0xFFFD.
void putWord(uint16_t address, uint16_t value)
{
    machineMemory.image[address] = static_cast<uint8_t>(value);
    machineMemory.image[address + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

bool harnessBootImage(MachineModel model, const std::vector<uint8_t>& program, uint16_t loadAddress)
{
    harnessShutdown();
    // A program may end exactly at the top of memory. The sum is computed in size_t, so it cannot
    // wrap at 16 bits.
    if (program.empty() || loadAddress + program.size() > static_cast<size_t>(kAddressSpaceSize)) {
        std::fprintf(stderr, "harness: program of %zu bytes does not fit at %04X\n", program.size(), loadAddress);
        return false;
    }

    settings = Settings{};
    settings.cslMode = model == ModelCsl;
    settings.saloraMode = model == ModelSalora;
    runLimits = RunLimits{};
    runLimits.pacing = false;
    quitRequested = 0;
    cartridgeMapClear();

    if (!bootCreateMachine()) {
        bootReleaseMachine();
        return false;
    }
    stateReset();
    std::memcpy(machineMemory.image + loadAddress, program.data(), program.size());
    const size_t end = loadAddress + program.size();  // one past the last byte
    if (model == ModelCreatiVision) {
        for (uint16_t page = kFirstCartridgePage; page <= kLastCartridgePage; ++page) {
            const size_t pageStart = static_cast<size_t>(page) << 12;
            // Marks every page the program overlaps, even partly: 0x1800 bytes at 0x8800 end at
            // 0xA000, which marks pages 8 and 9 but not 0xA.
            if (pageStart < end && pageStart + 0x1000 > loadAddress) cartridgeMap.pageMapped[page] = 1;
        }
    }
    // False only when the program covers all six vector bytes. Otherwise 0xFFF9-0xFFFF are
    // overwritten, including program bytes there.
    if (end < static_cast<size_t>(kAddressSpaceSize) || loadAddress > kVectorsStart) {
        machineMemory.image[kHarnessRtiAddress] = kOpcodeRti;
        putWord(kVectorNmi, kHarnessRtiAddress);
        putWord(kVectorReset, loadAddress);
        putWord(kVectorIrq, kHarnessRtiAddress);
    }
    cpuReset(cpu);
    return true;
}

bool harnessBoot(MachineModel model, const std::string& programBinPath, uint16_t loadAddress)
{
    std::ifstream file(programBinPath, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "harness: cannot open %s\n", programBinPath.c_str());
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return harnessBootImage(model, bytes, loadAddress);
}

// Stops at the first result other than FrameDone; with zero frames it just returns the current pc.
uint16_t harnessRunFrames(uint64_t frames, PlayerInput frameInput)
{
    for (uint64_t frame = 0; frame < frames; ++frame) {
        if (playerRunFrame(frameInput) != FrameDone) break;
    }
    return cpu.pc;
}

void harnessShutdown()
{
    bootReleaseMachine();
}
