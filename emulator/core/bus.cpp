// Board wiring. Three machines share the processor but not the address
// decoding:
//
//  - The CreatiVision console has 1 KiB of RAM at 0x0000 (no mirror), the
//    6821 adapter in page 0x1000, the video processor's read ports at
//    0x2000/0x2001 and write ports at 0x3000/0x3001, the printer in page
//    0xE000 and a 2 KiB BIOS at 0xF800. Cartridge pages are served from the
//    image only where the cartridge page tables say so, through an address
//    mask that makes small ROMs appear twice.
//  - The console fitted with the CSL cartridge BIOS sees RAM almost
//    everywhere below 0xC000 and a 16 KiB BIOS from 0xC000.
//  - The Salora Manager / Laser 2001 has its own I/O page, a disk ROM
//    window, and one 4 KiB RAM seen three times (0x0000, 0x4000, 0x8000).
//
// The map is picked on every access from the settings, so a model switch
// takes effect at once. Unmapped accesses are reported and never fatal.
#include "core/bus.h"

#include <cstdio>
#include <cstring>

#include "core/cpu6502.h"
#include "core/debughook.h"
#include "core/machine.h"
#include "io/pia.h"
#include "io/printer.h"
#include "salora/floppy.h"
#include "salora/saloraio.h"
#include "video/vdp.h"
#include "video/vdptrace.h"

