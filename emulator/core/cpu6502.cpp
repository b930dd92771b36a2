#include "core/cpu6502.h"
// Placeholder so the tree links; replaced when the device is built.
Cpu6502 cpu;
void cpuReset(Cpu6502&) {}
uint16_t cpuRun(Cpu6502& c) { return c.pc; }
void cpuInterrupt(Cpu6502&, HookResult) {}
