// The machine's view of a decoded recording: a worn transfer of a program
// (quiet, slow, band-limited, hissy and wobbly) goes through soundtape, and
// the emulated machine loads the decoded image exactly as it loads the
// original: the console's load routine (the 6502 program tapeload, at the
// console's normal and fast speeds and the CSL's) reads the same lines with
// the same verdict, and the Salora's block loader puts the same program in
// memory.
#include <gtest/gtest.h>

#include <cstring>

#include "core/machine.h"
#include "io/deck.h"
#include "machine_harness.h"
#include "soundtape_support.h"

namespace {

constexpr uint16_t kProgramAddress = 0x4000;
constexpr uint16_t kResult = 0x00F0;     // verdict of the load program
constexpr uint16_t kLines = 0x00F1;      // lines it read
constexpr uint16_t kBuffer = 0x0200;     // their payloads, 64 bytes each
constexpr uint8_t kPass = 0x01;
constexpr int kPayloadBytes = 64;
constexpr int kFrameChunk = 25;
constexpr int kFrameLimit = 1200;
constexpr uint16_t kProgramStart = 0x5001;        // where the block loader puts a BASIC program
constexpr uint16_t kProgramEndPointers[] = {0x0069, 0x00AF};
inline const std::vector<uint8_t> kIdleProgram = {0x4C, 0x00, 0x40};   // JMP to itself

// tapesound, then what a worn cassette and deck do to the sound, then soundtape.
std::string decodeWornTransfer(const ScratchDir& dir, const std::string& image)
{
    renderImage(dir, image, "rendered.wav");
    const ProcessResult sox = runTool(SOX_BIN, {"rendered.wav", "sox.wav", "gain", "-20", "speed", "0.95",
                                                "highpass", "150", "lowpass", "3500"}, dir);
    EXPECT_EQ(sox.exitStatus, 0) << sox.err;
    const std::vector<float> samples = tapesoundSamples(readFileBytes(dir.file("sox.wav")));
    dir.write("worn.wav", wavFile({warpTime(addHiss(samples, 18, 21), 22050, 0.04, 0.7, 0.01, 9)}, 22050, TestWav::Pcm16));
    const ProcessResult run = runTool(SOUNDTAPE_BIN, {"worn.wav", "decoded.cas"}, dir);
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    return readFileBytes(dir.file("decoded.cas"));
}

struct Loaded {
    uint8_t verdict;
    std::vector<uint8_t> payloads;
};

Loaded loadLines(MachineModel model, int fastLoad, const std::string& tape)
{
    Loaded loaded{};
    cassetteDeck = CassetteDeck{};
    if (!harnessBoot(model, std::string(SOUNDTAPE_ASM_DIR) + "/tapeload.bin", kProgramAddress)) return loaded;
    settings.cassettePath = tape;
    settings.fastLoad = fastLoad;
    for (int frames = 0; frames < kFrameLimit && machineMemory.image[kResult] == 0; frames += kFrameChunk)
        harnessRunFrames(kFrameChunk);
    loaded.verdict = machineMemory.image[kResult];
    const uint8_t* buffer = machineMemory.image + kBuffer;
    loaded.payloads.assign(buffer, buffer + kPayloadBytes * machineMemory.image[kLines]);
    if (cassetteDeck.deckFile != nullptr) std::fclose(cassetteDeck.deckFile);
    cassetteDeck = CassetteDeck{};
    harnessShutdown();
    settings = Settings{};
    return loaded;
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

class DecodedLines : public ::testing::TestWithParam<LoadCase> {};

TEST_P(DecodedLines, LoadRoutineReadsTheDecodedImageAsTheOriginal)
{
    const LoadCase& c = GetParam();
    ScratchDir dir;
    dir.write("program.txt", "10 PRINT \"HELLO\"\n20 GOTO 10\n30 REM " + std::string(57, 'X') + "\n");
    ASSERT_EQ(runTool(LINETAPE_BIN, {"program.txt", "original.cas"}, dir).exitStatus, 0);
    const std::string original = readFileBytes(dir.file("original.cas"));
    dir.write("decoded.cas", decodeWornTransfer(dir, original));

    const Loaded fromOriginal = loadLines(c.model, c.fastLoad, dir.file("original.cas"));
    const Loaded fromDecoded = loadLines(c.model, c.fastLoad, dir.file("decoded.cas"));
    EXPECT_EQ(fromOriginal.verdict, kPass);
    EXPECT_EQ(fromOriginal.payloads.size(), 3u * kPayloadBytes);
    EXPECT_EQ(fromDecoded.verdict, fromOriginal.verdict);
    EXPECT_EQ(fromDecoded.payloads, fromOriginal.payloads);
}

INSTANTIATE_TEST_SUITE_P(Speeds, DecodedLines, ::testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct Block {
    std::vector<uint8_t> memory;   // the program area after the load
    uint32_t errors;
};

Block loadBlock(const std::string& tape, size_t bytes)
{
    Block block{};
    cassetteDeck = CassetteDeck{};
    if (!harnessBootImage(ModelCreatiVision, kIdleProgram, kProgramAddress)) return block;
    settings.saloraMode = 1;
    settings.cassettePath = tape;
    deckLoadProgramBlock();
    block.memory.assign(machineMemory.image + kProgramStart, machineMemory.image + kProgramStart + bytes);
    for (uint16_t pointer : kProgramEndPointers) {
        block.memory.push_back(machineMemory.image[pointer]);
        block.memory.push_back(machineMemory.image[pointer + 1]);
    }
    block.errors = cassetteDeck.errorCount;
    if (cassetteDeck.deckFile != nullptr) std::fclose(cassetteDeck.deckFile);
    cassetteDeck = CassetteDeck{};
    harnessShutdown();
    settings = Settings{};
    return block;
}

TEST(DecodedBlock, SaloraBlockLoaderPutsTheSameProgramInMemory)
{
    ScratchDir dir;
    const std::string original = tokentapeImage(dir);
    ASSERT_GT(original.size(), kBlockOverheadBytes);
    dir.write("original.cas", original);
    dir.write("decoded.cas", decodeWornTransfer(dir, original));
    const size_t programBytes = original.size() - kBlockOverheadBytes;

    const Block fromOriginal = loadBlock(dir.file("original.cas"), programBytes);
    const Block fromDecoded = loadBlock(dir.file("decoded.cas"), programBytes);
    EXPECT_EQ(fromOriginal.errors, 0u);
    EXPECT_EQ(std::memcmp(fromOriginal.memory.data(), original.data() + kBlockDataOffset, programBytes), 0)
        << "the original itself loads its program";
    EXPECT_EQ(fromDecoded.errors, 0u);
    EXPECT_EQ(fromDecoded.memory, fromOriginal.memory);
}

}  // namespace
