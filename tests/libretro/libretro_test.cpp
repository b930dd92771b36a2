// The libretro core through a small frontend of our own (frontend.h) that
// loads quillon_libretro.so with dlopen, as RetroArch does: the two
// RetroPads reach a cc65 program's joy_read and the keyboard its cgetc;
// the picture is quillon-run's for the same frame and the sound one frame's
// worth per run; save, load and replay give the same frames; no content
// shows the BIOS's own screen; refused content and missing BIOS files give
// false with a reason in the log; the options, the memory the frontend
// reads, and the reset key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/bus.h"
#include "core/loader.h"
#include "core/machine.h"
#include "frontend.h"
#include "png_picture.h"
#include "process.h"

namespace {

const std::string kCore = QUILLON_LIBRETRO_CORE;
const std::string kBuild = QUILLON_BUILD_DIR;
const std::string kFreeBios = kBuild + "/bios/bioscv.rom";
const std::string kDemo = kBuild + "/roms/cart.bin";
const std::string kQuillonRun = kBuild + "/quillon-run";
const std::string kJoystickProgram = CC65_PROGRAM_DIR "/joystick.bin";
const std::string kKeysProgram = CC65_PROGRAM_DIR "/keys.bin";

constexpr int kWidth = 278, kHeight = 208;
constexpr int kSamplesPerRun = 882;            // 44,100 Hz at 50 frames per second
constexpr uint16_t kVerdict = 0x03FF;          // tests/cc65/verdict.h
constexpr uint8_t kPass = 0xA5;
constexpr uint16_t kBiosFrames = 0x08;         // the free BIOS's frame count, low byte
constexpr int kStartFrames = 10;               // BIOS start-up and cc65's own
constexpr int kHoldFrames = 4;                 // an input held, then released as long
constexpr int kConsoleRam = 0x400;
constexpr int kVideoRam = 0x4000;

// Each test gets the core loaded afresh, with empty system and save
// directories of its own.
class LibretroCore : public ::testing::Test {
protected:
    void SetUp() override
    {
        frontend = Frontend{};
        directory = makeTempDir("libretro");
        frontend.systemDirectory = directory + "/system";
        frontend.saveDirectory = directory + "/saves";
        std::filesystem::create_directories(frontend.systemDirectory);
        std::filesystem::create_directories(frontend.saveDirectory);
    }
    void TearDown() override
    {
        frontendClose();
        std::filesystem::remove_all(directory);
    }
    void open()
    {
        std::string error;
        ASSERT_TRUE(frontendOpen(kCore, error)) << error;
    }
    uint8_t ram(uint16_t address) const
    {
        return static_cast<const uint8_t*>(frontend.core.getMemoryData(RETRO_MEMORY_SYSTEM_RAM))[address];
    }
    void systemFile(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        writeFileBytes(frontend.systemDirectory + "/" + name, std::string(bytes.begin(), bytes.end()));
    }
    std::string directory;
};

// --- Input --------------------------------------------------------------------------

// joystick.c's order for each pad: N, NE, E, SE, S, SW, W, NW, fire 1, fire 2.
std::vector<uint16_t> padInputs()
{
    auto b = [](unsigned id) { return static_cast<uint16_t>(1u << id); };
    const uint16_t up = b(RETRO_DEVICE_ID_JOYPAD_UP), down = b(RETRO_DEVICE_ID_JOYPAD_DOWN);
    const uint16_t left = b(RETRO_DEVICE_ID_JOYPAD_LEFT), right = b(RETRO_DEVICE_ID_JOYPAD_RIGHT);
    return {up, uint16_t(up | right), right, uint16_t(down | right), down, uint16_t(down | left), left,
            uint16_t(up | left), b(RETRO_DEVICE_ID_JOYPAD_B), b(RETRO_DEVICE_ID_JOYPAD_A)};
}

TEST_F(LibretroCore, BothRetroPadsReachJoyRead)
{
    open();
    ASSERT_TRUE(frontendLoad(kJoystickProgram)) << frontend.log;
    frontendRun(kStartFrames);
    for (unsigned pad = 0; pad < 2; ++pad) {
        for (uint16_t buttons : padInputs()) {
            frontend.pads[pad] = buttons;
            frontendRun(kHoldFrames);
            frontend.pads[pad] = 0;
            frontendRun(kHoldFrames);
        }
    }
    EXPECT_EQ(ram(kVerdict), kPass) << "failed step " << int(ram(kVerdict)) << ", joy_read gave " << int(ram(0x3F1));
}

TEST_F(LibretroCore, TypedKeysReachCgetc)
{
    open();
    ASSERT_TRUE(frontendLoad(kKeysProgram)) << frontend.log;
    ASSERT_NE(frontend.keyboard, nullptr);
    frontendRun(kStartFrames);
    // keys.c waits for "QUILLON 1987-.", backspace, return.
    for (unsigned key : {unsigned(RETROK_q), unsigned(RETROK_u), unsigned(RETROK_i), unsigned(RETROK_l),
                         unsigned(RETROK_l), unsigned(RETROK_o), unsigned(RETROK_n), unsigned(RETROK_SPACE),
                         unsigned(RETROK_1), unsigned(RETROK_9), unsigned(RETROK_8), unsigned(RETROK_7),
                         unsigned(RETROK_MINUS), unsigned(RETROK_PERIOD), unsigned(RETROK_BACKSPACE),
                         unsigned(RETROK_RETURN)}) {
        frontendKey(key, true);
        frontendRun(kHoldFrames);
        frontendKey(key, false);
        frontendRun(kHoldFrames);
    }
    EXPECT_EQ(ram(kVerdict), kPass) << "failed at character " << int(ram(kVerdict));
}

// --- Picture and sound --------------------------------------------------------------

TEST_F(LibretroCore, AnnouncesItsPictureSoundAndFormat)
{
    open();
    retro_system_info system{};
    frontend.core.getSystemInfo(&system);
    EXPECT_STREQ(system.library_name, "Quillon");
    EXPECT_STREQ(system.valid_extensions, "bin|rom");
    EXPECT_FALSE(system.need_fullpath);
    EXPECT_TRUE(frontend.noGameSupported);

    ASSERT_TRUE(frontendLoad(kDemo));
    EXPECT_EQ(frontend.pixelFormat, RETRO_PIXEL_FORMAT_XRGB8888);
    retro_system_av_info av{};
    frontend.core.getSystemAvInfo(&av);
    EXPECT_EQ(av.geometry.base_width, unsigned(kWidth));
    EXPECT_EQ(av.geometry.base_height, unsigned(kHeight));
    EXPECT_FLOAT_EQ(av.geometry.aspect_ratio, 4.0f / 3.0f);
    EXPECT_DOUBLE_EQ(av.timing.fps, 50.0);
    EXPECT_DOUBLE_EQ(av.timing.sample_rate, 44100.0);

    // Both pads described, each line once.
    std::set<std::pair<unsigned, unsigned>> described;
    for (const retro_input_descriptor& d : frontend.inputDescriptors) {
        EXPECT_EQ(d.device, unsigned(RETRO_DEVICE_JOYPAD));
        EXPECT_TRUE(described.insert({d.port, d.id}).second) << "port " << d.port << " id " << d.id;
    }
    EXPECT_EQ(described.size(), 12u);
    EXPECT_EQ(std::count(frontend.inputDescriptorNames.begin(), frontend.inputDescriptorNames.end(), "Fire 1"), 2);

    // The core needs no SDL: no library of it among the ones it names.
    const std::vector<uint8_t> core = frontendReadFile(kCore);
    const std::string sdl = "libSDL";
    EXPECT_TRUE(std::search(core.begin(), core.end(), sdl.begin(), sdl.end()) == core.end());
}

// The picture after N runs is quillon-run's after N frames, pixel for
// pixel, border included.
TEST_F(LibretroCore, PictureIsQuillonRunsForTheSameFrame)
{
    open();
    ASSERT_TRUE(frontendLoad(kDemo));
    int shown = 0;
    for (int frames : {1, 60, 250}) {
        SCOPED_TRACE("frame " + std::to_string(frames));
        frontendRun(frames - shown);
        shown = frames;
        ASSERT_EQ(frontend.width, unsigned(kWidth));
        ASSERT_EQ(frontend.height, unsigned(kHeight));
        EXPECT_EQ(frontend.pitch, size_t(kWidth) * 4);

        const std::string png = directory + "/frame.png";
        const ProcessResult run = runProcess({kQuillonRun, "--frames", std::to_string(frames), "--png", png, kDemo});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        PngPicture expected;
        std::string error;
        ASSERT_TRUE(readPngPicture(png, expected, error)) << error;
        ASSERT_EQ(expected.pixels.size(), frontend.picture.size());
        const auto mismatch = std::mismatch(frontend.picture.begin(), frontend.picture.end(), expected.pixels.begin());
        EXPECT_TRUE(mismatch.first == frontend.picture.end())
            << "first different pixel " << (mismatch.first - frontend.picture.begin());
    }
    // The demo moves: the frames compared were not all one picture.
    EXPECT_GT(std::set<uint32_t>(frontend.picture.begin(), frontend.picture.end()).size(), 2u);
}

// Exactly one frame's worth of sound per run, through the batch call, the
// same on both channels; the demo's tune is heard.
TEST_F(LibretroCore, SoundIsOneFramesWorthPerRun)
{
    open();
    ASSERT_TRUE(frontendLoad(kDemo));
    constexpr int kRuns = 100;
    for (int i = 0; i < kRuns; ++i) {
        frontendRun(1);
        ASSERT_EQ(frontend.lastRunFrames, size_t(kSamplesPerRun)) << "run " << i;
    }
    EXPECT_EQ(frontend.audioCallsSingle, 0);
    ASSERT_EQ(frontend.sound.size(), size_t(2 * kSamplesPerRun * kRuns));
    bool heard = false;
    for (size_t i = 0; i < frontend.sound.size(); i += 2) {
        ASSERT_EQ(frontend.sound[i], frontend.sound[i + 1]) << "sample " << i / 2;
        heard = heard || frontend.sound[i] != 0;
    }
    EXPECT_TRUE(heard);
}

// --- Content and BIOS -----------------------------------------------------------------

std::string videoRamText()
{
    const auto* vram = static_cast<const char*>(frontend.core.getMemoryData(RETRO_MEMORY_VIDEO_RAM));
    return std::string(vram, frontend.core.getMemorySize(RETRO_MEMORY_VIDEO_RAM));
}

TEST_F(LibretroCore, NoContentShowsTheBiosScreen)
{
    open();
    ASSERT_TRUE(frontendLoad("")) << frontend.log;
    frontendRun(20);
    const std::string text = videoRamText();
    EXPECT_NE(text.find("NO CARTRIDGE"), std::string::npos);
    EXPECT_NE(text.find("INSERT A CARTRIDGE"), std::string::npos);
    EXPECT_NE(frontend.log.find("free BIOS"), std::string::npos) << frontend.log;
    // Text on a backdrop: more than one colour in the picture.
    EXPECT_GT(std::set<uint32_t>(frontend.picture.begin(), frontend.picture.end()).size(), 1u);
}

// A bioscv.rom in the system directory is the BIOS the machine runs; the
// free one is only the fallback.
TEST_F(LibretroCore, BiosFromTheSystemDirectoryComesFirst)
{
    constexpr uint16_t kChangedAddress = 0xF800;   // the space glyph's top row
    std::vector<uint8_t> bios = frontendReadFile(kFreeBios);
    ASSERT_EQ(bios.size(), 2048u);
    bios[0] = 0x55;
    systemFile("bioscv.rom", bios);
    open();
    ASSERT_TRUE(frontendLoad(kDemo)) << frontend.log;
    uint8_t value = 0;
    ASSERT_TRUE(frontendReadMapped(kChangedAddress, value));
    EXPECT_EQ(value, 0x55);
    EXPECT_NE(frontend.log.find(frontend.systemDirectory + "/bioscv.rom"), std::string::npos) << frontend.log;
}

struct Refusal {
    const char* name;
    const char* model;                // option value
    const char* systemFileName;       // put in the system directory, or null
    size_t systemFileSize;
    size_t contentSize;               // 0: no content
    const char* reason;               // part of the log's message
};

const Refusal kRefusals[] = {
    {"cartridge of no board's size", "console", nullptr, 0, 5000, "5000 bytes"},
    {"console BIOS of the wrong size", "console", "bioscv.rom", 4096, 4096, "4096 bytes"},
    {"CSL model given a cartridge", "csl", "cslbios.rom", 16384, 4096, "take no cartridge"},
    {"CSL model without its BIOS", "csl", nullptr, 0, 0, "cslbios.rom"},
    {"Salora model without its BIOS", "salora", nullptr, 0, 0, "saloram.rom"},
    {"Salora BIOS of the wrong size", "salora", "saloram.rom", 2048, 0, "2048 bytes"},
};

TEST_F(LibretroCore, RefusedContentAndMissingBiosGiveFalseWithAReason)
{
    for (const Refusal& r : kRefusals) {
        SCOPED_TRACE(r.name);
        frontendClose();
        frontend.log.clear();
        frontend.variables["quillon_model"] = r.model;
        std::filesystem::remove_all(frontend.systemDirectory);
        std::filesystem::create_directories(frontend.systemDirectory);
        if (r.systemFileName != nullptr) systemFile(r.systemFileName, std::vector<uint8_t>(r.systemFileSize, 0xEA));
        open();
        const bool loaded = r.contentSize == 0 ? frontendLoad("")
                                               : frontendLoadBytes(std::vector<uint8_t>(r.contentSize, 0xEA), "game.bin");
        EXPECT_FALSE(loaded);
        EXPECT_NE(frontend.log.find(r.reason), std::string::npos) << frontend.log;
        EXPECT_EQ(frontend.core.getMemoryData(RETRO_MEMORY_SYSTEM_RAM), nullptr);
    }
}

// The CSL and Salora models start from their BIOS files with no content;
// the Salora's floppy drive without disk.rom is worth a warning only.
TEST_F(LibretroCore, OtherModelsStartFromTheirBiosFiles)
{
    struct Case {
        const char* model;
        const char* file;
        size_t ramSize;
        bool warnsOfDiskRom;
    };
    for (const Case& c : {Case{"csl", "cslbios.rom", 0xC000, false}, Case{"salora", "saloram.rom", 0x1000, true}}) {
        SCOPED_TRACE(c.model);
        frontendClose();
        frontend.log.clear();
        frontend.variables["quillon_model"] = c.model;
        systemFile(c.file, std::vector<uint8_t>(16384, 0xEA));   // NOPs, vectors to 0xEAEA
        open();
        ASSERT_TRUE(frontendLoad("")) << frontend.log;
        frontendRun(2);
        EXPECT_EQ(frontend.core.getMemorySize(RETRO_MEMORY_SYSTEM_RAM), c.ramSize);
        EXPECT_EQ(frontend.log.find("disk.rom") != std::string::npos, c.warnsOfDiskRom) << frontend.log;
        uint8_t value = 0;
        ASSERT_TRUE(frontendReadMapped(0xC000, value));
        EXPECT_EQ(value, 0xEA);
    }
}

// --- Options ----------------------------------------------------------------------------

TEST_F(LibretroCore, ModelOptionIsOfferedInTheVersionTheFrontendTakes)
{
    for (unsigned version : {2u, 1u, 0u}) {
        SCOPED_TRACE("options version " + std::to_string(version));
        frontendClose();
        frontend.optionsVersion = version;
        frontend.optionCategories.clear();
        frontend.optionKeys.clear();
        frontend.optionValues.clear();
        open();
        EXPECT_EQ(frontend.optionsCall, int(version));
        ASSERT_EQ(frontend.optionKeys, std::vector<std::string>{"quillon_model"});
        if (version >= 1) {
            EXPECT_EQ(frontend.optionValues[0], (std::vector<std::string>{"console", "csl", "salora"}));
        }
        if (version == 2) {
            EXPECT_EQ(frontend.optionCategories, std::vector<std::string>{"system"});
        }
    }
}

// --- Memory -----------------------------------------------------------------------------

TEST_F(LibretroCore, RamAndVideoRamAreTheMachines)
{
    open();
    ASSERT_TRUE(frontendLoad("")) << frontend.log;
    frontendRun(20);
    EXPECT_EQ(frontend.core.getMemorySize(RETRO_MEMORY_SYSTEM_RAM), size_t(kConsoleRam));
    EXPECT_EQ(frontend.core.getMemorySize(RETRO_MEMORY_VIDEO_RAM), size_t(kVideoRam));
    EXPECT_TRUE(frontend.achievementsSupported);
    // The BIOS counts frames in RAM; the descriptors see the same RAM.
    const uint8_t before = ram(kBiosFrames);
    frontendRun(3);
    EXPECT_EQ(uint8_t(ram(kBiosFrames) - before), 3);
    uint8_t mapped = 0;
    ASSERT_TRUE(frontendReadMapped(kBiosFrames, mapped));
    EXPECT_EQ(mapped, ram(kBiosFrames));
    EXPECT_FALSE(frontendReadMapped(0x1000, mapped)) << "the adapter's page is no memory";
    EXPECT_FALSE(frontendReadMapped(0x0400, mapped)) << "nothing above the console's 1 KiB of RAM";
}

// For every cartridge size, each address the descriptors map reads what
// the machine's bus reads there, and they map every cartridge and BIOS
// address the bus serves from ROM.
TEST_F(LibretroCore, MemoryMapIsTheBusOfEveryCartridgeSize)
{
    const std::vector<uint8_t> bios = frontendReadFile(kFreeBios);
    for (size_t size : {4096u, 6144u, 8192u, 10240u, 12288u, 16384u, 18432u}) {
        SCOPED_TRACE("cartridge of " + std::to_string(size) + " bytes");
        std::vector<uint8_t> cartridge(size);
        for (size_t i = 0; i < size; ++i) cartridge[i] = static_cast<uint8_t>(i * 7 + (i >> 8) * 13 + 1);
        frontendClose();
        open();
        ASSERT_TRUE(frontendLoadBytes(cartridge, "game.bin")) << frontend.log;

        // The same images on this test's own copy of the machine library.
        settings = Settings{};
        ASSERT_TRUE(memoryAllocate());
        std::memcpy(machineMemory.image + 0xF800, bios.data(), bios.size());
        ASSERT_TRUE(loadCartridgeImage(cartridge.data(), cartridge.size()));
        int romAddresses = 0;
        for (uint32_t address = 0x4000; address < 0x10000; ++address) {
            const int page = address >> 12;
            const bool rom = cartridgeMap.pageMapped[page] || address >= 0xF800;
            if (page == 0xE) continue;   // the printer's page
            uint8_t mapped = 0;
            const bool found = frontendReadMapped(address, mapped);
            ASSERT_EQ(found, rom) << std::hex << address;
            if (found) {
                ASSERT_EQ(mapped, busRead(static_cast<uint16_t>(address))) << std::hex << address;
            }
            romAddresses += rom;
        }
        EXPECT_GE(romAddresses, int(size) + 2048);
        memoryFree();
    }
}

// --- Save states --------------------------------------------------------------------------

// Pictures and sound of `frames` runs with the pads following a fixed
// pattern (both players, every line in turn), as a frontend replaying
// recorded input gives them.
struct Recording {
    std::vector<std::vector<uint32_t>> pictures;
    std::vector<int16_t> sound;
};

Recording playPattern(int frames, int firstFrame)
{
    const std::vector<uint16_t> inputs = padInputs();
    Recording recording;
    frontend.sound.clear();
    for (int i = 0; i < frames; ++i) {
        const int frame = firstFrame + i;
        frontend.pads[0] = inputs[(frame / 7) % inputs.size()];
        frontend.pads[1] = inputs[(frame / 5 + 3) % inputs.size()];
        frontendRun(1);
        recording.pictures.push_back(frontend.picture);
    }
    frontend.pads[0] = frontend.pads[1] = 0;
    recording.sound = frontend.sound;
    return recording;
}

std::vector<uint8_t> saveState()
{
    std::vector<uint8_t> state(frontend.core.serializeSize());
    EXPECT_TRUE(frontend.core.serialize(state.data(), state.size()));
    return state;
}

// A state saved, the run played on, the state loaded and the same input
// played again: the same pictures and the same sound, frame for frame, and
// the same state bytes at the end. The size never changes, and the same
// state always gives the same bytes.
TEST_F(LibretroCore, SaveLoadAndReplayGiveTheSameFrames)
{
    open();
    ASSERT_TRUE(frontendLoad(kDemo));
    const size_t size = frontend.core.serializeSize();
    ASSERT_GT(size, 0u);
    frontendRun(50);
    EXPECT_EQ(frontend.core.serializeSize(), size);
    const std::vector<uint8_t> saved = saveState();
    EXPECT_EQ(saveState(), saved) << "the same state gave other bytes";

    constexpr int kFrames = 150;
    const Recording first = playPattern(kFrames, 0);
    const std::vector<uint8_t> after = saveState();
    ASSERT_NE(after, saved);

    ASSERT_TRUE(frontend.core.unserialize(saved.data(), saved.size()));
    EXPECT_EQ(saveState(), saved) << "a loaded state saves as other bytes";
    const Recording replay = playPattern(kFrames, 0);
    for (int i = 0; i < kFrames; ++i) ASSERT_EQ(replay.pictures[i], first.pictures[i]) << "frame " << i;
    EXPECT_EQ(replay.sound, first.sound);
    EXPECT_EQ(saveState(), after);
}

// Each model's state has one size, and a state of one model does not load
// into another; a buffer cut short or damaged in its header is refused and
// the machine runs on as if nothing had been offered.
TEST_F(LibretroCore, StatesRefusedChangeNothing)
{
    open();
    ASSERT_TRUE(frontendLoad(kDemo));
    frontendRun(30);
    const std::vector<uint8_t> good = saveState();
    std::vector<uint8_t> shortState(good.begin(), good.end() - 1);
    std::vector<uint8_t> badMagic = good;
    badMagic[0] ^= 0xFF;
    std::vector<uint8_t> otherVersion = good;
    otherVersion[4] ^= 0x01;
    for (const std::vector<uint8_t>* refused : {&shortState, &badMagic, &otherVersion}) {
        EXPECT_FALSE(frontend.core.unserialize(refused->data(), refused->size()));
        EXPECT_EQ(saveState(), good);
    }

    frontendClose();
    frontend.variables["quillon_model"] = "csl";
    systemFile("cslbios.rom", std::vector<uint8_t>(16384, 0xEA));
    open();
    ASSERT_TRUE(frontendLoad(""));
    EXPECT_NE(frontend.core.serializeSize(), good.size());
    EXPECT_FALSE(frontend.core.unserialize(good.data(), good.size()));
}

// --- Reset ------------------------------------------------------------------------------

// The frontend's reset is the reset key: the BIOS starts again (it clears
// RAM, so its frame count starts from nothing).
TEST_F(LibretroCore, ResetIsTheResetKey)
{
    open();
    ASSERT_TRUE(frontendLoad("")) << frontend.log;
    frontendRun(100);
    ASSERT_GE(ram(kBiosFrames), 90);
    frontend.core.reset();
    frontendRun(3);
    EXPECT_LE(ram(kBiosFrames), 3);
    frontendRun(20);
    EXPECT_NE(videoRamText().find("NO CARTRIDGE"), std::string::npos);
}

} // namespace
