// Cassette deck. The tape is a cassette image: bit cells, eight to a byte,
// the earliest cell in bit 7. A 1 cell is a long cycle of the tape signal
// and a 0 cell a short one; the model decides how many processor cycles each
// half lasts. The deck is passive: it moves only when the processor reads
// the tape input, sends a recording handshake or asks for a Salora block,
// when the user rewinds, and at shutdown.
#include "io/deck.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "common/cassette/cassette.h"
#include "core/cpu6502.h"
#include "core/host.h"
#include "core/machine.h"
#include "snapshot/snapshot.h"
#include "video/messagebox.h"

CassetteDeck cassetteDeck;

namespace {

// --- Cell timing per model -------------------------------------------------------
struct DeckCellTiming {
    int32_t oneHalf;   // cycles in each half of a 1 cell
    int32_t zeroHalf;  // cycles in each half of a 0 cell
};
constexpr DeckCellTiming kTimingConsole{kConsoleOneHalfCycles, kConsoleZeroHalfCycles};
constexpr DeckCellTiming kTimingConsoleFast{kConsoleFastOneHalfCycles, kConsoleFastZeroHalfCycles};
constexpr DeckCellTiming kTimingCsl{kCslOneHalfCycles, kCslZeroHalfCycles};  // CSL and Salora

// --- Recorded bit per accumulator value -------------------------------------------
// The save routines load the accumulator with a different value for a long
// and a short cycle just before the handshake write.
struct DeckBitValues {
    uint8_t oneMask;   // the accumulator is ANDed with this before the 1 test
    uint8_t oneValue;  // accumulator (masked) of a 1 bit
    uint8_t zeroValue; // accumulator of a 0 bit
};
constexpr DeckBitValues kBitValuesConsole{0xFF, 0x70, 0x40};
constexpr DeckBitValues kBitValuesCsl{0xFF, 0x91, 0x49};
constexpr DeckBitValues kBitValuesSalora{0xEF, 0x80, 0x40};  // 0x80 or 0x90 is a 1

constexpr int kBitsPerByte = 8;
constexpr uint32_t kHalvesPerCell = 2;   // a high half and a low half
constexpr long kTapeStart = 0;
constexpr size_t kDiscardChunk = 4096;  // scratch for block data past 0xFFFF

// --- Pointers the Salora loaders use -----------------------------------------------
constexpr uint16_t kBlockPointerLow = 0x00E8;     // destination of a block at pointer
constexpr uint16_t kBlockPointerHigh = 0x00E9;
constexpr uint16_t kProgramEndLow = 0x0069;       // BASIC's end-of-program pointer
constexpr uint16_t kProgramEndHigh = 0x006A;
constexpr uint16_t kProgramEndCopyLow = 0x00AF;   // and its second copy
constexpr uint16_t kProgramEndCopyHigh = 0x00B0;

uint64_t clockNow() { return cycleClock.load(std::memory_order_relaxed); }

// Fast loading exists only on the console; the other models forget it each
// time they look for a cell.
DeckCellTiming deckCellTiming()
{
    switch (machineModel()) {
    case ModelCreatiVision:
        return settings.fastLoad ? kTimingConsoleFast : kTimingConsole;
    case ModelCsl:
    case ModelSalora:
        break;
    }
    settings.fastLoad = 0;
    return kTimingCsl;
}

DeckBitValues deckBitValues()
{
    switch (machineModel()) {
    case ModelCsl: return kBitValuesCsl;
    case ModelSalora: return kBitValuesSalora;
    case ModelCreatiVision: break;
    }
    return kBitValuesConsole;
}

// Where playing starts: past the leader with fast loading.
long deckPlayStart()
{
    return settings.fastLoad ? static_cast<long>(kFastLoadSkipBytes) : kTapeStart;
}

// The snapshot is taken with the audio thread held off, as the F7 key does.
void deckSaveSnapshot()
{
    hostAudioPause();
    saveSnapshot();
    hostAudioResume();
}

bool deckAppendRaw(uint8_t byte)
{
    // Flushed at once: a recording is a few hundred bytes a second, and a full
    // disk must show at the byte that did not fit, not at shutdown.
    return std::fputc(byte, cassetteDeck.deckFile) != EOF && std::fflush(cassetteDeck.deckFile) == 0;
}

// Recording is over and the image is to be read: the bits collected towards
// a byte go to the image as at shutdown, so the image holds everything sent,
// and the tape is wound back to its start.
void deckStopRecording(long startPosition)
{
    CassetteDeck& d = cassetteDeck;
    if (d.writeCount > 0 && d.writeCount < kBitsPerByte) {
        if (!deckAppendRaw(d.writeByte)) {
            showMessageBox(kMessageCannotWrite, kMessageLineCount);
            ++d.errorCount;
        }
    }
    d.writeByte = 0;
    d.writeCount = 0;
    std::fflush(d.deckFile);
    std::fseek(d.deckFile, startPosition, SEEK_SET);
    d.readMask = 0;
    d.tapeEnded = false;
    d.deckMode = DeckReading;
}

// The player looks for its next cell and starts it at the present clock.
void deckNextCell()
{
    CassetteDeck& d = cassetteDeck;
    const DeckCellTiming timing = deckCellTiming();

    if (d.deckFile == nullptr) {
        d.deckFile = std::fopen(settings.cassettePath.c_str(), "rb");
        if (d.deckFile == nullptr) {
            if (d.errorCount == 0) {
                std::fprintf(stderr, "%c Cannot open %s for reading\n", kStatusMark,
                             settings.cassettePath.c_str());
                showMessageBox(kMessageMissingLoadFile, kMessageLineCount);
            }
            ++d.errorCount;
            return;
        }
        d.readByte = 0;
        d.readMask = 0;
        if (settings.fastLoad) std::fseek(d.deckFile, deckPlayStart(), SEEK_SET);
    } else if (d.deckMode == DeckWriting) {
        deckStopRecording(deckPlayStart());
    } else if (d.tapeEnded) {
        // A new load after the end: the position is already back at the start.
        if (settings.fastLoad) std::fseek(d.deckFile, deckPlayStart(), SEEK_SET);
    }
    d.tapeEnded = false;

    if (d.readMask == 0) {
        const int byte = std::fgetc(d.deckFile);
        if (byte == EOF) {
            // End of tape: wind back and stop; the input stays where it is.
            std::clearerr(d.deckFile);
            std::fseek(d.deckFile, kTapeStart, SEEK_SET);
            d.tapeEnded = true;
            return;
        }
        d.readByte = static_cast<uint8_t>(byte);
        d.readMask = kFirstCellMask;
    }

    d.inputLevel = kDeckLevelHigh;
    d.halfCount = 0;
    d.halfPeriod = (d.readByte & d.readMask) ? timing.oneHalf : timing.zeroHalf;
    d.cellStart = clockNow();
    d.deckMode = DeckReading;
    d.readMask >>= 1;
}

void deckAppendByte()
{
    CassetteDeck& d = cassetteDeck;
    if (d.deckMode != DeckWriting && d.deckFile != nullptr) {
        // The image is open for reading (by the player or a block loader):
        // reopen the same image for appending.
        std::fclose(d.deckFile);
        d.deckFile = nullptr;
    }
    if (d.deckFile == nullptr) {
        // Appending, reading allowed: created when missing, never truncated.
        d.deckFile = std::fopen(settings.cassettePath.c_str(), "a+b");
        if (d.deckFile == nullptr) {
            if (d.errorCount == 0) {
                std::fprintf(stderr, "%c Cannot open %s for writing\n", kStatusMark,
                             settings.cassettePath.c_str());
                deckSaveSnapshot();
                showMessageBox(kMessageCannotCreate, kMessageLineCount);
            }
            ++d.errorCount;
            d.writeByte = 0;
            d.writeCount = 0;
            return;
        }
    }
    d.deckMode = DeckWriting;
    if (!deckAppendRaw(d.writeByte)) {
        showMessageBox(kMessageCannotWrite, kMessageLineCount);
        ++d.errorCount;
    }
    d.writeByte = 0;
    d.writeCount = 0;
}

void deckStoreBit(int bit)
{
    CassetteDeck& d = cassetteDeck;
    d.writeByte = static_cast<uint8_t>((d.writeByte << 1) | bit);
    if (++d.writeCount == kBitsPerByte) deckAppendByte();
}

// --- Salora block loaders ---------------------------------------------------------
enum BlockKind {
    BlockProgram,    // load address, length, end address; sets BASIC's end pointers
    BlockAtPointer,  // load address, length; goes where 0x00E8 points when set
    BlockPlain,      // load address, length
};

void deckReportShortRead()
{
    CassetteDeck& d = cassetteDeck;
    if (d.errorCount == 0) showMessageBox(kMessageBadRead, kMessageLineCount);
    ++d.errorCount;
}

// One header word, low byte first. Bytes missing at the end of the image
// read as 0 and make a short read.
uint16_t deckReadWord()
{
    const int low = std::fgetc(cassetteDeck.deckFile);
    const int high = low == EOF ? EOF : std::fgetc(cassetteDeck.deckFile);
    if (high == EOF) {
        deckReportShortRead();
        return low == EOF ? 0 : static_cast<uint16_t>(low);
    }
    return static_cast<uint16_t>(low | (high << 8));
}

// Reads length data bytes into the image from address on. Bytes that would
// pass 0xFFFF are read from the image file and dropped, so the block never
// reaches outside the 64 KiB address space and the file still ends up right
// after the data.
void deckReadData(uint16_t address, uint16_t length)
{
    FILE* file = cassetteDeck.deckFile;
    const size_t fits = std::min<size_t>(length, kAddressSpaceSize - address);
    size_t got = std::fread(machineMemory.image + address, 1, fits, file);
    size_t rest = length - fits;
    uint8_t scratch[kDiscardChunk];
    while (rest > 0 && got == length - rest) {
        const size_t chunk = std::min(rest, kDiscardChunk);
        got += std::fread(scratch, 1, chunk, file);
        rest -= chunk;
    }
    if (got < length) deckReportShortRead();
}

// Searches the image from the file's position for the block marker.
bool deckFindMarker()
{
    MarkerSearch search;
    for (int byte = std::fgetc(cassetteDeck.deckFile); byte != EOF;
         byte = std::fgetc(cassetteDeck.deckFile)) {
        if (cassetteMarkerFeed(search, static_cast<uint8_t>(byte))) return true;
    }
    return false;
}

void deckLoadBlockOf(BlockKind kind)
{
    CassetteDeck& d = cassetteDeck;
    if (d.deckFile == nullptr) {
        d.deckFile = std::fopen(settings.cassettePath.c_str(), "rb");
        if (d.deckFile == nullptr) {
            if (d.errorCount == 0) showMessageBox(kMessageMissingLoadFile, kMessageLineCount);
            ++d.errorCount;
            return;
        }
    } else if (d.deckMode == DeckWriting) {
        deckStopRecording(kTapeStart);
    }

    std::fseek(d.deckFile, static_cast<long>(kBlockLoaderSkipBytes), SEEK_CUR);
    if (!deckFindMarker()) {
        // End of tape, no block: nothing loads, and the next load starts over.
        std::clearerr(d.deckFile);
        std::fseek(d.deckFile, kTapeStart, SEEK_SET);
        return;
    }

    const uint16_t loadAddress = deckReadWord();
    const uint16_t length = deckReadWord();
    const uint16_t endAddress = kind == BlockProgram ? deckReadWord() : 0;

    uint16_t destination = loadAddress;
    if (kind == BlockAtPointer) {
        const uint8_t* image = machineMemory.image;
        const uint16_t pointer =
            static_cast<uint16_t>(image[kBlockPointerLow] | (image[kBlockPointerHigh] << 8));
        if (pointer != 0) destination = pointer;
    }
    deckReadData(destination, length);

    if (kind == BlockProgram) {
        uint8_t* image = machineMemory.image;
        image[kProgramEndLow] = image[kProgramEndCopyLow] = static_cast<uint8_t>(endAddress);
        image[kProgramEndHigh] = image[kProgramEndCopyHigh] = static_cast<uint8_t>(endAddress >> 8);
    }
}

}  // namespace

