// The desktop machine's frame for a scripted input: boots a console BIOS
// and cartridge headless like tests/frames/frame_runner, runs FRAMES frames
// unpaced, and applies each input event at the frame end it names, the way
// the desktop program applies a host event (one per frame end: a machine
// key goes into the key matrix, the reset key resets). Prints the frame's
// fingerprint (frame_hash.h). The page's tests compare it with the page's
// frame after the same events.
//
//   frame_script BIOS CART FRAMES [FRAME:KEY:down|up ...]
//
// KEY is SDL's name of the host key ("Right", "Left Ctrl", "F3", "A").
// Exit status 0 on success, 1 when an image cannot be loaded, 2 on a usage
// error.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "core/cpu6502.h"
#include "core/host.h"
#include "core/loader.h"
#include "core/machine.h"
#include "frame_hash.h"
#include "io/keytable.h"
#include "machine_harness.h"

namespace {

constexpr uint16_t kConsoleBiosAddress = 0xF800;

struct ScriptEvent {
    uint64_t frame;   // applied at the end of this frame (counted from 1)
    HostKey key;
    bool pressed;
};

std::deque<ScriptEvent> script;

// One event per frame end, the earliest due first, as the desktop takes one
// host event per frame end.
bool scriptFrameInput()
{
    if (script.empty() || script.front().frame > runLimits.framesRun) return false;
    const ScriptEvent event = script.front();
    script.pop_front();
    if (keyApply(keyLayoutForSettings(), event.key, event.pressed)) return false;
    return event.pressed && event.key == kKeyReset;
}

int usage()
{
    std::fprintf(stderr, "usage: frame_script BIOS CART FRAMES [FRAME:KEY:down|up ...]\n");
    return 2;
}

bool readCount(const std::string& text, uint64_t& value)
{
    if (text.empty() || text[0] == '-') return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text.c_str(), &end, 10);
    return errno == 0 && end != text.c_str() && *end == '\0';
}

bool readEvent(const std::string& text, ScriptEvent& event)
{
    const size_t first = text.find(':');
    const size_t last = text.rfind(':');
    if (first == std::string::npos || first == last) return false;
    const std::string state = text.substr(last + 1);
    if (!readCount(text.substr(0, first), event.frame) || (state != "down" && state != "up")) return false;
    event.key = hostKeyFromName(text.substr(first + 1, last - first - 1).c_str());
    event.pressed = state == "down";
    return event.key != 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) return usage();
    uint64_t frames = 0;
    if (!readCount(argv[3], frames) || frames == 0) return usage();
    for (int i = 4; i < argc; ++i) {
        ScriptEvent event{};
        if (!readEvent(argv[i], event) || (!script.empty() && event.frame < script.back().frame)) return usage();
        script.push_back(event);
    }

    if (!harnessBoot(ModelCreatiVision, argv[1], kConsoleBiosAddress)) return 1;
    cartridgeMapClear();
    settings.biosPath = argv[1];
    settings.romPath = argv[2];
    if (!loadBios(settings.biosPath, machineMemory.image + kConsoleBiosAddress)) return 1;
    if (!loadCartridge(settings.romPath)) return 1;
    cpuReset(cpu);
    host.frameInput = scriptFrameInput;
    harnessRunFrames(frames);

    const size_t pixelCount = static_cast<size_t>(kFrameWidth) * kFrameHeight;
    std::printf("%s\n", frameHashText(frameHash(machineMemory.frameBuffer, pixelCount)).c_str());
    harnessShutdown();
    return 0;
}
