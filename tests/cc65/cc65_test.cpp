// C programs built with cc65 (cl65 -t creativision) run on the free BIOS,
// loaded by the real cartridge loader: the start-up that cc65's runtime
// expects, text through its console library, both joysticks through its
// driver, keys through cgetc, sound through psg_outb, psg_silence and the
// BIOS's tune player, an interrupt handler on the IRQ2 path, and the 8 and
// 16 KiB configurations. Each program judges what it sees and leaves its
// verdict in RAM; the runner presses the host's keys and joystick as a
// player would, then checks that verdict and what reached the hardware.
// The examples of roms/examples beyond text are run the same way, with the
// hardware-rules check on.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/loader.h"
#include "core/machine.h"
#include "core/strict.h"
#include "desktop/events.h"
#include "io/keymatrix.h"
#include "io/pia.h"
#include "machine_harness.h"
#include "process.h"
#include "sound/psg.h"
#include "video/vdp.h"

namespace {

const std::string kBiosPath = std::string(QUILLON_BUILD_DIR) + "/bios/bioscv.rom";
const std::string kProgramDir = CC65_PROGRAM_DIR;   // tests/cc65/*.c, built by cl65
const std::string kExamplePath = CC65_EXAMPLE;      // roms/examples/hello.c, as the build makes it
const std::string kExampleSource = std::string(QUILLON_SOURCE_DIR) + "/roms/examples/hello.c";
const std::string kCl65 = CC65_CL65;

constexpr uint16_t kBiosAddress = 0xF800;
constexpr uint16_t kVerdict = 0x03FF;           // verdict.h
constexpr uint16_t kDetail = 0x03F0;
constexpr uint8_t kPass = 0xA5;
constexpr int kStartFrames = 10;                // BIOS start-up and cc65's own
constexpr int kHoldFrames = 4;                  // an input held, then released as long
constexpr int kAxisPushed = 32767;              // host joystick axis at its end

// cc65's header for this console: name table 0x1000, colour table 0x1800,
// pattern table 0, backdrop in R7; its console library writes character c
// as name c + 0xA0.
constexpr int kNames = 0x1000;
constexpr int kNamesPerRow = 32;
constexpr int kColours = 0x1800;
constexpr uint8_t kNameOffset = 0xA0;
constexpr uint32_t kRgb = 0xFFFFFF;                 // frame pixels without their top byte
constexpr int kPictureLeft = 11, kPictureTop = 8;   // the 256 x 192 picture in the frame
constexpr uint16_t kGlyphBase = 0xF700;             // the BIOS glyph of c at 0xF700 + 8c
constexpr int kIrqFrames = 50;                      // irq.c's FRAMES
constexpr int kSampleRate = 44100;                  // any rate: only the registers are read

uint8_t ram(uint16_t address) { return machineMemory.image[address]; }

// --- Host input, as the window hands it to the machine --------------------------

SDL_Event keyEvent(SDL_Keycode key)
{
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = key;
    return event;
}

SDL_Event axisEvent(uint8_t axis, int value)
{
    SDL_Event event{};
    event.type = SDL_JOYAXISMOTION;
    event.jaxis.axis = axis;
    event.jaxis.value = static_cast<Sint16>(value);
    return event;
}

SDL_Event buttonEvent(uint8_t button)
{
    SDL_Event event{};
    event.type = SDL_JOYBUTTONDOWN;
    event.jbutton.button = button;
    event.jbutton.state = SDL_PRESSED;
    return event;
}

// The event that lets go of what `event` pushed.
SDL_Event releaseOf(SDL_Event event)
{
    switch (event.type) {
    case SDL_KEYDOWN:
        event.type = SDL_KEYUP;
        event.key.state = SDL_RELEASED;
        break;
    case SDL_JOYAXISMOTION:
        event.jaxis.value = 0;
        break;
    case SDL_JOYBUTTONDOWN:
        event.type = SDL_JOYBUTTONUP;
        event.jbutton.state = SDL_RELEASED;
        break;
    default:
        break;
    }
    return event;
}

// One input: host events given together, held, then all let go.
using Input = std::vector<SDL_Event>;

void play(const Input& input)
{
    for (const SDL_Event& e : input) applyHostEvent(e, KeyLayoutConsole);
    harnessRunFrames(kHoldFrames);
    for (const SDL_Event& e : input) applyHostEvent(releaseOf(e), KeyLayoutConsole);
    harnessRunFrames(kHoldFrames);
}

constexpr uint8_t kAxisX = 0, kAxisY = 1;
// The host joystick's button 0 closes the controller's second fire line
// (row FD), any other button the first (row FE).
constexpr uint8_t kHostButtonSecond = 0, kHostButtonFirst = 1;

// Player 1 on the host joystick, in joystick.c's order: N, NE, E, SE, S,
// SW, W, NW, fire 1, fire 2; then player 2 on its keys (Home up, End down,
// Delete left, Page Down right, Insert fire 1, Tab fire 2).
std::vector<Input> joystickInputs()
{
    const SDL_Event up = axisEvent(kAxisY, -kAxisPushed), down = axisEvent(kAxisY, kAxisPushed);
    const SDL_Event left = axisEvent(kAxisX, -kAxisPushed), right = axisEvent(kAxisX, kAxisPushed);
    const SDL_Event up2 = keyEvent(SDLK_HOME), down2 = keyEvent(SDLK_END);
    const SDL_Event left2 = keyEvent(SDLK_DELETE), right2 = keyEvent(SDLK_PAGEDOWN);
    return {
        {up}, {up, right}, {right}, {down, right}, {down}, {down, left}, {left}, {up, left},
        {buttonEvent(kHostButtonFirst)}, {buttonEvent(kHostButtonSecond)},
        {up2}, {up2, right2}, {right2}, {down2, right2}, {down2}, {down2, left2}, {left2}, {up2, left2},
        {keyEvent(SDLK_INSERT)}, {keyEvent(SDLK_TAB)},
    };
}

// keys.c's text, "QUILLON 1987-.", backspace, return, key by key.
std::vector<Input> keyInputs()
{
    std::vector<Input> inputs;
    for (SDL_Keycode key : {SDLK_q, SDLK_u, SDLK_i, SDLK_l, SDLK_l, SDLK_o, SDLK_n, SDLK_SPACE, SDLK_1, SDLK_9, SDLK_8,
                            SDLK_7, SDLK_MINUS, SDLK_PERIOD, SDLK_BACKSPACE, SDLK_RETURN})
        inputs.push_back({keyEvent(key)});
    return inputs;
}

// --- What reached the hardware ------------------------------------------------------

std::vector<uint8_t> soundBytes()
{
    std::lock_guard<std::mutex> guard(psgQueue.lock);
    return std::vector<uint8_t>(psgQueue.values, psgQueue.values + psgQueue.count);
}

// Row `row` of cc65's name table as text: name c + 0xA0 is character c,
// anything else (the blank cc65 clears the screen with) a space.
std::string screenRow(int row)
{
    std::string text;
    for (int column = 0; column < kNamesPerRow; ++column) {
        const uint8_t name = vdp.vram[kNames + kNamesPerRow * row + column];
        text += name >= kNameOffset + ' ' ? char(name - kNameOffset) : ' ';
    }
    return text;
}

bool containsRun(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& run)
{
    return std::search(bytes.begin(), bytes.end(), run.begin(), run.end()) != bytes.end();
}

// text.c: "HELLO, WORLD" at column 3 of row 5. Its first letter shows in
// the frame as the BIOS glyph for 'H', in the colour table's foreground
// over the backdrop, and the two differ.
void checkTextOnScreen()
{
    constexpr int kColumn = 3, kRow = 5, kCell = 8;
    EXPECT_EQ(screenRow(kRow).substr(kColumn, 12), "HELLO, WORLD");
    const uint8_t colour = vdp.vram[kColours + uint8_t('H' + kNameOffset) / 8];
    const uint32_t ink = vdp.palette[colour >> 4] & kRgb;
    const uint32_t backdrop = vdp.palette[vdp.registers[7] & 0x0F] & kRgb;
    ASSERT_NE(ink, backdrop);
    for (int r = 0; r < kCell; ++r) {
        const uint8_t bits = machineMemory.image[kGlyphBase + kCell * 'H' + r];
        for (int x = 0; x < kCell; ++x) {
            const int y = kPictureTop + kRow * kCell + r;
            const uint32_t shown = machineMemory.frameBuffer[y * kFrameWidth + kPictureLeft + kColumn * kCell + x] & kRgb;
            EXPECT_EQ(shown, (bits & (0x80 >> x)) ? ink : backdrop) << "row " << r << " pixel " << x;
        }
    }
}

// sound.c: its raw bytes in order, psg_silence's four, then the tune as
// the BIOS plays it on tone channel 0, one byte per frame for the volume:
// C5 (period 0x077) for 5 frames fading along the BIOS's volume table, a
// 3-frame rest, C3 (period 0x1DE) for 4 frames, then silence.
void checkSound()
{
    const std::vector<uint8_t> sound = soundBytes();
    const std::vector<uint8_t> expected = {
        0x8E, 0x0F, 0x92, 0xE5, 0xF3,                    // psg_outb
        0xFF, 0xDF, 0xBF, 0x9F,                          // psg_silence: noise, tones 2, 1, 0
        0x87, 0x07, 0x90, 0x90, 0x91, 0x91, 0x92,        // C5
        0x80, 0x00, 0x9F, 0x9F, 0x9F,                    // rest
        0x8E, 0x1D, 0x90, 0x90, 0x91, 0x91,              // C3
        0x9F,                                            // end of the tune
    };
    ASSERT_GE(sound.size(), expected.size() + 4);
    // The BIOS's start-up silenced all four channels first.
    EXPECT_EQ(std::vector<uint8_t>(sound.begin(), sound.begin() + 4), (std::vector<uint8_t>{0xFF, 0xDF, 0xBF, 0x9F}));
    EXPECT_EQ(std::vector<uint8_t>(sound.begin() + 4, sound.end()), expected);

    // The generator's registers after it all: every channel silent, the
    // tune's last pitch still in tone 0, the noise as psg_outb set it.
    psgInit(kPsgClockHz, kSampleRate);
    for (uint8_t b : sound) psgApplyByte(b);
    for (int c = 0; c < kPsgChannels; ++c) EXPECT_EQ(psg.attenuation[c], 15) << "channel " << c;
    EXPECT_EQ(psg.tonePeriod[0], 0x1DE);
    EXPECT_EQ(psg.noiseControl, 0x05);
}

// irq.c: the handler counted as many interrupts as the BIOS counted
// frames, at least the 50 the program waited for.
void checkIrqCounts()
{
    EXPECT_GE(ram(kDetail), kIrqFrames);
    EXPECT_EQ(ram(kDetail), ram(kDetail + 1));
}

struct Cc65Case {
    const char* name;
    const char* program;              // tests/cc65 binary
    std::vector<Input> (*inputs)();   // what the player does, or null
    int frames;                       // frames to run after the inputs
    void (*check)();                  // what reached the hardware, or null
};

const Cc65Case kCases[] = {
    {"text lands in the name table, visible", "text", nullptr, 10, checkTextOnScreen},
    {"both joysticks, eight directions and two buttons", "joystick", joystickInputs, 5, nullptr},
    {"keys reach cgetc", "keys", keyInputs, 5, nullptr},
    {"psg_outb, psg_silence and the tune player", "sound", nullptr, 30, checkSound},
    {"IRQ2 handler every frame, registers kept", "irq", nullptr, 70, checkIrqCounts},
    {"8 KiB configuration", "pages8", nullptr, 120, nullptr},
    {"16 KiB configuration", "pages16", nullptr, 120, nullptr},
};

class Cc65Program : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override
    {
        harnessShutdown();
        reset();
    }
    static void reset()
    {
        keyMatrixRelease();
        pia = Pia{};
        quitRequested = 0;
        strictStart(false);
        std::lock_guard<std::mutex> guard(psgQueue.lock);
        psgQueue.count = 0;
    }

