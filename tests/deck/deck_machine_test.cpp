// The deck seen by the machine's own 6502 routines through the adapter:
// a load routine that samples port A decodes a line-packet image into the
// original lines at every speed, and a save routine's handshakes become the
// expected image bytes, the partial byte at shutdown included.
#include <gtest/gtest.h>

#include <cstring>

#include "common/cassette/cassette.h"
#include "deck_fixture.h"
#include "tape_images.h"

using namespace decktest;

namespace {

constexpr uint16_t kProgramAddress = 0x4000;
constexpr uint16_t kResult = 0x00F0;     // verdict of the test programs
constexpr uint16_t kLines = 0x00F1;      // lines read by the load program
constexpr uint16_t kBuffer = 0x0200;     // payloads read by the load program
constexpr uint16_t kOneValue = 0x00E0;   // accumulator values for the save program
constexpr uint16_t kZeroValue = 0x00E1;
constexpr uint8_t kPass = 0x01;
constexpr int kFrameChunk = 25;          // frames run between two looks at the verdict
constexpr int kFrameLimit = 1200;        // a load of the images below needs far fewer

std::string program(const char* name) { return std::string(DECK_ASM_DIR) + "/" + name + ".bin"; }

// Runs the booted program until it gives its verdict.
uint8_t runToVerdict()
{
    for (int frames = 0; frames < kFrameLimit; frames += kFrameChunk) {
        harnessRunFrames(kFrameChunk);
        if (machineMemory.image[kResult] != 0) break;
    }
    return machineMemory.image[kResult];
}

struct LoadCase {
    const char* name;
    MachineModel model;
    int fastLoad;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

const LoadCase kLoadCases[] = {
    {"console", ModelCreatiVision, 0},
    {"console_fast", ModelCreatiVision, 1},
    {"csl", ModelCsl, 0},
};

class TapeLoad : public DeckTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(TapeLoad, LoadRoutineDecodesTheOriginalLines)
{
    const LoadCase& c = GetParam();
    const std::vector<std::string> lines = {
        "10 PRINT 1",
        "20 GOTO 10",
        "30 REM " + std::string(57, 'X'),  // exactly 64 characters: no 0x0D
    };
    ASSERT_EQ(lines[2].size(), 64u);
    const std::vector<uint8_t> image = tapeLineImage(lines);
    ASSERT_EQ(image.size(), cassetteLineImageSize(lines.size()));

    ASSERT_TRUE(harnessBoot(c.model, program("tapeload"), kProgramAddress));
    settings.cassettePath = tapePath;
    settings.fastLoad = c.fastLoad;
    writeTape(image);

    EXPECT_EQ(runToVerdict(), kPass);
    ASSERT_EQ(machineMemory.image[kLines], lines.size());
    for (size_t k = 0; k < lines.size(); ++k) {
        uint8_t expected[kPacketPayloadBytes];
        cassetteFillPayload(expected, lines[k].data(), lines[k].size());
        EXPECT_EQ(std::memcmp(machineMemory.image + kBuffer + 64 * k, expected, sizeof expected), 0)
            << "line " << k;
    }
    EXPECT_EQ(cassetteDeck.errorCount, 0u);
}

INSTANTIATE_TEST_SUITE_P(Speeds, TapeLoad, ::testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct SaveCase {
    const char* name;
    MachineModel model;
    uint8_t one;
    uint8_t zero;
};

void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

const SaveCase kSaveCases[] = {
    {"console", ModelCreatiVision, 0x70, 0x40},
    {"csl", ModelCsl, 0x91, 0x49},
};

class TapeSave : public DeckTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(TapeSave, HandshakesBecomeImageBytesAndThePartialByteAtShutdown)
{
    const SaveCase& c = GetParam();
    ASSERT_TRUE(harnessBoot(c.model, program("tapesave"), kProgramAddress));
    settings.cassettePath = tapePath;
    writeTape({0xEE});  // recordings append
    machineMemory.image[kOneValue] = c.one;
    machineMemory.image[kZeroValue] = c.zero;

    EXPECT_EQ(runToVerdict(), kPass);
    deckFlush();  // shutdown
    const std::string expected = std::string("\xEE") + "QUILLON" + std::string("\x00\xFF\x5A\xA5\x0D", 5) + "\x05";
    EXPECT_EQ(readFileBytes(tapePath), expected);
}

INSTANTIATE_TEST_SUITE_P(Models, TapeSave, ::testing::ValuesIn(kSaveCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
