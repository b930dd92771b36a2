// The host keys and the machine keyboards they play.
//
// A host key is named by a code that is the same number SDL gives the key
// (printable keys by their character, the others by their scan code with
// bit 30 set), so the desktop hands SDL's key codes straight through, and a
// front end without SDL (the browser, a scripted run) names the same keys.
// Each model's keyboard is a table of rows: the key, the matrix row it
// closes and the bits it pulls low there. This file includes no device.
#pragma once
#include <cstdint>

using HostKey = int32_t;

constexpr HostKey kHostKeyScancodeBit = 1 << 30;   // non-character keys
constexpr HostKey hostKeyFromScancode(int scancode)
{
    return scancode | kHostKeyScancodeBit;
}

// Character keys.
constexpr HostKey kHostKeyBackspace = '\b';
constexpr HostKey kHostKeyTab = '\t';
constexpr HostKey kHostKeyReturn = '\r';
constexpr HostKey kHostKeyEscape = 0x1B;
constexpr HostKey kHostKeySpace = ' ';
constexpr HostKey kHostKeyComma = ',';
constexpr HostKey kHostKeyMinus = '-';
constexpr HostKey kHostKeyPeriod = '.';
constexpr HostKey kHostKeySlash = '/';
constexpr HostKey kHostKeySemicolon = ';';
constexpr HostKey kHostKeyEquals = '=';
constexpr HostKey kHostKeyDelete = 0x7F;
// Digits '0'-'9' and letters 'a'-'z' are their own characters.

// Keys named by their USB HID scan code.
constexpr HostKey kHostKeyF1 = hostKeyFromScancode(58);   // F1-F12 are 58-69
constexpr HostKey hostKeyFunction(int n) { return kHostKeyF1 + n - 1; }
constexpr HostKey kHostKeyInsert = hostKeyFromScancode(73);
constexpr HostKey kHostKeyHome = hostKeyFromScancode(74);
constexpr HostKey kHostKeyPageUp = hostKeyFromScancode(75);
constexpr HostKey kHostKeyEnd = hostKeyFromScancode(77);
constexpr HostKey kHostKeyPageDown = hostKeyFromScancode(78);
constexpr HostKey kHostKeyRight = hostKeyFromScancode(79);
constexpr HostKey kHostKeyLeft = hostKeyFromScancode(80);
constexpr HostKey kHostKeyDown = hostKeyFromScancode(81);
constexpr HostKey kHostKeyUp = hostKeyFromScancode(82);
constexpr HostKey kHostKeyLeftCtrl = hostKeyFromScancode(224);
constexpr HostKey kHostKeyLeftShift = hostKeyFromScancode(225);
constexpr HostKey kHostKeyRightCtrl = hostKeyFromScancode(228);
constexpr HostKey kHostKeyRightShift = hostKeyFromScancode(229);

// The emulator's own keys.
constexpr HostKey kKeyQuit = kHostKeyEscape;
constexpr HostKey kKeyPause = hostKeyFunction(2);
constexpr HostKey kKeyReset = hostKeyFunction(3);
constexpr HostKey kKeyRewind = hostKeyFunction(4);
constexpr HostKey kKeyScreenshot = hostKeyFunction(5);
constexpr HostKey kKeyHistoryBack = hostKeyFunction(6);   // held: play the history backwards
constexpr HostKey kKeySaveSnapshot = hostKeyFunction(7);
constexpr HostKey kKeyLoadSnapshot = hostKeyFunction(8);
constexpr HostKey kKeyFastForward = hostKeyFunction(9);   // held: run as fast as the host allows
constexpr HostKey kKeyDump = hostKeyFunction(10);
constexpr HostKey kKeyTraceContinue = hostKeyFunction(11);
constexpr HostKey kKeyTraceStep = hostKeyFunction(12);

// Which keyboard a key is looked up in.
enum KeyLayout {
    KeyLayoutConsole,  // ModelCreatiVision
    KeyLayoutCsl,      // console with the CSL cartridge BIOS: six keys moved
    KeyLayoutSalora,   // Salora Manager / Laser 2001
};

// Row numbers of KeyBinding: 0-7 are KeyMatrix.rows, these two its auxRows.
constexpr int kAux0 = 8;
constexpr int kAux1 = 9;

// One key: the matrix row it closes and the bits it pulls low there.
struct KeyBinding {
    HostKey key;
    int row;
    uint8_t bits;
};

// The binding of a key in a layout, or null when the key is not mapped.
const KeyBinding* keyBinding(KeyLayout layout, HostKey key);

// Presses (clears the bits) or releases (sets them) a mapped key in the key
// matrix. The matrix keeps no per-key state, so two keys that share a bit
// release it together. Returns false when the layout has no such key.
bool keyApply(KeyLayout layout, HostKey key, bool pressed);

// The layout of the running model.
KeyLayout keyLayoutForSettings();

// Key names as SDL spells them ("A", "Left Ctrl", "Return", "F3"). The
// lookup ignores case. Returns 0 for a name no table key has.
HostKey hostKeyFromName(const char* name);
// The name of a key, or null.
const char* hostKeyName(HostKey key);

// Every named key, for front ends that translate their own key codes.
struct HostKeyInfo {
    HostKey key;
    const char* name;
};
extern const HostKeyInfo kHostKeys[];
extern const int kHostKeyCount;
