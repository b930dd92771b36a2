// Machine creation, image loading and release shared by every host.
#include "core/boot.h"

#include <cstdio>

#include "core/cpu6502.h"
#include "core/frame.h"
#include "core/loader.h"
#include "core/machine.h"
#include "salora/floppy.h"
#include "video/render.h"
#include "video/vdp.h"

namespace {

// Video processor set-up at machine creation.
constexpr uint8_t kDrawEveryFrame = 100;    // drawPercent: draw every frame
constexpr uint8_t kSpritesPerLine = 4;      // sprites shown on one line

// Set only after vdpCreate succeeds and cleared on release, so bootReleaseMachine skips a
// processor that was not created or is already gone.
bool vdpCreated = false;

} // namespace

bool bootCreateMachine()
{
    if (!memoryAllocate()) {
        std::fprintf(stderr, "Out of memory allocating machine!\n");
        return false;
    }
    // Memory has to exist by now, since the video processor is handed the frame buffer. If
    // creation fails, that memory stays allocated until bootReleaseMachine frees it.
    vdp = Vdp{};
    if (vdpCreate(vdp, machineMemory.frameBuffer, kFrameWidth, kFrameHeight) == nullptr) {
        std::fprintf(stderr, "Error allocating VDP device\n");
        return false;
    }
    vdpCreated = true;

    // The record is blanked before cyclesPerLine and traceOn are set below; blanking it later
    // would wipe them.
    cpu = Cpu6502{};
    machineFrameClear();
    vdp.drawPercent = kDrawEveryFrame;
    vdp.spriteLimit = kSpritesPerLine;
    vdp.linesPerFrame = kLinesPerFrame;
    cpu.cyclesPerLine = kCyclesPerLine;
    cpu.traceOn = settings.debuggerEnabled ? 1 : 0;

    vdpReset(vdp, machineMemory.frameBuffer, kFrameWidth, kFrameHeight);
    vdpInitPalette(vdp);
    return true;
}

namespace {

bool loadImages(bool largeBios, bool announce)
{
    int biosLoaded;
    if (largeBios) {
        // The result is tested only after both branches, so the patch and floppy steps run even
        // when the BIOS did not load. Both options count only with the large BIOS; the console
        // branch ignores them.
        biosLoaded = loadBios(settings.biosPath, machineMemory.image + kLargeBiosAddress);
        if (settings.vpokePatch) applyVpokePatch();
        if (settings.saloraMode) floppyLoad(settings.floppyPath);
    } else {
        biosLoaded = loadBios(settings.biosPath, machineMemory.image + kConsoleBiosAddress);
    }
    if (!biosLoaded) return false;
    if (announce) std::printf("%c BIOS Loaded OK\n", kStatusMark);
    if (!loadCartridge(settings.romPath)) return false;
    if (announce) std::printf("%c ROM Loaded OK\n", kStatusMark);
    return true;
}

} // namespace

bool bootLoadImages(bool largeBios)
{
    return loadImages(largeBios, true);
}

bool bootLoadImagesQuietly(bool largeBios)
{
    return loadImages(largeBios, false);
}

void bootReleaseMachine()
{
    // The block pointer shows whether memory was allocated, so release also works after a creation
    // that stopped early.
    if (machineMemory.block != nullptr) memoryFree();
    if (vdpCreated) {
        vdpDestroy(vdp);
        vdpCreated = false;
    }
}