    // Powers the console up with the free BIOS and the cartridge; `strict`:
    // with the hardware-rules check on from the start.
    static bool boot(const std::string& cartridge, bool strict = false)
    {
        if (!harnessBoot(ModelCreatiVision, kBiosPath, kBiosAddress)) return false;
        settings.romPath = cartridge;
        if (loadCartridge(settings.romPath) == 0) return false;
        strictStart(strict);
        harnessRunFrames(kStartFrames);
        return true;
    }
};

TEST_F(Cc65Program, EachProgramGivesItsPassingVerdict)
{
    for (const Cc65Case& c : kCases) {
        SCOPED_TRACE(c.name);
        reset();
        ASSERT_TRUE(boot(kProgramDir + "/" + c.program + ".bin"));
        if (c.inputs != nullptr)
            for (const Input& input : c.inputs()) play(input);
        harnessRunFrames(c.frames);
        EXPECT_EQ(ram(kVerdict), kPass) << "failed step " << int(ram(kVerdict)) << ", saw "
                                        << testing::PrintToString(std::vector<uint8_t>(
                                               machineMemory.image + kDetail, machineMemory.image + kVerdict));
        if (c.check != nullptr) c.check();
        harnessShutdown();
    }
}

// Our C example, as a player meets it: its text, the tune at start, the
// joystick and the keys shown as they are used, a beep on fire 1.
TEST_F(Cc65Program, TheExampleShowsJoysticksAndKeysAndPlays)
{
    ASSERT_TRUE(boot(kExamplePath));
    harnessRunFrames(20);
    EXPECT_NE(screenRow(1).find("QUILLON C EXAMPLE"), std::string::npos) << screenRow(1);
    EXPECT_NE(screenRow(6).find("JOYSTICK 1: -"), std::string::npos) << screenRow(6);
    EXPECT_TRUE(containsRun(soundBytes(), {0x87, 0x07, 0x90})) << "the tune's first note, C5";

    applyHostEvent(keyEvent(SDLK_RIGHT), KeyLayoutConsole);
    applyHostEvent(keyEvent(SDLK_LCTRL), KeyLayoutConsole);
    harnessRunFrames(kHoldFrames);
    EXPECT_NE(screenRow(6).find("RIGHT FIRE1"), std::string::npos) << screenRow(6);
    EXPECT_TRUE(containsRun(soundBytes(), {0x80, 0x05, 0x90})) << "the beep, G5";
    applyHostEvent(releaseOf(keyEvent(SDLK_RIGHT)), KeyLayoutConsole);
    applyHostEvent(releaseOf(keyEvent(SDLK_LCTRL)), KeyLayoutConsole);
    harnessRunFrames(kHoldFrames);
    EXPECT_NE(screenRow(6).find("JOYSTICK 1: -"), std::string::npos) << screenRow(6);

    for (SDL_Keycode key : {SDLK_c, SDLK_SPACE, SDLK_6, SDLK_5}) play({keyEvent(key)});
    EXPECT_EQ(screenRow(12).substr(2, 4), "C 65");
}

