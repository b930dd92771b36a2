// libFuzzer target for save states in memory (stateLoad), which a front end
// may be handed from outside (a state file, a network peer). Each input
// becomes a buffer in one of two ways, chosen by its first byte:
//   even: the rest of the input is the buffer as it stands, exercising the
//         header and the lengths;
//   odd:  the rest is a list of 3-byte patches (16-bit position, value) to
//         a valid save state of the running machine; positions fall in the
//         header and the records, never in memory or video RAM (plain
//         bytes that take any value), so the fuzzer spends its time on the
//         values the loader has to check.
// A buffer the loader accepts must leave a machine that can draw a whole
// frame and render 20 ms of sound without touching memory it does not own
// (AddressSanitizer watches); afterwards the valid state is loaded back.
// A buffer it refuses must leave every part of the machine as it was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/boot.h"
#include "core/cpu6502.h"
#include "core/machine.h"
#include "fuzz_support.h"
#include "io/deck.h"
#include "snapshot/state.h"
#include "sound/psg.h"
#include "video/vdp.h"

namespace {

constexpr int kFrameSamples = 882;
constexpr size_t kConsoleMemoryBytes = 1024;   // the plain block after the processor and clock
constexpr size_t kTapeBytes = 64;              // a small cassette image
constexpr long kTapeStart = 10;                // where the deck stands in it
constexpr int kSampleRate = 44100;

std::vector<uint8_t> baseState;   // a valid save state
std::vector<size_t> patchable;    // offsets of baseState outside the plain blocks

// The live machine after the base state was loaded, for refused inputs.
std::vector<uint8_t> savedState;
std::vector<uint8_t> savedImage;
Cpu6502 savedCpu;
long savedTape;

std::vector<uint8_t> saveState()
{
    std::vector<uint8_t> bytes(stateSaveSize());
    if (!stateSave(bytes.data(), bytes.size())) std::abort();
    return bytes;
}

// Where a byte of the machine lies in a save state: the first byte that
// changes with it.
size_t offsetOf(uint8_t& byte)
{
    byte ^= 0xFF;
    const std::vector<uint8_t> changed = saveState();
    byte ^= 0xFF;
    size_t at = 0;
    while (at < changed.size() && changed[at] == baseState[at]) ++at;
    if (at == changed.size()) std::abort();
    return at;
}

void remember()
{
    savedState = saveState();
    savedImage.assign(machineMemory.image, machineMemory.image + kAddressSpaceSize);
    std::memcpy(&savedCpu, &cpu, sizeof cpu);
    savedTape = deckTapePosition();
}

void setUpMachine()
{
    if (!bootCreateMachine()) std::abort();
    stateReset();
    psgInit(kPsgClockHz, kSampleRate);
    // Graphics 2 with sprites, so an accepted state is drawn with the most
    // table lookups.
    const uint8_t registers[8] = {0x02, 0xC2, 0x0E, 0xFF, 0x03, 0x76, 0x03, 0xF4};
    for (uint8_t n = 0; n < 8; ++n) {
        vdpWriteControl(vdp, registers[n]);
        vdpWriteControl(vdp, static_cast<uint8_t>(0x80 | n));
    }
    for (int i = 0; i < kVramSize; ++i) vdp.vram[i] = fuzzPattern(static_cast<size_t>(i));
    // A tape being played, so the deck's position is checked and restored.
    settings.cassettePath = fuzzScratchPath("tape.cas");
    std::vector<uint8_t> tape(kTapeBytes);
    for (size_t i = 0; i < tape.size(); ++i) tape[i] = fuzzPattern(i);
    fuzzWriteFile(settings.cassettePath, tape);
    cassetteDeck.deckFile = std::fopen(settings.cassettePath.c_str(), "rb");
    if (cassetteDeck.deckFile == nullptr) std::abort();
    std::fseek(cassetteDeck.deckFile, kTapeStart, SEEK_SET);
    cassetteDeck.deckMode = DeckReading;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpMachine();
    baseState = saveState();
    const size_t memoryAt = offsetOf(machineMemory.image[0]);
    const size_t vramAt = offsetOf(vdp.vram[0]);
    for (size_t i = 0; i < baseState.size(); ++i) {
        const bool inMemory = i >= memoryAt && i < memoryAt + kConsoleMemoryBytes;
        const bool inVram = i >= vramAt && i < vramAt + static_cast<size_t>(kVramSize);
        if (!inMemory && !inVram) patchable.push_back(i);
    }
    if (!stateLoad(baseState.data(), baseState.size())) std::abort();
    remember();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    std::vector<uint8_t> buffer;
    if (data[0] & 1) {
        buffer = baseState;
        for (size_t i = 1; i + 3 <= size; i += 3)
            buffer[patchable[(data[i] | data[i + 1] << 8) % patchable.size()]] = data[i + 2];
    } else {
        buffer.assign(data + 1, data + size);
    }

    if (!stateLoad(buffer.data(), buffer.size())) {
        FUZZ_CHECK(saveState() == savedState, "a refused save state changed the machine's state");
        FUZZ_CHECK(std::memcmp(machineMemory.image, savedImage.data(), savedImage.size()) == 0,
                   "a refused save state changed the memory image");
        FUZZ_CHECK(std::memcmp(&cpu, &savedCpu, sizeof cpu) == 0, "a refused save state changed the processor");
        FUZZ_CHECK(deckTapePosition() == savedTape, "a refused save state moved the tape");
    } else {
        for (int line = 0; line < kLinesPerFrame; ++line) vdpStepLine(vdp);
        static int16_t samples[kFrameSamples];
        psgRender(samples, kFrameSamples);
        if (!stateLoad(baseState.data(), baseState.size())) std::abort();
        remember();
    }
    return 0;
}
