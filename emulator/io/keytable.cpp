// The machine keyboards as tables of host keys, and the host keys' names.
#include "io/keytable.h"

#include <cstddef>
#include <iterator>
#include <strings.h>

#include "core/machine.h"
#include "io/keymatrix.h"

namespace {

// The console's keyboard closes two bits of one row per key.
constexpr uint8_t bits(int a, int b)
{
    // The mask has a 1 for each line the key closes, and keyApply inverts it for the active-low
    // matrix. For '1' on row FE, bits(2, 3) is 0x04 | 0x08 = 0x0C, the same lines as Right and Up
    // held together. Both arguments must be 0 to 7, as the cast drops higher bits.
    return static_cast<uint8_t>((1u << a) | (1u << b));
}
constexpr uint8_t bit(int a)
{
    // bit(7) is 0x80, equal to kStickFire, so Left Ctrl and the joystick's first fire button pull
    // the same line of row FE.
    return static_cast<uint8_t>(1u << a);
}

// Console keyboard, ModelCreatiVision placement.
constexpr KeyBinding kConsoleKeys[] = {
    // row FE: joystick directions, the "1" key, the first fire button
    {'1', kRowFE, bits(2, 3)},
    {kHostKeyDown, kRowFE, bit(1)},
    {kHostKeyRight, kRowFE, bit(2)},
    {kHostKeyUp, kRowFE, bit(3)},
    {kHostKeyLeft, kRowFE, bit(5)},
    {kHostKeyLeftCtrl, kRowFE, bit(7)},
    {kHostKeyRightCtrl, kRowFE, bit(7)},
    // row FD
    {'f', kRowFD, bits(0, 1)},
    {'g', kRowFD, bits(0, 2)},
    {kHostKeyBackspace, kRowFD, bits(0, 3)},
    {'a', kRowFD, bits(0, 4)},
    {'s', kRowFD, bits(0, 5)},
    {'d', kRowFD, bits(0, 6)},
    {'b', kRowFD, bits(1, 2)},
    {'z', kRowFD, bits(1, 3)},
    {'x', kRowFD, bits(1, 4)},
    {'c', kRowFD, bits(1, 5)},
    {'v', kRowFD, bits(1, 6)},
    {'w', kRowFD, bits(2, 3)},
    {'e', kRowFD, bits(2, 4)},
    {'r', kRowFD, bits(2, 5)},
    {'t', kRowFD, bits(2, 6)},
    {'q', kRowFD, bits(3, 4)},
    {'4', kRowFD, bits(3, 5)},
    {'5', kRowFD, bits(3, 6)},
    {'2', kRowFD, bits(4, 5)},
    {'6', kRowFD, bits(4, 6)},
    {'3', kRowFD, bits(5, 6)},
    {kHostKeyLeftShift, kRowFD, bit(7)},
    {kHostKeyRightShift, kRowFD, bit(7)},
    // row FB: space, the cursor block, tab
    {kHostKeySpace, kRowFB, bits(2, 3)},
    {kHostKeyEnd, kRowFB, bit(1)},
    {kHostKeyPageDown, kRowFB, bit(2)},
    {kHostKeyHome, kRowFB, bit(3)},
    {kHostKeyDelete, kRowFB, bit(5)},
    {kHostKeyTab, kRowFB, bit(7)},
    {kHostKeyPageUp, kRowFB, bit(7)},
    // row F7
    {'u', kRowF7, bits(0, 1)},
    {'y', kRowF7, bits(0, 2)},
    {kHostKeyReturn, kRowF7, bits(0, 3)},
    {'p', kRowF7, bits(0, 4)},
    {'o', kRowF7, bits(0, 5)},
    {'i', kRowF7, bits(0, 6)},
    {'7', kRowF7, bits(1, 2)},
    {kHostKeyMinus, kRowF7, bits(1, 3)},
    {'0', kRowF7, bits(1, 4)},
    {'9', kRowF7, bits(1, 5)},
    {'8', kRowF7, bits(1, 6)},
    {'l', kRowF7, bits(2, 3)},
    {'k', kRowF7, bits(2, 4)},
    {'j', kRowF7, bits(2, 5)},
    {'h', kRowF7, bits(2, 6)},
    {kHostKeySemicolon, kRowF7, bits(3, 4)},
    {kHostKeyComma, kRowF7, bits(3, 5)},
    {'m', kRowF7, bits(3, 6)},
    {kHostKeySlash, kRowF7, bits(4, 5)},
    {'n', kRowF7, bits(4, 6)},
    {kHostKeyPeriod, kRowF7, bits(5, 6)},
    {kHostKeyEquals, kRowF7, bit(7)},
    {kHostKeyInsert, kRowF7, bit(7)},
};

// With the CSL cartridge BIOS six keys sit elsewhere; these rows are looked
// up before the console table.
constexpr KeyBinding kCslKeys[] = {
    {kHostKeyDelete, kRowFE, bit(5)},
    {kHostKeyHome, kRowFE, bit(3)},
    {kHostKeyEnd, kRowFE, bit(1)},
    {kHostKeyPageDown, kRowFE, bit(2)},
    {kHostKeyRight, kRowFB, bit(7)},
    {kHostKeyLeft, kRowFD, bits(0, 3)},
};

// Salora Manager keyboard: one bit per key; rows 0-7 are the `rows` bytes,
// kAux0 and kAux1 the two extra rows.
constexpr KeyBinding kSaloraKeys[] = {
    {kHostKeyPeriod, 0, bit(2)}, {kHostKeyReturn, 0, bit(3)}, {'3', 0, bit(4)},
    {'e', 0, bit(5)}, {'s', 0, bit(6)}, {'x', 0, bit(7)},

    {kHostKeyLeft, 1, bit(2)}, {kHostKeyMinus, 1, bit(3)}, {'2', 1, bit(4)},
    {'w', 1, bit(5)}, {'a', 1, bit(6)}, {'z', 1, bit(7)},

    {kHostKeySlash, 2, bit(2)}, {kHostKeyRight, 2, bit(3)}, {'1', 2, bit(4)},
    {'q', 2, bit(5)}, {kHostKeyLeftCtrl, 2, bit(6)}, {kHostKeyRightCtrl, 2, bit(6)},
    {kHostKeyLeftShift, 2, bit(7)}, {kHostKeyRightShift, 2, bit(7)},

    {kHostKeySemicolon, 3, bit(2)}, {kHostKeyEquals, 3, bit(3)}, {'4', 3, bit(4)},
    {'r', 3, bit(5)}, {'d', 3, bit(6)}, {'c', 3, bit(7)},

    {kHostKeyComma, 4, bit(2)}, {'p', 4, bit(3)}, {'5', 4, bit(4)},
    {'t', 4, bit(5)}, {'f', 4, bit(6)}, {'v', 4, bit(7)},

    {'l', 5, bit(2)}, {'0', 5, bit(3)}, {'6', 5, bit(4)},
    {'y', 5, bit(5)}, {'g', 5, bit(6)}, {'b', 5, bit(7)},

    {'k', 6, bit(2)}, {'9', 6, bit(3)}, {'7', 6, bit(4)},
    {'u', 6, bit(5)}, {'h', 6, bit(6)}, {'n', 6, bit(7)},

    {kHostKeySpace, 7, bit(2)}, {'o', 7, bit(3)}, {'8', 7, bit(4)},
    {'i', 7, bit(5)}, {'j', 7, bit(6)}, {'m', 7, bit(7)},

    {kHostKeyEnd, kAux0, bit(1)}, {kHostKeyPageDown, kAux0, bit(2)},
    {kHostKeyHome, kAux0, bit(3)}, {kHostKeyDelete, kAux0, bit(5)},
    {kHostKeyTab, kAux0, bit(7)},

    {kHostKeyBackspace, kAux1, bit(7)},
};

uint8_t* matrixByte(int row)
{
    // Row 8 gives auxRows[0] and row 9 gives auxRows[1]. Nothing checks the range, so a table row
    // must hold 0 to 9. The pointer leads into the live matrix, which lets keyApply change the
    // byte in place.
    return row >= kAux0 ? &keyMatrix.auxRows[row - kAux0] : &keyMatrix.rows[row];
}

const KeyBinding* findBinding(const KeyBinding* table, size_t size, HostKey key)
{
    // The first match wins, so a second row for the same key in one table would never be reached.
    // Several keys may share one set of bits, as the left and right Shift keys do. The result
    // points into a constant table and stays valid for the whole run.
    for (size_t i = 0; i < size; ++i) {
        if (table[i].key == key) return &table[i];
    }
    return nullptr;
}

}  // namespace

