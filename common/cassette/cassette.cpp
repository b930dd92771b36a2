/*
 * Packs tape cells into bytes, reads them back, and builds on that the line packets and program
 * blocks of an image. Packet writing ends in cassettePutBit, which keeps the unfinished byte in
 * the caller's CellWriter, so a packet's head and then its body must go to the same writer, and
 * packets may start in mid-byte. Program blocks are byte aligned and are appended straight to a
 * vector. State between calls lives only in the structs the caller passes in.
 */
#include "common/cassette/cassette.h"

#include <iterator>

// --- Cell writer --------------------------------------------------------------

void cassettePutBit(CellWriter& writer, int bit) {
    // The full byte goes out before the new cell is stored, so count runs from 1 to 8 after the
    // first cell and returns to 0 only through cassetteFinishBytes.
    if (writer.count == kCellsPerByte) {
        writer.bytes.push_back(writer.accumulator);
        writer.accumulator = uint8_t(bit & 1);
        writer.count = 1;
        return;
    }
    writer.accumulator = uint8_t((writer.accumulator << 1) | (bit & 1));
    ++writer.count;
}

void cassettePutByte(CellWriter& writer, uint8_t value) {
    for (int k = 0; k < kCellsPerByte; ++k)
        cassettePutBit(writer, cassetteCellOf(value, k));
}

int cassetteFinishBytes(CellWriter& writer) {
    if (writer.count == 0) return 0;
    // With cells 1, 0, 1 pending, fill is 5 and the byte becomes 0xA0. A full accumulator gives
    // fill 0, so a return of 0 can still mean that a byte was emitted.
    const int fill = kCellsPerByte - writer.count;
    writer.bytes.push_back(uint8_t(writer.accumulator << fill));
    writer.accumulator = 0;
    writer.count = 0;
    return fill;
}

// --- Cell reader --------------------------------------------------------------

CellReader cassetteReaderAt(const uint8_t* data, size_t size, size_t cell) {
    CellReader reader;
    reader.data = data;
    reader.size = size;
    reader.cell = cell;
    return reader;
}

size_t cassetteCellsLeft(const CellReader& reader) {
    size_t total = reader.size * kCellsPerByte;
    // The comparison comes first because the subtraction is unsigned: a position past the end
    // would otherwise wrap to a huge count.
    return reader.cell < total ? total - reader.cell : 0;
}

int cassetteNextCell(CellReader& reader) {
    if (cassetteCellsLeft(reader) == 0) return -1;
    size_t byte = reader.cell / kCellsPerByte;
    int k = int(reader.cell % kCellsPerByte);
    ++reader.cell;
    return cassetteCellOf(reader.data[byte], k);
}

int cassetteNextByte(CellReader& reader) {
    // Checked before any cell is taken, so a failed call leaves the position unchanged and no -1
    // from cassetteNextCell can get into value.
    if (cassetteCellsLeft(reader) < size_t(kCellsPerByte)) return -1;
    int value = 0;
    for (int k = 0; k < kCellsPerByte; ++k) value = (value << 1) | cassetteNextCell(reader);
    return value;
}

// --- Line packets -----------------------------------------------------------------

uint8_t cassettePacketChecksum(const uint8_t payload[kPacketPayloadBytes]) {
    unsigned sum = 0;
    for (int i = 0; i < kPacketPayloadBytes; ++i) sum += payload[i];
    return uint8_t(sum);
}

size_t cassetteFillPayload(uint8_t payload[kPacketPayloadBytes], const char* text, size_t length) {
    for (int i = 0; i < kPacketPayloadBytes; ++i) payload[i] = 0x00;
    size_t copied = 0;
    while (copied < length && copied < size_t(kPacketPayloadBytes) && text[copied] != '\r') {
        payload[copied] = uint8_t(text[copied]);
        ++copied;
    }
    // Text of exactly 64 characters fills the payload and gets no end byte; a four-character line
    // gets it at index 4.
    if (copied < size_t(kPacketPayloadBytes)) payload[copied] = kLineEndByte;
    return copied;
}

