// Host events and hot keys.
//
// Once per frame the scanline hook takes at most one event from the host
// queue. A key-down clears the key's bits in the key matrix and the matching
// key-up sets the same bits again; the matrix keeps no per-key state, so two
// keys that share a bit release it together. Function keys drive the
// emulator itself. Keys are matched on their key code only: modifiers and
// the repeat flag are ignored, so a held hot key acts again on every repeat.
#include "desktop/events.h"

#include <SDL.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <sys/stat.h>

#include "core/host.h"
#include "core/machine.h"
#include "desktop/debugwin.h"
#include "desktop/desktophost.h"
#include "desktop/display.h"
#include "desktop/input.h"
#include "desktop/menu.h"
#include "desktop/overlay.h"
#include "io/deck.h"
#include "io/keytable.h"
#include "io/pia.h"
#include "snapshot/dumps.h"
#include "snapshot/rewind.h"
#include "snapshot/snapshot.h"
#include "video/screenshot.h"
#include "video/vdp.h"
#include "video/vdptrace.h"

namespace {

// Host key codes are SDL's key codes.
static_assert(kHostKeyBackspace == SDLK_BACKSPACE && kHostKeyTab == SDLK_TAB && kHostKeyReturn == SDLK_RETURN);
static_assert(kHostKeyEscape == SDLK_ESCAPE && kHostKeySpace == SDLK_SPACE && kHostKeyDelete == SDLK_DELETE);
static_assert(kHostKeyComma == SDLK_COMMA && kHostKeyMinus == SDLK_MINUS && kHostKeyPeriod == SDLK_PERIOD);
static_assert(kHostKeySlash == SDLK_SLASH && kHostKeySemicolon == SDLK_SEMICOLON && kHostKeyEquals == SDLK_EQUALS);
static_assert('a' == SDLK_a && 'z' == SDLK_z && '0' == SDLK_0 && '9' == SDLK_9);
static_assert(kHostKeyF1 == SDLK_F1 && hostKeyFunction(12) == SDLK_F12 && kHostKeyInsert == SDLK_INSERT);
static_assert(kHostKeyHome == SDLK_HOME && kHostKeyPageUp == SDLK_PAGEUP && kHostKeyEnd == SDLK_END);
static_assert(kHostKeyPageDown == SDLK_PAGEDOWN && kHostKeyRight == SDLK_RIGHT && kHostKeyLeft == SDLK_LEFT);
static_assert(kHostKeyDown == SDLK_DOWN && kHostKeyUp == SDLK_UP && kHostKeyLeftCtrl == SDLK_LCTRL);
static_assert(kHostKeyLeftShift == SDLK_LSHIFT && kHostKeyRightCtrl == SDLK_RCTRL && kHostKeyRightShift == SDLK_RSHIFT);

constexpr uint32_t kPauseRetryMs = 10;     // wait after a failed queue wait
constexpr uint32_t kTraceIdleWaitMs = 5;   // pause between empty polls while the trace is stopped
constexpr int kJoystickHandles = 2;        // slots closed at shutdown
constexpr char kPausedText[] = "PAUSED (F2)";

SDL_Joystick* joystickHandles[kJoystickHandles] = {nullptr, nullptr};

// Runs an action that reads or replaces machine state with the audio thread
// held off, so it never synthesises from a half-replaced sound generator.
template <typename Action>
void withAudioPaused(Action action)
{
    hostAudioPause();
    action();
    hostAudioResume();
}

// The file part of a path, for the message line.
std::string fileNameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool fileExists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// F5, F7, F8 and F10: the machine library's file actions (their status and
// error lines unchanged), each told on the window's message line.
void takePicture()
{
    if (machineMemory.frameBuffer == nullptr) return;
    const std::string name = screenshotFileName(settings.romPath);
    overlaySay((screenshotSaveTo(name) ? "PICTURE SAVED: " : "PICTURE NOT SAVED: ") + fileNameOf(name));
}

void saveSnapshotTold()
{
    const std::string name = snapshotFileName(settings.romPath);
    overlaySay((snapshotSaveTo(name) ? "SNAPSHOT SAVED: " : "SNAPSHOT NOT SAVED: ") + fileNameOf(name));
}

void loadSnapshotTold()
{
    const std::string name = snapshotFileName(settings.romPath);
    const bool present = fileExists(name);
    const char* verdict = snapshotLoadFrom(name) ? "SNAPSHOT LOADED: "
                          : present              ? "SNAPSHOT NOT LOADED, FILE REFUSED: "
                                                 : "NO SNAPSHOT: ";
    overlaySay(verdict + fileNameOf(name));
}

void dumpTold()
{
    const bool ram = dumpWriteRam(kRamDumpName);
    const bool vram = dumpWriteVram(kVramDumpName);
    if (ram && vram) {
        overlaySay(std::string("DUMPED: ") + kRamDumpName + ", " + kVramDumpName);
    } else {
        std::string failed = ram ? "" : kRamDumpName;
        if (!vram) failed += std::string(failed.empty() ? "" : ", ") + kVramDumpName;
        overlaySay("NOT WRITTEN: " + failed);
    }
}

// Returns 1 for the reset key.
int applyHotKey(HostKey key)
{
    switch (key) {
    case kKeyQuit: quitRequested = kQuitAtFrameEnd; break;
    case kKeyPause: waitWhilePaused(); break;
    case kKeyReset: return 1;
    case kKeyRewind: deckRewind(); break;
    case kKeyScreenshot: withAudioPaused(takePicture); break;
    case kKeySaveSnapshot: withAudioPaused(saveSnapshotTold); break;
    case kKeyLoadSnapshot: withAudioPaused(loadSnapshotTold); break;
    case kKeyDump: withAudioPaused(dumpTold); break;
    case kKeyTraceStep: vdpTraceStop = 1; break;
    case kKeyHistoryBack:
        // The debugger keeps its own history while its window is open, and
        // its rewind pane moves through it.
        if (!debugWindowIsOpen()) timeControl.rewindHeld = true;
        break;
    case kKeyFastForward: timeControl.fastForwardHeld = true; break;
    case kKeyDebugWindow: debugWindowToggle(); break;
    default: inputComfortHotKey(key); break;
    }
    return 0;
}

// F6 and F9 act for as long as they are held, so their releases count too.
void releaseHotKey(HostKey key)
{
    if (key == kKeyHistoryBack) timeControl.rewindHeld = false;
    if (key == kKeyFastForward) timeControl.fastForwardHeld = false;
}

}  // namespace