// Having a name here does not mean a keyboard has the key: F1 to F12 are in no layout, and the
// Salora table lacks Insert and PageUp. A key added to a layout needs a row here too before a
// script can name it.
const HostKeyInfo kHostKeys[] = {
    {kHostKeyBackspace, "Backspace"},
    {kHostKeyTab, "Tab"},
    {kHostKeyReturn, "Return"},
    {kHostKeyEscape, "Escape"},
    {kHostKeySpace, "Space"},
    {kHostKeyComma, ","},
    {kHostKeyMinus, "-"},
    {kHostKeyPeriod, "."},
    {kHostKeySlash, "/"},
    {kHostKeySemicolon, ";"},
    {kHostKeyEquals, "="},
    {kHostKeyDelete, "Delete"},
    {'0', "0"},
    {'1', "1"},
    {'2', "2"},
    {'3', "3"},
    {'4', "4"},
    {'5', "5"},
    {'6', "6"},
    {'7', "7"},
    {'8', "8"},
    {'9', "9"},
    {'a', "A"},
    {'b', "B"},
    {'c', "C"},
    {'d', "D"},
    {'e', "E"},
    {'f', "F"},
    {'g', "G"},
    {'h', "H"},
    {'i', "I"},
    {'j', "J"},
    {'k', "K"},
    {'l', "L"},
    {'m', "M"},
    {'n', "N"},
    {'o', "O"},
    {'p', "P"},
    {'q', "Q"},
    {'r', "R"},
    {'s', "S"},
    {'t', "T"},
    {'u', "U"},
    {'v', "V"},
    {'w', "W"},
    {'x', "X"},
    {'y', "Y"},
    {'z', "Z"},
    {hostKeyFunction(1), "F1"},
    {hostKeyFunction(2), "F2"},
    {hostKeyFunction(3), "F3"},
    {hostKeyFunction(4), "F4"},
    {hostKeyFunction(5), "F5"},
    {hostKeyFunction(6), "F6"},
    {hostKeyFunction(7), "F7"},
    {hostKeyFunction(8), "F8"},
    {hostKeyFunction(9), "F9"},
    {hostKeyFunction(10), "F10"},
    {hostKeyFunction(11), "F11"},
    {hostKeyFunction(12), "F12"},
    {kHostKeyInsert, "Insert"},
    {kHostKeyHome, "Home"},
    {kHostKeyPageUp, "PageUp"},
    {kHostKeyEnd, "End"},
    {kHostKeyPageDown, "PageDown"},
    {kHostKeyRight, "Right"},
    {kHostKeyLeft, "Left"},
    {kHostKeyDown, "Down"},
    {kHostKeyUp, "Up"},
    {kHostKeyLeftCtrl, "Left Ctrl"},
    {kHostKeyLeftShift, "Left Shift"},
    {kHostKeyRightCtrl, "Right Ctrl"},
    {kHostKeyRightShift, "Right Shift"},
};
// The count is taken here because the header declares the array without a size, so std::size
// cannot be used on it elsewhere.
const int kHostKeyCount = static_cast<int>(std::size(kHostKeys));

