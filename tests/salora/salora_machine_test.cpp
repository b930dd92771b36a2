// The Salora model running our own 16 KiB test BIOS: keyboard scanning,
// sound, printer, mirrored RAM, recording and the cassette block loads
// through the BIOS routines the loader patches. Each routine gives its own
// verdict; the runner checks it and what the routine left outside the machine.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "common/cassette/cassette.h"
#include "core/cpu6502.h"
#include "core/loader.h"
#include "core/machine.h"
#include "io/deck.h"
#include "io/keymatrix.h"
#include "io/pia.h"
#include "machine_harness.h"
#include "process.h"
#include "snapshot/state.h"
#include "sound/psg.h"

namespace {

constexpr uint16_t kBiosAddress = 0xC000;
constexpr uint16_t kSelect = 0x00EF;   // routine chosen by the runner
constexpr uint16_t kResult = 0x00F0;   // verdict
constexpr uint16_t kFailed = 0x00F1;   // failed check
constexpr uint16_t kScan = 0x0300;     // rows as the keyboard routine read them
constexpr uint8_t kPass = 0x01;
constexpr int kFrameChunk = 5;
constexpr int kFrameLimit = 200;
constexpr int kBlockLength = 200;      // data bytes per test block (as in the BIOS)

std::vector<uint8_t> testBios()
{
    const std::string bytes = readFileBytes(std::string(SALORA_ASM_DIR) + "/salora_bios.bin");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The bytes the BIOS's block check expects: seed, seed + 3, ...
std::vector<uint8_t> blockData(uint8_t seed)
{
    std::vector<uint8_t> data(kBlockLength);
    for (int i = 0; i < kBlockLength; ++i) data[i] = static_cast<uint8_t>(seed + 3 * i);
    return data;
}

// A block with two header words, as the machine's own save routine makes it.
std::vector<uint8_t> twoWordBlock(uint16_t load, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> image(64, 0x00);
    image.insert(image.end(), std::begin(kBlockMarker), std::end(kBlockMarker));
    const uint16_t n = static_cast<uint16_t>(data.size());
    image.insert(image.end(), {uint8_t(load), uint8_t(load >> 8), uint8_t(n), uint8_t(n >> 8)});
    image.insert(image.end(), data.begin(), data.end());
    image.insert(image.end(), 16, 0x00);
    return image;
}

class SaloraMachine : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = makeTempDir("salora");
        const std::vector<uint8_t> bios = testBios();
        ASSERT_EQ(bios.size(), 16384u);
        ASSERT_TRUE(harnessBootImage(ModelSalora, bios, kBiosAddress));
        biosPath = dir + "/saloram.rom";
        writeFileBytes(biosPath, std::string(bios.begin(), bios.end()));
        settings.cassettePath = dir + "/tape.cas";
        settings.printerPath = dir + "/printer.txt";
    }