// docs/bios.md's two commands, run as a user runs them on a program of
// their own (a copy of the example): cl65 builds a 4 KiB cartridge, and
// quillon starts it on the free BIOS, runs it without touching unmapped
// memory and ends cleanly when the desktop closes it. The cartridge it
// built shows the example's screen.
TEST(WritingAProgramInC, TheTwoDocumentedCommandsBuildAndRunIt)
{
    const std::string dir = makeTempDir("cc65-hello");
    writeFileBytes(dir + "/hello.c", readFileBytes(kExampleSource));
    ProcessOptions inDir;
    inDir.workingDirectory = dir;
    const ProcessResult built = runProcess({kCl65, "-t", "creativision", "-O", "-o", "hello.bin", "hello.c"}, inDir);
    ASSERT_EQ(built.exitStatus, 0) << built.err;
    EXPECT_EQ(readFileBytes(dir + "/hello.bin").size(), 4096u) << "cc65's own 4 KiB configuration";

    ProcessOptions run = inDir;
    run.environment = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    run.readyText = "ROM Loaded OK";
    run.terminateAfterMs = 1000;
    run.timeoutSeconds = 30;
    const ProcessResult ran =
        runProcess({QUILLON_BIN, "-b", std::string(QUILLON_BUILD_DIR) + "/bios/bioscv.rom", "-r", "hello.bin"}, run);
    EXPECT_TRUE(ran.terminateSent) << "quillon ended before it was closed:\n" << ran.out << ran.err;
    EXPECT_FALSE(ran.killed);
    EXPECT_EQ(ran.exitStatus, 0) << ran.err;
    EXPECT_EQ(ran.err.find("BR:"), std::string::npos) << ran.err;
    EXPECT_EQ(ran.err.find("BW:"), std::string::npos) << ran.err;

    ASSERT_TRUE(harnessBoot(ModelCreatiVision, kBiosPath, kBiosAddress));
    settings.romPath = dir + "/hello.bin";
    ASSERT_NE(loadCartridge(settings.romPath), 0);
    harnessRunFrames(kStartFrames + kHoldFrames);
    EXPECT_NE(screenRow(1).find("QUILLON C EXAMPLE"), std::string::npos) << screenRow(1);
    harnessShutdown();
    std::filesystem::remove_all(dir);
}

