// The video test programs (asm/), run on the console machine frame by
// frame with its frame interrupt: each records what it read from the video
// ports in RAM and reports its own verdict.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/cpu6502.h"
#include "core/machine.h"
#include "machine_harness.h"

namespace {

constexpr uint16_t kProgramLoad = 0x4000;    // where the test programs run
constexpr uint16_t kVerdictAddress = 0x03F0; // 'P' passed, 'F' failed, 0 running
constexpr uint16_t kCaseAddress = 0x03F1;    // number of the case that ran last
constexpr uint16_t kRecordAddress = 0x0300;  // what the program read, in order
constexpr int kRecordShown = 32;             // bytes of the record shown on failure
constexpr uint8_t kVerdictPass = 'P';
constexpr uint64_t kFrameBudget = 300;       // far more than any program needs
constexpr uint16_t kVectorIrq = 0xFFFE;

std::string recordText()
{
    std::string text;
    char hex[4];
    for (int i = 0; i < kRecordShown; ++i) {
        std::snprintf(hex, sizeof hex, "%02X ", machineMemory.image[kRecordAddress + i]);
        text += hex;
    }
    return text;
}

class VideoProgram : public ::testing::TestWithParam<const char*> {
protected:
    void TearDown() override { harnessShutdown(); }
};

TEST_P(VideoProgram, ReportsPass)
{
    const std::string path = std::string(VIDEO_ASM_DIR) + "/" + GetParam() + ".bin";
    ASSERT_TRUE(harnessBoot(ModelCreatiVision, path, kProgramLoad));
    // The frame interrupt goes to the program's handler (jump table entry 1).
    const uint16_t irq = kProgramLoad + 3;
    machineMemory.image[kVectorIrq] = static_cast<uint8_t>(irq);
    machineMemory.image[kVectorIrq + 1] = static_cast<uint8_t>(irq >> 8);
    const uint8_t* image = machineMemory.image;
    uint64_t frames = 0;
    while (image[kVerdictAddress] == 0 && frames < kFrameBudget) {
        harnessRunFrames(1);
        ++frames;
    }
    EXPECT_EQ(image[kVerdictAddress], kVerdictPass)
        << "verdict '" << image[kVerdictAddress] << "' in case " << int(image[kCaseAddress]) << " after "
        << frames << " frames; read: " << recordText();
}

INSTANTIATE_TEST_SUITE_P(Ports, VideoProgram, ::testing::Values("ports", "sprites"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
