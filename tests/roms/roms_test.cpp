// The free BIOS and the demo cartridge, run on the emulated machine from
// reset: what the BIOS leaves in the video processor, video RAM and RAM, how
// keys travel from the key matrix into the RAM the BIOS documents, and what
// the demo shows and plays in answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/cpu6502.h"
#include "core/loader.h"
#include "core/machine.h"
#include "io/keymatrix.h"
#include "io/pia.h"
#include "machine_harness.h"
#include "process.h"
#include "sound/psg.h"
#include "video/messagebox.h"
#include "video/vdp.h"

namespace {

const std::string kBiosPath = std::string(QUILLON_BUILD_DIR) + "/bios/bioscv.rom";
const std::string kCartPath = std::string(QUILLON_BUILD_DIR) + "/roms/cart.bin";
const std::string kServicesPath = SERVICES_CART;   // tests/roms/services.s

constexpr uint16_t kBiosAddress = 0xF800;
constexpr int kBiosSize = 2048;
constexpr int kFontFirst = 0x20, kFontLast = 0x5A;   // the character set the BIOS loads
constexpr uint16_t kGlyphBase = 0xF700;              // the message box reads code c at 0xF700 + 8c

// BIOS RAM, as docs/bios.md lists it.
constexpr uint16_t kFrameCount = 0x08;
constexpr uint16_t kKeyRows = 0x0A;
constexpr uint16_t kVdpStatusCopy = 0x0E;
constexpr uint16_t kKey = 0x10;
constexpr uint16_t kJoy1Dir = 0x11;
constexpr uint16_t kJoy2Dir = 0x13;
constexpr uint16_t kJoy1 = 0x14;
constexpr uint16_t kJoy2 = 0x15;
constexpr uint16_t kJoy1Buttons = 0x16;
constexpr uint16_t kJoy2Buttons = 0x17;
constexpr uint16_t kVdpRegsCopy = 0x28;
constexpr uint8_t kJoyUp = 0x01, kJoyDown = 0x02, kJoyLeft = 0x04, kJoyRight = 0x08;
constexpr uint8_t kJoyFire1 = 0x10, kJoyFire2 = 0x20;
constexpr uint8_t kKeyHeld = 0x80;

// Video RAM layout set by the BIOS at reset.
constexpr int kPatterns = 0x0000;
constexpr int kNames = 0x1800;
constexpr int kSpriteAttributes = 0x1B00;
constexpr int kColours = 0x2000;

// Frames from reset until the cartridge (or the no-cartridge screen) runs:
// clearing 16 KiB of video RAM takes about five.
constexpr int kBootFrames = 12;

uint8_t ram(uint16_t address) { return machineMemory.image[address]; }
uint16_t frameCount() { return uint16_t(ram(kFrameCount) | ram(kFrameCount + 1) << 8); }

std::vector<uint8_t> biosBytes()
{
    const std::string bytes = readFileBytes(kBiosPath);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The text of name-table row `row` of a screen `width` names wide.
std::string nameRow(int row, int width = 32)
{
    const uint8_t* names = vdp.vram + vdp.nameTable + row * width;
    return std::string(names, names + width);
}

std::vector<uint8_t> queuedSoundBytes()
{
    std::lock_guard<std::mutex> guard(psgQueue.lock);
    return std::vector<uint8_t>(psgQueue.values, psgQueue.values + psgQueue.count);
}

bool containsRun(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& run)
{
    return std::search(bytes.begin(), bytes.end(), run.begin(), run.end()) != bytes.end();
}

// The bytes of `sequence` appear in this order, others may come between.
bool containsInOrder(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& sequence)
{
    auto at = bytes.begin();
    for (uint8_t b : sequence) {
        at = std::find(at, bytes.end(), b);
        if (at == bytes.end()) return false;
        ++at;
    }
    return true;
}

// Sprite i of the attribute table: Y, X, name, colour.
std::vector<uint8_t> sprite(int i)
{
    const uint8_t* entry = vdp.vram + vdp.spriteAttributeTable + 4 * i;
    return std::vector<uint8_t>(entry, entry + 4);
}

class BiosTest : public ::testing::Test {
protected:
    // Powers the console up with the free BIOS and, if asked, the demo
    // cartridge loaded by the real loader, then runs it past the reset.
    // `atPowerOn` runs on the fresh machine before its first frame (keys
    // held down from the start, say).
    void boot(bool withCartridge, const std::string& cartridge = kCartPath,
              const std::function<void()>& atPowerOn = {})
    {
        ASSERT_TRUE(harnessBoot(ModelCreatiVision, kBiosPath, kBiosAddress));
        if (atPowerOn) atPowerOn();
        if (withCartridge) {
            settings.romPath = cartridge;
            ASSERT_NE(loadCartridge(settings.romPath), 0);
        } else {
            cartridgeMapClear();
        }
        harnessRunFrames(kBootFrames);
    }

    void TearDown() override
    {
        harnessShutdown();
        keyMatrixRelease();
        quitRequested = 0;
    }

    // Holds keys (row index, bits pulled low) for `frames` frames, then lets go.
    void press(int row, uint8_t bits, int frames)
    {
        keyMatrix.rows[row] &= uint8_t(~bits);
        harnessRunFrames(frames);
        keyMatrix.rows[row] |= bits;
        harnessRunFrames(frames);
    }
};

// The glyph of code c in the ROM, where the message box looks for it.
std::vector<uint8_t> romGlyph(const std::vector<uint8_t>& bios, int code)
{
    const auto start = bios.begin() + (kGlyphBase + 8 * code - kBiosAddress);
    return std::vector<uint8_t>(start, start + 8);
}

// The public entry points sit at their fixed addresses between the glyphs
// the message box reads; the vectors and the service table lead into code,
// never into a glyph.
TEST(BiosImage, EntryPointsAndGlyphsShareTheSlotAtTheirFixedAddresses)
{
    const std::vector<uint8_t> bios = biosBytes();
    ASSERT_EQ(bios.size(), size_t(kBiosSize));
    auto byte = [&](uint16_t address) { return bios[address - kBiosAddress]; };
    auto word = [&](uint16_t address) { return uint16_t(byte(address) | byte(address + 1) << 8); };
    auto inGlyphs = [](uint16_t address) {
        return address < 0xF808 || (address >= 0xF880 && address < 0xF9D8);
    };
    for (uint16_t vector : {0xFFFA, 0xFFFC, 0xFFFE}) {
        SCOPED_TRACE(vector);
        EXPECT_GE(word(vector), kBiosAddress);
        EXPECT_FALSE(inGlyphs(word(vector)));
    }
    // Ten services, each a JMP into the code at its fixed address.
    for (uint16_t entry = 0xFFC0; entry <= 0xFFDB; entry += 3) {
        SCOPED_TRACE(entry);
        EXPECT_EQ(byte(entry), 0x4C);
        EXPECT_GE(word(entry + 1), kBiosAddress);
        EXPECT_FALSE(inGlyphs(word(entry + 1)));
    }
    // The end of every interrupt: Y, X and A back in the reverse order of
    // the IRQ entry's pushes, then RTI.
    const auto irqReturn = bios.begin() + (0xFF52 - kBiosAddress);
    EXPECT_EQ(std::vector<uint8_t>(irqReturn, irqReturn + 6), (std::vector<uint8_t>{0x68, 0xA8, 0x68, 0xAA, 0x68, 0x40}));
    // The volume table decays: attenuations 0-15 that never get louder.
    EXPECT_EQ(byte(0xFCD5), 0) << "a note starts at full volume";
    for (uint16_t a = 0xFCD5; a < 0xFCD5 + 15; ++a) {
        EXPECT_LE(byte(a), byte(a + 1)) << std::hex << a;
        EXPECT_LE(byte(a + 1), 15) << std::hex << a;
    }
    // A blank space, and distinct glyphs for the digits and the capitals.
    EXPECT_EQ(romGlyph(bios, ' '), std::vector<uint8_t>(8, 0));
    for (int c = '0'; c <= 'Z'; ++c) {
        SCOPED_TRACE(std::string(1, char(c)));
        const std::vector<uint8_t> glyph = romGlyph(bios, c);
        EXPECT_NE(glyph, std::vector<uint8_t>(8, 0));
        for (int k = '0'; k < c; ++k) EXPECT_NE(glyph, romGlyph(bios, k)) << "same as " << char(k);
    }
}

// The emulator's error box reads glyphs at 0xF700 + 8 * code from the image;
// drawn from our BIOS, its letters must look like these.
TEST(BiosFont, MessageBoxDrawsOurGlyphsTheRightWayRound)
{
    struct Case { char c; const char* rows[8]; };
    const Case cases[] = {
        {'E', {".#####..", ".#......", ".#......", ".####...", ".#......", ".#......", ".#####..", "........"}},
        {'L', {".#......", ".#......", ".#......", ".#......", ".#......", ".#......", ".#####..", "........"}},
        {'7', {".#####..", ".....#..", "....#...", "...#....", "..#.....", "..#.....", "..#.....", "........"}},
        {'F', {".#####..", ".#......", ".#......", ".####...", ".#......", ".#......", ".#......", "........"}},
        {'?', {"..###...", ".#...#..", ".....#..", "....#...", "...#....", "........", "...#....", "........"}},
        // The first and last of the capitals and digits, next to the start-up
        // code and the code after them.
        {'A', {"...#....", "..#.#...", ".#...#..", ".#...#..", ".#####..", ".#...#..", ".#...#..", "........"}},
        {'Z', {".#####..", ".....#..", "....#...", "...#....", "..#.....", ".#......", ".#####..", "........"}},
        {'0', {"..###...", ".#...#..", ".#..##..", ".#.#.#..", ".##..#..", ".#...#..", "..###...", "........"}},
        {' ', {"........", "........", "........", "........", "........", "........", "........", "........"}},
    };
    ASSERT_TRUE(harnessBoot(ModelCreatiVision, kBiosPath, kBiosAddress));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.c));
        std::fill(machineMemory.frameBuffer, machineMemory.frameBuffer + kFrameWidth * kFrameHeight, 0u);
        const char text[2] = {c.c, 0};
        const char* lines[1] = {text};
        showMessageBox(lines, 1);
        // One 1-character line: the box is 24 x 12 pixels from column 127,
        // row 98; the glyph sits at column 135, row 100.
        for (int r = 0; r < 8; ++r) {
            std::string drawn;
            for (int x = 0; x < 8; ++x)
                drawn += machineMemory.frameBuffer[(100 + r) * kFrameWidth + 135 + x] == 0xFEFEFE ? '#' : '.';
            EXPECT_EQ(drawn, c.rows[r]) << "row " << r;
        }
    }
    quitRequested = 0;
    harnessShutdown();
}

