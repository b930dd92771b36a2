// The cassette image library: cell packing, cell reading at any alignment,
// program blocks and the block-marker search the Salora loaders use.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/cassette/cassette.h"
#include "common/cassette/records.h"

TEST(CassetteCells, AByteIsEmittedOnlyWhenTheNinthCellArrives) {
    CellWriter writer;
    for (int bit : {1, 0, 1, 1, 0, 0, 0, 1}) cassettePutBit(writer, bit);
    EXPECT_TRUE(writer.bytes.empty()) << "eight cells are held back until the ninth";
    cassettePutBit(writer, 1);
    ASSERT_EQ(writer.bytes.size(), 1u);
    EXPECT_EQ(writer.bytes[0], 0xB1) << "first cell in bit 7";
    // 0x5A is 01011010. Its first seven cells follow the held 1 to make 10101101, and its eighth
    // pushes that byte out, so 17 cells in all give two bytes and one held cell.
    cassettePutByte(writer, 0x5A);
    ASSERT_EQ(writer.bytes.size(), 2u);
    EXPECT_EQ(writer.bytes[1], 0xAD) << "the held 1 cell, then 0x5A's top seven cells";
    EXPECT_EQ(writer.count, 1);
    EXPECT_EQ(writer.accumulator & 1, 0) << "0x5A's last cell is still held";
}

TEST(CassetteCells, FinishingEmitsTheHeldCellsFilledUpWithZeroCells) {
    CellWriter writer;
    // Eight cells make 0xB1; the last three, 110, are filled up to 11000000, which is 0xC0.
    for (int bit : {1, 0, 1, 1, 0, 0, 0, 1, 1, 1, 0}) cassettePutBit(writer, bit);
    EXPECT_EQ(cassetteFinishBytes(writer), 5) << "three cells held, five 0 cells added";
    EXPECT_EQ(writer.bytes, (std::vector<uint8_t>{0xB1, 0xC0}));
    EXPECT_EQ(cassetteFinishBytes(writer), 0) << "nothing held any more";
    EXPECT_EQ(writer.bytes.size(), 2u);
    // Eight cells leave a whole byte held, so finishing emits 0x5A yet returns 0: the result
    // counts the filler cells and does not tell whether a byte came out.
    for (int bit : {0, 1, 0, 1, 1, 0, 1, 0}) cassettePutBit(writer, bit);
    EXPECT_EQ(cassetteFinishBytes(writer), 0) << "a whole byte held needs no filling";
    EXPECT_EQ(writer.bytes.back(), 0x5A);
}

TEST(CassetteCells, ReaderStartsAtAnyCellAndStopsAtTheEnd) {
    const std::vector<uint8_t> data{0x0F, 0xF0, 0x81};
    // From cell 4 on the stream reads 11111111, 00001000, 0001: two whole bytes and four cells.
    CellReader reader = cassetteReaderAt(data.data(), data.size(), 4);
    EXPECT_EQ(cassetteNextByte(reader), 0xFF) << "cells 4-11 straddle the first two bytes";
    EXPECT_EQ(cassetteNextByte(reader), 0x08);
    EXPECT_EQ(cassetteCellsLeft(reader), 4u);
    // A refused byte must not use up any cells, since the loop below still expects all four.
    EXPECT_EQ(cassetteNextByte(reader), -1) << "fewer than eight cells left";
    for (int expected : {0, 0, 0, 1}) EXPECT_EQ(cassetteNextCell(reader), expected);
    EXPECT_EQ(cassetteNextCell(reader), -1);
}

