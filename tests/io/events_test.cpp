// Host events: the key tables of each layout through the real event queue,
// one event per call, hot keys, the pause loop and the memory dumps.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "core/host.h"
#include "core/machine.h"
#include "desktop/audio.h"
#include "desktop/desktophost.h"
#include "desktop/events.h"
#include "io/keymatrix.h"
#include "process.h"
#include "video/vdp.h"
#include "video/vdptrace.h"

namespace {

// Mask with two matrix lines set, for keys that close two lines of one row: bits(2, 3) is 0x0C. A
// set bit means pressed here, the opposite of the matrix bytes, so the tests invert the mask
// before comparing.
constexpr uint8_t bits(int a, int b) { return static_cast<uint8_t>((1u << a) | (1u << b)); }
constexpr uint8_t bit(int a) { return static_cast<uint8_t>(1u << a); }

// What one key must do: close `bits` in byte `row` of matrixBytes() and leave the other bytes
// alone. The masks are active high; releasedWith() turns them into the active-low form the matrix
// holds.
struct Expect {
    SDL_Keycode key;
    int row;  // 0-7 rows, 8-9 aux rows
    uint8_t bits;
};

// The console keyboard as wired: rows FE, FD, FB, F7 are bytes 1-4.
const Expect kConsole[] = {
    {SDLK_1, 1, bits(2, 3)}, {SDLK_DOWN, 1, bit(1)}, {SDLK_RIGHT, 1, bit(2)},
    {SDLK_UP, 1, bit(3)}, {SDLK_LEFT, 1, bit(5)}, {SDLK_LCTRL, 1, bit(7)}, {SDLK_RCTRL, 1, bit(7)},

    {SDLK_f, 2, bits(0, 1)}, {SDLK_g, 2, bits(0, 2)}, {SDLK_BACKSPACE, 2, bits(0, 3)},
    {SDLK_a, 2, bits(0, 4)}, {SDLK_s, 2, bits(0, 5)}, {SDLK_d, 2, bits(0, 6)},
    {SDLK_b, 2, bits(1, 2)}, {SDLK_z, 2, bits(1, 3)}, {SDLK_x, 2, bits(1, 4)},
    {SDLK_c, 2, bits(1, 5)}, {SDLK_v, 2, bits(1, 6)}, {SDLK_w, 2, bits(2, 3)},
    {SDLK_e, 2, bits(2, 4)}, {SDLK_r, 2, bits(2, 5)}, {SDLK_t, 2, bits(2, 6)},
    {SDLK_q, 2, bits(3, 4)}, {SDLK_4, 2, bits(3, 5)}, {SDLK_5, 2, bits(3, 6)},
    {SDLK_2, 2, bits(4, 5)}, {SDLK_6, 2, bits(4, 6)}, {SDLK_3, 2, bits(5, 6)},
    {SDLK_LSHIFT, 2, bit(7)}, {SDLK_RSHIFT, 2, bit(7)},

    {SDLK_SPACE, 3, bits(2, 3)}, {SDLK_END, 3, bit(1)}, {SDLK_PAGEDOWN, 3, bit(2)},
    {SDLK_HOME, 3, bit(3)}, {SDLK_DELETE, 3, bit(5)}, {SDLK_TAB, 3, bit(7)}, {SDLK_PAGEUP, 3, bit(7)},

    {SDLK_u, 4, bits(0, 1)}, {SDLK_y, 4, bits(0, 2)}, {SDLK_RETURN, 4, bits(0, 3)},
    {SDLK_p, 4, bits(0, 4)}, {SDLK_o, 4, bits(0, 5)}, {SDLK_i, 4, bits(0, 6)},
    {SDLK_7, 4, bits(1, 2)}, {SDLK_MINUS, 4, bits(1, 3)}, {SDLK_0, 4, bits(1, 4)},
    {SDLK_9, 4, bits(1, 5)}, {SDLK_8, 4, bits(1, 6)}, {SDLK_l, 4, bits(2, 3)},
    {SDLK_k, 4, bits(2, 4)}, {SDLK_j, 4, bits(2, 5)}, {SDLK_h, 4, bits(2, 6)},
    {SDLK_SEMICOLON, 4, bits(3, 4)}, {SDLK_COMMA, 4, bits(3, 5)}, {SDLK_m, 4, bits(3, 6)},
    {SDLK_SLASH, 4, bits(4, 5)}, {SDLK_n, 4, bits(4, 6)}, {SDLK_PERIOD, 4, bits(5, 6)},
    {SDLK_EQUALS, 4, bit(7)}, {SDLK_INSERT, 4, bit(7)},
};

// The six keys that the CSL cartridge BIOS reads elsewhere.
const Expect kCslMoved[] = {
    {SDLK_DELETE, 1, bit(5)}, {SDLK_HOME, 1, bit(3)}, {SDLK_END, 1, bit(1)},
    {SDLK_PAGEDOWN, 1, bit(2)}, {SDLK_RIGHT, 3, bit(7)}, {SDLK_LEFT, 2, bits(0, 3)},
};

// The Salora table closes a single line per key, where most console letters close two. Rows 8 and
// 9 stand for the two auxiliary bytes that matrixBytes() appends after the eight normal rows, so
// End, for example, is checked in auxRows[0], not in a normal row.
const Expect kSalora[] = {
    {SDLK_PERIOD, 0, bit(2)}, {SDLK_RETURN, 0, bit(3)}, {SDLK_3, 0, bit(4)},
    {SDLK_e, 0, bit(5)}, {SDLK_s, 0, bit(6)}, {SDLK_x, 0, bit(7)},
    {SDLK_LEFT, 1, bit(2)}, {SDLK_MINUS, 1, bit(3)}, {SDLK_2, 1, bit(4)},
    {SDLK_w, 1, bit(5)}, {SDLK_a, 1, bit(6)}, {SDLK_z, 1, bit(7)},
    {SDLK_SLASH, 2, bit(2)}, {SDLK_RIGHT, 2, bit(3)}, {SDLK_1, 2, bit(4)},
    {SDLK_q, 2, bit(5)}, {SDLK_LCTRL, 2, bit(6)}, {SDLK_RCTRL, 2, bit(6)},
    {SDLK_LSHIFT, 2, bit(7)}, {SDLK_RSHIFT, 2, bit(7)},
    {SDLK_SEMICOLON, 3, bit(2)}, {SDLK_EQUALS, 3, bit(3)}, {SDLK_4, 3, bit(4)},
    {SDLK_r, 3, bit(5)}, {SDLK_d, 3, bit(6)}, {SDLK_c, 3, bit(7)},
    {SDLK_COMMA, 4, bit(2)}, {SDLK_p, 4, bit(3)}, {SDLK_5, 4, bit(4)},
    {SDLK_t, 4, bit(5)}, {SDLK_f, 4, bit(6)}, {SDLK_v, 4, bit(7)},
    {SDLK_l, 5, bit(2)}, {SDLK_0, 5, bit(3)}, {SDLK_6, 5, bit(4)},
    {SDLK_y, 5, bit(5)}, {SDLK_g, 5, bit(6)}, {SDLK_b, 5, bit(7)},
    {SDLK_k, 6, bit(2)}, {SDLK_9, 6, bit(3)}, {SDLK_7, 6, bit(4)},
    {SDLK_u, 6, bit(5)}, {SDLK_h, 6, bit(6)}, {SDLK_n, 6, bit(7)},
    {SDLK_SPACE, 7, bit(2)}, {SDLK_o, 7, bit(3)}, {SDLK_8, 7, bit(4)},
    {SDLK_i, 7, bit(5)}, {SDLK_j, 7, bit(6)}, {SDLK_m, 7, bit(7)},
    {SDLK_END, 8, bit(1)}, {SDLK_PAGEDOWN, 8, bit(2)}, {SDLK_HOME, 8, bit(3)},
    {SDLK_DELETE, 8, bit(5)}, {SDLK_TAB, 8, bit(7)},
    {SDLK_BACKSPACE, 9, bit(7)},
};

// Keys that must leave the matrix alone (and are not hot keys that block).
const SDL_Keycode kConsoleUnmapped[] = {SDLK_LALT, SDLK_RALT, SDLK_LGUI, SDLK_CAPSLOCK,
                                        SDLK_F1, SDLK_F6, SDLK_F9, SDLK_F11, SDLK_BACKQUOTE};
// Up, Down, Insert and Page Up are mapped on the console but must do nothing here. F2, F3, F10,
// F12 and Escape are left out of both lists because they act as hot keys and are tested on their
// own.
const SDL_Keycode kSaloraUnmapped[] = {SDLK_UP, SDLK_DOWN, SDLK_INSERT, SDLK_PAGEUP,
                                       SDLK_LALT, SDLK_F1, SDLK_F6, SDLK_F9, SDLK_F11};

// Joins the normal and auxiliary rows into one vector so that Expect::row indexes it directly and
// one comparison covers the whole matrix, including bits a key should not have touched.
std::vector<uint8_t> matrixBytes()
{
    std::vector<uint8_t> bytes(kKeyRows + kKeyAuxRows);
    std::copy_n(keyMatrix.rows, kKeyRows, bytes.begin());
    std::copy_n(keyMatrix.auxRows, kKeyAuxRows, bytes.begin() + kKeyRows);
    return bytes;
}

// The matrix a single key should produce. Lines are active low, so everything is 0xFF except the
// chosen row: releasedWith(1, 0x0C) has 0xF3 in byte 1. releasedWith(0, 0) leaves that byte at
// 0xFF too and serves as the state with no key down.
std::vector<uint8_t> releasedWith(int row, uint8_t pressed)
{
    std::vector<uint8_t> bytes(kKeyRows + kKeyAuxRows, 0xFF);
    bytes[row] = static_cast<uint8_t>(~pressed);
    return bytes;
}

// Queues a key event the way SDL would deliver it, with only the key code filled in and no
// scancode. The ASSERT leaves this helper but not the calling test, so a failed push is reported
// while the test goes on.
void pushKey(Uint32 type, SDL_Keycode key)
{
    SDL_Event event{};
    event.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = key;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

// SDL and the desktop host are set up once for the suite, while the settings, key matrix and flags
// are globals that every test changes. SetUp and TearDown therefore reset them around each test,
// so the order of the tests does not matter.
class EventsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Must be set before the audio subsystem starts, which reads it to pick its driver. With
        // the dummy driver the audio test needs no sound hardware.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The library ends each pump of the queue with a marker that makes
        // the next poll come back empty once; the handlers cope (the event
        // waits a frame), but these tests apply one event per call.
        SDL_SetHint(SDL_HINT_POLL_SENTINEL, "0");
        // Only events are started here; the one test that needs audio starts and stops that
        // subsystem itself.
        ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
        desktopHostInstall();
    }
    static void TearDownTestSuite()
    {
        // The desktop host is replaced before SDL shuts down, so that it is no longer the
        // installed host once SDL is gone.
        hostUseHeadless();
        SDL_Quit();
    }

