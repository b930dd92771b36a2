// The Salora I/O page register by register: keyboard rows on both ports,
// the flag copies, the reversed ready window, sound and printer bytes on
// port B, the recording handshake and the block-loader traps.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "common/cassette/cassette.h"
#include "core/cpu6502.h"
#include "core/machine.h"
#include "io/deck.h"
#include "io/keymatrix.h"
#include "io/pia.h"
#include "process.h"
#include "salora/saloraio.h"
#include "snapshot/state.h"
#include "sound/psg.h"

namespace {

// Calls saloraIoRead and saloraIoWrite directly, with no processor running, and checks the shared
// state behind them: the PIA registers, key matrix, sound queue, cassette deck and machine memory.
// Bit 2 of a control register decides where a write to its port goes: clear for the direction
// register, set for the output register. Most tests therefore write control, port and control
// again in a fixed order. Time is the cycleClock value that a test stores, which makes cycle
// limits exact.
constexpr uint16_t kPortA = 0x1000;
constexpr uint16_t kControlA = 0x1001;
constexpr uint16_t kPortB = 0x1002;
constexpr uint16_t kControlB = 0x1003;

// Starts each test from reset registers, with printer and tape paths in a scratch directory where
// neither file exists yet.
class SaloraIoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = makeTempDir("saloraio");
        settings = Settings{};
        settings.saloraMode = 1;
        settings.printerPath = dir + "/printer.txt";
        settings.cassettePath = dir + "/tape.cas";
        stateReset();
        ASSERT_TRUE(memoryAllocate());
        cycleClock.store(10000);
    }
    void TearDown() override
    {
        stateReset();
        memoryFree();
        settings = Settings{};
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // Port B as an output the way the BIOS sets it up: direction, then data.
    void portBOutputs(uint8_t control)
    {
        // Bit 2 clear sends the 0xFF to the direction register, making all eight lines outputs.
        // The control value passed in needs bit 2 set, as 0x04 and 0x26 have, for later port B
        // writes to reach the output register.
        saloraIoWrite(kControlB, 0x00);
        saloraIoWrite(kPortB, 0xFF);
        saloraIoWrite(kControlB, control);
    }

    std::string dir;
};

TEST_F(SaloraIoTest, PortBSelectsOneOfEightRowsReadOnPortA)
{
    const uint8_t selects[8] = {0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F};
    // Gives each row its own value, 0x03, 0x14, 0x25 up to 0x7A, so that a wrong row cannot pass.
    for (int row = 0; row < kKeyRows; ++row) keyMatrix.rows[row] = static_cast<uint8_t>(0x11 * row + 3);
    saloraIoWrite(kControlB, 0x04);
    for (int row = 0; row < kKeyRows; ++row) {
        saloraIoWrite(kPortB, selects[row]);
        EXPECT_EQ(saloraIoRead(kPortA), keyMatrix.rows[row]) << "row " << row;
    }
}

TEST_F(SaloraIoTest, PortAReturnsItsOutputWhenNoSingleRowIsSelected)
{
    saloraIoWrite(kControlA, 0x04);
    saloraIoWrite(kPortA, 0x5C);
    saloraIoWrite(kControlB, 0x04);
    // No bit is zero in 0xFF, and two or more are in the others: 0x7E, for example, pulls both row
    // 0 and row 7 low. A row is read only when exactly one bit is zero.
    for (uint8_t select : {0xFF, 0x00, 0xFC, 0x7E, 0xEE}) {
        saloraIoWrite(kPortB, select);
        EXPECT_EQ(saloraIoRead(kPortA), 0x5C) << std::hex << int(select);
    }
}

TEST_F(SaloraIoTest, RowReadIgnoresControlAAndDirectionA)
{
    keyMatrix.rows[4] = 0x6B;
    saloraIoWrite(kControlB, 0x04);
    saloraIoWrite(kPortB, 0xEF);
    for (uint8_t control : {0x00, 0x04}) {
        for (uint8_t direction : {0x00, 0xFF}) {
            // Control A is cleared first so that the next port A write sets the direction and not
            // the output.
            saloraIoWrite(kControlA, 0x00);
            saloraIoWrite(kPortA, direction);
            saloraIoWrite(kControlA, control);
            EXPECT_EQ(saloraIoRead(kPortA), 0x6B);
        }
    }
}

