/*
 * Holds the single instances of the machine state that the emulator's parts share, and sets up and
 * releases its memory. The pointers in machineMemory stay null until memoryAllocate succeeds, and
 * memoryFree makes them null again.
 */
#include "core/machine.h"

#include <cstdlib>
#include <cstring>

MachineMemory machineMemory;
CartridgeMap cartridgeMap = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
     0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}};
Settings settings;
int quitRequested = 0;
RunLimits runLimits;
int pendingVdpInterrupt = 0;
CycleClock cycleClock{0};

bool memoryAllocate()
{
    auto* block = static_cast<uint8_t*>(std::malloc(kMachineMemorySize));
    // On failure machineMemory is left as it was.
    if (block == nullptr) return false;
    // This fill covers all 64 KiB, so zeroing 0x0000-0x03FF has to come after it.
    std::memset(block, 0xFF, kAddressSpaceSize);
    std::memset(block, 0x00, kLowRamSize);
    // The picture starts black: rows of the first frame drawn before the
    // machine started are not left to whatever the memory held.
    std::memset(block + kAddressSpaceSize, 0x00, kMachineMemorySize - kAddressSpaceSize);
    machineMemory.block = block;
    machineMemory.image = block;
    machineMemory.frameBuffer = reinterpret_cast<uint32_t*>(block + kAddressSpaceSize);
    return true;
}

void memoryFree()
{
    std::free(machineMemory.block);
    // With the pointers null again, a repeated call frees nothing.
    machineMemory = MachineMemory{};
}

void cartridgeMapClear()
{
    for (int page = 0; page < kPageCount; ++page) {
        cartridgeMap.pageMapped[page] = 0;
        // ANDing with 0xFFFF keeps all 16 address bits.
        cartridgeMap.pageMask[page] = 0xFFFF;
    }
}

MachineModel machineModel()
{
    // cslMode wins when both flags are set.
    if (settings.cslMode) return ModelCsl;
    if (settings.saloraMode) return ModelSalora;
    return ModelCreatiVision;
}
