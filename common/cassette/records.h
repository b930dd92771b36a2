// Records of a cell stream that carry a checksum, found wherever they lie:
// the line packets and the program blocks of cassette.h. A recording of a
// tape is checked against them: a record whose checksum holds was read as
// it was sent.
//
// A line packet is found by its sync run after at least kMinLeadInGroups
// whole groups of its lead-in (a lead-in damaged further back is still
// found); a program block by its marker at any cell, not only on a byte
// boundary. A record that begins inside an earlier one whose checksum holds
// is part of that one's data and is not a record; an earlier one whose
// checksum fails is cut short by it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/cassette/cassette.h"

constexpr int kMinLeadInGroups = 2;      // lead-in groups that must precede a sync run
constexpr int kLeadInGroupCells = 1 + kPacketLeadInZeros;

enum RecordKind {
    RecordLinePacket = 0,
    RecordProgramBlock = 1,
};

struct TapeRecord {
    RecordKind kind = RecordLinePacket;
    size_t start = 0;          // first cell: a packet's first whole lead-in group, a block's marker
    size_t end = 0;            // the cell after its checksum
    bool cutShort = false;     // the stream, or the next record, begins before its checksum ends
    bool checksumGood = false;
    long lineNumber = -1;      // a packet's BASIC line number (the digits its text begins with), or -1
    bool endPacket = false;    // a packet of all-0x00 payload: the end of a program
    // What it carries, checksum included, as read: a packet's payload in
    // order (byte 0 first), a block's header and data. Two recordings hold
    // the same record when these are equal.
    std::vector<uint8_t> bytes;
};

// Finds the records in a stream of cells, one cell (0 or 1) per byte, in order.
std::vector<TapeRecord> cassetteFindRecords(const uint8_t* cells, size_t count);
