// The player: cell timing of each model, fast loading, the tape waiting while
// the machine does not read, the clock stepping back, the end of the tape,
// rewinding, and playing right after a recording.
#include <gtest/gtest.h>

#include "common/cassette/cassette.h"
#include "core/cpu6502.h"
#include "deck_fixture.h"

using namespace decktest;

namespace {

// Reads one cell of half-period `half` that the deck starts at clock t, at
// the edges of its two halves, and returns the clock at which the next cell
// starts (the first read past the cell).
uint64_t expectCell(uint64_t t, int half, const char* what)
{
    SCOPED_TRACE(what);
    setClock(t);
    EXPECT_EQ(deckInput(), kDeckLevelHigh) << "cell starts high";
    setClock(t + half);
    EXPECT_EQ(deckInput(), kDeckLevelHigh) << "still high after " << half;
    setClock(t + half + 1);
    EXPECT_EQ(deckInput(), kDeckLevelLow) << "low from " << half + 1;
    setClock(t + 2 * half);
    EXPECT_EQ(deckInput(), kDeckLevelLow) << "still low after " << 2 * half;
    return t + 2 * half + 1;
}

struct TimingCase {
    const char* name;
    int cslMode;
    int fastLoad;
    int firstCells[3];   // the cells expected first (the image below)
    int oneHalf;
    int zeroHalf;
    int fastLoadAfter;   // settings.fastLoad once playing has begun
};

void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

// Image: byte 0 is 0x40 (cells 0, 1, 0, ...), offset 1024 holds 0x80
// (cells 1, 0, 0, ...): playing from the start and playing past the leader
// are told apart by the first cells.
const TimingCase kTimingCases[] = {
    {"console", 0, 0, {0, 1, 0}, 700, 400, 0},
    {"console fast", 0, 1, {1, 0, 0}, 350, 200, 1},
    {"csl", 1, 0, {0, 1, 0}, 800, 400, 0},
    {"csl ignores fast loading", 1, 1, {0, 1, 0}, 800, 400, 0},
};

class DeckTiming : public DeckTest, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(DeckTiming, CellsSwitchAtTheirHalfPeriods)
{
    const TimingCase& c = GetParam();
    settings.cslMode = c.cslMode;
    settings.fastLoad = c.fastLoad;
    std::vector<uint8_t> image(1100, 0x00);
    image[0] = 0x40;
    image[kFastLoadSkipBytes] = 0x80;
    writeTape(image);

    uint64_t t = 5000;
    for (int cell : c.firstCells) t = expectCell(t, cell ? c.oneHalf : c.zeroHalf, c.name);
    EXPECT_EQ(cassetteDeck.deckMode, DeckReading);
    EXPECT_EQ(settings.fastLoad, c.fastLoadAfter);
}

INSTANTIATE_TEST_SUITE_P(Models, DeckTiming, ::testing::ValuesIn(kTimingCases),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& ch : n) if (ch == ' ') ch = '_';
                             return n;
                         });

// A load routine that samples the input every few cycles recovers every
// cell of an image in order, across byte boundaries, and then sees the
// input stay low at the end of the tape.
TEST_F(DeckTest, SampledInputRecoversEveryCellOfTheImage)
{
    std::vector<uint8_t> image = {0xA5, 0x00, 0xFF, 0x3C, 0x81, 0x7E};
    writeTape(image);
    constexpr int kSampleEvery = 23;       // cycles between two samples
    constexpr int kLongCellCycles = 1100;  // between a 0 cell (800) and a 1 cell (1400)

    std::vector<int> cells;
    uint64_t t = 5000;
    uint64_t lastRise = 0;
    uint8_t previous = kDeckLevelLow;
    for (int i = 0; i < 20000; ++i, t += kSampleEvery) {
        setClock(t);
        const uint8_t level = deckInput();
        if (level == kDeckLevelHigh && previous == kDeckLevelLow) {
            if (lastRise != 0) cells.push_back(t - lastRise > kLongCellCycles);
            lastRise = t;
        }
        previous = level;
    }
    // The last cell ends with no rise after it; the input stays low.
    EXPECT_EQ(previous, kDeckLevelLow);
    EXPECT_TRUE(cassetteDeck.tapeEnded);

    std::vector<int> expected;
    for (uint8_t byte : image)
        for (int k = 0; k < 8; ++k) expected.push_back(cassetteCellOf(byte, k));
    expected.pop_back();  // no rise closes the last cell
    EXPECT_EQ(cells, expected);
}

