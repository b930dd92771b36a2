// The Salora block loaders: where the data goes, the pointers set after a
// program block, the marker search, the end of the tape, and blocks that
// would run past the top of the address space.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/cassette/cassette.h"
#include "core/cpu6502.h"
#include "deck_fixture.h"

using namespace decktest;

namespace {

// The step of 7 is odd, so the byte values run through 256 different ones before repeating, and
// data shifted by a few bytes cannot compare equal. counting(3, 0x30) gives 30 37 3E.
std::vector<uint8_t> counting(size_t n, uint8_t first)
{
    std::vector<uint8_t> data(n);
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(first + i * 7);
    return data;
}

// A block of two header words (load address, length) as a machine's own
// save routine records it: some leader, the marker, the header, the data.
std::vector<uint8_t> twoWordBlock(uint16_t load, const std::vector<uint8_t>& data, size_t leader = 40)
{
    std::vector<uint8_t> image(leader, 0x00);
    image.insert(image.end(), std::begin(kBlockMarker), std::end(kBlockMarker));
    const uint16_t n = static_cast<uint16_t>(data.size());
    // Both words go out low byte first: load address 0x7000 with 32 bytes of data becomes 00 70 20
    // 00.
    for (uint16_t word : {load, n}) {
        image.push_back(static_cast<uint8_t>(word));
        image.push_back(static_cast<uint8_t>(word >> 8));
    }
    image.insert(image.end(), data.begin(), data.end());
    image.push_back(0x00);  // checksum byte, not checked
    return image;
}

// Reads a pointer low byte first, as the 6502 stores it. The address must be below 0xFFFF, because
// the sum address + 1 is an int and does not wrap to 0.
uint16_t wordAt(uint16_t address)
{
    return static_cast<uint16_t>(machineMemory.image[address] | (machineMemory.image[address + 1] << 8));
}

// Runs the loaders in Salora mode and compares the whole address space with a copy taken before
// the load, so a stray write anywhere shows up as well as the expected data.
class DeckBlocks : public DeckTest {
protected:
    void SetUp() override
    {
        DeckTest::SetUp();
        settings.saloraMode = 1;
        // Copied after the base set-up, so that whatever it leaves in memory does not count as a
        // change.
        before.assign(machineMemory.image, machineMemory.image + kAddressSpaceSize);
    }

    // Addresses whose image byte differs from before the load.
    std::vector<int> changedAddresses() const
    {
        // A byte overwritten with the value it already held is not listed. The tests therefore
        // check the loaded data separately with memoryAt.
        std::vector<int> changed;
        for (int a = 0; a < kAddressSpaceSize; ++a)
            if (machineMemory.image[a] != before[a]) changed.push_back(a);
        return changed;
    }

    // True when every changed byte lies in [low, high) or in `also`.
    bool changedOnlyIn(int low, int high, std::vector<int> also = {}) const
    {
        // The bounds are ints so that high can be 0x10000, one past the last address. Only the
        // first stray address is reported.
        for (int a : changedAddresses()) {
            if (a >= low && a < high) continue;
            if (std::find(also.begin(), also.end(), a) != also.end()) continue;
            ADD_FAILURE() << "address " << std::hex << a << " changed";
            return false;
        }
        return true;
    }

    std::vector<uint8_t> memoryAt(uint16_t address, size_t n) const
    {
        return std::vector<uint8_t>(machineMemory.image + address, machineMemory.image + address + n);
    }