namespace {

// --- Address decoding constants ------------------------------------------------
constexpr int kPageShift = 12;                // 4 KiB pages: page = address >> 12
constexpr uint16_t kConsoleRamEnd = 0x0400;   // console RAM 0x0000-0x03FF
constexpr uint16_t kConsoleBiosStart = 0xF800; // 2 KiB console BIOS
constexpr uint16_t kVdpReadData = 0x2000;     // video data port (read)
constexpr uint16_t kVdpReadStatus = 0x2001;   // video status port (read)
constexpr uint16_t kVdpWriteData = 0x3000;    // video data port (write)
constexpr uint16_t kVdpWriteControl = 0x3001; // video control port (write)
constexpr int kPagePia = 0x1;                 // 6821 adapter page (consoles)
constexpr int kPageVdpRead = 0x2;             // video read ports page
constexpr int kPageVdpWrite = 0x3;            // video write ports page
constexpr int kPagePrinter = 0xE;             // printer page (console)
constexpr uint16_t kRomStart = 0xC000;        // CSL/Salora 16 KiB BIOS
constexpr uint16_t kCslSilentRead1 = 0x28A9;  // CSL BIOS polls these; no report
constexpr uint16_t kCslSilentRead2 = 0x2CA9;
constexpr uint16_t kSaloraIoStart = 0x1000;   // Salora I/O page 0x1000-0x10FF
constexpr uint16_t kSaloraDiskStart = 0x1100; // disk ROM window 0x1100-0x11FF
constexpr uint16_t kSaloraIoHighStart = 0x1200; // writes 0x1200-0x1FFF: I/O
constexpr uint16_t kSaloraVdpGapEnd = 0x2100; // 0x2002-0x20FF unmapped reads
constexpr uint16_t kSaloraRamSize = 0x1000;   // the mirrored 4 KiB RAM
constexpr uint16_t kSaloraMirror = 0x4000;    // distance between its copies

// Trace kinds passed to vdpTraceAccess.
constexpr int kTraceReadData = 0;
constexpr int kTraceReadStatus = 1;
constexpr int kTraceWriteData = 2;
constexpr int kTraceWriteControl = 3;

uint8_t readReport(uint16_t address)
{
    std::fprintf(stderr, "BR: %04X [%04X]\n", address, cpu.pc);
    return 0xFF;
}

void writeReport(uint16_t address, uint8_t value)
{
    std::fprintf(stderr, "BW: %04X %02X [%04X]\n", address, value, cpu.pc);
}

// --- Standard CreatiVision map -------------------------------------------------

uint8_t consoleRead(uint16_t address)
{
    const uint8_t* image = machineMemory.image;
    if (address < kConsoleRamEnd) return image[address];
    const int page = address >> kPageShift;
    switch (page) {
    case kPageVdpRead:
        if (address == kVdpReadData) {
            if (settings.vdpTraceLevel) vdpTraceAccess(kTraceReadData);
            return vdpReadData(vdp);
        }
        if (address == kVdpReadStatus) {
            if (settings.vdpTraceLevel) vdpTraceAccess(kTraceReadStatus);
            return vdpReadStatus(vdp);
        }
        break;  // rest of the page: cartridge tables, BIOS, or a report
    case kPagePrinter:
        return printerRead(address);
    case kPagePia:
        return piaRead(address);
    default:
        break;
    }
    if (cartridgeMap.pageMapped[page]) return image[address & cartridgeMap.pageMask[page]];
    if (address >= kConsoleBiosStart) return image[address];
    return readReport(address);
}

void consoleWrite(uint16_t address, uint8_t value)
{
    if (address < kConsoleRamEnd) {
        machineMemory.image[address] = value;
        return;
    }
    switch (address >> kPageShift) {
    case kPageVdpWrite:
        if (address == kVdpWriteData) {
            vdpWriteData(vdp, value);
            if (settings.vdpTraceLevel) vdpTraceAccess(kTraceWriteData);
        } else if (address == kVdpWriteControl) {
            if (vdpWriteControl(vdp, value)) pendingVdpInterrupt = 1;
            if (settings.vdpTraceLevel) vdpTraceAccess(kTraceWriteControl);
        }
        return;  // the rest of page 0x3000 is dropped silently
    case kPagePrinter:
        printerWrite(address, value);
        return;
    case kPagePia:
        piaWrite(address, value);
        return;
    default:
        writeReport(address, value);  // RAM gap, cartridge, BIOS: read-only
        return;
    }
}

// --- CSL cartridge BIOS map ----------------------------------------------------

uint8_t cslRead(uint16_t address)
{
    switch (address >> kPageShift) {
    case kPagePia:
        return piaRead(address);
    case kPageVdpRead:
        if (address == kVdpReadData) return vdpReadData(vdp);
        if (address == kVdpReadStatus) return vdpReadStatus(vdp);
        if (address == kCslSilentRead1 || address == kCslSilentRead2) return 0xFF;
        return readReport(address);
    default:
        return machineMemory.image[address];
    }
}

// --- Shared by the two maps with a 16 KiB BIOS at 0xC000 ----------------------

// The video processor's write page: the control port's interrupt request is
// not wired to the processor in these machines.
void bigRomMapVdpWrite(uint16_t address, uint8_t value)
{
    if (address == kVdpWriteData) vdpWriteData(vdp, value);
    else if (address == kVdpWriteControl) vdpWriteControl(vdp, value);
    else writeReport(address, value);
}

// RAM below the BIOS takes the byte; the BIOS does not, and 0xC000 itself
// drops it silently.
void bigRomMapStore(uint16_t address, uint8_t value)
{
    if (address < kRomStart) {
        machineMemory.image[address] = value;
    } else if (address != kRomStart) {
        writeReport(address, value);
    }
}

void cslWrite(uint16_t address, uint8_t value)
{
    switch (address >> kPageShift) {
    case kPagePia:
        piaWrite(address, value);
        return;
    case kPageVdpRead:
        writeReport(address, value);
        return;
    case kPageVdpWrite:
        bigRomMapVdpWrite(address, value);
        return;
    default:
        break;
    }
    bigRomMapStore(address, value);
}

// --- Salora Manager / Laser 2001 map -------------------------------------------

uint8_t saloraRead(uint16_t address)
{
    if (address >= kSaloraIoStart && address < kSaloraDiskStart) return saloraIoRead(address);
    if (address >= kSaloraDiskStart && address < kSaloraIoHighStart) return diskRomRead(address);
    if (address == kVdpReadData) return vdpReadData(vdp);
    if (address == kVdpReadStatus) return vdpReadStatus(vdp);
    if (address > kVdpReadStatus && address < kSaloraVdpGapEnd) return readReport(address);
    return machineMemory.image[address];
}

// One RAM answers at 0x0000, 0x4000 and 0x8000: every copy in the image is
// kept equal so that reads can take the copy they address.
void saloraStoreMirrored(uint16_t offset, uint8_t value)
{
    uint8_t* image = machineMemory.image;
    image[offset] = value;
    image[offset + kSaloraMirror] = value;
    image[offset + 2 * kSaloraMirror] = value;
}

void saloraWrite(uint16_t address, uint8_t value)
{
    const int page = address >> kPageShift;
    switch (page) {
    case 0x0:
    case 0x4:
    case 0x8:
        saloraStoreMirrored(address % kSaloraRamSize, value);
        return;
    case 0x1:
        if (address >= kSaloraDiskStart && address < kSaloraIoHighStart) diskRomWrite(address, value);
        else saloraIoWrite(address, value);
        return;
    case kPageVdpRead:
        writeReport(address, value);
        return;
    case kPageVdpWrite:
        bigRomMapVdpWrite(address, value);
        return;
    default:
        break;
    }
    bigRomMapStore(address, value);
}

// --- Direct pages of each map ----------------------------------------------------
// Each builder marks a page direct only where the map above answers every
// address of the page from one run of the image, for reads or for writes.

uint16_t pageStart(int page) { return static_cast<uint16_t>(page << kBusPageShift); }

void consolePages(BusPages& pages, uint8_t* image)
{
    for (int p = 0; p < kBusPageCount; ++p) {
        const uint16_t first = pageStart(p);
        const int page = first >> kPageShift;
        if (first < kConsoleRamEnd) {
            pages.read[p] = image + first;
            pages.write[p] = image + first;
            continue;
        }
        // Devices, and the page of the video read ports.
        if (page == kPagePia || page == kPagePrinter || p == (kVdpReadData >> kBusPageShift)) continue;
        if (cartridgeMap.pageMapped[page]) {
            // A mask that clears address bits inside the page folds it:
            // that page keeps its handler.
            const uint32_t mask = cartridgeMap.pageMask[page];
            if ((mask & kBusPageOffsetMask) == kBusPageOffsetMask) pages.read[p] = image + (first & mask);
        } else if (first >= kConsoleBiosStart) {
            pages.read[p] = image + first;
        }
    }
}

void cslPages(BusPages& pages, uint8_t* image)
{
    for (int p = 0; p < kBusPageCount; ++p) {
        const uint16_t first = pageStart(p);
        const int page = first >> kPageShift;
        const bool device = page == kPagePia || page == kPageVdpRead || page == kPageVdpWrite;
        if (page != kPagePia && page != kPageVdpRead) pages.read[p] = image + first;
        if (!device && first < kRomStart) pages.write[p] = image + first;
    }
}

void saloraPages(BusPages& pages, uint8_t* image)
{
    for (int p = 0; p < kBusPageCount; ++p) {
        const uint16_t first = pageStart(p);
        const int page = first >> kPageShift;
        const bool ioRead = first >= kSaloraIoStart && first < kSaloraIoHighStart;
        const bool vdpRead = first >= kVdpReadData && first < kSaloraVdpGapEnd;
        if (!ioRead && !vdpRead) pages.read[p] = image + first;
        // The mirrored RAM keeps its three copies through the handler.
        const bool mirrored = first % kSaloraMirror < kSaloraRamSize;
        const bool device = page == (kSaloraIoStart >> kPageShift) || page == kPageVdpRead || page == kPageVdpWrite;
        if (!mirrored && !device && first < kRomStart) pages.write[p] = image + first;
    }
}

// A debugger attached sends every RAM write, and the reads of the pages
// it watches, through the handlers.
void debugPages(BusPages& pages)
{
    for (int p = 0; p < kBusPageCount; ++p) {
        if (debugHook.recordWrites) pages.write[p] = nullptr;
        if (debugHook.readPages[p]) pages.read[p] = nullptr;
    }
}

// What the direct pages were built from.
struct PagesKey {
    uint8_t* image;
    int cslMode;
    int saloraMode;
    CartridgeMap cartridge;
    bool debugging;
    uint32_t debugGeneration;
};
PagesKey builtFrom{};
bool pagesBuilt = false;

bool sameKey(const PagesKey& a, const PagesKey& b)
{
    return a.image == b.image && a.cslMode == b.cslMode && a.saloraMode == b.saloraMode &&
           a.debugging == b.debugging && a.debugGeneration == b.debugGeneration &&
           std::memcmp(&a.cartridge, &b.cartridge, sizeof a.cartridge) == 0;
}

}  // namespace

