// Host events and hot keys.
//
// Once per frame the scanline hook takes at most one event from the host
// queue. A key-down clears the key's bits in the key matrix and the matching
// key-up sets the same bits again; the matrix keeps no per-key state, so two
// keys that share a bit release it together. Function keys drive the
// emulator itself. Keys are matched on their key code only: modifiers and
// the repeat flag are ignored, so a held hot key acts again on every repeat.
#include "io/events.h"

#include <SDL.h>

#include <cstdio>
#include <iterator>

#include "core/machine.h"
#include "io/deck.h"
#include "io/keymatrix.h"
#include "io/pia.h"
#include "snapshot/snapshot.h"
#include "sound/audio.h"
#include "video/screenshot.h"
#include "video/vdp.h"
#include "video/vdptrace.h"

namespace {

// The console's keyboard closes two bits of one row per key.
constexpr uint8_t bits(int a, int b)
{
    return static_cast<uint8_t>((1u << a) | (1u << b));
}
constexpr uint8_t bit(int a)
{
    return static_cast<uint8_t>(1u << a);
}

// Console keyboard, ModelCreatiVision placement.
constexpr KeyBinding kConsoleKeys[] = {
    // row FE: joystick directions, the "1" key, the first fire button
    {SDLK_1, kRowFE, bits(2, 3)},
    {SDLK_DOWN, kRowFE, bit(1)},
    {SDLK_RIGHT, kRowFE, bit(2)},
    {SDLK_UP, kRowFE, bit(3)},
    {SDLK_LEFT, kRowFE, bit(5)},
    {SDLK_LCTRL, kRowFE, bit(7)},
    {SDLK_RCTRL, kRowFE, bit(7)},
    // row FD
    {SDLK_f, kRowFD, bits(0, 1)},
    {SDLK_g, kRowFD, bits(0, 2)},
    {SDLK_BACKSPACE, kRowFD, bits(0, 3)},
    {SDLK_a, kRowFD, bits(0, 4)},
    {SDLK_s, kRowFD, bits(0, 5)},
    {SDLK_d, kRowFD, bits(0, 6)},
    {SDLK_b, kRowFD, bits(1, 2)},
    {SDLK_z, kRowFD, bits(1, 3)},
    {SDLK_x, kRowFD, bits(1, 4)},
    {SDLK_c, kRowFD, bits(1, 5)},
    {SDLK_v, kRowFD, bits(1, 6)},
    {SDLK_w, kRowFD, bits(2, 3)},
    {SDLK_e, kRowFD, bits(2, 4)},
    {SDLK_r, kRowFD, bits(2, 5)},
    {SDLK_t, kRowFD, bits(2, 6)},
    {SDLK_q, kRowFD, bits(3, 4)},
    {SDLK_4, kRowFD, bits(3, 5)},
    {SDLK_5, kRowFD, bits(3, 6)},
    {SDLK_2, kRowFD, bits(4, 5)},
    {SDLK_6, kRowFD, bits(4, 6)},
    {SDLK_3, kRowFD, bits(5, 6)},
    {SDLK_LSHIFT, kRowFD, bit(7)},
    {SDLK_RSHIFT, kRowFD, bit(7)},
    // row FB: space, the cursor block, tab
    {SDLK_SPACE, kRowFB, bits(2, 3)},
    {SDLK_END, kRowFB, bit(1)},
    {SDLK_PAGEDOWN, kRowFB, bit(2)},
    {SDLK_HOME, kRowFB, bit(3)},
    {SDLK_DELETE, kRowFB, bit(5)},
    {SDLK_TAB, kRowFB, bit(7)},
    {SDLK_PAGEUP, kRowFB, bit(7)},
    // row F7
    {SDLK_u, kRowF7, bits(0, 1)},
    {SDLK_y, kRowF7, bits(0, 2)},
    {SDLK_RETURN, kRowF7, bits(0, 3)},
    {SDLK_p, kRowF7, bits(0, 4)},
    {SDLK_o, kRowF7, bits(0, 5)},
    {SDLK_i, kRowF7, bits(0, 6)},
    {SDLK_7, kRowF7, bits(1, 2)},
    {SDLK_MINUS, kRowF7, bits(1, 3)},
    {SDLK_0, kRowF7, bits(1, 4)},
    {SDLK_9, kRowF7, bits(1, 5)},
    {SDLK_8, kRowF7, bits(1, 6)},
    {SDLK_l, kRowF7, bits(2, 3)},
    {SDLK_k, kRowF7, bits(2, 4)},
    {SDLK_j, kRowF7, bits(2, 5)},
    {SDLK_h, kRowF7, bits(2, 6)},
    {SDLK_SEMICOLON, kRowF7, bits(3, 4)},
    {SDLK_COMMA, kRowF7, bits(3, 5)},
    {SDLK_m, kRowF7, bits(3, 6)},
    {SDLK_SLASH, kRowF7, bits(4, 5)},
    {SDLK_n, kRowF7, bits(4, 6)},
    {SDLK_PERIOD, kRowF7, bits(5, 6)},
    {SDLK_EQUALS, kRowF7, bit(7)},
    {SDLK_INSERT, kRowF7, bit(7)},
};

// With the CSL cartridge BIOS six keys sit elsewhere; these rows are looked
// up before the console table.
constexpr KeyBinding kCslKeys[] = {
    {SDLK_DELETE, kRowFE, bit(5)},
    {SDLK_HOME, kRowFE, bit(3)},
    {SDLK_END, kRowFE, bit(1)},
    {SDLK_PAGEDOWN, kRowFE, bit(2)},
    {SDLK_RIGHT, kRowFB, bit(7)},
    {SDLK_LEFT, kRowFD, bits(0, 3)},
};

// Salora Manager keyboard: one bit per key; rows 0-7 are the `rows` bytes,
// kAux0 and kAux1 the two extra rows.
constexpr KeyBinding kSaloraKeys[] = {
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

    {SDLK_END, kAux0, bit(1)}, {SDLK_PAGEDOWN, kAux0, bit(2)},
    {SDLK_HOME, kAux0, bit(3)}, {SDLK_DELETE, kAux0, bit(5)},
    {SDLK_TAB, kAux0, bit(7)},

    {SDLK_BACKSPACE, kAux1, bit(7)},
};

// Hot keys.
constexpr SDL_Keycode kKeyQuit = SDLK_ESCAPE;
constexpr SDL_Keycode kKeyPause = SDLK_F2;
constexpr SDL_Keycode kKeyReset = SDLK_F3;
constexpr SDL_Keycode kKeyRewind = SDLK_F4;
constexpr SDL_Keycode kKeyScreenshot = SDLK_F5;
constexpr SDL_Keycode kKeySaveSnapshot = SDLK_F7;
constexpr SDL_Keycode kKeyLoadSnapshot = SDLK_F8;
constexpr SDL_Keycode kKeyDump = SDLK_F10;
constexpr SDL_Keycode kKeyTraceStep = SDLK_F12;

constexpr uint32_t kPauseRetryMs = 10;  // wait after a failed queue wait

// Memory dumps.
constexpr const char* kRamDumpName = "ram.bin";
constexpr const char* kVramDumpName = "vram.bin";
constexpr size_t kConsoleRamBytes = 0x400;    // 0x0000-0x03FF
constexpr size_t kExtendedRamBytes = 0xC000;  // 0x0000-0xBFFF, CSL and Salora
constexpr size_t kVramBytes = 0x4000;

uint8_t* matrixByte(int row)
{
    return row >= kAux0 ? &keyMatrix.auxRows[row - kAux0] : &keyMatrix.rows[row];
}

const KeyBinding* findBinding(const KeyBinding* table, size_t size, SDL_Keycode key)
{
    for (size_t i = 0; i < size; ++i) {
        if (table[i].key == key) return &table[i];
    }
    return nullptr;
}

void writeDump(const char* name, const uint8_t* bytes, size_t size)
{
    if (bytes == nullptr) return;
    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr) return;
    std::fwrite(bytes, 1, size, file);
    std::fclose(file);
}

