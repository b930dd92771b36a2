// Wait loops passed over in one step must leave the machine exactly as
// running every pass does. The program (asm/spins.s) waits in every kind of
// loop in turn, some that only read and repeat, some that write, call,
// poll the video processor or count; its interrupt handler stamps where it
// landed into the picture. Each frame's whole state is compared between a
// run that passes over repeats and one that runs them all.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "core/cpu6502.h"
#include "core/machine.h"
#include "machine_harness.h"
#include "video/framehash.h"
#include "video/vdp.h"

namespace {

constexpr uint16_t kSpinsLoad = 0x4000;
constexpr uint16_t kSpinsIrq = kSpinsLoad + 3;   // the jump table's second entry
constexpr uint16_t kIrqVector = 0xFFFE;
constexpr uint16_t kSpinsIdle = 0x4903;          // the jump to itself the program ends in
constexpr int kFrames = 45;                      // every phase, then the idle loop
constexpr int kRamBytes = 0x400;
constexpr int kFramePixels = kFrameWidth * kFrameHeight;

struct FrameState {
    uint64_t clock;
    uint8_t a, p, x, y, s;
    uint16_t pc;
    int32_t cyclesLeft;
    uint8_t vdpStatus;
    uint64_t picture;
    std::vector<uint8_t> ram;

    bool operator==(const FrameState&) const = default;
};

std::ostream& operator<<(std::ostream& os, const FrameState& f)
{
    return os << "clock " << f.clock << " pc " << f.pc << " a " << int(f.a) << " p " << int(f.p) << " x " << int(f.x)
              << " y " << int(f.y) << " s " << int(f.s) << " budget " << f.cyclesLeft << " status "
              << int(f.vdpStatus) << " picture " << frameHashText(f.picture);
}

std::vector<FrameState> runSpins(MachineModel model, bool skipSpins)
{
    std::vector<FrameState> frames;
    if (!harnessBoot(model, std::string(CORE_ASM_DIR) + "/spins.bin", kSpinsLoad)) return frames;
    machineMemory.image[kIrqVector] = static_cast<uint8_t>(kSpinsIrq);
    machineMemory.image[kIrqVector + 1] = static_cast<uint8_t>(kSpinsIrq >> 8);
    cpuSkipSpins = skipSpins;
    for (int i = 0; i < kFrames; ++i) {
        harnessRunFrames(1);
        frames.push_back({cycleClock.load(), cpu.a, cpu.p, cpu.x, cpu.y, cpu.s, cpu.pc, cpu.cyclesLeft, vdp.status,
                          frameHash(machineMemory.frameBuffer, kFramePixels),
                          std::vector<uint8_t>(machineMemory.image, machineMemory.image + kRamBytes)});
    }
    cpuSkipSpins = true;
    harnessShutdown();
    return frames;
}

struct SpinModel {
    const char* name;
    MachineModel model;
};
void PrintTo(const SpinModel& m, std::ostream* os) { *os << m.name; }

class SpinLoops : public ::testing::TestWithParam<SpinModel> {};

TEST_P(SpinLoops, PassingOverRepeatsLeavesEveryFrameAsRunningThemDoes)
{
    const std::vector<FrameState> everyPass = runSpins(GetParam().model, false);
    const std::vector<FrameState> passedOver = runSpins(GetParam().model, true);
    ASSERT_EQ(everyPass.size(), size_t(kFrames));
    ASSERT_EQ(passedOver.size(), size_t(kFrames));
    // The program got through every phase to its last loop.
    EXPECT_EQ(everyPass.back().pc, kSpinsIdle);
    for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        EXPECT_EQ(passedOver[i], everyPass[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Models, SpinLoops,
                         ::testing::Values(SpinModel{"console", ModelCreatiVision}, SpinModel{"csl", ModelCsl}),
                         [](const ::testing::TestParamInfo<SpinModel>& info) { return std::string(info.param.name); });

}  // namespace