BusPages busPages{};

void busPagesRefresh()
{
    const PagesKey now{machineMemory.image, settings.cslMode, settings.saloraMode, cartridgeMap,
                       debugHook.attached, debugHook.pagesGeneration};
    if (pagesBuilt && sameKey(now, builtFrom)) return;
    busPages = BusPages{};
    if (now.image) {
        if (settings.cslMode) cslPages(busPages, now.image);
        else if (settings.saloraMode) saloraPages(busPages, now.image);
        else consolePages(busPages, now.image);
        if (now.debugging) debugPages(busPages);
        for (int p = 0; p < kBusPageCount; ++p) {
            const uint8_t* identity = now.image + pageStart(p);
            busPages.readIsImage[p] = busPages.read[p] == identity;
            busPages.writeIsImage[p] = busPages.write[p] == identity;
        }
    }
    builtFrom = now;
    pagesBuilt = true;
}

uint8_t busRead(uint16_t address)
{
    if (debugHook.attached) [[unlikely]] debugHookCpuRead(address);
    if (settings.cslMode) return cslRead(address);
    if (settings.saloraMode) return saloraRead(address);
    return consoleRead(address);
}

void busWrite(uint16_t address, uint8_t value)
{
    if (debugHook.attached) [[unlikely]] debugHookCpuWrite(address, value);
    if (settings.cslMode) {
        cslWrite(address, value);
    } else if (settings.saloraMode) {
        saloraWrite(address, value);
    } else {
        consoleWrite(address, value);
    }
}