    void TearDown() override
    {
        stateReset();
        harnessShutdown();
        settings = Settings{};
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

public:
    // Loads the BIOS file the way start-up does, patches included.
    void loadPatchedBios()
    {
        ASSERT_EQ(loadBios(biosPath, machineMemory.image + kBiosAddress), 1);
    }

    uint8_t run(uint8_t routine)
    {
        machineMemory.image[kSelect] = routine;
        cpuReset(cpu);
        for (int frames = 0; frames < kFrameLimit && machineMemory.image[kResult] == 0; frames += kFrameChunk)
            harnessRunFrames(kFrameChunk);
        return machineMemory.image[kResult];
    }

    std::string dir;
    std::string biosPath;
};

struct RoutineCase {
    const char* name;
    uint8_t routine;
    std::function<void(SaloraMachine&)> arrange;
    std::function<void(SaloraMachine&)> verify;  // after the verdict
};

void PrintTo(const RoutineCase& c, std::ostream* os) { *os << c.name; }

const uint8_t kRowsPressed[kKeyRows] = {0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7B, 0xF3, 0x3F};
const uint8_t kAuxPressed[kKeyAuxRows] = {0xD7, 0x7F};
const uint8_t kTones[] = {0x8E, 0x0F, 0x90, 0xAC, 0x1A, 0xB4, 0xFF, 0x9F};

const RoutineCase kRoutines[] = {
    {"keyboard", 1,
     [](SaloraMachine&) {
         std::memcpy(keyMatrix.rows, kRowsPressed, sizeof kRowsPressed);
         std::memcpy(keyMatrix.auxRows, kAuxPressed, sizeof kAuxPressed);
     },
     [](SaloraMachine&) {
         for (int k = 0; k < kKeyRows; ++k) EXPECT_EQ(machineMemory.image[kScan + k], kRowsPressed[k]) << k;
     }},
    {"sound", 2, [](SaloraMachine&) {},
     [](SaloraMachine&) {
         ASSERT_EQ(psgQueue.count, static_cast<int>(sizeof kTones));
         for (size_t k = 0; k < sizeof kTones; ++k) {
             EXPECT_EQ(psgQueue.values[k], kTones[k]) << k;
             // Each byte waited for the ready window of the one before.
             if (k > 0) {
                 EXPECT_GT(psgQueue.stamps[k] - psgQueue.stamps[k - 1], 35u) << k;
             }
         }
     }},
    {"printer", 3, [](SaloraMachine&) { writeFileBytes(settings.printerPath, "> "); },
     [](SaloraMachine&) { EXPECT_EQ(readFileBytes(settings.printerPath), "> HELLO, PRINTER\nLINE 2\n"); }},
    {"blocks", 4,
     [](SaloraMachine& m) {
         m.loadPatchedBios();
         const std::vector<uint8_t> program = blockData(1);
         std::vector<uint8_t> tape = cassetteBuildProgramBlock(kProgramLoadAddress, program.data(), program.size());
         for (const auto& block : {twoWordBlock(0x7000, blockData(2)), twoWordBlock(0x9000, blockData(3))})
             tape.insert(tape.end(), block.begin(), block.end());
         writeFileBytes(settings.cassettePath, std::string(tape.begin(), tape.end()));
     },
     [](SaloraMachine&) {
         const uint8_t* image = machineMemory.image;
         const std::vector<uint8_t> f188 = {0x20, 0x85, 0xEE, 0xA9, 0x5A, 0x8D, 0x5A, 0x1A, 0x60};
         const std::vector<uint8_t> f048 = {0x20, 0x85, 0xEE, 0x20, 0x72, 0xF0, 0xA9, 0xA5, 0x8D, 0x5A, 0x1A, 0x60};
         const std::vector<uint8_t> cc8b = {0xA9, 0x55, 0x8D, 0x5A, 0x1A, 0xEA, 0xEA, 0xEA, 0xEA};
         EXPECT_EQ(std::vector<uint8_t>(image + 0xF188, image + 0xF188 + f188.size()), f188);
         EXPECT_EQ(std::vector<uint8_t>(image + 0xF048, image + 0xF048 + f048.size()), f048);
         EXPECT_EQ(std::vector<uint8_t>(image + 0xCC8B, image + 0xCC8B + cc8b.size()), cc8b);
         EXPECT_EQ(std::vector<uint8_t>(image + 0x7000, image + 0x7000 + 4), std::vector<uint8_t>(4, 0xFF))
             << "the block at pointer ignored its own load address";
     }},
    {"mirror", 5, [](SaloraMachine&) {}, [](SaloraMachine&) {}},
    {"record", 6, [](SaloraMachine&) { writeFileBytes(settings.cassettePath, "old:"); },
     [](SaloraMachine&) {
         deckFlush();  // shutdown: the three extra bits as a last byte
         EXPECT_EQ(readFileBytes(settings.cassettePath), std::string("old:SALORA\x05"));
     }},
};

class SaloraRoutine : public SaloraMachine, public ::testing::WithParamInterface<RoutineCase> {};

TEST_P(SaloraRoutine, PassesItsOwnChecks)
{
    const RoutineCase& c = GetParam();
    c.arrange(*this);
    if (HasFatalFailure()) return;
    EXPECT_EQ(run(c.routine), kPass) << "failed check " << std::hex << int(machineMemory.image[kFailed]);
    c.verify(*this);
}

INSTANTIATE_TEST_SUITE_P(Routines, SaloraRoutine, ::testing::ValuesIn(kRoutines),
                         [](const auto& info) { return std::string(info.param.name); });

// Without the loader's patches the same BIOS routines never reach the deck.
TEST_F(SaloraMachine, BlockLoadsNeedThePatchedBios)
{
    const std::vector<uint8_t> program = blockData(1);
    const std::vector<uint8_t> tape = cassetteBuildProgramBlock(kProgramLoadAddress, program.data(), program.size());
    writeFileBytes(settings.cassettePath, std::string(tape.begin(), tape.end()));
    EXPECT_EQ(run(4), 0x80);
    EXPECT_EQ(machineMemory.image[kFailed], 0x40);
    EXPECT_FALSE(deckIsOpen());
}

}  // namespace
