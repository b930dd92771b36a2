// Cassette image (.cas): the tape signal stored as bit cells, eight to a
// byte, most significant bit first (bit 7 is the earliest cell in time).
// There is no file header, no length field and no mark of the layout.
//
// A cell is one full cycle of the tape signal, a high half then a low half
// of equal length: a 1 cell is a long cycle, a 0 cell a short one. The image
// stores no time base; each player gives the cells their length. A run of
// 0x00 bytes is therefore a run of short cycles, which is what a leader is.
//
// Two layouts are written by the converters:
//   - the line packet stream (BASIC lines sent as text, 756-cell packets
//     that are not aligned to bytes), read by the console's own load routine;
//   - the program block (byte aligned: leader, marker, three header words,
//     data, checksum, trailer), read by the Salora block loaders.
// Recordings made by the emulated machine are whatever it sends, packed
// eight cells to a byte; nothing here interprets them.
//
// Shared by the emulator's cassette deck and the converters; it touches no
// file itself, it works on byte buffers and single bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// --- Cells ------------------------------------------------------------------
constexpr int kCellsPerByte = 8;            // bit cells packed into one image byte
constexpr uint8_t kFirstCellMask = 0x80;    // the earliest cell of a byte is bit 7

// Half-periods of one cell, in processor cycles, as the emulator plays them.
constexpr int kConsoleOneHalfCycles = 700;      // console, 1 cell (long)
constexpr int kConsoleZeroHalfCycles = 400;     // console, 0 cell (short)
constexpr int kConsoleFastOneHalfCycles = 350;  // console with fast loading, 1 cell
constexpr int kConsoleFastZeroHalfCycles = 200; // console with fast loading, 0 cell
constexpr int kCslOneHalfCycles = 800;          // CSL BIOS (and Salora), 1 cell
constexpr int kCslZeroHalfCycles = 400;         // CSL BIOS (and Salora), 0 cell

// Value (0 or 1) of cell k (0 = earliest) of an image byte.
inline int cassetteCellOf(uint8_t byte, int k) { return (byte >> (7 - k)) & 1; }

// --- Cell writer --------------------------------------------------------------
// Packs cells into bytes, first cell in bit 7. A byte is emitted only when
// the ninth cell arrives, so the last byte of a stream (whether it holds one
// cell or eight) is never emitted: the line packet layout relies on this, its
// final byte lies in the tail of the last end packet and is dropped.
struct CellWriter {
    std::vector<uint8_t> bytes; // emitted bytes, in order
    uint8_t accumulator = 0;    // cells not yet emitted, newest in bit 0
    int count = 0;              // cells in the accumulator, 0-8
};

void cassettePutBit(CellWriter& writer, int bit);
// Eight cells, bit 7 of value first.
void cassettePutByte(CellWriter& writer, uint8_t value);
// Ends a stream that keeps all its cells: the cells still in the
// accumulator are emitted as a last byte, filled up with 0 cells (short
// cycles, as in a leader or a tail). Returns the number of 0 cells added.
int cassetteFinishBytes(CellWriter& writer);

// --- Cell reader --------------------------------------------------------------
// Reads the cells of a byte buffer one by one from any cell position.
struct CellReader {
    const uint8_t* data = nullptr;
    size_t size = 0;            // bytes in data
    size_t cell = 0;            // index of the next cell (byte = cell / 8)
};

CellReader cassetteReaderAt(const uint8_t* data, size_t size, size_t cell);
// Cells left to read.
size_t cassetteCellsLeft(const CellReader& reader);
// The next cell (0 or 1), or -1 past the end.
int cassetteNextCell(CellReader& reader);
// Eight cells as a byte, the first read into bit 7; -1 if fewer than eight are left.
int cassetteNextByte(CellReader& reader);

