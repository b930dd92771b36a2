// BIOS and cartridge loading.
//
// The loaders copy ROM images into the address-space image of machineMemory
// and fill cartridgeMap. A path that is not found as given is looked for
// under "bios/" (BIOS) or "roms/" (cartridge); when found there, the path
// passed in (normally a field of `settings`) is rewritten to that form.
// Each loader prints its own failure message on standard error and returns
// 0; it returns non-zero on success.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr int kConsoleBiosSize = 2048;     // console BIOS at 0xF800
constexpr int kLargeBiosSize = 16384;      // CSL and Salora BIOS at 0xC000
constexpr int kLinearLoadMaxSize = 0xC000; // a linear image ends at 0xBFFF

// Loads the BIOS of the current model (2 KiB, or 16 KiB with cslMode or
// saloraMode) to `destination`; with saloraMode also applies the cassette
// patches to the loaded image.
int loadBios(std::string& path, uint8_t* destination);
// The same for an image held in memory. Prints nothing; returns 0 when
// `size` is not the model's BIOS size.
int loadBiosImage(const uint8_t* data, size_t size, uint8_t* destination);
// The BIOS size of the current model: 2 KiB, or 16 KiB with cslMode or
// saloraMode.
int biosSizeForSettings();

// Loads the cartridge by its size into its pages (or linearly with
// linearLoad) and fills cartridgeMap. The CSL and Salora models have no
// cartridge: the map is cleared and the call succeeds.
int loadCartridge(std::string& path);

// Whether a cartridge board of `size` bytes exists: the sizes loadCartridge
// places (4, 6, 8, 10, 12, 16 and 18 KiB).
bool cartridgeSizeLoads(size_t size);

// Places a cartridge image held in memory, as loadCartridge places a file
// of that size (never linearly). Prints nothing; returns 0 for a size no
// board has, and the map is left cleared.
int loadCartridgeImage(const uint8_t* data, size_t size);

// Installs the CSL BIOS's VPOKE routine at 0x4010 and points the BIOS at it.
void applyVpokePatch();