    void SetUp() override
    {
        // The whole structure is copied, so a test may change any setting without undoing it;
        // TearDown puts the copy back.
        saved = settings;
        keyMatrixRelease();
        quitRequested = 0;
        vdpTraceStop = 0;
        // An event left in the queue would be taken by the first handler call of the next test in
        // place of the event it pushed.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override
    {
        settings = saved;
        quitRequested = 0;
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }

    // Picks the handler from the Salora setting at the time of the call. CSL mode has no handler
    // of its own: it goes through handleHostEvent() like the console.
    int handle() { return settings.saloraMode ? handleHostEventSalora() : handleHostEvent(); }

    // Press and release every key of the table through the host queue.
    void checkTable(const Expect* table, size_t size)
    {
        for (size_t i = 0; i < size; ++i) {
            const Expect& e = table[i];
            SCOPED_TRACE(SDL_GetKeyName(e.key));
            pushKey(SDL_KEYDOWN, e.key);
            EXPECT_EQ(handle(), 0);
            // Compares all ten bytes, so a key that also closes a line in another row fails as
            // well.
            EXPECT_EQ(matrixBytes(), releasedWith(e.row, e.bits));
            pushKey(SDL_KEYUP, e.key);
            EXPECT_EQ(handle(), 0);
            // The release must bring every byte back to 0xFF; this is also the starting point the
            // next key of the table relies on.
            EXPECT_EQ(matrixBytes(), releasedWith(0, 0));
        }
    }

    // Pushes presses without releases: as none of these keys may change the matrix, there is
    // nothing to undo between them.
    void checkUnmapped(const SDL_Keycode* keys, size_t size)
    {
        for (size_t i = 0; i < size; ++i) {
            SCOPED_TRACE(SDL_GetKeyName(keys[i]));
            pushKey(SDL_KEYDOWN, keys[i]);
            EXPECT_EQ(handle(), 0);
            EXPECT_EQ(matrixBytes(), releasedWith(0, 0));
        }
    }

    Settings saved;
};

TEST_F(EventsTest, ConsoleKeyTable)
{
    checkTable(kConsole, std::size(kConsole));
    checkUnmapped(kConsoleUnmapped, std::size(kConsoleUnmapped));
}

// Checks the moved keys first and then the rest of the console table. Delete, for example, is
// expected at row 3 bit 5 on the console but at row 1 bit 5 here, so its kConsole entry has to be
// skipped.
TEST_F(EventsTest, CslKeyTableMovesSixKeys)
{
    settings.cslMode = 1;
    checkTable(kCslMoved, std::size(kCslMoved));
    // Every other console key stays where it was.
    for (const Expect& e : kConsole) {
        bool moved = false;
        // Matches by key code alone, since the row and bits of a moved key differ between the two
        // tables.
        for (const Expect& m : kCslMoved) moved |= m.key == e.key;
        if (moved) continue;
        // Passes the single entry as a table of length one, to reuse the press and release checks.
        checkTable(&e, 1);
    }
}

TEST_F(EventsTest, SaloraKeyTable)
{
    // Makes handle() call the Salora handler for both checks below.
    settings.saloraMode = 1;
    checkTable(kSalora, std::size(kSalora));
    checkUnmapped(kSaloraUnmapped, std::size(kSaloraUnmapped));
}

// Press and release are both queued before the first call. If a call drained the queue, the key
// would already be up and the row would read 0xFF instead of 0xEE.
TEST_F(EventsTest, OneEventPerCall)
{
    EXPECT_EQ(handleHostEvent(), 0) << "empty queue";
    pushKey(SDL_KEYDOWN, SDLK_a);
    pushKey(SDL_KEYUP, SDLK_a);
    EXPECT_EQ(handleHostEvent(), 0);
    EXPECT_EQ(keyMatrix.rows[kRowFD], static_cast<uint8_t>(~bits(0, 4)));
    EXPECT_EQ(handleHostEvent(), 0);
    EXPECT_EQ(keyMatrix.rows[kRowFD], 0xFF);
}

// The matrix keeps bits, not a count of the keys holding them. Releasing a key opens its lines
// even when another held key shares one of them.
TEST_F(EventsTest, KeysSharingBitsReleaseThemTogether)
{
    // Left and right held together, one released.
    for (SDL_Keycode key : {SDLK_LEFT, SDLK_RIGHT}) {
        pushKey(SDL_KEYDOWN, key);
        handleHostEvent();
    }
    // Left closes bit 5 and right bit 2, so the row reads 0xDB; after left is released it reads
    // 0xFB, with right still down.
    EXPECT_EQ(keyMatrix.rows[kRowFE], static_cast<uint8_t>(~bits(2, 5)));
    pushKey(SDL_KEYUP, SDLK_LEFT);
    handleHostEvent();
    EXPECT_EQ(keyMatrix.rows[kRowFE], static_cast<uint8_t>(~bit(2)));
    // Frees the row so that the second half starts from 0xFF.
    pushKey(SDL_KEYUP, SDLK_RIGHT);
    handleHostEvent();

    // "1" closes the same bits as right and up together.
    pushKey(SDL_KEYDOWN, SDLK_UP);
    handleHostEvent();
    pushKey(SDL_KEYDOWN, SDLK_1);
    handleHostEvent();
    // Up gives 0xF7 and "1" then adds bit 2 for 0xF3. Releasing "1" sets bits 2 and 3 again, which
    // also opens the line of the up key that is still held.
    pushKey(SDL_KEYUP, SDLK_1);
    handleHostEvent();
    EXPECT_EQ(keyMatrix.rows[kRowFE], 0xFF) << "up reads as released";
}

// F3 is reported through the return value 1, while F12, Escape and a window close set a flag that
// the caller has to look at after the call.
TEST_F(EventsTest, HotKeys)
{
    pushKey(SDL_KEYDOWN, SDLK_F3);
    EXPECT_EQ(handleHostEvent(), 1);
    pushKey(SDL_KEYUP, SDLK_F3);
    EXPECT_EQ(handleHostEvent(), 0) << "hot keys act on press only";

    settings.saloraMode = 1;
    pushKey(SDL_KEYDOWN, SDLK_F3);
    EXPECT_EQ(handleHostEventSalora(), 1);
    settings.saloraMode = 0;

    pushKey(SDL_KEYDOWN, SDLK_F12);
    handleHostEvent();
    EXPECT_EQ(vdpTraceStop, 1);

    pushKey(SDL_KEYDOWN, SDLK_ESCAPE);
    EXPECT_EQ(handleHostEvent(), 0);
    EXPECT_EQ(quitRequested, 1);

    // Cleared so that the check below sees the quit event set the flag, not the Escape press
    // before it.
    quitRequested = 0;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    // Called directly although saloraMode is 0 again, to show that this handler takes the quit
    // event too.
    EXPECT_EQ(handleHostEventSalora(), 0);
    EXPECT_EQ(quitRequested, 1);
    // None of the hot keys pressed above may have reached the emulated keyboard.
    EXPECT_EQ(matrixBytes(), releasedWith(0, 0));
}

TEST_F(EventsTest, JoystickEventsReachTheMatrixInBothHandlers)
{
    for (int salora : {0, 1}) {
        SCOPED_TRACE(salora);
        // The first pass leaves up and the button pressed. Without this release the second pass
        // would succeed even if its handler ignored the joystick.
        keyMatrixRelease();
        settings.saloraMode = salora;
        SDL_Event axis{};
        axis.type = SDL_JOYAXISMOTION;
        axis.jaxis.which = 0;
        axis.jaxis.axis = 1;
        // Far outside the dead zone on the negative side of axis 1, which means up, bit 3 of row
        // FE.
        axis.jaxis.value = -30000;
        ASSERT_EQ(SDL_PushEvent(&axis), 1);
        SDL_Event button{};
        button.type = SDL_JOYBUTTONDOWN;
        button.jbutton.which = 0;
        button.jbutton.button = 0;
        ASSERT_EQ(SDL_PushEvent(&button), 1);
        // Two events were queued and each call takes one, so the handler has to run twice.
        handle();
        handle();
        EXPECT_EQ(keyMatrix.rows[kRowFE], static_cast<uint8_t>(~bit(3)));
        EXPECT_EQ(keyMatrix.rows[kRowFD], static_cast<uint8_t>(~bit(7)));
    }
}

// Everything is queued before the call that takes F2, because that call stays in the pause loop
// until it meets the resume press. Events it passes on the way are thrown away, not kept for
// later.
TEST_F(EventsTest, PauseDropsEverythingUntilF2AndAHeldKeyStaysDown)
{
    pushKey(SDL_KEYDOWN, SDLK_a);
    handleHostEvent();
    pushKey(SDL_KEYDOWN, SDLK_F2);  // pause
    pushKey(SDL_KEYUP, SDLK_a);     // lost
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);  // lost
    pushKey(SDL_KEYUP, SDLK_F2);         // a release is not the resume key
    pushKey(SDL_KEYDOWN, SDLK_F2);       // resume
    pushKey(SDL_KEYDOWN, SDLK_b);        // after the pause
    EXPECT_EQ(handleHostEvent(), 0);
    EXPECT_EQ(quitRequested, 0);
    // The release of "a" was dropped during the pause, so its lines still read as closed: 0xEE.
    EXPECT_EQ(keyMatrix.rows[kRowFD], static_cast<uint8_t>(~bits(0, 4)));
    handleHostEvent();
    // The "b" press behind the resume key stayed in the queue and is taken by this next call. With
    // "a" still down, 0x11 and 0x06 are closed together and the row reads 0xE8.
    EXPECT_EQ(keyMatrix.rows[kRowFD], static_cast<uint8_t>(~(bits(0, 4) | bits(1, 2))));
}