// --- Layout 1: line packet stream -------------------------------------------
constexpr size_t kLineLeaderBytes = 1024;      // 0x00 bytes (8192 short cells) before the first packet
constexpr size_t kFastLoadSkipBytes = 1024;    // fast loading starts playing here, past the leader
constexpr int kPacketLeadInGroups = 13;        // lead-in: groups of one 1 cell ...
constexpr int kPacketLeadInZeros = 16;         // ... followed by sixteen 0 cells
constexpr int kPacketSyncCells = 7;            // sync run length
inline constexpr uint8_t kPacketSync[kPacketSyncCells] = {1, 1, 1, 0, 0, 1, 1};
constexpr int kPacketPayloadBytes = 64;        // payload, sent byte 63 first
constexpr int kPacketTailCells = 8;            // 0 cells after the checksum
constexpr int kPacketLeadInCells = kPacketLeadInGroups * (1 + kPacketLeadInZeros); // 221
constexpr int kPacketCells = kPacketLeadInCells + kPacketSyncCells
                             + kPacketPayloadBytes * kCellsPerByte + kCellsPerByte
                             + kPacketTailCells;                               // 756
constexpr int kLineEndPackets = 2;             // packets of all-0x00 payload closing the stream
constexpr uint8_t kLineEndByte = 0x0D;         // follows the text when it is shorter than the payload

static_assert(kPacketCells == 756, "a line packet is 756 cells");

// Sum of the 64 payload bytes modulo 256 (not complemented).
uint8_t cassettePacketChecksum(const uint8_t payload[kPacketPayloadBytes]);
// Fills a payload with a program line: its characters from byte 0 on, stopping
// early at a CR, then 0x0D when fewer than 64 were copied, then 0x00.
// Characters past 64 are not copied. Returns the number of characters copied.
size_t cassetteFillPayload(uint8_t payload[kPacketPayloadBytes], const char* text, size_t length);
// Lead-in and sync run.
void cassetteWritePacketHead(CellWriter& writer);
// Payload from byte 63 down to byte 0, checksum, tail.
void cassetteWritePacketBody(CellWriter& writer, const uint8_t payload[kPacketPayloadBytes]);
// Image size of a stream of lineCount program lines plus the two end packets:
// the leader, then the packet cells packed into bytes minus the last byte.
size_t cassetteLineImageSize(size_t lineCount);

// --- Layout 2: program block ---------------------------------------------------
constexpr size_t kBlockLeaderBytes = 512;             // 0x00 before the marker
inline constexpr uint8_t kBlockMarker[4] = {0x01, 0xA5, 0x99, 0x5A};
constexpr uint32_t kBlockMarkerWord = 0x01A5995A;     // the marker read as a big-endian word
constexpr size_t kBlockMarkerOffset = 512;
constexpr size_t kBlockLoadOffset = 516;              // load address, little-endian
constexpr size_t kBlockLengthOffset = 518;            // data length n, little-endian
constexpr size_t kBlockEndOffset = 520;               // end address, little-endian
constexpr size_t kBlockDataOffset = 522;              // n data bytes, then the checksum
constexpr size_t kBlockHeaderBytes = 6;               // three header words
constexpr size_t kBlockTrailerBytes = 510;            // 0x00 after the checksum
constexpr size_t kBlockOverheadBytes = kBlockDataOffset + 1 + kBlockTrailerBytes; // 1033
constexpr uint16_t kProgramLoadAddress = 0x5001;      // where BASIC programs load
constexpr size_t kBlockLoaderSkipBytes = 10;          // block loaders skip this much before searching

static_assert(kBlockOverheadBytes == 1033, "a program block is n + 1033 bytes");

// 8-bit sum of the six header bytes and the n data bytes (not complemented).
uint8_t cassetteBlockChecksum(uint16_t loadAddress, uint16_t length, uint16_t endAddress,
                              const uint8_t* data, size_t n);
// The whole image of a program block of n data bytes (n <= 0xFFFF): leader,
// marker, load address, length n, end address loadAddress + n - 1, data,
// checksum, trailer. n + 1033 bytes.
std::vector<uint8_t> cassetteBuildProgramBlock(uint16_t loadAddress, const uint8_t* data, size_t n);

// --- Block marker search -----------------------------------------------------
// A 32-bit window of the last four bytes read; the marker is found when the
// window equals 0x01A5995A. Bytes before it, of any alignment, are passed over.
struct MarkerSearch {
    uint32_t window = 0;
};
// Shifts one byte in; true when the last four bytes are the marker.
bool cassetteMarkerFeed(MarkerSearch& search, uint8_t byte);
// Searches data[start..size) and returns the offset just past the marker,
// or -1 when the buffer ends first.
long cassetteFindMarker(const uint8_t* data, size_t size, size_t start);
