// BIOS and cartridge loading.
//
// The console's cartridge port decodes 4 KiB pages; a cartridge's ROM chips
// sit in fixed pages according to the size of the board, and the smaller
// chips are seen more than once in their page because the board leaves
// address lines undecoded. The layout table below records, for each image
// size, where each piece of the file goes, which pages answer and which
// address mask a page applies. Files are read whole into a scratch copy and
// only then placed in the image.
#include "core/loader.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "core/machine.h"

namespace {

constexpr char kBiosPrefix[] = "bios/";    // second place to look for a BIOS
constexpr char kRomPrefix[] = "roms/";     // second place to look for a cartridge
constexpr int kPageSize = 0x1000;          // one cartridge page
constexpr int kPageShift = 12;             // address >> 12 = page number
constexpr uint32_t kLinearTop = 0xC000;    // a linear image ends just below this

constexpr uint16_t page(int number) { return static_cast<uint16_t>(1u << number); }

// One piece of a cartridge file: `bytes` read in file order, placed at `address`.
struct RomPiece {
    uint16_t bytes;
    uint16_t address;
};

// Where the pieces of a cartridge of one size go.
struct RomLayout {
    int size;                  // file size in bytes
    int pieceCount;
    RomPiece pieces[5];        // in file order
    uint16_t mappedPages;      // bit n: page n answers reads from the image
    uint16_t maskedPages;      // bit n: page n uses `mask`
    uint16_t mask;             // address mask of the masked pages
};

constexpr RomLayout kRomLayouts[] = {
    // size    pieces                                                         mapped pages                                  masked pages          mask
    {4096,  1, {{0x1000, 0xB000}},                                            page(0xB),                                   0,                    0xFFFF},
    {6144,  2, {{0x1000, 0xB000}, {0x0800, 0xA000}},                          page(0xA) | page(0xB),                       page(0xA),            0xF7FF},
    {8192,  2, {{0x1000, 0xA000}, {0x1000, 0xB000}},                          page(0x7) | page(0xA) | page(0xB),           page(0x4) | page(0x7), 0x4FFF},
    {10240, 3, {{0x1000, 0xA000}, {0x1000, 0xB000}, {0x0800, 0x4000}},        page(0x4) | page(0x7) | page(0xA) | page(0xB), page(0x4) | page(0x7), 0x47FF},
    {12288, 3, {{0x1000, 0xA000}, {0x1000, 0xB000}, {0x1000, 0x4000}},        page(0x4) | page(0x7) | page(0xA) | page(0xB), page(0x4) | page(0x7), 0x4FFF},
    {16384, 4, {{0x1000, 0xA000}, {0x1000, 0xB000}, {0x1000, 0x8000}, {0x1000, 0x9000}},
                                                                              page(0x8) | page(0x9) | page(0xA) | page(0xB), 0,                    0xFFFF},
    {18432, 5, {{0x1000, 0xA000}, {0x1000, 0xB000}, {0x1000, 0x8000}, {0x1000, 0x9000}, {0x0800, 0x7000}},
                                                                              page(0x7) | page(0x8) | page(0x9) | page(0xA) | page(0xB), page(0x7), 0x77FF},
};

// The Salora BIOS loads cassette blocks with its own bit-banging routines.
// Each patch replaces a call sequence JSR $EEC3 / JSR $EE46 / JSR $F0xx
// with a request written to 0x1A5A, which the I/O page hands to the
// cassette deck's block loader (0x5A program block, 0xA5 block at pointer,
// 0x55 block). A BIOS whose bytes differ at an address is left alone there.
constexpr int kPatchMatchBytes = 9;
struct SaloraPatch {
    uint16_t address;
    uint8_t expected[kPatchMatchBytes];
    int replacementSize;
    uint8_t replacement[12];
};

constexpr SaloraPatch kSaloraPatches[] = {
    // JSR $EE85; LDA #$5A; STA $1A5A; RTS
    {0xF188, {0x20, 0xC3, 0xEE, 0x20, 0x46, 0xEE, 0x20, 0x69, 0xF0},
     9, {0x20, 0x85, 0xEE, 0xA9, 0x5A, 0x8D, 0x5A, 0x1A, 0x60}},
    // JSR $EE85; JSR $F072; LDA #$A5; STA $1A5A; RTS
    {0xF048, {0x20, 0xC3, 0xEE, 0x20, 0x46, 0xEE, 0x20, 0x72, 0xF0},
     12, {0x20, 0x85, 0xEE, 0x20, 0x72, 0xF0, 0xA9, 0xA5, 0x8D, 0x5A, 0x1A, 0x60}},
    // LDA #$55; STA $1A5A; NOP; NOP; NOP; NOP
    {0xCC8B, {0x20, 0xC3, 0xEE, 0x20, 0x46, 0xEE, 0x20, 0x57, 0xF0},
     9, {0xA9, 0x55, 0x8D, 0x5A, 0x1A, 0xEA, 0xEA, 0xEA, 0xEA}},
};

// The CSL BIOS's VPOKE routine, installed in RAM at 0x4010:
// JSR $D874; TXA; PHA; LDA $51; ORA #$C0; TAX; LDA $50; JSR $E96F;
// PLA; JSR $E963; RTS
constexpr uint16_t kVpokeRoutineAddress = 0x4010;
constexpr uint8_t kVpokeRoutine[] = {
    0x20, 0x74, 0xD8, 0x8A, 0x48, 0xA5, 0x51, 0x09, 0xC0, 0xAA,
    0xA5, 0x50, 0x20, 0x6F, 0xE9, 0x68, 0x20, 0x63, 0xE9, 0x60,
};
// The BIOS word that holds the routine's address minus one (an RTS target).
constexpr uint16_t kVpokeVectorAddress = 0xC103;
constexpr uint8_t kVpokeVector[] = {0x0F, 0x40};   // 0x400F

// A regular file (a directory is never a ROM image): its size.
bool imageFile(const std::string& path, long long& size)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) return false;
    size = static_cast<long long>(status.st_size);
    return true;
}