// Adds patterned RAM and video RAM and makes a temporary directory the current one, because the
// dumps are written under relative names.
class DumpTest : public EventsTest {
protected:
    void SetUp() override
    {
        EventsTest::SetUp();
        ASSERT_TRUE(memoryAllocate());
        // i * 13 alone repeats every 256 bytes. Adding the page number makes the pages differ:
        // byte 0 is 0 but byte 0x100 is 1, so a dump taken from the wrong page shows.
        for (int i = 0; i < kAddressSpaceSize; ++i) machineMemory.image[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
        savedVram = vdp.vram;
        vram.resize(0x4000);
        for (size_t i = 0; i < vram.size(); ++i) vram[i] = static_cast<uint8_t>(i * 7 + 1);
        // The display chip only borrows this buffer. It is sized before its address is taken, as a
        // later resize could move it.
        vdp.vram = vram.data();
        savedDir = std::filesystem::current_path();
        dir = makeTempDir("quillon-dump");
        std::filesystem::current_path(dir);
    }
    void TearDown() override
    {
        // Leaves the temporary directory before deleting it; otherwise the process would be
        // standing in a removed directory.
        std::filesystem::current_path(savedDir);
        std::filesystem::remove_all(dir);
        // The vector dies with the fixture, so the global pointer must go back to its earlier
        // value first.
        vdp.vram = savedVram;
        memoryFree();
        EventsTest::TearDown();
    }

    std::vector<uint8_t> vram;
    uint8_t* savedVram = nullptr;
    std::filesystem::path savedDir;
    std::string dir;
};

// The RAM dump is the first 1024 bytes of memory on the console and the first 49152 on the other
// two models; the video RAM dump is 16384 bytes on each.
TEST_F(DumpTest, F10WritesRamOfTheModelsSizeAndAllVideoRam)
{
    struct Case {
        const char* model;
        int csl, salora;
        size_t ramBytes;
    };
    const Case cases[] = {
        {"console", 0, 0, 1024},
        {"csl", 1, 0, 49152},
        {"salora", 0, 1, 49152},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        settings.cslMode = c.csl;
        settings.saloraMode = c.salora;
        // 70000 bytes is longer than the largest dump, so an old tail left in the file would make
        // the comparison fail.
        writeFileBytes("ram.bin", std::string(70000, 'x'));  // truncated, not kept
        pushKey(SDL_KEYDOWN, SDLK_F10);
        EXPECT_EQ(handle(), 0);
        const std::string ram = readFileBytes("ram.bin");
        // The length is given explicitly because the pattern contains zero bytes, the very first
        // one included, which would end a C string.
        EXPECT_EQ(ram, std::string(reinterpret_cast<char*>(machineMemory.image), c.ramBytes));
        const std::string video = readFileBytes("vram.bin");
        EXPECT_EQ(video, std::string(vram.begin(), vram.end()));
    }
}

TEST_F(DumpTest, F10WritesVideoRamEvenWhenRamCannotBeOpened)
{
    // A directory of that name makes opening the file for writing fail, whatever the permissions
    // of the user running the test.
    std::filesystem::create_directory("ram.bin");
    pushKey(SDL_KEYDOWN, SDLK_F10);
    handleHostEvent();
    EXPECT_EQ(readFileBytes("vram.bin").size(), 0x4000u);
}

// Uses F10 as the state hot key, which is why it needs the dump fixture: the key writes its files
// into the temporary directory.
TEST_F(DumpTest, StateHotKeysResumeAudioOnlyWhenNotRecording)
{
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    ASSERT_EQ(openAudioDevice(), 1);
    // Starting audio can queue device events, and one of them would use up the single event the
    // next handler call takes.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    for (int recording : {0, 1}) {
        SCOPED_TRACE(recording);
        settings.demoRecording = recording;
        // Starts each pass with audio playing, so a paused status afterwards can only come from
        // the hot key.
        SDL_PauseAudio(0);
        pushKey(SDL_KEYDOWN, SDLK_F10);
        handleHostEvent();
        EXPECT_EQ(SDL_GetAudioStatus(), recording ? SDL_AUDIO_PAUSED : SDL_AUDIO_PLAYING);
    }
    SDL_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace

// The machine library names host keys without SDL; its names and codes must
// be SDL's own, so a key named in a script or pressed in a front end is the
// key the desktop's tables mean.
TEST(HostKeyNames, EveryNamedKeyIsSdlsKeyOfThatName)
{
    // Checks both directions, name to code and code to name, against SDL and within the machine
    // library, so neither lookup can drift alone.
    for (int i = 0; i < kHostKeyCount; ++i) {
        const HostKeyInfo& info = kHostKeys[i];
        SCOPED_TRACE(info.name);
        EXPECT_STREQ(SDL_GetKeyName(info.key), info.name);
        EXPECT_EQ(SDL_GetKeyFromName(info.name), info.key);
        EXPECT_EQ(hostKeyFromName(info.name), info.key);
        EXPECT_STREQ(hostKeyName(info.key), info.name);
    }
    EXPECT_EQ(hostKeyFromName("left ctrl"), kHostKeyLeftCtrl) << "names match without case";
    EXPECT_EQ(hostKeyFromName("NoSuchKey"), 0);
    // A well-formed scancode key that has no entry gives a null pointer, so callers must check
    // before printing the name.
    EXPECT_EQ(hostKeyName(kHostKeyScancodeBit | 300), nullptr);
}

// Every key the three keyboards use has a name.
TEST(HostKeyNames, EveryMappedKeyHasAName)
{
    // Key codes come in two kinds: character keys use their ASCII code, the others a scancode with
    // a marker bit. This loop covers the first kind and the next loop the second.
    for (HostKey key = 0; key < 0x80; ++key) {
        if (keyBinding(KeyLayoutConsole, key) || keyBinding(KeyLayoutSalora, key)) {
            EXPECT_NE(hostKeyName(key), nullptr) << key;
        }
    }
    // Runs over SDL's whole scancode range; keys without a binding are skipped, as they need no
    // name.
    for (int scancode = 0; scancode < 512; ++scancode) {
        const HostKey key = hostKeyFromScancode(scancode);
        if (keyBinding(KeyLayoutConsole, key) || keyBinding(KeyLayoutCsl, key) ||
            keyBinding(KeyLayoutSalora, key)) {
            EXPECT_NE(hostKeyName(key), nullptr) << scancode;
        }
    }
}
