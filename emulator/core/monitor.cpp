#include "core/monitor.h"
// Placeholder so the tree links; replaced when the device is built.
bool monitorEnter(Cpu6502&) { return false; }
int disassemble(char* buffer, uint16_t) { buffer[0] = 0; return 1; }
