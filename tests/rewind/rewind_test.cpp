// The rewind history on the running machine.
//
// A scripted player feeds the machine its input at every frame end (keys,
// the reset key) and writes down the whole state the frame end leaves.
// At one frame it holds F6, as a user would, for a number of shown frames;
// when it lets go the machine must be in the state written down for the
// frame it went back to, and playing on with the same input must give the
// written-down states again, frame for frame.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/host.h"
#include "core/loader.h"
#include "core/machine.h"
#include "io/deck.h"
#include "io/keymatrix.h"
#include "io/pia.h"
#include "machine_harness.h"
#include "process.h"
#include "snapshot/rewind.h"
#include "snapshot/state.h"
#include "tape_images.h"
#include "sound/psg.h"
#include "video/vdp.h"
#include "video/vdptrace.h"

namespace {

const std::string kBiosPath = std::string(QUILLON_BUILD_DIR) + "/bios/bioscv.rom";
const std::string kCartPath = std::string(QUILLON_BUILD_DIR) + "/roms/cart.bin";
const std::string kTapeLoadPath = std::string(DECK_ASM_DIR) + "/tapeload.bin";
const std::string kCounterBiosPath = std::string(STARTUP_FIXTURE_DIR) + "/counter_bios.rom";
const std::string kCounterBios16kPath = std::string(STARTUP_FIXTURE_DIR) + "/counter_bios16k.rom";

constexpr uint16_t kBiosAddress = 0xF800;
constexpr uint16_t kLargeBiosAddress = 0xC000;
constexpr uint16_t kTapeProgramAddress = 0x4000;
constexpr uint16_t kTapeResult = 0x00F0;   // tapeload's verdict
constexpr uint8_t kTapePass = 0x01;
constexpr uint16_t kIrqCount = 0x00;       // counter_bios: maskable interrupts taken
constexpr uint16_t kNmiCount = 0x01;       // counter_bios: reset keys taken
constexpr int kSampleRate = 44100;

// A key going down or up at a frame: the key matrix bits of `row`.
struct KeyStep {
    int frame;
    int row;
    uint8_t bits;
    bool down;
};

struct Script {
    std::vector<KeyStep> keys;
    int resetFrame = -1;   // the reset key is pressed in this frame's input
    int rewindFrame = 0;   // F6 goes down in this frame's input
    int rewindShown = 0;   // frames shown while F6 is held
    int lastFrame = 0;     // the run ends at this frame's end
};

// What the player saw.
struct Player {
    const Script* script = nullptr;
    int frame = 0;
    int shownLeft = 0;
    bool rewound = false;
    std::vector<std::vector<uint8_t>> states{1};   // states[f]: after frame f's input
    int restoredFrame = -1;
    bool restoredMatches = false;
    int compared = 0;
    std::vector<int> mismatches;
};
Player player;

std::vector<uint8_t> liveState(HookResult answer)
{
    std::vector<uint8_t> state(rewindStateBytes());
    rewindEncodeState(state.data(), answer);
    return state;
}

HookResult answerFor(int frame) { return frame == player.script->resetFrame ? HookNmi : HookIrq; }

// The host's frame input for the scripted player.
bool scriptedInput()
{
    Player& p = player;
    const Script& s = *p.script;
    if (timeControl.rewindHeld) {
        // Called once per shown frame while F6 is held.
        p.frame -= kRewindStepFrames;
        if (--p.shownLeft == 0) {
            timeControl.rewindHeld = false;
            p.restoredFrame = p.frame;
            p.restoredMatches = liveState(answerFor(p.frame)) == p.states[p.frame];
        }
        return false;
    }
    ++p.frame;
    for (const KeyStep& k : s.keys) {
        if (k.frame != p.frame) continue;
        if (k.down) keyMatrix.rows[k.row] &= static_cast<uint8_t>(~k.bits);
        else keyMatrix.rows[k.row] |= k.bits;
    }
    std::vector<uint8_t> state = liveState(answerFor(p.frame));
    if (p.frame < static_cast<int>(p.states.size())) {
        ++p.compared;
        if (state != p.states[p.frame]) p.mismatches.push_back(p.frame);
    } else {
        p.states.push_back(std::move(state));
    }
    if (p.frame == s.rewindFrame && !p.rewound) {
        // This frame's end is not kept: stepping back starts from the one before.
        p.rewound = true;
        p.shownLeft = s.rewindShown;
        timeControl.rewindHeld = true;
        p.frame -= 1;
    }
    if (p.frame == s.lastFrame) quitRequested = 1;
    return p.frame == s.resetFrame;
}

// The whole machine and the speed keys as at program start.
void resetOutsideDevices()
{
    stateReset();
    psgInit(kPsgClockHz, kSampleRate);
    timeControl = TimeControl{};
    rewindRelease();
}

class Rewind : public ::testing::Test {
protected:
    void SetUp() override { dir = makeTempDir("rewind"); }
    void TearDown() override
    {
        resetOutsideDevices();
        hostUseHeadless();
        vdpTraceStop = 0;
        harnessShutdown();
        settings = Settings{};
        quitRequested = 0;
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

public:
    // Boots one of the machines the cases use; false when it cannot.
    bool boot(MachineModel model, const std::string& program, uint16_t address)
    {
        if (!harnessBoot(model, program, address)) return false;
        psgInit(kPsgClockHz, kSampleRate);
        timeControl = TimeControl{};
        rewindRelease();
        settings.cassettePath = dir + "/tape.cas";
        settings.printerPath = dir + "/printer.txt";
        timeControl.history = true;
        return true;
    }

    // Plays the script from the booted machine to its last frame.
    void play(const Script& script)
    {
        player = Player{};
        player.script = &script;
        harnessRunFrames(static_cast<uint64_t>(script.lastFrame) * 2, scriptedInput);
        quitRequested = 0;
    }

    std::string dir;
};

struct ReplayCase {
    const char* name;
    MachineModel model;
    std::function<bool(Rewind&)> boot;   // program, images
    Script script;
    std::function<void()> verdict;       // the program's own verdict at the end
};

void PrintTo(const ReplayCase& c, std::ostream* os) { *os << c.name; }

class RewindReplay : public Rewind, public ::testing::WithParamInterface<ReplayCase> {};

TEST_P(RewindReplay, GoingBackAndPlayingOnGivesTheRecordedStates)
{
    const ReplayCase& c = GetParam();
    ASSERT_TRUE(c.boot(*this));
    play(c.script);

    const int target = c.script.rewindFrame - 1 - kRewindStepFrames * c.script.rewindShown;
    EXPECT_EQ(player.restoredFrame, target);
    EXPECT_TRUE(player.restoredMatches) << "the state put back is not the one of frame " << target;
    EXPECT_EQ(player.frame, c.script.lastFrame);
    // Every frame from the one after the target up to the rewind frame was
    // played twice.
    EXPECT_EQ(player.compared, c.script.rewindFrame - target);
    EXPECT_TRUE(player.mismatches.empty()) << "first differing frame " << player.mismatches.front();
    c.verdict();
}

// The demo cartridge: the BIOS tune on the sound generator, ships steered by
// the controllers, and a reset in the stretch that is played twice.
bool bootDemo(Rewind& t)
{
    if (!t.boot(ModelCreatiVision, kBiosPath, kBiosAddress)) return false;
    settings.romPath = kCartPath;
    return loadCartridge(settings.romPath) != 0;
}

// The tape load routine reading a three-line image; F6 is held in the
// middle of the load, so the tape goes back with the machine.
bool bootTape(Rewind& t, MachineModel model)
{
    if (!t.boot(model, kTapeLoadPath, kTapeProgramAddress)) return false;
    const std::vector<uint8_t> image = tapeLineImage({"10 PRINT 1", "20 GOTO 10", "30 REM REWIND"});
    writeFileBytes(settings.cassettePath, std::string(image.begin(), image.end()));
    return true;
}

void expectTapeLoaded()
{
    EXPECT_EQ(machineMemory.image[kTapeResult], kTapePass) << "the load routine's verdict";
    EXPECT_GE(deckTapePosition(), 0);
}

const ReplayCase kReplayCases[] = {
    {"demo_keys_and_reset", ModelCreatiVision, bootDemo,
     Script{{{60, kRowFE, 0x04, true}, {95, kRowFE, 0x04, false}, {120, kRowFB, 0x08, true},
             {140, kRowFE, 0x01, true}, {150, kRowFE, 0x01, false}, {170, kRowFB, 0x08, false}},
            /*resetFrame=*/130, /*rewindFrame=*/220, /*rewindShown=*/60, /*lastFrame=*/260},
     [] {}},
    {"console_tape_load", ModelCreatiVision, [](Rewind& t) { return bootTape(t, ModelCreatiVision); },
     Script{{}, -1, 150, 40, 400}, expectTapeLoaded},
    {"csl_tape_load", ModelCsl, [](Rewind& t) { return bootTape(t, ModelCsl); },
     Script{{}, -1, 150, 40, 400}, expectTapeLoaded},
    {"counter_reset", ModelCreatiVision,
     [](Rewind& t) { return t.boot(ModelCreatiVision, kCounterBiosPath, kBiosAddress); },
     Script{{}, 40, 60, 15, 90},
     [] {
         EXPECT_EQ(machineMemory.image[kNmiCount], 1) << "the reset key, taken once after the replay";
         EXPECT_GE(machineMemory.image[kIrqCount], 80);
     }},
    // Back to the very frame end that took the reset key: play goes on
    // with the interrupt that frame end gave.
    {"salora_back_to_the_reset", ModelSalora,
     [](Rewind& t) { return t.boot(ModelSalora, kCounterBios16kPath, kLargeBiosAddress); },
     Script{{}, 40, 51, 5, 90},
     [] { EXPECT_EQ(machineMemory.image[kNmiCount], 1) << "the reset key, taken once after the replay"; }},
};

INSTANTIATE_TEST_SUITE_P(Machines, RewindReplay, ::testing::ValuesIn(kReplayCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Long play under a worst case: besides the demo, the host scribbles over
// the whole video RAM at every frame, so each difference is some 16 KiB.
// The ring stays within its budget by dropping its oldest frames, and every
// frame it still holds comes back exactly, across many wraps of the ring.
uint64_t scribble = 0x9E3779B97F4A7C15u;
std::vector<size_t> heldHashes;

bool scribblingInput()
{
    for (int i = 0; i < kVramSize; i += 8) {
        scribble ^= scribble << 13;
        scribble ^= scribble >> 7;
        scribble ^= scribble << 17;
        std::memcpy(vdp.vram + i, &scribble, 8);
    }
    std::vector<uint8_t> state = liveState(HookIrq);
    heldHashes.push_back(std::hash<std::string>{}(std::string(state.begin(), state.end())));
    return false;
}

TEST_F(Rewind, HistoryStaysWithinItsBudgetAndEveryHeldFrameComesBack)
{
    constexpr int kFrames = 2600;   // far past the budget at 16 KiB a frame
    ASSERT_TRUE(bootDemo(*this));
    heldHashes.clear();
    harnessRunFrames(kFrames, scribblingInput);
    ASSERT_EQ(heldHashes.size(), static_cast<size_t>(kFrames));

    EXPECT_LE(rewindBytesHeld(), kRewindRingBytes);
    const int held = rewindFramesHeld();
    EXPECT_LT(held, kFrames - 1) << "the budget should have run out";
    EXPECT_GT(held, static_cast<int>(kRewindRingBytes / (2 * kVramSize))) << "far fewer frames than the budget holds";

    // Every frame end was captured, the last one too: one step back from
    // the newest state gives the frame before it.
    int frame = kFrames - 1;
    for (int k = 0; k < held; ++k, --frame) {
        HookResult answer = HookNone;
        ASSERT_EQ(rewindStepBack(1, answer), 1);
        const std::vector<uint8_t> state = liveState(answer);
        ASSERT_EQ(std::hash<std::string>{}(std::string(state.begin(), state.end())), heldHashes[frame - 1])
            << "frame " << frame << ", " << k + 1 << " steps back";
    }
    HookResult answer = HookNone;
    EXPECT_EQ(rewindStepBack(1, answer), 0) << "nothing older is held";
}

// An ordinary game keeps a full minute in far less than the budget.
TEST_F(Rewind, TheDemoKeepsAMinuteOfHistory)
{
    constexpr int kFrames = kRewindFrames + 200;
    ASSERT_TRUE(bootDemo(*this));
    harnessRunFrames(kFrames);
    EXPECT_EQ(rewindFramesHeld(), kRewindFrames);
    EXPECT_LE(rewindBytesHeld(), kRewindRingBytes);
}

// F6 and F9 change nothing in network play (the link keeps both machines in
// lockstep), while a demo is recorded, or while the monitor or the video
// trace holds the machine; played alone, the same keys act.
int audioPauses = 0;
void countAudioPause() { ++audioPauses; }

struct HoldCase {
    const char* name;
    std::function<void()> arrange;
    bool acts;
};

void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.name; }

class SpeedKeys : public Rewind, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(SpeedKeys, ActOnlyWhenNothingElseHoldsTheMachine)
{
    const HoldCase& c = GetParam();
    ASSERT_TRUE(boot(ModelCreatiVision, kCounterBiosPath, kBiosAddress));
    harnessRunFrames(1);   // past the BIOS's own reset
    c.arrange();
    audioPauses = 0;
    host.audioPause = countAudioPause;

    // F9 held: the sound is muted while the machine runs ahead.
    timeControl.fastForwardHeld = true;
    harnessRunFrames(10);
    EXPECT_EQ(timeControl.fastForwarding, c.acts);
    EXPECT_EQ(audioPauses, c.acts ? 1 : 0);
    timeControl.fastForwardHeld = false;
    harnessRunFrames(2);
    EXPECT_FALSE(timeControl.fastForwarding);

    // F6 held for the length of the next run: the frame counter goes back.
    const uint8_t before = machineMemory.image[kIrqCount];
    timeControl.rewindHeld = true;
    const PlayerInput releaseF6Soon = [] {
        // Lets F6 go after a few shown frames of the rewind, if any.
        static int shown = 0;
        if (timeControl.rewindHeld && ++shown == 3) {
            timeControl.rewindHeld = false;
            shown = 0;
        }
        return false;
    };
    harnessRunFrames(4, releaseF6Soon);
    const uint8_t after = machineMemory.image[kIrqCount];
    if (c.acts) EXPECT_LT(after, before) << "the counter should have gone back";
    // Four frame interrupts: the one held by the previous run's last frame
    // end, and three of this run's four frame ends (its last is held).
    else EXPECT_EQ(after, static_cast<uint8_t>(before + 4)) << "the counter should have run on";
    EXPECT_EQ(rewindFramesHeld() > 0, c.acts) << "history is kept only where it can be used";
}

const HoldCase kHoldCases[] = {
    {"alone", [] {}, true},
    {"network_server", [] { settings.playerNumber = 1; }, false},
    {"network_client", [] { settings.playerNumber = 2; }, false},
    {"demo_recording", [] { settings.demoRecording = 1; }, false},
    {"video_trace_stopped", [] { vdpTraceStop = 1; }, false},
};

INSTANTIATE_TEST_SUITE_P(Holders, SpeedKeys, ::testing::ValuesIn(kHoldCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