void writeDumps()
{
    const MachineModel model = machineModel();
    const bool extended = model == ModelCsl || model == ModelSalora;
    writeDump(kRamDumpName, machineMemory.image, extended ? kExtendedRamBytes : kConsoleRamBytes);
    writeDump(kVramDumpName, vdp.vram, kVramBytes);
}

// Runs an action that reads or replaces machine state with the audio thread
// held off, so it never synthesises from a half-replaced sound generator.
template <typename Action>
void withAudioPaused(Action action)
{
    audioPause();
    action();
    audioResume();
}

// Returns 1 for the reset key.
int applyHotKey(SDL_Keycode key)
{
    switch (key) {
    case kKeyQuit: quitRequested = 1; break;
    case kKeyPause: waitWhilePaused(); break;
    case kKeyReset: return 1;
    case kKeyRewind: deckRewind(); break;
    case kKeyScreenshot: withAudioPaused(saveScreenshot); break;
    case kKeySaveSnapshot: withAudioPaused(saveSnapshot); break;
    case kKeyLoadSnapshot: withAudioPaused(loadSnapshot); break;
    case kKeyDump: withAudioPaused(writeDumps); break;
    case kKeyTraceStep: vdpTraceStop = 1; break;
    default: break;
    }
    return 0;
}

}  // namespace

