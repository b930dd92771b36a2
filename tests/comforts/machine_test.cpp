// The comforts on the running machine: save slots, files opened and
// dropped on the window, remapped keys and game controllers, driven
// through SDL's event queue as the program takes its events.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/host.h"
#include "core/loader.h"
#include "core/machine.h"
#include "desktop/desktophost.h"
#include "desktop/events.h"
#include "desktop/input.h"
#include "desktop/openfile.h"
#include "desktop/overlay.h"
#include "desktop/prefs.h"
#include "desktop/slots.h"
#include "io/keymatrix.h"
#include "machine_harness.h"
#include "snapshot/rewind.h"
#include "video/framehash.h"
#include "zip_support.h"

namespace {

const std::string kBiosPath = std::string(QUILLON_BUILD_DIR) + "/bios/bioscv.rom";
const std::string kDemoPath = std::string(QUILLON_BUILD_DIR) + "/roms/cart.bin";
constexpr uint16_t kBiosAddress = 0xF800;
constexpr uint16_t kCartridgeStart = 0x4000;   // the cartridge pages, up to the BIOS
constexpr uint16_t kCartridgeEnd = 0xC000;

std::vector<uint8_t> readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

uint64_t shownHash()
{
    return frameHash(machineMemory.frameBuffer, static_cast<size_t>(kFrameWidth) * kFrameHeight);
}

std::vector<uint8_t> cartridgeArea()
{
    return {machineMemory.image + kCartridgeStart, machineMemory.image + kCartridgeEnd};
}

class Comforts : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        SDL_SetHint(SDL_HINT_POLL_SENTINEL, "0");
        ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
        desktopHostInstall();
    }
    static void TearDownTestSuite()
    {
        hostUseHeadless();
        SDL_Quit();
    }

    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() / ("quillon-comforts-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        prefs = Preferences{};
        slotCurrent = kSlotFirst;
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override
    {
        harnessShutdown();
        settings = Settings{};
        prefs = Preferences{};
        quitRequested = 0;
        timeControl = TimeControl{};
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        std::filesystem::remove_all(dir);
    }

    // The demo cartridge on the free BIOS, its file in the scratch folder
    // so its slots land there.
    void bootDemo()
    {
        ASSERT_TRUE(harnessBoot(ModelCreatiVision, kBiosPath, kBiosAddress));
        settings.romPath = file("demo.bin");
        writeBytes(settings.romPath, readBytes(kDemoPath));
        ASSERT_NE(loadCartridge(settings.romPath), 0);
    }

    std::string file(const std::string& name) const { return (dir / name).string(); }

    // Pushes one event and lets the program take it as at a frame end.
    static void deliver(SDL_Event& event)
    {
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        handleHostEvent();
    }
    static void key(SDL_Keycode code, bool down)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = code;
        deliver(e);
    }
    static void drop(const std::string& path)
    {
        SDL_Event e{};
        e.type = SDL_DROPFILE;
        e.drop.file = SDL_strdup(path.c_str());
        deliver(e);
    }

    std::filesystem::path dir;
};

// Slot 3 saved, the game played on, slot 3 loaded: the frames after the
// load are the frames after the save, one for one; the slot's thumbnail is
// the picture at the save, halved.
TEST_F(Comforts, SlotSavedAndLoadedGivesTheSameFrames)
{
    bootDemo();
    harnessRunFrames(120);
    ASSERT_TRUE(slotSave(3));
    const std::vector<uint32_t> pictureAtSave(machineMemory.frameBuffer,
                                              machineMemory.frameBuffer + kFrameWidth * kFrameHeight);
    std::vector<uint64_t> first, second;
    for (int i = 0; i < 60; ++i) {
        harnessRunFrames(1);
        first.push_back(shownHash());
    }
    EXPECT_NE(first.front(), first.back()) << "the demo should move, or the comparison proves nothing";

    ASSERT_TRUE(slotLoad(3));
    for (int i = 0; i < 60; ++i) {
        harnessRunFrames(1);
        second.push_back(shownHash());
    }
    EXPECT_EQ(first, second);

    EXPECT_TRUE(std::filesystem::exists(file("demo.slot3.snp")));
    const SlotInfo info = slotInfo(3);
    ASSERT_TRUE(info.used);
    ASSERT_EQ(info.width, kFrameWidth / kThumbnailScale);
    ASSERT_EQ(info.height, kFrameHeight / kThumbnailScale);
    int w = 0, h = 0;
    EXPECT_EQ(info.thumbnail, slotThumbnailOf(pictureAtSave.data(), kFrameWidth, kFrameHeight, w, h));

    // An empty slot loads nothing and leaves the machine as it is.
    EXPECT_FALSE(slotInfo(4).used);
    const uint64_t before = cycleClock.load();
    EXPECT_FALSE(slotLoad(4));
    EXPECT_EQ(cycleClock.load(), before);
}

