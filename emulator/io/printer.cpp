// Printer port. The printer is a text printer: the characters strobed out
// land in a host text file, appended, so output of several runs follows on.
#include "io/printer.h"

#include "core/machine.h"

PrinterPort printerPort;

namespace {

constexpr uint16_t kPrinterOddAddress = 0x0001;  // address bit 0: control register

// Characters the printer does not put on paper: NUL, carriage return (the
// host's text mode makes the line end from the line feed) and DEL.
constexpr uint8_t kPrinterDropped[] = {0x00, 0x0D, 0x7F};

bool printerDrops(uint8_t value)
{
    for (uint8_t dropped : kPrinterDropped) {
        if (value == dropped) return true;
    }
    return false;
}

void printerStrobe()
{
    PrinterPort& p = printerPort;
    if (p.printerFile == nullptr) {
        // Opened at the first strobe; a file that cannot be opened loses the
        // character and is tried again at the next strobe.
        p.printerFile = std::fopen(settings.printerPath.c_str(), "a");
    }
    if (p.printerFile == nullptr || printerDrops(p.printerData)) return;
    std::fputc(p.printerData, p.printerFile);
}

}  // namespace

void printerWrite(uint16_t address, uint8_t value)
{
    PrinterPort& p = printerPort;
    if ((address & kPrinterOddAddress) == 0) {
        if (p.printerControl & kPrinterSelectData) {
            p.printerData = value;
        } else {
            p.printerDirection = value;
        }
        return;
    }
    p.printerControl = value;
    if (value & kPrinterStrobe) printerStrobe();
}

uint8_t printerRead(uint16_t address)
{
    const PrinterPort& p = printerPort;
    if (address & kPrinterOddAddress) return p.printerControl | kPrinterReadHigh;
    const uint8_t value = (p.printerControl & kPrinterSelectData) ? p.printerData : p.printerDirection;
    return value | kPrinterReadHigh;
}

void printerClose()
{
    if (printerPort.printerFile == nullptr) return;
    std::fclose(printerPort.printerFile);
    printerPort.printerFile = nullptr;
}