// --- Player -----------------------------------------------------------------------
uint8_t deckInput()
{
    CassetteDeck& d = cassetteDeck;
    const uint64_t now = clockNow();
    const uint64_t previousRead = d.lastReadClock;
    d.lastReadClock = now;

    if (d.cellStart == 0) {
        deckNextCell();
        // No image, or an empty one: no cell has started, the input stays put.
        if (d.cellStart == 0) return d.inputLevel;
    }

    if (now < d.cellStart) {
        // The clock stepped back a little (taken branch, interrupt entry).
        d.cellStart = now;
        return d.inputLevel;
    }
    if (now - d.cellStart <= static_cast<uint64_t>(d.halfPeriod)) return d.inputLevel;

    if (d.halfCount >= kHalvesPerCell) {
        // No cell runs: the tape stands at its end. A load that begins after
        // a pause, or after a recording, plays the image from its start.
        if (d.tapeEnded) {
            const bool pause = now > previousRead && now - previousRead > kDeckNewLoadGapCycles;
            if (pause || d.deckMode == DeckWriting) deckNextCell();
        }
        return d.inputLevel;
    }
    ++d.halfCount;
    if (d.halfCount < kHalvesPerCell) {
        // First half over: the low half lasts as long again.
        d.halfPeriod *= 2;
        d.inputLevel ^= kDeckLevelHigh;
        return d.inputLevel;
    }
    deckNextCell();
    return d.inputLevel;
}

