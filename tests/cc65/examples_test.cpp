// The C examples of roms/examples as an author meets them: graphics.c's
// tables and moving sprite, sound.c's tune and direct sound bytes, and
// selftest.c's verdict built and run with the commands its header gives.
// The graphics and sound examples run with the hardware-rules check on and
// break no rule.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/loader.h"
#include "core/machine.h"
#include "core/strict.h"
#include "io/events.h"
#include "io/keymatrix.h"
#include "io/pia.h"
#include "machine_harness.h"
#include "process.h"
#include "sound/psg.h"
#include "video/vdp.h"

namespace {

const std::string kBiosPath = std::string(QUILLON_BUILD_DIR) + "/bios/bioscv.rom";
const std::string kRoms = std::string(QUILLON_BUILD_DIR) + "/roms/";
const std::string kExamples = std::string(QUILLON_SOURCE_DIR) + "/roms/examples/";
constexpr uint16_t kBiosAddress = 0xF800;
constexpr int kStartFrames = 10;

// console.h: cc65's graphics 1 tables.
constexpr int kNames = 0x1000, kColours = 0x1800, kSpriteAttributes = 0x0800, kSpritePatterns = 0x0800;
constexpr int kColumns = 32;
constexpr int kPictureLeft = 11, kPictureTop = 8;   // the 256 x 192 picture in the frame
constexpr uint32_t kRgb = 0xFFFFFF;

SDL_Event key(SDL_Keycode code, bool down)
{
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = code;
    return event;
}

void hold(SDL_Keycode code, int frames)
{
    applyHostEvent(key(code, true), KeyLayoutConsole);
    harnessRunFrames(frames);
    applyHostEvent(key(code, false), KeyLayoutConsole);
}

std::vector<uint8_t> takeSoundBytes()
{
    std::lock_guard<std::mutex> guard(psgQueue.lock);
    std::vector<uint8_t> bytes(psgQueue.values, psgQueue.values + psgQueue.count);
    psgQueue.count = 0;
    return bytes;
}

bool contains(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& run)
{
    return std::search(bytes.begin(), bytes.end(), run.begin(), run.end()) != bytes.end();
}

class Example : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override
    {
        strictStart(false);
        harnessShutdown();
        reset();
    }
    static void reset()
    {
        keyMatrixRelease();
        pia = Pia{};
        quitRequested = 0;
        std::lock_guard<std::mutex> guard(psgQueue.lock);
        psgQueue.count = 0;
    }
    // The console with the free BIOS and the example, the check on.
    static bool boot(const std::string& name)
    {
        if (!harnessBoot(ModelCreatiVision, kBiosPath, kBiosAddress)) return false;
        settings.romPath = kRoms + name + ".bin";
        if (loadCartridge(settings.romPath) == 0) return false;
        strictStart(true);
        harnessRunFrames(kStartFrames);
        return true;
    }
    static std::vector<uint8_t> vram(int address, int length)
    {
        return std::vector<uint8_t>(vdp.vram + address, vdp.vram + address + length);
    }
    static uint32_t picturePixel(int x, int y)
    {
        return machineMemory.frameBuffer[(kPictureTop + y) * kFrameWidth + kPictureLeft + x] & kRgb;
    }
};

TEST_F(Example, GraphicsTablesAndASpriteThatFollowsTheJoystick)
{
    ASSERT_TRUE(boot("graphics"));
    // The patterns, their colours and the name table, as graphics.c sets them.
    EXPECT_EQ(vram(8 * 8, 8), (std::vector<uint8_t>{0xFF, 0x80, 0x80, 0x80, 0xFF, 0x08, 0x08, 0x08}));   // brick
    EXPECT_EQ(vram(kSpritePatterns + 8 * 16, 8), (std::vector<uint8_t>{0x18, 0x18, 0x3C, 0x7E, 0xFF, 0xFF, 0x24, 0x66}));
    EXPECT_EQ(vram(kColours, 3), (std::vector<uint8_t>{0x44, 0xF6, 0x3C}));
    EXPECT_EQ(vram(kNames, kColumns), std::vector<uint8_t>(kColumns, 8));                  // bricks on top
    EXPECT_EQ(vram(kNames + 10 * kColumns, kColumns), std::vector<uint8_t>(kColumns, 0));  // sky
    EXPECT_EQ(vram(kNames + 21 * kColumns, 2 * kColumns), std::vector<uint8_t>(2 * kColumns, 16));  // grass
    EXPECT_EQ(vram(kNames + 23 * kColumns, kColumns), std::vector<uint8_t>(kColumns, 8));  // bricks below
    EXPECT_EQ(vram(kSpriteAttributes, 5), (std::vector<uint8_t>{91, 124, 16, 15, 0xD0}));

    // Right for 20 frames: 20 pixels; down for 10: 10 lines; fire 1: the
    // next colour, light yellow.
    hold(SDLK_RIGHT, 20);
    hold(SDLK_DOWN, 10);
    hold(SDLK_LCTRL, 2);
    harnessRunFrames(3);
    const std::vector<uint8_t> sprite = vram(kSpriteAttributes, 4);
    EXPECT_EQ(sprite, (std::vector<uint8_t>{101, 144, 16, 11})) << testing::PrintToString(sprite);

    // On screen: the ship's widest row (row 4, all eight pixels) in light
    // yellow over the dark blue sky, and the bricks' red.
    const uint32_t yellow = vdp.palette[11] & kRgb, blue = vdp.palette[4] & kRgb, red = vdp.palette[6] & kRgb;
    for (int x = 0; x < 8; ++x) EXPECT_EQ(picturePixel(144 + x, 102 + 4), yellow) << x;
    EXPECT_EQ(picturePixel(143, 102 + 4), blue);
    EXPECT_EQ(picturePixel(1, 1), red);
    EXPECT_EQ(strictCheck.broken.rule, StrictRuleNone) << strictDescribe(strictCheck.broken);
}

