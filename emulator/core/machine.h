// Machine state shared by every part of the emulator: the settings taken
// from the command line, the memory block, the cycle clock and the flags
// that devices raise for the scanline hook. This file includes no device.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// --- Timing -----------------------------------------------------------------
constexpr int kCyclesPerLine = 127;        // processor cycles per scanline
constexpr int kLinesPerFrame = 313;        // scanlines per frame (PAL)
constexpr int kFrameLine = 235;            // scanline where the frame ends
constexpr int kCpuClockHz = 2000000;       // nominal processor clock
constexpr uint32_t kFrameMilliseconds = 20; // real time per frame at 50 Hz

// --- Memory -----------------------------------------------------------------
constexpr int kAddressSpaceSize = 0x10000;  // processor address-space image
constexpr int kFrameWidth = 278;            // frame buffer width in pixels
constexpr int kFrameHeight = 208;           // frame buffer height in pixels
constexpr int kFrameBufferBytes = kFrameWidth * kFrameHeight * 4;
constexpr int kMachineMemorySize = kAddressSpaceSize + kFrameBufferBytes; // 296,832
constexpr int kLowRamSize = 0x400;          // bytes cleared to 0x00 at start

// One block: the 64 KiB address-space image followed by the frame buffer.
struct MachineMemory {
    uint8_t* block = nullptr;        // kMachineMemorySize bytes, or null
    uint8_t* image = nullptr;        // == block
    uint32_t* frameBuffer = nullptr; // == block + kAddressSpaceSize
};
extern MachineMemory machineMemory;

// Allocates and initialises the block (image 0xFF, first 1 KiB 0x00).
// Returns false when the allocation failed.
bool memoryAllocate();
void memoryFree();

// --- Cartridge page tables ----------------------------------------------------
constexpr int kPageCount = 16;              // 4 KiB pages in the address space
struct CartridgeMap {
    uint32_t pageMapped[kPageCount];        // non-zero: page served from image
    uint32_t pageMask[kPageCount];          // AND mask applied to the address
};
extern CartridgeMap cartridgeMap;
void cartridgeMapClear();

// --- Model and settings -------------------------------------------------------
enum MachineModel { ModelCreatiVision, ModelCsl, ModelSalora };

struct Settings {
    std::string biosPath = "bios/bioscv.rom";
    std::string romPath = "roms/cart.bin";
    std::string cassettePath = "csave.cas";
    std::string printerPath = "printer.txt";
    std::string floppyPath = "floppy.bin";
    std::string diskRomPath = "bios/disk.rom";   // Salora: the floppy controller's ROM
    std::string remoteHost;
    std::string dataDirectory;    // the installed data, last place to look for images; empty: none
    uint32_t fullscreen = 0;      // window flags
    int magnification = 0;        // 0 = display default
    int soundQuality = 1;         // 1 high, 0 low
    int fastLoad = 0;
    int vdpTraceLevel = 0;
    int demoRecording = 0;
    int debuggerEnabled = 0;
    int linearLoad = 0;
    int cslMode = 0;
    int vpokePatch = 0;
    int saloraMode = 0;
    int playerNumber = 0;         // 0 local, 1 server, 2 client
};
extern Settings settings;

MachineModel machineModel();

// --- Run control --------------------------------------------------------------
enum HookResult { HookNone = 0, HookIrq = 1, HookNmi = 2, HookQuit = 3 };

// kQuitNone running; kQuitAtFrameEnd end at the frame end; kQuitMessageBox a
// device's message box is up: the run ends at once (the desktop leaves the
// box on screen five seconds first).
constexpr int kQuitNone = 0;
constexpr int kQuitAtFrameEnd = 1;
constexpr int kQuitMessageBox = 2;
extern int quitRequested;
// Set by a control-port write that asks for an interrupt; the hook consumes it.
extern int pendingVdpInterrupt;

// Processor cycles since start. Written by the emulation thread, read by the
// audio thread, so every access is a whole 64-bit value. While the processor
// runs, the run loop counts in a host register and publishes the clock
// before every access that is not plain memory, at every scanline end and
// when it stops, so every device and hook sees the exact value.
using CycleClock = std::atomic<uint64_t>;
extern CycleClock cycleClock;

// Status lines begin with this byte and a blank.
constexpr char kStatusMark = static_cast<char>(254);

// Knobs for tests and benchmarks that run the machine headless: frame
// pacing can be switched off, and the frames run are counted (at the
// frame-end scanline). The desktop program never changes them.
struct RunLimits {
    bool pacing = true;
    uint64_t framesRun = 0;
};
extern RunLimits runLimits;