const KeyBinding* keyBinding(KeyLayout layout, SDL_Keycode key)
{
    switch (layout) {
    case KeyLayoutCsl:
        if (const KeyBinding* moved = findBinding(kCslKeys, std::size(kCslKeys), key)) return moved;
        return findBinding(kConsoleKeys, std::size(kConsoleKeys), key);
    case KeyLayoutSalora:
        return findBinding(kSaloraKeys, std::size(kSaloraKeys), key);
    case KeyLayoutConsole:
    default:
        return findBinding(kConsoleKeys, std::size(kConsoleKeys), key);
    }
}

int applyHostEvent(const SDL_Event& event, KeyLayout layout)
{
    switch (event.type) {
    case SDL_QUIT:
        quitRequested = 1;
        break;
    case SDL_KEYDOWN:
        if (const KeyBinding* binding = keyBinding(layout, event.key.keysym.sym)) {
            *matrixByte(binding->row) &= static_cast<uint8_t>(~binding->bits);
            break;
        }
        return applyHotKey(event.key.keysym.sym);
    case SDL_KEYUP:
        if (const KeyBinding* binding = keyBinding(layout, event.key.keysym.sym)) {
            *matrixByte(binding->row) |= binding->bits;
        }
        break;
    case SDL_JOYAXISMOTION:
        joystickAxis(event);
        break;
    case SDL_JOYBUTTONDOWN:
        joystickButtonDown(event);
        break;
    case SDL_JOYBUTTONUP:
        joystickButtonUp(event);
        break;
    default:
        break;
    }
    return 0;
}

int handleHostEvent()
{
    SDL_Event event;
    if (!SDL_PollEvent(&event)) return 0;
    return applyHostEvent(event, settings.cslMode ? KeyLayoutCsl : KeyLayoutConsole);
}

int handleHostEventSalora()
{
    SDL_Event event;
    if (!SDL_PollEvent(&event)) return 0;
    return applyHostEvent(event, KeyLayoutSalora);
}

void waitWhilePaused()
{
    audioPause();
    // Every event up to the next F2 press is dropped: quit requests, key
    // releases and joystick moves made during the pause are lost.
    SDL_Event event;
    for (;;) {
        if (!SDL_WaitEvent(&event)) {
            SDL_Delay(kPauseRetryMs);
            continue;
        }
        if (event.type == SDL_KEYDOWN && event.key.keysym.sym == kKeyPause) break;
    }
    audioResume();
}
