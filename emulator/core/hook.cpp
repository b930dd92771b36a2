#include "core/hook.h"
// Placeholder so the tree links; replaced when the device is built.
HookResult scanlineHook() { return HookQuit; }
