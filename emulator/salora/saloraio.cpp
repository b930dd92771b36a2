// Salora I/O page. Register select is the low two bits of the address:
// 0 port A data or direction, 1 control A, 2 port B data or direction,
// 3 control B. Unlike the console, the ready flags of a sound write are
// hidden from control B during the ready window and appear after it.
#include "salora/saloraio.h"

#include <cstdio>

#include "core/machine.h"
#include "io/deck.h"
#include "io/keymatrix.h"
#include "io/pia.h"
#include "sound/psg.h"

namespace {

constexpr uint16_t kRegisterSelect = 0x0003;     // low two address bits
constexpr int kRegPortA = 0;
constexpr int kRegControlA = 1;
constexpr int kRegPortB = 2;
constexpr int kRegControlB = 3;
constexpr uint8_t kControlSelectData = 0x04;     // bit 2: data (1) or direction (0) register
constexpr uint8_t kControlBits = 0x3F;           // everything but the two flags
constexpr uint8_t kControlLowBits = 0x03;        // bits 0-1, copied into the flags 6-7
constexpr int kFlagShift = 6;
constexpr uint8_t kAllOutputs = 0xFF;            // direction register: every bit an output

// Port B output with one bit low selects the keyboard row of that bit.
constexpr uint8_t kRowSelect[kKeyRows] = {0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F};

// Bits 0-1 copied into bits 6-7: how the adapter raises its two flags.
uint8_t withFlags(uint8_t control)
{
    return static_cast<uint8_t>((control & kControlBits) | ((control & kControlLowBits) << kFlagShift));
}

uint8_t withoutFlags(uint8_t control) { return control & kControlBits; }

// The printer file is opened and closed for each byte, so it is complete on
// disk at every moment; a file that cannot be opened loses the byte.
void printerAppend(uint8_t value)
{
    FILE* file = std::fopen(settings.printerPath.c_str(), "a");
    if (file == nullptr) return;
    std::fputc(value, file);
    std::fclose(file);
}

bool cassetteTrap(uint8_t value)
{
    switch (value) {
    case kDeckRequestProgramBlock: deckLoadProgramBlock(); return true;
    case kDeckRequestBlockAtPointer: deckLoadBlockAtPointer(); return true;
    case kDeckRequestBlock: deckLoadBlock(); return true;
    default: return false;
    }
}

void writePortB(uint8_t value)
{
    pia.controlB = withFlags(pia.controlB);
    if ((pia.controlB & kControlSelectData) == 0) {
        pia.directionB = value;
        return;
    }
    pia.outputB = value;
    if (pia.directionB != kAllOutputs) return;
    if (pia.controlB == kSaloraSoundControl) {
        psgWrite(value);
        pia.portBWriteStamp = cycleClock.load(std::memory_order_relaxed);
    } else if (pia.controlA == kSaloraCassetteControl && value != kSaloraPrinterSkipped) {
        printerAppend(value);
    }
}

}  // namespace

void saloraIoWrite(uint16_t address, uint8_t value)
{
    if (address == kDeckRequestAddress && cassetteTrap(value)) return;

    switch (address & kRegisterSelect) {
    case kRegPortA:
        if (pia.controlA & kControlSelectData) {
            pia.outputA = value;
        } else {
            pia.directionA = value;
        }
        break;
    case kRegControlA:
        if (value == kSaloraCassetteControl && pia.directionA == 0 && pia.outputA == 0) {
            pia.controlA = kSaloraCassetteControl;
            deckSaloraBit();
        } else {
            pia.controlA = withFlags(value);
        }
        break;
    case kRegPortB:
        writePortB(value);
        break;
    case kRegControlB:
        pia.controlB = value;
        break;
    }
}

uint8_t saloraIoRead(uint16_t address)
{
    switch (address & kRegisterSelect) {
    case kRegPortA:
        pia.controlA = withoutFlags(pia.controlA);
        for (int row = 0; row < kKeyRows; ++row) {
            if (pia.outputB == kRowSelect[row]) return keyMatrix.rows[row];
        }
        return pia.outputA;
    case kRegControlA:
        return pia.controlA;
    case kRegPortB:
        if (pia.controlB & kControlSelectData) {
            if (pia.outputA == kSaloraAuxRowSelect0) pia.outputB = keyMatrix.auxRows[0];
            if (pia.outputA == kSaloraAuxRowSelect1) pia.outputB = keyMatrix.auxRows[1];
        }
        pia.controlB = withoutFlags(pia.controlB);
        return pia.outputB;
    default: {
        // Ready window: flags hidden while the sound byte is being taken.
        const uint64_t elapsed = cycleClock.load(std::memory_order_relaxed) - pia.portBWriteStamp;
        if (elapsed <= kPiaReadyWindowCycles) return withoutFlags(pia.controlB);
        pia.controlB = withFlags(pia.controlB);
        return pia.controlB;
    }
    }
}