TEST(CassetteBlock, ProgramBlockOfSeventeenBytes) {
    std::vector<uint8_t> data(17);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(0x40 + i);
    std::vector<uint8_t> image = cassetteBuildProgramBlock(0x5001, data.data(), data.size());
    // Leader 512, marker 4, header 6, data 17 and checksum 1 come to 540 bytes, which leaves 510
    // for the trailer.
    ASSERT_EQ(image.size(), 1050u);
    for (size_t i = 0; i < 512; ++i) ASSERT_EQ(image[i], 0x00) << "leader byte " << i;
    // The four marker bytes are followed by three 16-bit values, low byte first: the load address
    // 0x5001, the length 17 and the last address, 0x5001 + 17 - 1 = 0x5011.
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 512, image.begin() + 522),
              (std::vector<uint8_t>{0x01, 0xA5, 0x99, 0x5A, 0x01, 0x50, 0x11, 0x00, 0x11, 0x50}));
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 522, image.begin() + 539), data);
    // Header 0x01+0x50+0x11+0x00+0x11+0x50 = 0xC3; data 0x40..0x50 sum to 0x4C8.
    EXPECT_EQ(image[539], uint8_t(0xC3 + 0x4C8));
    for (size_t i = 540; i < image.size(); ++i) ASSERT_EQ(image[i], 0x00) << "trailer byte " << i;
}

TEST(CassetteBlock, MarkerIsFoundAtAnyAlignmentAfterAnyLeader) {
    // Leader content that starts the marker twice before the real one.
    const std::vector<uint8_t> decoy{0x01, 0xA5, 0x99, 0x01, 0xA5, 0x01, 0x5A, 0x99};
    // Shifts 0 to 8 put the marker at offsets 8 to 16, so a search that tried only every second or
    // fourth byte would miss some. The result is the offset just past the marker: 12 for shift 0.
    for (size_t shift = 0; shift < 9; ++shift) {
        std::vector<uint8_t> data(shift, 0x37);
        data.insert(data.end(), decoy.begin(), decoy.end());
        size_t markerAt = data.size();
        data.insert(data.end(), {0x01, 0xA5, 0x99, 0x5A, 0xEE});
        EXPECT_EQ(cassetteFindMarker(data.data(), data.size(), 0), long(markerAt + 4)) << "shift " << shift;
        // Cut inside the marker: no block.
        EXPECT_EQ(cassetteFindMarker(data.data(), markerAt + 3, 0), -1) << "shift " << shift;
        // Starting the search past the marker's first byte misses it.
        EXPECT_EQ(cassetteFindMarker(data.data(), data.size(), markerAt + 1), -1) << "shift " << shift;
    }
}

// --- Records -----------------------------------------------------------------------

namespace {

// A leader, the packets of two lines and the two end packets, a quiet
// stretch of 0 cells, then a program block of ten bytes: as cells.
std::vector<uint8_t> recordCells() {
    // One writer carries the whole stream, so each part starts at the very next cell. The 100
    // quiet cells are twelve and a half bytes, not a whole number.
    CellWriter writer;
    for (int i = 0; i < 64; ++i) cassettePutByte(writer, 0x00);
    uint8_t payload[kPacketPayloadBytes];
    for (const char* line : {"10 PRINT 1", "20 GOTO 10", "", ""}) {
        cassetteFillPayload(payload, line, std::char_traits<char>::length(line));
        // The empty strings stand for end packets, whose payload must be zero in every byte; this
        // overwrites whatever cassetteFillPayload made of an empty line.
        if (*line == '\0') std::fill(payload, payload + kPacketPayloadBytes, 0);
        cassetteWritePacketHead(writer);
        cassetteWritePacketBody(writer, payload);
    }
    for (int i = 0; i < 100; ++i) cassettePutBit(writer, 0);
    const uint8_t data[10] = {0x0A, 0x50, 0x0A, 0x00, 0xBA, 0x31, 0x00, 0x00, 0x00, 0x42};
    for (uint8_t byte : cassetteBuildProgramBlock(kProgramLoadAddress, data, sizeof data)) cassettePutByte(writer, byte);
    // Without this the last one to eight cells, still held by the writer, would be missing from
    // the stream.
    cassetteFinishBytes(writer);
    std::vector<uint8_t> cells;
    // One element per cell lets the cases below flip, erase or insert single cells.
    for (uint8_t byte : writer.bytes)
        for (int k = 0; k < kCellsPerByte; ++k) cells.push_back(uint8_t(cassetteCellOf(byte, k)));
    return cells;
}

constexpr size_t kFirstPacket = 64 * 8;
constexpr size_t kPacket2Body = kFirstPacket + kPacketCells + kPacketLeadInCells + kPacketSyncCells;
// The block follows four packets and the quiet cells; its marker offset is in bytes, hence the
// factor 8.
constexpr size_t kMarkerCell = kFirstPacket + 4 * kPacketCells + 100 + kBlockMarkerOffset * 8;

// Puts the records into one string that a case can compare whole. A cut record is reported as cut
// whatever its checksum flag says, and a negative line number is left out.
std::string describe(const std::vector<TapeRecord>& records) {
    std::string text;
    for (const TapeRecord& r : records) {
        text += r.kind == RecordLinePacket ? "packet" : "block";
        if (r.lineNumber >= 0) text += " " + std::to_string(r.lineNumber);
        if (r.endPacket) text += " end";
        text += r.cutShort ? " cut" : r.checksumGood ? " good" : " bad";
        text += "; ";
    }
    return text;
}

}  // namespace