// Finds the file: as given, else under `prefix`, else (a relative name) in
// the installed data directory as given and under `prefix`, rewriting `path`
// when found elsewhere than as given.
bool findImage(std::string& path, const char* prefix, long long& size)
{
    if (imageFile(path, size)) return true;
    std::vector<std::string> places = {prefix + path};
    if (!settings.dataDirectory.empty() && !path.empty() && path[0] != '/') {
        places.push_back(settings.dataDirectory + "/" + path);
        places.push_back(settings.dataDirectory + "/" + prefix + path);
    }
    for (const std::string& place : places) {
        if (imageFile(place, size)) {
            path = place;
            return true;
        }
    }
    return false;
}

void applySaloraPatches()
{
    for (const SaloraPatch& patch : kSaloraPatches) {
        uint8_t* at = machineMemory.image + patch.address;
        if (std::memcmp(at, patch.expected, kPatchMatchBytes) == 0)
            std::memcpy(at, patch.replacement, static_cast<size_t>(patch.replacementSize));
    }
}

// "4096, 6144, ... or 18432": the sizes of the layout table, for messages.
std::string acceptedSizes()
{
    std::string text;
    const size_t count = sizeof kRomLayouts / sizeof kRomLayouts[0];
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) text += i + 1 == count ? " or " : ", ";
        text += std::to_string(kRomLayouts[i].size);
    }
    return text;
}

const RomLayout* findLayout(long long size)
{
    for (const RomLayout& layout : kRomLayouts)
        if (layout.size == size) return &layout;
    return nullptr;
}

// Places an image of the layout's size (its pieces in file order) and fills
// the page tables.
void placeByLayout(const uint8_t* data, const RomLayout& layout)
{
    size_t offset = 0;
    for (int i = 0; i < layout.pieceCount; ++i) {
        const RomPiece& piece = layout.pieces[i];
        std::memcpy(machineMemory.image + piece.address, data + offset, piece.bytes);
        offset += piece.bytes;
    }
    for (int n = 0; n < kPageCount; ++n) {
        if (layout.mappedPages & page(n)) cartridgeMap.pageMapped[n] = 1;
        if (layout.maskedPages & page(n)) cartridgeMap.pageMask[n] = layout.mask;
    }
}

// Reads the image whole, then places it.
int loadByLayout(FILE* file, const RomLayout& layout)
{
    std::vector<uint8_t> scratch(static_cast<size_t>(layout.size));
    if (std::fread(scratch.data(), 1, scratch.size(), file) != scratch.size()) {
        std::fprintf(stderr, "Error reading ROM file\n");
        return 0;
    }
    placeByLayout(scratch.data(), layout);
    return 1;
}

