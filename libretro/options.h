// The core's options: which of the three models the core builds. Offered as
// version 2 options with a category where the frontend takes them, as
// version 1 options where it takes only those, and as plain variables
// otherwise.
#pragma once
#include <libretro.h>

#include "core/machine.h"

// Offers the options to the frontend.
void optionsOffer(retro_environment_t environment);

// The model the options ask for (the console when the frontend says nothing).
MachineModel optionsModel(retro_environment_t environment);
