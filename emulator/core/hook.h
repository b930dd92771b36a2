// The scanline hook: called every 127 cycles; drives everything time-based.
#pragma once
#include "core/machine.h"

HookResult scanlineHook();
