// The I/O page of the Salora Manager / Laser 2001. The same six adapter
// registers as the console (the Pia record) sit at 0x1000, but the computer
// wires them its own way: port B selects one of eight keyboard rows that
// port A reads back, port A selects two further rows that port B reads back,
// port B carries the sound generator's and the printer's bytes depending on
// the control registers, and three cassette traps serve the patched BIOS.
#pragma once
#include <cstdint>

constexpr uint8_t kSaloraSoundControl = 0xA6;   // control B while port B feeds the sound generator
constexpr uint8_t kSaloraCassetteControl = 0x30; // control A: recording handshake / printer select
constexpr uint8_t kSaloraAuxRowSelect0 = 0xFE;   // port A output selecting aux row 0
constexpr uint8_t kSaloraAuxRowSelect1 = 0xFD;   // port A output selecting aux row 1
constexpr uint8_t kSaloraPrinterSkipped = 0x0D;  // carriage return never reaches the printer file

void saloraIoWrite(uint16_t address, uint8_t value);
uint8_t saloraIoRead(uint16_t address);