TEST(CassetteRecords, EachRecordIsFoundAndCheckedWhereverItLies) {
    const std::vector<uint8_t> clean = recordCells();
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> spoil;
        std::string records;
    };
    // The first flip hits payload cell 3, in the byte sent first, which is the payload's last: the
    // checksum fails but the number 20 still reads. The erased 40 cells are five bytes. Removing
    // 11 groups of 17 cells leaves 2 of the lead-in's 13. In the block, 32 cells of marker and 48
    // of header come before the data, so + 20 lies in the third data byte and + 40 ends the stream
    // after five of the ten.
    const Case cases[] = {
        {"as written", [](std::vector<uint8_t>&) {},
         "packet 10 good; packet 20 good; packet end good; packet end good; block good; "},
        {"a cell of line 20's payload flipped", [](std::vector<uint8_t>& c) { c[kPacket2Body + 3] ^= 1; },
         "packet 10 good; packet 20 bad; packet end good; packet end good; block good; "},
        {"cells lost inside line 20's payload",
         [](std::vector<uint8_t>& c) { c.erase(c.begin() + long(kPacket2Body + 8), c.begin() + long(kPacket2Body + 48)); },
         "packet 10 good; packet 20 cut; packet end good; packet end good; block good; "},
        {"line 10's lead-in cut back to two groups",
         [](std::vector<uint8_t>& c) { c.erase(c.begin() + long(kFirstPacket), c.begin() + long(kFirstPacket + 11 * 17)); },
         "packet 10 good; packet 20 good; packet end good; packet end good; block good; "},
        {"a data cell of the block flipped", [](std::vector<uint8_t>& c) { c[kMarkerCell + 32 + 48 + 20] ^= 1; },
         "packet 10 good; packet 20 good; packet end good; packet end good; block bad; "},
        {"the block three cells off its byte boundary",
         [](std::vector<uint8_t>& c) { c.insert(c.begin() + long(kMarkerCell - 8), 3, uint8_t(0)); },
         "packet 10 good; packet 20 good; packet end good; packet end good; block good; "},
        {"the stream ending inside the block", [](std::vector<uint8_t>& c) { c.resize(kMarkerCell + 32 + 48 + 40); },
         "packet 10 good; packet 20 good; packet end good; packet end good; block cut; "},
    };
    for (const Case& c : cases) {
        // Each case spoils a fresh copy, so damage does not add up from one case to the next.
        std::vector<uint8_t> cells = clean;
        c.spoil(cells);
        const std::vector<TapeRecord> records = cassetteFindRecords(cells.data(), cells.size());
        EXPECT_EQ(describe(records), c.records) << c.name;
    }
    const std::vector<TapeRecord> records = cassetteFindRecords(clean.data(), clean.size());
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].start, kFirstPacket);
    // A packet record ends after the 64 payload bytes and the checksum; the tail cells are not
    // part of it.
    EXPECT_EQ(records[0].end, kFirstPacket + kPacketLeadInCells + kPacketSyncCells + 65 * 8);
    EXPECT_EQ(records[1].bytes[0], '2');
    // A block record starts at its marker, not at its leader, and ends after marker, header, ten
    // data bytes and checksum: 21 bytes, or 168 cells.
    EXPECT_EQ(records[4].start, kMarkerCell);
    EXPECT_EQ(records[4].end, kMarkerCell + 8 * (4 + 6 + 10 + 1));
}
