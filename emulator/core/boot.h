// Bringing the machine up and down, for any host.
//
// The desktop program, the scripted runner and the browser page all build
// the same machine: the memory block, the video processor and the processor
// record, then the BIOS and cartridge images of the chosen model. What each
// adds around it (window, audio device, recording, network link) is its own.
#pragma once
#include <cstdint>

// Where the BIOS images sit in the address space.
constexpr uint16_t kConsoleBiosAddress = 0xF800;   // 2 KiB console BIOS
constexpr uint16_t kLargeBiosAddress = 0xC000;     // 16 KiB CSL / Salora BIOS

// Allocates the machine memory, creates and resets the video processor with
// its palette and clears the processor record (its trace flag taken from
// settings.debuggerEnabled). Returns false after printing the failure;
// whatever was created is left for bootReleaseMachine().
bool bootCreateMachine();

// Loads the model's BIOS (with the VPOKE patch and the floppy image where
// the settings ask for them) and the cartridge, printing the two success
// lines. `largeBios`: the 16 KiB CSL or Salora BIOS at 0xC000. Returns false
// after the loader's message.
bool bootLoadImages(bool largeBios);
// The same without the success lines, for a host whose standard output
// carries its own results.
bool bootLoadImagesQuietly(bool largeBios);

// Destroys the video processor and frees the memory, each if created.
void bootReleaseMachine();