// --- Recorder -----------------------------------------------------------------------
void deckPortAWrite(uint8_t value)
{
    if (value != kDeckHandshakeValue) return;
    const DeckBitValues values = deckBitValues();
    if ((cpu.a & values.oneMask) == values.oneValue) {
        deckStoreBit(1);
    } else if (cpu.a == values.zeroValue) {
        deckStoreBit(0);
    } else {
        std::fprintf(stderr, "Sorry, the droids are not with us today!\n");
    }
}

void deckSaloraBit()
{
    if ((cpu.a & kBitValuesSalora.oneMask) == kBitValuesSalora.oneValue) {
        deckStoreBit(1);
    } else if (cpu.a == kBitValuesSalora.zeroValue) {
        deckStoreBit(0);
    }
}

// --- Salora block loaders ---------------------------------------------------------
void deckLoadProgramBlock() { deckLoadBlockOf(BlockProgram); }
void deckLoadBlockAtPointer() { deckLoadBlockOf(BlockAtPointer); }
void deckLoadBlock() { deckLoadBlockOf(BlockPlain); }

// --- Rewind and shutdown ------------------------------------------------------------
void deckRewind()
{
    CassetteDeck& d = cassetteDeck;
    if (d.deckFile == nullptr) return;
    std::fseek(d.deckFile, kTapeStart, SEEK_SET);
    if (d.tapeEnded) {
        // Stopped at the end: the next read starts playing again at once.
        d.tapeEnded = false;
        d.readMask = 0;
        d.cellStart = 0;
    }
}

