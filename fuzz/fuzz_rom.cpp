// BIOS and cartridge loading of arbitrary bytes and sizes.
//
// Input layout:
//   byte 0  bits 0-1: model (0 and 3 console, 1 CSL, 2 Salora)
//           bit 2:    load as a BIOS (else as a cartridge)
//           bit 3:    linear cartridge load (-g)
//           bit 4:    VPOKE patch after the BIOS
//           bit 5:    load the same bytes again from memory (the libretro
//                     core's loaders), unless linear
//   byte 1  file size: an entry of kSizes, or (past the table) the length of
//           the content itself
//   rest    the content, repeated to fill the chosen size
//
// What must hold whatever the file holds:
//   - the loader returns (no crash, no read or write outside its buffers);
//   - only the BIOS area (and the patch sites) or the pages the cartridge
//     tables mark as mapped change in the address-space image, and the frame
//     buffer right behind the image is never touched;
//   - a BIOS is accepted only at the model's size, and is then in place
//     byte for byte (apart from the Salora patch sites);
//   - a cartridge load by size succeeds only for the sizes of the layout
//     table, and a failed load by size leaves memory and tables as they were
//     apart from the cleared tables;
//   - the loaders from memory give the same result, image and tables as the
//     loaders from a file for the same bytes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/loader.h"
#include "core/machine.h"
#include "fuzz_support.h"

namespace {

constexpr uint16_t kConsoleBiosAddress = 0xF800;
constexpr uint16_t kLargeBiosAddress = 0xC000;
constexpr int kPageSize = 0x1000;

// Sizes worth trying: the BIOS sizes, every cartridge layout, their
// neighbours, the linear limit and the empty file.
constexpr long kSizes[] = {2048,  16384, 4096,  6144,  8192,  10240, 12288, 18432, 2047, 2049,
                           16383, 4095,  4097,  20000, 49152, 49153, 0,     1,     5000, 24576};
constexpr int kSizeCount = sizeof kSizes / sizeof kSizes[0];
constexpr long kTableSizes[] = {4096, 6144, 8192, 10240, 12288, 16384, 18432};

// Salora patch sites: address and length of the replacement.
constexpr uint16_t kPatchSites[][2] = {{0xF188, 9}, {0xF048, 12}, {0xCC8B, 9}};
// VPOKE patch: routine and vector.
constexpr uint16_t kVpokeSites[][2] = {{0x4010, 20}, {0xC103, 2}};

bool inside(uint32_t address, uint32_t start, uint32_t length)
{
    return address >= start && address < start + length;
}

bool isTableSize(long size)
{
    for (long s : kTableSizes)
        if (s == size) return true;
    return false;
}

std::string filePath;
std::vector<uint8_t> imagePattern;   // the address space before each load
std::vector<uint8_t> framePattern;   // the frame buffer before each load

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    filePath = fuzzScratchPath("image.bin");
    if (!memoryAllocate()) fuzzFail("no memory");
    for (size_t i = 0; i < kAddressSpaceSize; ++i) imagePattern.push_back(fuzzPattern(i));
    for (size_t i = 0; i < kFrameBufferBytes; ++i) framePattern.push_back(fuzzPattern(i + 7));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const int modelBits = data[0] & 3;
    const bool asBios = data[0] & 4;
    const bool linear = data[0] & 8;
    const bool vpoke = data[0] & 16;
    const bool fromMemoryToo = (data[0] & 32) && !linear;
    const uint8_t* content = data + 2;
    const size_t contentSize = size - 2;
    const long fileSize = data[1] < kSizeCount ? kSizes[data[1]] : static_cast<long>(contentSize);

    std::vector<uint8_t> file(static_cast<size_t>(fileSize));
    for (size_t i = 0; i < file.size(); ++i) file[i] = contentSize ? content[i % contentSize] : 0;
    fuzzWriteFile(filePath, file);

    settings = Settings{};
    settings.cslMode = modelBits == 1;
    settings.saloraMode = modelBits == 2;
    settings.linearLoad = linear;
    cartridgeMapClear();
    std::memcpy(machineMemory.image, imagePattern.data(), imagePattern.size());
    uint8_t* frameBytes = reinterpret_cast<uint8_t*>(machineMemory.frameBuffer);
    std::memcpy(frameBytes, framePattern.data(), framePattern.size());

