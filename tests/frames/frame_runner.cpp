// Runs a console BIOS and cartridge on the machine library, headless and as
// fast as the host allows (no window, no audio device, no frame pacing),
// for a number of frames, then prints the fingerprint of the frame buffer
// (see frame_hash.h) and can save the frame as a PNG file.
//
//   frame_runner BIOS CART FRAMES [OUT.png]
//
// CART "-" runs the BIOS without a cartridge. The images go through the
// emulator's own loaders, as `quillon -b BIOS -r CART` loads them.
// Exit status 0 on success, 1 when an image cannot be loaded or the
// picture cannot be written, 2 on a usage error.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/cpu6502.h"
#include "core/loader.h"
#include "core/machine.h"
#include "frame_hash.h"
#include "machine_harness.h"
#include "png_picture.h"

namespace {

constexpr uint16_t kConsoleBiosAddress = 0xF800;  // the 2 KiB console BIOS
constexpr char kNoCartridge[] = "-";

int usage()
{
    std::fprintf(stderr, "usage: frame_runner BIOS CART|- FRAMES [OUT.png]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) return usage();
    char* end = nullptr;
    errno = 0;
    const unsigned long long frames = std::strtoull(argv[3], &end, 10);
    if (errno != 0 || end == argv[3] || *end != '\0' || frames == 0 || argv[3][0] == '-') return usage();

    // The harness brings up the console model the way quillon's machine
    // set-up does (memory, video processor, palette, processor record) with
    // pacing off; the real loaders then place the images.
    if (!harnessBoot(ModelCreatiVision, argv[1], kConsoleBiosAddress)) return 1;
    cartridgeMapClear();
    settings.biosPath = argv[1];
    if (!loadBios(settings.biosPath, machineMemory.image + kConsoleBiosAddress)) return 1;
    if (std::string(argv[2]) != kNoCartridge) {
        settings.romPath = argv[2];
        if (!loadCartridge(settings.romPath)) return 1;
    }
    cpuReset(cpu);
    harnessRunFrames(frames);

    const size_t pixelCount = static_cast<size_t>(kFrameWidth) * kFrameHeight;
    std::printf("%s\n", frameHashText(frameHash(machineMemory.frameBuffer, pixelCount)).c_str());

    int status = 0;
    if (argc == 5) {
        std::string error;
        if (!writePngPicture(argv[4], machineMemory.frameBuffer, kFrameWidth, kFrameHeight, error)) {
            std::fprintf(stderr, "frame_runner: cannot write %s: %s\n", argv[4], error.c_str());
            status = 1;
        }
    }
    harnessShutdown();
    return status;
}
