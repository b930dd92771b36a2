// The memory the frontend reads (see memorymap.h). Every block lives in the
// machine's 64 KiB address-space image, so a descriptor's pointer is the
// image and its offset the address the bus reads for the descriptor's start.
#include "memorymap.h"

#include <bit>
#include <cstdint>
#include <vector>

#include "core/boot.h"

namespace {

constexpr size_t kConsoleRam = 0x0400;    // 1 KiB at 0x0000, no copies
constexpr size_t kCslRamEnd = 0xC000;     // RAM below the CSL BIOS (I/O pages aside)
constexpr size_t kSaloraRam = 0x1000;     // 4 KiB, seen at 0x0000, 0x4000 and 0x8000
constexpr size_t kSaloraCopy = 0x4000;    // distance between its copies
constexpr int kSaloraCopies = 3;
constexpr size_t kConsoleBiosSize = 0x0800;
constexpr size_t kLargeBiosSize = 0x4000;
constexpr size_t kPageSize = 0x1000;      // cartridge page
constexpr size_t kPageSelect = 0xF000;    // address bits that pick a page
constexpr int kPageShift = 12;
// The CSL BIOS's RAM: page 0, then 0x4000-0xBFFF (pages 1-3 are I/O).
constexpr size_t kCslLowRam = 0x1000;
constexpr size_t kCslHighRamStart = 0x4000;
constexpr size_t kCslHighRamBlock = 0x4000;

std::vector<retro_memory_descriptor> descriptors;

void add(uint64_t flags, size_t offset, size_t start, size_t len, size_t select = 0, size_t disconnect = 0)
{
    retro_memory_descriptor d{};
    d.flags = flags;
    d.ptr = machineMemory.image;
    d.offset = offset;
    d.start = start;
    d.select = select;
    d.disconnect = disconnect;
    d.len = len;
    descriptors.push_back(d);
}

// The cartridge pages as the loader mapped them: a page whose mask clears
// address bits inside it shows a smaller chip more than once there.
void addCartridgePages()
{
    for (int n = 0; n < kPageCount; ++n) {
        if (!cartridgeMap.pageMapped[n]) continue;
        const size_t start = static_cast<size_t>(n) << kPageShift;
        const uint32_t mask = cartridgeMap.pageMask[n];
        const size_t disconnect = ~static_cast<size_t>(mask) & (kPageSize - 1);
        const size_t len = kPageSize >> std::popcount(disconnect);
        add(RETRO_MEMDESC_CONST, start & mask, start, len, kPageSelect, disconnect);
    }
}

} // namespace

size_t memoryMapRamSize(MachineModel model)
{
    switch (model) {
    case ModelCsl: return kCslRamEnd;
    case ModelSalora: return kSaloraRam;
    default: return kConsoleRam;
    }
}

void memoryMapOffer(retro_environment_t environment, MachineModel model)
{
    descriptors.clear();
    switch (model) {
    case ModelCreatiVision:
        add(RETRO_MEMDESC_SYSTEM_RAM, 0, 0, kConsoleRam);
        addCartridgePages();
        add(RETRO_MEMDESC_CONST, kConsoleBiosAddress, kConsoleBiosAddress, kConsoleBiosSize);
        break;
    case ModelCsl:
        add(RETRO_MEMDESC_SYSTEM_RAM, 0, 0, kCslLowRam);
        for (size_t start = kCslHighRamStart; start < kCslRamEnd; start += kCslHighRamBlock)
            add(RETRO_MEMDESC_SYSTEM_RAM, start, start, kCslHighRamBlock);
        add(RETRO_MEMDESC_CONST, kLargeBiosAddress, kLargeBiosAddress, kLargeBiosSize);
        break;
    case ModelSalora:
        // The bus keeps the three copies equal, so each is read where it is.
        for (int copy = 0; copy < kSaloraCopies; ++copy)
            add(RETRO_MEMDESC_SYSTEM_RAM, copy * kSaloraCopy, copy * kSaloraCopy, kSaloraRam);
        add(RETRO_MEMDESC_CONST, kLargeBiosAddress, kLargeBiosAddress, kLargeBiosSize);
        break;
    }
    retro_memory_map map{descriptors.data(), static_cast<unsigned>(descriptors.size())};
    environment(RETRO_ENVIRONMENT_SET_MEMORY_MAPS, &map);
}