    std::string path = filePath;
    int result;
    const bool large = settings.cslMode || settings.saloraMode;
    const uint16_t biosAddress = large ? kLargeBiosAddress : kConsoleBiosAddress;
    const long biosSize = large ? kLargeBiosSize : kConsoleBiosSize;
    if (asBios) {
        result = loadBios(path, machineMemory.image + biosAddress);
        if (vpoke) applyVpokePatch();
    } else {
        result = loadCartridge(path);
    }
    FUZZ_CHECK(path == filePath, "the loader rewrote a path that exists: %s", path.c_str());

    FUZZ_CHECK(std::memcmp(frameBytes, framePattern.data(), framePattern.size()) == 0,
               "the frame buffer behind the address space was changed by a loader");

    for (int page = 0; page < kPageCount; ++page) {
        FUZZ_CHECK(cartridgeMap.pageMapped[page] <= 1, "page %X mapped as %u", page, cartridgeMap.pageMapped[page]);
        if (asBios || linear || large) {
            FUZZ_CHECK(cartridgeMap.pageMask[page] == 0xFFFF, "page %X masked without a layout", page);
        }
    }

    for (uint32_t a = 0; a < static_cast<uint32_t>(kAddressSpaceSize); ++a) {
        if (machineMemory.image[a] == imagePattern[a]) continue;
        bool allowed = false;
        if (asBios) {
            allowed = result && inside(a, biosAddress, static_cast<uint32_t>(biosSize));
            if (vpoke)
                for (const auto& site : kVpokeSites) allowed = allowed || inside(a, site[0], site[1]);
        } else {
            allowed = cartridgeMap.pageMapped[a / kPageSize] != 0;
        }
        FUZZ_CHECK(allowed, "image byte %04X changed outside the loaded area (result %d)", a, result);
    }

    if (asBios) {
        FUZZ_CHECK(!result || fileSize == biosSize, "BIOS of %ld bytes accepted", fileSize);
        FUZZ_CHECK(result || fileSize != biosSize, "BIOS of the right size refused");
        if (result) {
            for (long i = 0; i < biosSize; ++i) {
                const uint32_t a = biosAddress + static_cast<uint32_t>(i);
                bool patched = false;
                if (settings.saloraMode)
                    for (const auto& site : kPatchSites) patched = patched || inside(a, site[0], site[1]);
                if (vpoke)
                    for (const auto& site : kVpokeSites) patched = patched || inside(a, site[0], site[1]);
                if (!patched)
                    FUZZ_CHECK(machineMemory.image[a] == file[static_cast<size_t>(i)],
                               "BIOS byte %04X differs from the file", a);
            }
        }
    } else if (large) {
        FUZZ_CHECK(result, "the CSL and Salora models must accept any cartridge");
    } else if (!linear) {
        FUZZ_CHECK(result == (isTableSize(fileSize) ? 1 : 0), "cartridge of %ld bytes: result %d", fileSize, result);
    } else {
        FUZZ_CHECK(!result || (fileSize > 0 && fileSize <= kLinearLoadMaxSize),
                   "linear image of %ld bytes accepted", fileSize);
        if (result && fileSize > 0 && fileSize <= kLinearLoadMaxSize) {
            // The image ends at 0xBFFF: its last byte is the file's last byte.
            FUZZ_CHECK(machineMemory.image[0xBFFF] == file.back(), "linear image does not end at 0xBFFF");
        }
    }
    if (fromMemoryToo) {
        const std::vector<uint8_t> fileImage(machineMemory.image, machineMemory.image + kAddressSpaceSize);
        const CartridgeMap fileMap = cartridgeMap;
        cartridgeMapClear();
        std::memcpy(machineMemory.image, imagePattern.data(), imagePattern.size());
        int memoryResult;
        if (asBios) {
            memoryResult = loadBiosImage(file.data(), file.size(), machineMemory.image + biosAddress);
            if (vpoke) applyVpokePatch();
        } else {
            memoryResult = loadCartridgeImage(file.data(), file.size());
            FUZZ_CHECK(memoryResult == 0 || cartridgeSizeLoads(file.size()) || large,
                       "cartridge of %ld bytes placed from memory", fileSize);
        }
        FUZZ_CHECK(memoryResult == result, "from memory: result %d, from the file %d", memoryResult, result);
        FUZZ_CHECK(std::memcmp(machineMemory.image, fileImage.data(), fileImage.size()) == 0,
                   "the image loaded from memory differs from the file's");
        FUZZ_CHECK(std::memcmp(&cartridgeMap, &fileMap, sizeof fileMap) == 0,
                   "the page tables from memory differ from the file's");
    }
    return 0;
}