int applyHostEvent(const SDL_Event& event, KeyLayout layout)
{
    // Dropped files and game controllers; keys the player moved come next.
    if (inputTakeEvent(event)) return 0;
    switch (event.type) {
    case SDL_QUIT:
        quitRequested = kQuitAtFrameEnd;
        break;
    case SDL_KEYDOWN: {
        const HostKey key = event.key.keysym.sym;
        if (inputKeyPlaysLine(key, true)) break;
        const HostKey hot = inputHotKeyFor(key);
        if (hot == key && keyApply(layout, key, true)) break;
        return applyHotKey(hot);
    }
    case SDL_KEYUP: {
        const HostKey key = event.key.keysym.sym;
        if (inputKeyPlaysLine(key, false)) break;
        const HostKey hot = inputHotKeyFor(key);
        if (hot != key || !keyApply(layout, key, false)) releaseHotKey(hot);
        break;
    }
    case SDL_WINDOWEVENT:
        // With the debugger window open, closing the game window is no
        // longer closing the last window, which SDL alone turns into a quit.
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) quitRequested = kQuitAtFrameEnd;
        // The window system lost the picture, or the window changed size.
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
            event.window.event == SDL_WINDOWEVENT_RESTORED)
            displayInvalidate();
        break;
    case SDL_JOYAXISMOTION:
        joystickAxis(event.jaxis.which, event.jaxis.axis, event.jaxis.value);
        break;
    case SDL_JOYBUTTONDOWN:
        joystickButton(event.jbutton.which, event.jbutton.button, true);
        break;
    case SDL_JOYBUTTONUP:
        joystickButton(event.jbutton.which, event.jbutton.button, false);
        break;
    default:
        break;
    }
    return 0;
}

namespace {

// The next event for the machine: events of the debugger window are all
// handed to it on the way, so they never take the frame's one event.
bool pollMachineEvent(SDL_Event& event)
{
    while (SDL_PollEvent(&event)) {
        if (!debugWindowTakeEvent(event) && !menuTakeEvent(event)) return true;
    }
    return false;
}

} // namespace

int handleHostEvent()
{
    SDL_Event event;
    if (!pollMachineEvent(event)) return 0;
    return applyHostEvent(event, settings.cslMode ? KeyLayoutCsl : KeyLayoutConsole);
}

int handleHostEventSalora()
{
    SDL_Event event;
    if (!pollMachineEvent(event)) return 0;
    return applyHostEvent(event, KeyLayoutSalora);
}

void waitWhilePaused()
{
    hostAudioPause();
    overlayHold(kPausedText);
    desktopRedraw();
    // Every event up to the next F2 press is dropped: quit requests, key
    // releases and joystick moves made during the pause are lost. A window
    // that lost its picture gets it back, the message line with it.
    SDL_Event event;
    for (;;) {
        if (!SDL_WaitEvent(&event)) {
            SDL_Delay(kPauseRetryMs);
            continue;
        }
        if (event.type == SDL_KEYDOWN && inputHotKeyFor(event.key.keysym.sym) == kKeyPause) break;
        if (event.type == SDL_WINDOWEVENT) {
            displayInvalidate();
            desktopRedraw();
        }
    }
    overlayRelease();
    desktopRedraw();
    // Releases of F6 and F9 were among the dropped events: take the keys as
    // they are held now.
    const Uint8* held = SDL_GetKeyboardState(nullptr);
    timeControl.rewindHeld = held[SDL_GetScancodeFromKey(kKeyHistoryBack)] != 0;
    timeControl.fastForwardHeld = held[SDL_GetScancodeFromKey(kKeyFastForward)] != 0;
    hostAudioResume();
}

void traceStepWait()
{
    // Without an event queue no key can ever arrive; do not hang.
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0) return;
    for (;;) {
        SDL_Event event;
        if (SDL_PollEvent(&event) == 0) {
            SDL_Delay(kTraceIdleWaitMs);
            continue;
        }
        if (event.type != SDL_KEYDOWN) continue;
        if (event.key.keysym.sym == kKeyTraceContinue) {
            vdpTraceStop = 0;
            return;
        }
        if (event.key.keysym.sym == kKeyTraceStep) return;
    }
}

void joystickOpen()
{
    joystickHandles[0] = SDL_JoystickOpen(0);
    if (joystickHandles[0] == nullptr) std::fprintf(stderr, "!!Failed to initialise joystick 0\n");
}

void joystickClose()
{
    for (auto& handle : joystickHandles) {
        if (handle != nullptr) SDL_JoystickClose(handle);
        handle = nullptr;
    }
}
