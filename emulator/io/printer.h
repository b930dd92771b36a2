// Printer port of the console: a small port in page 0xE000 through which
// LLIST and LPRINT send characters. Every even address is the data (or
// direction) register, every odd address the control register. A control
// write with the strobe bit set prints the data register: the character is
// appended to the host text file printerPath, opened at the first strobe.
#pragma once
#include <cstdint>
#include <cstdio>

constexpr uint8_t kPrinterSelectData = 0x04;  // control bit 2: even address is the data register
constexpr uint8_t kPrinterStrobe = 0x08;      // control bit 3 in a written value: print
constexpr uint8_t kPrinterReadHigh = 0x80;    // bit 7 always reads as 1

struct PrinterPort {
    uint8_t printerData;       // the character to print
    uint8_t printerDirection;  // shares the even address with printerData
    uint8_t printerControl;    // bit 2 register select; bit 3 strobe when written
    FILE* printerFile;         // open from the first strobe until shutdown
};
extern PrinterPort printerPort;

void printerWrite(uint16_t address, uint8_t value);
uint8_t printerRead(uint16_t address);
// Shutdown: closes the file when it is open.
void printerClose();
