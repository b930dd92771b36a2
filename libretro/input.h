// The frontend's input, played on the machine's key matrix.
//
// The two RetroPads are the console's two hand controllers: the d-pad the
// directions, B the first fire button and A the second. The host keyboard
// arrives through the frontend's keyboard callback and is looked up in the
// emulator's own key table for the running model, as the desktop does with
// its window's keys. The matrix is rebuilt from what is held before every
// frame, so a key and a controller line that share a bit release it only
// when both are let go, and a loaded state never keeps a stale key down.
#pragma once
#include <libretro.h>

#include "core/machine.h"

// Input descriptors for both pads, for the frontend's remapping menu.
extern const retro_input_descriptor kInputDescriptors[];

// The keyboard callback: records the key as held or released.
void RETRO_CALLCONV inputKeyboardEvent(bool down, unsigned keycode, uint32_t character, uint16_t modifiers);

// Forgets every held key (a new machine).
void inputReleaseAll();

// Polls the pads through `state` and writes the held keys and controller
// lines of `model` into the key matrix. The Salora model's keyboard has no
// hand controllers, so there the pads play nothing.
void inputApply(MachineModel model, retro_input_state_t state);