TEST_F(SaloraIoTest, PortASelectsTheTwoExtraRowsReadOnPortB)
{
    keyMatrix.auxRows[0] = 0xD7;
    keyMatrix.auxRows[1] = 0x7F;
    saloraIoWrite(kControlA, 0x04);
    saloraIoWrite(kControlB, 0x04);
    saloraIoWrite(kPortB, 0x33);

    saloraIoWrite(kPortA, 0xFE);
    EXPECT_EQ(saloraIoRead(kPortB), 0xD7);
    saloraIoWrite(kPortA, 0xFD);
    EXPECT_EQ(saloraIoRead(kPortB), 0x7F);
    // Reading an extra row overwrites the output register, which held 0x33 before. That is why the
    // next read, with no row selected, still gives 0x7F.
    EXPECT_EQ(pia.outputB, 0x7F) << "the row stays in the output register";
    saloraIoWrite(kPortA, 0xFB);
    EXPECT_EQ(saloraIoRead(kPortB), 0x7F) << "no extra row: the output register";

    // With control B selecting the direction register no row is loaded, and
    // the direction register is never returned.
    saloraIoWrite(kControlB, 0x00);
    // This goes to the direction register. The read below must give neither this 0x12 nor row 0's
    // 0xD7.
    saloraIoWrite(kPortB, 0x12);
    saloraIoWrite(kPortA, 0xFE);
    EXPECT_EQ(saloraIoRead(kPortB), 0x7F);
}

TEST_F(SaloraIoTest, ControlAWriteCopiesBitsZeroAndOneIntoTheFlags)
{
    // Bits 6 and 7 of the written value are dropped, then bit 0 is copied to bit 6 and bit 1 to
    // bit 7: 0xC1 becomes 0x41, and 0x07 becomes 0xC7.
    saloraIoWrite(kControlA, 0xC1);
    EXPECT_EQ(saloraIoRead(kControlA), 0x41);
    saloraIoWrite(kControlA, 0x07);
    EXPECT_EQ(saloraIoRead(kControlA), 0xC7) << "control A reads back its flags";
    saloraIoRead(kPortA);
    EXPECT_EQ(saloraIoRead(kControlA), 0x07) << "a port A read clears them";
}

TEST_F(SaloraIoTest, HandshakeRunsOnlyWithPortADirectionAndOutputZero)
{
    // The accumulator carries the bit to record, so a handshake that ran by mistake would have
    // something to count.
    cpu.a = 0x80;
    saloraIoWrite(kPortA, 0x01);  // direction register (control A bit 2 clear)
    saloraIoWrite(kControlA, 0x30);
    EXPECT_EQ(pia.controlA, 0x30);
    EXPECT_EQ(cassetteDeck.writeCount, 0u) << "direction non-zero: no handshake";

    saloraIoWrite(kPortA, 0x00);
    // 0x34 is 0x30 with bit 2 set: it opens the output register without starting a handshake.
    saloraIoWrite(kControlA, 0x34);
    saloraIoWrite(kPortA, 0x08);  // output register
    saloraIoWrite(kControlA, 0x30);
    EXPECT_EQ(cassetteDeck.writeCount, 0u) << "output non-zero: no handshake";

    saloraIoWrite(kControlA, 0x34);
    saloraIoWrite(kPortA, 0x00);
    // Each write of 0x30 records one bit, 0x80 and 0x90 as one and 0x40 as zero, highest bit
    // first. The eight give 11010001, which is 0xD1, and the full byte is in the file without a
    // flush.
    for (uint8_t a : {0x80, 0x90, 0x40, 0x80, 0x40, 0x40, 0x40, 0x80}) {
        cpu.a = a;
        saloraIoWrite(kControlA, 0x30);
        EXPECT_EQ(pia.controlA, 0x30);
    }
    EXPECT_EQ(readFileBytes(settings.cassettePath), std::string("\xD1", 1));
}

TEST_F(SaloraIoTest, SoundBytesReachTheQueueWhenControlBBecomesA6)
{
    saloraIoWrite(kControlB, 0x00);
    saloraIoWrite(kPortB, 0xFF);
    saloraIoWrite(kControlB, 0x26);
    cycleClock.store(20000);
    // Bit 1 of 0x26 is copied to bit 7 before the sound test, so this very byte is queued. The
    // next one follows a cycle later and is queued too: the ready window does not hold bytes back.
    saloraIoWrite(kPortB, 0x9F);  // the flag copy makes control B 0xA6 first
    cycleClock.store(20001);
    saloraIoWrite(kPortB, 0x8E);
    ASSERT_EQ(psgQueue.count, 2);
    EXPECT_EQ(psgQueue.values[0], 0x9F);
    EXPECT_EQ(psgQueue.values[1], 0x8E);
    EXPECT_EQ(psgQueue.stamps[1], 20001u);
    EXPECT_EQ(pia.portBWriteStamp, 20001u);
}

