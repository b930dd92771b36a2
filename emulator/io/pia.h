// 6821-family peripheral interface adapter and the host joystick.
#pragma once
#include <cstdint>

#include "io/keymatrix.h"

// A sound byte's ready flags stay visible on control B for this many cycles.
constexpr uint64_t kPiaReadyWindowCycles = 35;

// The six registers of the adapter plus the stamp of the last sound write.
// Zero at program start; the Salora I/O page drives the same record.
struct Pia {
    uint8_t outputA;           // port A output; on the console the row select
    uint8_t directionA;        // port A data direction, 1 = output bit
    uint8_t controlA;          // bit 2 data/direction select, bits 6-7 flags
    uint8_t outputB;           // port B output: last sound byte or row read
    uint8_t directionB;        // port B data direction
    uint8_t controlB;          // same layout as controlA
    uint64_t portBWriteStamp;  // CycleClock at the last sound byte written
};
extern Pia pia;

void piaWrite(uint16_t address, uint8_t value);
uint8_t piaRead(uint16_t address);

// The host's first joystick (instance 0) drives player 1's controls; other
// instances are ignored. An axis (0 across, 1 up and down) at -32768..32767
// presses one direction once it leaves the dead zone and releases both when
// it comes back. Button 0 closes the second fire button's line (row FD,
// the line of Left Shift), any other button the first fire button's line
// (row FE, the line of Left Ctrl, which cc65 reads as its first button).
constexpr int kJoystickButtonSecondFire = 0;
constexpr int kJoystickButtonFirstFire = 1;
void joystickAxis(int instance, int axis, int value);
void joystickButton(int instance, int button, bool pressed);
