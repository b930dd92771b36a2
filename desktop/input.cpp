// Remapped keys, game controllers, dropped files, slot and menu keys.
#include "desktop/input.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/host.h"
#include "core/machine.h"
#include "desktop/menu.h"
#include "desktop/openfile.h"
#include "desktop/overlay.h"
#include "desktop/prefs.h"
#include "desktop/slots.h"
#include "io/keymatrix.h"

namespace {

// Turns controllers, moved keys, slot and menu hot keys and dropped files into emulator input.
// inputTakeEvent sorts SDL events: controller buttons and the left stick end in inputJoyLine,
// which writes the shared key matrix, while dropped files go to inputOpenDropped. Keys come in
// separately through inputKeyPlaysLine and inputHotKeyFor, whose result is what inputComfortHotKey
// expects. The controllers array ties an open controller to a player, so inputControllersStart has
// to run before controllers can play and inputControllersStop closes them.
constexpr char kControllerDbName[] = "gamecontrollerdb.txt";   // the community's mappings, in the config folder
// The comparisons are strict: a value of 8000 or -8000 is still centred, 8001 presses a line.
constexpr Sint16 kStickDeadZone = 8000;                        // stick travel that still counts as centred

// The hand controllers' lines: player 1 in row FE (second fire button in
// FD), player 2 in row FB (second fire button in F7), as the console's
// key table places the cursor keys and the block beside them.
constexpr JoyLineBits kJoyLineBits[kPrefsPlayers][kJoyLines] = {
    {{kRowFE, kStickUp}, {kRowFE, kStickDown}, {kRowFE, kStickLeft}, {kRowFE, kStickRight},
     {kRowFE, kStickFire}, {kRowFD, kStickFire}},
    {{kRowFB, kStickUp}, {kRowFB, kStickDown}, {kRowFB, kStickLeft}, {kRowFB, kStickRight},
     {kRowFB, kStickFire}, {kRowF7, kStickFire}},
};

// The controllers open, by the player they play.
SDL_GameController* controllers[kPrefsPlayers] = {nullptr, nullptr};

void say(const std::string& text)
{
    overlaySay(text);
}

// Gives the controller to the first player without one. With both places taken it is ignored, and
// a failed open leaves the place free for a later try.
void openController(int deviceIndex)
{
    if (!SDL_IsGameController(deviceIndex)) return;
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    // SDL also sends an added event for controllers present at start-up, which
    // inputControllersStart has already opened; without this check one controller would play both
    // players.
    for (SDL_GameController* c : controllers)
        if (c != nullptr && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) == id) return;
    for (int p = 0; p < kPrefsPlayers; ++p) {
        if (controllers[p] != nullptr) continue;
        controllers[p] = SDL_GameControllerOpen(deviceIndex);
        if (controllers[p] != nullptr) say("CONTROLLER " + std::to_string(p + 1) + ": " + SDL_GameControllerName(controllers[p]));
        return;
    }
}

// The lines are released first because no further event of this controller would find a player, so
// a line held at that moment would stay pressed in the matrix.
void closeController(SDL_JoystickID instance)
{
    const int p = inputControllerPlayer(instance);
    if (p < 0) return;
    // Whatever it held down is let go.
    for (int l = 0; l < kJoyLines; ++l) inputJoyLine(p, l, false);
    SDL_GameControllerClose(controllers[p]);
    controllers[p] = nullptr;
    say("CONTROLLER " + std::to_string(p + 1) + " UNPLUGGED");
}

// The search does not stop at the first match, so one button may be set for several lines and
// plays them all.
void controllerButton(SDL_JoystickID instance, Uint8 button, bool pressed)
{
    const int p = inputControllerPlayer(instance);
    if (p < 0) return;
    for (int l = 0; l < kJoyLines; ++l) {
        if (SDL_GameControllerGetButtonFromString(prefs.padButtons[p][l].c_str()) == button)
            inputJoyLine(p, l, pressed);
    }
}

// The left stick plays the directions as the pad does.
void controllerAxis(SDL_JoystickID instance, Uint8 axis, Sint16 value)
{
    const int p = inputControllerPlayer(instance);
    if (p < 0) return;
    int negative, positive;
    if (axis == SDL_CONTROLLER_AXIS_LEFTX) {
        negative = JoyLeft;
        positive = JoyRight;
    } else if (axis == SDL_CONTROLLER_AXIS_LEFTY) {
        negative = JoyUp;
        positive = JoyDown;
    } else {
        return;
    }
    // Both directions are written at each event, so a stick thrown from left to right in one step
    // releases left as it presses right.
    inputJoyLine(p, negative, value < -kStickDeadZone);
    inputJoyLine(p, positive, value > kStickDeadZone);
}

void loadMappings(const std::string& path)
{
    if (path.empty()) return;
    // The probe keeps a missing file silent; only a file that is there but cannot be used as
    // mappings is reported.
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    if (probe == nullptr) return;   // no database there: SDL's own mappings serve
    std::fclose(probe);
    if (SDL_GameControllerAddMappingsFromFile(path.c_str()) < 0)
        std::fprintf(stderr, "%s: controller mappings not read (%s)\n", path.c_str(), SDL_GetError());
}

void slotSaveTold()
{
    // Sound is paused while the slot is written and resumed whether or not that worked.
    hostAudioPause();
    const bool saved = slotSave(slotCurrent);
    hostAudioResume();
    say((saved ? "SAVED TO SLOT " : "SLOT NOT SAVED: ") + std::to_string(slotCurrent));
}

