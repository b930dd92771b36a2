// The browser host: the machine library's host calls served for a web page,
// and the functions the page's script calls.
//
// The page owns time. Its animation loop asks for whole frames (webRunFrames)
// at 50 per second of real time; they run one player's frame at a time
// (player/frameloop.h, as on the desktop: input, reset key, rewind history,
// fast-forward), unpaced, and return. F6 and F9 are the page's to hold: it
// sets them before its frames, and a rewind shows as many history frames
// as the page has time for (webRewind).
// Input arrives between frames as events the page queues (host keys by their
// SDL codes, the first gamepad's axes and buttons); as on the desktop, the
// frame-end line takes at most one event per frame. The page draws the last
// finished picture, converted to the canvas's byte order (RGBA).
// Sound is pulled by the page after each run of frames (webSoundRender),
// from the same sound generator queue the desktop's audio thread drains.
//
// Files live in emscripten's in-memory file system: the page writes the BIOS
// and cartridge there and the machine's own loaders, snapshot and screenshot
// code read and write them. Each page machine is its own module instance, so
// loading a new image boots a fresh machine beside the running one, and an
// image the loaders refuse is dropped with its instance.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <iterator>
#include <string>
#include <sys/stat.h>

#include "core/boot.h"
#include "core/cpu6502.h"
#include "core/frame.h"
#include "core/host.h"
#include "core/machine.h"
#include "io/keytable.h"
#include "player/frameloop.h"
#include "io/pia.h"
#include "snapshot/rewind.h"
#include "snapshot/snapshot.h"
#include "sound/psg.h"
#include "video/screenshot.h"
#include "video/vdp.h"

namespace {

constexpr int kPixelCount = kFrameWidth * kFrameHeight;
constexpr int kBytesPerPixel = 4;            // canvas ImageData: R, G, B, A
constexpr uint8_t kOpaque = 0xFF;
constexpr int kPageJoystick = 0;             // the page's gamepad plays player 1
constexpr int kDefaultSampleRate = 48000;    // until the page names its rate
// The file creation mask of a desktop session. emscripten starts with 0777,
// which would leave files the machine creates (snapshots) unreadable.
constexpr mode_t kDesktopUmask = 022;

// What webRunFrames returns when the machine did not finish the frames.
constexpr int kRunEnded = -1;       // the machine ended the run (after a message box, or a quit)
constexpr int kRunInMonitor = -2;   // the processor reached the monitor's break address

// The page asks for its hot keys by these numbers (quillon.js kHotKeys).
enum WebHotKey {
    WebHotKeyPause,
    WebHotKeyReset,
    WebHotKeyScreenshot,
    WebHotKeySaveSnapshot,
    WebHotKeyLoadSnapshot,
};

enum WebEventKind { WebEventKey, WebEventAxis, WebEventButton };

struct WebEvent {
    WebEventKind kind;
    int32_t code;      // host key, axis or button number
    int32_t value;     // pressed (0/1) or axis position -32768..32767
};

struct WebHost {
    std::deque<WebEvent> events;   // waiting for a frame end, oldest first
    uint8_t picture[kPixelCount * kBytesPerPixel];
    uint32_t picturesShown;        // pictures presented since boot
    int16_t samples[kRenderBufferSamples];
    std::string screenshotName;
    int rewindShown;               // frames of the running rewind still to show
};
WebHost web;

// A finished picture: only counted here. The page converts the frame
// buffer when it draws (webPicture), at most once per drawn picture, so
// frames the page never shows cost nothing.
void webPresent(const uint32_t*, int, int)
{
    ++web.picturesShown;
}

// The frame's input: one queued event, applied as the desktop applies an
// event. Returns true for the reset key. While the page rewinds, each shown
// frame of the rewind also comes here, and the last one the page asked for
// lets F6 go (see webRewind).
bool webFrameInput()
{
    if (web.rewindShown > 0 && --web.rewindShown == 0) timeControl.rewindHeld = false;
    if (web.events.empty()) return false;
    const WebEvent event = web.events.front();
    web.events.pop_front();
    switch (event.kind) {
    case WebEventKey:
        if (keyApply(keyLayoutForSettings(), event.code, event.value != 0)) return false;
        return event.value != 0 && event.code == kKeyReset;
    case WebEventAxis:
        joystickAxis(kPageJoystick, event.code, event.value);
        break;
    case WebEventButton:
        joystickButton(kPageJoystick, event.code, event.value != 0);
        break;
    }
    return false;
}

} // namespace

