// The desktop's snapshot files for the page's slot tests: boots a BIOS and
// cartridge on the machine library, runs a number of frames, then either
// saves the machine through the snapshot code F7 calls, or loads a snapshot
// file through the code F8 calls, runs more frames and prints the frame's
// fingerprint (frame_hash.h).
//
//   snapshot_tool save BIOS CART FRAMES OUT.snp
//   snapshot_tool load BIOS CART IN.snp FRAMES
//
// Exit status 0 on success, 1 when an image or the snapshot cannot be
// loaded or the file cannot be written, 2 on a usage error.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/cpu6502.h"
#include "core/loader.h"
#include "core/machine.h"
#include "frame_hash.h"
#include "machine_harness.h"
#include "snapshot/snapshot.h"

namespace {

constexpr uint16_t kConsoleBiosAddress = 0xF800;  // the 2 KiB console BIOS
// F8 is pressed at the end of a frame of a running machine, whose frame end
// gives the frame interrupt; a snapshot file does not carry that interrupt.
constexpr uint64_t kFramesBeforeLoad = 1;

int usage()
{
    std::fprintf(stderr, "usage: snapshot_tool save BIOS CART FRAMES OUT.snp\n"
                         "       snapshot_tool load BIOS CART IN.snp FRAMES\n");
    return 2;
}

bool parseFrames(const char* text, unsigned long long& frames)
{
    char* end = nullptr;
    errno = 0;
    frames = std::strtoull(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && frames != 0 && text[0] != '-';
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6) return usage();
    const std::string mode = argv[1];
    const bool save = mode == "save";
    if (!save && mode != "load") return usage();
    unsigned long long frames = 0;
    if (!parseFrames(save ? argv[4] : argv[5], frames)) return usage();

    if (!harnessBoot(ModelCreatiVision, argv[2], kConsoleBiosAddress)) return 1;
    cartridgeMapClear();
    settings.biosPath = argv[2];
    settings.romPath = argv[3];
    if (!loadBios(settings.biosPath, machineMemory.image + kConsoleBiosAddress)) return 1;
    if (!loadCartridge(settings.romPath)) return 1;
    cpuReset(cpu);
    int status = 0;
    if (save) {
        harnessRunFrames(frames);
        if (!snapshotSaveTo(argv[5])) status = 1;
    } else {
        harnessRunFrames(kFramesBeforeLoad);
        if (snapshotLoadFrom(argv[4])) {
            harnessRunFrames(frames);
            const size_t pixelCount = static_cast<size_t>(kFrameWidth) * kFrameHeight;
            std::printf("%s\n", frameHashText(frameHash(machineMemory.frameBuffer, pixelCount)).c_str());
        } else {
            status = 1;
        }
    }
    harnessShutdown();
    return status;
}