const KeyBinding* keyBinding(KeyLayout layout, HostKey key)
{
    switch (layout) {
    case KeyLayoutCsl:
        // The moved keys must be tried first, because the console table also lists them at their
        // usual places. Left, for example, is found here as row FD bits 0 and 3 (the lines of
        // Backspace) and not as row FE bit 5. A key that has not moved falls through to the
        // console table.
        if (const KeyBinding* moved = findBinding(kCslKeys, std::size(kCslKeys), key)) return moved;
        return findBinding(kConsoleKeys, std::size(kConsoleKeys), key);
    case KeyLayoutSalora:
        return findBinding(kSaloraKeys, std::size(kSaloraKeys), key);
    case KeyLayoutConsole:
    // A layout value outside the enum plays as the console.
    default:
        return findBinding(kConsoleKeys, std::size(kConsoleKeys), key);
    }
}

bool keyApply(KeyLayout layout, HostKey key, bool pressed)
{
    const KeyBinding* binding = keyBinding(layout, key);
    // An unmapped key leaves the matrix untouched.
    if (binding == nullptr) return false;
    // Pressing 'f' (mask 0x03) turns an idle row FD from 0xFF into 0xFC, and adding 'g' (mask
    // 0x05) gives 0xF8. Releasing 'f' then gives 0xFB: bit 0 is open again although 'g' is still
    // held. Repeated presses are not counted, so one release undoes them all.
    if (pressed) {
        *matrixByte(binding->row) &= static_cast<uint8_t>(~binding->bits);
    } else {
        *matrixByte(binding->row) |= binding->bits;
    }
    return true;
}

KeyLayout keyLayoutForSettings()
{
    // Salora mode is tested first, so cslMode has no effect while it is on.
    if (settings.saloraMode) return KeyLayoutSalora;
    return settings.cslMode ? KeyLayoutCsl : KeyLayoutConsole;
}

HostKey hostKeyFromName(const char* name)
{
    // The whole name must match apart from case: "left ctrl" is found, "ctrl" is not. The name
    // must be a terminated string, which is why the script parser copies its view first. No row
    // has key 0, which leaves 0 free to mean not found.
    for (const HostKeyInfo& info : kHostKeys) {
        if (strcasecmp(info.name, name) == 0) return info.key;
    }
    return 0;
}

const char* hostKeyName(HostKey key)
{
    // The name returned is a string literal, so the caller must not free it and may keep it.
    // Letters come back in upper case, 'a' as "A", although their key codes are the lower-case
    // characters.
    for (const HostKeyInfo& info : kHostKeys) {
        if (info.key == key) return info.name;
    }
    return nullptr;
}