bool busPeek(uint16_t address, uint8_t& value)
{
    value = 0xFF;
    const uint8_t* image = machineMemory.image;
    if (!image) return false;
    const int page = address >> kPageShift;
    if (settings.cslMode) {
        if (page == kPagePia || page == kPageVdpRead) return false;
    } else if (settings.saloraMode) {
        if (address >= kSaloraIoStart && address < kSaloraIoHighStart) return false;
        if (address >= kVdpReadData && address < kSaloraVdpGapEnd) return false;
    } else {
        if (address < kConsoleRamEnd) {
            value = image[address];
            return true;
        }
        if (page == kPagePia || page == kPagePrinter || address == kVdpReadData || address == kVdpReadStatus)
            return false;
        if (cartridgeMap.pageMapped[page]) {
            value = image[address & cartridgeMap.pageMask[page]];
            return true;
        }
        if (address < kConsoleBiosStart) return false;
    }
    value = image[address];
    return true;
}

int32_t busRamIndex(uint16_t address)
{
    const int page = address >> kPageShift;
    if (settings.cslMode) {
        if (page == kPagePia || page == kPageVdpRead || page == kPageVdpWrite || address >= kRomStart) return -1;
        return address;
    }
    if (settings.saloraMode) {
        if (page == 0x0 || page == 0x4 || page == 0x8) return address % kSaloraRamSize;
        if (page == 0x1 || page == kPageVdpRead || page == kPageVdpWrite || address >= kRomStart) return -1;
        return address;
    }
    return address < kConsoleRamEnd ? address : -1;
}
