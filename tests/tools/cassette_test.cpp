// The cassette image library: cell packing, cell reading at any alignment,
// program blocks and the block-marker search the Salora loaders use.
#include <gtest/gtest.h>

#include <vector>

#include "common/cassette/cassette.h"

TEST(CassetteCells, AByteIsEmittedOnlyWhenTheNinthCellArrives) {
    CellWriter writer;
    for (int bit : {1, 0, 1, 1, 0, 0, 0, 1}) cassettePutBit(writer, bit);
    EXPECT_TRUE(writer.bytes.empty()) << "eight cells are held back until the ninth";
    cassettePutBit(writer, 1);
    ASSERT_EQ(writer.bytes.size(), 1u);
    EXPECT_EQ(writer.bytes[0], 0xB1) << "first cell in bit 7";
    cassettePutByte(writer, 0x5A);
    ASSERT_EQ(writer.bytes.size(), 2u);
    EXPECT_EQ(writer.bytes[1], 0xAD) << "the held 1 cell, then 0x5A's top seven cells";
    EXPECT_EQ(writer.count, 1);
    EXPECT_EQ(writer.accumulator & 1, 0) << "0x5A's last cell is still held";
}

TEST(CassetteCells, FinishingEmitsTheHeldCellsFilledUpWithZeroCells) {
    CellWriter writer;
    for (int bit : {1, 0, 1, 1, 0, 0, 0, 1, 1, 1, 0}) cassettePutBit(writer, bit);
    EXPECT_EQ(cassetteFinishBytes(writer), 5) << "three cells held, five 0 cells added";
    EXPECT_EQ(writer.bytes, (std::vector<uint8_t>{0xB1, 0xC0}));
    EXPECT_EQ(cassetteFinishBytes(writer), 0) << "nothing held any more";
    EXPECT_EQ(writer.bytes.size(), 2u);
    for (int bit : {0, 1, 0, 1, 1, 0, 1, 0}) cassettePutBit(writer, bit);
    EXPECT_EQ(cassetteFinishBytes(writer), 0) << "a whole byte held needs no filling";
    EXPECT_EQ(writer.bytes.back(), 0x5A);
}

TEST(CassetteCells, ReaderStartsAtAnyCellAndStopsAtTheEnd) {
    const std::vector<uint8_t> data{0x0F, 0xF0, 0x81};
    CellReader reader = cassetteReaderAt(data.data(), data.size(), 4);
    EXPECT_EQ(cassetteNextByte(reader), 0xFF) << "cells 4-11 straddle the first two bytes";
    EXPECT_EQ(cassetteNextByte(reader), 0x08);
    EXPECT_EQ(cassetteCellsLeft(reader), 4u);
    EXPECT_EQ(cassetteNextByte(reader), -1) << "fewer than eight cells left";
    for (int expected : {0, 0, 0, 1}) EXPECT_EQ(cassetteNextCell(reader), expected);
    EXPECT_EQ(cassetteNextCell(reader), -1);
}

TEST(CassetteBlock, ProgramBlockOfSeventeenBytes) {
    std::vector<uint8_t> data(17);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(0x40 + i);
    std::vector<uint8_t> image = cassetteBuildProgramBlock(0x5001, data.data(), data.size());
    ASSERT_EQ(image.size(), 1050u);
    for (size_t i = 0; i < 512; ++i) ASSERT_EQ(image[i], 0x00) << "leader byte " << i;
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