extern "C" {

// Boots the console model with the BIOS and cartridge at these paths (in
// the module's file system), through the loaders the desktop uses, and
// resets the processor. Returns 0 after the loader's message on stderr.
EMSCRIPTEN_KEEPALIVE int webBoot(const char* biosPath, const char* romPath)
{
    settings = Settings{};
    settings.biosPath = biosPath;
    settings.romPath = romPath;
    runLimits = RunLimits{};
    runLimits.pacing = false;   // the page paces
    umask(kDesktopUmask);
    hostUseHeadless();
    host.present = webPresent;
    psgInit(kPsgClockHz, kDefaultSampleRate);

    if (!bootCreateMachine() || !bootLoadImages(false)) {
        bootReleaseMachine();
        return 0;
    }
    cpuReset(cpu);
    return 1;
}

// Runs `frames` whole frames, one machine frame at a time, each frame end
// taking the frame's input. Returns the frames run, or kRunEnded once the
// machine has ended, or kRunInMonitor when the processor reached the
// monitor's break address: the page gives the monitor no input, so it ends
// the run as its "q" would.
EMSCRIPTEN_KEEPALIVE int webRunFrames(int frames)
{
    if (quitRequested != 0 || machineMemory.block == nullptr) return kRunEnded;
    for (int frame = 0; frame < frames; ++frame) {
        switch (playerRunFrame(webFrameInput)) {
        case FrameDone: break;
        case FrameStopped: return kRunInMonitor;
        default: return kRunEnded;
        }
        if (quitRequested != 0) return kRunEnded;
    }
    return frames > 0 ? frames : 0;
}

// The rewind history: kept at every frame end while `on` (the page turns
// it on; the benchmark page leaves it off, like the native benchmark).
EMSCRIPTEN_KEEPALIVE void webSetHistory(int on)
{
    timeControl.history = on != 0;
    rewindReset();
}

// F9 held or not, for the frames that follow: fast-forward runs them
// unheard, and its release brings the sound back from the registers the
// machine has programmed by then.
EMSCRIPTEN_KEEPALIVE void webFastForward(int held)
{
    timeControl.fastForwardHeld = held != 0;
}

// F6 held for `frames` frames of the page's time: one player's frame that
// plays the history backwards, showing `frames` of its frames (two history
// frames each), redrawn from video RAM. Returns the history frames stepped
// back; 0 when there is no history left, and then the page plays on.
EMSCRIPTEN_KEEPALIVE int webRewind(int frames)
{
    if (frames <= 0 || !timeControl.history || machineMemory.block == nullptr || quitRequested != 0) return 0;
    const int held = rewindFramesHeld();
    if (held == 0) return 0;
    // The player's frame takes its input once at the end of the frame it
    // runs first, then once per shown frame of the rewind.
    web.rewindShown = frames + 1;
    timeControl.rewindHeld = true;
    const FrameEnd end = playerRunFrame(webFrameInput);
    timeControl.rewindHeld = false;
    web.rewindShown = 0;
    if (end != FrameDone) return 0;
    return held - rewindFramesHeld();
}

EMSCRIPTEN_KEEPALIVE int webRewindFramesHeld()
{
    return rewindFramesHeld();
}

EMSCRIPTEN_KEEPALIVE int webProcessorPc()
{
    return cpu.pc;
}

// Queues one input event for a coming frame end. A gamepad axis that moves
// again before its last position was taken replaces that position.
EMSCRIPTEN_KEEPALIVE void webKey(int key, int pressed)
{
    web.events.push_back({WebEventKey, key, pressed});
}

EMSCRIPTEN_KEEPALIVE void webJoystickAxis(int axis, int value)
{
    for (WebEvent& event : web.events) {
        if (event.kind == WebEventAxis && event.code == axis) {
            event.value = value;
            return;
        }
    }
    web.events.push_back({WebEventAxis, axis, value});
}

EMSCRIPTEN_KEEPALIVE void webJoystickButton(int button, int pressed)
{
    web.events.push_back({WebEventButton, button, pressed});
}

// The joystick button that closes fire line `fire` (1 or 2) of the
// controller: the page's Fire 1 and Fire 2, touch and gamepad alike.
EMSCRIPTEN_KEEPALIVE int webFireButton(int fire)
{
    return fire == 1 ? kJoystickButtonFirstFire : kJoystickButtonSecondFire;
}

EMSCRIPTEN_KEEPALIVE int webPendingEvents()
{
    return static_cast<int>(web.events.size());
}

// The host key an SDL key name stands for (0 for none), and whether the
// running model's keyboard has that key.
EMSCRIPTEN_KEEPALIVE int webHostKeyFromName(const char* name)
{
    return hostKeyFromName(name);
}

EMSCRIPTEN_KEEPALIVE int webKeyIsMapped(int key)
{
    return keyBinding(keyLayoutForSettings(), key) != nullptr ? 1 : 0;
}

// The desktop's hot keys that the page serves, in the order of WebHotKey.
EMSCRIPTEN_KEEPALIVE int webHotKey(int which)
{
    switch (which) {
    case WebHotKeyPause: return kKeyPause;
    case WebHotKeyReset: return kKeyReset;
    case WebHotKeyScreenshot: return kKeyScreenshot;
    case WebHotKeySaveSnapshot: return kKeySaveSnapshot;
    case WebHotKeyLoadSnapshot: return kKeyLoadSnapshot;
    default: return 0;
    }
}

// The last picture shown, converted to the canvas's RGBA bytes, and how many
// pictures have been shown. Between runs the frame buffer holds the picture
// the video processor presented at the frame end where the run stopped.
EMSCRIPTEN_KEEPALIVE const uint8_t* webPicture()
{
    const uint32_t* pixels = machineMemory.frameBuffer;
    uint8_t* out = web.picture;
    for (int i = 0; i < kPixelCount; ++i) {
        const uint32_t p = pixels[i];   // 0x00RRGGBB
        *out++ = static_cast<uint8_t>(p >> 16);
        *out++ = static_cast<uint8_t>(p >> 8);
        *out++ = static_cast<uint8_t>(p);
        *out++ = kOpaque;
    }
    return web.picture;
}

EMSCRIPTEN_KEEPALIVE uint32_t webPicturesShown()
{
    return web.picturesShown;
}

// The machine's frame buffer (0x00RRGGBB pixels), memory image and video
// RAM, for the page's tests and tools.
EMSCRIPTEN_KEEPALIVE const uint32_t* webFrameBuffer()
{
    return machineMemory.frameBuffer;
}

EMSCRIPTEN_KEEPALIVE const uint8_t* webMemory()
{
    return machineMemory.image;
}

EMSCRIPTEN_KEEPALIVE const uint8_t* webVideoRam()
{
    return vdp.vram;
}

EMSCRIPTEN_KEEPALIVE int webVideoRegister(int index)
{
    return vdp.registers[static_cast<unsigned>(index) % std::size(vdp.registers)];
}

EMSCRIPTEN_KEEPALIVE double webFramesRun()
{
    return static_cast<double>(runLimits.framesRun);
}

// Sound: the generator at the page's sample rate, and `count` samples of
// the time run since the previous pull.
EMSCRIPTEN_KEEPALIVE void webSoundInit(int sampleRate)
{
    psgInit(kPsgClockHz, sampleRate);
}

EMSCRIPTEN_KEEPALIVE const int16_t* webSoundRender(int count)
{
    if (count > kRenderBufferSamples) count = kRenderBufferSamples;
    psgRender(web.samples, count);
    return web.samples;
}

EMSCRIPTEN_KEEPALIVE int webSoundBufferSamples()
{
    return kRenderBufferSamples;
}

// Snapshots and screenshots through the desktop's own code. The snapshot
// loader changes nothing when it refuses a file.
EMSCRIPTEN_KEEPALIVE int webSnapshotSave(const char* path)
{
    return snapshotSaveTo(path);
}

EMSCRIPTEN_KEEPALIVE int webSnapshotLoad(const char* path)
{
    return snapshotLoadFrom(path);
}

// Saves the picture as the desktop's F5 does and returns the file's name
// (numbered beside the cartridge image).
EMSCRIPTEN_KEEPALIVE const char* webScreenshot()
{
    web.screenshotName = screenshotFileName(settings.romPath);
    saveScreenshot();
    return web.screenshotName.c_str();
}

} // extern "C"