TEST_F(SaloraIoTest, ReadyFlagsAreHiddenForThirtyFiveCyclesAfterASoundByte)
{
    portBOutputs(0x26);
    cycleClock.store(30000);
    saloraIoWrite(kPortB, 0x9F);
    // Exactly 35 cycles after the write still counts as inside the window; the flag shows from
    // cycle 36 on.
    cycleClock.store(30035);
    EXPECT_EQ(saloraIoRead(kControlB), 0x26);
    EXPECT_EQ(pia.controlB, 0xA6) << "nothing stored inside the window";
    cycleClock.store(30036);
    EXPECT_EQ(saloraIoRead(kControlB), 0xA6);
    // Clears the stored flag by hand to show that a read after the window makes the copy again and
    // keeps it.
    pia.controlB = 0x26;
    EXPECT_EQ(saloraIoRead(kControlB), 0xA6);
    EXPECT_EQ(pia.controlB, 0xA6) << "stored after the window";
}

TEST_F(SaloraIoTest, NoSoundUnlessEveryPortBBitIsAnOutput)
{
    saloraIoWrite(kControlB, 0x00);
    // Bit 7 stays an input, which is enough to keep the byte from the sound queue even with
    // control B at 0xA6. The output register still takes it.
    saloraIoWrite(kPortB, 0x7F);
    saloraIoWrite(kControlB, 0xA6);
    saloraIoWrite(kPortB, 0x9F);
    EXPECT_EQ(psgQueue.count, 0);
    EXPECT_EQ(pia.outputB, 0x9F);
}

TEST_F(SaloraIoTest, PrinterBytesAreAppendedExceptCarriageReturn)
{
    writeFileBytes(settings.printerPath, "old ");
    // Control A is clear after the reset, so this sets a non-zero direction, without which the
    // 0x30 below would record a cassette bit.
    saloraIoWrite(kPortA, 0x01);  // keep the handshake out of the way
    saloraIoWrite(kControlA, 0x30);
    portBOutputs(0x04);
    for (uint8_t c : {'L', 'I', 'S', 'T', '\r', '\n'}) saloraIoWrite(kPortB, c);
    // Complete on disk at every moment: nothing to flush.
    EXPECT_EQ(readFileBytes(settings.printerPath), "old LIST\n");
    EXPECT_EQ(psgQueue.count, 0);

    // Control A not 0x30: not for the printer.
    saloraIoWrite(kControlA, 0x34);
    saloraIoWrite(kPortB, 'X');
    EXPECT_EQ(readFileBytes(settings.printerPath), "old LIST\n");
}

TEST_F(SaloraIoTest, RequestAddressTrapsTheThreeLoaderBytesOnly)
{
    const uint8_t data[5] = {1, 2, 3, 4, 5};
    const std::vector<uint8_t> block = cassetteBuildProgramBlock(kProgramLoadAddress, data, 5);
    writeFileBytes(settings.cassettePath, std::string(block.begin(), block.end()));

    saloraIoWrite(kControlB, 0x04);
    saloraIoWrite(kPortB, 0x77);
    saloraIoWrite(kDeckRequestAddress, kDeckRequestProgramBlock);
    EXPECT_EQ(std::memcmp(machineMemory.image + 0x5001, data, 5), 0);
    // Zero page 0x69 and 0x6A hold 0x5005, low byte first: the address of the last of the five
    // bytes loaded from 0x5001.
    EXPECT_EQ(machineMemory.image[0x69], 0x05);
    EXPECT_EQ(machineMemory.image[0x6A], 0x50);
    EXPECT_EQ(pia.outputB, 0x77) << "the trap is no port B write";

    saloraIoWrite(kDeckRequestAddress, 0x12);
    EXPECT_EQ(pia.outputB, 0x12) << "any other byte is an ordinary port B write";
}

TEST_F(SaloraIoTest, RegistersRepeatThroughThePage)
{
    // Only the two lowest address bits choose the register: 0x10FF ends in 3 and 0x1E06 in 2.
    // Control B comes first, because its bit 2 sends the 0xAB to the output register.
    saloraIoWrite(0x10FF, 0x04);  // control B
    saloraIoWrite(0x1E06, 0xAB);  // port B, in the upper write range
    EXPECT_EQ(pia.controlB, 0x04);
    EXPECT_EQ(pia.outputB, 0xAB);
    EXPECT_EQ(saloraIoRead(0x10FE), 0xAB);
}

}  // namespace