long deckTapePosition()
{
    const CassetteDeck& d = cassetteDeck;
    return d.deckFile == nullptr ? -1 : std::ftell(d.deckFile);
}

void deckRestore(const CassetteDeck& recorded, long position)
{
    CassetteDeck& d = cassetteDeck;
    if (d.deckFile != nullptr && position < 0) {
        std::fclose(d.deckFile);
        d.deckFile = nullptr;
    } else if (d.deckFile == nullptr && position >= 0) {
        d.deckFile = std::fopen(settings.cassettePath.c_str(), recorded.deckMode == DeckWriting ? "a+b" : "rb");
    }
    if (d.deckFile != nullptr) {
        if (d.deckMode == DeckWriting && recorded.deckMode == DeckWriting) {
            std::fflush(d.deckFile);
            if (ftruncate(fileno(d.deckFile), position) != 0) ++d.errorCount;
        }
        std::fseek(d.deckFile, position, SEEK_SET);
    }
    FILE* file = d.deckFile;
    const uint32_t errors = d.errorCount;
    d = recorded;
    d.deckFile = file;
    d.errorCount = errors;
}

void deckFlush()
{
    CassetteDeck& d = cassetteDeck;
    if (d.deckFile == nullptr) return;
    if (d.deckMode == DeckWriting && d.writeCount > 0 && d.writeCount < kBitsPerByte) {
        deckAppendRaw(d.writeByte);
        d.writeByte = 0;
        d.writeCount = 0;
    }
    std::fclose(d.deckFile);
    d.deckFile = nullptr;
}

bool deckIsOpen() { return cassetteDeck.deckFile != nullptr; }