TEST_F(BiosTest, WithoutCartridgeShowsItsOwnScreenInGraphics1)
{
    boot(false);
    const uint8_t expected[8] = {0x00, 0xE0, 0x06, 0x80, 0x00, 0x36, 0x07, 0xF4};
    for (int r = 0; r < 8; ++r) {
        EXPECT_EQ(vdp.registers[r], expected[r]) << "R" << r;
        EXPECT_EQ(ram(kVdpRegsCopy + r), expected[r]) << "copy of R" << r;
    }
    EXPECT_EQ(vdp.screenMode, 1) << "graphics 1";
    EXPECT_EQ(vdp.nameTable, uint32_t(kNames));
    EXPECT_EQ(vdp.patternTable, uint32_t(kPatterns));

    // The character set sits at the patterns of its own codes, nothing
    // above it; the message box's glyphs in the ROM are the same pictures.
    const std::vector<uint8_t> bios = biosBytes();
    for (int c : {int(' '), int('0'), int('9'), int('?'), int('A'), int('Z')}) {
        SCOPED_TRACE(std::string(1, char(c)));
        EXPECT_TRUE(std::equal(vdp.vram + kPatterns + 8 * c, vdp.vram + kPatterns + 8 * c + 8, romGlyph(bios, c).begin()));
    }
    EXPECT_TRUE(std::all_of(vdp.vram + kPatterns + 8 * (kFontLast + 1), vdp.vram + kPatterns + 0x800,
                            [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(vdp.vram + kColours, vdp.vram + kColours + 32, [](uint8_t k) { return k == 0xF0; }));
    EXPECT_EQ(vdp.vram[kSpriteAttributes], 0xD0) << "empty sprite list";

    EXPECT_EQ(nameRow(11), "          NO CARTRIDGE          ");
    EXPECT_NE(nameRow(8).find("QUILLON FREE BIOS"), std::string::npos);
    EXPECT_NE(nameRow(14).find("INSERT A CARTRIDGE"), std::string::npos);
    EXPECT_EQ(nameRow(0), std::string(32, ' '));
}

// The character sets on screen: the one the BIOS loads, $20-$5A, and the
// demo's own whole set $20-$7F (font.s, lower case too). A blank space and
// distinct glyphs that keep to the pixel columns the 40-column text mode
// shows (bit 7 the gap before the glyph, bits 1-0 never shown).
TEST_F(BiosTest, CharacterSetsAreDistinctAndFitTheTextModeColumns)
{
    struct Case { const char* name; bool demo; int last; };
    const Case cases[] = {
        {"the BIOS's, on its own screen", false, kFontLast},
        {"the demo's, on its title screen", true, 0x7F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boot(c.demo);
        std::vector<std::vector<uint8_t>> glyphs;
        for (int code = kFontFirst; code <= c.last; ++code)
            glyphs.emplace_back(vdp.vram + kPatterns + 8 * code, vdp.vram + kPatterns + 8 * code + 8);
        for (size_t i = 0; i < glyphs.size(); ++i) {
            SCOPED_TRACE(char(i + kFontFirst));
            uint8_t used = 0;
            for (uint8_t row : glyphs[i]) used |= row;
            EXPECT_EQ(used & 0x83, 0);
            if (i == 0) EXPECT_EQ(used, 0) << "space must be blank";
            else EXPECT_NE(used, 0) << "printable character without pixels";
            for (size_t k = 0; k < i; ++k) EXPECT_NE(glyphs[i], glyphs[k]) << "same glyph as " << char(k + kFontFirst);
        }
        harnessShutdown();
    }
}

// Every capital and every digit of an error message comes out of the
// message box as the same picture the BIOS shows on its own screen: the
// glyphs the box reads at 0xF700 + 8 * code are real glyphs, not the code
// that shares the ROM with them.
TEST_F(BiosTest, MessageBoxDrawsEveryCapitalAndDigitAsTheScreenShowsIt)
{
    boot(false);
    const char* lines[2] = {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "0123456789"};
    std::fill(machineMemory.frameBuffer, machineMemory.frameBuffer + kFrameWidth * kFrameHeight, 0u);
    showMessageBox(lines, 2);
    constexpr uint32_t kInk = 0xFEFEFE;
    const int top = (kFrameHeight - (8 * 2 + 4)) / 2 + 2;   // the box's text rows
    for (int k = 0; k < 2; ++k) {
        const std::string line = lines[k];
        const int left = (kFrameWidth - 8 * int(line.size())) / 2;
        for (size_t j = 0; j < line.size(); ++j) {
            SCOPED_TRACE(std::string(1, line[j]));
            const uint8_t* pattern = vdp.vram + kPatterns + 8 * uint8_t(line[j]);
            for (int r = 0; r < 8; ++r) {
                uint8_t drawn = 0;
                for (int x = 0; x < 8; ++x)
                    if (machineMemory.frameBuffer[(top + 8 * k + r) * kFrameWidth + left + 8 * int(j) + x] == kInk)
                        drawn |= uint8_t(0x80 >> x);
                EXPECT_EQ(drawn, pattern[r]) << "row " << r;
            }
        }
    }
    quitRequested = 0;
}

TEST_F(BiosTest, FrameInterruptReadsTheStatusAndCountsEveryFrame)
{
    boot(false);
    const uint16_t before = frameCount();
    harnessRunFrames(50);
    const int counted = uint16_t(frameCount() - before);
    // The harness ends its run at a frame end before that frame's interrupt,
    // so a run of 50 frames delivers 49 or 50 of them.
    EXPECT_GE(counted, 49);
    EXPECT_LE(counted, 50);
    // The handler kept the status byte it read: the frame flag was set.
    EXPECT_EQ(ram(kVdpStatusCopy) & 0x80, 0x80);
}

TEST_F(BiosTest, KeyMatrixRowsReachTheBiosRam)
{
    boot(false);
    // Each line the matrix closes, with the controller bits, direction
    // code, button byte and key code the BIOS makes of it.
    struct Case { int row; uint8_t bits; uint8_t joy1; uint8_t joy2; uint8_t dir1; uint8_t dir2;
                  uint8_t buttons1; uint8_t buttons2; char key; };
    const Case cases[] = {
        {kRowFE, 0x08, kJoyUp, 0, 0x49, 0, 0, 0, 0},
        {kRowFE, 0x02, kJoyDown, 0, 0x41, 0, 0, 0, 0},
        {kRowFE, 0x20, kJoyLeft, 0, 0x4D, 0, 0, 0, 0},
        {kRowFE, 0x04, kJoyRight, 0, 0x45, 0, 0, 0, 0},
        {kRowFE, 0x80, kJoyFire1, 0, 0, 0, 0x11, 0, 0},
        {kRowFD, 0x80, kJoyFire2, 0, 0, 0, 0x22, 0, 0},
        {kRowFE, 0x0C, kJoyUp | kJoyRight, 0, 0x47, 0, 0, 0, '1'},   // the key "1" closes both lines
        {kRowFE, 0x22, kJoyDown | kJoyLeft, 0, 0x4F, 0, 0, 0, 0},
        {kRowFB, 0x08, 0, kJoyUp, 0, 0x49, 0, 0, 0},
        {kRowFB, 0x02, 0, kJoyDown, 0, 0x41, 0, 0, 0},
        {kRowFB, 0x20, 0, kJoyLeft, 0, 0x4D, 0, 0, 0},
        {kRowFB, 0x04, 0, kJoyRight, 0, 0x45, 0, 0, 0},
        {kRowF7, 0x80, 0, kJoyFire1, 0, 0, 0, 0x44, 0},
        {kRowFB, 0x80, 0, kJoyFire2, 0, 0, 0, 0x88, 0},
        {kRowFB, 0x0C, 0, kJoyUp | kJoyRight, 0, 0x47, 0, 0, ' '},  // the space bar
        {kRowFD, 0x03, 0, 0, 0, 0, 0, 0, 'F'},                        // a key alone
        {kRowFD, 0x60, 0, 0, 0, 0, 0, 0, '3'},
        {kRowF7, 0x09, 0, 0, 0, 0, 0, 0, '\r'},
        {kRowF7, 0x60, 0, 0, 0, 0, 0, 0, '.'},
        {kRowFD, 0x07, 0, 0, 0, 0, 0, 0, 0},                          // three lines: no key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " bits " << int(c.bits));
        keyMatrix.rows[c.row] = uint8_t(kKeyReleased & ~c.bits);
        harnessRunFrames(3);
        for (int r = 0; r < 4; ++r) EXPECT_EQ(ram(kKeyRows + r), keyMatrix.rows[kRowFE + r]) << "row " << r;
        EXPECT_EQ(ram(kJoy1), c.joy1);
        EXPECT_EQ(ram(kJoy2), c.joy2);
        EXPECT_EQ(ram(kJoy1Dir), c.dir1);
        EXPECT_EQ(ram(kJoy2Dir), c.dir2);
        EXPECT_EQ(ram(kJoy1Buttons), c.buttons1);
        EXPECT_EQ(ram(kJoy2Buttons), c.buttons2);
        EXPECT_EQ(ram(kKey), c.key ? (kKeyHeld | uint8_t(c.key)) : 0);
        keyMatrix.rows[c.row] = kKeyReleased;
        harnessRunFrames(3);
        EXPECT_EQ(ram(kJoy1), 0);
        EXPECT_EQ(ram(kJoy2), 0);
        EXPECT_EQ(ram(kJoy1Dir), 0);
        EXPECT_EQ(ram(kKey), 0) << "released";
    }
}

TEST_F(BiosTest, StartsTheDemoCartridgeOnItsTitleScreen)
{
    boot(true);
    harnessRunFrames(20);
    EXPECT_EQ(vdp.screenMode, 1) << "graphics 1";
    EXPECT_EQ(vdp.registers[1], 0xE2) << "display on, 16 x 16 sprites";
    EXPECT_NE(nameRow(3).find("QUILLON DEMO CARTRIDGE"), std::string::npos) << nameRow(3);
    EXPECT_NE(nameRow(5).find("Running on the free BIOS."), std::string::npos) << nameRow(5);

    // Two ships and six balls, then the end of the list.
    EXPECT_EQ(vdp.vram[vdp.spriteAttributeTable + 4 * 8], 0xD0);
    EXPECT_EQ(sprite(0)[1], 64);
    EXPECT_EQ(sprite(1)[1], 176);

    const uint16_t before = frameCount();
    harnessRunFrames(20);
    EXPECT_GE(uint16_t(frameCount() - before), 19);
}

TEST_F(BiosTest, ResetSilencesAllFourChannelsAndTheTuneReachesTheSoundQueue)
{
    boot(true);
    harnessRunFrames(40);
    const std::vector<uint8_t> sound = queuedSoundBytes();
    ASSERT_GE(sound.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(sound.begin(), sound.begin() + 4), (std::vector<uint8_t>{0xFF, 0xDF, 0xBF, 0x9F}))
        << "reset first silences noise and tones 2, 1, 0";
    // The first note, C5 (period 119 = 0x077) on channel 0 at attenuation 3:
    // latch with the low four bits, the upper six bits, then the attenuation.
    EXPECT_TRUE(containsRun(sound, {0x87, 0x07, 0x93}));
    // The bass, C3 (period 478 = 0x1DE) on channel 1 at attenuation 5.
    EXPECT_TRUE(containsRun(sound, {0xAE, 0x1D, 0xB5}));
    // Notes have a length: the BIOS silences channel 0 when its timer runs
    // out, besides the silence at reset.
    EXPECT_GE(std::count(sound.begin(), sound.end(), uint8_t(0x9F)), 2);
}

TEST_F(BiosTest, ControllersSteerTheShips)
{
    boot(true);
    const std::vector<uint8_t> start0 = sprite(0), start1 = sprite(1);
    const uint16_t pressedAt = frameCount();
    keyMatrix.rows[kRowFE] &= uint8_t(~0x04);   // player 1 right
    keyMatrix.rows[kRowFB] &= uint8_t(~0x08);   // player 2 up
    harnessRunFrames(11);
    const int heldFrames = uint16_t(frameCount() - pressedAt);
    keyMatrixRelease();
    harnessRunFrames(5);
    // Two pixels for every frame the BIOS saw the controls held.
    ASSERT_GE(heldFrames, 10);
    EXPECT_EQ(sprite(0)[1], start0[1] + 2 * heldFrames);
    EXPECT_EQ(sprite(0)[0], start0[0]);
    EXPECT_EQ(sprite(1)[0], start1[0] - 2 * heldFrames);
    EXPECT_EQ(sprite(1)[1], start1[1]);
}

TEST_F(BiosTest, FireOneRecoloursTheShipOncePerPressAndFiresNoise)
{
    boot(true);
    const uint8_t colour0 = sprite(0)[3];
    press(kRowFE, 0x80, 10);
    const uint8_t colour1 = sprite(0)[3];
    EXPECT_NE(colour1, colour0);
    harnessRunFrames(10);
    EXPECT_EQ(sprite(0)[3], colour1) << "a held or released button changes nothing more";
    press(kRowFE, 0x80, 10);
    EXPECT_NE(sprite(0)[3], colour1);
    EXPECT_NE(sprite(0)[3], colour0);

    const std::vector<uint8_t> sound = queuedSoundBytes();
    EXPECT_TRUE(containsRun(sound, {0xE4, 0xF0})) << "white noise at full volume";
    EXPECT_TRUE(containsInOrder(sound, {0xE4, 0xF0, 0xF1, 0xF2, 0xFF})) << "then fading out";
}

TEST_F(BiosTest, FireTwoStepsThroughGraphics2TextModeAndBack)
{
    boot(true);
    press(kRowFD, 0x80, 40);
    EXPECT_EQ(vdp.screenMode, 2) << "graphics 2";
    EXPECT_EQ(vdp.registers[0], 0x02);
    // Each third of the screen names its 256 tiles in order.
    for (int i = 0; i < 768; ++i) ASSERT_EQ(vdp.vram[vdp.nameTable + i], uint8_t(i)) << i;
    // "GRAPHICS 2" at tile row 2, column 11: the 'G' glyph copied into the
    // picture, white on black.
    const std::vector<uint8_t> glyphG = romGlyph(biosBytes(), 'G');
    const int tile = 2 * 256 + 11 * 8;
    EXPECT_TRUE(std::equal(glyphG.begin(), glyphG.end(), vdp.vram + tile));
    EXPECT_EQ(vdp.vram[0x2000 + tile], 0xF1);

    press(kRowFD, 0x80, 40);
    EXPECT_EQ(vdp.screenMode, 0) << "text mode";
    EXPECT_NE(nameRow(1, 40).find("QUILLON DEMO - 40 COLUMN TEXT MODE"), std::string::npos) << nameRow(1, 40);
    EXPECT_EQ(nameRow(17, 40).substr(2, 6), "FRAME ");
    // The read-out follows the controllers: player 2 holding down.
    keyMatrix.rows[kRowFB] &= uint8_t(~0x02);
    harnessRunFrames(4);
    EXPECT_NE(nameRow(19, 40).find("PLAYER 2  JOY 02"), std::string::npos) << nameRow(19, 40);
    keyMatrixRelease();

    press(kRowFD, 0x80, 40);
    EXPECT_EQ(vdp.screenMode, 1);
    EXPECT_NE(nameRow(3).find("QUILLON DEMO CARTRIDGE"), std::string::npos);
}

TEST_F(BiosTest, ResetKeyRestartsTheCartridgeFromAnyScreen)
{
    boot(true);
    press(kRowFD, 0x80, 40);
    ASSERT_EQ(vdp.screenMode, 2);
    cpuInterrupt(cpu, HookNmi);   // what the hook does for the reset key
    harnessRunFrames(kBootFrames + 20);
    EXPECT_EQ(vdp.screenMode, 1);
    EXPECT_EQ(vdp.registers[0], 0x00);
    EXPECT_NE(nameRow(3).find("QUILLON DEMO CARTRIDGE"), std::string::npos);
    EXPECT_LT(frameCount(), 40) << "RAM was cleared, the frame count started again";
}

// A cartridge that calls each service once with known arguments and keeps
// what it sees at 0x0300; 0x03FF = 0xA5 once it has called them all.
TEST_F(BiosTest, EveryServiceDoesWhatTheDocumentationSays)
{
    boot(true, kServicesPath, [] {
        keyMatrix.rows[kRowFE] = 0xFB;   // player 1 right
        keyMatrix.rows[kRowFB] = 0x7F;   // player 2 fire 2
    });
    harnessRunFrames(30);
    ASSERT_EQ(ram(0x03FF), 0xA5) << "the program did not get through its calls";
    const uint8_t* v = vdp.vram;

    // BiosWriteReg: register and its copy written; A, X, Y kept.
    EXPECT_EQ(vdp.registers[3], 0x5A);
    EXPECT_EQ(ram(kVdpRegsCopy + 3), 0x5A);
    EXPECT_EQ(ram(0x300), 0x5A);
    EXPECT_EQ(ram(0x301), 3);
    EXPECT_EQ(ram(0x302), 0x77);
    // BiosFillVram: two bytes; BiosCopyToVram with length 0: nothing.
    EXPECT_EQ(v[0x3200], 0xEE);
    EXPECT_EQ(v[0x3201], 0xEE);
    EXPECT_EQ(v[0x3202], 0x00);
    // BiosCopyToVram: a whole page and a tail, arguments left as they were.
    for (int i = 0; i < 300; ++i) ASSERT_EQ(v[0x3000 + i], uint8_t(i * 3 + 1)) << i;
    EXPECT_EQ(v[0x3000 + 300], 0x00);
    EXPECT_EQ(ram(0x305), 0x00);
    EXPECT_EQ(ram(0x306), 0x30);
    EXPECT_EQ(ram(0x307), 300 & 0xFF);
    EXPECT_EQ(ram(0x308), 300 >> 8);
    // BiosVramWriteAddress: the program's own byte landed there.
    EXPECT_EQ(v[0x3300], 0xA5);
    // BiosPrint: 32 names to a row in graphics 1, 40 in text mode.
    EXPECT_EQ(std::string(v + kNames + 23 * 32 + 27, v + kNames + 23 * 32 + 32), "HELLO");
    EXPECT_EQ(std::string(v + kNames + 40 + 39, v + kNames + 40 + 43), "TEXT");
    // BiosReadControllers scanned with interrupts masked.
    EXPECT_EQ(ram(0x310), kJoyRight);
    EXPECT_EQ(ram(0x311), kJoyFire2);
    // BiosPlayTone kept X and Y; BiosWaitFrame: one frame per call.
    EXPECT_EQ(ram(0x312), 2);
    EXPECT_EQ(ram(0x313), 3);
    EXPECT_EQ(ram(0x314), 5);

    // Sound: the tone (channel 2, period 0x3FF, attenuation 4), its timer
    // silencing it three frames later, the raw byte, then all four off.
    const std::vector<uint8_t> sound = queuedSoundBytes();
    EXPECT_TRUE(containsRun(sound, {0xCF, 0x3F, 0xD4}));
    EXPECT_TRUE(containsInOrder(sound, {0xCF, 0x3F, 0xD4, 0xDF, 0xE5, 0xFF, 0xDF, 0xBF, 0x9F}));
    ASSERT_GE(sound.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(sound.end() - 4, sound.end()), (std::vector<uint8_t>{0xFF, 0xDF, 0xBF, 0x9F}));
    // The tone's timer counted its three frames down, one per frame.
    EXPECT_EQ(std::vector<uint8_t>(machineMemory.image + 0x318, machineMemory.image + 0x31D),
              (std::vector<uint8_t>{2, 1, 0, 0, 0}));
}

}  // namespace