    // Memory as it was before the load. A test that writes to memory itself has to take this copy
    // again before loading.
    std::vector<uint8_t> before;
};

TEST_F(DeckBlocks, ProgramBlockPlacesDataAndSetsTheEndPointers)
{
    const std::vector<uint8_t> data = counting(17, 0x30);
    writeTape(cassetteBuildProgramBlock(kProgramLoadAddress, data.data(), data.size()));
    deckLoadProgramBlock();

    EXPECT_EQ(memoryAt(0x5001, 17), data);
    // Both pointers hold the address of the last data byte, not the one after it: 0x5001 + 17 - 1
    // = 0x5011.
    EXPECT_EQ(wordAt(0x0069), 0x5011);
    EXPECT_EQ(wordAt(0x00AF), 0x5011);
    EXPECT_TRUE(changedOnlyIn(0x5001, 0x5012, {0x69, 0x6A, 0xAF, 0xB0}));
    EXPECT_EQ(cassetteDeck.errorCount, 0u);
    EXPECT_EQ(cassetteDeck.deckMode, DeckIdle);
    EXPECT_FALSE(anyBoxShown());
}

TEST_F(DeckBlocks, BlockAtPointerGoesWherePointerSays)
{
    const std::vector<uint8_t> data = counting(32, 0x01);
    writeTape(twoWordBlock(0x7000, data));
    // The pointer at 0xE8 says 0x6000 while the block's header says 0x7000, so the range check
    // below also proves that the header's address was not used.
    machineMemory.image[0x00E8] = 0x00;
    machineMemory.image[0x00E9] = 0x60;
    before.assign(machineMemory.image, machineMemory.image + kAddressSpaceSize);
    deckLoadBlockAtPointer();
    EXPECT_EQ(memoryAt(0x6000, 32), data);
    EXPECT_TRUE(changedOnlyIn(0x6000, 0x6020));
}

TEST_F(DeckBlocks, BlockAtPointerWithoutPointerUsesTheLoadAddress)
{
    const std::vector<uint8_t> data = counting(32, 0x02);
    writeTape(twoWordBlock(0x7000, data));
    deckLoadBlockAtPointer();
    EXPECT_EQ(memoryAt(0x7000, 32), data);
    EXPECT_TRUE(changedOnlyIn(0x7000, 0x7020));
}

TEST_F(DeckBlocks, PlainBlockLoadsAtItsAddressAndTouchesNoPointer)
{
    // 300 is 0x012C, so both bytes of the length word matter; a loader using only the low byte
    // would stop after 44 bytes.
    const std::vector<uint8_t> data = counting(300, 0x09);
    writeTape(twoWordBlock(0x9100, data));
    deckLoadBlock();
    EXPECT_EQ(memoryAt(0x9100, 300), data);
    // With no extra addresses allowed, an update of the end pointers at 0x69 and 0xAF, as a
    // program block makes, would fail here.
    EXPECT_TRUE(changedOnlyIn(0x9100, 0x9100 + 300));
}

TEST_F(DeckBlocks, MarkerIsFoundAtAnyAlignmentAfterAnyLeader)
{
    for (size_t leader : {11u, 13u, 22u, 37u}) {
        SCOPED_TRACE(leader);
        closeDeck();
        std::vector<uint8_t> junk;
        for (size_t i = 0; i < leader; ++i) junk.push_back(static_cast<uint8_t>(0x01 + 0x5A * i));
        std::vector<uint8_t> image = junk;
        // A false start of the marker right before the real one.
        image.insert(image.end(), {0x01, 0xA5, 0x99});
        // Memory is not cleared between rounds, so the data starts with a different byte each time
        // and what an earlier round loaded cannot pass for this one's.
        const std::vector<uint8_t> data = counting(9, static_cast<uint8_t>(leader));
        // No leader here: the byte that breaks off the false start is the first byte of the real
        // marker. A search that dropped it instead of trying it as a new start would miss the
        // block.
        const std::vector<uint8_t> block = twoWordBlock(0x6000, data, 0);
        image.insert(image.end(), block.begin(), block.end());
        writeTape(image);
        deckLoadBlock();
        EXPECT_EQ(memoryAt(0x6000, 9), data);
    }
}

TEST_F(DeckBlocks, ImageEndingBeforeAWholeBlockChangesNothing)
{
    const std::vector<uint8_t> marker(std::begin(kBlockMarker), std::end(kBlockMarker));
    const std::vector<std::vector<uint8_t>> images = {
        {},                                          // empty
        {0x00, 0x00, 0x00, 0x00, 0x00, 0x00},        // ends inside the skipped bytes
        [&] { std::vector<uint8_t> v(10, 0); v.insert(v.end(), {0x01, 0xA5, 0x99}); return v; }(),
        [&] { std::vector<uint8_t> v(4, 0); v.insert(v.end(), marker.begin(), marker.end());
              // The resize makes the whole image 30 bytes long. A search from the first byte would
              // match the marker at offset 4 and take the 0x11 filler for a header.
              v.resize(30, 0x11); return v; }(),     // marker inside the skipped bytes
    };
    for (size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(i);
        closeDeck();
        writeTape(images[i]);
        deckLoadProgramBlock();
        EXPECT_TRUE(changedAddresses().empty());
        // Running out of tape is an ordinary outcome: it is neither counted as an error nor shown
        // to the user.
        EXPECT_EQ(cassetteDeck.errorCount, 0u);
        EXPECT_FALSE(anyBoxShown());
    }
}

TEST_F(DeckBlocks, BlocksLoadInTapeOrderAndTheTapeStartsOverAfterItsEnd)
{
    const std::vector<uint8_t> first = counting(20, 0x10);
    const std::vector<uint8_t> second = counting(20, 0x90);
    std::vector<uint8_t> image = twoWordBlock(0x6000, first);
    const std::vector<uint8_t> next = twoWordBlock(0x6100, second);
    image.insert(image.end(), next.begin(), next.end());
    writeTape(image);

    // Each load goes on from where the one before it stopped, so the second call passes the first
    // block's checksum byte and the next leader before it meets a marker.
    deckLoadBlock();
    deckLoadBlock();
    EXPECT_EQ(memoryAt(0x6000, 20), first);
    EXPECT_EQ(memoryAt(0x6100, 20), second);

    // The search runs off the end: nothing loads, the tape winds back...
    std::fill_n(machineMemory.image + 0x6000, 0x200, 0xEE);
    deckLoadBlock();
    // The fill above wiped both blocks. The first block begins with 0x10, so 0xEE still standing
    // here means it was not loaded again.
    EXPECT_EQ(memoryAt(0x6000, 1), (std::vector<uint8_t>{0xEE}));
    // ... and the next load finds the first block again.
    deckLoadBlock();
    EXPECT_EQ(memoryAt(0x6000, 20), first);
    EXPECT_FALSE(anyBoxShown());
}

TEST_F(DeckBlocks, BlockPastTheTopOfMemoryStopsAtFFFF)
{
    // Of these 64 bytes only 16 fit from 0xFFF0 to 0xFFFF. The other 48 would land at 0x0000 to
    // 0x002F if the address wrapped.
    const std::vector<uint8_t> data = counting(0x40, 0x20);
    std::vector<uint8_t> image = twoWordBlock(0xFFF0, data);
    const std::vector<uint8_t> following = counting(8, 0x77);
    const std::vector<uint8_t> next = twoWordBlock(0x6000, following, 12);
    image.insert(image.end(), next.begin(), next.end());
    writeTape(image);

    deckLoadBlock();
    EXPECT_EQ(memoryAt(0xFFF0, 16), std::vector<uint8_t>(data.begin(), data.begin() + 16));
    EXPECT_TRUE(changedOnlyIn(0xFFF0, 0x10000)) << "nothing wraps into page zero";
    EXPECT_EQ(cassetteDeck.errorCount, 0u);
    // The rest of the data was passed over: the next block is read correctly.
    deckLoadBlock();
    EXPECT_EQ(memoryAt(0x6000, 8), following);
}

TEST_F(DeckBlocks, ALoadRightAfterRecordingReadsTheTapeFromItsStart)
{
    const std::vector<uint8_t> data = counting(20, 0x44);
    writeTape(twoWordBlock(0x6000, data));
    // With 0x80 in A each call records a one bit, whereas the 0x40 of the next test records zeros.
    // Twelve ones make a full 0xFF and a partial byte, 0x0F.
    cpu.a = 0x80;
    for (int k = 0; k < 12; ++k) deckSaloraBit();  // one byte and four bits
    ASSERT_EQ(cassetteDeck.deckMode, DeckWriting);

    // The load has to write out the four waiting bits before it reads, and then read from the
    // tape's start rather than from the end, where recording left off.
    deckLoadBlock();
    EXPECT_EQ(memoryAt(0x6000, 20), data);
    const std::vector<uint8_t> file = fileBytes(tapePath);
    // Guards the size() - 2 index below, which would wrap round to a huge value on a shorter file.
    ASSERT_GE(file.size(), 2u);
    EXPECT_EQ(file[file.size() - 2], 0xFF);
    EXPECT_EQ(file.back(), 0x0F) << "the collected bits were appended first";

    // Recording again after the load appends after everything.
    for (int k = 0; k < 8; ++k) deckSaloraBit();
    deckFlush();
    // Eight bits add exactly one byte, so the four bits already written out by the load were not
    // kept and recorded a second time.
    EXPECT_EQ(fileBytes(tapePath).size(), file.size() + 1);
}

TEST_F(DeckBlocks, RecordingAfterABlockLoadAppends)
{
    const std::vector<uint8_t> data = counting(20, 0x44);
    const std::vector<uint8_t> image = twoWordBlock(0x6000, data);
    writeTape(image);
    deckLoadBlock();
    cpu.a = 0x40;
    for (int k = 0; k < 8; ++k) deckSaloraBit();
    EXPECT_FALSE(anyBoxShown());
    EXPECT_EQ(cassetteDeck.errorCount, 0u);
    deckFlush();
    std::vector<uint8_t> expected = image;
    expected.push_back(0x00);
    // The recorded byte equals the checksum byte that ends the image, so overwriting that one
    // instead of appending would show only as a file one byte too short.
    EXPECT_EQ(fileBytes(tapePath), expected);
}

}  // namespace