// The slot keys: ']' loads the current slot, '\' moves to the next, '['
// saves; each acts through the event queue.
TEST_F(Comforts, SlotKeysSaveChooseAndLoad)
{
    bootDemo();
    harnessRunFrames(50);
    key(SDLK_BACKSLASH, true);
    EXPECT_EQ(slotCurrent, 2);
    key(SDLK_LEFTBRACKET, true);
    EXPECT_TRUE(std::filesystem::exists(file("demo.slot2.snp")));
    EXPECT_TRUE(std::filesystem::exists(file("demo.slot2.png")));
    const uint64_t saved = cycleClock.load();
    harnessRunFrames(10);
    key(SDLK_RIGHTBRACKET, true);
    EXPECT_EQ(cycleClock.load(), saved);
    for (int i = 0; i < 8; ++i) key(SDLK_BACKSLASH, true);
    EXPECT_EQ(slotCurrent, 1) << "after slot 9 comes slot 1";
}

TEST(SlotThumbnail, EachPixelIsTheMeanOfFour)
{
    const uint32_t pixels[] = {0x000000, 0x0C0804, 0xFF0000, 0xFF0000,
                               0x040404, 0x000000, 0x00FF00, 0x0000FF};
    int w = 0, h = 0;
    const std::vector<uint32_t> thumb = slotThumbnailOf(pixels, 4, 2, w, h);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(thumb, (std::vector<uint32_t>{0x040302, 0x7F3F3F}));
}

// Files dropped on the window open as their kind; a refused one changes
// nothing and says why.
TEST_F(Comforts, DroppedFilesOpenAsTheirKind)
{
    bootDemo();
    // A snapshot: the machine goes back to it.
    harnessRunFrames(30);
    ASSERT_TRUE(slotSave(1));
    std::filesystem::copy_file(file("demo.slot1.snp"), file("saved.snp"));
    const uint64_t savedClock = cycleClock.load();
    harnessRunFrames(10);
    drop(file("saved.snp"));
    EXPECT_EQ(cycleClock.load(), savedClock);

    // A cassette image goes into the deck.
    writeBytes(file("tape.cas"), {0x55, 0x55});
    drop(file("tape.cas"));
    EXPECT_EQ(settings.cassettePath, file("tape.cas"));

    // (The images below are random bytes: no frame runs on them.)
    // A cartridge image: placed as the loader places it, the machine afresh.
    const std::vector<uint8_t> game = imageBytes(8192, 21);
    writeBytes(file("game.bin"), game);
    drop(file("game.bin"));
    EXPECT_EQ(settings.romPath, file("game.bin"));
    const std::vector<uint8_t> placed = cartridgeArea();
    ASSERT_TRUE(loadCartridgeImage(game.data(), game.size()));
    EXPECT_EQ(cartridgeArea(), placed);
    EXPECT_EQ(cycleClock.load(), 0u) << "a new cartridge starts the machine afresh";
    EXPECT_EQ(prefs.recent.front(), file("game.bin"));

    // A file of no board's size: refused, the game goes on with its cartridge.
    writeBytes(file("odd.bin"), imageBytes(3000, 22));
    drop(file("odd.bin"));
    EXPECT_EQ(settings.romPath, file("game.bin"));
    EXPECT_EQ(cartridgeArea(), placed);
    EXPECT_NE(overlayNow().text.find("NO CARTRIDGE SIZE"), std::string::npos) << overlayNow().text;

    // A ZIP with one image opens it, named after the member beside the ZIP.
    const std::vector<uint8_t> zipped = imageBytes(4096, 23);
    ASSERT_TRUE(writeZip(file("one.zip"), {{"inside.bin", zipped}, {"readme.txt", imageBytes(10, 1)}}));
    drop(file("one.zip"));
    EXPECT_EQ(settings.romPath, file("inside.bin"));
    const std::vector<uint8_t> fromZip = cartridgeArea();
    ASSERT_TRUE(loadCartridgeImage(zipped.data(), zipped.size()));
    EXPECT_EQ(cartridgeArea(), fromZip);

    // A ZIP named anything, told by its first bytes.
    ASSERT_TRUE(writeZip(file("disguised.bin"), {{"other.bin", imageBytes(6144, 24)}}));
    EXPECT_EQ(openKindOf(file("disguised.bin")), OpenZip);
    drop(file("disguised.bin"));
    EXPECT_EQ(settings.romPath, file("other.bin"));

    // A ZIP without any image is refused.
    ASSERT_TRUE(writeZip(file("none.zip"), {{"readme.txt", imageBytes(10, 1)}}));
    drop(file("none.zip"));
    EXPECT_EQ(settings.romPath, file("other.bin"));
    EXPECT_NE(overlayNow().text.find("NO CARTRIDGE IMAGE"), std::string::npos) << overlayNow().text;
}

