// Game controllers through SDL's virtual game controllers: two controllers
// play the two joysticks, plugged in and out while the program runs; the
// community's mappings are read from gamecontrollerdb.txt in the config
// folder and from the file SDL_GAMECONTROLLERCONFIG_FILE names.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/machine.h"
#include "desktop/events.h"
#include "desktop/input.h"
#include "desktop/prefs.h"
#include "io/keymatrix.h"

namespace {

// A made-up pad for the mapping files: SDL knows no mapping for it.
constexpr char kUnknownPadGuid[] = "03000000fe0000000d00000001000000";
constexpr char kUnknownPadMapping[] =
    "03000000fe0000000d00000001000000,Quillon paper pad,a:b0,b:b1,dpup:h0.1,dpdown:h0.4,platform:Linux,\n";

class Controllers : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() / ("quillon-pads-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "config" / "quillon");
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        unsetenv("SDL_GAMECONTROLLERCONFIG_FILE");
        SDL_SetHint(SDL_HINT_POLL_SENTINEL, "0");
        ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        prefs = Preferences{};
        keyMatrixRelease();
    }
    void TearDown() override
    {
        inputControllersStop();
        SDL_Quit();
        keyMatrixRelease();
        prefs = Preferences{};
        unsetenv("SDL_GAMECONTROLLERCONFIG_FILE");
        std::filesystem::remove_all(dir);
    }

    // A virtual game controller: its buttons and axes are numbered as
    // SDL's controller buttons and axes.
    static int attachPad()
    {
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                    SDL_CONTROLLER_BUTTON_MAX, 0);
        EXPECT_GE(index, 0) << SDL_GetError();
        return index;
    }

    static bool unknownPadMapped()
    {
        char* mapping = SDL_GameControllerMappingForGUID(SDL_JoystickGetGUIDFromString(kUnknownPadGuid));
        const bool known = mapping != nullptr;
        SDL_free(mapping);
        return known;
    }

    // Lets the program take every event waiting, as frame ends would.
    static void takeEvents()
    {
        SDL_JoystickUpdate();
        SDL_PumpEvents();
        for (int i = 0; i < 64 && SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0; ++i)
            handleHostEvent();
    }

    static SDL_Joystick* padOfPlayer(int player)
    {
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
            if (inputControllerPlayer(id) == player) return SDL_JoystickFromInstanceID(id);
        }
        return nullptr;
    }

    std::filesystem::path dir;
};

TEST_F(Controllers, TwoPadsPlayTheTwoJoysticksAndComeAndGo)
{
    attachPad();
    inputControllersStart();
    takeEvents();
    ASSERT_EQ(inputControllerCount(), 1);

    SDL_Joystick* pad1 = padOfPlayer(0);
    ASSERT_NE(pad1, nullptr);
    const KeyMatrix released = keyMatrix;

    // A on pad 1: joystick 1's fire button, nothing else (not the raw
    // joystick's button either).
    SDL_JoystickSetVirtualButton(pad1, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED);
    takeEvents();
    KeyMatrix expected = released;
    expected.rows[kRowFE] &= static_cast<uint8_t>(~kStickFire);
    EXPECT_EQ(std::memcmp(&keyMatrix, &expected, sizeof expected), 0);
    SDL_JoystickSetVirtualButton(pad1, SDL_CONTROLLER_BUTTON_A, SDL_RELEASED);
    takeEvents();
    EXPECT_EQ(std::memcmp(&keyMatrix, &released, sizeof released), 0);

    // The pad's left, and the left stick pushed down.
    SDL_JoystickSetVirtualButton(pad1, SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_PRESSED);
    SDL_JoystickSetVirtualAxis(pad1, SDL_CONTROLLER_AXIS_LEFTY, SDL_JOYSTICK_AXIS_MAX);
    takeEvents();
    EXPECT_EQ(keyMatrix.rows[kRowFE], static_cast<uint8_t>(0xFF & ~(kStickLeft | kStickDown)));
    SDL_JoystickSetVirtualButton(pad1, SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_RELEASED);
    SDL_JoystickSetVirtualAxis(pad1, SDL_CONTROLLER_AXIS_LEFTY, 0);
    takeEvents();
    EXPECT_EQ(keyMatrix.rows[kRowFE], 0xFF);

    // A second pad plugged in plays joystick 2; its B is the second fire
    // button, and X once moved onto the first.
    attachPad();
    takeEvents();
    ASSERT_EQ(inputControllerCount(), 2);
    SDL_Joystick* pad2 = padOfPlayer(1);
    ASSERT_NE(pad2, nullptr);
    SDL_JoystickSetVirtualButton(pad2, SDL_CONTROLLER_BUTTON_B, SDL_PRESSED);
    takeEvents();
    EXPECT_EQ(keyMatrix.rows[kRowF7], static_cast<uint8_t>(0xFF & ~kStickFire));
    SDL_JoystickSetVirtualButton(pad2, SDL_CONTROLLER_BUTTON_B, SDL_RELEASED);
    prefs.padButtons[1][JoyFire1] = "x";
    SDL_JoystickSetVirtualButton(pad2, SDL_CONTROLLER_BUTTON_X, SDL_PRESSED);
    takeEvents();
    EXPECT_EQ(keyMatrix.rows[kRowF7], 0xFF);
    EXPECT_EQ(keyMatrix.rows[kRowFB], static_cast<uint8_t>(0xFF & ~kStickFire));

    // Pad 2 pulled out while X is held: its lines are let go.
    SDL_JoystickDetachVirtual(SDL_NumJoysticks() - 1);
    takeEvents();
    EXPECT_EQ(inputControllerCount(), 1);
    EXPECT_EQ(keyMatrix.rows[kRowFB], 0xFF);
}

TEST_F(Controllers, MappingsAreReadFromTheConfigFolder)
{
    inputControllersStart();
    EXPECT_FALSE(unknownPadMapped());
    inputControllersStop();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    std::ofstream(dir / "config" / "quillon" / "gamecontrollerdb.txt") << "# the community's file\n" << kUnknownPadMapping;
    inputControllersStart();
    EXPECT_TRUE(unknownPadMapped());
}

TEST_F(Controllers, MappingsAreReadFromTheFileTheEnvironmentNames)
{
    const std::filesystem::path db = dir / "elsewhere.txt";
    std::ofstream(db) << kUnknownPadMapping;
    setenv("SDL_GAMECONTROLLERCONFIG_FILE", db.c_str(), 1);
    inputControllersStart();
    EXPECT_TRUE(unknownPadMapped());
}

} // namespace