void cassetteWritePacketHead(CellWriter& writer) {
    for (int group = 0; group < kPacketLeadInGroups; ++group) {
        cassettePutBit(writer, 1);
        for (int i = 0; i < kPacketLeadInZeros; ++i) cassettePutBit(writer, 0);
    }
    for (int i = 0; i < kPacketSyncCells; ++i) cassettePutBit(writer, kPacketSync[i]);
}

void cassetteWritePacketBody(CellWriter& writer, const uint8_t payload[kPacketPayloadBytes]) {
    for (int i = kPacketPayloadBytes - 1; i >= 0; --i) cassettePutByte(writer, payload[i]);
    cassettePutByte(writer, cassettePacketChecksum(payload));
    for (int i = 0; i < kPacketTailCells; ++i) cassettePutBit(writer, 0);
}

size_t cassetteLineImageSize(size_t lineCount) {
    // For one line: 3 packets of 756 cells are 2268 cells, or 284 bytes rounded up; less the last
    // byte, plus the 1024-byte leader, that is 1307.
    size_t cells = (lineCount + kLineEndPackets) * size_t(kPacketCells);
    // Every byte but the last one of the stream is stored.
    size_t streamBytes = (cells + kCellsPerByte - 1) / kCellsPerByte;
    return kLineLeaderBytes + streamBytes - 1;
}

// --- Program blocks ---------------------------------------------------------------

uint8_t cassetteBlockChecksum(uint16_t loadAddress, uint16_t length, uint16_t endAddress,
                              const uint8_t* data, size_t n) {
    unsigned sum = (loadAddress & 0xFF) + (loadAddress >> 8) + (length & 0xFF) + (length >> 8)
                   + (endAddress & 0xFF) + (endAddress >> 8);
    for (size_t i = 0; i < n; ++i) sum += data[i];
    return uint8_t(sum);
}

static void appendWord(std::vector<uint8_t>& image, uint16_t value) {
    image.push_back(uint8_t(value & 0xFF));
    image.push_back(uint8_t(value >> 8));
}

// The image is built front to back, each field appended in file order, so
// no write depends on an offset into a buffer sized by arithmetic on n.
std::vector<uint8_t> cassetteBuildProgramBlock(uint16_t loadAddress, const uint8_t* data, size_t n) {
    std::vector<uint8_t> image(kBlockLeaderBytes, 0x00);
    image.reserve(n + kBlockOverheadBytes);
    image.insert(image.end(), std::begin(kBlockMarker), std::end(kBlockMarker));
    uint16_t length = uint16_t(n);
    // Address of the last data byte, not one past it: 3 bytes at 0x5001 end at 0x5003. The cast
    // keeps the sum within 16 bits.
    uint16_t endAddress = uint16_t(loadAddress + n - 1);
    appendWord(image, loadAddress);
    appendWord(image, length);
    appendWord(image, endAddress);
    image.insert(image.end(), data, data + n);
    image.push_back(cassetteBlockChecksum(loadAddress, length, endAddress, data, n));
    image.insert(image.end(), kBlockTrailerBytes, 0x00);
    return image;
}

// --- Block marker search -------------------------------------------------------------

bool cassetteMarkerFeed(MarkerSearch& search, uint8_t byte) {
    // The shift pushes the oldest byte out. A fresh window of zeros cannot match before the fourth
    // byte, since the marker begins with a nonzero byte.
    search.window = (search.window << 8) | byte;
    return search.window == kBlockMarkerWord;
}

long cassetteFindMarker(const uint8_t* data, size_t size, size_t start) {
    MarkerSearch search;
    for (size_t i = start; i < size; ++i)
        if (cassetteMarkerFeed(search, data[i])) return long(i + 1);
    // A marker that begins before start is missed, because the window starts empty there. For a
    // marker at offset 512 the result is 516, the load address field.
    return -1;
}