// Development images are placed so their last byte lands at 0xBFFF, with
// no mirroring. A leading part shorter than a page goes at the top of its
// page; each further page is read whole.
int loadLinear(FILE* file, long long size)
{
    if (size <= 0) return 0;
    if (size > kLinearLoadMaxSize) {
        std::fprintf(stderr,
                     "Linear ROM image too large : %lld bytes, at most %d fit below 0xC000\n",
                     size, kLinearLoadMaxSize);
        return 0;
    }
    uint32_t address = kLinearTop - static_cast<uint32_t>(size);
    uint8_t scratch[kPageSize];
    int result = 0;

    const size_t leading = static_cast<size_t>(size % kPageSize);
    if (leading != 0) {
        const size_t got = std::fread(scratch, 1, leading, file);
        if (got > 0) {
            std::memcpy(machineMemory.image + address, scratch, got);
            cartridgeMap.pageMapped[address >> kPageShift] = 1;
        }
        if (got != leading && size >= kPageSize) std::fprintf(stderr, "Error reading ROM file\n");
        address = (address + kPageSize) & ~static_cast<uint32_t>(kPageSize - 1);
        if (address >= kLinearTop) return got > 0 ? 1 : 0;
    }
    for (; address < kLinearTop; address += kPageSize) {
        if (std::fread(scratch, 1, kPageSize, file) == static_cast<size_t>(kPageSize)) {
            std::memcpy(machineMemory.image + address, scratch, kPageSize);
            cartridgeMap.pageMapped[address >> kPageShift] = 1;
            result = 1;
        } else {
            std::fprintf(stderr, "Error reading ROM file\n");
            result = 0;
        }
    }
    return result;
}

} // namespace

int loadBios(std::string& path, uint8_t* destination)
{
    const int expected = biosSizeForSettings();
    long long size = 0;
    if (!findImage(path, kBiosPrefix, size)) {
        std::fprintf(stderr, "Invalid BIOS file name : %s\n", path.c_str());
        return 0;
    }
    if (size != expected) {
        std::fprintf(stderr, "Invalid BIOS size : %lld bytes; this model's BIOS is %d bytes\n", size, expected);
        return 0;
    }
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "Unable to open %s\n", path.c_str());
        return 0;
    }
    std::vector<uint8_t> scratch(static_cast<size_t>(expected));
    const size_t got = std::fread(scratch.data(), 1, scratch.size(), file);
    std::fclose(file);
    if (got != scratch.size()) {
        std::fprintf(stderr, "Cannot read BIOS - wanted %d, got %d\n", expected, static_cast<int>(got));
        return 0;
    }
    return loadBiosImage(scratch.data(), scratch.size(), destination);
}

int loadBiosImage(const uint8_t* data, size_t size, uint8_t* destination)
{
    if (size != static_cast<size_t>(biosSizeForSettings())) return 0;
    std::memcpy(destination, data, size);
    if (settings.saloraMode) applySaloraPatches();
    return 1;
}

int biosSizeForSettings()
{
    return (settings.cslMode || settings.saloraMode) ? kLargeBiosSize : kConsoleBiosSize;
}

int loadCartridge(std::string& path)
{
    cartridgeMapClear();
    if (settings.cslMode || settings.saloraMode) return 1;

    long long size = 0;
    if (!findImage(path, kRomPrefix, size)) {
        std::fprintf(stderr, "Invalid ROM file : %s\n", path.c_str());
        return 0;
    }
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "Cannot open ROM : %s\n", path.c_str());
        return 0;
    }
    int result = 0;
    if (settings.linearLoad) {
        if (size == 0) std::fprintf(stderr, "Empty ROM file : %s\n", path.c_str());
        result = loadLinear(file, size);
    } else if (const RomLayout* layout = findLayout(size)) {
        result = loadByLayout(file, *layout);
    } else {
        std::fprintf(stderr, "Invalid ROM size : %s is %lld bytes; a cartridge is %s bytes\n", path.c_str(), size,
                     acceptedSizes().c_str());
    }
    std::fclose(file);
    return result;
}

bool cartridgeSizeLoads(size_t size)
{
    return findLayout(static_cast<long long>(size)) != nullptr;
}

int loadCartridgeImage(const uint8_t* data, size_t size)
{
    cartridgeMapClear();
    if (settings.cslMode || settings.saloraMode) return 1;
    const RomLayout* layout = findLayout(static_cast<long long>(size));
    if (layout == nullptr) return 0;
    placeByLayout(data, *layout);
    return 1;
}

void applyVpokePatch()
{
    std::memcpy(machineMemory.image + kVpokeRoutineAddress, kVpokeRoutine, sizeof kVpokeRoutine);
    std::memcpy(machineMemory.image + kVpokeVectorAddress, kVpokeVector, sizeof kVpokeVector);
}
