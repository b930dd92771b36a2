// A long run of the machine against a recording: the steady program
// (asm/steady.s) stamps its pass count and work bytes into the picture at
// every frame end, so the frames show what every instruction cost, where
// each interrupt landed and what each result was. The frame hashes and the
// cycle clock below were recorded with a build of commit 50968ca, before
// the run loop and the bus map were reworked for speed; the machine must
// still give exactly these.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "core/machine.h"
#include "machine_harness.h"
#include "video/framehash.h"

namespace {

constexpr uint16_t kSteadyLoad = 0x4000;
constexpr uint16_t kSteadyIrq = kSteadyLoad + 3;   // the jump table's second entry
constexpr uint16_t kIrqVector = 0xFFFE;
constexpr int kFramePixels = kFrameWidth * kFrameHeight;

struct Checkpoint {
    int frame;          // frames run since the reset
    uint64_t hash;      // frameHash of that frame
    uint64_t chain;     // FNV-1a over every frame's hash so far, lowest byte first
    uint64_t clock;     // cycle clock at that frame's end
};

constexpr Checkpoint kRecorded[] = {
    {1, 0x16beee49edadf925ull, 0x866d66f58420b06aull, 28274},
    {10, 0xfcec203563f2ccc9ull, 0x9251d99ae38acb5bull, 375057},
    {100, 0x533551ff038ef7afull, 0x0d12b818796d89f8ull, 3855421},
    {1000, 0x9ac901161a4329ffull, 0xf6417062939563bfull, 38659024},
    {2000, 0xd52af66ce8b0091full, 0x8836613a5e8aa0aaull, 77329698},
};

uint64_t chainHash(uint64_t chain, uint64_t hash)
{
    for (int shift = 0; shift < 64; shift += 8) {
        chain ^= (hash >> shift) & 0xFF;
        chain *= kFnvPrime;
    }
    return chain;
}

struct RecordedModel {
    const char* name;
    MachineModel model;
};
void PrintTo(const RecordedModel& m, std::ostream* os) { *os << m.name; }

class RecordedRun : public ::testing::TestWithParam<RecordedModel> {
protected:
    void TearDown() override { harnessShutdown(); }
};

// The console and the CSL machine decode every address the program uses
// alike, so both give the one recording.
TEST_P(RecordedRun, FramesAndClockMatchTheRecording)
{
    ASSERT_TRUE(harnessBoot(GetParam().model, std::string(CORE_ASM_DIR) + "/steady.bin", kSteadyLoad));
    machineMemory.image[kIrqVector] = static_cast<uint8_t>(kSteadyIrq);
    machineMemory.image[kIrqVector + 1] = static_cast<uint8_t>(kSteadyIrq >> 8);

    uint64_t chain = kFnvOffsetBasis;
    int frame = 0;
    for (const Checkpoint& point : kRecorded) {
        for (; frame < point.frame; ++frame) {
            harnessRunFrames(1);
            chain = chainHash(chain, frameHash(machineMemory.frameBuffer, kFramePixels));
        }
        SCOPED_TRACE("frame " + std::to_string(point.frame));
        EXPECT_EQ(frameHashText(frameHash(machineMemory.frameBuffer, kFramePixels)), frameHashText(point.hash));
        EXPECT_EQ(frameHashText(chain), frameHashText(point.chain));
        EXPECT_EQ(cycleClock.load(), point.clock);
    }
}

INSTANTIATE_TEST_SUITE_P(Models, RecordedRun,
                         ::testing::Values(RecordedModel{"console", ModelCreatiVision}, RecordedModel{"csl", ModelCsl}),
                         [](const ::testing::TestParamInfo<RecordedModel>& info) { return std::string(info.param.name); });

}  // namespace
