// The cassette deck on arbitrary images: the player, the recorder and the
// Salora block loaders, in any order.
//
// Input layout:
//   byte 0  bits 0-1: model (0 and 3 console, 1 CSL, 2 Salora)
//           bit 2:    fast loading
//           bit 7:    play-only mode (below)
//   byte 1  play-only mode: sampling step (8-48 cycles); otherwise the number k of
//           operation bytes that follow
//   then    k operation bytes (operation mode), and the rest is the image
//
// Play-only mode plays the image the way a load routine samples it, every
// few cycles, and decodes the signal back into cells by the length of each
// high half. The decoded cells must be exactly the image's cells, from the
// offset where playing starts, and after the last one the input must stay
// low: the deck neither drops, invents nor reorders a cell.
//
// Operation mode runs a sequence of tape reads (with the small steps back
// that taken branches and interrupts give the clock), long pauses, recorded
// bits, block loads, rewinds and finally the shutdown flush. Whatever the
// order: the image file only ever grows, its old content staying in place;
// no block load writes past the 64 KiB address space into the frame buffer
// behind it; and nothing crashes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/cassette/cassette.h"
#include "core/cpu6502.h"
#include "core/machine.h"
#include "fuzz_support.h"
#include "io/deck.h"

namespace {

constexpr size_t kPlayImageLimit = 96;       // bytes decoded in play-only mode (cost grows with it)
constexpr uint64_t kClockStart = 1000;       // cellStart 0 means "no cell": start past it
constexpr uint64_t kLongPauseCycles = 600000; // longer than the deck's new-load gap
constexpr int kReadsPerPlayOp = 400;         // tape reads per play operation
constexpr int kTailCycles = 40000;           // cycles sampled after the image's end
constexpr int kMinStep = 8;                  // play-only sampling steps, in cycles: fine enough
constexpr int kMaxStep = 48;                 // to tell every cell length of every model apart

std::string imagePath;
std::vector<uint8_t> framePattern;   // the frame buffer before the operations

void resetDeck()
{
    if (cassetteDeck.deckFile != nullptr) std::fclose(cassetteDeck.deckFile);
    cassetteDeck = CassetteDeck{};
    quitRequested = 0;
    cycleClock.store(kClockStart);
}

void setModel(uint8_t bits, bool fast)
{
    settings = Settings{};
    settings.cslMode = (bits & 3) == 1;
    settings.saloraMode = (bits & 3) == 2;
    settings.fastLoad = fast;
    settings.cassettePath = imagePath;
    settings.romPath = fuzzScratchPath("cart.bin");   // a snapshot taken by the deck lands here
}

struct HalfLengths {
    int one;
    int zero;
};

HalfLengths halfLengths()
{
    switch (machineModel()) {
    case ModelCreatiVision:
        return settings.fastLoad ? HalfLengths{kConsoleFastOneHalfCycles, kConsoleFastZeroHalfCycles}
                                 : HalfLengths{kConsoleOneHalfCycles, kConsoleZeroHalfCycles};
    case ModelCsl:
    case ModelSalora:
        break;
    }
    return HalfLengths{kCslOneHalfCycles, kCslZeroHalfCycles};
}

// Play-only mode. Reads every `step` cycles; a high run of about h cycles
// is one cell whose halves last h.
void playAndDecode(const uint8_t* image, size_t size, int step)
{
    const bool consoleFast = machineModel() == ModelCreatiVision && settings.fastLoad;
    const HalfLengths halves = halfLengths();
    const size_t start = consoleFast ? kFastLoadSkipBytes : 0;
    std::vector<int> expected;
    for (size_t i = start; i < size; ++i)
        for (int k = 0; k < kCellsPerByte; ++k) expected.push_back(cassetteCellOf(image[i], k));

    std::vector<int> decoded;
    const int threshold = (halves.one + halves.zero) / 2;
    // A cell ends at the first read after its two halves: up to one step late.
    const uint64_t limit = expected.size() * (2 * static_cast<uint64_t>(halves.one) + step) + kTailCycles;
    int highCycles = 0;
    bool high = false;
    for (uint64_t t = 0; t < limit; t += static_cast<uint64_t>(step)) {
        cycleClock.store(kClockStart + t);
        const uint8_t level = deckInput();
        FUZZ_CHECK(level == kDeckLevelHigh || level == kDeckLevelLow, "tape level %02X", level);
        if (level == kDeckLevelHigh) {
            highCycles += step;
            high = true;
        } else if (high) {
            decoded.push_back(highCycles > threshold ? 1 : 0);
            highCycles = 0;
            high = false;
        }
        FUZZ_CHECK(quitRequested == 0, "the deck stopped the run while playing an image that exists");
    }
    FUZZ_CHECK(!high, "the input is still high long after the last cell");
    FUZZ_CHECK(decoded.size() == expected.size(), "%zu cells played for %zu in the image", decoded.size(),
               expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        FUZZ_CHECK(decoded[i] == expected[i], "cell %zu played as %d, the image holds %d", i, decoded[i],
                   expected[i]);
}

// The accumulator values that the save routines of the model use for a 1
// and a 0.
struct RecordValues {
    uint8_t one;
    uint8_t zero;
};

RecordValues recordValues()
{
    switch (machineModel()) {
    case ModelCsl: return {0x91, 0x49};
    case ModelSalora: return {0x80, 0x40};
    case ModelCreatiVision: break;
    }
    return {0x70, 0x40};
}

// Any model's values, and two that are none of them.
uint8_t accumulatorFor(uint8_t choice)
{
    static const uint8_t kValues[] = {0x70, 0x40, 0x91, 0x49, 0x80, 0x90, 0x00, 0xFF};
    return kValues[choice & 7];
}

void runOperations(const uint8_t* ops, size_t count)
{
    uint8_t* frameBytes = reinterpret_cast<uint8_t*>(machineMemory.frameBuffer);
    std::memcpy(frameBytes, framePattern.data(), framePattern.size());

    for (size_t i = 0; i < count; ++i) {
        const uint8_t op = ops[i];
        const uint8_t arg = i + 1 < count ? ops[i + 1] : 0;
        switch (op & 7) {
        case 0: {  // a load routine samples the input
            const int step = 1 + (op >> 3);
            for (int r = 0; r < kReadsPerPlayOp; ++r) {
                uint64_t now = cycleClock.load() + static_cast<uint64_t>(step);
                if ((r & 15) == 15) now -= 1 + (r & 7);   // a taken branch or interrupt entry
                cycleClock.store(now);
                deckInput();
            }
            break;
        }
        case 1:  // the machine does something else for a while
            cycleClock.store(cycleClock.load() + kLongPauseCycles);
            break;
        case 2:  // one recording handshake
            cpu.a = accumulatorFor(op >> 3);
            if (settings.saloraMode) deckSaloraBit();
            else deckPortAWrite(op & 0x80 ? kDeckHandshakeValue : static_cast<uint8_t>(op));
            break;
        case 3: {  // a whole recorded byte, as the machine's save routine sends it
            const RecordValues values = recordValues();
            for (int b = 7; b >= 0; --b) {
                cpu.a = (arg >> b) & 1 ? values.one : values.zero;
                if (settings.saloraMode) deckSaloraBit();
                else deckPortAWrite(kDeckHandshakeValue);
            }
            ++i;
            break;
        }
        case 4:
            deckLoadProgramBlock();
            break;
        case 5:  // block at the pointer in 0x00E8/0x00E9
            machineMemory.image[0xE8] = static_cast<uint8_t>(op & 0x80 ? 0 : op);
            machineMemory.image[0xE9] = arg;
            deckLoadBlockAtPointer();
            ++i;
            break;
        case 6:
            deckLoadBlock();
            break;
        case 7:
            deckRewind();
            break;
        }
    }
    if (quitRequested == 0) {
        // No message box was drawn, so the frame buffer must be as it was.
        FUZZ_CHECK(std::memcmp(frameBytes, framePattern.data(), framePattern.size()) == 0,
                   "the deck wrote into the frame buffer behind the address space");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    imagePath = fuzzScratchPath("tape.cas");
    if (!memoryAllocate()) fuzzFail("no memory");
    for (size_t i = 0; i < kFrameBufferBytes; ++i) framePattern.push_back(fuzzPattern(i));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    resetDeck();
    setModel(data[0], data[0] & 4);

    if (data[0] & 0x80) {
        const size_t limit = (settings.fastLoad ? kFastLoadSkipBytes : 0) + kPlayImageLimit;
        const size_t imageSize = std::min(size - 2, limit);
        fuzzWriteFile(imagePath, data + 2, imageSize);
        playAndDecode(data + 2, imageSize, kMinStep + data[1] % (kMaxStep - kMinStep + 1));
        resetDeck();
        return 0;
    }

    const size_t opCount = std::min<size_t>(data[1], size - 2);
    const uint8_t* ops = data + 2;
    const uint8_t* image = ops + opCount;
    const size_t imageSize = size - 2 - opCount;
    fuzzWriteFile(imagePath, image, imageSize);

    runOperations(ops, opCount);
    deckFlush();
    const std::vector<uint8_t> after = fuzzReadFile(imagePath);
    FUZZ_CHECK(after.size() >= imageSize, "the image shrank from %zu to %zu bytes", imageSize, after.size());
    FUZZ_CHECK(imageSize == 0 || std::memcmp(after.data(), image, imageSize) == 0,
               "the image's old content was overwritten");
    resetDeck();
    return 0;
}