void slotLoadTold()
{
    hostAudioPause();
    const bool loaded = slotLoad(slotCurrent);
    hostAudioResume();
    // The slot is looked up only after a failed load, to tell a file that was refused from a slot
    // with nothing in it.
    say((loaded ? "LOADED SLOT " : slotInfo(slotCurrent).used ? "SLOT REFUSED: " : "EMPTY SLOT: ") +
        std::to_string(slotCurrent));
}

} // namespace

// Neither index is checked: player must be below kPrefsPlayers and line below kJoyLines.
JoyLineBits inputJoyLineBits(int player, int line)
{
    return kJoyLineBits[player][line];
}

// The matrix is active low: a pressed line is a 0 bit. With bits 0x08, pressing turns a row of
// 0xFF into 0xF7 and releasing gives 0xFF again; other keys in the row keep their bits.
void inputJoyLine(int player, int line, bool pressed)
{
    const JoyLineBits& b = kJoyLineBits[player][line];
    if (pressed) {
        keyMatrix.rows[b.row] &= static_cast<uint8_t>(~b.bits);
    } else {
        keyMatrix.rows[b.row] |= b.bits;
    }
}

bool inputKeyPlaysLine(HostKey key, bool pressed)
{
    int player = 0;
    const int line = prefsJoyLineOfKey(prefs, key, player);
    // A key still on its usual line is declined, so the caller's ordinary key handling plays it.
    if (line < 0 || prefsDefaultJoyKey(player, line) == key) return false;
    inputJoyLine(player, line, pressed);
    return true;
}

HostKey inputHotKeyFor(HostKey key)
{
    const int action = prefsHotKeyOfKey(prefs, key);
    // Moved keys are looked up before freed ones. If two actions swap keys, each key is also the
    // other's usual key and would otherwise be taken for a free one and give 0.
    if (action >= 0) return prefsDefaultHotKey(action);
    for (int a = 0; a < kHotKeyActions; ++a)
        if (prefsDefaultHotKey(a) == key) return 0;   // moved away: this key is free now
    return key;
}

bool inputComfortHotKey(HostKey usualKey)
{
    if (usualKey == prefsDefaultHotKey(HotMenu)) {
        menuToggle();
    } else if (usualKey == prefsDefaultHotKey(HotSlotSave)) {
        slotSaveTold();
    } else if (usualKey == prefsDefaultHotKey(HotSlotLoad)) {
        slotLoadTold();
    } else if (usualKey == prefsDefaultHotKey(HotSlotNext)) {
        // Steps through the slots and wraps from kSlotLast to kSlotFirst; nothing is saved or
        // loaded by the step.
        slotCurrent = slotCurrent == kSlotLast ? kSlotFirst : slotCurrent + 1;
        say("SLOT " + std::to_string(slotCurrent));
    } else {
        return false;
    }
    return true;
}

void inputOpenDropped(const char* path)
{
    const OpenResult result = openFile(path);
    if (!result.choices.empty()) {
        // A ZIP waiting for a choice is not yet a recent file; the menu adds it once a member has
        // opened.
        menuOfferZip(path, result.choices);
    } else if (result.opened && openKindOf(path) != OpenSnapshot && openKindOf(path) != OpenCassette) {
        prefsAddRecent(prefs, path);
        menuPrefsChanged();
    }
    say(result.message);
}

bool inputTakeEvent(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_DROPFILE:
        if (event.drop.file != nullptr) {
            inputOpenDropped(event.drop.file);
            // SDL hands the name over to the receiver of the event, so it is freed here after use.
            SDL_free(event.drop.file);
        }
        return true;
    case SDL_CONTROLLERDEVICEADDED:
        // For an added device `which` is a device index; for a removed one, and for buttons and
        // axes, it is the instance id.
        openController(event.cdevice.which);
        return true;
    case SDL_CONTROLLERDEVICEREMOVED:
        closeController(event.cdevice.which);
        return true;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        controllerButton(event.cbutton.which, event.cbutton.button, event.type == SDL_CONTROLLERBUTTONDOWN);
        return true;
    case SDL_CONTROLLERAXISMOTION:
        controllerAxis(event.caxis.which, event.caxis.axis, event.caxis.value);
        return true;
    // Only joysticks opened as controllers are swallowed here; a plain joystick gives false and
    // its events go on to the caller.
    case SDL_JOYAXISMOTION:
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        // A game controller's raw joystick events: its controller events play it.
        return inputControllerPlayer(event.type == SDL_JOYAXISMOTION ? event.jaxis.which : event.jbutton.which) >= 0;
    default:
        return false;
    }
}

void inputControllersStart()
{
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return;
    const std::string prefsFile = prefsPath();
    // Cutting after the last slash keeps the folder with its slash. The mappings must be loaded
    // before the loop below, since SDL_IsGameController answers by the mappings it knows.
    if (!prefsFile.empty()) loadMappings(prefsFile.substr(0, prefsFile.rfind('/') + 1) + kControllerDbName);
    if (const char* named = std::getenv("SDL_GAMECONTROLLERCONFIG_FILE"); named != nullptr) loadMappings(named);
    for (int i = 0; i < SDL_NumJoysticks(); ++i) openController(i);
}

void inputControllersStop()
{
    // Walked by reference so that the array entries themselves are cleared and no later lookup
    // uses a closed controller.
    for (SDL_GameController*& c : controllers) {
        if (c != nullptr) SDL_GameControllerClose(c);
        c = nullptr;
    }
}

int inputControllerCount()
{
    int n = 0;
    for (SDL_GameController* c : controllers) n += c != nullptr;
    return n;
}

// Gives -1 for a controller that found no free player, which is how the handlers above ignore it.
int inputControllerPlayer(SDL_JoystickID instance)
{
    for (int p = 0; p < kPrefsPlayers; ++p)
        if (controllers[p] != nullptr && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controllers[p])) == instance)
            return p;
    return -1;
}