TEST_F(Example, SoundThroughTheTunePlayerAndTheChipDirectly)
{
    ASSERT_TRUE(boot("sound"));
    harnessRunFrames(10);
    // The tune's first note, C5 (period 119 = 0x077) on channel 0, loudest.
    EXPECT_TRUE(contains(takeSoundBytes(), {0x87, 0x07, 0x90}));

    // Fire 2 (left SHIFT): A4, period 142 = 0x08E, on channel 1 at
    // attenuation 2; let go: channel 1 silent.
    applyHostEvent(key(SDLK_LSHIFT, true), KeyLayoutConsole);
    harnessRunFrames(3);
    EXPECT_TRUE(contains(takeSoundBytes(), {0xAE, 0x08, 0xB2}));
    applyHostEvent(key(SDLK_LSHIFT, false), KeyLayoutConsole);
    harnessRunFrames(3);
    EXPECT_TRUE(contains(takeSoundBytes(), {0xBF}));

    // Up: white noise at full volume, one step quieter each frame to 15
    // (the noise channel's bytes, 111x xxxx, among the tune's).
    hold(SDLK_UP, 2);
    harnessRunFrames(20);
    std::vector<uint8_t> expected = {0xE4, 0xF0};
    for (uint8_t a = 1; a <= 15; ++a) expected.push_back(static_cast<uint8_t>(0xF0 | a));
    std::vector<uint8_t> noise;
    for (uint8_t b : takeSoundBytes())
        if ((b & 0xE0) == 0xE0) noise.push_back(b);
    EXPECT_EQ(noise, expected);
    EXPECT_EQ(strictCheck.broken.rule, StrictRuleNone) << strictDescribe(strictCheck.broken);
}

// selftest.c's header, command for command, in a directory of its own: the
// verdict variable by name, 1 when fire is pressed, 0x86 (check 6, the
// input) when it never is.
TEST(SelfTestExample, TheDocumentedCommandsGiveItsVerdict)
{
    const std::string dir = makeTempDir("cc65-selftest");
    for (const char* file : {"selftest.c", "console.c", "console.h"})
        writeFileBytes(dir + "/" + file, readFileBytes(kExamples + file));
    writeFileBytes(dir + "/fire.txt", "10 down Left Ctrl\n");
    ProcessOptions inDir;
    inDir.workingDirectory = dir;
    const ProcessResult built = runProcess({CC65_CL65, "-t", "creativision", "-O", "-Ln", "selftest.lbl", "-o",
                                            "selftest.bin", "selftest.c", "console.c"}, inDir);
    ASSERT_EQ(built.exitStatus, 0) << built.err;

    const ProcessResult passed = runProcess({QUILLON_RUN_BIN, "--labels", "selftest.lbl", "--until-ram", "verdict",
                                             "--input", "fire.txt", "selftest.bin"}, inDir);
    EXPECT_EQ(passed.exitStatus, 1) << passed.err;
    EXPECT_EQ(passed.err, "");

    const ProcessResult noInput = runProcess({QUILLON_RUN_BIN, "--strict", "--labels", "selftest.lbl", "--until-ram",
                                              "verdict", "--frames", "300", "selftest.bin"}, inDir);
    EXPECT_EQ(noInput.exitStatus, 0x86) << noInput.err;
    EXPECT_EQ(noInput.err, "");
    std::filesystem::remove_all(dir);
}

}  // namespace