// A ZIP with several images asks which; the choice then opens.
TEST_F(Comforts, ZipWithSeveralImagesAsksWhich)
{
    bootDemo();
    ASSERT_TRUE(writeZip(file("two.zip"), {{"a.bin", imageBytes(4096, 31)}, {"b.bin", imageBytes(8192, 32)}}));
    const OpenResult asked = openFile(file("two.zip"));
    EXPECT_FALSE(asked.opened);
    ASSERT_EQ(asked.choices.size(), 2u);
    EXPECT_EQ(asked.choices[1].name, "b.bin");
    EXPECT_EQ(settings.romPath, file("demo.bin")) << "nothing opened before the choice";
    const OpenResult chosen = openZipMember(file("two.zip"), "b.bin");
    EXPECT_TRUE(chosen.opened) << chosen.message;
    EXPECT_EQ(settings.romPath, file("b.bin"));
}

// Keys moved onto joystick lines reach the matrix as the hand controller's
// bits, and no longer play their own key; keys left alone play as always.
struct RemapCase {
    const char* name;
    int player;
    int line;
    SDL_Keycode key;
    int row;        // the line's matrix row
    uint8_t bits;
};

void PrintTo(const RemapCase& c, std::ostream* os) { *os << c.name; }

class Remap : public Comforts, public ::testing::WithParamInterface<RemapCase> {};

TEST_P(Remap, MovedKeyPlaysTheJoystickLine)
{
    const RemapCase& c = GetParam();
    bootDemo();
    keyMatrixRelease();
    prefs.joyKeys[c.player][c.line] = c.key;
    KeyMatrix released = keyMatrix;
    key(c.key, true);
    KeyMatrix expected = released;
    expected.rows[c.row] &= static_cast<uint8_t>(~c.bits);
    EXPECT_EQ(std::memcmp(&keyMatrix, &expected, sizeof expected), 0) << "only the line's bits are down";
    key(c.key, false);
    EXPECT_EQ(std::memcmp(&keyMatrix, &released, sizeof released), 0);
}

const RemapCase kRemapCases[] = {
    {"joy1_up_on_w", 0, JoyUp, SDLK_w, kRowFE, kStickUp},
    {"joy1_right_on_d", 0, JoyRight, SDLK_d, kRowFE, kStickRight},
    {"joy1_fire2_on_space", 0, JoyFire2, SDLK_SPACE, kRowFD, kStickFire},
    {"joy2_down_on_keypad_2", 1, JoyDown, SDLK_KP_2, kRowFB, kStickDown},
    {"joy2_fire1_on_right_alt", 1, JoyFire1, SDLK_RALT, kRowFB, kStickFire},
    {"joy2_fire2_on_k", 1, JoyFire2, SDLK_k, kRowF7, kStickFire},
};

