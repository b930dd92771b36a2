// The recorder: bits told apart by the accumulator at each handshake, whole
// bytes appended, the partial byte at shutdown, and images that only grow.
#include <gtest/gtest.h>

#include "core/cpu6502.h"
#include "deck_fixture.h"

using namespace decktest;

namespace {

struct HandshakeModel {
    const char* name;
    int cslMode;
    int saloraMode;
    uint8_t one;       // accumulator for a 1 bit
    // Sent for the 1 bits at odd positions of a pattern. Only the Salora row has a second value,
    // 0x90 beside 0x80; the other rows repeat their single one.
    uint8_t oneAlso;   // another accumulator that is a 1 bit
    uint8_t zero;      // accumulator for a 0 bit
};

void PrintTo(const HandshakeModel& c, std::ostream* os) { *os << c.name; }

const HandshakeModel kModels[] = {
    {"console", 0, 0, 0x70, 0x70, 0x40},
    {"csl", 1, 0, 0x91, 0x91, 0x49},
    {"salora", 0, 1, 0x80, 0x90, 0x40},
};

class DeckHandshake : public DeckTest, public ::testing::WithParamInterface<HandshakeModel> {
protected:
    // The accumulator must be set first because the deck takes the bit from it. In Salora mode the
    // bit goes straight to deckSaloraBit without a port write, so the mode flags must be in place
    // before the first call.
    void handshake(uint8_t accumulator)
    {
        cpu.a = accumulator;
        if (settings.saloraMode) {
            deckSaloraBit();
        } else {
            deckPortAWrite(kDeckHandshakeValue);
        }
    }

    // Sends the bits of `pattern`, most significant first.
    void sendBits(const char* pattern)
    {
        const HandshakeModel& m = GetParam();
        for (int i = 0; pattern[i] != '\0'; ++i) {
            // For 10110001 the 1 bits sit at positions 0, 2, 3 and 7, so the first two use one and
            // the last two use oneAlso.
            handshake(pattern[i] == '1' ? (i % 2 ? m.oneAlso : m.one) : m.zero);
        }
    }
};

TEST_P(DeckHandshake, EightBitsAppendOneByteFirstBitHighest)
{
    const HandshakeModel& m = GetParam();
    settings.cslMode = m.cslMode;
    settings.saloraMode = m.saloraMode;
    sendBits("10110001");
    // Read back while the deck is still recording: the eighth bit alone must bring the byte to the
    // file, without deckFlush.
    EXPECT_EQ(fileBytes(tapePath), (std::vector<uint8_t>{0xB1}));
    EXPECT_EQ(cassetteDeck.deckMode, DeckWriting);
    sendBits("01011010");
    EXPECT_EQ(fileBytes(tapePath), (std::vector<uint8_t>{0xB1, 0x5A}));
}

TEST_P(DeckHandshake, ShutdownAppendsTheCollectedBitsInTheLowPositions)
{
    const HandshakeModel& m = GetParam();
    settings.cslMode = m.cslMode;
    settings.saloraMode = m.saloraMode;
    // The two literals join into eleven bits. Eight make 0xFF, and the remaining 101 is stored as
    // 0x05, not shifted up to 0xA0.
    sendBits("11111111" "101");
    deckFlush();
    EXPECT_EQ(fileBytes(tapePath), (std::vector<uint8_t>{0xFF, 0x05}));
    EXPECT_FALSE(deckIsOpen());
}

TEST_P(DeckHandshake, OtherAccumulatorValuesRecordNothing)
{
    const HandshakeModel& m = GetParam();
    settings.cslMode = m.cslMode;
    settings.saloraMode = m.saloraMode;
    testing::internal::CaptureStderr();
    // None of these values is a 0 or 1 bit in any row of kModels, though 0x41 and 0x71 differ from
    // the console's values by one bit.
    for (uint8_t a : {0x00, 0x41, 0x71, 0xC0, 0xFF}) handshake(a);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(cassetteDeck.writeCount, 0u);
    // The console models complain at every stray handshake; the Salora is silent.
    std::string expected;
    if (!m.saloraMode)
        for (int i = 0; i < 5; ++i) expected += "Sorry, the droids are not with us today!\n";
    EXPECT_EQ(err, expected);
}

INSTANTIATE_TEST_SUITE_P(Models, DeckHandshake, ::testing::ValuesIn(kModels),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeckTest, OnlyTheHandshakeValueRecords)
{
    // A valid 1 bit stays in the accumulator throughout, so only the port value can decide whether
    // a bit is recorded.
    cpu.a = 0x70;
    for (int value : {0x00, 0x7F, 0x81, 0xFF}) deckPortAWrite(static_cast<uint8_t>(value));
    EXPECT_EQ(cassetteDeck.writeCount, 0u);
    deckPortAWrite(kDeckHandshakeValue);
    EXPECT_EQ(cassetteDeck.writeCount, 1u);
}

// The file is opened only once a whole byte is due, and deckFlush does not create it for three
// leftover bits. Leftover bits are saved in the eleven-bit test above, where the image is already
// open.
TEST_F(DeckTest, ShutdownWithoutAWholeByteWritesNothing)
{
    cpu.a = 0x70;
    for (int k = 0; k < 3; ++k) deckPortAWrite(kDeckHandshakeValue);
    EXPECT_FALSE(deckIsOpen());
    deckFlush();
    EXPECT_FALSE(std::filesystem::exists(tapePath));
}

TEST_F(DeckTest, RecordingAppendsToAnExistingImage)
{
    writeTape({0x11, 0x22, 0x33});
    cpu.a = 0x70;
    for (int k = 0; k < 8; ++k) deckPortAWrite(kDeckHandshakeValue);
    deckFlush();
    EXPECT_EQ(fileBytes(tapePath), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0xFF}));
}

TEST_F(DeckTest, RecordingAfterPlayingKeepsWhatWasPlayed)
{
    writeTape({0x11, 0x22});
    setClock(5000);
    deckInput();  // the image is open for playing
    ASSERT_EQ(cassetteDeck.deckMode, DeckReading);
    cpu.a = 0x40;
    // Eight 0 bits must still append a whole 0x00, and at the end of the image, although the
    // player had only begun to read it.
    for (int k = 0; k < 8; ++k) deckPortAWrite(kDeckHandshakeValue);
    EXPECT_EQ(cassetteDeck.deckMode, DeckWriting);
    deckFlush();
    EXPECT_EQ(fileBytes(tapePath), (std::vector<uint8_t>{0x11, 0x22, 0x00}));
}

}  // namespace
