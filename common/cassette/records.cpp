/*
 * Finds line packets and program blocks in a stream of loose cells and settles which of the
 * overlapping finds are real. Two independent scans, findPackets and findBlocks, each append every
 * candidate to one list, even those lying inside another record's data. cassetteFindRecords then
 * sorts the list by first cell and walks it once, using the checksum results to drop a candidate
 * or to mark the record before it as cut short. The scans must therefore have filled in start, end
 * and checksumGood before that walk.
 */
#include "common/cassette/records.h"

#include <algorithm>

namespace {

constexpr size_t kPacketBodyCells = size_t(kPacketPayloadBytes + 1) * kCellsPerByte;  // payload and checksum
constexpr size_t kBlockMarkerCells = 4 * kCellsPerByte;
constexpr uint32_t kMarkerWindowMask = 0xFFFFFFFF;
constexpr int kMaxLineDigits = 5;           // BASIC line numbers run to 65535 at most
constexpr long kDecimalBase = 10;

// The byte of eight cells from `at`, first cell in bit 7.
uint8_t byteAt(const uint8_t* cells, size_t at)
{
    uint8_t value = 0;
    for (int k = 0; k < kCellsPerByte; ++k) value = uint8_t(value << 1 | (cells[at + size_t(k)] & 1));
    return value;
}

// Whole lead-in groups (a 1 cell, then sixteen 0 cells) ending right at `at`.
int leadInGroupsBefore(const uint8_t* cells, size_t at)
{
    int groups = 0;
    // The size test keeps the unsigned subtraction below from wrapping near the start of the
    // stream. The cap stops the walk at one full lead-in.
    while (groups < kPacketLeadInGroups && at >= size_t(kLeadInGroupCells)) {
        const size_t first = at - size_t(kLeadInGroupCells);
        if (cells[first] != 1) break;
        bool zeros = true;
        for (size_t k = first + 1; k < at && zeros; ++k) zeros = cells[k] == 0;
        if (!zeros) break;
        ++groups;
        at = first;
    }
    return groups;
}

// Skips leading blanks, then reads at most five digits: "10 A" gives 10, "123456" gives 12345, and
// text without a digit there gives -1.
long lineNumberOf(const std::vector<uint8_t>& payload)
{
    size_t i = 0;
    while (i < payload.size() && payload[i] == ' ') ++i;
    long number = -1;
    for (int digits = 0; digits < kMaxLineDigits && i < payload.size() && payload[i] >= '0' && payload[i] <= '9';
         ++digits, ++i)
        number = (number < 0 ? 0 : number * kDecimalBase) + (payload[i] - '0');
    return number;
}

// A packet that lost cells still ends as sent: its text's first bytes, the
// checksum and the tail lie right before the record that follows it.
long lineNumberBefore(const uint8_t* cells, const TapeRecord& packet, size_t next)
{
    constexpr size_t kAfterText = size_t(kCellsPerByte + kPacketTailCells);   // checksum and tail
    constexpr size_t kTextBytes = kMaxLineDigits + 1;                        // digits and a blank or two
    std::vector<uint8_t> text;
    for (size_t k = 0; k < kTextBytes; ++k) {
        // Byte 0 is sent last, so stepping back through the cells yields the text in reading
        // order. With next at 756, byte 0 is cells 732 to 739. The value may wrap here; the first
        // test below rejects that case before end is used.
        const size_t end = next - kAfterText - k * kCellsPerByte;
        if (next < kAfterText + (k + 1) * kCellsPerByte || end - kCellsPerByte < packet.start) break;
        text.push_back(byteAt(cells, end - kCellsPerByte));
    }
    return lineNumberOf(text);
}

void findPackets(const uint8_t* cells, size_t count, std::vector<TapeRecord>& found)
{
    for (size_t at = 0; at + kPacketSyncCells <= count; ++at) {
        if (!std::equal(kPacketSync, kPacketSync + kPacketSyncCells, cells + at)) continue;
        const int groups = leadInGroupsBefore(cells, at);
        if (groups < kMinLeadInGroups) continue;
        TapeRecord packet;
        packet.kind = RecordLinePacket;
        // Counts only the groups that were found. An intact packet at cell 0 has its sync run at
        // 221, 13 groups, start 0, body 228 and end 748; the 8 tail cells are not part of the
        // record.
        packet.start = at - size_t(groups * kLeadInGroupCells);
        const size_t body = at + kPacketSyncCells;
        packet.end = body + kPacketBodyCells;
        packet.cutShort = packet.end > count;
        // A packet that runs past the stream is still recorded, but with no bytes, no line number
        // and a failed checksum.
        if (!packet.cutShort) {
            // Sent byte 63 first.
            packet.bytes.assign(kPacketPayloadBytes, 0);
            for (int i = 0; i < kPacketPayloadBytes; ++i)
                packet.bytes[size_t(kPacketPayloadBytes - 1 - i)] = byteAt(cells, body + size_t(i) * kCellsPerByte);
            const uint8_t checksum = byteAt(cells, body + size_t(kPacketPayloadBytes) * kCellsPerByte);
            packet.checksumGood = cassettePacketChecksum(packet.bytes.data()) == checksum;
            packet.endPacket = std::all_of(packet.bytes.begin(), packet.bytes.end(), [](uint8_t b) { return b == 0; });
            packet.lineNumber = lineNumberOf(packet.bytes);
            // Appended last, so that the all-zero test and the line number above see the payload
            // alone.
            packet.bytes.push_back(checksum);
        }
        found.push_back(packet);
        // Resumes right after the sync run, not after the packet, so a packet that follows a
        // damaged one is still found.
        at = body - 1;
    }
}

void findBlocks(const uint8_t* cells, size_t count, std::vector<TapeRecord>& found)
{
    uint32_t window = 0;
    for (size_t at = 0; at < count; ++at) {
        window = (window << 1 | (cells[at] & 1)) & kMarkerWindowMask;
        // The marker begins with seven 0 cells, which the empty window already supplies, so it
        // could match after 25 cells; the second test prevents that, as start would wrap below
        // zero.
        if (window != kBlockMarkerWord || at + 1 < kBlockMarkerCells) continue;
        TapeRecord block;
        block.kind = RecordProgramBlock;
        block.start = at + 1 - kBlockMarkerCells;
        const size_t header = at + 1;
        // Covers the header alone at first, since the length must be read before the real end is
        // known. A length of 3 then adds 4 bytes, data and checksum, or 32 cells.
        block.end = header + kBlockHeaderBytes * kCellsPerByte;
        block.cutShort = block.end > count;
        if (!block.cutShort) {
            for (size_t i = 0; i < kBlockHeaderBytes; ++i) block.bytes.push_back(byteAt(cells, header + i * kCellsPerByte));
            const size_t length = size_t(block.bytes[2] | block.bytes[3] << 8);
            block.end += (length + 1) * kCellsPerByte;
            block.cutShort = block.end > count;
        }
        // Tested again because the length may have moved the end past the stream; bytes then holds
        // just the six header bytes.
        if (!block.cutShort) {
            const size_t bytes = (block.end - header) / kCellsPerByte;   // header, data and checksum
            for (size_t i = kBlockHeaderBytes; i < bytes; ++i) block.bytes.push_back(byteAt(cells, header + i * kCellsPerByte));
            unsigned sum = 0;
            for (size_t i = 0; i + 1 < block.bytes.size(); ++i) sum += block.bytes[i];
            block.checksumGood = uint8_t(sum) == block.bytes.back();
        }
        found.push_back(block);
    }
}

}  // namespace

std::vector<TapeRecord> cassetteFindRecords(const uint8_t* cells, size_t count)
{
    std::vector<TapeRecord> candidates;
    findPackets(cells, count, candidates);
    findBlocks(cells, count, candidates);
    // Stable, so a packet stays ahead of a block that starts at the same cell.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const TapeRecord& a, const TapeRecord& b) { return a.start < b.start; });
    std::vector<TapeRecord> records;
    for (TapeRecord& record : candidates) {
        // The tail lies outside end, so an intact packet never overlaps the next: 756 against 748.
        // A packet that lost ten cells does, as the next one starts at 746.
        if (!records.empty() && record.start < records.back().end) {
            TapeRecord& before = records.back();
            if (before.checksumGood && !before.cutShort) continue;
            before.cutShort = true;
            before.checksumGood = false;
            // With cells missing, the payload bytes read forward are shifted, so the number is
            // read again backwards from the next record. The old end and bytes stay as they were.
            if (before.kind == RecordLinePacket) before.lineNumber = lineNumberBefore(cells, before, record.start);
        }
        records.push_back(std::move(record));
    }
    return records;
}
