// Decoded recordings ("takes") checked against the records they hold, and
// several takes of one tape put together into one image.
//
// A take's cells are cut into pieces: the start of the tape before its
// first record, then each record (common/cassette/records.h) with the cells
// that follow it up to the next record, then the end of the tape after the
// last record. A piece is good when its record's checksum holds, none of
// its cells is unclear, and between its record and the next nothing but 0
// cells lies (a packet or block whose start was lost leaves cells there
// that no record explains).
//
// Takes are lined up by their good records: a record good in two takes
// with the same contents is the same record of the tape. Between two such
// landmarks the takes hold the same records when they hold as many; each
// of those is taken from the first take in which it is good. Where the
// counts differ, the stretch with more good records is kept (with as many,
// the one with more records). The start of the tape comes from the take of
// the first record (or another take holding that record, when it has
// unclear cells there), and the end likewise from the take of the last. With one take
// the image is its cells as decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/cassette/records.h"

enum PieceProblem : unsigned {
    ProblemChecksum = 1 << 0,        // the record's checksum fails
    ProblemCutShort = 1 << 1,        // the record ends before its checksum
    ProblemUnclear = 1 << 2,         // unclear cells in the record
    ProblemUnclearAround = 1 << 3,   // unclear cells outside it
    ProblemUnreadable = 1 << 4,      // cells after the record that no record explains
};

constexpr int kTapeStart = -1;  // the piece before the first record (all of a take without records)
constexpr int kTapeEnd = -2;    // the piece after the last record

struct Piece {
    int take = 0;               // which take (0-based)
    size_t first = 0;           // its cells [first, end) in the take
    size_t end = 0;
    int record = kTapeStart;    // index into the take's records, or kTapeStart, kTapeEnd
    unsigned problems = 0;      // PieceProblem bits; 0: good
    size_t problemCell = 0;     // the first unclear or unexplained cell outside the record
};

struct Take {
    std::vector<uint8_t> flags;        // every cell: kCellValue, kCellUnclear (tapedecoder.h)
    std::vector<float> times;          // its start in the recording, seconds
    std::vector<TapeRecord> records;
    std::vector<Piece> pieces;
};

// Finds the take's records and cuts it into checked pieces.
void takeCheck(Take& take, int index);
// One piece for every piece of the tape, chosen from the takes; a chosen
// piece with problems is damaged in every take that holds it.
std::vector<Piece> takesMerge(const std::vector<Take>& takes);
// The cells of the chosen pieces, one per byte. A program block taken from
// another take than the cells before it is put on a byte boundary (0 cells
// are added before it), as the block loaders read whole bytes.
std::vector<uint8_t> takesCells(const std::vector<Take>& takes, const std::vector<Piece>& pieces);
