// The memory the frontend reads for cheats and achievements: the model's
// RAM and video RAM as plain blocks, and the processor's address space as
// memory descriptors (RAM and its copies, BIOS, cartridge pages).
#pragma once
#include <libretro.h>

#include <cstddef>

#include "core/machine.h"

// RAM as retro_get_memory_data gives it: 1 KiB on the console, everything
// below the 16 KiB BIOS with the CSL BIOS, and the Salora's 4 KiB.
size_t memoryMapRamSize(MachineModel model);

// Hands the model's address-space map to the frontend. Call once the images
// are loaded (the cartridge pages come from the loader's page tables).
void memoryMapOffer(retro_environment_t environment, MachineModel model);
