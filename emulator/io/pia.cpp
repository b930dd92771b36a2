// 6821-family peripheral interface adapter at 0x1000 on the console.
//
// Two 8-bit ports, each with an output register, a data-direction register
// and a control register; bit 2 of the control register decides whether the
// port address reaches the data or the direction register. Port A selects a
// key-matrix row (and carries the cassette line), port B reads the row back
// and, when set to all outputs, carries bytes to the sound generator. A
// sound byte raises the port's two flags in control B for a short ready
// window, which the console's software polls before writing the next byte.
// The low two address bits select the register; 0x1000-0x1FFF mirror them.
//
// The host joystick presses the same matrix bits as the hand controller.
#include "io/pia.h"

#include <cstdio>

#include "core/machine.h"
#include "io/deck.h"
#include "sound/psg.h"

namespace {

// Register select, the low two address bits.
constexpr uint16_t kRegisterMask = 0x03;
constexpr uint16_t kSelectPortA = 0;
constexpr uint16_t kSelectControlA = 1;
constexpr uint16_t kSelectPortB = 2;
constexpr uint16_t kSelectControlB = 3;

// Control register bits.
constexpr uint8_t kControlDataSelect = 0x04;  // 1 data register, 0 direction
constexpr uint8_t kControlWritable = 0x3F;    // bits a write can set
constexpr uint8_t kControlFlags = 0xC0;       // the two interrupt flags
constexpr uint8_t kControlFlagSources = 0x03; // copied into the flags
constexpr int kFlagShift = 6;

constexpr uint8_t kAllOutputs = 0xFF;         // direction: every bit an output
constexpr uint8_t kTapeInputDirection = 0x7F; // direction while the tape is read

// Port A values that select a key row, and the rows they select.
struct RowSelect {
    uint8_t portA;
    int row;
};
constexpr RowSelect kRowSelects[] = {
    {0xFE, kRowFE},
    {0xFD, kRowFD},
    {0xFB, kRowFB},
    {0xF7, kRowF7},
};

// Joystick.
constexpr int kJoystickInstance = 0;          // the only joystick that plays
constexpr int kDeadZone = 7999;               // -7999..+7999 is centred
constexpr int kAxisX = 0;
constexpr int kAxisY = 1;

uint8_t withFlagsFromSources(uint8_t control)
{
    return static_cast<uint8_t>((control & kControlWritable) |
                                ((control & kControlFlagSources) << kFlagShift));
}

uint8_t withoutFlags(uint8_t control)
{
    return control & static_cast<uint8_t>(~kControlFlags);
}

void press(int row, uint8_t bits)
{
    keyMatrix.rows[row] &= static_cast<uint8_t>(~bits);
}

void release(int row, uint8_t bits)
{
    keyMatrix.rows[row] |= bits;
}

}  // namespace

Pia pia;
KeyMatrix keyMatrix = {{kKeyReleased, kKeyReleased, kKeyReleased, kKeyReleased,
                        kKeyReleased, kKeyReleased, kKeyReleased, kKeyReleased},
                       {kKeyReleased, kKeyReleased}};

void keyMatrixRelease()
{
    for (auto& row : keyMatrix.rows) row = kKeyReleased;
    for (auto& row : keyMatrix.auxRows) row = kKeyReleased;
}

void piaWrite(uint16_t address, uint8_t value)
{
    switch (address & kRegisterMask) {
    case kSelectPortA:
        if (!(pia.controlA & kControlDataSelect)) {
            pia.directionA = value;
        } else if (pia.directionA == kAllOutputs) {
            deckPortAWrite(value);
            pia.outputA = value;
            pia.controlA = withFlagsFromSources(pia.controlA);
        } else {
            pia.outputA = value;
        }
        break;
    case kSelectControlA:
        pia.controlA = value & kControlWritable;
        break;
    case kSelectPortB:
        if (!(pia.controlB & kControlDataSelect)) {
            pia.directionB = value;
            break;
        }
        pia.outputB = value;
        if (pia.directionB == kAllOutputs) {
            psgWrite(value);
            pia.portBWriteStamp = cycleClock.load();
            pia.controlB = withFlagsFromSources(pia.controlB);
        }
        break;
    case kSelectControlB:
        pia.controlB = value & kControlWritable;
        break;
    }
}

uint8_t piaRead(uint16_t address)
{
    switch (address & kRegisterMask) {
    case kSelectPortA:
        if (!(pia.controlA & kControlDataSelect)) return pia.directionA;
        if (pia.directionA == kTapeInputDirection) pia.outputA = deckInput();
        // Port A reads all ones when the output latch drives every output
        // bit high.
        if ((pia.directionA & pia.outputA) == pia.directionA) return 0xFF;
        return pia.outputA;
    case kSelectControlA:
        pia.controlA = withoutFlags(pia.controlA);
        return pia.controlA;
    case kSelectPortB:
        if (!(pia.controlB & kControlDataSelect)) return pia.directionB;
        // The row select wins over the direction register.
        for (const RowSelect& select : kRowSelects) {
            if (pia.outputA == select.portA) {
                pia.outputB = keyMatrix.rows[select.row];
                return pia.outputB;
            }
        }
        if (pia.directionB == kAllOutputs) {
            pia.controlB = withoutFlags(pia.controlB);
            return pia.outputB;
        }
        // Port B reads all ones when no bit is latched outside the outputs.
        if ((pia.outputB & static_cast<uint8_t>(~pia.directionB)) == 0) return 0xFF;
        return pia.outputB;
    default:  // kSelectControlB: the ready window after a sound byte
        if (cycleClock.load() - pia.portBWriteStamp <= kPiaReadyWindowCycles) return pia.controlB;
        pia.controlB = withoutFlags(pia.controlB);
        return pia.controlB;
    }
}

void joystickAxis(int instance, int axis, int value)
{
    if (instance != kJoystickInstance) return;
    const bool centred = value >= -kDeadZone && value <= kDeadZone;
    uint8_t negative, positive;
    if (axis == kAxisX) {
        negative = kStickLeft;
        positive = kStickRight;
    } else if (axis == kAxisY) {
        negative = kStickUp;
        positive = kStickDown;
    } else {
        return;
    }
    // Leaving the dead zone presses one side and leaves the other alone.
    if (centred) {
        release(kRowFE, negative | positive);
    } else if (value < -kDeadZone) {
        press(kRowFE, negative);
    } else {
        press(kRowFE, positive);
    }
}

void joystickButton(int instance, int button, bool pressed)
{
    if (instance != kJoystickInstance) return;
    const int row = button == kJoystickButtonSecondFire ? kRowFD : kRowFE;
    if (pressed) {
        press(row, kStickFire);
    } else {
        release(row, kStickFire);
    }
}
