// Moving backwards on the free BIOS running the demo cartridge: the
// debugger attached to a machine that has been running for a while (its
// frame interrupt, adapter, sound and video mid-game) gives back, on every
// step back and reverse-continue, exactly the machine it passed forwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/boot.h"
#include "core/cpu6502.h"
#include "core/host.h"
#include "core/machine.h"
#include "debug/debugger.h"
#include "snapshot/state.h"
#include "sound/psg.h"

namespace {

const std::string kBios = std::string(QUILLON_BUILD_DIR) + "/bios/bioscv.rom";
const std::string kCartridge = std::string(QUILLON_BUILD_DIR) + "/roms/cart.bin";
constexpr uint64_t kFramesToStop = 30;   // frames a run may take to reach a stop

// The whole state, the sound generator's synthesis taken from its
// registers as programmed, as a move through the history leaves it: with
// no audio output nothing renders, so going forwards the synthesis keeps
// its start-up values. It is the host's sound, not the machine: the
// registers as programmed are compared.
std::vector<uint8_t> machineState()
{
    const Psg synthesis = psg;
    psgTakeProgrammedRegisters();
    std::vector<uint8_t> bytes(stateSaveSize());
    EXPECT_TRUE(stateSave(bytes.data(), bytes.size()));
    psg = synthesis;
    return bytes;
}

struct Attach {
    int framesBefore;   // frames run before the debugger attaches
    int framesAfter;    // frames run attached before the pause
    int steps;          // instructions stepped forwards, then back
};

class BiosHistory : public ::testing::TestWithParam<Attach> {
protected:
    void SetUp() override
    {
        settings = Settings{};
        settings.biosPath = kBios;
        settings.romPath = kCartridge;
        hostUseHeadless();
        runLimits = RunLimits{};
        runLimits.pacing = false;
        ASSERT_TRUE(bootCreateMachine());
        ASSERT_TRUE(bootLoadImagesQuietly(false));
        cpuReset(cpu);
        for (int i = 0; i < GetParam().framesBefore; ++i) machineRunFrame();
        debugAttach();
        debugContinue();
        ASSERT_EQ(debugRunFrames(static_cast<uint64_t>(GetParam().framesAfter)).stop.reason, DebugStopNone);
        debugPause();
        ASSERT_EQ(debugRunFrames(kFramesToStop).stop.reason, DebugStopPause);
    }
    void TearDown() override
    {
        debugDetach();
        debugBreakClear();
        bootReleaseMachine();
    }
};

TEST_P(BiosHistory, StepBackGivesTheMachineAsItWasBeforeEachInstruction)
{
    std::vector<std::vector<uint8_t>> before;
    std::vector<uint64_t> positions;
    for (int i = 0; i < GetParam().steps; ++i) {
        before.push_back(machineState());
        positions.push_back(debugPosition());
        debugStepInstruction();
        ASSERT_EQ(debugRunFrames(kFramesToStop).stop.reason, DebugStopStep);
    }
    for (int i = GetParam().steps - 1; i >= 0; --i) {
        ASSERT_TRUE(debugStepBack()) << "step " << i;
        EXPECT_EQ(debugPosition(), positions[i]);
        EXPECT_TRUE(machineState() == before[i]) << "state differs after stepping back to step " << i << " (pc "
                                                  << std::hex << cpu.pc << ")";
    }
}

// The frame interrupt taken on two frames, then a few instructions further:
// going back lands on each entry in turn, with the machine as it was there.
TEST_P(BiosHistory, ReverseContinueGivesEachHitsExactState)
{
    DebugBreakSpec spec;
    spec.kind = DebugBreakInterrupt;
    std::string error;
    ASSERT_GT(debugBreakAdd(spec, &error), 0) << error;
    std::vector<std::vector<uint8_t>> atHit;
    std::vector<uint64_t> positions;
    for (int i = 0; i < 2; ++i) {
        debugContinue();
        ASSERT_EQ(debugRunFrames(kFramesToStop).stop.reason, DebugStopInterrupt);
        atHit.push_back(machineState());
        positions.push_back(debugPosition());
    }
    for (int i = 0; i < GetParam().steps; ++i) {
        debugStepInstruction();
        ASSERT_EQ(debugRunFrames(kFramesToStop).stop.reason, DebugStopStep);
    }
    for (int i = 1; i >= 0; --i) {
        EXPECT_EQ(debugReverseContinue().reason, DebugStopInterrupt) << "hit " << i;
        EXPECT_EQ(debugPosition(), positions[i]);
        EXPECT_TRUE(machineState() == atHit[i]) << "state differs at hit " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BiosHistory,
                         ::testing::Values(Attach{10, 5, 4},    // attached during the BIOS's start
                                           Attach{60, 12, 6},   // the game running
                                           Attach{0, 20, 3}));  // attached at reset
}  // namespace