TEST_F(DeckTest, TapeWaitsWhileTheMachineDoesNotRead)
{
    writeTape({0xC0});  // 1, 1, 0 ...
    setClock(5000);
    EXPECT_EQ(deckInput(), kDeckLevelHigh);
    // A long pause in the middle of a 1 cell: only one step is taken per read.
    setClock(5000 + 100000);
    EXPECT_EQ(deckInput(), kDeckLevelLow);
    setClock(5000 + 100001);
    EXPECT_EQ(deckInput(), kDeckLevelHigh);
    EXPECT_EQ(cassetteDeck.cellStart, 5000u + 100001u);
    // The second cell is a whole 1 cell from there.
    const uint64_t next = expectCell(5000 + 100001, 700, "second cell");
    expectCell(next, 400, "third cell");
}

TEST_F(DeckTest, ClockSteppingBackMovesTheCellStart)
{
    writeTape({0x80});
    setClock(5000);
    EXPECT_EQ(deckInput(), kDeckLevelHigh);
    setClock(4996);
    EXPECT_EQ(deckInput(), kDeckLevelHigh);
    EXPECT_EQ(cassetteDeck.cellStart, 4996u);
    expectCell(4996, 700, "cell measured from the earlier clock");
}

// Plays the whole image (sampling often) and returns the clock after it.
uint64_t playToTheEnd(uint64_t t)
{
    for (int i = 0; i < 200 && !cassetteDeck.tapeEnded; ++i) {
        setClock(t);
        deckInput();
        t += 200;
    }
    return t;
}

TEST_F(DeckTest, ALoadAfterTheEndOfTheTapePlaysItFromItsStart)
{
    writeTape({0xFF});
    uint64_t t = playToTheEnd(5000);
    ASSERT_TRUE(cassetteDeck.tapeEnded);

    // While the load routine keeps sampling, the tape stays stopped and low.
    for (int i = 0; i < 50; ++i, t += 1000) {
        setClock(t);
        EXPECT_EQ(deckInput(), kDeckLevelLow);
    }
    // A new load after a pause: the first cell of the image plays again.
    t += kDeckNewLoadGapCycles + 1;
    expectCell(t, 700, "first cell again");
    EXPECT_FALSE(cassetteDeck.tapeEnded);
}

TEST_F(DeckTest, FastLoadingSkipsTheLeaderAgainWhenTheTapeStartsOver)
{
    settings.fastLoad = 1;
    std::vector<uint8_t> image(kFastLoadSkipBytes + 1, 0x00);
    image.back() = 0x80;
    writeTape(image);
    uint64_t t = expectCell(5000, 350, "first cell past the leader");
    t = playToTheEnd(t);
    ASSERT_TRUE(cassetteDeck.tapeEnded);
    expectCell(t + kDeckNewLoadGapCycles + 1, 350, "past the leader again");
}

TEST_F(DeckTest, RewindPlaysTheRestOfTheByteThenTheImageFromItsStart)
{
    writeTape({0xFF, 0x00});
    uint64_t t = 5000;
    for (int k = 0; k < 8; ++k) t = expectCell(t, 700, "byte 0");
    t = expectCell(t, 400, "byte 1, cell 0");
    deckRewind();
    for (int k = 1; k < 8; ++k) t = expectCell(t, 400, "byte 1 goes on");
    expectCell(t, 700, "byte 0 again");
}

TEST_F(DeckTest, RewindAtTheEndStartsPlayingAtOnce)
{
    writeTape({0x80});
    uint64_t t = playToTheEnd(5000);
    setClock(t);
    EXPECT_EQ(deckInput(), kDeckLevelLow);
    deckRewind();
    expectCell(t + 10, 700, "first cell after F4");
}

TEST_F(DeckTest, ALoadRightAfterRecordingPlaysTheImageFromItsStart)
{
    writeTape({0xF0});
    // Nine handshakes: one whole byte 0x80 appended, one bit (1) pending.
    for (int k = 0; k < 9; ++k) {
        cpu.a = k == 0 || k == 8 ? 0x70 : 0x40;
        deckPortAWrite(kDeckHandshakeValue);
    }
    ASSERT_EQ(cassetteDeck.deckMode, DeckWriting);

    uint64_t t = 5000;
    for (int k = 0; k < 4; ++k) t = expectCell(t, 700, "old content first");
    for (int k = 0; k < 4; ++k) t = expectCell(t, 400, "old content first");
    t = expectCell(t, 700, "then the recording");
    // The pending bit reached the image before it was played.
    EXPECT_EQ(fileBytes(tapePath), (std::vector<uint8_t>{0xF0, 0x80, 0x01}));
    EXPECT_EQ(cassetteDeck.writeCount, 0u);
}

TEST_F(DeckTest, MissingOrEmptyImageStartsNoCell)
{
    writeTape({});
    setClock(5000);
    EXPECT_EQ(deckInput(), kDeckLevelLow);
    setClock(50000);
    EXPECT_EQ(deckInput(), kDeckLevelLow);
    EXPECT_EQ(cassetteDeck.cellStart, 0u);
    EXPECT_EQ(cassetteDeck.errorCount, 0u);
    EXPECT_FALSE(anyBoxShown());
}

}  // namespace