INSTANTIATE_TEST_SUITE_P(Table, Remap, ::testing::ValuesIn(kRemapCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Comforts, UnmovedKeysPlayAsAlwaysAndMovedHotKeysAct)
{
    bootDemo();
    keyMatrixRelease();
    // With fresh settings the cursor key is joystick 1 up and W is W.
    key(SDLK_UP, true);
    EXPECT_EQ(keyMatrix.rows[kRowFE], static_cast<uint8_t>(0xFF & ~kStickUp));
    key(SDLK_UP, false);
    const KeyBinding* w = keyBinding(KeyLayoutConsole, SDLK_w);
    ASSERT_NE(w, nullptr);
    key(SDLK_w, true);
    EXPECT_EQ(keyMatrix.rows[w->row], static_cast<uint8_t>(0xFF & ~w->bits));
    key(SDLK_w, false);

    // Fast-forward moved from F9 to K: K holds it (and types nothing), F9
    // is free.
    prefs.hotKeys[HotFastForward] = SDLK_k;
    const KeyMatrix released = keyMatrix;
    key(SDLK_k, true);
    EXPECT_TRUE(timeControl.fastForwardHeld);
    EXPECT_EQ(std::memcmp(&keyMatrix, &released, sizeof released), 0);
    key(SDLK_k, false);
    EXPECT_FALSE(timeControl.fastForwardHeld);
    key(SDLK_F9, true);
    EXPECT_FALSE(timeControl.fastForwardHeld);
}

} // namespace

namespace {

// The model switched from the menu: refused without its BIOS (the console
// comes back with its cartridge), then there and back with the BIOS files
// where the command line's -2 finds them.
TEST_F(Comforts, ModelSwitchesAndComesBackWhenRefused)
{
    bootDemo();
    settings.biosPath = kBiosPath;   // as the program started
    const std::vector<uint8_t> demoArea = cartridgeArea();
    // The BIOS files are looked for from the working folder, as -2 does.
    struct WorkIn {
        std::filesystem::path home = std::filesystem::current_path();
        explicit WorkIn(const std::filesystem::path& there) { std::filesystem::current_path(there); }
        ~WorkIn() { std::filesystem::current_path(home); }
    } workIn(dir);

    const OpenResult refusedSwitch = openModel(ModelCsl);
    EXPECT_FALSE(refusedSwitch.opened);
    EXPECT_NE(refusedSwitch.message.find("MODEL NOT CHANGED"), std::string::npos);
    EXPECT_EQ(machineModel(), ModelCreatiVision);
    EXPECT_EQ(cartridgeArea(), demoArea);
    harnessRunFrames(5);

    std::filesystem::create_directories(dir / "bios");
    std::filesystem::copy_file(std::string(STARTUP_FIXTURE_DIR) + "/counter_bios16k.rom", dir / "bios" / "cslbios.rom");
    std::filesystem::copy_file(kBiosPath, dir / "bios" / "bioscv.rom");
    const OpenResult toCsl = openModel(ModelCsl);
    EXPECT_TRUE(toCsl.opened) << toCsl.message;
    EXPECT_EQ(machineModel(), ModelCsl);
    const std::vector<uint8_t> bios = readBytes(dir / "bios" / "cslbios.rom");
    EXPECT_TRUE(std::equal(bios.begin(), bios.end(), machineMemory.image + 0xC000)) << "the CSL BIOS at 0xC000";
    harnessRunFrames(5);

    const OpenResult back = openModel(ModelCreatiVision);
    EXPECT_TRUE(back.opened) << back.message;
    EXPECT_EQ(machineModel(), ModelCreatiVision);
    EXPECT_EQ(cartridgeArea(), demoArea);
    harnessRunFrames(5);
}

} // namespace
