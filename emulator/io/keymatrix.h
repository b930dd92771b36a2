// The key matrix: the rows of switches that the console's adapter and the
// Salora I/O page read back to the processor. Every bit is active low: a
// pressed key or joystick direction pulls its bit to 0. The host event
// handlers and the joystick handlers change these bytes; the adapters only
// read them. This file includes no device.
#pragma once
#include <cstdint>

constexpr int kKeyRows = 8;      // row bytes stored in snapshots
constexpr int kKeyAuxRows = 2;   // extra rows of the Salora keyboard
constexpr uint8_t kKeyReleased = 0xFF;  // a row with no key down

// Console rows, named by the port A value that selects them.
constexpr int kRowFE = 1;  // joystick directions, fire button, key "1"
constexpr int kRowFD = 2;  // keyboard pairs, shift, second fire button
constexpr int kRowFB = 3;  // space, cursor block, tab
constexpr int kRowF7 = 4;  // keyboard pairs, equals/insert

// The hand controllers' lines. A controller's four directions close these
// bits of one row and each fire button bit 7 of a row: player 1's
// directions and first fire button on row FE, its second fire button on
// FD; player 2's directions and second fire button on FB, its first fire
// button on F7 (the keys End, Page Down, Home, Delete, Tab and Insert
// share those lines).
constexpr uint8_t kStickDown = 0x02;
constexpr uint8_t kStickRight = 0x04;
constexpr uint8_t kStickUp = 0x08;
constexpr uint8_t kStickLeft = 0x20;
constexpr uint8_t kStickFire = 0x80;

struct KeyMatrix {
    uint8_t rows[kKeyRows];        // console: bytes 1-4; Salora: all eight
    uint8_t auxRows[kKeyAuxRows];  // Salora only: rows read through port B
};
extern KeyMatrix keyMatrix;

// Releases every key (all bits 1), the state at program start.
void keyMatrixRelease();
