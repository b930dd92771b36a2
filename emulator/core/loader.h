// BIOS and cartridge loading.
//
// The loaders copy ROM images into the address-space image of machineMemory
// and fill cartridgeMap. A path that is not found as given is looked for
// under "bios/" (BIOS) or "roms/" (cartridge); when found there, the path
// passed in (normally a field of `settings`) is rewritten to that form.
// Each loader prints its own failure message on standard error and returns
// 0; it returns non-zero on success.
#pragma once
#include <cstdint>
#include <string>

constexpr int kConsoleBiosSize = 2048;     // console BIOS at 0xF800
constexpr int kLargeBiosSize = 16384;      // CSL and Salora BIOS at 0xC000
constexpr int kLinearLoadMaxSize = 0xC000; // a linear image ends at 0xBFFF

// Loads the BIOS of the current model (2 KiB, or 16 KiB with cslMode or
// saloraMode) to `destination`; with saloraMode also applies the cassette
// patches to the loaded image.
int loadBios(std::string& path, uint8_t* destination);

// Loads the cartridge by its size into its pages (or linearly with
// linearLoad) and fills cartridgeMap. The CSL and Salora models have no
// cartridge: the map is cleared and the call succeeds.
int loadCartridge(std::string& path);

// Installs the CSL BIOS's VPOKE routine at 0x4010 and points the BIOS at it.
void applyVpokePatch();
