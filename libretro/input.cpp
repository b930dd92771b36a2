// The frontend's input, played on the machine's key matrix (see input.h).
#include "input.h"

#include <iterator>

#include "io/keymatrix.h"
#include "io/keytable.h"

namespace {

constexpr unsigned kPads = 2;                 // the console's two hand controllers
constexpr unsigned kFirstKeyAboveAscii = 128; // below: the key's own character code

// One line of a hand controller: the RetroPad button that closes it, the
// matrix row and the bits it pulls low there.
struct PadLine {
    unsigned button;
    int row;
    uint8_t bits;
};
constexpr int kLinesPerPad = 6;

constexpr PadLine kPadLines[kPads][kLinesPerPad] = {
    {
        {RETRO_DEVICE_ID_JOYPAD_UP, kRowFE, kStickUp},
        {RETRO_DEVICE_ID_JOYPAD_DOWN, kRowFE, kStickDown},
        {RETRO_DEVICE_ID_JOYPAD_LEFT, kRowFE, kStickLeft},
        {RETRO_DEVICE_ID_JOYPAD_RIGHT, kRowFE, kStickRight},
        {RETRO_DEVICE_ID_JOYPAD_B, kRowFE, kStickFire},
        {RETRO_DEVICE_ID_JOYPAD_A, kRowFD, kStickFire},
    },
    {
        {RETRO_DEVICE_ID_JOYPAD_UP, kRowFB, kStickUp},
        {RETRO_DEVICE_ID_JOYPAD_DOWN, kRowFB, kStickDown},
        {RETRO_DEVICE_ID_JOYPAD_LEFT, kRowFB, kStickLeft},
        {RETRO_DEVICE_ID_JOYPAD_RIGHT, kRowFB, kStickRight},
        {RETRO_DEVICE_ID_JOYPAD_B, kRowF7, kStickFire},
        {RETRO_DEVICE_ID_JOYPAD_A, kRowFB, kStickFire},
    },
};

// The frontend's codes of the keys that are not characters, and the host
// keys the key table knows them by.
struct KeyName {
    unsigned retroKey;
    HostKey key;
};
constexpr KeyName kNonCharacterKeys[] = {
    {RETROK_UP, kHostKeyUp},
    {RETROK_DOWN, kHostKeyDown},
    {RETROK_LEFT, kHostKeyLeft},
    {RETROK_RIGHT, kHostKeyRight},
    {RETROK_INSERT, kHostKeyInsert},
    {RETROK_HOME, kHostKeyHome},
    {RETROK_END, kHostKeyEnd},
    {RETROK_PAGEUP, kHostKeyPageUp},
    {RETROK_PAGEDOWN, kHostKeyPageDown},
    {RETROK_LSHIFT, kHostKeyLeftShift},
    {RETROK_RSHIFT, kHostKeyRightShift},
    {RETROK_LCTRL, kHostKeyLeftCtrl},
    {RETROK_RCTRL, kHostKeyRightCtrl},
};

bool keyHeld[RETROK_LAST];

// The host key of a frontend key code, or 0 for a key the tables lack.
// Below 128 the frontend's codes are the key's character, as host keys are
// (letters lower case, Return 13, Backspace 8, Tab 9, Delete 127).
HostKey hostKeyOf(unsigned retroKey)
{
    if (retroKey < kFirstKeyAboveAscii) return static_cast<HostKey>(retroKey);
    for (const KeyName& name : kNonCharacterKeys)
        if (name.retroKey == retroKey) return name.key;
    return 0;
}

} // namespace

const retro_input_descriptor kInputDescriptors[] = {
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_UP, "Up"},
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_DOWN, "Down"},
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_LEFT, "Left"},
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_RIGHT, "Right"},
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_B, "Fire 1"},
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_A, "Fire 2"},
    {1, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_UP, "Up"},
    {1, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_DOWN, "Down"},
    {1, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_LEFT, "Left"},
    {1, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_RIGHT, "Right"},
    {1, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_B, "Fire 1"},
    {1, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_A, "Fire 2"},
    {0, 0, 0, 0, nullptr},
};

void RETRO_CALLCONV inputKeyboardEvent(bool down, unsigned keycode, uint32_t, uint16_t)
{
    if (keycode < std::size(keyHeld)) keyHeld[keycode] = down;
}

void inputReleaseAll()
{
    for (bool& held : keyHeld) held = false;
}

void inputApply(MachineModel model, retro_input_state_t state)
{
    keyMatrixRelease();
    const KeyLayout layout = keyLayoutForSettings();
    for (unsigned k = 0; k < std::size(keyHeld); ++k) {
        if (!keyHeld[k]) continue;
        const HostKey key = hostKeyOf(k);
        if (key != 0) keyApply(layout, key, true);
    }
    if (model == ModelSalora || state == nullptr) return;
    for (unsigned pad = 0; pad < kPads; ++pad) {
        for (const PadLine& line : kPadLines[pad]) {
            if (state(pad, RETRO_DEVICE_JOYPAD, 0, line.button) != 0)
                keyMatrix.rows[line.row] &= static_cast<uint8_t>(~line.bits);
        }
    }
}