// --- The examples beyond text (roms/examples), with the check on ---------------------

const std::string kRoms = std::string(QUILLON_BUILD_DIR) + "/roms/";
const std::string kExamples = std::string(QUILLON_SOURCE_DIR) + "/roms/examples/";
// console.h: where cc65's header puts the sprite tables.
constexpr int kSpriteAttributes = 0x0800, kSpritePatterns = 0x0800;

void hold(const SDL_Event& event, int frames)
{
    applyHostEvent(event, KeyLayoutConsole);
    harnessRunFrames(frames);
    applyHostEvent(releaseOf(event), KeyLayoutConsole);
}

// The sound bytes so far, and none left for the next look.
std::vector<uint8_t> takeSoundBytes()
{
    std::vector<uint8_t> bytes = soundBytes();
    std::lock_guard<std::mutex> guard(psgQueue.lock);
    psgQueue.count = 0;
    return bytes;
}

std::vector<uint8_t> vramBytes(int address, int length)
{
    return std::vector<uint8_t>(vdp.vram + address, vdp.vram + address + length);
}

uint32_t picturePixel(int x, int y)
{
    return machineMemory.frameBuffer[(kPictureTop + y) * kFrameWidth + kPictureLeft + x] & kRgb;
}

// docs/homebrew.md's word on cc65's library: its clrscr clears the name
// table 9 cycles a byte with the display on, which --strict stops at; the
// start-up's glyph copy before it keeps the spacing.
TEST(StrictWithCc65, ClrscrWithTheDisplayOnBreaksTheSpacing)
{
    const ProcessResult r = runProcess({QUILLON_RUN_BIN, "--strict", "--labels", kRoms + "hello.lbl", kRoms + "hello.bin"});
    EXPECT_EQ(r.exitStatus, 7) << r.err;
    EXPECT_NE(r.err.find("two video memory accesses 9 cycles (4.5 us) apart; the chip needs 7.5 us while a graphics I "
                         "or II picture line is drawn"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(" (_clrscr+"), std::string::npos) << r.err;
}

// The C examples of roms/examples as an author meets them: graphics.c's
// tables and moving sprite, sound.c's tune and direct sound bytes, and
// selftest.c's verdict built and run with the commands its header gives.
// The graphics and sound examples run with the hardware-rules check on and
// break no rule.
TEST_F(Cc65Program, GraphicsTablesAndASpriteThatFollowsTheJoystick)
{
    ASSERT_TRUE(boot(kRoms + "graphics.bin", true));
    // The patterns, their colours and the name table, as graphics.c sets them.
    EXPECT_EQ(vramBytes(8 * 8, 8), (std::vector<uint8_t>{0xFF, 0x80, 0x80, 0x80, 0xFF, 0x08, 0x08, 0x08}));   // brick
    EXPECT_EQ(vramBytes(kSpritePatterns + 8 * 16, 8), (std::vector<uint8_t>{0x18, 0x18, 0x3C, 0x7E, 0xFF, 0xFF, 0x24, 0x66}));
    EXPECT_EQ(vramBytes(kColours, 3), (std::vector<uint8_t>{0x44, 0xF6, 0x3C}));
    EXPECT_EQ(vramBytes(kNames, kNamesPerRow), std::vector<uint8_t>(kNamesPerRow, 8));                  // bricks on top
    EXPECT_EQ(vramBytes(kNames + 10 * kNamesPerRow, kNamesPerRow), std::vector<uint8_t>(kNamesPerRow, 0));  // sky
    EXPECT_EQ(vramBytes(kNames + 21 * kNamesPerRow, 2 * kNamesPerRow), std::vector<uint8_t>(2 * kNamesPerRow, 16));  // grass
    EXPECT_EQ(vramBytes(kNames + 23 * kNamesPerRow, kNamesPerRow), std::vector<uint8_t>(kNamesPerRow, 8));  // bricks below
    EXPECT_EQ(vramBytes(kSpriteAttributes, 5), (std::vector<uint8_t>{91, 124, 16, 15, 0xD0}));

    // Right for 20 frames: 20 pixels; down for 10: 10 lines; fire 1: the
    // next colour, light yellow.
    hold(keyEvent(SDLK_RIGHT), 20);
    hold(keyEvent(SDLK_DOWN), 10);
    hold(keyEvent(SDLK_LCTRL), 2);
    harnessRunFrames(3);
    const std::vector<uint8_t> sprite = vramBytes(kSpriteAttributes, 4);
    EXPECT_EQ(sprite, (std::vector<uint8_t>{101, 144, 16, 11})) << testing::PrintToString(sprite);

    // On screen: the ship's widest row (row 4, all eight pixels) in light
    // yellow over the dark blue sky, and the bricks' red.
    const uint32_t yellow = vdp.palette[11] & kRgb, blue = vdp.palette[4] & kRgb, red = vdp.palette[6] & kRgb;
    for (int x = 0; x < 8; ++x) EXPECT_EQ(picturePixel(144 + x, 102 + 4), yellow) << x;
    EXPECT_EQ(picturePixel(143, 102 + 4), blue);
    EXPECT_EQ(picturePixel(1, 1), red);
    EXPECT_EQ(strictCheck.broken.rule, StrictRuleNone) << strictDescribe(strictCheck.broken);
}

TEST_F(Cc65Program, SoundThroughTheTunePlayerAndTheChipDirectly)
{
    ASSERT_TRUE(boot(kRoms + "sound.bin", true));
    harnessRunFrames(10);
    // The tune's first note, C5 (period 119 = 0x077) on channel 0, loudest.
    EXPECT_TRUE(containsRun(takeSoundBytes(), {0x87, 0x07, 0x90}));

    // Fire 2 (left SHIFT): A4, period 142 = 0x08E, on channel 1 at
    // attenuation 2; let go: channel 1 silent.
    applyHostEvent(keyEvent(SDLK_LSHIFT), KeyLayoutConsole);
    harnessRunFrames(3);
    EXPECT_TRUE(containsRun(takeSoundBytes(), {0xAE, 0x08, 0xB2}));
    applyHostEvent(releaseOf(keyEvent(SDLK_LSHIFT)), KeyLayoutConsole);
    harnessRunFrames(3);
    EXPECT_TRUE(containsRun(takeSoundBytes(), {0xBF}));

    // Up: white noise at full volume, one step quieter each frame to 15
    // (the noise channel's bytes, 111x xxxx, among the tune's).
    hold(keyEvent(SDLK_UP), 2);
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
