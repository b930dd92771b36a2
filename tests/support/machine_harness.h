// Headless machine harness: runs 6502 programs on the emulated machine
// without a window, audio device or BIOS.
//
//   harnessBoot(model, binPath, loadAddress)
//       Fresh machine of `model`: memory allocated and initialised, settings
//       reset to their defaults with the model's flags, video processor
//       created, cartridge tables cleared, and every record of the state
//       table back at its start-up value (stateReset: processor record
//       cleared with cyclesPerLine 127, trapAddress 0, traceOn 0, cycle
//       clock 0, sound generator silent, keys released, adapter, deck,
//       printer port and disk drive stopped, no interrupt pending).
//       The raw binary is copied straight into the image at loadAddress
//       (no bus map involved). In the console model every 4 KiB page the
//       program occupies is marked as mapped cartridge ROM. Unless the
//       program itself covers 0xFFFA-0xFFFF, the reset vector points at
//       loadAddress and the NMI and IRQ vectors at an RTI placed at 0xFFF9.
//       Frame pacing is switched off. Finally the processor is reset.
//       Returns false (with a message on stderr) when the file cannot be
//       read, is empty or does not fit below 0x10000.
//   harnessBootImage(model, bytes, loadAddress)
//       The same with the program given as bytes.
//   harnessRunFrames(n, frameInput)
//       Runs n more frames as a player's front end does (playerRunFrame:
//       the machine's frame, then the given input call (none by default),
//       rewind, fast-forward and pacing at its end), fewer when the run is
//       ended from inside; returns the processor's pc when it stopped.
//   harnessShutdown()
//       Destroys the video processor and frees the memory.
//
// Settings can be changed between harnessBoot and harnessRunFrames (for
// example settings.vdpTraceLevel); the machine state is reachable through
// the usual globals (cpu, machineMemory, vdp, cycleClock, ...).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/machine.h"
#include "player/frameloop.h"

constexpr uint16_t kHarnessRtiAddress = 0xFFF9;  // RTI used by the default NMI/IRQ vectors

bool harnessBoot(MachineModel model, const std::string& programBinPath, uint16_t loadAddress);
bool harnessBootImage(MachineModel model, const std::vector<uint8_t>& program, uint16_t loadAddress);
uint16_t harnessRunFrames(uint64_t frames, PlayerInput frameInput = nullptr);
void harnessShutdown();
