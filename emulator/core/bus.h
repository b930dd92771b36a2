// The bus map of each machine model: the one place that knows where RAM,
// ROM and device registers sit. Every processor access (fetches, data,
// stack, vectors) and every monitor read goes through these two functions.
// Loaders, snapshots and the network link write the memory image directly.
#pragma once
#include <cstdint>

// Unmapped reads are reported on stderr and yield 0xFF.
uint8_t busRead(uint16_t address);
// Writes to ROM or to nothing are reported on stderr and dropped.
void busWrite(uint16_t address, uint8_t value);

// Reads `address` as the processor would, without touching a device or
// reporting anything: false (value 0xFF) where a device answers or nothing
// does. For debuggers.
bool busPeek(uint16_t address, uint8_t& value);
// Where a processor write to `address` lands in RAM: the offset of the RAM
// byte (the first copy of a mirrored RAM), or -1 when the address is not
// RAM in this model (ROM, a device, nothing).
int32_t busRamIndex(uint16_t address);

// --- Direct pages ------------------------------------------------------------
// The same map as a table the processor can use without decoding: for each
// 256-byte page, the memory behind it when every address of the page is
// plain RAM or ROM for that access (no device, no report, no mirror to keep
// up), else null and the access goes through busRead / busWrite. A read
// entry points at the byte the page's first address reads; so does a write
// entry. The flags say that an entry is the image itself at that address
// (everything but folded cartridge pages), so the processor can index the
// image with the whole address and not wait for the pointer.
constexpr int kBusPageShift = 8;                         // 256-byte pages
constexpr int kBusPageCount = 0x10000 >> kBusPageShift;  // 256 pages
constexpr uint16_t kBusPageOffsetMask = (1 << kBusPageShift) - 1;

struct BusPages {
    const uint8_t* read[kBusPageCount];
    uint8_t* write[kBusPageCount];
    uint8_t readIsImage[kBusPageCount];    // non-zero: read[p] == image + (p << kBusPageShift)
    uint8_t writeIsImage[kBusPageCount];   // non-zero: write[p] == image + (p << kBusPageShift)
};
extern BusPages busPages;

// Brings busPages up to date with the model settings, the cartridge page
// tables and the memory block; does nothing when none of them changed since
// the last call. The processor's run loop calls it each time it starts and
// each time the monitor or a test's line hook may have changed them.
void busPagesRefresh();
